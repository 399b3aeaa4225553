#!/usr/bin/env python3
"""The manual pages, made at build time:

  manpage.py quembos BUILD_INFO OUT
      quembos(1), from the argparse definitions that quembos --help and every sub-command's
      --help print (quembos.main's parser and its sub-parsers), their modules' tables
      (ENVIRONMENT, EXIT_STATUS, EXAMPLES) and the sections written here;
  manpage.py check-output CHECKER_README BUILD_INFO OUT
      quembos-check-output(7), what each line of check's report means, from the checker's
      README (Markdown).

The pages are for the installed command: the rows of the tables that hold only in a checkout
are left out. The date in .TH is the commit's (SOURCE_DATE_EPOCH, else the commit_time that
build-info recorded), never the build's, so the same sources give the same pages. Everything
is filled by roff at the reader's width; only code blocks keep their lines, and those are
wrapped to fit 80 columns."""
import os
import re
import sys
import textwrap
import time
import types

TOOLKIT = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))), "toolkit")

# What a code block's line may hold: 80 columns less the page's indent (7) and a block's (4),
# less one for safety.
CODE_WIDTH = 68


# ----- roff -----

def escape(text):
    """Plain text as roff reads it back: backslashes and minus signs as themselves."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def line(text):
    """A text line that roff never takes for a request."""
    return "\\&" + text if text.startswith((".", "'")) else text


def bold(text):
    return "\\fB%s\\fR" % escape(text)


def italic(text):
    return "\\fI%s\\fR" % escape(text)


def tagged(tag, body):
    """A .TP paragraph: TAG (roff already) and BODY (roff already)."""
    return [".TP", line(tag), line(body)]


def code_block(lines):
    """Lines kept as they are, each wrapped at blanks to fit 80 columns (the rest of a long
    line indented under it)."""
    out = [".PP", ".RS 4", ".nf"]
    for text in lines:
        wrapped = textwrap.wrap(text, CODE_WIDTH, subsequent_indent="    ",
                                break_on_hyphens=False, drop_whitespace=True) or [""]
        indent = len(text) - len(text.lstrip(" "))
        out.extend(line(escape(" " * indent + part if n == 0 else part))
                   for n, part in enumerate(wrapped))
    out += [".fi", ".RE"]
    return out


def date(build_info):
    """The commit's date: SOURCE_DATE_EPOCH, else build-info's commit_time; "" when neither
    is known."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch and build_info:
        epoch = info_value(build_info, "commit_time")
    if not epoch.isdigit():
        return ""
    return time.strftime("%Y-%m-%d", time.gmtime(int(epoch)))


def info_value(path, key):
    with open(path, encoding="utf-8") as f:
        for text in f:
            name, _, value = text.rstrip("\n").partition("=")
            if name == key:
                return value
    return ""


def header(name, section, page_date, source, manual):
    return ['.\\" Made by tools/manpage.py; edit the sources it is made from.',
            '.TH %s %s "%s" "%s" "%s"' % (name.upper(), section, page_date, source, manual),
            ".nh", ".ad l"]


def write(out, page):
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")
    os.replace(out + ".part", out)


# ----- text of the toolkit's own tables and descriptions -----

def paragraphs(text):
    """The toolkit's paragraphs (blank-line separated) as roff: plain ones filled, "- " items
    as a list, blocks whose every line starts with two blanks kept as they are."""
    out = []
    for block in text.strip("\n").split("\n\n"):
        lines = block.split("\n")
        if all(l.startswith("  ") for l in lines):
            # A line indented deeper than the block goes on the one before it, as the help's
            # layout for its own width had broken it; the page breaks it again for its own.
            kept = []
            for l in lines:
                if kept and l.startswith("   "):
                    kept[-1] += " " + l.strip()
                else:
                    kept.append(l[2:])
            out += code_block(kept)
        elif lines[0].startswith("- "):
            items = []
            for l in lines:
                if l.startswith("- "):
                    items.append([l[2:].strip()])
                else:
                    items[-1].append(l.strip())
            for item in items:
                out += [".IP \\(bu 2", line(escape(" ".join(item)))]
        else:
            out += [".PP", line(escape(" ".join(l.strip() for l in lines)))]
    return out


