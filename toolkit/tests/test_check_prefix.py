"""The processes of one Wine prefix, as an interrupted check finds them to end them: by their
WINEPREFIX exactly, so that ending one prefix never touches another's (its temporary making,
a pool slot)."""
import os
import subprocess
import sys

from quembos import wine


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
