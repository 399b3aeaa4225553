// Entry processing over real configuration files, with the fake behind the libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/entry.h"
#include "engine/queue.h"
#include "engine/text.h"
#include "engine/tidy.h"
#include "tests/engine/engine_fixture.h"

using Lines = std::vector<std::string>;
using enginetest::handedOver;

namespace {

// Gives each test a product folder and a user folder on disk, a fresh fake, and the engine's own
// globals in a known state. Tests go through run() unless they need a result set beforehand or a
// configuration file of their own.
class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::install();
    fake::state().userFolder = user.path();
    // Destinations are built from this global and not from the configuration file: a case below
    // whose file has no [QuembosInstaller] section still expects Quembos\L.
    copyText(installPath, sizeof installPath, "Quembos");
    // The engine keeps noted folders between calls, so those of an earlier test would be counted
    // in this one.
    forgetVfsFolders();
  }
  // Runs processEntry on the section [E] with the given keys (slot 12: a card slot).
  LONG run(const std::string &keys, LONG mode = 1, LONG resolution = 0) {
    // A new fake for each run empties the log, so handed() shows this run alone. It also drops
    // results set by failCall, which is why the test of failing files calls processEntry directly.
    fake::install();
    fake::state().userFolder = user.path();
    product.write("[QuembosInstaller]\r\nInstallPath=Quembos\r\n[E]\r\n" + keys);
    return processEntry(mode, product.ini.c_str(), "E", 1001, 12, resolution);
  }
  Lines handed() { return handedOver(product.dir.path()); }
  enginetest::Product product;
  testenv::TempDir user{"user"};
};

// One row of a table: mode 1 installs and mode 0 uninstalls, code is what processEntry must
// return, and handed lists the expected queue calls in order.
struct Case {
  const char *keys;
  LONG mode, resolution, code;
  Lines handed;
};

// The codes follow the order of the checks: 101 for Source, 102 for Target, 103 for a Target that
// is neither PALM nor VFS, 104 for the Folder of a VFS entry. A value of %% counts as missing,
// just as an empty one does. Rows that fail expect an empty list, so nothing may be queued before
// the keys are accepted.
TEST_F(Entry, RequiredKeysAndTheirCodes) {
  const std::vector<Case> cases = {
      {"Target=PALM\r\n", 1, 0, 101, {}},
      {"Source=\r\nTarget=PALM\r\n", 1, 0, 101, {}},
      {"Source=%%\r\nTarget=PALM\r\n", 1, 0, 101, {}},
      {"", 1, 0, 101, {}},
      {"Source=a.bin\r\n", 1, 0, 102, {}},
      {"Source=a.bin\r\nTarget=\r\n", 1, 0, 102, {}},
      {"Source=a.bin\r\nTarget=%%\r\n", 0, 0, 102, {}},
      {"Source=a.bin\r\nTarget=PALMS\r\n", 1, 0, 103, {}},
      {"Source=a.bin\r\nTarget=VFS2\r\nFolder=L\r\n", 1, 0, 103, {}},
      {"Source=a.bin\r\nTarget=Card\r\n", 0, 0, 103, {}},
      {"Source=a.bin\r\nTarget=VFS\r\n", 1, 0, 104, {}},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=\r\n", 1, 0, 104, {}},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=%%\r\n", 0, 0, 104, {}},
      // Target in any case.
      {"Source=a.bin\r\nTarget=palm\r\n", 1, 0, 0, {"118 a.bin"}},
      {"Source=a.bin\r\nTarget=Palm\r\n", 1, 0, 0, {"118 a.bin"}},
      {"Source=a.bin\r\nTarget=vfs\r\nFolder=\\\r\n", 1, 0, 0, {"123 a.bin -> Quembos"}},
      {"Source=a.bin\r\nTarget=Vfs\r\nFolder=\\\r\n", 1, 0, 0, {"123 a.bin -> Quembos"}},
      // A PALM entry never reads Folder, whatever it holds.
      {"Source=a.bin\r\nTarget=PALM\r\nFolder=..\\..\r\n", 1, 0, 0, {"118 a.bin"}},
      {"Source=a.bin\r\nTarget=PALM\r\nFolder=\r\n", 1, 0, 0, {"118 a.bin"}},
      // Separators, names twice, an empty list.
      {"Source=a.bin  b.bin\t c.bin\r\nTarget=PALM\r\n", 1, 0, 0,
       {"118 a.bin", "118 b.bin", "118 c.bin"}},
      {"Source=a.bin a.bin\r\nTarget=PALM\r\n", 1, 0, 0, {"118 a.bin", "118 a.bin"}},
      {"Source=\"\t \t\"\r\nTarget=PALM\r\n", 1, 0, 0, {}},  // quoted: kept by the reader
      {"Source= \t \r\nTarget=PALM\r\n", 1, 0, 101, {}},       // unquoted: read as empty
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.code, run(c.keys, c.mode, c.resolution)) << c.keys;
    EXPECT_EQ(c.handed, handed()) << c.keys;
  }
  // An entry without a section of its own.
  EXPECT_EQ(101, processEntry(1, product.ini.c_str(), "Nowhere", 1001, 12, 0));
  // A configuration file that does not exist gives the same code as a missing Source.
  EXPECT_EQ(101, processEntry(0, (product.dir / "absent.ini").c_str(), "E", 1001, 12, 0));
}

