"""The release's names, its zip and its replacement rule: what a release writes, and which
earlier release of its own it may replace."""
import contextlib
import hashlib
import os
import re
import shutil
import signal
import stat
import tempfile
import time
import zipfile

from . import messages


def profile_value(path, section, key, default, codepage=1252):
    """A value as the Windows profile reader finds it, for a label only (the signature's
    description), never for a name: every name comes from check.exe, the installer's own code.
    Sections and keys without regard to case, the first of each, blanks around the value and
    one pair of quotes dropped. The file is ANSI (in CODEPAGE) unless it starts with a UTF-16
    or UTF-8 byte-order mark."""
    data = open(path, "rb").read()
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        text = data.decode("utf-16")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8", "replace")
    else:
        text = data.decode("cp%d" % codepage, "backslashreplace")
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and "]" in line:
            current = line[1:line.index("]")].strip().lower()
            continue
        if current != section.lower() or "=" not in line:
            continue
        name, value = line.split("=", 1)
        if name.strip().lower() != key.lower():
            continue
        value = value.strip()
        if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
            value = value[1:-1]
        return value[:259]
    return default


def resolve(product, relative):
    """The real relative path of a name that Windows would find: each element matched
    exactly, else without regard to case. None when there is no such file; a ValueError for
    a name that would reach outside the product folder, whatever the checker let through."""
    parts = [p for p in re.split(r"[\\/]+", relative) if p]
    if any(p == ".." for p in parts):
        raise ValueError("%s has a \"..\" part: a release takes only files inside the product "
                         "folder" % relative)
    if ":" in relative:
        raise ValueError("%s names a drive or a stream: a release takes only files inside the "
                         "product folder" % relative)
    real = []
    here = product
    for part in parts:
        if not os.path.exists(os.path.join(here, part)):
            matches = sorted(e for e in os.listdir(here) if e.lower() == part.lower())
            if not matches:
                return None
            part = matches[0]
        real.append(part)
        here = os.path.join(here, part)
    if not os.path.isfile(here):
        return None
    top = os.path.realpath(product)
    if os.path.commonpath([top, os.path.realpath(here)]) != top:
        raise ValueError("%s leads outside the product folder through a link: a release takes "
                         "only files inside it" % relative)
    return "/".join(real)


def all_files(product):
    out = []
    for folder, dirs, files in os.walk(product):
        dirs.sort()
        for f in sorted(files):
            out.append(os.path.relpath(os.path.join(folder, f), product).replace(os.sep, "/"))
    return out


def make_zip(folder, target, epoch):
    """Entries in sorted order, each with the same time and permissions, one top folder."""
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip cannot say before 1980
    top = os.path.basename(os.path.normpath(folder))
    files = all_files(folder)
    dirs = set()
    for path in files:
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            dirs.add("/".join(parts[:i]))
    names = sorted([top + "/"] + [top + "/" + d + "/" for d in dirs] +
                   [top + "/" + f for f in files])
    with zipfile.ZipFile(target, "w") as z:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                data = open(os.path.join(folder, name[len(top) + 1:]), "rb").read()
                z.writestr(info, data, compresslevel=9)


# ----- SHA256SUMS -----

def sums_line(digest, name):
    """One line as sha256sum writes it: a name holding a backslash or a line break is escaped,
    and the line then starts with a backslash."""
    if "\\" in name or "\n" in name:
        return "\\%s  %s\n" % (digest, name.replace("\\", "\\\\").replace("\n", "\\n"))
    return "%s  %s\n" % (digest, name)


def _unescape(name):
    out, i = [], 0
    while i < len(name):
        if name[i] == "\\" and i + 1 < len(name):
            out.append({"\\": "\\", "n": "\n"}.get(name[i + 1], name[i + 1]))
            i += 2
        else:
            out.append(name[i])
            i += 1
    return "".join(out)


LINE = re.compile(r"^(\\?)([0-9a-fA-F]{64}) [ *](.+)$")


