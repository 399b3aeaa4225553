/*
 * Turns a queue request into a result code or a pair of paths, without creating or copying files
 * itself. A call first passes queueCallCheck, which names the first obstacle. copyToTry then
 * builds the folder and target paths through queuedCopyPath, or gives the result for a copy that
 * cannot start. queuedCopyPath joins the destination's parts as they come, so "..", drive colons
 * and leading separators have to be turned away by destinationStaysInside beforehand.
 */
#include "standins/rules.h"

#include "engine/charstep.h"
#include "standins/textbuf.h"

const char kMainQueue[] = "Install";
// slotQueueEntry's result is an index into this table, so the order here must stay that of the
// SlotList entries.
const char *const kSlotQueues[kSlotQueueCount] = {
    "Tapwave Install\\Slot-SD",
    "Tapwave Install\\Slot-SD-2",
    "Tapwave Install\\Slot-Internal",
};

namespace {

// The character at p, which ends at next, is a single-byte c.
bool characterIs(const char *p, const char *next, char c) { return next == p + 1 && *p == c; }

// Also true for a count of 0, so the caller rules out empty parts itself.
bool onlyDotsAndBlanks(const char *start, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (start[i] != '.' && start[i] != ' ') return false;
  return true;
}

}  // namespace

bool joinFolder(const char *folder, const char *name, char *out, size_t size) {
  // With an empty folder the result would start with the backslash and name a path from the
  // drive's root.
  if (!folder[0]) return false;
  TextBuf buf;
  textStart(&buf, out, size);
  textPut(&buf, folder);
  textPutChar(&buf, '\\');
  textPut(&buf, name);
  return buf.ok;
}

bool userQueueFolder(const char *userFolder, const char *queue, char *out, size_t size) {
  return joinFolder(userFolder, queue, out, size);
}

int slotQueueEntry(const DWORD *slots, int entries, DWORD slotRef) {
  for (int i = 0; i < kSlotQueueCount && i < entries; ++i)
    if (slots[i] == slotRef) return i;
  return -1;
}

// Dots and blanks are single bytes in every ANSI code page, never a second byte, so a part's
// bytes can be read one by one once its ends are found by character.
bool destinationStaysInside(const char *destFolder) {
  // Null is refused here although queuedCopyPath takes it as no destination; an empty text passes
  // and means the queue folder itself.
  if (!destFolder) return false;
  const char *start = destFolder;
  for (const char *p = destFolder;;) {
    // At the terminator next stays at p, so the last part goes through the same test as those that
    // end at a separator.
    const char *next = *p ? nextCharacter(p, ansiCharNext) : p;
    if (!*p || separatorCharacter(p, next)) {
      // A separator in front names a folder from the root.
      if (*p && p == destFolder) return false;
      size_t count = static_cast<size_t>(p - start);
      // In "a\..\b" the second separator closes a part of 2 bytes, "..", which is refused; "..a"
      // passes because of its letter. Empty parts, as in "a\\b", pass since queuedCopyPath drops
      // them.
      if (count > 0 && onlyDotsAndBlanks(start, count)) return false;
      if (!*p) break;
      start = next;
    } else if (characterIs(p, next, ':')) {
      return false;
    }
    p = next;
  }
  return true;
}

const char *queuedFileName(const char *sourcePath) {
  const char *name = sourcePath;
  for (const char *p = sourcePath; *p;) {
    const char *next = nextCharacter(p, ansiCharNext);
    // "C:\docs\a.prc" moves name past the colon and both separators to "a.prc"; a path ending in a
    // separator leaves an empty name, which queuedCopyPath reports as kCopyPathNoName.
    if (separatorCharacter(p, next) || characterIs(p, next, ':')) name = next;
    p = next;
  }
  return name;
}

CopyPath queuedCopyPath(const char *queueFolder, const char *destFolder, const char *sourcePath,
                        char *folder, size_t folderSize, char *target, size_t targetSize) {
  const char *name = queuedFileName(sourcePath);
  if (!name[0]) return kCopyPathNoName;
  TextBuf buf;
  textStart(&buf, folder, folderSize);
  textPut(&buf, queueFolder);
  if (destFolder) {
    const char *start = destFolder;
    for (const char *p = destFolder;;) {
      const char *next = *p ? nextCharacter(p, ansiCharNext) : p;
      if (!*p || separatorCharacter(p, next)) {
        // Only parts with content are added, each with its own backslash in front: "a//b\" adds
        // "\a\b".
        if (p > start) {
          textPutChar(&buf, '\\');
          textPutN(&buf, start, static_cast<size_t>(p - start));
        }
        if (!*p) break;
        start = next;
      }
      p = next;
    }
  }
  // Checked before folder is read back as the beginning of target, so a cut folder never becomes
  // part of a path.
  if (!buf.ok || !queueFolder[0]) return kCopyPathTooLong;
  TextBuf path;
  textStart(&path, target, targetSize);
  textPut(&path, folder);
  textPutChar(&path, '\\');
  textPut(&path, name);
  return path.ok ? kCopyPathOk : kCopyPathTooLong;
}

bool copyToTry(const char *queueFolder, const char *destFolder, const char *sourcePath,
               char *folder, size_t folderSize, char *target, size_t targetSize, LONG *answer) {
  if (!sourcePath) {
    *answer = kSourceUnreadable;
    return false;
  }
  // On success answer is left unset; the caller may read it only after false.
  switch (queuedCopyPath(queueFolder, destFolder, sourcePath, folder, folderSize, target,
                         targetSize)) {
    case kCopyPathNoName:
      *answer = kSourceUnreadable;
      return false;
    case kCopyPathTooLong:
      *answer = copyAnswer(sourceReadable(sourcePath), kTargetBlocked);
      return false;
    default:
      return true;
  }
}

bool sourceReadable(const char *path) {
  // Sharing for writing lets the open succeed while another program has the file open for writing.
  // A folder cannot be opened with these flags, so it counts as unreadable.
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

LONG queueCallCheck(bool queueKnown, bool vfs, DWORD code, const char *destFolder) {
  if (!queueKnown) return kNoQueue;
  // Without vfs neither code nor destFolder is looked at, so callers may pass anything for them.
  if (!vfs) return kOk;
  if (code != kStandinVfsCode) return kBadCode;
  if (!destinationStaysInside(destFolder)) return kCopyFailed;
  return kOk;
}

LONG copyAnswer(bool sourceReadable, TargetState target) {
  if (!sourceReadable) return kSourceUnreadable;
  if (target == kTargetFile) return kAlreadyQueued;
  return target == kTargetBlocked ? kCopyFailed : kOk;
}
