"""quembos try: the real Setup.exe driven through its dialogs, as a player would, against the
simulated HotSync Manager (the stand-in libraries and the users of demo/HotSync.ini), under an
X display of its own."""
import hashlib
import json
import os
import shutil
import subprocess

from .. import (checkexe, cli, codepages, locks, messages, outdir, playerplace, procs,
               reports, resultcodes, wine, xvfb)

NAME = "try"
SUMMARY = "install and uninstall a product with the real Setup.exe, driven through its dialogs"
DESCRIPTION = """\
Tries a product's installer as a player would, before it ships: the real Setup.exe against a
simulated HotSync Manager (the users Alice, Bob and Carol), driven through its dialogs under
an X display of its own, so no display is needed.

It places the product where a player's Windows has it, on the C: drive of the Wine prefix:
laid out as Explorer's "Extract All" lays out the release, in the download folder of the
player the check judges for (C:\\Users\\Abcdefghijklmnopqrst\\Downloads\\<Z>\\<Z>, <Z> the
release's folder, Setup.exe beside Setup.ini), and the HotSync user folder at its typical
place (C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst); the simulated HotSync folder
holds it. --product-folder and --user-folder try any other folder on C:, such as the length
the check's budget line names; a folder reached through one of the links Wine makes to your
home folder (Downloads, Desktop, Documents) is refused. A release zip (RELEASE.zip) is tried
as the player gets it: unpacked as Extract All unpacks it, with its own Setup.exe. What a try
placed there goes at its end, and at the start of the next one.

Without options: every destination the user's handheld offers (the user: the one that
synchronised last, Alice), each with both audio boxes checked, an install and then an
uninstall. Options narrow that to the choices given. --sample tries the sample product that
comes with quembos.

Each run prints its choices, the result dialog's header and message (for an "Error code: (…)"
what the code means), and the queue folders; the last line counts the runs. What each level
prints: -q the count and the runs that did not succeed; the default every run, and first the
product, the Setup.exe tried, where it is placed and the check's budget; -v adds the driver's
report of each run, every step it took and what it saw.

In the output folder it writes hotsync/ (HotSync.ini, the libraries' call log, and a copy of
the user's queue folders after each run, by the run's name), shots/ (a screenshot of every
dialog) and scripts/ (the driver's steps and reports), and replaces those of an earlier try.
It takes only a folder that does not exist, an empty one, or one that an earlier try marked
as its own (the file .quembos-output); it refuses any other, and one that holds the product
folder, the home folder or quembos itself. A second try into the same output folder waits for
the first; tries in one Wine prefix take turns, and the one that waits says so."""
ENVIRONMENT = [
    ("QUEMBOS_TRY_OUT", "the output folder when --out is not given", "all"),
    ("WINEPREFIX", "a Wine prefix of your own (default: the toolkit's own, in the cache); "
                   "its HotSync values are put back as they were at the end", "all"),
]
EXIT_STATUS = [
    ("0", "every run ended in success"),
    ("1", "a run did not end in success, or the installer did not open its options dialog"),
    ("2", "bad usage, or a refused output folder"),
    ("3", "the tool could not run: Wine, Xvfb or ImageMagick is missing or did not start"),
]
EXAMPLES = [
    ("quembos try ~/games/quembos", "every destination, install and uninstall"),
    ("quembos try --sample --dest card1 --out /tmp/t", "the sample product on card slot 1"),
    ("quembos try Quembos.zip", "a release, as the player unpacks it"),
    ("quembos try --sample --product-folder 'C:\\Games\\Quembos'", "from a folder of your "
     "choice"),
]


def add_arguments(parser):
    parser.add_argument("product", nargs="?", metavar="PRODUCT_DIR",
                        help="the product folder, or a release zip")
    parser.add_argument("--sample", action="store_true",
                        help="try the sample product that comes with quembos")
    parser.add_argument("--out", metavar="DIR",
                        help="the output folder (default: $QUEMBOS_TRY_OUT, else try in the "
                             "cache)")
    parser.add_argument("--user", metavar="NAME", help="the HotSync user to pick")
    parser.add_argument("--dest", action="append", default=[],
                        choices=["internal", "card1", "card2"],
                        help="a destination to try; may be given more than once")
    parser.add_argument("--no-background", action="store_true",
                        help='uncheck "Background Audio"')
    parser.add_argument("--no-character", action="store_true",
                        help='uncheck "Character Audio"')
    parser.add_argument("--setup", metavar="PATH",
                        help="try this Setup.exe instead of the one a release ships (a "
                             "Setup.exe lying in the product folder is never used)")
    parser.add_argument("--product-folder", metavar="PATH",
                        help="the Windows folder on C: the product is placed in and Setup.exe "
                             "runs from (default: where Explorer's Extract All puts the "
                             "release in the player's Downloads); for a release zip, the "
                             "folder it is unpacked in")
    parser.add_argument("--user-folder", metavar="PATH",
                        help="the Windows folder on C: of the HotSync user's queues (default: "
                             "the player's typical one)")
    cli.codepage(parser)




