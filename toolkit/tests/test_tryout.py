"""try's decisions without Wine: which runs it makes, which user it picks, the lines a run
prints, the queue folders' tree, the one lock per prefix, and the refusals and missing
programs that come before any work."""
import os
import subprocess
import sys

import pytest

from quembos import layout, locks, main as quembos_main, messages, reports, xvfb
from quembos.commands import tryout

DATA = os.path.join(os.path.dirname(__file__), "data", "try")


def report(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return reports.lines(f.read())


# ----- the runs -----

@pytest.mark.parametrize("probe, asked, dests", [
    # Every destination offered, in the handheld's slot order, not the dialog's.
    ("probe-alice.out", [], ["card1", "card2", "internal"]),
    ("probe-carol.out", [], []),
    # Asked for: as given, offered or not (a disabled one is reported as not possible).
    ("probe-carol.out", ["card2", "internal"], ["card2", "internal"]),
    ("probe-alice.out", ["internal", "internal"], ["internal", "internal"]),
])
def test_destinations(probe, asked, dests):
    assert tryout.destinations(asked, reports.last_controls(report(probe))) == dests


@pytest.mark.parametrize("dests, runs", [
    (["card1", "internal"], [("install", "card1"), ("uninstall", None),
                             ("install", "internal"), ("uninstall", None)]),
    ([], [("install", None), ("uninstall", None)]),
])
def test_plan(dests, runs):
    assert tryout.plan(dests) == runs


def test_run_names():
    assert tryout.run_name(1, "install", "card2") == "01-install-card2"
    assert tryout.run_name(12, "uninstall", None) == "12-uninstall"


# ----- the user -----

def test_pick_user():
    assert tryout.pick_user(None, report("probe-alice.out")) == "Alice"
    assert tryout.pick_user("Carol", report("probe-carol.out")) == "Carol"


def test_pick_user_not_there():
    with pytest.raises(messages.Refused) as refused:
        tryout.pick_user("Nobody", report("probe-nobody.out"))
    assert refused.value.text == \
        "no HotSync user Nobody; the simulated users are Alice, Bob, Carol"


def test_pick_user_none_preselected():
    probe = reports.lines(b'> print-list 1005\nitem 0 "Bob"\nitem 1 "Carol"\n')
    with pytest.raises(messages.Refused) as refused:
        tryout.pick_user(None, probe)
    assert refused.value.text == \
        "the options dialog preselects no user; name one with --user (Bob, Carol)"
    with pytest.raises(messages.Refused) as refused:
        tryout.pick_user(None, reports.lines(b"> print-list 1005\nno items\n"))
    assert refused.value.text.endswith("(none)")


@pytest.mark.parametrize("name, folder", [
    ("Alice", "Users/Alice"),
    ("Carol", "Users/Carol"),
    ("Ali", None),
    ("Zed", None),
])
def test_user_folder(name, folder):
    ini = ("[Users]\r\nCount=2\r\n[User0]\r\nName=Alice\r\nFolder=Users\\Alice\r\n"
           "[User1]\r\nName=Zed\r\n[User2]\r\nName=Carol\r\nFolder=Users\\Carol\r\n")
    assert tryout.user_folder(ini, name) == folder


# ----- what a run prints -----

BOXES = (("Background Audio (300 KB)", True), ("Character Audio (4.6 MB)", False))


@pytest.mark.parametrize("mode, label, line", [
    ("install", "Card slot 1 (left)", 'install: user Alice, "Card slot 1 (left)", '
     '"Background Audio (300 KB)" checked, "Character Audio (4.6 MB)" unchecked'),
    ("install", None, 'install: user Alice, no destination, "Background Audio (300 KB)" '
     'checked, "Character Audio (4.6 MB)" unchecked'),
    ("uninstall", None, "uninstall: user Alice"),
])
def test_choices(mode, label, line):
    assert tryout.choices(mode, "Alice", label, *BOXES) == line


@pytest.mark.parametrize("label, slot, line", [
    (None, "User has no known slots.", "  not possible: Carol's handheld offers no destination "
     '(Install is disabled; the dialog says "User has no known slots.")'),
    ("Card slot 1 (left)", "", "  not possible: Carol's handheld does not offer \"Card slot 1 "
     '(left)" (the button is disabled)'),
])
def test_not_possible(label, slot, line):
    assert tryout.not_possible("Carol", label, slot) == line


def test_result_lines_keep_the_message_lines():
    assert tryout.result_lines("Error.\n", "Cannot copy.\nDisk full.\n\n") == [
        "  header:  Error.", "  message: Cannot copy.", "           Disk full.", "           "]
    assert tryout.result_lines("Success.", "Done. ") == ["  header:  Success.",
                                                         "  message: Done. "]


@pytest.mark.parametrize("message, line", [
    ("Invalid source file (Z:\\o\\product\\Voices\\voices.bin).",
     "  that is: /p/my game/Voices/voices.bin"),
    ("Invalid source file (Z:\\o\\product\\a (1)\\b.bin).", "  that is: /p/my game/a (1)/b.bin"),
    ("Invalid source file (Z:\\o\\productX\\b.bin).", None),
    ("Quembos has been queued.", None),
])
def test_that_is(message, line):
    assert tryout.that_is(message, "Z:\\o\\product", "/p/my game") == line


@pytest.mark.parametrize("status, header, ok", [
    (0, "Success.\n", True),
    (1, "Success.\n", False),
    (None, "Success.\n", False),
    (0, "Success.", False),
    (0, "Error.\n", False),
    (0, None, False),
])
def test_succeeded(status, header, ok):
    assert tryout.succeeded(status, header) is ok


def test_summary():
    assert tryout.summary(6, 5) == "try: 6 runs, 5 succeeded"


def test_queue_lines(tmp_path):
    for path in ["Tapwave Install/Slot-SD/Quembos/music.bin",
                 "Tapwave Install/Slot-SD/Quembos/Levels/level1.bin",
                 "Tapwave Install/Slot-SD/core1.bin", "Tapwave Install/Slot-SD-2/x.bin",
                 "Install/b.bin", "表/ソ.bin", "表/十.bin"]:
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text("x")
    (tmp_path / "Tapwave Install" / "empty").mkdir()
    os.symlink("/nowhere", tmp_path / "Install" / "link")
    # A folder's entries right after it, byte order (capitals first), a link as a file.
    assert tryout.queue_lines(str(tmp_path)) == [
        "    Install/",
        "      b.bin",
        "      link",
        "    Tapwave Install/",
        "      Slot-SD/",
        "        Quembos/",
        "          Levels/",
        "            level1.bin",
        "          music.bin",
        "        core1.bin",
        "      Slot-SD-2/",
        "        x.bin",
        "      empty/",
        "    表/",
        "      ソ.bin",
        "      十.bin",
    ]


def test_queue_lines_empty(tmp_path):
    assert tryout.queue_lines(str(tmp_path)) == ["    (empty)"]
    assert tryout.queue_lines(str(tmp_path / "missing")) == ["    (empty)"]


def test_stale_setups(tmp_path):
    for name in ["setup.EXE", "Setup.exe", "Setup.ini", "notsetup.exe"]:
        (tmp_path / name).write_text("x")
    (tmp_path / "SETUP.exe").mkdir()
    assert tryout.stale_setups(str(tmp_path)) == ["Setup.exe", "setup.EXE"]


def test_copy_product_leaves_out_and_makes_writable(tmp_path):
    source = tmp_path / "src"
    (source / "Voices").mkdir(parents=True)
    (source / "Voices" / "v.bin").write_bytes(b"voice")
    (source / "Setup.exe").write_bytes(b"stale")
    (source / "Setup.ini").write_bytes(b"[x]")
    os.chmod(source / "Voices" / "v.bin", 0o444)
    os.chmod(source / "Voices", 0o555)
    try:
        tryout.copy_product(str(source), str(tmp_path / "copy"), {"Setup.exe"})
    finally:
        os.chmod(source / "Voices", 0o755)
    assert sorted(os.listdir(tmp_path / "copy")) == ["Setup.ini", "Voices"]
    assert (tmp_path / "copy" / "Voices" / "v.bin").read_bytes() == b"voice"
    # A copy of read-only files is one the next try can clear.
    assert os.stat(tmp_path / "copy" / "Voices").st_mode & 0o200


def test_one_lock_per_prefix(tmp_path):
    (tmp_path / "p").mkdir()
    os.symlink(tmp_path / "p", tmp_path / "link")
    cache = str(tmp_path / "cache")
    one = tryout.prefix_lock_path(cache, str(tmp_path / "p"))
    assert one == tryout.prefix_lock_path(cache, str(tmp_path / "link"))
    assert one != tryout.prefix_lock_path(cache, str(tmp_path / "q"))
    assert os.path.dirname(one) == cache


# ----- the display -----

def test_display_numbers(tmp_path, monkeypatch):
    monkeypatch.setattr(xvfb, "LOCK", str(tmp_path / ".X%d-lock"))
    monkeypatch.setattr(xvfb, "SOCKET", str(tmp_path / "X%d"))
    assert xvfb.first_number(pid=1234) == 200 + 1234 % 500
    assert xvfb.free(5)
    (tmp_path / ".X5-lock").write_text("      4321\n")
    (tmp_path / "X6").write_text("")
    assert not xvfb.free(5) and not xvfb.free(6)
    assert xvfb.lock_holder(5) == 4321
    assert xvfb.lock_holder(6) is None


def test_display_is_the_one_our_server_holds(tmp_path, monkeypatch):
    # :300 is taken by another server while ours starts (ours gives up), :301 is held already;
    # :302 is ours once its lock file names our server's pid.
    monkeypatch.setattr(xvfb, "LOCK", str(tmp_path / ".X%d-lock"))
    monkeypatch.setattr(xvfb, "SOCKET", str(tmp_path / "X%d"))
    (tmp_path / ".X301-lock").write_text("1\n")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "Xvfb").write_text(
        "#!/bin/sh\nn=${1#:}\n"
        "if [ \"$n\" = 300 ]; then printf '%%10d\\n' 1 >%s/.X$n-lock; exit 1; fi\n"
        "printf '%%10d\\n' $$ >%s/.X$n-lock\nexec sleep 30\n" % (tmp_path, tmp_path))
    (bin_dir / "xdpyinfo").write_text("#!/bin/sh\nexit 0\n")
    for name in ("Xvfb", "xdpyinfo"):
        os.chmod(bin_dir / name, 0o755)
    monkeypatch.setenv("PATH", "%s:%s" % (bin_dir, os.environ.get("PATH", "")))
    with xvfb.start(first=300, tries=5) as display:
        assert display.name == ":302"
        child = display.child
        assert child.poll() is None
    assert child.poll() is not None