def usage_roff(text):
    """argparse's one-line usage with options bold and metavariables italic; the blanks inside
    brackets unbreakable, so that a line breaks only between whole arguments."""
    out, depth = [], 0
    for token in re.findall(r"--?[\w-]+|[A-Z][A-Z0-9_]*(?:\.[a-z]+)?|\s|.", text):
        if token in "[(":
            depth += 1
        elif token in "])":
            depth -= 1
        if token == " ":
            out.append("\\ " if depth > 0 else " ")
        elif token.startswith("-"):
            out.append(bold(token))
        elif re.fullmatch(r"[A-Z][A-Z0-9_]*(?:\.[a-z]+)?", token) and len(token) > 1:
            out.append(italic(token))
        else:
            out.append(escape(token))
    return "".join(out)


def usage(parser):
    """PARSER's usage as one line, without "usage: "."""
    import argparse
    formatter = argparse.HelpFormatter(parser.prog, width=100000)
    formatter.add_usage(parser.usage, parser._actions, parser._mutually_exclusive_groups,
                        prefix="")
    return " ".join(formatter.format_help().split())


def synopsis(parser):
    """A usage line with a hanging indent: its continuation under the command's name."""
    text = usage(parser)
    words = parser.prog.split()
    rest = text[len(parser.prog):]
    return [".PP", ".in +4n", ".ti -4n", line(" ".join(bold(w) for w in words) +
                                               usage_roff(rest)), ".in"]


def invocation(parser, action):
    import argparse
    formatter = argparse.HelpFormatter(parser.prog)
    text = formatter._format_action_invocation(action)
    parts = []
    for piece in re.split(r"(, )", text):
        if piece == ", ":
            parts.append(", ")
            continue
        name, blank, value = piece.partition(" ")
        if name.startswith("-"):
            parts.append(bold(name) + (" " + (italic(value) if value[:1] != "{" else
                                              escape(value)) if blank else ""))
        else:
            parts.append(italic(piece))
    return "".join(parts)


def action_help(parser, action):
    import argparse
    formatter = argparse.HelpFormatter(parser.prog)
    return escape(formatter._expand_help(action)) if action.help else ""


def options(parser, actions):
    out = []
    for action in actions:
        out += tagged(invocation(parser, action), action_help(parser, action))
    return out


def table(rows):
    out = []
    for key, text in rows:
        out += tagged(bold(str(key)), escape(text))
    return out


# ----- quembos(1) -----

FILES = """\
Everything quembos makes goes to the cache, ${XDG_CACHE_HOME:-~/.cache}/quembos, and
nowhere else but where a command is told to write (the output folder of try and release): the
installed tree, which may be read-only, is never written, whoever runs the command.

- wine-prefix: the Wine prefix that check, try and release run the installer's programs in,
made by the first of them that needs it (about 590 MB) and kept for the next ones.
- try: try's output folder when neither --out nor QUEMBOS_TRY_OUT is given: the simulated
HotSync folder with a copy of the queues after each run, the driver's steps and reports and
the screenshots of each dialog, replaced by the next try. The product itself is placed inside
the Wine prefix, where a player's Windows would have it, and removed after the try.
- links: one short link a product folder, through which check.exe reads the product wherever
it lies.
- locale: the locales compiled for a player's code page (--codepage) that the system lacks.
- the working folder of a release while it runs, removed when it ends.
- the lock files by which two commands take turns on the prefix and on try's output folder.

To clear the cache, remove the folder while no quembos runs; the next command that needs the
Wine prefix makes it again:

  rm -rf "${XDG_CACHE_HOME:-$HOME/.cache}/quembos"

The programs and files the command runs lie in share/quembos beside the command's bin folder
(/usr/share/quembos for the Debian package): Setup.exe, the one a release ships, check.exe,
the HotSync stand-ins InstAide.dll and UserData.dll, the UI driver uidrive.exe, the sample
product, the simulated HotSync users of try, the toolkit and build-info, the version and commit
they were built from."""

DESCRIPTION_TAIL = """\
quembos help COMMAND and quembos COMMAND --help print the help of one sub-command, the text of
its section under COMMANDS below. Options and arguments may come in any order; --opt=VALUE and
--opt VALUE are the same, -- ends the options, and an option is never abbreviated.

Results go to standard output; messages (refusals, waits, progress) to standard error, one line
each, headed by the sub-command's name."""

SEE_ALSO = [("quembos-check-output", "7"), ("wine", "1"), ("Xvfb", "1"),
            ("osslsigncode", "1"), ("sha256sum", "1")]


