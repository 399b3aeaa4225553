// The operations of HotSync Manager's two libraries, bound lazily by ordinal.
//
// The libraries export their operations by ordinal only. The program never links against
// them: every call goes through one table of import slots, and each slot is bound at the
// operation's first call (LoadLibraryA by the import name, which yields the module that
// start-up already loaded from HotSync Manager's folder, then GetProcAddress by ordinal).
// Tests may put their own functions in the slots with hotsyncUseFakes.
#pragma once

#include <windows.h>

// InstAide.dll
typedef LONG(WINAPI *InstAideVersionFn)(DWORD *major, DWORD *minor);                       // #312
typedef LONG(WINAPI *InstAideUserIdFn)(const char *userName, DWORD *userId);               // #311
typedef LONG(WINAPI *InstAideUserFolderFn)(const char *userName, char *folder, DWORD *size); // #300
typedef LONG(WINAPI *InstAideQueueMainFn)(const char *userName, const char *sourcePath);   // #103
typedef LONG(WINAPI *InstAideQueueSlotFn)(DWORD userId, DWORD slotRef, const char *sourcePath); // #118
typedef LONG(WINAPI *InstAideQueueVfsFn)(DWORD userId, DWORD slotRef, const char *sourcePath,
                                         const char *destFolder, DWORD code);              // #123
typedef LONG(WINAPI *InstAideWithdrawSlotFn)(DWORD userId, DWORD slotRef, const char *fileName); // #119
typedef LONG(WINAPI *InstAideWithdrawMainFn)(const char *userName, const char *fileName);  // #106

// UserData.dll
typedef LONG(WINAPI *UserDataVersionFn)(DWORD *major, DWORD *minor);                       // #156
typedef LONG(WINAPI *UserDataUserCountFn)(void);                                           // #101
typedef LONG(WINAPI *UserDataUserIdFn)(int index, DWORD *userId);                          // #102
typedef LONG(WINAPI *UserDataUserNameFn)(DWORD userId, char *name, DWORD *size);           // #103
typedef LONG(WINAPI *UserDataSlotCountFn)(DWORD userId, DWORD *count);                     // #150
typedef LONG(WINAPI *UserDataSlotListFn)(DWORD userId, DWORD *slotList, DWORD *capacity);  // #151

// The code #123 takes for every VFS file: 'T','W','c','i', T in the most significant byte.
const DWORD kVfsCode = 0x54576369;

// Entries of a SlotList.
const int kSlotListSize = 16;
const int kSlotCard1 = 0;
const int kSlotCard2 = 1;
const int kSlotInternal = 2;

enum HotSyncLibrary { kInstAide = 0, kUserData = 1 };

// The import slots, one per operation. A null slot is bound at its first call.
struct HotSyncOps {
  InstAideVersionFn instAideVersion;
  InstAideUserIdFn instAideUserId;
  InstAideUserFolderFn instAideUserFolder;
  InstAideQueueMainFn instAideQueueMain;
  InstAideQueueSlotFn instAideQueueSlot;
  InstAideQueueVfsFn instAideQueueVfs;
  InstAideWithdrawSlotFn instAideWithdrawSlot;
  InstAideWithdrawMainFn instAideWithdrawMain;
  UserDataVersionFn userDataVersion;
  UserDataUserCountFn userDataUserCount;
  UserDataUserIdFn userDataUserId;
  UserDataUserNameFn userDataUserName;
  UserDataSlotCountFn userDataSlotCount;
  UserDataSlotListFn userDataSlotList;
};

// What an operation returns when it cannot be bound (its library lacks the ordinal). Start-up
// binds every operation before any dialog, so the engine and the dialogs never see it.
const LONG kHotSyncUnbound = (LONG)0x8007007FL;  // HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)

// The import names under which the lazy binding looks the libraries up.
const char *hotsyncImportName(HotSyncLibrary library);
// The file names start-up loads from HotSync Manager's folder.
const char *hotsyncFileName(HotSyncLibrary library);

// Binds every operation of the library that is not bound yet. Returns false when the library
// is not loaded or lacks one of its operations; *missingOrdinal (optional) names the first
// ordinal that could not be bound.
bool hotsyncBindLibrary(HotSyncLibrary library, int *missingOrdinal);

// Tests: replace the whole table. Null slots in fakes are bound lazily as usual.
void hotsyncUseFakes(const HotSyncOps &fakes);
// Tests: forget every binding and recorded module.
void hotsyncReset();

// The calls. Each binds its slot at the first call and then goes straight to the library.
LONG instAideVersion(DWORD *major, DWORD *minor);
LONG instAideUserId(const char *userName, DWORD *userId);
LONG instAideUserFolder(const char *userName, char *folder, DWORD *size);
LONG instAideQueueMain(const char *userName, const char *sourcePath);
LONG instAideQueueSlot(DWORD userId, DWORD slotRef, const char *sourcePath);
LONG instAideQueueVfs(DWORD userId, DWORD slotRef, const char *sourcePath, const char *destFolder,
                      DWORD code);
LONG instAideWithdrawSlot(DWORD userId, DWORD slotRef, const char *fileName);
LONG instAideWithdrawMain(const char *userName, const char *fileName);
LONG userDataVersion(DWORD *major, DWORD *minor);
LONG userDataUserCount();
LONG userDataUserId(int index, DWORD *userId);
LONG userDataUserName(DWORD userId, char *name, DWORD *size);
LONG userDataSlotCount(DWORD userId, DWORD *count);
LONG userDataSlotList(DWORD userId, DWORD *slotList, DWORD *capacity);
