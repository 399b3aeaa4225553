"""Where a player's Windows keeps a product, laid out on the C: drive of a Wine prefix.

try places the product where a player's files lie: a release zip unpacked as Explorer's
"Extract All" unpacks it into the download folder, a product folder copied as from a CD, the
HotSync user folder at its usual place. Those are Windows paths on C:, and this module turns
them into the Linux folders of the prefix that Wine shows there.

Wine links some folders of its own user to the author's Unix HOME (drive_c/users/LOGIN/Desktop,
Documents, Downloads, Music, Pictures, Videos, Templates): a product placed there would be
written into, and later cleared from, the author's own files. So every path is followed one
component at a time, and one that leads through a link out of the prefix's drive C: is refused.
The player's folders are made as real folders of their own under C:\\users, never through
Wine's links, and what is placed there is cleared only by the output-folder guard's rules: a
folder that try made and marked.

Every refusal is a messages.Refused (exit 2), one line that names the option or the place and
the path; a disk that fails while files are written is a messages.CannotRun (exit 3).
"""
import os
import stat
import zipfile

from . import codepages, messages, outdir

TOOL = "try"

# Windows takes none of these in a file or folder name (":" would name a drive or a stream).
_NOT_IN_NAMES = '<>:"/\\|?*'

# The OEM code page of the Windows whose ANSI code page is the key: the one Explorer reads a
# zip's names in when the zip does not declare them UTF-8. 1252 is a US English Windows (437,
# the zip format's own code page); a Western European Windows would have 850.
OEM_CODE_PAGES = {
    874: 874, 932: 932, 936: 936, 949: 949, 950: 950,
    1250: 852, 1251: 866, 1252: 437, 1253: 737, 1254: 857, 1255: 862, 1256: 720,
    1257: 775, 1258: 1258,
}


def _fold(name):
    """A name as Windows compares names: each character in upper case on its own, never
    turned into two (Windows does not take "ß" for "SS")."""
    out = []
    for c in name:
        upper = c.upper()
        out.append(upper if len(upper) == 1 else c)
    return "".join(out)


def _name_fault(name):
    """Why Windows cannot hold NAME as a file or folder name, or None."""
    if name.strip(".") == "" or name in (".", ".."):
        return "\"%s\" is not a name of a folder" % name
    for c in name:
        if c in _NOT_IN_NAMES or ord(c) < 32:
            return "the name \"%s\" holds %s, which no Windows name may hold" % (
                name, "a control character" if ord(c) < 32 else "\"%s\"" % c)
    if name[-1] in ". ":
        return "the name \"%s\" ends in a %s, which Windows drops" % (
            name, "dot" if name[-1] == "." else "blank")
    return None


def _inside(path, top):
    return path == top or path.startswith(top.rstrip("/") + "/")


def drive_c(prefix):
    """The Linux folder of PREFIX's drive C:, found as Wine finds it: through the link
    PREFIX/dosdevices/c: (../drive_c in a prefix Wine made). Returned with links resolved."""
    device = os.path.join(prefix, "dosdevices", "c:")
    if not os.path.lexists(device):
        raise messages.Refused("refused, the Wine prefix %s has no drive C: (no dosdevices/c:)"
                               % prefix)
    real = os.path.realpath(device)
    if not os.path.isdir(real):
        raise messages.Refused("refused, drive C: of the Wine prefix %s (dosdevices/c:) leads "
                               "to %s, which is not a folder" % (prefix, real))
    return real


