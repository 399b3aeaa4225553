"""The UI driver's reports, read: what uidrive printed while it drove Setup.exe's dialogs.

A report is lines of bytes in the player's ANSI code page (uidrive writes the texts as the
installer set them), so it is read as bytes and each text is decoded on its own. Its lines:
  > STEP                                 each step of the script, as it runs
  control ID CLASS STATE "TEXT"          print-controls (STATE: visible|hidden enabled|disabled,
                                         and "checked" for a checked button)
  control ID Static STATE (picture)      an icon or a bitmap
  item N [(selected) ]"TEXT"             print-list
  bytes ID codepage CP HEX|-             print-bytes: a text's bytes in hexadecimal
  window "TITLE" class CLASS             the window a wait found
  ended without a window, exit code N    wait-any, when the program ended first
  FAIL: ...                              the step that failed (the script stops there)
A quoted TEXT has \\n, \\r, \\t and \\" for those characters; a backslash stays as it is.
"""
import re

_CONTROL = re.compile(rb'^control (-?\d+) ([A-Za-z]\w*) ([a-z ]*?) ?"(.*)"$')
_PICTURE = re.compile(rb"^control (-?\d+) ([A-Za-z]\w*) ([a-z ]*?) \(picture\)$")
_ITEM = re.compile(rb'^item \d+( \(selected\))? "(.*)"$')
_BYTES = re.compile(rb"^bytes (-?\d+) codepage (\d+) (\S+)$")
_WINDOW = re.compile(rb"^window (.*) class .*$")
_QUOTED_ESCAPES = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b'"': b'"'}


def lines(data):
    """A report's bytes as lines, without carriage returns (Wine's console writes CR LF)."""
    data = data.replace(b"\r", b"")
    out = data.split(b"\n")
    if out and out[-1] == b"":
        out.pop()
    return out


def decode(codepage, raw):
    """Bytes of the code page CODEPAGE (a number, or None when unknown) as text. A byte the
    code page leaves undefined shows as \\xNN, and so does every byte above 127 when Python
    does not know the code page."""
    if codepage is not None:
        try:
            return raw.decode("cp%s" % codepage, "backslashreplace")
        except LookupError:
            pass
    return raw.decode("ascii", "backslashreplace")


def unquote(raw):
    """The text inside uidrive's quotes, its escapes undone (bytes)."""
    return re.sub(rb"\\([nrt\"])", lambda m: _QUOTED_ESCAPES[m.group(1)], raw)


def codepage(report):
    """The ANSI code page the report's print-bytes lines name, or None when it has none."""
    for line in report:
        found = _BYTES.match(line)
        if found:
            return int(found.group(2))
    return None


def text_of(report, control):
    """The text of the first print-bytes of CONTROL, decoded from its code page; None when the
    report has no such line."""
    head = b"bytes %d " % control
    for line in report:
        found = _BYTES.match(line) if line.startswith(head) else None
        if found:
            data = found.group(3)
            raw = b"" if data == b"-" else bytes.fromhex(data.decode("ascii"))
            return decode(int(found.group(2)), raw)
    return None


class Control:
    def __init__(self, ident, kind, state, text):
        self.id = ident
        self.kind = kind
        self.state = state.split()
        self.text = text  # bytes, unquoted; None for a picture

    @property
    def visible(self):
        return "visible" in self.state

    @property
    def enabled(self):
        return "enabled" in self.state

    @property
    def checked(self):
        return "checked" in self.state


def control(line):
    """A Control from a "control ..." line, or None for any other line."""
    found = _CONTROL.match(line)
    if found:
        return Control(int(found.group(1)), found.group(2).decode("ascii"),
                       found.group(3).decode("ascii"), unquote(found.group(4)))
    found = _PICTURE.match(line)
    if found:
        return Control(int(found.group(1)), found.group(2).decode("ascii"),
                       found.group(3).decode("ascii"), None)
    return None


def last_controls(report):
    """The control lines of the report's last print-controls: after a pick, the dialog as it
    is for the user picked."""
    block = []
    for line in report:
        if line.startswith(b"> print-controls"):
            block = []
        elif line.startswith(b"control "):
            block.append(line)
    return block


def find(controls, ident):
    """The first Control of id IDENT among control lines, or None."""
    for line in controls:
        if line.startswith(b"control %d " % ident):
            found = control(line)
            if found:
                return found
    return None


def has_control(report, ident):
    return any(line.startswith(b"control %d " % ident) for line in report)


def offered(controls, ident):
    """A button the player can press: shown and enabled."""
    found = find(controls, ident)
    return found is not None and found.kind == "Button" and found.visible and found.enabled


def label_of(controls, ident, cp=None):
    """A control's text, decoded; "" when it is not there or is a picture."""
    found = find(controls, ident)
    if found is None or found.text is None:
        return ""
    return decode(cp, found.text)


def static_text(controls, ident, cp=None):
    """The text of a Static control, decoded; "" when there is none."""
    found = find(controls, ident)
    if found is None or found.kind != "Static" or found.text is None:
        return ""
    return decode(cp, found.text)


def items(report, cp=None):
    """The items of the report's print-list lines, as (text, selected) pairs."""
    out = []
    for line in report:
        found = _ITEM.match(line)
        if found:
            out.append((decode(cp, unquote(found.group(2))), found.group(1) is not None))
    return out


def selected_item(report, cp=None):
    """The first item shown selected, or None."""
    for text, selected in items(report, cp):
        if selected:
            return text
    return None


def failures(report, cp=None):
    """The report's "FAIL: ..." lines, decoded."""
    return [decode(cp, line) for line in report if line.startswith(b"FAIL: ")]


def cannot_select(report):
    """The driver could not pick the user asked for: no such name in the list."""
    return any(line.startswith(b"FAIL: ") and b"cannot select" in line for line in report)


def steps(report, cp=None):
    """The steps the driver ran, as it echoed them."""
    return [decode(cp, line[2:]) for line in report if line.startswith(b"> ")]


def what_it_showed(report, cp=None):
    """For a start that did not reach the options dialog: the windows, the words they showed,
    how the program ended without a window, and the driver's failures, as lines to print."""
    out = []
    for line in report:
        if line.endswith(b"has no control 1005"):
            # The probe's own question, not something the installer showed.
            continue
        found = _WINDOW.match(line)
        if found:
            out.append("  window:  " + decode(cp, found.group(1)))
            continue
        found = _CONTROL.match(line)
        if found and found.group(2) == b"Static":
            out.append('  text:    "%s"' % decode(cp, found.group(4)))
            continue
        if line.startswith(b"ended without a window, "):
            out.append("  nothing: it ended without a window, "
                       + decode(cp, line[len(b"ended without a window, "):]))
            continue
        if line.startswith(b"FAIL: "):
            out.append("  " + decode(cp, line))
    return out
