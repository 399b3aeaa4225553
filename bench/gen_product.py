#!/usr/bin/env python3
"""Writes a synthetic Quembos product for the benchmark, and the plan of the queue work that
its install and uninstall must do.

The product is a Setup.ini plus its files, mixing PALM and VFS entries, resolution-dependent
entries (with both Lo-res and Hi-res variants on disk) and the two optional components,
Background and Character. The plan lists, in the order the installer meets them, the folders
and copies an install for one user to card slot 1 makes in HotSync Manager's queues, and the
deletions and folder removals its uninstall makes; the baseline program replays exactly that.
The plan also lists, in the order the installer makes them, its reads of Setup.ini (section,
key, default and buffer size of each GetPrivateProfileStringA call), for the floor that
includes them, and every call it makes to the two HotSync libraries with its arguments, with
its own deletions and folder removals, for the floor that makes exactly the installer's calls.

Usage: gen_product.py --out DIR --win-out WINDIR --hotsync-win WINDIR --entries N --files N
                      --bytes N [--user NAME] [--user-id N] [--slots N,N,N] [--seed N]
  --out          Linux folder to create the product in (emptied first)
  --win-out      the same folder as Windows programs see it (winepath -w)
  --hotsync-win  the HotSync folder as Windows programs see it; the user folder is Alice in it
  --user, --user-id, --slots   the HotSync user as the state file gives it (name, id, the
                 SlotList entries); the install goes to card slot 1, the first entry
Writes DIR/Setup.ini, the files, and DIR.plan beside DIR. Standard library only.
"""
import argparse
import os
import random
import shutil
import sys

INSTALL_PATH = "Quembos"
USER_FOLDER = "Alice"
# The queue for SlotList entry 0 (card slot 1), where an install to that slot lands.
CHOSEN_QUEUE = "Tapwave Install\\Slot-SD"
SLOT_QUEUES = ["Tapwave Install\\Slot-Internal", "Tapwave Install\\Slot-SD",
               "Tapwave Install\\Slot-SD-2"]
# Entry 2 of the SlotList, internal memory: a PALM file for it goes to the main-memory queue.
SLOT_INTERNAL = 2
SLOT_LIST_SIZE = 16
VFS_CODE = 0x54576369
MAX_PATH_CHARS = 259
FILES_VALUE_CHARS = 259  # the installer reads "Files" into 260 characters

# The installer's reads of Setup.ini, one GetPrivateProfileStringA call each: key, default and
# the size it hands over. A required value is read into one character more than its buffer
# (260 for paths and names, 16384 for "Source"), so that a value that fills it shows as too long.
REQUIRED = "%%"
READ_INSTALL_PATH = ("InstallPath", REQUIRED, 261)
READ_FILES = ("Files", REQUIRED, 261)
READ_SOURCE = ("Source", REQUIRED, 16385)
READ_TARGET = ("Target", REQUIRED, 261)
READ_FOLDER = ("Folder", REQUIRED, 261)
READ_RESOLUTION = ("Resolution_Dependent", "false", 260)

# Entry sub-folders of VFS entries; "\" means the installation folder itself.
VFS_FOLDERS = ["\\", "Levels", "Music", "Sprites", "Gfx\\Tiles", "Maps", "\\", "Movies"]

