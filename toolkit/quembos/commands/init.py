"""quembos init: a first Setup.ini drafted from the files a product folder holds.

Every name written must be one the installer takes as it is: the draft has to pass
"quembos check DIR --strict" without an edit, so anything that would give the check an error or
a warning is left out and said. Setup.ini is written beside the files under a temporary name
and then linked into place, so that an interrupt or a full disk never leaves half a Setup.ini,
and one that appeared meanwhile is never overwritten.
"""
import errno
import os
import stat
import sys

from .. import cli, messages, releasefiles

NAME = "init"
SUMMARY = "write a first Setup.ini for the files laid out in a folder"
DESCRIPTION = """\
Drafts DIR/Setup.ini from the files DIR holds, as a start for the product's author: one entry
per group of files, the optional components Background and Character when DIR has folders of
exactly those names (otherwise as comments that say how to add them), and InstallPath, Welcome
and AppName from DIR's name. It prints what it decided and why, one line per entry, and one
line per file it left out with the reason; then check the draft with
"quembos check DIR --strict", which passes on every draft init writes.

How the files are grouped:

- .prc, .pdb and .pqa files (any letter case) at the top level: one PALM entry, Core
  (HotSync's own install takes them to the handheld);
- other files at the top level: one VFS entry, Main, with Folder=\\;
- top-level Lo-res and Hi-res folders: Core-res (PALM) and Main-res (VFS, Folder=\\), each
  with Resolution_Dependent=true, from the Lo-res files that have a Hi-res partner;
- each other folder: a VFS entry with Folder= its name, named after it (blanks and what the
  Files list cannot hold removed); a folder holding Lo-res (and Hi-res) folders gets
  Resolution_Dependent=true and its Lo-res file names;
- a folder named exactly Background or Character: that optional component.

Left out, each named with the reason: a file with a blank in its name, a name the installer
refuses (a device name such as con.bin, a colon, a trailing dot or blank), names that differ
only in letter case, hidden files and editor backups, Setup.exe and Setup.ini themselves, files
nested deeper than these rules take, a Lo-res file without its Hi-res partner or the reverse,
a name code page 1252 cannot hold, a path that would not fit in 259 characters for a player
(the product in C:\\Users\\<user>\\Downloads\\<AppName>\\<AppName>, a HotSync user folder in
C:\\Program Files (x86)\\HotSync), and entries past the 259 characters of Files.

Names: AppName is DIR's name without what a file name cannot hold (so that a release's folder
bears it as it is), cut to 40 characters; InstallPath is DIR's name made so too, cut only where
a queued copy's path would not fit otherwise; Welcome is "Welcome to <AppName>". Where DIR's
name gives none, the product is called Product. Entry names are folder names without blanks
and what the Files list cannot hold, at most 32 characters, a number added where two would be
the same.

What it writes: DIR/Setup.ini only, in code page 1252 with CR LF line ends, the code page of
Western European and American Windows. A product for another code page (Japanese, say) is
written by hand. It never overwrites a Setup.ini: one that exists already (in any letter case)
is refused. Interrupted, it leaves DIR as it was."""
ENVIRONMENT = []
EXIT_STATUS = [
    ("0", "Setup.ini written"),
    ("1", "nothing to install: DIR holds no file the rules take (nothing written)"),
    ("2", "bad usage, DIR not a folder, or DIR holds a Setup.ini already (nothing written)"),
    ("3", "init could not run: a folder it cannot read, a file it cannot write (nothing "
          "written)"),
]
EXAMPLES = [("quembos init ~/games/quembos", "draft ~/games/quembos/Setup.ini")]
VERBOSITY = dict(quiet="print only the line that says what was written",
                 verbose="print every line, as the default does: init has no more to say")


def add_arguments(parser):
    parser.add_argument("folder", nargs="?", metavar="DIR", help="the product folder")


