#!/usr/bin/env python3
"""The help texts and the manual page made from them: quembos --help and each sub-command's
--help print their file as it is, the built page shows every line of every text, text that
roff would read as its own survives the page, and the command's usage errors. No Wine.
  tests/install/help_tests.py SOURCE_DIR BUILD_DIR"""
import os
import subprocess
import sys
import tempfile

src, build = sys.argv[1], sys.argv[2]
helpdir = os.path.join(src, "scripts", "help")
quembos = os.path.join(src, "scripts", "quembos")
failures = []
env = dict(os.environ, QUEMBOS_BUILD=build, QUEMBOS_SKIP_BUILD="1")


def run(*args):
    return subprocess.run(["bash", quembos] + list(args), capture_output=True, text=True,
                          env=env)


def rendered(page):
    """The page as man shows it, as plain ASCII lines without their indent."""
    out = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", "-rLL=200n", page],
                         capture_output=True, text=True, check=True).stdout
    return [line.strip() for line in out.splitlines()]


def missing_lines(text, shown):
    """The lines of a help text that the rendered page does not show, in order."""
    lines, at = [], 0
    for line in text.splitlines():
        line = line.strip()
        if not line:
            continue
        try:
            at = shown.index(line, at) + 1
        except ValueError:
            lines.append(line)
    return lines


texts = {os.path.splitext(name)[0]: open(os.path.join(helpdir, name), encoding="utf-8").read()
         for name in sorted(os.listdir(helpdir)) if name.endswith(".txt")}

# Each --help is its file, byte for byte (the command's own adds where its cache lies).
for name, text in texts.items():
    result = run("--help") if name == "quembos" else run(name, "--help")
    shown = result.stdout
    if name == "quembos":
        shown = shown.rsplit("\n\nThe cache here: ", 1)[0] + "\n"
    if result.returncode != 0 or shown != text:
        failures.append("%s --help: exit %d, and not the text of %s.txt:\n%s%s"
                        % (name, result.returncode, name, result.stdout, result.stderr))
    if not text.startswith("usage: quembos"):
        failures.append("%s.txt does not start with its synopsis \"usage: quembos ...\"" % name)

# The page the build made shows every text, line for line and in order.
page = os.path.join(build, "quembos.1")
shown = rendered(page)
for name, text in texts.items():
    parts = [text]
    if name == "quembos":
        # The page's own order: the name line, the synopsis without its "usage: ", the rest.
        synopsis, title, rest = text.split("\n\n", 2)
        parts = [title, synopsis[len("usage: "):], rest]
    for part in parts:
        for line in missing_lines(part, shown):
            failures.append("the manual page does not show the line %r of %s.txt" % (line, name))

# What roff would take for its own: requests, escapes, hyphens that must stay hyphens.
with tempfile.TemporaryDirectory() as tmp:
    own = os.path.join(tmp, "quembos.txt")
    sub = os.path.join(tmp, "try.txt")
    with open(own, "w") as f:
        f.write("usage: quembos try DIR\n\nquembos - a test\n\n"
                ".TH at the start of a line\n'br quoted\n"
                "C:\\Games\\fn mixed \\\\ back\\slashes\n--dest -x \\- -\n")
    with open(sub, "w") as f:
        f.write("usage: quembos try --setup PATH\n\n.SH not a section\n")
    out = os.path.join(tmp, "quembos.1")
    subprocess.run([sys.executable, os.path.join(src, "tools", "manpage.py"), out, "9.9",
                    own, sub], check=True)
    shown = rendered(out)
    for line in [".TH at the start of a line", "'br quoted",
                 "C:\\Games\\fn mixed \\\\ back\\slashes", "--dest -x \\- -",
                 "usage: quembos try --setup PATH", ".SH not a section", "quembos try DIR"]:
        if line not in shown:
            failures.append("the page of a text with roff's own characters lost %r; it shows:\n%s"
                            % (line, "\n".join(shown)))

# Usage errors: exit 2 with the synopsis; a sub-command that is not there: exit 3.
for args, code, first in [((), 2, "usage: quembos init DIR"),
                          (("bogus",), 2, "quembos: no sub-command bogus"),
                          (("--version", "extra"), 2, "usage: quembos init DIR")]:
    result = run(*args)
    if result.returncode != code or not result.stderr.startswith(first):
        failures.append("quembos %s: exit %d, not %d, or not \"%s\" first:\n%s"
                        % (" ".join(args), result.returncode, code, first, result.stderr))
if not os.path.isfile(os.path.join(src, "scripts", "quembos_init.py")):
    result = run("init", "somewhere")
    if result.returncode != 3 or "init is not in this installation" not in result.stderr:
        failures.append("quembos init without its helper: exit %d:\n%s"
                        % (result.returncode, result.stderr))

for failure in failures:
    print("FAIL: " + failure)
print("help tests: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
