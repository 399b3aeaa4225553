// How the stand-ins answer a queue operation, apart from what the file system itself says:
// which queue a call names, which destination folders #123 takes, where a queued copy lies,
// and which result a copy that cannot be made gives. The stand-in libraries follow these
// rules, and the product checker's model of HotSync Manager follows the very same ones, so
// that what the checker predicts is what the stand-ins answer.
#pragma once

#include <windows.h>

#include <stddef.h>

// Results of the stand-in operations.
const LONG kOk = 0;
const LONG kUnknown = -1;         // lookups: unknown user or name, position out of range
const LONG kBufferTooSmall = -2;  // lookups: the caller's buffer cannot hold the text
const LONG kNoQueue = -503;       // queue operations: unknown user, or slot reference not theirs
const LONG kCopyFailed = -504;    // copy failed, or a destination folder #123 refuses
const LONG kBadCode = -505;       // #123: a code other than the VFS code
const LONG kNotQueued = -506;     // withdrawals: no such queued copy
const LONG kAlreadyQueued = -512;
const LONG kSourceUnreadable = -513;

const DWORD kStandinVfsCode = 0x54576369;

// The queue folders below a user's folder: main memory, and the slot queues by SlotList entry
// (0 card slot 1, 1 card slot 2, 2 internal memory).
extern const char kMainQueue[];
const int kSlotQueueCount = 3;
extern const char *const kSlotQueues[kSlotQueueCount];

// {folder}\{name}. False when the folder is empty or the path would not fit.
bool joinFolder(const char *folder, const char *name, char *out, size_t size);
// A queue folder's path: {userFolder}\{queue}. False when the user folder is empty or the
// path would not fit.
bool userQueueFolder(const char *userFolder, const char *queue, char *out, size_t size);

// The SlotList entry whose queue slotRef names: one of the user's first three entries, the
// first that matches; -1 when none does.
int slotQueueEntry(const DWORD *slots, int entries, DWORD slotRef);

// The destination folders #123 takes: relative to the slot's queue, so no leading "\" or "/"
// (which would make it absolute), no drive or stream colon, no part made only of dots and
// blanks ("..", ".", ".. ", "..."), since Windows drops trailing dots and blanks and such a
// part climbs like "..".
bool destinationStaysInside(const char *destFolder);

// The name a file is queued under: the last element of its source path, after the last "\",
// "/" or ":". Every separator here and in the destination folders is looked for character by
// character, in the ANSI code page: the second byte of a double-byte character is none.
const char *queuedFileName(const char *sourcePath);

// Where a copy lands: {queueFolder}\{destFolder}\{queued file name}, the destination's parts
// joined by single backslashes (empty parts dropped), destFolder optional. folder receives the
// folder the copy goes into, target the copy's path.
enum CopyPath { kCopyPathOk, kCopyPathNoName, kCopyPathTooLong };
CopyPath queuedCopyPath(const char *queueFolder, const char *destFolder, const char *sourcePath,
                        char *folder, size_t folderSize, char *target, size_t targetSize);

// A copy's paths (queuedCopyPath) from a source path, which may be null: true when the copy is
// to be tried; otherwise answer holds the result: -513 for no source or no file name, and for
// a path that does not fit what copyAnswer says (a source that cannot be read first).
bool copyToTry(const char *queueFolder, const char *destFolder, const char *sourcePath,
               char *folder, size_t folderSize, char *target, size_t targetSize, LONG *answer);

// True when the file can be opened for reading, as a copy reads its source.
bool sourceReadable(const char *path);

// #103, #118 and #123 up to the copy, in this order: the user and the queue (-503), the code
// (#123 only, -505), the destination folder (#123 only, -504). kOk: the copy is to be tried.
LONG queueCallCheck(bool queueKnown, bool vfs, DWORD code, const char *destFolder);

// What is at a copy's target when the copy cannot be made.
enum TargetState {
  kTargetFree,
  kTargetFile,     // a queued copy of that name
  kTargetBlocked,  // a folder of that name, a file where a folder is needed, a path too long
};
// The result of a copy that cannot be made: a source that cannot be read outranks everything
// the target could say (-513); then a queued copy already there (-512); anything else -504.
LONG copyAnswer(bool sourceReadable, TargetState target);