# Entry names. "Files" holds at most 259 characters, so a product with about a hundred entries
# needs names of one and two characters. Section names match without regard to case, so each
# letter counts once; these punctuation characters are plain in a section header.
ONE_CHAR = list("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + list("!#$&()*+,-.:<>?@^_`{|}~")
TWO_CHAR = [a + b for a in "ABCDEFGHIJKLMNOPQRSTUVWXYZ" for b in "0123456789"]


def entry_names(count):
    """count - 2 regular names that, with Background and Character, fit the Files value."""
    regular = count - 2
    if regular < 0:
        sys.exit("a product needs at least the two optional entries")
    # Longest names first while they still fit: readable names for small products.
    words = ["Core", "Intro", "World1", "World2", "Menus", "Story", "Items", "Bosses",
             "Extras", "Fonts", "Sfx", "Demo"]
    for pool in (words, TWO_CHAR, ONE_CHAR + TWO_CHAR):
        names = pool[:regular]
        if len(names) < regular:
            continue
        total = sum(len(n) for n in names) + len("Background") + len("Character") + count - 1
        if total <= FILES_VALUE_CHARS:
            return names
    # Mix: as many two-character names as the room allows, the rest of one character.
    room = FILES_VALUE_CHARS - (len("Background") + len("Character") + count - 1)
    two = room - regular  # each two-character name costs one more than a one-character name
    if two < 0 or regular - two > len(ONE_CHAR):
        sys.exit("%d entries do not fit the 259 characters of Files" % count)
    return ONE_CHAR[:regular - two] + TWO_CHAR[:two]


def write_peer(out, user_folder, files):
    """DIR.nsi: an NSIS installer of the same files into the same queue folders, built as an
    author would ship it (NSIS's defaults, its CRC check on, solid LZMA, the XP look, no
    elevation, closing by itself when done), with one page to choose the folder: the user
    folder. makensis builds it into DIR-nsis.exe."""
    lines = ['Name "Quembos Bench"',
             'OutFile "%s-nsis.exe"' % out,
             "SetCompressor /SOLID lzma",
             "XPStyle on",
             "RequestExecutionLevel user",
             "AutoCloseWindow true",
             'InstallDir "%s"' % user_folder,
             "Page directory",
             "Page instfiles",
             'Section "Quembos Bench"']
    current = None
    for source, folder in files:
        if folder != current:
            lines.append('  SetOutPath "$INSTDIR\\%s"' % folder)
            current = folder
        lines.append('  File "%s"' % source)
    lines.append("SectionEnd")
    with open(out + ".nsi", "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--win-out", required=True)
    ap.add_argument("--hotsync-win", required=True)
    ap.add_argument("--entries", type=int, required=True)
    ap.add_argument("--files", type=int, required=True)
    ap.add_argument("--bytes", type=int, required=True)
    ap.add_argument("--user", default=USER_FOLDER)
    ap.add_argument("--user-id", type=int, default=1001)
    ap.add_argument("--slots", default="11,12,13")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)

    names = entry_names(args.entries)
    # Background in the middle of the list, Character at its end: both are chosen, so both
    # are handled, but the skip tests run on every name.
    order = names[:len(names) // 2] + ["Background"] + names[len(names) // 2:] + ["Character"]
    files_value = " ".join(order)
    assert len(files_value) <= FILES_VALUE_CHARS, len(files_value)

    # Files per entry: the total spread as evenly as it goes.
    per_entry = [args.files // args.entries] * args.entries
    for i in range(args.files % args.entries):
        per_entry[i] += 1
    average = args.bytes // args.files

    entries = []
    file_no = 0
    for i, name in enumerate(order):
        if name == "Background":
            kind, folder, res = "VFS", "\\", False
        elif name == "Character":
            kind, folder, res = "VFS", "Voices", False
        elif i % 5 in (1, 3):
            kind, folder, res = "PALM", None, i % 3 == 0
        else:
            kind, folder, res = "VFS", VFS_FOLDERS[i % len(VFS_FOLDERS)], i % 3 == 0
        files = []
        for _ in range(max(per_entry[i], 1)):
            ext = "pdb" if kind == "PALM" else "bin"
            size = (rng.randint(max(average // 10, 1), 2 * average - average // 10)
                    if average else 0)
            files.append(("q%05d.%s" % (file_no, ext), size))
            file_no += 1
        entries.append((name, kind, folder, res, files))

    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)

    ini = ["; Benchmark product: %d entries, %d files." % (len(entries), file_no),
           "[QuembosInstaller]", "InstallPath=" + INSTALL_PATH, "Files=" + files_value, "",
           "[QuemboInstaller]", "AppName=Quembos Bench", ""]
    user = args.hotsync_win + "\\" + USER_FOLDER
    made = set()
    install, uninstall = [], []
    # The peer installer's files: its source on this side, and the folder below the user folder
    # that Setup.exe's install with the options dialog's own choices (internal memory, both
    # components) queues it in: PALM files in the main-memory queue, VFS files in the internal
    # memory's slot queue.
    peer = []
    reads = 0

    def read(section, key_default_size):
        """The plan lines of one read, made by the install (I) and by the uninstall (U)."""
        nonlocal reads
        key, default, size = key_default_size
        install.append("I\t%s\t%s\t%s\t%d" % (section, key, default, size))
        uninstall.append("U\t%s\t%s\t%s\t%d" % (section, key, default, size))
        reads += 1

    slot_list = [int(v) for v in args.slots.split(",")]
    slot_list += [0] * (SLOT_LIST_SIZE - len(slot_list))
    slot_ref = slot_list[0]
    uid = str(args.user_id)

    def call(lines, letter, *fields):
        """One call to a HotSync library: i (install) or u (uninstall), the library and ordinal,
        then the arguments as the installer passes them (an output buffer by its size on entry)."""
        lines.append("\t".join((letter,) + tuple(str(f) for f in fields)))

    # Both runs read the product's two values first, then each entry's keys before its files.
    read("QuembosInstaller", READ_INSTALL_PATH)
    read("QuembosInstaller", READ_FILES)
    longest = ("", 0)
    copied_bytes = 0
    disk_bytes = 0

    def check(path):
        nonlocal longest
        if len(path) > MAX_PATH_CHARS:
            sys.exit("path longer than %d characters: %s" % (MAX_PATH_CHARS, path))
        if len(path) > longest[1]:
            longest = (path, len(path))

    for name, kind, folder, res, files in entries:
        ini.append("[%s]" % name)
        ini.append("Source=" + " ".join(f for f, _ in files))
        ini.append("Target=" + kind)
        if kind == "VFS":
            ini.append("Folder=" + folder)
        if res:
            ini.append("Resolution_Dependent=true")
        ini.append("")
        read(name, READ_SOURCE)
        read(name, READ_TARGET)
        if kind == "VFS":
            read(name, READ_FOLDER)
        read(name, READ_RESOLUTION)
        sub = "" if kind == "PALM" or folder == "\\" else folder
        if kind == "VFS":
            dest = INSTALL_PATH + ("\\" + sub if sub else "")
            check(dest)
            # The queue folders below the chosen slot queue that the copy needs, parents first.
            parts = dest.split("\\")
            for k in range(1, len(parts) + 1):
                d = user + "\\" + CHOSEN_QUEUE + "\\" + "\\".join(parts[:k])
                if d not in made:
                    made.add(d)
                    install.append("D\t" + d)
        for fname, size in files:
            composed = "\\".join(p for p in (sub, "Lo-res" if res else "", fname) if p)
            check(composed)
            source = args.win_out + "\\" + composed
            check(source)
            if kind == "PALM":
                queued = user + "\\" + CHOSEN_QUEUE + "\\" + fname
            else:
                queued = user + "\\" + CHOSEN_QUEUE + "\\" + dest + "\\" + fname
                # What an uninstall may form for the other slots, the entry's folder doubled
                # included, must fit as well.
                for q in SLOT_QUEUES:
                    check(user + "\\" + q + "\\" + dest + "\\" + composed)
            check(queued)
            install.append("C\t%s\t%s" % (source, queued))
            uninstall.append("X\t" + queued)
            # The library calls the installer makes for this file, in its order. An uninstall
            # composes no resolution sub-folder, and a VFS name begins with the entry's folder.
            plain = "\\".join(p for p in (sub, fname) if p)
            if kind == "PALM":
                call(install, "i", "UD151", uid, SLOT_LIST_SIZE)
                call(install, "i", "UD103", uid, 256)
                if slot_ref == slot_list[SLOT_INTERNAL]:
                    call(install, "i", "IA103", args.user, source)
                else:
                    call(install, "i", "IA118", uid, slot_ref, source)
                call(uninstall, "u", "UD151", uid, SLOT_LIST_SIZE)
                call(uninstall, "u", "UD103", uid, 256)
                for ref in slot_list:
                    call(uninstall, "u", "IA119", uid, ref, plain)
                call(uninstall, "u", "IA106", args.user, plain)
            else:
                call(install, "i", "IA123", uid, slot_ref, source, dest, VFS_CODE)
                call(uninstall, "u", "UD103", uid, 260)
                call(uninstall, "u", "IA300", args.user, 260)
                # Its own deletions: the copy's name in each slot queue, in the queues' order.
                uninstall.extend("E\t%s\\%s\\%s\\%s" % (user, q, dest, fname)
                                 for q in SLOT_QUEUES)
            # The uninstall withdraws every file from every queue it could lie in, whatever the
            # install chose: these deletions find nothing, yet the installer must make them.
            if kind == "PALM":
                others = [user + "\\" + q + "\\" + fname
                          for q in ("Tapwave Install\\Slot-SD-2", "Tapwave Install\\Slot-Internal",
                                    "Install")]
            else:
                others = [user + "\\" + q + "\\" + dest + "\\" + fname
                          for q in SLOT_QUEUES if q != CHOSEN_QUEUE]
            uninstall.extend("x\t" + p for p in others)
            peer.append((os.path.join(args.out, *composed.split("\\")),
                         "Install" if kind == "PALM" else SLOT_QUEUES[0] + "\\" + dest))
            copied_bytes += size
            variants = ["Lo-res", "Hi-res"] if res else [""]
            for v in variants:
                rel = [p for p in (sub, v) if p]
                folder_path = os.path.join(args.out, *[q for p in rel for q in p.split("\\")])
                os.makedirs(folder_path, exist_ok=True)
                with open(os.path.join(folder_path, fname), "wb") as f:
                    f.write(rng.randbytes(size))
                disk_bytes += size
    # The uninstall's tidying, as the installer does it in each slot queue folder: the VFS
    # entries' folders (first mention first, letter case ignored) and the folders between them
    # and the product folder, level by level from the deepest, then the product folder itself.
    noted = []
    for name, kind, folder, res, files in entries:
        if kind == "VFS" and folder != "\\" and folder.lower() not in [n.lower() for n in noted]:
            noted.append(folder)
    deepest = max([len(n.split("\\")) for n in noted] + [0])
    call(uninstall, "u", "UD103", uid, 260)
    call(uninstall, "u", "IA300", args.user, 260)
    for q in SLOT_QUEUES:
        for depth in range(deepest, 0, -1):
            for n in noted:
                parts = n.split("\\")
                if len(parts) >= depth:
                    uninstall.append("R\t%s\\%s\\%s\\%s"
                                     % (user, q, INSTALL_PATH, "\\".join(parts[:depth])))
        # The installer forms the product folder from the folder "/": installPath, a backslash
        # and a slash, which the removal takes as a trailing separator.
        uninstall.append("R\t%s\\%s\\%s\\/" % (user, q, INSTALL_PATH))

    with open(os.path.join(args.out, "Setup.ini"), "w", newline="\r\n") as f:
        f.write("\n".join(ini))
    plan_path = args.out.rstrip("/") + ".plan"
    with open(plan_path, "w", newline="\n") as f:
        f.write("# F Setup.ini; I/U read by the install/uninstall: section, key, default, size;"
                " D folder to create, C source -> queued copy, X queued copy to delete,"
                " x deletion that finds nothing, R folder to remove; i/u library call by the"
                " install/uninstall, E the uninstall's own deletion\n")
        f.write("F\t%s\\Setup.ini\n" % args.win_out)
        f.write("\n".join(install + uninstall) + "\n")
    write_peer(args.out.rstrip("/"), user, peer)
    palm = sum(1 for e in entries if e[1] == "PALM")
    print("%s: %d entries (%d PALM, %d VFS, %d resolution-dependent), %d files copied, "
          "%.1f MB copied, %.1f MB on disk, longest path %d characters, %d reads of Setup.ini "
          "a run"
          % (os.path.basename(args.out.rstrip("/")), len(entries), palm, len(entries) - palm,
             sum(1 for e in entries if e[3]), file_no, copied_bytes / 1e6, disk_bytes / 1e6,
             longest[1], reads))


if __name__ == "__main__":
    main()