def _components(windows_path, option):
    """The components of a full Windows path on C:, or Refused."""
    text = windows_path
    # "C:name" is relative to the current folder of drive C:, "\\server" and "\\?\C:" are
    # not plain paths of the drive.
    if len(text) < 3 or text[0] not in "cC" or text[1] != ":" or text[2] not in "\\/":
        raise messages.Refused("refused, %s %s is not a full path on drive C: (such as "
                               "C:\\Games\\Quembos)" % (option, windows_path))
    # A doubled separator is one separator, and a trailing one names the same folder.
    parts = [p for p in text[3:].replace("/", "\\").split("\\") if p]
    for part in parts:
        if part.strip(" ") in ("..", "."):
            raise messages.Refused("refused, %s %s holds \"%s\": give the folder's own path, "
                                   "without \"..\" or \".\"" % (option, windows_path, part))
        fault = _name_fault(part)
        if fault:
            raise messages.Refused("refused, %s %s: %s" % (option, windows_path, fault))
    return parts


def _spelt(parts):
    return "C:\\" + "\\".join(parts)


def linux_path(prefix, windows_path, option="the path"):
    """The Linux path of WINDOWS_PATH (a full path on C:, in any letter case, with "\\" or "/")
    in PREFIX, with every link resolved. Each component that exists is found as Windows finds
    it, in any letter case; the first one missing and those after it are kept as given.
    Writes nothing. Refused (naming OPTION and the path) for a path not on C:, one holding
    ".." or "." or a name Windows cannot hold, a component that is a file, two names in one
    folder that differ only in letter case, and a component that is a link leading out of the
    prefix's drive C:."""
    top = drive_c(prefix)
    parts = _components(windows_path, option)
    here = top
    for index, part in enumerate(parts):
        if not os.path.lexists(here):
            # A link inside drive C: to a folder not made yet.
            return os.path.join(here, *parts[index:])
        if not os.path.isdir(here):
            raise messages.Refused("refused, %s %s: %s is a file, not a folder"
                                   % (option, windows_path, _spelt(parts[:index])))
        name = part
        if not os.path.lexists(os.path.join(here, part)):
            try:
                matches = sorted(e for e in os.listdir(here) if _fold(e) == _fold(part))
            except OSError as error:
                raise messages.Refused("refused, %s %s: %s cannot be read: %s"
                                       % (option, windows_path, _spelt(parts[:index]),
                                          error.strerror))
            if len(matches) > 1:
                raise messages.Refused("refused, %s %s: %s holds %s, which Windows takes for "
                                       "one name" % (option, windows_path,
                                                     _spelt(parts[:index]),
                                                     " and ".join(matches)))
            if not matches:
                return os.path.join(here, *parts[index:])
            name = matches[0]
        else:
            # The exact name exists: any other spelling of it beside it is a second file that
            # Windows would take for the same name.
            try:
                others = [e for e in os.listdir(here) if e != part and _fold(e) == _fold(part)]
            except OSError:
                others = []
            if others:
                raise messages.Refused("refused, %s %s: %s holds %s, which Windows takes for "
                                       "one name" % (option, windows_path,
                                                     _spelt(parts[:index]),
                                                     " and ".join(sorted(others + [part]))))
        path = os.path.join(here, name)
        if os.path.islink(path):
            target = os.path.realpath(path)
            if not _inside(target, top):
                raise messages.Refused(
                    "refused, %s %s leads through %s, a link to %s outside the Wine prefix's "
                    "drive C: (try would write into, and later clear, files of your own there): "
                    "give a real folder of the prefix, such as one under C:\\users\\NAME"
                    % (option, windows_path, _spelt(parts[:index] + [name]), target))
            path = target
        here = path
    return here


def windows_path(prefix, path):
    """The Windows path on C: of PATH, a Linux path inside PREFIX's drive C: (the inverse of
    linux_path for a path it returned)."""
    top = drive_c(prefix)
    real = os.path.realpath(path)
    if not _inside(real, top):
        raise messages.Refused("refused, %s is not on drive C: of the Wine prefix %s"
                               % (path, prefix))
    rest = os.path.relpath(real, top)
    return "C:\\" + ("" if rest == "." else rest.replace("/", "\\"))


