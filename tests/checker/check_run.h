// check.exe run as a child process, its JSON documents read, and a JSON report turned back
// into the lines of the text report, for tests that hold the two against each other.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/checker/json_reader.h"

struct CheckRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;  // standard output, as written
  std::string errors;
};

// check.exe with the arguments (each quoted), standard input read from a file holding input.
CheckRun runCheckExe(const std::vector<std::string> &args, const std::string &input = "");

// The document on standard output; a failed expectation (and a null value) when it is none.
json::Value jsonOf(const CheckRun &run);

// The text report's lines, each converted from the code page to UTF-8; every byte given in
// undefined is shown as the JSON report shows a byte that is no character, \xNN.
std::vector<std::string> textLines(const std::string &report, UINT codePage,
                                   const std::string &undefined = "");

// The lines of the text report that the JSON report holds, in its order: each line object
// written out again by the text report's rules.
std::vector<std::string> linesOfJson(const json::Value &report);
