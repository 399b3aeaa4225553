"""check.exe, the installer's own code judging a product, run under Wine for every sub-command
that needs its answer (check, try's budget, release, init).

check.exe writes its report as JSON (--json): the same lines as its text report, each string
converted from the player's ANSI code page it judged in, a byte that is no character there as
the text \\xNN. Each line is rebuilt here in the text report's form and kept as UTF-8, so that
every tool prints it the same way whatever the code page. Each line's first word says what it
is: a finding (error, warning, note), a run line and the plan of what a run would queue (run,
entry, component, total, plan, withdraw, leftover), the budget's lines (beyond, budget) and the
verdict. check.exe's own usage text is never shown to a user of quembos: quembos judges its own
options before check.exe runs.

check.exe reads the product through a link of the cache's (links/<hash>), never where the
author keeps it: a product kept deeper than Wine's 259 characters is read like any other, and
the messages name the product as the author gave it, never its Z: path.
"""
import hashlib
import json
import os
import subprocess
import tempfile

from . import codepages, layout as layout_mod, messages, wine

FINDINGS = (b"error ", b"warning ", b"note ")
BUDGET = (b"beyond: ", b"budget: ")
VERDICT = b"verdict: "

# Members of a line that its text form says in its words, or not at all.
JSON_ONLY = {"kind", "text", "side", "length", "folder_limit", "unit", "codepage",
             "doublebyte", "zipfolder", "errors", "warnings"}
QUOTED = {"folder", "source", "name", "path"}
# The report's parts in the text report's order.
PARTS = ("findings", "runs", "plan", "uninstall", "beyond", "budget", "verdict", "files")


class Report:
    """check.exe's report: STATUS its exit code, lines its lines as UTF-8 bytes, document the
    JSON it came from (None for a report read as text)."""

    def __init__(self, status, data, document=None):
        self.status = status
        self.document = document
        self.lines = data.replace(b"\r\n", b"\n").split(b"\n")
        if self.lines and self.lines[-1] == b"":
            self.lines.pop()

    @classmethod
    def of_json(cls, status, document, rename=None):
        """The report of check.exe's JSON DOCUMENT, each line as the text report has it;
        RENAME(text) rewrites each string (the product's path as the author named it)."""
        lines = text_lines(document, rename or (lambda text: text))
        return cls(status, b"".join(l.encode("utf-8", "surrogateescape") + b"\n"
                                    for l in lines), document)

    def starting(self, *heads):
        return [line for line in self.lines if line.startswith(heads)]

    def findings(self):
        return self.starting(*FINDINGS)

    def errors(self):
        return self.starting(b"error ")

    def warnings(self):
        return self.starting(b"warning ")

    def budget(self):
        found = self.starting(b"budget: ")
        return found[0] if found else None

    def verdict(self):
        found = self.starting(VERDICT)
        return found[0] if found else None

    def codepage(self):
        """The code page check.exe judged in, or None for a report read as text."""
        return self.document.get("codepage") if self.document else None

    def zip_folder(self):
        """The release's top folder, as check.exe made it of AppName by the release's rule
        (the one --ask release-folder answers with), in UTF-8; None without a budget line."""
        budget = (self.document or {}).get("budget")
        return budget.get("zipfolder") if isinstance(budget, dict) else None

    def files(self):
        """--files' list: the files some install reads, relative to the folder of Setup.ini."""
        return list((self.document or {}).get("files") or [])

    def shown(self, verbosity):
        """The lines each level prints: 0 the findings and the verdict; 1 those, the beyond
        lines and the budget; 2 every line."""
        if verbosity >= 2:
            return list(self.lines)
        heads = FINDINGS + (VERDICT,) + (BUDGET if verbosity >= 1 else ())
        return [line for line in self.lines if line.startswith(heads)]


def _field(value, quoted, none):
    if value is None:
        return none
    if isinstance(value, bool):
        return "1" if value else "0"
    if isinstance(value, list):
        return " ".join(str(item) for item in value)
    if isinstance(value, str):
        return '"%s"' % value if quoted else value
    return str(value)


