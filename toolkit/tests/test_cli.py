"""The conventions every sub-command shares, through main() itself: exit codes, where each
message goes, and that a refusal comes before any work."""
import pytest

from quembos import main as quembos_main
from quembos import layout


@pytest.fixture
def tree(tmp_path, monkeypatch):
    # A checkout whose build folder does not exist: any attempt to build or run would show.
    monkeypatch.setenv("QUEMBOS_BUILD", str(tmp_path / "no-build"))
    monkeypatch.setenv("QUEMBOS_SKIP_BUILD", "1")
    return layout.Layout()


def run(tree, capsys, *argv):
    code = quembos_main.main(list(argv), tree)
    out, err = capsys.readouterr()
    return code, out, err


@pytest.mark.parametrize("argv, code, words", [
    (["check", "--strcit", "x"], 2, "unknown option --strcit (did you mean --strict?)"),
    (["check", "--str", "x"], 2, "unknown option --str (did you mean --strict?)"),
    (["check", "x", "--strcit"], 2, "unknown option --strcit"),
    (["try", "--out"], 2, "--out needs a value"),
    (["try", "--dest", "card3"], 2, "--dest takes internal or card1 or card2, not card3"),
    (["chekc"], 2, "no sub-command chekc (did you mean check?)"),
    ([], 2, "no sub-command given"),
    (["init", "a", "b"], 2, "unexpected argument b"),
])
def test_refusals_name_the_fault_on_stderr(tree, capsys, argv, code, words):
    got, out, err = run(tree, capsys, *argv)
    assert got == code
    assert out == ""
    assert words in err.splitlines()[0]
    assert "usage: quembos" in err


@pytest.mark.parametrize("argv", [["-h"], ["--help"], ["help"], ["init", "-h"],
                                  ["check", "--help"], ["help", "try"], ["release", "-h"]])
def test_help_at_every_level_on_stdout(tree, capsys, argv):
    code, out, err = run(tree, capsys, *argv)
    assert code == 0 and err == ""
    assert out.startswith("usage: quembos")
    if len(argv) > 1 and argv[0] == "help":
        assert out.startswith("usage: quembos " + argv[1])


def test_help_of_a_sub_command_is_its_own(tree, capsys):
    _, helped, _ = run(tree, capsys, "help", "check")
    _, direct, _ = run(tree, capsys, "check", "--help")
    assert helped == direct
    assert "--strict" in helped


@pytest.mark.parametrize("flag", ["-V", "--version"])
def test_version_names_toolkit_and_setup(tree, capsys, flag):
    code, out, err = run(tree, capsys, flag)
    assert code == 0 and err == ""
    assert out.startswith("quembos 2.") and "Setup.exe" in out


def test_help_and_version_without_home(tree, capsys, monkeypatch):
    monkeypatch.delenv("HOME", raising=False)
    monkeypatch.delenv("XDG_CACHE_HOME", raising=False)
    assert run(tree, capsys, "--help")[0] == 0
    assert run(tree, capsys, "--version")[0] == 0


def test_double_dash_ends_options(tree, capsys):
    # After --, "--strict" is a folder's name, not the option: one positional too many here.
    code, _, err = run(tree, capsys, "init", "--", "--strict", "x")
    assert code == 2 and "unexpected argument x" in err