def read_sums(path):
    """(the files a SHA256SUMS lists, as {name: sha-256 in lower case}, the numbers of its
    lines that are no checksum line)."""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "surrogateescape")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    listed, bad = {}, []
    for number, line in enumerate(lines, 1):
        parsed = parse_line(line)
        if parsed is None:
            bad.append(number)
        else:
            listed[parsed[1]] = parsed[0]
    return listed, bad


def parse_line(line):
    """(SHA-256 in lower case, name) of one checksum line, or None for a line that is none."""
    match = LINE.match(line)
    if not match:
        return None
    name = _unescape(match.group(3)) if match.group(1) else match.group(3)
    return match.group(2).lower(), name


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_sums(stage, name):
    """STAGE/SHA256SUMS for the release NAME staged there: every file of NAME/ in byte order
    of its path, then NAME.zip, as `sha256sum` writes them."""
    folder = os.path.join(stage, name)
    names = sorted((name + "/" + path for path in all_files(folder)),
                   key=lambda n: n.encode("utf-8", "surrogateescape"))
    names.append(name + ".zip")
    with open(os.path.join(stage, "SHA256SUMS"), "w", encoding="utf-8",
              errors="surrogateescape", newline="\n") as f:
        for item in names:
            f.write(sums_line(sha256(os.path.join(stage, item)), item))


def release_names(sums):
    """The releases a SHA256SUMS speaks for: the top folder or zip of each line's file."""
    names = set()
    for listed in read_sums(sums)[0]:
        top = listed.split("/")[0]
        names.add(top[:-len(".zip")] if top.endswith(".zip") and "/" not in listed else top)
    return names


def occupant(out, name):
    """Why OUT_DIR cannot take the release NAME, or None. One SHA256SUMS speaks for one
    release, and only a folder or zip that it names is ours to replace."""
    sums = os.path.join(out, "SHA256SUMS")
    if os.path.islink(sums):
        return ("%s is a link, which no release writes: move it away or give %s another output "
                "folder" % (sums, name))
    if os.path.isdir(sums):
        return "%s is a folder, not the checksums of a release" % sums
    if os.path.lexists(sums):
        try:
            names = release_names(sums)
            bad = read_sums(sums)[1]
        except OSError as error:
            return "%s cannot be read: %s" % (sums, error.strerror)
        others = sorted(names - {name})
        if others:
            return ("%s holds the release of %s (its SHA256SUMS); one SHA256SUMS speaks for one "
                    "release: give %s an output folder of its own" % (out, ", ".join(others), name))
        if not names:
            return ("%s holds a SHA256SUMS that names no release: remove it or give %s another "
                    "output folder" % (out, name))
        if bad:
            return ("%s holds a line that is no checksum (line %d), which no release writes: "
                    "move it away or give %s another output folder" % (sums, bad[0], name))
        return None
    for item in (name, name + ".zip"):
        if os.path.lexists(os.path.join(out, item)):
            return ("%s holds %s, but no SHA256SUMS beside it says it is a release: move it away "
                    "or give %s another output folder" % (out, item, name))
    return None


def _c_order(path):
    return path.encode("utf-8", "surrogateescape")


def _entries(top):
    """Every path below TOP (relative, "/"-separated) with its lstat, and for each folder
    whether any file lies below it. A folder on another file system is listed but not entered."""
    device = os.lstat(top).st_dev
    found = []
    holds_file = {}

    def walk(folder, relative):
        held = False
        for entry in sorted(os.listdir(folder), key=_c_order):
            path = os.path.join(folder, entry)
            rel = relative + "/" + entry if relative else entry
            info = os.lstat(path)
            found.append((rel, info))
            if stat.S_ISDIR(info.st_mode) and info.st_dev == device:
                held = walk(path, rel) or held
            elif not stat.S_ISDIR(info.st_mode):
                held = True
        holds_file[relative] = held
        return held

    walk(top, "")
    return found, holds_file


