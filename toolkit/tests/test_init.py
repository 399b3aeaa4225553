"""quembos init without Wine: its options, putting Setup.ini in place whatever happens meanwhile,
and its drafting and mending decisions, with check.exe's answers and reports played by a fake
(tests/init's table asks the real one)."""
import contextlib
import errno
import json
import os
import types

import pytest

from quembos import checkexe, layout, messages
from quembos import main as quembos_main
from quembos.commands import init

DEVICES = {"CON", "AUX", "NUL", "CONIN$"}


def answer(kind, name, codepage=1252):
    """What the fake check.exe answers: a few of the installer's rules, enough to see init
    take the answers' words and mends."""
    def refused(fault, text, mended):
        return dict(kind="answer", name=name, taken=False, fault=fault, text=text,
                    mended=mended, folder=None)

    try:
        name.encode("cp%d" % codepage)
    except UnicodeError:
        return refused("codepage", "code page %d has no character for part of it" % codepage,
                       None)
    device = name.split(".", 1)[0].rstrip(" ").upper() in DEVICES
    if kind == "release-folder":
        return dict(kind="answer", name=name, taken=True, fault=None, text=None,
                    folder="_" + name if device else name)
    if kind in ("file", "entry") and " " in name:
        return refused("list", "holds a blank or a tab", name.replace(" ", "_"))
    if name == "%%":
        return refused("reader", "the profile reader gives it as missing", "_%%")
    if kind == "entry" and name in ("QuembosInstaller", "QuemboInstaller"):
        return refused("section", "is the installer's own section", name + "_")
    if kind != "entry" and device:
        return refused("device", '"%s" names a device' % name, "_" + name)
    return dict(kind="answer", name=name, taken=True, fault=None, text=None, mended=None)


class Engine:
    """check.exe played: its answers, and the --json reports of REPORTS in turn (the last one
    again when they run out), each draft it was given kept in drafts."""

    def __init__(self, monkeypatch, reports=(), codepage=1252):
        self.reports = list(reports) or [passed()]
        self.drafts = []
        self.asked = []
        self.codepage = codepage
        monkeypatch.setattr(checkexe, "session", self.session)
        monkeypatch.setattr(checkexe, "ask", self.ask)
        monkeypatch.setattr(checkexe, "typical_folders", self.typical_folders)
        monkeypatch.setattr(checkexe, "run", self.run)
        monkeypatch.setattr(checkexe, "link", lambda tree, folder: "/cache/links/0123")

    @contextlib.contextmanager
    def session(self, tree, codepage=1252):
        yield "where"

    def ask(self, tree, kind, names, codepage=1252, where=None):
        assert where == "where", "a session of its own for every question"
        self.asked.append((kind, list(names)))
        return [answer(kind, n, codepage) for n in names]

    def typical_folders(self, tree, codepage=1252, where=None):
        return {"downloads": "C:\\Users\\P\\Downloads", "user-typical": "C:\\HotSync\\P"}

    def run(self, tree, target, ini=None, options=(), where=None, shown=None, codepage=1252,
            zip_folder=None):
        assert "--strict" in options and where == "where"
        # The draft is a file beside the product's files, and the messages name it there.
        assert os.path.isfile(target) and os.path.realpath(shown) == os.path.realpath(target)
        with open(target, "rb") as f:
            self.drafts.append(f.read())
        document = self.reports.pop(0) if len(self.reports) > 1 else self.reports[0]
        if isinstance(document, BaseException):
            raise document
        return types.SimpleNamespace(status=document["exit"], document=document, lines=[])


def passed(*notes):
    return {"format": 1, "exit": 0, "findings": [
        {"kind": "note", "section": "QuembosInstaller", "key": "Files", "text": n}
        for n in notes]}


def warned(*findings):
    return {"format": 1, "exit": 1, "findings": [
        dict(kind=kind, section=section, key=key, code=None, text=text)
        for kind, section, key, text in findings]}


