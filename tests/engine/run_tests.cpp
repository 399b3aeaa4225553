// The installation run over real configuration files, with the fake behind the libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/queue.h"
#include "engine/run.h"
#include "tests/engine/engine_fixture.h"

using Lines = std::vector<std::string>;

namespace {

// Sections Core, Levels, Background, Character, Extra, X1..X5: each a PALM entry whose one
// file is named after it, so the handed-over files show which entries ran.
std::string entries() {
  std::string s;
  // X3 is not in this list because it gets its own section below, with a target that makes it
  // fail.
  for (const char *name : {"Core", "Levels", "Background", "Character", "Extra", "X1", "X2",
                           "X4", "X5"}) {
    s += std::string("[") + name + "]\r\nSource=" + name + ".bin\r\nTarget=PALM\r\n";
  }
  // Target=Disk is neither PALM nor VFS, and a run that reaches X3 ends there with 103, so X3
  // serves as the entry that breaks a list in the middle.
  return s + "[X3]\r\nSource=x3.bin\r\nTarget=Disk\r\n";
}

// Each test gets its own product folder and user folder. Most tests call run() with the lines of
// the main section and then ask ran() and tidied() what that run did; tests that need other
// entries write their own file and call runInstallationFrom directly.
class Run : public ::testing::Test {
 protected:
  // Mode 1 installs and ends with 0 on success; mode 0 uninstalls and ends with 200. The fake is
  // installed anew first, so calls recorded by an earlier run in the same test do not count for
  // this one.
  LONG run(const std::string &main, LONG mode, LONG background = 1, LONG character = 1) {
    fake::install();
    fake::state().userFolder = user.path();
    product.write("[QuembosInstaller]\r\n" + main + "\r\n" + entries());
    return runInstallationFrom(product.ini.c_str(), mode, 1001, 12, 0, background, character);
  }
  // The entries handed over, by the files they handed over.
  Lines ran() {
    Lines out;
    for (const std::string &line : enginetest::handedOver(product.dir.path())) {
      // Each line is a three-digit call number, a blank and the file name. Dropping 4 characters
      // in front and 4 at the end turns the 12 characters of "118 Core.bin" into "Core".
      out.push_back(line.substr(4, line.size() - 8));
    }
    return out;
  }
  // #300 looks up the user's folder, which the tidying needs. Withdrawing a VFS file makes the
  // same call, so this answer only means something with entries(), which holds no VFS entry.
  bool tidied() { return !fake::callsOf("InstAide #300").empty(); }
  enginetest::Product product;
  testenv::TempDir user{"user"};
};

TEST_F(Run, MissingInstallPathOrFiles) {
  // Each of the two required values is tried absent, empty and as %%, which counts as missing too.
  const char *mains[] = {
      "Files=Core",
      "InstallPath=\r\nFiles=Core",
      "InstallPath=%%\r\nFiles=Core",
      "InstallPath=Quembos",
      "InstallPath=Quembos\r\nFiles=",
      "InstallPath=Quembos\r\nFiles=%%",
  };
  for (const char *main : mains) {
    for (LONG mode : {1, 0}) {
      EXPECT_EQ(100, run(main, mode)) << main;
      // The empty log shows that the run gave up before its first library call.
      EXPECT_TRUE(fake::state().log.empty()) << main;
    }
  }
  fake::install();
  // An empty path and a path that leads to no file both end with 100, just like a missing value.
  EXPECT_EQ(100, runInstallationFrom("", 1, 1001, 12, 0, 1, 1)) << "no configuration file";
  EXPECT_EQ(100, runInstallationFrom((product.dir / "none.ini").c_str(), 0, 1001, 12, 0, 1, 1));
  EXPECT_TRUE(fake::state().log.empty());
}

TEST_F(Run, RequiredValuesTooLongForTheirBuffer) {
  // 260 characters would be cut to 259 and the run would go on with a different value.
  std::string files = "Core";
  while (files.size() < 260) files += " Core";
  // The loop adds 5 characters at a time to "Core": 4 + 51 * 5 = 259 is still below 260, so it
  // adds once more and stops at 264.
  EXPECT_EQ(100, run("InstallPath=Quembos\r\nFiles=" + files, 1));
  EXPECT_TRUE(fake::state().log.empty());
  EXPECT_EQ(100, run("InstallPath=" + std::string(260, 'q') + "\r\nFiles=Core", 1));
  EXPECT_TRUE(fake::state().log.empty());
  // Cutting at 259 removes exactly the last " Core" and leaves 1 + 51 = 52 whole names. With the
  // closing NUL both values now fill 260 bytes, the longest that is accepted.
  files = files.substr(0, 259);
  EXPECT_EQ(0, run("InstallPath=" + std::string(259, 'q') + "\r\nFiles=" + files, 1));
  EXPECT_EQ(52u, ran().size());
}

TEST_F(Run, SkipsOnlyTheUnchosenComponentsOfAnInstall) {
  // A component is left out only by an install, only when its choice is 0, and only when Files
  // spells it exactly "Background" or "Character". Looking up a section ignores case, so
  // "background CHARACTER" escapes the skip and both entries run. A repeated name runs again, and
  // a list of blanks names nothing and succeeds.
  struct Case {
    LONG mode, background, character;
    const char *files;
    LONG code;
    Lines ran;
  } cases[] = {
      {1, 0, 0, "Background Character", 0, {}},
      {1, 1, 0, "Character Background", 0, {"Background"}},
      {1, 0, 1, "Character Background", 0, {"Character"}},
      {1, 0, 0, "background CHARACTER", 0, {"Background", "Character"}},
      {0, 0, 0, "Background Character", 200, {"Background", "Character"}},
      {1, 0, 1, "Core Background", 0, {"Core"}},
      {1, 1, 1, "Core \t  Levels\t\tExtra ", 0, {"Core", "Levels", "Extra"}},
      {1, 1, 1, "Core Core", 0, {"Core", "Core"}},
      {1, 1, 1, "core LEVELS", 0, {"Core", "Levels"}},
      {1, 1, 1, "\" \t \"", 0, {}},  // quoted, or the reader strips the blanks
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.code, run(std::string("InstallPath=Quembos\r\nFiles=") + c.files, c.mode,
                          c.background, c.character))
        << c.files;
    // The names compared come from each entry's Source line and not from Files, which is why
    // "core" in Files shows up here as "Core".
    EXPECT_EQ(c.ran, ran()) << c.files << " mode " << c.mode;
  }
}

