// Drives a modal dialog of this thread from inside its own message loop, as a user would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace driver {

// Runs show() (which must run one modal dialog on this thread); as soon as the dialog is up,
// script(dialog) runs inside the dialog's modal loop. A dialog that is still open some seconds
// later is ended with kTimedOut so that a broken script fails instead of hanging.
const INT_PTR kTimedOut = 0x7E57;
struct Outcome {
  bool scriptRan = false;
  bool timedOut = false;
};
Outcome drive(const std::function<void(HWND)> &script, const std::function<void()> &show);

std::string text(HWND dialog, int id);
bool enabled(HWND dialog, int id);
bool checked(HWND dialog, int id);
bool isOpen(HWND dialog);
// Presses a button the way a mouse click does (the control notifies the dialog itself).
void click(HWND dialog, int id);
// Sends a key to the focused control through the dialog's own keyboard handling.
void key(HWND dialog, int id, UINT vk);
// Lets the dialog's loop handle what is posted (key presses, system commands).
void pump();

}  // namespace driver
