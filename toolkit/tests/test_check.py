"""quembos check without Wine: its options, which lines each level prints of a recorded report,
which file check.exe is given, and check.exe's refusals in our words."""
import os

import pytest

from quembos import checkexe, layout, messages
from quembos import main as quembos_main
from quembos.commands import check

DATA = os.path.join(os.path.dirname(__file__), "data")


def recorded(name, status):
    with open(os.path.join(DATA, name), "rb") as f:
        return checkexe.Report(status, f.read())


@pytest.fixture
def tree(tmp_path, monkeypatch):
    monkeypatch.setenv("QUEMBOS_BUILD", str(tmp_path / "build"))
    monkeypatch.setenv("QUEMBOS_SKIP_BUILD", "1")
    monkeypatch.delenv("QUEMBOS_WINEPREFIX", raising=False)
    return layout.Layout()


def parse(tree, *argv):
    top, _ = quembos_main.parser(tree)
    args, extras = top.parse_known_args(["check"] + list(argv))
    assert extras == []
    return args


@pytest.mark.parametrize("argv, product, strict, files, verbosity", [
    (["P"], "P", False, False, 1),
    (["--strict", "P"], "P", True, False, 1),
    (["P", "--strict", "--files"], "P", True, True, 1),
    (["-q", "P"], "P", False, False, 0),
    (["P", "--verbose"], "P", False, False, 2),
    (["--", "--strict"], "--strict", False, False, 1),
    ([], None, False, False, 1),
])
def test_options(tree, argv, product, strict, files, verbosity):
    args = parse(tree, *argv)
    assert (args.product, args.strict, args.files, args.verbosity) == \
        (product, strict, files, verbosity)


@pytest.mark.parametrize("argv, words", [
    (["-q", "-v", "P"], "not allowed with argument"),
    (["--strict=yes", "P"], "--strict"),
    (["--file", "P"], "unknown option --file (did you mean --files?)"),
    ([], "no product folder given"),
])
def test_bad_usage_before_any_work(tree, capsys, tmp_path, argv, words):
    code = quembos_main.main(["check"] + argv, tree)
    out, err = capsys.readouterr()
    assert code == 2 and out == ""
    assert words in err.splitlines()[0]
    assert "usage: quembos check" in err
    # Nothing made: no cache (the build folder here), so no Wine prefix either.
    assert not os.path.exists(tmp_path / "build")


def test_missing_wine_first_one_line_exit_3(tree, capsys, tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    # Even a folder that is not there: Wine is named first, and nothing else is said.
    for product in ["sample", str(tmp_path / "nothing")]:
        code = quembos_main.main(["check", product], tree)
        out, err = capsys.readouterr()
        assert code == 3 and out == ""
        assert err == ("quembos check: wine is not installed: it comes with Debian's package "
                       "wine\n")
    assert not os.path.exists(tmp_path / "build")


# ----- what each level prints -----

def heads(lines):
    return sorted({line.split(b" ", 1)[0] for line in lines})


@pytest.mark.parametrize("name, status, level, expected", [
    ("check-sample-v.txt", 0, 0, [b"verdict:"]),
    ("check-sample-v.txt", 0, 1, [b"beyond:", b"budget:", b"verdict:"]),
    ("check-sample-v.txt", 0, 2, [b"beyond:", b"budget:", b"component", b"entry", b"plan",
                                  b"run", b"total", b"verdict:", b"withdraw"]),
    ("check-broken-v.txt", 1, 0, [b"error", b"verdict:"]),
    ("check-broken-v.txt", 1, 1, [b"beyond:", b"budget:", b"error", b"verdict:"]),
    ("check-broken-v.txt", 1, 2, [b"beyond:", b"budget:", b"error", b"run", b"verdict:"]),
])
def test_shown_levels(name, status, level, expected):
    report = recorded(name, status)
    shown = report.shown(level)
    assert heads(shown) == expected
    # In the report's order, the verdict last, and -v is the report whole.
    assert shown == [line for line in report.lines if line in shown]
    assert shown[-1].startswith(b"verdict: ")
    if level == 2:
        assert shown == report.lines


def test_report_reads_crlf_and_keeps_the_players_bytes():
    report = checkexe.Report(1, b"warning Main Welcome: caf\xe9\r\nverdict: 0 errors, 1 warning"
                                b"; x\r\n")
    assert report.shown(0) == [b"warning Main Welcome: caf\xe9", b"verdict: 0 errors, 1 warning; x"]
    assert report.warnings() == [b"warning Main Welcome: caf\xe9"]


@pytest.mark.parametrize("argv, status, out, err", [
    (["P"], 0, 4, ""),
    (["-q", "P"], 0, 1, ""),
    (["-v", "P"], 0, 87, ""),
    (["--files", "P"], 0, 87, ""),
    (["--files", "--strict", "P"], 1, 87,
     "quembos check: no file listed: the product does not pass --strict; quembos check P "
     "shows why\n"),
])
def test_run_prints_the_level_asked(tree, capsys, monkeypatch, argv, status, out, err):
    given = {}

    def fake_run(tree, target, ini, options=(), where=None, shown=None, codepage=1252):
        given.update(options=list(options), shown=shown)
        return recorded("check-sample-v.txt", status)

    monkeypatch.setattr(check.wine, "require", lambda *programs: None)
    monkeypatch.setattr(check.checkexe, "product_paths", lambda path: ("/p", "/p/Setup.ini"))
    monkeypatch.setattr(check.checkexe, "run", fake_run)
    code = quembos_main.main(["check"] + argv, tree)
    got_out, got_err = capsys.readouterr()
    assert code == status
    assert len(got_out.splitlines()) == out
    assert got_err == err
    assert given["shown"] == "P"
    assert given["options"] == [o for o in ("--strict", "--files") if o in argv]


# ----- which file check.exe is given -----

def lay_out(root, names):
    for name in names:
        path = root / name
        if name.endswith("/"):
            path.mkdir(parents=True)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"[QuemboInstaller]\r\n")