def text_lines(document, rename):
    """The text report's lines of a JSON report: each line's kind, then its fields in order
    (quoted where they may hold blanks, "-" for null, "missing" for a plan line's missing
    bytes), then ": " and its text; the beyond, budget and verdict lines are their words."""
    lines = []
    for part in PARTS:
        value = document.get(part)
        items = value if isinstance(value, list) else [value] if isinstance(value, dict) else []
        for line in items:
            if isinstance(line, str):
                lines.append(rename(line))
                continue
            kind = line.get("kind") or ""
            words = kind in ("beyond", "budget", "verdict")
            text = [kind] if kind else []
            for name, field in line.items():
                if name in JSON_ONLY or words:
                    continue
                none = "missing" if kind == "plan" and name == "bytes" else "-"
                text.append(rename(_field(field, name in QUOTED, none)))
            joined = " ".join(text)
            if "text" in line and line["text"] is not None:
                joined += ": " + rename(line["text"])
            lines.append(joined)
    return lines


def renamer(windows, shown):
    """A function that rewrites the Windows path WINDOWS (the product's link) in a text, and the
    rest of each path after it up to a quote, as the Linux path SHOWN the author gave."""
    if not windows:
        return lambda text: text
    head = windows.rstrip("\\")
    shown = shown.rstrip("/") or shown

    def rename(text):
        out, at = [], 0
        while True:
            found = text.find(head, at)
            if found < 0:
                out.append(text[at:])
                return "".join(out)
            end = found + len(head)
            if end < len(text) and text[end] not in '\\"':
                out.append(text[at:end])
                at = end
                continue
            stop = text.find('"', end)
            stop = len(text) if stop < 0 else stop
            out.append(text[at:found] + shown + text[end:stop].replace("\\", "/"))
            at = stop
    return rename


def link(tree, folder):
    """A short path of the cache's own that leads to FOLDER (cache/links/<hash>), so that Wine
    reads a product wherever it lies: one link a product folder, made under a name of its own
    and renamed into place (atomic, so two runs at once each find it whole), reused after."""
    real = os.path.realpath(folder)
    links = os.path.join(tree.cache(), "links")
    name = os.path.join(links, hashlib.sha256(real.encode("utf-8", "surrogateescape"))
                        .hexdigest()[:16])
    try:
        if os.readlink(name) == real:
            return name
    except OSError:
        pass
    try:
        os.makedirs(links, exist_ok=True)
        temporary = "%s.%d.tmp" % (name, os.getpid())
        if os.path.lexists(temporary):
            os.unlink(temporary)
        os.symlink(real, temporary)
        os.replace(temporary, name)
    except OSError as error:
        raise messages.CannotRun("cannot make the link %s to the product folder: %s"
                                 % (name, error.strerror))
    return name


def product_paths(path):
    """(what check.exe is given, the Setup.ini it reads) for a product folder, a Setup.ini or a
    Setup.exe, the ini found in any letter case as Windows finds it. Refused (exit 2) when there
    is no such folder or file, or no Setup.ini; the messages name PATH as it was given."""
    absolute = os.path.abspath(path)
    if os.path.isdir(absolute):
        folder = os.path.realpath(absolute)
        ini = find_setup_ini(folder, shown=path)
        if ini is None:
            raise messages.Refused(messages.no_setup_ini(path))
        return folder, ini
    if os.path.isfile(absolute):
        real = os.path.realpath(absolute)
        if not real.lower().endswith(".exe"):
            return real, real
        # The installer reads the .ini named after itself, beside it.
        name = os.path.basename(real)[:-4] + ".ini"
        ini = find_setup_ini(os.path.dirname(real), name, shown=os.path.dirname(path) or ".")
        if ini is None:
            raise messages.Refused("no %s beside %s" % (name, path))
        return real, ini
    raise messages.Refused(messages.no_product_folder(path))


