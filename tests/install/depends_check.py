#!/usr/bin/env python3
"""Whether a package's Depends bring every program its tools ran: each program's file, its
links resolved, is owned (dpkg -S) by an Essential package, or by a package that the Depends
name or that one of them depends on, as installed here (alternatives and Provides included).
Also that each program of the toolkit's own table of programs and packages (the one its
"is not installed: it comes with ..." message names) is brought by the package it names.

  depends_check.py DEPENDS RAN_LOG TOOLKIT_DIR
DEPENDS is the control field's value; RAN_LOG has one program a line, as looked up on PATH
("name /path/found"). A program found outside the system's folders (in /usr/local, say) is
judged by the one of that name it shadows. Prints one FAIL line per fault and exits 1 if there is one."""
import os
import re
import subprocess
import sys

depends_field, ran_log, toolkit = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def query(fmt, *packages):
    done = subprocess.run(["dpkg-query", "-W", "-f", fmt] + list(packages),
                          capture_output=True, text=True)
    return done.stdout


def names(field):
    """Every package a relation field names, alternatives too, without versions or
    architecture qualifiers."""
    out = []
    for part in re.split(r"[,|]", field):
        name = re.sub(r"\(.*?\)|\[.*?\]|<.*?>", "", part).strip().split(":")[0]
        if name:
            out.append(name)
    return out


# Installed packages and what each provides.
installed = {}
provides = {}
for row in query("${Package}\t${Status}\t${Provides}\t${Essential}\n").splitlines():
    package, status, provided, essential = (row.split("\t") + ["", "", ""])[:4]
    if status.endswith(" installed"):
        installed[package] = essential == "yes"
        for virtual in names(provided):
            provides.setdefault(virtual, set()).add(package)


def closure(roots):
    """The installed packages ROOTS bring: themselves and their Depends and Pre-Depends, all
    the way down."""
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        for package in ([name] if name in installed else []) + sorted(provides.get(name, ())):
            if package in seen:
                continue
            seen.add(package)
            todo += names(query("${Depends}, ${Pre-Depends}", package))
    return seen


def owner(path):
    """The package that owns PATH (resolved), trying the merged-/usr aliases dpkg may know it
    by; None when none does."""
    real = os.path.realpath(path)
    candidates = [real]
    for merged, old in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/"),
                        ("/usr/lib/", "/lib/")):
        if real.startswith(merged):
            candidates.append(old + real[len(merged):])
    for candidate in candidates:
        done = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if done.returncode == 0:
            first = done.stdout.splitlines()[0]
            return first.rsplit(": ", 1)[0].split(",")[0].split(":")[0].strip(), real
    return None, real


SYSTEM = ("/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/", "/usr/games/")


def system_path(name, path=None):
    """Where NAME lies in the system's own folders of PATH: a program that a local
    administrator or a user's tool put before them (/usr/local, a pyenv shim) stands for the
    one it shadows, which a package must bring. PATH itself when there is none."""
    if path and path.startswith(SYSTEM):
        return path
    for folder in os.environ.get("PATH", "").split(":"):
        if (folder + "/").startswith(SYSTEM) and os.access(os.path.join(folder, name), os.X_OK):
            return os.path.join(folder, name)
    return path


brought = closure(names(depends_field))
for name in names(depends_field):
    if name in installed and installed[name]:
        failures.append("Depends names %s, which is Essential: every system has it" % name)

ran = set()
with open(ran_log, encoding="utf-8", errors="replace") as f:
    for row in f:
        name, _, path = row.rstrip("\n").partition(" ")
        ran.add((name, path))
names_ran = {name for name, _ in ran}
for needed in ("python3", "wine"):
    if needed not in names_ran:
        failures.append("the log of programs run lacks %s: the log is not being kept (%d "
                        "programs: %s)" % (needed, len(names_ran), " ".join(sorted(names_ran))))
for name, path in sorted(ran):
    package, real = owner(system_path(name, path))
    if package is None:
        failures.append("%s (%s, %s) belongs to no package" % (name, path, real))
    elif not installed.get(package, False) and package not in brought:
        failures.append("%s (%s) comes with %s, which the Depends (%s) do not bring"
                        % (name, real, package, depends_field))

# The toolkit's own table: the package it names for each program brings that program.
sys.dont_write_bytecode = True
sys.path.insert(0, toolkit)
from quembos import wine  # noqa: E402

for program, named in sorted(wine.PACKAGES.items()):
    found = system_path(program)
    if found is None:
        failures.append("%s, in the toolkit's table of programs, is not on PATH" % program)
        continue
    package, real = owner(found)
    if package is None or package not in closure([named]):
        failures.append("the toolkit says %s comes with %s, but %s is %s's"
                        % (program, named, real, package))

for failure in failures:
    print("FAIL: " + failure)
print("depends: %d programs run, %s" % (len(names_ran), "all brought" if not failures
                                        else "%d faults" % len(failures)))
sys.exit(1 if failures else 0)
