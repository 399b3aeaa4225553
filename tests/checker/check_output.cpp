/*
 * Points the process's standard output at a temporary file for one checkProduct call, then returns
 * what the file holds.
 */
#include "tests/checker/check_output.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "checker/check.h"
#include "tests/support/testenv.h"

std::string checkOutput(const std::string &ini, bool strict, int *code) {
  testenv::TempDir work("check-work");
  testenv::TempDir out("check-out");
  std::string file = out / "report.txt";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h);
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, h);
  *code = checkProduct(ini.c_str(), work.path().c_str(), nullptr, strict, kReportFull);
  // Restored before the file is closed, so standard output never refers to a closed handle.
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(h);
  return testenv::readFile(file);
}
