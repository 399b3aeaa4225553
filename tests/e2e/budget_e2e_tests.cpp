// The check's budget on the real Setup.exe: the product placed in a folder of exactly the
// length the check allows installs and uninstalls with success, one character more ends as the
// check said; the same for the HotSync user folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/install_harness.h"
#include "tests/uidriver/unmanaged_environment.h"

namespace install_e2e {
namespace {

// A folder of exactly length characters below base, in parts of at most 100.
std::string folderOfLength(const std::string &base, size_t length) {
  std::string folder = base;
  EXPECT_LE(base.size() + 2, length) << base;
  while (folder.size() + 2 <= length) {
    size_t room = length - folder.size() - 1;
    size_t take = room > 100 ? 100 : room;
    // A last part of one character needs its separator too: never leave room for less.
    if (room > take && room - take == 1) --take;
    folder += "\\" + std::string(take, 'd');
  }
  EXPECT_EQ(length, folder.size());
  testenv::makeDirs(folder);
  return folder;
}

// The budget line of check.exe for the product.
void checkBudget(const World &world, int *folderLimit, int *userLimit, std::string *report) {
  testenv::TempDir scratch("bout");
  std::string out = scratch / "report.txt";
  uidriver::Process check;
  ASSERT_TRUE(check.launch(testenv::binDir() + "\\check.exe", "", "\"" + world.ini() + "\"", out))
      << check.error();
  DWORD code = 0;
  ASSERT_TRUE(check.waitExit(60000, &code));
  *report = testenv::readFile(out);
  const std::string start = "budget: Setup.exe may run from a folder of up to ";
  size_t at = report->find(start);
  ASSERT_NE(std::string::npos, at) << *report;
  *folderLimit = std::atoi(report->c_str() + at + start.size());
  const std::string user = "the HotSync user folder may have up to ";
  size_t userAt = report->find(user, at);
  ASSERT_NE(std::string::npos, userAt) << *report;
  *userLimit = std::atoi(report->c_str() + userAt + user.size());
}

struct Product {
  const char *what;
  std::vector<LineEdit> edits;
  // The Levels files' folder, when the edits move it.
  const char *levelsFolder;
  const char *appName;
  int folderLimit, userLimit;  // worked out by hand from the names
};

const Product kProducts[] = {
    {"the sample", {}, nullptr, "Quembos", 234, 203},
    // 259 - "\Tracks\Alpine Pass\Night Stages\Extended Edition\Lo-res\level1.bin";
    // 259 - "\Tapwave Install\Slot-Internal\Skyrill\Tracks\...\Extended Edition\level1.bin"
    // (67 and 98 characters).
    {"a long name in a deep Folder",
     {{"InstallPath=Quembos", "InstallPath=Skyrill"},
      {"AppName=Quembos", "AppName=Skyrill Rally Championship Edition"},
      {"Folder=Levels", "Folder=Tracks\\Alpine Pass\\Night Stages\\Extended Edition"}},
     "Tracks\\Alpine Pass\\Night Stages\\Extended Edition",
     "Skyrill Rally Championship Edition",
     192,
     161},
};

void PrintTo(const Product &p, std::ostream *os) { *os << p.what; }

const int kDestinations[] = {IDC_DEST_CARD1, IDC_DEST_CARD2, IDC_DEST_INTERNAL};

class Budget : public ::testing::TestWithParam<Product> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ready());
    const Product &p = GetParam();
    ASSERT_TRUE(editIni(world_, p.edits));
    if (p.levelsFolder) {
      for (const char *file : {"level1.bin", "level2.bin"}) {
        std::string to = world_.product() + "\\" + p.levelsFolder + "\\Lo-res\\" + file;
        testenv::makeDirs(to.substr(0, to.rfind('\\')));
        ASSERT_TRUE(testenv::copyFileTo(world_.product() + "\\Levels\\Lo-res\\" + file, to));
      }
    }
    std::string report;
    checkBudget(world_, &folderLimit_, &userLimit_, &report);
    EXPECT_EQ(p.folderLimit, folderLimit_) << report;
    EXPECT_EQ(p.userLimit, userLimit_) << report;
  }

  // One run, its result dialog's words printed for the record of what the player reads.
  Outcome run(int destination, int button, const char *where) {
    Outcome outcome;
    EXPECT_TRUE(runSetup(world_, {&kAlice, destination, true, true}, button, &outcome));
    const char *choice = button == IDC_UNINSTALL          ? "uninstall"
                         : destination == IDC_DEST_CARD1  ? "install card1"
                         : destination == IDC_DEST_CARD2  ? "install card2"
                                                          : "install internal";
    std::string words = outcome.header + outcome.message;
    for (char &c : words) c = c == '\n' ? ' ' : c;
    std::printf("%s, %s: %s\n", where, choice, words.c_str());
    return outcome;
  }

  void expectSuccess(const Outcome &outcome, const char *what) {
    EXPECT_EQ(kSuccess, outcome.header) << what << ": " << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find(GetParam().appName)) << outcome.message;
  }

  void expectTooLong(const Outcome &outcome, const char *what) {
    EXPECT_EQ(kError, outcome.header) << what;
    EXPECT_EQ("The path of a file is too long (level1.bin).\n", outcome.message) << what;
  }

  World world_;
  int folderLimit_ = 0;
  int userLimit_ = 0;
};

