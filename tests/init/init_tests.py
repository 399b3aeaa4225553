#!/usr/bin/env python3
"""quembos init on a table of product folders: each gives its Setup.ini, byte for byte, and the
lines that say why; or its refusal and exit code, with nothing written. Every draft written
must then pass quembos check DIR --strict (check.exe under Wine).
  tests/init/init_tests.py SOURCE_DIR WORK_DIR
The Wine prefix comes from the environment (init_tests.sh takes it)."""
import os
import shutil
import subprocess
import sys

src, work = sys.argv[1], sys.argv[2]
quembos = os.path.join(src, "scripts", "quembos")
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(src, "toolkit"))
from quembos import checkexe, releasefiles  # noqa: E402
from quembos import layout as quembos_layout  # noqa: E402

failures = []


def fail(case, what):
    failures.append("%s: %s" % (case, what))
    print("FAIL: %s: %s" % (case, what))


HEAD = """; Drafted by quembos init from the product's files. Check it after every change:
;   quembos check DIR --strict
[QuembosInstaller]
InstallPath={path}
Files={files}
Welcome=Welcome to {app}
; WelcomeText=the introduction under Welcome; write \\n for a line break

[QuemboInstaller]
AppName={app}
"""


def optional(name, label):
    """The comments that say how to add an optional component the folder has no folder for."""
    return """
; The optional component {0}: installed only while "{1}" stays checked.
; To make it, put its files in a folder {0}, add {0} to Files and write:
; [{0}]
; Source=its file names, separated by blanks
; Target=VFS
; Folder={0}
""".format(name, label)


BACKGROUND = optional("Background", "Background Audio (300 KB)")
CHARACTER = optional("Character", "Character Audio (4.6 MB)")


def head(files, app, path=None):
    return HEAD.format(path=path or app, files=files, app=app)


def sample_files():
    """The sample product's files as they are, without its Setup.ini."""
    files = {}
    top = os.path.join(src, "sample")
    for rel in releasefiles.all_files(top):
        if rel != "Setup.ini":
            files[rel] = open(os.path.join(top, rel), "rb").read()
    return files


SAMPLE_ENTRIES = """
[Main]
Source=core1.bin core2.bin music.bin
Target=VFS
Folder=\\

[Levels]
Source=level1.bin level2.bin
Target=VFS
Folder=Levels
Resolution_Dependent=true

[Voices]
Source=voices.bin
Target=VFS
Folder=Voices
"""
MAIN_A = """
[Main]
Source=a.bin
Target=VFS
Folder=\\
"""
# More than 240 characters below the work folder.
DEEP = "/".join(["d%02d-%s" % (i, "x" * 56) for i in range(4)])
CONIN_TITLE = "CONIN$ Adventures in the Land of the Long and Winding Rivers of Every Kingdom"
LONG_TITLE = "The Long Voyage of the Tapwave Handheld Explorers Through Every Sea"  # 67
LONG_FOLDER = "Chapter One In Which The Explorers Leave Their Home Harbour"          # 59
LONG_FILE = "the_first_chart_of_the_harbour_and_the_coast_a.bin"                    # 50
TOO_LONG_FILE = "c" * 140 + ".bin"
MANY = ["Region%02d_of_the_northern_shores_" % i for i in range(9)]                # 34 each

# check.exe's words for a name the code page cannot spell.
NO_SPELLING = ("code page 1252 has no character for part of it, so a player's Windows in that "
               "code page cannot name it in the installer's paths; use characters that code "
               "page has (ASCII letters and digits are in every one)")

