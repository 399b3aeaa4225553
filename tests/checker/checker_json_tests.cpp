// check.exe's answers for programs: the JSON report holds exactly the lines of the text report,
// and the questions about names are answered by the installer's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/checker/check_run.h"
#include "tests/support/testenv.h"

namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;

// The sample product in a folder of its own, its Setup.ini edited when asked.
struct JsonProduct {
  testenv::TempDir dir{"jprod"};
  // Edits are applied in turn, each to the first match in the text the earlier ones left. One that
  // matches nothing fails the test, as the product would otherwise be checked unchanged. The extra
  // text goes after the last line of the file.
  explicit JsonProduct(const std::vector<std::pair<std::string, std::string>> &edits = {},
                       const std::string &extra = "") {
    std::string sample = testenv::sampleDir();
    for (const std::string &entry : testenv::listTree(sample)) {
      // Entries ending in a backslash are folders and are passed over; only files are copied.
      if (entry.back() != '\\') testenv::copyFileTo(sample + "\\" + entry, dir / entry);
    }
    std::string ini = testenv::readFile(dir / "Setup.ini");
    for (const auto &edit : edits) {
      size_t at = ini.find(edit.first);
      EXPECT_NE(std::string::npos, at) << edit.first;
      if (at != std::string::npos) ini.replace(at, edit.first.size(), edit.second);
    }
    testenv::writeFile(dir / "Setup.ini", ini + extra);
  }
  std::string folder() const { return dir.path(); }
};

// Values a JSON writer gets wrong: a quote, a control character, a byte of code page 1252
// that is a letter (0xE9) and one that is no character at all (0x81), and a section name with
// a blank.
JsonProduct *productWithErrors() {
  // The caller owns the product and must keep it alive while check.exe reads its folder. The
  // literal "Voi\x01" "ces" is split because a hex escape runs on through every hex digit, and
  // would take the c and e of "ces" with it.
  return new JsonProduct(
      {{"Target=PALM", "Target=PLAM"},
       {"Folder=Voices", "Folder=Voi\x01" "ces"},
       {"Source=music.bin", "Source=m\xE9lodie.bin \x81.bin"},
       {"Files=Core Levels Background Character", "Files=Core Levels Background Character Q\"x"}},
      "\r\n[Q\"x]\r\nSource=a.bin\r\nTarget=VFS\r\nFolder=\"x\"\r\n[Not Listed]\r\nKey=1\r\n");
}

// Checks one product twice with the same options, the second time with --json added, and holds the
// JSON against the text. Bytes that the code page does not define must be named in undefined, or
// the text side would convert them instead of showing them as \xNN.
void expectSameContent(const std::string &folder, const std::vector<std::string> &options,
                       const std::string &undefined) {
  std::vector<std::string> args = options;
  args.push_back(folder);
  CheckRun text = runCheckExe(args);
  args.insert(args.begin(), "--json");
  CheckRun json = runCheckExe(args);
  json::Value report = jsonOf(json);
  EXPECT_EQ(1, report["format"].number);
  EXPECT_EQ(1252, report["codepage"].number);
  EXPECT_EQ("full", report["report"].text);
  EXPECT_EQ(folder + "\\Setup.ini", report["configuration"].text);
  EXPECT_EQ(text.exitCode, json.exitCode);
  EXPECT_EQ(static_cast<long long>(json.exitCode), report["exit"].number);
  std::vector<std::string> sections;
  for (const auto &m : report.members) sections.push_back(m.first);
  // The order counts as well as the names: the lines are rebuilt by walking the members in turn,
  // so a section out of place would also put its lines out of place.
  EXPECT_EQ((std::vector<std::string>{"format", "codepage", "report", "configuration", "findings",
                                      "runs", "plan", "uninstall", "beyond", "budget", "verdict",
                                      "exit"}),
            sections);
  EXPECT_EQ(textLines(text.out, 1252, undefined), linesOfJson(report)) << text.out << json.out;
  // The budget's numbers stand as numbers too.
  const json::Value &budget = report["budget"];
  std::string line = "Setup.exe may run from a folder of up to " +
                     std::to_string(budget["folder"].number) + " characters; the HotSync user " +
                     "folder may have up to " + std::to_string(budget["user"].number) + ";";
  // Position 0 means that the sentence begins with these words; more may follow them.
  EXPECT_EQ(0u, budget["text"].text.find(line)) << budget["text"].text;
  EXPECT_EQ("bytes", budget["unit"].text);
  EXPECT_EQ(1252, budget["codepage"].number);
}

