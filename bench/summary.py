#!/usr/bin/env python3
"""Prints the benchmark's figures from the raw results that bench/run.sh collected.

Usage: summary.py PRODUCTS RESULTS ROUNDS CORES CPU WINE_VERSION SETUP_BYTES PICTURE_BYTES IMPORTS
                  STARTUP_ROUNDS

Ends with one line per product and one for the start-up, for scripts:
  ratio small install 1.023 uninstall 1.041      (A/B' and A/B+')
  ratio startup 1.08                             (Setup.exe against the floor program)
"""
import datetime
import re
import statistics
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "shlwapi.dll",
               "advapi32.dll", "msvcrt.dll", "shell32.dll", "comdlg32.dll", "ole32.dll",
               "version.dll"}


def main():
    (products, results, rounds, cores, cpu, wine, setup_bytes, picture_bytes, imports,
     startup_rounds) = sys.argv[1:11]
    runs = {}
    order = []
    for line in open(results):
        parts = line.split()
        if len(parts) < 4:
            sys.exit("incomplete result line: " + line.strip())
        name, who = parts[0], parts[1]
        values = dict(p.split("=") for p in parts[2:])
        if name not in order and name != "startup":
            order.append(name)
        runs.setdefault((name, who), []).append(values)

    def median(name, who, key):
        return statistics.median(float(v[key]) for v in runs[(name, who)])

    print("Quembos benchmark, %s, %s cores, %s, %s rounds of A, B, B+, B' and B+' per product"
          % (datetime.date.today().isoformat(), cores, wine, rounds))
    print("Wine, Xvfb and the programs pinned to CPU %s (taskset)." % cpu if cpu != "none" else
          "Wine, Xvfb and the programs run on any CPU.")
    print("A: the engine through the stand-in libraries; B: the same CopyFileA/DeleteFileA work "
          "alone.")
    print("The stand-ins' call log is switched off ([Log] Enabled=0 in HotSync.ini): the real "
          "libraries keep none.")
    print()
    reads = {}
    for line in open(products):
        print("  " + line.rstrip())
        m = re.match(r"(\S+): .*, (\d+) reads of Setup.ini", line)
        if m:
            reads[m.group(1)] = int(m.group(2))
    print()
    print("%-10s %11s %11s %6s   %11s %11s %6s %11s %6s"
          % ("product", "install A", "install B", "A/B", "uninst. A", "uninst. B", "A/B",
             "uninst. B+", "A/B+"))
    med = {}
    for name in order:
        ia, ib = median(name, "A", "install_ms"), median(name, "B", "install_ms")
        ua, ub = median(name, "A", "uninstall_ms"), median(name, "B", "uninstall_ms")
        up = median(name, "B+", "uninstall_ms")
        med[name] = (ia, ua)
        print("%-10s %8.1f ms %8.1f ms %6.3f   %8.1f ms %8.1f ms %6.3f %8.1f ms %6.3f"
              % (name, ia, ib, ia / ib, ua, ub, ua / ub, up, ua / up))
    print("B+: B with the uninstall's deletions that find nothing, which every uninstall makes "
          "(it withdraws each file from every queue).")
    print()

    print("%-10s %6s %11s %11s %6s   %11s %11s %6s   %s"
          % ("product", "reads", "install A", "install B'", "A/B'", "uninst. A", "uninst. B+'",
             "A/B+'", "B'/B+' install"))
    ratios = {}
    for name in order:
        ia, ip = median(name, "A", "install_ms"), median(name, "B'", "install_ms")
        ua, up = median(name, "A", "uninstall_ms"), median(name, "B+'", "uninstall_ms")
        same = ip / median(name, "B+'", "install_ms")
        ratios[name] = (ia / ip, ua / up)
        print("%-10s %6s %8.1f ms %8.1f ms %6.3f   %8.1f ms %8.1f ms %6.3f   %6.3f"
              % (name, reads.get(name, "?"), ia, ip, ia / ip, ua, up, ua / up, same))
    print("B' and B+': B and B+ with the installer's reads of Setup.ini (GetPrivateProfileStringA, "
          "one value a call, as the file format prescribes),")
    print("made from the same file, where the engine makes them, with its sections, keys, "
          "defaults and buffer sizes: the floor of any faithful installer.")
    print("B'/B+' install: the same work measured twice in the same rounds, how far apart two "
          "medians of this run can lie.")
    print()

    startup = None
    if ("startup", "Setup") in runs and ("startup", "floor") in runs:
        def times(who):
            return median("startup", who, "shown_ms"), median("startup", who, "total_ms")
        ss, st = times("Setup")
        fs, ft = times("floor")
        startup = st / ft
        print("start-up, %s launches of each in turn: from the launch to the dialog shown, and "
              "on to the end of the process after Cancel" % startup_rounds)
        print("%-34s %11s %11s %13s" % ("program", "shown", "cancelled", "Setup.exe / it"))
        rows = [("Setup.exe (options dialog)", "Setup"), ("floor (one small dialog)", "floor"),
                ("floor with Setup.exe's dialog", "options")]
        for label, who in rows:
            if ("startup", who) not in runs:
                continue
            shown, total = times(who)
            print("%-34s %8.1f ms %8.1f ms %13s" % (label, shown, total,
                  "" if who == "Setup" else "%.3f" % (st / total)))
        print("floor with Setup.exe's dialog: the floor program built with Setup.exe's resources "
              "(options dialog, picture, manifest), InitCommonControls first.")
        print()

    for a, b, what in (("small", "medium", "10x entries and files"),
                       ("medium", "large", "10x files, same entries")):
        if a in med and b in med:
            print("growth %s -> %s (%s): install %.2fx, uninstall %.2fx"
                  % (a, b, what, med[b][0] / med[a][0], med[b][1] / med[a][1]))
    print()
    dlls = imports.split()
    foreign = [d for d in dlls if d.lower() not in SYSTEM_DLLS]
    print("Setup.exe: %s bytes (%.1f KB), with its picture of %s bytes (%.1f KB)"
          % (setup_bytes, int(setup_bytes) / 1024, picture_bytes, int(picture_bytes) / 1024))
    print("Setup.exe imports: %s (%s)" % (" ".join(dlls),
          "system DLLs only" if not foreign else "NOT system: " + " ".join(foreign)))
    print()
    for name in order:
        print("ratio %s install %.3f uninstall %.3f" % (name, ratios[name][0], ratios[name][1]))
    if startup is not None:
        print("ratio startup %.2f" % startup)


if __name__ == "__main__":
    main()