def run(args, layout):
    for stream in (sys.stdout, sys.stderr):
        # A name that is not UTF-8 on disk is shown escaped, never a crash.
        try:
            stream.reconfigure(errors="backslashreplace")
        except (AttributeError, ValueError):
            pass
    if not args.folder:
        raise cli.UsageError(args.parser, "no product folder given")
    return init(args.folder, quiet=args.verbosity == 0)


def init(top, quiet=False):
    """Drafts TOP/Setup.ini and says what it decided (with QUIET only what it wrote); the
    exit code."""
    if not os.path.isdir(top):
        raise messages.Refused(messages.no_product_folder(top))
    target = os.path.join(top, "Setup.ini")
    try:
        existing = [n for n in os.listdir(top) if fold(n) == fold("Setup.ini")]
    except OSError as error:
        raise messages.CannotRun("cannot read the folder %s: %s" % (top, error.strerror))
    if existing:
        raise messages.Refused("refused, %s already holds %s: init never overwrites one"
                               % (top, existing[0]))

    d, entries = draft(top)
    app_name, install_path, product_lines = product_names(top)
    install_path, cut_lines = fit_paths(d, entries, top, app_name, install_path)
    product_lines += cut_lines
    entries = fit_lists(d, entries)
    if not entries:
        for line in [] if quiet else d.left:
            messages.result(line)
        raise messages.Failed("nothing to install in %s: no file init's rules take%s; nothing "
                              "written" % (top, " (%d left out%s)" % (len(d.left), "" if quiet
                                                                      else " above")
                                           if d.left else ""))

    welcome = "Welcome to %s" % app_name
    product_lines.insert(0, "product: from the folder's name %s: InstallPath=%s, AppName=%s "
                         "(in [%s], its release folder %s), Welcome=%s"
                         % (shown([os.path.basename(os.path.abspath(top))]), install_path,
                            app_name, APP_SECTION, releasefiles.folder_name(app_name), welcome))
    text, entry_lines = render(entries, install_path, app_name, welcome)
    put_in_place(target, ("\r\n".join(text) + "\r\n").encode("cp1252"))
    for line in [] if quiet else product_lines + entry_lines + d.notes + d.left:
        messages.result(line)
    count = sum(len(e.files) for e in entries)
    messages.result("wrote: %s (%d entr%s, %s); check it: quembos check %s --strict"
                    % (target, len(entries), "y" if len(entries) == 1 else "ies",
                       file_count(count), top))
    return messages.SUCCESS


def put_in_place(target, data):
    """Writes DATA to TARGET, which must not exist: to a temporary file beside it first, then
    linked into place, which fails rather than replace a file that appeared meanwhile. Where the
    file system has no links (a FAT memory card, say), renamed after a last look. The temporary
    file goes in every case, an interrupt included."""
    folder = os.path.dirname(target) or "."
    temp = os.path.join(folder, ".%s.quembos-init-%d" % (os.path.basename(target), os.getpid()))
    appeared = messages.Refused("refused, %s appeared while init ran: init never overwrites one"
                                % target)
    try:
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    except OSError as error:
        raise messages.CannotRun("cannot write %s: %s" % (target, error.strerror))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        try:
            os.link(temp, target)
        except FileExistsError:
            raise appeared
        except OSError as error:
            if error.errno not in NO_LINKS:
                raise
            if os.path.lexists(target):
                raise appeared
            os.rename(temp, target)
    except OSError as error:
        raise messages.CannotRun("cannot write %s: %s" % (target, error.strerror))
    finally:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass


# What link(2) answers on a file system that has no hard links.
NO_LINKS = (errno.EPERM, errno.ENOTSUP, errno.EOPNOTSUPP, errno.EMLINK, errno.ENOSYS)


MAIN_SECTION = "QuembosInstaller"
APP_SECTION = "QuemboInstaller"
PALM_EXTENSIONS = (".prc", ".pdb", ".pqa")
LO_RES, HI_RES = "Lo-res", "Hi-res"
OPTIONAL = {"Background": "Background Audio (300 KB)", "Character": "Character Audio (4.6 MB)"}
# The fixed entries: the top level's files, and those of its Lo-res and Hi-res folders.
CORE, CORE_RES, MAIN, MAIN_RES = "Core", "Core-res", "Main", "Main-res"

