// Queue operations: the only place where files are handed to HotSync Manager or taken back.
#pragma once

#include <windows.h>

#include <stddef.h>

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
// The path that sourcePathFor forms, written into path without touching lastSourcePath: the
// folder, a backslash unless the folder ends in one (a drive's root), and the name. False, and
// an empty text, when it has no room in size. PathCombineA's clean-up of "." and ".." could
// only shorten it, and the names it joins hold neither.
bool joinSourcePath(char *path, size_t size, const char *iniPath, const char *composedName);

// The destination folder of a VFS entry: installPath itself for the folder "\", otherwise
// installPath, "\" and the folder. False (and an empty text) when it would not fit in 259.
bool formDestinationFolder(char *dest, const char *folder);

// What became of reading a HotSync user's folder.
enum UserFolderRead {
  kUserFolderHad,
  kUserFolderNotHad,   // either call failed or left an empty text, or the name did not fit
  kUserFolderTooLong,  // the folder filled its buffer: no path below it would fit
};
// The user folder of a HotSync user: the name from UserData #103 (size 260), then the folder
// from InstAide #300 (size 260). An empty text counts as not had: a path built on an empty
// user folder would point at the root of the drive. userFolder holds a text only when had.
UserFolderRead readUserFolder(DWORD userId, char *userFolder);

// True when a library filled a buffer that was all zero to its last byte: the text it meant
// had no room for its terminator, so it did not fit, and taking the buffer as it stands (or
// forcing a terminator in) would make it another, shorter name or folder that could exist.
bool filledToLastByte(const char *buffer, size_t size);

// The first queued copy that an uninstall could not delete, remembered while the run goes on
// to its other entries; null when every copy went. forgetStayedCopy starts a run afresh.
void forgetStayedCopy();
const char *firstStayedCopy();

// One file of a PALM entry. Install: queued for main memory (#103) when slotRef is the user's
// internal-memory slot reference, otherwise for that slot (#118). Uninstall: withdrawn from all
// 16 slot queues (#119) and from the main-memory queue (#106). 106 when the user's name cannot
// be had; 108 when the source path would not fit.
ResultCode queuePalmEntry(LONG mode, DWORD userId, DWORD slotRef, const char *iniPath,
                          const char *composedName);

// One file of a VFS entry. Install: queued for the destination folder on the slot (#123).
// Uninstall: the queued copy deleted from each slot queue folder, where #123 puts it:
// {user folder}\{slot queue folder}\{destination folder}\{last element of the name}. Deleting
// nothing (the user folder not had, or no copy there) still counts as done; 108 when a path
// would not fit (a user folder that fills its buffer included), checked for all three copies
// before the first is deleted. A read-only copy loses that attribute and is deleted; one that
// is still there afterwards gets the attribute back and is remembered (firstStayedCopy), and
// the file still counts as done, so that the uninstall goes on.
ResultCode queueVfsEntry(LONG mode, DWORD userId, DWORD slotRef, const char *iniPath,
                         const char *composedName, const char *folder);
