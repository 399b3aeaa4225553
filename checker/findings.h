// The findings about a configuration file: errors (the installer would end with a code) and
// warnings (it works, but is likely not what the author meant).
#pragma once

#include <windows.h>

#include "engine/text.h"

// Writes every finding; returns the number of errors.
int reportFindings(const char *iniPath);

// What the findings came to, for the verdict. Refusals are the warnings that HotSync Manager's
// library would answer with a code of its own (-513 for a missing Hi-res file, -512 for two
// Hi-res files on one queued name) in a high-resolution install, which the options dialog
// never asks for: every install it can ask for runs to the end.
struct FindingSummary {
  int errors;
  int warnings;  // refusals included
  int refusals;
  // The first error and the first refusal: section, key ("-" when not known) and code.
  char errorSection[kPathSize];
  char errorKey[kPathSize];
  LONG errorCode;
  char refusalSection[kPathSize];
  char refusalKey[kPathSize];
  LONG refusalCode;
};
const FindingSummary &findingSummary();

// Starts an error line, counted: an install the options dialog can ask for, or the uninstall,
// would end with code. The caller writes its text and ends the line.
void startError(const char *section, const char *key, LONG code);
// True when an error line so far named the code.
bool errorNamesCode(LONG code);

// Starts a warning line, counted; the caller writes its text and ends the line.
void startWarning(const char *section, const char *key);
// The same for a warning that names a code of HotSync Manager's library.
void startRefusal(const char *section, const char *key, LONG code);

// Tells that the checker's model of HotSync Manager filled up during an install: it kept the
// first copiesKept copies, and for the files after them it could not tell a second file on an
// earlier one's queued name (-512).
void reportModelFull(unsigned copiesKept);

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
