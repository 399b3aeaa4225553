"""Where try places a player's files on a prefix's C: drive, without Wine: a prefix laid out as
Wine 8 lays one out, with its user's Downloads and Desktop linked to a HOME of its own."""
import os
import zipfile

import pytest

from quembos import messages, outdir, playerplace

LOGIN = "author"


@pytest.fixture
def prefix(tmp_path, monkeypatch):
    home = tmp_path / "home"
    (home / "own").mkdir(parents=True)
    (home / "own" / "letter.txt").write_text("mine")
    monkeypatch.setenv("HOME", str(home))
    root = tmp_path / "prefix"
    c = root / "drive_c"
    (c / "windows" / "system32").mkdir(parents=True)
    (c / "Program Files").mkdir()
    user = c / "users" / LOGIN
    user.mkdir(parents=True)
    (c / "users" / "Public" / "Documents").mkdir(parents=True)
    for name in ("Downloads", "Desktop", "Documents"):
        (user / name).symlink_to(home)
    # A link that stays inside the drive is no danger.
    (c / "Shortcut").symlink_to("users/Public")
    (root / "dosdevices").mkdir()
    (root / "dosdevices" / "c:").symlink_to("../drive_c")
    (root / "dosdevices" / "z:").symlink_to("/")
    return str(root)


def c(prefix, *parts):
    return os.path.join(prefix, "drive_c", *parts)


def test_drive_c_is_where_dosdevices_leads(prefix, tmp_path):
    assert playerplace.drive_c(prefix) == c(prefix)
    other = tmp_path / "elsewhere"
    other.mkdir()
    os.unlink(os.path.join(prefix, "dosdevices", "c:"))
    os.symlink(str(other), os.path.join(prefix, "dosdevices", "c:"))
    assert playerplace.drive_c(prefix) == str(other)
    os.unlink(os.path.join(prefix, "dosdevices", "c:"))
    with pytest.raises(messages.Refused) as refused:
        playerplace.drive_c(prefix)
    assert "no drive C:" in refused.value.text


@pytest.mark.parametrize("windows, expected", [
    ("C:\\", ()),
    ("c:\\USERS\\Public\\documents", ("users", "Public", "Documents")),
    ("C:/users/Public/Documents/", ("users", "Public", "Documents")),
    ("C:\\users\\\\Public\\", ("users", "Public")),
    ("C:\\Users\\Abcdefghijklmnopqrst\\Downloads",
     ("users", "Abcdefghijklmnopqrst", "Downloads")),
    ("C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst",
     ("Program Files (x86)", "HotSync", "Abcdefghijklmnopqrst")),
    ("C:\\PROGRAM FILES\\My Game  Deluxe", ("Program Files", "My Game  Deluxe")),
    ("C:\\users\\遊び人\\ダウンロード\\表", ("users", "遊び人", "ダウンロード", "表")),
    ("C:\\users\\author\\AppData", ("users", "author", "AppData")),
    ("C:\\shortcut\\Documents\\x", ("users", "Public", "Documents", "x")),
])
def test_paths_on_c(prefix, windows, expected):
    assert playerplace.linux_path(prefix, windows, "--product-folder") == c(prefix, *expected)


@pytest.mark.parametrize("windows, words", [
    ("D:\\Games", "is not a full path on drive C:"),
    ("Z:\\root", "is not a full path on drive C:"),
    ("C:Games", "is not a full path on drive C:"),
    ("C:", "is not a full path on drive C:"),
    ("", "is not a full path on drive C:"),
    (" C:\\Games", "is not a full path on drive C:"),
    ("\\\\?\\C:\\Games", "is not a full path on drive C:"),
    ("\\\\server\\share", "is not a full path on drive C:"),
    ("C:\\Games\\..\\users\\author\\Downloads", 'holds ".."'),
    ("C:\\Games/../x", 'holds ".."'),
    ("C:\\.\\Games", 'holds "."'),
    ("C:\\Games\\...", 'is not a name of a folder'),
    ("C:\\Games\\A:B", 'holds ":"'),
    ("C:\\Games\\what?", 'holds "?"'),
    ("C:\\Games\\x.", "ends in a dot"),
    ("C:\\Games \\x", "ends in a blank"),
    ("C:\\users\\author\\Downloads", "a link to"),
    ("C:\\users\\author\\Downloads\\Abcdefghijklmnopqrst", "a link to"),
    ("c:\\USERS\\AUTHOR\\desktop\\own", "a link to"),
    ("C:\\windows\\system32\\..\\..\\users\\author\\Documents", 'holds ".."'),
])
def test_refused_paths_name_the_option_and_the_path(prefix, windows, words):
    with pytest.raises(messages.Refused) as refused:
        playerplace.linux_path(prefix, windows, "--user-folder")
    text = refused.value.text
    assert words in text
    assert text.startswith("refused, --user-folder %s" % windows)
    assert "\n" not in text


