#!/usr/bin/env python3
"""What the README says against what the checkout holds: the complete example is
sample/Setup.ini as it is, the first section names every package scripts/setup.sh installs,
every script and file the README tells an author to use exists, every quembos sub-command it
shows is one the command has, and every entry of its table of contents leads to a heading.
  tests/readme/readme_tests.py SOURCE_DIR"""
import os
import re
import sys
import types

src = sys.argv[1]
readme = open(os.path.join(src, "README.md"), encoding="utf-8").read()
failures = []

# The complete example: the ini block after the sentence that introduces it.
intro = readme.find("[`sample/Setup.ini`](sample/Setup.ini) is a complete example")
block = re.compile(r"```ini\n(.*?)```", re.S).search(readme, intro) if intro >= 0 else None
if block is None:
    failures.append("no complete example introduced by a link to sample/Setup.ini")
else:
    sample = open(os.path.join(src, "sample", "Setup.ini"), "rb").read().decode("cp1252")
    shown = block.group(1).rstrip("\n").splitlines()
    actual = sample.replace("\r\n", "\n").rstrip("\n").splitlines()
    if shown != actual:
        for number, (a, b) in enumerate(zip(shown + [""] * len(actual), actual + [""] * len(shown))):
            if a != b:
                failures.append("the complete example differs from sample/Setup.ini at line %d: "
                                "README %r, file %r" % (number + 1, a, b))
                break

# The packages: each of setup.sh's list by name, in the part before the first "## " heading,
# where the two set-up commands stand.
setup = open(os.path.join(src, "scripts", "setup.sh"), encoding="utf-8").read()
listed = re.search(r"^packages=\((.*?)^\)", setup, re.S | re.M)
if listed is None:
    failures.append("scripts/setup.sh has no packages=( ... ) list")
else:
    names = re.sub(r"#[^\n]*", "", listed.group(1)).split()
    first = readme[:readme.find("\n## ")]
    for name in names:
        if "`%s`" % name not in first:
            failures.append("the first section does not name the package %s" % name)

# Scripts and files an author is told to run or read.
for path in sorted(set(re.findall(r"\b(scripts/[\w.-]+\.(?:sh|py))\b", readme))):
    if not os.path.isfile(os.path.join(src, path)):
        failures.append("the README names %s, which does not exist" % path)
for path in sorted(set(re.findall(r"\]\(([\w./-]+)\)", readme))):
    if not os.path.exists(os.path.join(src, path)):
        failures.append("the README links %s, which does not exist" % path)

# The text outside fenced code blocks, and the code the README shows: the blocks and the
# inline spans (which may wrap over a line end).
fence = re.compile(r"^[ \t]*```[^\n]*\n.*?^[ \t]*```[ \t]*$", re.S | re.M)
prose = fence.sub("", readme)
code = [m.group(0) for m in fence.finditer(readme)]
code += [" ".join(span.split()) for span in re.findall(r"`([^`]+)`", prose)]

# The sub-commands: those of the command's own table, as quembos --help lists them.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(src, "toolkit"))
from quembos import main as quembos_main  # noqa: E402

known = set(quembos_main.parser(types.SimpleNamespace(installed=True))[1].choices)
if not known:
    failures.append("quembos has no sub-command in its table")
named = set()
# A folder of that name in a path (".../quembos installer/") is not the command.
for text in code:
    named.update(re.findall(r"(?<![\w./\\-])quembos ([a-z][\w-]*)", text))
for name in sorted(named - known):
    failures.append("the README shows quembos %s, which is no sub-command of quembos --help "
                    "(those are %s)" % (name, ", ".join(sorted(known))))


# The package's file name it shows carries the toolkit's version, as scripts/package.sh names it.
version = __import__("quembos").TOOLKIT_VERSION
for shown in sorted(set(re.findall(r"quembos-tools_([^_\s`]+)_all\.deb", readme))):
    if shown not in (version, "<version>"):
        failures.append("the README names the package quembos-tools_%s_all.deb; the toolkit's "
                        "version is %s" % (shown, version))


def anchor(title):
    """GitHub's anchor of a heading: links reduced to their text, lower case, every character
    but letters, digits, blanks, - and _ dropped, blanks to -."""
    title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", title).strip().lower()
    return re.sub(r"[^\w\- ]", "", title).replace(" ", "-")


headings = []  # (level, anchor) in order; a repeated anchor gets -1, -2, ... as on GitHub
seen = {}
for level, title in re.findall(r"^(#{1,6})[ \t]+(.+?)[ \t#]*$", prose, re.M):
    base = anchor(title)
    slug = base if base not in seen else "%s-%d" % (base, seen[base])
    seen[base] = seen.get(base, 0) + 1
    headings.append((len(level), slug))
slugs = set(slug for _, slug in headings)

# The table of contents: the list that follows the first paragraph, before the next heading.
# Each entry leads to a heading, and every part and section below it has an entry.
toc_start = prose.find("\n- [")
toc_end = prose.find("\n#", toc_start)
toc = prose[toc_start:toc_end] if 0 <= toc_start < toc_end else ""
listed = re.findall(r"\]\(#([^)]+)\)", toc)
if not listed:
    failures.append("no table of contents: a list of #anchor links before the first part")
for target in listed:
    if target not in slugs:
        failures.append("the table of contents links #%s, which is no heading" % target)
for level, slug in headings[1:]:
    if level <= 2 and slug not in listed:
        failures.append("the heading #%s is missing from the table of contents" % slug)
# Every other link inside the page too: a heading renamed breaks them alike.
for target in sorted(set(re.findall(r"\]\(#([^)]+)\)", prose[toc_end:]))):
    if target not in slugs:
        failures.append("the README links #%s, which is no heading" % target)

for failure in failures:
    print("FAIL: " + failure)
print("readme tests: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
