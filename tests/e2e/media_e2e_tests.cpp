// The machine's own faults, through the real Setup.exe and the stand-ins: a product on a CD
// (read-only files on read-only media), a full disk under HotSync Manager's queue, a queued
// copy that cannot be removed, and two installers started at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/install_harness.h"
#include "tests/e2e/tmpfs.h"
#include "tests/uidriver/unmanaged_environment.h"

namespace {

using namespace install_e2e;

const Choices kCard1Traced = {&kAlice, IDC_DEST_CARD1, true, false};
const Choices kCard2Traced = {&kAlice, IDC_DEST_CARD2, true, false};
const Choices kUninstall = {&kAlice, 0, true, true};

// What the traced install (Character Audio unchecked) queues below a slot queue folder, with
// the product file each copies.
const std::vector<std::pair<std::string, std::string>> kTracedCopies = {
    {"core1.bin", "core1.bin"},
    {"core2.bin", "core2.bin"},
    {"Quembos\\Levels\\level1.bin", "Levels\\Lo-res\\level1.bin"},
    {"Quembos\\Levels\\level2.bin", "Levels\\Lo-res\\level2.bin"},
    {"Quembos\\music.bin", "music.bin"},
};

// Every file below a folder with its bytes; folders with an empty text and a trailing "\".
std::map<std::string, std::string> contents(const std::string &folder) {
  std::map<std::string, std::string> out;
  for (const std::string &item : testenv::listTree(folder))
    out[item] = item.back() == '\\' ? std::string() : testenv::readFile(folder + "\\" + item);
  return out;
}

// Marks every file below the folder read-only, as every file on a CD is (Wine keeps it as
// mode 0444, and reports mode 0444 as this attribute).
void makeReadOnly(const std::string &folder) {
  for (const std::string &item : testenv::listTree(folder))
    if (item.back() != '\\')
      SetFileAttributesA((folder + "\\" + item).c_str(), FILE_ATTRIBUTE_READONLY);
}

// The queue of an uninstalled product: card slot 1's queue folder, empty; it is HotSync
// Manager's and stays.
std::vector<std::string> emptyCard1Queue() { return treeOf({std::string(kSlotSd) + "\\"}); }

bool readOnly(const std::string &path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

class MediaE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { unmountLeftovers(); }
  void SetUp() override { ASSERT_TRUE(world_.ready()); }

  // A tmpfs over the folder (made first), kept until the case ends; the case skips when
  // mounting is refused here.
  Tmpfs *mount(const std::string &folder, unsigned kilobytes) {
    testenv::makeDirs(folder);
    mounts_.emplace_back(new Tmpfs(folder, kilobytes));
    return mounts_.back().get();
  }

  std::string alice(const std::string &relative) const {
    return world_.userFolder(kAlice) + "\\" + relative;
  }

  // The traced install's copies below the slot queue folder are there, with the product's
  // bytes, and read-only when the product's files are.
  void expectTracedCopies(const char *slot, bool readOnlyCopies) {
    for (const auto &copy : kTracedCopies) {
      std::string queued = alice(std::string(slot) + "\\" + copy.first);
      EXPECT_EQ(testenv::readFile(world_.product() + "\\" + copy.second),
                testenv::readFile(queued))
          << queued;
      EXPECT_EQ(readOnlyCopies, readOnly(queued)) << queued;
    }
  }

  World world_;
  testenv::TempDir cd_{"cd"};  // the mount point of a CD
  // Declared after the folders: unmounted before they are removed.
  std::vector<std::unique_ptr<Tmpfs>> mounts_;
};

#define SKIP_UNLESS_MOUNTED(tmpfs)                                                         \
  if (!(tmpfs)->mounted())                                                                 \
  GTEST_SKIP() << "cannot mount a tmpfs here (root may; this case needs it): "             \
               << (tmpfs)->refusal()

// ----- Read-only files -----

// A player's copy of the product from a CD: every file read-only. The queued copies keep the
// attribute, and the uninstall still takes every one of them back: the VFS copies that
// Setup.exe deletes itself, and the PALM copies that the library withdraws. Nothing is
// written beside Setup.exe (its folder would allow it).
TEST_F(MediaE2E, ReadOnlyProductFilesInstallAndUninstallCompletely) {
  makeReadOnly(world_.product());
  const std::map<std::string, std::string> product = contents(world_.product());
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kCard1Traced, IDOK, &outcome));
  EXPECT_EQ(kSuccess, outcome.header) << outcome.message;
  expectTracedCopies(kSlotSd, true);

  ASSERT_TRUE(runSetup(world_, kUninstall, IDC_UNINSTALL, &outcome));
  EXPECT_EQ(kSuccess, outcome.header);
  EXPECT_EQ(removedMessage(kAppName), outcome.message);
  EXPECT_EQ(emptyCard1Queue(), world_.queues(kAlice));
  EXPECT_TRUE(product == contents(world_.product())) << "the product folder changed";
  for (const auto &item : product)
    if (item.first.back() != '\\') EXPECT_TRUE(readOnly(world_.product() + "\\" + item.first));
}

