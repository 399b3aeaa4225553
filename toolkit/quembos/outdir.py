"""The output-folder guard: a tool removes only what it made itself.

A folder a tool writes into must be new, empty, or one it marked on an earlier run with the
file .quembos-output (a regular file, not a link, whose first line is "quembos TOOL"), and it
must not be, nor hold, a folder that no tool ever clears: the author's product, this checkout
or the installed quembos, the home folder. Paths are taken with links resolved: a marked
folder reached through a link is the same folder, and a link to the home folder is the home
folder. Every refusal is a messages.Refused (exit 2), one line, with nothing touched.

Clearing never leaves the file system of the folder it clears: a mount point inside what would
go (another disk, a tmpfs, a bind mount of the same disk) is refused and named before anything
is removed, and the removal itself never descends into a folder of another device, nor follows
a link.
"""
import os
import re
import stat
import tempfile
import time

from . import messages

MARKER = ".quembos-output"


def resolve(path):
    """PATH absolute, with every link that exists resolved, as realpath -m gives it: a `..`
    after a link climbs from the link's target, not from where the link lies, and a "~" is a
    name like any other (the shell expands it, or it was quoted)."""
    return os.path.realpath(path)


def _inside(inner, outer):
    return inner == outer or inner.startswith(outer.rstrip("/") + "/")


def guard(tool, directory, protected):
    """Refuses DIRECTORY when it is, or holds, one of PROTECTED's (label, path) pairs; a
    triple (label, path, True) also when DIRECTORY lies inside it, as for the installed tree,
    which no tool ever writes."""
    folder = resolve(directory)
    for item in protected:
        label, path = item[0], item[1]
        target = resolve(path)
        if len(item) > 2 and item[2] and _inside(folder, target) and folder != target:
            raise messages.Refused("refused, the output folder %s lies inside %s %s: give the "
                                   "output a folder of its own" % (folder, label, target))
        if target == folder:
            raise messages.Refused("refused, the output folder %s is %s: give the output a "
                                   "folder of its own" % (folder, label))
        if _inside(target, folder):
            raise messages.Refused("refused, the output folder %s holds %s %s: give the output "
                                   "a folder of its own" % (folder, label, target))
    return folder


def owner(directory):
    """The tool whose marker DIRECTORY holds, or None (no marker, or a link, or not ours)."""
    marker = os.path.join(directory, MARKER)
    try:
        if not stat.S_ISREG(os.lstat(marker).st_mode):
            return None
        with open(marker, encoding="utf-8", errors="replace") as f:
            first = f.readline(256).rstrip("\n")
    except OSError:
        return None
    if first.startswith("quembos ") and len(first) > len("quembos "):
        return first[len("quembos "):]
    return None


def marked(tool, directory):
    return owner(directory) == tool


