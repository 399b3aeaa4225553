"""The command line's conventions, one place for every sub-command.

- -h and --help at every level, and quembos help SUB;
- --opt=value and --opt value; -- ends the options;
- no abbreviations: --str is not --strict;
- an unknown option is named, with "did you mean" where one is close, exit 2, before any work;
- every sub-command takes -q and -v.

A sub-command module has NAME, SUMMARY (one line), DESCRIPTION (paragraphs), ENVIRONMENT and
EXIT_STATUS (tables), EXAMPLES, add_arguments(parser) and run(args, layout). The help texts and
the manual page are both made from these.
"""
import argparse
import difflib
import textwrap

from . import messages

WIDTH = 78


class Parser(argparse.ArgumentParser):
    """argparse, with its errors as Refused (exit 2) so that main prints them in our form."""

    def __init__(self, *args, **kwargs):
        kwargs.setdefault("allow_abbrev", False)
        kwargs.setdefault("formatter_class", Formatter)
        kwargs.setdefault("add_help", False)
        super().__init__(*args, **kwargs)
        self.add_argument("-h", "--help", action="help", help="show this help and exit")

    def error(self, message):
        raise UsageError(self, message)

    def exit(self, status=0, message=None):
        if message:
            raise UsageError(self, message.strip())
        raise SystemExit(status)


class UsageError(messages.Refused):
    def __init__(self, parser, text):
        super().__init__(_friendly(text))
        self.parser = parser


def _friendly(text):
    """argparse's wordings, in ours."""
    if text.startswith("argument ") and ": expected one argument" in text:
        option = text[len("argument "):text.index(":")].split("/")[-1]
        return "%s needs a value (give --opt=VALUE for a value that starts with -)" % option
    if text.startswith("argument ") and ": invalid choice: " in text:
        option = text[len("argument "):text.index(":")].split("/")[-1]
        rest = text.split(": invalid choice: ", 1)[1]
        value, _, choices = rest.partition(" (choose from ")
        choices = choices.rstrip(")").replace("'", "")
        value = value.strip("'")
        close = difflib.get_close_matches(value, [c.strip() for c in choices.split(",")], n=1)
        hint = " (did you mean %s?)" % close[0] if close else ""
        if option == "COMMAND":
            return "no sub-command %s%s; the sub-commands: %s" % (value, hint, choices)
        return "%s takes %s, not %s%s" % (option, choices.replace(", ", " or "), value, hint)
    if text.startswith("argument ") and ": --" in text:
        # A value our own type check refused: its words already name the option.
        return text[text.index(": --") + 2:]
    if text.startswith("unrecognized arguments: "):
        return "unexpected arguments: %s" % text[len("unrecognized arguments: "):]
    return text


class Formatter(argparse.RawDescriptionHelpFormatter):
    def __init__(self, prog):
        super().__init__(prog, max_help_position=26, width=WIDTH)


def option_strings(parser):
    names = []
    for action in parser._actions:
        names.extend(s for s in action.option_strings if s.startswith("--"))
    return names


def unknown_option(parser, argument):
    """The refusal for an option PARSER does not take, with the closest it does."""
    name = argument.split("=", 1)[0]
    close = difflib.get_close_matches(name, option_strings(parser), n=1, cutoff=0.6)
    hint = " (did you mean %s?)" % close[0] if close else ""
    return UsageError(parser, "unknown option %s%s" % (name, hint))


def check_unknown(parser, extras):
    """Raises for the first argument PARSER did not take."""
    for argument in extras:
        if argument.startswith("-") and argument != "-":
            raise unknown_option(parser, argument)
    if extras:
        raise UsageError(parser, "unexpected argument %s" % extras[0])


def fill(text, indent=""):
    """Paragraphs (blank-line separated) filled to WIDTH; lines starting with a blank, or a
    "-" item, keep their own breaks."""
    out = []
    for block in text.strip("\n").split("\n\n"):
        lines = block.split("\n")
        if all(line.startswith("  ") for line in lines):
            out.append("\n".join(indent + line for line in lines))
        elif lines[0].startswith("- "):
            items, current = [], []
            for line in lines:
                if line.startswith("- ") and current:
                    items.append(" ".join(current))
                    current = []
                current.append(line.strip())
            items.append(" ".join(current))
            out.append("\n".join(textwrap.fill(item, WIDTH, initial_indent=indent,
                                               subsequent_indent=indent + "  ",
                                               break_on_hyphens=False)
                                 for item in items))
        else:
            out.append(textwrap.fill(" ".join(l.strip() for l in lines), WIDTH,
                                     initial_indent=indent, subsequent_indent=indent,
                                     break_on_hyphens=False))
    return "\n\n".join(out)


def table(rows, indent="  ", gap=2):
    """Two columns, the second filled beside the first."""
    width = max(len(str(key)) for key, _ in rows) + gap
    out = []
    for key, text in rows:
        body = textwrap.wrap(text, WIDTH - len(indent) - width, break_on_hyphens=False) or [""]
        out.append("%s%-*s%s" % (indent, width, key, body[0]))
        out.extend("%s%s%s" % (indent, " " * width, line) for line in body[1:])
    return "\n".join(out)


def verbosity(parser, quiet="print only the verdict and the findings",
              verbose="print every line, the plan of each run too"):
    """-q and -v, with the words of what each prints for this sub-command (its VERBOSITY)."""
    group = parser.add_mutually_exclusive_group()
    group.add_argument("-q", "--quiet", dest="verbosity", action="store_const", const=0,
                       default=1, help=quiet)
    group.add_argument("-v", "--verbose", dest="verbosity", action="store_const", const=2,
                       help=verbose)


def codepage(parser):
    """--codepage CP: the player's ANSI code page the product is judged or tried in."""
    from . import codepages

    def parse(text):
        try:
            return codepages.parse(text)
        except messages.Refused as refused:
            raise argparse.ArgumentTypeError(refused.text)

    parser.add_argument("--codepage", metavar="CP", type=parse, default=codepages.DEFAULT,
                        help="the player's ANSI code page (default %d, whatever your locale): "
                             "932 for a Japanese Windows, say" % codepages.DEFAULT)
