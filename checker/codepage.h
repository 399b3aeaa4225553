// The player's code page: the system's ANSI code page, which every name and path of the check
// is in. Lengths are counted in its bytes, as the installer counts them; under a double-byte
// code page a character is one or two bytes, and a length told to a person is said in bytes,
// with a cut made only between characters.
#pragma once

#include <windows.h>

// True under a code page whose characters may take two bytes (932, 936, 949, 950).
bool doubleByteCodePage();
// The word for a length in the report: "characters" when a byte is a character, else "bytes".
const char *lengthUnit();
// The number of characters of an ANSI text.
int characterCount(const char *text);
// How many of the text's first characters fit in the given number of bytes, and how many
// bytes they take (bytesTaken may be null).
int charactersWithin(const char *text, int bytes, int *bytesTaken);
// True when every byte of the text is part of a character of the code page: no byte it
// leaves undefined, no lead byte without its second byte.
bool codePageSpells(const char *text);
