/*
 * Runs check.exe as a child with its three standard streams bound to files in a scratch folder,
 * then reads both outputs back. One run's JSON can be parsed and flattened into lines, and another
 * run's plain report split into lines and turned from its code page to UTF-8, so that a test may
 * compare the two vectors directly. The two conversions must mirror each other: a change to the
 * text report's wording rules has to be repeated in the code that rebuilds lines from JSON.
 */
#include "tests/checker/check_run.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/testenv.h"

namespace {

// An argument in double quotes, as a program's start-up splits its command line: the
// backslashes that end it are doubled, or the last would escape the closing quote. Stepped by
// character, since a double-byte character's second byte may be that of "\\".
std::string quotedArgument(const std::string &argument) {
  size_t trailing = 0;
  for (const char *p = argument.c_str(); *p;) {
    const char *next = CharNextA(p);
    // Guarantees progress should CharNextA not move, as it does not at a terminating null.
    if (next == p) next = p + 1;
    trailing = next == p + 1 && *p == '\\' ? trailing + 1 : 0;
    p = next;
  }
  return "\"" + argument + std::string(trailing, '\\') + "\"";
}

}  // namespace

CheckRun runCheckExe(const std::vector<std::string> &args, const std::string &input) {
  CheckRun result;
  testenv::TempDir scratch("chkrun");
  std::string command = "\"" + testenv::binDir() + "\\check.exe\"";
  for (const std::string &a : args) command += " " + quotedArgument(a);
  std::string inPath = scratch / "stdin.txt";
  std::string outPath = scratch / "stdout.txt";
  std::string errPath = scratch / "stderr.txt";
  testenv::writeFile(inPath, input);
  // The TRUE makes the handles inheritable; without it the child could not use them, even though
  // CreateProcessA is told to inherit.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileA(inPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                          0, nullptr);
  HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes a non-const command line, so it gets a writable copy with its own
  // terminator.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &startup, &process);
  EXPECT_TRUE(started) << command;
  if (started) {
    // Two minutes at most. When the wait runs out, the expectation fails and the exit code read
    // next is STILL_ACTIVE (259). A child that never started leaves 0xFFFFFFFF instead.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000)) << command;
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Closed before the files are read, since a handle open for writing blocks a reader that does
  // not share write access.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  result.out = testenv::readFile(outPath);
  result.errors = testenv::readFile(errPath);
  return result;
}

json::Value jsonOf(const CheckRun &run) {
  json::Value value;
  std::string error;
  EXPECT_TRUE(json::parse(run.out, &value, &error)) << error << "\n" << run.out;
  return value;
}

namespace {

// Goes through UTF-16, asking each conversion for the length first. Empty input returns early
// because both functions fail on a length of zero.
std::string utf8Of(const std::string &bytes, UINT codePage) {
  if (bytes.empty()) return bytes;
  int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0], n);
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
  return out;
}

// Writes one JSON member as the text report would: null becomes the caller's placeholder, and a
// list becomes its items' texts with blanks between.
std::string field(const json::Value &v, bool quoted, const char *none) {
  switch (v.type) {
    case json::Value::kNull: return none;
    case json::Value::kNumber: return std::to_string(v.number);
    case json::Value::kString: return quoted ? "\"" + v.text + "\"" : v.text;
    case json::Value::kArray: {
      std::string all;
      for (const json::Value &item : v.items) all += (all.empty() ? "" : " ") + item.text;
      return all;
    }
    default: return "?";
  }
}

}  // namespace

std::vector<std::string> textLines(const std::string &report, UINT codePage,
                                   const std::string &undefined) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final line feed adds no empty line, and a last line without one is still kept: "a\nb" and
  // "a\nb\n" both give two lines.
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    std::string shown;
    std::string run;
    for (char c : line) {
      if (undefined.find(c) == std::string::npos) {
        run += c;
        continue;
      }
      static const char kHex[] = "0123456789abcdef";
      unsigned char b = static_cast<unsigned char>(c);
      // The characters gathered so far are converted first, which keeps the order. The unsigned
      // byte keeps the table index from going negative: 0x81 gives digits 8 and 1, hence \x81.
      shown += utf8Of(run, codePage) + "\\x" + kHex[b >> 4] + kHex[b & 15];
      run.clear();
    }
    lines.push_back(shown + utf8Of(run, codePage));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> linesOfJson(const json::Value &report) {
  // Members the text line says in its words, or not at all.
  static const std::set<std::string> kJsonOnly = {"kind",     "text",       "side",
                                                  "length",   "folder_limit", "unit",
                                                  "codepage", "doublebyte", "zipfolder",
                                                  "errors",   "warnings"};
  static const std::set<std::string> kQuoted = {"folder", "source", "name", "path"};
  std::vector<std::string> lines;
  // Sections are walked in document order. Plain numbers and strings such as "format" give no
  // line, an object gives one, and an array gives one for each item.
  for (const auto &section : report.members) {
    const json::Value &value = section.second;
    std::vector<const json::Value *> objects;
    if (value.type == json::Value::kArray) {
      for (const json::Value &item : value.items) objects.push_back(&item);
    } else if (value.type == json::Value::kObject) {
      objects.push_back(&value);
    }
    for (const json::Value *line : objects) {
      if (line->type == json::Value::kString) {
        lines.push_back(line->text);
        continue;
      }
      std::string kind = (*line)["kind"].text;
      // These kinds are told wholly by their sentence, so their other members are skipped: a
      // verdict comes out as "verdict: 0 errors, 1 warning; ...".
      bool words = kind == "beyond" || kind == "budget" || kind == "verdict";
      std::string text = kind;
      for (const auto &m : line->members) {
        if (kJsonOnly.count(m.first) || (words && m.first != "text")) continue;
        const char *none = kind == "plan" && m.first == "bytes" ? "missing" : "-";
        // A list field with no value writes nothing in the text, not even its blank.
        if (m.second.type == json::Value::kArray && m.second.items.empty()) continue;
        text += " " + field(m.second, kQuoted.count(m.first) > 0, none);
      }
      if (line->has("text")) text += ": " + (*line)["text"].text;
      lines.push_back(text);
    }
  }
  return lines;
}
