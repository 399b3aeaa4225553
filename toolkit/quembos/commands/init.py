"""quembos init: a first Setup.ini drafted from the files a product folder holds.

init drafts, then asks. Every name it writes is one the installer's own code takes, as
check.exe answers for it (--ask), never a rule kept here; the whole draft is then checked by
check.exe with --strict, beside the product's files, and mended where the findings say how,
a few times at most. Setup.ini is put in place only when the check passes: the draft is written
beside the files under a hidden name of its own and linked into place, so that an interrupt
or a full disk never leaves half a Setup.ini or the draft, and one that appeared meanwhile is
never overwritten.
"""
import errno
import json
import os
import re
import stat
import sys
import tempfile

from .. import checkexe, cli, codepages, messages, wine

NAME = "init"
SUMMARY = "write a first Setup.ini for the files laid out in a folder"
DESCRIPTION = """\
Drafts DIR/Setup.ini from the files DIR holds, as a start for the product's author: one entry
per group of files, the optional components Background and Character when DIR has folders of
exactly those names (otherwise as comments that say how to add them), and InstallPath, Welcome
and AppName from DIR's name. Every name is judged by the installer's own rules, asked of
check.exe; the draft is then checked as "quembos check DIR --strict" checks it, and mended
where the findings say how, up to 5 times. Setup.ini is written only when that check passes.
init prints what it decided and why, one line per entry, one line per file it left out with
the reason, each mend with the finding behind it, and the check's notes.

How the files are grouped:

- .prc, .pdb and .pqa files (any letter case) at the top level: one PALM entry, Core
  (HotSync's own install takes them to the handheld);
- other files at the top level: one VFS entry, Main, with Folder=\\;
- top-level Lo-res and Hi-res folders: Core-res (PALM) and Main-res (VFS, Folder=\\), each
  with Resolution_Dependent=true, from the Lo-res files that have a Hi-res partner;
- each other folder: a VFS entry with Folder= its name, named after it (blanks removed); a
  folder holding Lo-res (and Hi-res) folders gets Resolution_Dependent=true and its Lo-res
  file names;
- a folder named exactly Background or Character: that optional component.

Left out, each named with the reason: a file or folder whose name the installer refuses (a
blank in a file name, a device name such as con.bin, a colon, a name the code page cannot
spell: check.exe's own words), names that differ only in letter case, hidden files and editor
backups, Setup.exe and Setup.ini themselves, files nested deeper than these rules take, a
Lo-res file without its Hi-res partner or the reverse, entries past the 259 characters of
Files, and a file whose path cannot fit a player's typical folders (the check's budget) even
with AppName and InstallPath shortened. Where the product lies on your disk never matters.

Names: AppName is DIR's name as the release's folder bears it (check.exe's release folder for
it); InstallPath is DIR's name; where the installer refuses one as it is, the name check.exe
mends it to. Where the check's budget finds either too long for a player's typical folders
(Setup.exe in the download folder Windows' Extract All makes, twice the release's folder; a
HotSync user folder in the program folder), it is shortened as the finding says. Welcome is
"Welcome to <AppName>". Where DIR's name gives none, the product is called Product. Entry
names are folder names without blanks, at most 32 characters, mended as check.exe says where
the installer refuses one, a number added where two would be the same.

What it writes: DIR/Setup.ini only, in the player's code page (--codepage, 1252 unless told)
with CR LF line ends. It never overwrites a Setup.ini: one that exists already (in any letter
case) is refused. Interrupted, it leaves DIR as it was."""
ENVIRONMENT = []
EXIT_STATUS = [
    ("0", "Setup.ini written"),
    ("1", "nothing to install: DIR holds no file the rules take, or the draft did not pass "
          "the check (its findings printed; nothing written)"),
    ("2", "bad usage, DIR not a folder, or DIR holds a Setup.ini already (nothing written)"),
    ("3", "init could not run: a folder it cannot read, a file it cannot write, check.exe "
          "under Wine (nothing written)"),
]
EXAMPLES = [("quembos init ~/games/quembos", "draft ~/games/quembos/Setup.ini"),
            ("quembos init --codepage 932 ~/games/kemuri", "draft it for a Japanese Windows")]