def make_folder(prefix, windows_path, option="the path"):
    """linux_path's folder, made when missing: each missing component a real folder of its
    own, never a link (one that appears meanwhile is refused). Returns the Linux path."""
    top = drive_c(prefix)
    path = linux_path(prefix, windows_path, option)
    if os.path.isdir(path):
        return path
    if os.path.lexists(path):
        raise messages.Refused("refused, %s %s is a file, not a folder" % (option, windows_path))
    # The part that exists is inside drive C: already (linux_path followed it).
    missing = []
    here = path
    while not os.path.lexists(here):
        missing.append(os.path.basename(here))
        here = os.path.dirname(here)
    for name in reversed(missing):
        here = os.path.join(here, name)
        try:
            os.mkdir(here)
        except FileExistsError:
            pass
        except OSError as error:
            raise messages.Refused("refused, %s %s cannot be made: %s: %s"
                                   % (option, windows_path, here, error.strerror))
        mode = os.lstat(here).st_mode
        if not stat.S_ISDIR(mode) or not _inside(os.path.realpath(here), top):
            raise messages.Refused("refused, %s %s: %s appeared meanwhile as something other "
                                   "than a folder of the prefix" % (option, windows_path, here))
    return path


def _take(folder, protected):
    """FOLDER taken as try's own by the output-folder guard (new, empty, or marked by an
    earlier try), and emptied of what an earlier try placed there. Never a link."""
    if os.path.islink(folder):
        raise messages.Refused("refused, %s is a link: try places files only in a real folder "
                               "of its own" % folder)
    folder = outdir.take(TOOL, folder, protected)
    outdir.clear(TOOL, folder, sorted(e for e in os.listdir(folder) if e != outdir.MARKER))
    return folder


def take(folder):
    """FOLDER (a Linux folder in the prefix, from make_folder or below one) taken as try's own,
    as extract_all and place_product take theirs: new, empty, or marked by an earlier try,
    whose files go first. Returns it resolved."""
    return _take(folder, _home_protected())


def clear(folder):
    """Removes FOLDER whole, and only when try made and marked it (extract_all's and
    place_product's folders): Refused, with nothing removed, otherwise."""
    outdir.remove(TOOL, folder)


def _home_protected():
    home = os.environ.get("HOME")
    return [("the home folder", home)] if home else []


def _check_zip_name(zip_path):
    name = os.path.basename(zip_path)
    if not name.lower().endswith(".zip") or len(name) == 4:
        raise messages.Refused("refused, %s is not a .zip file: Explorer's Extract All unpacks "
                               "only those" % zip_path)
    folder = name[:-4]
    fault = _name_fault(folder)
    if fault:
        raise messages.Refused("refused, the zip %s cannot be unpacked as Windows unpacks it: %s"
                               % (zip_path, fault))
    return folder


def _entry_name(info, oem):
    """The entry's name as Explorer reads it. Windows 7 and later read a name whose entry sets
    the UTF-8 flag (general purpose bit 11) as UTF-8, as zipfile does; any other name in the
    OEM code page of the player's Windows (437 for a US English one, 932 for a Japanese one).
    Info-ZIP's Unicode path extra field is not read: Explorer ignores it too."""
    if info.flag_bits & 0x800:
        return info.orig_filename
    # zipfile read these bytes as code page 437, which gives back every byte as it was.
    raw = info.orig_filename.encode("cp437")
    try:
        return raw.decode("cp%d" % oem)
    except UnicodeDecodeError:
        raise messages.Refused("refused, the zip's entry %r is not a name in code page %d, "
                               "which a player's Windows reads it in" % (raw, oem))


