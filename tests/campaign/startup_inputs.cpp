// Start-up inputs: the two registry values the program reads, as every type and every
// awkward size, in process and (a handful) through the real Setup.exe.
#include <cstdio>
#include <cstring>
#include <set>

#include "dialogs/options.h"
#include "hotsync/hotsync.h"
#include "startup/startup.h"
#include "tests/campaign/common.h"
#include "tests/support/testenv.h"
#include "tests/uidriver/uidriver.h"

namespace campaign {

namespace {

// REG_LINK has no case in typeName, so its cases are reported by number, as "type 6".
const DWORD kTypes[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, REG_DWORD, REG_NONE, REG_QWORD, REG_LINK};

std::string typeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_NONE: return "REG_NONE";
    case REG_QWORD: return "REG_QWORD";
    default: return "type " + std::to_string(type);
  }
}

// One value to store: its bytes exactly, and what its text is when it has one.
struct Payload {
  std::string what;
  std::string bytes;
  bool terminated;     // a NUL lies within the bytes
  bool namesHotSync;   // its text (up to the NUL) names the HotSync folder
};

// Without a NUL, find gives npos and substr keeps the whole string, so an unterminated value
// yields all its bytes. A leading NUL yields an empty text.
std::string textOf(const std::string &bytes) { return bytes.substr(0, bytes.find('\0')); }

// A path to the same folder padded with "\." to exactly n characters.
std::string padded(const std::string &folder, size_t n) {
  // Each "\." stays in the same folder and adds two characters, and an odd remainder gets one
  // trailing backslash: a folder of 10 characters padded to 13 grows to 12, then 13. A folder
  // longer than n comes back unchanged, so it must not exceed n.
  std::string out = folder;
  while (out.size() + 2 <= n) out += "\\.";
  if (out.size() < n) out += "\\";
  return out;
}

// Builds the stored bytes for a reader whose buffer holds bufferSize bytes. A non-empty folder
// makes the sized texts paths to that folder; an empty one makes them name followed by x
// characters.
std::vector<Payload> payloads(const std::string &folder, size_t bufferSize, const std::string &name) {
  std::vector<Payload> out;
  out.push_back({"empty", "", false, false});
  out.push_back({"only a NUL", std::string(1, '\0'), true, false});
  out.push_back({"the value", name + std::string(1, '\0'), true, true});
  out.push_back({"the value without terminator", name, false, true});
  out.push_back({"the value, NUL, more", name + std::string(1, '\0') + "garbage\\x" + std::string(1, '\0'), true, true});
  out.push_back({"NUL, then the value", std::string(1, '\0') + name + std::string(1, '\0'), true, false});
  // The NUL splits the value, so its text is the first half: "Bob" is stored as B, NUL, ob, NUL
  // and must read as "B".
  out.push_back({"cut in half", name.substr(0, name.size() / 2) + std::string(1, '\0') + name.substr(name.size() / 2) + std::string(1, '\0'), true, false});
  // The set merges equal sizes, which would otherwise repeat cases: a buffer of 260 leaves 259,
  // 260, 261 and 2000, while 256 gives seven sizes.
  std::set<size_t> sizes = {bufferSize - 1, bufferSize, bufferSize + 1, 259, 260, 261, 2000};
  for (size_t total : sizes) {
    std::string n = std::to_string(total);
    bool path = !folder.empty();
    // One byte is kept for the NUL. The subtraction is unsigned, so in the plain text branch name
    // must be shorter than the smallest size: "Bob" at 255 bytes gets 251 x characters.
    std::string text = path ? padded(folder, total - 1) : name + std::string(total - 1 - name.size(), 'x');
    out.push_back({n + " bytes with terminator", text + std::string(1, '\0'), true, path});
    std::string bare = path ? padded(folder, total) : name + std::string(total - name.size(), 'x');
    out.push_back({n + " bytes without terminator", bare, false, path});
    out.push_back({n + " bytes of high ANSI", std::string(total - 1, '\xe9') + std::string(1, '\0'), true, false});
  }
  return out;
}

// What a reader must make of a value: the text when the value is a terminated text that fits
// the buffer; nothing when it is no text or does not fit. An unterminated text that would fit
// with its terminator may be taken (exactly) or refused.
enum Verdict { kRefused, kAccepted, kEither };