TEST_P(Budget, SetupRunsFromAFolderOfTheLengthTheCheckAllowsAndNoLonger) {
  ASSERT_LE(4, folderLimit_);
  testenv::TempDir base("bf");
  ASSERT_TRUE(world_.moveProductTo(folderOfLength(base.path(), folderLimit_)));
  for (int destination : kDestinations) {
    expectSuccess(run(destination, IDOK, "N"), "install at N");
  }
  expectSuccess(run(0, IDC_UNINSTALL, "N"), "uninstall at N");

  // One more: every install stops at Levels with Core already queued; the uninstall joins no
  // source path.
  testenv::TempDir longer("bf");
  ASSERT_TRUE(world_.moveProductTo(folderOfLength(longer.path(), folderLimit_ + 1)));
  for (int destination : kDestinations) {
    expectTooLong(run(destination, IDOK, "N + 1"), "install at N + 1");
    std::string queue = destination == IDC_DEST_INTERNAL ? kMainMemory
                        : destination == IDC_DEST_CARD1  ? kSlotSd
                                                         : kSlotSd2;
    EXPECT_TRUE(testenv::fileExists(world_.userFolder(kAlice) + "\\" + queue + "\\core2.bin"))
        << queue;
  }
  expectSuccess(run(0, IDC_UNINSTALL, "N + 1"), "uninstall at N + 1");
}

TEST_P(Budget, AUserFolderOfTheLengthTheCheckAllowsAndOneMore) {
  testenv::TempDir base("bu");
  world_.placeAliceFolder(folderOfLength(base.path(), userLimit_));
  for (int destination : kDestinations) {
    expectSuccess(run(destination, IDOK, "M"), "install at M");
  }
  expectSuccess(run(0, IDC_UNINSTALL, "M"), "uninstall at M");

  // One more: the internal memory's queue is the longest; its install is refused by the
  // library (-504), the cards' still succeed, and the uninstall refuses the longest deletion.
  testenv::TempDir longer("bu");
  world_.placeAliceFolder(folderOfLength(longer.path(), userLimit_ + 1));
  expectSuccess(run(IDC_DEST_CARD1, IDOK, "M + 1"), "card 1 install at M + 1");
  expectSuccess(run(IDC_DEST_CARD2, IDOK, "M + 1"), "card 2 install at M + 1");
  Outcome internal = run(IDC_DEST_INTERNAL, IDOK, "M + 1");
  EXPECT_EQ(kError, internal.header);
  EXPECT_EQ(0u, internal.message.find("Unable to copy file to Tapwave Install folder ("))
      << internal.message;
  EXPECT_NE(std::string::npos, internal.message.find("\\Lo-res\\level1.bin)")) << internal.message;
  expectTooLong(run(0, IDC_UNINSTALL, "M + 1"), "uninstall at M + 1");
}

INSTANTIATE_TEST_SUITE_P(Products, Budget, ::testing::ValuesIn(kProducts),
                         [](const ::testing::TestParamInfo<Product> &info) {
                           return info.index == 0 ? std::string("Sample")
                                                  : std::string("LongNameDeepFolder");
                         });

}  // namespace
}  // namespace install_e2e