TEST_F(Entry, ComposedNames) {
  const char *palmRes = "Source=a.bin\r\nTarget=PALM\r\nResolution_Dependent=true\r\n";
  const char *levels = "Source=a.bin\r\nTarget=VFS\r\nFolder=Levels\r\nResolution_Dependent=true\r\n";
  const char *root = "Source=a.bin\r\nTarget=VFS\r\nFolder=\\\r\nResolution_Dependent=true\r\n";
  const std::vector<Case> cases = {
      {levels, 1, 0, 0, {"123 Levels\\Lo-res\\a.bin -> Quembos\\Levels"}},
      {levels, 1, 1, 0, {"123 Levels\\Hi-res\\a.bin -> Quembos\\Levels"}},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=Levels\r\n", 1, 0, 0,
       {"123 Levels\\a.bin -> Quembos\\Levels"}},
      {root, 1, 0, 0, {"123 Lo-res\\a.bin -> Quembos"}},
      {root, 1, 7, 0, {"123 Hi-res\\a.bin -> Quembos"}},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=/\r\n", 1, 0, 0, {"123 /\\a.bin -> Quembos\\/"}},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=Levels\\\r\n", 1, 0, 0,
       {"123 Levels\\\\a.bin -> Quembos\\Levels\\"}},
      {palmRes, 1, 0, 0, {"118 Lo-res\\a.bin"}},
      {palmRes, 1, 1, 0, {"118 Hi-res\\a.bin"}},
      // An uninstall never composes a resolution sub-folder.
      {palmRes, 0, 0, 0, {"106 a.bin"}},
      {palmRes, 0, 1, 0, {"106 a.bin"}},
      {"Source=sub\\a.bin\r\nTarget=PALM\r\n", 0, 0, 0, {"106 sub\\a.bin"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.code, run(c.keys, c.mode, c.resolution)) << c.keys;
    EXPECT_EQ(c.handed, handed()) << c.keys << " mode " << c.mode << " res " << c.resolution;
  }
}

// The key is found in any case, but its value is compared exactly: true in lower case switches the
// sub-folder on, TRUE and True do not. A key with an empty value also switches it on, while an
// absent key leaves it off.
TEST_F(Entry, ResolutionDependentValues) {
  struct R {
    const char *line;
    bool dependent;
  } values[] = {
      {"Resolution_Dependent=true\r\n", true}, {"Resolution_Dependent=\r\n", true},
      {"resolution_dependent=true\r\n", true}, {"Resolution_Dependent=TRUE\r\n", false},
      {"Resolution_Dependent=True\r\n", false}, {"Resolution_Dependent=yes\r\n", false},
      {"Resolution_Dependent=1\r\n", false},    {"Resolution_Dependent=false\r\n", false},
      {"", false},
  };
  for (const R &v : values) {
    EXPECT_EQ(0, run(std::string("Source=a.bin\r\nTarget=PALM\r\n") + v.line)) << v.line;
    EXPECT_EQ(Lines{v.dependent ? "118 Lo-res\\a.bin" : "118 a.bin"}, handed()) << v.line;
  }
}

