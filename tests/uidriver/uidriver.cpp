#include "tests/uidriver/uidriver.h"

#include <cstdio>

namespace uidriver {

namespace {

// Polling interval of the waits: short enough not to slow a test, long enough to stay idle.
const DWORD kPollMs = 15;
// A window that does not answer a message within this time counts as not answering.
const UINT kSendTimeoutMs = 5000;
// Polling interval of the wait for a posted action to be handled: the handlers are quick.
const DWORD kHandledPollMs = 2;

std::string narrow(const std::wstring &wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

bool send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR *result) {
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, kSendTimeoutMs, &r)) return false;
  if (result) *result = r;
  return true;
}

struct EnumState {
  DWORD pid;
  bool visibleOnly;
  std::vector<HWND> *out;
};

BOOL CALLBACK collectTop(HWND hwnd, LPARAM lp) {
  EnumState *s = reinterpret_cast<EnumState *>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == s->pid && (!s->visibleOnly || IsWindowVisible(hwnd))) s->out->push_back(hwnd);
  return TRUE;
}

BOOL CALLBACK collectChild(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND> *>(lp)->push_back(hwnd);
  return TRUE;
}

// The control that has the keyboard focus in the window's thread, when it belongs to dlg.
HWND focusIn(HWND dlg) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(dlg, nullptr);
  if (GetGUIThreadInfo(thread, &info) && info.hwndFocus &&
      (info.hwndFocus == dlg || IsChild(dlg, info.hwndFocus)))
    return info.hwndFocus;
  return dlg;
}

// Waits until the thread that owns the top-level window has handled every message posted to
// it before the call, or until the window has closed (hidden or destroyed).
//
// An action is posted, never sent, so that a handler that opens a window of its own (a message
// box, the next dialog) cannot block us. But a posted message is handled whenever its thread
// next looks at its queue, so the caller could see the dialog before, during or after the
// handler ran. Sending a harmless message afterwards would not tell: a thread handles the
// messages sent to it before the ones posted to it. A paint request does tell: a thread is
// handed WM_PAINT only when no posted (or input) message is waiting in its queue. So after the
// post the dialog is marked as needing a paint, and once the mark is gone the thread has taken
// every message posted before it, one at a time, each handler run to its end; what those
// handlers posted in turn (a dialog's close box posts IDCANCEL to itself) came before the
// paint as well. A handler that opens a window of its own paints from that window's message
// loop: it then waits for the user, which is as far as the action can get. The mark asks for
// no erase, so the paint changes nothing on the screen. Only a handler that repaints the
// dialog itself (UpdateWindow) before it is done could end the wait early.
bool waitHandled(HWND dialog) {
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
  DWORD start = GetTickCount();
  while (IsWindow(dialog) && IsWindowVisible(dialog) && GetUpdateRect(dialog, nullptr, FALSE)) {
    if (GetTickCount() - start >= kDefaultTimeoutMs) return false;
    Sleep(kHandledPollMs);
  }
  return true;
}

// Posts the message and waits until the window's thread has handled it.
bool postHandled(HWND target, UINT msg, WPARAM wp, LPARAM lp) {
  HWND dialog = GetAncestor(target, GA_ROOT);
  return dialog && PostMessageW(target, msg, wp, lp) && waitHandled(dialog);
}

bool pressKey(HWND dlg, UINT vk) {
  HWND target = focusIn(dlg);
  HWND dialog = GetAncestor(target, GA_ROOT);
  UINT scan = MapVirtualKeyW(vk, 0);
  LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
  LPARAM up = down | (1L << 30) | (1L << 31);
  if (!dialog || !PostMessageW(target, WM_KEYDOWN, vk, down)) return false;
  // The key down may close the dialog (Escape does) before the key up is posted: the key up
  // then has no window left to go to, which is no failure.
  PostMessageW(target, WM_KEYUP, vk, up);
  return waitHandled(dialog);
}

bool isListBox(HWND ctrl) {
  std::string cls = className(ctrl);
  return lstrcmpiA(cls.c_str(), "ListBox") == 0;
}

void writeLe(FILE *f, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc((value >> (8 * i)) & 0xFF, f);
}

}  // namespace

Process::~Process() {
  if (running()) kill();
  if (process_) CloseHandle(process_);
}

