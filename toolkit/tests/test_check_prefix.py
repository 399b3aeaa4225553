"""What an interrupted check ends: the program it waits for, and the processes of its Wine
prefix, found by their WINEPREFIX exactly, so that ending one prefix never touches another's
(its temporary making, a pool slot)."""
import os
import signal
import subprocess
import sys

import pytest

from quembos import messages, procs, wine


def test_processes_of_a_prefix_exactly(tmp_path):
    prefix = str(tmp_path / "wine-prefix")
    others = [prefix + ".new-12", prefix + "2", str(tmp_path)]
    children = [subprocess.Popen([sys.executable, "-c", "import time; time.sleep(30)"],
                                 env=dict(os.environ, WINEPREFIX=p))
                for p in [prefix] + others]
    try:
        found = wine.processes_of(prefix)
        assert children[0].pid in found
        assert not {c.pid for c in children[1:]} & set(found)
        assert os.getpid() not in found
    finally:
        for child in children:
            child.kill()
            child.wait()
    assert wine.processes_of(prefix) == []


def test_a_run_interrupted_ends_its_child(tmp_path):
    # What an interrupted check relies on: the Wine program it waits for is ended there and
    # then, not left running once quembos has gone.
    marker = tmp_path / "pid"
    script = "import os, time; open(%r, 'w').write(str(os.getpid())); time.sleep(30)" % str(marker)

    def interrupt(signum, frame):
        raise messages.Interrupted(signum)

    old = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.5)
    try:
        with pytest.raises(messages.Interrupted):
            procs.run([sys.executable, "-c", script], timeout=20)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    pid = int(marker.read_text())
    assert not os.path.exists("/proc/%d" % pid) or \
        open("/proc/%d/stat" % pid).read().split()[2] == "Z"
    assert procs.running() == []
