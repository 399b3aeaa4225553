"""Locks between quembos runs: flock(2) on a file, which the kernel frees with its holder, so a
killed run never leaves one held. The holder writes its pid into the file, for the message of
the one that waits. The descriptor is close-on-exec and never passed to a child."""
import fcntl
import os
import time

from . import messages


class Lock:
    def __init__(self, path, what):
        """what: the words for the holder in the wait message, "another quembos try", say."""
        self.path = path
        self.what = what
        self.fd = None

    def _open(self):
        if self.fd is None:
            self.fd = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)

    def holder(self):
        try:
            with open(self.path, encoding="ascii", errors="replace") as f:
                text = f.read().strip()
            return int(text) if text.isdigit() else None
        except OSError:
            return None

    def acquire(self, shared=False, wait=True):
        """Takes the lock; says once what it waits for when it has to wait. Returns False only
        with wait=False when another holds it."""
        self._open()
        mode = fcntl.LOCK_SH if shared else fcntl.LOCK_EX
        try:
            fcntl.flock(self.fd, mode | fcntl.LOCK_NB)
        except BlockingIOError:
            if not wait:
                return False
            pid = self.holder()
            messages.wait_note("waiting for %s%s..." % (self.what, " (pid %d)" % pid if pid else ""))
            fcntl.flock(self.fd, mode)
        if not shared:
            os.ftruncate(self.fd, 0)
            os.pwrite(self.fd, b"%d\n" % os.getpid(), 0)
        return True

    def downgrade(self):
        """An exclusive lock made shared, letting others that share it in."""
        fcntl.flock(self.fd, fcntl.LOCK_SH)

    def try_exclusive(self):
        """Upgrades to an exclusive lock only if nobody else holds it at all, without waiting."""
        self._open()
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False

    def release(self):
        if self.fd is not None:
            try:
                fcntl.flock(self.fd, fcntl.LOCK_UN)
            finally:
                os.close(self.fd)
                self.fd = None

    def __enter__(self):
        self.acquire()
        return self

    def __exit__(self, *exc):
        self.release()
        return False


def wait_for_file(path, timeout):
    """Polls until PATH exists; True when it does in time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return os.path.exists(path)