def find_setup_ini(folder, name="Setup.ini", shown=None):
    """The folder's NAME in any letter case, as Windows finds it; None when there is none. Two
    names that differ only in letter case are refused: which one a player's Windows would read
    is not for us to guess. SHOWN: the folder as the user named it, for the messages."""
    shown = shown or folder
    try:
        names = [n for n in os.listdir(folder) if n.lower() == name.lower()]
    except OSError as error:
        raise messages.CannotRun("cannot read the product folder %s: %s"
                                 % (shown, error.strerror))
    if len(names) > 1:
        raise messages.Refused("the product folder %s holds %s: Windows sees one file there; "
                               "keep one of them" % (shown, " and ".join(sorted(names))))
    if not names or not os.path.isfile(os.path.join(folder, names[0])):
        return None
    return os.path.join(folder, names[0])


def session(tree, codepage=codepages.DEFAULT):
    """The Wine session check.exe runs in, for the player's CODEPAGE: QUEMBOS_WINEPREFIX's
    prefix as it is, else the toolkit's own prefix in the cache."""
    wine.require("wine", "wineserver", "wineboot")
    locale_env = codepages.environment(codepage, tree.cache())
    named = tree.environ.get("QUEMBOS_WINEPREFIX")
    if named:
        return wine.Session(wine.caller_prefix(named), own=False, locale_env=locale_env)
    return wine.Session(wine.own_prefix(tree.cache()), own=True, locale_env=locale_env)


def run(tree, target, ini=None, options=(), where=None, shown=None,
        codepage=codepages.DEFAULT, zip_folder=None):
    """check.exe --json on TARGET (a product folder, or a Setup.ini or Setup.exe in one) with
    OPTIONS, in the session WHERE (or one of its own), read through the product folder's link.
    The release's top folder, for the download folder where a player unpacks the release, is
    the one check.exe makes of AppName as the installer reads it, by the release's own rule;
    ZIP_FOLDER names another (a zip's own top folder), judged by --ask release-folder first, as
    Wine would spell a name on the command line with look-alikes. SHOWN: the product as the user
    named it, for the messages and for the paths of the report (default TARGET); INI is not
    read. CannotRun when check.exe does not run under Wine."""
    tree.need("check.exe")
    shown = shown or target
    if os.path.isdir(target):
        folder, name, shown_folder = target, None, shown
    else:
        folder, name = os.path.split(target)
        shown_folder = os.path.dirname(shown.rstrip("/")) or "."
    if where is None:
        with session(tree, codepage) as own:
            return _run(own, tree, folder, name, options, shown, shown_folder, codepage,
                        zip_folder)
    return _run(where, tree, folder, name, options, shown, shown_folder, codepage, zip_folder)


def _run(where, tree, folder, name, options, shown, shown_folder, codepage, zip_folder):
    arguments = ["--json"] + list(options)
    if zip_folder is not None:
        answer = ask(tree, "release-folder", [zip_folder], codepage, where)[0]
        if answer.get("folder") is None:
            raise messages.Failed(
                "%s has no spelling for the release's folder %s: a player's Windows in that "
                "code page cannot name the path of Setup.exe in it; give it a name of "
                "characters that code page has (ASCII letters and digits are in every one)"
                % (codepages.describe(codepage), zip_folder))
        arguments += ["--zip-folder", answer["folder"]]
    reached = link(tree, folder)
    windows = wine.winpath(reached)
    arguments.append(windows if name is None else windows + "\\" + name)
    # Its messages go to a file, not a pipe: the Wine services that a first program starts
    # inherit its standard error and would hold a pipe open until the wineserver ends, seconds
    # later.
    with tempfile.TemporaryFile() as errors:
        done = where.run(tree.program("check.exe"), arguments, stdout=subprocess.PIPE,
                         stderr=errors, timeout=600)
        errors.seek(0)
        said = errors.read()
    # check.exe ends with 0, 1 or 2; anything else is Wine's, or a crash.
    if done.returncode not in (0, 1, 2):
        raise messages.CannotRun("check.exe did not run under Wine (exit %s, prefix %s)"
                                 % (done.returncode, where.prefix))
    if done.returncode == 2:
        raise refusal(said, shown, where.prefix)
    # check.exe always writes its report as JSON; Wine ends with 1 on an exe it cannot start,
    # the code of a failing product, and writes its own words instead.
    try:
        document = json.loads(done.stdout.decode("utf-8"))
    except ValueError:
        words = done.stdout.decode("utf-8", "replace").strip().splitlines()
        raise messages.CannotRun("check.exe did not run under Wine (exit %s, prefix %s)%s"
                                 % (done.returncode, where.prefix,
                                    ": " + words[0].strip() if words else ""))
    if not isinstance(document, dict) or document.get("format") != 1:
        raise messages.CannotRun("check.exe's report is of a format this quembos does not "
                                 "read (%s)" % (document.get("format")
                                                if isinstance(document, dict) else "none"))
    return Report.of_json(done.returncode, document, renamer(windows, shown_folder))