TEST_F(Run, UninstallTidiesOnlyAfterEveryEntrySucceeded) {
  // The blank list counts as present, so no entry can fail and the uninstall goes straight on to
  // tidying.
  EXPECT_EQ(200, run("InstallPath=Quembos\r\nFiles=\" \t \"", 0));
  EXPECT_TRUE(tidied());
  EXPECT_EQ(200, run("InstallPath=Quembos\r\nFiles=Core", 0));
  EXPECT_TRUE(tidied());
  // The same entry installed makes no #300 call, so the tidying belongs to mode 0.
  EXPECT_EQ(0, run("InstallPath=Quembos\r\nFiles=Core", 1));
  EXPECT_FALSE(tidied());
}

TEST_F(Run, TheThirdOfFiveEntriesFailing) {
  for (LONG mode : {1, 0}) {
    // What X1 and X2 handed over is not taken back when X3 fails, and X4 and X5 are not reached.
    EXPECT_EQ(103, run("InstallPath=Quembos\r\nFiles=X1 X2 X3 X4 X5", mode));
    EXPECT_EQ((Lines{"X1", "X2"}), ran()) << mode;
    EXPECT_FALSE(tidied());
  }
  // A library failure ends the run the same way.
  fake::install();
  product.write("[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=X1 X2 X4 X5 Core\r\n" +
                entries());
  // The third #118 call belongs to X4, because X3 is not in this list and each entry holds one
  // file. The library's code comes back from the run unchanged.
  fake::failCall("InstAide #118", 3, -504);
  EXPECT_EQ(-504, runInstallationFrom(product.ini.c_str(), 1, 1001, 12, 0, 1, 1));
  // The fake records the call it makes fail, so X4 is listed while X5 and Core are not.
  EXPECT_EQ((Lines{"X1", "X2", "X4"}), ran());
  EXPECT_EQ(product.dir / "X4.bin", lastSourcePath);
}