def test_no_display_to_be_had(tmp_path, monkeypatch):
    monkeypatch.setattr(xvfb, "LOCK", str(tmp_path / ".X%d-lock"))
    monkeypatch.setattr(xvfb, "SOCKET", str(tmp_path / "X%d"))
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "Xvfb").write_text("#!/bin/sh\nexit 1\n")
    os.chmod(bin_dir / "Xvfb", 0o755)
    monkeypatch.setenv("PATH", str(bin_dir))
    with pytest.raises(messages.CannotRun) as error:
        xvfb.start(first=400, tries=3)
    assert error.value.text == "could not start Xvfb on any display from :400 to :402"


def test_results_take_a_progress_line_away_on_a_terminal(monkeypatch):
    monkeypatch.setattr(messages, "_tool", ["quembos try"])
    class Terminal:
        def __init__(self):
            self.text = ""

        def write(self, text):
            self.text += text

        def flush(self):
            pass

        def isatty(self):
            return True

    terminal = Terminal()
    progress = messages.Progress(terminal)
    progress.step("run 1 of 2: install, card1...")
    progress.step("run 2 of 2: uninstall...")
    progress.clear()
    progress.clear()
    assert terminal.text == ("\r\033[Kquembos try: run 1 of 2: install, card1..."
                             "\r\033[Kquembos try: run 2 of 2: uninstall...\r\033[K")


