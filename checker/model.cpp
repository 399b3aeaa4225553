#include "checker/model.h"

#include "checker/fsname.h"
#include "checker/recorder.h"
#include "checker/textpool.h"
#include "engine/text.h"
#include "hotsync/hotsync.h"
#include "standins/rules.h"

namespace {

// A "Source" list of 16,383 characters holds at most 8,192 names; an install hands over at
// most that many files per entry, and a product of more than this is not one a person ships.
const int kMaxCopies = 16384;
const size_t kPoolSize = 8u << 20;

ModelUser g_user;
const char *g_shownFolder;
const char *g_realFolder;
// Room for a path the library refuses: a folder of up to 259 characters, a name after it.
char g_tooLong[2 * kPathSize + 2];
ModelCopy g_copies[kMaxCopies];
// The same paths as the file system compares them, and every folder that the queued copies
// made, as full paths.
const char *g_fileKeys[kMaxCopies];
const int kMaxFolders = 4 * kMaxCopies;
const char *g_folderKeys[kMaxFolders];
int g_count;
int g_queuedCount;
unsigned long long g_queuedBytes;
int g_folderCount;
bool g_complete;
char g_poolBytes[kPoolSize];
TextPool g_pool = {g_poolBytes, kPoolSize, 0};
size_t g_poolCapacity = kPoolSize;

const char *keep(const char *text) { return keepText(&g_pool, text); }

// Byte for byte: the keys are already in the file system's own form, and a linguistic
// comparison would call some different names equal.
bool sameBytes(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The last part of a folder path names the same folder whether it ends the path or the path
// goes on through it: making the folder then makes the one the copy needs.
bool sameEitherWay(const char *folder) {
  char asLast[kPathSize];
  char asFolder[kPathSize];
  comparablePath(folder, false, asLast, sizeof asLast);
  comparablePath(folder, true, asFolder, sizeof asFolder);
  return sameBytes(asLast, asFolder);
}

bool among(const char *const *keys, int count, const char *key) {
  for (int i = 0; i < count; ++i)
    if (sameBytes(keys[i], key)) return true;
  return false;
}

// What the copy finds at its target: in the model queues first, then on disk.
enum Found { kNothing, kFile, kFolder };
Found foundAtTarget(const char *target) {
  char key[kPathSize];
  comparablePath(target, false, key, sizeof key);
  if (among(g_fileKeys, g_count, key)) return kFile;
  if (among(g_folderKeys, g_folderCount, key)) return kFolder;
  DWORD attributes = GetFileAttributesA(target);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kNothing;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? kFolder : kFile;
}

// What is at a folder the copy goes through: the folder, a file in its way, or nothing.
Found foundAtFolder(const char *folder) {
  char key[kPathSize];
  comparablePath(folder, true, key, sizeof key);
  if (among(g_fileKeys, g_count, key)) return kFile;
  if (among(g_folderKeys, g_folderCount, key)) return kFolder;
  // With a separator at its end the path is read as the copy reads it.
  char through[kPathSize];
  if (!formatText(through, sizeof through, "%s\\", folder)) return kNothing;
  DWORD attributes = GetFileAttributesA(through);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return kFolder;
  }
  // A file of that name is one the file system stores under the same name either way.
  if (!sameEitherWay(folder)) return kNothing;
  attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kNothing;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? kFolder : kFile;
}

// The copy's target as the copy finds it: a file of its name, something in its way (a folder of
// its name, a file where one of its folders would be, a folder that cannot be made), or free.
// The stand-ins make the missing folders from the top down, each as a path of its own, so a
// missing folder whose name the file system reads otherwise at the end of a path ("x. ", made
// as "x") cannot be made for the copy.
TargetState targetState(const char *userFolder, const char *target) {
  Found atTarget = foundAtTarget(target);
  if (atTarget == kFile) return kTargetFile;
  if (atTarget == kFolder) return kTargetBlocked;
  char folder[kPathSize];
  for (const char *p = target + textLength(userFolder) + 1; *p;) {
    const char *next = nextCharacter(p, ansiCharNext);
    if (separatorCharacter(p, next)) {
      lstrcpynA(folder, target, static_cast<int>(p - target + 1));
      Found at = foundAtFolder(folder);
      if (at == kFile) return kTargetBlocked;
      if (at == kNothing && !sameEitherWay(folder)) return kTargetBlocked;
    }
    p = next;
  }
  return kTargetFree;
}

// Where a handed-over source path is read: below the real folder for one below the shown
// folder. False when that path would not fit.
bool sourceOnDisk(const char *source, char *path) {
  if (!g_shownFolder || !g_realFolder) return copyText(path, kPathSize, source);
  const char *rest = source;
  for (const char *shown = g_shownFolder; *shown; ++shown, ++rest) {
    if (*rest != *shown) return copyText(path, kPathSize, source);
  }
  while (*rest == '\\') ++rest;
  return formatText(path, kPathSize, "%s\\%s", g_realFolder, rest);
}

void noteFolder(const char *path) {
  char key[kPathSize];
  comparablePath(path, true, key, sizeof key);
  if (among(g_folderKeys, g_folderCount, key)) return;
  if (g_folderCount == kMaxFolders) {
    g_complete = false;
    return;
  }
  const char *kept = keep(key);
  if (!kept) {
    g_complete = false;
    return;
  }
  g_folderKeys[g_folderCount++] = kept;
}

void noteCopy(const char *target, const char *source) {
  ++g_queuedCount;
  unsigned long long bytes;
  if (fileBytes(source, &bytes)) g_queuedBytes += bytes;
  // Every folder the copy went through, below the user folder.
  char folder[kPathSize];
  size_t base = textLength(g_user.folder);
  for (const char *p = target + base + 1; *p;) {
    const char *next = nextCharacter(p, ansiCharNext);
    if (separatorCharacter(p, next)) {
      lstrcpynA(folder, target, static_cast<int>(p - target + 1));
      noteFolder(folder);
    }
    p = next;
  }
  if (g_count == kMaxCopies) {
    g_complete = false;
    return;
  }
  char key[kPathSize];
  char stored[kPathSize];
  comparablePath(target, false, key, sizeof key);
  storedPath(target + base + 1, false, stored, sizeof stored);
  ModelCopy copy;
  copy.source = keep(source);
  copy.target = keep(stored);
  const char *fileKey = keep(key);
  if (!copy.source || !copy.target || !fileKey) {
    g_complete = false;
    return;
  }
  g_fileKeys[g_count] = fileKey;
  g_copies[g_count++] = copy;
}

// A copy into queueFolder, as the stand-ins make it, with their own rules up to the copy.
LONG copyInModel(const char *queueFolder, const char *destFolder, const char *sourcePath) {
  char folder[kPathSize];
  char target[kPathSize];
  // Files are read where the product really lies. One whose path there passes 259 characters
  // is out of the check's reach, not missing: the findings say so, and the runs take it as there.
  char onDisk[kPathSize];
  bool outOfReach = sourcePath && !sourceOnDisk(sourcePath, onDisk);
  const char *readFrom = sourcePath && !outOfReach ? onDisk : sourcePath;
  LONG answer;
  if (!copyToTry(queueFolder, destFolder, readFrom, folder, sizeof folder, target, sizeof target,
                 &answer)) {
    // The same rule with room to spare gives the path that did not fit, to be named.
    char wideFolder[sizeof g_tooLong];
    char wide[sizeof g_tooLong];
    if (sourcePath && queuedCopyPath(queueFolder, destFolder, sourcePath, wideFolder,
                                     sizeof wideFolder, wide, sizeof wide) == kCopyPathOk) {
      if (outOfReach) answer = copyAnswer(true, kTargetBlocked);
      if (answer != kSourceUnreadable && !g_tooLong[0]) copyText(g_tooLong, sizeof g_tooLong, wide);
    }
    return answer;
  }
  bool readable = outOfReach || sourceReadable(readFrom);
  TargetState state = readable ? targetState(g_user.folder, target) : kTargetFree;
  LONG result = copyAnswer(readable, state);
  if (result == kOk) noteCopy(target, readFrom);
  return result;
}

bool isUser(DWORD id) { return id == g_user.id; }
bool isUserName(const char *name) { return name && sameBytes(name, g_user.name); }

bool slotQueue(DWORD userId, DWORD slotRef, char *queue) {
  if (!isUser(userId)) return false;
  int entry = slotQueueEntry(g_user.slots, g_user.slotEntries, slotRef);
  return entry >= 0 && userQueueFolder(g_user.folder, kSlotQueues[entry], queue, kPathSize);
}

LONG WINAPI version(DWORD *major, DWORD *minor) {
  if (major) *major = 5;
  if (minor) *minor = 2;
  return kOk;
}

LONG WINAPI userIdOf(const char *name, DWORD *id) {
  if (!isUserName(name) || !id) return kUnknown;
  *id = g_user.id;
  return kOk;
}

// A text into a caller's buffer whose size variable says how much it holds.
LONG answerText(const char *text, char *buffer, const DWORD *size) {
  if (!buffer || !size) return kUnknown;
  if (textLength(text) >= *size) return kBufferTooSmall;
  copyText(buffer, *size, text);
  return kOk;
}

LONG WINAPI userFolder(const char *name, char *folder, DWORD *size) {
  if (!isUserName(name) || !g_user.folder[0]) return kUnknown;
  return answerText(g_user.folder, folder, size);
}

LONG WINAPI queueMain(const char *name, const char *source) {
  if (!isUserName(name)) return queueCallCheck(false, false, 0, nullptr);
  char queue[kPathSize];
  if (!userQueueFolder(g_user.folder, kMainQueue, queue, sizeof queue)) return kCopyFailed;
  return copyInModel(queue, nullptr, source);
}

LONG WINAPI queueSlot(DWORD userId, DWORD slotRef, const char *source) {
  char queue[kPathSize];
  LONG checked = queueCallCheck(slotQueue(userId, slotRef, queue), false, 0, nullptr);
  return checked == kOk ? copyInModel(queue, nullptr, source) : checked;
}

LONG WINAPI queueVfs(DWORD userId, DWORD slotRef, const char *source, const char *dest,
                     DWORD code) {
  char queue[kPathSize];
  LONG checked = queueCallCheck(slotQueue(userId, slotRef, queue), true, code, dest);
  return checked == kOk ? copyInModel(queue, dest, source) : checked;
}

// Withdrawals: an uninstall never looks at their results.
LONG WINAPI withdrawSlot(DWORD, DWORD, const char *) { return kOk; }
LONG WINAPI withdrawMain(const char *, const char *) { return kOk; }

LONG WINAPI userCount() { return 1; }

LONG WINAPI userIdAt(int index, DWORD *id) {
  if (index != 0 || !id) return kUnknown;
  *id = g_user.id;
  return kOk;
}

// Succeeds with the name's length, as the stand-in does.
LONG WINAPI userName(DWORD id, char *name, DWORD *size) {
  if (!isUser(id)) return kUnknown;
  LONG answered = answerText(g_user.name, name, size);
  return answered == kOk ? static_cast<LONG>(textLength(g_user.name)) : answered;
}

LONG WINAPI slotCount(DWORD id, DWORD *count) {
  if (!isUser(id) || !count) return kUnknown;
  *count = static_cast<DWORD>(g_user.slotEntries);
  return kOk;
}

LONG WINAPI slotList(DWORD id, DWORD *list, DWORD *capacity) {
  if (!isUser(id) || !list || !capacity) return kUnknown;
  DWORD written = 0;
  for (int i = 0; i < g_user.slotEntries && written < *capacity; ++i) list[written++] = g_user.slots[i];
  *capacity = written;
  return kOk;
}

}  // namespace

void resetModelQueues() {
  g_tooLong[0] = '\0';
  g_count = 0;
  g_queuedCount = 0;
  g_queuedBytes = 0;
  g_folderCount = 0;
  g_pool.used = 0;
  g_pool.size = g_poolCapacity;
  g_complete = true;
}

void useModelHotSync(const ModelUser &user) {
  g_user = user;
  resetModelQueues();
  HotSyncOps ops;
  ops.instAideVersion = version;
  ops.instAideUserId = userIdOf;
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

void modelReadSourcesFrom(const char *shownFolder, const char *realFolder) {
  g_shownFolder = shownFolder;
  g_realFolder = realFolder;
}

bool modelSourceOnDisk(const char *source, char *path) { return sourceOnDisk(source, path); }

const char *modelTooLongCopy() { return g_tooLong; }

int modelCopyCount() { return g_count; }
const ModelCopy &modelCopy(int index) { return g_copies[index]; }
int modelQueuedCount() { return g_queuedCount; }
unsigned long long modelQueuedBytes() { return g_queuedBytes; }
bool modelCopiesComplete() { return g_complete; }

void setModelTextCapacity(size_t bytes) { g_poolCapacity = bytes < kPoolSize ? bytes : kPoolSize; }