PATH_LIMIT = 259          # every path the installer joins, and the Files value
SOURCE_LIMIT = 16383      # what the installer reads of a Source value
# Where a player's copy lies: Setup.exe run from a download unpacked into a folder of its own
# name, and the queue of a HotSync user with a long name in a 64-bit Windows' program folder.
PLAYER_DOWNLOADS = "C:\\Users\\Abcdefghijklmnopqrst\\Downloads"
PLAYER_USER_FOLDER = "C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst"
LONGEST_QUEUE = "Tapwave Install\\Slot-Internal"
APP_NAME_LIMIT = 40       # the release folder's name, twice in every source path
ENTRY_NAME_LIMIT = 32
INSTALL_PATH_FLOOR = 8    # shorter than this, a file is left out rather than the path cut

DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}
BACKUP_ENDINGS = ("~", ".bak", ".swp", ".swo")
WINDOWS_HIDDEN = {"THUMBS.DB", "DESKTOP.INI"}


def fold(name):
    """A name as the file system compares it: letter case aside, each character on its own
    (Python's upper() of "ß" is two letters, Windows keeps it as one)."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)


def cp1252(name):
    """The name's bytes in code page 1252, or None when the code page cannot hold it."""
    try:
        return name.encode("cp1252")
    except UnicodeError:
        return None


def looks_utf8(data):
    """True when bytes of code page 1252 also form a UTF-8 sequence of two or more bytes: the
    check takes such a value for text saved as UTF-8 and warns."""
    for i, lead in enumerate(data):
        n = 2 if 0xC2 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF else 4 if 0xF0 <= lead <= 0xF4 else 0
        if n and len(data) - i >= n:
            try:
                data[i:i + n].decode("utf-8")
                return True
            except UnicodeError:
                pass
    return False


def device_name(name):
    base = name.split(".", 1)[0].rstrip(" ")
    upper = base.upper()
    if upper in DEVICES:
        return True
    return len(base) == 4 and upper[:3] in ("COM", "LPT") and base[3] in "0123456789\u00b9\u00b2\u00b3"


def name_problem(name, folder):
    """Why the installer (or the check, or the profile reader) would not take this name as it
    stands on Linux, or None."""
    if any(0xDC80 <= ord(c) <= 0xDCFF for c in name):
        return "its name is not UTF-8, so its spelling in code page 1252 is unknown"
    if cp1252(name) is None:
        odd = "".join(dict.fromkeys(c for c in name if cp1252(c) is None))
        return ("code page 1252, which Setup.ini is written in, cannot hold its name (%s); a "
                "product for another code page is written by hand" % odd)
    for c in name:
        if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0:
            return "its name holds a control character, which Windows refuses"
    if ":" in name:
        return "its name holds a colon, which Windows reads as a drive or a stream"
    for c in '<>"|?*':
        if c in name:
            return "its name holds %s, which Windows refuses in a name" % c
    if "\\" in name:
        return "its name holds a backslash, which Windows reads as a folder separator"
    if device_name(name):
        return "Windows takes its name for the device %s" % name.split(".", 1)[0].rstrip(" ").upper()
    if name.endswith(".") or name.endswith(" "):
        return ("its name ends with a %s, which Windows drops, so the installer would not find it"
                % ("dot" if name.endswith(".") else "blank"))
    if name.startswith(" "):
        return "its name starts with a blank, which the reader of Setup.ini drops"
    if name[0] in "'\"" or name[-1] in "'\"":
        return "its name starts or ends with a quote, which the reader of Setup.ini may take away"
    if name == "%%":
        return "the installer reads a value of %% as no value"
    if not folder and " " in name:
        return ("its name holds a blank, and names in Source are separated by blanks: rename it "
                "(%s) to install it" % name.replace(" ", "_"))
    if looks_utf8(cp1252(name)):
        return ("its name in code page 1252 reads as UTF-8 too, which the check warns about as "
                "text saved in the wrong code page")
    return None