def test_a_link_out_is_refused_with_where_it_leads(prefix):
    with pytest.raises(messages.Refused) as refused:
        playerplace.linux_path(prefix, "C:\\users\\author\\downloads\\Game", "--product-folder")
    assert "C:\\users\\author\\Downloads, a link to %s" % os.environ["HOME"] in \
        refused.value.text
    assert "later clear" in refused.value.text


def test_a_link_inside_to_a_link_out_is_refused(prefix):
    os.symlink("users/author/Documents", c(prefix, "Docs"))
    with pytest.raises(messages.Refused):
        playerplace.linux_path(prefix, "C:\\Docs\\Game", "--product-folder")


def test_names_that_differ_only_in_letter_case_are_refused(prefix):
    os.mkdir(c(prefix, "Games"))
    os.mkdir(c(prefix, "GAMES"))
    for spelt in ("C:\\games\\x", "C:\\Games\\x"):
        with pytest.raises(messages.Refused) as refused:
            playerplace.linux_path(prefix, spelt, "--product-folder")
        assert "GAMES and Games" in refused.value.text


def test_letter_case_is_windows_not_casefold(prefix):
    os.mkdir(c(prefix, "Straße"))
    assert playerplace.linux_path(prefix, "C:\\STRAßE", "x") == c(prefix, "Straße")
    assert playerplace.linux_path(prefix, "C:\\STRASSE", "x") == c(prefix, "STRASSE")


def test_a_file_on_the_way_is_refused(prefix):
    with open(c(prefix, "Game"), "w"):
        pass
    with pytest.raises(messages.Refused) as refused:
        playerplace.linux_path(prefix, "C:\\Game\\x", "--product-folder")
    assert "C:\\Game is a file" in refused.value.text


def test_the_players_folders_are_made_real(prefix):
    typical = "C:\\Users\\Abcdefghijklmnopqrst\\Downloads"
    path = playerplace.make_folder(prefix, typical, "the download folder")
    assert path == c(prefix, "users", "Abcdefghijklmnopqrst", "Downloads")
    assert os.path.isdir(path) and not os.path.islink(path)
    assert playerplace.make_folder(prefix, typical.upper(), "the download folder") == path
    assert playerplace.windows_path(prefix, path) == \
        "C:\\users\\Abcdefghijklmnopqrst\\Downloads"
    assert os.listdir(os.environ["HOME"]) == ["own"]
    with pytest.raises(messages.Refused):
        playerplace.make_folder(prefix, "C:\\users\\author\\Downloads\\New", "--product-folder")
    assert os.listdir(os.environ["HOME"]) == ["own"]


# ----- Extract All -----

def make_zip(path, names):
    """A zip of NAMES as zipfile writes them: with the UTF-8 flag for a name outside ASCII."""
    with zipfile.ZipFile(path, "w") as z:
        for name in names:
            z.writestr(name, b"" if name.endswith("/") else b"data of " + name.encode())
    return str(path)


class _RawName(zipfile.ZipInfo):
    """An entry whose name is written as the given bytes, without the UTF-8 flag."""

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800


def cp437_zip(path, raw_names):
    """A zip with names in the given bytes and no UTF-8 flag, as Windows' own zipper writes."""
    with zipfile.ZipFile(path, "w") as z:
        for raw in raw_names:
            info = _RawName(raw.decode("cp437"))
            info.raw = raw
            z.writestr(info, b"data")
    return str(path)


@pytest.fixture
def downloads(prefix):
    return playerplace.make_folder(prefix, "C:\\users\\Abcdefghijklmnopqrst\\Downloads", "x")


