#include "standins/rules.h"

#include "standins/textbuf.h"

const char kMainQueue[] = "Install";
const char *const kSlotQueues[kSlotQueueCount] = {
    "Tapwave Install\\Slot-SD",
    "Tapwave Install\\Slot-SD-2",
    "Tapwave Install\\Slot-Internal",
};

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool onlyDotsAndBlanks(const char *start, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (start[i] != '.' && start[i] != ' ') return false;
  return true;
}

}  // namespace

bool userQueueFolder(const char *userFolder, const char *queue, char *out, size_t size) {
  if (!userFolder[0]) return false;
  TextBuf buf;
  textStart(&buf, out, size);
  textPut(&buf, userFolder);
  textPutChar(&buf, '\\');
  textPut(&buf, queue);
  return buf.ok;
}

int slotQueueEntry(const DWORD *slots, int entries, DWORD slotRef) {
  for (int i = 0; i < kSlotQueueCount && i < entries; ++i)
    if (slots[i] == slotRef) return i;
  return -1;
}

bool destinationStaysInside(const char *destFolder) {
  if (!destFolder) return false;
  if (isSeparator(destFolder[0])) return false;
  for (const char *p = destFolder; *p; ++p)
    if (*p == ':') return false;
  const char *start = destFolder;
  for (const char *p = destFolder;; ++p) {
    if (*p == '\0' || isSeparator(*p)) {
      size_t count = static_cast<size_t>(p - start);
      if (count > 0 && onlyDotsAndBlanks(start, count)) return false;
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  return true;
}

const char *queuedFileName(const char *sourcePath) {
  const char *name = sourcePath;
  for (const char *p = sourcePath; *p; ++p)
    if (isSeparator(*p) || *p == ':') name = p + 1;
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
    for (const char *p = destFolder;; ++p) {
      if (*p == '\0' || isSeparator(*p)) {
        if (p > start) {
          textPutChar(&buf, '\\');
          textPutN(&buf, start, static_cast<size_t>(p - start));
        }
        if (*p == '\0') break;
        start = p + 1;
      }
    }
  }
  if (!buf.ok || !queueFolder[0]) return kCopyPathTooLong;
  TextBuf path;
  textStart(&path, target, targetSize);
  textPut(&path, folder);
  textPutChar(&path, '\\');
  textPut(&path, name);
  return path.ok ? kCopyPathOk : kCopyPathTooLong;
}

LONG queueCallCheck(bool queueKnown, bool vfs, DWORD code, const char *destFolder) {
  if (!queueKnown) return kNoQueue;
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
