// Queue operations against the in-process fake: exact calls, deletions and removals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/queue.h"
#include "engine/text.h"
#include "engine/tidy.h"
#include "tests/engine/fake_hotsync.h"
#include "tests/support/testenv.h"

using Lines = std::vector<std::string>;

namespace {

const char *const kSlots[] = {"Tapwave Install\\Slot-Internal", "Tapwave Install\\Slot-SD",
                              "Tapwave Install\\Slot-SD-2"};

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::install();
    fake::state().userFolder = user.path();
    copyText(installPath, sizeof installPath, "Quembos");
    lastSourcePath[0] = '\0';
  }
  // A file planted in every slot queue folder at the relative path.
  void plantInEverySlot(const std::string &relative) {
    for (const char *slot : kSlots) testenv::writeFile(user / slot + "\\" + relative, "x");
  }
  int countInSlots(const std::string &relative) {
    int n = 0;
    for (const char *slot : kSlots) n += testenv::fileExists(user / slot + "\\" + relative);
    return n;
  }
  testenv::TempDir user{"user"};
};

TEST_F(Queue, SourcePathJoinsTheConfigurationFolderAndTheName) {
  struct Case {
    const char *ini, *name, *path;
  } cases[] = {
      {"C:\\Setup\\Game.ini", "Levels\\Lo-res\\a.bin", "C:\\Setup\\Levels\\Lo-res\\a.bin"},
      {"C:\\Setup\\Game.ini", "a.bin", "C:\\Setup\\a.bin"},
      {"C:\\Game.ini", "a.bin", "C:\\a.bin"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lastSourcePath, sourcePathFor(c.ini, c.name));
    EXPECT_STREQ(c.path, lastSourcePath) << c.name;
  }
}

TEST_F(Queue, PalmInstallToMainMemoryWhenTheSlotIsTheInternalOne) {
  EXPECT_EQ(0, queuePalmEntry(1, 1001, 13, "C:\\Setup\\Game.ini", "a.bin"));
  EXPECT_EQ((Lines{"UserData #151 (1001, list, &16) = 0", "UserData #103 (1001, buf, &256) = 5",
                   "InstAide #103 (\"Alice\", \"C:\\Setup\\a.bin\") = 0"}),
            fake::state().log);
}

TEST_F(Queue, PalmInstallToASlotPassesSlotRefUnchanged) {
  for (DWORD slotRef : {11ul, 12ul, 0xfffffffful}) {
    fake::install();
    EXPECT_EQ(0, queuePalmEntry(1, 1001, slotRef, "C:\\Setup\\Game.ini", "Lo-res\\a.bin"));
    EXPECT_EQ((Lines{"InstAide #118 (1001, " + std::to_string(slotRef) +
                     ", \"C:\\Setup\\Lo-res\\a.bin\") = 0"}),
              fake::callsOf("InstAide"));
    EXPECT_STREQ("C:\\Setup\\Lo-res\\a.bin", lastSourcePath);
  }
}

TEST_F(Queue, PalmMainMemoryDecidedByEqualityAlone) {
  fake::state().slots[2] = 0;
  EXPECT_EQ(0, queuePalmEntry(1, 1001, 0, "C:\\S\\G.ini", "a.bin"));
  EXPECT_EQ((Lines{"InstAide #103 (\"Alice\", \"C:\\S\\a.bin\") = 0"}), fake::callsOf("InstAide"));
}

TEST_F(Queue, PalmInstallResultGoesBack) {
  fake::failCall("InstAide #118", 1, -512);
  EXPECT_EQ(-512, queuePalmEntry(1, 1001, 11, "C:\\S\\G.ini", "a.bin"));
  fake::failCall("InstAide #103", 1, -504);
  EXPECT_EQ(-504, queuePalmEntry(1, 1001, 13, "C:\\S\\G.ini", "b.bin"));
  EXPECT_STREQ("C:\\S\\b.bin", lastSourcePath);
}