def extract_all(zip_path, downloads_folder, codepage=codepages.DEFAULT):
    """Unpacks ZIP_PATH as Explorer's "Extract All" does, into DOWNLOADS_FOLDER/<the zip's
    name without .zip>/, the zip's entries below it: a release zip whose one top folder is Z
    gives <downloads>/Z/Z/Setup.exe. That folder <downloads>/Z is taken as try's own (new,
    empty, or marked by an earlier try, whose files go first). CODEPAGE is the player's ANSI
    code page, which gives the OEM code page a name without the UTF-8 flag is read in.
    Returns the Linux folder that holds the one Setup.exe (in any letter case). Refused: a
    file that is not a zip, an entry that would land outside (absolute, "..", a drive), a
    name Windows cannot hold, two entries Windows takes for one name, none or several
    Setup.exe."""
    oem = OEM_CODE_PAGES[codepage]
    folder_name = _check_zip_name(zip_path)
    try:
        archive = zipfile.ZipFile(zip_path)
    except UnicodeDecodeError:
        raise messages.Refused("refused, the zip %s declares a name UTF-8 (bit 11) that is not "
                               "UTF-8" % zip_path)
    except (zipfile.BadZipFile, OSError) as error:
        raise messages.Refused("refused, %s cannot be read as a zip: %s"
                               % (zip_path, getattr(error, "strerror", None) or error))
    with archive:
        entries = []
        seen = {}
        for info in archive.infolist():
            name = _entry_name(info, oem)
            # Explorer takes "\" for a separator as much as "/".
            spelt = name.replace("\\", "/")
            if spelt.startswith("/") or (len(spelt) > 1 and spelt[1] == ":"):
                raise messages.Refused("refused, the zip %s holds the entry %s, which would "
                                       "land outside the folder it is unpacked into"
                                       % (zip_path, name))
            parts = [p for p in spelt.split("/") if p]
            for part in parts:
                if part.strip(" ") in ("..", "."):
                    raise messages.Refused("refused, the zip %s holds the entry %s, which would "
                                           "land outside the folder it is unpacked into"
                                           % (zip_path, name))
                fault = _name_fault(part)
                if fault:
                    raise messages.Refused("refused, the zip %s holds the entry %s: %s"
                                           % (zip_path, name, fault))
            if not parts:
                continue
            is_dir = spelt.endswith("/")
            if not is_dir and info.flag_bits & 0x1:
                raise messages.Refused("refused, the zip %s holds the encrypted entry %s: a "
                                       "player would be asked for a password" % (zip_path, name))
            if not is_dir and info.compress_type not in (zipfile.ZIP_STORED,
                                                         zipfile.ZIP_DEFLATED):
                raise messages.Refused("refused, the zip %s holds the entry %s compressed with "
                                       "method %d: only stored and deflated entries unpack on "
                                       "every Windows" % (zip_path, name, info.compress_type))
            key = tuple(_fold(p) for p in parts)
            if key in seen and not (is_dir and seen[key][1]):
                raise messages.Refused("refused, the zip %s holds %s and %s, which Windows "
                                       "takes for one name" % (zip_path, seen[key][0], name))
            seen[key] = (name, is_dir)
            entries.append((info, parts, is_dir))
        # A file whose name is also a folder of another entry.
        for key, (name, is_dir) in seen.items():
            for i in range(1, len(key)):
                above = seen.get(key[:i])
                if above and not above[1]:
                    raise messages.Refused("refused, the zip %s holds the file %s and the entry "
                                           "%s below it" % (zip_path, above[0], name))
        setups = [parts for _, parts, is_dir in entries
                  if not is_dir and _fold(parts[-1]) == "SETUP.EXE"]
        if len(setups) != 1:
            raise messages.Refused("refused, the zip %s holds %s: a release holds exactly one"
                                   % (zip_path, "no Setup.exe" if not setups else
                                      "%d Setup.exe (%s)" % (len(setups), ", ".join(
                                          "/".join(p) for p in setups))))
        target = _take(os.path.join(downloads_folder, folder_name),
                       [("the zip's folder", os.path.dirname(os.path.abspath(zip_path)))]
                       + _home_protected())
        try:
            for info, parts, is_dir in entries:
                _write_entry(archive, info, target, parts, is_dir)
        except zipfile.BadZipFile as error:
            raise messages.Refused("refused, the zip %s is damaged: %s" % (zip_path, error))
        except OSError as error:
            raise messages.CannotRun("cannot unpack %s into %s: %s"
                                     % (zip_path, target, error.strerror or error))
    return os.path.join(target, *setups[0][:-1])


