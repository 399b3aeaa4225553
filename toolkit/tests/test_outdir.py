"""The output-folder guard, as the maintainers' scripts call it (maint.py outdir ...) and as the
sub-commands do (quembos.outdir): which folders a tool takes, clears and removes, and that a
refusal is one line, exit 2, with every file around it byte for byte as it was."""
import hashlib
import os
import shutil
import subprocess

import pytest

import maint
from quembos import layout, messages, outdir

CHECKOUT = layout.ROOT


def snapshot(*tops, skip=()):
    """Every path below TOPS, with each file's bytes, each link's target and each mode."""
    seen = {}
    skip = [os.path.realpath(s) for s in skip]
    for top in tops:
        for folder, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if os.path.join(folder, d) not in skip]
            for name in dirs + files:
                path = os.path.join(folder, name)
                if path in skip:
                    continue
                info = os.lstat(path)
                if os.path.islink(path):
                    seen[path] = ("link", os.readlink(path))
                elif os.path.isdir(path):
                    seen[path] = ("dir", info.st_mode)
                else:
                    with open(path, "rb") as f:
                        seen[path] = ("file", info.st_mode, hashlib.sha256(f.read()).hexdigest())
    return seen


@pytest.fixture
def world(tmp_path, monkeypatch):
    """An author's machine: a home folder with files, a product in its parent, a folder of the
    author's own files, another tool's output, one whose marker is a link, and a link to each
    folder that matters. The current folder is the world's."""
    w = tmp_path / "world"
    home = tmp_path / "home"
    (home / "Documents").mkdir(parents=True)
    (home / "Documents" / "letter.txt").write_text("letters")
    (home / "sub").mkdir()
    product = w / "parent" / "product"
    product.mkdir(parents=True)
    (product / "Setup.ini").write_text("[Setup]\n")
    (product / "core1.bin").write_bytes(b"\x00\x01")
    own = w / "own"
    (own / "shots").mkdir(parents=True)
    (own / "notes.txt").write_text("notes")
    (own / "shots" / "cover.png").write_bytes(b"\x89PNG")
    testkit = w / "testkit-made"
    (testkit / "quembos-tests").mkdir(parents=True)
    (testkit / ".quembos-output").write_text("quembos testkit\n")
    linked = w / "linked-marker"
    (linked / "shots").mkdir(parents=True)
    (linked / ".quembos-output").symlink_to(testkit / ".quembos-output")
    # A marker that names try, but is a link to a file of the author's.
    (w / "author-file").write_text("quembos try\n")
    try_linked = w / "try-linked"
    try_linked.mkdir()
    (try_linked / ".quembos-output").symlink_to(w / "author-file")
    (w / "to-home").symlink_to(home)
    (w / "to-home-sub").symlink_to(home / "sub")
    (w / "to-product").symlink_to(product)
    (w / "to-parent").symlink_to(product.parent)
    (w / "empty").mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.chdir(w)
    return {"world": w, "home": home, "product": product, "tmp": tmp_path}


def run_maint(capsys, *argv):
    code = maint.main([str(a) for a in argv])
    out, err = capsys.readouterr()
    return code, out, err


def refusal(text):
    return "try: refused, " + text


