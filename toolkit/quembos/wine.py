"""Wine for the toolkit: the one rule for making a prefix, the environment its programs run in,
and a session in it that ends what it started.

The toolkit's own prefix lies in the cache and serves every sub-command. It is made under a
temporary name and renamed into place only when it is complete (after wineserver -w), with a
marker of ours and every registry value the tools need, so that a making cut short is never
used. One that lacks a value is made again, and the tool says so. A prefix the caller names
(WINEPREFIX for try, QUEMBOS_WINEPREFIX for check and release) is used as it is: never made
again nor removed, and a wineserver the tool did not start is never ended.

The maintainers' scripts make their prefixes (the test pool, the Windows versions) with the
same rule: python3 toolkit/maint.py prefix DIR ...
"""
import locale
import os
import shutil
import signal
import subprocess
import time

from . import locks, messages, procs

# The registry values every prefix of ours carries, as (key in user.reg, value, text there).
# A crash must fail a run, not open a dialog that waits for a click under Xvfb.
CRASH_DIALOG = ("Software\\\\Wine\\\\WineDbg", "ShowCrashDialog", "dword:00000000",
                "HKCU\\Software\\Wine\\WineDbg", "REG_DWORD", "0")
# Windows left to Wine itself, not to a window manager: under Xvfb (which has none) a dialog
# then closes at once instead of after about two seconds.
UNMANAGED = ("Software\\\\Wine\\\\X11 Driver", "Managed", '"N"',
             "HKCU\\Software\\Wine\\X11 Driver", "REG_SZ", "N")

MARKER = ".quembos-prefix"
# Seconds a wineserver this toolkit starts outlives its last client.
SERVER_LINGER = 30
OWN_NAME = "wine-prefix"
# What the first making costs, for the message that says it is under way.
SIZE_WORDS = "once, about 600 MB"

# Programs the toolkit runs, and Debian's package that brings each.
PACKAGES = {
    "wine": "wine",
    "wineserver": "wine",
    "wineboot": "wine",
    "Xvfb": "xvfb",
    "xdpyinfo": "x11-utils",
    "convert": "imagemagick",
    "openssl": "openssl",
    "osslsigncode": "osslsigncode",
    "flock": "util-linux",
}


def require(*programs):
    """CannotRun (exit 3) naming the first program missing from PATH and its package."""
    for program in programs:
        if shutil.which(program) is None:
            raise messages.CannotRun(messages.missing_program(program, PACKAGES.get(program,
                                                                                    program)))


def winpath(path):
    """A Linux path as Wine's drive Z: shows it."""
    return "Z:" + path.replace("/", "\\")


def _utf8_locale(environ):
    """Whether the caller's locale is a UTF-8 one this system has."""
    name = environ.get("LC_ALL") or environ.get("LC_CTYPE") or environ.get("LANG") or "C"
    saved = locale.setlocale(locale.LC_CTYPE)
    try:
        locale.setlocale(locale.LC_CTYPE, name)
        return locale.nl_langinfo(locale.CODESET).upper().replace("-", "") == "UTF8"
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_CTYPE, saved)


def environment(prefix, base=None, arch=None, locale_env=None):
    """The environment Wine runs in for PREFIX.

    Wine takes the ANSI code page from the Unix locale and writes file names in its character
    map. LOCALE_ENV (codepages.environment) names the player's code page for a sub-command
    that judges or tries a product. Without it, as for the maintainers' scripts, a caller under
    a locale that is not UTF-8 (C or POSIX, as a bare cron or CI has), where a name with a byte
    above 0x7F cannot be made at all, gets C.UTF-8, the same code page 1252, and a UTF-8 locale
    is kept. ARCH is for a prefix being made."""
    env = dict(os.environ if base is None else base)
    if locale_env is not None:
        env.pop("LC_CTYPE", None)
        env.pop("LANG", None)
        env.pop("LOCPATH", None)
        env.update(locale_env)
    elif not _utf8_locale(env):
        env["LC_ALL"] = "C.UTF-8"
    env["WINEPREFIX"] = prefix
    env.setdefault("WINEDEBUG", "-all")
    # No Mono or Gecko installers, and no menu builder: Wine's desktop starts it on every new
    # server, and it writes menu entries and file types into the author's HOME. Kept off, it
    # costs a start after an idle server about a second, which is the price of a HOME left as
    # it was.
    env["WINEDLLOVERRIDES"] = "mscoree=d;mshtml=d;winemenubuilder.exe=d"
    # A prefix that exists is what it was made: Wine refuses one named with another WINEARCH.
    env.pop("WINEARCH", None)
    if arch:
        env["WINEARCH"] = arch
    return env