def hidden_or_backup(name, folder):
    if name.startswith("."):
        return "a hidden %s" % ("folder" if folder else "file")
    if folder:
        return None
    if name.endswith(BACKUP_ENDINGS) or (name.startswith("#") and name.endswith("#")):
        return "an editor's backup"
    if fold(name) in WINDOWS_HIDDEN:
        return "a file Windows keeps hidden"
    return None


def shown(parts):
    return '"%s"' % "/".join(parts)


def count_files(path):
    n = 0
    for _, _, files in os.walk(path):
        n += len(files)
    return n


class Draft:
    def __init__(self, top):
        self.top = top
        self.real_top = os.path.realpath(top)
        self.left = []    # lines: a file or folder left out, and why
        self.notes = []   # lines: files kept that need a word
        self.seen = {self.real_top}  # the folders walked, so that a link cannot loop

    def leave(self, parts, reason):
        self.left.append("left out: %s: %s" % (shown(parts), reason))

    def listing(self, parts):
        """The files and folders of a folder that pass on their names: two lists of names,
        each sorted. Everything else is told as left out."""
        path = os.path.join(self.top, *parts)
        try:
            names = sorted(os.listdir(path), key=lambda n: (fold(n), n))
        except OSError as error:
            raise messages.CannotRun("cannot read the folder %s: %s" % (path, error.strerror))
        kept = []
        for name in names:
            full = os.path.join(path, name)
            try:
                mode = os.stat(full).st_mode
            except OSError:
                self.leave(parts + [name], "a link to nothing")
                continue
            is_dir = stat.S_ISDIR(mode)
            if not is_dir and not stat.S_ISREG(mode):
                self.leave(parts + [name], "not a regular file")
                continue
            if os.path.islink(full):
                real = os.path.realpath(full)
                if os.path.commonpath([self.real_top, real]) != self.real_top:
                    self.leave(parts + [name], "a link to outside the product folder; a release "
                               "takes only what lies inside it")
                    continue
            reason = hidden_or_backup(name, is_dir)
            if reason is None:
                problem = name_problem(name, is_dir)
                if problem:
                    reason = problem
            if reason is not None:
                if is_dir:
                    self.leave(parts + [name + "/"], "%s (%s in it)" % (reason, file_count(count_files(full))))
                else:
                    self.leave(parts + [name], reason)
                continue
            kept.append((name, is_dir))
        # Windows and the queue tell names apart neither by letter case, Linux does.
        groups = {}
        for name, is_dir in kept:
            groups.setdefault(fold(name), []).append(name)
        files, folders = [], []
        for name, is_dir in kept:
            same = groups[fold(name)]
            if len(same) > 1:
                others = ", ".join(n for n in same if n != name)
                what = name + "/" if is_dir else name
                self.leave(parts + [what], "differs from %s only in letter case, which Linux "
                           "allows and Windows and the queue do not; rename one" % others)
                continue
            (folders if is_dir else files).append(name)
        return files, folders

    def deeper(self, parts):
        """Every file below a folder that no rule takes, each on a line of its own."""
        real = os.path.realpath(os.path.join(self.top, *parts))
        if real in self.seen:
            # A link to a folder walked already (back up the tree, say): its files are told
            # where they were met first.
            self.leave(parts + [""], "a link to a folder walked already, whose files are told "
                       "there")
            return
        self.seen.add(real)
        files, folders = self.listing(parts)
        for name in files:
            self.leave(parts + [name], "nested deeper than init's rules take (a folder's own "
                       "files, or those of its Lo-res and Hi-res folders)")
        for name in folders:
            self.deeper(parts + [name])

    def pairs(self, parts, lo, hi):
        """The Lo-res file names that have a Hi-res partner of exactly their spelling."""
        lo_files, hi_files = [], []
        if lo:
            lo_files, lo_folders = self.listing(parts + [lo])
            for name in lo_folders:
                self.deeper(parts + [lo, name])
        if hi:
            hi_files, hi_folders = self.listing(parts + [hi])
            for name in hi_folders:
                self.deeper(parts + [hi, name])
        hi_set = set(hi_files)
        lo_set = set(lo_files)
        hi_folded = {fold(n): n for n in hi_files}
        lo_folded = {fold(n): n for n in lo_files}
        kept = []
        for name in lo_files:
            if name in hi_set:
                kept.append(name)
                continue
            spelt = hi_folded.get(fold(name))
            self.leave(parts + [lo, name],
                       "no Hi-res partner%s; listed, it would give the check's warning \"Hi-res "
                       "file missing, HotSync Manager refuses it (-513) in a high-resolution "
                       "install, which the options dialog never asks for\": add %s to install it"
                       % (" (%s is spelt %s)" % ("/".join(parts + [hi or HI_RES, name]), spelt)
                          if spelt else "", "/".join(parts + [hi or HI_RES, name])))
        for name in hi_files:
            if name in lo_set:
                continue
            spelt = lo_folded.get(fold(name))
            self.leave(parts + [hi, name],
                       "no Lo-res partner%s; listed, every install would stop with -513 at the "
                       "missing Lo-res file: add %s to install it"
                       % (" (%s is spelt %s)" % ("/".join(parts + [lo or LO_RES, name]), spelt)
                          if spelt else "", "/".join(parts + [lo or LO_RES, name])))
        return kept


