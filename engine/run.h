// The installation run: one install or uninstall over the configuration file's entries.
#pragma once

#include <windows.h>

#include "engine/result_codes.h"

// Names that the Character Audio choice controls, and the one that Background Audio controls.
extern const char *const characterSections[];
extern const int kCharacterSectionCount;
extern const char kBackgroundSection[];

ResultCode runInstallation(HINSTANCE instance, LONG mode, DWORD userId, DWORD slotRef,
                           LONG resolution, LONG backgroundAudio, LONG characterAudio);
