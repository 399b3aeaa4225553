// The install queues below a HotSync user's folder, with real files:
//   {user folder}\Install                         main memory
//   {user folder}\Tapwave Install\Slot-SD         SlotList entry 0 (card slot 1)
//   {user folder}\Tapwave Install\Slot-SD-2       SlotList entry 1 (card slot 2)
//   {user folder}\Tapwave Install\Slot-Internal   SlotList entry 2 (internal memory)
#pragma once

#include <windows.h>

#include "standins/state.h"

// Results of the stand-in operations.
const LONG kOk = 0;
const LONG kUnknown = -1;         // lookups: unknown user or name, position out of range
const LONG kBufferTooSmall = -2;  // lookups: the caller's buffer cannot hold the text
const LONG kNoQueue = -503;       // queue operations: unknown user, or slot reference not theirs
const LONG kCopyFailed = -504;    // copy failed, or a destination folder that leaves the queue
const LONG kBadCode = -505;       // #123: a code other than the VFS code
const LONG kNotQueued = -506;     // withdrawals: no such queued copy
const LONG kAlreadyQueued = -512;
const LONG kSourceUnreadable = -513;

const DWORD kStandinVfsCode = 0x54576369;

// The queue folder of the user's main memory, or of the slot that slotRef names (one of the
// first three SlotList entries). False when there is no such queue or its path does not fit.
bool mainQueueFolder(const StandinUser *user, char *out, size_t size);
bool slotQueueFolder(const StandinUser *user, DWORD slotRef, char *out, size_t size);

// True when every write below destFolder stays inside the folder it is joined to: relative,
// no drive or stream colon, no component made of dots and blanks only ("..", ". .", "...").
bool destinationStaysInside(const char *destFolder);

// Copies the source file to {queueFolder}\{destFolder}\{last element of sourcePath},
// destFolder optional (already checked with destinationStaysInside).
LONG queueCopy(const char *queueFolder, const char *destFolder, const char *sourcePath);

// Deletes {queueFolder}\{last element of fileName}.
LONG queueWithdraw(const char *queueFolder, const char *fileName);
