// The test kit's helper: what it counts in a program's output, and the registry copy that
// leaves a machine as it was.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/kit/kit.h"
#include "tests/support/testenv.h"

namespace {

typedef std::vector<std::string> Lines;

// ----- Counting a program's output -----

struct OutputCase {
  // Becomes the last part of the test's name through the generator below, so it must be unique and
  // hold only letters, digits and underscores.
  const char *name;
  const char *output;
  DWORD exitCode;
  bool timedOut;
  int passed, failed, skipped;
  Lines failedNames, skippedNames;
};

// Each row is counted under the name "prog", which is why that word stands in some expected names.
// The first row has \r\n line ends and others have \n alone; both must count alike. In
// LongerNameIsAnotherTest the end line belongs to A.OneMore, so A.One stays open and is counted as
// failed, with nothing passed. HungInsideATest has exit code 1 as well as the timeout, and its
// text must tell the timeout. In ProgramWithoutTestsPassed and NoTestsAtAll no test starts, so the
// program itself is the one pass.
const OutputCase kOutputs[] = {
    {"AllPassedWithSummary",
     "Running main() from gtest_main.cc\r\n[==========] Running 2 tests from 1 test suite.\r\n"
     "[----------] 2 tests from A\r\n[ RUN      ] A.One\r\n[       OK ] A.One (1 ms)\r\n[ RUN      ] A.Two\r\n"
     "[       OK ] A.Two (0 ms)\r\n[==========] 2 tests from 1 test suite ran. (1 ms total)\r\n"
     "[  PASSED  ] 2 tests.\r\n",
     0, false, 2, 0, 0, {}, {}},
    // The summary after the run names the failed and skipped tests again: counted once.
    {"FailedAndSkippedCountedOnce",
     "[ RUN      ] A.One\n[       OK ] A.One (1 ms)\n"
     "[ RUN      ] P/B.Two/Odd\nx.cpp:10: Failure\nExpected equality\n"
     "[  FAILED  ] P/B.Two/Odd, where GetParam() = 4-byte object <01-00 00-00> (2 ms)\n"
     "[ RUN      ] A.Three\nx.cpp:20: Skipped\ncannot mount a tmpfs here: refused\n\n"
     "[  SKIPPED ] A.Three (0 ms)\n"
     "[==========] 3 tests from 1 test suite ran. (3 ms total)\n[  PASSED  ] 1 test.\n"
     "[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] A.Three\n"
     "[  FAILED  ] 1 test, listed below:\n"
     "[  FAILED  ] P/B.Two/Odd, where GetParam() = 4-byte object <01-00 00-00>\n\n 1 FAILED TEST\n",
     1, false, 1, 1, 1, {"P/B.Two/Odd"}, {"A.Three: cannot mount a tmpfs here: refused"}},
    // A name that begins with another test's name is not that test's end.
    {"LongerNameIsAnotherTest",
     "[ RUN      ] A.One\n[       OK ] A.OneMore (1 ms)\n", 0xC0000005, false, 0, 1, 0,
     {"A.One (did not finish: exit code 0xC0000005)"}, {}},
    {"CrashInsideATest",
     "[ RUN      ] A.One\n[       OK ] A.One (1 ms)\n[ RUN      ] A.Two\n", 0xC0000005, false,
     1, 1, 0, {"A.Two (did not finish: exit code 0xC0000005)"}, {}},
    {"HungInsideATest", "[ RUN      ] A.One\n", 1, true, 0, 1, 0,
     {"A.One (did not finish: still running after 60 s, ended)"}, {}},
    // Every test passed, yet the program ended badly (its clean-up after the tests, say).
    {"BadEndAfterPassingTests", "[ RUN      ] A.One\n[       OK ] A.One (1 ms)\n", 3, false,
     1, 1, 0, {"prog (exit code 3)"}, {}},
    {"ProgramWithoutTestsPassed", "campaign: seed 1\nviolations: 0\n\n", 0, false, 1, 0, 0, {}, {}},
    {"ProgramWithoutTestsFailed", "violations: 2\n", 1, false, 0, 1, 0, {"prog (exit code 1)"}, {}},
    {"ProgramThatNeverStarted", "", 0xC0000135, false, 0, 1, 0, {"prog (exit code 0xC0000135)"}, {}},
    {"NoTestsAtAll", "[==========] 0 tests from 0 test suites ran. (0 ms total)\n[  PASSED  ] 0 tests.\n",
     0, false, 1, 0, 0, {}, {}},
};

class CountOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(CountOutput, CountsEachTestOnce) {
  const OutputCase &c = GetParam();
  kit::ProgramEnd end;
  end.exitCode = c.exitCode;
  end.timedOut = c.timedOut;
  // Must match the "60 s" expected in the row that times out; countOutput uses it only when
  // timedOut is set.
  end.seconds = 60;
  kit::ProgramResult r = kit::countOutput("prog", c.output, end);
  EXPECT_EQ(c.passed, r.passed);
  EXPECT_EQ(c.failed, r.failed);
  EXPECT_EQ(c.skipped, r.skipped);
  EXPECT_EQ(c.failedNames, r.failedNames);
  EXPECT_EQ(c.skippedNames, r.skippedNames);
}

INSTANTIATE_TEST_SUITE_P(Table, CountOutput, ::testing::ValuesIn(kOutputs),
                         [](const ::testing::TestParamInfo<OutputCase> &info) {
                           return std::string(info.param.name);
                         });

TEST(Report, ProgramLinesAndTotals) {
  kit::ProgramResult r;
  r.passed = 3;
  r.failed = 1;
  r.skipped = 1;
  r.failedNames = {"A.B"};
  r.skippedNames = {"A.C: why"};
  EXPECT_EQ((Lines{"prog: 3 passed, 1 failed, 1 skipped (7 s)", "  failed: A.B", "  skipped: A.C: why"}),
            kit::reportLines("prog", r, 7));

  kit::ProgramResult other;
  other.passed = 1;
  other.lastLine = "violations: 0";
  EXPECT_EQ((Lines{"campaign: 1 passed, 0 failed, 0 skipped (0 s)", "  its last line: violations: 0"}),
            kit::reportLines("campaign", other, 0));

  kit::Totals totals;
  // The tallies 3 1 1 and 1 0 0 are joined with \r\n, as in a Windows text file, and must add up
  // to 4, 1 and 1 over two programs.
  ASSERT_TRUE(kit::addTally(kit::tallyLine("prog", r) + "\r\n" + kit::tallyLine("campaign", other) + "\r\n",
                            &totals));
  EXPECT_EQ(4, totals.passed);
  EXPECT_EQ(1, totals.failed);
  EXPECT_EQ(1, totals.skipped);
  EXPECT_EQ(2, totals.programs);
  // In turn: a number too few, no name after the numbers, a word in place of a number, and a
  // negative count.
  for (const char *bad : {"1 2\n", "1 2 3\n", "x 0 0 p\n", "-1 0 0 p\n"}) {
    kit::Totals t;
    EXPECT_FALSE(kit::addTally(bad, &t)) << bad;
  }
}

// ----- The registry copy -----

// Everything below a key of HKEY_CURRENT_USER, one line per key and value, sorted as the
// registry lists it; empty when the key is not there.
void dumpInto(const std::string &key, Lines *out) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  out->push_back("key " + key);
  // The end of the list is reported as an error too, so the loop stops at the first call that does
  // not succeed. A name above 255 characters or data above 1024 bytes would end the listing early,
  // so the values the tests write must stay within these sizes.
  for (DWORD i = 0;; ++i) {
    char name[256];
    BYTE data[1024];
    DWORD nameLength = sizeof name, size = sizeof data, type = 0;
    if (RegEnumValueA(k, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    char head[64];
    snprintf(head, sizeof head, " type %lu size %lu: ", static_cast<unsigned long>(type),
             static_cast<unsigned long>(size));
    out->push_back("value " + key + " [" + std::string(name, nameLength) + "]" + head +
                   std::string(reinterpret_cast<char *>(data), size));
  }
  Lines children;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name;
    if (RegEnumKeyExA(k, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(std::string(name, nameLength));
  }
  RegCloseKey(k);
  for (const std::string &child : children) dumpInto(key + "\\" + child, out);
}

// Reads the registry by its own calls and not through kit, so a mistake in saveKeys or restoreKeys
// is not repeated in the comparison.
Lines dump(const std::string &key) {
  Lines out;
  dumpInto(key, &out);
  return out;
}

// Makes the key with its missing parents and passes exactly data.size() bytes, so a text gets a
// terminator only when the caller puts one in data. A failed ASSERT_EQ leaves only this function,
// and the calling test goes on.
void setValue(const std::string &key, const char *name, DWORD type, const std::string &data) {
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE,
                                           nullptr, &k, nullptr));
  RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE *>(data.data()),
                 static_cast<DWORD>(data.size()));
  RegCloseKey(k);
}

