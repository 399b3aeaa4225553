// Start-up rules that need no running program: the version rule.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "startup/startup.h"
#include "tests/support/testenv.h"

// The parts count as whole numbers, major first: 5.10 passes because 10 is more than 2, and
// 4.0xFFFFFFFF fails because 4 already decides. The 0xFFFFFFFF rows would turn out wrong if a part
// were compared as signed, where it is -1.
TEST(VersionRule, FivePointTwoOrLater) {
  struct Case {
    DWORD major, minor;
    bool passes;
  } cases[] = {
      {5, 2, true},  {5, 10, true}, {6, 0, true},  {4, 9, false}, {5, 1, false},
      {0, 0, false}, {5, 0xFFFFFFFFu, true}, {0xFFFFFFFFu, 0, true}, {4, 0xFFFFFFFFu, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.passes, versionPasses(c.major, c.minor)) << c.major << "." << c.minor;
}

// "Application" is the answer when the file, the section or the key is missing. A key that is
// there with nothing after the "=" is a name of its own, the empty one.
TEST(AppName, ReadFromItsOwnSectionWithItsDefault) {
  struct Case {
    const char *ini;
    const char *name;
  } cases[] = {
      {"[QuemboInstaller]\r\nAppName=Quembos\r\n", "Quembos"},
      {"[quemboinstaller]\r\nappname=Lower Case Works\r\n", "Lower Case Works"},
      // The section that holds every other key is not the one AppName lives in.
      {"[QuembosInstaller]\r\nAppName=Wrong Section\r\n", "Application"},
      {"[QuemboInstaller]\r\nOther=1\r\n", "Application"},
      {"[QuemboInstaller]\r\nAppName=\r\n", ""},
  };
  for (const Case &c : cases) {
    testenv::TempDir dir;
    std::string ini = dir / "Setup.ini";
    testenv::writeFile(ini, c.ini);
    char name[260];
    // Filled with a non-zero byte so that the comparison holds only if readAppName writes the
    // terminating zero itself.
    memset(name, 'x', sizeof name);
    readAppName(ini.c_str(), name);
    EXPECT_STREQ(c.name, name) << c.ini;
  }
  char name[260];
  readAppName("", name);
  EXPECT_STREQ("Application", name) << "no configuration file";
  testenv::TempDir dir;
  readAppName((dir / "Missing.ini").c_str(), name);
  EXPECT_STREQ("Application", name) << "a configuration file that is not there";
}

// The buffer of 260 holds 259 characters and the terminating zero, so 41 of the 300 are dropped.
TEST(AppName, ALongNameIsCutTo259Characters) {
  testenv::TempDir dir;
  std::string ini = dir / "Setup.ini";
  testenv::writeFile(ini, "[QuemboInstaller]\r\nAppName=" + std::string(300, 'n') + "\r\n");
  char name[260];
  readAppName(ini.c_str(), name);
  EXPECT_EQ(std::string(259, 'n'), name);
}

TEST(ProductFiles, ImportOnlyWindowsSystemDlls) {
  const std::set<std::string> system = {"advapi32.dll", "comctl32.dll", "kernel32.dll",
                                        "msvcrt.dll",   "shlwapi.dll",  "user32.dll",
                                        "gdi32.dll"};
  for (const char *file : {"Setup.exe", "check.exe"}) {
    // importedDlls gives lower-case names, which is why the set is written that way. It gives an
    // empty list for a file it cannot read, and without the check for that the loop below would
    // pass with nothing tested.
    std::vector<std::string> dlls = testenv::importedDlls(testenv::binDir() + "\\" + file);
    EXPECT_FALSE(dlls.empty()) << file;
    for (const std::string &dll : dlls) EXPECT_TRUE(system.count(dll)) << file << " imports " << dll;
  }
}