@pytest.fixture
def tree(tmp_path, monkeypatch):
    monkeypatch.setenv("QUEMBOS_BUILD", str(tmp_path / "build"))
    monkeypatch.setenv("QUEMBOS_SKIP_BUILD", "1")
    return layout.Layout()


@pytest.fixture
def engine(monkeypatch):
    return Engine(monkeypatch)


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


def test_levels_and_a_second_run(tree, capsys, tmp_path, engine):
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


def test_nothing_to_install_quiet(tree, capsys, tmp_path, engine):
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


# ----- names, as check.exe answers for them -----

def judge(codepage=1252):
    asked = []

    def ask(kind, names):
        asked.append((kind, list(names)))
        return [answer(kind, n, codepage) for n in names]

    j = init.Judge(ask, codepage)
    j.asked = asked
    return j


def test_names_left_out_in_check_exe_words(tmp_path):
    top = product(tmp_path / "Game", {"con.bin": b"c", "a b.bin": b"a", "ok.bin": b"o",
                                      "CON/x.bin": b"x", "ゲーム.bin": b"j",
                                      b"bad\xe9.bin".decode("utf-8", "surrogateescape"): b"b"})
    j = judge()
    d, entries = init.draft(str(top), j)
    assert [(e.name, e.files) for e in entries] == [("Main", ["ok.bin"])]
    left = "\n".join(d.left)
    assert 'left out: "con.bin": "con.bin" names a device: rename it (_con.bin) to install it' in left
    assert 'left out: "a b.bin": holds a blank or a tab: rename it (a_b.bin) to install it' in left
    assert 'left out: "CON/": "CON" names a device: rename it (_CON) to install it (1 file in it)' in left
    assert 'left out: "ゲーム.bin": code page 1252 has no character for part of it' in left
    assert "not UTF-8" in left
    # Asked all at once, ahead of the walk; a name that is not UTF-8 is never sent.
    kinds = [kind for kind, _ in j.asked]
    assert kinds.count("file") == 1 and kinds.count("folder") == 1
    assert not any("\udce9" in n for _, names in j.asked for n in names)


@pytest.mark.parametrize("folder, entry, why", [
    ("% %", "_%%", "the installer refuses %%"),
    ("QuemboInstaller", "QuemboInstaller_", "the installer's own section"),
    ("Extra Levels", "ExtraLevels", "without blanks"),
])
def test_entry_names_mended_as_check_exe_says(tmp_path, folder, entry, why):
    top = product(tmp_path / "Game", {folder + "/x.bin": b"x"})
    d, entries = init.draft(str(top), judge())
    assert [(e.name, e.folder) for e in entries] == [(entry, folder)]
    assert why in entries[0].why


@pytest.mark.parametrize("folder, app, path, lines", [
    ("Skyrill  Rally", "Skyrill Rally", "Skyrill Rally", []),
    ("CON.demo", "_CON.demo", "_CON.demo", ["the release folder of CON.demo is _CON.demo",
                                            '"CON.demo" names a device']),
    ("Aux .x", "_Aux .x", "_Aux .x", []),
    ("ゲーム", "Product", "Product", ["gives no usable name (code page 1252 has no character"]),
])
def test_product_names(tmp_path, folder, app, path, lines):
    (tmp_path / folder).mkdir()
    names = init.product_names(str(tmp_path / folder), judge())
    assert (names.app_name, names.install_path, names.folder) == (app, path, app)
    for words in lines:
        assert any(words in line for line in names.lines), names.lines


def test_a_mend_is_asked_again():
    # The fake mends a device name with "_" before it; asked again, that is taken.
    j = judge()
    assert j.take("installpath", "CONIN$") == ("_CONIN$", 'the installer refuses CONIN$ '
                                               '("CONIN$" names a device), so _CONIN$')
    assert ("installpath", ["_CONIN$"]) in j.asked
    assert j.take("installpath", "ゲーム")[0] is None


# ----- the draft checked and mended -----

APP_FIX = ('with Setup.exe in "C:\\Users\\P\\Downloads\\{0}\\{0}", where Windows\' Extract All '
           'unpacks the release, every install ends with 108 at Main: "..." is 270 characters, '
           '11 over 259; shorten AppName (the release\'s folder "{0}", {1} characters, twice in '
           "that folder) to at most {2} characters to fit there")
