// Bounded text handling and the configuration's reading rules.
#include <gtest/gtest.h>

#include <string>

#include "engine/config.h"
#include "engine/text.h"
#include "tests/support/testenv.h"

TEST(Text, CopyRefusesWhatDoesNotFitAndNeverOverflows) {
  char buf[8];
  memset(buf, '#', sizeof buf);
  // The size counts the closing NUL, so 7 characters are the most that 8 bytes hold.
  EXPECT_TRUE(copyText(buf, 8, "1234567"));
  EXPECT_STREQ("1234567", buf);
  char guard[12];
  memset(guard, '#', sizeof guard);
  EXPECT_FALSE(copyText(guard, 8, "12345678"));
  // A refused copy leaves an empty string and not a cut one, and the byte just past the stated
  // size keeps its mark.
  EXPECT_STREQ("", guard);
  EXPECT_EQ('#', guard[8]);
}

TEST(Text, AppendKeepsTheTextWhenTheAdditionDoesNotFit) {
  char buf[8] = "abc";
  EXPECT_TRUE(appendText(buf, 8, "defg"));
  EXPECT_STREQ("abcdefg", buf);
  // The buffer is full at 7 characters. A refused addition leaves the earlier text whole, unlike
  // copyText, which empties the buffer.
  EXPECT_FALSE(appendText(buf, 8, "h"));
  EXPECT_STREQ("abcdefg", buf);
}

TEST(Text, FormatConversionsAndBounds) {
  char buf[64];
  EXPECT_TRUE(formatText(buf, sizeof buf, "%s\\%s|%x|%d|%u|%%", "a", "b", 0xfffffe09u, -7, 42u));
  EXPECT_STREQ("a\\b|fffffe09|-7|42|%", buf);
  EXPECT_TRUE(formatText(buf, sizeof buf, "(%x)(%x)", 0u, 0x6bu));
  EXPECT_STREQ("(0)(6b)", buf);
  EXPECT_TRUE(formatText(buf, 4, "abc"));
  // "abcd" needs 5 bytes with its NUL, so the call fails and empties the buffer, while "abc" above
  // fits 4 exactly.
  EXPECT_FALSE(formatText(buf, 4, "ab%s", "cd"));
  EXPECT_STREQ("", buf);
}

TEST(ConfigPath, ExtensionReplacedOrAppended) {
  // Only a dot in the last part of the path starts an extension: the one in "C:\a.b\Setup" belongs
  // to a folder, so .ini is appended. Of two extensions only the last is replaced.
  struct Case {
    const char *program;
    const char *ini;
  } cases[] = {
      {"D:\\Setup.exe", "D:\\Setup.ini"},
      {"C:\\Games\\Quembos\\Setup", "C:\\Games\\Quembos\\Setup.ini"},
      {"C:\\a.b\\Setup", "C:\\a.b\\Setup.ini"},
      {"C:\\x\\Setup.tar.exe", "C:\\x\\Setup.tar.ini"},
  };
  for (const Case &c : cases) {
    char path[260];
    EXPECT_TRUE(configPathForProgram(c.program, path)) << c.program;
    EXPECT_STREQ(c.ini, path) << c.program;
  }
}

TEST(ConfigPath, AProgramPathThatCannotHoldTheExtensionGivesNoConfiguration) {
  // 259 characters ending in "\S": renaming would need 263.
  std::string program = "C:\\" + std::string(254, 'd') + "\\S";
  ASSERT_EQ(259u, program.size());
  char path[260];
  EXPECT_FALSE(configPathForProgram(program.c_str(), path));
  EXPECT_STREQ("", path);
}

TEST(ConfigRead, RequiredValuesMissingEmptyPercentAndTooLong) {
  testenv::TempDir dir;
  std::string ini = dir / "Setup.ini";
  testenv::writeFile(ini, "[S]\r\nEmpty=\r\nPct=%%\r\nOk=value\r\nFits=" + std::string(9, 'x') +
                              "\r\nLong=" + std::string(10, 'x') + "\r\n");
  // With a buffer of 10, nine characters fit and ten are too long, which empties the buffer. An
  // absent key leaves "%%" there, the default it is read with, so a value of %% in the file cannot
  // be told from a missing one.
  struct Case {
    const char *key;
    RequiredRead expected;
    const char *text;
  } cases[] = {
      {"Absent", kValueMissing, "%%"}, {"Empty", kValueMissing, ""},
      {"Pct", kValueMissing, "%%"},    {"Ok", kValuePresent, "value"},
      {"Fits", kValuePresent, "xxxxxxxxx"}, {"Long", kValueTooLong, ""},
  };
  for (const Case &c : cases) {
    char buf[10];
    EXPECT_EQ(c.expected, readRequiredValue("S", c.key, buf, sizeof buf, ini.c_str())) << c.key;
    EXPECT_STREQ(c.text, buf) << c.key;
  }
  char buf[10];
  // The key exists in Setup.ini, but an empty path must not lead to any file.
  EXPECT_EQ(kValueMissing, readRequiredValue("S", "Ok", buf, sizeof buf, ""))
      << "no configuration file at all";
}