# The options dialog's controls and the result dialog's, as the installer numbers them.
USER_LIST = 1005
DEST_IDS = {"internal": 1008, "card1": 1007, "card2": 1006}
# The handheld's slot list: card slot 1, card slot 2, internal memory.
SLOT_ORDER = ("card1", "card2", "internal")
SLOT_MESSAGE = 1011
BACKGROUND = 1015
CHARACTER = 1019
UNINSTALL = 1016
HEADER = 1010
MESSAGE = 1009
TITLE = "Tolvanix Installer"
# The HotSync Manager's values the installer reads, and the names their saved copies get.
CORE = ("HKCU\\Software\\U.S. Robotics\\Pilot Desktop\\Core", "DesktopPath", "core")
PREFERENCES = ("HKCU\\Software\\U.S. Robotics\\Pilot Desktop\\Preferences", "LastUserName",
               "preferences")
# What a try writes in its output folder (product/ only before tries placed the product in the
# prefix: an earlier try's is cleared too); the default folder, from before tries marked
# theirs, holds only these.
WRITES = ("product", "hotsync", "shots", "scripts")
LOCK_NAME = ".try-lock"
DRIVER_SECONDS = 300
PROGRAMS = ("wine", "wineserver", "Xvfb", "xdpyinfo", "convert")


# ----- the decisions, without Wine -----

def destinations(asked, controls):
    """The destinations to run: those asked for, in their order; else every one the dialog
    offers (its button shown and enabled), in the order of the handheld's slot list."""
    if asked:
        return list(asked)
    return [d for d in SLOT_ORDER if reports.offered(controls, DEST_IDS[d])]


def plan(dests):
    """The runs, as (mode, destination): each destination's install followed by an uninstall;
    with no destination, the install the dialog cannot do and the uninstall."""
    runs = []
    for dest in dests or [None]:
        runs.append(("install", dest))
        runs.append(("uninstall", None))
    return runs


def run_name(n, mode, dest):
    return "%02d-%s%s" % (n, mode, "-" + dest if dest else "")


def pick_user(asked, probe, cp=None):
    """The user the runs pick: the one asked for, which the list must hold; else the one the
    dialog preselects. Refused (exit 2) otherwise, naming the users there are."""
    names = [text for text, _ in reports.items(probe, cp)]
    listed = ", ".join(names) or "none"
    if asked:
        if reports.cannot_select(probe):
            raise messages.Refused("no HotSync user %s; the simulated users are %s"
                                   % (asked, listed))
        return asked
    chosen = reports.selected_item(probe, cp)
    if not chosen:
        raise messages.Refused("the options dialog preselects no user; name one with --user "
                               "(%s)" % listed)
    return chosen


def user_folder(ini_text, name):
    """The user's folder in HotSync.ini (relative to the HotSync folder, with / for \\), or
    None when the user has none there."""
    in_user = False
    for line in ini_text.splitlines():
        line = line.rstrip("\r")
        if line.startswith("["):
            in_user = False
        if line.startswith("Name=") and line[len("Name="):] == name:
            in_user = True
        if in_user and line.startswith("Folder="):
            return line[len("Folder="):].replace("\\", "/")
    return None


def box(on):
    return "checked" if on else "unchecked"


def choices(mode, user, dest_label, background, character):
    """The run's line after "== run N: ". BACKGROUND and CHARACTER: (label, on)."""
    if mode != "install":
        return "uninstall: user %s" % user
    where = '"%s"' % dest_label if dest_label is not None else "no destination"
    return 'install: user %s, %s, "%s" %s, "%s" %s' % (
        user, where, background[0], box(background[1]), character[0], box(character[1]))


def not_possible(user, dest_label, slot_message):
    """Why an install cannot be asked for: no destination at all, or one that is disabled."""
    said = '; the dialog says "%s"' % slot_message if slot_message else ""
    if dest_label is None:
        return "  not possible: %s's handheld offers no destination (Install is disabled%s)" \
               % (user, said)
    return '  not possible: %s\'s handheld does not offer "%s" (the button is disabled%s)' \
           % (user, dest_label, said)


def result_lines(header, message):
    """The result dialog's words: one final line break of each dropped, the message's other
    breaks kept as lines under its first one."""
    header = header[:-1] if header.endswith("\n") else header
    message = message[:-1] if message.endswith("\n") else message
    parts = message.split("\n")
    return (["  header:  " + header, "  message: " + parts[0]]
            + ["           " + part for part in parts[1:]])


