"""The player's places that try computes are the ones Wine sees: in a throwaway 32-bit prefix
made with a HOME of its own, each Windows path's Linux folder is compared with Wine's own
winepath -u (links resolved), the paths through Wine's links to HOME are refused where Wine
itself would lead out of drive C:, and what extract_all and place_product lay out is listed by
cmd under Wine at the Windows paths a player's Explorer gives; then the same under the Japanese
code page 932, with double-byte and full-width names. The HOME is never written. Exits 77 when
the Japanese locale cannot be made (and the rest passed).
  python3 -B tests/try/playerplace_wine.py SOURCE_DIR BUILD_DIR
"""
import os
import shutil
import sys
import zipfile

src, build = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(src, "toolkit"))
from quembos import codepages, messages, playerplace, wine  # noqa: E402

work = os.path.join(build, "playerplace-wine")
failures = []


def check(ok, what):
    print("%s: %s" % ("ok" if ok else "FAILED", what))
    if not ok:
        failures.append(what)


def tree(folder):
    listed = []
    for top, dirs, files in os.walk(folder):
        dirs.sort()
        listed += [os.path.relpath(os.path.join(top, n), folder) for n in sorted(dirs + files)]
    return listed


if os.path.isdir(work):
    shutil.rmtree(work)
home = os.path.join(work, "home")
os.makedirs(os.path.join(home, "own"))
with open(os.path.join(home, "own", "letter.txt"), "w") as f:
    f.write("the author's own\n")
os.environ["HOME"] = home
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("WINEPREFIX", None)
prefix = wine.make(os.path.join(work, "prefix"), arch="win32")
login = next(n for n in os.listdir(os.path.join(prefix, "drive_c", "users")) if n != "Public")
home_before = tree(home)
top = playerplace.drive_c(prefix)

with wine.Session(prefix, own=False, persistent=True) as session:
    def cmd(*args):
        done = session.run("cmd", ["/c"] + list(args), timeout=60)
        # cmd writes to a pipe in the ANSI code page.
        return (done.stdout or b"").decode("cp1252", "replace").replace("\r", "").splitlines()

    def wine_sees(windows):
        done = session.run("winepath", ["-u", windows], timeout=60)
        out = (done.stdout or b"").decode("utf-8", "surrogateescape").strip()
        return os.path.realpath(out) if out else None

    typical_downloads = "C:\\Users\\Abcdefghijklmnopqrst\\Downloads"
    typical_user = "C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst"
    downloads = playerplace.make_folder(prefix, typical_downloads, "the download folder")
    user = playerplace.make_folder(prefix, typical_user, "the HotSync user folder")
    os.makedirs(os.path.join(top, "Jeux", "Données"))

    # The same folder for every spelling Windows takes, existing or not yet made.
    for windows in [typical_downloads, typical_downloads.lower() + "\\",
                    "c:/USERS/abcdefghijklmnopqrst/DOWNLOADS/New Game/", typical_user.upper(),
                    "C:\\JEUX\\DONNÉES\\Quembos", "C:\\users\\Public\\documents",
                    "C:\\users\\%s\\AppData\\Local" % login.upper(), "C:\\"]:
        ours = playerplace.linux_path(prefix, windows, "--product-folder")
        check(ours == wine_sees(windows), "%s is %s for Wine too" % (windows, ours))

    # Wine's own user's folders lead to HOME: Wine would write there, so they are refused.
    for name in ("Downloads", "Desktop", "Documents", "Music", "Pictures", "Videos"):
        windows = "C:\\users\\%s\\%s\\Game" % (login, name)
        try:
            playerplace.linux_path(prefix, windows, "--product-folder")
            refused = False
        except messages.Refused as error:
            refused = "a link to %s" % home in error.text
        seen = wine_sees(windows)
        check(refused and seen == os.path.join(home, "Game"),
              "%s is refused, and Wine would take it to %s" % (windows, seen))

    # A release zip unpacked as Explorer's Extract All does, seen where the player finds it.
    release = os.path.join(work, "Quembos Deluxe.zip")
    with zipfile.ZipFile(release, "w") as z:
        for name in ["Quembos Deluxe/Setup.exe", "Quembos Deluxe/Setup.ini",
                     "Quembos Deluxe/Levels/Lo-res/level1.bin", "Quembos Deluxe/Voix é.bin"]:
            z.writestr(name, "data of %s\n" % name)
    folder = playerplace.extract_all(release, downloads)
    setup_dir = typical_downloads + "\\Quembos Deluxe\\Quembos Deluxe"
    check(playerplace.windows_path(prefix, folder) == setup_dir.replace("Users", "users"),
          "extract_all gives %s" % playerplace.windows_path(prefix, folder))
    listed = cmd("dir", "/b", setup_dir)
    check(listed == ["Levels", "Setup.exe", "Setup.ini", "Voix é.bin"],
          "cmd lists %s in %s" % (listed, setup_dir))
    typed = cmd("type", setup_dir.upper() + "\\LEVELS\\LO-RES\\LEVEL1.BIN")
    check(typed == ["data of Quembos Deluxe/Levels/Lo-res/level1.bin"],
          "cmd reads level1.bin through another letter case: %s" % typed)

    # A product folder copied as from a CD, at a folder with an accented name.
    product = os.path.join(src, "sample")
    target = playerplace.make_folder(prefix, "C:\\JEUX\\DONNÉES\\Quembos", "--product-folder")
    playerplace.place_product(product, target)
    listed = cmd("dir", "/b", "C:\\Jeux\\Données\\Quembos")
    # Wine shows a Unix dot file as hidden, so the guard's marker is not listed.
    expected = sorted(os.listdir(product), key=str.lower)
    check(sorted(listed, key=str.lower) == expected, "cmd lists the placed product: %s" % listed)
    listed = cmd("dir", "/b", "C:\\Program Files (x86)\\HotSync")
    check(listed == ["Abcdefghijklmnopqrst"], "cmd lists the HotSync user folder: %s" % listed)

    # Cleared by the guard's rules, and only what was placed.
    playerplace.clear(os.path.dirname(folder))
    playerplace.clear(target)
    listed = cmd("dir", "/b", typical_downloads)
    check(listed == [], "the download folder is empty again: %s" % listed)
    check(os.path.isdir(os.path.join(top, "Jeux", "Données")), "the folder above is kept")