def test_one_top_folder_is_unpacked_twice_deep(tmp_path, downloads):
    zip_path = make_zip(tmp_path / "Quembos Deluxe.zip",
                        ["Quembos Deluxe/", "Quembos Deluxe/Setup.exe", "Quembos Deluxe/Setup.ini",
                         "Quembos Deluxe/Levels/Lo-res/level1.bin"])
    folder = playerplace.extract_all(zip_path, downloads)
    assert folder == os.path.join(downloads, "Quembos Deluxe", "Quembos Deluxe")
    assert sorted(os.listdir(folder)) == ["Levels", "Setup.exe", "Setup.ini"]
    with open(os.path.join(folder, "Levels", "Lo-res", "level1.bin"), "rb") as f:
        assert f.read() == b"data of Quembos Deluxe/Levels/Lo-res/level1.bin"
    # The folder is try's: a second try replaces what the first unpacked, and clear removes it.
    outer = os.path.dirname(folder)
    assert outdir.marked("try", outer)
    with open(os.path.join(folder, "left by the first try"), "w"):
        pass
    assert playerplace.extract_all(zip_path, downloads) == folder
    assert sorted(os.listdir(folder)) == ["Levels", "Setup.exe", "Setup.ini"]
    playerplace.clear(outer)
    assert os.listdir(downloads) == []


@pytest.mark.parametrize("names, expected", [
    (["Setup.exe", "Setup.ini", "Data/a.bin"], ("Game",)),
    (["Game/SETUP.EXE", "Game/Setup.ini", "Extras/readme.txt"], ("Game", "Game")),
    (["Game\\Setup.exe", "Game\\Setup.ini"], ("Game", "Game")),
    (["A/B/setup.exe"], ("Game", "A", "B")),
])
def test_where_setup_exe_lands(tmp_path, downloads, names, expected):
    folder = playerplace.extract_all(make_zip(tmp_path / "Game.zip", names), downloads)
    assert folder == os.path.join(downloads, *expected)


@pytest.mark.parametrize("names, words", [
    (["Game/Setup.ini"], "holds no Setup.exe"),
    (["A/Setup.exe", "B/setup.EXE"], "holds 2 Setup.exe (A/Setup.exe, B/setup.EXE)"),
    (["Game/Setup.exe", "../evil.txt"], "would land outside"),
    (["Game/Setup.exe", "Game/../../evil.txt"], "would land outside"),
    (["Game/Setup.exe", "/etc/evil"], "would land outside"),
    (["Game/Setup.exe", "\\evil"], "would land outside"),
    (["Game/Setup.exe", "C:/evil"], "would land outside"),
    (["Game/Setup.exe", "Game/a:stream"], 'holds ":"'),
    (["Game/Setup.exe", "Game/dot."], "ends in a dot"),
    (["Game/Setup.exe", "Game/Readme.txt", "GAME/readme.TXT"], "which Windows takes for one"),
    (["Game/Setup.exe", "Game/x", "Game/x/y"], "the file Game/x and the entry Game/x/y"),
])
def test_zips_refused_before_anything_is_written(tmp_path, downloads, names, words):
    with pytest.raises(messages.Refused) as refused:
        playerplace.extract_all(make_zip(tmp_path / "Game.zip", names), downloads)
    assert words in refused.value.text
    assert "\n" not in refused.value.text
    assert os.listdir(downloads) == []
    assert not os.path.exists(tmp_path / "evil.txt")


def test_names_in_utf8_and_in_the_oem_code_page(tmp_path, downloads):
    flagged = make_zip(tmp_path / "Flagged.zip", ["Jeu/Setup.exe", "Jeu/Données/é.bin",
                                                  "Jeu/表/データ.bin"])
    folder = playerplace.extract_all(flagged, downloads)
    assert sorted(os.listdir(folder)) == ["Données", "Setup.exe", "表"]
    assert os.listdir(os.path.join(folder, "表")) == ["データ.bin"]
    # Without the flag, a US English Windows reads code page 437: 0x82 is "é".
    plain = cp437_zip(tmp_path / "Plain.zip", [b"Jeu/Setup.exe", b"Jeu/Donn\x82es.bin"])
    with zipfile.ZipFile(plain) as z:
        assert all(not info.flag_bits & 0x800 for info in z.infolist())
    folder = playerplace.extract_all(plain, downloads)
    assert sorted(os.listdir(folder)) == ["Données.bin", "Setup.exe"]
    # A Japanese Windows reads the same kind of zip in code page 932.
    japanese = cp437_zip(tmp_path / "Nihon.zip", [b"Game/Setup.exe", "表.bin".encode("cp932")])
    folder = playerplace.extract_all(japanese, downloads, codepage=932)
    assert sorted(os.listdir(folder)) == ["Setup.exe"]
    assert sorted(os.listdir(os.path.dirname(folder))) == sorted([outdir.MARKER, "Game",
                                                                  "表.bin"])
    # A lone lead byte is no name in 932.
    broken = cp437_zip(tmp_path / "Broken.zip", [b"Game/Setup.exe", b"Game/\x95.bin"])
    with pytest.raises(messages.Refused) as refused:
        playerplace.extract_all(broken, downloads, codepage=932)
    assert "not a name in code page 932" in refused.value.text


