"""quembos check: a product folder judged by check.exe, the installer's own code."""
import sys

from .. import checkexe, cli, codepages, messages, wine

NAME = "check"
SUMMARY = "check a product with the installer's own code"
DESCRIPTION = """\
Checks a product folder with the installer's own code: check.exe, run under Wine in the
toolkit's Wine prefix (made once in the cache, about 600 MB). Options may stand before or
after the folder. PRODUCT_DIR is the folder that holds Setup.ini, in any letter case (or the
path of a Setup.ini or a Setup.exe). It writes nothing outside the cache: check.exe reads the
product through a short link of the cache's own, so where the product lies here never
matters, however deep; the report names its files by the path given.

The report is on standard output, in UTF-8 whatever the code page: a line for each problem
(error or warning) with its section, key and the code the installer would end with; a run
line for every install the options dialog can ask for and for the uninstall; the plan of
every file for a product without errors; the budget; the verdict last. What each level
prints:

- -q: the code page it judged in ("judged in code page 1252 (Western European)"), the
  findings and the verdict;
- the default: the findings, the beyond lines, the budget and the verdict;
- -v: every line, the run lines and the plan of the files each run would queue too;
- --files: only the files that some install reads, one a line, relative to the folder of
  Setup.ini (nothing when the product does not pass).

The check judges in the player's ANSI code page, --codepage (1252 unless told), whatever the
author's locale. The budget is about the two folders that are the player's, not the author's,
counted in bytes of that code page (a Japanese character counts two); its line names the code
page:

  budget: Setup.exe may run from a folder of up to N characters; the HotSync
          user folder may have up to M; code page 1252, a byte a character

N is the longest folder Setup.exe may run from for every install to succeed, M the longest
HotSync user folder for every install and the uninstall, a prediction against the stand-ins'
paths; the beyond: lines before it name the first path that one character more would not fit,
and the code that run ends with. An AppName that the code page cannot spell is an error: a
player's Windows in that code page cannot name the release's folder.

The run lines are judged with Setup.exe at D:\\Setup.exe and the user folder C:\\HS\\A,
wherever the product lies here: a path too long there is an error. One too long at a player's
typical locations is a warning, which a release refuses unless given --allow-warnings:

  Setup.exe in   C:\\Users\\Abcdefghijklmnopqrst\\Downloads\\<Z>\\<Z>
                 (<Z> the release's folder, as Windows' Extract All puts it)
  user folder    C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst"""
ENVIRONMENT = [
    ("QUEMBOS_WINEPREFIX", "a Wine prefix of your own to run check.exe in, used as it is "
                           "(default: the toolkit's own, in the cache)", "all"),
]
EXIT_STATUS = [
    ("0", "every install and the uninstall would succeed"),
    ("1", "one would end with an error code (with --strict: or there is a warning)"),
    ("2", "bad usage, no such product folder or no Setup.ini in it, or a product folder "
          "check.exe cannot reach under Wine"),
    ("3", "the tool could not run: Wine is missing, or check.exe did not run under it"),
]
EXAMPLES = [
    ("quembos check ~/games/quembos", "the findings, the budget and the verdict"),
    ("quembos check -q --strict ~/games/quembos", "only the findings and the verdict; a "
                                                  "warning fails too"),
]
VERBOSITY = dict(quiet="print only the code page, the findings and the verdict",
                 verbose="print every line: the run lines and the plan of each run too")


def add_arguments(parser):
    parser.add_argument("product", nargs="?", metavar="PRODUCT_DIR",
                        help="the product folder (or its Setup.ini or Setup.exe)")
    parser.add_argument("--strict", action="store_true", help="every warning fails too")
    parser.add_argument("--files", action="store_true",
                        help="print only the files that some install reads, one a line")
    cli.codepage(parser)


def run(args, tree):
    if not args.product:
        raise cli.UsageError(args.parser, "no product folder given")
    # Before any other word: without Wine nothing below can be had.
    wine.require("wine", "wineserver", "wineboot")
    target, ini = checkexe.product_paths(args.product)
    options = [o for o, on in (("--strict", args.strict), ("--files", args.files)) if on]
    report = checkexe.run(tree, target, ini, options, shown=args.product,
                          codepage=args.codepage)
    if args.files:
        lines = [f.encode("utf-8", "surrogateescape") for f in report.files()]
    else:
        lines = report.shown(args.verbosity)
        if args.verbosity == 0:
            # The budget line names the code page at the other levels.
            lines.insert(0, codepage_line(report, args.codepage))
    out = sys.stdout.buffer
    for line in lines:
        out.write(line + b"\n")
    out.flush()
    if args.files and report.status != 0:
        messages.say("no file listed: the product does not pass%s; quembos check %s shows why"
                     % (" --strict" if args.strict else "", args.product))
    return report.status


def codepage_line(report, asked):
    """The first line at -q: the code page the check judged in, as check.exe says it."""
    judged = report.codepage() or asked
    words = (codepages.describe(judged) if judged in codepages.CODE_PAGES
             else "code page %s" % judged)
    return ("judged in " + words).encode("ascii")
