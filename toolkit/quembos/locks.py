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
            pid = self._live_holder(mode)
            if pid is not False:
                messages.wait_note("waiting for %s%s..."
                                   % (self.what, " (pid %d)" % pid if pid else ""))
                fcntl.flock(self.fd, mode)
        if not shared:
            # The pid first, then the rest cut: a waiter never reads an empty file.
            data = b"%d\n" % os.getpid()
            os.pwrite(self.fd, data, 0)
            os.ftruncate(self.fd, len(data))
        return True

    def _live_holder(self, mode, patience=0.5):
        """The pid of the holder, once it has written it: a holder that has just taken the lock
        may not have yet, and the file then names the one before, which is gone. False when
        the lock came free meanwhile (it is then held), None when no live pid was read."""
        deadline = time.monotonic() + patience
        while True:
            pid = self.holder()
            if pid and _alive(pid):
                return pid
            if time.monotonic() > deadline:
                return None
            time.sleep(0.02)
            try:
                fcntl.flock(self.fd, mode | fcntl.LOCK_NB)
                return False
            except BlockingIOError:
                pass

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


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def wait_for_file(path, timeout):
    """Polls until PATH exists; True when it does in time."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return os.path.exists(path)