def that_is(message, copy_winpath, product):
    """A path of the tried copy in the message, as the product's own file: "  that is: ..."
    or None when the message names none."""
    head = copy_winpath.rstrip("\\") + "\\"
    # Windows names a folder in any letter case.
    at = message.lower().find(head.lower())
    if at < 0:
        return None
    rest = message[at + len(head):]
    close = rest.rfind(")")
    if close >= 0:
        rest = rest[:close]
    return "  that is: %s/%s" % (product, rest.replace("\\", "/"))


def succeeded(status, header):
    return status == 0 and header == "Success.\n"


def summary(runs, ok):
    return "try: %d runs, %d succeeded" % (runs, ok)


def _sort_key(relative):
    # A folder's entries right after it, byte by byte, whatever the locale.
    return os.fsencode(relative).replace(b"/", b"\x01")


def queue_lines(folder):
    """The queue folders below FOLDER as an indented tree, folders with a trailing /; or
    "(empty)"."""
    found = []

    def walk(path, relative):
        try:
            entries = list(os.scandir(path))
        except OSError:
            return
        for entry in entries:
            name = relative + entry.name
            if entry.is_dir(follow_symlinks=False):
                found.append(name + "/")
                walk(entry.path, name + "/")
            else:
                found.append(name)

    walk(folder, "")
    if not found:
        return ["    (empty)"]
    out = []
    for relative in sorted(found, key=_sort_key):
        is_dir = relative.endswith("/")
        parts = relative.rstrip("/").split("/")
        out.append("    %s%s%s" % ("  " * (len(parts) - 1), parts[-1], "/" if is_dir else ""))
    return out


def stale_setups(product):
    """The Setup.exe files (any letter case) that lie in the product folder itself."""
    try:
        names = [e.name for e in os.scandir(product)
                 if e.name.lower() == "setup.exe" and e.is_file(follow_symlinks=False)]
    except OSError:
        return []
    return sorted(names, key=os.fsencode)


def prefix_lock_path(cache, prefix):
    """One lock for every try in the same prefix, wherever that prefix lies: in the cache,
    named by the prefix's real path, so a prefix of the caller's is never written into."""
    digest = hashlib.sha256(os.fsencode(os.path.realpath(prefix))).hexdigest()[:16]
    return os.path.join(cache, "try-prefix-%s.lock" % digest)


def placed_record_path(cache, prefix):
    """Where a try notes the folders it placed in PREFIX, beside the prefix's lock: the next
    try clears them even when this one was killed outright."""
    return prefix_lock_path(cache, prefix)[:-len(".lock")] + ".placed"


def is_release_zip(path):
    return path.lower().endswith(".zip") and os.path.isfile(path)


def hotsync_ini(text, user, folder):
    """The simulated HotSync's HotSync.ini with USER's folder set to FOLDER (a full Windows
    path); the other users keep theirs, inside the HotSync folder."""
    out = []
    in_user = False
    for line in text.splitlines(keepends=True):
        bare = line.rstrip("\r\n")
        end = line[len(bare):]
        if bare.startswith("["):
            in_user = False
        if bare == "Name=" + user:
            in_user = True
        if in_user and bare.startswith("Folder="):
            line = "Folder=" + folder + end
        out.append(line)
    return "".join(out)


def parent_windows(path):
    """The folder that holds the Windows path PATH ("C:\\a\\b" -> "C:\\a")."""
    return path.rstrip("\\").rsplit("\\", 1)[0]


def default_places(typical, release_folder):
    """(the product folder, the HotSync folder, the user folder) where a player's Windows has
    them, from the check's typical folders: the release unpacked by Explorer's Extract All in
    the download folder (<downloads>\\<Z>\\<Z>, Setup.exe beside Setup.ini), the user folder at
    its typical place, in the HotSync folder that holds it."""
    product = "%s\\%s\\%s" % (typical["downloads"], release_folder, release_folder)
    user = typical["user-typical"]
    return product, parent_windows(user), user


def overlap(first, second):
    """Whether one Linux path is, or lies inside, the other."""
    first, second = first.rstrip("/"), second.rstrip("/")
    return first == second or first.startswith(second + "/") or second.startswith(first + "/")


# ----- the run -----

