"""The release's names, the files it takes from the product, its zip and checksums, and the
rule that decides whether an old release may be replaced: every case with every file around
it compared byte for byte."""
import os
import signal
import subprocess
import zipfile

import pytest

from quembos import messages, releasefiles
from quembos.commands import release as release_cmd


# ----- names -----

def test_app_name_as_the_profile_reader_finds_it(tmp_path):
    ini = tmp_path / "Setup.ini"
    ini.write_bytes(b"[Other]\r\nAppName=No\r\n[ quemboinstaller ]\r\n appname = \"Qu\xe9mbos\" \r\n"
                    b"AppName=Second\r\n")
    assert releasefiles.profile_value(str(ini), "QuemboInstaller", "AppName", "x") == "Qu\xe9mbos"
    ini.write_bytes(b"[QuemboInstaller]\r\nWelcome=hi\r\n")
    assert releasefiles.profile_value(str(ini), "QuemboInstaller", "AppName",
                                      "Application") == "Application"
    # In the player's code page; a byte that is no character there stands as its hex.
    ini.write_bytes(b"[QuemboInstaller]\r\nAppName=\x95\x5c\x81\r\n")
    assert releasefiles.profile_value(str(ini), "QuemboInstaller", "AppName", "x",
                                      932) == "\u8868\\x81"


# ----- the files a release takes -----

@pytest.fixture
def product(tmp_path):
    top = tmp_path / "product"
    (top / "Levels" / "Lo-res").mkdir(parents=True)
    (top / "Levels" / "Lo-res" / "level1.bin").write_bytes(b"1")
    (top / "Voices").mkdir()
    (top / "Voices" / "voices.bin").write_bytes(b"v")
    (top / "core1.bin").write_bytes(b"c")
    (top / "setup.ini").write_bytes(b"[QuemboInstaller]\r\n")
    (tmp_path / "outside.bin").write_bytes(b"o")
    os.symlink(tmp_path / "outside.bin", top / "linked.bin")
    os.symlink(top / "core1.bin", top / "inner-link.bin")
    return str(top)


@pytest.mark.parametrize("name, real", [
    ("levels\\lo-res\\LEVEL1.BIN", "Levels/Lo-res/level1.bin"),
    ("Voices/voices.bin", "Voices/voices.bin"),
    ("Voices\\\\voices.bin", "Voices/voices.bin"),
    ("core1.bin", "core1.bin"),
    ("inner-link.bin", "inner-link.bin"),
    ("none.bin", None),
    ("Levels", None),
    ("Levels\\Hi-res\\level1.bin", None),
])
def test_resolve_finds_a_name_as_windows_does(product, name, real):
    assert releasefiles.resolve(product, name) == real


@pytest.mark.parametrize("name, words", [
    ("..\\outside.bin", '..\\outside.bin has a ".." part: a release takes only files inside '
                        "the product folder"),
    ("Levels\\..\\..\\product\\core1.bin", 'has a ".." part'),
    ("C:core1.bin", "C:core1.bin names a drive or a stream: a release takes only files inside "
                    "the product folder"),
    ("core1.bin:stream", "names a drive or a stream"),
    ("linked.bin", "linked.bin leads outside the product folder through a link: a release "
                   "takes only files inside it"),
])
def test_resolve_refuses_a_name_that_leaves_the_product(product, name, words):
    with pytest.raises(ValueError) as refused:
        releasefiles.resolve(product, name)
    assert words in str(refused.value)


def test_the_listed_names_each_fault_said_and_the_last_one_ends_it(product, capsys):
    lines = ["core1.bin", "LEVELS\\lo-res\\level1.bin", "", "setup.ini", "CORE1.BIN"]
    assert release_cmd._resolve(product, lines) == ["core1.bin", "Levels/Lo-res/level1.bin"]
    messages.set_tool("quembos release")
    with pytest.raises(messages.Failed) as failed:
        release_cmd._resolve(product, ["none.bin", "core1.bin", "..\\outside.bin"])
    assert failed.value.text.startswith('refused, ..\\outside.bin has a ".." part')
    assert capsys.readouterr().err.splitlines() == [
        "quembos release: no file none.bin in the product folder"]