# ----- before any work -----

@pytest.fixture
def tree(tmp_path, monkeypatch):
    monkeypatch.setenv("QUEMBOS_BUILD", str(tmp_path / "no-build"))
    monkeypatch.setenv("QUEMBOS_SKIP_BUILD", "1")
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    return layout.Layout()


def run(tree, capsys, *argv):
    code = quembos_main.main(list(argv), tree)
    out, err = capsys.readouterr()
    return code, out, err


@pytest.mark.parametrize("program, package", [("Xvfb", "xvfb"), ("xdpyinfo", "x11-utils"),
                                              ("convert", "imagemagick"), ("wine", "wine")])
def test_a_missing_program_is_one_line_before_anything(tree, capsys, tmp_path, monkeypatch,
                                                       program, package):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for name in tryout.PROGRAMS:
        if name != program:
            (bin_dir / name).write_text("#!/bin/sh\nexit 0\n")
            os.chmod(bin_dir / name, 0o755)
    monkeypatch.setenv("PATH", str(bin_dir))
    out_dir = tmp_path / "out"
    code, out, err = run(tree, capsys, "try", "--sample", "--out", str(out_dir))
    assert code == 3
    assert out == ""
    assert err == "quembos try: %s is not installed: it comes with Debian's package %s\n" % (
        program, package)
    assert not out_dir.exists()


