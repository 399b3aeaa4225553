// The engine's rules under the Japanese code page 932, where the system's own step and code
// page decide: a byte is what it is in Shift-JIS. run_japanese.sh runs this program in a prefix
// of its own and sets QUEMBOS_EXPECT_ACP; run any other way, the cases need a Windows whose ANSI
// code page is already 932 and skip elsewhere.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/names.h"
#include "engine/queue.h"
#include "engine/result_codes.h"
#include "engine/text.h"
#include "tests/engine/fake_hotsync.h"
#include "tests/support/testenv.h"

namespace {

class Japanese : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string skip;
    UINT expected = testenv::japaneseCodePage(&skip);
    if (!expected) GTEST_SKIP() << skip;
    ASSERT_EQ(expected, GetACP()) << "the prefix's ANSI code page";
  }
};

// 0xB9, 0xB2 and 0xB3 are the superscripts one, two and three in 1252, but half-width
// katakana (ke, i, u) here: COM and LPT with one of them name no device.
TEST_F(Japanese, KatakanaAfterComAndLptIsNoDevice) {
  const char *names[] = {"COM\xb9", "LPT\xb2", "com\xb3.bin", "Games\\COM\xb9\\LPT\xb3"};
  const char *devices[] = {"COM1", "lpt3.bin", "Games\\COM9", "AUX"};
  const NameRole roles[] = {kInstallPathName, kFolderName, kFileName};
  for (NameRole role : roles) {
    for (const char *value : names) EXPECT_TRUE(nameAllowed(value, role)) << value;
    for (const char *value : devices) EXPECT_FALSE(nameAllowed(value, role)) << value;
  }
}

// A folder whose last character is table (0x95 0x5C) ends in the byte of "\": PathCombineA
// still adds its backslash, so a path of 260 is refused as anywhere else. A count that looked
// at the folder's last byte would take that path for 259 and let it through.
TEST_F(Japanese, AFolderEndingInASecondByteOfBackslashStillCountsItsSeparator) {
  const std::string folder = "C:\\Games\\\x95\x5c";
  const std::string ini = folder + "\\Setup.ini";
  for (size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    std::string name(length - folder.size() - 1, 'n');
    fake::install();
    lastSourcePath[0] = '\0';
    problemName[0] = '\0';
    char joined[kPathSize];
    bool joins = joinSourcePath(joined, sizeof joined, ini.c_str(), name.c_str());
    ResultCode code = queuePalmEntry(1, 1001, 13, ini.c_str(), name.c_str());
    if (length == 259) {
      EXPECT_EQ(0, code);
      ASSERT_TRUE(joins);
      EXPECT_EQ(folder + "\\" + name, lastSourcePath) << "what PathCombineA joined";
      EXPECT_STREQ(lastSourcePath, joined);
      EXPECT_EQ(std::vector<std::string>{"InstAide #103 (\"Alice\", \"" + folder + "\\" + name +
                                         "\") = 0"},
                fake::callsOf("InstAide"));
    } else {
      EXPECT_FALSE(joins);
      EXPECT_EQ(kPathTooLong, code);
      EXPECT_EQ(name, problemName);
      EXPECT_TRUE(fake::callsOf("InstAide").empty());
    }
  }
}

}  // namespace