// Sizes count all stored bytes, including those after the NUL. With a buffer of 260, 260
// terminated bytes are accepted and 261 refused; unterminated, 259 bytes leave room for a NUL and
// may go either way, while 260 are refused.
Verdict verdictFor(DWORD type, const Payload &p, size_t bufferSize) {
  if (type != REG_SZ && type != REG_EXPAND_SZ) return kRefused;
  if (textOf(p.bytes).empty()) return kRefused;
  if (p.terminated) return p.bytes.size() <= bufferSize ? kAccepted : kRefused;
  return p.bytes.size() + 1 <= bufferSize ? kEither : kRefused;
}

// GetModuleHandleA takes no reference of its own, so FreeLibrary here drops one held by whoever
// loaded the library. It runs before the first case and after each findHotSync, so that a library
// left loaded does not carry over into the next case.
void freeLoaded() {
  for (const char *dll : {"InstAide.dll", "UserData.dll"}) {
    if (HMODULE m = GetModuleHandleA(dll)) FreeLibrary(m);
  }
  hotsyncReset();
}

}  // namespace

// Stores the payloads under each type in turn, calls the readers in process and compares their
// results with verdictFor. False means that a library could not be copied; wrong readings are
// recorded in tally and still return true.
bool runStartupCampaign(Tally &tally, std::string *error) {
  testenv::TempDir hs("startup-hs");
  for (const char *dll : {"InstAide.dll", "UserData.dll"}) {
    if (!testenv::copyFileTo(binFolder() + "\\" + dll, hs / dll)) {
      *error = std::string("cannot copy ") + dll;
      return false;
    }
  }
  testenv::writeFile(hs / "HotSync.ini", "[Users]\r\nCount=1\r\n[User0]\r\nName=Alice\r\nId=1\r\nSlots=1\r\n");
  freeLoaded();

  {
    testenv::ScopedRegValue desktop(testenv::kCoreKey, "DesktopPath");
    std::vector<Payload> list = payloads(hs.path(), 260, hs.path());
    // An expanded value: the text names the folder only after expansion.
    SetEnvironmentVariableA("QUEMBOS_CAMPAIGN_HS", hs.path().c_str());
    SetEnvironmentVariableA("QUEMBOS_CAMPAIGN_LONG", std::string(300, 'y').c_str());
    for (DWORD type : kTypes) {
      // Each type gets its own copy, since the two variable names are added for REG_EXPAND_SZ
      // alone.
      std::vector<Payload> all = list;
      if (type == REG_EXPAND_SZ) {
        all.push_back({"%QUEMBOS_CAMPAIGN_HS%", std::string("%QUEMBOS_CAMPAIGN_HS%") + '\0', true, true});
        all.push_back({"expands past 260", std::string("%QUEMBOS_CAMPAIGN_LONG%") + '\0', true, false});
      }
      for (const Payload &p : all) {
        std::string name = "DesktopPath " + typeName(type) + ", " + p.what;
        beginCase(name);
        ++tally.startupInputs;
        desktop.setRaw(type, p.bytes.data(), static_cast<DWORD>(p.bytes.size()));
        char folder[260];
        // Filled with a non-NUL byte, the buffer has no terminator unless the reader writes one,
        // which the memchr below tests.
        FillMemory(folder, sizeof folder, 'z');
        bool read = readDesktopPath(folder);
        bool found = findHotSync();
        freeLoaded();
        endCase();
        // The stored text is 24 bytes with its NUL, so verdictFor would accept it; its expansion
        // to 300 characters is what overflows the 260 byte buffer, hence the forced refusal.
        bool expandedLong = p.what == "expands past 260";
        Verdict v = expandedLong ? kRefused : verdictFor(type, p, 260);
        // kEither passes both checks, but if such a value is read, its exact text is still
        // compared below.
        if (v == kAccepted && !read) violation(tally, name, "a usable value was refused");
        if (v == kRefused && read) violation(tally, name, "an unusable value was taken: " + printable(folder));
        if (read) {
          std::string want = textOf(p.bytes);
          if (type == REG_EXPAND_SZ && want.find('%') != std::string::npos) want = hs.path();
          // memchr comes first because comparing folder as a C string needs a NUL inside the
          // buffer; strnlen bounds the report for the same reason.
          if (memchr(folder, '\0', sizeof folder) == nullptr || want != folder)
            violation(tally, name, "the folder read is " + printable(std::string(folder, strnlen(folder, 260))));
        }
        // findHotSync: the libraries load exactly when the value names their folder.
        // A folder whose joined library path would not fit 259 characters may be refused.
        bool fits = std::string(folder).size() + 1 + strlen("InstAide.dll") <= 259;
        if (found && !(read && p.namesHotSync))
          violation(tally, name, "findHotSync found HotSync where there is none");
        if (!found && read && p.namesHotSync && fits)
          violation(tally, name, "findHotSync did not find HotSync: the message would be wrong");
      }
    }
  }

  {
    testenv::ScopedRegValue last(testenv::kPreferencesKey, "LastUserName");
    std::vector<Payload> list = payloads("", 256, "Bob");
    for (DWORD type : kTypes) {
      for (const Payload &p : list) {
        std::string name = "LastUserName " + typeName(type) + ", " + p.what;
        beginCase(name);
        ++tally.startupInputs;
        last.setRaw(type, p.bytes.data(), static_cast<DWORD>(p.bytes.size()));
        // lastUserName outlives a case, so the fill wipes the previous name; a reader that leaves
        // the buffer untouched then shows up as unterminated.
        FillMemory(lastUserName, sizeof lastUserName, 'z');
        const char *got = readLastUserName();
        endCase();
        if (got != lastUserName) violation(tally, name, "readLastUserName returned another buffer");
        // Checked before the buffer becomes a std::string, which without a NUL would read on past
        // its end.
        if (!memchr(lastUserName, '\0', sizeof lastUserName)) {
          violation(tally, name, "lastUserName is not terminated");
          continue;
        }
        // readLastUserName gives no success flag, so a refusal shows as an empty name. For
        // kEither, "Bob" without a terminator may give "Bob" or "", but not "Bobz".
        Verdict v = verdictFor(type, p, 256);
        std::string text = lastUserName;
        if (v == kAccepted && text != textOf(p.bytes)) violation(tally, name, "the name read is " + printable(text));
        if (v == kRefused && !text.empty()) violation(tally, name, "an unusable value gave the name " + printable(text));
        if (v == kEither && !text.empty() && text != textOf(p.bytes))
          violation(tally, name, "the name read is " + printable(text));
      }
    }
  }
  return true;
}