def quembos_page(build_info):
    sys.path.insert(0, TOOLKIT)
    sys.dont_write_bytecode = True
    from quembos import TOOLKIT_VERSION, main

    installed = types.SimpleNamespace(installed=True)
    top, subs = main.parser(installed)
    names = list(subs.choices)
    parsers = [subs.choices[n] for n in names]
    modules = {n: subs.choices[n].get_default("module") for n in names}
    # The options every sub-command of the table takes alike (-h, and -q and -v where their
    # help is the same) are told once, under OPTIONS; the help sub-command takes -h alone.
    def key(action):
        return tuple(action.option_strings), action.help

    commands = [p for n, p in zip(names, parsers) if modules[n] is not None]
    shared = set.intersection(*[{key(a) for a in p._actions if a.option_strings}
                                for p in commands])
    own_actions = {n: [a for a in subs.choices[n]._actions
                       if key(a) not in shared or not a.option_strings]
                   for n in names}

    page = header("quembos", "1", date(build_info), "quembos %s" % TOOLKIT_VERSION,
                  "Quembos Installer")
    name_line = " ".join(top.description.split("\n\n")[0].split())
    page += [".SH NAME", "quembos \\- " + escape(name_line)]
    page += [".SH SYNOPSIS"] + synopsis(top)
    for p in parsers:
        page += synopsis(p)
    page += [".SH DESCRIPTION"] + paragraphs(main.DESCRIPTION) + paragraphs(DESCRIPTION_TAIL)

    page.append(".SH COMMANDS")
    for n, p in zip(names, parsers):
        module = modules[n]
        page += [".SS %s" % bold("quembos " + n).replace(" ", "\\ ")]
        page += synopsis(p)
        summary = " ".join((p.description or "").split("\n\n")[0].split())
        page += [".PP", line(escape(summary[:1].upper() + summary[1:] + "."))]
        if module is not None:
            page += paragraphs(module.DESCRIPTION)
        if own_actions[n]:
            page += [".PP", "Arguments and options:", ".RS 4"]
            page += options(p, own_actions[n]) + [".RE"]

    page.append(".SH OPTIONS")
    page += [".PP", "Of quembos itself:", ".RS 4"]
    page += options(top, [a for a in top._actions if a.option_strings]) + [".RE"]
    page += [".PP", "Of every sub-command:", ".RS 4"]
    page += options(commands[0], [a for a in commands[0]._actions
                                  if a.option_strings and key(a) in shared]) + [".RE"]

    page.append(".SH \"EXIT STATUS\"")
    page += table(main.EXIT_STATUS)
    for n in names:
        module = modules[n]
        rows = getattr(module, "EXIT_STATUS", None) if module else None
        if rows:
            page += [".PP", "%s:" % bold("quembos " + n), ".RS 4"] + table(rows) + [".RE"]

    page.append(".SH ENVIRONMENT")
    merged = {}
    sources = [(None, main.ENVIRONMENT)] + [(n, getattr(modules[n], "ENVIRONMENT", [])
                                            if modules[n] else []) for n in names]
    for n, rows in sources:
        for key, text in main.environment_rows(rows, installed):
            if key not in merged:
                merged[key] = [text, []]
            if n:
                merged[key][1].append(n)
    for key, (text, used) in merged.items():
        where = "%s: " % ", ".join(used) if used else ""
        page += tagged(bold(key), escape(where + text))

    page.append(".SH FILES")
    page += paragraphs(FILES)

    page.append(".SH EXAMPLES")
    for n in names:
        for command, text in getattr(modules[n], "EXAMPLES", []) if modules[n] else []:
            page += tagged(bold(command), escape(text))

    page.append(".SH \"SEE ALSO\"")
    page += [line(", ".join("%s(%s)" % (bold(name), s) for name, s in SEE_ALSO))]
    page += [".PP", "README.md in the documentation folder (/usr/share/doc/quembos-tools for the "
             "Debian package): the whole story of an author's product, from the first "
             "Setup.ini to its release."]
    return page


# ----- quembos-check-output(7), from Markdown -----

# The checker's README sections that are not about the report's lines: check.exe's own
# command line and exit codes, which a user of quembos never meets (quembos(1) has its own).
LEFT_OUT = {"exit code", "exit codes"}