SOURCE_FIX = ('with Setup.exe in "C:\\Users\\P\\Downloads\\Game\\Game", where Windows\' Extract '
              'All unpacks the release, every install ends with 108 at Main: "..." is 300 '
              'characters, 41 over 259; shorten Source "{0}" ({1} characters) to at most {2} '
              "characters to fit there")
PATH_FIX = ('with the HotSync user folder "C:\\HotSync\\P", the 4 installs on internal end with '
            '-504 at Main: "..." is 262 characters, 3 over 259; shorten InstallPath "{0}" ({1} '
            "characters) to at most {2} characters to fit the HotSync user folder")


def test_appname_shortened_as_the_budget_asks(tree, capsys, tmp_path, monkeypatch):
    title = "The Long Voyage of the Explorers Through Every Sea"      # 50
    top = product(tmp_path / title, {"a.bin": b"a"})
    engine = Engine(monkeypatch, [
        warned(("warning", "QuemboInstaller", "AppName", APP_FIX.format(title, 50, 44))),
        passed('the options dialog offers "Background Audio (300 KB)", which installs nothing')])
    code, out, err = run(tree, capsys, str(top))
    assert code == 0 and err == ""
    # Cut at a word's end within 44, no cut of its own beyond that.
    assert b"AppName=The Long Voyage of the Explorers Through\r\n" in engine.drafts[-1]
    assert (top / "Setup.ini").read_bytes() == engine.drafts[-1]
    lines = out.splitlines()
    assert any(line.startswith("mended: AppName The Long Voyage of the Explorers Through (it "
                               "was 50 characters), for the check's warning QuemboInstaller "
                               "AppName: with Setup.exe in") for line in lines)
    assert ("note QuembosInstaller Files: the options dialog offers \"Background Audio (300 "
            "KB)\", which installs nothing" in lines)
    assert listing(top) == ["Setup.ini", "a.bin"]


def test_a_file_that_fits_no_player_goes_and_the_names_stay(tree, capsys, tmp_path, monkeypatch):
    long_name = "f" * 150 + ".bin"
    top = product(tmp_path / "Game", {"a.bin": b"a", long_name: b"f"})
    engine = Engine(monkeypatch, [
        warned(("warning", "Main", "Source", SOURCE_FIX.format(long_name, 154, 113))),
        passed()])
    code, out, err = run(tree, capsys, str(top))
    assert code == 0
    # Shortening AppName by 21 would leave it nothing: the file goes instead.
    assert b"Source=a.bin\r\n" in engine.drafts[-1] and b"AppName=Game\r\n" in engine.drafts[-1]
    assert any(line.startswith('left out: "%s": for the check\'s warning Main Source: with '
                               "Setup.exe in" % long_name) for line in out.splitlines())


def test_installpath_cut_never_to_a_device_name(tree, capsys, tmp_path, monkeypatch):
    title = "CONIN$ Adventures"
    top = product(tmp_path / title, {"a.bin": b"a"})
    engine = Engine(monkeypatch, [
        warned(("warning", "QuembosInstaller", "InstallPath", PATH_FIX.format(title, 17, 11))),
        passed()])
    code, out, err = run(tree, capsys, str(top))
    assert code == 0
    # Cut at its first word, CONIN$, which the installer takes for a device: mended.
    assert b"InstallPath=_CONIN$\r\n" in engine.drafts[-1]
    assert b"AppName=CONIN$ Adventures\r\n" in engine.drafts[-1]


def test_two_findings_on_one_file_leave_out_one_file(tree, capsys, tmp_path, monkeypatch):
    long_name = "f" * 150 + ".bin"
    top = product(tmp_path / "Game", {"a.bin": b"a", "b.bin": b"b", long_name: b"f"})
    both = warned(("error", "Main", "Source", SOURCE_FIX.format(long_name, 154, 10)),
                  ("warning", "Main", "Source", SOURCE_FIX.format(long_name, 154, 113)))
    engine = Engine(monkeypatch, [both, passed()])
    code, out, err = run(tree, capsys, str(top))
    assert code == 0 and b"Source=a.bin b.bin\r\n" in engine.drafts[-1]