TEST_F(Queue, PalmUninstallWithdrawsFromAllSixteenSlotsThenMainMemory) {
  fake::failCall("InstAide #119", 0, -1);
  fake::failCall("InstAide #106", 0, -1);
  EXPECT_EQ(0, queuePalmEntry(0, 1001, 12, "C:\\S\\G.ini", "a.bin"));
  Lines expected = {"UserData #151 (1001, list, &16) = 0", "UserData #103 (1001, buf, &256) = 5"};
  const DWORD slots[16] = {11, 12, 13};
  for (DWORD slot : slots) {
    expected.push_back("InstAide #119 (1001, " + std::to_string(slot) + ", \"a.bin\") = -1");
  }
  expected.push_back("InstAide #106 (\"Alice\", \"a.bin\") = -1");
  EXPECT_EQ(expected, fake::state().log);
}

TEST_F(Queue, PalmStopsBeforeAnyInstAideCallWhenUserDataFails) {
  struct Case {
    const char *op;
    LONG result;
    LONG expected;
  } cases[] = {
      {"UserData #151", 7, 7},
      {"UserData #151", -1, -1},
      {"UserData #103", -3, -3},
      {"UserData #103", 0, 106},  // a name that cannot be had is an error, not a file done
  };
  for (const Case &c : cases) {
    for (LONG mode : {1, 0}) {
      fake::install();
      fake::failCall(c.op, 0, c.result);
      EXPECT_EQ(c.expected, queuePalmEntry(mode, 1001, 11, "C:\\S\\G.ini", "a.bin"))
          << c.op << " " << c.result << " mode " << mode;
      EXPECT_TRUE(fake::callsOf("InstAide").empty()) << c.op << " " << c.result;
    }
  }
  // A name that fills the buffer without its terminator cannot be had either: cut to fit, it
  // would queue for, or withdraw from, a user of the shorter name.
  for (LONG mode : {1, 0}) {
    fake::install();
    fake::state().userNameFills = true;
    EXPECT_EQ(106, queuePalmEntry(mode, 1001, 11, "C:\\S\\G.ini", "a.bin")) << "mode " << mode;
    EXPECT_TRUE(fake::callsOf("InstAide").empty()) << "mode " << mode;
  }
}

TEST_F(Queue, VfsInstallDestinationFolders) {
  struct Case {
    const char *installPath, *folder, *dest;
  } cases[] = {
      {"Quembos", "\\", "Quembos"},
      {"Quembos", "Levels", "Quembos\\Levels"},
      {"Quembos", "/", "Quembos\\/"},
      {"Games\\Quembos", "Voices\\Hi", "Games\\Quembos\\Voices\\Hi"},
  };
  for (const Case &c : cases) {
    fake::install();
    copyText(installPath, sizeof installPath, c.installPath);
    EXPECT_EQ(0, queueVfsEntry(1, 1001, 12, "C:\\S\\G.ini", "Levels\\Lo-res\\a.bin", c.folder));
    EXPECT_EQ((Lines{std::string("InstAide #123 (1001, 12, \"C:\\S\\Levels\\Lo-res\\a.bin\", \"") +
                     c.dest + "\", 0x54576369) = 0"}),
              fake::state().log)
        << c.folder;
  }
  fake::install();
  fake::failCall("InstAide #123", 1, -513);
  EXPECT_EQ(-513, queueVfsEntry(1, 1001, 12, "C:\\S\\G.ini", "x.bin", "\\"));
  EXPECT_STREQ("C:\\S\\x.bin", lastSourcePath);
}

TEST_F(Queue, VfsUninstallDeletesTheCopyInEverySlotQueueFolder) {
  plantInEverySlot("Quembos\\a.bin");
  plantInEverySlot("Quembos\\b.bin");
  EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "a.bin", "\\"));
  EXPECT_EQ(0, countInSlots("Quembos\\a.bin"));
  EXPECT_EQ(3, countInSlots("Quembos\\b.bin"));
  EXPECT_EQ((Lines{"UserData #103 (1001, buf, &260) = 5",
                   "InstAide #300 (\"Alice\", buf, &260) = 0"}),
            fake::state().log);
  // Nothing to delete is no failure.
  EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "a.bin", "\\"));
}