bool Process::launch(const std::string &exePath, const std::string &workingDir,
                     const std::string &arguments, const std::string &outputPath) {
  error_.clear();
  if (process_) {
    error_ = "a process was already launched";
    return false;
  }
  std::string dir = workingDir;
  if (dir.empty()) {
    size_t slash = exePath.find_last_of('\\');
    if (slash != std::string::npos) dir = exePath.substr(0, slash);
  }
  std::string commandLine = "\"" + exePath + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  std::vector<char> cmd(commandLine.begin(), commandLine.end());
  cmd.push_back('\0');

  STARTUPINFOA si = {};
  si.cb = sizeof si;
  HANDLE output = INVALID_HANDLE_VALUE;
  if (!outputPath.empty()) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &sa, CREATE_ALWAYS, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
      error_ = "cannot create " + outputPath;
      return false;
    }
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = output;
    si.hStdError = output;
  }
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessA(exePath.c_str(), cmd.data(), nullptr, nullptr,
                           output != INVALID_HANDLE_VALUE, 0, nullptr,
                           dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  DWORD err = GetLastError();
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (!ok) {
    char buf[64];
    snprintf(buf, sizeof buf, "CreateProcess failed, error %lu", static_cast<unsigned long>(err));
    error_ = std::string(buf) + " for " + exePath;
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  return true;
}

bool Process::running() const {
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool Process::waitExit(DWORD timeoutMs, DWORD *exitCode) {
  if (!process_) return false;
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  if (exitCode) *exitCode = code;
  return true;
}

void Process::kill() {
  if (!process_) return;
  TerminateProcess(process_, 0xDEAD);
  WaitForSingleObject(process_, kDefaultTimeoutMs);
}

std::vector<HWND> topWindows(DWORD pid, bool visibleOnly) {
  std::vector<HWND> out;
  EnumState s = {pid, visibleOnly, &out};
  EnumWindows(collectTop, reinterpret_cast<LPARAM>(&s));
  return out;
}

HWND waitWindow(const Process &process, const WindowPredicate &match, DWORD timeoutMs,
                std::string *why) {
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND hwnd : topWindows(process.pid()))
      if (match(hwnd)) return hwnd;
    if (!process.running()) {
      // One more look: the window may have come up just before the end.
      for (HWND hwnd : topWindows(process.pid()))
        if (match(hwnd)) return hwnd;
      if (why) {
        DWORD code = 0;
        GetExitCodeProcess(process.handle(), &code);
        char buf[80];
        snprintf(buf, sizeof buf, "the process ended (exit code %lu) before the window showed",
                 static_cast<unsigned long>(code));
        *why = buf;
      }
      return nullptr;
    }
    if (GetTickCount() - start >= timeoutMs) {
      if (why) {
        std::string seen;
        for (HWND hwnd : topWindows(process.pid())) {
          seen += seen.empty() ? "" : ", ";
          seen += quoted(windowText(hwnd)) + " (" + className(hwnd) + ")";
        }
        char buf[80];
        snprintf(buf, sizeof buf, "no such window within %lu ms; visible windows: ",
                 static_cast<unsigned long>(timeoutMs));
        *why = buf + (seen.empty() ? std::string("none") : seen);
      }
      return nullptr;
    }
    Sleep(kPollMs);
  }
}

HWND waitWindow(const Process &process, const std::string &titleOrClass, DWORD timeoutMs,
                std::string *why) {
  return waitWindow(
      process,
      [&](HWND hwnd) { return windowText(hwnd) == titleOrClass || className(hwnd) == titleOrClass; },
      timeoutMs, why);
}

bool waitGone(HWND hwnd, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (IsWindow(hwnd) && IsWindowVisible(hwnd)) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(kPollMs);
  }
  return true;
}

WindowOrExit waitWindowOrExit(Process &process, DWORD timeoutMs) {
  WindowOrExit out;
  DWORD start = GetTickCount();
  for (;;) {
    std::vector<HWND> windows = topWindows(process.pid());
    if (!windows.empty()) {
      out.window = windows.front();
      return out;
    }
    if (process.waitExit(0, &out.exitCode)) {
      out.exited = true;
      return out;
    }
    if (GetTickCount() - start >= timeoutMs) {
      out.timedOut = true;
      return out;
    }
    Sleep(kPollMs);
  }
}

std::string windowText(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!send(hwnd, WM_GETTEXTLENGTH, 0, 0, &length)) return std::string();
  std::wstring buf(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!send(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&buf[0]), &got))
    return std::string();
  buf.resize(got <= length ? got : length);
  return narrow(buf);
}