def resolution_folders(folders):
    lo = next((f for f in folders if fold(f) == fold(LO_RES)), None)
    hi = next((f for f in folders if fold(f) == fold(HI_RES)), None)
    return lo, hi


def is_palm(name):
    return name.lower().endswith(PALM_EXTENSIONS)


def clean_title(name):
    """A folder's name as the product's name and folder on the card: what a name, the profile
    reader and a release folder's name take (releasefiles.folder_name leaves it as it is)."""
    text = "".join(c for c in name if cp1252(c) is not None and ord(c) >= 0x20
                   and not 0x7F <= ord(c) < 0xA0 and c not in '<>:"/\\|?*')
    if looks_utf8(cp1252(text)):
        text = "".join(c for c in text if ord(c) < 0x80)
    text = " ".join(text.split())
    text = text.strip(" .'")
    if device_name(text):
        text += "_"
    if not text or text == "%%":
        return None
    return text


def cut_title(text, limit):
    """The text cut to at most limit characters, at the end of a word when that keeps more
    than half of it."""
    if len(text) > limit and text[limit] != " ":
        words = text[:limit].rsplit(" ", 1)
        if len(words) == 2 and len(words[0]) > limit // 2:
            return words[0].rstrip(" .'")
    return text[:limit].rstrip(" .'")


def file_count(n):
    return "%d file%s" % (n, "" if n == 1 else "s")


def entry_name(folder):
    """A folder's name as an entry's: nothing the Files list or a section header cannot hold.
    Returns the name and, when it is not the folder's, what was taken out."""
    name = "".join(c for c in folder if not c.isspace() and ord(c) >= 0x20
                   and c not in '[]"\'')
    what = "blanks and what the Files list cannot hold"
    # The blanks taken out may have joined two letters into what reads as UTF-8 in Files.
    if looks_utf8(cp1252(name)):
        name = "".join(c for c in name if ord(c) < 0x80)
        what += ", and its letters beyond ASCII, which would read as UTF-8 there"
    if len(name) > ENTRY_NAME_LIMIT:
        name = name[:ENTRY_NAME_LIMIT]
        what += ", cut to %d characters" % ENTRY_NAME_LIMIT
    if not name:
        return "Folder", "the folder's name less %s leaves nothing, so Folder" % what
    return name, None if name == folder else "the entry's name is the folder's without %s" % what