def copy_product(source, target, leave_out):
    """The product's files, their contents only: a product from read-only media gives a copy
    the next try can clear. Links are copied as links, as cp -r does."""
    os.mkdir(target)
    for top, dirs, files in os.walk(source):
        relative = os.path.relpath(top, source)
        here = target if relative == "." else os.path.join(target, relative)
        for name in list(dirs):
            path = os.path.join(top, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), os.path.join(here, name))
                dirs.remove(name)
            else:
                os.mkdir(os.path.join(here, name))
        for name in files:
            if relative == "." and name in leave_out:
                continue
            path = os.path.join(top, name)
            if os.path.islink(path):
                os.symlink(os.readlink(path), os.path.join(here, name))
            else:
                shutil.copyfile(path, os.path.join(here, name))


class Try:
    """One try: its choices, where it writes, the session it runs in, and what it prints."""

    def __init__(self, args, tree, product, setup, out):
        self.args = args
        self.tree = tree
        self.product = product
        self.zip = is_release_zip(product)
        self.setup = setup
        self.out = out
        self.verbosity = args.verbosity
        self.codepage = getattr(args, "codepage", codepages.DEFAULT)
        self.session = None
        self.cp = None
        self.scripts = os.path.join(out, "scripts")
        self.shots = os.path.join(out, "shots")
        self.hotsync = os.path.join(out, "hotsync")
        # In the prefix, once placed: the folder Setup.exe runs from (Linux, Windows), the
        # HotSync folder and the user's folder, and the product as the author knows it.
        self.placed = None
        self.placed_win = None
        self.hotsync_place = None
        self.hotsync_win = None
        self.user_place = None
        self.user_win = None
        self.record = None
        self.exe = None
        self.shown_product = product
        # The driver runs in the output folder and names the screenshots by relative paths:
        # its script then holds no byte of that folder's name, whatever the code page.
        self.shots_win = "shots"

    def say(self, text=""):
        """A line of the default output (not under -q)."""
        if self.verbosity >= 1:
            messages.progress.clear()
            messages.result(text)

    def step(self, text):
        if self.verbosity >= 1:
            messages.progress.step(text)

    def show(self, lines):
        messages.progress.clear()
        for line in lines:
            messages.result(line)

    # ----- the output folder -----

    def prepare(self):
        outdir.clear("try", self.out, list(WRITES))
        for name in ("shots", "hotsync", "scripts"):
            os.mkdir(os.path.join(self.out, name))

    # ----- the player's places, in the prefix -----

    def _read_record(self):
        try:
            with open(self.record, encoding="utf-8", errors="surrogateescape") as f:
                known = json.load(f)
            return list(known["placed"]), list(known["made"])
        except (OSError, ValueError, KeyError, TypeError):
            return [], []

    def note_placed(self, path, made=()):
        """Notes PATH as placed by this try (and MADE, the empty folders made to hold it),
        before anything is written there."""
        placed, known_made = self._read_record()
        if path is not None and path not in placed:
            placed.append(path)
        known_made += [m for m in made if m not in known_made]
        temp = self.record + ".new"
        with open(temp, "w", encoding="utf-8", errors="surrogateescape") as f:
            json.dump({"placed": placed, "made": known_made}, f)
        os.replace(temp, self.record)

    def make(self, windows, option):
        """make_folder, the folders it makes noted first, so that they go again when empty."""
        prefix = self.session.prefix
        path = playerplace.linux_path(prefix, windows, option)
        missing = []
        here = path
        while not os.path.lexists(here) and here != os.path.dirname(here):
            missing.append(here)
            here = os.path.dirname(here)
        self.note_placed(None, missing)
        return playerplace.make_folder(prefix, windows, option)

    def clear_placed(self):
        """Clears every folder an earlier try, or this one, placed in the prefix and marked
        (one that is not marked, any more, is left as it is), then the folders made to hold
        them, each only when it is empty."""
        placed, made = self._read_record()
        for path in reversed(placed):
            if os.path.isdir(path) and not os.path.islink(path) \
                    and outdir.marked(playerplace.TOOL, path):
                try:
                    playerplace.clear(path)
                except messages.Refused as refused:
                    messages.say(refused.text)
        for path in sorted(made, key=lambda p: -p.count("/")):
            try:
                if not os.path.islink(path):
                    os.rmdir(path)
            except OSError:
                pass
        try:
            os.unlink(self.record)
        except FileNotFoundError:
            pass

    def place(self, report):
        """The product where the player's Windows has it, the HotSync folder and the user's
        folder, on the prefix's C: drive. REPORT: the check of a product folder, whose budget
        names the release's folder that AppName gives, as the installer reads it."""
        prefix = self.session.prefix
        cp = self.codepage
        typical = checkexe.typical_folders(self.tree, cp, where=self.session)
        stale = []
        if self.zip:
            downloads = self.args.product_folder or typical["downloads"]
            folder = self.make(downloads, "--product-folder" if self.args.product_folder
                               else "the download folder")
            zip_name = os.path.basename(self.product)[:-4]
            self.note_placed(os.path.join(folder, zip_name))
            self.placed = playerplace.extract_all(self.product, folder, cp)
        else:
            release = report.zip_folder()
            product_win, _, _ = default_places(typical, release or "")
            if self.args.product_folder:
                product_win = self.args.product_folder
                target = self.make(product_win, "--product-folder")
                self.note_placed(target)
            else:
                if not release:
                    raise messages.Refused(
                        "refused, %s has no spelling for the release's folder that AppName "
                        "gives, so a player's Windows cannot unpack it: give AppName characters "
                        "of that code page, or try it elsewhere with --product-folder"
                        % codepages.describe(cp))
                outer = self.make(parent_windows(product_win), "the download folder")
                self.note_placed(outer)
                target = os.path.join(playerplace.take(outer), release)
            stale = stale_setups(self.product)
            self.placed = playerplace.place_product(self.product, target, stale)
        self.placed_win = playerplace.windows_path(prefix, self.placed)
        playerplace.windows_length(self.placed_win, cp, "the product folder")
        setups = stale_setups(self.placed)
        if self.setup or not setups:
            for name in setups:
                os.unlink(os.path.join(self.placed, name))
            shutil.copyfile(self.setup or self.tree.program("Setup.exe"),
                            os.path.join(self.placed, "Setup.exe"))
            setups = ["Setup.exe"]
        self.exe = self.placed_win.rstrip("\\") + "\\" + setups[0]
        # The HotSync folder holds the simulated libraries; the user's folder, its queues.
        _, self.hotsync_win, self.user_win = default_places(typical, "x")
        if self.args.user_folder:
            self.user_win = self.args.user_folder
        hotsync = playerplace.linux_path(prefix, self.hotsync_win, "the HotSync folder")
        if overlap(self.placed, hotsync):
            raise messages.Refused("refused, --product-folder %s is, holds or lies in the "
                                   "simulated HotSync folder %s: give the product a folder of "
                                   "its own" % (self.placed_win, self.hotsync_win))
        self.hotsync_place = self.make(self.hotsync_win, "the HotSync folder")
        self.note_placed(self.hotsync_place)
        playerplace.take(self.hotsync_place)
        user_place = playerplace.linux_path(prefix, self.user_win, "--user-folder")
        for other, what in ((self.placed, "the product folder %s" % self.placed_win),
                            (self.hotsync_place, "the HotSync folder %s" % self.hotsync_win)):
            inner = other == self.hotsync_place and user_place.startswith(other + "/")
            if overlap(user_place, other) and not inner:
                raise messages.Refused("refused, --user-folder %s is or holds %s, or lies in it: "
                                       "give the user a folder of its own"
                                       % (self.user_win, what))
        playerplace.windows_length(self.user_win, cp, "the user folder")
        self.user_place = self.make(self.user_win, "--user-folder")
        self.note_placed(self.user_place)
        playerplace.take(self.user_place)
        for name in ("InstAide.dll", "UserData.dll"):
            shutil.copyfile(self.tree.program(name), os.path.join(self.hotsync_place, name))
        with open(self.tree.hotsync_ini, encoding="latin-1", newline="") as f:
            text = hotsync_ini(f.read(), self.args.user or "Alice", self.user_win)
        with open(os.path.join(self.hotsync_place, "HotSync.ini"), "wb") as f:
            f.write(text.encode("cp%d" % cp))
        if self.zip:
            self.shown_product = self.placed
            self.say("Release:         %s" % self.product)
        else:
            self.say("Product:         %s" % self.product)
        if self.args.setup:
            self.say("Setup.exe:       %s (given with --setup)" % self.setup)
        elif self.zip:
            self.say("Setup.exe:       %s (the release's own)" % self.exe)
        else:
            self.say("Setup.exe:       %s (%s, the one a release ships)"
                     % (self.tree.program("Setup.exe"), self.tree.origin))
        for name in stale:
            self.say("Not used:        %s/%s (lies in the product folder; the Setup.exe above "
                     "is tried instead)" % (self.product, name))
        how = ""
        if not self.args.product_folder:
            how = " (where Explorer's Extract All puts the release in the player's Downloads)"
        self.say("Placed in:       %s%s" % (self.placed_win, how))
        self.say("HotSync folder:  %s (users Alice: 3 slots, Bob: 1, Carol: none)"
                 % self.hotsync_win)
        self.say("User folder:     %s (%s's)" % (self.user_win, self.args.user or "Alice"))
        self.say("Screenshots:     %s" % self.shots)
        self.say()

    def keep_hotsync(self):
        """What the author may look at afterwards: the HotSync folder's HotSync.ini and call
        log, in OUT/hotsync."""
        for name in ("HotSync.ini", "calls.log"):
            path = os.path.join(self.hotsync_place or "", name)
            if self.hotsync_place and os.path.isfile(path):
                shutil.copyfile(path, os.path.join(self.hotsync, name))

    # ----- Wine -----

    def reg(self, *words, timeout=60):
        return self.session.command(["wine", "reg"] + list(words), timeout=timeout).returncode

    def remember(self, key, name, stem):
        """A value of the caller's prefix as it was: its key exported, or None when the value
        was not there (it is then deleted at the end)."""
        saved = os.path.join(self.scripts, stem + ".reg")
        if self.reg("query", key, "/v", name) == 0 and \
                self.reg("export", key, wine.winpath(saved), "/y") == 0:
            return key, name, saved
        return key, name, None

    def restore(self, saved, timeout):
        for key, name, path in saved:
            self.reg("delete", key, "/v", name, "/f", timeout=timeout)
            if path:
                self.reg("import", wine.winpath(path), timeout=timeout)

    def drive(self, name, steps):
        """Runs the driver on STEPS (saved as scripts/NAME.cmds, in the player's code page,
        which the driver hands to Windows as they are); its report (scripts/NAME.out) as
        lines, and its exit status (None when it had to be ended)."""
        cmds = os.path.join(self.scripts, name + ".cmds")
        try:
            data = "".join(step + "\n" for step in steps).encode("cp%d" % self.codepage)
        except UnicodeEncodeError as error:
            raise messages.Refused("refused, %s cannot spell \"%s\" of the driver's step %s"
                                   % (codepages.describe(self.codepage),
                                      error.object[error.start:error.end],
                                      error.object[:error.end].split("\n")[-1]))
        with open(cmds, "wb") as f:
            f.write(data)
        done = self.session.command(["wine", self.tree.program("uidrive.exe"),
                                     "scripts\\%s.cmds" % name], cwd=self.out,
                                    timeout=DRIVER_SECONDS, stdout=subprocess.PIPE)
        data = (done.stdout or b"").replace(b"\r", b"")
        with open(os.path.join(self.scripts, name + ".out"), "wb") as f:
            f.write(data)
        report = reports.lines(data)
        if self.cp is None:
            self.cp = reports.codepage(report)
        return report, done.returncode

    def driver_lines(self, name, report):
        if self.verbosity < 2:
            return []
        return (["  driver report (%s):" % os.path.join(self.scripts, name + ".out")]
                + ["    " + reports.decode(self.cp, line) for line in report])

    # ----- the dialogs -----

    def probe(self):
        """What the options dialog offers: its controls (for the user picked) and the user."""
        user = self.args.user
        steps = ["timeout 20", 'launch "%s"' % self.exe, "wait-any", "print-controls",
                 "print-bytes %d" % SLOT_MESSAGE, "shot %s\\00-start.bmp" % self.shots_win,
                 "print-list %d" % USER_LIST]
        if user:
            steps += ["select %s" % user, "print-controls", "print-bytes %d" % SLOT_MESSAGE]
        steps += ["click 2", "wait-gone", "expect-exit 0"]
        self.step("opening the options dialog...")
        report, _ = self.drive("probe", steps)
        return report

    def did_not_open(self, report):
        lines = ["try: the installer did not open its options dialog; it showed:"]
        lines += reports.what_it_showed(report, self.cp)
        bmp = os.path.join(self.shots, "00-start.bmp")
        if os.path.isfile(bmp) and convert(bmp):
            lines.append("  screenshot: 00-start.png")
        lines += self.driver_lines("probe", report)
        lines += ["", summary(0, 0)]
        self.show(lines)
        return messages.FAILED

    def one_run(self, n, total, mode, dest, user, controls):
        """One session of the installer, from its options dialog to its result: whether it
        ended in success."""
        name = run_name(n, mode, dest)
        options, result = name + "-options", name + "-result"
        background = (reports.label_of(controls, BACKGROUND, self.cp),
                      not self.args.no_background)
        character = (reports.label_of(controls, CHARACTER, self.cp),
                     not self.args.no_character)
        label = reports.label_of(controls, DEST_IDS[dest], self.cp) if dest else None
        block = ["== run %d: %s" % (n, choices(mode, user, label, background, character))]
        steps = ["timeout 20", 'launch "%s"' % self.exe, "wait-window %s" % TITLE,
                 "select %s" % user]
        self.step("run %d of %d: %s%s..." % (n, total, mode, ", " + dest if dest else ""))
        try:
            if mode == "install":
                if not dest or not reports.offered(controls, DEST_IDS[dest]):
                    report, _ = self.drive(name, steps + [
                        "shot %s\\%s.bmp" % (self.shots_win, options), "click 2", "wait-gone",
                        "expect-exit 0"])
                    slot = reports.static_text(controls, SLOT_MESSAGE, self.cp)
                    block.append(not_possible(user, label, slot))
                    block.append("  screenshot: %s.png" % options)
                    block += self.driver_lines(name, report)
                    block.append("")
                    self.show(block)
                    return False
                ident = DEST_IDS[dest]
                steps += ["click %d" % ident, "check %d %d" % (BACKGROUND, background[1]),
                          "check %d %d" % (CHARACTER, character[1]),
                          "expect-checked %d 1" % ident,
                          "expect-checked %d %d" % (BACKGROUND, background[1]),
                          "expect-checked %d %d" % (CHARACTER, character[1]),
                          "shot %s\\%s.bmp" % (self.shots_win, options), "click 1"]
            else:
                steps += ["shot %s\\%s.bmp" % (self.shots_win, options), "click %d" % UNINSTALL]
            steps += ["wait-gone", "wait-window %s" % TITLE, "print-bytes %d" % HEADER,
                      "print-bytes %d" % MESSAGE, "shot %s\\%s.bmp" % (self.shots_win, result),
                      "click 1", "wait-gone", "expect-exit 0"]
            report, status = self.drive(name, steps)
        except messages.Interrupted:
            block.append("  interrupted: the run was cut short, so it tells nothing of the "
                         "product")
            if self.verbosity >= 1:
                self.show(block)
            raise
        header = reports.text_of(report, HEADER)
        message = reports.text_of(report, MESSAGE)
        if header is not None and message is not None:
            block += result_lines(header, message)
            named = that_is(message, self.placed_win, self.shown_product)
            if named:
                block.append(named)
            code = resultcodes.shown_code(message)
            if code is not None:
                block.append(resultcodes.meaning(code))
        block += ["  " + line for line in reports.failures(report, self.cp)]
        if status is None:
            block.append("  FAIL: the driver did not end within %d s; it was ended"
                         % DRIVER_SECONDS)
        shown = [shot + ".png" for shot in (options, result)
                 if os.path.isfile(os.path.join(self.shots, shot + ".bmp"))]
        block.append("  screenshots: %s" % (" ".join(shown) or "(none)"))
        block += self.queues(user, name)
        block += self.driver_lines(name, report)
        block.append("")
        ok = succeeded(status, header)
        if ok and self.verbosity < 1:
            return True
        self.show(block)
        return ok

    def queues(self, user, name):
        """The user's queue folders as a tree, and a copy of them in OUT/hotsync/NAME."""
        copy = os.path.join(self.hotsync, name)
        try:
            copy_product(self.user_place, copy, {outdir.MARKER})
        except OSError as error:
            messages.say("cannot copy the queue folders to %s: %s" % (copy, error.strerror))
        return (["  queue folders of %s (%s):" % (user, self.user_win)]
                + queue_lines(copy))

    def check(self, folder):
        self.step("checking the product...")
        return checkexe.run(self.tree, folder, checkexe.find_setup_ini(folder), [],
                            where=self.session, codepage=self.codepage)

    def runs(self):
        """Everything inside the Wine session: the values the installer reads, the probe and
        the runs. The exit code."""
        # What an earlier try left placed (one killed outright) goes first, now that nothing
        # of it runs in the prefix any more.
        self.clear_placed()
        # A product folder is checked where it lies, before it is placed: its report names the
        # release's folder. A release is checked as it was unpacked.
        report = None if self.zip else self.check(self.product)
        self.step("placing the product...")
        self.place(report)
        if self.zip:
            report = self.check(self.placed)
        budget = report.budget()
        if budget:
            self.say(budget.decode("ascii", "replace"))
            self.say()
        for key, name, data in ((CORE[0], CORE[1], self.hotsync_win),
                                (PREFERENCES[0], PREFERENCES[1], "Alice")):
            if self.reg("add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f") != 0:
                raise messages.CannotRun("Wine could not write %s in the prefix %s"
                                         % (name, self.session.prefix))
        probe = self.probe()
        if not reports.has_control(probe, USER_LIST):
            return self.did_not_open(probe)
        # The runs take their own pictures of the options dialog.
        start = os.path.join(self.shots, "00-start.bmp")
        if os.path.isfile(start):
            os.unlink(start)
        user = pick_user(self.args.user, probe, self.cp)
        controls = reports.last_controls(probe)
        if self.verbosity >= 2:
            self.show(self.driver_lines("probe", probe) + [""])
        dests = destinations(self.args.dest, controls)
        todo = plan(dests)
        ok = 0
        for n, (mode, dest) in enumerate(todo, 1):
            if self.one_run(n, len(todo), mode, dest, user, controls):
                ok += 1
        self.step("converting the screenshots...")
        for name in sorted(os.listdir(self.shots)):
            if name.endswith(".bmp"):
                convert(os.path.join(self.shots, name))
        messages.progress.clear()
        messages.result(summary(len(todo), ok))
        return messages.SUCCESS if ok == len(todo) else messages.FAILED