@pytest.mark.parametrize("names, given, target, ini", [
    (["P/Setup.ini"], "P", "P", "P/Setup.ini"),
    (["P/setup.INI"], "P", "P", "P/setup.INI"),
    (["P/Setup.ini"], "P/Setup.ini", "P/Setup.ini", "P/Setup.ini"),
    (["P/Other.ini"], "P/Other.ini", "P/Other.ini", "P/Other.ini"),
    (["P/Setup.ini", "P/Setup.exe"], "P/Setup.exe", "P/Setup.exe", "P/Setup.ini"),
    (["P/SETUP.INI", "P/setup.EXE"], "P/setup.EXE", "P/setup.EXE", "P/SETUP.INI"),
    (["P/Game.ini", "P/Game.exe"], "P/Game.exe", "P/Game.exe", "P/Game.ini"),
    (["P/Setup.ini", "L"], "L", "P", "P/Setup.ini"),
])
def test_product_paths(tmp_path, monkeypatch, names, given, target, ini):
    lay_out(tmp_path, names)
    if "L" in names:
        (tmp_path / "L").unlink()
        (tmp_path / "L").symlink_to(tmp_path / "P")
    monkeypatch.chdir(tmp_path)
    assert checkexe.product_paths(given) == (str(tmp_path / target), str(tmp_path / ini))


@pytest.mark.parametrize("names, given, words", [
    (["P/"], "P", "no Setup.ini in the product folder P"),
    (["P/Setup.ini/"], "P", "no Setup.ini in the product folder P"),
    ([], "Q", "no product folder Q"),
    (["P/Setup.exe"], "P/Setup.exe", "no Setup.ini beside P/Setup.exe"),
    (["P/Setup.ini", "P/setup.ini"], "P",
     "the product folder P holds Setup.ini and setup.ini: Windows sees one file there; keep "
     "one of them"),
    (["P/Setup.ini", "P/SETUP.INI", "P/Setup.exe"], "P/Setup.exe",
     "the product folder P holds SETUP.INI and Setup.ini"),
])
def test_product_paths_refused_naming_the_path_given(tmp_path, monkeypatch, names, given,
                                                      words):
    lay_out(tmp_path, names)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(messages.Refused) as refused:
        checkexe.product_paths(given)
    assert refused.value.text.startswith(words)
    assert "Z:" not in refused.value.text and str(tmp_path) not in refused.value.text


# ----- check.exe's exit 2, never its usage -----

USAGE_TAIL = b"\r\n\r\nusage: check [--strict] [--files] [--zip-folder NAME]\r\n ...\r\n"


@pytest.mark.parametrize("said, kind, words", [
    (b'check: no Setup.ini in the folder, looked for "Z:\\p\\Setup.ini"\r\n', messages.Refused,
     "no Setup.ini in the product folder ~/p"),
    (b"check: no such file" + USAGE_TAIL, messages.Refused,
     "check.exe cannot reach ~/p under Wine"),
    (b"check: path too long or not valid" + USAGE_TAIL, messages.Refused,
     "check.exe cannot reach ~/p under Wine"),
    (b"check: cannot create a working folder" + USAGE_TAIL, messages.CannotRun,
     "check.exe cannot make its working folder in the Wine prefix /c/wine-prefix"),
    (b"check: unknown option --new" + USAGE_TAIL, messages.CannotRun,
     "check.exe refused what quembos gave it (unknown option --new)"),
    (b"", messages.CannotRun, "check.exe refused what quembos gave it (no message)"),
])
def test_refusal_in_our_words(said, kind, words):
    error = checkexe.refusal(said, "~/p", "/c/wine-prefix")
    assert type(error) is kind
    assert error.text.startswith(words)
    assert "usage" not in error.text and "Z:" not in error.text


# ----- the help, as an installed quembos gives it -----

@pytest.mark.parametrize("command", ["check", "init"])
def test_help_of_an_installed_tree(tmp_path, capsys, command):
    (tmp_path / "build-info").write_text("version=1.1.1.0\n")
    installed = layout.Layout(root=str(tmp_path), environ={})
    assert installed.installed
    code = quembos_main.main([command, "--help"], installed)
    out, err = capsys.readouterr()
    assert code == 0 and err == ""
    assert all(len(line) <= 78 for line in out.splitlines())
    for checkout_only in ("built if need be", "QUEMBOS_BUILD", "QUEMBOS_SKIP_BUILD", "checkout",
                          "build failed", "check.sh", "Z:\\"):
        assert checkout_only not in out
    if command == "check":
        # What each level prints, said in the help.
        for words in ("- -q: the findings and the verdict;",
                      "- the default: the findings, the beyond lines, the budget and the verdict;",
                      "QUEMBOS_WINEPREFIX", "budget: Setup.exe may run from a folder of up to N"):
            assert words in out
