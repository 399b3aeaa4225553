#!/usr/bin/env python3
"""The help and the manual pages, all made from the same argparse definitions: every
sub-command's --help, -h and quembos help SUB print one text; the built quembos(1) is what the
definitions give now, dated by the commit, fits 80 columns, has its sections and every option
of every sub-command, and no text true only in a checkout; quembos-check-output(7) is the
checker's README; text roff would take for its own survives both; and the command's usage
errors. No Wine.
  tests/install/help_tests.py SOURCE_DIR BUILD_DIR"""
import os
import re
import subprocess
import sys
import tempfile
import time

src, build = sys.argv[1], sys.argv[2]
quembos = os.path.join(src, "scripts", "quembos")
manpage_py = os.path.join(src, "tools", "manpage.py")
info = os.path.join(build, "build-info")
failures = []
env = dict(os.environ, QUEMBOS_BUILD=build, QUEMBOS_SKIP_BUILD="1")
env.pop("SOURCE_DATE_EPOCH", None)

sys.dont_write_bytecode = True
sys.path[:0] = [os.path.join(src, "toolkit"), os.path.join(src, "tools")]
import types  # noqa: E402

from quembos import main as quembos_main  # noqa: E402
import manpage  # noqa: E402

installed = types.SimpleNamespace(installed=True)
top, subs = quembos_main.parser(installed)
modules = {name: p.get_default("module") for name, p in subs.choices.items()}


def run(*args, environ=None):
    return subprocess.run(["bash", quembos] + list(args), capture_output=True, text=True,
                          env=environ or env)


def squeezed(text):
    """TEXT without any blank: how a text survives roff's filling at any width."""
    return re.sub(r"\s+", "", text)


def man(page, width=80, warnings=False):
    """The page as man shows it at WIDTH columns (plain text), and what groff warned."""
    args = ["man"] + (["--warnings"] if warnings else []) + ["-l", page]
    try:
        done = subprocess.run(args, capture_output=True, text=True,
                              env=dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8",
                                       MAN_KEEP_FORMATTING=""))
    except FileNotFoundError:
        print("FAIL: man is not installed (scripts/setup.sh installs man-db)")
        sys.exit(1)
    if done.returncode != 0:
        failures.append("man -l %s: exit %d: %s" % (page, done.returncode, done.stderr))
    return done.stdout, done.stderr


