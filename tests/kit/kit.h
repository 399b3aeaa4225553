// What the test kit's helper (kittool.exe) does for run-tests.cmd: counts what a test program's
// output says, writes the report's lines, and saves and restores the registry keys that the
// tests change, so that a machine is left as it was found, also after a run that was killed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kit {

// One program's run, as its output and its end tell it.
struct ProgramResult {
  int passed = 0, failed = 0, skipped = 0;
  std::vector<std::string> failedNames;
  std::vector<std::string> skippedNames;  // each with its reason after ": " when one was given
  std::string lastLine;                   // for a program that is no GoogleTest program
};

// How a program ended.
struct ProgramEnd {
  DWORD exitCode = 0;
  bool timedOut = false;
  DWORD seconds = 0;  // the bound, when it timed out
};

// Counts a program's output. A GoogleTest program counts each test that ended, a test that
// began and never ended as failed (the program crashed or hung in it), and itself as one failed
// test when it ended badly although no test failed. A program without any test in its output
// counts as one test named after it, passed when it ended with exit code 0.
ProgramResult countOutput(const std::string &name, const std::string &output, const ProgramEnd &end);

// The report's lines for one program: "name: N passed, N failed, N skipped (N s)", then one
// indented line for each failed and each skipped test.
std::vector<std::string> reportLines(const std::string &name, const ProgramResult &result,
                                     DWORD seconds);

// The tally file holds one line per program, "passed failed skipped name".
std::string tallyLine(const std::string &name, const ProgramResult &result);
struct Totals {
  int passed = 0, failed = 0, skipped = 0, programs = 0;
};
// False when a line is not of that form.
bool addTally(const std::string &tally, Totals *totals);

// The keys below HKEY_CURRENT_USER that the tests change (and, under Wine, its window setting).
std::vector<std::string> keysTheTestsChange();

// Writes every value and subkey of the keys (relative to HKEY_CURRENT_USER), and which of them
// were absent, to a file; refuses to overwrite one that is there (an earlier copy not yet put
// back). The file is complete or not there at all.
bool saveKeys(const std::vector<std::string> &keys, const std::string &path, std::string *error);
// Puts the keys back as the file holds them: each key is removed with all below it, then made
// again when it was there. The file stays where it is.
bool restoreKeys(const std::string &path, std::string *error);

}  // namespace kit
