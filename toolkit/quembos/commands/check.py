"""quembos check: a product folder judged by check.exe, the installer's own code."""
import sys

from .. import checkexe, messages

NAME = "check"
SUMMARY = "check a product with the installer's own code"
DESCRIPTION = """\
Checks a product folder with check.exe, run under Wine: every problem, with its section, key
and the code the installer would end with; the code each install the options dialog can ask
for and the uninstall would end with; the budget of the player's folders; the verdict last.
PRODUCT_DIR is the folder that holds Setup.ini (or the path of a Setup.ini or a Setup.exe).
It writes nothing outside its Wine prefix.

What each level prints: -q the findings and the verdict; the default adds the budget and the
beyond lines; -v adds every run line and the plan of the files each run would queue."""
ENVIRONMENT = [
    ("QUEMBOS_WINEPREFIX", "a Wine prefix of your own to run check.exe in (default: the "
                           "toolkit's own, in the cache)", "all"),
]
EXIT_STATUS = [
    ("0", "every install and the uninstall would succeed"),
    ("1", "one would end with an error code (with --strict: or there is a warning)"),
    ("2", "bad usage, or a folder without Setup.ini"),
    ("3", "the tool could not run: Wine is missing, or check.exe did not run under it"),
]
EXAMPLES = [
    ("quembos check ~/games/quembos", "the findings, the budget and the verdict"),
    ("quembos check -q --strict ~/games/quembos", "only the findings and the verdict; a "
                                                  "warning fails too"),
]


def add_arguments(parser):
    parser.add_argument("product", nargs="?", metavar="PRODUCT_DIR",
                        help="the product folder (or its Setup.ini or Setup.exe)")
    parser.add_argument("--strict", action="store_true", help="every warning fails too")
    parser.add_argument("--files", action="store_true",
                        help="print only the files that some install reads, one a line")


def run(args, tree):
    if not args.product:
        raise messages.Refused("no product folder given")
    target, ini = checkexe.product_paths(args.product)
    options = [o for o, on in (("--strict", args.strict), ("--files", args.files)) if on]
    report = checkexe.run(tree, target, ini, options)
    lines = report.lines if args.files else report.shown(args.verbosity)
    # The player's bytes as check.exe wrote them: a terminal in the player's code page, or a
    # program reading them, gets them unchanged.
    out = sys.stdout.buffer
    for line in lines:
        out.write(line + b"\n")
    out.flush()
    return report.status