def convert(bmp):
    """A screenshot as PNG, the BMP removed; False when ImageMagick could not."""
    png = bmp[:-4] + ".png"
    if procs.run(["convert", bmp, png], timeout=60).returncode != 0:
        return False
    os.unlink(bmp)
    return True


def _paths(args, tree):
    """The product folder or release zip, the Setup.exe to try (None: the one a release ships,
    or the release's own) and the output folder the caller named (None: the default), from
    the caller's words. Refused (exit 2) for a folder or file that is not there, a product
    without Setup.ini, and an output folder inside the product."""
    if args.sample and args.product:
        raise messages.Refused("give a product folder or --sample, not both")
    if not args.sample and not args.product:
        raise messages.Refused("no product folder given")
    given = tree.sample if args.sample else args.product
    if is_release_zip(given):
        product = os.path.realpath(given)
    else:
        if not os.path.isdir(given):
            raise messages.Refused(messages.no_product_folder(given))
        product = os.path.realpath(given)
        if checkexe.find_setup_ini(product) is None:
            raise messages.Refused(messages.no_setup_ini(product))
    out = args.out or tree.environ.get("QUEMBOS_TRY_OUT") or None
    if out and not is_release_zip(product):
        inside(outdir.resolve(out), product)
    setup = None
    if args.setup:
        if not os.path.isfile(args.setup):
            raise messages.Refused("no such file: %s" % args.setup)
        setup = os.path.realpath(args.setup)
    return product, setup, out