def unique(name, taken):
    if fold(name) not in taken:
        return name
    n = 2
    while True:
        suffix = str(n)
        candidate = name[:ENTRY_NAME_LIMIT - len(suffix)] + suffix
        if fold(candidate) not in taken:
            return candidate
        n += 1


class Entry:
    def __init__(self, name, target, folder, files, why, lo=None):
        self.name = name
        self.target = target      # "PALM" or "VFS"
        self.folder = folder      # None for PALM, "\\" for the top level, else a folder's name
        self.lo = lo              # the Lo-res folder's name on disk, for a resolution-dependent one
        self.dependent = lo is not None
        self.files = files
        self.why = why

    def _parts(self, name, lo):
        parts = [self.folder] if self.folder not in (None, "\\") else []
        return parts + ([lo] if self.dependent else []) + [name]

    def composed(self, name):
        """The name as the installer composes it below Setup.ini's folder."""
        return self._parts(name, LO_RES)

    def shown(self, name):
        """The file's path on disk, relative to the product folder."""
        return self._parts(name, self.lo)


def draft(top):
    """The entries the folder's files make, in the order of Files, and the Draft that holds
    the lines told of them."""
    d = Draft(top)
    files, folders = d.listing([])
    core, main = [], []
    for name in files:
        if fold(name) == fold("Setup.exe"):
            d.leave([name], "the installer itself, which a release ships beside Setup.ini")
        elif is_palm(name):
            core.append(name)
        else:
            main.append(name)
    lo, hi = resolution_folders(folders)
    entries = []
    if core:
        entries.append(Entry(CORE, "PALM", None, core,
                             "PALM: the top level's handheld applications and databases (.prc, "
                             ".pdb, .pqa), which HotSync's own install takes"))
    core_res, main_res = [], []
    if lo or hi:
        for name in d.pairs([], lo, hi):
            (core_res if is_palm(name) else main_res).append(name)
    # A file of the Lo-res folder lands on the same queued name as a top-level one.
    for res, flat in ((core_res, core), (main_res, main + [f for f in folders if f not in (lo, hi)])):
        flat_folded = {fold(n): n for n in flat}
        for name in list(res):
            if fold(name) in flat_folded:
                res.remove(name)
                for sub in (lo, hi):
                    d.leave([sub, name], "queued under the same name as the top level's %s, "
                            "which HotSync Manager refuses (-512); rename one" % flat_folded[fold(name)])
    if core_res:
        entries.append(Entry(CORE_RES, "PALM", None, core_res,
                             "PALM, Resolution_Dependent=true: the handheld files of the top "
                             "level's Lo-res and Hi-res folders", lo))
    if main:
        entries.append(Entry(MAIN, "VFS", "\\", main,
                             "VFS, Folder=\\: the top level's files that are not handheld "
                             "databases, into InstallPath itself"))
    if main_res:
        entries.append(Entry(MAIN_RES, "VFS", "\\", main_res,
                             "VFS, Folder=\\, Resolution_Dependent=true: the other files of the "
                             "top level's Lo-res and Hi-res folders, into InstallPath itself", lo))

    taken = {fold(MAIN_SECTION), fold(APP_SECTION)} | {fold(e.name) for e in entries}
    taken |= {fold(o) for o in OPTIONAL}
    subs = []
    for folder in sorted((f for f in folders if f not in (lo, hi)), key=lambda f: (fold(f), f)):
        sub_files, sub_folders = d.listing([folder])
        sub_lo, sub_hi = resolution_folders(sub_folders)
        for name in sub_folders:
            if name not in (sub_lo, sub_hi):
                d.deeper([folder, name])
        dependent = bool(sub_lo or sub_hi)
        if dependent:
            for name in sub_files:
                d.leave([folder, name], "beside the folder's Lo-res and Hi-res folders: a "
                        "resolution-dependent entry reads only the files in them")
            chosen = d.pairs([folder], sub_lo, sub_hi)
        else:
            chosen = sub_files
        if not chosen:
            d.leave([folder + "/"], "no file to install in it, so no entry")
            continue
        for name in chosen:
            if is_palm(name):
                d.notes.append("note: %s stays in the VFS entry of its folder: HotSync's own "
                               "install would not take it from there (only from the top level "
                               "or its Lo-res and Hi-res folders); it is copied to the card as a "
                               "file" % shown([folder] + ([sub_lo] if dependent else []) + [name]))
        subs.append((folder, sub_lo if dependent else None, chosen))
    for folder, sub_lo, chosen in subs:
        dependent = sub_lo is not None
        if folder in OPTIONAL:
            name = folder
            why = ("VFS, Folder=%s%s: the optional component %s, installed only while \"%s\" "
                   "stays checked" % (folder, ", Resolution_Dependent=true" if dependent else "",
                                      folder, OPTIONAL[folder]))
        else:
            plain, made = entry_name(folder)
            name = unique(plain, taken)
            why = "VFS, Folder=%s%s: the files of folder %s" % (
                folder, ", Resolution_Dependent=true" if dependent else "", shown([folder]))
            if dependent:
                why += ", its Lo-res ones with a Hi-res partner"
            if made:
                why += "; " + made
            if name != plain:
                why += "; %s is %s, so %s" % (
                    plain, "an optional component's name, which only a folder named exactly so "
                    "becomes" if fold(plain) in {fold(o) for o in OPTIONAL} else "another section's name",
                    name)
        taken.add(fold(name))
        entries.append(Entry(name, "VFS", folder, chosen, why, sub_lo))
    # The optional components last, Background before Character.
    entries.sort(key=lambda e: ([*OPTIONAL].index(e.name) + 1) if e.name in OPTIONAL else 0)
    return d, entries


