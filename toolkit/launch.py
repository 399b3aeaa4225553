"""The quembos command: runs the toolkit package that lies beside this file.

Started as `python3 -B -I launch.py ...` by the launcher (bin/quembos installed, scripts/quembos
in a checkout): isolated from the caller's PYTHONPATH and user site, and never writing bytecode
into the tree it runs from, which may be a system folder.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from quembos.main import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
