// The install queues below a HotSync user's folder, with real files:
//   {user folder}\Install                         main memory
//   {user folder}\Tapwave Install\Slot-SD         SlotList entry 0 (card slot 1)
//   {user folder}\Tapwave Install\Slot-SD-2       SlotList entry 1 (card slot 2)
//   {user folder}\Tapwave Install\Slot-Internal   SlotList entry 2 (internal memory)
#pragma once

#include <windows.h>

#include "standins/rules.h"
#include "standins/state.h"

// The queue folder of the user's main memory, or of the slot that slotRef names (one of the
// first three SlotList entries). False when there is no such queue or its path does not fit.
bool mainQueueFolder(const StandinUser *user, char *out, size_t size);
bool slotQueueFolder(const StandinUser *user, DWORD slotRef, char *out, size_t size);

// Copies the source file to {queueFolder}\{destFolder}\{last element of sourcePath},
// destFolder optional (already checked with queueCallCheck).
LONG queueCopy(const char *queueFolder, const char *destFolder, const char *sourcePath);

// Deletes {queueFolder}\{last element of fileName}.
LONG queueWithdraw(const char *queueFolder, const char *fileName);
