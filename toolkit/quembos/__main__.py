import sys

sys.dont_write_bytecode = True

from quembos.main import main  # noqa: E402

sys.exit(main(sys.argv[1:]))