def ask(tree, kind, names, codepage=codepages.DEFAULT, where=None):
    """check.exe's answers about names, by the installer's own rules: KIND is file, folder,
    installpath, entry or release-folder; NAMES a list of str (sent in UTF-8, so that check.exe
    itself tells a name the code page cannot spell). Returns the answers, one dict a name, in
    order: taken, fault, text, mended, bytes, characters (and folder for release-folder)."""
    if any("\n" in n or "\r" in n for n in names):
        raise ValueError("a name with a line break cannot be asked")
    document = _ask(tree, ["--ask", kind], ("".join(n + "\n" for n in names)).encode("utf-8"),
                    codepage, where)
    answers = document.get("answers", [])
    if len(answers) != len(names):
        raise messages.CannotRun("check.exe answered %d of %d names" % (len(answers), len(names)))
    return answers


def typical_folders(tree, codepage=codepages.DEFAULT, where=None):
    """The player's typical folders the budget judges, the one list the checker keeps, as a
    dict name -> Windows path: product-short, user-short, downloads, user-typical."""
    document = _ask(tree, ["--ask", "typical-folders"], b"", codepage, where)
    return {f["name"]: f["path"] for f in document.get("folders", [])}


def _ask(tree, arguments, data, codepage, where):
    tree.need("check.exe")
    if where is None:
        with session(tree, codepage) as own:
            return _ask(tree, arguments, data, codepage, own)
    done = where.run(tree.program("check.exe"), arguments, input=data, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, timeout=300)
    if done.returncode != 0:
        said = (done.stderr or b"").decode("utf-8", "replace").strip()
        raise messages.CannotRun("check.exe could not answer %s (exit %s)%s"
                                 % (" ".join(arguments), done.returncode,
                                    ": " + said.splitlines()[0] if said else ""))
    try:
        return json.loads(done.stdout.decode("utf-8"))
    except ValueError as error:
        raise messages.CannotRun("check.exe's answer to %s is no JSON: %s"
                                 % (" ".join(arguments), error))


def refusal(said, shown, prefix):
    """check.exe's exit 2 in our words, naming the product as the user gave it. quembos has
    judged its own options and the Setup.ini before check.exe runs, so what is left is a path
    that Wine cannot reach, or a fault of the prefix; check.exe's usage text is never shown."""
    first = said.decode("utf-8", "replace").strip().splitlines()
    first = first[0] if first else ""
    if first.startswith("check: no Setup.ini"):
        return messages.Refused(messages.no_setup_ini(shown))
    if first in ("check: no such file", "check: path too long or not valid"):
        # It reads the product through the cache's short link, so length is never why: the
        # name of the file given is one the code page cannot spell.
        return messages.Refused(
            "check.exe cannot reach %s under Wine: its name holds a character the code page "
            "cannot spell; give it a name of ASCII letters and digits, or name the product "
            "folder instead" % shown)
    if first == "check: cannot create a working folder":
        return messages.CannotRun("check.exe cannot make its working folder in the Wine prefix "
                                  "%s: is its disk full?" % prefix)
    return messages.CannotRun("check.exe refused what quembos gave it (%s): a fault of quembos"
                              % (first.replace("check: ", "", 1) or "no message"))


def default_layout():
    return layout_mod.Layout()
