#!/usr/bin/env python3
"""What the README says against what the checkout holds: the complete example is
sample/Setup.ini as it is, the first section names every package scripts/setup.sh installs,
and every script and file the README tells an author to use exists.
  tests/readme/readme_tests.py SOURCE_DIR"""
import os
import re
import sys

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

# The packages: each of setup.sh's list by name, in the section before "## Who uses it".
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

for failure in failures:
    print("FAIL: " + failure)
print("readme tests: %s" % ("all passed" if not failures else "%d failed" % len(failures)))
sys.exit(1 if failures else 0)