// Gives each test its own tree with one key filled and one left absent. SetUp builds it and
// records the filled part in before_, the tests save and change it, and TearDown removes
// everything from base_ down.
class RegistryCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[96];
    // The process id keeps runs at the same time out of each other's keys.
    snprintf(name, sizeof name, "Software\\Quembos\\KitTests-%lu",
             static_cast<unsigned long>(GetCurrentProcessId()));
    base_ = name;
    present_ = base_ + "\\Present";
    absent_ = base_ + "\\Absent";
    // Values of every kind the tests write: texts without a terminator, bytes with zeros in
    // them, an empty value, the default value, names with blanks and backslashes.
    setValue(present_, "DesktopPath", REG_SZ, std::string("C:\\Palm\0", 8));
    setValue(present_, "Unterminated", REG_SZ, "C:\\abc");
    // The explicit count keeps the zero in the string: "default" has 7 characters, and 8 takes in
    // the terminator. Without the count the constructor would stop before it.
    setValue(present_, "", REG_SZ, std::string("default\0", 8));
    setValue(present_, "Bytes", REG_BINARY, std::string("\0\x01\xff\0", 4));
    setValue(present_, "Empty", REG_BINARY, "");
    setValue(present_, "With blank\\and backslash", REG_DWORD, std::string("\x2a\0\0\0", 4));
    // Core and Empty key are made on the way and hold no values themselves; with Present, Deeper
    // and x they are the five keys counted below.
    setValue(present_ + "\\Core\\Deeper", "LastUserName", REG_EXPAND_SZ, std::string("%X%\0", 4));
    setValue(present_ + "\\Empty key\\x", "v", REG_SZ, std::string("1\0", 2));
    before_ = dump(present_);
    ASSERT_EQ(13u, before_.size());  // five keys, eight values
  }
  void TearDown() override { SHDeleteKeyA(HKEY_CURRENT_USER, base_.c_str()); }

  testenv::TempDir dir_{"kit"};
  std::string base_, present_, absent_;
  Lines before_;
};

