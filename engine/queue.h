// Queue operations: the only place where files are handed to HotSync Manager or taken back.
#pragma once

#include <windows.h>

#include "engine/result_codes.h"

// Process-wide: the value of "InstallPath", read at the start of every run; and the full
// source path that sourcePathFor formed last (printed by the messages of -513 and -504).
extern char installPath[260];
extern char lastSourcePath[260];

// The slot queue folders below a HotSync user's folder, always taken in this order.
extern const char *const slotQueueFolders[];
const int kSlotQueueFolderCount = 3;

// The full source path of a composed name: the configuration file's folder joined with the
// name, formed in lastSourcePath and returned. Callers make sure it fits (sourcePathFits).
char *sourcePathFor(const char *iniPath, const char *composedName);
// True when sourcePathFor's result for this name has room in 259 characters.
bool sourcePathFits(const char *iniPath, const char *composedName);

// The destination folder of a VFS entry: installPath itself for the folder "\", otherwise
// installPath, "\" and the folder. False (and an empty text) when it would not fit in 259.
bool formDestinationFolder(char *dest, const char *folder);

// The user folder of a HotSync user: the name from UserData #103 (size 260), then the folder
// from InstAide #300 (size 260). False when either call fails or leaves an empty text: a path
// built on an empty user folder would point at the root of the drive.
bool readUserFolder(DWORD userId, char *userFolder);

// One file of a PALM entry. Install: queued for main memory (#103) when slotRef is the user's
// internal-memory slot reference, otherwise for that slot (#118). Uninstall: withdrawn from all
// 16 slot queues (#119) and from the main-memory queue (#106). 106 when the user's name cannot
// be had; 108 when the source path would not fit.
ResultCode queuePalmEntry(LONG mode, DWORD userId, DWORD slotRef, const char *iniPath,
                          const char *composedName);

// One file of a VFS entry. Install: queued for the destination folder on the slot (#123).
// Uninstall: the queued copy deleted from each slot queue folder, where #123 puts it:
// {user folder}\{slot queue folder}\{destination folder}\{last element of the name}. Deleting
// nothing (the user folder unavailable, or no copy there) still counts as done; 108 when a
// path would not fit, checked for all three copies before the first is deleted. A read-only
// copy loses that attribute (only that one) and is deleted; 110 when a copy is still there
// after all three deletions were tried, naming the first such copy.
ResultCode queueVfsEntry(LONG mode, DWORD userId, DWORD slotRef, const char *iniPath,
                         const char *composedName, const char *folder);