std::string className(HWND hwnd) {
  wchar_t buf[256];
  int n = GetClassNameW(hwnd, buf, 256);
  return narrow(std::wstring(buf, n > 0 ? n : 0));
}

HWND control(HWND dlg, int id) { return GetDlgItem(dlg, id); }

std::string controlText(HWND dlg, int id) {
  HWND ctrl = control(dlg, id);
  return ctrl ? windowText(ctrl) : std::string();
}

std::vector<ControlInfo> controls(HWND dlg) {
  std::vector<HWND> children;
  EnumChildWindows(dlg, collectChild, reinterpret_cast<LPARAM>(&children));
  std::vector<ControlInfo> out;
  for (HWND c : children) {
    ControlInfo info;
    info.hwnd = c;
    info.id = GetDlgCtrlID(c);
    info.className = className(c);
    info.text = windowText(c);
    info.style = GetWindowLongW(c, GWL_STYLE);
    info.visible = IsWindowVisible(c) != 0;
    info.enabled = IsWindowEnabled(c) != 0;
    out.push_back(info);
  }
  return out;
}

bool isMessageBox(HWND hwnd) {
  if (className(hwnd) != "#32770") return false;
  // A dialog may use the same id for a control without an id of its own (a separator line,
  // say); a message box's is the text, so a frame or a picture there is not one.
  HWND text = GetDlgItem(hwnd, kMessageBoxTextId);
  if (!text || lstrcmpiA(className(text).c_str(), "Static") != 0) return false;
  LONG type = GetWindowLongA(text, GWL_STYLE) & SS_TYPEMASK;
  return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE ||
         type == SS_LEFTNOWORDWRAP || type == SS_EDITCONTROL;
}

std::vector<std::string> listItems(HWND dlg, int id) {
  std::vector<std::string> out;
  HWND ctrl = control(dlg, id);
  if (!ctrl) return out;
  bool list = isListBox(ctrl);
  UINT countMsg = list ? LB_GETCOUNT : CB_GETCOUNT;
  UINT lenMsg = list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN;
  UINT textMsg = list ? LB_GETTEXT : CB_GETLBTEXT;
  DWORD_PTR count = 0;
  if (!send(ctrl, countMsg, 0, 0, &count)) return out;
  for (int i = 0; i < static_cast<int>(count); ++i) {
    DWORD_PTR length = 0;
    send(ctrl, lenMsg, i, 0, &length);
    if (static_cast<LONG_PTR>(length) < 0) length = 0;
    std::wstring buf(length + 1, L'\0');
    DWORD_PTR got = 0;
    send(ctrl, textMsg, i, reinterpret_cast<LPARAM>(&buf[0]), &got);
    if (static_cast<LONG_PTR>(got) < 0) got = 0;
    buf.resize(got <= length ? got : length);
    out.push_back(narrow(buf));
  }
  return out;
}

int selectedIndex(HWND dlg, int id) {
  HWND ctrl = control(dlg, id);
  if (!ctrl) return -1;
  DWORD_PTR index = static_cast<DWORD_PTR>(-1);
  send(ctrl, isListBox(ctrl) ? LB_GETCURSEL : CB_GETCURSEL, 0, 0, &index);
  return static_cast<int>(index);
}

bool selectListItem(HWND dlg, int id, int index) {
  HWND ctrl = control(dlg, id);
  if (!ctrl || !IsWindowVisible(ctrl) || !IsWindowEnabled(ctrl)) return false;
  bool list = isListBox(ctrl);
  DWORD_PTR count = 0;
  if (!send(ctrl, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0, &count)) return false;
  if (index < 0 || index >= static_cast<int>(count)) return false;
  DWORD_PTR r = 0;
  if (!send(ctrl, list ? LB_SETCURSEL : CB_SETCURSEL, index, 0, &r)) return false;
  // Setting the selection by message sends no notification; a user's pick does.
  WORD code = list ? LBN_SELCHANGE : CBN_SELCHANGE;
  return postHandled(dlg, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(ctrl));
}

bool selectListText(HWND dlg, int id, const std::string &text) {
  std::vector<std::string> items = listItems(dlg, id);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return selectListItem(dlg, id, static_cast<int>(i));
  return false;
}

bool click(HWND dlg, int id) {
  HWND ctrl = control(dlg, id);
  if (!ctrl || !IsWindowVisible(ctrl) || !IsWindowEnabled(ctrl)) return false;
  return postHandled(ctrl, BM_CLICK, 0, 0);
}