TEST_F(Queue, VfsUninstallWithAFolderDeletesWhereTheCopyWasQueued) {
  // #123 put it at {slot}\{installPath}\{folder}\{file}; the folder is not doubled.
  plantInEverySlot("Quembos\\Levels\\a.bin");
  plantInEverySlot("Quembos\\Levels\\Levels\\a.bin");
  plantInEverySlot("Quembos\\Voices\\Hi\\v.bin");
  EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "Levels\\a.bin", "Levels"));
  EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "Voices\\Hi\\sub\\v.bin", "Voices\\Hi"));
  EXPECT_EQ(0, countInSlots("Quembos\\Levels\\a.bin"));
  EXPECT_EQ(0, countInSlots("Quembos\\Voices\\Hi\\v.bin"));
  EXPECT_EQ(3, countInSlots("Quembos\\Levels\\Levels\\a.bin"));
}

// Copies queued from read-only media keep the attribute, which DeleteFileA refuses.
TEST_F(Queue, VfsUninstallDeletesReadOnlyCopies) {
  plantInEverySlot("Quembos\\a.bin");
  SetFileAttributesA((user / kSlots[0] + "\\Quembos\\a.bin").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA((user / kSlots[2] + "\\Quembos\\a.bin").c_str(),
                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_FALSE(DeleteFileA((user / kSlots[0] + "\\Quembos\\a.bin").c_str()));
  EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "a.bin", "\\"));
  EXPECT_EQ(0, countInSlots("Quembos\\a.bin"));
}

// A copy that is still there after its deletion (here: open elsewhere, not shared for
// deletion) ends the uninstall with 110 naming it, once the file's other copies are gone.
TEST_F(Queue, VfsUninstallEndsWith110WhenACopyStays) {
  struct Case {
    const char *what;
    std::vector<int> locked;  // slot queue folders whose copy is held open
    DWORD attributes;         // of the held copies
    DWORD attributesAfter;    // of these two, afterwards: only the read-only one cleared
  } cases[] = {
      {"a plain copy", {1}, FILE_ATTRIBUTE_NORMAL, 0},
      {"a read-only hidden copy", {1}, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN,
       FILE_ATTRIBUTE_HIDDEN},
      {"two copies: the first is named", {1, 2}, FILE_ATTRIBUTE_READONLY, 0},
  };
  const DWORD kLooked = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    plantInEverySlot("Quembos\\Levels\\a.bin");
    std::vector<HANDLE> held;
    for (int slot : c.locked) {
      std::string copy = user / kSlots[slot] + "\\Quembos\\Levels\\a.bin";
      SetFileAttributesA(copy.c_str(), c.attributes);
      held.push_back(CreateFileA(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
      ASSERT_NE(INVALID_HANDLE_VALUE, held.back());
    }
    problemName[0] = '\0';
    EXPECT_EQ(110, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "Levels\\a.bin", "Levels"));
    EXPECT_EQ(user / kSlots[c.locked[0]] + "\\Quembos\\Levels\\a.bin", problemName);
    EXPECT_EQ(static_cast<int>(c.locked.size()), countInSlots("Quembos\\Levels\\a.bin"));
    for (size_t i = 0; i < held.size(); ++i) {
      std::string copy = user / kSlots[c.locked[i]] + "\\Quembos\\Levels\\a.bin";
      EXPECT_EQ(c.attributesAfter, GetFileAttributesA(copy.c_str()) & kLooked) << copy;
      CloseHandle(held[i]);
      SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(copy.c_str());
    }
  }
}