TEST_F(Entry, TheFirstFailingFileStopsTheEntry) {
  fake::install();
  product.write("[E]\r\nSource=a.bin b.bin c.bin\r\nTarget=PALM\r\n");
  // The second #118 call fails, which is the one for b.bin. The fake logs a call before answering
  // it, so b.bin is still in the list, and c.bin must be missing from it.
  fake::failCall("InstAide #118", 2, -513);
  EXPECT_EQ(-513, processEntry(1, product.ini.c_str(), "E", 1001, 12, 0));
  EXPECT_EQ((Lines{"118 a.bin", "118 b.bin"}), handed());
  // The path of the file that failed must still be there after the entry has stopped.
  EXPECT_EQ(product.dir / "b.bin", lastSourcePath);

  fake::install();
  product.write("[E]\r\nSource=a.bin b.bin c.bin\r\nTarget=VFS\r\nFolder=L\r\n");
  fake::failCall("InstAide #123", 1, -504);
  EXPECT_EQ(-504, processEntry(1, product.ini.c_str(), "E", 1001, 12, 0));
  EXPECT_EQ((Lines{"123 L\\a.bin -> Quembos\\L"}), handed());
}

// Required values that do not fit their buffer would drop files silently.
TEST_F(Entry, RequiredValuesTooLongForTheirBuffer) {
  // Each "f.bin " has 6 characters, so the loop ends at 2731 names and 16386 characters. The
  // reader drops the last blank, and the 16385 left are still too many.
  std::string longList;
  while (longList.size() < 16384) longList += "f.bin ";
  EXPECT_EQ(101, run("Source=" + longList + "\r\nTarget=PALM\r\n"));
  EXPECT_TRUE(fake::state().log.empty());
  // Cut to 16383 characters, the list holds 2730 whole names (16380 characters) and "f.b", whose
  // last letter becomes x. That makes 2731 names, and all must arrive.
  std::string fits = longList.substr(0, 16383);
  fits.back() = 'x';
  EXPECT_EQ(0, run("Source=" + fits + "\r\nTarget=PALM\r\n"));
  EXPECT_EQ(2731u, handed().size());

  EXPECT_EQ(104, run("Source=a.bin\r\nTarget=VFS\r\nFolder=" + std::string(260, 'd') + "\r\n"));
  EXPECT_TRUE(fake::state().log.empty());
  EXPECT_EQ(0, run("Source=a.bin\r\nTarget=VFS\r\nFolder=" + std::string(150, 'd') + "\r\n"));
  // The final x keeps the reader from trimming the blanks. If the value were cut to its buffer, it
  // could pass for PALM followed by blanks, so it has to be refused as an unknown target.
  EXPECT_EQ(103, run("Source=a.bin\r\nTarget=PALM" + std::string(300, ' ') + "x\r\n"));
}

