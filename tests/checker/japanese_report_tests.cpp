// The check under the Japanese code page 932: its report names the code page and counts in its
// bytes, its fix words count whole characters, a name the code page cannot spell is an error,
// and a product folder whose last character ends in the byte of "\" is a folder like any other.
// run_japanese.sh runs these in the Japanese prefix; elsewhere they skip with the reason.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/checker/check_run.h"
#include "tests/support/testenv.h"

namespace {

const char kWorldMap[] = "\x90\xa2\x8a\x45\x92\x6e\x90\x7d";  // 世界地図, four characters
const char kGround[] = "\x92\x6e";                             // 地
const char kGroundUtf8[] = "\xE5\x9C\xB0";
const char kTable[] = "\x95\x5c";  // 表: its second byte is that of "\"

class JapaneseReport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string skip;
    UINT expected = testenv::japaneseCodePage(&skip);
    if (!expected) GTEST_SKIP() << skip;
    ASSERT_EQ(expected, GetACP()) << "the prefix's ANSI code page";
  }
};

// The sample in folder (made), the Levels entry's files moved to levelsFolder, Setup.ini
// edited.
void makeProduct(const std::string &folder, const std::string &levelsFolder,
                 const std::vector<std::pair<std::string, std::string>> &edits) {
  std::string sample = testenv::sampleDir();
  for (const std::string &entry : testenv::listTree(sample)) {
    if (entry.back() == '\\') continue;
    std::string target = entry;
    if (entry.compare(0, 7, "Levels\\") == 0) target = levelsFolder + entry.substr(6);
    ASSERT_TRUE(testenv::copyFileTo(sample + "\\" + entry, folder + "\\" + target)) << target;
  }
  std::string ini = testenv::readFile(folder + "\\Setup.ini");
  std::vector<std::pair<std::string, std::string>> all = edits;
  all.emplace_back("Folder=Levels", "Folder=" + levelsFolder);
  for (const auto &edit : all) {
    size_t at = ini.find(edit.first);
    ASSERT_NE(std::string::npos, at) << edit.first;
    ini.replace(at, edit.first.size(), edit.second);
  }
  testenv::writeFile(folder + "\\Setup.ini", ini);
}

std::vector<std::string> findingTexts(const json::Value &report) {
  std::vector<std::string> texts;
  for (const json::Value &f : report["findings"].items) {
    texts.push_back(f["kind"].text + " " + f["section"].text + " " + f["key"].text + ": " +
                    f["text"].text);
  }
  return texts;
}

// 259 less "\世界地図\Lo-res\level1.bin" (27 bytes), and less
// "\Tapwave Install\Slot-Internal\Quembos\世界地図\level1.bin" (58).
TEST_F(JapaneseReport, TheBudgetIsInBytesOfTheCodePageAndTheJsonHoldsTheReport) {
  testenv::TempDir dir("jbudget");
  makeProduct(dir.path(), kWorldMap, {});
  CheckRun text = runCheckExe({dir.path()});
  EXPECT_EQ(0u, text.exitCode) << text.out;
  std::vector<std::string> lines = textLines(text.out, 932);
  ASSERT_LE(2u, lines.size());
  EXPECT_EQ("budget: Setup.exe may run from a folder of up to 232 bytes; the HotSync user folder "
            "may have up to 201; code page 932, a character of one or two bytes",
            lines[lines.size() - 2]);
  EXPECT_EQ("beyond: from a folder of 233 bytes, every install ends with 108 at Levels, Core "
            "already queued: \"<233 bytes>\\\xE4\xB8\x96\xE7\x95\x8C\xE5\x9C\xB0\xE5\x9B\xB3"
            "\\Lo-res\\level1.bin\" is 260 bytes, 1 over 259",
            lines[lines.size() - 4]);

  CheckRun json = runCheckExe({"--json", dir.path()});
  json::Value report = jsonOf(json);
  EXPECT_EQ(932, report["codepage"].number);
  EXPECT_EQ(232, report["budget"]["folder"].number);
  EXPECT_EQ(201, report["budget"]["user"].number);
  EXPECT_TRUE(report["budget"]["doublebyte"].flag);
  EXPECT_EQ(0, report["exit"].number);
  EXPECT_EQ(lines, linesOfJson(report)) << json.out;
}

