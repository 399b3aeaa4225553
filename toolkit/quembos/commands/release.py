"""quembos release: a product folder to a release that can be uploaded."""
from .. import messages

NAME = "release"
SUMMARY = "check a product, then write its release folder, zip and SHA256SUMS"
DESCRIPTION = """\
Makes a release that can be uploaded from a product folder: checked with check.exe, then the
Setup.exe that comes with quembos beside Setup.ini and exactly the files an install reads,
signed when asked, in a folder, a zip and SHA256SUMS. A product with an error is refused; one
with a warning too, unless --allow-warnings is given.

It writes OUT_DIR/<Name>/, OUT_DIR/<Name>.zip and OUT_DIR/SHA256SUMS (<Name>: the product's
AppName as a file name), and nothing else there. An older release of the same product is
replaced only when every file of it is one that SHA256SUMS lists with the same checksum."""
ENVIRONMENT = [
    ("SOURCE_DATE_EPOCH", "time of the zip's entries and of an untime-stamped signature "
                          "(default: the time of the commit quembos was built from)", "all"),
    ("QUEMBOS_WINEPREFIX", "a Wine prefix of your own for check.exe", "all"),
]
EXIT_STATUS = [
    ("0", "the release is written"),
    ("1", "the product is refused, signing or its verification failed, or writing the "
          "release failed (OUT_DIR holds the old release or the new one whole)"),
    ("2", "bad usage, or a refused OUT_DIR (left as it was)"),
    ("3", "the tool could not run: a program is missing, or check.exe did not run"),
]
EXAMPLES = [("quembos release ~/games/quembos ~/upload",
             "~/upload/Quembos/, ~/upload/Quembos.zip and ~/upload/SHA256SUMS")]


def add_arguments(parser):
    parser.add_argument("product", nargs="?", metavar="PRODUCT_DIR", help="the product folder")
    parser.add_argument("out", nargs="?", metavar="OUT_DIR", help="the output folder")
    parser.add_argument("--allow-warnings", action="store_true",
                        help="release a product whose check has warnings (never errors)")
    parser.add_argument("--sign-cert", metavar="CERT.pem",
                        help="Authenticode-sign Setup.exe (SHA-256) with this certificate")
    parser.add_argument("--sign-key", metavar="KEY.pem", help="and this private key")
    parser.add_argument("--sign-pass-file", metavar="FILE", help="the key's password, in a file")
    parser.add_argument("--sign-ca", metavar="CA.pem",
                        help="verify the signature against this CA (default: the system's)")
    parser.add_argument("--timestamp-url", metavar="URL",
                        help="have the RFC 3161 time stamp authority at URL countersign it")
    parser.add_argument("--timestamp-ca", metavar="CA.pem",
                        help="verify the time stamp against this CA (default: the system's)")


def run(args, layout):
    raise messages.CannotRun("release is not built yet")