def test_a_listed_name_as_check_exe_converted_it(tmp_path):
    (tmp_path / "Música.bin").write_bytes(b"m")
    (tmp_path / "\u8868").mkdir()
    (tmp_path / "\u8868" / "\u80fd.bin").write_bytes(b"j")
    assert release_cmd._resolve(str(tmp_path), ["música.bin", "\u8868\\\u80fd.bin"]) == \
        ["Música.bin", "\u8868/\u80fd.bin"]


# ----- the zip and the checksums -----

def make_release(stage, name, files, epoch=1700000000):
    """A release staged as the release command stages one: NAME/ with FILES, the zip, the sums."""
    for path, data in files.items():
        target = os.path.join(stage, name, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
    release_cmd._pack(str(stage), name, epoch)


FILES = {"Setup.exe": b"MZ exe", "Setup.ini": b"[QuemboInstaller]\r\n", "core1.bin": b"core",
         "Levels/Lo-res/level1.bin": b"level", "Levels/Hi-res/level1.bin": b"LEVEL"}


def test_the_zip_is_the_same_bytes_whatever_the_files_times_modes_and_order(tmp_path):
    make_release(tmp_path / "a", "Quembos", FILES)
    # The same files written in another order, with other modes, at another time.
    other = dict(reversed(list(FILES.items())))
    make_release(tmp_path / "b", "Quembos", other)
    os.chmod(tmp_path / "b" / "Quembos" / "core1.bin", 0o600)
    os.utime(tmp_path / "b" / "Quembos" / "core1.bin", (5, 5))
    releasefiles.make_zip(str(tmp_path / "b" / "Quembos"), str(tmp_path / "b" / "again.zip"),
                          1700000000)
    first = (tmp_path / "a" / "Quembos.zip").read_bytes()
    assert (tmp_path / "b" / "Quembos.zip").read_bytes() == first
    assert (tmp_path / "b" / "again.zip").read_bytes() == first
    with zipfile.ZipFile(tmp_path / "a" / "Quembos.zip") as z:
        infos = z.infolist()
        assert [i.filename for i in infos] == [
            "Quembos/", "Quembos/Levels/", "Quembos/Levels/Hi-res/",
            "Quembos/Levels/Hi-res/level1.bin", "Quembos/Levels/Lo-res/",
            "Quembos/Levels/Lo-res/level1.bin", "Quembos/Setup.exe", "Quembos/Setup.ini",
            "Quembos/core1.bin"]
        assert {i.date_time for i in infos} == {(2023, 11, 14, 22, 13, 20)}
        assert {i.filename: i.external_attr >> 16 for i in infos}["Quembos/core1.bin"] == 0o100644
        assert {i.external_attr >> 16 for i in infos if i.is_dir()} == {0o40755}
        assert z.read("Quembos/Levels/Lo-res/level1.bin") == b"level"
    # Every entry of the folder has the time too.
    for top, dirs, files in os.walk(tmp_path / "a" / "Quembos"):
        for entry in dirs + files:
            assert os.lstat(os.path.join(top, entry)).st_mtime == 1700000000


def test_a_zip_cannot_say_before_1980(tmp_path):
    make_release(tmp_path, "Q", {"a.bin": b"a"}, epoch=0)
    with zipfile.ZipFile(tmp_path / "Q.zip") as z:
        assert {i.date_time for i in z.infolist()} == {(1980, 1, 1, 0, 0, 0)}


@pytest.mark.parametrize("name", ["Quembos", "-delete", "back\\slash", "Größe"])
def test_the_checksums_are_those_sha256sum_writes(tmp_path, name):
    make_release(tmp_path, name, {"Setup.exe": b"x", "-n.bin": b"n", "b/c.bin": b"c",
                                  "B.bin": b"B"})
    os.remove(tmp_path / "SHA256SUMS")
    releasefiles.write_sums(str(tmp_path), name)
    paths = sorted((os.path.relpath(os.path.join(top, f), tmp_path)
                    for top, _, files in os.walk(tmp_path / name) for f in files),
                   key=os.fsencode)
    theirs = subprocess.run(["sha256sum", "--"] + paths + [name + ".zip"], cwd=tmp_path,
                            stdout=subprocess.PIPE, check=True).stdout
    assert (tmp_path / "SHA256SUMS").read_bytes() == theirs
    listed, bad = releasefiles.read_sums(str(tmp_path / "SHA256SUMS"))
    assert bad == [] and sorted(listed) == sorted(paths + [name + ".zip"])
    assert subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=tmp_path).returncode == 0