TEST(CheckerJson, TheReportHoldsTheTextReportsLines) {
  {
    SCOPED_TRACE("the sample");
    JsonProduct sample;
    expectSameContent(sample.folder(), {}, "");
  }
  {
    SCOPED_TRACE("a product whose uninstall leaves a folder");
    // With the product one level deeper, its uninstall leaves the outer folder Games behind, and
    // the last line of the uninstall section must say so.
    JsonProduct games(Edits{{"InstallPath=Quembos", "InstallPath=Games\\Quembos"}});
    expectSameContent(games.folder(), {}, "");
    json::Value report = jsonOf(runCheckExe({"--json", games.folder()}));
    const std::vector<json::Value> &lines = report["uninstall"].items;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("leftover", lines.back()["kind"].text);
    EXPECT_EQ("Tapwave Install\\Slot-SD-2\\Games", lines.back()["path"].text);
  }
  {
    SCOPED_TRACE("a product that lacks Background");
    JsonProduct silent(Edits{{"Files=Core Levels Background Character", "Files=Core Levels Character"}});
    expectSameContent(silent.folder(), {}, "");
    CheckRun text = runCheckExe({silent.folder()});
    const std::string note =
        "note QuembosInstaller Files: the options dialog offers \"Background Audio (300 KB)\", "
        "which installs nothing: Files lists no entry Background";
    std::vector<std::string> lines = textLines(text.out, 1252, "");
    // Exactly one such line: neither missing nor repeated for several runs of the same product.
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), note)) << text.out;
    json::Value report = jsonOf(runCheckExe({"--json", silent.folder()}));
    const json::Value *found = nullptr;
    for (const json::Value &line : report["findings"].items) {
      // The loop keeps the last note it meets. The pointer leads into report, which is a named
      // local so that it stays valid for the checks below.
      if (line["kind"].text == "note") found = &line;
    }
    ASSERT_TRUE(found) << runCheckExe({"--json", silent.folder()}).out;
    EXPECT_EQ("QuembosInstaller", (*found)["section"].text);
    EXPECT_EQ("Files", (*found)["key"].text);
    // Cuts "note QuembosInstaller Files: " from the text line, leaving the sentence that JSON
    // keeps in a member of its own.
    EXPECT_EQ(note.substr(note.find(": ") + 2), (*found)["text"].text);
  }
  {
    SCOPED_TRACE("a product with errors");
    std::unique_ptr<JsonProduct> product(productWithErrors());
    // Code page 1252 has 0xE9, so that byte is converted as a letter; only 0x81 has to be listed
    // as undefined.
    expectSameContent(product->folder(), {"--strict"}, "\x81");
  }
}

TEST(CheckerJson, StringsAreEscapedAndConvertedFromTheCodePage) {
  std::unique_ptr<JsonProduct> product(productWithErrors());
  CheckRun run = runCheckExe({"--json", product->folder()});
  EXPECT_EQ(1u, run.exitCode);
  json::Value report = jsonOf(run);
  const std::string &out = run.out;
  // These look at the raw output and not at the parsed values, because a parser would undo the
  // very escapes being tested.
  EXPECT_NE(std::string::npos, out.find("Voi\\u0001ces")) << out;
  EXPECT_NE(std::string::npos, out.find("m\xC3\xA9lodie.bin")) << out;  // é in UTF-8
  // Two escapes on top of each other: the undefined byte is written as \x81, and JSON then doubles
  // that backslash.
  EXPECT_NE(std::string::npos, out.find("\\\\x81.bin")) << out;
  EXPECT_NE(std::string::npos, out.find("\"section\":\"Q\\\"x\"")) << out;
  // A finding about a whole section has no key, and carries "-" in its place as a string.
  EXPECT_NE(std::string::npos, out.find("\"section\":\"Not Listed\",\"key\":\"-\"")) << out;
  // Nothing of the document lies outside the one line.
  EXPECT_EQ(out.size() - 1, out.find('\n'));
  long long errors = 0;
  // A comparison adds 0 or 1, which makes this a count of the error findings. The lower bound of
  // four below keeps the match with the verdict from being met by an empty list.
  for (const json::Value &f : report["findings"].items) errors += f["kind"].text == "error";
  EXPECT_EQ(errors, report["verdict"]["errors"].number) << out;
  EXPECT_LE(4, errors) << out;
}

