/*
 * Turns a test program's captured output and the way it ended into counts and report text, and
 * copies registry keys to a text file and back. For counting, countOutput fills a ProgramResult,
 * which reportLines formats for reading and tallyLine packs into one line that addTally later
 * parses and sums. For the registry, saveKeys walks each present key with saveTree and hands the
 * text to writeWhole; restoreKeys parses that text completely, then deletes and rebuilds the keys
 * in the order of the lines.
 */
#include "tests/kit/kit.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kit {

namespace {

// The four tags have the same width, 13 characters with the closing blank, and countOutput relies
// on it: it cuts off each of the three end tags by the length of kOk.
const char kRun[] = "[ RUN      ] ";
const char kOk[] = "[       OK ] ";
const char kFailed[] = "[  FAILED  ] ";
const char kSkipped[] = "[  SKIPPED ] ";

bool startsWith(const std::string &text, const char *prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

bool endsWith(const std::string &text, const char *suffix) {
  size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::vector<std::string> splitWords(const std::string &line) {
  std::vector<std::string> words;
  size_t start = 0;
  // The loop also runs at start == size, so a blank at the end, or two in a row, gives an empty
  // word: "k " becomes "k" and "". restoreKeys then hands the empty word to bytesOf, which refuses
  // it.
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Unlike in splitWords the bound is strict: a final newline opens no further line, so "a\n\n"
  // gives "a" and one empty line. restoreKeys needs this to find "end" as the last line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The line names the test that runs: its name, then the end of the text or " (" (the time) or
// "," (", where GetParam() = ...").
bool namesTest(const std::string &rest, const std::string &test) {
  if (rest.compare(0, test.size(), test) != 0) return false;
  // An equal beginning is not enough: for the test A.One the text "A.OneMore (1 ms)" has 'M' after
  // the name and is refused.
  return rest.size() == test.size() || rest[test.size()] == ' ' || rest[test.size()] == ',';
}

std::string exitText(DWORD code) {
  char text[32];
  if (code > 0xFFFF)
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  else
    snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(code));
  return text;
}

std::string endText(const ProgramEnd &end) {
  if (end.timedOut) return "still running after " + std::to_string(end.seconds) + " s, ended";
  return "exit code " + exitText(end.exitCode);
}

}  // namespace

ProgramResult countOutput(const std::string &name, const std::string &output, const ProgramEnd &end) {
  ProgramResult r;
  // current holds the test that has begun and not yet ended; it is empty before the first test,
  // between tests and after the last one. Still set after the loop, it names the test in which the
  // program stopped.
  std::string current, skipReason;
  bool anyTest = false, reasonNext = false;
  for (const std::string &line : splitLines(output)) {
    if (startsWith(line, kRun)) {
      current = line.substr(strlen(kRun));
      skipReason.clear();
      reasonNext = false;
      anyTest = true;
      continue;
    }
    if (current.empty()) continue;  // the summary after the run names the tests once more
    // The line before ended in ": Skipped". The line taken as the reason is still compared with
    // the end tags below, so an end line in this place still closes the test.
    if (reasonNext) {
      skipReason = line;
      reasonNext = false;
    }
    const size_t tagLength = strlen(kOk);
    if (endsWith(line, ": Skipped")) {
      reasonNext = true;
      continue;
    }
    if (startsWith(line, kOk) && namesTest(line.substr(tagLength), current)) {
      ++r.passed;
      current.clear();
    } else if (startsWith(line, kFailed) && namesTest(line.substr(tagLength), current)) {
      ++r.failed;
      r.failedNames.push_back(current);
      current.clear();
    } else if (startsWith(line, kSkipped) && namesTest(line.substr(tagLength), current)) {
      ++r.skipped;
      r.skippedNames.push_back(skipReason.empty() ? current : current + ": " + skipReason);
      current.clear();
    }
  }
  bool badEnd = end.timedOut || end.exitCode != 0;
  // At most one failure is added here. A test left open already explains a bad end, and after a
  // failed test GoogleTest itself ends with a nonzero exit code, so the program is blamed only
  // when no test was. One passed test and exit code 3 give 1 passed, 1 failed.
  if (!current.empty()) {
    ++r.failed;
    r.failedNames.push_back(current + " (did not finish: " + endText(end) + ")");
  } else if (badEnd && r.failed == 0) {
    ++r.failed;
    r.failedNames.push_back(name + " (" + endText(end) + ")");
  } else if (!anyTest) {
    ++r.passed;
  }
  if (!anyTest) {
    std::vector<std::string> lines = splitLines(output);
    for (size_t i = lines.size(); i-- > 0;) {
      if (!lines[i].empty()) {
        r.lastLine = lines[i];
        break;
      }
    }
  }
  return r;
}

std::vector<std::string> reportLines(const std::string &name, const ProgramResult &result,
                                     DWORD seconds) {
  std::vector<std::string> lines;
  lines.push_back(name + ": " + std::to_string(result.passed) + " passed, " +
                  std::to_string(result.failed) + " failed, " + std::to_string(result.skipped) +
                  " skipped (" + std::to_string(seconds) + " s)");
  for (const std::string &f : result.failedNames) lines.push_back("  failed: " + f);
  for (const std::string &s : result.skippedNames) lines.push_back("  skipped: " + s);
  if (!result.lastLine.empty()) lines.push_back("  its last line: " + result.lastLine);
  return lines;
}

// The name goes last so that it can hold blanks: addTally reads three numbers and asks only that
// some text follows them.
std::string tallyLine(const std::string &name, const ProgramResult &result) {
  return std::to_string(result.passed) + " " + std::to_string(result.failed) + " " +
         std::to_string(result.skipped) + " " + name;
}

bool addTally(const std::string &tally, Totals *totals) {
  for (const std::string &line : splitLines(tally)) {
    if (line.empty()) continue;
    int passed, failed, skipped, used = 0;
    // %n stores how many characters were read and is not part of sscanf's count, so used tells
    // whether a name follows: "3 1 1 prog" gives 6 of 10 characters, while "1 2 3" leaves nothing
    // and is refused.
    if (sscanf(line.c_str(), "%d %d %d %n", &passed, &failed, &skipped, &used) != 3 || used == 0 ||
        static_cast<size_t>(used) >= line.size() || passed < 0 || failed < 0 || skipped < 0)
      return false;
    totals->passed += passed;
    totals->failed += failed;
    totals->skipped += skipped;
    ++totals->programs;
  }
  return true;
}

// ----- The registry -----

namespace {

const char kHeader[] = "quembos-registry 1";

std::string hexOf(const void *data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  // The dash keeps an empty name or empty data as a word of its own in the blank-separated line.
  if (size == 0) return "-";
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

bool bytesOf(const std::string &hex, std::string *out) {
  out->clear();
  if (hex == "-") return true;
  if (hex.empty() || hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; ++j) {
      char c = hex[j];
      // Only the lower-case digits that hexOf writes are accepted; 'a' to 'f' give 10 to 15, so
      // "2a" becomes 2 * 16 + 10 = 42.
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      value = value * 16 + d;
    }
    *out += static_cast<char>(value);
  }
  return true;
}

std::string errorText(const char *what, const std::string &key, LONG code) {
  return std::string(what) + " HKEY_CURRENT_USER\\" + key + ": error " + std::to_string(code);
}

// Every subkey and value below key, as lines of the saved file.
bool saveTree(const std::string &key, std::string *out, std::string *error) {
  HKEY k;
  LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k);
  if (rc != ERROR_SUCCESS) {
    *error = errorText("cannot open", key, rc);
    return false;
  }
  DWORD subkeys = 0, maxSubkey = 0, values = 0, maxName = 0, maxData = 0;
  rc = RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values,
                        &maxName, &maxData, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) {
    RegCloseKey(k);
    *error = errorText("cannot read", key, rc);
    return false;
  }
  *out += "k " + hexOf(key.data(), key.size()) + "\n";
  // The longest names from RegQueryInfoKeyA are counted without the terminating zero, which the
  // enumeration calls need room for. One buffer serves both value names and subkey names.
  std::vector<char> name(maxName + 2 > maxSubkey + 2 ? maxName + 2 : maxSubkey + 2);
  std::vector<BYTE> data(maxData + 1);
  for (DWORD i = 0; i < values; ++i) {
    // Both lengths go in as buffer sizes and come back as actual sizes, so they are set again for
    // each value.
    DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    rc = RegEnumValueA(k, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) {
      RegCloseKey(k);
      *error = errorText("cannot read a value of", key, rc);
      return false;
    }
    *out += "v " + hexOf(key.data(), key.size()) + " " + hexOf(name.data(), nameLength) + " " +
            std::to_string(type) + " " + hexOf(data.data(), size) + "\n";
  }
  // The names are gathered first so that k can be closed before the recursion; otherwise each
  // level would hold a handle open.
  std::vector<std::string> children;
  for (DWORD i = 0; i < subkeys; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    rc = RegEnumKeyExA(k, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      RegCloseKey(k);
      *error = errorText("cannot list the keys of", key, rc);
      return false;
    }
    children.push_back(std::string(name.data(), nameLength));
  }
  RegCloseKey(k);
  for (const std::string &child : children)
    if (!saveTree(key + "\\" + child, out, error)) return false;
  return true;
}

bool keyExists(const std::string &key) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

bool writeWhole(const std::string &path, const std::string &content, std::string *error) {
  // The text is written and flushed under a second name and then moved to the real one, so a run
  // killed midway leaves no half file at path, which saveKeys would take for an earlier copy.
  std::string part = path + ".part";
  HANDLE h = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot write " + part + ": error " + std::to_string(GetLastError());
    return false;
  }
  DWORD written = 0;
  bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
            written == content.size() && FlushFileBuffers(h);
  CloseHandle(h);
  if (!ok || !MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *error = "cannot write " + path + ": error " + std::to_string(GetLastError());
    DeleteFileA(part.c_str());
    return false;
  }
  return true;
}