def stranger(where, name, shown=None):
    """The replacement rule: the first file in WHERE/NAME/ or WHERE/NAME.zip that
    WHERE/SHA256SUMS does not list with the same SHA-256, as the reason why the old release
    may not be replaced, or None when every file there is one the release wrote. A file the
    old release lacks is no reason: nothing of anyone's is lost when the rest goes. SHOWN is the
    folder the messages name (WHERE itself, unless the parts were moved away meanwhile)."""
    shown = shown or where
    sums = os.path.join(where, "SHA256SUMS")
    try:
        listed = read_sums(sums)[0] if os.path.isfile(sums) else {}
    except OSError as error:
        return "%s/SHA256SUMS cannot be read: %s" % (shown, error.strerror)
    fix = "move it away, or give %s another output folder" % name

    def judge(rel, info, path):
        named = "%s/%s" % (shown, rel)
        if stat.S_ISLNK(info.st_mode):
            return "%s is a link, which no release writes: %s" % (named, fix)
        if not stat.S_ISREG(info.st_mode):
            return "%s is not a regular file, which is all a release writes: %s" % (named, fix)
        if rel not in listed:
            return ("%s is not a file of the release that %s/SHA256SUMS lists: %s"
                    % (named, shown, fix))
        try:
            same = sha256(path) == listed[rel]
        except OSError as error:
            return "%s cannot be read (%s): %s" % (named, error.strerror, fix)
        if not same:
            return ("%s is not the file that %s/SHA256SUMS lists (its SHA-256 differs): %s"
                    % (named, shown, fix))
        return None

    top = os.path.join(where, name)
    if os.path.lexists(top):
        info = os.lstat(top)
        if stat.S_ISLNK(info.st_mode):
            return "%s/%s is a link, which no release writes: %s" % (shown, name, fix)
        if not stat.S_ISDIR(info.st_mode):
            return "%s/%s is not the folder of a release: %s" % (shown, name, fix)
        try:
            found, holds_file = _entries(top)
        except OSError as error:
            return ("%s/%s cannot be read (%s): %s"
                    % (shown, name, error.strerror, fix))
        for rel, info in found:
            path = os.path.join(top, rel)
            if stat.S_ISDIR(info.st_mode):
                if info.st_dev != os.lstat(top).st_dev:
                    return ("%s/%s/%s is another file system (a mount point): unmount it, or "
                            "give %s another output folder" % (shown, name, rel, name))
                # A folder of the old release may have lost its files: nothing is lost when
                # it goes. One the release never had, and that holds no file to name, is the
                # author's.
                inside = "%s/%s/" % (name, rel)
                if not holds_file.get(rel, False) and \
                        not any(n.startswith(inside) for n in listed):
                    return ("%s/%s/%s/ holds no file of the release that %s/SHA256SUMS lists: %s"
                            % (shown, name, rel, shown, fix))
                continue
            reason = judge(name + "/" + rel, info, path)
            if reason:
                return reason
    zipped = os.path.join(where, name + ".zip")
    if os.path.lexists(zipped):
        reason = judge(name + ".zip", os.lstat(zipped), zipped)
        if reason:
            return reason
    return None


# ----- putting the release in place -----

class Steps:
    """The file operations of a replacement, counted, so that a test can make the Nth one
    fail as a full disk or a held file would (QUEMBOS_RELEASE_FAIL_STEP=N)."""

    def __init__(self):
        self.count = 0
        self.fail_at = int(os.environ.get("QUEMBOS_RELEASE_FAIL_STEP", "0") or "0")

    def __call__(self, what, action, *args):
        self.count += 1
        if self.count == self.fail_at:
            raise OSError("step %d (%s) failed as asked by QUEMBOS_RELEASE_FAIL_STEP"
                          % (self.count, what))
        action(*args)


def reason(error):
    """One short line for a failed file operation: copytree gathers one error per file, and the
    first says what went wrong."""
    if isinstance(error, shutil.Error) and error.args and isinstance(error.args[0], list):
        return str(error.args[0][0][2])
    if error.strerror and error.filename:
        return "%s: %s" % (error.filename, error.strerror)
    return str(error)


STOPS = {signal.SIGINT, signal.SIGTERM}


