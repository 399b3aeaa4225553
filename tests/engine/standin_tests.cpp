// Whole runs through the stand-in HotSync libraries, with real queue folders and files.
//
// A library once loaded stays loaded, and the stand-ins read their state file once, so this
// program uses one HotSync folder for all of its tests and empties its queues between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/queue.h"
#include "engine/run.h"
#include "hotsync/hotsync.h"
#include "startup/startup.h"
#include "tests/support/testenv.h"

using Lines = std::vector<std::string>;

namespace {

// A pointer, because the folder is only made when the environment is set up, not during static
// initialisation. The fixture's user() and log() read it, so they work only after that.
testenv::TempDir *g_hotsync;
HMODULE g_libraries[2];

// GoogleTest runs SetUp once before the first test and TearDown once after the last, which gives
// the libraries and their state file the life of the whole program.
class HotSyncFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    g_hotsync = new testenv::TempDir("hotsync");
    for (const char *dll : {"InstAide.dll", "UserData.dll"}) {
      ASSERT_TRUE(testenv::copyFileTo(testenv::binDir() + "\\" + dll, *g_hotsync / dll)) << dll;
    }
    // The state file must be in place before the libraries load. Alice's three slots map to queue
    // folders in the tests below: 11 to Slot-SD, 12 to Slot-SD-2 and 13 to Slot-Internal, whose
    // PALM files go to main memory.
    testenv::writeFile(*g_hotsync / "HotSync.ini",
                       "[Users]\r\nCount=1\r\n[User0]\r\nName=Alice\r\nId=1001\r\n"
                       "Folder=Alice\r\nSlots=11 12 13\r\n");
    g_libraries[0] = loadHotSyncLibrary(g_hotsync->path().c_str(), "InstAide.dll");
    g_libraries[1] = loadHotSyncLibrary(g_hotsync->path().c_str(), "UserData.dll");
    ASSERT_TRUE(g_libraries[0] && g_libraries[1]);
  }
  void TearDown() override {
    // The engine lets go of the libraries first, then the handles held here are freed, and the
    // folder goes last, since Windows does not delete the file of a loaded DLL.
    hotsyncReset();
    for (HMODULE module : g_libraries) FreeLibrary(module);
    delete g_hotsync;
  }
};

// The initialiser registers the environment before main starts the tests. GoogleTest owns the
// object from then on, so nothing here deletes it.
const ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new HotSyncFolder);

std::string number(DWORD v) {
  char text[32];
  // Writes decimal and hexadecimal as the call log does: 1001 becomes "1001 0x3e9".
  snprintf(text, sizeof text, "%lu 0x%lx", static_cast<unsigned long>(v), static_cast<unsigned long>(v));
  return text;
}
std::string result(LONG v) {
  char text[32];
  // The hexadecimal half shows the 32-bit pattern of a negative code: -506 becomes " = -506
  // 0xfffffe06".
  snprintf(text, sizeof text, " = %ld 0x%lx", static_cast<long>(v), static_cast<unsigned long>(v));
  return text;
}
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// Folder names both the subfolder beside Setup.ini that holds the sources and the one below
// InstallPath that receives them; a lone backslash means no subfolder. Resolution_Dependent adds
// Lo-res or Hi-res to the source path only, so both variants arrive under the same destination.
const char kWorkedExample[] =
    "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Core Levels Background Character\r\n"
    "[QuemboInstaller]\r\nAppName=Quembos\r\n"
    "[Core]\r\nSource=core1.bin core2.bin\r\nTarget=PALM\r\n"
    "[Levels]\r\nSource=level1.bin level2.bin\r\nTarget=VFS\r\nFolder=Levels\r\n"
    "Resolution_Dependent=true\r\n"
    "[Background]\r\nSource=music.bin\r\nTarget=VFS\r\nFolder=\\\r\n"
    "[Character]\r\nSource=voices.bin\r\nTarget=VFS\r\nFolder=Voices\r\n";

