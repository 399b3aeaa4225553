"""The UI driver's reports as try reads them, on reports recorded from real runs of the sample
(data/try/): the options dialog as it opens, after a pick, a start without a dialog, and the
result dialog's words in code page 1252."""
import os

import pytest

from quembos import reports

DATA = os.path.join(os.path.dirname(__file__), "data", "try")


def report(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return reports.lines(f.read())


@pytest.mark.parametrize("codepage, raw, text", [
    (1252, b"Rally\xe9 \xab\xe6\xbb", "Rallyé «æ»"),
    # 0x81 has no character in 1252: it stays visible, never dropped or guessed.
    (1252, b"a\x81b", "a\\x81b"),
    (932, b"\x83\x5c\x83\x74\x83\x67 \x82\x70", "ソフト Ｑ"),
    # A code page Python does not know: every byte above 127 as \xNN.
    (99999, b"ok\xe9", "ok\\xe9"),
    (None, b"ok\xe9", "ok\\xe9"),
    (1252, b"", ""),
])
def test_decode(codepage, raw, text):
    assert reports.decode(codepage, raw) == text


def test_lines_drop_carriage_returns_and_the_last_break():
    assert reports.lines(b"> a\r\nb\r\n") == [b"> a", b"b"]
    assert reports.lines(b"") == []


@pytest.mark.parametrize("line, ident, kind, state, text", [
    (b'control 1008 Button visible enabled checked "Zodiac internal memory"', 1008, "Button",
     ["visible", "enabled", "checked"], b"Zodiac internal memory"),
    (b'control -1 Static visible enabled ""', -1, "Static", ["visible", "enabled"], b""),
    (b'control 7 Static hidden disabled "say \\"hi\\"\\nthere \\\\x"', 7, "Static",
     ["hidden", "disabled"], b'say "hi"\nthere \\\\x'),
    (b"control -1 Static visible enabled (picture)", -1, "Static", ["visible", "enabled"], None),
])
def test_control_lines(line, ident, kind, state, text):
    found = reports.control(line)
    assert (found.id, found.kind, found.state, found.text) == (ident, kind, state, text)


def test_not_a_control_line():
    assert reports.control(b"item 0 (selected) \"Alice\"") is None


def test_probe_as_it_opens():
    probe = report("probe-alice.out")
    assert reports.codepage(probe) == 1252
    assert reports.has_control(probe, 1005)
    assert reports.items(probe, 1252) == [("Alice", True), ("Bob", False), ("Carol", False)]
    assert reports.selected_item(probe, 1252) == "Alice"
    controls = reports.last_controls(probe)
    assert [reports.offered(controls, i) for i in (1006, 1007, 1008)] == [True, True, True]
    assert reports.label_of(controls, 1015) == "Background Audio (300 KB)"
    assert reports.label_of(controls, 1019) == "Character Audio (4.6 MB)"
    assert reports.static_text(controls, 1011) == ""
    assert reports.failures(probe) == []
    assert not reports.cannot_select(probe)


def test_probe_after_a_pick_is_the_dialog_for_that_user():
    probe = report("probe-carol.out")
    controls = reports.last_controls(probe)
    # The first print-controls had Alice's enabled buttons; only the last one counts.
    assert reports.find(controls, 1005).text == b"Carol"
    assert [reports.offered(controls, i) for i in (1006, 1007, 1008, 1)] == [False] * 4
    assert reports.offered(controls, 1016)
    assert reports.static_text(controls, 1011, 1252) == \
        "User has no known slots. Please sync or select another user."
    # The preselected user is still the one the list showed first.
    assert reports.selected_item(probe) == "Alice"


def test_a_user_that_is_not_there():
    probe = report("probe-nobody.out")
    assert reports.cannot_select(probe)
    assert reports.failures(probe)[0].startswith("FAIL: line ")


def test_a_start_without_the_options_dialog():
    probe = report("probe-no-dialog.out")
    assert not reports.has_control(probe, 1005)
    assert reports.codepage(probe) is None
    assert reports.what_it_showed(probe) == [
        "  nothing: it ended without a window, exit code 2",
        "  FAIL: line 4: no current window (wait for one first)",
    ]


def test_what_a_message_box_showed():
    # A start that showed a box of its own instead of the dialog: its window and words, and
    # not the probe's own question for the user list.
    probe = reports.lines(
        b'> wait-any\nwindow "Tolvanix Installer" class #32770\n> print-controls\n'
        b'control 2 Button visible enabled "OK"\n'
        b'control 65535 Static visible enabled "Cannot find \\"Setup.ini\\""\n'
        b"control -1 Static visible enabled (picture)\n"
        b"> print-list 1005\nFAIL: line 7: the window has no control 1005\n")
    assert reports.what_it_showed(probe) == [
        '  window:  "Tolvanix Installer"',
        '  text:    "Cannot find \\"Setup.ini\\""',
    ]


@pytest.mark.parametrize("name, header, message", [
    ("run-install-success.out", "Success.\n", "Quembos has been queued for installation. "
     "Please perform a HotSync operation to complete installation.\n"),
    ("run-uninstall-success.out", "Success.\n",
     "Quembos has been removed from the HotSync queue. "),
    ("run-install-error.out", "Error.\n",
     "Invalid source file (Z:\\tmp\\tryout-a\\product\\Voices\\voices.bin).\n"),
    ("run-install-accented.out", "Success.\n", 'Rallyé «æ» "q" has been queued for '
     "installation. Please perform a HotSync operation to complete installation.\n"),
])
def test_result_dialog_words(name, header, message):
    run = report(name)
    assert reports.text_of(run, 1010) == header
    assert reports.text_of(run, 1009) == message
    assert reports.failures(run) == []


def test_a_run_that_never_reached_the_result():
    run = report("run-no-destination.out")
    assert reports.text_of(run, 1010) is None
    assert reports.steps(run)[:2] == ["timeout 20",
                                      'launch "Z:\\tmp\\tryout-a\\product\\Setup.exe"']


def test_text_of_an_empty_control():
    assert reports.text_of([b"bytes 1010 codepage 932 -"], 1010) == ""
    assert reports.text_of([b"bytes 1010 codepage 932 -"], 1009) is None
