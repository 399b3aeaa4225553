// Names of the Japanese code page 932 whose second byte is that of "\" or "|", under a system
// whose ANSI code page is 932: the HotSync stand-ins queue and withdraw each under its own name
// and folder, the checker's model predicts exactly that, and the check passes a product made of
// them. run_japanese.sh runs this program in a prefix of its own and sets QUEMBOS_EXPECT_ACP;
// run any other way, the cases need a Windows whose ANSI code page is already 932 and skip
// elsewhere.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "checker/fsname.h"
#include "checker/model.h"
#include "engine/rerun.h"
#include "engine/result_codes.h"
#include "engine/run.h"
#include "hotsync/hotsync.h"
#include "startup/startup.h"
#include "tests/campaign/common.h"
#include "tests/checker/check_output.h"
#include "tests/support/pathnames.h"
#include "tests/support/testenv.h"

namespace {

const DWORD kUserId = 1001;
const DWORD kSlots[] = {11, 12, 13};
const char kCard1Queue[] = "Tapwave Install\\Slot-SD\\";

// A HotSync folder with the stand-ins, loaded once: they read their state file once.
testenv::TempDir *g_hotsync;
HMODULE g_libraries[2];

class HotSyncFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!japanese()) return;
    g_hotsync = new testenv::TempDir("hotsync-ja");
    for (const char *dll : {"InstAide.dll", "UserData.dll"}) {
      ASSERT_TRUE(testenv::copyFileTo(testenv::binDir() + "\\" + dll, *g_hotsync / dll)) << dll;
    }
    testenv::writeFile(*g_hotsync / "HotSync.ini",
                       "[Users]\r\nCount=1\r\n[User0]\r\nName=Alice\r\nId=1001\r\n"
                       "Folder=Alice\r\nSlots=11 12 13\r\n[Log]\r\nEnabled=0\r\n");
    g_libraries[0] = loadHotSyncLibrary(g_hotsync->path().c_str(), "InstAide.dll");
    g_libraries[1] = loadHotSyncLibrary(g_hotsync->path().c_str(), "UserData.dll");
    ASSERT_TRUE(g_libraries[0] && g_libraries[1]);
  }
  void TearDown() override {
    hotsyncReset();
    for (HMODULE module : g_libraries) {
      if (module) FreeLibrary(module);
    }
    delete g_hotsync;
  }
  static bool japanese() {
    std::string skip;
    return testenv::japaneseCodePage(&skip) != 0;
  }
};

const ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new HotSyncFolder);

class JapaneseNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string skip;
    UINT expected = testenv::japaneseCodePage(&skip);
    if (!expected) GTEST_SKIP() << skip;
    ASSERT_EQ(expected, GetACP()) << "the prefix's ANSI code page";
    ASSERT_NE(nullptr, g_hotsync);
    testenv::removeTree(user());
  }
  static std::string user() { return *g_hotsync / "Alice"; }

  // The files below the user folder, relative to it.
  static std::set<std::string> queuedFiles() {
    std::set<std::string> files;
    for (const std::string &entry : testenv::listTree(user())) {
      if (entry.back() != '\\') files.insert(entry);
    }
    return files;
  }
  // What the model predicts the install queues, as the file system stores the names.
  static LONG predict(const std::string &ini, std::set<std::string> *copies) {
    ModelUser modelUser = {"Alice", kUserId, kSlots, 3, nullptr};
    std::string folder = user();
    modelUser.folder = folder.c_str();
    useModelHotSync(modelUser);
    forgetLastRunNames();
    LONG code = runInstallationFrom(ini.c_str(), 1, kUserId, kSlots[0], 0, 1, 1);
    for (int i = 0; i < modelCopyCount(); ++i) copies->insert(modelCopy(i).target);
    return code;
  }
  static LONG runStandins(const std::string &ini, LONG mode) {
    hotsyncUseFakes(HotSyncOps());
    EXPECT_TRUE(hotsyncBindLibrary(kInstAide, nullptr) && hotsyncBindLibrary(kUserData, nullptr));
    forgetLastRunNames();
    return runInstallationFrom(ini.c_str(), mode, kUserId, kSlots[0], 0, 1, 1);
  }
};

// A product that uses every name of the table: as a folder of its own holding a file of its
// name, and as a PALM file.
struct NamesProduct {
  testenv::TempDir dir{"names-ja"};
  std::string ini = dir / "Setup.ini";
  std::set<std::string> queued;  // relative to the user folder

  NamesProduct() {
    std::string files, sections;
    int n = 0;
    for (const pathnames::TrailByteName &t : pathnames::kTrailByteNames) {
      std::string entry = "Name" + std::to_string(++n);
      std::string name = t.bytes;
      files += " " + entry;
      sections += "[" + entry + "]\r\nSource=" + name + ".bin\r\nTarget=VFS\r\nFolder=" + name +
                  "\r\n";
      testenv::writeFile(dir / (name + "\\" + name + ".bin"), "file " + name);
      queued.insert(kCard1Queue + std::string("Quembos\\") + name + "\\" + name + ".bin");
      testenv::writeFile(dir / (name + ".prc"), "palm " + name);
      queued.insert(kCard1Queue + name + ".prc");
    }
    std::string palm;
    for (const pathnames::TrailByteName &t : pathnames::kTrailByteNames)
      palm += std::string(palm.empty() ? "" : " ") + t.bytes + ".prc";
    testenv::writeFile(ini, "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Palm" + files +
                                "\r\n[QuemboInstaller]\r\nAppName=Quembos\r\n[Palm]\r\nSource=" +
                                palm + "\r\nTarget=PALM\r\n" + sections);
  }
};

