"""quembos try: the real Setup.exe driven through its dialogs, as a player would, against the
simulated HotSync Manager."""
from .. import messages

NAME = "try"
SUMMARY = "install and uninstall a product with the real Setup.exe, driven through its dialogs"
DESCRIPTION = """\
Tries a product's installer as a player would, before it ships: the real Setup.exe against a
simulated HotSync Manager (the users Alice, Bob and Carol), driven through its dialogs under
an X display of its own, so no display is needed.

Without options: every destination the user's handheld offers, each with both audio boxes
checked, an install and then an uninstall. Options narrow that to the choices given."""
ENVIRONMENT = [
    ("QUEMBOS_TRY_OUT", "the output folder when --out is not given", "all"),
    ("WINEPREFIX", "a Wine prefix of your own (default: the toolkit's own, in the cache); "
                   "its HotSync values are put back as they were at the end", "all"),
]
EXIT_STATUS = [
    ("0", "every run ended in success"),
    ("1", "a run did not end in success, or the installer did not open its options dialog"),
    ("2", "bad usage, or a refused output folder"),
    ("3", "the tool could not run: Wine, Xvfb or ImageMagick is missing or did not start"),
]
EXAMPLES = [
    ("quembos try ~/games/quembos", "every destination, install and uninstall"),
    ("quembos try --sample --dest card1 --out /tmp/t", "the sample product on card slot 1"),
]


def add_arguments(parser):
    parser.add_argument("product", nargs="?", metavar="PRODUCT_DIR", help="the product folder")
    parser.add_argument("--sample", action="store_true",
                        help="try the sample product that comes with quembos")
    parser.add_argument("--out", metavar="DIR",
                        help="the output folder (default: $QUEMBOS_TRY_OUT, else try in the "
                             "cache)")
    parser.add_argument("--user", metavar="NAME", help="the HotSync user to pick")
    parser.add_argument("--dest", action="append", default=[],
                        choices=["internal", "card1", "card2"],
                        help="a destination to try; may be given more than once")
    parser.add_argument("--no-background", action="store_true",
                        help='uncheck "Background Audio"')
    parser.add_argument("--no-character", action="store_true",
                        help='uncheck "Character Audio"')
    parser.add_argument("--setup", metavar="PATH",
                        help="try this Setup.exe instead of the one a release ships")


def run(args, layout):
    raise messages.CannotRun("try is not built yet")
