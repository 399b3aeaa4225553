// Setup.exe at a drive's root, as on a CD: the folder "R:\" already ends in its backslash, and
// the path of a file counts no second one. A path of 259 characters is installed, one of 260
// refused with the result dialog's words for 108. run_with_drive.sh gives the program a drive
// of its own (QUEMBOS_ROOT_DRIVE); without one the case skips.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "resources/resource.h"
#include "tests/e2e/install_harness.h"
#include "tests/uidriver/unmanaged_environment.h"

namespace install_e2e {
namespace {

TEST(SetupAtADrivesRoot, APathOf259IsInstalledAndOf260Refused) {
  const char *drive = std::getenv("QUEMBOS_ROOT_DRIVE");
  if (!drive) GTEST_SKIP() << "needs a drive of its own to put Setup.exe at its root";
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    World world;
    ASSERT_TRUE(world.ready());
    const std::string root = drive;  // "R:": the product folder is the drive's root
    ASSERT_TRUE(world.moveProductTo(root));
    // "R:\" and a name in a folder, each part short enough for any file system.
    const std::string folder(length == 259 ? 120 : 121, 'f');
    const std::string name = folder + "\\" + std::string(length - 3 - folder.size() - 1, 'n');
    const std::string path = root + "\\" + name;
    ASSERT_EQ(length, path.size());
    testenv::writeFile(path, "long");
    ASSERT_TRUE(editIni(world, {{"Source=core1.bin core2.bin", "Source=core1.bin " + name}}));

    Outcome outcome;
    ASSERT_TRUE(runSetup(world, {&kAlice, IDC_DEST_CARD1, true, true}, IDOK, &outcome));
    if (length == 259) {
      EXPECT_EQ(kSuccess, outcome.header) << outcome.message;
      bool handed = false;
      for (const std::string &call : world.calls()) {
        handed = handed || call.find("\"" + path + "\"") != std::string::npos;
      }
      EXPECT_TRUE(handed) << "the library was handed " << path;
    } else {
      EXPECT_EQ(kError, outcome.header);
      EXPECT_EQ("The path of a file is too long (" + name + ").\n", outcome.message);
    }
  }
}

}  // namespace
}  // namespace install_e2e
