"""The release's names, its zip and its replacement rule: what a release writes, and which
earlier release of its own it may replace."""
import os
import re
import shutil
import sys
import tempfile
import time
import zipfile


def profile_value(path, section, key, default):
    """A value as the Windows profile reader finds it: sections and keys without regard to
    case, the first of each, blanks around the value and one pair of quotes dropped. The file
    is ANSI (code page 1252 here) unless it starts with a UTF-16 or UTF-8 byte-order mark."""
    data = open(path, "rb").read()
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        text = data.decode("utf-16")
    elif data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8", "replace")
    else:
        text = data.decode("cp1252", "replace")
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


RESERVED = re.compile(r"^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$", re.IGNORECASE)


def folder_name(app_name):
    """AppName with what a file name cannot hold replaced by "_"."""
    name = "".join("_" if c in '<>:"/\\|?*' or ord(c) < 32 else c for c in app_name)
    # Windows drops dots and blanks at the end of a name.
    stripped = name.rstrip(". ")
    name = stripped + "_" * (len(name) - len(stripped))
    if RESERVED.match(name):
        name = "_" + name
    return name or "_"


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


def release_names(sums):
    """The releases a SHA256SUMS speaks for: the top folder or zip of each line's file."""
    names = set()
    for line in open(sums, "rb").read().decode("utf-8", "replace").splitlines():
        match = re.match(r"^[0-9a-fA-F]{64} [ *](.+)$", line)
        if not match:
            continue
        top = match.group(1).split("/")[0]
        names.add(top[:-len(".zip")] if top.endswith(".zip") and "/" not in match.group(1)
                  else top)
    return names


def occupant(out, name):
    """Why OUT_DIR cannot take the release NAME, or None. One SHA256SUMS speaks for one
    release, and only a folder or zip that it names is ours to replace."""
    sums = os.path.join(out, "SHA256SUMS")
    if os.path.isdir(sums):
        return "%s is a folder, not the checksums of a release" % sums
    if os.path.lexists(sums):
        names = release_names(sums)
        others = sorted(names - {name})
        if others:
            return ("%s holds the release of %s (its SHA256SUMS); one SHA256SUMS speaks for one "
                    "release: give %s an output folder of its own" % (out, ", ".join(others), name))
        if not names:
            return ("%s holds a SHA256SUMS that names no release: remove it or give %s another "
                    "output folder" % (out, name))
        return None
    for item in (name, name + ".zip"):
        if os.path.lexists(os.path.join(out, item)):
            return ("%s holds %s, but no SHA256SUMS beside it says it is a release: move it away "
                    "or give %s another output folder" % (out, item, name))
    return None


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


def place(out, stage, name):
    """The new release is written whole beside the old one first; then the old one's parts
    are renamed away, the new ones renamed into place (each rename is atomic within OUT_DIR),
    and only then the old ones removed. A failure before the last step puts the old parts
    back, so OUT_DIR holds the old release or the new one, never a mixture."""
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
    except OSError as error:
        if new:
            shutil.rmtree(new, ignore_errors=True)
        print("release: could not write the new release beside the old one in %s: %s; %s is "
              "as it was" % (out, reason(error), out), file=sys.stderr)
        return 1

    away, placed = [], []
    try:
        old = tempfile.mkdtemp(prefix=".%s.old-" % name, dir=out)
    except OSError as error:
        shutil.rmtree(new, ignore_errors=True)
        print("release: could not make room for the old release in %s: %s; %s is as it was"
              % (out, reason(error), out), file=sys.stderr)
        return 1
    try:
        # The checksums go first and come back last: while parts move, no SHA256SUMS in
        # OUT_DIR speaks for files that are not there.
        for item in reversed(items):
            if os.path.lexists(os.path.join(out, item)):
                step("move the old " + item + " away", os.rename,
                     os.path.join(out, item), os.path.join(old, item))
                away.append(item)
        for item in items:
            step("move the new " + item + " into place", os.rename,
                 os.path.join(new, item), os.path.join(out, item))
            placed.append(item)
    except OSError as error:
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
        if broken:
            print("release: could not put the new release in place in %s (%s), nor the old one "
                  "back: the new one lies in %s, the old one in %s" % (out, reason(error), new, old),
                  file=sys.stderr)
            return 1
        shutil.rmtree(new, ignore_errors=True)
        shutil.rmtree(old, ignore_errors=True)
        print("release: could not put the new release in place in %s: %s; the old release is "
              "back as it was" % (out, reason(error)), file=sys.stderr)
        return 1

    os.rmdir(new)
    try:
        step("remove the old release", shutil.rmtree, old)
    except OSError as error:
        # OUT_DIR is not fit to upload as it is: the old release lies hidden beside the new one.
        print("release: the new release is in place, but the old one could not be removed "
              "(%s): it lies in %s, which must be removed before %s is uploaded"
              % (reason(error), old, out), file=sys.stderr)
        return 1
    return 0
