/*
 * Turns each operation into an ordinary function call that goes through a table of function
 * pointers, g_ops. One macro list of the operations generates the constants and the bulk binding,
 * and the CALL macro forms the body of each wrapper. A wrapper whose slot is null looks the
 * ordinal up in the library's module, stores the address and calls it; a filled slot is called
 * directly. When the lookup fails the wrapper returns kHotSyncUnbound and the library is not
 * entered.
 */
#include "hotsync/hotsync.h"

// Every operation once: library, ordinal, slot and call name. The slot's type comes from the
// table, so a slot bound to the wrong ordinal's signature does not compile.
#define HOTSYNC_OPERATIONS(X)                 \
  X(kInstAide, 312, instAideVersion)          \
  X(kInstAide, 311, instAideUserId)           \
  X(kInstAide, 300, instAideUserFolder)       \
  X(kInstAide, 103, instAideQueueMain)        \
  X(kInstAide, 118, instAideQueueSlot)        \
  X(kInstAide, 123, instAideQueueVfs)         \
  X(kInstAide, 119, instAideWithdrawSlot)     \
  X(kInstAide, 106, instAideWithdrawMain)     \
  X(kUserData, 156, userDataVersion)          \
  X(kUserData, 101, userDataUserCount)        \
  X(kUserData, 102, userDataUserId)           \
  X(kUserData, 103, userDataUserName)         \
  X(kUserData, 150, userDataSlotCount)        \
  X(kUserData, 151, userDataSlotList)

namespace {

// Each operation's library and ordinal, by name, for the call functions below.
#define OPERATION_IDS(lib, ordinal, name)            \
  const HotSyncLibrary name##Library = (lib);        \
  const int name##Ordinal = (ordinal);
// For instAideVersion this yields instAideVersionLibrary = kInstAide and instAideVersionOrdinal =
// 312, names that CALL later pastes together from the slot name alone.
HOTSYNC_OPERATIONS(OPERATION_IDS)
#undef OPERATION_IDS

HotSyncOps g_ops;
// Indexed by HotSyncLibrary, so the enum's values must stay 0 and 1. Null means no handle yet; a
// failed load leaves it null, and the next binding tries again.
HMODULE g_module[2];

HMODULE moduleFor(HotSyncLibrary library) {
  if (!g_module[library]) g_module[library] = LoadLibraryA(hotsyncImportName(library));
  return g_module[library];
}

// Fn is deduced from the slot, so the address takes that slot's own signature. A filled slot
// succeeds before any module is looked up, which lets fakes run without the libraries. On failure
// the slot stays null.
template <typename Fn>
bool bindSlot(Fn &slot, HotSyncLibrary library, int ordinal) {
  if (slot) return true;
  HMODULE module = moduleFor(library);
  if (!module) return false;
  FARPROC address = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (!address) return false;
  slot = reinterpret_cast<Fn>(reinterpret_cast<void *>(address));
  return true;
}

}  // namespace

const char *hotsyncImportName(HotSyncLibrary library) {
  return library == kInstAide ? "INSTAIDE.dll" : "UserData.dll";
}

const char *hotsyncFileName(HotSyncLibrary library) {
  return library == kInstAide ? "InstAide.dll" : "UserData.dll";
}

// The return inside BIND_ONE leaves this function, so binding stops at the first failure in table
// order and slots bound before it stay bound. With no slot bound and InstAide not loadable,
// *missingOrdinal becomes 312. On success it is left untouched.
bool hotsyncBindLibrary(HotSyncLibrary library, int *missingOrdinal) {
#define BIND_ONE(lib, ordinal, name)                                    \
  if ((lib) == library && !bindSlot(g_ops.name, (lib), (ordinal))) {    \
    if (missingOrdinal) *missingOrdinal = (ordinal);                    \
    return false;                                                       \
  }
  HOTSYNC_OPERATIONS(BIND_ONE)
#undef BIND_ONE
  return true;
}

void hotsyncUseFakes(const HotSyncOps &fakes) { g_ops = fakes; }

// The modules themselves stay loaded; only the record of them goes.
void hotsyncReset() {
  g_ops = HotSyncOps();
  g_module[kInstAide] = nullptr;
  g_module[kUserData] = nullptr;
}

// Both paths return, so this must be the whole body of a function named after its slot.
#define CALL(name, ...)                                                         \
  if (!bindSlot(g_ops.name, name##Library, name##Ordinal)) return kHotSyncUnbound; \
  return g_ops.name(__VA_ARGS__);

LONG instAideVersion(DWORD *major, DWORD *minor) { CALL(instAideVersion, major, minor) }
LONG instAideUserId(const char *userName, DWORD *userId) { CALL(instAideUserId, userName, userId) }
LONG instAideUserFolder(const char *userName, char *folder, DWORD *size) {
  CALL(instAideUserFolder, userName, folder, size)
}
LONG instAideQueueMain(const char *userName, const char *sourcePath) {
  CALL(instAideQueueMain, userName, sourcePath)
}
LONG instAideQueueSlot(DWORD userId, DWORD slotRef, const char *sourcePath) {
  CALL(instAideQueueSlot, userId, slotRef, sourcePath)
}
LONG instAideQueueVfs(DWORD userId, DWORD slotRef, const char *sourcePath, const char *destFolder,
                      DWORD code) {
  CALL(instAideQueueVfs, userId, slotRef, sourcePath, destFolder, code)
}
LONG instAideWithdrawSlot(DWORD userId, DWORD slotRef, const char *fileName) {
  CALL(instAideWithdrawSlot, userId, slotRef, fileName)
}
LONG instAideWithdrawMain(const char *userName, const char *fileName) {
  CALL(instAideWithdrawMain, userName, fileName)
}
LONG userDataVersion(DWORD *major, DWORD *minor) { CALL(userDataVersion, major, minor) }
LONG userDataUserCount() { CALL(userDataUserCount) }
LONG userDataUserId(int index, DWORD *userId) { CALL(userDataUserId, index, userId) }
LONG userDataUserName(DWORD userId, char *name, DWORD *size) {
  CALL(userDataUserName, userId, name, size)
}
LONG userDataSlotCount(DWORD userId, DWORD *count) { CALL(userDataSlotCount, userId, count) }
LONG userDataSlotList(DWORD userId, DWORD *slotList, DWORD *capacity) {
  CALL(userDataSlotList, userId, slotList, capacity)
}
