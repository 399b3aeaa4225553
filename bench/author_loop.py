#!/usr/bin/env python3
"""The author's loop, timed: init, check, try and release of a product with the quembos
command, side by side with makensis building an NSIS installer of the same files, and
check.exe alone in a prefix whose wineserver already runs.

    bench/author_loop.py [--quembos CMD] [--rounds N] [--work DIR]

CMD is the command to time (default: bash scripts/quembos of this checkout, on its build as it
is). Every round starts from a fresh copy of the sample product without its Setup.ini, and
after one warm-up round (the first making of a Wine prefix is not the loop). Prints the median
and the spread of each step. It is a command, not a test: it judges nothing.

Set QUEMBOS_BUILD and QUEMBOS_SKIP_BUILD=1 to time another build; XDG_CACHE_HOME for an
installed quembos.
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))


def timed(command, env, cwd=None):
    start = time.monotonic()
    done = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("bench: %s ended with %d:\n%s" % (" ".join(map(shlex.quote, command)),
                                                   done.returncode,
                                                   done.stderr.decode(errors="replace")[-2000:]))
    return took


def nsis_script(product, out):
    """An NSIS installer of the product's files, as an author would write one by hand."""
    lines = ['Name "Quembos"', 'OutFile "%s"' % out, "SetCompressor /SOLID lzma",
             "RequestExecutionLevel user", 'InstallDir "$DOCUMENTS\\Quembos"',
             "Page directory", "Page instfiles", 'Section "Quembos"']
    for folder, dirs, files in sorted(os.walk(product)):
        dirs.sort()
        relative = os.path.relpath(folder, product)
        target = "$INSTDIR" if relative == "." else "$INSTDIR\\" + relative.replace("/", "\\")
        chosen = [f for f in sorted(files) if f.lower() not in ("setup.ini", "setup.exe")]
        if chosen:
            lines.append('  SetOutPath "%s"' % target)
            lines.extend('  File "%s"' % os.path.join(folder, f) for f in chosen)
    lines.append("SectionEnd")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], allow_abbrev=False)
    parser.add_argument("--quembos", default="bash %s" % shlex.quote(
        os.path.join(ROOT, "scripts", "quembos")))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", help="a folder for the products (default: a new one in /tmp)")
    args = parser.parse_args()
    for program in ("makensis", "wine"):
        if shutil.which(program) is None:
            sys.exit("bench: %s is missing (Debian's %s)" % (program,
                                                           "nsis" if program == "makensis"
                                                           else "wine"))
    quembos = shlex.split(args.quembos)
    env = dict(os.environ)
    env.setdefault("SOURCE_DATE_EPOCH", "1700000000")
    work = args.work or tempfile.mkdtemp(prefix="quembos-loop.")
    build = env.get("QUEMBOS_BUILD", os.path.join(ROOT, "build"))
    check_exe = os.path.join(build, "bin", "check.exe")
    steps = ["init", "check", "try", "release", "makensis", "check.exe"]
    times = {s: [] for s in steps}
    for round_no in range(args.rounds + 1):
        product = os.path.join(work, "product-%d" % round_no, "Quembos")
        shutil.copytree(os.path.join(ROOT, "sample"), product)
        os.remove(os.path.join(product, "Setup.ini"))
        took = {
            "init": timed(quembos + ["init", product], env),
            "check": timed(quembos + ["check", product], env),
            "try": timed(quembos + ["try", product, "--out",
                                    os.path.join(work, "try-%d" % round_no)], env),
            "release": timed(quembos + ["release", product,
                                        os.path.join(work, "release-%d" % round_no)], env),
        }
        script = os.path.join(work, "product-%d.nsi" % round_no)
        with open(script, "w") as f:
            f.write(nsis_script(product, os.path.join(work, "product-%d.exe" % round_no)))
        took["makensis"] = timed(["makensis", "-V1", script], env)
        # check.exe alone, with the prefix's server kept up by the run before it.
        prefix_env = dict(env, WINEDEBUG="-all")
        if os.path.isfile(check_exe):
            winpath = "Z:" + product.replace("/", "\\")
            subprocess.run(["wine", check_exe, winpath], env=prefix_env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            start = time.monotonic()
            subprocess.run(["wine", check_exe, winpath], env=prefix_env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            took["check.exe"] = time.monotonic() - start
        if round_no == 0:
            continue  # the warm-up: prefixes made, caches filled
        for step, seconds in took.items():
            times[step].append(seconds)
    print("author's loop, %d rounds (median, min-max, seconds):" % args.rounds)
    for step in steps:
        if times[step]:
            print("  %-10s %6.2f  %.2f-%.2f" % (step, statistics.median(times[step]),
                                                 min(times[step]), max(times[step])))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
