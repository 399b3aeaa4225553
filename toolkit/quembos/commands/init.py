"""quembos init: a first Setup.ini drafted from the files a product folder holds."""
from .. import messages

NAME = "init"
SUMMARY = "write a first Setup.ini for the files laid out in a folder"
DESCRIPTION = """\
Drafts DIR/Setup.ini from the files DIR holds, as a start for the product's author, and says
what it decided and why: one line per entry, and one line per file it left out with the
reason. It never overwrites a Setup.ini."""
ENVIRONMENT = []
EXIT_STATUS = [
    ("0", "Setup.ini written"),
    ("1", "nothing to install: DIR holds no file the rules take (nothing written)"),
    ("2", "bad usage, DIR not a folder, or DIR holds a Setup.ini already (nothing written)"),
    ("3", "init could not run (a folder it cannot read, a file it cannot write)"),
]
EXAMPLES = [("quembos init ~/games/quembos", "draft ~/games/quembos/Setup.ini")]


def add_arguments(parser):
    parser.add_argument("folder", nargs="?", metavar="DIR", help="the product folder")


def run(args, layout):
    raise messages.CannotRun("init is not built yet")
