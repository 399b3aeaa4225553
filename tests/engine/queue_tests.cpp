// Queue operations against the in-process fake: exact calls, deletions and removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The limit is counted on the path that PathCombineA really joins: at a drive's root the
// folder already ends in its backslash, and no second one is counted.
TEST_F(Queue, SourcePathOf259CharactersIsQueuedAndOf260Refused) {
  struct Case {
    const char *ini, *folder;
  } cases[] = {{"D:\\Setup.ini", "D:\\"},
               {"C:\\Games\\Quembos\\Setup.ini", "C:\\Games\\Quembos\\"}};
  for (const Case &c : cases) {
    for (size_t length : {259u, 260u}) {
      SCOPED_TRACE(std::string(c.folder) + " " + std::to_string(length));
      std::string name(length - strlen(c.folder), 'n');
      fake::install();
      lastSourcePath[0] = '\0';
      problemName[0] = '\0';
      char joined[kPathSize];
      bool joins = joinSourcePath(joined, sizeof joined, c.ini, name.c_str());
      ResultCode code = queuePalmEntry(1, 1001, 13, c.ini, name.c_str());
      if (length == 259) {
        EXPECT_EQ(0, code);
        ASSERT_TRUE(joins);
        EXPECT_EQ(c.folder + name, lastSourcePath);
        EXPECT_STREQ(lastSourcePath, joined) << "the path counted is the path queued";
        std::string path = c.folder + name;
        EXPECT_EQ((Lines{"InstAide #103 (\"Alice\", \"" + path + "\") = 0"}),
                  fake::callsOf("InstAide"));
      } else {
        EXPECT_FALSE(joins);
        EXPECT_EQ(kPathTooLong, code);
        EXPECT_EQ(name, problemName);
        EXPECT_TRUE(fake::callsOf("InstAide").empty());
      }
    }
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
// deletion) leaves the file counted as done, so that the uninstall goes on; the first such
// copy of the run is remembered, and every copy that stays keeps the attributes it had.
TEST_F(Queue, VfsUninstallRemembersTheFirstCopyThatStays) {
  struct Case {
    const char *what;
    std::vector<int> locked;  // slot queue folders whose copy is held open
    DWORD attributes;         // of the held copies, before and after
  } cases[] = {
      {"a plain copy", {1}, 0},
      {"a read-only hidden copy", {1}, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {"two copies: the first is named", {1, 2}, FILE_ATTRIBUTE_READONLY},
  };
  const DWORD kLooked = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    forgetStayedCopy();
    plantInEverySlot("Quembos\\Levels\\a.bin");
    plantInEverySlot("Quembos\\Levels\\b.bin");
    std::vector<HANDLE> held;
    for (int slot : c.locked) {
      for (const char *name : {"a.bin", "b.bin"}) {
        std::string copy = user / kSlots[slot] + "\\Quembos\\Levels\\" + name;
        SetFileAttributesA(copy.c_str(), c.attributes ? c.attributes : FILE_ATTRIBUTE_NORMAL);
        held.push_back(CreateFileA(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(INVALID_HANDLE_VALUE, held.back());
      }
    }
    problemName[0] = '\0';
    EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "Levels\\a.bin", "Levels"));
    // A later file's copy that stays does not take the first one's place.
    EXPECT_EQ(0, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "Levels\\b.bin", "Levels"));
    const std::string first = user / kSlots[c.locked[0]] + "\\Quembos\\Levels\\a.bin";
    ASSERT_NE(nullptr, firstStayedCopy());
    EXPECT_EQ(first, firstStayedCopy());
    EXPECT_STREQ("", problemName) << "named only when the run ends";
    EXPECT_EQ(static_cast<int>(c.locked.size()), countInSlots("Quembos\\Levels\\a.bin"));
    EXPECT_EQ(static_cast<int>(c.locked.size()), countInSlots("Quembos\\Levels\\b.bin"));
    for (HANDLE h : held) CloseHandle(h);
    for (int slot : c.locked) {
      for (const char *name : {"a.bin", "b.bin"}) {
        std::string copy = user / kSlots[slot] + "\\Quembos\\Levels\\" + name;
        EXPECT_EQ(c.attributes, GetFileAttributesA(copy.c_str()) & kLooked) << copy;
        SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(copy.c_str());
      }
    }
  }
  forgetStayedCopy();
  EXPECT_EQ(nullptr, firstStayedCopy());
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

// A library writes its text into a buffer that starts all zero: the longest text that fits
// leaves the last byte zero, and one that reaches the last byte did not fit.
TEST_F(Queue, PalmUserNameAtTheEdgeOfItsBuffer) {
  const std::string longest(255, 'n');
  struct Case {
    const char *what;
    bool fills;
    LONG expected;
    Lines instAide;  // for an install to main memory, then for an uninstall's last call
  } cases[] = {
      {"255 characters in 256 bytes", false, 0,
       {"InstAide #103 (\"" + longest + "\", \"C:\\S\\a.bin\") = 0",
        "InstAide #106 (\"" + longest + "\", \"a.bin\") = 0"}},
      {"filled to the last byte", true, 106, {}},
  };
  for (const Case &c : cases) {
    Lines calls;
    for (LONG mode : {1, 0}) {
      fake::install();
      fake::state().userName = longest;
      fake::state().userNameFills = c.fills;
      EXPECT_EQ(c.expected, queuePalmEntry(mode, 1001, 13, "C:\\S\\G.ini", "a.bin"))
          << c.what << " mode " << mode;
      Lines made = fake::callsOf("InstAide #10");
      calls.insert(calls.end(), made.begin(), made.end());
    }
    EXPECT_EQ(c.instAide, calls) << c.what;
  }
}

TEST_F(Queue, UserNameAndFolderAtTheEdgeOfTheirBuffers) {
  const std::string name259(259, 'n');
  const std::string folder259 = user.path() + "\\" + std::string(259 - user.path().size() - 1, 'f');
  struct Case {
    const char *what;
    std::string name, folder;
    bool nameFills, folderFills;
    UserFolderRead expected;
    std::string had;       // the user folder read
    bool asksForFolder;    // #300 called, with the name
  } cases[] = {
      {"a 259-character name", name259, user.path(), false, false, kUserFolderHad, user.path(),
       true},
      {"a name that fills the buffer", name259, user.path(), true, false, kUserFolderNotHad, "",
       false},
      {"a 259-character folder", "Alice", folder259, false, false, kUserFolderHad, folder259, true},
      {"a folder that fills the buffer", "Alice", folder259, false, true, kUserFolderTooLong, "",
       true},
  };
  for (const Case &c : cases) {
    fake::install();
    fake::state().userName = c.name;
    fake::state().userFolder = c.folder;
    fake::state().userNameFills = c.nameFills;
    fake::state().userFolderFills = c.folderFills;
    char folder[kPathSize];
    EXPECT_EQ(c.expected, readUserFolder(1001, folder)) << c.what;
    EXPECT_EQ(c.had, folder) << c.what;
    EXPECT_EQ(c.asksForFolder ? Lines{"InstAide #300 (\"" + c.name + "\", buf, &260) = 0"} : Lines{},
              fake::callsOf("InstAide #300"))
        << c.what;
  }
}

// A user folder too long for its buffer is too long for every path below it: the uninstall
// stops with 108 naming the file, as for any path that does not fit, and deletes nothing.
TEST_F(Queue, VfsUninstallRefusesAUserFolderThatFillsItsBuffer) {
  plantInEverySlot("Quembos\\Levels\\a.bin");
  for (bool fills : {true, false}) {
    fake::install();
    // Filled with the folder's bytes repeated; unfilled, 259 characters.
    fake::state().userFolder = user.path() + "\\" + std::string(259 - user.path().size() - 1, 'f');
    fake::state().userFolderFills = fills;
    problemName[0] = '\0';
    EXPECT_EQ(108, queueVfsEntry(0, 1001, 12, "C:\\S\\G.ini", "Levels\\a.bin", "Levels"))
        << fills;
    EXPECT_STREQ("a.bin", problemName) << fills;
    EXPECT_EQ(3, countInSlots("Quembos\\Levels\\a.bin")) << fills;
  }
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

TEST_F(Tidy, KeepsAProductFolderThatHoldsAFileAndEveryParentOfInstallPath) {
  copyText(installPath, sizeof installPath, "Games\\Quembos");
  makeInEverySlot("Games\\Quembos");
  testenv::writeFile(user / kSlots[1] + "\\Games\\Quembos\\left.bin", "x");
  removeQueueFolders(1001, "/");
  EXPECT_EQ(1, dirsInSlots("Games\\Quembos"));
  EXPECT_EQ(3, dirsInSlots("Games"));
  EXPECT_EQ(3, dirsInSlots(""));
}

// With the installPath Games\P only P can go: the folders above it are not the product's (an
// empty one may have been there before, another product may share it), whatever separators
// InstallPath was written with. In each slot a different situation: only the product's
// folders below them; another product's file in the top folder; the product never queued
// there, an empty top folder of someone else's.
TEST_F(Tidy, KeepsTheFoldersAboveTheProductFolder) {
  struct Case {
    const char *installPath, *product;  // the product folder's own name
    Lines above;  // the folders above it, as listed
  } cases[] = {
      {"Tol\\Quembos", "Quembos", {"Tol\\"}},
      {"Tol/Quembos", "Quembos", {"Tol\\"}},
      {"Quembos\\\\Deep", "Deep", {"Quembos\\"}},
      {"\\Tol\\Quembos\\", "Quembos", {"Tol\\"}},
      {"/Tol//Quembos/", "Quembos", {"Tol\\"}},
      {"A\\B/C\\Quembos", "Quembos", {"A\\", "A\\B\\", "A\\B\\C\\"}},
      {"Tol.\\Quembos", "Quembos", {"Tol\\"}},  // Windows drops the trailing dot
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.installPath);
    testenv::removeTree(user / "Tapwave Install");
    forgetVfsFolders();
    noteVfsFolder("Levels");
    copyText(installPath, sizeof installPath, c.installPath);
    const std::string made = c.above.back() + c.product;
    const std::string top = c.above.front();
    testenv::makeDirs(user / kSlots[0] + "\\" + made + "\\Levels");
    testenv::makeDirs(user / kSlots[1] + "\\" + made);
    testenv::writeFile(user / kSlots[1] + "\\" + top + "other.prc", "x");
    testenv::makeDirs(user / kSlots[2] + "\\" + top);
    removeQueueFolders(1001, "/");
    EXPECT_EQ(c.above, testenv::listTree(user / kSlots[0]));
    Lines withOther = c.above;
    withOther.push_back(top + "other.prc");
    std::sort(withOther.begin(), withOther.end());
    EXPECT_EQ(withOther, testenv::listTree(user / kSlots[1]));
    EXPECT_EQ(Lines{top}, testenv::listTree(user / kSlots[2]));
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