def lacks(prefix, managed=False):
    """The registry values of ours that PREFIX's user.reg does not carry, as names."""
    wanted = [CRASH_DIALOG] + ([] if managed else [UNMANAGED])
    try:
        with open(os.path.join(prefix, "user.reg"), encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return [value[1] for value in wanted]
    missing = []
    for key, name, data, *_ in wanted:
        start = text.find("[%s]" % key)
        section = text[start:text.find("\n[", start + 1)] if start >= 0 else ""
        if ('"%s"=%s' % (name, data)) not in section:
            missing.append(name)
    return missing


def _run(env, command, timeout=120):
    done = procs.run(command, env=env, timeout=timeout)
    return done.returncode


def make(path, arch="win32", managed=False, say=None, source=None):
    """Makes the prefix PATH whole: under a temporary name beside it, renamed into place only
    when wineboot and every value are done and its wineserver has ended. Any earlier prefix at
    PATH must have been moved away by the caller. The temporary one is removed if this fails
    or is interrupted. With SOURCE, a whole prefix whose server has ended, the new one is a
    copy of it instead (clone), checked and renamed the same way."""
    parent = os.path.dirname(path)
    os.makedirs(parent, exist_ok=True)
    temp = "%s.new-%d" % (path, os.getpid())
    if os.path.lexists(temp):
        _remove_own(temp)
    os.mkdir(temp)
    with open(os.path.join(temp, MARKER), "w", encoding="ascii") as f:
        f.write("quembos wine prefix\n")
    env = environment(temp, arch=arch)
    ok = False
    try:
        if say:
            say()
        if source is not None:
            try:
                clone(source, temp)
            except OSError as error:
                raise messages.CannotRun("cannot copy the Wine prefix %s to %s: %s"
                                         % (source, temp, error.strerror))
            missing = lacks(temp, managed)
            if missing:
                raise messages.CannotRun("the copy %s of %s lacks %s"
                                         % (temp, source, ", ".join(missing)))
            os.rename(temp, path)
            ok = True
            return path
        status = _run(env, ["wineboot", "-i"], timeout=300)
        if status != 0:
            raise messages.CannotRun("Wine could not make a prefix in %s (wineboot ended with %s)"
                                     % (temp, status))
        values = [CRASH_DIALOG] + ([] if managed else [UNMANAGED])
        for _, name, _, key, kind, data in values:
            if _run(env, ["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", data,
                          "/f"]) != 0:
                raise messages.CannotRun("Wine could not write %s in the prefix %s"
                                         % (name, temp))
        _run(env, ["wineserver", "-w"], timeout=120)
        missing = lacks(temp, managed)
        if missing:
            raise messages.CannotRun("the new prefix %s lacks %s after its making"
                                     % (temp, ", ".join(missing)))
        os.rename(temp, path)
        ok = True
    finally:
        if not ok:
            # Its own server first, so that nothing writes into what is removed.
            end_server(temp)
            _remove_own(temp)
    return path


def end_server(prefix, timeout=3):
    """Ends every Wine process of PREFIX, its wineserver included, and waits for them to go:
    Wine's own wineserver -k first, then SIGKILL to any process still running in the prefix
    (found by its WINEPREFIX): one that was starting while the server ended is not the
    server's to end, and would go on writing into a prefix that is about to be removed."""
    env = environment(prefix)
    deadline = time.monotonic() + timeout
    while True:
        # SIGKILL at once: with the plain -k Wine gives programs that are starting up
        # seconds to end, which an interrupt has not got.
        procs.run(["wineserver", "-k9"], env=env, timeout=timeout)
        left = processes_of(prefix)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        if not left or time.monotonic() > deadline:
            return not left
        time.sleep(0.05)


def processes_of(prefix):
    """The pids of this user's processes whose WINEPREFIX is PREFIX."""
    wanted = b"WINEPREFIX=" + os.fsencode(prefix)
    found = []
    try:
        pids = [int(name) for name in os.listdir("/proc") if name.isdigit()]
    except OSError:
        return found
    for pid in pids:
        if pid == os.getpid():
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


# Wine's own programs, libraries, fonts and tables: nothing that runs in a prefix writes them, so
# a clone shares them (hard links) with its source. Everything else (the registry, the .ini
# files, the users' folders) is a copy of its own, so that no write in one prefix shows in
# another.
SHARED_SUFFIXES = (".dll", ".exe", ".drv", ".sys", ".nls", ".ocx", ".acm", ".cpl", ".tlb",
                   ".ttf", ".msstyles", ".ax", ".ds", ".msi", ".mui")


def clone(source, target):
    """Fills the empty folder TARGET with a prefix made from SOURCE (about 600 MB, nearly all
    of it shared), but for SOURCE's marker: TARGET has its own."""
    folders = []
    for top, dirs, files in os.walk(source):
        here = os.path.join(target, os.path.relpath(top, source))
        for name in dirs + files:
            origin = os.path.join(top, name)
            copy = os.path.join(here, name)
            if os.path.islink(origin):
                os.symlink(os.readlink(origin), copy)
            elif name in dirs:
                os.mkdir(copy)
                folders.append((origin, copy))
            elif name.lower().endswith(SHARED_SUFFIXES):
                os.link(origin, copy)
            elif not (top == source and name == MARKER):
                shutil.copy2(origin, copy)
        # A link to a folder was made above as a link: not walked into.
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(top, d))]
    # Each folder's times and mode once all it holds is written.
    for origin, copy in reversed(folders):
        shutil.copystat(origin, copy)