TEST_F(Run, InstallPathIsCheckedAsSoonAsItIsRead) {
  // The refused forms are steps to a parent folder, a path with a drive, a character Windows
  // forbids in names, a device name, and a lone separator that names no folder.
  const char *refused[] = {"..", "..\\..", "C:\\Games", "Quembos\\..\\..", ".. ", "a|b", "CON",
                           "\\", "/"};
  for (const char *value : refused) {
    for (LONG mode : {1, 0}) {
      // Quoted, so that the reader keeps a trailing blank.
      EXPECT_EQ(109, run(std::string("InstallPath=\"") + value + "\"\r\nFiles=Core", mode))
          << value;
      // problemName holds the value just as it was read, including the trailing blank of ".. ".
      EXPECT_STREQ(value, problemName);
      EXPECT_TRUE(fake::state().log.empty()) << value;
    }
  }
  // Files is read after InstallPath has passed.
  EXPECT_EQ(109, run("InstallPath=..\r\nFiles=", 1));
  // 256 + 3 = 259 characters is the longest value that fits, so the parent step at its very end
  // must still be found.
  std::string longBad = std::string(259 - 3, 'q') + "\\..";
  EXPECT_EQ(109, run("InstallPath=" + longBad + "\r\nFiles=Core", 1));
  EXPECT_EQ(longBad, problemName);
  // One leading separator followed by folder names is accepted, and it stays in installPath.
  EXPECT_EQ(0, run("InstallPath=\\Games\\Quembos\r\nFiles=Core", 1));
  EXPECT_STREQ("\\Games\\Quembos", installPath);
}

TEST_F(Run, ATooLongFileNameIsNamedCut) {
  std::string name(400, 'n');
  fake::install();
  // The good name a.bin comes first in the list, yet the empty log below shows it is not handed
  // over: the long name is found before any library call.
  product.write("[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=E\r\n[E]\r\nSource=a.bin " +
                name + "\r\nTarget=PALM\r\n");
  EXPECT_EQ(108, runInstallationFrom(product.ini.c_str(), 1, 1001, 12, 0, 1, 1));
  // The name is cut to 255 characters and three dots mark the cut, 258 in all.
  EXPECT_EQ(std::string(255, 'n') + "...", problemName);
  EXPECT_TRUE(fake::state().log.empty());
}

TEST_F(Run, UninstallRemovesTheProductsSubFoldersThenTheProductFolder) {
  fake::install();
  fake::state().userFolder = user.path();
  product.write(
      "[QuembosInstaller]\r\nInstallPath=Games\\Quembos\r\nFiles=Core Levels Voices Root\r\n"
      "[Core]\r\nSource=c.bin\r\nTarget=PALM\r\n"
      "[Levels]\r\nSource=l.bin\r\nTarget=VFS\r\nFolder=Levels\r\n"
      "[Voices]\r\nSource=v.bin\r\nTarget=VFS\r\nFolder=Audio\\Voices\r\n"
      "[Root]\r\nSource=r.bin\r\nTarget=VFS\r\nFolder=\\\r\n");
  // The uninstall clears the queue folders of all three slots, although it is given one slot
  // number, so each slot starts with the same copies.
  for (const char *slot : {"Slot-Internal", "Slot-SD", "Slot-SD-2"}) {
    std::string base = user / "Tapwave Install\\" + slot + "\\Games\\Quembos\\";
    testenv::writeFile(base + "Levels\\l.bin", "x");
    testenv::writeFile(base + "Audio\\Voices\\v.bin", "x");
    testenv::writeFile(base + "r.bin", "x");
    testenv::makeDirs(base + "Audio\\Empty");  // not the product's: keeps Audio and Quembos
  }
  // Only Slot-Internal keeps the foreign Audio\Empty. In the other two slots Audio can become
  // empty, and Quembos after it.
  testenv::removeTree(user / "Tapwave Install\\Slot-SD\\Games\\Quembos\\Audio\\Empty");
  testenv::removeTree(user / "Tapwave Install\\Slot-SD-2\\Games\\Quembos\\Audio\\Empty");
  EXPECT_EQ(200, runInstallationFrom(product.ini.c_str(), 0, 1001, 12, 0, 0, 0));
  // Games stays in every slot: only the last folder of InstallPath counts as the product's.
  // Slot-SD-2 is listed before Slot-SD because '-' sorts before the backslash.
  EXPECT_EQ((Lines{"Tapwave Install\\", "Tapwave Install\\Slot-Internal\\",
                   "Tapwave Install\\Slot-Internal\\Games\\",
                   "Tapwave Install\\Slot-Internal\\Games\\Quembos\\",
                   "Tapwave Install\\Slot-Internal\\Games\\Quembos\\Audio\\",
                   "Tapwave Install\\Slot-Internal\\Games\\Quembos\\Audio\\Empty\\",
                   "Tapwave Install\\Slot-SD-2\\", "Tapwave Install\\Slot-SD-2\\Games\\",
                   "Tapwave Install\\Slot-SD\\", "Tapwave Install\\Slot-SD\\Games\\"}),
            testenv::listTree(user.path()));
}

