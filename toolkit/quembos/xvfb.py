"""An X display of our own: Xvfb on a number nobody holds, so that try needs no display and
never shows a dialog on the author's screen.

Another program may pick the same number at the same moment, so a number counts as ours only
once the server we started holds its lock file (/tmp/.X<n>-lock names our pid) and answers
xdpyinfo on it. The server runs in a session of its own (procs), and ends with the display's
close, or with everything else on an interrupt.
"""
import os
import subprocess
import time

from . import messages, procs

LOCK = "/tmp/.X%d-lock"
SOCKET = "/tmp/.X11-unix/X%d"
# How long one server may take to come up before the next number is tried.
START_SECONDS = 10


def first_number(pid=None):
    """Where the search starts: spread by pid, so that tries side by side seldom collide."""
    return 200 + (os.getpid() if pid is None else pid) % 500


def free(n):
    """Nobody holds display N: neither its lock file nor its socket exists."""
    return not os.path.lexists(LOCK % n) and not os.path.lexists(SOCKET % n)


def lock_holder(n):
    """The pid in display N's lock file (Xvfb writes it padded with blanks), or None."""
    try:
        with open(LOCK % n, encoding="ascii", errors="replace") as f:
            text = f.read().strip()
    except OSError:
        return None
    return int(text) if text.isdigit() else None


def _answers(n):
    done = procs.run(["xdpyinfo", "-display", ":%d" % n], timeout=5)
    return done.returncode == 0


class Display:
    """A running Xvfb: its number, its DISPLAY value, and close() that ends it."""

    def __init__(self, number, child):
        self.number = number
        self.child = child
        self.name = ":%d" % number

    def close(self):
        if self.child is not None:
            if self.child.poll() is None:
                procs.end(self.child)
            procs.finish(self.child, timeout=1)
            self.child = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def start(first=None, tries=100, size="1280x1024x24"):
    """A Display of our own, on the first number from FIRST that we could really take.
    CannotRun (exit 3) when none could be had."""
    first = first_number() if first is None else first
    for n in range(first, first + tries):
        if not free(n):
            continue
        child = procs.start(["Xvfb", ":%d" % n, "-screen", "0", size, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + START_SECONDS
        while child.poll() is None and time.monotonic() < deadline:
            if lock_holder(n) == child.pid and _answers(n):
                return Display(n, child)
            time.sleep(0.05)
        # Another server took the number first, or ours did not come up: the next one.
        if child.poll() is None:
            procs.end(child)
        procs.finish(child, timeout=1)
    raise messages.CannotRun("could not start Xvfb on any display from :%d to :%d"
                             % (first, first + tries - 1))