TEST_F(Entry, PathsThatWouldNotFitRefuseTheWholeEntry) {
  std::string name300(300, 'n');
  // The form in which a very long name is reported: its first 255 characters and three dots.
  std::string cut = std::string(255, 'n') + "...";
  std::string file60(60, 'f');
  // A folder that leaves ok.bin's source path at exactly 259 characters (product folder, "\",
  // folder, "\ok.bin"), and a name that makes the composed name 260: sized from the product
  // folder, since the tests' temporary folder lies wherever the programs were unpacked.
  ASSERT_LT(product.dir.path().size(), 200u) << product.dir.path();
  // The 8 is one backslash before the folder and the seven characters of "\ok.bin". With the
  // product folder below 200 characters, room is at least 52 and the subtraction cannot wrap.
  size_t room = 259 - product.dir.path().size() - 8;
  std::string folderFits(room, 'd');
  // With a product folder of 59 characters, room is 192 and this name has 67: 192 + 1 + 67 = 260,
  // one more than fits.
  std::string fileTooLong(259 - room, 'f');
  struct L {
    std::string keys;
    LONG mode;
    std::string problem;
  } cases[] = {
      // A file name longer than any path.
      {"Source=ok.bin " + name300 + "\r\nTarget=PALM\r\n", 1, cut},
      {"Source=ok.bin " + name300 + "\r\nTarget=PALM\r\n", 0, cut},
      // The composed name: folder, sub-folder and name together.
      {"Source=ok.bin " + fileTooLong + "\r\nTarget=VFS\r\nFolder=" + folderFits + "\r\n", 1,
       fileTooLong},
      // The destination folder: installPath (7), "\" and a folder of 252.
      {"Source=ok.bin\r\nTarget=VFS\r\nFolder=" + std::string(252, 'd') + "\r\n", 0, "ok.bin"},
      // An uninstall's deletion path, even before the user folder is known.
      {"Source=ok.bin " + file60 + "\r\nTarget=VFS\r\nFolder=" + std::string(170, 'd') + "\r\n", 0,
       file60},
  };
  // Apart from the row about the destination folder, ok.bin stands before the name that is too
  // long. The empty log therefore shows that the whole list is checked before the first file is
  // handed over.
  for (const L &c : cases) {
    EXPECT_EQ(108, run(c.keys, c.mode)) << c.keys.substr(0, 40);
    EXPECT_EQ(c.problem, problemName) << c.keys.substr(0, 40);
    EXPECT_TRUE(fake::state().log.empty()) << c.keys.substr(0, 40);
  }
}

TEST_F(Entry, SourcePathThatWouldNotFit) {
  // A configuration folder deep enough that folder, backslash and name exceed 259.
  std::string deep = product.dir.path() + "\\" + std::string(200 - product.dir.path().size(), 'p');
  std::string ini = deep + "\\Setup.ini";
  // The folder built above has 201 characters whatever the length of the product folder, so this
  // name gets 58: 201 + 1 + 58 = 260.
  std::string file(259 - deep.size(), 'f');  // one character too many with the backslash
  testenv::writeFile(ini, "[E]\r\nSource=ok.bin " + file + "\r\nTarget=PALM\r\n");
  fake::install();
  EXPECT_EQ(108, processEntry(1, ini.c_str(), "E", 1001, 12, 0));
  EXPECT_EQ(file, problemName);
  EXPECT_TRUE(fake::state().log.empty());
  // The uninstall forms no source path, so the same entry goes through.
  EXPECT_EQ(0, processEntry(0, ini.c_str(), "E", 1001, 12, 0));
  // One character less gives 201 + 1 + 57 = 259, the longest source path that is accepted.
  file.pop_back();
  testenv::writeFile(ini, "[E]\r\nSource=" + file + "\r\nTarget=PALM\r\n");
  fake::install();
  EXPECT_EQ(0, processEntry(1, ini.c_str(), "E", 1001, 12, 0));
  EXPECT_EQ(259u, textLength(lastSourcePath));
}