// A copy that stays although its read-only attribute was dealt with (here: on media that has
// become read-only) is an error that names it; the uninstall still goes through every entry
// and tidies the folders first.
TEST_F(MediaE2E, CopyThatCannotBeRemovedEndsTheUninstallWithItsName) {
  Tmpfs *disk = mount(alice(std::string(kSlotSd) + "\\Quembos"), 256);
  SKIP_UNLESS_MOUNTED(disk);
  makeReadOnly(world_.product());
  Outcome outcome;
  for (const Choices &choices : {kCard1Traced, kCard2Traced}) {
    ASSERT_TRUE(runSetup(world_, choices, IDOK, &outcome));
    ASSERT_EQ(kSuccess, outcome.header) << outcome.message;
  }
  ASSERT_TRUE(disk->remountReadOnly());

  ASSERT_TRUE(runSetup(world_, kUninstall, IDC_UNINSTALL, &outcome));
  EXPECT_EQ(kError, outcome.header);
  EXPECT_EQ("Unable to remove a queued file (" +
                alice(std::string(kSlotSd) + "\\Quembos\\Levels\\level1.bin") + ").\n",
            outcome.message);
  // Core went from both slots, and every VFS copy from card slot 2, whose product folder was
  // tidied away; on card slot 1's read-only media every VFS copy stayed.
  const std::string sd = std::string(kSlotSd) + "\\Quembos\\";
  EXPECT_EQ(treeOf({sd + "Levels\\level1.bin", sd + "Levels\\level2.bin", sd + "music.bin",
                    std::string(kSlotSd2) + "\\"}),
            world_.queues(kAlice));
}

// The same with a copy that another program holds open without sharing it for deletion, which
// blocks the deletion as on Windows: only that copy stays, read-only as it was queued, and
// every other file of the product goes with its folders.
TEST_F(MediaE2E, CopyHeldOpenStaysAsQueuedAndEverythingElseGoes) {
  makeReadOnly(world_.product());
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kCard1Traced, IDOK, &outcome));
  ASSERT_EQ(kSuccess, outcome.header) << outcome.message;
  const std::string held = alice(std::string(kSlotSd) + "\\Quembos\\Levels\\level1.bin");
  ASSERT_TRUE(readOnly(held));
  HANDLE open = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, open);

  bool ran = runSetup(world_, kUninstall, IDC_UNINSTALL, &outcome);
  CloseHandle(open);
  ASSERT_TRUE(ran);
  EXPECT_EQ(kError, outcome.header);
  EXPECT_EQ("Unable to remove a queued file (" + held + ").\n", outcome.message);
  EXPECT_EQ(treeOf({std::string(kSlotSd) + "\\Quembos\\Levels\\level1.bin"}),
            world_.queues(kAlice));
  EXPECT_TRUE(readOnly(held)) << "the attribute cleared for the deletion is given back";
}

// ----- Read-only media -----

// Setup.exe run from a CD: the product folder on read-only media, every file read-only.
TEST_F(MediaE2E, ProductOnReadOnlyMediaInstallsAndUninstalls) {
  const std::string cd = cd_.path();
  Tmpfs *disk = mount(cd, 256);
  SKIP_UNLESS_MOUNTED(disk);
  ASSERT_TRUE(world_.moveProductTo(cd));
  makeReadOnly(cd);
  ASSERT_TRUE(disk->remountReadOnly());
  const std::map<std::string, std::string> before = contents(cd);
  ASSERT_TRUE(before.count("Setup.exe"));

  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kCard1Traced, IDOK, &outcome));
  EXPECT_EQ(kSuccess, outcome.header);
  EXPECT_EQ(installedMessage(kAppName), outcome.message);
  expectTracedCopies(kSlotSd, true);

  ASSERT_TRUE(runSetup(world_, kUninstall, IDC_UNINSTALL, &outcome));
  EXPECT_EQ(kSuccess, outcome.header);
  EXPECT_EQ(removedMessage(kAppName), outcome.message);
  EXPECT_EQ(emptyCard1Queue(), world_.queues(kAlice));
  EXPECT_TRUE(before == contents(cd)) << "the media changed";
}

// ----- A full disk -----

