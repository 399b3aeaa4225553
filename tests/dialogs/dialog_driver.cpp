/*
 * Runs a script inside a modal dialog's own message loop. The drive function leaves the script in
 * globals, starts a thread timer and calls show, which blocks; a timer tick then finds the visible
 * dialog and hands it to the script. Later ticks end a dialog that stays open too long. The
 * globals hold one run at a time, so calls to drive must not nest.
 */
#include "tests/dialogs/dialog_driver.h"

namespace driver {

namespace {

std::function<void(HWND)> g_script;
Outcome *g_outcome;
DWORD g_started;

BOOL CALLBACK findDialogOfThread(HWND window, LPARAM result) {
  char cls[16];
  if (GetClassNameA(window, cls, sizeof cls) && lstrcmpA(cls, "#32770") == 0 &&
      IsWindowVisible(window)) {
    *reinterpret_cast<HWND *>(result) = window;
    return FALSE;
  }
  return TRUE;
}

HWND dialogOfThread() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), findDialogOfThread, reinterpret_cast<LPARAM>(&found));
  return found;
}

VOID CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
  HWND dialog = dialogOfThread();
  if (!dialog) return;
  if (g_script) {
    // Taken out of the global before the call, so a tick handled while the script runs cannot
    // start it again.
    std::function<void(HWND)> script = std::move(g_script);
    g_script = nullptr;
    g_outcome->scriptRan = true;
    script(dialog);
    return;
  }
  // The ten seconds count from before show. Unsigned subtraction stays right when the tick count
  // wraps.
  if (GetTickCount() - g_started > 10000) {
    g_outcome->timedOut = true;
    EndDialog(dialog, kTimedOut);
  }
}

}  // namespace

Outcome drive(const std::function<void(HWND)> &script, const std::function<void()> &show) {
  Outcome outcome;
  g_script = script;
  g_outcome = &outcome;
  g_started = GetTickCount();
  UINT_PTR timer = SetTimer(nullptr, 0, 20, onTimer);
  show();
  KillTimer(nullptr, timer);
  g_script = nullptr;
  g_outcome = nullptr;
  // Drop a stray timer message so that it cannot reach the next test's dialog.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
  }
  return outcome;
}

std::string text(HWND dialog, int id) {
  char buf[2048];
  GetDlgItemTextA(dialog, id, buf, sizeof buf);
  return buf;
}

bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
bool isOpen(HWND dialog) { return IsWindow(dialog) && IsWindowVisible(dialog); }

void click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void key(HWND dialog, int id, UINT vk) {
  HWND control = GetDlgItem(dialog, id);
  SetFocus(control);
  PostMessageA(control, WM_KEYDOWN, vk, 0);
  PostMessageA(control, WM_KEYUP, vk, 0xC0000000);
  pump();
}

void pump() {
  // The modal loop is the caller's caller: run its handling for what is queued now.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Ticks are dropped here so that onTimer does not run under the script.
    if (msg.message == WM_TIMER) continue;
    HWND dialog = dialogOfThread();
    // Turns Enter, Escape and the like into the dialog's commands.
    if (dialog && IsDialogMessageA(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace driver