class Standins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The queues and the log are emptied for each test, since the loaded libraries and their
    // folder are shared. A queue left over would make the next install fail with -512.
    hotsyncReset();
    testenv::removeTree(user());
    DeleteFileA(log().c_str());
    lastSourcePath[0] = '\0';
    for (const char *file : {"core1.bin", "core2.bin", "music.bin", "Voices\\voices.bin",
                             "Levels\\Lo-res\\level1.bin", "Levels\\Lo-res\\level2.bin",
                             "Levels\\Hi-res\\level1.bin", "Levels\\Hi-res\\level2.bin"}) {
      // Each file's content is its own relative path, so a queued copy tells which source it came
      // from, Lo-res or Hi-res.
      testenv::writeFile(product / file, std::string("content of ") + file);
    }
    testenv::writeFile(ini, kWorkedExample);
  }
  static std::string user() { return *g_hotsync / "Alice"; }
  static std::string log() { return *g_hotsync / "calls.log"; }
  // Returns the calls logged since the last time and deletes the log, so each comparison sees only
  // the runs after the previous one.
  Lines calls() {
    Lines out;
    std::string text = testenv::readFile(log());
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      out.push_back(text.substr(pos, end - pos));
      pos = end + 2;
    }
    DeleteFileA(log().c_str());
    return out;
  }
  // Resolution 0 picks the Lo-res sources and 1 the Hi-res ones.
  LONG run(LONG mode, DWORD slotRef, LONG resolution = 0, LONG background = 1,
           LONG character = 1) {
    return runInstallationFrom(ini.c_str(), mode, 1001, slotRef, resolution, background,
                               character);
  }
  std::string src(const std::string &file) { return quoted(product / file); }
  // The calls of one PALM install: slot list, user name, then #118 or #103.
  void palmInstall(Lines &out, DWORD slot, const std::string &file, bool mainMemory) {
    out.push_back("UserData #151 (" + number(1001) + ", list, &" + number(16) + ")" + result(0));
    out.push_back("UserData #103 (" + number(1001) + ", buf, &" + number(256) + ")" + result(5));
    if (mainMemory) {
      out.push_back("InstAide #103 (\"Alice\", " + src(file) + ")" + result(0));
    } else {
      out.push_back("InstAide #118 (" + number(1001) + ", " + number(slot) + ", " + src(file) +
                    ")" + result(0));
    }
  }
  // A VFS file takes a single call, with no slot list or name lookup before it. The destination is
  // a folder without the file name.
  void vfsInstall(Lines &out, DWORD slot, const std::string &file, const std::string &dest) {
    out.push_back("InstAide #123 (" + number(1001) + ", " + number(slot) + ", " + src(file) +
                  ", " + quoted(dest) + ", " + number(0x54576369) + ")" + result(0));
  }
  // The user's name comes first because #300 takes the name, not the number. The buffer here is
  // 260, against 256 in the PALM calls.
  void userFolderCalls(Lines &out) {
    out.push_back("UserData #103 (" + number(1001) + ", buf, &" + number(260) + ")" + result(5));
    out.push_back("InstAide #300 (\"Alice\", buf, &" + number(260) + ")" + result(0));
  }
  // A PALM uninstall of a file queued for slotList entry `queuedAt` (-1: main memory).
  void palmUninstall(Lines &out, const std::string &file, int queuedAt) {
    out.push_back("UserData #151 (" + number(1001) + ", list, &" + number(16) + ")" + result(0));
    out.push_back("UserData #103 (" + number(1001) + ", buf, &" + number(256) + ")" + result(5));
    const DWORD slots[16] = {11, 12, 13};
    for (int i = 0; i < 16; ++i) {
      LONG r = i == queuedAt ? 0 : slots[i] ? -506 : -503;
      out.push_back("InstAide #119 (" + number(1001) + ", " + number(slots[i]) + ", " +
                    quoted(file) + ")" + result(r));
    }
    out.push_back("InstAide #106 (\"Alice\", " + quoted(file) + ")" + result(queuedAt < 0 ? 0 : -506));
  }
  // Brings expected paths into the order of listTree, so they can be written in any order.
  Lines sorted(Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  testenv::TempDir product{"product"};
  // Must stay below product, because members are initialised in order of declaration and this one
  // uses it.
  std::string ini = product / "Setup.ini";
};

