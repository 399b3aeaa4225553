"""Where try puts the player's files, without Wine: the places from the check's typical
folders, the AppName read in the player's code page, the simulated HotSync's users pointed at
the user folder, and what a try placed in the prefix cleared by the next one."""
import json
import os

import pytest

from quembos import outdir, resultcodes
from quembos.commands import tryout

TYPICAL = {"product-short": "D:", "user-short": "C:\\HS\\A",
           "downloads": "C:\\Users\\Abcdefghijklmnopqrst\\Downloads",
           "user-typical": "C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst"}


def test_default_places_are_extract_all_and_the_typical_user_folder():
    assert tryout.default_places(TYPICAL, "Skyrill Rally") == (
        "C:\\Users\\Abcdefghijklmnopqrst\\Downloads\\Skyrill Rally\\Skyrill Rally",
        "C:\\Program Files (x86)\\HotSync",
        "C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst")


@pytest.mark.parametrize("first, second, overlaps", [
    ("/c/HS", "/c/HS", True),
    ("/c/HS/A", "/c/HS", True),
    ("/c/HS", "/c/HS/A/", True),
    ("/c/HS2", "/c/HS", False),
    ("/c/a", "/c/b", False),
])
def test_overlap(first, second, overlaps):
    assert tryout.overlap(first, second) is overlaps


def test_hotsync_ini_points_the_user_at_the_folder():
    text = ("[Users]\r\nCount=2\r\n[User0]\r\nName=Alice\r\nFolder=Users\\Alice\r\nSlots=1\r\n"
            "[User1]\r\nName=Bob\r\nFolder=Users\\Bob\r\n")
    assert tryout.hotsync_ini(text, "Alice", "C:\\HS\\A") == text.replace(
        "Folder=Users\\Alice", "Folder=C:\\HS\\A")
    assert tryout.hotsync_ini(text, "Bob", "C:\\B") == text.replace(
        "Folder=Users\\Bob", "Folder=C:\\B")
    assert tryout.hotsync_ini(text, "Ali", "C:\\x") == text


def test_placed_folders_are_cleared_by_the_next_try_and_only_marked_ones(tmp_path):
    class Args:
        verbosity = 1
    one = tryout.Try(Args(), None, "/p/game", None, str(tmp_path / "out"))
    one.record = str(tmp_path / "try-prefix-x.placed")
    ours = tmp_path / "c" / "Downloads" / "Quembos"
    (ours / "Quembos").mkdir(parents=True)
    outdir.mark("try", str(ours))
    (ours / "Quembos" / "Setup.ini").write_text("x")
    # The author's own folder, noted but never marked: it stays.
    theirs = tmp_path / "c" / "Games"
    theirs.mkdir()
    (theirs / "save.dat").write_text("mine")
    # The folders made to hold them go when they are empty, deepest first; one that holds
    # anything stays.
    made = [str(tmp_path / "c"), str(tmp_path / "c" / "Downloads"), str(tmp_path / "HS"),
            str(tmp_path / "HS" / "Deep")]
    (tmp_path / "HS" / "Deep").mkdir(parents=True)
    for path in (ours, theirs, tmp_path / "c" / "gone"):
        one.note_placed(str(path))
    one.note_placed(str(ours), made)
    with open(one.record) as f:
        assert json.load(f) == {"placed": [str(ours), str(theirs), str(tmp_path / "c" / "gone")],
                                "made": made}
    again = tryout.Try(Args(), None, "/p/game", None, str(tmp_path / "out"))
    again.record = one.record
    again.clear_placed()
    assert not ours.exists() and not (tmp_path / "c" / "Downloads").exists()
    assert (theirs / "save.dat").read_text() == "mine"
    assert not (tmp_path / "HS").exists()
    assert not os.path.exists(one.record)
    again.clear_placed()


@pytest.mark.parametrize("message, code", [
    ("Error code: (fffffe09).", -503),
    ("Error code: (1).", 1),
    ("Error code: (80000000).", -(1 << 31)),
    ("Invalid source file (C:\\a).\n", None),
    (None, None),
])
def test_the_code_a_message_shows(message, code):
    assert resultcodes.shown_code(message) == code


def test_every_explained_code_is_one_the_dialog_shows_bare():
    # The codes with words of their own in the result dialog are not explained again.
    assert not set(resultcodes.LIBRARY_CODES) & {-504, -512, -513, 0, 200}
    assert all(isinstance(resultcodes.meaning(c), str) for c in resultcodes.LIBRARY_CODES)