def product_names(top):
    """AppName and InstallPath from the folder's name, and the lines that say what was made
    of a name that did not serve as it is."""
    title_source = os.path.basename(os.path.abspath(top))
    title = clean_title(title_source)
    lines = []
    if title is None:
        title = "Product"
        lines.append("product: %s gives no usable name, so the draft calls the product Product: "
                     "change AppName, InstallPath and Welcome" % shown([title_source]))
    app_name = title
    if len(app_name) > APP_NAME_LIMIT:
        app_name = cut_title(app_name, APP_NAME_LIMIT)
        lines.append("product: AppName cut to %d characters (%s), the name of the release's "
                     "folder, which stands twice in a player's paths" % (APP_NAME_LIMIT, app_name))
    if releasefiles.folder_name(app_name) != app_name:
        raise messages.CannotRun("AppName %s would give the release folder %s" % (
            app_name, releasefiles.folder_name(app_name)))
    return app_name, title, lines


def fit_paths(d, entries, top, app_name, install_path):
    """Leaves out each file whose path would not fit in 259 characters, for a player or where
    the check runs it here, and cuts InstallPath where that lets a queued copy fit. Returns
    the InstallPath and the line that tells of its cut."""
    player_base = "%s\\%s\\%s" % (PLAYER_DOWNLOADS, app_name, app_name)
    here_base = "Z:" + os.path.abspath(top).replace("/", "\\")
    if cp1252(here_base) is None:
        d.notes.append("note: code page 1252 cannot hold the path of %s, so check.exe under Wine "
                       "cannot reach it there: copy the folder to a path it can hold to check "
                       "it" % shown([os.path.abspath(top)]))
    base = player_base if len(player_base) >= len(here_base) else here_base
    source_room = PATH_LIMIT - len(base) - 1
    queue_base = len(PLAYER_USER_FOLDER) + 1 + len(LONGEST_QUEUE) + 1
    queue_words = "in a HotSync user folder such as %s" % PLAYER_USER_FOLDER
    for e in entries:
        for name in list(e.files):
            if len("\\".join(e.composed(name))) > source_room:
                e.files.remove(name)
                d.leave(e.shown(name), "its path would pass %d characters from %s" % (
                    PATH_LIMIT, ("a player's " if base == player_base else "here, ") + base))
            elif e.target == "PALM" and queue_base + len(name) > PATH_LIMIT:
                e.files.remove(name)
                d.leave(e.shown(name), "its queued copy would pass %d characters %s"
                        % (PATH_LIMIT, queue_words))
    floor = min(INSTALL_PATH_FLOOR, len(install_path))
    longest = None
    for e in entries:
        if e.target != "VFS":
            continue
        for name in list(e.files):
            below = (1 + len(e.folder) if e.folder != "\\" else 0) + 1 + len(name)
            room = PATH_LIMIT - queue_base - below
            if room < floor:
                e.files.remove(name)
                d.leave(e.shown(name), "its queued copy would pass %d characters %s, even with "
                        "InstallPath cut to %d characters" % (PATH_LIMIT, queue_words, floor))
            elif room < len(install_path):
                longest = e.shown(name)
                install_path = cut_title(install_path, room)
    lines = []
    if longest:
        lines.append("product: InstallPath cut to %s, so that the queued copy of %s fits in %d "
                     "characters %s" % (install_path, shown(longest), PATH_LIMIT, queue_words))
    return install_path, lines


