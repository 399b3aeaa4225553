// The installation run over real configuration files, with the fake behind the libraries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/queue.h"
#include "engine/run.h"
#include "tests/engine/engine_fixture.h"

using Lines = std::vector<std::string>;

namespace {

// Sections Core, Levels, Background, Character, Extra, X1..X5: each a PALM entry whose one
// file is named after it, so the handed-over files show which entries ran.
std::string entries() {
  std::string s;
  for (const char *name : {"Core", "Levels", "Background", "Character", "Extra", "X1", "X2",
                           "X4", "X5"}) {
    s += std::string("[") + name + "]\r\nSource=" + name + ".bin\r\nTarget=PALM\r\n";
  }
  return s + "[X3]\r\nSource=x3.bin\r\nTarget=Disk\r\n";
}

class Run : public ::testing::Test {
 protected:
  LONG run(const std::string &main, LONG mode, LONG background = 1, LONG character = 1) {
    fake::install();
    fake::state().userFolder = user.path();
    product.write("[QuembosInstaller]\r\n" + main + "\r\n" + entries());
    return runInstallationFrom(product.ini.c_str(), mode, 1001, 12, 0, background, character);
  }
  // The entries handed over, by the files they handed over.
  Lines ran() {
    Lines out;
    for (const std::string &line : enginetest::handedOver(product.dir.path())) {
      out.push_back(line.substr(4, line.size() - 8));
    }
    return out;
  }
  bool tidied() { return !fake::callsOf("InstAide #300").empty(); }
  enginetest::Product product;
  testenv::TempDir user{"user"};
};

TEST_F(Run, MissingInstallPathOrFiles) {
  const char *mains[] = {
      "Files=Core",
      "InstallPath=\r\nFiles=Core",
      "InstallPath=%%\r\nFiles=Core",
      "InstallPath=Quembos",
      "InstallPath=Quembos\r\nFiles=",
      "InstallPath=Quembos\r\nFiles=%%",
  };
  for (const char *main : mains) {
    for (LONG mode : {1, 0}) {
      EXPECT_EQ(100, run(main, mode)) << main;
      EXPECT_TRUE(fake::state().log.empty()) << main;
    }
  }
  fake::install();
  EXPECT_EQ(100, runInstallationFrom("", 1, 1001, 12, 0, 1, 1)) << "no configuration file";
  EXPECT_EQ(100, runInstallationFrom((product.dir / "none.ini").c_str(), 0, 1001, 12, 0, 1, 1));
  EXPECT_TRUE(fake::state().log.empty());
}

TEST_F(Run, RequiredValuesTooLongForTheirBuffer) {
  // 260 characters would be cut to 259 and the run would go on with a different value.
  std::string files = "Core";
  while (files.size() < 260) files += " Core";
  EXPECT_EQ(100, run("InstallPath=Quembos\r\nFiles=" + files, 1));
  EXPECT_TRUE(fake::state().log.empty());
  EXPECT_EQ(100, run("InstallPath=" + std::string(260, 'q') + "\r\nFiles=Core", 1));
  EXPECT_TRUE(fake::state().log.empty());
  files = files.substr(0, 259);
  EXPECT_EQ(0, run("InstallPath=" + std::string(259, 'q') + "\r\nFiles=" + files, 1));
  EXPECT_EQ(52u, ran().size());
}

TEST_F(Run, SkipsOnlyTheUnchosenComponentsOfAnInstall) {
  struct Case {
    LONG mode, background, character;
    const char *files;
    LONG code;
    Lines ran;
  } cases[] = {
      {1, 0, 0, "Background Character", 0, {}},
      {1, 1, 0, "Character Background", 0, {"Background"}},
      {1, 0, 1, "Character Background", 0, {"Character"}},
      {1, 0, 0, "background CHARACTER", 0, {"Background", "Character"}},
      {0, 0, 0, "Background Character", 200, {"Background", "Character"}},
      {1, 0, 1, "Core Background", 0, {"Core"}},
      {1, 1, 1, "Core \t  Levels\t\tExtra ", 0, {"Core", "Levels", "Extra"}},
      {1, 1, 1, "Core Core", 0, {"Core", "Core"}},
      {1, 1, 1, "core LEVELS", 0, {"Core", "Levels"}},
      {1, 1, 1, "\" \t \"", 0, {}},  // quoted, or the reader strips the blanks
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.code, run(std::string("InstallPath=Quembos\r\nFiles=") + c.files, c.mode,
                          c.background, c.character))
        << c.files;
    EXPECT_EQ(c.ran, ran()) << c.files << " mode " << c.mode;
  }
}

TEST_F(Run, UninstallTidiesOnlyAfterEveryEntrySucceeded) {
  EXPECT_EQ(200, run("InstallPath=Quembos\r\nFiles=\" \t \"", 0));
  EXPECT_TRUE(tidied());
  EXPECT_EQ(200, run("InstallPath=Quembos\r\nFiles=Core", 0));
  EXPECT_TRUE(tidied());
  EXPECT_EQ(0, run("InstallPath=Quembos\r\nFiles=Core", 1));
  EXPECT_FALSE(tidied());
}

