"""quembos check without Wine: its options, the text lines rebuilt from check.exe's recorded JSON
reports, which lines each level prints, which path check.exe is given (the product's link) and
how the report names the product, and check.exe's refusals in our words."""
import json
import os
import subprocess

import pytest

from quembos import checkexe, layout, messages
from quembos import main as quembos_main
from quembos.commands import check

DATA = os.path.join(os.path.dirname(__file__), "data")


def recorded(name, status):
    with open(os.path.join(DATA, name), "rb") as f:
        return checkexe.Report(status, f.read())


def document(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return json.load(f)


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


@pytest.mark.parametrize("name, text", [
    ("check-sample.json", "check-sample.txt"),
    # Quotes, a control character, a letter of code page 1252 and a byte that is none (\\x81),
    # a section name with a blank.
    ("check-broken.json", "check-broken.txt"),
])
def test_the_json_report_gives_the_text_reports_lines(name, text):
    # The text report as check.exe wrote it, converted from code page 1252 as its JSON is.
    with open(os.path.join(DATA, text), encoding="utf-8") as f:
        expected = f.read().splitlines()
    report = checkexe.Report.of_json(1, document(name))
    assert [line.decode("utf-8") for line in report.lines] == expected
    assert report.codepage() == 1252


def test_the_report_names_the_release_folder_and_the_files():
    assert checkexe.Report.of_json(0, document("check-sample.json")).zip_folder() == "Quembos"
    files = checkexe.Report.of_json(0, document("check-sample-files.json"))
    assert files.files()[:3] == ["core1.bin", "core2.bin", "Levels\\Lo-res\\level1.bin"]
    assert files.lines == [f.encode() for f in files.files()] and files.zip_folder() is None


@pytest.mark.parametrize("text, expected", [
    ('there "Z:\\l\\ab\\x\\m\u00e9.bin"; add', 'there "~/p q/x/m\u00e9.bin"; add'),
    ('"Z:\\l\\ab\\Setup.ini" and "Z:\\l\\ab"', '"~/p q/Setup.ini" and "~/p q"'),
    # Another link whose name starts the same, and the player's own paths: as they are.
    ('"Z:\\l\\abc\\x.bin"', '"Z:\\l\\abc\\x.bin"'),
    ('in "C:\\Users\\A\\Downloads\\Q\\Q", where', 'in "C:\\Users\\A\\Downloads\\Q\\Q", where'),
    ("Z:\\l\\ab\\core1.bin", "~/p q/core1.bin"),
])
def test_the_products_link_is_named_as_the_author_gave_it(text, expected):
    assert checkexe.renamer("Z:\\l\\ab", "~/p q/")(text) == expected


def test_the_link_is_short_one_a_folder_and_reused(tree, tmp_path):
    deep = tmp_path / ("d" * 200) / ("e" * 200)
    deep.mkdir(parents=True)
    other = tmp_path / "other"
    other.mkdir()
    first = checkexe.link(tree, str(deep))
    assert os.path.dirname(first) == os.path.join(tree.cache(), "links")
    assert len(first) < len(str(tmp_path)) + 40
    assert os.readlink(first) == str(deep)
    made = os.lstat(first)
    assert checkexe.link(tree, str(deep) + "/") == first
    assert os.lstat(first).st_ino == made.st_ino
    assert checkexe.link(tree, str(other)) not in (first, None)
    # A link that leads elsewhere now (a folder moved) is put right, atomically.
    os.unlink(first)
    os.symlink(str(other), first)
    assert checkexe.link(tree, str(deep)) == first and os.readlink(first) == str(deep)
    assert sorted(os.listdir(os.path.dirname(first))) == sorted(
        os.path.basename(checkexe.link(tree, p)) for p in (str(deep), str(other)))


@pytest.fixture
def built(tree):
    os.makedirs(tree.bin)
    open(tree.program("check.exe"), "wb").close()
    return tree


class FakeSession:
    prefix = "/c/prefix"

    def __init__(self, stdout, code=0, answers=None):
        self.stdout, self.code, self.answers, self.calls = stdout, code, answers, []

    def run(self, program, arguments, **options):
        self.calls.append(list(arguments))
        if arguments[0] == "--ask":
            data = json.dumps({"format": 1, "answers": self.answers}).encode()
            return subprocess.CompletedProcess(arguments, 0, data, b"")
        return subprocess.CompletedProcess(arguments, self.code, self.stdout, None)


@pytest.mark.parametrize("given, name", [("P", None), ("P/setup.INI", "setup.INI")])
def test_check_exe_reads_the_product_through_its_link(built, tmp_path, given, name):
    tree = built
    (tmp_path / "P").mkdir()
    (tmp_path / "P" / "setup.INI").write_bytes(b"[QuemboInstaller]\r\n")
    target = str(tmp_path / given)
    with open(os.path.join(DATA, "check-broken.json"), "rb") as f:
        data = f.read()
    where = FakeSession(data, code=1)
    report = checkexe.run(tree, target, None, ["--strict"], where=where, shown="~/" + given)
    link = checkexe.link(tree, str(tmp_path / "P"))
    windows = "Z:" + link.replace("/", "\\")
    # No --zip-folder: check.exe names the release folder itself, by the release's rule.
    assert where.calls == [["--json", "--strict", windows + ("\\" + name if name else "")]]
    assert report.status == 1
    # The recorded report was made at Z:\tmp\w2c_bad\Broken: its paths stay as they are.
    assert b'"Z:\\tmp\\w2c_bad\\Broken\\x\\a.bin"' in report.errors()[-1]


def test_a_zip_folder_is_judged_before_the_command_line_spells_it(built, tmp_path):
    tree = built
    (tmp_path / "P").mkdir()
    with open(os.path.join(DATA, "check-sample.json"), "rb") as f:
        data = f.read()
    where = FakeSession(data, answers=[{"folder": "Quembos_ Deluxe_", "fault": None}])
    checkexe.run(tree, str(tmp_path / "P"), None, [], where=where, zip_folder="Quembos: Deluxe?")
    assert where.calls[0] == ["--ask", "release-folder"]
    assert where.calls[1][:3] == ["--json", "--zip-folder", "Quembos_ Deluxe_"]
    where = FakeSession(data, answers=[{"folder": None, "fault": "codepage"}])
    with pytest.raises(messages.Failed) as failed:
        checkexe.run(tree, str(tmp_path / "P"), None, [], where=where, zip_folder="Caf\u00e9",
                     codepage=932)
    assert failed.value.text.startswith("code page 932 (Japanese) has no spelling for the "
                                        "release's folder Caf\u00e9")
    assert "give it a name of characters that code page has" in failed.value.text
    assert len(where.calls) == 1


@pytest.mark.parametrize("stdout, words", [
    (b"Application could not be started\n", "check.exe did not run under Wine (exit 0, prefix "
                                            "/c/prefix): Application could not be started"),
    (b"", "check.exe did not run under Wine (exit 0, prefix /c/prefix)"),
    (b'{"format":2}', "check.exe's report is of a format this quembos does not read (2)"),
])
def test_a_report_that_cannot_be_read(built, tmp_path, stdout, words):
    tree = built
    with pytest.raises(messages.CannotRun) as cannot:
        checkexe.run(tree, str(tmp_path), None, [], where=FakeSession(stdout))
    assert cannot.value.text.startswith(words)


@pytest.mark.parametrize("argv, status, out, err", [
    (["P"], 0, 4, ""),
    (["-q", "P"], 0, 2, ""),
    (["-v", "P"], 0, 87, ""),
    (["--files", "P"], 0, 8, ""),
    (["--files", "--strict", "P"], 1, 8,
     "quembos check: no file listed: the product does not pass --strict; quembos check P "
     "shows why\n"),
    (["--codepage", "932", "-q", "P"], 0, 2, ""),
])
def test_run_prints_the_level_asked(tree, capsys, monkeypatch, argv, status, out, err):
    given = {}

    def fake_run(tree, target, ini, options=(), where=None, shown=None, codepage=1252):
        given.update(options=list(options), shown=shown, codepage=codepage)
        name = "check-sample-files.json" if "--files" in options else "check-sample.json"
        return checkexe.Report.of_json(status, document(name))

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
    if "-q" in argv:
        # The code page the check judged in, which the budget line names at the other levels.
        assert got_out.splitlines()[0] == "judged in code page 1252 (Western European)"
    elif "--files" in argv:
        assert got_out.splitlines()[2] == "Levels\\Lo-res\\level1.bin"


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
        for words in ("- -q: the code page it judged in",
                      "- the default: the findings, the beyond lines, the budget and the verdict;",
                      "QUEMBOS_WINEPREFIX", "budget: Setup.exe may run from a folder of up to N"):
            assert words in out