@pytest.mark.parametrize("argv, words", [
    (["try"], "no product folder given"),
    (["try", "--sample", "x"], "give a product folder or --sample, not both"),
    (["try", "NOSUCH"], "no product folder NOSUCH"),
    (["try", "NOINI"], "no Setup.ini in the product folder NOINI"),
    (["try", "--sample", "--setup", "NOSUCH"], "no such file: NOSUCH"),
    (["try", "--sample", "--out", "SAMPLE/out"],
     "the output folder SAMPLE/out lies inside the product folder SAMPLE"),
])
def test_refusals_before_any_work(tree, capsys, tmp_path, argv, words):
    noini = tmp_path / "noini"
    noini.mkdir()
    sample = os.path.realpath(tree.sample)
    subs = {"NOSUCH": str(tmp_path / "nosuch"), "NOINI": str(noini), "SAMPLE": sample}

    def fill(text):
        for key, value in subs.items():
            text = text.replace(key, value)
        return text

    code, out, err = run(tree, capsys, *[fill(a) for a in argv])
    assert code == 2 and out == ""
    assert err.splitlines()[0] == "quembos try: " + fill(words)
    assert not os.path.exists(os.path.join(sample, "out"))


# ----- one run, on the driver's recorded reports -----

class FakeSession:
    """Answers each driver run with a recorded report, or an interrupt."""

    def __init__(self, answer, status=0):
        self.answer = answer
        self.status = status
        self.prefix = "/nowhere"

    def command(self, command, **kwargs):
        if isinstance(self.answer, BaseException):
            raise self.answer
        with open(os.path.join(DATA, self.answer), "rb") as f:
            data = f.read()
        return type("Done", (), {"stdout": data, "returncode": self.status})()


class Args:
    user = None
    dest = []
    no_background = False
    no_character = False
    setup = None
    verbosity = 1


def one_try(tmp_path, session, verbosity=1):
    # The recorded reports name the placed product Z:\tmp\tryout-a\product.
    out = tmp_path / "out"
    for name in ("scripts", "shots", "hotsync"):
        (out / name).mkdir(parents=True)
    user = tmp_path / "prefix" / "HS" / "A"
    (user / "Install").mkdir(parents=True)
    (user / "Install" / "core1.bin").write_text("x")
    (user / ".quembos-output").write_text("quembos try\n")
    args = Args()
    args.verbosity = verbosity
    one = tryout.Try(args, layout.Layout(), "/p/game", "/b/Setup.exe", str(out))
    one.placed_win = "Z:\\tmp\\tryout-a\\product"
    one.user_place = str(user)
    one.user_win = "C:\\HS\\A"
    one.session = session
    return one


CONTROLS = reports.last_controls(report("probe-alice.out"))


def test_a_run_that_fails_names_the_product_file(tmp_path, capsys):
    one = one_try(tmp_path, FakeSession("run-install-error.out"))
    assert one.one_run(1, 2, "install", "internal", "Alice", CONTROLS) is False
    lines = capsys.readouterr().out.splitlines()
    assert lines[:4] == [
        '== run 1: install: user Alice, "Zodiac internal memory", "Background Audio (300 KB)" '
        'checked, "Character Audio (4.6 MB)" checked',
        "  header:  Error.",
        "  message: Invalid source file (Z:\\tmp\\tryout-a\\product\\Voices\\voices.bin).",
        "  that is: /p/game/Voices/voices.bin",
    ]
    assert lines[-1] == ""
    # The user's queue folders, from the prefix, and a copy of them for the author, without
    # the mark of try's own folder.
    assert lines[5:8] == ["  queue folders of Alice (C:\\HS\\A):", "    Install/",
                          "      core1.bin"]
    copy = tmp_path / "out" / "hotsync" / "01-install-internal"
    assert sorted(os.listdir(copy)) == ["Install"]
    assert (copy / "Install" / "core1.bin").read_text() == "x"