// What lies at a copy's path but is no file is not the product's copy: no failure.
TEST_F(Queue, VfsUninstallPassesOverAFolderOfTheCopysName) {
  for (const char *slot : kSlots) testenv::makeDirs(user / slot + "\\Quembos\\a.bin");
  EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "a.bin", "\\"));
  for (const char *slot : kSlots) EXPECT_TRUE(testenv::dirExists(user / slot + "\\Quembos\\a.bin"));
}

// The user name or folder could not be had: whatever path would be built then, nothing goes.
TEST_F(Queue, VfsUninstallDeletesNothingWithoutTheUserFolder) {
  struct Case {
    const char *what;
    void (*arrange)();
  } cases[] = {
      {"#103 fails", [] { fake::failCall("UserData #103", 0, -2); }},
      {"#103 returns 0", [] { fake::failCall("UserData #103", 0, 0); }},
      {"#103 writes an empty name",
       [] {
         fake::state().userNameOverride = true;
         fake::state().userNameWritten = "";
         fake::state().userNameResult = 5;
       }},
      // Cut to fit, such a name could be another user's; such a folder another folder.
      {"#103 fills the buffer without a terminator", [] { fake::state().userNameFills = true; }},
      {"#300 fails", [] { fake::failCall("InstAide #300", 0, -1); }},
      {"#300 writes an empty folder", [] { fake::state().userFolder = ""; }},
      {"#300 fills the buffer without a terminator",
       [] { fake::state().userFolderFills = true; }},
  };
  // An empty user folder would make the path drive-relative: plant copies there too.
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  testenv::TempDir here("cwd");
  SetCurrentDirectoryA(here.path().c_str());
  std::string root = here.path().substr(0, 2);
  std::string product = "QuembosEngineTest" + std::to_string(GetCurrentProcessId());
  copyText(installPath, sizeof installPath, product.c_str());
  // The folders at the drive's root that the plants make go again afterwards, deepest first.
  std::vector<std::string> made;
  for (const std::string &folder : {std::string("\\Tapwave Install"), std::string("\\") + kSlots[0],
                                    std::string("\\") + kSlots[1], std::string("\\") + kSlots[2]})
    if (!testenv::dirExists(root + folder)) made.insert(made.begin(), root + folder);
  for (const char *slot : kSlots) {
    testenv::writeFile(root + "\\" + slot + "\\" + product + "\\a.bin", "x");
  }
  plantInEverySlot(product + "\\a.bin");
  for (const Case &c : cases) {
    fake::install();
    fake::state().userFolder = user.path();
    c.arrange();
    EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "a.bin", "\\")) << c.what;
    EXPECT_EQ(3, countInSlots(product + "\\a.bin")) << c.what;
    for (const char *slot : kSlots) {
      EXPECT_TRUE(testenv::fileExists(root + "\\" + slot + "\\" + product + "\\a.bin")) << c.what;
    }
  }
  for (const char *slot : kSlots) testenv::removeTree(root + "\\" + slot + "\\" + product);
  for (const std::string &folder : made) RemoveDirectoryA(folder.c_str());
  for (const std::string &folder : made) EXPECT_FALSE(testenv::dirExists(folder)) << "left behind";
  SetCurrentDirectoryA(cwd);
}

