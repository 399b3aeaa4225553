// The engine's step through a text, ansiCharNext (IsDBCSLeadByte underneath), against the
// system's own CharNextA, for every first byte and the second bytes that matter: the one at the
// end of a text, 0x5C ("\"), "|", a letter, and the edges of the trail-byte ranges. Under Wine
// both come from one table, so the test matters where a real Windows runs it from the kit:
// there CharNextA is the judge. It runs under the code page the system has, when that is 1252
// or 932 (ctest runs it in a prefix of each).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/charstep.h"
#include "tests/support/testenv.h"

namespace {

TEST(CharStep, EveryLeadByteStepsAsCharNextA) {
  std::string skip;
  UINT japanese = testenv::japaneseCodePage(&skip);
  UINT codePage = GetACP();
  if (japanese) ASSERT_EQ(japanese, codePage) << "the prefix's ANSI code page";
  if (codePage != 1252 && codePage != 932) {
    GTEST_SKIP() << "the system's ANSI code page is " << codePage << ", neither 1252 nor 932";
  }
  const unsigned char seconds[] = {0x00, 0x5C, 0x7C, 0x41, 0x3F, 0x40, 0x7E, 0x7F,
                                   0x80, 0x9F, 0xA0, 0xE0, 0xFC, 0xFD, 0xFF};
  int leads = 0;
  for (int first = 1; first < 256; ++first) {
    for (unsigned char second : seconds) {
      const char text[] = {static_cast<char>(first), static_cast<char>(second), 'z', 0};
      const char *system = CharNextA(text);
      const char *engine = ansiCharNext(text);
      EXPECT_EQ(system - text, engine - text)
          << "code page " << codePage << ", bytes 0x" << std::hex << first << " 0x"
          << static_cast<int>(second);
    }
    const char text[] = {static_cast<char>(first), 'A', 0};
    if (CharNextA(text) == text + 2) ++leads;
  }
  // The terminator: neither moves past it.
  const char empty[] = "";
  EXPECT_EQ(empty, CharNextA(empty));
  EXPECT_EQ(empty, ansiCharNext(empty));
  // Shift-JIS has 60 lead bytes (0x81 to 0x9F, 0xE0 to 0xFC), 1252 none.
  EXPECT_EQ(codePage == 932 ? 60 : 0, leads);
}

}  // namespace