def _make_dirs(top, parts):
    here = top
    for part in parts:
        here = os.path.join(here, part)
        try:
            os.mkdir(here)
        except FileExistsError:
            if not stat.S_ISDIR(os.lstat(here).st_mode):
                raise OSError(17, "it is not a folder", here)
    return here


def _write_entry(archive, info, top, parts, is_dir):
    """One entry, as a real folder or a real file: nothing is ever followed or made a link,
    so an entry that a Unix zip marks as a link comes out as the file of its text, as on
    Windows."""
    if is_dir:
        _make_dirs(top, parts)
        return
    folder = _make_dirs(top, parts[:-1])
    path = os.path.join(folder, parts[-1])
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
    with os.fdopen(fd, "wb") as out, archive.open(info) as data:
        while True:
            block = data.read(1 << 20)
            if not block:
                break
            out.write(block)


def place_product(product_dir, target_folder, leave_out=()):
    """Copies PRODUCT_DIR (Setup.ini and its files, every file and folder in it, but for the
    names LEAVE_OUT of its top folder) into TARGET_FOLDER, a Linux folder in the prefix (from
    make_folder), as a player's copy from a CD lies: contents only, a link in the product
    copied as what it leads to. TARGET_FOLDER is taken as try's own (new, empty, or marked by
    an earlier try, whose files go first); its marker file lies beside Setup.ini. Returns
    TARGET_FOLDER resolved."""
    source = os.path.realpath(product_dir)
    if not os.path.isdir(source):
        raise messages.Refused(messages.no_product_folder(product_dir))
    real_target = os.path.realpath(target_folder)
    if _inside(real_target, source):
        raise messages.Refused("refused, the folder %s lies inside the product folder %s: give "
                               "a folder of its own" % (target_folder, source))
    target = _take(target_folder, [("the product folder", source)] + _home_protected())
    try:
        _copy_tree(source, target, {_identity(source)}, set(leave_out))
    except OSError as error:
        raise messages.CannotRun("cannot copy the product %s into %s: %s"
                                 % (source, target, error.strerror or error))
    return target


def _identity(path):
    status = os.stat(path)
    return status.st_dev, status.st_ino


def _copy_tree(source, target, seen, leave_out=frozenset()):
    for entry in sorted(os.listdir(source)):
        if entry in leave_out:
            continue
        path = os.path.join(source, entry)
        out = os.path.join(target, entry)
        if os.path.isdir(path):
            inode = _identity(path)
            if inode in seen:
                raise messages.Refused("refused, the product folder holds %s, a link that leads "
                                       "back into itself" % path)
            os.mkdir(out)
            _copy_tree(path, out, seen | {inode})
        elif os.path.isfile(path):
            fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
            with os.fdopen(fd, "wb") as dst, open(path, "rb") as src:
                while True:
                    block = src.read(1 << 20)
                    if not block:
                        break
                    dst.write(block)
        # A dangling link, a socket or a device is nothing a CD would hold.


def windows_length(path, codepage, what="the path"):
    """The length in bytes of PATH in the ANSI code page CODEPAGE, as Setup.exe's buffers
    count it. Refused naming the first character the code page cannot spell."""
    try:
        return len(path.encode("cp%d" % codepage))
    except UnicodeEncodeError as error:
        c = path[error.start]
        raise messages.Refused("refused, %s %s holds \"%s\" (U+%04X), which %s cannot spell: a "
                               "player's Windows there cannot name it"
                               % (what, path, c, ord(c), codepages.describe(codepage)))