# Each row: the output folder as given (relative to the world, which is the current folder),
# whether the product is protected, and the one refusal line (WORLD and HOME stand for those
# folders, PRODUCT for the product's); None: taken.
TAKE = [
    ("a link to the home folder", "to-home", refusal(
        "the output folder HOME is the home folder: give the output a folder of its own")),
    ("the home folder with a trailing /", "HOME/", refusal(
        "the output folder HOME is the home folder: give the output a folder of its own")),
    ("a link to a folder in the home folder, then ..", "to-home-sub/..", refusal(
        "the output folder HOME is the home folder: give the output a folder of its own")),
    ("the home folder's parent", "HOME/..", refusal(
        "the output folder TMP holds the home folder HOME: give the output a folder of its "
        "own")),
    ("a link to the product", "to-product", refusal(
        "the output folder PRODUCT is the product folder: give the output a folder of its "
        "own")),
    ("a link to the product's parent", "to-parent", refusal(
        "the output folder WORLD/parent holds the product folder PRODUCT: give the output a "
        "folder of its own")),
    ("the product's parent through ..", "parent/product/..", refusal(
        "the output folder WORLD/parent holds the product folder PRODUCT: give the output a "
        "folder of its own")),
    ("the product, relative", "parent/product/", refusal(
        "the output folder PRODUCT is the product folder: give the output a folder of its "
        "own")),
    ("the checkout", "CHECKOUT", refusal(
        "the output folder CHECKOUT is this checkout: give the output a folder of its own")),
    ("a folder that holds the checkout", "CHECKOUT/..", refusal(
        "the output folder CHECKOUT/.. holds this checkout CHECKOUT: give the output a folder "
        "of its own")),
    ("a folder of the author's own files", "own", refusal(
        "the output folder WORLD/own holds files that try did not make (it has no "
        ".quembos-output of try's): give an empty or new folder")),
    ("another tool's folder", "testkit-made", refusal(
        "the output folder WORLD/testkit-made is the output of quembos testkit, not of try: "
        "give try a folder of its own")),
    ("a folder whose marker is a link to another tool's", "linked-marker", refusal(
        "the output folder WORLD/linked-marker holds files that try did not make (it has no "
        ".quembos-output of try's): give an empty or new folder")),
    ("a folder whose marker is a link to a file that names try", "try-linked", refusal(
        "the output folder WORLD/try-linked holds files that try did not make (it has no "
        ".quembos-output of try's): give an empty or new folder")),
    ("a file", "own/notes.txt", refusal("the output folder WORLD/own/notes.txt is a file")),
    ("a folder below a file", "own/notes.txt/out", refusal(
        "the output folder WORLD/own/notes.txt/out cannot be made: Not a directory")),
    ("a new folder, relative", "new out", None),
    ("a new folder with blanks and double-byte names, deep", "a b/日本語 フォルダ/c d", None),
    ("an empty folder", "empty", None),
    ("a new folder in the home folder", "HOME/quembos out", None),
]


def expand(text, w):
    return (text.replace("WORLD", str(w["world"])).replace("HOME", str(w["home"]))
            .replace("PRODUCT", str(w["product"])).replace("TMP", str(w["tmp"]))
            .replace("CHECKOUT/..", os.path.dirname(CHECKOUT)).replace("CHECKOUT", CHECKOUT))


@pytest.mark.parametrize("row, given, line", TAKE, ids=[r[0] for r in TAKE])
def test_take(world, capsys, row, given, line):
    given = expand(given, world)
    folder = os.path.realpath(given)
    # What a run may make: the folder, and the folders above it that are not there yet.
    made = folder
    while not os.path.exists(os.path.dirname(made)):
        made = os.path.dirname(made)
    tops = [world["tmp"]]
    before = snapshot(*tops, skip=[made] if line is None else [])
    code, out, err = run_maint(capsys, "outdir", "take", "try", given,
                               "--protect", "the product folder", world["product"])
    if line is None:
        assert (code, err) == (0, "")
        assert out == folder + "\n"
        assert outdir.owner(folder) == "try"
        assert os.listdir(folder) == [outdir.MARKER]
        # Taken again, as the next run does.
        assert run_maint(capsys, "outdir", "take", "try", given)[0] == 0
        assert snapshot(*tops, skip=[made]) == before
    else:
        assert (code, out) == (2, "")
        assert err == expand(line, world) + "\n"
        assert snapshot(*tops) == before


def test_the_checkout_is_protected_and_read_only_for_its_contents(world, capsys):
    before = snapshot(os.path.join(CHECKOUT, "toolkit", "quembos"))
    code, _, err = run_maint(capsys, "outdir", "take", "try",
                             os.path.join(CHECKOUT, "toolkit", "quembos"))
    assert code == 2 and "holds files that try did not make" in err
    assert snapshot(os.path.join(CHECKOUT, "toolkit", "quembos")) == before


def test_home_unset(world, capsys, monkeypatch):
    """Without HOME the guard still runs, and still protects this checkout."""
    monkeypatch.delenv("HOME")
    assert all(label != "the home folder" for label, _ in layout.Layout().protected())
    before = snapshot(world["tmp"], skip=[world["world"] / "out"])
    assert run_maint(capsys, "outdir", "take", "try", "out")[:2] == \
        (0, str(world["world"] / "out") + "\n")
    code, _, err = run_maint(capsys, "outdir", "take", "try", CHECKOUT)
    assert code == 2 and err.endswith("is this checkout: give the output a folder of its own\n")
    assert snapshot(world["tmp"], skip=[world["world"] / "out"]) == before


