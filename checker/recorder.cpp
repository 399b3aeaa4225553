#include "checker/recorder.h"

#include "checker/output.h"
#include "engine/names.h"
#include "engine/queue.h"
#include "engine/text.h"
#include "hotsync/hotsync.h"

const char kCheckerUserName[] = "Checker";
const DWORD kCheckerUserId = 1001;
const DWORD kCheckerSlots[3] = {11, 12, 13};

// The callbacks only add to number, entryFiles and entryBytes and never set them back, so totals
// run on until the caller clears them.
RecordContext recordContext;

namespace {

char g_userFolder[kPathSize];

LONG WINAPI version(DWORD *major, DWORD *minor) {
  *major = 5;
  *minor = 2;
  return 0;
}

LONG WINAPI userId(const char *, DWORD *id) {
  *id = kCheckerUserId;
  return 0;
}

LONG WINAPI userFolder(const char *, char *folder, DWORD *size) {
  if (!copyText(folder, *size, g_userFolder)) return -1;
  return 0;
}

LONG WINAPI userCount() { return 1; }

LONG WINAPI userIdAt(int, DWORD *id) {
  *id = kCheckerUserId;
  return 0;
}

LONG WINAPI userName(DWORD, char *name, DWORD *size) {
  if (!copyText(name, *size, kCheckerUserName)) return -1;
  return static_cast<LONG>(textLength(kCheckerUserName));
}

LONG WINAPI slotCount(DWORD, DWORD *count) {
  *count = 3;
  return 0;
}

LONG WINAPI slotList(DWORD, DWORD *list, DWORD *capacity) {
  // Fills no more than the caller has room for, yet reports 3 afterwards: with a capacity of 2,
  // two slots are written and the caller can see that one is left out.
  for (DWORD i = 0; i < 3 && i < *capacity; ++i) list[i] = kCheckerSlots[i];
  *capacity = 3;
  return 0;
}

void planLine(const char *queue, const char *folder, const char *source) {
  if (recordContext.mode == kRecordCollect) {
    if (recordContext.collect) recordContext.collect(queue, folder, source);
    return;
  }
  if (recordContext.mode != kRecordPlan && recordContext.mode != kRecordCount) return;
  unsigned long long bytes = 0;
  bool present = fileBytes(source, &bytes);
  ++recordContext.number;
  ++recordContext.entryFiles;
  recordContext.entryBytes += bytes;
  if (recordContext.mode == kRecordCount) return;
  startLine("plan");
  fieldText("res", recordContext.resolution);
  fieldText("dest", recordContext.destination);
  fieldNumber("n", recordContext.number);
  fieldText("entry", recordContext.entry);
  fieldText("component", recordContext.component);
  fieldText("queue", queue);
  if (folder) {
    fieldQuoted("folder", folder);
  } else {
    fieldNone("folder", "-");
  }
  if (present) {
    fieldNumber("bytes", bytes);
  } else {
    fieldNone("bytes", "missing");
  }
  fieldQuoted("source", source);
  endLine();
}

LONG WINAPI queueMain(const char *, const char *source) {
  planLine("main", nullptr, source);
  return 0;
}

LONG WINAPI queueSlot(DWORD, DWORD, const char *source) {
  planLine("slot", nullptr, source);
  return 0;
}

// Creates every folder of path up to its last element.
void makeFoldersFor(const char *path) {
  // For "C:\U\Q\a.prc" the lengths are 2, 4, 6 and 12; the last reaches the end of the path and
  // stops the loop. Going from the shortest up matters, as CreateDirectoryA makes one level only.
  // Its result is ignored, since a folder that exists already also makes it fail.
  size_t lengths[kMaxFolderDepth];
  int count = folderLengthsWith(path, ansiCharNext, lengths, kMaxFolderDepth);
  for (int i = 0; i < count && i < kMaxFolderDepth; ++i) {
    if (!path[lengths[i]]) break;  // the last element: the copy itself
    char partial[kPathSize];
    if (lengths[i] >= sizeof partial) return;
    CopyMemory(partial, path, lengths[i]);
    partial[lengths[i]] = '\0';
    CreateDirectoryA(partial, nullptr);
  }
}

LONG WINAPI queueVfs(DWORD, DWORD, const char *source, const char *dest, DWORD) {
  if (recordContext.mode == kRecordPlan || recordContext.mode == kRecordCount ||
      recordContext.mode == kRecordCollect) {
    planLine("vfs", dest, source);
    return 0;
  }
  if (recordContext.mode != kRecordCopies && recordContext.mode != kRecordProbe) return 0;
  // Where HotSync Manager keeps the queued copy: the destination folder below the slot queue
  // folder, under the last element of the source path.
  for (int i = 0; i < kSlotQueueFolderCount; ++i) {
    char relative[kPathSize];
    char copy[kPathSize];
    if (!formatText(relative, sizeof relative, "%s\\%s\\%s", slotQueueFolders[i], dest,
                    lastNameElement(source)) ||
        !formatText(copy, sizeof copy, "%s\\%s", g_userFolder, relative)) {
      continue;
    }
    if (recordContext.mode == kRecordCopies) {
      makeFoldersFor(copy);
      HANDLE file = CreateFileA(copy, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      continue;
    }
    bool left = GetFileAttributesA(copy) != INVALID_FILE_ATTRIBUTES;
    if (left) {
      startLine("leftover");
      fieldQuoted("path", relative);
    } else {
      ++recordContext.number;
      startLine("withdraw");
      fieldNumber("n", recordContext.number);
      fieldText("entry", recordContext.entry);
      fieldText("queue", "vfs");
      fieldQuoted("name", relative);
    }
    endLine();
  }
  return 0;
}

LONG WINAPI withdrawSlot(DWORD, DWORD, const char *) { return 0; }

LONG WINAPI withdrawMain(const char *, const char *name) {
  if (recordContext.mode != kRecordWithdraw) return 0;
  ++recordContext.number;
  startLine("withdraw");
  fieldNumber("n", recordContext.number);
  fieldText("entry", recordContext.entry);
  fieldText("queue", "palm");
  fieldQuoted("name", name);
  endLine();
  return 0;
}

}  // namespace

// Stores the length of path up to the end of each element and returns how many elements there are,
// even beyond capacity, so callers must bound their loop by both. Runs of separators count once
// and a trailing one adds nothing: "a\\b\" gives 1 and 4.
int folderLengthsWith(const char *path, CharStepFn step, size_t *lengths, int capacity) {
  int count = 0;
  bool inName = false;
  for (const char *p = path;;) {
    bool end = !*p;
    const char *next = end ? p : nextCharacter(p, step);
    // Only a one-byte character can separate: in a double-byte code page the second byte of a
    // character may have the value of "\", and step passes over it.
    bool separator = next == p + 1 && (*p == '\\' || *p == '/');
    if ((end || separator) && inName) {
      if (count < capacity) lengths[count] = static_cast<size_t>(p - path);
      ++count;
    }
    if (end) return count;
    inName = !separator;
    p = next;
  }
}

bool fileBytes(const char *path, unsigned long long *bytes) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  *bytes = 0;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  // A folder under the source's name counts as missing, with 0 bytes.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *bytes = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

void useRecordingHotSync(const char *folder) {
  copyText(g_userFolder, sizeof g_userFolder, folder);
  // Nothing here clears ops first, so an operation added to HotSyncOps needs its own assignment
  // below.
  HotSyncOps ops;
  ops.instAideVersion = version;
  ops.instAideUserId = userId;
  ops.instAideUserFolder = userFolder;
  ops.instAideQueueMain = queueMain;
  ops.instAideQueueSlot = queueSlot;
  ops.instAideQueueVfs = queueVfs;
  ops.instAideWithdrawSlot = withdrawSlot;
  ops.instAideWithdrawMain = withdrawMain;
  ops.userDataVersion = version;
  ops.userDataUserCount = userCount;
  ops.userDataUserId = userIdAt;
  ops.userDataUserName = userName;
  ops.userDataSlotCount = slotCount;
  ops.userDataSlotList = slotList;
  hotsyncUseFakes(ops);
}