VERBOSITY = dict(quiet="print only the line that says what was written",
                 verbose="print every line, as the default does: init has no more to say")


def add_arguments(parser):
    parser.add_argument("folder", nargs="?", metavar="DIR", help="the product folder")
    cli.codepage(parser)


def run(args, layout):
    for stream in (sys.stdout, sys.stderr):
        # A name that is not UTF-8 on disk is shown escaped, never a crash.
        try:
            stream.reconfigure(errors="backslashreplace")
        except (AttributeError, ValueError):
            pass
    if not args.folder:
        raise cli.UsageError(args.parser, "no product folder given")
    return init(args.folder, layout, codepage=args.codepage, quiet=args.verbosity == 0)


def init(top, tree, codepage=codepages.DEFAULT, quiet=False):
    """Drafts TOP/Setup.ini for the player's CODEPAGE, has check.exe judge it and says what it
    decided (with QUIET only what it wrote); the exit code."""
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
    with checkexe.session(tree, codepage) as where:
        judge = Judge(lambda kind, names: checkexe.ask(tree, kind, names, codepage, where),
                      codepage)
        d, entries = draft(top, judge)
        names = product_names(top, judge)
        entries = fit_lists(d, entries)
        if not entries:
            for line in [] if quiet else d.left:
                messages.result(line)
            raise messages.Failed("nothing to install in %s: no file init's rules take%s; "
                                  "nothing written" % (top, " (%d left out%s)" % (
                                      len(d.left), "" if quiet else " above") if d.left else ""))
        typical = checkexe.typical_folders(tree, codepage, where)
        with DraftFile(top) as draft_file:
            def check(data):
                draft_file.write(data)
                report = checkexe.run(tree, draft_file.path, None, ["--strict"], where=where,
                                      shown=draft_file.path, codepage=codepage)
                document = dict(report.document)
                document.setdefault("exit", report.status)
                # The findings name the product where it lies, not by the cache's link to it.
                reached = wine.winpath(checkexe.link(tree, top))
                for f in document.get("findings") or []:
                    if isinstance(f.get("text"), str):
                        f["text"] = f["text"].replace(reached,
                                                      wine.winpath(os.path.realpath(top)))
                return document

            outcome = settle(d, entries, names, judge, check)
            if outcome.passed:
                draft_file.link(target)

    told = [] if quiet else ([names.summary(), fitted_for(typical, names)] + names.lines +
                             outcome.entry_lines + d.notes + d.left)
    if not outcome.passed:
        for line in told + outcome.findings:
            messages.result(line)
        raise messages.Failed("the draft for %s does not pass quembos check --strict (%s; its "
                              "findings above); nothing written"
                              % (top, "mended %d time%s" % (outcome.rounds, "" if outcome.rounds
                                                            == 1 else "s")
                                 if outcome.rounds else "init has no mend for them"))
    for line in told + ([] if quiet else outcome.notes):
        messages.result(line)
    count = sum(len(e.files) for e in outcome.entries)
    messages.result("wrote: %s (%d entr%s, %s); check it: quembos check %s --strict"
                    % (target, len(outcome.entries), "y" if len(outcome.entries) == 1 else "ies",
                       file_count(count), top))
    return messages.SUCCESS


def fitted_for(typical, names):
    return ("fitted for a player: Setup.exe in %s\\%s\\%s, the HotSync user folder %s (the "
            "check's typical folders), wherever the product lies here"
            % (typical.get("downloads", "?"), names.folder, names.folder,
               typical.get("user-typical", "?")))