TEST_F(Queue, VfsUninstallRefusesBeforeTheFirstDeletionWhenAPathWouldNotFit) {
  // Sized so that the Slot-SD path has 258 characters and the Slot-Internal one 264.
  std::string file(258 - user.path().size() - 1 - 23 - 1 - 7 - 1, 'f');
  EXPECT_EQ(258u, (user / kSlots[1]).size() + 1 + 7 + 1 + file.size());
  testenv::makeDirs(user / kSlots[1] + "\\Quembos");
  testenv::writeFile(user / kSlots[1] + "\\Quembos\\" + file, "x");
  ASSERT_TRUE(testenv::fileExists(user / kSlots[1] + "\\Quembos\\" + file));
  EXPECT_EQ(108, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", file.c_str(), "\\"));
  EXPECT_EQ(file, problemName);
  EXPECT_TRUE(testenv::fileExists(user / kSlots[1] + "\\Quembos\\" + file));
  // With a folder, the message names the file as listed.
  EXPECT_EQ(108, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", ("L\\" + file).c_str(), "L"));
  EXPECT_EQ(file, problemName);
}

TEST_F(Queue, VfsRefusesADestinationFolderThatWouldNotFit) {
  copyText(installPath, sizeof installPath, std::string(200, 'p').c_str());
  std::string folder(60, 'd');
  EXPECT_EQ(108, queueVfsEntry(1, 1001, 12, "C:\\S\\G.ini", "a.bin", folder.c_str()));
  EXPECT_EQ(108, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "a.bin", folder.c_str()));
  EXPECT_TRUE(fake::state().log.empty());
  EXPECT_STREQ("a.bin", problemName);
}

class Tidy : public Queue {
 protected:
  void SetUp() override {
    Queue::SetUp();
    forgetVfsFolders();
  }
  void makeInEverySlot(const std::string &relative) {
    for (const char *slot : kSlots) testenv::makeDirs(user / slot + "\\" + relative);
  }
  int dirsInSlots(const std::string &relative) {
    int n = 0;
    for (const char *slot : kSlots) n += testenv::dirExists(user / slot + "\\" + relative);
    return n;
  }
};

TEST_F(Tidy, RemovesTheEmptyProductFolderOnly) {
  makeInEverySlot("Quembos");
  makeInEverySlot("Other");
  removeQueueFolders(1001, "/");
  EXPECT_EQ(0, dirsInSlots("Quembos"));
  EXPECT_EQ(3, dirsInSlots("Other"));
  EXPECT_EQ(3, dirsInSlots(""));
  EXPECT_EQ((Lines{"UserData #103 (1001, buf, &260) = 5",
                   "InstAide #300 (\"Alice\", buf, &260) = 0"}),
            fake::state().log);
}

TEST_F(Tidy, KeepsAProductFolderThatHoldsAFileAndTheFoldersAboveIt) {
  copyText(installPath, sizeof installPath, "Games\\Quembos");
  makeInEverySlot("Games\\Quembos");
  testenv::writeFile(user / kSlots[1] + "\\Games\\Quembos\\left.bin", "x");
  removeQueueFolders(1001, "/");
  EXPECT_EQ(1, dirsInSlots("Games\\Quembos"));
  EXPECT_EQ(1, dirsInSlots("Games"));
  EXPECT_EQ(3, dirsInSlots(""));
}

// The folders between the product folder and the slot queue folder were made by the install
// and go with it, whatever separators InstallPath was written with. In each slot a different
// situation: only the product's folders (all go); another product's file in the top folder
// (it stays, the rest goes); the product never queued there, an empty top folder of someone
// else's (it stays: a product folder that was not there says nothing about its parents).
TEST_F(Tidy, RemovesTheEmptyFoldersAboveTheProductFolder) {
  struct Case {
    const char *installPath, *made, *top;
  } cases[] = {
      {"Tol\\Quembos", "Tol\\Quembos", "Tol"},
      {"Tol/Quembos", "Tol\\Quembos", "Tol"},
      {"Quembos\\\\Deep", "Quembos\\Deep", "Quembos"},
      {"\\Tol\\Quembos\\", "Tol\\Quembos", "Tol"},
      {"/Tol//Quembos/", "Tol\\Quembos", "Tol"},
      {"A\\B/C\\Quembos", "A\\B\\C\\Quembos", "A"},
      {"Tol.\\Quembos", "Tol\\Quembos", "Tol"},  // Windows drops the trailing dot
  };
  for (const Case &c : cases) {
    testenv::removeTree(user / "Tapwave Install");
    forgetVfsFolders();
    noteVfsFolder("Levels");
    copyText(installPath, sizeof installPath, c.installPath);
    const std::string made = std::string(c.made);
    testenv::makeDirs(user / kSlots[0] + "\\" + made + "\\Levels");
    testenv::makeDirs(user / kSlots[1] + "\\" + made);
    testenv::writeFile(user / kSlots[1] + "\\" + c.top + "\\other.prc", "x");
    testenv::makeDirs(user / kSlots[2] + "\\" + c.top);
    removeQueueFolders(1001, "/");
    EXPECT_EQ(Lines{}, testenv::listTree(user / kSlots[0])) << c.installPath;
    EXPECT_EQ((Lines{std::string(c.top) + "\\", std::string(c.top) + "\\other.prc"}),
              testenv::listTree(user / kSlots[1]))
        << c.installPath;
    EXPECT_EQ(Lines{std::string(c.top) + "\\"}, testenv::listTree(user / kSlots[2]))
        << c.installPath;
    EXPECT_EQ(3, dirsInSlots("")) << c.installPath;
  }
}

TEST_F(Tidy, RemovesTheEntriesSubFoldersDeepestFirst) {
  noteVfsFolder("Levels");
  noteVfsFolder("Voices\\Hi\\Deep");
  noteVfsFolder("Voices/Lo");
  noteVfsFolder("\\");
  noteVfsFolder("/");
  noteVfsFolder("levels");  // the same folder on a file system that ignores case
  EXPECT_EQ(3, notedVfsFolderCount());
  makeInEverySlot("Quembos\\Levels");
  makeInEverySlot("Quembos\\Voices\\Hi\\Deep");
  makeInEverySlot("Quembos\\Voices\\Lo");
  removeQueueFolders(1001, "/");
  EXPECT_EQ(0, dirsInSlots("Quembos"));
  EXPECT_EQ(3, dirsInSlots(""));
}

TEST_F(Tidy, LeavesEveryFolderOnTheWayToAFileThatStays) {
  noteVfsFolder("Voices\\Hi");
  noteVfsFolder("Levels");
  makeInEverySlot("Quembos\\Voices\\Hi");
  makeInEverySlot("Quembos\\Levels");
  testenv::writeFile(user / kSlots[0] + "\\Quembos\\Voices\\Hi\\stray.bin", "x");
  removeQueueFolders(1001, "/");
  EXPECT_TRUE(testenv::fileExists(user / kSlots[0] + "\\Quembos\\Voices\\Hi\\stray.bin"));
  EXPECT_EQ(1, dirsInSlots("Quembos"));
  EXPECT_EQ(0, dirsInSlots("Quembos\\Levels"));
}

TEST_F(Tidy, AFullTableLeavesTheRestUntidiedAndNothingWorse) {
  for (int i = 0; i < kTidyFolderLimit + 1; ++i) {
    std::string folder = "F" + std::to_string(i);
    noteVfsFolder(folder.c_str());
    makeInEverySlot("Quembos\\" + folder);
  }
  EXPECT_EQ(kTidyFolderLimit, notedVfsFolderCount());
  removeQueueFolders(1001, "/");
  EXPECT_EQ(0, dirsInSlots("Quembos\\F0"));
  EXPECT_EQ(0, dirsInSlots("Quembos\\F63"));
  EXPECT_EQ(3, dirsInSlots("Quembos\\F64"));
  EXPECT_EQ(3, dirsInSlots("Quembos"));
}

TEST_F(Tidy, RemovesNothingWithoutTheUserFolder) {
  noteVfsFolder("Levels");
  makeInEverySlot("Quembos\\Levels");
  for (int failing = 0; failing < 2; ++failing) {
    fake::install();
    fake::state().userFolder = user.path();
    if (failing == 0) fake::failCall("UserData #103", 0, 0);
    else fake::state().userFolder = "";
    removeQueueFolders(1001, "/");
    EXPECT_EQ(3, dirsInSlots("Quembos\\Levels")) << failing;
  }
}

}  // namespace
