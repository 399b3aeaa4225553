// An in-process HotSync Manager for engine tests: every library call is logged as one line of
// text with its arguments, and each operation's result can be set per call.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace fake {

struct State {
  // One line per call, e.g. InstAide #123 (1001, 12, "C:\p\a.bin", "Q\Levels", 0x54576369) = 0.
  // Numbers are decimal (the VFS code hexadecimal), pointers to numbers &N with the value on
  // entry, text buffers buf, the SlotList list.
  std::vector<std::string> log;
  std::string userName = "Alice";  // what UserData #103 writes; it returns the length
  std::string userFolder;          // what InstAide #300 writes; it returns 0
  DWORD slots[16] = {11, 12, 13};  // what UserData #151 writes
  // Results by operation ("InstAide #123", "UserData #103", ...) and call number (1 = first
  // call, 0 = every call). A call given a result does nothing else: outputs stay untouched.
  std::map<std::string, std::map<int, LONG>> results;
  // A name or folder written although the result says otherwise: {text, result}.
  bool userNameOverride = false;
  std::string userNameWritten;
  LONG userNameResult = 0;
  // #103 or #300 fills the whole buffer with the text's first bytes, repeated, and writes no
  // terminator (returning the buffer's size, or 0 for #300).
  bool userNameFills = false;
  bool userFolderFills = false;
  std::map<std::string, int> calls;
};

// Puts a fresh fake behind the binding table and returns its state.
State &install();
State &state();

// Sets the result of one call (callNumber 1, 2, ...) or of every call (0).
void failCall(const std::string &op, int callNumber, LONG result);

// The log lines that start with the prefix (e.g. "InstAide #1"), in order.
std::vector<std::string> callsOf(const std::string &prefix);

}  // namespace fake
