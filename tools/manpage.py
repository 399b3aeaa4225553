#!/usr/bin/env python3
"""The manual page quembos(1) from the help texts that quembos --help and each sub-command's
--help print, so that the two never say different things.

  manpage.py OUT VERSION COMMAND.txt [SUBCOMMAND.txt ...]

COMMAND.txt is the command's own help: its first paragraph the synopsis ("usage: ..."), its
second the one line "quembos - what it is" of the page's NAME, the rest its description. Each
SUBCOMMAND.txt becomes a section of its own, its text (usage line too) as it stands. The texts are laid out for
a terminal already, so the page keeps their lines as they are (no filling), and only what
roff would read as its own is escaped."""
import os
import sys


def roff(text):
    """Plain lines as roff text lines: backslashes and hyphens as themselves, and a line that
    starts with a control character kept as text."""
    lines = []
    for line in text.split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


def paragraphs(text):
    return text.strip("\n").split("\n\n")


def verbatim(text):
    return ".nf\n" + roff(text.strip("\n")) + "\n.fi\n"


def synopsis(text):
    """The first paragraph without its "usage: " (and the indent that lines up under it)."""
    first = paragraphs(text)[0].split("\n")
    head = first[0]
    if not head.startswith("usage: "):
        raise SystemExit("manpage.py: the help text does not start with \"usage: \": %r" % head)
    indent = len("usage: ")
    return "\n".join([head[indent:]] + [line[indent:] if line[:indent].strip() == "" else line
                                        for line in first[1:]])


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__)
    out, version, command, subcommands = argv[1], argv[2], argv[3], argv[4:]
    texts = [open(path, encoding="utf-8").read() for path in [command] + subcommands]
    own = paragraphs(texts[0])
    if len(own) < 2 or " - " not in own[1] or "\n" in own[1]:
        raise SystemExit("manpage.py: %s: the second paragraph is not one line \"name - what\""
                         % command)
    name, what = own[1].split(" - ", 1)
    page = ['.TH %s 1 "" "%s %s" "Quembos Installer"' % (name.upper(), name, version),
            ".SH NAME", "%s \\- %s" % (roff(name), roff(what)),
            ".SH SYNOPSIS"]
    page.append(verbatim(synopsis(texts[0])).rstrip("\n"))
    page.append(".SH DESCRIPTION")
    page.append(verbatim("\n\n".join(own[2:])).rstrip("\n"))
    for path, text in zip(subcommands, texts[1:]):
        sub = os.path.splitext(os.path.basename(path))[0]
        page.append('.SH "%s %s"' % (name.upper(), sub.upper()))
        page.append(verbatim(text).rstrip("\n"))
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main(sys.argv)