# Each layout: the product folder's name, its files ("/" at the end: an empty folder), and
# either the Setup.ini expected and lines the output must hold, or the refusal.
LAYOUTS = [
    dict(case="flat", name="Skyrill",
         files={"game.prc": b"p", "Scores.PDB": b"d", "tips.Pqa": b"q", "data.bin": b"x",
                "intro.txt": b"i"},
         ini=head("Core Main", "Skyrill") + """
[Core]
Source=game.prc Scores.PDB tips.Pqa
Target=PALM

[Main]
Source=data.bin intro.txt
Target=VFS
Folder=\\
""" + BACKGROUND + CHARACTER,
         lines=["entry Core: PALM: the top level's handheld applications and databases (.prc, "
                ".pdb, .pqa), which HotSync's own install takes; 3 files: game.prc Scores.PDB "
                "tips.Pqa",
                "optional Background: no folder named exactly Background with a file to install; "
                "the draft says in comments how to add it"]),
    dict(case="top-level Lo-res/Hi-res", name="Rally",
         files={"main.bin": b"m", "Lo-res/app.prc": b"a", "Hi-res/app.prc": b"A",
                "Lo-res/tiles.bin": b"t", "Hi-res/tiles.bin": b"T", "Lo-res/extra.bin": b"e",
                "Hi-res/big.bin": b"b", "Lo-res/main.bin": b"m", "Hi-res/main.bin": b"M",
                "Lo-res/Case.bin": b"c", "Hi-res/case.bin": b"C"},
         ini=head("Core-res Main Main-res", "Rally") + """
[Core-res]
Source=app.prc
Target=PALM
Resolution_Dependent=true

[Main]
Source=main.bin
Target=VFS
Folder=\\

[Main-res]
Source=tiles.bin
Target=VFS
Folder=\\
Resolution_Dependent=true
""" + BACKGROUND + CHARACTER,
         lines=['left out: "Lo-res/extra.bin": no Hi-res partner; listed, it would give the '
                'check\'s warning "Hi-res file missing, HotSync Manager refuses it (-513) in a '
                'high-resolution install, which the options dialog never asks for": add '
                'Hi-res/extra.bin to install it',
                'left out: "Hi-res/big.bin": no Lo-res partner; listed, every install would stop '
                'with -513 at the missing Lo-res file: add Lo-res/big.bin to install it',
                'left out: "Lo-res/Case.bin": no Hi-res partner (Hi-res/Case.bin is spelt '
                'case.bin); listed, it would give the check\'s warning "Hi-res file missing, '
                'HotSync Manager refuses it (-513) in a high-resolution install, which the '
                'options dialog never asks for": add Hi-res/Case.bin to install it',
                'left out: "Lo-res/main.bin": queued under the same name as the top level\'s '
                'main.bin, which HotSync Manager refuses (-512); rename one']),
    dict(case="resolution-dependent sub-folder", name="Quembos",
         files={"Levels/Lo-res/l1.bin": b"1", "Levels/Hi-res/l1.bin": b"11",
                "Levels/Lo-res/l2.pdb": b"2", "Levels/Hi-res/l2.pdb": b"22",
                "Levels/Hi-res/l3.bin": b"33", "Levels/readme.txt": b"r",
                "Levels/Lo-res/more/deep.bin": b"d", "OnlyLo/Lo-res/x.bin": b"x",
                "Worlds/LO-RES/w.bin": b"w", "Worlds/hi-res/w.bin": b"ww"},
         ini=head("Levels Worlds", "Quembos") + """
[Levels]
Source=l1.bin l2.pdb
Target=VFS
Folder=Levels
Resolution_Dependent=true

[Worlds]
Source=w.bin
Target=VFS
Folder=Worlds
Resolution_Dependent=true
""" + BACKGROUND + CHARACTER,
         lines=["entry Levels: VFS, Folder=Levels, Resolution_Dependent=true: the files of "
                "folder \"Levels\", its Lo-res ones with a Hi-res partner; 2 files: l1.bin l2.pdb",
                'note: "Levels/Lo-res/l2.pdb" stays in the VFS entry of its folder: HotSync\'s '
                "own install would not take it from there (only from the top level or its "
                "Lo-res and Hi-res folders); it is copied to the card as a file",
                'left out: "Levels/readme.txt": beside the folder\'s Lo-res and Hi-res folders: a '
                "resolution-dependent entry reads only the files in them",
                'left out: "Levels/Lo-res/more/deep.bin": nested deeper than init\'s rules take '
                "(a folder's own files, or those of its Lo-res and Hi-res folders)",
                'left out: "OnlyLo/": no file to install in it, so no entry']),
    dict(case="mixed", name="Mixed",
         files={"game.prc": b"g", "music.bin": b"m", "Setup.exe": b"MZ", ".hidden": b"h",
                "notes.txt~": b"n", "con.bin": b"c", "a:b.bin": b"c", "trail.": b"t",
                "Thumbs.db": b"t", "Save.bin": b"s", "save.BIN": b"S",
                "Background/bg.bin": b"b", "Docs/manual.pdb": b"d", "Docs/old/x.bin": b"x",
                "Core/c.bin": b"c", ".git/config": b"c", ".git/HEAD": b"h",
                "character/voice.bin": b"v", "QuemboInstaller/q.bin": b"q"},
         ini=head("Core Main character2 Core2 Docs QuemboInstaller_ Background", "Mixed") + """
[Core]
Source=game.prc
Target=PALM

[Main]
Source=music.bin
Target=VFS
Folder=\\

[character2]
Source=voice.bin
Target=VFS
Folder=character

[Core2]
Source=c.bin
Target=VFS
Folder=Core

[Docs]
Source=manual.pdb
Target=VFS
Folder=Docs

[QuemboInstaller_]
Source=q.bin
Target=VFS
Folder=QuemboInstaller

[Background]
Source=bg.bin
Target=VFS
Folder=Background
""" + CHARACTER,
         lines=['entry Background: VFS, Folder=Background: the optional component Background, '
                'installed only while "Background Audio (300 KB)" stays checked; 1 file: bg.bin',
                'entry character2: VFS, Folder=character: the files of folder "character"; '
                "character is an optional component's name, which only a folder named exactly "
                "so becomes, so character2; 1 file: voice.bin",
                'entry QuemboInstaller_: VFS, Folder=QuemboInstaller: the files of folder '
                '"QuemboInstaller"; the installer refuses QuemboInstaller (is the installer\'s '
                "own section), so QuemboInstaller_; 1 file: q.bin",
                'left out: "Setup.exe": the installer itself, which a release ships beside '
                "Setup.ini",
                'left out: ".hidden": a hidden file',
                'left out: ".git/": a hidden folder (2 files in it)',
                'left out: "notes.txt~": an editor\'s backup',
                'left out: "Thumbs.db": a file Windows keeps hidden',
                'left out: "con.bin": "con.bin" names a device, with or without an extension: '
                "rename it (_con.bin) to install it",
                'left out: "a:b.bin": holds ":", which no name may hold: rename it (a_b.bin) to '
                "install it",
                # The installer takes the name; the check finds no such file under Windows.
                'left out: "trail.": for the check\'s error Main Source -513: file missing, ...',
                'left out: "Save.bin": differs from save.BIN only in letter case, which Linux '
                "allows and Windows and the queue do not; rename one",
                'left out: "save.BIN": differs from Save.bin only in letter case, which Linux '
                "allows and Windows and the queue do not; rename one",
                'left out: "Docs/old/x.bin": nested deeper than init\'s rules take (a folder\'s '
                "own files, or those of its Lo-res and Hi-res folders)",
                'note: "Docs/manual.pdb" stays in the VFS entry of its folder: HotSync\'s own '
                "install would not take it from there (only from the top level or its Lo-res and "
                "Hi-res folders); it is copied to the card as a file"]),
    dict(case="names with blanks", name="Skyrill Rally",
         files={"ok.bin": b"o", "main theme.dat": b"m", "Extra Levels/x.bin": b"x",
                "Ã ©/u.bin": b"u",
                "Extra Levels/a b.bin": b"a", "Trail /t.bin": b"t", " Lead/l.bin": b"l"},
         ini=head("Main ExtraLevels Folder", "Skyrill Rally") + """
[Main]
Source=ok.bin
Target=VFS
Folder=\\

[ExtraLevels]
Source=x.bin
Target=VFS
Folder=Extra Levels

[Folder]
Source=u.bin
Target=VFS
Folder=Ã ©
""" + BACKGROUND + CHARACTER,
         lines=['entry ExtraLevels: VFS, Folder=Extra Levels: the files of folder "Extra '
                'Levels"; the entry\'s name is the folder\'s without blanks; 1 file: x.bin',
                # Its blank taken out, the entry's name would read as UTF-8.
                'entry Folder: VFS, Folder=Ã ©: the files of folder "Ã ©"; the folder\'s name less '
                "blanks, and its letters beyond ASCII, which would read as UTF-8 there leaves "
                "nothing, so Folder; 1 file: u.bin",
                'left out: "main theme.dat": holds a blank or a tab, which separate the names of '
                "a list: rename it (main_theme.dat) to install it",
                'left out: "Extra Levels/a b.bin": holds a blank or a tab, which separate the '
                "names of a list: rename it (a_b.bin) to install it",
                'left out: "Trail /": the profile reader reads it as "Trail" (it drops blanks at '
                "either end and one pair of quotes): rename it (Trail_) to install it (1 file in "
                "it)",
                'left out: " Lead/": the profile reader reads it as "Lead" (it drops blanks at '
                "either end and one pair of quotes): rename it (_Lead) to install it (1 file in "
                "it)"]),
    # An accented Latin name is written as its bytes in code page 1252; a Japanese one cannot
    # be, and neither can a name whose bytes there would read as UTF-8.
    dict(case="Japanese file name", name="Rallyé",
         files={"ゲーム.bin": b"j", "Musique_é.bin": b"m", "Thème/chœur.bin": b"c",
                "Ã©.bin": b"u", "é©®.bin": b"u", "ステージ/s.bin": b"s"},
         ini=head("Main Thème", "Rallyé") + """
[Main]
Source=Musique_é.bin
Target=VFS
Folder=\\

[Thème]
Source=chœur.bin
Target=VFS
Folder=Thème
""" + BACKGROUND + CHARACTER,
         raw=[b"Source=Musique_\xe9.bin\r\n", b"Source=ch\x9cur.bin\r\n", b"AppName=Rally\xe9\r\n"],
         lines=['left out: "ゲーム.bin": ' + NO_SPELLING,
                'left out: "ステージ/": ' + NO_SPELLING + " (1 file in it)",
                'left out: "Ã©.bin": its name in code page 1252 reads as UTF-8 too, which the '
                "check warns about as text saved in the wrong code page",
                'left out: "é©®.bin": its name in code page 1252 reads as UTF-8 too, which the '
                "check warns about as text saved in the wrong code page"]),
    # A folder whose name code page 1252 cannot hold: the product gets a name of its own, and
    # the check can only reach a copy of it elsewhere.
    dict(case="Japanese folder name", name="ゲーム", files={"a.bin": b"a"}, check_copy=True,
         ini=head("Main", "Product") + """
[Main]
Source=a.bin
Target=VFS
Folder=\\
""" + BACKGROUND + CHARACTER,
         lines=['product: "ゲーム" gives no usable name (%s), so the draft calls the product '
                "Product: change AppName, InstallPath and Welcome" % NO_SPELLING]),
    dict(case="empty sub-folder", name="Tiny",
         files={"a.bin": b"a", "Empty/": None},
         ini=head("Main", "Tiny") + """
[Main]
Source=a.bin
Target=VFS
Folder=\\
""" + BACKGROUND + CHARACTER,
         lines=['left out: "Empty/": no file to install in it, so no entry']),
    dict(case="the sample's files", name="Quembos", files=sample_files(),
         ini=head("Main Levels Voices", "Quembos") + SAMPLE_ENTRIES + BACKGROUND + CHARACTER,
         lines=["entry Main: VFS, Folder=\\: the top level's files that are not handheld "
                "databases, into InstallPath itself; 3 files: core1.bin core2.bin music.bin"]),
    # Long names: no cut of AppName but the one the check's budget asks for, where its release
    # folder stands twice in the player's download folder; InstallPath shortened as the
    # check asks for the HotSync user folder; a file whose path fits no player left out, and
    # entries past what Files holds.
    dict(case="long names", name=LONG_TITLE,
         files=dict([("%s/%s" % (LONG_FOLDER, LONG_FILE), b"l"),
                     ("%s/%s" % (LONG_FOLDER, TOO_LONG_FILE), b"t")] +
                    [("%s/r.bin" % m, b"r") for m in MANY]),
         ini=head("ChapterOneInWhichTheExplorersLea " + " ".join(m[:32] for m in MANY[:6]),
                  "The Long Voyage of the Tapwave Handheld Explorers",
                  "The Long Voyage of the Tapwave Handheld Explorers Through Every") + """
[ChapterOneInWhichTheExplorersLea]
Source=%s
Target=VFS
Folder=%s
""" % (LONG_FILE, LONG_FOLDER) + "".join("""
[%s]
Source=r.bin
Target=VFS
Folder=%s
""" % (m[:32], m) for m in MANY[:6]) + BACKGROUND + CHARACTER,
         lines=["mended: AppName The Long Voyage of the Tapwave Handheld Explorers (it was 67 "
                "characters), for the check's warning QuemboInstaller AppName: with Setup.exe "
                'in "C:\\Users\\Abcdefghijklmnopqrst\\Downloads\\%s\\%s", ...' % (LONG_TITLE, LONG_TITLE),
                "mended: InstallPath The Long Voyage of the Tapwave Handheld Explorers Through "
                "Every (it was 67 characters), for the check's warning QuembosInstaller "
                'InstallPath: with the HotSync user folder "C:\\Program Files (x86)\\HotSync\\'
                'Abcdefghijklmnopqrst", ...',
                'left out: "%s/%s": for the check\'s error ChapterOneInWhichTheExplorersLea '
                "Source -504: ..." % (LONG_FOLDER, TOO_LONG_FILE)]
         + ['left out: entry %s (1 file, folder "%s"): Files would pass 259 characters'
            % (m[:32], m) for m in MANY[6:]]),
    # Folder names the installer refuses as they are: InstallPath and AppName (and its
    # release folder) as check.exe mends them, a sub-folder of the same name left out or its
    # entry's name mended.
    dict(case="percent", name="% %", files={"a.bin": b"a", "% %/b.bin": b"b"},
         ini=head("Main _%%", "% %") + MAIN_A + """
[_%%]
Source=b.bin
Target=VFS
Folder=% %
""" + BACKGROUND + CHARACTER,
         lines=["entry _%%: VFS, Folder=% %: the files of folder \"% %\"; the entry's name is the "
                "folder's without blanks; the installer refuses %% (the profile reader gives it "
                "as missing (\"%%\" is the installer's mark of a missing value)), so _%%; 1 file: "
                "b.bin"]),
] + [dict(case="device " + name, name=name, files={"a.bin": b"a", name + "/b.bin": b"b"},
          # Windows reaches no folder named so: the check is run on a copy.
          check_copy=True,
          ini=head("Main", "_" + name) + MAIN_A + BACKGROUND + CHARACTER,
          lines=['product: InstallPath _%s: the installer refuses %s ("%s" names a device, with '
                 "or without an extension), so _%s" % (name, name, name, name),
                 "product: AppName _%s: the release folder of %s is _%s" % (name, name, name),
                 'left out: "%s/": "%s" names a device, with or without an extension: rename it '
                 "(_%s) to install it (1 file in it)" % (name, name, name)])
       for name in ["CON.demo", "Nul.Game Deluxe", "Aux .x"]] + [
    # Cut to fit the HotSync user folder, InstallPath would be the device CONIN$.
    dict(case="cut to a device", name=CONIN_TITLE, check_copy=True,
         files={"a.bin": b"a", "Deep Folder/" + "f" * 150 + ".bin": b"f"},
         ini=head("Main DeepFolder", "CONIN$ Adventures in the", "_CONIN$") + MAIN_A + """
[DeepFolder]
Source=%s.bin
Target=VFS
Folder=Deep Folder
""" % ("f" * 150) + BACKGROUND + CHARACTER,
         lines=["mended: InstallPath _CONIN$ (it was 77 characters), for the check's error "
                "DeepFolder Source -504: ...",
                "mended: AppName CONIN$ Adventures in the (it was 77 characters), for the check's "
                "warning DeepFolder Source: ..."]),
] + [dict(case="sign " + name, name=name, files={"a.bin": b"a", name + "/b.bin": b"b"},
          ini=head("Main " + name, name) + MAIN_A + """
[%s]
Source=b.bin
Target=VFS
Folder=%s
""" % (name, name) + BACKGROUND + CHARACTER, lines=[]) for name in ["=", ";", "["]] + [
    # The sample's files deeper than Wine's 259 characters here: every file is in the draft,
    # which fits the player's folders whatever the author's.
    dict(case="the sample deep", name=DEEP + "/Quembos", files=sample_files(), check_copy=True,
         ini=head("Main Levels Voices", "Quembos") + SAMPLE_ENTRIES + BACKGROUND + CHARACTER,
         lines=["entry Levels: VFS, Folder=Levels, Resolution_Dependent=true: the files of folder "
                '"Levels", its Lo-res ones with a Hi-res partner; 2 files: level1.bin level2.bin',
                'entry Voices: VFS, Folder=Voices: the files of folder "Voices"; 1 file: '
                "voices.bin"]),
    dict(case="empty DIR", name="Nothing", files={},
         status=1, refusal="quembos init: nothing to install in {dir}: no file init's rules take; "
                           "nothing written"),
    dict(case="only files left out", name="Leftovers",
         files={"Setup.exe": b"MZ", ".DS_Store": b"x", "x y.bin": b"x"},
         status=1, refusal="quembos init: nothing to install in {dir}: no file init's rules take (3 "
                           "left out above); nothing written"),
    dict(case="a Setup.ini already", name="Written",
         files={"Setup.ini": b"[QuembosInstaller]\r\n", "a.bin": b"a"},
         status=2, refusal="quembos init: refused, {dir} already holds Setup.ini: init never overwrites "
                           "one"),
    dict(case="a setup.INI already", name="Lower",
         files={"setup.INI": b"; mine\n", "a.bin": b"a"},
         status=2, refusal="quembos init: refused, {dir} already holds setup.INI: init never overwrites "
                           "one"),
]