// Starts Setup.exe once per table row with both values set, and judges its first window, then its
// exit code. A missing Setup.exe returns false; a failing row goes to tally and the loop moves on.
bool runStartupUiCampaign(Tally &tally, std::string *error) {
  std::string setup = binFolder() + "\\Setup.exe";
  if (!testenv::fileExists(setup)) {
    *error = "Setup.exe is not built";
    return false;
  }
  testenv::TempDir hs("startup-ui-hs");
  testenv::TempDir product("startup-ui-product");
  for (const char *dll : {"InstAide.dll", "UserData.dll"}) testenv::copyFileTo(binFolder() + "\\" + dll, hs / dll);
  testenv::writeFile(hs / "HotSync.ini",
                     "[Users]\r\nCount=2\r\n[User0]\r\nName=Bob\r\nId=1\r\nSlots=1\r\n"
                     "[User1]\r\nName=Bobby\r\nId=2\r\nSlots=1\r\n");
  copyTree(sampleDir(), product.path());
  testenv::copyFileTo(setup, product / "Setup.exe");
  uidriver::UnmanagedWindows unmanaged;

  const std::string noHotSync = kNoHotSyncMessage;
  std::string longPath = padded(hs.path(), 260);  // 261 bytes with its terminator
  // Where message is set, selected is not looked at and holds 0. The path limit follows from the
  // joined library name: 245 characters plus a backslash and the 12 of InstAide.dll make 258,
  // which fits 259, while 259 characters make 272.
  struct Case {
    std::string what;
    DWORD desktopType;
    std::string desktop;  // bytes as stored
    DWORD lastType;
    std::string last;
    std::string message;  // the message box expected, or empty for the options dialog
    int selected;         // the preselected item of the options dialog (-1: none)
  } cases[] = {
      {"DesktopPath of 261 bytes", REG_SZ, longPath + '\0', REG_SZ, std::string("Bob") + '\0', noHotSync, 0},
      {"DesktopPath as REG_DWORD", REG_DWORD, std::string("\x01\x00\x00\x00", 4), REG_SZ, "", noHotSync, 0},
      {"DesktopPath empty", REG_SZ, std::string(1, '\0'), REG_SZ, "", noHotSync, 0},
      {"DesktopPath with an embedded NUL", REG_SZ, hs.path() + '\0' + "junk" + '\0', REG_SZ,
       std::string("Bob") + '\0', "", 1},
      // 259 characters: it fits its buffer, but the library's path joined to it does not.
      {"DesktopPath of 260 bytes", REG_SZ, padded(hs.path(), 259) + '\0', REG_SZ,
       std::string("Bob") + '\0', noHotSync, 0},
      {"DesktopPath of 246 bytes", REG_SZ, padded(hs.path(), 245) + '\0', REG_SZ,
       std::string("Bob") + '\0', "", 1},
      {"LastUserName with an embedded NUL", REG_SZ, hs.path() + '\0', REG_SZ,
       std::string("Bo\0xy", 5) + '\0', "", 1},
      {"LastUserName of 2000 bytes", REG_SZ, hs.path() + '\0', REG_SZ,
       "Bob" + std::string(1996, 'b') + '\0', "", -1},
      {"LastUserName as REG_BINARY", REG_SZ, hs.path() + '\0', REG_BINARY, "Bobby", "", -1},
      {"LastUserName without terminator", REG_SZ, hs.path() + '\0', REG_SZ, "Bobby", "", -2},
  };
  testenv::ScopedRegValue desktop(testenv::kCoreKey, "DesktopPath");
  testenv::ScopedRegValue last(testenv::kPreferencesKey, "LastUserName");
  for (const Case &c : cases) {
    std::string name = "Setup.exe, " + c.what;
    beginCase(name);
    ++tally.startupInputs;
    desktop.setRaw(c.desktopType, c.desktop.data(), static_cast<DWORD>(c.desktop.size()));
    last.setRaw(c.lastType, c.last.data(), static_cast<DWORD>(c.last.size()));
    uidriver::Process process;
    if (!process.launch(product / "Setup.exe", product.path())) {
      violation(tally, name, "cannot start Setup.exe: " + process.error());
      endCase();
      continue;
    }
    uidriver::WindowOrExit first = uidriver::waitWindowOrExit(process, 15000);
    if (!first.window) {
      violation(tally, name, first.exited ? "Setup.exe ended without a window (exit code " +
                                                hex(static_cast<LONG>(first.exitCode)) + ")"
                                          : "no window came");
      endCase();
      continue;
    }
    if (!c.message.empty()) {
      // If another kind of window came, its title in brackets stands in for the text, so the
      // comparison fails and the report says what appeared.
      std::string text = uidriver::isMessageBox(first.window)
                             ? uidriver::controlText(first.window, uidriver::kMessageBoxTextId)
                             : "(the window " + uidriver::windowText(first.window) + ")";
      if (text != c.message) violation(tally, name, "showed " + printable(text));
      uidriver::close(first.window);
    } else {
      if (uidriver::isMessageBox(first.window)) {
        violation(tally, name, "showed the message " +
                                   printable(uidriver::controlText(first.window, uidriver::kMessageBoxTextId)));
        uidriver::close(first.window);
      } else {
        int selected = uidriver::selectedIndex(first.window, 1005);
        // -2: an unterminated name may be taken as it is or refused.
        bool ok = c.selected == -2 ? (selected == -1 || selected == 1) : selected == c.selected;
        if (!ok) violation(tally, name, "preselected item " + std::to_string(selected));
        uidriver::click(first.window, 2);
      }
    }
    DWORD code = 1;
    // Both branches meet here: after the message box as after the dialog, Setup.exe must end with
    // code 0. endCase follows the wait, so the exit still belongs to the case.
    if (!process.waitExit(15000, &code)) violation(tally, name, "Setup.exe did not end");
    else if (code != 0) violation(tally, name, "exit code " + hex(static_cast<LONG>(code)));
    endCase();
  }
  return true;
}

}  // namespace campaign
