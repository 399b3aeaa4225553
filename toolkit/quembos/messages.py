"""What the tools say, and the exit codes they end with.

Results go to stdout, everything else (refusals, waits, progress) to stderr, each message one
line headed by the sub-command's name. A fault has one wording wherever it is found: the
wordings shared by several sub-commands live here.

Exit codes, the same for every sub-command:
  0  success
  1  the product or a run failed
  2  bad usage, or a folder refused
  3  the tool could not run (a program missing, no cache, Wine or Xvfb not starting)
  130, 143  interrupted by SIGINT, SIGTERM
"""
import os
import sys

SUCCESS = 0
FAILED = 1
USAGE = 2
CANNOT_RUN = 3

# The name that heads every message; main sets it to the sub-command's.
_tool = ["quembos"]


def set_tool(name):
    _tool[0] = name


def tool():
    return _tool[0]


class ToolError(Exception):
    """Ends the sub-command with a one-line message on stderr and an exit code."""

    code = FAILED

    def __init__(self, text, code=None):
        super().__init__(text)
        self.text = text
        if code is not None:
            self.code = code


class Failed(ToolError):
    """The product, or a run of it, failed: exit 1."""

    code = FAILED


class Refused(ToolError):
    """Bad usage, or a folder the tool will not take: exit 2, nothing done."""

    code = USAGE


class CannotRun(ToolError):
    """The tool itself cannot run here: exit 3."""

    code = CANNOT_RUN


class Interrupted(BaseException):
    """SIGINT or SIGTERM arrived: unwinds through every cleanup, then exits 128 + signal.
    A BaseException, so that no `except Exception` of a sub-command takes it for a failure."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def say(text, *, stream=None):
    """One message line, headed by the tool's name, on stderr."""
    out = stream or sys.stderr
    out.write("%s: %s\n" % (_tool[0], text))
    out.flush()


def result(text=""):
    """A result line on stdout."""
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def count(n, noun, plural=None):
    """"1 file", "2 files": never "1 files" nor "not 1 folders"."""
    if n == 1:
        return "1 %s" % noun
    return "%d %s" % (n, plural or noun + "s")


# ----- the shared wordings -----

def no_setup_ini(product):
    return "no Setup.ini in the product folder %s" % product


def no_product_folder(path):
    return "no product folder %s" % path


def missing_program(program, package):
    return "%s is not installed: it comes with Debian's package %s" % (program, package)


class Progress:
    """A wait or a step the user should hear about. On a terminal a step rewrites one line;
    elsewhere each step is a line of its own. Only on stderr."""

    def __init__(self, stream=None):
        self.stream = stream or sys.stderr
        self.tty = hasattr(self.stream, "isatty") and self.stream.isatty()
        self.open = False

    def step(self, text):
        line = "%s: %s" % (_tool[0], text)
        if self.tty:
            self.stream.write("\r\033[K" + line)
            self.open = True
        else:
            self.stream.write(line + "\n")
        self.stream.flush()

    def clear(self):
        """Takes a rewritten line away again, so that the results printed next stand where
        it stood and the next step is drawn below them."""
        if self.open:
            self.stream.write("\r\033[K")
            self.stream.flush()
            self.open = False

    def done(self):
        """Ends a rewritten line, so that what follows starts on a line of its own."""
        if self.open:
            self.stream.write("\n")
            self.stream.flush()
            self.open = False


progress = Progress()


def wait_note(text):
    """A wait of more than a second: said once, on stderr, ending any progress line first."""
    progress.done()
    say(text)


def colour_allowed(stream):
    """Colour only on a terminal, and never with NO_COLOR set (to anything)."""
    return "NO_COLOR" not in os.environ and hasattr(stream, "isatty") and stream.isatty()
