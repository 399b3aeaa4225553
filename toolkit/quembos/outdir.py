"""The output-folder guard: a tool removes only what it made itself.

A folder a tool writes into must be new, empty, or one it marked on an earlier run with the
file .quembos-output (a regular file, not a link, whose first line is "quembos TOOL"), and it
must not be, nor hold, a folder that no tool ever clears: the author's product, this checkout
or the installed quembos, the home folder. Paths are taken with links resolved: a marked
folder reached through a link is the same folder, and a link to the home folder is the home
folder. Every refusal is a messages.Refused (exit 2), one line, with nothing touched.
"""
import os
import shutil
import stat
import tempfile

from . import messages

MARKER = ".quembos-output"


def resolve(path):
    """PATH absolute, with every link that exists resolved, as realpath -m gives it."""
    return os.path.realpath(os.path.abspath(os.path.expanduser(path)))


def _inside(inner, outer):
    return inner == outer or inner.startswith(outer.rstrip("/") + "/")


def guard(tool, directory, protected):
    """Refuses DIRECTORY when it is, or holds, one of PROTECTED's (label, path) pairs."""
    folder = resolve(directory)
    for label, path in protected:
        target = resolve(path)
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
            first = f.readline().rstrip("\n")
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
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)


def take(tool, directory, protected, adopt=()):
    """The guard, then DIRECTORY taken as TOOL's output folder: one that does not exist (made
    and marked), is empty (marked), or holds TOOL's marker. ADOPT also takes a folder that holds
    nothing but those names, which is how a tool's own default folder from before the marker
    looks. Returns the resolved path."""
    folder = guard(tool, directory, protected)
    if os.path.lexists(folder) and not os.path.isdir(folder):
        raise messages.Refused("refused, the output folder %s is a file" % folder)
    if os.path.isdir(folder):
        if marked(tool, folder):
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


def _mounts_below(path):
    """Mount points strictly inside PATH, from /proc/self/mountinfo."""
    found = []
    try:
        with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as f:
            for line in f:
                point = line.split()[4]
                # mountinfo escapes blanks and the like as octal.
                point = point.encode().decode("unicode_escape")
                if point != path and _inside(point, path):
                    found.append(point)
    except OSError:
        pass
    return found


def _remove_tree(tool, path):
    """Removes PATH whole, never crossing into another file system: a mount point inside it is
    refused (nothing removed) and named."""
    real = resolve(path)
    mounts = _mounts_below(real)
    if mounts:
        raise messages.Refused("refused, %s holds the mount point %s: unmount it first; nothing "
                               "was removed" % (real, sorted(mounts)[0]))
    device = os.lstat(path).st_dev
    if os.path.islink(path) or not os.path.isdir(path):
        os.unlink(path)
        return
    for top, dirs, files in os.walk(path, topdown=True):
        for name in dirs:
            if os.lstat(os.path.join(top, name)).st_dev != device:
                raise messages.Refused("refused, %s holds another file system at %s: nothing "
                                       "more was removed" % (real, os.path.join(top, name)))
    shutil.rmtree(path)


def clear(tool, directory, names):
    """Removes DIRECTORY/NAME for each NAME, only in a folder with TOOL's marker."""
    if not marked(tool, directory):
        raise messages.Refused("refused, %s is not %s's output folder: nothing removed"
                               % (directory, tool))
    for name in names:
        if name in ("", ".", "..", MARKER) or "/" in name:
            raise messages.Refused("refused, %s is not a name in %s" % (name, directory))
    for name in names:
        path = os.path.join(directory, name)
        if os.path.lexists(path):
            _remove_tree(tool, path)


def mktemp(tool, parent, prefix):
    """A new folder in PARENT, marked as TOOL's."""
    folder = tempfile.mkdtemp(prefix=prefix, dir=parent)
    mark(tool, folder)
    return folder


def remove(tool, directory):
    """Removes DIRECTORY whole, only when it has TOOL's marker."""
    if not marked(tool, directory):
        raise messages.Refused("refused, %s is not a folder that %s made: left as it is"
                               % (directory, tool))
    _remove_tree(tool, directory)
