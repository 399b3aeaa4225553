#!/usr/bin/env python3
"""quembos check under Wine, in a cache of its own (a fresh build folder whose bin links to this
build's programs, which a checkout's quembos uses as its cache):

- a misspelt option is refused before anything is made: no Wine prefix appears;
- SIGINT while the Wine prefix is being made: exit 130 within 5 s, "interrupted", no process
  of that prefix left, and nothing of the cut-short prefix used: the next check makes it
  again, says so, and passes; the prefix then holds every value the tools need;
- a making killed outright (SIGKILL, no cleanup at all): the next check makes it again too;
- SIGINT and SIGTERM while a check runs under Wine: exit 130 and 143 within 5 s, no process of
  the prefix left, and the next check passes without making the prefix again;
- a prefix of ours that lacks a value is made again, and the check says so;
- the lines each level prints of the real report, and the refusals in our words.

  tests/toolkit/check_tests.py SOURCE_DIR BUILD_DIR
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

src, real_build = sys.argv[1], os.path.realpath(sys.argv[2])
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(src, "toolkit"))
from quembos import wine  # noqa: E402

failures = []


def fail(case, what):
    failures.append(case)
    print("FAIL: %s: %s" % (case, what))


work = tempfile.mkdtemp(prefix="quembos-check.")
build = os.path.join(work, "build")
os.makedirs(os.path.join(build, "bin"))
for name in os.listdir(os.path.join(real_build, "bin")):
    os.symlink(os.path.join(real_build, "bin", name), os.path.join(build, "bin", name))
shutil.copy(os.path.join(real_build, "build-info"), build)
prefix = os.path.join(build, wine.OWN_NAME)

env = dict(os.environ, QUEMBOS_BUILD=build, QUEMBOS_SKIP_BUILD="1")
for name in ("QUEMBOS_WINEPREFIX", "WINEPREFIX", "WINESERVER"):
    env.pop(name, None)
quembos = ["bash", os.path.join(src, "scripts", "quembos")]
sample = os.path.join(src, "sample")


def start(*args):
    # A session of its own, as a shell's job is: the signal goes to the process group, as
    # Ctrl-C at a terminal sends it.
    return subprocess.Popen(quembos + list(args), env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)


def check(*args, timeout=300):
    done = subprocess.run(quembos + ["check"] + list(args), env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
    return (done.returncode, done.stdout.decode("utf-8", "replace"),
            done.stderr.decode("utf-8", "replace"))


def prefix_processes(exact=False):
    """The pids of every process whose WINEPREFIX is the prefix or (unless EXACT) one of its
    temporary makings: the Wine programs and their wineserver alike."""
    found = []
    mine = prefix.encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                variables = f.read().split(b"\0")
        except OSError:
            continue
        for variable in variables:
            value = variable[len(b"WINEPREFIX="):]
            if variable.startswith(b"WINEPREFIX=") and \
                    (value == mine if exact else value.startswith(mine)):
                found.append(int(pid))
    return found


def describe(pids):
    out = []
    for pid in pids:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                out.append("%d %s" % (pid, f.read().replace(b"\0", b" ").decode("utf-8",
                                                                                 "replace")))
        except OSError:
            pass
    return "; ".join(out)


def wait_until(test, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if test():
            return True
        time.sleep(0.02)
    return False


def interrupt(case, child, signum, expected):
    """Sends SIGNUM; the run must end with EXPECTED within 5 s, say "interrupted" last and
    leave no process of the prefix."""
    sent = time.monotonic()
    os.killpg(child.pid, signum)
    try:
        out, err = child.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        out, err = child.communicate()
        fail(case, "still running 30 s after the signal")
        return
    took = time.monotonic() - sent
    err = err.decode("utf-8", "replace")
    if child.returncode != expected:
        fail(case, "exit %s, not %d; stderr:\n%s" % (child.returncode, expected, err))
    if took > 5:
        fail(case, "ended %.1f s after the signal, not within 5 s" % took)
    if not err.splitlines() or err.splitlines()[-1] != "quembos check: interrupted":
        fail(case, "the last message is not \"quembos check: interrupted\":\n%s" % err)
    if "verdict:" in out.decode("utf-8", "replace"):
        fail(case, "a verdict was printed")
    # Ended is not yet reaped: a process killed a moment ago may still be listed, briefly,
    # on a busy machine.
    wait_until(lambda: not prefix_processes(), 3)
    left = prefix_processes()
    if left:
        fail(case, "processes of the prefix left: %s" % describe(left))
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    print("%s: exit %s after %.1f s" % (case, child.returncode, took))


def passes(case, making):
    """The next check: passes, makes the prefix again exactly when MAKING, and leaves a
    prefix with every value of ours."""
    started = time.monotonic()
    status, out, err = check(sample)
    took = time.monotonic() - started
    said = "making the Wine prefix (%s)..." % wine.SIZE_WORDS in err
    if status != 0 or "verdict: 0 errors, 0 warnings" not in out:
        fail(case, "exit %d; stdout:\n%s\nstderr:\n%s" % (status, out, err))
    if said != making:
        fail(case, "it %s the making of the prefix:\n%s" % ("did not say" if making else "said",
                                                             err))
    if not wine.is_own(prefix) or wine.lacks(prefix):
        fail(case, "the prefix is not whole: marker %s, lacks %s"
             % (wine.is_own(prefix), wine.lacks(prefix)))
    leftovers = [n for n in os.listdir(build) if ".new-" in n or ".old-" in n]
    if leftovers:
        fail(case, "left in the cache: %s" % leftovers)
    # Only the prefix's own server may linger, as Wine's always does for a few seconds.
    def strays_now():
        return [p for p in prefix_processes() if p not in prefix_processes(exact=True)]
    wait_until(lambda: not strays_now(), 3)
    strays = strays_now()
    if strays:
        fail(case, "processes of an earlier making left: %s" % describe(strays))
    print("%s: exit %d in %.1f s%s" % (case, status, took, ", making the prefix" if said else ""))


def end_prefix_server():
    """The prefix's wineserver of the last check, ended, so that the next run starts cold."""
    subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=prefix),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    wait_until(lambda: not prefix_processes(), 10)