def test_adopt_takes_a_folder_of_the_tools_names_alone_names_with_blanks(world, capsys):
    """A tool's own folder from before the marker: what it holds is exactly what the tool
    writes there, names with blanks included. One more name of anyone else's refuses it."""
    old = world["world"] / "kit check"
    (old / "Quembos Installer sources" / "as checked out").mkdir(parents=True)
    (old / "build-kept").mkdir()
    (old / "Quembos Installer sources" / "as checked out" / "f").write_text("x")
    names = ["--adopt", "Quembos Installer sources", "--adopt", "build-kept"]
    other = world["world"] / "other"
    shutil.copytree(old, other)
    (other / "Quembos").mkdir()  # one word of the blank-separated name: not it
    before = snapshot(world["tmp"])
    code, _, err = run_maint(capsys, "outdir", "take", "testkit-check", other, *names)
    assert code == 2 and "holds files that testkit-check did not make" in err
    assert snapshot(world["tmp"]) == before

    assert run_maint(capsys, "outdir", "take", "testkit-check", old, *names)[0] == 0
    assert outdir.owner(old) == "testkit-check"
    assert run_maint(capsys, "outdir", "clear", "testkit-check", old,
                     "Quembos Installer sources")[0] == 0
    assert sorted(os.listdir(old)) == [outdir.MARKER, "build-kept"]
    gone = str(old / "Quembos Installer sources")
    kept = {p: v for p, v in before.items() if p != gone and not p.startswith(gone + "/")}
    after = snapshot(world["tmp"])
    del after[str(old / outdir.MARKER)]
    assert after == kept


@pytest.fixture
def marked(world):
    """try's output folder with what a run wrote, and links out of it."""
    folder = world["world"] / "try out"
    (folder / "shots").mkdir(parents=True)
    (folder / "shots" / "01.png").write_bytes(b"png")
    (folder / "product" / "Levels").mkdir(parents=True)
    (folder / "product" / "Levels" / "l1.bin").write_bytes(b"l1")
    (folder / "product" / "to-home").symlink_to(world["home"])
    (folder / "hotsync").symlink_to(world["home"] / "Documents")
    (folder / "notes of the author.txt").write_text("mine")
    outdir.mark("try", str(folder))
    return folder


@pytest.mark.parametrize("names, code, line", [
    (["product", "shots", "hotsync", "scripts"], 0, None),
    (["shots", ".."], 2, "try: refused, .. is not a name in TRY"),
    (["shots", "product/Levels"], 2, "try: refused, product/Levels is not a name in TRY"),
    (["shots", ".quembos-output"], 2, "try: refused, .quembos-output is not a name in TRY"),
    (["shots", ""], 2, "try: refused,  is not a name in TRY"),
], ids=["its names", "..", "a path", "the marker", "an empty name"])
def test_clear(world, marked, capsys, names, code, line):
    """Only the names given go, each whole; a link among them goes as a link, never what it
    leads to. A bad name removes nothing at all, not even the good names before it."""
    before = snapshot(world["tmp"])
    got, out, err = run_maint(capsys, "outdir", "clear", "try", marked, *names)
    assert got == code
    after = snapshot(world["tmp"])
    if code == 0:
        assert sorted(os.listdir(marked)) == [outdir.MARKER, "notes of the author.txt"]
        gone = [str(marked / n) for n in names]
        assert after == {p: v for p, v in before.items()
                         if not any(p == g or p.startswith(g + "/") for g in gone)}
        assert (world["home"] / "Documents" / "letter.txt").read_text() == "letters"
    else:
        assert err == line.replace("TRY", str(marked)) + "\n"
        assert after == before


@pytest.mark.parametrize("step", ["clear", "remove"])
def test_clear_and_remove_refuse_a_folder_without_the_tools_marker(world, capsys, step):
    before = snapshot(world["tmp"])
    for folder in ["own", "testkit-made", "linked-marker", "try-linked", "to-home"]:
        argv = ["outdir", step, "try", folder] + (["shots"] if step == "clear" else [])
        code, _, err = run_maint(capsys, *argv)
        assert code == 2, folder
        assert err.startswith("try: refused, %s is not " % folder) and err.count("\n") == 1
    assert snapshot(world["tmp"]) == before


def test_mktemp_and_remove(world, capsys):
    code, out, _ = run_maint(capsys, "outdir", "mktemp", "release", world["world"], "stage.")
    stage = out.strip()
    assert code == 0 and os.path.dirname(stage) == str(world["world"])
    assert os.path.basename(stage).startswith("stage.") and outdir.owner(stage) == "release"
    (world["world"] / stage / "Quembos").mkdir()
    (world["world"] / stage / "Quembos" / "to-home").symlink_to(world["home"])
    before = snapshot(world["tmp"], skip=[stage])
    assert run_maint(capsys, "outdir", "remove", "release", stage)[0] == 0
    assert not os.path.lexists(stage)
    assert snapshot(world["tmp"]) == before
    code, _, err = run_maint(capsys, "outdir", "mktemp", "release", world["world"] / "none",
                             "stage.")
    assert code == 3 and err.startswith("release: cannot make a folder in ")


