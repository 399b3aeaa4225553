// The options dialog: HotSync user, destination and optional components.
#pragma once

#include <windows.h>

// The user's choices, handed field by field in this order to the run.
struct InstallChoices {
  LONG mode = 1;         // 1 install, 0 uninstall
  DWORD userId = 0;      // 0 when no user could be mapped
  DWORD slotRef = 0;     // an entry of the user's SlotList; -1 when no destination is checked
  LONG resolution = 0;   // always 0: the layout offers no resolution buttons
  LONG backgroundAudio = 0;
  LONG characterAudio = 0;
};

// S_OK when the dialog closed through Install or Uninstall and the six outputs were written;
// E_FAIL otherwise, outputs untouched.
HRESULT showOptionsDialog(HINSTANCE instance, LONG *mode, DWORD *userId, DWORD *slotRef,
                          LONG *resolution, LONG *backgroundAudio, LONG *characterAudio);