# ----- a misspelt option: refused before anything is made -----
before = sorted(os.listdir(build))
status, out, err = check("--strcit", sample)
if status != 2 or "unknown option --strcit (did you mean --strict?)" not in err or out:
    fail("misspelt option", "exit %d, stderr %r" % (status, err))
if sorted(os.listdir(build)) != before:
    fail("misspelt option", "the cache holds %s now" % sorted(set(os.listdir(build)) - set(before)))

# ----- SIGINT while the prefix is made -----
child = start("check", sample)
line = child.stderr.readline().decode("utf-8", "replace")
if "making the Wine prefix" not in line:
    fail("SIGINT while making", "its first message is %r" % line)
# Well into wineboot: its programs run in the temporary prefix.
if not wait_until(prefix_processes, 20):
    fail("SIGINT while making", "no Wine process of the prefix in 20 s")
time.sleep(1.5)
interrupt("SIGINT while making", child, signal.SIGINT, 130)
if os.path.exists(prefix) or [n for n in os.listdir(build) if ".new-" in n]:
    fail("SIGINT while making", "left behind: %s" % os.listdir(build))
passes("the check after SIGINT while making", making=True)

# ----- a making killed outright -----
end_prefix_server()
shutil.rmtree(prefix)
child = start("check", sample)
child.stderr.readline()
wait_until(prefix_processes, 20)
time.sleep(1.5)
os.killpg(child.pid, signal.SIGKILL)
child.communicate()
passes("the check after SIGKILL while making", making=True)