def inside(folder, product):
    if folder.startswith(product.rstrip("/") + "/"):
        raise messages.Refused("the output folder %s lies inside the product folder %s"
                               % (folder, product))


def run(args, tree):
    product, setup, given = _paths(args, tree)
    wine.require(*PROGRAMS)
    tree.need(*(["InstAide.dll", "UserData.dll", "uidrive.exe", "check.exe"]
                + ([] if setup or is_release_zip(product) else ["Setup.exe"])))
    # Before anything is written: the cache holds the prefix's lock, whatever prefix is used.
    cache = tree.cache()
    adopt = ()
    protected = tree.protected()
    if not is_release_zip(product):
        protected = protected + [("the product folder", product)]
    if not given:
        given = os.path.join(cache, "try")
        adopt = WRITES + (LOCK_NAME,)
        if not is_release_zip(product):
            inside(outdir.resolve(given), product)
    out = outdir.take("try", given, protected, adopt=adopt)
    caller = tree.environ.get("WINEPREFIX")
    with locks.Lock(os.path.join(out, LOCK_NAME),
                    "another quembos try in the output folder %s" % out):
        one = Try(args, tree, product, setup, out)
        try:
            one.prepare()
        except OSError as error:
            raise messages.CannotRun("cannot write in the output folder %s: %s"
                                     % (out, error.strerror or error))
        prefix = os.path.abspath(caller) if caller else os.path.join(cache, wine.OWN_NAME)
        with locks.Lock(prefix_lock_path(cache, prefix), "another quembos try"):
            if caller:
                prefix = wine.caller_prefix(caller)
            else:
                prefix = wine.own_prefix(cache)
            one.record = placed_record_path(cache, prefix)
            one.step("starting Xvfb and Wine...")
            with xvfb.start() as display:
                environ = dict(os.environ)
                environ["DISPLAY"] = display.name
                with wine.Session(prefix, own=not caller, persistent=True, base_env=environ,
                                  locale_env=codepages.environment(args.codepage, cache)
                                  ) as session:
                    one.session = session
                    saved = []
                    try:
                        if caller:
                            saved = [one.remember(*CORE), one.remember(*PREFERENCES)]
                        return one.runs()
                    except messages.Interrupted:
                        procs.end_all()
                        one.restore(saved, timeout=2)
                        saved = []
                        raise
                    except OSError as error:
                        # A full disk, a product file that cannot be read: nothing the
                        # product did.
                        raise messages.CannotRun(
                            "cannot place the product in the Wine prefix %s: %s%s"
                            % (prefix, error.strerror or error,
                               " (%s)" % error.filename if error.filename else ""))
                    finally:
                        one.restore(saved, timeout=60)
                        procs.end_all()
                        try:
                            one.keep_hotsync()
                        except OSError as error:
                            messages.say("cannot copy the HotSync folder's files to %s: %s"
                                         % (one.hotsync, error.strerror))
                        one.clear_placed()