def test_a_link_entry_comes_out_as_a_file(tmp_path, downloads):
    path = tmp_path / "Links.zip"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("G/Setup.exe", b"exe")
        link = zipfile.ZipInfo("G/home")
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        z.writestr(link, os.environ["HOME"])
    folder = playerplace.extract_all(str(path), downloads)
    assert os.path.isfile(os.path.join(folder, "home"))
    assert not os.path.islink(os.path.join(folder, "home"))


def test_a_folder_try_did_not_make_is_never_cleared(tmp_path, downloads):
    zip_path = make_zip(tmp_path / "Game.zip", ["Game/Setup.exe"])
    os.mkdir(os.path.join(downloads, "Game"))
    with open(os.path.join(downloads, "Game", "players save.dat"), "w"):
        pass
    with pytest.raises(messages.Refused):
        playerplace.extract_all(zip_path, downloads)
    assert os.listdir(os.path.join(downloads, "Game")) == ["players save.dat"]
    with pytest.raises(messages.Refused):
        playerplace.clear(os.path.join(downloads, "Game"))
    assert os.listdir(os.path.join(downloads, "Game")) == ["players save.dat"]
    # Nor one that a link puts in place.
    os.symlink(os.environ["HOME"], os.path.join(downloads, "Other"))
    with pytest.raises(messages.Refused) as refused:
        playerplace.extract_all(make_zip(tmp_path / "Other.zip", ["Setup.exe"]), downloads)
    assert "is a link" in refused.value.text
    assert os.listdir(os.environ["HOME"]) == ["own"]


@pytest.mark.parametrize("name", ["Game.tar", "Game.zip.txt", ".zip"])
def test_only_a_zip_is_unpacked(tmp_path, downloads, name):
    path = make_zip(tmp_path / "any.zip", ["Setup.exe"])
    os.rename(path, tmp_path / name)
    with pytest.raises(messages.Refused) as refused:
        playerplace.extract_all(str(tmp_path / name), downloads)
    assert "is not a .zip file" in refused.value.text


def test_a_damaged_zip_is_refused(tmp_path, downloads):
    path = tmp_path / "Game.zip"
    path.write_bytes(b"PK\x03\x04 not really")
    with pytest.raises(messages.Refused) as refused:
        playerplace.extract_all(str(path), downloads)
    assert "cannot be read as a zip" in refused.value.text
    # A file whose data does not match its checksum.
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("Setup.exe", b"exe" * 100)
    data = path.read_bytes()
    at = data.index(b"exe" * 100)
    path.write_bytes(data[:at] + b"EXE" + data[at + 3:])
    with pytest.raises(messages.Refused) as refused:
        playerplace.extract_all(str(path), downloads)
    assert "is damaged" in refused.value.text


def test_entries_every_windows_cannot_unpack(tmp_path, downloads):
    path = tmp_path / "Game.zip"
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_BZIP2) as z:
        z.writestr("Setup.exe", b"exe")
    with pytest.raises(messages.Refused) as refused:
        playerplace.extract_all(str(path), downloads)
    assert "compressed with method 12" in refused.value.text
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("Setup.exe", b"exe")
    # zipfile writes no encrypted entry: set the flag in the local and the central header.
    data = bytearray(path.read_bytes())
    data[6] |= 0x1
    data[data.index(b"PK\x01\x02") + 8] |= 0x1
    path.write_bytes(bytes(data))
    with pytest.raises(messages.Refused) as refused:
        playerplace.extract_all(str(path), downloads)
    assert "encrypted entry Setup.exe" in refused.value.text
    assert os.listdir(downloads) == []


# ----- a product folder copied as from a CD -----

@pytest.fixture
def product(tmp_path):
    folder = tmp_path / "Quembos"
    (folder / "Levels" / "Lo-res").mkdir(parents=True)
    (folder / "Setup.ini").write_text("[Install]\n")
    (folder / "Levels" / "Lo-res" / "level1.bin").write_bytes(b"1")
    (folder / "Voices.bin").write_bytes(b"v")
    os.chmod(folder / "Voices.bin", 0o444)
    (tmp_path / "shared.bin").write_bytes(b"shared")
    (folder / "Shared.bin").symlink_to(tmp_path / "shared.bin")
    return str(folder)


