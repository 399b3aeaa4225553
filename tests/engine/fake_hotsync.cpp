/*
 * Stands in for the HotSync libraries: each function logs its call as text and then answers with a
 * result that a test has set, or with a default. install() clears the shared state and gives the
 * engine the table of functions; after that a test sets its answers, runs the engine and reads the
 * log. The defaults describe a working installation with one user, ID 1001, and three slots.
 */
#include "tests/engine/fake_hotsync.h"

#include <cstdio>
#include <cstring>

#include "hotsync/hotsync.h"

namespace fake {
namespace {

State g_state;

std::string num(DWORD v) { return std::to_string(static_cast<unsigned long>(v)); }
// Logs the value pointed to, not the address. It is read before the fake writes its answer, so a
// size appears as the caller passed it in.
std::string ptr(const DWORD *p) { return p ? "&" + num(*p) : "null"; }
std::string text(const char *s) { return s ? "\"" + std::string(s) + "\"" : "null"; }

// Logs the call, and tells whether a result was set for it.
bool record(const std::string &op, const std::string &args, LONG *result) {
  // Calls are counted for each op from 1, which leaves 0 free as the key for a result that applies
  // to any call.
  int n = ++g_state.calls[op];
  g_state.log.push_back(op + " (" + args + ")");
  auto found = g_state.results.find(op);
  if (found == g_state.results.end()) return false;
  // A result for this very call wins over the one under 0. With a result set for call 2 alone,
  // calls 1 and 3 return false and the caller's default stands.
  auto byCall = found->second.find(n);
  if (byCall == found->second.end()) byCall = found->second.find(0);
  if (byCall == found->second.end()) return false;
  *result = byCall->second;
  return true;
}

// Appends to the last log line, so it has to run before another call is recorded.
LONG finish(LONG result) {
  g_state.log.back() += " = " + std::to_string(static_cast<long>(result));
  return result;
}

// Fills the buffer to its last byte and leaves no terminator, repeating the value as needed: "ab"
// in 5 bytes gives ababa.
void fillWithout0(char *buffer, const DWORD *size, const std::string &value) {
  for (DWORD i = 0; i < *size; ++i) buffer[i] = value.empty() ? 'x' : value[i % value.size()];
}

void writeText(char *buffer, const DWORD *size, const std::string &value) {
  if (!buffer || !size || *size == 0) return;
  // Leaves room for the terminator: "abcd" is stored whole in 5 bytes and cut to "abc" in 4.
  size_t n = value.size() < *size ? value.size() : *size - 1;
  memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
}

LONG WINAPI instAideVersion(DWORD *major, DWORD *minor) {
  LONG r = 0;
  // When a result was set, the output parameters stay untouched, here and in the other functions
  // that have them, so the caller is left with its own initial values.
  if (!record("InstAide #312", ptr(major) + ", " + ptr(minor), &r)) {
    *major = 5;
    *minor = 2;
  }
  return finish(r);
}
LONG WINAPI instAideUserId(const char *name, DWORD *id) {
  LONG r = 0;
  if (!record("InstAide #311", text(name) + ", " + ptr(id), &r)) *id = 1001;
  return finish(r);
}
LONG WINAPI instAideUserFolder(const char *name, char *folder, DWORD *size) {
  LONG r = 0;
  if (!record("InstAide #300", text(name) + ", buf, " + ptr(size), &r)) {
    if (g_state.userFolderFills)
      fillWithout0(folder, size, g_state.userFolder);
    else
      writeText(folder, size, g_state.userFolder);
  }
  return finish(r);
}
LONG WINAPI instAideQueueMain(const char *name, const char *source) {
  LONG r = 0;
  record("InstAide #103", text(name) + ", " + text(source), &r);
  return finish(r);
}
LONG WINAPI instAideQueueSlot(DWORD id, DWORD slot, const char *source) {
  LONG r = 0;
  record("InstAide #118", num(id) + ", " + num(slot) + ", " + text(source), &r);
  return finish(r);
}
LONG WINAPI instAideQueueVfs(DWORD id, DWORD slot, const char *source, const char *dest,
                             DWORD code) {
  char hex[16];
  snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(code));
  LONG r = 0;
  record("InstAide #123",
         num(id) + ", " + num(slot) + ", " + text(source) + ", " + text(dest) + ", " + hex, &r);
  return finish(r);
}
LONG WINAPI instAideWithdrawSlot(DWORD id, DWORD slot, const char *name) {
  LONG r = 0;
  record("InstAide #119", num(id) + ", " + num(slot) + ", " + text(name), &r);
  return finish(r);
}
LONG WINAPI instAideWithdrawMain(const char *user, const char *name) {
  LONG r = 0;
  record("InstAide #106", text(user) + ", " + text(name), &r);
  return finish(r);
}
LONG WINAPI userDataVersion(DWORD *major, DWORD *minor) {
  LONG r = 0;
  if (!record("UserData #156", ptr(major) + ", " + ptr(minor), &r)) {
    *major = 5;
    *minor = 2;
  }
  return finish(r);
}
LONG WINAPI userDataUserCount() {
  LONG r = 1;
  record("UserData #101", "", &r);
  return finish(r);
}
LONG WINAPI userDataUserId(int index, DWORD *id) {
  LONG r = 0;
  if (!record("UserData #102", std::to_string(index) + ", " + ptr(id), &r)) *id = 1001;
  return finish(r);
}
LONG WINAPI userDataUserName(DWORD id, char *name, DWORD *size) {
  LONG r = 0;
  if (!record("UserData #103", num(id) + ", buf, " + ptr(size), &r)) {
    // The return value is the length of the name. The first branch reports a completely filled
    // buffer, the second lets a test pair a text with a result that does not match it, and the
    // last behaves normally.
    if (g_state.userNameFills) {
      fillWithout0(name, size, g_state.userName);
      r = static_cast<LONG>(*size);
    } else if (g_state.userNameOverride) {
      writeText(name, size, g_state.userNameWritten);
      r = g_state.userNameResult;
    } else {
      writeText(name, size, g_state.userName);
      r = static_cast<LONG>(g_state.userName.size());
    }
  }
  return finish(r);
}
LONG WINAPI userDataSlotCount(DWORD id, DWORD *count) {
  LONG r = 0;
  if (!record("UserData #150", num(id) + ", " + ptr(count), &r)) *count = 3;
  return finish(r);
}
LONG WINAPI userDataSlotList(DWORD id, DWORD *list, DWORD *capacity) {
  LONG r = 0;
  bool allZero = true;
  // Looks at 16 entries before anything is written, so the caller's list must be that long; one
  // that was not zeroed is marked in the log.
  for (int i = 0; i < 16; ++i) allZero = allZero && list[i] == 0;
  if (!record("UserData #151", num(id) + (allZero ? ", list, " : ", list(not cleared), ") +
                                   ptr(capacity),
              &r)) {
    for (int i = 0; i < 16; ++i) list[i] = g_state.slots[i];
    *capacity = 3;
  }
  return finish(r);
}

}  // namespace