TEST(CheckerJson, TheFilesListIsTheTextOne) {
  JsonProduct sample;
  CheckRun text = runCheckExe({"--files", sample.folder()});
  CheckRun json = runCheckExe({"--files", "--json", sample.folder()});
  json::Value report = jsonOf(json);
  EXPECT_EQ("files", report["report"].text);
  std::vector<std::string> files;
  for (const json::Value &f : report["files"].items) files.push_back(f.text);
  // Each item of the list is a bare string, so it can be compared with the text lines without
  // being rebuilt.
  EXPECT_EQ(textLines(text.out, 1252), files);
  EXPECT_EQ(8u, files.size());
  EXPECT_EQ(0, report["exit"].number);

  // A product that does not pass lists nothing, and says why in its exit code only.
  std::unique_ptr<JsonProduct> failing(productWithErrors());
  // The files report has no findings member at all, which tells it from the full report even when
  // the product fails.
  report = jsonOf(runCheckExe({"--files", "--json", failing->folder()}));
  EXPECT_EQ(0u, report["files"].items.size());
  EXPECT_EQ(1, report["exit"].number);
  EXPECT_FALSE(report.has("findings"));
}

struct Asked {
  const char *name;  // UTF-8
  bool taken;
  const char *fault;  // null when taken
};

// Puts the names to check.exe through standard input, one to a line, and expects one answer for
// each in the same order. A refused name is still an answered question, so the exit code must be 0
// whatever the answers say. An empty name is sent as an empty line and is answered too.
json::Value ask(const char *kind, const std::vector<std::string> &names) {
  std::string input;
  for (const std::string &n : names) input += n + "\n";
  CheckRun run = runCheckExe({"--ask", kind}, input);
  EXPECT_EQ(0u, run.exitCode) << run.errors;
  json::Value answers = jsonOf(run);
  EXPECT_EQ(kind, answers["ask"].text);
  EXPECT_EQ(names.size(), answers["answers"].items.size()) << run.out;
  return answers;
}

// Asks a whole table in one run and compares answer by answer. Each refused name may come with a
// mended form; these are gathered and asked in a second run, where every one must be taken.
void expectAnswers(const char *kind, const std::vector<Asked> &table) {
  SCOPED_TRACE(kind);
  std::vector<std::string> names;
  for (const Asked &a : table) names.push_back(a.name);
  json::Value answers = ask(kind, names);
  std::vector<std::string> mended;
  // Bounded by both sizes, since a wrong number of answers only fails an expectation in ask and
  // does not stop the test here.
  for (size_t i = 0; i < table.size() && i < answers["answers"].items.size(); ++i) {
    const json::Value &answer = answers["answers"].items[i];
    SCOPED_TRACE(table[i].name);
    // A name that is not UTF-8 cannot be echoed as it came, and its byte is shown as \xff. A row
    // with this fault must therefore hold exactly the byte 0xFF.
    bool utf8 = !table[i].fault || std::string("not-utf8") != table[i].fault;
    EXPECT_EQ(utf8 ? table[i].name : "\\xff", answer["name"].text);
    EXPECT_EQ(table[i].taken, answer["taken"].flag);
    EXPECT_EQ(table[i].fault ? table[i].fault : "", answer["fault"].text);
    // An explanation is given for a refused name and is null for a taken one.
    EXPECT_EQ(table[i].taken, answer["text"].isNull()) << answer["text"].text;
    if (!table[i].taken && !answer["mended"].isNull()) mended.push_back(answer["mended"].text);
  }
  // What a name is mended to is taken, asked again.
  if (mended.empty()) return;
  json::Value again = ask(kind, mended);
  for (const json::Value &answer : again["answers"].items) {
    EXPECT_TRUE(answer["taken"].flag) << answer["name"].text << ": " << answer["text"].text;
  }
}