TEST_F(RegistryCopy, PutsBackWhatTheTestsChanged) {
  std::string saved = dir_ / "registry.saved", error;
  ASSERT_TRUE(kit::saveKeys({present_, absent_}, saved, &error)) << error;
  EXPECT_FALSE(testenv::fileExists(saved + ".part"));

  // What a run may leave: a value changed and one added, a key removed and one added, and the
  // key that was not there made.
  setValue(present_, "DesktopPath", REG_SZ, std::string("C:\\Temp\\hs\0", 11));
  setValue(present_, "Added", REG_DWORD, std::string(4, '\0'));
  ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_CURRENT_USER, (present_ + "\\Core").c_str()));
  setValue(present_ + "\\New", "x", REG_SZ, "y");
  setValue(absent_ + "\\Core", "DesktopPath", REG_SZ, "C:\\x");
  // Guards the test itself: if the changes had not taken hold, the comparison after the restore
  // would pass without proving anything.
  ASSERT_NE(before_, dump(present_));

  ASSERT_TRUE(kit::restoreKeys(saved, &error)) << error;
  EXPECT_EQ(before_, dump(present_));
  // An empty key left behind would still give its "key" line and fail here; dump returns no lines
  // only when the key cannot be opened.
  EXPECT_EQ(Lines(), dump(absent_));
  // A second restore from the same copy (a run cut short after it) changes nothing.
  ASSERT_TRUE(kit::restoreKeys(saved, &error)) << error;
  EXPECT_EQ(before_, dump(present_));
}

TEST_F(RegistryCopy, NeverOverwritesACopyNotYetPutBack) {
  std::string saved = dir_ / "registry.saved", error;
  ASSERT_TRUE(kit::saveKeys({present_}, saved, &error)) << error;
  std::string first = testenv::readFile(saved);
  setValue(present_, "DesktopPath", REG_SZ, "changed");
  EXPECT_FALSE(kit::saveKeys({present_}, saved, &error));
  EXPECT_NE(std::string::npos, error.find("earlier copy")) << error;
  EXPECT_EQ(first, testenv::readFile(saved));
}

TEST_F(RegistryCopy, DamagedCopyChangesNothing) {
  std::string saved = dir_ / "registry.saved", error;
  ASSERT_TRUE(kit::saveKeys({present_, absent_}, saved, &error)) << error;
  std::string whole = testenv::readFile(saved);
  // The registry must differ from the copy so that even a partial restore would be seen, for
  // instance by the loss of Added.
  setValue(present_, "Added", REG_SZ, "x");
  Lines changed = dump(present_);
  struct Damage {
    const char *what;
    std::string content;
  };
  std::string badHex = whole;
  // The pair after "\nv " begins the key of the first value line. "zz" is not hexadecimal, while
  // the root and key lines before it are good, so this case shows that the whole file is parsed
  // before the first deletion.
  badHex.replace(badHex.find("\nv ") + 3, 2, "zz");
  const Damage damages[] = {
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"no end line", whole.substr(0, whole.rfind("end\n"))},
      {"a digit that is none", badHex},
      {"another file", "REGEDIT4\r\n"},
      {"empty", ""},
  };
  // Four of the contents fail the check of the first and last lines; the bad digit gets past that
  // check and is refused while the lines are parsed.
  for (const Damage &d : damages) {
    testenv::writeFile(saved, d.content);
    EXPECT_FALSE(kit::restoreKeys(saved, &error)) << d.what;
    EXPECT_EQ(changed, dump(present_)) << d.what;
  }
  DeleteFileA(saved.c_str());
  EXPECT_FALSE(kit::restoreKeys(saved, &error)) << "no copy at all";
}

}  // namespace
