"""What the result dialog's "Error code: (…)" means: the codes that a HotSync library's queue
operation (InstAide.dll #103, #118, #123) hands back and the installer passes on unchanged,
which have no message of their own in the dialog. The one table of them in the toolkit; the
codes with a message of their own (-504, -512, -513, the installer's 100 to 110) say it in the
dialog already. What each means is what the simulated HotSync Manager (the stand-ins, the
libraries try runs against) answers it for (standins/README.md, "Results")."""
import re

# Code: (where it comes from, what it means, what to look at).
LIBRARY_CODES = {
    -503: ("the HotSync library's queue operation",
           "it knows no such user, or the slot is not one of that user's",
           "the user's HotSync folder or HotSync.ini could not be read, or the handheld's "
           "slot list changed since the dialog read it"),
    -505: ("InstAide.dll #123",
           "the queue operation was given a code other than the handheld's VFS code",
           "a fault of the installer, not of the product"),
}

_SHOWN = re.compile(r"Error code: \(([0-9a-f]{1,8})\)")


def shown_code(message):
    """The code that a result message "Error code: (hex)." shows, as a signed 32-bit number;
    None for any other message."""
    found = _SHOWN.search(message or "")
    if not found:
        return None
    value = int(found.group(1), 16)
    return value - (1 << 32) if value & 0x80000000 else value


def meaning(code):
    """The line try adds under such a message: the code in decimal and what it means."""
    known = LIBRARY_CODES.get(code)
    if known:
        source, what, look = known
        return "  code:    %d, from %s: %s (%s)" % (code, source, what, look)
    return ("  code:    %d, from the HotSync library, passed on unchanged: not one the "
            "simulated HotSync Manager gives, so no more is known of it" % code)
