"""quembos init without Wine: its options, putting Setup.ini in place whatever happens meanwhile,
and the drafting decisions that tests/init's table of product folders does not reach."""
import errno
import os

import pytest

from quembos import layout, messages
from quembos import main as quembos_main
from quembos.commands import init


@pytest.fixture
def tree(tmp_path, monkeypatch):
    monkeypatch.setenv("QUEMBOS_BUILD", str(tmp_path / "build"))
    monkeypatch.setenv("QUEMBOS_SKIP_BUILD", "1")
    return layout.Layout()


def run(tree, capsys, *argv):
    code = quembos_main.main(["init"] + list(argv), tree)
    out, err = capsys.readouterr()
    return code, out, err


def product(root, files):
    root.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return root


def listing(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder)
                  for d, dirs, files in os.walk(folder) for n in files + dirs)


# ----- the command line -----

@pytest.mark.parametrize("argv, code, first", [
    ([], 2, "quembos init: no product folder given"),
    (["--force", "x"], 2, "quembos init: unknown option --force"),
    (["a", "b"], 2, "quembos init: unexpected argument b"),
    (["{tmp}/none"], 2, "quembos init: no product folder {tmp}/none"),
    (["{tmp}/file"], 2, "quembos init: no product folder {tmp}/file"),
])
def test_bad_usage(tree, capsys, tmp_path, argv, code, first):
    (tmp_path / "file").write_bytes(b"")
    got, out, err = run(tree, capsys, *[a.format(tmp=tmp_path) for a in argv])
    assert got == code and out == ""
    assert err.splitlines()[0] == first.format(tmp=tmp_path)


def test_levels_and_a_second_run(tree, capsys, tmp_path):
    top = product(tmp_path / "Game", {"a.bin": b"a", "b c.bin": b"b"})
    code, out, err = run(tree, capsys, "-q", str(top))
    assert code == 0 and err == ""
    assert out.splitlines() == ["wrote: %s/Setup.ini (1 entry, 1 file); check it: quembos "
                                "check %s --strict" % (top, top)]
    (top / "Setup.ini").unlink()
    code, out, err = run(tree, capsys, str(top))
    lines = out.splitlines()
    assert code == 0 and lines[0].startswith("product: ") and lines[-1].startswith("wrote: ")
    assert any(line.startswith('left out: "b c.bin"') for line in lines)
    written = (top / "Setup.ini").read_bytes()
    code, out, err = run(tree, capsys, "-v", str(top))
    assert code == 2 and out == ""
    assert err == ("quembos init: refused, %s already holds Setup.ini: init never overwrites "
                   "one\n" % top)
    assert (top / "Setup.ini").read_bytes() == written


def test_nothing_to_install_quiet(tree, capsys, tmp_path):
    top = product(tmp_path / "Game", {"x y.bin": b"x"})
    code, out, err = run(tree, capsys, "-q", str(top))
    assert code == 1 and out == ""
    assert err == ("quembos init: nothing to install in %s: no file init's rules take (1 left "
                   "out); nothing written\n" % top)
    assert listing(top) == ["x y.bin"]


# ----- Setup.ini put in place -----

def test_put_in_place_writes_whole(tmp_path):
    init.put_in_place(str(tmp_path / "Setup.ini"), b"x\r\n")
    assert listing(tmp_path) == ["Setup.ini"]
    assert (tmp_path / "Setup.ini").read_bytes() == b"x\r\n"


def interrupt(*args):
    raise messages.Interrupted(2)


def disk_full(*args):
    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))


@pytest.mark.parametrize("what, fault, raised", [
    ("fsync", interrupt, messages.Interrupted),
    ("link", interrupt, messages.Interrupted),
    ("fsync", disk_full, messages.CannotRun),
    ("open", disk_full, messages.CannotRun),
])
def test_put_in_place_leaves_nothing_half_done(tmp_path, monkeypatch, what, fault, raised):
    monkeypatch.setattr(init.os, what, fault)
    with pytest.raises(raised) as error:
        init.put_in_place(str(tmp_path / "Setup.ini"), b"x\r\n")
    assert listing(tmp_path) == []
    if raised is messages.CannotRun:
        assert error.value.text == "cannot write %s/Setup.ini: No space left on device" % tmp_path


def test_put_in_place_never_replaces_one_that_appeared(tmp_path, monkeypatch):
    (tmp_path / "Setup.ini").write_bytes(b"mine")
    with pytest.raises(messages.Refused) as refused:
        init.put_in_place(str(tmp_path / "Setup.ini"), b"x")
    assert "appeared while init ran" in refused.value.text
    assert listing(tmp_path) == ["Setup.ini"] and (tmp_path / "Setup.ini").read_bytes() == b"mine"


def test_put_in_place_without_links(tmp_path, monkeypatch):
    # A FAT memory card: link(2) is refused, and a rename puts the file in place.
    def no_link(source, target):
        raise OSError(errno.EPERM, "Operation not permitted")

    monkeypatch.setattr(init.os, "link", no_link)
    init.put_in_place(str(tmp_path / "Setup.ini"), b"x")
    assert listing(tmp_path) == ["Setup.ini"]
    (tmp_path / "Setup.ini").write_bytes(b"mine")
    with pytest.raises(messages.Refused):
        init.put_in_place(str(tmp_path / "Setup.ini"), b"x")
    assert (tmp_path / "Setup.ini").read_bytes() == b"mine" and listing(tmp_path) == ["Setup.ini"]


