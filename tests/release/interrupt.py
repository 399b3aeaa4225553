"""Runs a command and sends it a signal at a given moment of a release, then tells how it ended.

  interrupt.py MOMENT SIGNAL TAG OUT CACHE -- COMMAND...

MOMENT: check (check.exe runs), stage (the stage holds the release's Setup.exe), zip (the zip
is being written), place (the new release is being copied into OUT), or a number of seconds.
TAG is a value of QUEMBOS_TEST_TAG that the command is given: every process still carrying it
after the command ended is one the release left behind.

Prints one line: "CODE SECONDS LEFT", the exit code, the seconds from the signal to the end,
and the pids left behind (or "-"); "missed CODE" when the command ended before the moment.
"""
import glob
import os
import signal
import subprocess
import sys
import time


def tagged(tag, word=None):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
            if b"QUEMBOS_TEST_TAG=" + tag.encode() not in environ:
                continue
            if word:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if word.encode() not in f.read():
                        continue
            found.append(int(entry))
        except OSError:
            continue
    return found


def reached(moment, tag, out, cache):
    if moment == "check":
        return bool(tagged(tag, "check.exe"))
    if moment == "stage":
        return bool(glob.glob(os.path.join(cache, "release-stage.*", "*", "Setup.exe")))
    if moment == "zip":
        return bool(glob.glob(os.path.join(cache, "release-stage.*", "*.zip")))
    if moment == "place":
        return bool(glob.glob(os.path.join(out, ".*.new-*", "*")))
    raise SystemExit("no moment %s" % moment)


def main(argv):
    moment, signame, tag, out, cache, dashes = argv[:6]
    assert dashes == "--"
    command = argv[6:]
    env = dict(os.environ, QUEMBOS_TEST_TAG=tag)
    # The command's output goes to stderr: stdout is for the one line this prints.
    child = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=sys.stderr)
    try:
        wait = float(moment)
    except ValueError:
        wait = None
    start = time.monotonic()
    while child.poll() is None:
        if wait is not None and time.monotonic() - start >= wait:
            break
        if wait is None and reached(moment, tag, out, cache):
            break
        time.sleep(0.002)
    if child.poll() is not None:
        print("missed %d" % child.returncode)
        return 0
    sent = time.monotonic()
    child.send_signal(getattr(signal, signame))
    try:
        code = child.wait(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        code = child.wait()
    took = time.monotonic() - sent
    left = tagged(tag)
    print("%d %.1f %s" % (code, took, ",".join(map(str, left)) or "-"))
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