def lay_out(case, name, files):
    folder = os.path.join(work, case.replace(" ", "-").replace("/", "-"), name)
    os.makedirs(folder)
    for rel, data in files.items():
        path = os.path.join(folder, rel)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return folder


def snapshot(folder):
    return [(rel, open(os.path.join(folder, rel), "rb").read())
            for rel in releasefiles.all_files(folder)]


def run(*args):
    done = subprocess.run(["bash", quembos, "init"] + list(args), capture_output=True,
                          stdin=subprocess.DEVNULL)
    return (done.returncode, done.stdout.decode("utf-8", "backslashreplace"),
            done.stderr.decode("utf-8", "backslashreplace"))


drafts = []
apps = []
for layout in LAYOUTS:
    case = layout["case"]
    folder = lay_out(case, layout["name"], layout["files"])
    before = snapshot(folder)
    status, out, err = run(folder)
    lines = out.splitlines()
    if "ini" not in layout:
        expected = layout["refusal"].format(dir=folder)
        if status != layout["status"]:
            fail(case, "exit %d, not %d; stderr: %s" % (status, layout["status"], err))
        if err.splitlines() != [expected]:
            fail(case, "stderr %r, not the one line %r" % (err, expected))
        if snapshot(folder) != before:
            fail(case, "the folder changed")
        continue
    if status != 0 or err:
        fail(case, "exit %d, stderr %r" % (status, err))
        continue
    written = open(os.path.join(folder, "Setup.ini"), "rb").read()
    expected = layout["ini"].replace("\n", "\r\n").encode("cp1252")
    if written != expected:
        fail(case, "Setup.ini differs:\n%s\nnot\n%s" % (written.decode("cp1252", "replace"),
                                                        expected.decode("cp1252")))
    for raw in layout.get("raw", []):
        if raw not in written:
            fail(case, "Setup.ini has no bytes %r" % raw)
    for line in layout["lines"]:
        if line.endswith("..."):
            found = any(l.startswith(line[:-3]) for l in lines)
        else:
            found = line in lines
        if not found:
            fail(case, "no line %r in:\n%s" % (line, out))
    if not lines or not lines[-1].startswith("wrote: %s (" % os.path.join(folder, "Setup.ini")):
        fail(case, "the last line does not say what was written:\n%s" % out)
    if sorted(snapshot(folder)) != sorted(before + [("Setup.ini", written)]):
        fail(case, "init changed more than adding Setup.ini")
    app = releasefiles.profile_value(os.path.join(folder, "Setup.ini"), "QuemboInstaller",
                                      "AppName", None)
    if app is None:
        fail(case, "Setup.ini has no AppName")
    else:
        apps.append((case, app))
    if layout.get("check_copy"):
        # Where the check can reach it under Wine: a short folder of plain characters.
        copy = os.path.join(work, "copy-%d" % len(drafts))
        shutil.copytree(folder, copy)
        folder = copy
    drafts.append((case, folder))