TEST_F(Standins, WorkedExampleForCardSlot1InstalledThenUninstalled) {
  EXPECT_EQ(0, run(1, 11));
  // PALM files land directly in the slot's folder, while VFS files go below Quembos.
  const std::string q = "Tapwave Install\\Slot-SD\\";
  EXPECT_EQ(sorted({"Tapwave Install\\", q, q + "core1.bin", q + "core2.bin", q + "Quembos\\",
                    q + "Quembos\\Levels\\", q + "Quembos\\Levels\\level1.bin",
                    q + "Quembos\\Levels\\level2.bin", q + "Quembos\\music.bin",
                    q + "Quembos\\Voices\\", q + "Quembos\\Voices\\voices.bin"}),
            testenv::listTree(user()));
  EXPECT_EQ("content of Levels\\Lo-res\\level1.bin",
            testenv::readFile(user() + "\\" + q + "Quembos\\Levels\\level1.bin"));
  EXPECT_EQ("content of core2.bin", testenv::readFile(user() + "\\" + q + "core2.bin"));
  Lines expected;
  palmInstall(expected, 11, "core1.bin", false);
  palmInstall(expected, 11, "core2.bin", false);
  // The source path has Lo-res in it and the destination does not.
  vfsInstall(expected, 11, "Levels\\Lo-res\\level1.bin", "Quembos\\Levels");
  vfsInstall(expected, 11, "Levels\\Lo-res\\level2.bin", "Quembos\\Levels");
  vfsInstall(expected, 11, "music.bin", "Quembos");
  vfsInstall(expected, 11, "Voices\\voices.bin", "Quembos\\Voices");
  EXPECT_EQ(expected, calls());

  // Both choices are 0, yet music.bin and voices.bin go too, since an uninstall ignores the
  // choices.
  EXPECT_EQ(200, run(0, 11, 0, 0, 0));
  EXPECT_EQ((Lines{"Tapwave Install\\", q}), testenv::listTree(user()));
  expected.clear();
  palmUninstall(expected, "core1.bin", 0);
  palmUninstall(expected, "core2.bin", 0);
  // No library call withdraws a VFS file. The engine asks for the user's folder once per file and
  // deletes the copies itself, then asks once more for tidying.
  for (int i = 0; i < 4 + 1; ++i) userFolderCalls(expected);  // four VFS files, then the tidying
  EXPECT_EQ(expected, calls());
}

TEST_F(Standins, InternalMemoryAtHighResolutionWithoutCharacterAudio) {
  EXPECT_EQ(0, run(1, 13, 1, 1, 0));
  const std::string q = "Tapwave Install\\Slot-Internal\\";
  // Slot 13 splits the product: PALM files go to Alice's Install folder and VFS files to
  // Slot-Internal. Character was not chosen, so there is no Voices folder.
  EXPECT_EQ(sorted({"Install\\", "Install\\core1.bin", "Install\\core2.bin", "Tapwave Install\\",
                    q, q + "Quembos\\", q + "Quembos\\Levels\\", q + "Quembos\\Levels\\level1.bin",
                    q + "Quembos\\Levels\\level2.bin", q + "Quembos\\music.bin"}),
            testenv::listTree(user()));
  EXPECT_EQ("content of Levels\\Hi-res\\level2.bin",
            testenv::readFile(user() + "\\" + q + "Quembos\\Levels\\level2.bin"));
  Lines expected;
  palmInstall(expected, 13, "core1.bin", true);
  palmInstall(expected, 13, "core2.bin", true);
  vfsInstall(expected, 13, "Levels\\Hi-res\\level1.bin", "Quembos\\Levels");
  vfsInstall(expected, 13, "Levels\\Hi-res\\level2.bin", "Quembos\\Levels");
  vfsInstall(expected, 13, "music.bin", "Quembos");
  EXPECT_EQ(expected, calls());

  // The uninstall handles Character as well, and every queue whatever the destination.
  EXPECT_EQ(200, run(0, 0xffffffff, 0, 0, 0));
  EXPECT_EQ((Lines{"Install\\", "Tapwave Install\\", q}), testenv::listTree(user()));
  expected.clear();
  // With -1 none of the sixteen #119 calls succeeds, and the final #106 takes the file out of main
  // memory.
  palmUninstall(expected, "core1.bin", -1);
  palmUninstall(expected, "core2.bin", -1);
  for (int i = 0; i < 4 + 1; ++i) userFolderCalls(expected);
  EXPECT_EQ(expected, calls());
}