@pytest.mark.parametrize("shown, line", [
    ("fffffe09", "  code:    -503, from the HotSync library's queue operation: it knows no such "
                 "user, or the slot is not one of that user's (the user's HotSync folder or "
                 "HotSync.ini could not be read, or the handheld's slot list changed since the "
                 "dialog read it)"),
    ("c9", "  code:    201, from the HotSync library, passed on unchanged: not one the simulated "
           "HotSync Manager gives, so no more is known of it"),
])
def test_a_library_code_without_words_is_explained(tmp_path, capsys, shown, line):
    # The recorded failure, its message replaced by the dialog's words for a bare code.
    with open(os.path.join(DATA, "run-install-error.out"), "rb") as f:
        data = f.read().splitlines()
    words = ("Error code: (%s)." % shown).encode("ascii").hex().encode("ascii")
    data = [b"bytes 1009 codepage 1252 " + words if line.startswith(b"bytes 1009 ") else line
            for line in data]
    (tmp_path / "bare.out").write_bytes(b"\n".join(data) + b"\n")
    one = one_try(tmp_path, FakeSession(str(tmp_path / "bare.out")))
    assert one.one_run(1, 2, "install", "internal", "Alice", CONTROLS) is False
    lines = capsys.readouterr().out.splitlines()
    assert lines[2:4] == ["  message: Error code: (%s)." % shown, line]


@pytest.mark.parametrize("verbosity, printed", [(1, True), (0, False)])
def test_a_run_that_succeeds(tmp_path, capsys, verbosity, printed):
    one = one_try(tmp_path, FakeSession("run-install-success.out"), verbosity)
    assert one.one_run(1, 2, "install", "card1", "Alice", CONTROLS) is True
    out = capsys.readouterr().out
    # -q prints only the runs that did not succeed.
    assert ("  header:  Success." in out.splitlines()) is printed


def test_a_run_the_driver_had_to_end_fails(tmp_path, capsys):
    one = one_try(tmp_path, FakeSession("run-install-success.out", status=None))
    assert one.one_run(1, 2, "install", "card1", "Alice", CONTROLS) is False
    assert "  FAIL: the driver did not end within 300 s; it was ended" in \
        capsys.readouterr().out.splitlines()


def test_a_run_cut_short_is_no_failure(tmp_path, capsys):
    one = one_try(tmp_path, FakeSession(messages.Interrupted(2)))
    with pytest.raises(messages.Interrupted):
        one.one_run(3, 6, "install", "card2", "Alice", CONTROLS)
    out = capsys.readouterr().out
    assert "  interrupted: the run was cut short, so it tells nothing of the product" in \
        out.splitlines()
    assert "FAIL" not in out and "not possible" not in out


def test_the_one_that_waits_names_the_holder_that_has_just_taken_the_lock(tmp_path, capsys):
    # The file still names the holder before, which is gone, when the new holder has taken
    # the lock but not yet written its pid: the wait names the new one.
    path = tmp_path / "try-prefix.lock"
    dead = subprocess.Popen(["true"])
    dead.wait()
    path.write_text("%d\n" % dead.pid)
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, os, sys, time\n"
         "fd = os.open(sys.argv[1], os.O_RDWR)\n"
         "fcntl.flock(fd, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "time.sleep(0.2)\n"
         "os.pwrite(fd, b'%d\\n' % os.getpid(), 0)\n"
         "time.sleep(0.5)\n", str(path)], stdout=subprocess.PIPE)
    try:
        assert holder.stdout.readline() == b"held\n"
        lock = locks.Lock(str(path), "another quembos try")
        lock.acquire()
        lock.release()
    finally:
        holder.wait()
    assert "waiting for another quembos try (pid %d)..." % holder.pid in capsys.readouterr().err


def test_a_second_try_into_a_folder_the_first_is_marking_takes_it(tmp_path):
    # Two tries started together into a new folder: the first has made it and created its
    # marker, but not yet written it. The second takes the folder as try's, once it is.
    from quembos import outdir
    folder = tmp_path / "together"
    folder.mkdir()
    marker = folder / outdir.MARKER
    marker.write_text("")
    writer = subprocess.Popen(
        [sys.executable, "-c", "import sys, time\ntime.sleep(0.2)\n"
         "open(sys.argv[1], 'w').write('quembos try\\n')\n", str(marker)])
    try:
        assert outdir.take("try", str(folder), []) == str(folder)
    finally:
        writer.wait()
    # A marker another tool is writing is no try's.
    marker.write_text("")
    writer = subprocess.Popen(
        [sys.executable, "-c", "import sys, time\ntime.sleep(0.2)\n"
         "open(sys.argv[1], 'w').write('quembos release\\n')\n", str(marker)])
    try:
        with pytest.raises(messages.Refused) as refused:
            outdir.take("try", str(folder), [])
    finally:
        writer.wait()
    assert "is the output of quembos release, not of try" in refused.value.text