// 100 characters of two bytes each: the typical download folder (55 bytes) leaves 40 for a
// folder, 15 too few for "\地…地\Lo-res\level1.bin" (219): 185 bytes, which hold 92 of its
// characters and half of another. The typical user folder (51 bytes) leaves 9, 42 too few
// for the queued copy: 158 bytes, 79 characters.
TEST_F(JapaneseReport, FixWordsCountWholeCharacters) {
  testenv::TempDir dir("jfix", testenv::TempDir::kAtDriveRoot);
  std::string folder;
  for (int i = 0; i < 100; ++i) folder += kGround;
  makeProduct(dir.path(), folder, {});
  CheckRun run = runCheckExe({"--json", dir.path()});
  json::Value report = jsonOf(run);
  std::string shown;
  for (int i = 0; i < 100; ++i) shown += kGroundUtf8;
  std::vector<std::string> texts = findingTexts(report);
  ASSERT_EQ(2u, texts.size()) << run.out;
  std::string words = "shorten Folder \"" + shown + "\" (100 characters, 200 bytes) to at most ";
  EXPECT_NE(std::string::npos, texts[0].find(words + "92 characters (at most 185 bytes) to fit "
                                                     "there"))
      << texts[0];
  EXPECT_NE(std::string::npos, texts[1].find(words + "79 characters (at most 158 bytes) to fit "
                                                     "there"))
      << texts[1];
  EXPECT_EQ(0, report["exit"].number);
}

// "Café" saved in code page 1252: under 932 its last byte is a lead byte with nothing after
// it. A player's Windows cannot name the release's folder, and Setup.exe in it finds no
// configuration file: an error. An InstallPath spelled so installs, under another name: a
// warning.
TEST_F(JapaneseReport, NamesTheCodePageCannotSpellAreFound) {
  testenv::TempDir dir("jcafe");
  makeProduct(dir.path(), kWorldMap,
              {{"AppName=Quembos", "AppName=Caf\xE9"}, {"InstallPath=Quembos", "InstallPath=Qu\xE9"}});
  CheckRun run = runCheckExe({"--json", dir.path()});
  json::Value report = jsonOf(run);
  EXPECT_EQ(1u, run.exitCode);
  ASSERT_EQ(2u, report["findings"].items.size()) << run.out;
  const json::Value &warning = report["findings"].items[0];
  EXPECT_EQ("warning", warning["kind"].text);
  EXPECT_EQ("QuembosInstaller", warning["section"].text);
  EXPECT_EQ("InstallPath", warning["key"].text);
  const json::Value &error = report["findings"].items[1];
  EXPECT_EQ("error", error["kind"].text);
  EXPECT_EQ("QuemboInstaller", error["section"].text);
  EXPECT_EQ("AppName", error["key"].text);
  EXPECT_EQ(100, error["code"].number);
  for (const json::Value *finding : {&warning, &error}) {
    EXPECT_EQ(0u, finding->operator[]("text").text.find("code page 932 has no spelling for a "
                                                        "character of "))
        << finding->operator[]("text").text;
    EXPECT_NE(std::string::npos, finding->operator[]("text").text.find("characters that code "
                                                                       "page has"));
  }
  EXPECT_EQ("1 error, 1 warning; the installer stops with 100 at QuemboInstaller.AppName",
            report["verdict"]["text"].text);
}