class DraftFile:
    """The draft beside the product's files, where the check reads it as a Setup.ini: a hidden
    name as long as "Setup.ini", so that the paths of the configuration file and of the
    program named after it (Setup.exe) that the check counts are as long as the real ones. It
    goes when the block ends, however it ends; link() puts a copy of it in place first."""

    def __init__(self, folder):
        self.folder = folder or "."
        self.path = None

    def __enter__(self):
        digits = "0123456789abcdefghijklmnopqrstuvwxyz"
        seed = os.getpid()
        for attempt in range(64):
            n = (seed + attempt * 7919) % len(digits) ** 4
            name = "." + "".join(digits[n // len(digits) ** i % len(digits)]
                                 for i in range(4)) + ".ini"
            path = os.path.join(self.folder, name)
            try:
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            except FileExistsError:
                continue
            except OSError as error:
                raise messages.CannotRun("cannot write %s: %s" % (
                    os.path.join(self.folder, "Setup.ini"), error.strerror))
            os.close(fd)
            self.path = path
            return self
        raise messages.CannotRun("cannot write a draft in %s: every name init tried is taken"
                                 % self.folder)

    def write(self, data):
        try:
            fd = os.open(self.path, os.O_WRONLY | os.O_TRUNC)
            with os.fdopen(fd, "wb") as f:
                f.write(data)
                f.flush()
                os.fsync(f.fileno())
        except OSError as error:
            raise messages.CannotRun("cannot write %s: %s" % (
                os.path.join(self.folder, "Setup.ini"), error.strerror))

    def link(self, target):
        """The draft linked into place as TARGET, which fails rather than replace a file that
        appeared meanwhile. Where the file system has no links (a FAT memory card, say),
        renamed after a last look."""
        appeared = messages.Refused("refused, %s appeared while init ran: init never "
                                    "overwrites one" % target)
        try:
            try:
                os.link(self.path, target)
            except FileExistsError:
                raise appeared
            except OSError as error:
                if error.errno not in NO_LINKS:
                    raise
                if os.path.lexists(target):
                    raise appeared
                os.rename(self.path, target)
        except OSError as error:
            raise messages.CannotRun("cannot write %s: %s" % (target, error.strerror))

    def __exit__(self, *exc):
        if self.path:
            try:
                os.unlink(self.path)
            except FileNotFoundError:
                pass
        return False


def put_in_place(target, data):
    """Writes DATA to TARGET, which must not exist, through a draft beside it (DraftFile)."""
    with DraftFile(os.path.dirname(target)) as draft_file:
        draft_file.write(data)
        draft_file.link(target)


# What link(2) answers on a file system that has no hard links.
NO_LINKS = (errno.EPERM, errno.ENOTSUP, errno.EOPNOTSUPP, errno.EMLINK, errno.ENOSYS)


MAIN_SECTION = "QuembosInstaller"
APP_SECTION = "QuemboInstaller"
PALM_EXTENSIONS = (".prc", ".pdb", ".pqa")
LO_RES, HI_RES = "Lo-res", "Hi-res"
OPTIONAL = {"Background": "Background Audio (300 KB)", "Character": "Character Audio (4.6 MB)"}
# The fixed entries: the top level's files, and those of its Lo-res and Hi-res folders.
CORE, CORE_RES, MAIN, MAIN_RES = "Core", "Core-res", "Main", "Main-res"

FILES_LIMIT = 259         # what the installer reads of Files
SOURCE_LIMIT = 16383      # what the installer reads of a Source value
ENTRY_NAME_LIMIT = 32     # short entry names leave room in Files for more of them
NAME_FLOOR = 8            # shorter than this, a file is left out rather than a name cut
MENDS = 5                 # checks of a mended draft, at most

BACKUP_ENDINGS = ("~", ".bak", ".swp", ".swo")
WINDOWS_HIDDEN = {"THUMBS.DB", "DESKTOP.INI"}


def fold(name):
    """A name as the file system compares it: letter case aside, each character on its own
    (Python's upper() of "ß" is two letters, Windows keeps it as one)."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)


def codec(codepage):
    return "cp%d" % codepage


def spelt(name, codec_name):
    """The name's bytes in the code page, or None when Python's table has no spelling."""
    try:
        return name.encode(codec_name)
    except (UnicodeError, LookupError):
        return None


def looks_utf8(data):
    """True when bytes of the code page also form a UTF-8 sequence of two or more bytes: the
    check takes such a value for text saved as UTF-8 and warns."""
    if data is None:
        return False
    for i, lead in enumerate(data):
        n = 2 if 0xC2 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF else 4 if 0xF0 <= lead <= 0xF4 else 0
        if n and len(data) - i >= n:
            try:
                data[i:i + n].decode("utf-8")
                return True
            except UnicodeError:
                pass
    return False


class Judge:
    """check.exe's answers about names (checkexe.ask by way of ASK(kind, names)), each name
    asked once, many at a time where they are known ahead."""

    def __init__(self, ask, codepage=codepages.DEFAULT):
        self.ask = ask
        self.codepage = codepage
        self.codec = codec(codepage)
        self.known = {}

    @staticmethod
    def askable(name):
        # check.exe reads one name a line, in UTF-8.
        return not any(c in name for c in "\r\n") and not any(
            0xDC80 <= ord(c) <= 0xDCFF for c in name)

    def prefetch(self, kind, names):
        missing = [n for n in dict.fromkeys(names)
                   if (kind, n) not in self.known and self.askable(n)]
        if missing:
            for name, answer in zip(missing, self.ask(kind, missing)):
                self.known[(kind, name)] = answer

    def prefetch_tree(self, top):
        """Every file and folder name below TOP, asked in two calls."""
        files, folders = [], []
        for here, dirs, names in os.walk(top):
            dirs[:] = [n for n in dirs if not n.startswith(".")]
            folders += dirs
            files += [n for n in names if not n.startswith(".")]
        self.prefetch("file", files)
        self.prefetch("folder", folders)

    def answer(self, kind, name):
        self.prefetch(kind, [name])
        return self.known[(kind, name)]

    def refusal(self, kind, name):
        """Why the installer does not take NAME as KIND (file, folder), in check.exe's words,
        with the name it would take; None when it takes it."""
        if any(0xDC80 <= ord(c) <= 0xDCFF for c in name):
            return "its name is not UTF-8, so its spelling in code page %d is unknown" % (
                self.codepage)
        if not self.askable(name):
            return "its name holds a line break"
        answer = self.answer(kind, name)
        if answer["taken"]:
            if kind == "file" and looks_utf8(spelt(name, self.codec)):
                return ("its name in code page %d reads as UTF-8 too, which the check warns "
                        "about as text saved in the wrong code page" % self.codepage)
            return None
        reason = answer.get("text") or answer.get("fault") or "the installer refuses it"
        if answer.get("mended"):
            reason += ": rename it (%s) to install it" % answer["mended"]
        return reason

    def take(self, kind, name, tries=3):
        """NAME, or the name check.exe mends it to where the installer refuses it, asked again
        to confirm; and a line that says what was mended (None when nothing was). None for the
        name when no mend is taken."""
        told = []
        for _ in range(tries):
            answer = self.answer(kind, name) if self.askable(name) else None
            if answer is None:
                return None, "; ".join(told) or None
            if answer["taken"]:
                return name, "; ".join(told) or None
            told.append("the installer refuses %s (%s), so %s" % (
                name, answer.get("text") or answer["fault"], answer.get("mended")))
            if not answer.get("mended"):
                return None, "; ".join(told)
            name = answer["mended"]
        return None, "; ".join(told)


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
    def __init__(self, top, judge):
        self.top = top
        self.judge = judge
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
                reason = self.judge.refusal("folder" if is_dir else "file", name)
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


def title_of(name):
    """A folder's name as the product's: its blanks made single. The installer's rules then
    judge it (product_names)."""
    return " ".join(name.split())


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


def entry_name(folder, codec_name="cp1252"):
    """A folder's name as an entry's, before the installer's rules judge it: its blanks
    taken out, at most 32 characters. Returns the name and, when it is not the folder's, what
    was taken out."""
    name = "".join(c for c in folder if not c.isspace())
    what = "blanks"
    # The blanks taken out may have joined two letters into what reads as UTF-8 in Files.
    if looks_utf8(spelt(name, codec_name)):
        name = "".join(c for c in name if ord(c) < 0x80)
        what += ", and its letters beyond ASCII, which would read as UTF-8 there"
    if len(name) > ENTRY_NAME_LIMIT:
        name = name[:ENTRY_NAME_LIMIT]
        what += ", cut to %d characters" % ENTRY_NAME_LIMIT
    if not name:
        return "Folder", "the folder's name less %s leaves nothing, so Folder" % what
    return name, None if name == folder else "the entry's name is the folder's without %s" % what


def unique(name, taken, judge=None):
    """NAME, or NAME with a number that no entry has yet (and the installer takes)."""
    if name is None:
        name = "Folder"
    if fold(name) not in taken and (judge is None or judge.answer("entry", name)["taken"]):
        return name
    n = 2
    while True:
        suffix = str(n)
        candidate = name[:ENTRY_NAME_LIMIT - len(suffix)] + suffix
        if fold(candidate) not in taken and (judge is None or
                                             judge.answer("entry", candidate)["taken"]):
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


def draft(top, judge):
    """The entries the folder's files make, in the order of Files, and the Draft that holds
    the lines told of them. JUDGE answers whether the installer takes each name."""
    judge.prefetch_tree(top)
    d = Draft(top, judge)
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
    judge.prefetch("entry", [entry_name(folder, judge.codec)[0] for folder, _, _ in subs
                             if folder not in OPTIONAL])
    for folder, sub_lo, chosen in subs:
        dependent = sub_lo is not None
        if folder in OPTIONAL:
            name = folder
            why = ("VFS, Folder=%s%s: the optional component %s, installed only while \"%s\" "
                   "stays checked" % (folder, ", Resolution_Dependent=true" if dependent else "",
                                      folder, OPTIONAL[folder]))
        else:
            plain, made = entry_name(folder, judge.codec)
            plain, mended = judge.take("entry", plain)
            if mended:
                made = "%s; %s" % (made, mended) if made else mended
            name = unique(plain, taken, judge)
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


class Names:
    """The product's names: AppName, the release folder it gives, InstallPath, and the lines
    that tell what was made of them."""

    def __init__(self, source, app_name, folder, install_path, lines):
        self.source = source
        self.app_name = app_name
        self.folder = folder
        self.install_path = install_path
        self.lines = lines

    def summary(self):
        return ("product: from the folder's name %s: InstallPath=%s, AppName=%s (in [%s], its "
                "release folder %s), Welcome=Welcome to %s"
                % (shown([self.source]), self.install_path, self.app_name, APP_SECTION,
                   self.folder, self.app_name))


def app_name_for(title, judge):
    """An AppName the installer takes whose release folder bears it as it is (so that a
    player's folder and the dialog's name agree), made from TITLE by check.exe's mends; and the
    words of what was mended. (None, words) when none is had."""
    told = []
    name = title
    for _ in range(4):
        answer = judge.answer("release-folder", name) if judge.askable(name) else None
        if answer is None or answer.get("folder") is None:
            told.append(answer.get("text") or "no release folder" if answer else
                        "a name check.exe cannot be asked")
            return None, "; ".join(told)
        if answer["folder"] != name:
            told.append("the release folder of %s is %s" % (name, answer["folder"]))
            name = answer["folder"]
            continue
        # The release folder's name is a folder's name on the player's disk, as InstallPath is.
        taken, words = judge.take("installpath", name)
        if words:
            told.append(words)
        if taken is None:
            return None, "; ".join(told)
        if taken == name:
            return name, "; ".join(told) or None
        name = taken
    return None, "; ".join(told)


def product_names(top, judge):
    """AppName and InstallPath from the folder's name, as the installer takes them."""
    source = os.path.basename(os.path.abspath(top))
    title = title_of(source)
    lines = []
    app_name = install_path = None
    app_words = path_words = None
    if title:
        app_name, app_words = app_name_for(title, judge)
        install_path, path_words = judge.take("installpath", title)
    if app_name is None or install_path is None:
        lines.append("product: %s gives no usable name%s, so the draft calls the product "
                     "Product: change AppName, InstallPath and Welcome"
                     % (shown([source]), " (%s)" % (app_words or path_words)
                        if app_words or path_words else ""))
        app_name = install_path = "Product"
        app_words = path_words = None
    folder = judge.answer("release-folder", app_name)["folder"]
    if app_words:
        lines.append("product: AppName %s: %s" % (app_name, app_words))
    if path_words:
        lines.append("product: InstallPath %s: %s" % (install_path, path_words))
    return Names(source, app_name, folder, install_path, lines)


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
        if length + 1 + len(e.name) > FILES_LIMIT:
            d.left.append("left out: entry %s (%s, %s): Files would pass %d characters"
                          % (e.name, file_count(len(e.files)), "folder " + shown([e.folder])
                             if e.folder not in (None, "\\") else "top level", FILES_LIMIT))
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


def encoded(text, judge):
    data = "\r\n".join(text) + "\r\n"
    try:
        return data.encode(judge.codec)
    except UnicodeError as error:
        raise messages.CannotRun("Python's table of code page %d cannot spell %r, which the "
                                 "installer takes: write that name by hand"
                                 % (judge.codepage, data[error.start:error.end]))


class Outcome:
    def __init__(self, passed, entries, entry_lines, findings, notes, rounds):
        self.passed = passed
        self.entries = entries
        self.entry_lines = entry_lines
        self.findings = findings    # lines: the errors and warnings of the last check
        self.notes = notes          # lines: its notes
        self.rounds = rounds


LINE = re.compile(r"(?P<kind>error|warning|note) (?P<section>\S+) (?P<key>\S+)"
                  r"(?: (?P<code>\d+))?: (?P<text>.*)", re.S)


def finding(f):
    """A finding of the --json report with its fields, also where the report gives only its
    line (kind null)."""
    if f.get("kind") is None:
        line = LINE.match(f.get("text") or "")
        if line:
            f = dict(line.groupdict(), line=f.get("text"))
            f["code"] = int(f["code"]) if f["code"] else None
            f["key"] = None if f["key"] == "-" else f["key"]
    return f


def finding_line(f):
    """A finding of the --json report as the text report writes it."""
    if f.get("line"):
        return f["line"]
    head = [f.get("kind") or "finding", f.get("section") or "-", f.get("key") or "-"]
    if f.get("code") is not None:
        head.append(str(f["code"]))
    return "%s: %s" % (" ".join(head), f.get("text") or "")


def settle(d, entries, names, judge, check, mends=MENDS):
    """The draft checked, mended where a finding says how and checked again, MENDS times at
    most. CHECK(bytes) answers the --json report of the draft with those bytes."""
    rounds = 0
    while True:
        entries = [e for e in entries if e.files]
        text, entry_lines = render(entries, names.install_path, names.app_name,
                                   "Welcome to %s" % names.app_name)
        report = check(encoded(text, judge))
        found = [finding(f) for f in report.get("findings") or []]
        faults = [f for f in found if f.get("kind") in ("error", "warning")]
        notes = [finding_line(f) for f in found if f.get("kind") == "note"]
        if report.get("exit") == 0 and not faults:
            return Outcome(True, entries, entry_lines, [], notes, rounds)
        lines = [finding_line(f) for f in faults] or [
            "check.exe ended with %s and named no finding" % report.get("exit")]
        if rounds == mends or not entries:
            return Outcome(False, entries, entry_lines, lines, notes, rounds)
        changed = False
        for f in faults:
            changed = mend(f, d, entries, names, judge) or changed
        if not changed:
            return Outcome(False, entries, entry_lines, lines, notes, rounds)
        rounds += 1


# The budget's fix words: which value to shorten, its length and the length it may have (or
# by how much the names of the path must shorten together).
FIX = re.compile(r'shorten (?P<key>\S+) (?:\(the release\'s folder )?"(?P<value>[^"]*)"'
                 r'(?: \(|, )(?P<length>\d+) characters[^)]*\)'
                 r'(?: to at most (?P<most>\d+) characters'
                 r'| and the other names of that path by (?P<by>\d+) \w+ together)')


def side_of(text):
    """Which of the player's folders a budget finding is about: folder (where Setup.exe
    runs), user (the HotSync user folder), or None."""
    if text.startswith("with Setup.exe"):
        return "folder"
    if text.startswith("with the HotSync user folder"):
        return "user"
    return None


def mend(f, d, entries, names, judge):
    """Mends the draft as the finding F says; True when something changed. A name is
    shortened where that is enough and leaves it NAME_FLOOR characters; else the file the
    finding charges (or the longest of its entry) goes."""
    text = f.get("text") or ""
    line = finding_line(f)
    entry = {e.name: e for e in entries}.get(f.get("section"))
    fix = FIX.search(text)
    side = side_of(text)
    if fix and side:
        length = int(fix.group("length"))
        key = fix.group("key")
        over = length - int(fix.group("most")) if fix.group("most") else int(fix.group("by"))
        if side == "folder":
            # The release's folder stands twice in the path: AppName takes half of it.
            app = names.app_name
            most = len(app) - over if key == "AppName" else len(app) - (over + 1) // 2
            if over > 0 and min(NAME_FLOOR, len(app)) <= most < len(app):
                new = shortened(app, most, judge, app=True)
                if new:
                    names.app_name = new
                    names.folder = judge.answer("release-folder", new)["folder"]
                    names.lines.append("mended: AppName %s (it was %d characters), for the "
                                       "check's %s" % (new, len(app), line))
                    return True
            return leave_longest(d, entries, entry, key, fix.group("value"), line,
                                 lambda e, n: len("\\".join(e.composed(n))))
        path = names.install_path
        most = len(path) - over
        if (entry is None or entry.target == "VFS") and over > 0 and \
                min(NAME_FLOOR, len(path)) <= most < len(path):
            new = shortened(path, most, judge, app=False)
            if new:
                names.install_path = new
                names.lines.append("mended: InstallPath %s (it was %d characters), for the "
                                   "check's %s" % (new, len(path), line))
                return True
        return leave_longest(d, entries, entry, key, fix.group("value"), line,
                             lambda e, n: len(n) if e.target == "PALM"
                             else len("\\".join(e.composed(n))) + len(path) + 1)
    # A finding about a file of an entry that names it: that file goes.
    if entry is not None and f.get("key") == "Source":
        for name in entry.files:
            if '"%s"' % name in text or '\\%s"' % name in text:
                return leave(d, entry, name, line)
    return False


def leave(d, entry, name, line):
    entry.files.remove(name)
    d.leave(entry.shown(name), "for the check's %s" % line)
    return True


def leave_longest(d, entries, entry, key, value, line, measure):
    """The file the finding charges (a Source of ENTRY) goes; else the one that MEASURE finds
    longest, in ENTRY or, where the finding names no entry, in all of them."""
    if entry is not None and key == "Source":
        # Gone already for another finding of the same check: the next check tells.
        return leave(d, entry, value, line) if value in entry.files else False
    pool = [(measure(e, n), e, n) for e in ([entry] if entry is not None else entries)
            for n in e.files]
    if not pool:
        return False
    _, e, n = max(pool, key=lambda item: item[0])
    return leave(d, e, n, line)


def shortened(text, most, judge, app):
    """TEXT cut to at most MOST characters, as the installer takes it (for AppName, a release
    folder of the same name); None when no such name is had."""
    limit = most
    for _ in range(3):
        candidate = cut_title(text, limit)
        if not candidate:
            return None
        if app:
            name, _ = app_name_for(candidate, judge)
        else:
            name, _ = judge.take("installpath", candidate)
        if name is not None and len(name) <= most:
            return name
        # A mend made it longer ("_" before a device name): cut one more.
        limit -= 1
    return None
