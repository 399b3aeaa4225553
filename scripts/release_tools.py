#!/usr/bin/env python3
"""The parts of scripts/release.sh that shell tools do badly.

  release_tools.py name SETUP_INI            the release's folder name, from AppName
  release_tools.py resolve PRODUCT_DIR       Windows-style relative paths on stdin (as
                                             check.exe --files lists them) to the files' real
                                             relative paths, found as Windows finds them
  release_tools.py others PRODUCT_DIR        the product's files, relative, that are not on stdin
  release_tools.py zip FOLDER ZIP EPOCH      a reproducible zip of FOLDER, one top folder inside
"""
import os
import re
import sys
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
    exactly, else without regard to case."""
    parts = [p for p in re.split(r"[\\/]+", relative) if p]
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
    return "/".join(real) if os.path.isfile(here) else None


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


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "name" and len(argv) == 3:
        print(folder_name(profile_value(argv[2], "QuemboInstaller", "AppName", "Application")))
    elif command == "appname" and len(argv) == 3:
        print(profile_value(argv[2], "QuemboInstaller", "AppName", "Application"))
    elif command == "resolve" and len(argv) == 3:
        status = 0
        for line in sys.stdin.read().splitlines():
            if not line.strip():
                continue
            real = resolve(argv[2], line)
            if real is None:
                print("release: no file %s in the product folder" % line, file=sys.stderr)
                status = 1
            else:
                print(real)
        return status
    elif command == "others" and len(argv) == 3:
        keep = set(sys.stdin.read().splitlines())
        for path in all_files(argv[2]):
            if path not in keep:
                print(path)
    elif command == "zip" and len(argv) == 5:
        make_zip(argv[2], argv[3], int(argv[4]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
