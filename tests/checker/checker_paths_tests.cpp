// The checker's own path handling, character by character: in Shift-JIS the character 0x95
// 0x5C ends in the backslash byte, which must not split a name; read byte by byte (the Western
// step) it would.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/fsname.h"
#include "checker/recorder.h"
#include "tests/support/pathnames.h"

namespace {

using pathnames::shiftJisStep;
using pathnames::westernStep;

const std::string kTable = "\x95\x5c";

std::string normalized(const std::string &text, CharStepFn step) {
  char buffer[260];
  EXPECT_TRUE(comparablePathWith(text.c_str(), false, step, buffer, sizeof buffer)) << text;
  return buffer;
}

// One rule for the model's queues and the table of queued names, the table's literal answers.
TEST(CheckerPaths, PathsAreComparedAsTheFileSystemComparesThem) {
  for (const pathnames::ComparedPath &c : pathnames::kComparedPaths) {
    char out[260];
    SCOPED_TRACE(c.path);
    switch (c.holds) {
      case pathnames::kEveryCodePage:
        ASSERT_TRUE(comparablePathWith(c.path, c.lastIsFolder, westernStep, out, sizeof out));
        EXPECT_STREQ(c.compared, out);
        // fall through: the same with the Shift-JIS step
      case pathnames::kShiftJis:
        ASSERT_TRUE(comparablePathWith(c.path, c.lastIsFolder, shiftJisStep, out, sizeof out));
        EXPECT_STREQ(c.compared, out);
        break;
      case pathnames::kWesternWindows:
        if (GetACP() != 1252) break;
        ASSERT_TRUE(comparablePath(c.path, c.lastIsFolder, out, sizeof out));
        EXPECT_STREQ(c.compared, out);
        break;
      case pathnames::kJapaneseWindows: break;  // japanese_names_tests
    }
  }
}

// The stored form keeps the letters' case; a form that would not fit is refused, never cut.
TEST(CheckerPaths, StoredFormKeepsCaseAndFitsOrFails) {
  char out[16];
  ASSERT_TRUE(storedPath("Games.\\Quembos. ", false, out, sizeof out));
  EXPECT_STREQ("Games\\Quembos", out);
  EXPECT_TRUE(storedPath("exactly 15 char", false, out, sizeof out));
  EXPECT_FALSE(storedPath("sixteen letters!", false, out, sizeof out));
  EXPECT_STREQ("", out);
}

TEST(CheckerPaths, QueuedNamesAreComparedCharacterByCharacter) {
  struct Case {
    std::string in, shiftJis, western;
  } cases[] = {
      {"vfs\\Quembos/Levels\\\\a.bin", "VFS\\QUEMBOS\\LEVELS\\A.BIN", "VFS\\QUEMBOS\\LEVELS\\A.BIN"},
      // A folder keeps a blank at its end; the separator in front stays.
      {"\\Levels. \\a.bin..\\", "\\LEVELS. \\A.BIN..", "\\LEVELS. \\A.BIN.."},
      {"a\\ .\\/b", "A\\ \\B", "A\\ \\B"},
      // A separator after the character: one separator, not a run of two.
      {kTable + "\\b", kTable + "\\B", "\x95\\B"},
      // The character at the end of a name: no separator there to drop.
      {"a\\" + kTable, "A\\" + kTable, "A\\\x95"},
      // Its dot is at the end of its name, not a name of its own.
      {kTable + ".", kTable, "\x95"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.shiftJis, normalized(c.in, shiftJisStep)) << c.in;
    EXPECT_EQ(c.western, normalized(c.in, westernStep)) << c.in;
  }
}

std::vector<size_t> lengths(const std::string &path, CharStepFn step) {
  size_t found[kMaxFolderDepth];
  int count = folderLengthsWith(path.c_str(), step, found, kMaxFolderDepth);
  return std::vector<size_t>(found, found + count);
}

TEST(CheckerPaths, NamesAlongAPathAreFoundCharacterByCharacter) {
  struct Case {
    std::string path;
    std::vector<size_t> shiftJis, western;
  } cases[] = {
      {"Games\\Quembos", {5, 13}, {5, 13}},
      {"Games/Tol\\\\Quembos\\", {5, 9, 18}, {5, 9, 18}},
      {"\\Tol", {4}, {4}},
      {"", {}, {}},
      {"\\/\\", {}, {}},
      {kTable + "Q\\Quembos", {3, 11}, {1, 3, 11}},
      {"Q\\" + kTable, {1, 4}, {1, 3}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.shiftJis, lengths(c.path, shiftJisStep)) << c.path;
    EXPECT_EQ(c.western, lengths(c.path, westernStep)) << c.path;
  }
  // Counted beyond what the table holds, stored only as far as it goes.
  size_t two[3] = {0, 0, 99};
  EXPECT_EQ(3, folderLengthsWith("a\\b\\c", shiftJisStep, two, 2));
  EXPECT_EQ((std::vector<size_t>{1, 3, 99}), std::vector<size_t>(two, two + 3));
}

}  // namespace