CHECK_OUTPUT_DESCRIPTION = """\
quembos check prints the report of check.exe, the installer's own code judging a product: one
line each, its first word saying what the line is. With -q it prints only the findings (error,
warning and note lines) and the verdict; by default the beyond and budget lines too; with -v
every line, the run lines and the plan of the files each run would queue too. quembos release
prints the findings, the budget and the verdict of its check, and quembos try the budget line.

The sections below are the checker's own description of its report."""


def inline(text):
    """Markdown's inline forms as roff: `code` bold, **strong** bold, *emphasis* italic, a link
    as its text."""
    out = []
    for n, piece in enumerate(re.split(r"`([^`]*)`", text)):
        if n % 2:
            out.append(bold(piece))
            continue
        piece = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", piece)
        rest = []
        for m, part in enumerate(re.split(r"\*\*([^*]+)\*\*", piece)):
            if m % 2:
                rest.append(bold(part))
                continue
            for k, bit in enumerate(re.split(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", part)):
                rest.append(italic(bit) if k % 2 else escape(bit))
        out.append("".join(rest))
    return "".join(out)


def markdown(text):
    """The README's sections (## and ###) as roff, its title and the part before the first
    section left out (the page has its own NAME and DESCRIPTION)."""
    lines = text.split("\n")
    out, para, at, skipping, seen = [], [], 0, True, False

    def flush():
        if para:
            out.extend([".PP", line(inline(" ".join(para)))])
            para.clear()

    while at < len(lines):
        text_line = lines[at]
        stripped = text_line.strip()
        heading = re.match(r"^(#{1,6})\s+(.*?)\s*#*$", text_line)
        if heading:
            flush()
            level, title = len(heading.group(1)), heading.group(2)
            if level == 2:
                skipping = title.strip().lower() in LEFT_OUT
                seen = True
                if not skipping:
                    out.append('.SH "%s"' % inline(title.upper()).replace('"', "'"))
            elif level >= 3 and not skipping and seen:
                out.append('.SS "%s"' % inline(title).replace('"', "'"))
            at += 1
            continue
        if skipping or not seen:
            at += 1
            continue
        if stripped.startswith("```"):
            flush()
            indent = len(text_line) - len(text_line.lstrip())
            block = []
            at += 1
            while at < len(lines) and not lines[at].strip().startswith("```"):
                block.append(lines[at][indent:] if lines[at][:indent].strip() == "" else
                             lines[at].strip())
                at += 1
            out += code_block(block)
            at += 1
            continue
        if stripped.startswith("|"):
            flush()
            rows = []
            while at < len(lines) and lines[at].strip().startswith("|"):
                cells = [c.strip() for c in lines[at].strip().strip("|").split("|")]
                if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                    rows.append(cells)
                at += 1
            for cells in rows[1:]:
                out += tagged(inline(cells[0]), inline("; ".join(cells[1:])))
            continue
        if text_line.startswith("- "):
            flush()
            item = [text_line[2:].strip()]
            at += 1
            while at < len(lines) and lines[at].startswith("  ") and lines[at].strip() \
                    and not lines[at].strip().startswith("```"):
                item.append(lines[at].strip())
                at += 1
            out += [".IP \\(bu 2", line(inline(" ".join(item)))]
            continue
        if not stripped:
            flush()
        else:
            para.append(stripped)
        at += 1
    flush()
    return out


def check_output_page(readme, build_info):
    sys.path.insert(0, TOOLKIT)
    sys.dont_write_bytecode = True
    from quembos import TOOLKIT_VERSION

    with open(readme, encoding="utf-8") as f:
        text = f.read()
    page = header("quembos-check-output", "7", date(build_info), "quembos %s" % TOOLKIT_VERSION,
                  "Quembos Installer")
    page += [".SH NAME",
             "quembos\\-check\\-output \\- what each line of the report of quembos check means",
             ".SH DESCRIPTION"]
    page += paragraphs(CHECK_OUTPUT_DESCRIPTION)
    page += markdown(text)
    page += [".SH \"SEE ALSO\"", line("%s(1)" % bold("quembos"))]
    return page


def main(argv):
    if len(argv) == 4 and argv[1] == "quembos":
        write(argv[3], quembos_page(argv[2]))
    elif len(argv) == 5 and argv[1] == "check-output":
        write(argv[4], check_output_page(argv[2], argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