TEST_F(Run, TheThirdOfFiveEntriesFailing) {
  for (LONG mode : {1, 0}) {
    EXPECT_EQ(103, run("InstallPath=Quembos\r\nFiles=X1 X2 X3 X4 X5", mode));
    EXPECT_EQ((Lines{"X1", "X2"}), ran()) << mode;
    EXPECT_FALSE(tidied());
  }
  // A library failure ends the run the same way.
  fake::install();
  product.write("[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=X1 X2 X4 X5 Core\r\n" +
                entries());
  fake::failCall("InstAide #118", 3, -504);
  EXPECT_EQ(-504, runInstallationFrom(product.ini.c_str(), 1, 1001, 12, 0, 1, 1));
  EXPECT_EQ((Lines{"X1", "X2", "X4"}), ran());
  EXPECT_EQ(product.dir / "X4.bin", lastSourcePath);
}

TEST_F(Run, InstallPathIsCheckedAsSoonAsItIsRead) {
  const char *refused[] = {"..", "..\\..", "C:\\Games", "Quembos\\..\\..", ".. ", "a|b", "CON",
                           "\\", "/"};
  for (const char *value : refused) {
    for (LONG mode : {1, 0}) {
      // Quoted, so that the reader keeps a trailing blank.
      EXPECT_EQ(109, run(std::string("InstallPath=\"") + value + "\"\r\nFiles=Core", mode))
          << value;
      EXPECT_STREQ(value, problemName);
      EXPECT_TRUE(fake::state().log.empty()) << value;
    }
  }
  // Files is read after InstallPath has passed.
  EXPECT_EQ(109, run("InstallPath=..\r\nFiles=", 1));
  std::string longBad = std::string(259 - 3, 'q') + "\\..";
  EXPECT_EQ(109, run("InstallPath=" + longBad + "\r\nFiles=Core", 1));
  EXPECT_EQ(longBad, problemName);
  EXPECT_EQ(0, run("InstallPath=\\Games\\Quembos\r\nFiles=Core", 1));
  EXPECT_STREQ("\\Games\\Quembos", installPath);
}

TEST_F(Run, ATooLongFileNameIsNamedCut) {
  std::string name(400, 'n');
  fake::install();
  product.write("[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=E\r\n[E]\r\nSource=a.bin " +
                name + "\r\nTarget=PALM\r\n");
  EXPECT_EQ(108, runInstallationFrom(product.ini.c_str(), 1, 1001, 12, 0, 1, 1));
  EXPECT_EQ(std::string(255, 'n') + "...", problemName);
  EXPECT_TRUE(fake::state().log.empty());
}

TEST_F(Run, UninstallRemovesTheProductsSubFoldersThenTheProductFolderAndItsParents) {
  fake::install();
  fake::state().userFolder = user.path();
  product.write(
      "[QuembosInstaller]\r\nInstallPath=Games\\Quembos\r\nFiles=Core Levels Voices Root\r\n"
      "[Core]\r\nSource=c.bin\r\nTarget=PALM\r\n"
      "[Levels]\r\nSource=l.bin\r\nTarget=VFS\r\nFolder=Levels\r\n"
      "[Voices]\r\nSource=v.bin\r\nTarget=VFS\r\nFolder=Audio\\Voices\r\n"
      "[Root]\r\nSource=r.bin\r\nTarget=VFS\r\nFolder=\\\r\n");
  for (const char *slot : {"Slot-Internal", "Slot-SD", "Slot-SD-2"}) {
    std::string base = user / "Tapwave Install\\" + slot + "\\Games\\Quembos\\";
    testenv::writeFile(base + "Levels\\l.bin", "x");
    testenv::writeFile(base + "Audio\\Voices\\v.bin", "x");
    testenv::writeFile(base + "r.bin", "x");
    testenv::makeDirs(base + "Audio\\Empty");  // not the product's: keeps Audio and Quembos
  }
  testenv::removeTree(user / "Tapwave Install\\Slot-SD\\Games\\Quembos\\Audio\\Empty");
  testenv::removeTree(user / "Tapwave Install\\Slot-SD-2\\Games\\Quembos\\Audio\\Empty");
  EXPECT_EQ(200, runInstallationFrom(product.ini.c_str(), 0, 1001, 12, 0, 0, 0));
  EXPECT_EQ((Lines{"Tapwave Install\\", "Tapwave Install\\Slot-Internal\\",
                   "Tapwave Install\\Slot-Internal\\Games\\",
                   "Tapwave Install\\Slot-Internal\\Games\\Quembos\\",
                   "Tapwave Install\\Slot-Internal\\Games\\Quembos\\Audio\\",
                   "Tapwave Install\\Slot-Internal\\Games\\Quembos\\Audio\\Empty\\",
                   "Tapwave Install\\Slot-SD-2\\", "Tapwave Install\\Slot-SD\\"}),
            testenv::listTree(user.path()));
}

TEST_F(Run, RunInstallationReadsTheFileBesideTheProgram) {
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string ini = program;
  ini = ini.substr(0, ini.size() - 4) + ".ini";
  testenv::writeFile(ini, "[QuembosInstaller]\r\nInstallPath=Quembos\r\nFiles=E\r\n"
                          "[E]\r\nSource=beside.bin\r\nTarget=PALM\r\n");
  fake::install();
  EXPECT_EQ(0, runInstallation(GetModuleHandleA(nullptr), 1, 1001, 12, 0, 0, 0));
  std::string folder = ini.substr(0, ini.find_last_of('\\'));
  EXPECT_EQ((Lines{"118 beside.bin"}), enginetest::handedOver(folder));
  DeleteFileA(ini.c_str());
  fake::install();
  EXPECT_EQ(100, runInstallation(GetModuleHandleA(nullptr), 0, 1001, 12, 0, 0, 0));
}

}  // namespace
