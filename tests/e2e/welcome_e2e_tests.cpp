// The welcome text under a double-byte ANSI code page: the real Setup.exe in a Japanese Wine
// prefix (code page 932), its options dialog read back as the user sees it. In Shift-JIS many
// characters end in the byte 0x5C, the backslash; followed by an n such a character must stay
// whole, while a real backslash-n after it still breaks the line.
//
// run_japanese.sh runs this program in a prefix of its own and sets QUEMBOS_EXPECT_ACP. Run any
// other way, the cases need a Windows whose ANSI code page is already 932 and skip elsewhere.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "resources/resource.h"
#include "tests/e2e/install_harness.h"
#include "tests/uidriver/unmanaged_environment.h"

namespace {

using namespace install_e2e;

const char kSampleWelcomeText[] =
    "WelcomeText=Quembos is about to be queued for your Zodiac.\\nPick your HotSync user and "
    "where the game should go, then press Install. The next HotSync operation copies it over.";

std::wstring wide(const std::string &ansi) {
  if (ansi.empty()) return std::wstring();
  int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, ansi.data(),
                              static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) {
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, ansi.data(), static_cast<int>(ansi.size()),
                        &out[0], n);
  }
  return out;
}

std::wstring shownText(HWND dialog, int id) {
  wchar_t buf[1100];
  int n = GetWindowTextW(uidriver::control(dialog, id), buf, 1100);
  return std::wstring(buf, n > 0 ? n : 0);
}

std::string codes(const std::wstring &text) {
  std::string out;
  for (wchar_t c : text) {
    char buf[8];
    snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += buf;
  }
  return out;
}

// The value of WelcomeText as Setup.ini holds it (Shift-JIS bytes), and the text the dialog
// must show, in the same code page.
struct WelcomeCase {
  const char *name;
  const char *value;
  const char *shown;
};

void PrintTo(const WelcomeCase &c, std::ostream *os) { *os << c.name; }

// 0x95 0x5C is U+8868, 0x83 0x5C U+30BD, 0x83 0x74 U+30D5, 0x83 0x67 U+30C8, 0x8E 0xA6 U+793A.
const WelcomeCase kCases[] = {
    {"TrailByteBeforeN", "\x95\x5cn", "\x95\x5cn"},
    {"TrailByteBeforeRealBreak", "\x83\x5c\x83\x74\x83\x67\\n\x95\x5c\x8e\xa6",
     "\x83\x5c\x83\x74\x83\x67 \n\x95\x5c\x8e\xa6"},
    {"MixedWithAscii", "Quembos \x95\x5cnew\\nnext \x83\x5c\\\\n",
     "Quembos \x95\x5cnew \nnext \x83\x5c\\ \n"},
};

class JapaneseWelcome : public ::testing::TestWithParam<WelcomeCase> {
 protected:
  void SetUp() override {
    std::string skip;
    UINT expected = testenv::japaneseCodePage(&skip);
    if (!expected) GTEST_SKIP() << skip;
    ASSERT_EQ(expected, GetACP()) << "the prefix's ANSI code page";
    ASSERT_TRUE(world_.ready());
  }
  World world_;
};

TEST_P(JapaneseWelcome, ShowsTheTextUnchanged) {
  const WelcomeCase &c = GetParam();
  ASSERT_TRUE(editIni(world_, {{kSampleWelcomeText, std::string("WelcomeText=") + c.value}}));
  SetupRun run(world_);
  ASSERT_TRUE(run.start());
  // The texts are set while the dialog initialises, before it shows: no wait is needed.
  std::wstring expected = wide(c.shown);
  ASSERT_FALSE(expected.empty()) << "the expected text is no Shift-JIS";
  std::wstring shown = shownText(run.options(), IDC_WELCOME_TEXT);
  EXPECT_EQ(codes(expected), codes(shown)) << "UTF-16 code units of control 1012";
  // The same bytes as the dialog holds them in its own code page.
  EXPECT_EQ(std::string(c.shown), uidriver::controlText(run.options(), IDC_WELCOME_TEXT));
  ASSERT_TRUE(uidriver::click(run.options(), IDCANCEL));
  ASSERT_TRUE(run.endsWithoutResult());
}

INSTANTIATE_TEST_SUITE_P(Table, JapaneseWelcome, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WelcomeCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
