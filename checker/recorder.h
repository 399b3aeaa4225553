// HotSync Manager as the checker sees it: in-process stand-ins put behind the binding table,
// so that the engine runs exactly as in an install and every file it hands over is reported
// instead of queued. Every queue operation answers 0.
#pragma once

#include <windows.h>

#include <stddef.h>

#include "engine/names.h"

// The one user the checker's HotSync Manager knows, with its three storage slots.
extern const DWORD kCheckerUserId;
extern const DWORD kCheckerSlots[3];  // SlotList entries 0, 1, 2: card 1, card 2, internal

// What the queue operations do with what they are handed.
enum RecordMode {
  kRecordSilent,    // nothing: the run is only for its result
  kRecordPlan,      // a plan line for each file queued (#103, #118, #123)
  kRecordCount,     // the files queued and their bytes only counted
  kRecordCopies,    // #123 leaves an empty copy where HotSync Manager would, in all three
                    // slot queue folders of the user folder, for an uninstall to find
  kRecordProbe,     // #123 reports whether that copy is gone (withdrawn) or still there
  kRecordWithdraw,  // a withdraw line for each file taken from the main-memory queue (#106)
  kRecordCollect,   // each file queued (#103, #118, #123) handed to recordContext.collect
};

// Where a file was handed over: queue "main", "slot" or "vfs", the destination folder (null
// but for "vfs") and the full source path.
typedef void (*CollectFn)(const char *queue, const char *folder, const char *source);

// Where the lines of the current entry belong; set before each entry is handed to the engine.
struct RecordContext {
  RecordMode mode;
  const char *resolution;  // "low" or "high"
  const char *destination; // "card1" or "internal"
  const char *entry;
  const char *component;
  unsigned number;         // of the last file reported, counted over the whole plan
  unsigned entryFiles;
  unsigned long long entryBytes;
  CollectFn collect;  // for kRecordCollect
};
extern RecordContext recordContext;

// Puts the stand-ins behind the binding table. userFolder is what #300 answers: a folder of
// the checker's own, which an uninstall may look into.
void useRecordingHotSync(const char *userFolder);

// The size of a file, false when it is absent or a folder.
bool fileBytes(const char *path, unsigned long long *bytes);

// The names along a path, shallowest first, by the length of the path up to and including
// each: a name ends where a separator ("\" or "/") or the end of the path follows. The path is
// stepped character by character with step: in a double-byte code page a character's second
// byte may be 0x5C, the backslash byte, and is no separator. Returns how many there are; at
// most capacity lengths are stored. A path of 259 characters has at most 130 names.
const int kMaxFolderDepth = 130;
int folderLengthsWith(const char *path, CharStepFn step, size_t *lengths, int capacity);
