// Stepping through a text of the ANSI code page character by character. In a double-byte code
// page (932, Shift-JIS) a character's second byte may be 0x5C, the byte of "\", or 0x7C ("|")
// or a letter: whoever looks for a separator in a name steps by character. A library of its
// own, so that the HotSync stand-ins, which link no part of the engine, step the same way as
// the engine and the checker.
#pragma once

#include <windows.h>

// Steps to the next character of a text in some ANSI code page (CharNextA, or a stand-in).
typedef LPSTR(WINAPI *CharStepFn)(LPCSTR);
// The system's own step: CharNextA's, in the ANSI code page.
LPSTR WINAPI ansiCharNext(LPCSTR p);
// The character after the one at p (not the terminator), by step; at least one byte on.
const char *nextCharacter(const char *p, CharStepFn step);
// True when the character at p, which ends at next, is a path separator: "\" or "/" of one
// byte, never the second byte of a double-byte character.
bool separatorCharacter(const char *p, const char *next);
