// The findings about a configuration file: errors (the installer would end with a code) and
// warnings (it works, but is likely not what the author meant).
#pragma once

// Writes every finding; returns the number of errors.
int reportFindings(const char *iniPath);
// Of the warnings, those that HotSync Manager's library would answer with a code of its own
// (-513 for a missing file, -512 for a file queued twice): the installer's rules pass, the
// library does not.
int libraryRefusalCount();

// The entry names of "Files", cut out of a copy of its value; false when the value is missing
// or too long for its buffer (the installer then ends with 100).
const int kMaxListedNames = 130;  // 259 characters hold at most 130 names
struct ListedNames {
  char text[260];
  const char *names[kMaxListedNames];
  int count;
};
bool readListedNames(const char *iniPath, ListedNames *listed);

// "background", "character" or "always": which choice of the options dialog leaves the entry
// out of an install. The comparison is the installer's, exact and case-sensitive.
const char *componentOf(const char *entryName);