bool isChecked(HWND dlg, int id) {
  HWND ctrl = control(dlg, id);
  DWORD_PTR state = 0;
  return ctrl && send(ctrl, BM_GETCHECK, 0, 0, &state) && state == BST_CHECKED;
}

bool setChecked(HWND dlg, int id, bool checked) {
  if (isChecked(dlg, id) == checked) return control(dlg, id) != nullptr;
  return click(dlg, id) && isChecked(dlg, id) == checked;
}

bool isEnabled(HWND dlg, int id) {
  HWND ctrl = control(dlg, id);
  return ctrl && IsWindowEnabled(ctrl);
}

bool isVisible(HWND dlg, int id) {
  HWND ctrl = control(dlg, id);
  return ctrl && IsWindowVisible(ctrl);
}

bool close(HWND hwnd) {
  return IsWindow(hwnd) && postHandled(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool pressEscape(HWND dlg) { return pressKey(dlg, VK_ESCAPE); }
bool pressEnter(HWND dlg) { return pressKey(dlg, VK_RETURN); }

bool screenshot(HWND hwnd, const std::string &bmpPath) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return false;
  int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  // Bring it to the front so that the screen shows it and not what covers it.
  SetForegroundWindow(hwnd);
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;  // bottom-up, as a .bmp file stores it
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (dib && bits) {
    HGDIOBJ old = SelectObject(mem, dib);
    ok = BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
    GdiFlush();
    SelectObject(mem, old);
  }
  FILE *f = ok ? fopen(bmpPath.c_str(), "wb") : nullptr;
  if (f) {
    unsigned stride = (static_cast<unsigned>(width) * 3 + 3) & ~3u;
    unsigned imageSize = stride * static_cast<unsigned>(height);
    fputc('B', f);
    fputc('M', f);
    writeLe(f, 14 + 40 + imageSize, 4);
    writeLe(f, 0, 4);
    writeLe(f, 14 + 40, 4);
    bi.bmiHeader.biSizeImage = imageSize;
    fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
    fwrite(bits, 1, imageSize, f);
    ok = fclose(f) == 0;
  } else {
    ok = false;
  }
  if (dib) DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

MessageBoxInfo readMessageBox(HWND hwnd) {
  MessageBoxInfo info;
  info.caption = windowText(hwnd);
  info.text = controlText(hwnd, kMessageBoxTextId);
  for (const ControlInfo &c : controls(hwnd)) {
    if (!c.visible) continue;
    if (lstrcmpiA(c.className.c_str(), "Button") == 0) {
      info.buttons.push_back(c.text);
      info.buttonIds.push_back(c.id);
    } else if (lstrcmpiA(c.className.c_str(), "Static") == 0 &&
               (c.style & SS_TYPEMASK) == SS_ICON) {
      DWORD_PTR icon = 0;
      send(c.hwnd, STM_GETICON, 0, 0, &icon);
      if (icon) info.hasIcon = true;
    }
  }
  return info;
}

namespace {
const wchar_t kX11DriverKey[] = L"Software\\Wine\\X11 Driver";
const wchar_t kManaged[] = L"Managed";
}  // namespace

bool underWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

UnmanagedWindows::UnmanagedWindows() {
  if (!underWine()) return;
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kX11DriverKey, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  wchar_t buf[64];
  DWORD type = 0, size = sizeof buf;
  if (RegQueryValueExW(key, kManaged, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    had_ = true;
    old_.assign(buf, size / sizeof(wchar_t));
    while (!old_.empty() && old_.back() == L'\0') old_.pop_back();
  }
  RegSetValueExW(key, kManaged, 0, REG_SZ, reinterpret_cast<const BYTE *>(L"N"),
                 2 * sizeof(wchar_t));
  RegCloseKey(key);
  active_ = true;
}

UnmanagedWindows::~UnmanagedWindows() {
  if (!active_) return;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kX11DriverKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
    return;
  if (had_)
    RegSetValueExW(key, kManaged, 0, REG_SZ, reinterpret_cast<const BYTE *>(old_.c_str()),
                   static_cast<DWORD>((old_.size() + 1) * sizeof(wchar_t)));
  else
    RegDeleteValueW(key, kManaged);
  RegCloseKey(key);
}

std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char ch : text) {
    switch (ch) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      default: out += ch;
    }
  }
  return out + "\"";
}

}  // namespace uidriver