def place(out, stage, name):
    """The new release is written whole beside the old one first; then the old one's parts
    are renamed away, judged once more by the replacement rule (a file may have been added
    since the release began), the new ones renamed into place (each rename is atomic within
    OUT_DIR), and only then the old ones removed. A failure before the last step puts the old
    parts back, so OUT_DIR holds the old release or the new one, never a mixture. An interrupt
    while the new one is copied leaves the old one; once the renames begin, SIGINT and SIGTERM
    wait until they are done. Raises messages.Failed (exit 1) or Refused (exit 2)."""
    items = [name, name + ".zip", "SHA256SUMS"]
    step = Steps()
    new = None
    try:
        new = tempfile.mkdtemp(prefix=".%s.new-" % name, dir=out)
        for item in items:
            source = os.path.join(stage, item)
            if os.path.isdir(source):
                step("copy " + item, shutil.copytree, source, os.path.join(new, item), True)
            else:
                step("copy " + item, shutil.copy2, source, os.path.join(new, item))
    except BaseException as error:
        if new:
            shutil.rmtree(new, ignore_errors=True)
        if isinstance(error, OSError):
            raise messages.Failed("could not write the new release beside the old one in %s: "
                                  "%s; %s is as it was" % (out, reason(error), out))
        raise

    with signals_held():
        if STOPS & signal.sigpending():
            shutil.rmtree(new, ignore_errors=True)
            return
        _swap(out, new, name, items, step)


@contextlib.contextmanager
def signals_held():
    """SIGINT and SIGTERM held back while a few renames or a removal that must not stop half
    way run; one that came meanwhile is raised (messages.Interrupted) as the block ends."""
    blocked = signal.pthread_sigmask(signal.SIG_BLOCK, STOPS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, blocked)


def _swap(out, new, name, items, step):
    try:
        old = tempfile.mkdtemp(prefix=".%s.old-" % name, dir=out)
    except OSError as error:
        shutil.rmtree(new, ignore_errors=True)
        raise messages.Failed("could not make room for the old release in %s: %s; %s is as it "
                              "was" % (out, reason(error), out))
    away, placed = [], []

    def undo():
        broken = []
        for item in reversed(placed):
            try:
                os.rename(os.path.join(out, item), os.path.join(new, item))
            except OSError:
                broken.append(item)
        for item in reversed(away):
            try:
                os.rename(os.path.join(old, item), os.path.join(out, item))
            except OSError:
                broken.append(item)
        return broken

    try:
        # The checksums go first and come back last: while parts move, no SHA256SUMS in
        # OUT_DIR speaks for files that are not there.
        for item in reversed(items):
            if os.path.lexists(os.path.join(out, item)):
                step("move the old " + item + " away", os.rename,
                     os.path.join(out, item), os.path.join(old, item))
                away.append(item)
        why = stranger(old, name, shown=out)
        if why:
            if undo():
                raise messages.Failed("refused, %s; but the old release could not be moved back "
                                      "either: it lies in %s" % (why, old))
            shutil.rmtree(new, ignore_errors=True)
            os.rmdir(old)
            raise messages.Refused("refused, %s; %s is as it was" % (why, out))
        for item in items:
            step("move the new " + item + " into place", os.rename,
                 os.path.join(new, item), os.path.join(out, item))
            placed.append(item)
    except OSError as error:
        if undo():
            raise messages.Failed("could not put the new release in place in %s (%s), nor the "
                                  "old one back: the new one lies in %s, the old one in %s"
                                  % (out, reason(error), new, old))
        shutil.rmtree(new, ignore_errors=True)
        shutil.rmtree(old, ignore_errors=True)
        raise messages.Failed("could not put the new release in place in %s: %s; the old "
                              "release is back as it was" % (out, reason(error)))

    os.rmdir(new)
    try:
        step("remove the old release", shutil.rmtree, old)
    except OSError as error:
        # OUT_DIR is not fit to upload as it is: the old release lies hidden beside the new one.
        raise messages.Failed("the new release is in place, but the old one could not be "
                              "removed (%s): it lies in %s, which must be removed before %s is "
                              "uploaded" % (reason(error), old, out))