def _remove_own(path):
    """Removes a prefix only when it carries our marker: never a prefix the caller named."""
    if os.path.isfile(os.path.join(path, MARKER)) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)


def is_own(path):
    return os.path.isfile(os.path.join(path, MARKER)) and not os.path.islink(path)


def own_prefix(cache, arch="win32", managed=False):
    """The toolkit's own prefix in the cache, made (or made again) when it is missing or
    incomplete. Returns its path; the making lock is released again."""
    path = os.path.join(cache, OWN_NAME + ("" if arch == "win32" else "-" + arch))
    if os.path.isfile(os.path.join(path, "system.reg")) and is_own(path) \
            and not lacks(path, managed):
        return path
    with locks.Lock(path + ".making.lock", "another quembos making the Wine prefix"):
        # Another run may have made it while this one waited.
        if os.path.isfile(os.path.join(path, "system.reg")) and is_own(path) \
                and not lacks(path, managed):
            return path
        # Leftovers of makings that were killed outright (SIGKILL, a crash): their wineboot
        # and its services live on in sessions of their own, writing into the folder, until
        # their server is ended.
        folder, base = os.path.split(path)
        for name in os.listdir(folder):
            leftover = os.path.join(folder, name)
            if name.startswith((base + ".new-", base + ".old-")) and is_own(leftover):
                end_server(leftover)
                _remove_own(leftover)
        if os.path.lexists(path):
            if not is_own(path):
                raise messages.CannotRun(
                    "%s is not a Wine prefix of quembos (it has no %s): move it away"
                    % (path, MARKER))
            missing = lacks(path, managed)
            messages.wait_note("the Wine prefix %s is incomplete (%s): making it again"
                               % (path, ", ".join(missing) or "no system.reg"))
            old = "%s.old-%d" % (path, os.getpid())
            os.rename(path, old)
            shutil.rmtree(old, ignore_errors=True)
        make(path, arch, managed,
             say=lambda: messages.wait_note("making the Wine prefix (%s)..." % SIZE_WORDS))
    return path