# Every AppName is its own release folder, as the installer's own rule (asked of check.exe)
# makes it: the release's folder bears the name as init wrote it.
tree = quembos_layout.Layout()
for (case, app), answer in zip(apps, checkexe.ask(tree, "release-folder", [a for _, a in apps])):
    if answer.get("folder") != app:
        fail(case, "AppName %r gives the release folder %r" % (app, answer.get("folder")))

# A second run on a folder it drafted: refused, the draft as it was.
case, folder = drafts[0]
draft = open(os.path.join(folder, "Setup.ini"), "rb").read()
status, out, err = run(folder)
if status != 2 or open(os.path.join(folder, "Setup.ini"), "rb").read() != draft:
    fail("second run", "exit %d, or the draft changed" % status)

# Every draft passes the check with warnings counted as errors.
for case, folder in drafts:
    done = subprocess.run(["bash", quembos, "check", folder, "--strict"],
                          capture_output=True, stdin=subprocess.DEVNULL)
    report = done.stdout.decode("utf-8", "replace")
    verdict = [l for l in report.splitlines() if l.startswith("verdict:")]
    if done.returncode != 0:
        findings = [l for l in report.splitlines() if l.startswith(("error", "warning"))]
        fail(case, "check --strict exit %d:\n%s\n%s%s" % (done.returncode, "\n".join(findings),
                                                         "\n".join(verdict),
                                                         done.stderr.decode("utf-8", "replace")))
    else:
        print("%s: %s" % (case, verdict[-1] if verdict else "no verdict"))

