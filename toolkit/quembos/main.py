"""quembos: the table of sub-commands, the conventions every one of them shares, and how a run
ends: its exit code, or 130 and 143 after SIGINT and SIGTERM, with everything it started ended
and its locks released."""
import os
import signal
import sys

from . import TOOLKIT_VERSION, cli, layout, messages, procs
from .commands import check, init, release, tryout

# The sub-commands, in the order the help lists them.
COMMANDS = [init, check, tryout, release]

DESCRIPTION = """\
A product is a folder that holds Setup.ini and the files it names. Each sub-command tells what
the real Setup.exe would do with it on a player's Windows, using the installer's own code
under Wine."""

ENVIRONMENT = [
    ("XDG_CACHE_HOME", "the cache's parent folder (default: ~/.cache)", "installed"),
    ("NO_COLOR", "no colour, whatever the terminal", "all"),
    ("QUEMBOS_BUILD", "the build folder (default: build)", "checkout"),
    ("QUEMBOS_SKIP_BUILD", "1: use the build as it is", "checkout"),
]

EXIT_STATUS = [
    ("0", "success: the check passes, every try run succeeded, the release was written"),
    ("1", "the product or a run failed: an install would fail, a run did not succeed, a "
          "release was refused"),
    ("2", "bad usage, or a folder refused"),
    ("3", "the tool could not run: a program is missing, no cache folder, Wine or Xvfb did "
          "not start"),
    ("130", "interrupted (SIGINT, Ctrl-C)"),
    ("143", "ended by SIGTERM"),
]


def environment_rows(rows, tree):
    """The rows true in this tree: checkout-only ones only in a checkout, the cache's only
    where the cache is used."""
    if tree.installed:
        return [(k, t) for k, t, where in rows if where != "checkout"]
    return [(k, t) for k, t, where in rows if where != "installed"]


def epilog(module, tree):
    parts = []
    rows = environment_rows(getattr(module, "ENVIRONMENT", []), tree)
    if rows:
        parts.append("environment:\n" + cli.table(rows))
    rows = getattr(module, "EXIT_STATUS", [])
    if rows:
        parts.append("exit status:\n" + cli.table(rows))
    examples = getattr(module, "EXAMPLES", [])
    if examples:
        parts.append("examples:\n" + "\n".join("  %s\n      %s" % (c, t) for c, t in examples))
    return "\n\n".join(parts)


def parser(tree):
    top = cli.Parser(prog="quembos",
                     description="write, check, try and release a product for the Quembos "
                                 "Installer\n\n" + cli.fill(DESCRIPTION),
                     epilog=epilog(sys.modules[__name__], tree))
    top.add_argument("-V", "--version", action="store_true",
                     help="the toolkit's version and that of the Setup.exe it ships")
    subs = top.add_subparsers(dest="command", metavar="COMMAND", title="commands",
                              parser_class=cli.Parser)
    for module in COMMANDS:
        sub = subs.add_parser(module.NAME, help=module.SUMMARY,
                              description=cli.fill(module.SUMMARY) + "\n\n"
                              + cli.fill(module.DESCRIPTION),
                              epilog=epilog(module, tree))
        module.add_arguments(sub)
        cli.verbosity(sub, **getattr(module, "VERBOSITY", {}))
        # The sub-command's own parser, for a usage error that only run() can find.
        sub.set_defaults(module=module, parser=sub)
    helper = subs.add_parser("help", help="show the help of quembos or of a sub-command",
                             description="show the help of quembos or of a sub-command")
    helper.add_argument("topic", nargs="?", metavar="COMMAND",
                        choices=[m.NAME for m in COMMANDS],
                        help="the sub-command whose help to show")
    return top, subs


def version(tree):
    setup = tree.build_info("version") or "unknown"
    commit = tree.build_info("commit") or "unknown"
    return "quembos %s (Setup.exe %s, commit %s)" % (TOOLKIT_VERSION, setup, commit)


def _on_signal(signum, frame):
    # Once: a second Ctrl-C while the first one's cleanup runs must not cut that cleanup short.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise messages.Interrupted(signum)


def main(argv, tree=None):
    tree = tree or layout.Layout()
    signal.signal(signal.SIGINT, _on_signal)
    signal.signal(signal.SIGTERM, _on_signal)
    top, subs = parser(tree)
    try:
        try:
            args, extras = top.parse_known_args(argv)
        except SystemExit as done:  # --help
            return done.code or 0
        module = getattr(args, "module", None)
        if module is not None:
            messages.set_tool("quembos " + module.NAME)
        chosen = subs.choices.get(args.command) if args.command else top
        cli.check_unknown(chosen, extras)
        if args.command == "help":
            target = subs.choices[args.topic] if args.topic else top
            sys.stdout.write(target.format_help())
            return 0
        if getattr(args, "version", False):
            messages.result(version(tree))
            return 0
        if module is None:
            raise cli.UsageError(top, "no sub-command given")
        return module.run(args, tree)
    except cli.UsageError as error:
        messages.set_tool(error.parser.prog)
        messages.say(error.text)
        usage = error.parser.format_usage().strip()
        sys.stderr.write("%s\n(%s --help tells more)\n" % (usage, error.parser.prog))
        return messages.USAGE
    except messages.ToolError as error:
        messages.progress.done()
        messages.say(error.text)
        return error.code
    except messages.Interrupted as interrupted:
        procs.end_all()
        messages.progress.done()
        messages.say("interrupted")
        return 128 + interrupted.signum
    except BrokenPipeError:
        # A reader that went away (quembos check ... | head) is no failure of ours.
        try:
            sys.stdout = open(os.devnull, "w")
        except OSError:
            pass
        return messages.SUCCESS
    finally:
        procs.end_all()