// Walks a local copy, because the walk takes writable text and the lists are literals. The
// brackets would make an empty name visible as "[]".
static std::string walkAll(const char *list) {
  char text[64];
  copyText(text, sizeof text, list);
  ListWalk walk;
  startListWalk(&walk, text, textLength(text));
  std::string out;
  while (char *name = nextListName(&walk)) out += std::string("[") + name + "]";
  return out;
}

TEST(ConfigList, SplitsAtRunsOfSpacesTabsAndLineFeeds) {
  EXPECT_EQ("[a][b][c]", walkAll("a  b\tc"));
  EXPECT_EQ("[a][b]", walkAll(" \t\na\n\nb \t"));
  EXPECT_EQ("", walkAll(" \t \n "));
  EXPECT_EQ("", walkAll(""));
  EXPECT_EQ("[x][x]", walkAll("x x"));
  // A carriage return stays inside the name, so a name is not cut there.
  EXPECT_EQ("[a\rb][c]", walkAll("a\rb c")) << "only space, tab and line feed separate";
}

TEST(ConfigList, NestedWalksKeepTheirOwnPositions) {
  char outer[] = "One Two";
  char inner[] = "a b";
  // Each walk keeps its place in its own ListWalk, so taking turns must not move the other one, as
  // a position shared between calls would.
  ListWalk w1, w2;
  startListWalk(&w1, outer, textLength(outer));
  EXPECT_STREQ("One", nextListName(&w1));
  startListWalk(&w2, inner, textLength(inner));
  EXPECT_STREQ("a", nextListName(&w2));
  EXPECT_STREQ("Two", nextListName(&w1));
  EXPECT_STREQ("b", nextListName(&w2));
  EXPECT_EQ(nullptr, nextListName(&w1));
  EXPECT_EQ(nullptr, nextListName(&w2));
}

TEST(ConfigText, LineBreakConversion) {
  // Backslash and n become a blank and a line feed, two characters for two, so the text keeps its
  // length and is changed in place. In the third case the first backslash is followed by another
  // one and stays; the second pairs with the n.
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"First\\nSecond", "First \nSecond"},
      {"end\\", "end\\"},
      {"\\\\n", "\\ \n"},
      {"\\n\\n", " \n \n"},
      {"no escapes \\t", "no escapes \\t"},
      {"", ""},
  };
  for (const Case &c : cases) {
    char buf[32];
    copyText(buf, sizeof buf, c.in);
    convertLineBreaks(buf);
    EXPECT_STREQ(c.out, buf) << c.in;
  }
}

// The code page is fixed in each step function, so the results do not depend on the system's own
// setting.
LPSTR WINAPI shiftJisStep(LPCSTR p) { return CharNextExA(932, p, 0); }
LPSTR WINAPI westernStep(LPCSTR p) { return CharNextExA(1252, p, 0); }

// In Shift-JIS 0x95 0x5C and 0x83 0x5C are single characters whose second byte is the
// backslash byte: followed by n they are still no line break, while a real backslash-n after
// them is one.
TEST(ConfigText, LineBreaksAreFoundCharacterByCharacter) {
  // Under the Western step every byte is a character of its own, so the same 0x5C is a real
  // backslash: 0x95 0x5C n turns into 0x95, a blank and a line feed.
  struct Case {
    const char *in, *shiftJis, *western;
  } cases[] = {
      {"\x95\x5cn", "\x95\x5cn", "\x95 \n"},
      {"\x95\x5c\\n", "\x95\x5c \n", "\x95\x5c \n"},
      {"\x95\x5c\\\\n", "\x95\x5c\\ \n", "\x95\x5c\\ \n"},
      {"a\\n\x83\x5cn\\nb", "a \n\x83\x5cn \nb", "a \n\x83 \n \nb"},
      {"\x83\x5c\x95\x5cn", "\x83\x5c\x95\x5cn", "\x83\\\x95 \n"},
      // A lead byte right before the end: the scan still ends.
      {"x\\n\x95", "x \n\x95", "x \n\x95"},
  };
  for (const Case &c : cases) {
    char buf[32];
    copyText(buf, sizeof buf, c.in);
    convertLineBreaksWith(buf, shiftJisStep);
    EXPECT_STREQ(c.shiftJis, buf) << "Shift-JIS: " << c.in;
    // The first conversion changed the buffer, so the input is copied in again.
    copyText(buf, sizeof buf, c.in);
    convertLineBreaksWith(buf, westernStep);
    EXPECT_STREQ(c.western, buf) << "Western: " << c.in;
  }
}