TEST(CheckerAsk, NamesAreJudgedByTheInstallersRules) {
  // A Source value is a list split at blanks, so a blank inside a name is refused as "list", even
  // where the part before it is a device name as in "Aux .x". The row of 260 letters points into a
  // temporary string, which lives until this whole call ends; the table could not be moved into a
  // variable as it stands.
  expectAnswers("file", {
                            {"level1.bin", true, nullptr},
                            {"CON", false, "device"},
                            {"con.bin", false, "device"},
                            {"Aux .x", false, "list"},
                            {"CONIN$", false, "device"},
                            {"CONOUT$.txt", false, "device"},
                            {"COM\xC2\xB9", false, "device"},  // COM¹
                            {"lpt3.dat", false, "device"},
                            {"COM10", true, nullptr},
                            {"a:b", false, "character"},
                            {"a|b", false, "character"},
                            {"Lo-res\\a.bin", true, nullptr},
                            {"\\a.bin", false, "separator-first"},
                            {"..\\a.bin", false, "dots"},
                            {"%", true, nullptr},
                            {"%%", false, "reader"},
                            {"=", true, nullptr},
                            {";", true, nullptr},
                            {"[", true, nullptr},
                            {",", true, nullptr},
                            {"name.", true, nullptr},
                            {"name ", false, "reader"},
                            {"two words", false, "list"},
                            {"", false, "empty"},
                            {std::string(260, 'a').c_str(), false, "too-long"},
                            {"\xE8\xA1\xA8", false, "codepage"},  // 表, not in code page 1252
                            {"\xC3\xA9t\xC3\xA9", true, nullptr},  // été
                            {"\xFF", false, "not-utf8"},
                        });
  // A folder is one value and not a list, so "two words" is taken here though it is refused as a
  // file. Blanks at either end and enclosing quotes are faults of the reader.
  expectAnswers("folder", {
                              {"\\", true, nullptr},
                              {"Games\\Quembos", true, nullptr},
                              {"Games\\NUL", false, "device"},
                              {"Games\\.. ", false, "reader"},
                              {"Games\\..\\x", false, "dots"},
                              {"/x", false, "separator-first"},
                              {"two words", true, nullptr},
                              {" lead", false, "reader"},
                              {"\"q\"", false, "reader"},
                          });
  // A leading backslash is taken here, unlike in a file name, but at least one component must
  // remain: "\\" alone has none.
  expectAnswers("installpath", {
                                   {"Quembos", true, nullptr},
                                   {"\\Quembos", true, nullptr},
                                   {"\\\\", false, "no-component"},
                                   {"Prn.Game", false, "device"},
                                   {"Q*", false, "character"},
                               });
  // An entry names a section and not a file, so CON is taken. The two fixed section names are
  // refused, and the lower-case row shows that case does not matter.
  expectAnswers("entry", {
                             {"Core", true, nullptr},
                             {"% %", false, "list"},
                             {"%%", false, "reader"},
                             {"=", true, nullptr},
                             {";", true, nullptr},
                             {"[", true, nullptr},
                             {"CON", true, nullptr},
                             {"quembosinstaller", false, "section"},
                             {"QuemboInstaller", false, "section"},
                         });
}

