// Entry processing: one entry of the configuration file, its keys and its files.
#pragma once

#include <windows.h>

#include "engine/result_codes.h"

// Reads the entry's section of the configuration file at iniPath and hands each file of its
// "Source" list to queuePalmEntry or queueVfsEntry under its composed name, stopping at the
// first non-zero result. 101 to 104 for missing or unknown values, before any file is handed
// over; 109 when the folder or a file name could leave its folder, 108 when a file's composed
// name or one of its paths would not fit: both are found for all of the entry's files before
// the first is handed over. During an uninstall the folder of a VFS entry is noted for the
// tidying at the end of the run.
ResultCode processEntry(LONG mode, const char *iniPath, const char *entryName, DWORD userId,
                        DWORD slotRef, LONG resolution);

// The composed name of a file: folder (null or "\" for none), resolution sub-folder (null when
// not used) and file name, joined with "\". False when it would not fit in 259 characters.
bool composeName(char *composed, const char *folder, const char *subFolder, const char *file);