TEST_F(JapaneseNames, PathsAreComparedAsTheFileSystemComparesThem) {
  for (const pathnames::ComparedPath &c : pathnames::kComparedPaths) {
    if (c.holds == pathnames::kWesternWindows) continue;
    SCOPED_TRACE(c.path);
    char out[260];
    ASSERT_TRUE(comparablePath(c.path, c.lastIsFolder, out, sizeof out));
    EXPECT_STREQ(c.compared, out) << "the checker's rule";
    EXPECT_EQ(c.compared, campaign::comparedPath(c.path, c.lastIsFolder)) << "the campaign's";
  }
  // The snapshots' lower case leaves the letter inside a character alone: 0x83 0x41 is a
  // katakana, and 0x83 0x61 another.
  EXPECT_EQ("quembos\\\x83\x41", campaign::lower("Quembos\\\x83\x41"));
}

// Every file lands under its own name in its own folder, as the model said, and the uninstall
// takes every one back.
TEST_F(JapaneseNames, TheStandinsQueueAndWithdrawEachNameAsTheModelPredicts) {
  NamesProduct product;
  std::set<std::string> predicted;
  ASSERT_EQ(kInstallDone, predict(product.ini, &predicted));
  EXPECT_EQ(product.queued, predicted);
  ASSERT_EQ(kInstallDone, runStandins(product.ini, 1));
  EXPECT_EQ(product.queued, queuedFiles());
  for (const std::string &file : product.queued) {
    EXPECT_EQ(GetFileAttributesA((user() + "\\" + file).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u)
        << file;
  }
  EXPECT_EQ(kUninstallDone, runStandins(product.ini, 0));
  EXPECT_EQ(std::set<std::string>(), queuedFiles());
  EXPECT_FALSE(testenv::dirExists(user() + "\\" + kCard1Queue + "Quembos"));
}

// A second file on a name is refused by both (-512); a name that only byte by byte reads as
// another ("x\x83\x5c.bin" as ".bin") is none.
TEST_F(JapaneseNames, ASecondFileOnANameIsRefusedAndOnlyThen) {
  struct Case {
    const char *what;
    const char *sources;  // of a second VFS entry into the first's folder
    LONG install;
  } cases[] = {
      {"the same name again", "\x83\x5c.bin", kLibAlreadyQueued},
      {"the same name in other letter case", "\x83\x5c.BIN", kLibAlreadyQueued},
      {"the name a byte-wise reading would make of it", ".bin", kInstallDone},
      {"another character with the same second byte", "\x95\x5c.bin", kInstallDone},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testenv::removeTree(user());
    testenv::TempDir dir("twice-ja");
    std::string ini = dir / "Setup.ini";
    testenv::writeFile(dir / "\x95\x5c\\\x83\x5c.bin", "first");
    testenv::writeFile(dir / (std::string("\x95\x5c\\Second\\") + c.sources), "second");
    testenv::writeFile(ini, std::string("[QuembosInstaller]\r\nInstallPath=Quembos\r\n"
                                        "Files=First Second\r\n"
                                        "[First]\r\nSource=\x83\x5c.bin\r\nTarget=VFS\r\n"
                                        "Folder=\x95\x5c\r\n"
                                        "[Second]\r\nSource=Second\\") +
                                c.sources + "\r\nTarget=VFS\r\nFolder=\x95\x5c\r\n");
    std::set<std::string> predicted;
    EXPECT_EQ(c.install, predict(ini, &predicted));
    EXPECT_EQ(c.install, runStandins(ini, 1));
    runStandins(ini, 0);
  }
}

TEST_F(JapaneseNames, TheCheckPassesAProductOfSuchNamesAndPlansEach) {
  NamesProduct product;
  int code = -1;
  std::string report = checkOutput(product.ini, true, &code);
  EXPECT_EQ(0, code) << report;
  EXPECT_NE(std::string::npos,
            report.find("verdict: 0 errors, 0 warnings; every install and the uninstall would "
                        "succeed\n"))
      << report;
  for (const pathnames::TrailByteName &t : pathnames::kTrailByteNames) {
    std::string name = t.bytes;
    std::string planned = "vfs \"Quembos\\" + name + "\" ";
    std::string source = product.dir / (name + "\\" + name + ".bin\"");
    size_t at = report.find("plan low card1 ");
    bool found = false;
    for (; at != std::string::npos; at = report.find("plan low card1 ", at + 1)) {
      std::string line = report.substr(at, report.find('\n', at) - at);
      found = found || (line.find(planned) != std::string::npos &&
                        line.find(source) != std::string::npos);
    }
    EXPECT_TRUE(found) << t.meaning << ":\n" << report;
  }
  EXPECT_EQ(std::string::npos, report.find("leftover")) << report;
}

}  // namespace