// The user's folder on a disk that fills up during the install: it ends with the library's
// copy error, leaves what was queued before as it was and no cut copy; an uninstall then takes
// back what did get queued, and the queue is as before.
TEST_F(MediaE2E, FullDiskUnderTheQueueEndsWithTheCopyError) {
  Tmpfs *disk = mount(world_.userFolder(kAlice), 128);
  SKIP_UNLESS_MOUNTED(disk);
  // Another product's files, queued before.
  testenv::writeFile(alice("Install\\other.prc"), std::string(3000, 'i'));
  testenv::writeFile(alice(std::string(kSlotSd) + "\\other.prc"), std::string(5000, 's'));
  testenv::writeFile(alice(std::string(kSlotSd) + "\\Other\\data.bin"), std::string(100, 'd'));
  // Room for core1.bin, core2.bin and level1.bin (a page each) and one page more: level2.bin
  // (4,608 bytes) fills the disk half way.
  ULARGE_INTEGER free = {};
  ASSERT_TRUE(GetDiskFreeSpaceExA((world_.userFolder(kAlice) + "\\").c_str(), &free, nullptr,
                                  nullptr));
  const ULONGLONG kPage = 4096, kLeft = 4 * kPage;
  ASSERT_GT(free.QuadPart, kLeft + kPage);
  testenv::writeFile(alice(std::string(kSlotSd) + "\\Other\\filler.bin"),
                     std::string(static_cast<size_t>(free.QuadPart - kLeft), 'f'));
  const std::map<std::string, std::string> before = contents(world_.userFolder(kAlice));

  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kCard1Traced, IDOK, &outcome));
  EXPECT_EQ(kError, outcome.header);
  EXPECT_EQ("Unable to copy file to Tapwave Install folder (" + world_.product() +
                "\\Levels\\Lo-res\\level2.bin).\n",
            outcome.message);
  // What was there is unchanged; beside it lie the three whole copies made before the disk
  // was full, and no part of level2.bin.
  std::map<std::string, std::string> expected = before;
  expected[std::string(kSlotSd) + "\\Quembos\\"] = "";
  expected[std::string(kSlotSd) + "\\Quembos\\Levels\\"] = "";
  for (size_t i = 0; i < 3; ++i)
    expected[std::string(kSlotSd) + "\\" + kTracedCopies[i].first] =
        testenv::readFile(world_.product() + "\\" + kTracedCopies[i].second);
  std::map<std::string, std::string> after = contents(world_.userFolder(kAlice));
  for (const auto &item : expected)
    EXPECT_TRUE(after.count(item.first) && after[item.first] == item.second)
        << item.first << (after.count(item.first) ? " changed" : " is missing");
  for (const auto &item : after)
    EXPECT_TRUE(expected.count(item.first)) << item.first << " was added";

  ASSERT_TRUE(runSetup(world_, kUninstall, IDC_UNINSTALL, &outcome));
  EXPECT_EQ(kSuccess, outcome.header);
  EXPECT_EQ(removedMessage(kAppName), outcome.message);
  EXPECT_TRUE(before == contents(world_.userFolder(kAlice))) << "the queue is not as before";
}

// ----- Two installers at once -----

// The same user and product in two installers pressed at the same moment, the second's first
// file coming while the first still queues: each file is queued once, whole; one installer
// reports success and the other that the product is already queued.
TEST_F(MediaE2E, TwoInstallersAtOnceQueueEachFileOnce) {
  // A longer Core entry, so that the first installer is still at work when the second starts,
  // also when the machine is busy with other tests beside this one.
  std::string source = "Source=core1.bin core2.bin";
  std::vector<std::string> expected;
  for (int i = 1; i <= 600; ++i) {
    std::string name = "extra" + std::to_string(i) + ".bin";
    testenv::writeFile(world_.product() + "\\" + name, std::string(100 + i, 'e'));
    source += " " + name;
    expected.push_back(std::string(kSlotSd) + "\\" + name);
  }
  ASSERT_TRUE(editIni(world_, {{"Source=core1.bin core2.bin", source}}));
  for (const auto &copy : kTracedCopies) expected.push_back(std::string(kSlotSd) + "\\" + copy.first);

  SetupRun first(world_), second(world_);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  ASSERT_TRUE(first.choose(kCard1Traced));
  ASSERT_TRUE(second.choose(kCard1Traced));
  // Both presses as the dialogs receive them, posted back to back. (A click on the button
  // would make the second program's window active, which waits for the first program, busy
  // queueing and not answering messages.)
  for (SetupRun *run : {&first, &second})
    ASSERT_TRUE(PostMessageA(run->options(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(uidriver::control(run->options(), IDOK))));
  Outcome one, two;
  ASSERT_TRUE(first.result(&one, "Install"));
  ASSERT_TRUE(second.result(&two, "Install"));
  ASSERT_TRUE(first.done());
  ASSERT_TRUE(second.done());

  const std::string already =
      "One or more Quembos files are already queued for installation. Please perform a "
      "HotSync operation to complete installation.\n";
  std::multiset<std::string> messages = {one.message, two.message};
  EXPECT_EQ((std::multiset<std::string>{installedMessage(kAppName), already}), messages);
  EXPECT_EQ(treeOf(expected), world_.queues(kAlice));
  expectTracedCopies(kSlotSd, false);
  // They did run at once: the refused copy came before the last file was queued.
  std::vector<std::string> calls = world_.calls();
  size_t refused = calls.size(), lastQueued = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].find(" = -512 ") != std::string::npos) refused = std::min(refused, i);
    if (calls[i].find("music.bin") != std::string::npos) lastQueued = i;
  }
  EXPECT_LT(refused, lastQueued) << "the second installer started after the first had ended";

  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kUninstall, IDC_UNINSTALL, &outcome));
  EXPECT_EQ(removedMessage(kAppName), outcome.message);
  EXPECT_EQ(emptyCard1Queue(), world_.queues(kAlice));
}

}  // namespace