TEST_F(Standins, LibraryFailuresEndTheRunAndNameTheSource) {
  EXPECT_EQ(0, run(1, 12));
  // Throws away the first run's calls, so the count below covers the second run alone.
  calls();
  EXPECT_EQ(-512, run(1, 12)) << "every file is queued already";
  EXPECT_EQ(product / "core1.bin", lastSourcePath);
  // These are the slot list, the user's name and the refused #118 for core1.bin; nothing follows
  // the failure.
  EXPECT_EQ(3u, calls().size());

  // Without this the next run would stop at core1.bin with -512 and not get as far as the missing
  // file.
  testenv::removeTree(user());
  DeleteFileA((product / "Levels\\Lo-res\\level2.bin").c_str());
  EXPECT_EQ(-513, run(1, 12));
  EXPECT_EQ(product / "Levels\\Lo-res\\level2.bin", lastSourcePath);
  const std::string q = "Tapwave Install\\Slot-SD-2\\";
  EXPECT_EQ(sorted({"Tapwave Install\\", q, q + "core1.bin", q + "core2.bin", q + "Quembos\\",
                    q + "Quembos\\Levels\\", q + "Quembos\\Levels\\level1.bin"}),
            testenv::listTree(user()))
      << "what was queued before the failure stays queued";
}

// The installer passes InstallPath on unchanged; the stand-ins' #123 refuses a destination
// that starts with a separator, so the run stops at the first VFS file, after the PALM files.
TEST_F(Standins, ALeadingSeparatorInInstallPathStopsAtTheFirstVfsFile) {
  for (const char *installPath : {"\\Games\\Skyrill", "/Games/Skyrill"}) {
    SCOPED_TRACE(installPath);
    testenv::removeTree(user());
    std::string config = kWorkedExample;
    // 19 is the length of "InstallPath=Quembos": 12 characters up to the equals sign and 7 for the
    // name.
    config.replace(config.find("InstallPath=Quembos"), 19, std::string("InstallPath=") + installPath);
    testenv::writeFile(ini, config);
    EXPECT_EQ(-504, run(1, 11));
    EXPECT_EQ(product / "Levels\\Lo-res\\level1.bin", lastSourcePath);
    const std::string q = "Tapwave Install\\Slot-SD\\";
    EXPECT_EQ(sorted({"Tapwave Install\\", q, q + "core1.bin", q + "core2.bin"}),
              testenv::listTree(user()));
    // Without it the same folders are taken, one below the other.
    config.replace(config.find(installPath), 1, "");
    testenv::writeFile(ini, config);
    // The PALM files of the refused run are still queued and would end this one with -512.
    testenv::removeTree(user());
    EXPECT_EQ(0, run(1, 11));
    EXPECT_TRUE(testenv::fileExists(user() + "\\" + q + "Games\\Skyrill\\Levels\\level1.bin"));
  }
}