TEST(CheckerAsk, ReleaseFolderNamesComeFromTheOneRule) {
  // Pins how an application name becomes a folder name. Forbidden characters turn into underscores
  // one for one, and so do dots and blanks at the end: "Trailing. " gives "Trailing__". A device
  // name before the first dot gets an underscore in front, so "CON.demo" changes, while "CONIN$
  // Adventures" does not, being no device name as a whole.
  struct Case {
    const char *appName;
    const char *folder;  // null: none
  } cases[] = {
      {"Quembos", "Quembos"},
      {"Quembos: The Game?", "Quembos_ The Game_"},
      {"A/B\\C", "A_B_C"},
      {"Trailing. ", "Trailing__"},
      {"CON", "_CON"},
      {"CON.demo", "_CON.demo"},
      {"Nul.Game Deluxe", "_Nul.Game Deluxe"},
      {"Aux .x", "_Aux .x"},
      {"CONIN$ Adventures", "CONIN$ Adventures"},
      {"conout$", "_conout$"},
      {"% %", "% %"},
      {"", "_"},
      {"...", "___"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"\xE8\xA1\xA8", nullptr},
  };
  std::vector<std::string> names;
  for (const Case &c : cases) names.push_back(c.appName);
  json::Value answers = ask("release-folder", names);
  for (size_t i = 0; i < names.size() && i < answers["answers"].items.size(); ++i) {
    const json::Value &answer = answers["answers"].items[i];
    SCOPED_TRACE(names[i]);
    if (cases[i].folder) {
      EXPECT_EQ(cases[i].folder, answer["folder"].text);
      EXPECT_TRUE(answer["taken"].flag);
    } else {
      // A name with no spelling in code page 1252 gets no folder at all, rather than one with
      // replaced characters.
      EXPECT_TRUE(answer["folder"].isNull());
      EXPECT_EQ("codepage", answer["fault"].text);
    }
  }
}

// The player's folders are the ones the budget judges: the typical download folder of the
// report is the list's, with the release's folder twice below it.
TEST(CheckerAsk, TypicalFoldersAreTheBudgetsOwn) {
  CheckRun run = runCheckExe({"--ask", "typical-folders"});
  EXPECT_EQ(0u, run.exitCode);
  json::Value folders = jsonOf(run);
  std::vector<std::string> names;
  std::string downloads, user;
  for (const json::Value &f : folders["folders"].items) {
    names.push_back(f["name"].text);
    EXPECT_EQ(static_cast<long long>(f["path"].text.size()), f["bytes"].number);
    if (f["name"].text == "downloads") downloads = f["path"].text;
    if (f["name"].text == "user-typical") user = f["path"].text;
  }
  // The order is fixed as well as the names.
  EXPECT_EQ((std::vector<std::string>{"product-short", "user-short", "downloads", "user-typical"}),
            names);
  // A product whose paths are too long for both typical places names them in its warnings.
  JsonProduct product(Edits{{"InstallPath=Quembos", "InstallPath=" + std::string(160, 'q')}});
  std::string zip(100, 'z');
  CheckRun check = runCheckExe({"--json", "--zip-folder", zip, product.folder()});
  std::string warnings;
  // The document is held: a range taken from a member of a temporary outlives it.
  json::Value report = jsonOf(check);
  for (const json::Value &f : report["findings"].items) warnings += f["text"].text + "\n";
  // The closing quote is part of what is searched for, so the quoted path must end after the
  // second zip folder and not merely begin this way.
  EXPECT_NE(std::string::npos, warnings.find("\"" + downloads + "\\" + zip + "\\" + zip + "\""))
      << warnings;
  EXPECT_NE(std::string::npos, warnings.find("\"" + user + "\"")) << warnings;
}

TEST(CheckerAsk, BadQuestionsAreUsageErrors) {
  // An unknown kind, no kind, an option that does not go with --ask, a names file for a question
  // that takes no names, --ansi without --ask, and a names file that cannot be opened.
  const std::vector<std::vector<std::string>> bad = {
      {"--ask", "colour"},
      {"--ask"},
      {"--ask", "file", "--strict"},
      {"--ask", "typical-folders", "names.txt"},
      {"--ansi", "folder"},
      {"--ask", "file", "no such file.txt"},
  };
  for (const auto &args : bad) {
    CheckRun run = runCheckExe(args);
    // Exit code 2 sets a wrong call apart from 1, a product that fails its check. Standard output
    // stays empty, so a program reading JSON from it never gets half a document.
    EXPECT_EQ(2u, run.exitCode) << args[0];
    EXPECT_EQ("", run.out);
    EXPECT_NE("", run.errors);
  }
}