// Covers parent folders, drive letters, network paths, leading separators, wildcards and Windows
// device names, which stay reserved with an extension, as in com1.bin. In the rows with a bad file
// name it comes last, after a good one, so the empty log proves that the check runs over the whole
// list first.
TEST_F(Entry, NamesThatCouldEscapeAreRefusedBeforeAnyFileIsHandedOver) {
  struct N {
    const char *keys;
    const char *problem;
  } cases[] = {
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=..\r\n", ".."},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=..\\..\\x\r\n", "..\\..\\x"},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=C:\\Windows\r\n", "C:\\Windows"},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=\\\\server\\share\r\n", "\\\\server\\share"},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=/..\r\n", "/.."},
      {"Source=a.bin\r\nTarget=VFS\r\nFolder=NUL\r\n", "NUL"},
      {"Source=a.bin b.bin ..\\..\\evil.bin\r\nTarget=PALM\r\n", "..\\..\\evil.bin"},
      {"Source=a.bin C:\\evil.bin\r\nTarget=VFS\r\nFolder=\\\r\n", "C:\\evil.bin"},
      {"Source=a.bin \\evil.bin\r\nTarget=VFS\r\nFolder=L\r\n", "\\evil.bin"},
      {"Source=a.bin .. \r\nTarget=VFS\r\nFolder=L\r\n", ".."},
      {"Source=a.bin com1.bin\r\nTarget=VFS\r\nFolder=L\r\n", "com1.bin"},
      {"Source=a.bin a?.bin\r\nTarget=PALM\r\n", "a?.bin"},
  };
  for (const N &c : cases) {
    // An uninstall deletes queued copies by these same names, so it must refuse them just as an
    // install does.
    for (LONG mode : {1, 0}) {
      EXPECT_EQ(109, run(c.keys, mode)) << c.keys;
      EXPECT_STREQ(c.problem, problemName) << c.keys;
      EXPECT_TRUE(fake::state().log.empty()) << c.keys;
    }
  }
}

// run() does not clear the noted folders, so the count adds up over the calls. Levels adds one;
// the backslash, meaning the product folder itself, and the PALM entry add none, which leaves 1.
TEST_F(Entry, UninstallNotesTheFoldersOfVfsEntries) {
  run("Source=a.bin\r\nTarget=VFS\r\nFolder=Levels\r\n", 1);
  EXPECT_EQ(0, notedVfsFolderCount()) << "an install tidies nothing";
  run("Source=a.bin\r\nTarget=VFS\r\nFolder=Levels\r\n", 0);
  run("Source=a.bin\r\nTarget=VFS\r\nFolder=\\\r\n", 0);
  run("Source=a.bin\r\nTarget=PALM\r\n", 0);
  EXPECT_EQ(1, notedVfsFolderCount());
}

// The copies lie in three slot folders and all must go, although run() passes a single slot.
// Resolution_Dependent is set, yet the files are found without a Lo-res folder, because an
// uninstall leaves that part out.
TEST_F(Entry, VfsUninstallDeletesTheQueuedCopies) {
  const char *slots[] = {"Slot-Internal", "Slot-SD", "Slot-SD-2"};
  for (const char *slot : slots) {
    testenv::writeFile(user / "Tapwave Install\\" + slot + "\\Quembos\\Levels\\a.bin", "x");
    testenv::writeFile(user / "Tapwave Install\\" + slot + "\\Quembos\\b.bin", "x");
  }
  EXPECT_EQ(0, run("Source=a.bin\r\nTarget=VFS\r\nFolder=Levels\r\nResolution_Dependent=true\r\n", 0));
  EXPECT_EQ(0, run("Source=b.bin\r\nTarget=VFS\r\nFolder=\\\r\nResolution_Dependent=true\r\n", 0));
  // Both files are gone from each slot while the emptied folders remain: processEntry deletes
  // files and leaves the folders. Slot-SD-2 comes before Slot-SD because '-' sorts below the
  // backslash that ends the shorter name.
  EXPECT_EQ((Lines{"Tapwave Install\\", "Tapwave Install\\Slot-Internal\\",
                   "Tapwave Install\\Slot-Internal\\Quembos\\",
                   "Tapwave Install\\Slot-Internal\\Quembos\\Levels\\", "Tapwave Install\\Slot-SD-2\\",
                   "Tapwave Install\\Slot-SD-2\\Quembos\\", "Tapwave Install\\Slot-SD-2\\Quembos\\Levels\\",
                   "Tapwave Install\\Slot-SD\\", "Tapwave Install\\Slot-SD\\Quembos\\",
                   "Tapwave Install\\Slot-SD\\Quembos\\Levels\\"}),
            testenv::listTree(user.path()));
}

}  // namespace
