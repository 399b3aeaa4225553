// Drives another process's windows the way a user would: starts the program, waits for its
// windows, reads what they show, presses buttons and picks list items, and collects the
// exit code. Texts are read with the W messages and handed back in the ANSI code page, since
// Wine answers some A messages sent across processes in UTF-16.
//
// Every wait is bounded; a Process that is still running when it goes is killed, so a test
// that fails half way never leaves a window waiting for a click.
//
// The actions (picking an item, clicking, keys, the close box) are posted, so that a handler
// that opens a window of its own never blocks the caller, and each returns only once the
// dialog has handled it: the next step sees what the action did, never the state before or
// half way through its handler. An action the dialog has not handled within kDefaultTimeoutMs
// fails. "Handled" ends early when the handler opens a window that waits for the user, or
// closes the dialog.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace uidriver {

// The default bound of every wait, in milliseconds.
const DWORD kDefaultTimeoutMs = 10000;

// The id of the text control of a message box (Windows and Wine alike).
const int kMessageBoxTextId = 0xFFFF;
// The id of a message box's icon control.
const int kMessageBoxIconId = 0x0440;

class Process {
 public:
  Process() = default;
  ~Process();  // kills the process when it is still running
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  // Starts exePath with workingDir as its current folder (empty: the exe's own folder).
  // outputPath, when given, receives the process's standard output and error.
  bool launch(const std::string &exePath, const std::string &workingDir = std::string(),
              const std::string &arguments = std::string(),
              const std::string &outputPath = std::string());
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }
  bool started() const { return process_ != nullptr; }
  bool running() const;
  // True when the process ended within the time; *exitCode then holds its code.
  bool waitExit(DWORD timeoutMs, DWORD *exitCode);
  // Ends the process (exit code 0xDEAD) and waits for it to be gone.
  void kill();
  // Why the last launch failed.
  const std::string &error() const { return error_; }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  std::string error_;
};

// What a test knows about one control.
struct ControlInfo {
  HWND hwnd;
  int id;
  std::string className;
  std::string text;
  LONG style;
  bool visible;
  bool enabled;
};

typedef std::function<bool(HWND)> WindowPredicate;

// The process's top-level windows; only the visible ones unless told otherwise.
std::vector<HWND> topWindows(DWORD pid, bool visibleOnly = true);

// Waits until one of the process's visible top-level windows matches. Returns null on
// timeout, or at once when the process has ended; *why (optional) then says which.
HWND waitWindow(const Process &process, const WindowPredicate &match,
                DWORD timeoutMs = kDefaultTimeoutMs, std::string *why = nullptr);
// Matches a window whose caption or class name equals titleOrClass.
HWND waitWindow(const Process &process, const std::string &titleOrClass,
                DWORD timeoutMs = kDefaultTimeoutMs, std::string *why = nullptr);
// Waits until the window is gone (destroyed or hidden).
bool waitGone(HWND hwnd, DWORD timeoutMs = kDefaultTimeoutMs);

// The outcome of waiting for a program that may show a window or may just end.
struct WindowOrExit {
  HWND window = nullptr;  // the first visible top-level window, or null
  bool exited = false;    // the process ended without showing one
  DWORD exitCode = 0;
  bool timedOut = false;
};
WindowOrExit waitWindowOrExit(Process &process, DWORD timeoutMs = kDefaultTimeoutMs);

std::string windowText(HWND hwnd);
std::string className(HWND hwnd);
HWND control(HWND dlg, int id);
std::string controlText(HWND dlg, int id);
// Every child window of the dialog, in z order.
std::vector<ControlInfo> controls(HWND dlg);
bool isMessageBox(HWND hwnd);

// Combo and list boxes.
std::vector<std::string> listItems(HWND dlg, int id);
int selectedIndex(HWND dlg, int id);
// Selects the item and tells the dialog, as picking it with the mouse does. False when the
// control is missing, disabled or has no such item, or the dialog did not handle the pick.
bool selectListItem(HWND dlg, int id, int index);
bool selectListText(HWND dlg, int id, const std::string &text);

// Buttons. False when the control is missing, hidden or disabled (a user could not click it
// either), or the dialog did not handle the click.
bool click(HWND dlg, int id);
bool isChecked(HWND dlg, int id);
// Clicks the check box when its state differs.
bool setChecked(HWND dlg, int id, bool checked);
bool isEnabled(HWND dlg, int id);
bool isVisible(HWND dlg, int id);

// The close box, and the Escape and Enter keys on the window's focused control.
bool close(HWND hwnd);
bool pressEscape(HWND dlg);
bool pressEnter(HWND dlg);

// What the screen shows inside the window's frame, as a 24-bit .bmp file.
bool screenshot(HWND hwnd, const std::string &bmpPath);

// A message box as a user sees it.
struct MessageBoxInfo {
  std::string caption;
  std::string text;
  std::vector<std::string> buttons;  // the visible buttons' texts, in z order
  std::vector<int> buttonIds;
  bool hasIcon = false;              // a visible icon control that shows an icon
};
MessageBoxInfo readMessageBox(HWND hwnd);

// Under Wine without a window manager (Xvfb), the X11 driver waits two seconds for every
// closed window of a managed kind to be withdrawn, so each program ends two seconds late.
// While this object lives, programs started afterwards get unmanaged windows: they close at
// once, and Wine draws their frames itself, as Windows does. So does this program itself when
// the object is made before its first window (Wine loads its X11 driver, which reads the
// setting, with that window). Puts the old setting back. On Windows itself there is no such
// setting, and nothing is written.
class UnmanagedWindows {
 public:
  UnmanagedWindows();
  ~UnmanagedWindows();
  UnmanagedWindows(const UnmanagedWindows &) = delete;
  UnmanagedWindows &operator=(const UnmanagedWindows &) = delete;

 private:
  bool active_ = false;
  bool had_ = false;
  std::wstring old_;
};

// True when this process runs under Wine.
bool underWine();

// "quoted", with line breaks, tabs and quotes escaped (backslashes stay as they are), for
// messages that show exactly what was read.
std::string quoted(const std::string &text);

}  // namespace uidriver