// A copy that cannot be deleted (held open, not shared for deletion) does not stop the
// uninstall: every later entry is withdrawn and the folders tidied, and the run ends with 110
// naming that copy, unless a later entry ends it with a code of its own.
TEST_F(Run, UninstallGoesOnPastACopyThatStays) {
  // Levels stands first so that the held copy is met early, with a second file and further entries
  // still to come. Bad has a target that ends the run with 103.
  const std::string entriesText =
      "[Levels]\r\nSource=l1.bin l2.bin\r\nTarget=VFS\r\nFolder=Levels\r\n"
      "[Core]\r\nSource=c.bin\r\nTarget=PALM\r\n"
      "[Root]\r\nSource=r.bin\r\nTarget=VFS\r\nFolder=\\\r\n"
      "[Bad]\r\nSource=b.bin\r\nTarget=Disk\r\n";
  struct Case {
    const char *files;
    LONG code;
    bool tidied;
  } cases[] = {
      {"Levels Core Root", 110, true},
      {"Levels Core Root Bad", 103, false},
  };
  const std::string slotSd = user / "Tapwave Install\\Slot-SD\\Quembos\\";
  const std::string held = slotSd + "Levels\\l1.bin";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.files);
    fake::install();
    fake::state().userFolder = user.path();
    product.write(std::string("[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=") + c.files +
                  "\r\n" + entriesText);
    for (const char *slot : {"Slot-Internal", "Slot-SD", "Slot-SD-2"}) {
      std::string base = user / "Tapwave Install\\" + slot + "\\Quembos\\";
      testenv::writeFile(base + "Levels\\l1.bin", "x");
      testenv::writeFile(base + "Levels\\l2.bin", "x");
      testenv::writeFile(base + "r.bin", "x");
    }
    SetFileAttributesA(held.c_str(), FILE_ATTRIBUTE_READONLY);
    // Sharing for reading but not for deletion makes Windows refuse to delete the file while this
    // handle is open, so the handle must outlive the run.
    HANDLE open = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, open);
    // Cleared so that a name left by the case before cannot satisfy the check below.
    problemName[0] = '\0';
    EXPECT_EQ(c.code, runInstallationFrom(product.ini.c_str(), 0, 1001, 12, 0, 0, 0));
    CloseHandle(open);
    if (c.code == 110) EXPECT_EQ(held, problemName);
    EXPECT_EQ((Lines{"106 c.bin"}), enginetest::handedOver(product.dir.path()))
        << "the PALM entry after it was withdrawn";
    // l2.bin is absent here although it lay beside the held copy: the entry went on to its next
    // file.
    const Lines heldLeft = {"Tapwave Install\\Slot-SD\\", "Tapwave Install\\Slot-SD\\Quembos\\",
                            "Tapwave Install\\Slot-SD\\Quembos\\Levels\\",
                            "Tapwave Install\\Slot-SD\\Quembos\\Levels\\l1.bin"};
    Lines left = {"Tapwave Install\\", "Tapwave Install\\Slot-Internal\\",
                  "Tapwave Install\\Slot-SD-2\\"};
    if (!c.tidied) {
      // Ended by the later entry: the emptied folders are left as they are.
      left = {"Tapwave Install\\", "Tapwave Install\\Slot-Internal\\",
              "Tapwave Install\\Slot-Internal\\Quembos\\",
              "Tapwave Install\\Slot-Internal\\Quembos\\Levels\\",
              "Tapwave Install\\Slot-SD-2\\", "Tapwave Install\\Slot-SD-2\\Quembos\\",
              "Tapwave Install\\Slot-SD-2\\Quembos\\Levels\\"};
    }
    // The Slot-SD lines go last to match the sorted listing, where Slot-SD-2 comes first.
    left.insert(left.end(), heldLeft.begin(), heldLeft.end());
    EXPECT_EQ(left, testenv::listTree(user.path()));
    // The copy that stayed is as HotSync Manager left it, read-only.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY),
              GetFileAttributesA(held.c_str()) & FILE_ATTRIBUTE_READONLY);
    // Windows does not delete a read-only file, so the attribute must go before the tree can be
    // removed.
    SetFileAttributesA(held.c_str(), FILE_ATTRIBUTE_NORMAL);
    testenv::removeTree(user / "Tapwave Install");
  }
  // The next run starts afresh: nothing remembered from the last one.
  fake::install();
  // The folder holds no copies now, so a held copy still remembered would turn this 200 into 110.
  fake::state().userFolder = user.path();
  product.write("[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Levels Core Root\r\n" +
                entriesText);
  EXPECT_EQ(200, runInstallationFrom(product.ini.c_str(), 0, 1001, 12, 0, 0, 0));
}