def made(kind, *args, epoch=None):
    """A page made now from the sources, as the build makes it."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "page")
        environ = dict(os.environ)
        environ.pop("SOURCE_DATE_EPOCH", None)
        if epoch is not None:
            environ["SOURCE_DATE_EPOCH"] = str(epoch)
        subprocess.run([sys.executable, "-B", manpage_py, kind] + list(args) + [out],
                       check=True, env=environ)
        with open(out, encoding="utf-8") as f:
            return f.read()


def check_width(what, shown, width=80):
    for number, text in enumerate(shown.splitlines(), 1):
        if len(text) > width:
            failures.append("%s: line %d is %d columns, over %d: %r"
                            % (what, number, len(text), width, text))


# ----- the help: one text for --help, -h and quembos help SUB -----

top_help = run("--help")
if top_help.returncode != 0 or not top_help.stdout.startswith("usage: quembos "):
    failures.append("quembos --help: exit %d:\n%s%s" % (top_help.returncode, top_help.stdout,
                                                       top_help.stderr))
for args in (("-h",), ("help",)):
    other = run(*args)
    if (other.returncode, other.stdout) != (0, top_help.stdout):
        failures.append("quembos %s is not quembos --help (exit %d):\n%s"
                        % (" ".join(args), other.returncode, other.stdout))
for name in subs.choices:
    if name == "help":
        continue
    helped = run(name, "--help")
    if helped.returncode != 0 or helped.stderr or \
            not helped.stdout.startswith("usage: quembos %s " % name):
        failures.append("quembos %s --help: exit %d, stderr %r, starts %r"
                        % (name, helped.returncode, helped.stderr, helped.stdout[:40]))
    if " %s " % name not in top_help.stdout:
        failures.append("quembos --help does not list the sub-command %s" % name)
    # -h wins wherever it stands, before any other argument is judged.
    for args in ((name, "-h"), ("help", name), (name, "--bogus", "-h")):
        other = run(*args)
        if (other.returncode, other.stdout) != (0, helped.stdout):
            failures.append("quembos %s: exit %d, and not the text of quembos %s --help:\n%s%s"
                            % (" ".join(args), other.returncode, name, other.stdout,
                               other.stderr))
    for number, text in enumerate(helped.stdout.splitlines(), 1):
        if len(text) > 80:
            failures.append("quembos %s --help: line %d over 80 columns: %r"
                            % (name, number, text))

# With no HOME at all, the help and the version still answer.
bare = {k: v for k, v in env.items() if k not in ("HOME", "XDG_CACHE_HOME")}
for args in (("--help",), ("check", "--help"), ("--version",), ("-V",)):
    done = run(*args, environ=bare)
    if done.returncode != 0 or not done.stdout:
        failures.append("quembos %s without HOME: exit %d:\n%s"
                        % (" ".join(args), done.returncode, done.stderr))
version = run("--version").stdout.strip()
setup_version = manpage.info_value(info, "version")
if version != "quembos %s (Setup.exe %s, commit %s)" % (
        __import__("quembos").TOOLKIT_VERSION, setup_version,
        manpage.info_value(info, "commit")):
    failures.append("quembos --version: %r" % version)

# ----- quembos(1) -----

page = os.path.join(build, "quembos.1")
with open(page, encoding="utf-8") as f:
    built = f.read()
if built != made("quembos", info):
    failures.append("%s is not what the definitions give now: not rebuilt?" % page)
if made("quembos", info) != made("quembos", info):
    failures.append("two pages made from the same sources differ")

# Dated by the commit, never by the build.
commit_day = time.strftime("%Y-%m-%d", time.gmtime(int(manpage.info_value(info, "commit_time"))))
th = re.search(r'^\.TH (\S+) 1 "([^"]*)" "([^"]*)"', built, re.M)
if not th or th.group(2) != commit_day:
    failures.append(".TH does not carry the commit's date %s: %r"
                    % (commit_day, th.group(0) if th else None))
if '"1971-01-01"' not in made("quembos", info, epoch=365 * 86400):
    failures.append("SOURCE_DATE_EPOCH does not date the page")
with tempfile.TemporaryDirectory() as tmp:
    other_info = os.path.join(tmp, "build-info")
    with open(other_info, "w") as f:
        f.write("version=1.1.1.0\ncommit=0\ncommit_time=%d\n" % (400 * 86400))
    for kind, args in (("quembos", [other_info]), ("check-output", [os.path.join(
            src, "checker", "README.md"), other_info])):
        if '"1971-02-05"' not in made(kind, *args):
            failures.append("the %s page does not take its date from build-info's commit_time"
                            % kind)

shown, warned = man(page, warnings=True)
if warned.strip():
    failures.append("groff warns about quembos.1:\n%s" % warned)
check_width("quembos.1 at MANWIDTH=80", shown)

heads = [l for l in shown.splitlines() if re.match(r"^[A-Z][A-Z ]+$", l)]
wanted = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS",
          "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]
if heads != wanted:
    failures.append("quembos.1's sections are %s, not %s" % (heads, wanted))

flat = squeezed(shown)
expected = []
for name, parser in subs.choices.items():
    module = modules[name]
    expected.append("quembos " + name)
    expected.append(parser.description.split("\n\n")[0][1:])
    for action in parser._actions:
        expected += action.option_strings
        if action.metavar:
            expected.append(action.metavar)
        if action.help:
            expected.append(action.help % {"default": action.default, "prog": parser.prog})
    if module is None:
        continue
    # Each paragraph, and each item of a list, as roff fills it.
    for block in module.DESCRIPTION.split("\n\n"):
        expected += [item for item in re.split(r"(?m)^- ", block) if item.strip()]
    expected += [text for _, text in getattr(module, "EXIT_STATUS", [])]
    expected += [command for command, _ in getattr(module, "EXAMPLES", [])]
    expected += [key for key, _, where in getattr(module, "ENVIRONMENT", [])
                 if where != "checkout"]
expected += [text for _, text in quembos_main.EXIT_STATUS]
expected += [key for key, _, where in quembos_main.ENVIRONMENT if where != "checkout"]
expected += ["wine-prefix", "rm -rf", "quembos-check-output(7)"]
for text in expected:
    if squeezed(text) not in flat:
        failures.append("quembos.1 does not show %r" % text)

# Nothing that holds only in a checkout: its rows, the build, the checkout itself.
checkout_only = [key for key, _, where in quembos_main.ENVIRONMENT if where == "checkout"]
for module in filter(None, modules.values()):
    checkout_only += [key for key, _, where in getattr(module, "ENVIRONMENT", [])
                      if where == "checkout"]
for text in checkout_only + ["checkout", "built if need be", "build failed", "cmake"]:
    if text.lower() in shown.lower():
        failures.append("quembos.1 holds %r, true only in a checkout" % text)

# ----- quembos-check-output(7) -----

readme = os.path.join(src, "checker", "README.md")
page7 = os.path.join(build, "quembos-check-output.7")
with open(page7, encoding="utf-8") as f:
    built7 = f.read()
if built7 != made("check-output", readme, info):
    failures.append("%s is not what checker/README.md gives now: not rebuilt?" % page7)
shown7, warned7 = man(page7, warnings=True)
if warned7.strip():
    failures.append("groff warns about quembos-check-output.7:\n%s" % warned7)
check_width("quembos-check-output.7 at MANWIDTH=80", shown7)
flat7 = squeezed(shown7)
with open(readme, encoding="utf-8") as f:
    text = f.read()
for title in re.findall(r"^## (.+)$", text, re.M):
    if title.strip().lower() not in manpage.LEFT_OUT and squeezed(title.upper()) not in flat7:
        failures.append("quembos-check-output.7 lacks the section %r of checker/README.md"
                        % title)
# Each kind of line of the report, as the README's format block names them.
formats = re.search(r"^## Report\n.*?```\n(.*?)```", text, re.S | re.M)
if not formats:
    failures.append("checker/README.md has no format block under ## Report")
else:
    for first in sorted({l.split()[0] for l in formats.group(1).splitlines() if l.strip()}):
        if not re.search(r"(^|\s)%s(\s|$)" % re.escape(first), shown7, re.M):
            failures.append("quembos-check-output.7 does not show the report's line %r" % first)

# ----- what roff would take for its own -----

awkward = [".TH at the start of a line", "'br quoted", "C:\\Games\\fn mixed \\\\ back\\slashes",
           "--dest -x \\- -"]
md = ("# Title\n\nthe part before the first section is left out\n\n## A section\n\n"
      + "\n".join(awkward) + "\n\n```\n" + "\n".join(awkward)
      + "\n" + "a long line " * 12 + "\n```\n\n| Code | Meaning |\n|---|---|\n"
      "| 0 | `zero` and **bold** |\n\n- an item\n  that goes on\n\n## Exit code\n\nleft out\n")
roff = (manpage.header("t", "1", "2000-01-01", "t", "t")
        + [".SH NAME", "t \\- a test", ".SH TEXT"]
        + manpage.paragraphs("\n".join(awkward) + "\n\n  " + awkward[0] + "\n\n- " + awkward[1])
        + manpage.markdown(md))
with tempfile.TemporaryDirectory() as tmp:
    test_page = os.path.join(tmp, "t.1")
    manpage.write(test_page, roff)
    shown_test, warned_test = man(test_page, warnings=True)
# Each line twice filled (the toolkit's paragraph, the Markdown one) and once in a code block
# (twice for the first, kept as it stands in the toolkit's indented block too).
lines = [l.strip() for l in shown_test.splitlines()]
joined = squeezed(shown_test)
for wanted_line in awkward:
    if wanted_line not in lines or joined.count(squeezed(wanted_line)) < 3:
        failures.append("roff's own characters lost: %r is not shown as it is:\n%s"
                        % (wanted_line, shown_test))
for wanted_text in ["itemthatgoeson", "0zeroandbold", "ASECTION"]:
    if wanted_text not in joined:
        failures.append("the Markdown page lost %r:\n%s" % (wanted_text, shown_test))
for lost in ["the part before", "left out", "EXIT CODE"]:
    if lost in shown_test:
        failures.append("the Markdown page shows %r, which is left out:\n%s" % (lost, shown_test))
if squeezed("a long line " * 12) not in joined:
    failures.append("a code line wrapped to fit lost its text:\n%s" % shown_test)
check_width("a page with a long code line", shown_test)

# ----- usage errors: exit 2, the message first, then the usage -----

for args, first in [((), "quembos: no sub-command given"),
                    (("bogus",), "quembos: no sub-command bogus"),
                    (("--version", "extra"), "quembos: no sub-command extra"),
                    (("check", "--strcit", "x"),
                     "quembos check: unknown option --strcit (did you mean --strict?)"),
                    (("check", "--str", "x"), "quembos check: unknown option --str"),
                    (("help", "chek"), "quembos help: no sub-command chek")]:
    done = run(*args)
    lines = done.stderr.splitlines()
    if done.returncode != 2 or not lines or not lines[0].startswith(first) or \
            not any(l.startswith("usage: quembos") for l in lines) or done.stdout:
        failures.append("quembos %s: exit %d, not 2, or not \"%s\" first, then the usage:\n%s"
                        % (" ".join(args), done.returncode, first, done.stderr))

for failure in failures:
    print("FAIL: " + failure)
print("help tests: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
