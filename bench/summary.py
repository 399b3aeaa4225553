#!/usr/bin/env python3
"""Prints the benchmark's figures from the raw results that bench/run.sh collected.

Usage: summary.py PRODUCTS RESULTS ROUNDS CORES CPU WINE_VERSION SETUP_BYTES PICTURE_BYTES IMPORTS
                  STARTUP_ROUNDS SHIPPED LOAD_START LOAD_END

Ends with lines for scripts:
  ratio small install 1.023 uninstall 1.041         (A/B' and A/B+')
  ratio small engine install 1.012 uninstall 1.004  (A/B'')
  ratio peer small startup 0.98 install 0.95        (Setup.exe / the NSIS installer)
  ratio startup 1.08                                (Setup.exe / the floor program)
"""
import datetime
import re
import statistics
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "shlwapi.dll",
               "advapi32.dll", "msvcrt.dll", "shell32.dll", "comdlg32.dll", "ole32.dll",
               "version.dll"}


# A/B'' at most this, or above it by no more than the run's own B''/B'' spread.
ENGINE_GOAL = 1.02


def verdict(ratio, spread):
    if ratio <= ENGINE_GOAL:
        return "met"
    if ratio - ENGINE_GOAL <= spread:
        return "within spread"
    return "missed"


def main():
    (products, results, rounds, cores, cpu, wine, setup_bytes, picture_bytes, imports,
     startup_rounds, shipped, load_start, load_end) = sys.argv[1:14]
    runs = {}
    order = []
    for line in open(results):
        parts = line.split()
        if len(parts) < 4:
            sys.exit("incomplete result line: " + line.strip())
        name, who = parts[0], parts[1]
        values = dict(p.split("=") for p in parts[2:])
        if name not in order and not name.startswith(("startup", "install-")):
            order.append(name)
        runs.setdefault((name, who), []).append(values)

    def median(name, who, key):
        return statistics.median(float(v[key]) for v in runs[(name, who)])

    print("Quembos benchmark, %s, %s cores, %s, %s rounds of A, B, B+, B', B+' and B'' twice "
          "per product" % (datetime.date.today().isoformat(), cores, wine, rounds))
    print("load at the start: %s" % load_start.strip())
    print("load at the end:   %s" % load_end.strip())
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

    print("%-10s %11s %11s %6s %8s   %11s %11s %6s %8s"
          % ("product", "install A", "install B''", "A/B''", "B''/B''", "uninst. A", "uninst. B''",
             "A/B''", "B''/B''"))
    engine = {}
    for name in order:
        row = []
        for key in ("install_ms", "uninstall_ms"):
            a = median(name, "A", key)
            c = median(name, "B''", key)
            c2 = median(name, "B''2", key)
            row.append((a, c, a / c, c / c2))
        engine[name] = row
        print("%-10s %8.1f ms %8.1f ms %6.3f %8.3f   %8.1f ms %8.1f ms %6.3f %8.3f"
              % ((name,) + row[0] + row[1]))
    print("B'': the engine's library calls with its arguments, its own deletions and folder "
          "removals, and its reads, alone, through the same stand-ins;")
    print("B''/B'': the same work twice in the same rounds, the run's spread. Goal A/B'' <= %.2f, "
          "or above it by at most that spread:" % ENGINE_GOAL)
    for name in order:
        (_, _, ri, si), (_, _, ru, su) = engine[name]
        print("  %-10s install %s, uninstall %s"
              % (name, verdict(ri, abs(si - 1)), verdict(ru, abs(su - 1))))
    print()

    startup = None
    peer = {}
    sized = [n for n in order if ("startup-" + n, "Setup") in runs]
    if sized:
        def times(where, who):
            return median(where, who, "shown_ms"), median(where, who, "total_ms")
        print("start-up, %s launches of each in turn: from the launch to the first dialog shown, "
              "and on to the end of the process after Cancel" % startup_rounds)
        print("%-10s %-34s %11s %11s %13s" % ("product", "program", "shown", "cancelled",
                                               "Setup.exe / it"))
        rows = [("Setup.exe (options dialog)", "Setup"), ("NSIS installer (directory page)", "peer"),
                ("floor (one small dialog)", "floor"), ("floor with Setup.exe's dialog", "options")]
        for name in sized:
            where = "startup-" + name
            _, st = times(where, "Setup")
            for label, who in rows:
                if (where, who) not in runs:
                    continue
                shown, total = times(where, who)
                print("%-10s %-34s %8.1f ms %8.1f ms %13s" % (name, label, shown, total,
                      "" if who == "Setup" else "%.3f" % (st / total)))
                if who == "floor":
                    startup = st / total
            if (where, "peer") in runs:
                peer[name] = [st / times(where, "peer")[1], None]
        print("floor with Setup.exe's dialog: the floor program built with Setup.exe's resources "
              "(options dialog, picture, manifest), InitCommonControls first.")
        print()
        print("install, %s launches of each in turn: from the launch through Install to the end "
              "of the process (Setup.exe's result dialog closed with Done), from empty queues"
              % startup_rounds)
        print("%-10s %14s %14s %16s" % ("product", "Setup.exe", "NSIS", "Setup.exe / NSIS"))
        for name in sized:
            where = "install-" + name
            if (where, "Setup") not in runs or (where, "peer") not in runs:
                continue
            si = median(where, "Setup", "total_ms")
            pi = median(where, "peer", "total_ms")
            peer.setdefault(name, [None, None])[1] = si / pi
            print("%-10s %11.1f ms %11.1f ms %16.3f" % (name, si, pi, si / pi))
        print()
        print("what each ships: the release zip (Setup.exe, Setup.ini, the files an install reads) "
              "and the NSIS installer")
        for line in open(shipped):
            parts = line.split()
            values = dict(p.split("=") for p in parts[1:])
            print("%-10s zip %10.1f KB   NSIS %10.1f KB   zip / NSIS %.3f"
                  % (parts[0], int(values["zip"]) / 1024, int(values["nsis"]) / 1024,
                     int(values["zip"]) / int(values["nsis"])))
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
    for name in order:
        print("ratio %s engine install %.3f uninstall %.3f"
              % (name, engine[name][0][2], engine[name][1][2]))
    for name in order:
        if name in peer and None not in peer[name]:
            print("ratio peer %s startup %.2f install %.2f" % (name, peer[name][0], peer[name][1]))
    if startup is not None:
        print("ratio startup %.2f" % startup)


if __name__ == "__main__":
    main()