# The same prefix under the Japanese code page 932: double-byte names, one whose second byte
# is that of "\\" (表), and full-width letters, whose letter case Windows and Wine both fold.
skipped = None
try:
    # The locale in BUILD/locale, where the other tests under 932 make it too.
    os.environ.update(codepages.environment(932, build))
except messages.CannotRun as error:
    skipped = error.text
if skipped is None:
    os.makedirs(os.path.join(top, "ゲーム", "Ｑｕｅｍｂｏｓ 表"))
    with wine.Session(prefix, own=False, persistent=True) as session:
        def cmd932(*args):
            done = session.run("cmd", ["/c"] + list(args), timeout=60)
            return (done.stdout or b"").decode("cp932", "replace").replace("\r", "").splitlines()

        def wine_sees932(windows):
            done = session.run("winepath", ["-u", windows], timeout=60)
            out = (done.stdout or b"").decode("utf-8", "surrogateescape").strip()
            return os.path.realpath(out) if out else None

        for windows in ["C:\\ゲーム\\ＱＵＥＭＢＯＳ 表", "c:/ゲーム/ｑｕｅｍｂｏｓ 表/新しい",
                        "C:\\users\\遊び人\\ダウンロード"]:
            ours = playerplace.linux_path(prefix, windows, "--product-folder")
            check(ours == wine_sees932(windows), "932: %s is %s for Wine too" % (windows, ours))
        japanese = os.path.join(work, "ゲーム.zip")
        with zipfile.ZipFile(japanese, "w") as z:
            for name in ["ゲーム/Setup.exe", "ゲーム/表/能.bin"]:
                z.writestr(name, "data\n")
        folder = playerplace.extract_all(japanese, downloads, codepage=932)
        windows = playerplace.windows_path(prefix, folder)
        check(windows == "C:\\users\\Abcdefghijklmnopqrst\\Downloads\\ゲーム\\ゲーム",
              "932: extract_all gives %s" % windows)
        # cmd writes to a pipe in the ANSI code page: 932 here, or the names would not decode.
        listed = cmd932("dir", "/b", windows + "\\表")
        check(listed == ["能.bin"], "932: cmd lists %s in %s\\表" % (listed, windows))
        check(playerplace.windows_length(windows + "\\表\\能.bin", 932) ==
              len((windows + "\\表\\能.bin").encode("cp932")), "932: the length in bytes")
        playerplace.clear(os.path.dirname(folder))

check(tree(home) == home_before, "HOME is as it was: %s" % tree(home))
if not failures:
    shutil.rmtree(work)
print("%d failed" % len(failures))
if skipped and not failures:
    print("SKIPPED the part under code page 932: %s" % skipped)
    sys.exit(77)
sys.exit(1 if failures else 0)
