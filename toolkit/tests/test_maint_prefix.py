"""The Wine prefix rule as the maintainers' scripts use it (maint.py prefix and env), without
Wine: what makes a prefix whole, which one is made again and which is refused, the copies the
test pool makes, and the environment lines a script evals."""
import os
import subprocess
import sys

import pytest

import maint
from quembos import messages, wine

USER_REG = """WINE REGISTRY Version 2
[Software\\\\Wine\\\\WineDbg] 1799004184
"ShowCrashDialog"=dword:00000000

[Software\\\\Wine\\\\X11 Driver] 1799004184
"Managed"="N"
"""


def fake_prefix(path, own=True, user_reg=USER_REG, win64=False):
    """What the rule looks at in a prefix, and what a copy must share or not."""
    (path / "drive_c" / "windows" / "system32").mkdir(parents=True)
    if win64:
        (path / "drive_c" / "windows" / "syswow64").mkdir()
    (path / "drive_c" / "windows" / "system32" / "kernel32.dll").write_bytes(b"MZ")
    (path / "drive_c" / "windows" / "win.ini").write_text("[windows]\n")
    (path / "dosdevices").mkdir()
    (path / "dosdevices" / "c:").symlink_to("../drive_c")
    (path / "system.reg").write_text("WINE REGISTRY Version 2\n")
    (path / "user.reg").write_text(user_reg)
    if own:
        (path / wine.MARKER).write_text("quembos wine prefix\n")
    return path


def run(capsys, *argv):
    code = maint.main([str(a) for a in argv])
    out, err = capsys.readouterr()
    return code, out, err


@pytest.mark.parametrize("user_reg, managed, arch, found", [
    (USER_REG, False, "win32", []),
    (USER_REG.replace('"Managed"="N"\n', ""), False, None, ["lacks Managed"]),
    (USER_REG.replace('"Managed"="N"\n', ""), True, None, []),
    (USER_REG.replace("dword:00000000", "dword:00000001"), True, None,
     ["lacks ShowCrashDialog"]),
    # A value under another key is not the value.
    (USER_REG.replace("WineDbg", "WineDbx"), False, None, ["lacks ShowCrashDialog"]),
    (USER_REG, False, "win64", ["is no 64-bit prefix (it has no windows\\syswow64)"]),
])
def test_what_makes_a_prefix_whole(tmp_path, user_reg, managed, arch, found):
    prefix = fake_prefix(tmp_path / "p", user_reg=user_reg)
    assert maint.faults(str(prefix), arch, managed) == found
    assert maint.faults(str(tmp_path / "none")) == ["is missing"]


def test_the_pool_copies_share_wines_files_and_nothing_else(tmp_path, capsys):
    source = fake_prefix(tmp_path / "p0")
    code, out, err = run(capsys, "prefix", "--from", source, "--arch", "win32", "--env",
                         source, tmp_path / "p1", tmp_path / "p2")
    assert (code, err) == (0, "")
    assert "export WINEPREFIX=%s" % source in out.splitlines()
    for copy in ("p1", "p2"):
        prefix = tmp_path / copy
        dll = "drive_c/windows/system32/kernel32.dll"
        assert os.stat(prefix / dll).st_ino == os.stat(source / dll).st_ino
        for own in ("user.reg", "system.reg", "drive_c/windows/win.ini", wine.MARKER):
            assert os.stat(prefix / own).st_ino != os.stat(source / own).st_ino
        assert os.readlink(prefix / "dosdevices" / "c:") == "../drive_c"
        assert maint.faults(str(prefix), "win32") == []
    assert sorted(n for n in os.listdir(tmp_path) if ".new-" in n or ".old-" in n) == []


def test_one_of_ours_that_lacks_a_value_is_made_again_anothers_is_refused(tmp_path, capsys):
    source = fake_prefix(tmp_path / "p0")
    lacking = USER_REG.replace('"Managed"="N"\n', "")
    fake_prefix(tmp_path / "p1", user_reg=lacking)
    fake_prefix(tmp_path / "theirs", own=False, user_reg=lacking)
    code, _, err = run(capsys, "prefix", "--from", source, "--tool", "pool", source,
                       tmp_path / "p1")
    assert code == 0
    assert err == "pool: the Wine prefix %s lacks Managed: making it again\n" % (tmp_path / "p1")
    assert maint.faults(str(tmp_path / "p1")) == []

    before = (tmp_path / "theirs" / "user.reg").read_text()
    code, _, err = run(capsys, "prefix", "--from", source, "--tool", "pool",
                       tmp_path / "theirs")
    assert code == 2
    assert err == ("pool: refused, the Wine prefix %s lacks Managed, and quembos did not make "
                   "it (it has no .quembos-prefix): remove it yourself, or name another\n"
                   % (tmp_path / "theirs"))
    assert (tmp_path / "theirs" / "user.reg").read_text() == before

    code, out, _ = run(capsys, "prefix", "--check", source, tmp_path / "theirs")
    assert code == 1 and out == "%s: lacks Managed\n" % (tmp_path / "theirs")


def test_a_making_cut_short_leaves_no_prefix(tmp_path, capsys, monkeypatch):
    source = fake_prefix(tmp_path / "p0")

    def interrupted(origin, target):
        (tmp_path / "half").write_text("")
        open(os.path.join(target, "system.reg"), "w").close()
        raise messages.Interrupted(2)
    monkeypatch.setattr(wine, "clone", interrupted)
    monkeypatch.setattr(wine.procs, "run", lambda *a, **k: subprocess.CompletedProcess(a, 0))
    code, _, err = run(capsys, "prefix", "--from", source, tmp_path / "p1")
    assert (tmp_path / "half").exists()
    assert (code, err) == (130, "maint: interrupted\n")
    assert sorted(os.listdir(tmp_path)) == ["half", "p0", "p1.making.lock"]


@pytest.mark.parametrize("given, locale_lines", [
    ({"LANG": "C"}, ["export LC_CTYPE=C.UTF-8"]),
    ({"LANG": "POSIX"}, ["export LC_CTYPE=C.UTF-8"]),
    ({"LC_ALL": "C"}, ["export LC_ALL=C.UTF-8"]),
    ({"LANG": "C.UTF-8"}, []),
], ids=["C", "POSIX", "LC_ALL=C", "C.UTF-8"])
def test_env_lines_carry_the_locale_rule(tmp_path, given, locale_lines):
    """As a script runs it: a Python of its own, started in the caller's locale (Python sets
    LC_CTYPE itself under C, which the caller's shell has not got)."""
    base = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG"))}
    base.update(given, WINEARCH="win64")
    done = subprocess.run([sys.executable, "-B", "-I", maint.__file__, "env", str(tmp_path)],
                          env=base, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert [l for l in lines if l.startswith("export LC_")] == locale_lines
    assert "unset WINEARCH" in lines
    assert "export WINEPREFIX=%s" % tmp_path in lines
    assert "export WINEDLLOVERRIDES='mscoree=d;mshtml=d;winemenubuilder.exe=d'" in lines
