// The configuration file: where it lies, how its values are read, and how lists split.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "engine/names.h"

extern const char kMainSection[];  // "QuembosInstaller": every key but AppName
extern const char kAppSection[];   // "QuemboInstaller": AppName only
extern const char kMissingDefault[];  // "%%"

// Process-wide, formed once at start-up and read by the dialogs and the run: the configuration
// file's path (empty when it cannot be formed) and the application's display name.
extern char iniPath[260];
extern char appName[260];

// The configuration file's path: the program's own path with its extension replaced by
// ".ini" (appended when it has none), in a buffer of kPathSize. When the program's path or the
// derived one does not fit, path is left empty: the configuration then counts as absent.
bool formConfigPath(HINSTANCE instance, char *path);
// The same from a given program path (the part that tests can reach).
bool configPathForProgram(const char *programPath, char *path);

// Reads a value with GetPrivateProfileStringA and returns its count. An empty path means that
// there is no configuration file: the default is copied as for an absent file.
DWORD readProfileText(const char *section, const char *key, const char *defaultText,
                      char *buffer, DWORD size, const char *path);

// What reads every value, whatever configuration path a run is given, with the arguments and
// the result of GetPrivateProfileStringA; null (as the installer always has it) for that
// function on the path given. The product checker runs the engine on a configuration path in
// a made-up folder, to learn which of the paths joined from it fit, while the values come from
// the product's own file.
typedef DWORD (*ValueReader)(const char *section, const char *key, const char *defaultText,
                             char *buffer, DWORD size);
void readValuesWith(ValueReader reader);

// How a required value came out.
enum RequiredRead { kValuePresent, kValueMissing, kValueTooLong };

// Reads a required value (default "%%") into buffer. Missing means a count of 0 or the text
// "%%"; too long means that the value would not fit the buffer (it is then not used at all).
RequiredRead readRequiredValue(const char *section, const char *key, char *buffer, DWORD size,
                               const char *path);

// A walk over a list value ("Files", "Source"): names are maximal runs of characters other than
// space, tab and line feed. Each walk keeps its own position, so nested walks never disturb
// one another. Names are cut out in place: the separator that ends a name becomes a null.
struct ListWalk {
  char *text;
  size_t end;  // the list's length: the count its read returned
  size_t pos;
};

void startListWalk(ListWalk *walk, char *text, size_t length);
// The next name, or null when the list has no more.
char *nextListName(ListWalk *walk);

// WelcomeText's line breaks: each backslash directly followed by n becomes a space and a line
// feed, in place; the scan then moves on by one character, so the length never changes. The
// text is stepped character by character in the ANSI code page: in a double-byte code page a
// character's second byte may be 0x5C, and that byte followed by n is no line break.
void convertLineBreaks(char *text);
// The same, stepping with the given function (a stand-in for another code page).
void convertLineBreaksWith(char *text, CharStepFn step);
