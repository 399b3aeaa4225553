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

// The process's one record of choices, written while the dialog closes.
extern InstallChoices installChoices;

// The last HotSync user's name from the registry; empty when there is none that can be used.
extern char lastUserName[256];

// S_OK when the dialog closed through Install or Uninstall and the six outputs were written;
// E_FAIL otherwise (cancelled, closed, or the dialog could not be created), outputs untouched.
HRESULT showOptionsDialog(HINSTANCE instance, LONG *mode, DWORD *userId, DWORD *slotRef,
                          LONG *resolution, LONG *backgroundAudio, LONG *characterAudio);

INT_PTR CALLBACK optionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Fills the user list, preselects the last user, shows the destinations and welcome texts and
// checks both audio boxes. Always 1.
INT_PTR initOptionsDialog(HWND dialog);

// Reads LastUserName into lastUserName and returns it. Only a terminated text value that fits
// the buffer counts; anything else leaves it empty.
const char *readLastUserName();

// The HotSync user id of the list's selected name; 0 when nothing is selected or the name
// cannot be mapped.
DWORD selectedUserId(HWND userList);

// Enables the destinations that the user's handheld has, checking the internal memory, or
// disables them and Install when it reports no slots.
void refreshDestinations(HWND dialog, DWORD userId);

// Enables or disables one control; a disabled one is also unchecked.
void enableChoice(HWND dialog, int controlId, BOOL on);

// WM_COMMAND (whole wParam) and WM_SYSCOMMAND (wParam without its low four bits).
INT_PTR onOptionsCommand(HWND dialog, DWORD command, LPARAM lParam);

// Writes userId, slotRef, resolution and both audio choices of installChoices.
void collectChoices(HWND dialog);