@pytest.mark.parametrize("reports, words", [
    # A finding with no mend: reported, nothing written.
    ([warned(("warning", "Main", "Welcome", "UTF-8 text"))], "init has no mend for them"),
    # Mended and still found, every time: given up after 5 mends.
    ([warned(("warning", "QuemboInstaller", "AppName", APP_FIX.format("x", 99, 98)))],
     "mended 5 times"),
])
def test_a_draft_that_does_not_pass_is_never_written(tree, capsys, tmp_path, monkeypatch,
                                                       reports, words):
    title = "The Long Voyage of the Explorers Through Every Sea of the Wide World Again"
    top = product(tmp_path / title, {"a.bin": b"a"})
    engine = Engine(monkeypatch, reports)
    code, out, err = run(tree, capsys, str(top))
    assert code == 1 and words in err and "nothing written" in err
    assert out.splitlines()[-1].startswith(("warning Main Welcome: UTF-8 text",
                                            "warning QuemboInstaller AppName:"))
    assert listing(top) == ["a.bin"]
    assert len(engine.drafts) <= 1 + init.MENDS


def test_interrupted_while_checking_leaves_nothing(tree, capsys, tmp_path, monkeypatch):
    top = product(tmp_path / "Game", {"a.bin": b"a"})
    Engine(monkeypatch, [messages.Interrupted(2)])
    with pytest.raises(messages.Interrupted):
        init.init(str(top), tree)
    assert listing(top) == ["a.bin"]
    assert not [n for n in os.listdir(tree.cache()) if n.startswith("init-")]


def test_the_draft_is_named_as_long_as_setup_ini(tmp_path):
    with init.DraftFile(str(tmp_path)) as first, init.DraftFile(str(tmp_path)) as second:
        names = [os.path.basename(first.path), os.path.basename(second.path)]
        assert names[0] != names[1]
        assert all(len(n) == len("Setup.ini") and n.startswith(".") and n.endswith(".ini")
                   for n in names)
    assert listing(tmp_path) == []


def test_written_in_the_code_page_asked_for(tree, capsys, tmp_path, monkeypatch):
    top = product(tmp_path / "ゲーム", {"ステージ.bin": b"s"})
    engine = Engine(monkeypatch)
    code, out, err = run(tree, capsys, "--codepage", "932", str(top))
    assert code == 0
    written = (top / "Setup.ini").read_bytes()
    assert "Source=ステージ.bin\r\n".encode("cp932") in written
    assert "AppName=ゲーム\r\n".encode("cp932") in written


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
    d, entries = init.draft(str(top), judge())
    left = "\n".join(d.left)
    assert '"out.bin": a link to outside the product folder' in left
    assert '"Out": a link to outside the product folder' in left
    assert '"dangling.bin": a link to nothing' in left
    assert '"pipe.bin": not a regular file' in left
    assert '"Sub/Lo-res/up/": a link to a folder walked already' in left
    assert [(e.name, e.files) for e in entries] == [("Main", ["a.bin", "inside.bin"])]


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


def test_source_holds_at_most_16383(tmp_path):
    names = ["f%04d_%s.bin" % (i, "x" * 40) for i in range(400)]   # 50 characters each
    entry = init.Entry("Main", "VFS", "\\", list(names), "why")
    d = init.Draft(str(tmp_path), judge())
    listed = init.fit_lists(d, [entry])
    assert listed == [entry]
    # 327 names of 50 and 326 blanks are 16676 > 16383; 321 names and 320 blanks are 16370.
    assert len(entry.files) == 321 and len(" ".join(entry.files)) <= 16383
    assert len(d.left) == 400 - 321
    assert d.left[0] == ('left out: "%s": Source of Main would pass the 16383 characters the '
                         "installer reads" % names[321])
