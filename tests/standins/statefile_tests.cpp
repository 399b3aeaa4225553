// The stand-ins' in-memory reading of HotSync.ini against the platform's own profile reader:
// for every file and lookup of the table both must find the same value, or both none.
#include <gtest/gtest.h>

#include <string>

#include "standins/statefile.h"
#include "tests/support/testenv.h"

namespace {

// Stands for "no such key" on both sides of the comparison, so that a missing key and a key with
// an empty value, which gives "", stay different results.
const char kAbsent[] = "<absent>";

// The path must be a full one, as TempDir gives it: the profile functions look for a bare file
// name in the Windows folder. A key that is not found comes back as the default, kAbsent.
std::string platformValue(const std::string &path, const char *section, const char *key) {
  char out[4096];
  GetPrivateProfileStringA(section, key, kAbsent, out, sizeof out, path.c_str());
  return out;
}

// Turns the null pointer of a failed lookup into the same text that platformValue gives, so both
// results compare as strings.
std::string ownValue(const StateFile &file, const char *section, const char *key) {
  const char *value = stateFileValue(&file, section, key);
  return value ? value : kAbsent;
}

struct Lookup {
  const char *section;
  const char *key;
};

// A row with fewer than four lookups has the rest filled with null pointers, and the first null
// section ends it. No expected values stand here, because the platform's reader supplies them.
struct Case {
  const char *what;
  const char *text;
  Lookup lookups[4];
};

}  // namespace

TEST(StateFile, FindsWhatTheProfileReaderFinds) {
  const Case cases[] = {
      {"plain, CR LF", "[Users]\r\nCount=3\r\n[User0]\r\nName=Alice\r\n",
       {{"Users", "Count"}, {"User0", "Name"}, {"User0", "Id"}, {"User1", "Name"}}},
      {"names match without regard to case",
       "[USER0]\nNAME=Alice\n", {{"User0", "Name"}, {"user0", "name"}}},
      {"blanks around names and values",
       "  [Log]  \n  Enabled \t=\t 0 \t\n", {{"Log", "Enabled"}}},
      {"a comment stays in the value (the stand-ins drop it themselves)",
       "[Log]\nEnabled=0   ; off\n[User0]   ; the first\nName=Al\n",
       {{"Log", "Enabled"}, {"User0", "Name"}}},
      {"one pair of enclosing quotes goes",
       "[a]\nq=\"x y\"\ns='x'\nd=\"\"x\"\"\nlone=\"\n",
       {{"a", "q"}, {"a", "s"}, {"a", "d"}, {"a", "lone"}}},
      {"unmatched quotes stay", "[a]\nq=\"x'\nr=\"x\nt=x\"\n",
       {{"a", "q"}, {"a", "r"}, {"a", "t"}}},
      {"empty value and a key without '='",
       "[a]\nempty=\nbare\nafter=1\n", {{"a", "empty"}, {"a", "bare"}, {"a", "after"}}},
      {"the first of equal keys",
       "[a]\nk=1\nk=2\n", {{"a", "k"}}},
      {"a key under a later section of the same name",
       "[a]\nk=1\n[b]\nm=2\n[A]\nk=3\nn=4\n", {{"a", "k"}, {"a", "n"}, {"b", "m"}}},
      {"keys before any section belong to none",
       "k=1\n[a]\nj=2\n", {{"a", "k"}, {"a", "j"}}},
      {"a '=' in the value, a ']' in the section name",
       "[Faults]\nUserData.151=7@* a=b\n[x]y]\nk=1\n",
       {{"Faults", "UserData.151"}, {"x]y", "k"}, {"x", "k"}}},
      {"a header without ']' is a key line",
       "[a]\n[b\nk=1\n", {{"a", "k"}, {"b", "k"}, {"a", "[b"}}},
      {"no line end at the end, blank lines between",
       "[a]\n\n\n   \nk=last", {{"a", "k"}}},
      {"an empty file", "", {{"a", "k"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempDir dir;
    std::string path = dir / "HotSync.ini";
    testenv::writeFile(path, c.text);
    StateFile file;
    stateFileRead(&file, path.c_str());
    for (const Lookup &l : c.lookups) {
      if (!l.section) break;
      SCOPED_TRACE(std::string("[") + l.section + "] " + l.key);
      // ownValue has copied the text into a string, so nothing compared here depends on the
      // StateFile that is freed after the loop.
      EXPECT_EQ(platformValue(path, l.section, l.key), ownValue(file, l.section, l.key));
    }
    stateFileFree(&file);
  }
}

// The expected results are written out here instead of being asked of the platform. A file that
// cannot be found must read as one without keys, and the same object is then read into again after
// its release.
TEST(StateFile, MissingFileAndByteOrderMark) {
  testenv::TempDir dir;
  StateFile file;
  stateFileRead(&file, (dir / "none.ini").c_str());
  EXPECT_EQ(nullptr, stateFileValue(&file, "a", "k"));
  stateFileFree(&file);

  // The three bytes of the mark stand directly before the "[". If they were taken as part of the
  // line, the header would not be recognised and k would belong to no section.
  testenv::writeFile(dir / "bom.ini", "\xEF\xBB\xBF[a]\nk=1\n");
  stateFileRead(&file, (dir / "bom.ini").c_str());
  ASSERT_NE(nullptr, stateFileValue(&file, "a", "k"));
  EXPECT_STREQ("1", stateFileValue(&file, "a", "k"));
  stateFileFree(&file);
}
