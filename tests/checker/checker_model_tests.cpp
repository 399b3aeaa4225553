// The checker's model of the stand-ins in process: what it says when it fills up, and runs one
// after another in one process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "checker/model.h"
#include "engine/queue.h"
#include "engine/rerun.h"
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
// it must say so rather than predict a silent success.
TEST_F(CheckerModelCapacity, AFullModelSaysSoInsteadOfMissingACollision) {
  ModelWorld world(kTwiceIni);
  struct Case {
    size_t capacity;
    ResultCode install;
    bool complete;
  } cases[] = {
      {8u << 20, kLibAlreadyQueued, true},
      {1, kInstallDone, false},  // nothing kept: the second a.bin goes unnoticed
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.capacity);
    setModelTextCapacity(c.capacity);
    EXPECT_EQ(c.install, world.install());
    EXPECT_EQ(c.complete, modelCopiesComplete());
  }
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

// A run that names a file, then a run that names nothing: the second leaves no name behind
// from the first for its message.
TEST(CheckerModelRuns, ARunAfterAFailingOneNamesNothingOfIt) {
  ModelWorld failing(
      "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Gone\r\n"
      "[Gone]\r\nSource=missing.bin\r\nTarget=PALM\r\n");
  ModelWorld refused(
      "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=Bad\r\n"
      "[Bad]\r\nSource=..\\up.bin\r\nTarget=PALM\r\n");
  ModelWorld clean(kTwiceIni);
  struct Case {
    ModelWorld *first;
    ResultCode code;
  } cases[] = {{&failing, kLibInvalidSource}, {&refused, kNameRefused}};
  for (const Case &c : cases) {
    ASSERT_EQ(c.code, c.first->install());
    EXPECT_TRUE(lastSourcePath[0] || problemName[0]) << "the failing run names its file";
    forgetLastRunNames();
    ModelUser modelUser = {"Alice", kUserId, kSlots, 3, clean.user.path().c_str()};
    useModelHotSync(modelUser);
    EXPECT_EQ(kUninstallDone,
              runInstallationFrom(clean.ini.c_str(), 0, kUserId, kSlots[0], 0, 0, 0));
    EXPECT_STREQ("", lastSourcePath);
    EXPECT_STREQ("", problemName);
  }
}

}  // namespace
