"""Where the toolkit's programs and files lie, and where it may write.

It runs in one of two trees:
- an installed tree, PREFIX/share/quembos (or wherever a package was unpacked), found from this
  file's own place. It may be read-only and is never written: everything the tools make goes to
  the cache, ${XDG_CACHE_HOME:-~/.cache}/quembos;
- a checkout: the programs in the build folder (QUEMBOS_BUILD, default build), built when
  missing or out of date unless QUEMBOS_SKIP_BUILD=1, and the build folder takes the cache's
  place.

Nothing here touches the disk on import: --help and --version work with HOME unset, and only a
sub-command that needs the cache asks for it.
"""
import os
import subprocess

from . import messages

# toolkit/quembos/layout.py: the toolkit folder, and the tree above it.
TOOLKIT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
ROOT = os.path.dirname(TOOLKIT)

# The programs of the bin folder a sub-command may ask for, and their build targets.
TARGETS = {
    "Setup.exe": "Setup",
    "check.exe": "check",
    "InstAide.dll": "InstAide",
    "UserData.dll": "UserData",
    "uidrive.exe": "uidrive",
    "build-info": "build_info",
}


class Layout:
    def __init__(self, root=ROOT, environ=None):
        self.environ = os.environ if environ is None else environ
        self.root = root
        # An installed tree has the build-info its build recorded and no sources to build from.
        self.installed = (os.path.isfile(os.path.join(root, "build-info"))
                          and not os.path.isfile(os.path.join(root, "CMakeLists.txt")))
        if self.installed:
            self.build = None
            self.bin = root
            self.info = os.path.join(root, "build-info")
            self.origin = "installed with this quembos"
        else:
            build = self.environ.get("QUEMBOS_BUILD") or os.path.join(root, "build")
            self.build = os.path.realpath(build)
            self.bin = os.path.join(self.build, "bin")
            self.info = os.path.join(self.build, "build-info")
            self.origin = "built from this checkout"
        self.sample = os.path.join(root, "sample")
        self.hotsync_ini = os.path.join(root, "demo", "HotSync.ini")
        self._built = False

    # ----- where the tools write -----

    def cache(self):
        """The folder the tools write to; made when missing. CannotRun (exit 3) naming HOME
        when there is none to be had."""
        if self.installed:
            base = self.environ.get("XDG_CACHE_HOME", "")
            # A relative XDG_CACHE_HOME is invalid, and ignored as the XDG rules say.
            if not base.startswith("/"):
                home = self.environ.get("HOME", "")
                if not home.startswith("/"):
                    raise messages.CannotRun(
                        "no cache folder: HOME is not set (nor XDG_CACHE_HOME to an absolute "
                        "path); set one of them")
                base = os.path.join(home, ".cache")
            folder = os.path.join(base, "quembos")
        else:
            folder = self.build
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as error:
            raise messages.CannotRun("cannot make the cache folder %s: %s"
                                     % (folder, error.strerror))
        return folder

    # ----- the programs -----

    def program(self, name):
        return os.path.join(self.bin, name)

    def need(self, *names):
        """The files of the bin folder (and build-info) a sub-command runs. In a checkout they
        are built first, unless QUEMBOS_SKIP_BUILD=1; in an installed tree they must be there.
        CannotRun (exit 3) when they cannot be had."""
        if not self.installed and self.environ.get("QUEMBOS_SKIP_BUILD") != "1" \
                and not self._built:
            self._build([TARGETS[n] for n in names])
            self._built = True
        missing = [self.info if n == "build-info" else self.program(n) for n in names]
        missing = [path for path in missing if not os.path.isfile(path)]
        if missing:
            if self.installed:
                raise messages.CannotRun("the installation in %s is incomplete: no %s"
                                         % (self.root, ", ".join(missing)))
            raise messages.CannotRun("not built: %s (cmake --build %s)"
                                     % (", ".join(missing), self.build))

    def _build(self, targets):
        from . import procs
        steps = [["bash", os.path.join(self.root, "scripts", "setup.sh")],
                 ["cmake", "--preset", "mingw", "-B", self.build],
                 ["cmake", "--build", self.build, "--target"] + targets]
        for command in steps:
            done = procs.run(command, cwd=self.root, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
            if done.returncode != 0:
                text = done.stdout.decode("utf-8", "replace").rstrip()
                if text:
                    for line in text.splitlines()[-20:]:
                        messages.say(line)
                raise messages.CannotRun("the build failed: %s" % " ".join(command))

    # ----- what the build recorded -----

    def build_info(self, key):
        """A value of build-info (version, commit, commit_time), or "" when unknown."""
        try:
            with open(self.info, encoding="utf-8") as f:
                for line in f:
                    name, _, value = line.rstrip("\n").partition("=")
                    if name == key:
                        return value
        except OSError:
            pass
        return ""

    def commit_time(self):
        """The time of the commit the tools were built from, in seconds, as text. A checkout
        asks git, so that a commit made since the last build counts; an installed tree has
        only what its build recorded. "" when neither knows."""
        if not self.installed:
            try:
                done = subprocess.run(["git", "-C", self.root, "log", "-1", "--format=%ct"],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, close_fds=True)
                if done.returncode == 0 and done.stdout.strip():
                    return done.stdout.decode().strip()
            except OSError:
                pass
            return ""
        return self.build_info("commit_time")

    def protected(self):
        """The folders no tool ever clears or writes into, as (label, path) pairs; the
        installed tree as (label, path, True): nothing below it is ever an output folder."""
        if self.installed:
            pairs = [("the installed quembos", self.root, True),
                     ("the installed quembos",
                      os.path.join(os.path.dirname(os.path.dirname(self.root)), "bin",
                                   "quembos"))]
        else:
            pairs = [("this checkout", self.root)]
        home = self.environ.get("HOME", "")
        if home.startswith("/"):
            pairs.append(("the home folder", home))
        return pairs