# ----- the replacement rule -----

def snapshot(top):
    """Every path below TOP: its kind, mode, bytes or link target."""
    seen = {}
    for folder, dirs, files in os.walk(top):
        for entry in dirs + files:
            path = os.path.join(folder, entry)
            info = os.lstat(path)
            rel = os.path.relpath(path, top)
            if os.path.islink(path):
                seen[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                seen[rel] = ("dir", info.st_mode)
            else:
                with open(path, "rb") as f:
                    seen[rel] = ("file", info.st_mode, f.read())
    return seen


@pytest.fixture
def world(tmp_path):
    """OUT holding an old release of Quembos beside a file of the author's; a folder of the
    author's beside OUT; the new release staged."""
    make_release(tmp_path / "out", "Quembos", dict(FILES, **{"old.bin": b"only in the old"}))
    (tmp_path / "out" / "notes.txt").write_bytes(b"the author's")
    (tmp_path / "mine").mkdir()
    (tmp_path / "mine" / "keep.bin").write_bytes(b"keep")
    make_release(tmp_path / "stage", "Quembos", dict(FILES, **{"core1.bin": b"new core"}))
    return tmp_path


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def extra_file(out):
    put(os.path.join(out, "Quembos", "AUTHOR-NOTES.txt"), b"notes")
    put(os.path.join(out, "Quembos", "extras", "keep.bin"), b"keep")


def extra_deep(out):
    put(os.path.join(out, "Quembos", "extras", "keep.bin"), b"keep")


def empty_folder(out):
    os.mkdir(os.path.join(out, "Quembos", "extras"))


def changed_file(out):
    put(os.path.join(out, "Quembos", "Levels", "Lo-res", "level1.bin"), b"edited by hand")


def missing_file(out):
    os.remove(os.path.join(out, "Quembos", "old.bin"))


def zip_changed(out):
    with open(os.path.join(out, "Quembos.zip"), "ab") as f:
        f.write(b"more")


def zip_folder(out):
    os.remove(os.path.join(out, "Quembos.zip"))
    put(os.path.join(out, "Quembos.zip", "inside.txt"), b"mine")


def zip_link(out):
    os.remove(os.path.join(out, "Quembos.zip"))
    os.symlink(os.path.join(os.path.dirname(out), "mine", "keep.bin"),
               os.path.join(out, "Quembos.zip"))


def zip_unlisted(out):
    sums = os.path.join(out, "SHA256SUMS")
    with open(sums) as f:
        kept = [l for l in f if not l.rstrip("\n").endswith("  Quembos.zip")]
    with open(sums, "w") as f:
        f.writelines(kept)


def sums_other(out):
    with open(os.path.join(out, "SHA256SUMS"), "a") as f:
        f.write("%s  Skyrill/Setup.exe\n" % ("0" * 64))


def sums_comment(out):
    with open(os.path.join(out, "SHA256SUMS"), "a") as f:
        f.write("# uploaded on Monday\n")


def sums_link(out):
    os.rename(os.path.join(out, "SHA256SUMS"), os.path.join(os.path.dirname(out), "mine",
                                                            "SUMS"))
    os.symlink(os.path.join(os.path.dirname(out), "mine", "SUMS"),
               os.path.join(out, "SHA256SUMS"))


def link_to_file(out):
    # The same bytes as the release's file, through a link to the author's own copy.
    mine = os.path.join(os.path.dirname(out), "mine", "core1.bin")
    os.rename(os.path.join(out, "Quembos", "core1.bin"), mine)
    os.symlink(mine, os.path.join(out, "Quembos", "core1.bin"))


def link_to_folder(out):
    os.symlink(os.path.join(os.path.dirname(out), "mine"), os.path.join(out, "Quembos", "mine"))


def folder_is_link(out):
    os.rename(os.path.join(out, "Quembos"), os.path.join(os.path.dirname(out), "mine",
                                                         "Quembos"))
    os.symlink(os.path.join(os.path.dirname(out), "mine", "Quembos"),
               os.path.join(out, "Quembos"))


def untouched(out):
    pass


REFUSED = [
    ("an extra file", extra_file,
     "OUT/Quembos/AUTHOR-NOTES.txt is not a file of the release that OUT/SHA256SUMS lists: "
     "move it away, or give Quembos another output folder"),
    ("an extra file in a folder of its own", extra_deep,
     "OUT/Quembos/extras/keep.bin is not a file of the release that OUT/SHA256SUMS lists"),
    ("an empty folder", empty_folder,
     "OUT/Quembos/extras/ holds no file of the release that OUT/SHA256SUMS lists"),
    ("a changed file", changed_file,
     "OUT/Quembos/Levels/Lo-res/level1.bin is not the file that OUT/SHA256SUMS lists (its "
     "SHA-256 differs): move it away, or give Quembos another output folder"),
    ("a changed zip", zip_changed,
     "OUT/Quembos.zip is not the file that OUT/SHA256SUMS lists (its SHA-256 differs)"),
    ("a folder in the zip's place", zip_folder,
     "OUT/Quembos.zip is not a regular file, which is all a release writes"),
    ("a link in the zip's place", zip_link, "OUT/Quembos.zip is a link, which no release writes"),
    ("a zip that SHA256SUMS does not list", zip_unlisted,
     "OUT/Quembos.zip is not a file of the release that OUT/SHA256SUMS lists"),
    ("SHA256SUMS naming another release", sums_other,
     "OUT holds the release of Skyrill (its SHA256SUMS); one SHA256SUMS speaks for one release: "
     "give Quembos an output folder of its own"),
    ("SHA256SUMS with a line of the author's", sums_comment,
     "OUT/SHA256SUMS holds a line that is no checksum (line 8), which no release writes"),
    ("SHA256SUMS a link", sums_link, "OUT/SHA256SUMS is a link, which no release writes"),
    ("a link to a file in the folder", link_to_file,
     "OUT/Quembos/core1.bin is a link, which no release writes"),
    ("a link to a folder in the folder", link_to_folder,
     "OUT/Quembos/mine is a link, which no release writes"),
    ("the folder a link", folder_is_link, "OUT/Quembos is a link, which no release writes"),
]


def why(out):
    return releasefiles.occupant(out, "Quembos") or releasefiles.stranger(out, "Quembos")


@pytest.mark.parametrize("what, change, words", REFUSED, ids=[r[0] for r in REFUSED])
def test_an_old_release_with_a_file_not_its_own_is_never_replaced(world, what, change, words):
    out = str(world / "out")
    change(out)
    before = snapshot(world)
    reason = why(out)
    assert reason is not None and words.replace("OUT", out) in reason
    assert snapshot(world) == before
    # The same rule once more where the old parts are moved away, for a file added while the
    # release ran: refused, and everything back as it was.
    if releasefiles.occupant(out, "Quembos") is None:
        with pytest.raises(messages.Refused) as refused:
            releasefiles.place(out, str(world / "stage"), "Quembos")
        assert refused.value.text == "refused, %s; %s is as it was" % (reason, out)
        assert snapshot(world) == before


@pytest.mark.parametrize("what, change", [("the old release untouched", untouched),
                                          ("a file of the old release missing", missing_file)])
def test_an_old_release_of_its_own_files_only_is_replaced_whole(world, what, change):
    out = str(world / "out")
    change(out)
    before = snapshot(world)
    assert why(out) is None
    releasefiles.place(out, str(world / "stage"), "Quembos")
    after = snapshot(world)
    new = snapshot(world / "stage")
    # OUT holds the new release and the author's file, nothing of the old one and nothing else.
    assert {k: v for k, v in after.items() if k.startswith("out/")} == dict(
        {"out/" + k: v for k, v in new.items() if not k.startswith(".quembos")},
        **{"out/notes.txt": before["out/notes.txt"]})
    # Everything else around, the stage too, as it was.
    assert {k: v for k, v in after.items() if not k.startswith("out/")} == \
        {k: v for k, v in before.items() if not k.startswith("out/")}


def test_the_release_into_a_folder_of_the_authors_own_adds_its_three_parts(world):
    out = world / "mine"
    before = snapshot(world)
    assert why(str(out)) is None
    releasefiles.place(str(out), str(world / "stage"), "Quembos")
    after = snapshot(world)
    added = sorted(k for k in after if k not in before)
    assert [k for k in added if k.count("/") == 1] == ["mine/Quembos", "mine/Quembos.zip",
                                                       "mine/SHA256SUMS"]
    assert {k: v for k, v in after.items() if k in before} == before


@pytest.mark.parametrize("what, items, words", [
    ("a folder of the release's name", ["Quembos/"], "holds Quembos, but no SHA256SUMS"),
    ("a zip of the release's name", ["Quembos.zip"], "holds Quembos.zip, but no SHA256SUMS"),
    ("an empty SHA256SUMS", ["SHA256SUMS"], "holds a SHA256SUMS that names no release"),
    ("a folder named SHA256SUMS", ["SHA256SUMS/"], "SHA256SUMS is a folder"),
])
def test_what_no_checksums_speak_for(tmp_path, what, items, words):
    for item in items:
        if item.endswith("/"):
            os.mkdir(tmp_path / item)
        else:
            (tmp_path / item).write_bytes(b"")
    assert words in releasefiles.occupant(str(tmp_path), "Quembos")


# ----- putting it in place, interrupted -----

@pytest.fixture
def stops(monkeypatch):
    """SIGINT raising messages.Interrupted, as main() sets it up."""
    def raise_interrupted(signum, frame):
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        raise messages.Interrupted(signum)
    previous = signal.signal(signal.SIGINT, raise_interrupted)
    yield
    signal.signal(signal.SIGINT, previous)


def release_of(top):
    return {k: v for k, v in snapshot(top).items()
            if k.split("/")[0] in ("Quembos", "Quembos.zip", "SHA256SUMS")}


def test_an_interrupt_while_the_new_release_is_copied_leaves_the_old_one(world, stops,
                                                                         monkeypatch):
    out = str(world / "out")
    before = snapshot(world)
    copy = releasefiles.shutil.copy2

    def copy_then_interrupt(*args, **kwargs):
        copy(*args, **kwargs)
        os.kill(os.getpid(), signal.SIGINT)
    monkeypatch.setattr(releasefiles.shutil, "copy2", copy_then_interrupt)
    with pytest.raises(messages.Interrupted):
        releasefiles.place(out, str(world / "stage"), "Quembos")
    assert snapshot(world) == before


def test_an_interrupt_among_the_renames_waits_until_the_new_release_is_whole(world, stops,
                                                                            monkeypatch):
    out = str(world / "out")
    rename = os.rename
    calls = []

    def rename_then_interrupt(source, target):
        if not calls:
            os.kill(os.getpid(), signal.SIGINT)
        calls.append(source)
        rename(source, target)
    monkeypatch.setattr(releasefiles.os, "rename", rename_then_interrupt)
    with pytest.raises(messages.Interrupted):
        releasefiles.place(out, str(world / "stage"), "Quembos")
    assert len(calls) == 6
    assert release_of(out) == release_of(world / "stage")
    assert sorted(os.listdir(out)) == ["Quembos", "Quembos.zip", "SHA256SUMS", "notes.txt"]


@pytest.mark.parametrize("step", range(1, 11))
def test_a_failing_step_leaves_the_old_release_or_the_new_one(world, monkeypatch, step):
    out = str(world / "out")
    old = release_of(out)
    monkeypatch.setenv("QUEMBOS_RELEASE_FAIL_STEP", str(step))
    with pytest.raises(messages.Failed) as failed:
        releasefiles.place(out, str(world / "stage"), "Quembos")
    hidden = sorted(e for e in os.listdir(out) if e.startswith(".Quembos."))
    if step < 10:
        assert release_of(out) == old and hidden == []
        assert "as it was" in failed.value.text
    else:
        assert release_of(out) == release_of(world / "stage")
        assert len(hidden) == 1 and hidden[0].startswith(".Quembos.old-")
        assert failed.value.text.endswith("it lies in %s/%s, which must be removed before %s is "
                                          "uploaded" % (out, hidden[0], out))


def test_a_folder_of_the_old_release_emptied_by_hand_is_no_reason(world):
    out = world / "out"
    for level in (out / "Quembos" / "Levels" / "Lo-res").iterdir():
        level.unlink()
    assert why(str(out)) is None