// However hostile the configuration, nothing outside the slot queue folders is deleted or
// removed: files and empty folders planted around them all stay.
TEST_F(Standins, HostileConfigurationsTouchNothingOutsideTheQueueFolders) {
  const std::string hotsync = g_hotsync->path();
  // These are names the product's own entries use, so a deletion that strays into a neighbouring
  // folder would hit one of them.
  const std::string files[] = {"core1.bin", "level1.bin", "music.bin", "voices.bin"};
  // Alice\Install is the main-memory queue, where a PALM uninstall withdraws its files.
  const std::string around[] = {hotsync, user(), user() + "\\Tapwave Install", product.path(),
                                product / "Levels", product / "Voices"};
  // A folder can only be removed when empty, so these are bait for tidying that climbs too far.
  // Several carry the names of product folders.
  const std::string emptyFolders[] = {hotsync + "\\Quembos", user() + "\\Quembos",
                                      user() + "\\Tapwave Install\\Quembos",
                                      user() + "\\Tapwave Install\\Levels", product / "Empty"};
  std::string abs = user() + "\\Tapwave Install";
  struct Hostile {
    std::string key, value;  // replaces the line of the worked example that begins with key
  } cases[] = {
      {"InstallPath=", ".."},
      {"InstallPath=", "..\\.."},
      {"InstallPath=", "..\\..\\.."},
      {"InstallPath=", "\"..\\.. \""},
      {"InstallPath=", "\\..\\.."},
      {"InstallPath=", "Quembos\\..\\..\\.."},
      {"InstallPath=", "Quembos/../../.."},
      {"InstallPath=", abs},
      {"InstallPath=", "C:Quembos"},
      {"Folder=Voices", "..\\..\\.."},
      {"Folder=Voices", "Voices\\..\\..\\.."},
      {"Folder=Voices", "\\..\\.."},
      {"Folder=Voices", "/../.."},
      {"Folder=Voices", abs},
      {"Folder=Levels", "..\\..\\..\\Tapwave Install"},
      {"Folder=\\", "\\\\"},
      {"Source=music.bin", "..\\..\\..\\music.bin"},
      {"Source=music.bin", "\"... \\music.bin\""},
      {"Source=music.bin", abs + "\\music.bin"},
      {"Source=music.bin", "\\music.bin"},
      {"Source=core1.bin", "..\\..\\core1.bin"},
      {"Source=voices.bin", "../../../voices.bin"},
  };
  for (const Hostile &c : cases) {
    // A queue with the product's copies in every slot queue folder, and sentinels around it.
    testenv::removeTree(user());
    testenv::writeFile(ini, kWorkedExample);
    // All three slots are filled because an uninstall visits every slot queue folder, and each of
    // them must hold something to withdraw.
    for (DWORD slot : {11ul, 12ul, 13ul}) ASSERT_EQ(0, run(1, slot));
    for (const std::string &folder : around) {
      for (const std::string &file : files) testenv::writeFile(folder + "\\" + file, "sentinel");
    }
    for (const std::string &folder : emptyFolders) testenv::makeDirs(folder);
    // Taken after the planting, so the sentinels count as part of the state to keep. The call log
    // is in the list already, as the three installs wrote it.
    Lines hotsyncBefore = testenv::listTree(hotsync);
    Lines productBefore = testenv::listTree(product.path());

    std::string config = kWorkedExample;
    size_t at = config.find(c.key);
    ASSERT_NE(std::string::npos, at) << c.key;
    // The whole value up to the line end is replaced, not just the part in the key:
    // "Source=core1.bin core2.bin" becomes "Source=..\..\core1.bin".
    size_t eq = config.find('=', at);
    config.replace(eq + 1, config.find("\r\n", at) - eq - 1, c.value);
    testenv::writeFile(ini, config);
    // The uninstall must come first. It withdraws the copies of the entries before the hostile
    // one; with those still queued, the install would stop at core1.bin with -512 and not reach
    // the 109.
    for (LONG mode : {0, 1}) {
      EXPECT_EQ(109, run(mode, 11)) << c.key << c.value;
      EXPECT_EQ(productBefore, testenv::listTree(product.path())) << c.key << c.value;
      // Outside the slot queue folders nothing may change; inside, the uninstall of the entries
      // before the hostile one may have withdrawn their copies.
      Lines after = testenv::listTree(hotsync);
      Lines outside, outsideBefore;
      // A line counts as inside when it begins with one of the two prefixes; rfind with position 0
      // tests just the start. "Slot-" covers all three slot folders.
      auto inQueue = [](const std::string &line) {
        return line.rfind("Alice\\Tapwave Install\\Slot-", 0) == 0 ||
               line.rfind("Alice\\Install\\", 0) == 0;
      };
      for (const std::string &line : after) if (!inQueue(line)) outside.push_back(line);
      for (const std::string &line : hotsyncBefore) if (!inQueue(line)) outsideBefore.push_back(line);
      EXPECT_EQ(outsideBefore, outside) << c.key << c.value << " mode " << mode;
      for (const std::string &folder : around) {
        for (const std::string &file : files) {
          // The listings compare names only, so the contents are read as well to catch a file that
          // was overwritten.
          EXPECT_EQ("sentinel", testenv::readFile(folder + "\\" + file)) << folder << file;
        }
      }
    }
  }
  calls();
}

}  // namespace
