#include "engine/queue.h"

#include <shlwapi.h>

#include "engine/charstep.h"
#include "engine/names.h"
#include "engine/text.h"
#include "hotsync/hotsync.h"

char installPath[260];
char lastSourcePath[260];

namespace {
// Empty while every copy of the run went.
char g_stayedCopy[kPathSize];
}  // namespace

const char *const slotQueueFolders[] = {
    "Tapwave Install\\Slot-Internal",
    "Tapwave Install\\Slot-SD",
    "Tapwave Install\\Slot-SD-2",
};

namespace {

const char kNoFolder[] = "\\";

// The configuration file's folder, as sourcePathFor finds it.
void configFolder(char *folder, const char *iniPath) {
  lstrcpynA(folder, iniPath, kPathSize);
  PathRemoveFileSpecA(folder);
}

// The file name as "Source" lists it, for messages: an uninstall composes "{folder}\{file}".
const char *listedFileName(const char *composedName, const char *folder) {
  if (!folder || lstrcmpA(folder, kNoFolder) == 0) return composedName;
  size_t n = textLength(folder);
  for (size_t i = 0; i < n; ++i) {
    if (composedName[i] != folder[i]) return composedName;
  }
  return composedName[n] == '\\' ? composedName + n + 1 : composedName;
}

ResultCode refuseLength(const char *name) {
  setProblemName(name);
  return kPathTooLong;
}

// Deletes one queued copy. A copy from read-only media keeps the read-only attribute in the
// queue (CopyFileA keeps it), and DeleteFileA refuses such a file: that attribute alone is
// cleared and the deletion tried once more. False only when a file is still there afterwards;
// nothing at the path, or a folder of the copy's name, is no queued copy and no failure.
bool deleteQueuedCopy(const char *path) {
  if (DeleteFileA(path)) return true;
  // Most deletions of an uninstall find nothing (a file is queued on one slot, withdrawn from
  // all three): those say so themselves and need no second look.
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return true;
  }
  bool cleared = false;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    // No attribute left is written as "normal": 0 would mean "change nothing".
    DWORD kept = attributes & ~FILE_ATTRIBUTE_READONLY;
    cleared = SetFileAttributesA(path, kept ? kept : FILE_ATTRIBUTE_NORMAL) != 0;
    if (cleared && DeleteFileA(path)) return true;
  }
  DWORD now = GetFileAttributesA(path);
  if (now == INVALID_FILE_ATTRIBUTES || (now & FILE_ATTRIBUTE_DIRECTORY)) return true;
  // The copy stays queued as it was found, read-only like the product file it was copied
  // from: the next HotSync carries it to the handheld as it would have before.
  if (cleared) SetFileAttributesA(path, attributes);
  return false;
}

void rememberStayedCopy(const char *path) {
  if (!g_stayedCopy[0]) copyText(g_stayedCopy, sizeof g_stayedCopy, path);
}

}  // namespace

bool joinSourcePath(char *path, size_t size, const char *iniPath, const char *composedName) {
  char folder[kPathSize];
  configFolder(folder, iniPath);
  // PathCombineA adds a backslash unless the folder's last character is one, as at a drive's
  // root ("D:\"). Its last character, not its last byte: under a double-byte code page a
  // folder ending in a character whose second byte is 0x5C still gets its backslash.
  bool separatorLast = false;
  for (const char *p = folder; *p;) {
    const char *next = nextCharacter(p, ansiCharNext);
    separatorLast = next == p + 1 && *p == '\\';
    p = next;
  }
  return formatText(path, size, separatorLast ? "%s%s" : "%s\\%s", folder, composedName);
}

bool sourcePathFits(const char *iniPath, const char *composedName) {
  char joined[kPathSize];
  return joinSourcePath(joined, sizeof joined, iniPath, composedName);
}

char *sourcePathFor(const char *iniPath, const char *composedName) {
  lstrcpynA(lastSourcePath, iniPath, sizeof lastSourcePath);
  PathRemoveFileSpecA(lastSourcePath);
  PathCombineA(lastSourcePath, lastSourcePath, composedName);
  return lastSourcePath;
}

bool formDestinationFolder(char *dest, const char *folder) {
  if (lstrcmpA(folder, kNoFolder) == 0) {
    lstrcpynA(dest, installPath, kPathSize);
    return true;
  }
  return formatText(dest, kPathSize, "%s\\%s", installPath, folder);
}