def test_place_product_copies_contents(prefix, product):
    target = playerplace.make_folder(prefix, "C:\\Games\\Quembos 表", "--product-folder")
    assert playerplace.place_product(product, target) == target
    assert sorted(os.listdir(target)) == sorted([outdir.MARKER, "Levels", "Setup.ini",
                                                 "Shared.bin", "Voices.bin"])
    assert not os.path.islink(os.path.join(target, "Shared.bin"))
    with open(os.path.join(target, "Shared.bin"), "rb") as f:
        assert f.read() == b"shared"
    # A second placing replaces the first's files, a file the product no longer has included.
    os.unlink(os.path.join(product, "Voices.bin"))
    playerplace.place_product(product, target)
    assert "Voices.bin" not in os.listdir(target)
    playerplace.clear(target)
    assert not os.path.exists(target)
    assert os.path.isfile(os.path.join(product, "Setup.ini"))


def test_place_product_leaves_out_names_of_its_top_folder(prefix, product):
    # A stale Setup.exe beside Setup.ini stays behind; a name deeper down is copied.
    for path in ("Setup.exe", os.path.join("Levels", "Setup.exe")):
        with open(os.path.join(product, path), "wb") as f:
            f.write(b"stale")
    target = playerplace.make_folder(prefix, "C:\\Games\\Left", "--product-folder")
    playerplace.place_product(product, target, ["Setup.exe"])
    assert "Setup.exe" not in os.listdir(target)
    assert os.path.isfile(os.path.join(target, "Levels", "Setup.exe"))


def test_take_a_folder_of_the_prefix(prefix):
    outer = playerplace.make_folder(prefix, "C:\\Users\\P\\Downloads\\Z", "the download folder")
    assert playerplace.take(outer) == outer
    os.mkdir(os.path.join(outer, "Z"))
    # Taken again: what the earlier try left there goes, the mark stays.
    assert playerplace.take(outer) == outer
    assert os.listdir(outer) == [outdir.MARKER]
    with open(os.path.join(outer, outdir.MARKER), "w") as f:
        f.write("quembos check\n")
    with pytest.raises(messages.Refused):
        playerplace.take(outer)


def test_place_product_refuses_what_is_not_its_own(prefix, product):
    own = playerplace.make_folder(prefix, "C:\\Games\\Mine", "--product-folder")
    with open(os.path.join(own, "save.dat"), "w"):
        pass
    with pytest.raises(messages.Refused):
        playerplace.place_product(product, own)
    assert os.listdir(own) == ["save.dat"]
    with pytest.raises(messages.Refused):
        playerplace.place_product(product, os.path.join(product, "Levels", "copy"))
    with pytest.raises(messages.Refused):
        playerplace.place_product(product, os.path.dirname(product))


def test_place_product_refuses_a_loop(prefix, product):
    os.symlink("..", os.path.join(product, "Levels", "up"))
    target = playerplace.make_folder(prefix, "C:\\Games\\Loop", "--product-folder")
    with pytest.raises(messages.Refused) as refused:
        playerplace.place_product(product, target)
    assert "leads back into itself" in refused.value.text


# ----- lengths in the player's code page -----

@pytest.mark.parametrize("path, codepage, length", [
    ("C:\\Users\\Abcdefghijklmnopqrst\\Downloads", 1252, 39),
    ("C:\\Jeux\\Données", 1252, 15),
    ("C:\\Jeux\\Données", 1250, 15),
    ("C:\\ゲーム\\表", 932, 12),
    ("C:\\ｹﾞｰﾑ", 932, 7),
    ("C:\\Игры", 1251, 7),
])
def test_windows_length(path, codepage, length):
    assert playerplace.windows_length(path, codepage) == length


@pytest.mark.parametrize("path, codepage, char", [
    ("C:\\ゲーム", 1252, "ゲ"),
    ("C:\\Jeux\\Données", 932, "é"),
    ("C:\\Игры", 1252, "И"),
    ("C:\\a\U0001F600", 932, "\U0001F600"),
])
def test_a_character_the_code_page_cannot_spell(path, codepage, char):
    with pytest.raises(messages.Refused) as refused:
        playerplace.windows_length(path, codepage, "--product-folder")
    text = refused.value.text
    assert text.startswith("refused, --product-folder %s holds \"%s\" (U+%04X)"
                           % (path, char, ord(char)))
    assert "code page %d" % codepage in text
