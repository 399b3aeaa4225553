// The plan that gen_product.py writes: the queue work an install and an uninstall must do,
// and the reads of Setup.ini they make, one operation a line, fields separated by tabs.
//   F <Setup.ini>                the configuration file that the reads are made from
//   I <section> <key> <default> <size>
//                                install: one GetPrivateProfileStringA call, as the installer
//                                makes it (the size is the one it hands over)
//   U <section> <key> <default> <size>   the same, made by the uninstall
//   D <folder>                   install: a queue folder the copies need (parents first)
//   C <source> <queued copy>     install: one file copied into a queue
//   X <queued copy>              uninstall: one queued copy deleted
//   x <path>                     uninstall: a deletion that finds nothing, but that the
//                                uninstall makes because it withdraws from every queue
//   R <folder>                   uninstall: the product folder removed when empty
// Lines starting with # are comments.
#pragma once

#include <windows.h>

struct PlanStep {
  char op;
  const char *path;         // D, X, x, R: the path; C: the source; I, U: the section
  const char *target;       // C: the queued copy; I, U: the key; null otherwise
  const char *defaultText;  // I, U: the default; null otherwise
  DWORD size;               // I, U: the buffer size handed over; 0 otherwise
};

struct Plan {
  char *text;  // the whole file, its lines cut in place
  PlanStep *steps;
  int count;
  const char *configPath;  // the F line's path, or null when the plan has none
};

// Reads and splits the plan; false (with a message on stderr) when it cannot.
bool loadPlan(const char *path, Plan *plan);