bool filledToLastByte(const char *buffer, size_t size) { return buffer[size - 1] != '\0'; }

UserFolderRead readUserFolder(DWORD userId, char *userFolder) {
  // Both buffers start all zero, so a text written shorter than its buffer is terminated
  // whatever the library did.
  char userName[260] = "";
  DWORD nameSize = sizeof userName;
  LONG named = userDataUserName(userId, userName, &nameSize);
  ZeroMemory(userFolder, kPathSize);
  if (named <= 0 || filledToLastByte(userName, sizeof userName) || !userName[0]) {
    return kUserFolderNotHad;
  }
  DWORD folderSize = kPathSize;
  LONG found = instAideUserFolder(userName, userFolder, &folderSize);
  if (found != 0 || !userFolder[0]) {
    userFolder[0] = '\0';
    return kUserFolderNotHad;
  }
  if (filledToLastByte(userFolder, kPathSize)) {
    userFolder[0] = '\0';
    return kUserFolderTooLong;
  }
  return kUserFolderHad;
}

void forgetStayedCopy() { g_stayedCopy[0] = '\0'; }

const char *firstStayedCopy() { return g_stayedCopy[0] ? g_stayedCopy : nullptr; }

ResultCode queuePalmEntry(LONG mode, DWORD userId, DWORD slotRef, const char *iniPath,
                          const char *composedName) {
  DWORD slotList[kSlotListSize];
  for (int i = 0; i < kSlotListSize; ++i) slotList[i] = 0;
  DWORD capacity = kSlotListSize;
  LONG listed = userDataSlotList(userId, slotList, &capacity);
  if (listed != 0) return listed;

  char userName[256] = "";  // all zero: see readUserFolder
  DWORD nameSize = sizeof userName;
  LONG named = userDataUserName(userId, userName, &nameSize);
  if (named < 0) return named;
  // A name that could not be had would count a file that was never queued as done; one that
  // fills the buffer did not fit, and cut to fit it would queue for, or withdraw from, a user
  // of the shorter name.
  if (named == 0 || filledToLastByte(userName, sizeof userName)) return kUserInfoError;

  if (mode) {
    if (!sourcePathFits(iniPath, composedName)) return refuseLength(composedName);
    const char *source = sourcePathFor(iniPath, composedName);
    if (slotRef == slotList[kSlotInternal]) return instAideQueueMain(userName, source);
    return instAideQueueSlot(userId, slotRef, source);
  }
  for (int i = 0; i < kSlotListSize; ++i) instAideWithdrawSlot(userId, slotList[i], composedName);
  instAideWithdrawMain(userName, composedName);
  return 0;
}

ResultCode queueVfsEntry(LONG mode, DWORD userId, DWORD slotRef, const char *iniPath,
                         const char *composedName, const char *folder) {
  char dest[kPathSize];
  if (!formDestinationFolder(dest, folder)) {
    return refuseLength(listedFileName(composedName, folder));
  }
  if (mode) {
    if (!sourcePathFits(iniPath, composedName)) return refuseLength(composedName);
    return instAideQueueVfs(userId, slotRef, sourcePathFor(iniPath, composedName), dest,
                            kVfsCode);
  }

  char userFolder[kPathSize];
  UserFolderRead read = readUserFolder(userId, userFolder);
  if (read == kUserFolderNotHad) return 0;
  if (read == kUserFolderTooLong) return refuseLength(listedFileName(composedName, folder));
  // #123 drops the folders of the source path: the copy lies under the name's last element.
  const char *file = lastNameElement(composedName);
  char copies[kSlotQueueFolderCount][kPathSize];
  for (int i = 0; i < kSlotQueueFolderCount; ++i) {
    if (!formatText(copies[i], kPathSize, "%s\\%s\\%s\\%s", userFolder, slotQueueFolders[i],
                    dest, file)) {
      return refuseLength(listedFileName(composedName, folder));
    }
  }
  // A copy that stays would be carried to the handheld by the next HotSync although the
  // uninstall said the product was removed; the run reports it once every entry is done.
  for (int i = 0; i < kSlotQueueFolderCount; ++i) {
    if (!deleteQueuedCopy(copies[i])) rememberStayedCopy(copies[i]);
  }
  return 0;
}