def mark(tool, directory):
    """Writes TOOL's marker; a marker another run wrote meanwhile is kept (O_EXCL, and a link
    is never followed)."""
    marker = os.path.join(directory, MARKER)
    text = ("quembos %s\nThis is the output folder of quembos %s, made by it: each run replaces "
            "what an earlier run wrote here, and nothing else. Without this file no tool clears "
            "the folder.\n" % (tool, tool))
    try:
        fd = os.open(marker, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
    except FileExistsError:
        if marked(tool, directory):
            return
        raise messages.Refused("refused, the output folder %s cannot be marked as %s's"
                               % (directory, tool))
    except OSError as error:
        raise messages.Refused("refused, the output folder %s cannot be marked as %s's: %s"
                               % (directory, tool, error.strerror))
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
    except OSError as error:
        # A full disk: a marker cut short would name no tool, so none is left.
        try:
            os.unlink(marker)
        except OSError:
            pass
        raise messages.Refused("refused, the output folder %s cannot be marked as %s's: %s"
                               % (directory, tool, error.strerror))


def take(tool, directory, protected, adopt=()):
    """The guard, then DIRECTORY taken as TOOL's output folder: one that does not exist (made
    and marked), is empty (marked), or holds TOOL's marker. ADOPT also takes a folder that holds
    nothing but those names, which is how a tool's own default folder from before the marker
    looks. Returns the resolved path."""
    folder = guard(tool, directory, protected)
    if os.path.lexists(folder) and not os.path.isdir(folder):
        raise messages.Refused("refused, the output folder %s is a file" % folder)
    if os.path.isdir(folder):
        if marked(tool, folder) or _being_marked(tool, folder):
            return folder
        try:
            entries = os.listdir(folder)
        except OSError:
            raise messages.Refused("refused, the output folder %s cannot be read" % folder)
        others = [e for e in entries if e not in adopt] if entries else []
        if others:
            who = owner(folder)
            if who:
                raise messages.Refused("refused, the output folder %s is the output of quembos "
                                       "%s, not of %s: give %s a folder of its own"
                                       % (folder, who, tool, tool))
            raise messages.Refused("refused, the output folder %s holds files that %s did not "
                                   "make (it has no %s of %s's): give an empty or new folder"
                                   % (folder, tool, MARKER, tool))
    else:
        try:
            os.makedirs(folder)
        except FileExistsError:
            # Another run (a second try started at the same moment) made it first: judged
            # again as the folder it now is.
            return take(tool, directory, protected, adopt)
        except OSError as error:
            raise messages.Refused("refused, the output folder %s cannot be made: %s"
                                   % (folder, error.strerror))
    mark(tool, folder)
    return folder


def _being_marked(tool, directory, patience=1.0):
    """Whether another run of TOOL is writing its marker in DIRECTORY right now: a folder that
    holds nothing but a marker file whose text, so far, is the start of TOOL's, until it names
    TOOL."""
    marker = os.path.join(directory, MARKER)
    head = ("quembos %s\n" % tool).encode("utf-8")
    deadline = time.monotonic() + patience
    while True:
        try:
            if os.listdir(directory) != [MARKER] or \
                    not stat.S_ISREG(os.lstat(marker).st_mode):
                return False
            with open(marker, "rb") as f:
                text = f.read(len(head))
        except OSError:
            return False
        if text == head:
            return marked(tool, directory)
        if not head.startswith(text) or time.monotonic() > deadline:
            return False
        time.sleep(0.02)


_ESCAPED = re.compile(rb"\\([0-7]{3})")


def _mount_points(mountinfo="/proc/self/mountinfo"):
    """Every mount point of this process's view, as paths (mountinfo writes a blank, a tab, a
    line end and a backslash as octal escapes; other bytes, UTF-8 names too, stand as they
    are)."""
    points = []
    try:
        with open(mountinfo, "rb") as f:
            for line in f:
                fields = line.split(b" ")
                if len(fields) > 4:
                    raw = _ESCAPED.sub(lambda m: bytes([int(m.group(1), 8)]), fields[4])
                    points.append(os.fsdecode(raw))
    except OSError:
        pass
    return points


def _mounts_in(path):
    """The mount points at PATH or below it."""
    return sorted(p for p in _mount_points() if _inside(p, path))


def _check_removable(path):
    """Refuses, before anything goes, a PATH that is or holds a mount point, or holds a folder
    on another device; a link, or anything that is not a folder, goes as itself."""
    if os.path.islink(path) or not os.path.isdir(path):
        return
    real = resolve(path)
    mounts = _mounts_in(real)
    if mounts:
        raise messages.Refused("refused, %s %s the mount point %s: unmount it first; nothing "
                               "was removed" % (real, "is" if mounts[0] == real else "holds",
                                                mounts[0]))
    device = os.lstat(path).st_dev
    for top, dirs, _ in os.walk(path):
        for name in dirs:
            inner = os.path.join(top, name)
            try:
                other = os.lstat(inner).st_dev != device
            except OSError:
                continue
            if other:
                raise messages.Refused("refused, %s holds another file system at %s: nothing "
                                       "was removed" % (real, resolve(inner)))


def _remove_below(dir_fd, device, shown):
    """Empties the folder open as DIR_FD, never descending into one of another device (a mount
    that came after the check) nor following a link. A folder of ours that is read-only, as
    files copied from a CD are, is made writable for its owner first."""
    mode = os.fstat(dir_fd).st_mode
    if not mode & stat.S_IWUSR or not mode & stat.S_IXUSR:
        try:
            os.fchmod(dir_fd, stat.S_IMODE(mode) | stat.S_IRWXU)
        except OSError:
            pass
    for entry in list(os.scandir(dir_fd)):
        if entry.is_dir(follow_symlinks=False):
            fd = os.open(entry.name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW,
                         dir_fd=dir_fd)
            try:
                if os.fstat(fd).st_dev != device:
                    raise messages.Refused("refused, %s is another file system: left as it is"
                                           % os.path.join(shown, entry.name))
                _remove_below(fd, device, os.path.join(shown, entry.name))
            finally:
                os.close(fd)
            os.rmdir(entry.name, dir_fd=dir_fd)
        else:
            os.unlink(entry.name, dir_fd=dir_fd)


def _remove_tree(tool, path):
    """Removes PATH whole, never crossing into another file system: a mount point at it or
    inside it is refused (nothing removed) and named. A link goes as itself."""
    _check_removable(path)
    _remove_checked(path)


def _remove_checked(path):
    try:
        if os.path.islink(path) or not os.path.isdir(path):
            os.unlink(path)
            return
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
        try:
            _remove_below(fd, os.fstat(fd).st_dev, resolve(path))
        finally:
            os.close(fd)
        os.rmdir(path)
    except FileNotFoundError:
        pass
    except messages.Refused:
        raise
    except OSError as error:
        raise messages.CannotRun("cannot remove %s: %s"
                                 % (error.filename or path, error.strerror))


def clear(tool, directory, names):
    """Removes DIRECTORY/NAME for each NAME, only in a folder with TOOL's marker. Every name is
    checked first: a bad name or a mount point below any of them removes nothing at all."""
    if not marked(tool, directory):
        raise messages.Refused("refused, %s is not %s's output folder: nothing removed"
                               % (directory, tool))
    for name in names:
        if name in ("", ".", "..", MARKER) or "/" in name:
            raise messages.Refused("refused, %s is not a name in %s" % (name, directory))
    paths = [os.path.join(directory, name) for name in names]
    paths = [path for path in paths if os.path.lexists(path)]
    for path in paths:
        _check_removable(path)
    for path in paths:
        _remove_checked(path)


def mktemp(tool, parent, prefix):
    """A new folder in PARENT, marked as TOOL's."""
    try:
        folder = tempfile.mkdtemp(prefix=prefix, dir=parent)
    except OSError as error:
        raise messages.CannotRun("cannot make a folder in %s: %s" % (parent, error.strerror))
    try:
        mark(tool, folder)
    except messages.Refused as refused:
        os.rmdir(folder)
        raise messages.CannotRun(refused.text)
    return folder


def remove(tool, directory):
    """Removes DIRECTORY whole, only when it has TOOL's marker."""
    if not marked(tool, directory):
        raise messages.Refused("refused, %s is not a folder that %s made: left as it is"
                               % (directory, tool))
    _remove_tree(tool, directory)
