// HotSync.ini read once into memory and looked up as the platform's profile reader would: a
// process's state then costs one file read, not one reader call a value.
//
// Lookups follow GetPrivateProfileStringA: sections and keys match without regard to ASCII
// case, the first of equal names wins, blanks around names and values are dropped, and one
// pair of matching enclosing quotes (double or single) is dropped from a value.
#pragma once

#include <windows.h>

struct StateFile {
  char *text;   // the whole file, cut into names and values in place; null when unread
  size_t size;  // bytes read
};

// Reads the file; an absent or unreadable file reads as empty (every lookup finds nothing).
void stateFileRead(StateFile *file, const char *path);
// The same from a text already in memory (copied), for files made on the fly.
void stateFileFromText(StateFile *file, const char *text, size_t size);
void stateFileFree(StateFile *file);

// The value of key in section, as the profile reader hands it over (quotes stripped), or null
// when the section or key is absent or the key has no value.
const char *stateFileValue(const StateFile *file, const char *section, const char *key);
