"""The player's ANSI code page, which Wine takes from the Unix locale it starts under.

A product is judged and tried for the code page the author names (--codepage, 1252 unless
told), never for whatever locale the author's desk happens to have: an author under
ja_JP.UTF-8 and one under en_US.UTF-8 get the same answer for the same --codepage. Each code
page runs under the UTF-8 locale of a language whose Windows uses it, so that Wine can write
every file name in its character map. Where the system lacks that locale it is compiled
without root into the cache (localedef, from Debian's locales package) and handed to Wine
through LOCPATH.
"""
import locale as locale_mod
import os
import subprocess

from . import locks, messages

# Code page: (the locale Wine gets it from, the language's name in messages, double-byte).
CODE_PAGES = {
    874: ("th_TH", "Thai", False),
    932: ("ja_JP", "Japanese", True),
    936: ("zh_CN", "Simplified Chinese", True),
    949: ("ko_KR", "Korean", True),
    950: ("zh_TW", "Traditional Chinese", True),
    1250: ("pl_PL", "Central European", False),
    1251: ("ru_RU", "Cyrillic", False),
    1252: ("en_US", "Western European", False),
    1253: ("el_GR", "Greek", False),
    1254: ("tr_TR", "Turkish", False),
    1255: ("he_IL", "Hebrew", False),
    1256: ("ar_EG", "Arabic", False),
    1257: ("lt_LT", "Baltic", False),
    1258: ("vi_VN", "Vietnamese", False),
}
DEFAULT = 1252


def parse(text):
    """The code page an option names ("932", "cp932"), or Refused naming the ones there are."""
    value = text.lower()
    if value.startswith("cp"):
        value = value[2:]
    if value.isdigit() and int(value) in CODE_PAGES:
        return int(value)
    raise messages.Refused("--codepage takes one of %s, not %s"
                           % (", ".join(str(c) for c in sorted(CODE_PAGES)), text))


def describe(codepage):
    return "code page %d (%s)" % (codepage, CODE_PAGES[codepage][1])


def locale_name(codepage):
    # C.UTF-8 gives Wine code page 1252 and is on every system: no locale to compile.
    if codepage == 1252:
        return "C.UTF-8"
    return CODE_PAGES[codepage][0] + ".UTF-8"


def _available(name, locpath=None):
    """Whether glibc has the locale (under LOCPATH when given)."""
    if locpath is None:
        saved = locale_mod.setlocale(locale_mod.LC_CTYPE)
        try:
            locale_mod.setlocale(locale_mod.LC_CTYPE, name)
            return True
        except locale_mod.Error:
            return False
        finally:
            locale_mod.setlocale(locale_mod.LC_CTYPE, saved)
    return os.path.isfile(os.path.join(locpath, name, "LC_CTYPE"))


def environment(codepage, cache):
    """The variables that make Wine's ANSI code page CODEPAGE: LC_ALL, and LOCPATH for a locale
    compiled into CACHE. CannotRun when the locale can neither be found nor made."""
    name = locale_name(codepage)
    env = {"LC_ALL": name, "LANGUAGE": ""}
    if _available(name):
        # Found under the caller's own LOCPATH, if there is one: Wine needs the same.
        if os.environ.get("LOCPATH"):
            env["LOCPATH"] = os.environ["LOCPATH"]
        return env
    if cache is None:
        raise messages.CannotRun("this system has no locale %s for %s" % (name,
                                                                          describe(codepage)))
    locpath = os.path.join(cache, "locale")
    os.makedirs(locpath, exist_ok=True)
    if not _available(name, locpath):
        with locks.Lock(os.path.join(locpath, ".lock"), "another quembos making a locale"):
            if not _available(name, locpath):
                messages.wait_note("making the locale %s for %s (once)..."
                                   % (name, describe(codepage)))
                from . import procs
                target = os.path.join(locpath, name)
                done = procs.run(["localedef", "-i", CODE_PAGES[codepage][0], "-f", "UTF-8",
                                  target], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, timeout=300)
                # localedef warns on some definitions and still writes a usable locale.
                if not _available(name, locpath):
                    why = (done.stderr or b"").decode("utf-8", "replace").strip()
                    raise messages.CannotRun(
                        "cannot make the locale %s for %s: localedef (Debian's locales "
                        "package) %s" % (name, describe(codepage),
                                         why.splitlines()[-1] if why else "failed"))
    env["LOCPATH"] = locpath
    return env