# ----- drafting decisions the end-to-end table does not reach -----

@pytest.mark.parametrize("name, folder, words", [
    ("COM1.bin", False, "the device COM1"),
    ("lpt\u00b9.bin", False, "the device LPT\u00b9"),
    ("CONIN$.dat", False, "the device CONIN$"),
    ("nul .txt", False, "the device NUL"),
    ("COM10.bin", False, None),
    ("CONSOLE.bin", False, None),
    ("a\x07.bin", False, "control character"),
    ("a\x7f.bin", False, "control character"),
    ("a?.bin", False, "holds ?"),
    ("a|b", False, "holds |"),
    ("a\\b", False, "backslash"),
    ("'quoted'", False, "quote"),
    ("%%", True, "no value"),
    ("with blank", True, None),
    ("with blank", False, "rename it (with_blank)"),
    ("bad\udce9.bin", False, "not UTF-8"),
])
def test_name_problem(name, folder, words):
    problem = init.name_problem(name, folder)
    if words is None:
        assert problem is None
    else:
        assert problem is not None and words in problem


@pytest.mark.parametrize("name, folder, words", [
    ("#draft#", False, "backup"),
    ("level.swp", False, "backup"),
    ("old.bak", False, "backup"),
    ("desktop.INI", False, "Windows keeps hidden"),
    (".cache", True, "a hidden folder"),
    ("Thumbs.db", True, None),
    ("keep.bin", False, None),
])
def test_hidden_or_backup(name, folder, words):
    got = init.hidden_or_backup(name, folder)
    assert (got is None) if words is None else (words in got)


@pytest.mark.parametrize("name, title", [
    ("  My   Game  ", "My Game"),
    ("Game: the <Sequel>?", "Game the Sequel"),
    ("..Dots..", "Dots"),
    ("'Quoted'", "Quoted"),
    ("Con", "Con_"),
    ("Aux.x", "Aux.x_"),
    ("???", None),
    ("%%", None),
])
def test_clean_title(name, title):
    assert init.clean_title(name) == title


@pytest.mark.parametrize("text, limit, cut", [
    ("Short", 40, "Short"),
    ("The Long Voyage of the Explorers", 20, "The Long Voyage of"),
    ("Supercalifragilistic expialidocious", 25, "Supercalifragilistic"),
    ("A Verylongwordthatgoesonandon", 12, "A Verylongwo"),
    ("Ends with a dot. And more", 16, "Ends with a dot"),
])
def test_cut_title(text, limit, cut):
    assert init.cut_title(text, limit) == cut


def test_unique_numbers_within_32():
    taken = {init.fold(n) for n in ["Levels", "Levels2", "A" * 32]}
    assert init.unique("Levels", taken) == "Levels3"
    assert init.unique("levels", taken) == "levels3"
    assert init.unique("A" * 32, taken) == "A" * 31 + "2"


def test_links_in_the_product(tmp_path):
    outside = product(tmp_path / "outside", {"o.bin": b"o"})
    top = product(tmp_path / "Game", {"a.bin": b"a", "Sub/s.bin": b"s"})
    (top / "out.bin").symlink_to(outside / "o.bin")
    (top / "Out").symlink_to(outside)
    (top / "dangling.bin").symlink_to(tmp_path / "nowhere")
    (top / "inside.bin").symlink_to(top / "a.bin")
    (top / "Sub" / "Lo-res").mkdir()
    (top / "Sub" / "Lo-res" / "up").symlink_to(top)
    os.mkfifo(top / "pipe.bin")
    d, entries = init.draft(str(top))
    left = "\n".join(d.left)
    assert '"out.bin": a link to outside the product folder' in left
    assert '"Out": a link to outside the product folder' in left
    assert '"dangling.bin": a link to nothing' in left
    assert '"pipe.bin": not a regular file' in left
    assert '"Sub/Lo-res/up/": a link to a folder walked already' in left
    assert [(e.name, e.files) for e in entries] == [("Main", ["a.bin", "inside.bin"])]


def test_a_palm_file_whose_queued_copy_cannot_fit(tmp_path):
    long_name = "p" * 176 + ".prc"   # fits its source path, not its queued copy
    top = product(tmp_path / "Game", {"short.prc": b"s", long_name: b"l"})
    d, entries = init.draft(str(top))
    app, path, _ = init.product_names(str(top))
    init.fit_paths(d, entries, str(top), app, path)
    assert entries[0].files == ["short.prc"]
    assert any(line.startswith('left out: "%s": its queued copy would pass 259' % long_name)
               for line in d.left)


def test_source_holds_at_most_16383(tmp_path):
    names = ["f%04d_%s.bin" % (i, "x" * 40) for i in range(400)]   # 50 characters each
    entry = init.Entry("Main", "VFS", "\\", list(names), "why")
    d = init.Draft(str(tmp_path))
    listed = init.fit_lists(d, [entry])
    assert listed == [entry]
    # 327 names of 50 and 326 blanks are 16676 > 16383; 321 names and 320 blanks are 16370.
    assert len(entry.files) == 321 and len(" ".join(entry.files)) <= 16383
    assert len(d.left) == 400 - 321
    assert d.left[0] == ('left out: "%s": Source of Main would pass the 16383 characters the '
                         "installer reads" % names[321])
