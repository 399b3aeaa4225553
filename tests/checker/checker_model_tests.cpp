// The checker's model of the stand-ins in process: what it says when it fills up, and runs one
// after another in one process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "checker/model.h"
#include "engine/queue.h"
#include "engine/result_codes.h"
#include "engine/run.h"
#include "tests/checker/check_output.h"
#include "tests/support/testenv.h"

namespace {

const DWORD kUserId = 4100;
const DWORD kSlots[] = {41, 42, 43};

// A product of two VFS entries that put one file twice into one folder: the second copy is
// refused (-512) by the stand-ins.
const char kTwiceIni[] =
    "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=One Two\r\n"
    "[One]\r\nSource=a.bin\r\nTarget=VFS\r\nFolder=Levels\r\n"
    "[Two]\r\nSource=a.bin b.bin\r\nTarget=VFS\r\nFolder=Levels\r\n";

struct ModelWorld {
  testenv::TempDir product{"model-product"};
  testenv::TempDir user{"model-user"};
  std::string ini = product / "Setup.ini";
  explicit ModelWorld(const char *text) {
    testenv::writeFile(ini, text);
    for (const char *name : {"Levels\\a.bin", "Levels\\b.bin", "Levels\\c.bin"})
      testenv::writeFile(product / name, "level");
  }
  ResultCode install() {
    ModelUser modelUser = {"Alice", kUserId, kSlots, 3, user.path().c_str()};
    useModelHotSync(modelUser);
    return runInstallationFrom(ini.c_str(), 1, kUserId, kSlots[0], 0, 1, 1);
  }
};

class CheckerModelCapacity : public ::testing::Test {
 protected:
  ~CheckerModelCapacity() override { setModelTextCapacity(~static_cast<size_t>(0)); }
};

// Full, the model still answers each copy, but a collision after the fill is no longer seen:
// it must say so rather than predict a silent success. What it predicts then is no promise.
TEST_F(CheckerModelCapacity, AFullModelSaysSoInsteadOfMissingACollision) {
  ModelWorld world(kTwiceIni);
  EXPECT_EQ(kLibAlreadyQueued, world.install());
  EXPECT_TRUE(modelCopiesComplete());

  setModelTextCapacity(1);  // nothing kept
  world.install();
  EXPECT_FALSE(modelCopiesComplete());
}

TEST_F(CheckerModelCapacity, TheCheckTellsTheAuthorWhereItsModelStopped) {
  ModelWorld world(
      "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Levels\r\n"
      "[QuemboInstaller]\r\nAppName=Quembos\r\n"
      "[Levels]\r\nSource=a.bin b.bin c.bin\r\nTarget=VFS\r\nFolder=Levels\r\n");
  const std::string told = "warning QuembosInstaller Files: an install queues more files, or "
                           "longer paths, than the check's model of HotSync Manager holds: it "
                           "kept the first 0 copies, and whether a later file lands on the "
                           "queued name of an earlier one (-512) could not be judged; queue "
                           "fewer files, or give them shorter names and folders\n";
  int code = -1;
  std::string report = checkOutput(world.ini, false, &code);
  EXPECT_EQ(std::string::npos, report.find("check's model")) << report;
  EXPECT_EQ(0, code);

  setModelTextCapacity(1);
  report = checkOutput(world.ini, false, &code);
  EXPECT_NE(std::string::npos, report.find(told)) << report;
  EXPECT_NE(std::string::npos, report.find("verdict: 0 errors, 1 warning;")) << report;
  // The runs still count every file the install hands over, kept or not.
  EXPECT_NE(std::string::npos, report.find("\nrun install card1 1 1 0 3 15\n")) << report;
  EXPECT_EQ(0, code);
  checkOutput(world.ini, true, &code);
  EXPECT_EQ(1, code) << "strict: a check that could not judge every file does not pass";
}

// The check of a product whose runs name a file, then the check of a clean product, in one
// process (as the campaign and the benchmark check product after product): the second leaves
// nothing behind from the first, and says what it says when it comes first.
TEST(CheckerModelRuns, ACheckAfterAFailingOneNamesNothingOfIt) {
  ModelWorld failing(
      "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Gone\r\n"
      "[Gone]\r\nSource=missing.bin\r\nTarget=PALM\r\n");
  ModelWorld refused(
      "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Bad\r\n"
      "[Bad]\r\nSource=..\\up.bin\r\nTarget=PALM\r\n");
  ModelWorld clean(
      "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Levels\r\n"
      "[Levels]\r\nSource=a.bin b.bin\r\nTarget=VFS\r\nFolder=Levels\r\n");
  int code = -1;
  const std::string alone = checkOutput(clean.ini, false, &code);
  ASSERT_EQ(0, code) << alone;
  EXPECT_STREQ("", problemName);
  struct Case {
    ModelWorld *first;
    const char *name;
  } cases[] = {{&failing, "missing.bin"}, {&refused, "up.bin"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string report = checkOutput(c.first->ini, false, &code);
    EXPECT_EQ(1, code) << report;
    EXPECT_NE(std::string::npos, report.find(c.name)) << report;
    report = checkOutput(clean.ini, false, &code);
    EXPECT_EQ(0, code) << report;
    EXPECT_EQ(alone, report);
    // A clean product refuses no name, and its runs hand over only its own files.
    EXPECT_STREQ("", problemName);
    EXPECT_EQ(std::string::npos, std::string(lastSourcePath).find(c.name)) << lastSourcePath;
  }
}

}  // namespace
