// The test kit's helper, which run-tests.cmd calls: cmd alone can neither bound a program's
// time nor read its output reliably on every Windows from XP on. It finds the kit from its own
// place (KIT\bin\kittool.exe): the logs and the saved registry go to KIT\work, the report to
// KIT\report.txt.
//
//   kittool save                 saves the registry keys that the tests change
//   kittool restore              puts them back from the saved copy, if there is one
//   kittool run NAME SECONDS PROGRAM [ARGS...]
//                                runs bin\PROGRAM in work\temp with its output in
//                                work\logs\NAME.log, ends it after SECONDS, counts its tests
//                                and adds its lines to the report (QUEMBOS_KIT_ONLY, when set,
//                                names the programs to run, separated by blanks)
//   kittool total                adds the closing line "N passed, N failed" to the report
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/kit/kit.h"

namespace {

std::string kitDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n < MAX_PATH ? n : 0);
  // KIT\bin\kittool.exe: two levels up.
  for (int i = 0; i < 2; ++i) {
    size_t slash = s.find_last_of('\\');
    s = slash == std::string::npos ? std::string(".") : s.substr(0, slash);
  }
  return s;
}

std::string workDir() { return kitDir() + "\\work"; }
std::string savedRegistry() { return workDir() + "\\registry.saved"; }

bool readFileText(const std::string &path, std::string *out) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  out->clear();
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got) out->append(buffer, got);
  CloseHandle(h);
  return true;
}

bool appendLines(const std::string &path, const std::vector<std::string> &lines) {
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (const std::string &line : lines) {
    std::string text = line + "\r\n";
    DWORD written = 0;
    ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && ok;
  }
  CloseHandle(h);
  return ok;
}

// Blanks inside an argument need quotes; the kit's own arguments hold no quotes.
std::string commandLine(const std::string &program, const std::vector<std::string> &args) {
  std::string line = "\"" + program + "\"";
  for (const std::string &a : args)
    line += a.find(' ') == std::string::npos && !a.empty() ? " " + a : " \"" + a + "\"";
  return line;
}

bool wanted(const std::string &name) {
  char only[4096];
  DWORD n = GetEnvironmentVariableA("QUEMBOS_KIT_ONLY", only, sizeof only);
  if (n == 0) return true;
  if (n >= sizeof only) return true;  // longer than every list of the kit's names: all of them
  std::string list = " " + std::string(only, n) + " ";
  for (char &c : list)
    if (c == '\t') c = ' ';
  return list.find(" " + name + " ") != std::string::npos;
}

int run(const std::string &name, DWORD seconds, const std::string &program,
        const std::vector<std::string> &args) {
  if (!wanted(name)) return 0;
  std::string work = workDir(), log = work + "\\logs\\" + name + ".log";
  std::string exe = kitDir() + "\\bin\\" + program;
  printf("%s ...\n", name.c_str());
  fflush(stdout);

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                           nullptr);
  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  kit::ProgramEnd end;
  std::string startError;
  DWORD start = GetTickCount();
  if (out == INVALID_HANDLE_VALUE) {
    startError = "cannot write " + log;
  } else {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info = {};
    std::string line = commandLine(exe, args);
    std::string temp = work + "\\temp";
    // In a job of its own, so that what it started ends with it when its time is up. Only
    // then: a program may start what outlives it by design (Wine starts its desktop process
    // from the first program that shows a window), and that must not end with the program.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        temp.c_str(), &startup, &info)) {
      startError = "cannot start " + exe + ": error " + std::to_string(GetLastError());
    } else {
      // An older Windows refuses a second job when cmd already runs in one: the program
      // then runs without, and only it is ended when its time is up.
      bool inJob = job && AssignProcessToJobObject(job, info.hProcess);
      ResumeThread(info.hThread);
      if (WaitForSingleObject(info.hProcess, seconds * 1000) == WAIT_TIMEOUT) {
        end.timedOut = true;
        end.seconds = seconds;
        if (inJob) TerminateJobObject(job, 1);
        else TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 10000);
      }
      GetExitCodeProcess(info.hProcess, &end.exitCode);
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
    }
    if (job) CloseHandle(job);
    CloseHandle(out);
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  DWORD elapsed = (GetTickCount() - start + 500) / 1000;

  std::string output;
  if (!startError.empty()) {
    output = startError + "\n";
    end.exitCode = 0xFFFFFFFF;
  } else {
    readFileText(log, &output);
  }
  kit::ProgramResult result = kit::countOutput(name, output, end);
  if (!startError.empty()) result.failedNames.back() = name + " (" + startError + ")";
  std::vector<std::string> lines = kit::reportLines(name, result, elapsed);
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  bool written = appendLines(kitDir() + "\\report.txt", lines) &&
                 appendLines(work + "\\tally.txt", {kit::tallyLine(name, result)});
  if (!written) {
    printf("kittool: cannot write the report in %s\n", kitDir().c_str());
    return 2;
  }
  return 0;
}

int total() {
  std::string tally;
  kit::Totals totals;
  if (!readFileText(workDir() + "\\tally.txt", &tally) || !kit::addTally(tally, &totals)) {
    printf("kittool: no counts in %s\\tally.txt\n", workDir().c_str());
    return 2;
  }
  std::vector<std::string> lines = {
      std::to_string(totals.programs) + (totals.programs == 1 ? " program, " : " programs, ") +
          std::to_string(totals.skipped) + (totals.skipped == 1 ? " test skipped" : " tests skipped"),
      std::to_string(totals.passed) + " passed, " + std::to_string(totals.failed) + " failed"};
  appendLines(kitDir() + "\\report.txt", lines);
  for (const std::string &l : lines) printf("%s\n", l.c_str());
  return totals.failed == 0 && totals.programs > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  std::string command = argc > 1 ? argv[1] : "";
  std::string error;
  if (command == "save" && argc == 2) {
    if (!kit::saveKeys(kit::keysTheTestsChange(), savedRegistry(), &error)) {
      printf("kittool: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "restore" && argc == 2) {
    if (GetFileAttributesA(savedRegistry().c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
    if (!kit::restoreKeys(savedRegistry(), &error)) {
      printf("kittool: %s; the saved copy stays in %s\n", error.c_str(), savedRegistry().c_str());
      return 1;
    }
    if (!DeleteFileA(savedRegistry().c_str())) {
      printf("kittool: the registry is restored, but %s cannot be removed\n", savedRegistry().c_str());
      return 1;
    }
    printf("The registry keys that the tests change are as they were.\n");
    return 0;
  }
  if (command == "run" && argc >= 5) {
    char *endOfNumber = nullptr;
    unsigned long seconds = strtoul(argv[3], &endOfNumber, 10);
    if (*endOfNumber || seconds == 0 || seconds > 86400) {
      printf("kittool: not a number of seconds: %s\n", argv[3]);
      return 2;
    }
    return run(argv[2], static_cast<DWORD>(seconds), argv[4],
               std::vector<std::string>(argv + 5, argv + argc));
  }
  if (command == "total" && argc == 2) return total();
  printf("usage: kittool save | restore | run NAME SECONDS PROGRAM [ARGS...] | total\n");
  return 2;
}