TEST_F(JapaneseReport, ReleaseFoldersAndNamesAreJudgedInTheCodePage) {
  // 表 ends in the byte of "\", which the release's rule must not take for a separator.
  std::string table = "\xE8\xA1\xA8";
  CheckRun run = runCheckExe({"--ask", "release-folder"},
                             "Caf\xC3\xA9\n\xE4\xB8\x96\xE7\x95\x8C\n" + table + "\xE7\xA4\xBA\n"
                             "A\\" + table + "\n");
  json::Value answers = jsonOf(run);
  EXPECT_EQ(932, answers["codepage"].number);
  ASSERT_EQ(4u, answers["answers"].items.size()) << run.out;
  EXPECT_EQ("codepage", answers["answers"].items[0]["fault"].text);
  EXPECT_TRUE(answers["answers"].items[0]["folder"].isNull());
  EXPECT_EQ("\xE4\xB8\x96\xE7\x95\x8C", answers["answers"].items[1]["folder"].text);
  EXPECT_EQ(4, answers["answers"].items[1]["bytes"].number);
  EXPECT_EQ(2, answers["answers"].items[1]["characters"].number);
  EXPECT_EQ(table + "\xE7\xA4\xBA", answers["answers"].items[2]["folder"].text);
  EXPECT_EQ("A_" + table, answers["answers"].items[3]["folder"].text);

  // As a folder, "表" is one name: the byte of "\" inside it separates nothing.
  run = runCheckExe({"--ask", "folder"}, table + "\n" + table + "\\..\n");
  answers = jsonOf(run);
  ASSERT_EQ(2u, answers["answers"].items.size()) << run.out;
  EXPECT_TRUE(answers["answers"].items[0]["taken"].flag) << run.out;
  EXPECT_EQ("dots", answers["answers"].items[1]["fault"].text) << run.out;
}

// Under 932 a value is taken for UTF-8 only when it is UTF-8 throughout: Shift-JIS text holds
// UTF-8 pairs across its characters (DD 92 in 表示設定), and UTF-8 text is often valid Shift-JIS
// as well (音声 reads as 髻ｳ螢ｰ).
TEST_F(JapaneseReport, OnlyTextThatIsUtf8ThroughoutIsWarnedAsUtf8) {
  struct Case {
    const char *what;
    std::string value;
    std::string shown;  // as code page 932 shows it, in UTF-8; empty: no warning
  };
  const Case cases[] = {
      {"Shift-JIS 表示設定", "\x95\x5C\x8E\xA6\x90\xDD\x92\xE8", ""},
      {"Shift-JIS kana and ASCII", "\x83\x4E\x83\x47\x83\x93\x83\x7B\x83\x58 Quembos", ""},
      {"UTF-8 音声, valid Shift-JIS too", "\xE9\x9F\xB3\xE5\xA3\xB0",
       "\xE9\xAB\xBB\xEF\xBD\xB3\xE8\x9E\xA2\xEF\xBD\xB0"},
      {"UTF-8 Café", "Caf\xC3\xA9", "Caf\xEF\xBE\x83\xEF\xBD\xA9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempDir dir("jutf8");
    makeProduct(dir.path(), "Levels",
                {{"Welcome=Welcome to Quembos for Zodiac", "Welcome=" + c.value}});
    CheckRun run = runCheckExe({"--json", dir.path()});
    std::vector<std::string> warned;
    for (const std::string &text : findingTexts(jsonOf(run))) {
      if (text.find("UTF-8 text") != std::string::npos) warned.push_back(text);
    }
    if (c.shown.empty()) {
      EXPECT_TRUE(warned.empty()) << run.out;
      continue;
    }
    EXPECT_EQ(std::vector<std::string>{"warning QuembosInstaller Welcome: UTF-8 text, which the "
                                       "installer reads in the ANSI code page: in code page 932 "
                                       "it shows \"" + c.shown + "\"; save the file in code "
                                       "page 932 or as UTF-16"},
              warned)
        << run.out;
  }
}

// A product folder whose last character is 表: joined byte by byte it would read as
// "…表Setup.ini".
TEST_F(JapaneseReport, AProductFolderEndingInTheByteOfABackslashIsJoinedByCharacter) {
  testenv::TempDir dir("jtrail");
  std::string folder = dir / (std::string("Product") + kTable);
  makeProduct(folder, kWorldMap, {});
  for (const std::string &given : {folder, folder + "\\"}) {
    CheckRun run = runCheckExe({"--json", given});
    EXPECT_EQ(0u, run.exitCode) << given << "\n" << run.errors;
    EXPECT_EQ(textLines(folder + "\\Setup.ini", 932), std::vector<std::string>{
                                                          jsonOf(run)["configuration"].text});
  }
}

}  // namespace
