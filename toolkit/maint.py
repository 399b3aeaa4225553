"""The maintainers' scripts' way into the toolkit: the one output-folder guard and the one rule
for a Wine prefix, for the bash scripts that clear an output folder or make a prefix
(scripts/demo.sh, testkit.sh, the test pool, ...). Run as `python3 -B -I toolkit/maint.py ...`.

  maint.py outdir take TOOL DIR [--protect LABEL PATH]... [--adopt NAME]...
      takes DIR as TOOL's output folder (see quembos/outdir.py); its resolved path on stdout.
      This checkout (or the installed tree) and the home folder are always protected.
  maint.py outdir clear TOOL DIR NAME...      removes DIR/NAME..., DIR being TOOL's
  maint.py outdir mktemp TOOL PARENT PREFIX   a new folder of TOOL's in PARENT, on stdout
  maint.py outdir remove TOOL DIR             removes DIR, TOOL's, whole
  maint.py prefix DIR... [--arch win32|win64] [--managed] [--from SOURCE] [--env] [--check]
      each DIR a whole prefix: made (under a temporary name, renamed when complete) when it
      is missing, lacks a registry value of ours, or is not of the kind --arch asks for; an
      incomplete one that quembos made is made again; one that another made is refused.
      --from SOURCE: SOURCE made whole first, and each DIR but SOURCE made as a copy of it
      (sharing Wine's own files) instead of by wineboot; SOURCE's server is ended before any
      copy is made. --check:
      nothing made; each DIR that is not whole is named on stdout, and the exit is 1.
      --env: the shell lines that set the first DIR's environment, on stdout, for eval.
  maint.py env DIR    those lines alone, for a prefix used as it is (one the caller named)

Every name is one argument: names hold blanks. Messages go to stderr, headed by TOOL; a
refusal is one line and exit 2, a tool that cannot run exit 3, an interrupt 130 or 143.
"""
import os
import shlex
import shutil
import signal
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

from quembos import cli, layout, locks, messages, outdir, procs, wine  # noqa: E402


def arch_of(prefix):
    """win64 for a prefix that has the folder of the 32-bit system DLLs that WoW64 loads."""
    return "win64" if os.path.isdir(os.path.join(prefix, "drive_c", "windows", "syswow64")) \
        else "win32"


def faults(prefix, arch=None, managed=False):
    """What keeps PREFIX from being a whole prefix of the kind asked for, in words; [] when
    it is one."""
    if not os.path.isdir(prefix):
        return ["is missing"]
    if not os.path.isfile(os.path.join(prefix, "system.reg")):
        return ["has no system.reg"]
    found = []
    missing = wine.lacks(prefix, managed)
    if missing:
        found.append("lacks %s" % ", ".join(missing))
    if arch and arch_of(prefix) != arch:
        found.append("is no 64-bit prefix (it has no windows\\syswow64)" if arch == "win64"
                     else "is a 64-bit prefix, not a 32-bit one")
    return found


def ensure(prefix, arch=None, managed=False, source=None):
    """PREFIX made whole, when it is not: of the kind ARCH names (a new one is win32 without
    it). Returns whether it was made."""
    if not faults(prefix, arch, managed):
        return False
    parent = os.path.dirname(prefix)
    try:
        os.makedirs(parent, exist_ok=True)
    except OSError as error:
        raise messages.CannotRun("cannot make the folder %s: %s" % (parent, error.strerror))
    with locks.Lock(prefix + ".making.lock", "another making of the Wine prefix %s" % prefix):
        # Another run may have made it while this one waited.
        found = faults(prefix, arch, managed)
        if not found:
            return False
        # Leftovers of makings and removals that were killed outright.
        for name in os.listdir(parent):
            if name.startswith((os.path.basename(prefix) + ".new-",
                                os.path.basename(prefix) + ".old-")):
                wine._remove_own(os.path.join(parent, name))
        if os.path.lexists(prefix):
            if not wine.is_own(prefix):
                raise messages.Refused("refused, the Wine prefix %s %s, and quembos did not "
                                       "make it (it has no %s): remove it yourself, or name "
                                       "another" % (prefix, "; it ".join(found), wine.MARKER))
            messages.say("the Wine prefix %s %s: making it again" % (prefix, "; it ".join(found)))
            old = "%s.old-%d" % (prefix, os.getpid())
            os.rename(prefix, old)
            shutil.rmtree(old, ignore_errors=True)
        if source is not None:
            wrong = faults(source, arch, managed)
            if wrong:
                raise messages.CannotRun("cannot copy the Wine prefix %s: it %s"
                                         % (source, "; it ".join(wrong)))
            wine.make(prefix, arch or "win32", managed, source=source)
        else:
            wine.make(prefix, arch or "win32", managed, say=lambda: messages.wait_note(
                "making the Wine prefix %s (%s)..." % (prefix, wine.SIZE_WORDS)))
        found = faults(prefix, arch, managed)
        if found:
            raise messages.CannotRun("the new Wine prefix %s %s" % (prefix, "; it ".join(found)))
    return True


def env_lines(prefix):
    """The shell lines that turn the caller's environment into the one Wine runs in for
    PREFIX (wine.environment): the locale rule and every Wine variable come from there."""
    env = wine.environment(prefix)
    lines = []
    for key in sorted(set(env) | set(os.environ)):
        # Python itself, started under the C locale, sets LC_CTYPE=C.UTF-8 in its own
        # environment (locale coercion), and so in every child's: the caller's shell has not
        # got it, and is told.
        if env.get(key) == os.environ.get(key) and key != "LC_CTYPE":
            continue
        if key in env:
            lines.append("export %s=%s" % (key, shlex.quote(env[key])))
        else:
            lines.append("unset %s" % key)
    return lines