def caller_prefix(path, managed=False):
    """A prefix the caller named: used as it is. Made once when missing, in place, as Wine
    itself would; never made again, never removed."""
    path = os.path.abspath(path)
    if not os.path.isfile(os.path.join(path, "system.reg")):
        messages.wait_note("making the Wine prefix %s (%s)..." % (path, SIZE_WORDS))
        env = environment(path, arch="win32")
        os.makedirs(path, exist_ok=True)
        if _run(env, ["wineboot", "-i"], timeout=300) != 0:
            raise messages.CannotRun("Wine could not make a prefix in %s" % path)
        for _, name, _, key, kind, data in [CRASH_DIALOG] + ([] if managed else [UNMANAGED]):
            _run(env, ["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"])
        _run(env, ["wineserver", "-w"], timeout=120)
    return path


class Session:
    """Programs run in one prefix, and what an end or an interrupt leaves behind: nothing.

    own: the prefix is the toolkit's; every run that uses it holds its use lock shared, and on
    an interrupt the last user ends the prefix's wineserver (wineserver -k), which takes every
    Wine process of that prefix with it. persistent: start a wineserver of our own for the
    session (try does, for its many short runs); one that already serves the prefix is left
    alone, and ended only if we started it."""

    def __init__(self, prefix, own, persistent=False, base_env=None, locale_env=None):
        self.prefix = prefix
        self.own = own
        self.persistent = persistent
        self.env = environment(prefix, base=base_env, locale_env=locale_env)
        self.started_server = False
        self.use = locks.Lock(prefix + ".use.lock", "another quembos") if own else None

    def __enter__(self):
        if self.use and self.persistent:
            # Windows need a server whose desktop has a display. One that lingers after a run
            # without windows (a check) has none, and a dialog started under it never shows:
            # such a server is ended first, while no other run uses the prefix, and the others
            # are let in again once ours runs.
            self.use.acquire(shared=False)
            end_server(self.prefix)
        elif self.use:
            self.use.acquire(shared=True)
        if self.persistent:
            # Fails when a server already serves the prefix: that one is not ours. Ours outlives
            # its last client by half a minute, then goes by itself: a session that may not end
            # it (another run still uses the prefix) leaves nothing behind for long.
            status = procs.run(["wineserver", "-p%d" % SERVER_LINGER], env=self.env,
                               timeout=30).returncode
            self.started_server = status == 0
            if procs.run(["wine", "wineboot"], env=self.env, timeout=120).returncode != 0:
                raise messages.CannotRun("Wine does not run in the prefix %s (wineboot failed)"
                                         % self.prefix)
            if self.use:
                self.use.downgrade()
        return self

    def run(self, program, args=(), *, timeout=None, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, input=None):
        """A Windows program under Wine: its CompletedProcess (returncode None on timeout)."""
        return procs.run(["wine", program] + list(args), env=self.env, timeout=timeout,
                         stdout=stdout, stderr=stderr, input=input)

    def command(self, command, **kwargs):
        """A Wine tool (wine reg ..., say) in this session's environment."""
        return procs.run(command, env=self.env, **kwargs)

    def close(self, interrupted=False):
        procs.end_all()
        # The prefix's server, and every Wine process of the prefix with it, goes only when no
        # other run uses the prefix: on an interrupt, or when this session started it. In a
        # prefix of the caller's, only a server this session started.
        if self.own and self.use:
            kill = (interrupted or self.started_server) and self.use.try_exclusive()
        else:
            kill = self.started_server
        if kill:
            end_server(self.prefix)
        if self.use:
            self.use.release()
            self.use = None

    def __exit__(self, kind, value, tb):
        self.close(interrupted=kind is not None and issubclass(kind, messages.Interrupted))
        return False


def wait_gone(pids, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        alive = [p for p in pids if os.path.exists("/proc/%d" % p)]
        if not alive:
            return True
        time.sleep(0.05)
    return False
