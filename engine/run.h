// The installation run: one install or uninstall over the configuration file's entries.
#pragma once

#include <windows.h>

#include "engine/result_codes.h"

// Names that the Character Audio choice controls, and the one that Background Audio controls.
extern const char *const characterSections[];
extern const int kCharacterSectionCount;
extern const char kBackgroundSection[];

// True when a run leaves the entry of "Files" out: an install whose options dialog left the
// entry's component unchecked.
bool runSkipsEntry(const char *name, LONG mode, LONG backgroundAudio, LONG characterAudio);

// The run over the configuration file beside the program (its path formed from the program
// instance as at start-up). 0 after a complete install, 200 after a complete uninstall,
// otherwise the first non-zero code met; entries handled before it stay handled. An uninstall
// that left a queued copy goes through every entry and tidies the folders, then ends with 110
// naming the first copy that stayed; a later entry's own code takes its place.
ResultCode runInstallation(HINSTANCE instance, LONG mode, DWORD userId, DWORD slotRef,
                           LONG resolution, LONG backgroundAudio, LONG characterAudio);

// The same over the configuration file at configPath (empty: no configuration file).
// "InstallPath" is checked as soon as it is read: 100 when missing or too long for its buffer,
// 109 when it could leave the slot queue folders. Then "Files" (100 likewise) is walked.
ResultCode runInstallationFrom(const char *configPath, LONG mode, DWORD userId, DWORD slotRef,
                               LONG resolution, LONG backgroundAudio, LONG characterAudio);