def fit_lists(d, entries):
    """The entries whose names fit in Files, each with the files that fit in its Source, in
    order; the rest is said."""
    listed = []
    length = -1
    for e in entries:
        if not e.files:
            continue
        total = -1
        for i, name in enumerate(e.files):
            total += 1 + len(name)
            if total > SOURCE_LIMIT:
                for rest in e.files[i:]:
                    d.leave(e.shown(rest), "Source of %s would pass the %d characters the "
                            "installer reads" % (e.name, SOURCE_LIMIT))
                del e.files[i:]
                break
        if length + 1 + len(e.name) > PATH_LIMIT:
            d.left.append("left out: entry %s (%s, %s): Files would pass %d characters"
                          % (e.name, file_count(len(e.files)), "folder " + shown([e.folder])
                             if e.folder not in (None, "\\") else "top level", PATH_LIMIT))
            continue
        length += 1 + len(e.name)
        listed.append(e)
    return listed


def render(entries, install_path, app_name, welcome):
    """The lines of Setup.ini, and the line that tells of each entry."""
    text = ["; Drafted by quembos init from the product's files. Check it after every change:",
            ";   quembos check DIR --strict",
            "[%s]" % MAIN_SECTION,
            "InstallPath=%s" % install_path,
            "Files=%s" % " ".join(e.name for e in entries),
            "Welcome=%s" % welcome,
            "; WelcomeText=the introduction under Welcome; write \\n for a line break",
            "",
            "[%s]" % APP_SECTION,
            "AppName=%s" % app_name]
    lines = []
    for e in entries:
        text += ["", "[%s]" % e.name, "Source=%s" % " ".join(e.files), "Target=%s" % e.target]
        if e.folder is not None:
            text.append("Folder=%s" % e.folder)
        if e.dependent:
            text.append("Resolution_Dependent=true")
        lines.append("entry %s: %s; %s: %s" % (e.name, e.why, file_count(len(e.files)),
                                             " ".join(e.files)))
    names = {e.name for e in entries}
    for option, label in OPTIONAL.items():
        if option in names:
            continue
        lines.append("optional %s: no folder named exactly %s with a file to install; the draft "
                     "says in comments how to add it" % (option, option))
        text += ["",
                 "; The optional component %s: installed only while \"%s\" stays checked."
                 % (option, label),
                 "; To make it, put its files in a folder %s, add %s to Files and write:"
                 % (option, option),
                 "; [%s]" % option,
                 "; Source=its file names, separated by blanks",
                 "; Target=VFS",
                 "; Folder=%s" % option]
    return text, lines
