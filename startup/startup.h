// Start-up: finding HotSync Manager, loading and checking its libraries, and the program's
// one fixed sequence of options dialog, run and result dialog.
#pragma once

#include <windows.h>

extern const char kNoHotSyncMessage[];
extern const char kOldInstAideMessage[];
extern const char kOldUserDataMessage[];

// HotSync Manager's folder from the registry value DesktopPath. It counts only as a text
// value (REG_SZ, or REG_EXPAND_SZ expanded) that is not empty and fits the 260-byte buffer
// with its terminator.
bool readDesktopPath(char *folder);

// Loads the library from the folder by full path; null when the joined path does not fit or
// the library cannot be loaded.
HMODULE loadHotSyncLibrary(const char *folder, const char *fileName);

// True when both libraries were loaded from HotSync Manager's folder.
bool findHotSync();

// A library version passes at 5.2 or later; the minor number counts only when major is 5.
bool versionPasses(DWORD major, DWORD minor);

// The application's display name: "AppName" of its own section "QuemboInstaller" (not
// "QuembosInstaller"), "Application" when absent; a longer value is cut as the reader cuts it.
void readAppName(const char *configPath, char *name);

// The whole program; returns the exit code, which is always 0.
int runProgram(HINSTANCE instance);
