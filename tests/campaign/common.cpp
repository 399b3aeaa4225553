/*
 * Holds what the campaign's runners share: reporting of crashes and hangs, the seeded generator,
 * the judge's own reading of paths, folder snapshots and the reading of the call log. A runner
 * names its case with beginCase, and the exception filter and the watchdog thread take that name
 * from globals when they end the process. A folder is captured before and after a run, and
 * comparing the two captures gives the changes. Log lines are parsed into calls, each call is
 * sorted into a context, and the context with the call's result tells whether the run should have
 * ended there and with which code.
 */
#include "tests/campaign/common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/result.h"
#include "engine/queue.h"
#include "engine/result_codes.h"
#include "tests/campaign/lead_bytes.h"
#include "tests/support/testenv.h"

namespace campaign {

namespace {

// Keeps its text after endCase, so a crash between two cases names the one that ran last.
char g_case[1024];
volatile LONG g_caseActive;
volatile DWORD g_caseStart;
DWORD g_hangLimit = 30000;

void reportAndEnd(const char *what, UINT exitCode) {
  fprintf(stderr, "\n%s in case %s\n", what, g_case);
  fprintf(stdout, "\n%s in case %s\ncrashes: 1, violations: 1\n", what, g_case);
  fflush(stderr);
  fflush(stdout);
  // Ends the process at once, without exit handlers or destructors that could hang or crash again.
  // That is why both streams are flushed first.
  TerminateProcess(GetCurrentProcess(), exitCode);
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS *e) {
  char what[128];
  snprintf(what, sizeof what, "CRASH (exception 0x%08lx at %p)",
           static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode),
           e->ExceptionRecord->ExceptionAddress);
  reportAndEnd(what, 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Wakes twice a second, so a hang is reported up to half a second late. The unsigned subtraction
// stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 0x200, or 512 ms.
DWORD WINAPI watchdog(void *) {
  for (;;) {
    Sleep(500);
    if (g_caseActive && GetTickCount() - g_caseStart > g_hangLimit) reportAndEnd("HANG", 4);
  }
}

// Adds everything below rel to out, keyed by the lower-case path relative to root. The skipped
// entries must be in that same form. One ending in a backslash leaves out that folder and its
// contents; one without is a plain prefix. A folder that cannot be listed adds nothing.
void walk(const std::string &root, const std::string &rel, const std::vector<std::string> &skipped,
          Snapshot &out) {
  WIN32_FIND_DATAA fd;
  std::string dir = rel.empty() ? root : root + "\\" + rel;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    std::string r = rel.empty() ? name : rel + "\\" + name;
    std::string key = lower(r);
    bool skip = false;
    for (const std::string &s : skipped) {
      if (key + "\\" == s || key == s || key.compare(0, s.size(), s) == 0) skip = true;
    }
    if (skip) continue;
    Entry e;
    e.folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Only files get a size and time. A folder's write time changes when something is created or
    // removed in it, which would show up as a second difference.
    if (!e.folder) {
      e.size = (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
      e.written = (static_cast<unsigned long long>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                  fd.ftLastWriteTime.dwLowDateTime;
    }
    out[key] = e;
    if (e.folder) walk(root, r, skipped, out);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

}  // namespace

// The count has no limit but the texts stop at 200, so the report works out how many it leaves
// unprinted from the two.
void violation(Tally &tally, const std::string &caseName, const std::string &what) {
  ++tally.violations;
  if (tally.found.size() < 200) tally.found.push_back(caseName + ": " + what);
}

void beginCase(const std::string &name) {
  snprintf(g_case, sizeof g_case, "%s", name.c_str());
  // Set before the case becomes active, so the watchdog does not measure a new case from the
  // previous one's start.
  g_caseStart = GetTickCount();
  g_caseActive = 1;
}

void endCase() { g_caseActive = 0; }

void installCrashReporting(DWORD hangLimitMs) {
  g_hangLimit = hangLimitMs;
  SetUnhandledExceptionFilter(onUnhandled);
  // Without these modes a system error box could wait for a click and stall an unattended run.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  CloseHandle(CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr));
}

uint64_t Random::next() {
  // splitmix64: every seed gives a full-period, well-mixed sequence.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

namespace {

const LeadByteTable *leadByteTable(UINT codePage) {
  for (const LeadByteTable &table : kLeadByteTables) {
    if (table.codePage == codePage) return &table;
  }
  return nullptr;
}

}  // namespace

bool judgeKnowsCodePage(UINT codePage) { return leadByteTable(codePage) != nullptr; }

// Each table holds one bit per byte value: 0x81 is 129, so bit 1 of bits[16]. A code page without
// a table answers false for every byte, so ask judgeKnowsCodePage first.
bool judgeLeadByte(UINT codePage, BYTE byte) {
  const LeadByteTable *table = leadByteTable(codePage);
  return table && ((table->bits[byte / 8] >> (byte % 8)) & 1);
}

LPSTR WINAPI judgeStep(LPCSTR p) {
  static const UINT codePage = GetACP();
  BYTE byte = static_cast<BYTE>(*p);
  if (!byte) return const_cast<LPSTR>(p);
  bool lead = judgeLeadByte(codePage, byte);
  // A lead byte right before the terminator counts as one byte; stepping two would jump past the
  // end of the string.
  return const_cast<LPSTR>(lead && p[1] ? p + 2 : p + 1);
}

// Changes only the single-byte letters A to Z. In Shift-JIS the second byte of a character can
// have a letter's value: 0x83 0x41 is one character and keeps its 0x41.
std::string lower(std::string text) {
  for (size_t i = 0; i < text.size();) {
    size_t next = static_cast<size_t>(judgeStep(&text[i]) - text.c_str());
    // judgeStep stays put on a NUL, so an embedded one is stepped over here to keep the loop
    // moving.
    if (next <= i) next = i + 1;
    if (next == i + 1 && text[i] >= 'A' && text[i] <= 'Z') {
      text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
    i = next;
  }
  return text;
}

// Leading separators are all kept, as backslashes, while later runs of them merge into one. For a
// file, "\Games//a.txt. " becomes "\GAMES\A.TXT".
std::string comparedPath(const std::string &path, bool lastIsFolder, CharStepFn step) {
  // The path as characters, each a string of its bytes.
  std::vector<std::string> characters;
  for (const char *p = path.c_str(); *p;) {
    const char *next = step(p);
    if (next <= p) next = p + 1;  // a step that does not move still moves on
    characters.push_back(std::string(p, next));
    p = next;
  }
  auto separator = [](const std::string &c) { return c == "\\" || c == "/"; };
  std::string front;
  size_t i = 0;
  for (; i < characters.size() && separator(characters[i]); ++i) front += "\\";
  std::vector<std::vector<std::string>> names(1);
  for (; i < characters.size(); ++i) {
    if (!separator(characters[i])) {
      names.back().push_back(characters[i]);
    } else if (!names.back().empty()) {
      names.push_back({});
    }
  }
  bool endsInSeparator = !characters.empty() && separator(characters.back());
  if (names.back().empty()) names.pop_back();
  std::string out = front;
  for (size_t n = 0; n < names.size(); ++n) {
    std::vector<std::string> &name = names[n];
    bool folder = n + 1 < names.size() || lastIsFolder || endsInSeparator;
    if (folder) {
      size_t size = name.size();
      // A folder name loses one final dot, and only if no other dot stands before it: "a." becomes
      // "a", "." disappears, and "a.." and ".." stay.
      if (size > 0 && name[size - 1] == "." && (size == 1 || name[size - 2] != ".")) {
        name.pop_back();
      }
    } else {
      while (!name.empty() && (name.back() == "." || name.back() == " ")) name.pop_back();
    }
    if (name.empty()) continue;
    if (out.size() > front.size()) out += "\\";
    for (std::string c : name) {
      // The whole character is passed at once, so a second byte is not upper-cased as a letter of
      // its own.
      CharUpperBuffA(&c[0], static_cast<DWORD>(c.size()));
      out += c;
    }
  }
  return out;
}

Snapshot snapshot(const std::string &root, const std::vector<std::string> &skipped) {
  Snapshot out;
  walk(root, "", skipped, out);
  return out;
}

// Sorted, so two lists can be compared whatever order the file system gives. Unlike walk, it keeps
// "." and ".." where they are listed.
std::vector<std::string> topNames(const std::string &folder) {
  std::vector<std::string> out;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    out.push_back(lower(fd.cFileName));
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end());
  return out;
}

// Marks what went with "-", what changed with "~" and what is new with "+". A new folder ends in a
// backslash, which tells it from a new file.
std::vector<std::string> differences(const Snapshot &before, const Snapshot &after) {
  std::vector<std::string> out;
  for (const auto &b : before) {
    auto a = after.find(b.first);
    if (a == after.end()) {
      out.push_back("- " + b.first);
    } else if (a->second.folder != b.second.folder || a->second.size != b.second.size ||
               a->second.written != b.second.written) {
      out.push_back("~ " + b.first);
    }
  }
  for (const auto &a : after) {
    if (!before.count(a.first)) out.push_back("+ " + a.first + (a.second.folder ? "\\" : ""));
  }
  return out;
}

// Formats the code's header and message and requires both to have text. Codes about a particular
// name or file must also quote it, compared with problemName or lastSourcePath as they stand at
// the call. why is written only on failure.
bool codeHasMessage(LONG code, std::string *why, bool fileHandedOver) {
  char header[kResultTextSize];
  char message[kResultTextSize];
  if (!formatResultHeader(header, code) || !header[0]) {
    *why = "no header for " + hex(code);
    return false;
  }
  if (!formatResultMessage(message, code) || !message[0]) {
    *why = "no message for " + hex(code);
    return false;
  }
  const char *named = nullptr;
  if (code == kPathTooLong || code == kNameRefused || code == kCopyNotRemoved) named = problemName;
  // These two codes are held to naming a file only if the caller says one was handed over.
  if ((code == kLibInvalidSource || code == kLibCopyFailed) && fileHandedOver) {
    named = lastSourcePath;
  }
  if (named) {
    if (!named[0]) {
      *why = "the message of " + hex(code) + " names nothing: \"" + printable(message) + "\"";
      return false;
    }
    if (!strstr(message, named)) {
      *why = "the message of " + hex(code) + " does not name " + printable(named);
      return false;
    }
  }
  return true;
}

bool codeExplained(LONG code) {
  static const LONG kOwn[] = {0,   200, 100, 101, 102, 103, 104, 105, 106, 108, 109, 110,
                              -504, -512, -513};
  // What the stand-ins answer otherwise: unknown user, small buffer, unknown slot, wrong code,
  // no such copy.
  static const LONG kLibrary[] = {-1, -2, -503, -505, -506};
  for (LONG c : kOwn)
    if (c == code) return true;
  for (LONG c : kLibrary)
    if (c == code) return true;
  return false;
}

// Splits a line such as InstAide #118 (11, "a, b") = -504 into the library, 118, -504 and the
// arguments 11 and "a, b", quotes kept. The closing bracket is searched from the end, so a quoted
// argument may contain the same characters.
bool parseCall(const std::string &line, Call *call) {
  call->line = line;
  size_t hash = line.find(" #");
  size_t open = line.find(" (");
  size_t close = line.rfind(") = ");
  if (hash == std::string::npos || open == std::string::npos || close == std::string::npos) return false;
  call->lib = line.substr(0, hash);
  call->ordinal = atoi(line.c_str() + hash + 2);
  call->result = static_cast<LONG>(strtol(line.c_str() + close + 4, nullptr, 10));
  std::string args = line.substr(open + 2, close - open - 2);
  for (size_t pos = 0; pos < args.size();) {
    size_t end;
    if (args[pos] == '"') {
      // A quoted argument ends at a quote followed by a comma and a space, so commas inside it do
      // not split it.
      end = args.find("\", ", pos + 1);
      end = end == std::string::npos ? args.size() : end + 1;
    } else {
      end = args.find(", ", pos);
      if (end == std::string::npos) end = args.size();
    }
    call->args.push_back(args.substr(pos, end - pos));
    pos = end + 2;
  }
  return true;
}

std::vector<Call> readCalls(const std::string &log) {
  std::vector<Call> out;
  std::string text = testenv::readFile(log);
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    Call c;
    if (parseCall(text.substr(pos, end - pos), &c)) out.push_back(c);
    pos = end + 2;
  }
  return out;
}

Context contextOf(const Call &c) {
  if (c.lib == "UserData" && c.ordinal == 151) return kSlotList;
  // One ordinal serves both names; only a third argument starting with &256 marks the Palm user
  // name. The library is compared too, since InstAide has its own 103.
  if (c.lib == "UserData" && c.ordinal == 103)
    return c.args.size() == 3 && c.args[2].compare(0, 4, "&256") == 0 ? kPalmUserName : kFolderUserName;
  if (c.lib == "InstAide" && (c.ordinal == 103 || c.ordinal == 118 || c.ordinal == 123)) return kQueue;
  if (c.lib == "InstAide" && (c.ordinal == 119 || c.ordinal == 106)) return kWithdraw;
  if (c.lib == "InstAide" && c.ordinal == 300) return kUserFolder;
  return kOther;
}

// For a slot list or queue call any result but 0 ends the run with that result. For the Palm user
// name a positive result goes on, 0 becomes kUserInfoError and a negative one is the code itself.
// In other contexts code is left untouched.
bool endsRun(Context context, LONG result, LONG *code) {
  switch (context) {
    case kSlotList:
    case kQueue:
      *code = result;
      return result != 0;
    case kPalmUserName:
      *code = result == 0 ? kUserInfoError : result;
      return result <= 0;
    default:
      return false;
  }
}


std::string hex(LONG value) {
  char text[48];
  snprintf(text, sizeof text, "%ld (0x%lx)", static_cast<long>(value),
           static_cast<unsigned long>(value));
  return text;
}

// The limit counts characters written, not bytes read: a NUL takes four, as \x00. The size in the
// suffix is that of the whole text.
std::string printable(const std::string &text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  if (out.size() >= limit) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string sampleDir() { return testenv::sampleDir(); }

std::string binFolder() { return testenv::binDir(); }

bool copyTree(const std::string &from, const std::string &to) {
  testenv::makeDirs(to);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((from + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The copy stands before ok in the condition, so one failure does not stop the rest from
      // being copied.
      ok = copyTree(from + "\\" + name, to + "\\" + name) && ok;
    } else {
      ok = CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE) && ok;
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return ok;
}

}  // namespace campaign