def test_a_read_only_folder_of_ours_is_cleared(world, marked, capsys):
    """Files copied from a CD keep their read-only folders; they are the tool's all the same."""
    levels = marked / "product" / "Levels"
    os.chmod(levels, 0o555)
    assert run_maint(capsys, "outdir", "clear", "try", marked, "product")[0] == 0
    assert not (marked / "product").exists()


# ----- mount points: root only, a small tmpfs -----

def can_mount():
    return os.geteuid() == 0 and shutil.which("mount") is not None


@pytest.fixture
def mount(tmp_path):
    """mount(PATH): a small tmpfs at PATH, with a file in it; unmounted in every case."""
    if not can_mount():
        pytest.skip("mounting a tmpfs needs root")
    mounted = []

    def do(path):
        path.mkdir(parents=True, exist_ok=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(path)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            pytest.skip("cannot mount a tmpfs here: %s" % done.stderr.decode().strip())
        mounted.append(path)
        (path / "on the other disk.txt").write_text("keep")
        return path
    yield do
    for path in reversed(mounted):
        subprocess.run(["umount", "-l", str(path)])


@pytest.mark.parametrize("where, names, named, words", [
    ("shots/deep er", ["product", "shots"], "shots", "holds"),
    ("shots", ["product", "shots"], "shots", "is"),
    ("product/Levels/日本 語", ["shots", "product"], "product", "holds"),
], ids=["below a name", "a name itself", "a double-byte name with a blank"])
def test_clear_never_crosses_into_another_file_system(world, marked, mount, capsys, where,
                                                      names, named, words):
    """Nothing at all is removed, not even the names checked before, and the line names the
    mount point."""
    point = mount(marked / where)
    before = snapshot(world["tmp"])
    code, out, err = run_maint(capsys, "outdir", "clear", "try", marked, *names)
    assert (code, out) == (2, "")
    assert err == ("try: refused, %s %s the mount point %s: unmount it first; nothing was "
                   "removed\n" % (marked / named, words, point))
    assert snapshot(world["tmp"]) == before


def test_remove_never_crosses_into_another_file_system(world, mount, capsys):
    code, out, _ = run_maint(capsys, "outdir", "mktemp", "release", world["world"], "stage.")
    stage = out.strip()
    point = mount(world["world"] / stage / "Quembos" / "mnt")
    before = snapshot(world["tmp"])
    code, _, err = run_maint(capsys, "outdir", "remove", "release", stage)
    assert code == 2
    assert err == ("release: refused, %s holds the mount point %s: unmount it first; nothing "
                   "was removed\n" % (stage, point))
    assert snapshot(world["tmp"]) == before


def test_the_removal_itself_stops_at_another_device(world, marked, mount):
    """A mount that comes after the check (here: the check is skipped) is not descended into."""
    mount(marked / "shots" / "late")
    with pytest.raises(messages.Refused) as refused:
        outdir._remove_checked(str(marked / "shots"))
    assert "is another file system: left as it is" in refused.value.text
    assert (marked / "shots" / "late" / "on the other disk.txt").read_text() == "keep"


def test_mountinfo_escapes():
    """mountinfo writes a blank as \\040 and a backslash as \\134; other bytes stand as they
    are."""
    import tempfile
    with tempfile.NamedTemporaryFile("wb", delete=False) as f:
        f.write("36 25 0:32 / /tmp/a\\040b rw - tmpfs tmpfs rw\n"
                "37 25 0:33 / /tmp/日本\\134x rw - tmpfs tmpfs rw\n".encode())
    try:
        assert outdir._mount_points(f.name) == ["/tmp/a b", "/tmp/日本\\x"]
    finally:
        os.unlink(f.name)


def test_a_folder_inside_the_installed_tree_is_refused_and_one_beside_it_taken(tmp_path):
    installed = tmp_path / "usr" / "share" / "quembos"
    (installed / "sample").mkdir(parents=True)
    protected = [("the installed quembos", str(installed), True)]
    with pytest.raises(messages.Refused) as refused:
        outdir.take("try", str(installed / "sample"), protected)
    assert "lies inside the installed quembos" in refused.value.text
    assert not (installed / "sample" / outdir.MARKER).exists()
    assert outdir.take("try", str(tmp_path / "out"), protected) == str(tmp_path / "out")