# ----- SIGINT and SIGTERM while check.exe runs -----
# At once when Wine starts, and later, as its server and check.exe come up.
for signum, expected, delay in ((signal.SIGINT, 130, 0), (signal.SIGINT, 130, 0.3),
                                (signal.SIGTERM, 143, 0.15)):
    case = "%s %.2f s into a check" % (signal.Signals(signum).name, delay)
    end_prefix_server()
    if prefix_processes():
        fail(case, "processes of the prefix before it starts: %s" % describe(prefix_processes()))
    child = start("check", sample)
    if not wait_until(lambda: prefix_processes() or child.poll() is not None, 20) \
            or child.poll() is not None:
        fail(case, "no Wine process of the prefix before the check ended")
        child.communicate()
        continue
    time.sleep(delay)
    if child.poll() is not None:
        fail(case, "the check ended before the signal")
        continue
    interrupt(case, child, signum, expected)
    passes("the check after " + case, making=False)

# ----- a prefix of ours that lacks a value -----
end_prefix_server()
reg = os.path.join(prefix, "user.reg")
with open(reg, encoding="utf-8", errors="surrogateescape") as f:
    text = f.read()
with open(reg, "w", encoding="utf-8", errors="surrogateescape") as f:
    f.write(text.replace('"Managed"="N"', ""))
status, out, err = check(sample)
if status != 0 or "the Wine prefix %s is incomplete (Managed): making it again" % prefix \
        not in err or wine.lacks(prefix):
    fail("a prefix without Managed", "exit %d, lacks %s; stderr:\n%s"
         % (status, wine.lacks(prefix), err))

# ----- what each level prints of the real report -----
sample_files = sorted(os.path.relpath(os.path.join(d, n), sample).replace("/", "\\")
                      for d, _, names in os.walk(sample) for n in names if n != "Setup.ini")
for args, test in [
        (["-q"], lambda lines: lines[0] == "judged in code page 1252 (Western European)" and
         [l.split(" ")[0] for l in lines[1:]] == ["verdict:"]),
        ([], lambda lines: [l.split(" ")[0] for l in lines] ==
         ["beyond:", "beyond:", "budget:", "verdict:"]),
        (["-v"], lambda lines: lines[0].startswith("run install ") and
         any(l.startswith("plan ") for l in lines) and lines[-1].startswith("verdict: ")),
        (["--files"], lambda lines: sorted(lines) == sample_files)]:
    status, out, err = check(*(args + [sample]))
    if status != 0 or err or not test(out.splitlines()):
        fail("check %s" % " ".join(args), "exit %d, stderr %r, stdout:\n%s" % (status, err, out))

# ----- a folder whose name code page 1252 cannot spell: read through the cache's link, it is
# judged like any other, and the report names its files by the path given -----
japanese = os.path.join(work, "ゲーム")
shutil.copytree(sample, japanese)
status, out, err = check("-v", japanese)
if status != 0 or err or ('"%s/core1.bin"' % japanese) not in out or "Z:" in out:
    fail("check of %s" % japanese, "exit %d, stderr %r, stdout:\n%s" % (status, err, out))

# ----- refusals, in our words and with the path as given -----
shutil.copy(os.path.join(sample, "Setup.ini"), os.path.join(japanese, "ゲーム.ini"))
empty = os.path.join(work, "empty")
os.makedirs(empty)
for given, words in [
        (os.path.join(japanese, "ゲーム.ini"), "quembos check: check.exe cannot reach %s under "
         "Wine: " % os.path.join(japanese, "ゲーム.ini")),
        (empty, "quembos check: no Setup.ini in the product folder %s" % empty),
        (os.path.join(work, "none"), "quembos check: no product folder %s"
         % os.path.join(work, "none"))]:
    status, out, err = check(given)
    if status != 2 or out or len(err.splitlines()) != 1 or not err.startswith(words) \
            or "Z:" in err:
        fail("refusal of %s" % given, "exit %d, stdout %r, stderr %r" % (status, out, err))

end_prefix_server()
if failures:
    print("check: %d failed; the cache is in %s" % (len(failures), work))
    sys.exit(1)
shutil.rmtree(work)
print("check: all passed")
