#include "standins/queue.h"

#include "engine/charstep.h"
#include "standins/textbuf.h"

namespace {

bool isFolder(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the folders of the path that are missing. It looks from the deepest folder up for one
// that exists, then creates downwards from there, so that a path whose upper folders are
// already there costs one call per missing folder and one more, not one per folder. The
// folders' ends are found character by character from the front: read backwards, the second
// byte of a double-byte character could pass for a separator.
void makeFolders(const char *path) {
  char prefix[MAX_PATH];
  if (!textCopy(prefix, sizeof prefix, path)) return;
  size_t separators[MAX_PATH];  // where the path's separators lie, front to back
  int count = 0;
  for (const char *p = prefix; *p;) {
    const char *next = nextCharacter(p, ansiCharNext);
    if (separatorCharacter(p, next)) separators[count++] = static_cast<size_t>(p - prefix);
    p = next;
  }
  size_t ends[MAX_PATH];  // the lengths of the missing folders' paths, deepest first
  int missing = 0;
  size_t end = textLen(prefix);
  int above = count;  // separators[above - 1] ends the folder above the one being made
  for (;;) {
    if (CreateDirectoryA(prefix, nullptr)) break;
    DWORD error = GetLastError();
    // A parent that another process made meanwhile (a second installer queueing the same
    // product): go on downwards from it.
    if (error == ERROR_ALREADY_EXISTS && end < textLen(path) && isFolder(prefix)) break;
    // Anything but a missing parent (the folder is there, or a file is in its way) ends it.
    if (error != ERROR_PATH_NOT_FOUND) return;
    while (above > 0 && separators[above - 1] >= end) --above;
    // No parent to make: a root ("C:\\"), a drive ("C:") or a server ("\\\\server").
    if (above == 0) return;
    size_t parent = separators[above - 1];
    if (parent < 1 || prefix[parent - 1] == ':' ||
        (above >= 2 && separators[above - 2] == parent - 1)) {
      return;
    }
    ends[missing++] = end;
    end = parent;
    prefix[end] = '\0';
  }
  while (missing > 0) {
    prefix[end] = '\\';
    end = ends[--missing];
    if (!CreateDirectoryA(prefix, nullptr) && !isFolder(prefix)) return;
  }
}

bool isFile(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

enum Removal { kRemoved, kNothingThere, kStayed };

// Deletes a queued file. A copy of a read-only source is read-only itself (CopyFileA keeps the
// attribute), which DeleteFileA refuses; the queue's own copy is taken back all the same: the
// attribute is cleared and the deletion tried again. Most withdrawals find nothing (a file is
// withdrawn from every slot's queue): DeleteFileA says so itself, with no second look.
Removal removeQueuedFile(const char *path) {
  if (DeleteFileA(path)) return kRemoved;
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kNothingThere;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return kNothingThere;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    DWORD kept = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (SetFileAttributesA(path, kept ? kept : FILE_ATTRIBUTE_NORMAL) && DeleteFileA(path)) {
      return kRemoved;
    }
  }
  return isFile(path) ? kStayed : kNothingThere;
}

}  // namespace

bool mainQueueFolder(const StandinUser *user, char *out, size_t size) {
  return userQueueFolder(user->folder, kMainQueue, out, size);
}

bool slotQueueFolder(const StandinUser *user, DWORD slotRef, char *out, size_t size) {
  int entry = slotQueueEntry(user->slots, user->slotEntries, slotRef);
  return entry >= 0 && userQueueFolder(user->folder, kSlotQueues[entry], out, size);
}

// The copy is tried first and the reason looked for only when it fails: every check made before
// it is a lookup in the queue folder, which grows with the files already queued there.
LONG queueCopy(const char *queueFolder, const char *destFolder, const char *sourcePath) {
  char folder[MAX_PATH];
  char target[MAX_PATH];
  LONG answer;
  if (!copyToTry(queueFolder, destFolder, sourcePath, folder, sizeof folder, target,
                 sizeof target, &answer)) {
    return answer;
  }

  if (CopyFileA(sourcePath, target, TRUE)) return kOk;
  // A source that cannot be read outranks everything the target could say, and no folder is
  // made for it.
  DWORD error = GetLastError();
  if (!sourceReadable(sourcePath)) return copyAnswer(false, kTargetFree);
  if (error == ERROR_PATH_NOT_FOUND) {
    makeFolders(folder);
    if (CopyFileA(sourcePath, target, TRUE)) return kOk;
    error = GetLastError();
  }
  // The disk filled during the copy: CopyFileA leaves the part it wrote, which is no queued
  // copy (the next HotSync would carry it over cut) and which would make the next try say
  // "already queued". The target was made by this call: it did not exist, or CopyFileA would
  // have failed before writing.
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
    removeQueuedFile(target);
    return copyAnswer(true, kTargetBlocked);
  }
  // A folder of the file's name is in the way of the copy, not a queued copy.
  return copyAnswer(true, isFile(target) ? kTargetFile : kTargetBlocked);
}

LONG queueWithdraw(const char *queueFolder, const char *fileName) {
  if (!fileName) return kNotQueued;
  const char *name = queuedFileName(fileName);
  char target[MAX_PATH];
  if (!name[0] || !joinFolder(queueFolder, name, target, sizeof target)) return kNotQueued;
  switch (removeQueuedFile(target)) {
    case kRemoved: return kOk;
    // A copy that stays (read-only media, open elsewhere) is not "no such copy".
    case kStayed: return kCopyFailed;
    default: return kNotQueued;
  }
}