State &install() {
  // Assigning keeps the object in place: references obtained from state() stay valid while their
  // contents return to the defaults.
  g_state = State();
  HotSyncOps ops = {};
  ops.instAideVersion = instAideVersion;
  ops.instAideUserId = instAideUserId;
  ops.instAideUserFolder = instAideUserFolder;
  ops.instAideQueueMain = instAideQueueMain;
  ops.instAideQueueSlot = instAideQueueSlot;
  ops.instAideQueueVfs = instAideQueueVfs;
  ops.instAideWithdrawSlot = instAideWithdrawSlot;
  ops.instAideWithdrawMain = instAideWithdrawMain;
  ops.userDataVersion = userDataVersion;
  ops.userDataUserCount = userDataUserCount;
  ops.userDataUserId = userDataUserId;
  ops.userDataUserName = userDataUserName;
  ops.userDataSlotCount = userDataSlotCount;
  ops.userDataSlotList = userDataSlotList;
  hotsyncReset();
  hotsyncUseFakes(ops);
  return g_state;
}

State &state() { return g_state; }

void failCall(const std::string &op, int callNumber, LONG result) {
  // The op must be spelled as in record(), for example "InstAide #118", and calls are counted from
  // the last install(). Setting the same call again replaces the earlier result.
  g_state.results[op][callNumber] = result;
}

std::vector<std::string> callsOf(const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &line : g_state.log) {
    // A plain prefix match: "InstAide #11" would return the lines of both #118 and #119.
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace fake
