"""check.exe, the installer's own code judging a product, run under Wine for every sub-command
that needs its answer (check, try's budget, release, init).

Its report is lines of bytes in the player's ANSI code page. Each line's first word says what
it is: a finding (error, warning, note), a run line and the plan of what a run would queue
(run, entry, component, total, plan, withdraw), the budget's lines (beyond, budget) and the
verdict. check.exe's own usage text is never shown to a user of quembos: quembos judges its own
options before check.exe runs.
"""
import json
import os
import subprocess
import tempfile

from . import codepages, layout as layout_mod, messages, releasefiles, wine

FINDINGS = (b"error ", b"warning ", b"note ")
BUDGET = (b"beyond: ", b"budget: ")
VERDICT = b"verdict: "


class Report:
    def __init__(self, status, data):
        self.status = status
        self.lines = data.replace(b"\r\n", b"\n").split(b"\n")
        if self.lines and self.lines[-1] == b"":
            self.lines.pop()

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

    def shown(self, verbosity):
        """The lines each level prints: 0 the findings and the verdict; 1 those, the beyond
        lines and the budget; 2 every line."""
        if verbosity >= 2:
            return list(self.lines)
        heads = FINDINGS + (VERDICT,) + (BUDGET if verbosity >= 1 else ())
        return [line for line in self.lines if line.startswith(heads)]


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


def run(tree, target, ini, options=(), where=None, shown=None, codepage=codepages.DEFAULT):
    """check.exe on TARGET with OPTIONS, in the session WHERE (or one of its own). The release's
    top folder is named as a release names it, for the download folder where a player unpacks
    the release. SHOWN: the product as the user named it, for the messages (default TARGET).
    CannotRun when check.exe does not run under Wine."""
    tree.need("check.exe")
    arguments = list(options) + ["--zip-folder", releasefiles.folder_name(
        releasefiles.profile_value(ini, "QuemboInstaller", "AppName", "Application"))]
    arguments.append(wine.winpath(target))
    if where is None:
        with session(tree, codepage) as own:
            return _run(own, tree, arguments, shown or target)
    return _run(where, tree, arguments, shown or target)


def _run(where, tree, arguments, shown):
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
    return Report(done.returncode, done.stdout)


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
        return messages.Refused(
            "check.exe cannot reach %s under Wine: its path is longer than Windows takes or "
            "holds a character the code page cannot spell; check a copy in a shorter folder "
            "with a plain name" % shown)
    if first == "check: cannot create a working folder":
        return messages.CannotRun("check.exe cannot make its working folder in the Wine prefix "
                                  "%s: is its disk full?" % prefix)
    return messages.CannotRun("check.exe refused what quembos gave it (%s): a fault of quembos"
                              % (first.replace("check: ", "", 1) or "no message"))


def default_layout():
    return layout_mod.Layout()
