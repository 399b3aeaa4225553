// A path as the file system stores and compares the names in it, the one rule of the checker's
// model of the queues and of its table of queued names. Windows (and Wine) reads a path so:
//   - "\" and "/" both separate, and a run of them acts as one; separators at the front stay as
//     they are (a path from the root, a server's);
//   - a name the path goes on through (a folder) loses one dot at its end, not one after
//     another dot ("x." is "x", "x.." stays), and keeps blanks at its end ("x " is a folder of
//     its own);
//   - the last name loses every dot and blank at its end ("x. ." is "x"), unless it is a folder
//     the path goes on through (lastIsFolder, or a separator at the end), which it then is;
//   - blanks inside a name are part of it;
//   - letter case does not count (comparablePath only).
// Separators are looked for character by character in the ANSI code page (or the code page
// step walks): a double-byte character whose second byte is 0x5C is one character, no
// separator. Dots and blanks are never a second byte, so a name's end is read byte by byte.
// Names made only of dots and blanks never get here: the engine and the library refuse them.
#pragma once

#include <stddef.h>

#include "engine/charstep.h"

// The stored form of path in out (size bytes); false, and out empty, when it does not fit.
bool storedPath(const char *path, bool lastIsFolder, char *out, size_t size);
bool storedPathWith(const char *path, bool lastIsFolder, CharStepFn step, char *out, size_t size);

// The same, upper-cased character by character as the file system compares names. A character
// of two bytes is upper-cased as the system's code page reads it, so step must be the code
// page's own for letters of two bytes (full-width letters); other steps are for tests.
bool comparablePath(const char *path, bool lastIsFolder, char *out, size_t size);
bool comparablePathWith(const char *path, bool lastIsFolder, CharStepFn step, char *out,
                        size_t size);
