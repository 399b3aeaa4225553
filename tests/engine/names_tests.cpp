// The checks that keep configuration values from leaving their base folders.
#include <gtest/gtest.h>

#include <string>

#include "engine/names.h"
#include "engine/result_codes.h"
#include "tests/support/pathnames.h"

namespace {

const NameRole kAllRoles[] = {kInstallPathName, kFolderName, kFileName};
const char *roleName(NameRole role) {
  return role == kInstallPathName ? "InstallPath" : role == kFolderName ? "Folder" : "file";
}

TEST(NameCheck, RefusedInEveryRole) {
  const char *refused[] = {
      // Components of dots and blanks: "..", and what Windows trims down to it or to ".".
      "..", ".", "...", ".. ", " ..", ". .", " ", "a\\..\\b", "a/../b", "a\\.\\b", "a\\..",
      "..\\a", "../a", "a/ /b", "Quembos\\..\\..\\..\\x",
      // Drives and streams.
      "C:\\x", "C:x", "c:", "a:b", "file.bin:stream", "x\\C:\\y",
      // Control characters and the characters Windows refuses.
      "a\tb", "a\x01" "b", "a\x1f", "a\nb", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "*",
      // Device names, any case, with or without an extension, anywhere in the path.
      "CON", "con", "Prn", "AUX", "NUL", "nul.txt", "aux .bin", "COM1", "com9.dat", "LPT1",
      "lpt9.x.y", "COM0", "CONIN$", "conout$.a", "a\\PRN\\b", "x/nul", "CON.", "NUL \\x",
  };
  for (NameRole role : kAllRoles) {
    for (const char *value : refused) {
      EXPECT_FALSE(nameAllowed(value, role)) << roleName(role) << ": " << value;
    }
  }
}

// COM and LPT with a superscript one, two or three are devices too, where the system's code
// page spells those: these tests run under 1252, whose bytes 0xB9, 0xB2 and 0xB3 they are (the
// Japanese tests hold the same bytes as katakana, and good names).
TEST(NameCheck, SuperscriptDevicesOfTheWesternCodePage) {
  ASSERT_EQ(1252u, GetACP());
  const char *devices[] = {"COM\xb9", "lpt\xb2", "Com\xb3.bin", "LPT\xb9 .x", "a\\COM\xb2"};
  const char *names[] = {"COM\xbc", "COM\xb9\xb9", "COM\xb2x", "LPT\xb0", "COM\xb9" "1"};
  for (NameRole role : kAllRoles) {
    for (const char *value : devices) {
      EXPECT_FALSE(nameAllowed(value, role)) << roleName(role) << ": " << value;
    }
    for (const char *value : names) {
      EXPECT_TRUE(nameAllowed(value, role)) << roleName(role) << ": " << value;
    }
  }
}

TEST(NameCheck, LeadingSeparatorRefusedExceptInInstallPath) {
  const char *leading[] = {"\\a", "/a", "\\\\server\\share", "//server/share", "\\a\\b"};
  for (const char *value : leading) {
    EXPECT_TRUE(nameAllowed(value, kInstallPathName)) << value;
    EXPECT_FALSE(nameAllowed(value, kFolderName)) << value;
    EXPECT_FALSE(nameAllowed(value, kFileName)) << value;
  }
  // The two one-character folders keep their meaning: no sub-folder, and "/" joined as text.
  EXPECT_TRUE(nameAllowed("\\", kFolderName));
  EXPECT_TRUE(nameAllowed("/", kFolderName));
  EXPECT_FALSE(nameAllowed("\\\\", kFolderName));
  EXPECT_FALSE(nameAllowed("\\/", kFolderName));
  EXPECT_FALSE(nameAllowed("\\", kFileName));
  // An installation path of separators alone would make the slot queue folder the product's.
  EXPECT_FALSE(nameAllowed("\\", kInstallPathName));
  EXPECT_FALSE(nameAllowed("/", kInstallPathName));
  EXPECT_FALSE(nameAllowed("\\/\\", kInstallPathName));
}

TEST(NameCheck, OrdinaryNamesStillWork) {
  const char *allowed[] = {
      "Quembos", "Games\\Quembos", "Games/Quembos", "Levels\\", "My Game", " lead", "trail ",
      "a.b.c", ".hidden", "a..b", "a.", "..a", "x\\\\y", "Qu\xe9mb\xf6s", "\xc4\xd6\xdc",
      "CONSOLE", "COM10", "COM", "LPT", "NULL.txt", "xcon", "con_x", "AUX1", "a$b", "a#b",
      "a%b", "{a}", "a\x7f", "level1.bin", "Voices\\Hi\\voice.bin",
  };
  for (NameRole role : kAllRoles) {
    for (const char *value : allowed) {
      EXPECT_TRUE(nameAllowed(value, role)) << roleName(role) << ": " << value;
    }
  }
}

using pathnames::shiftJisStep;
using pathnames::westernStep;

TEST(NameCheck, DoubleByteCharactersAreScannedWhole) {
  // In Shift-JIS the second byte of 0x95 0x5C is 0x5C, the backslash; 0x83 0x7C ends in "|".
  const char table[] = "\x95\x5c";
  const std::string trailingDots = std::string(table) + "..";
  EXPECT_TRUE(nameAllowedWith(trailingDots.c_str(), kFileName, shiftJisStep));
  EXPECT_FALSE(nameAllowedWith(trailingDots.c_str(), kFileName, westernStep))
      << "read byte by byte the backslash starts a component \"..\"";
  EXPECT_TRUE(nameAllowedWith("\x83\x7c.bin", kFileName, shiftJisStep));
  EXPECT_FALSE(nameAllowedWith("\x83\x7c.bin", kFileName, westernStep));
  // A real separator after a double-byte character still separates.
  const std::string climbing = std::string(table) + "\\..\\x";
  EXPECT_FALSE(nameAllowedWith(climbing.c_str(), kFolderName, shiftJisStep));

  const std::string path = std::string("dir\\") + table;
  EXPECT_STREQ(table, lastNameElementWith(path.c_str(), shiftJisStep));
  EXPECT_STREQ("", lastNameElementWith(path.c_str(), westernStep));
}

// The shared table of such characters, in every role and at the end of a path, as the stand-ins
// and the checker meet them too.
TEST(NameCheck, TrailByteNamesAreWholeNames) {
  for (const pathnames::TrailByteName &t : pathnames::kTrailByteNames) {
    SCOPED_TRACE(t.meaning);
    const std::string file = std::string(t.bytes) + ".bin";
    const std::string folder = std::string("Quembos\\") + t.bytes;
    for (NameRole role : kAllRoles) {
      EXPECT_TRUE(nameAllowedWith(file.c_str(), role, shiftJisStep)) << roleName(role);
      EXPECT_TRUE(nameAllowedWith(folder.c_str(), role, shiftJisStep)) << roleName(role);
    }
    const std::string path = folder + "\\" + file;
    EXPECT_EQ(file, lastNameElementWith(path.c_str(), shiftJisStep));
    EXPECT_EQ(file, lastNameElementWith(file.c_str(), shiftJisStep));
  }
}

TEST(NameCheck, LastElementAndDepth) {
  EXPECT_STREQ("a.bin", lastNameElement("a.bin"));
  EXPECT_STREQ("a.bin", lastNameElement("Levels\\Lo-res\\a.bin"));
  EXPECT_STREQ("a.bin", lastNameElement("Levels/sub\\a.bin"));
  EXPECT_EQ(0, nameDepth("/"));
  EXPECT_EQ(1, nameDepth("Levels"));
  EXPECT_EQ(1, nameDepth("Levels\\"));
  EXPECT_EQ(3, nameDepth("a\\\\b/c"));
}

TEST(ProblemName, LongValuesShowTheirCut) {
  setProblemName("level1.bin");
  EXPECT_STREQ("level1.bin", problemName);
  std::string fits(259, 'f');
  setProblemName(fits.c_str());
  EXPECT_EQ(fits, problemName);
  for (size_t length : {260u, 16383u}) {
    std::string value(length, 'x');
    value[0] = 'A';
    setProblemName(value.c_str());
    EXPECT_EQ("A" + std::string(254, 'x') + "...", problemName) << length;
  }
}

}  // namespace