bool readWhole(const std::string &path, std::string *content) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  content->clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr) != 0) && got) content->append(buffer, got);
  CloseHandle(h);
  return ok;
}

}  // namespace

std::vector<std::string> keysTheTestsChange() {
  std::vector<std::string> keys = {"Software\\U.S. Robotics", "Software\\Quembos"};
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // wine_get_version is exported by Wine's ntdll and not by that of Windows, so this key is added
  // under Wine only.
  if (ntdll && GetProcAddress(ntdll, "wine_get_version")) keys.push_back("Software\\Wine\\X11 Driver");
  return keys;
}

bool saveKeys(const std::vector<std::string> &keys, const std::string &path, std::string *error) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    *error = path + " is there already: an earlier copy has not been put back";
    return false;
  }
  std::string out = std::string(kHeader) + "\n";
  for (const std::string &key : keys) {
    bool present = keyExists(key);
    out += std::string(present ? "present " : "absent ") + hexOf(key.data(), key.size()) + "\n";
    if (present && !saveTree(key, &out, error)) return false;
  }
  out += "end\n";
  return writeWhole(path, out, error);
}

bool restoreKeys(const std::string &path, std::string *error) {
  std::string content;
  if (!readWhole(path, &content)) {
    *error = "cannot read " + path;
    return false;
  }
  std::vector<std::string> lines = splitLines(content);
  if (lines.empty() || lines[0] != kHeader || lines.back() != "end") {
    *error = path + " is not a whole saved copy";
    return false;
  }
  // Read everything before changing anything: a damaged line leaves the registry as it is.
  struct Item {
    char kind;  // 'r' a root (present or absent), 'k' a key, 'v' a value
    bool present;
    std::string key, name, data;
    DWORD type;
  };
  std::vector<Item> items;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::vector<std::string> words = splitWords(lines[i]);
    Item item{};
    bool ok = false;
    if (words.size() == 2 && (words[0] == "present" || words[0] == "absent")) {
      item.kind = 'r';
      item.present = words[0] == "present";
      ok = bytesOf(words[1], &item.key);
    } else if (words.size() == 2 && words[0] == "k") {
      item.kind = 'k';
      ok = bytesOf(words[1], &item.key);
    } else if (words.size() == 5 && words[0] == "v") {
      // The words are key, name, type and data: "v 4142 - 1 7800" is the default value of the key
      // AB, of type 1, with the bytes of "x" and a zero.
      item.kind = 'v';
      char *end = nullptr;
      unsigned long type = strtoul(words[3].c_str(), &end, 10);
      item.type = static_cast<DWORD>(type);
      ok = !words[3].empty() && *end == '\0' && bytesOf(words[1], &item.key) &&
           bytesOf(words[2], &item.name) && bytesOf(words[4], &item.data);
    }
    if (!ok) {
      *error = path + ": line " + std::to_string(i + 1) + " cannot be read";
      return false;
    }
    items.push_back(item);
  }
  // The order of the file matters: a root is removed before its k and v lines make it anew, and
  // saveTree wrote parents before their children.
  for (const Item &item : items) {
    if (item.kind == 'r') {
      LONG rc = SHDeleteKeyA(HKEY_CURRENT_USER, item.key.c_str());
      // A root that is already gone is what the removal wants, so that error counts as success;
      // this also lets a restore be repeated.
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        *error = errorText("cannot remove", item.key, rc);
        return false;
      }
      continue;
    }
    HKEY k;
    // The call opens the key or makes it, so it serves k and v lines alike. The k lines are what
    // brings back a key without values or subkeys.
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, item.key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &k, nullptr);
    if (rc == ERROR_SUCCESS && item.kind == 'v') {
      rc = RegSetValueExA(k, item.name.c_str(), 0, item.type,
                          reinterpret_cast<const BYTE *>(item.data.data()),
                          static_cast<DWORD>(item.data.size()));
    }
    if (rc == ERROR_SUCCESS) RegCloseKey(k);
    if (rc != ERROR_SUCCESS) {
      *error = errorText(item.kind == 'v' ? "cannot write a value of" : "cannot make", item.key, rc);
      return false;
    }
  }
  return true;
}

}  // namespace kit