# ----- the sub-commands -----

def run_take(args):
    protected = layout.Layout().protected() + [tuple(pair) for pair in args.protect]
    messages.result(outdir.take(args.tool, args.dir, protected, adopt=args.adopt))


def run_clear(args):
    outdir.clear(args.tool, args.dir, args.names)


def run_mktemp(args):
    messages.result(outdir.mktemp(args.tool, args.parent, args.prefix))


def run_remove(args):
    outdir.remove(args.tool, args.dir)


def run_prefix(args):
    prefixes = [os.path.abspath(p) for p in args.dirs]
    if args.check:
        bad = 0
        for prefix in prefixes:
            found = faults(prefix, args.arch, args.managed)
            if found:
                messages.result("%s: %s" % (prefix, "; it ".join(found)))
                bad += 1
        return messages.FAILED if bad else messages.SUCCESS
    source = os.path.abspath(args.source) if args.source else None
    if source is not None:
        ensure(source, args.arch, args.managed)
        copies = [p for p in prefixes if p != source and faults(p, args.arch, args.managed)]
        if copies:
            # What a server (a killed run's, say) still writes must not be half copied.
            procs.run(["wineserver", "-k"], env=wine.environment(source), timeout=30)
    for prefix in prefixes:
        ensure(prefix, args.arch, args.managed, None if prefix == source else source)
    if args.env:
        for line in env_lines(prefixes[0]):
            messages.result(line)
    return messages.SUCCESS


def run_env(args):
    for line in env_lines(os.path.abspath(args.dir)):
        messages.result(line)


def parser():
    top = cli.Parser(prog="maint.py", description="the output-folder guard and the Wine "
                                                   "prefix rule, for the maintainers' scripts")
    subs = top.add_subparsers(dest="command", metavar="COMMAND", required=True,
                              parser_class=cli.Parser)
    out = subs.add_parser("outdir", help="the output-folder guard")
    steps = out.add_subparsers(dest="step", metavar="STEP", required=True,
                               parser_class=cli.Parser)
    take = steps.add_parser("take", help="take DIR as TOOL's output folder")
    take.add_argument("tool")
    take.add_argument("dir")
    take.add_argument("--protect", nargs=2, action="append", default=[],
                      metavar=("LABEL", "PATH"), help="a folder DIR may not be nor hold")
    take.add_argument("--adopt", action="append", default=[], metavar="NAME",
                      help="a name the tool writes: a folder of these alone is taken")
    take.set_defaults(run=run_take, leaf=take)
    clear = steps.add_parser("clear", help="remove names in TOOL's output folder")
    clear.add_argument("tool")
    clear.add_argument("dir")
    clear.add_argument("names", nargs="*", metavar="NAME")
    clear.set_defaults(run=run_clear, leaf=clear)
    temp = steps.add_parser("mktemp", help="a new folder of TOOL's")
    temp.add_argument("tool")
    temp.add_argument("parent")
    temp.add_argument("prefix")
    temp.set_defaults(run=run_mktemp, leaf=temp)
    remove = steps.add_parser("remove", help="remove TOOL's folder whole")
    remove.add_argument("tool")
    remove.add_argument("dir")
    remove.set_defaults(run=run_remove, leaf=remove)

    prefix = subs.add_parser("prefix", help="Wine prefixes made whole")
    prefix.add_argument("dirs", nargs="+", metavar="DIR")
    prefix.add_argument("--arch", choices=["win32", "win64"],
                        help="the kind of prefix (default: any that exists, win32 when made)")
    prefix.add_argument("--managed", action="store_true",
                        help="windows left to a window manager (for a real display)")
    prefix.add_argument("--from", dest="source", metavar="SOURCE",
                        help="make this one first, and each DIR as a copy of it")
    prefix.add_argument("--env", action="store_true",
                        help="print the shell lines of the first DIR's environment")
    prefix.add_argument("--check", action="store_true",
                        help="make nothing: name each DIR that is not whole, exit 1")
    prefix.add_argument("--tool", default="maint", help="the name that heads the messages")
    prefix.set_defaults(run=run_prefix, leaf=prefix)
    env = subs.add_parser("env", help="the shell lines of a prefix's environment")
    env.add_argument("dir", metavar="DIR")
    env.set_defaults(run=run_env, leaf=env)
    return top


def _on_signal(signum, frame):
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise messages.Interrupted(signum)


def main(argv):
    signal.signal(signal.SIGINT, _on_signal)
    signal.signal(signal.SIGTERM, _on_signal)
    try:
        try:
            args, extras = parser().parse_known_args(argv)
        except SystemExit as done:  # --help
            return done.code or 0
        cli.check_unknown(args.leaf, extras)
        messages.set_tool(getattr(args, "tool", None) or "maint")
        return args.run(args) or messages.SUCCESS
    except cli.UsageError as error:
        messages.set_tool(error.parser.prog)
        messages.say(error.text)
        sys.stderr.write(error.parser.format_usage())
        return messages.USAGE
    except messages.ToolError as error:
        messages.say(error.text)
        return error.code
    except messages.Interrupted as interrupted:
        procs.end_all()
        messages.say("interrupted")
        return 128 + interrupted.signum
    finally:
        procs.end_all()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
