// An uninstall of a product whose InstallPath has more than one level takes back the product
// folder and everything in it from the queue folders; the folders above the product folder
// stay, and so does what belongs to others.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/install_harness.h"

namespace {

using namespace install_e2e;

struct InstallPathCase {
  const char *name;
  const char *installPath;  // as Setup.ini writes it
  const char *top;          // the folder it makes right inside a slot queue folder
};

void PrintTo(const InstallPathCase &c, std::ostream *os) { *os << c.name; }

const InstallPathCase kCases[] = {
    {"Backslash", "Tol\\Quembos", "Tol"},
    {"Slash", "Tol/Quembos", "Tol"},
    {"DoubledSeparator", "Quembos\\\\Deep", "Quembos"},
    // A leading separator passes the name rules, but HotSync Manager refuses such a destination
    // folder: the engine's tests cover its tidying.
    {"TrailingSeparators", "Tol//Quembos\\", "Tol"},
};

class MultiLevelInstallPath : public ::testing::TestWithParam<InstallPathCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world_.ready());
    const InstallPathCase &c = GetParam();
    ASSERT_TRUE(editIni(world_, {{"InstallPath=Quembos", std::string("InstallPath=") +
                                                             c.installPath}}));
  }
  void plant(const std::string &relative) {
    testenv::writeFile(world_.userFolder(kAlice) + "\\" + relative, "not the product's");
  }
  void install(int destination) {
    Outcome outcome;
    ASSERT_TRUE(runSetup(world_, {&kAlice, destination, true, true}, IDOK, &outcome));
    ASSERT_EQ(installedMessage("Quembos"), outcome.message) << "destination " << destination;
  }
  void uninstall() {
    Outcome outcome;
    ASSERT_TRUE(runSetup(world_, {nullptr, 0, true, true}, IDC_UNINSTALL, &outcome));
    ASSERT_EQ(removedMessage("Quembos"), outcome.message);
  }
  World world_;
};

// Installed on two slots, with HotSync Manager's queue folders already there and something of
// another product's in the third slot's. Afterwards the queue folders are as before but for
// the empty top folder in each slot the product was queued on: it is above the product folder.
TEST_P(MultiLevelInstallPath, UninstallLeavesOnlyTheFoldersAboveTheProductFolder) {
  plant(std::string(kSlotSd2) + "\\other.prc");
  for (const char *slot : {kSlotSd, kSlotInternal, kMainMemory})
    testenv::makeDirs(world_.userFolder(kAlice) + "\\" + slot);
  const std::vector<std::string> before = world_.queues(kAlice);

  install(IDC_DEST_CARD1);
  install(IDC_DEST_INTERNAL);
  std::vector<std::string> expected = before;
  for (const char *slot : {kSlotSd, kSlotInternal}) {
    const std::string top = std::string(slot) + "\\" + GetParam().top + "\\";
    std::vector<std::string> installed = world_.queues(kAlice);
    ASSERT_NE(installed.end(), std::find(installed.begin(), installed.end(), top))
        << "the install made no " << top;
    expected.push_back(top);
  }
  std::sort(expected.begin(), expected.end());

  uninstall();
  EXPECT_EQ(expected, world_.queues(kAlice));
}

// Another product's file in the top folder keeps that folder; everything of this product's
// below it goes.
TEST_P(MultiLevelInstallPath, AnotherProductsFileKeepsItsFolder) {
  const std::string other = std::string(kSlotSd) + "\\" + GetParam().top + "\\other.prc";
  plant(other);
  const std::vector<std::string> before = world_.queues(kAlice);

  install(IDC_DEST_CARD1);
  uninstall();
  EXPECT_EQ(before, world_.queues(kAlice));
}

INSTANTIATE_TEST_SUITE_P(Table, MultiLevelInstallPath, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InstallPathCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