# The usage: --help says what the rules are, on stdout; bad usage names the fault and gives the
# synopsis, on stderr; nothing written.
status, out, err = run("--help")
if status != 0 or err or not out.startswith("usage: quembos init "):
    fail("--help", "exit %d, stderr %r, stdout %r" % (status, err, out[:80]))
for words in ["How the files are grouped:", "Left out, each named with the reason",
              "Names: AppName is DIR's name", "What it writes: DIR/Setup.ini only",
              "exit status:", "a folder named exactly Background or Character"]:
    if words not in out:
        fail("--help", "no %r in it" % words)
if any(len(line) > 78 for line in out.splitlines()):
    fail("--help", "a line over 78 characters")
not_a_folder = os.path.join(work, "a-file")
open(not_a_folder, "w").close()
SYNOPSIS = ["usage: quembos init [-h] [--codepage CP] [-q | -v] [DIR]", "(quembos init --help tells more)"]
for args, first, synopsis in [
        ([], "quembos init: no product folder given", True),
        (["a", "b"], "quembos init: unexpected argument b", True),
        (["--force"], "quembos init: unknown option --force", True),
        (["--quite", "x"], "quembos init: unknown option --quite (did you mean --quiet?)", True),
        ([not_a_folder], "quembos init: no product folder %s" % not_a_folder, False)]:
    status, out, err = run(*args)
    expected = [first] + (SYNOPSIS if synopsis else [])
    if status != 2 or err.splitlines() != expected or out:
        fail("bad usage %r" % args, "exit %d, stderr %r" % (status, err))

# A folder it can read but not write (read-only media): exit 3, one line, nothing left.
# Root is not stopped by permissions: a read-only bind mount stops it for real.
media = os.path.join(work, "read-only", "Media")
os.makedirs(media)
open(os.path.join(media, "a.bin"), "wb").close()
mounted = subprocess.run(["mount", "--bind", media, media], capture_output=True).returncode == 0
try:
    if mounted and subprocess.run(["mount", "-o", "remount,bind,ro", media],
                                  capture_output=True).returncode == 0:
        status, out, err = run(media)
        if status != 3 or len(err.splitlines()) != 1 or "cannot write" not in err:
            fail("read-only folder", "exit %d, stderr %r" % (status, err))
        if os.listdir(media) != ["a.bin"]:
            fail("read-only folder", "left %r" % os.listdir(media))
    else:
        print("read-only folder: skipped, a read-only bind mount needs root")
finally:
    if mounted:
        subprocess.run(["umount", media])

print("init: %d failed" % len(failures) if failures else "init: all passed")
sys.exit(1 if failures else 0)