// Names in the ANSI code page, and a last line without its line feed.
TEST(CheckerAsk, NamesMayComeInTheCodePage) {
  testenv::TempDir dir("asknames");
  // The three names end in three ways: with a letter of code page 1252, with 0xB9, the superscript
  // one that makes COM¹ a device, and with a byte the code page leaves undefined. The carriage
  // returns must not end up in the names.
  testenv::writeFile(dir / "names.txt", "d\xE9mo\r\nCOM\xB9\r\n\x81");
  CheckRun run = runCheckExe({"--ask", "file", "--ansi", dir / "names.txt"});
  json::Value answers = jsonOf(run);
  EXPECT_EQ("ansi", answers["input"].text);
  // Asserted, not expected, because the items are indexed directly below.
  ASSERT_EQ(3u, answers["answers"].items.size()) << run.out;
  EXPECT_EQ("d\xC3\xA9mo", answers["answers"].items[0]["name"].text);
  EXPECT_TRUE(answers["answers"].items[0]["taken"].flag);
  EXPECT_EQ("device", answers["answers"].items[1]["fault"].text);
  EXPECT_EQ("\\x81", answers["answers"].items[2]["name"].text);
  EXPECT_EQ("codepage", answers["answers"].items[2]["fault"].text);
}

}  // namespace

namespace {

// A UTF-16 file may hold characters that code page 1252 has not: the reader gives a
// look-alike or "?", and the player's Windows uses that. Characters it has are read as they
// are, without a word.
TEST(CheckerCodePage, AUtf16NameWithoutASpellingIsFound) {
  struct Case {
    const char *appName;  // UTF-8
    const char *installPath;
    std::vector<std::string> findings;  // kind section key
  } cases[] = {
      {"Caf\xC3\xA9", "Caf\xC3\xA9", {}},
      {"\xE8\xA1\xA8", "Qu\xC5\x8D", {"warning QuembosInstaller InstallPath",
                                      "error QuemboInstaller AppName"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.appName);
    JsonProduct product;
    std::string ini = testenv::readFile(product.dir / "Setup.ini");
    // The counts are the lengths of the replaced texts, 15 for "AppName=Quembos" and 19 for
    // "InstallPath=Quembos". The new values are UTF-8, so the file is treated as UTF-8 from here
    // until it is converted.
    ini.replace(ini.find("AppName=Quembos"), 15, std::string("AppName=") + c.appName);
    ini.replace(ini.find("InstallPath=Quembos"), 19, std::string("InstallPath=") + c.installPath);
    int n = MultiByteToWideChar(CP_UTF8, 0, ini.data(), static_cast<int>(ini.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, ini.data(), static_cast<int>(ini.size()), &wide[0], n);
    // The byte order mark of little-endian UTF-16, after which each unit is written low byte
    // first: 表, U+8868, becomes 68 88.
    std::string utf16 = "\xFF\xFE";
    for (wchar_t w : wide) {
      utf16 += static_cast<char>(w & 0xFF);
      utf16 += static_cast<char>((w >> 8) & 0xFF);
    }
    testenv::writeFile(product.dir / "Setup.ini", utf16);
    json::Value report = jsonOf(runCheckExe({"--json", product.folder()}));
    std::vector<std::string> findings;
    for (const json::Value &f : report["findings"].items) {
      findings.push_back(f["kind"].text + " " + f["section"].text + " " + f["key"].text);
    }
    // Compared as a whole and in order, so an extra finding fails too; for Café, which code page
    // 1252 can spell, the list must be empty.
    EXPECT_EQ(c.findings, findings);
    EXPECT_EQ(c.findings.empty() ? 0 : 1, report["exit"].number);
  }
}

}  // namespace
