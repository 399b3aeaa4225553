// Names and paths that the tests of path rules share: the Shift-JIS characters whose second
// byte is that of a separator or a forbidden character, and a literal table of paths as the
// file system compares them.
#pragma once

#include <windows.h>

namespace pathnames {

// Steps through a text of code page 932 (Shift-JIS) or 1252 (Western), whatever the system's
// code page is.
inline LPSTR WINAPI shiftJisStep(LPCSTR p) { return CharNextExA(932, p, 0); }
inline LPSTR WINAPI westernStep(LPCSTR p) { return CharNextExA(1252, p, 0); }

// Shift-JIS characters whose second byte, read alone, is "\" (0x5C) or "|" (0x7C). Read byte by
// byte, a name holding one splits at it or is refused. None of their bytes is a letter in code
// page 1252, so their upper case is themselves in either code page.
struct TrailByteName {
  const char *bytes;
  const char *meaning;
};
const TrailByteName kTrailByteNames[] = {
    {"\x83\x5c", "katakana so"},
    {"\x95\x5c", "table"},
    {"\x94\x5c", "ability"},
    {"\x8f\x5c", "ten"},
    {"\x83\x7c", "katakana po, its second byte \"|\""},
};

// Where a row of the table holds.
enum Holds {
  kEveryCodePage,   // plain ASCII: with any step, under any system code page
  kShiftJis,        // with the Shift-JIS step (or on a Japanese Windows), whatever the system's
  kJapaneseWindows, // only with the system's own step and case on a Japanese Windows (932)
  kWesternWindows,  // only with the system's own step and case on a Western Windows (1252)
};

// A path, whether its last name is a folder the path goes on through, and the path as the file
// system compares it: upper case, "\" between names.
struct ComparedPath {
  const char *path;
  bool lastIsFolder;
  const char *compared;
  Holds holds;
};
const ComparedPath kComparedPaths[] = {
    // Trailing dots: the last name loses them all, a folder one dot, not one after another.
    {"Games\\Quembos.", false, "GAMES\\QUEMBOS", kEveryCodePage},
    {"a.bin...", false, "A.BIN", kEveryCodePage},
    {"Games.\\Quembos", false, "GAMES\\QUEMBOS", kEveryCodePage},
    {"Games..\\Quembos", false, "GAMES..\\QUEMBOS", kEveryCodePage},
    {"Levels.", true, "LEVELS", kEveryCodePage},
    {"Levels..", true, "LEVELS..", kEveryCodePage},
    {"x. .", false, "X", kEveryCodePage},
    {"x. .\\a", false, "X. \\A", kEveryCodePage},
    // Trailing blanks: the last name loses them, a folder keeps them.
    {"a.bin  ", false, "A.BIN", kEveryCodePage},
    {"Quembos \\a.bin", false, "QUEMBOS \\A.BIN", kEveryCodePage},
    {"Voices ", true, "VOICES ", kEveryCodePage},
    {"Voices \\", false, "VOICES ", kEveryCodePage},
    // Blanks inside a name are part of it.
    {"My Game\\level 1.bin", false, "MY GAME\\LEVEL 1.BIN", kEveryCodePage},
    {" lead\\ x", false, " LEAD\\ X", kEveryCodePage},
    // Separators: either kind, a run as one, none at the end; those in front stay.
    {"vfs\\Quembos/Levels\\\\a.bin", false, "VFS\\QUEMBOS\\LEVELS\\A.BIN", kEveryCodePage},
    {"C:\\q\\Games\\", false, "C:\\Q\\GAMES", kEveryCodePage},
    {"\\\\server\\share", false, "\\\\SERVER\\SHARE", kEveryCodePage},
    // Letter case.
    {"QuEmBoS\\Level1.BIN", false, "QUEMBOS\\LEVEL1.BIN", kEveryCodePage},
    {"caf\xe9\\\xe0", false, "CAF\xc9\\\xc0", kWesternWindows},
    {"\x82\x81.bin", false, "\x82\x60.BIN", kJapaneseWindows},  // full-width a
    // Double-byte names: the second byte 0x5C is no separator, and no letter is upper-cased
    // inside a character.
    {"Quembos\\\x83\x5c.bin", false, "QUEMBOS\\\x83\x5c.BIN", kShiftJis},
    {"Quembos\\\x95\x5c\\a.bin", false, "QUEMBOS\\\x95\x5c\\A.BIN", kShiftJis},
    {"\x95\x5c.", false, "\x95\x5c", kShiftJis},
    {"\x95\x5c\\", false, "\x95\x5c", kShiftJis},
    {"\x94\x5c.\\b", false, "\x94\x5c\\B", kShiftJis},
    {"\x83\x7c ", false, "\x83\x7c", kShiftJis},
    {"\x83\x61\\\x83\x61", false, "\x83\x61\\\x83\x61", kJapaneseWindows},  // ヂ: its "a" stays
};

}  // namespace pathnames