// A user folder that fills its buffer leaves no room for any path below it: 108, as for a path
// that does not fit, naming the file; the copies stay queued and the run says so.
TEST_F(Run, UninstallStopsWhenTheUserFolderFillsItsBuffer) {
  fake::install();
  fake::state().userFolder = user.path();
  fake::state().userFolderFills = true;
  product.write("[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Core Levels\r\n"
                "[Core]\r\nSource=c.bin\r\nTarget=PALM\r\n"
                "[Levels]\r\nSource=l1.bin\r\nTarget=VFS\r\nFolder=Levels\r\n");
  EXPECT_EQ(108, runInstallationFrom(product.ini.c_str(), 0, 1001, 12, 0, 0, 0));
  EXPECT_STREQ("l1.bin", problemName);
  // The single #300 call is the one made for l1.bin; tidying would add a second.
  EXPECT_EQ(1u, fake::callsOf("InstAide #300").size()) << "no tidying after it";
}

TEST_F(Run, RunInstallationReadsTheFileBesideTheProgram) {
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string ini = program;
  // Dropping the 4 characters of ".exe" and adding ".ini" gives the name that runInstallation
  // derives for itself.
  ini = ini.substr(0, ini.size() - 4) + ".ini";
  testenv::writeFile(ini, "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=E\r\n"
                          "[E]\r\nSource=beside.bin\r\nTarget=PALM\r\n");
  fake::install();
  EXPECT_EQ(0, runInstallation(GetModuleHandleA(nullptr), 1, 1001, 12, 0, 0, 0));
  std::string folder = ini.substr(0, ini.find_last_of('\\'));
  EXPECT_EQ((Lines{"118 beside.bin"}), enginetest::handedOver(folder));
  // With the file gone the same call must end with 100, which shows that the first run really read
  // it.
  DeleteFileA(ini.c_str());
  fake::install();
  EXPECT_EQ(100, runInstallation(GetModuleHandleA(nullptr), 0, 1001, 12, 0, 0, 0));
}

}  // namespace
