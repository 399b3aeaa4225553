// The start-up benchmark: Setup.exe from its launch until its options dialog is shown and then
// cancelled, against the floor program (floor_dialog.exe: process start and one dialog from a
// template), the peer (an NSIS installer of the same product) and any other programs named,
// all driven the same way, in turn. With --install, each program's install instead: Install
// clicked in the first dialog, Setup.exe's result dialog closed with Done, until the process
// has ended, every launch starting from empty queue folders.
//
// A launch is timed from CreateProcessA to the end of the process. The dialog counts as shown
// when the program first waits for input (WaitForInputIdle: a modal dialog's loop waits only
// once the dialog is up and painted) and its dialog is a visible window; then its Cancel button
// is clicked (BM_CLICK, posted, as the UI driver clicks) and the process's end is awaited. The
// driver blocks in those waits: it takes no time from the program it times, on the one CPU
// that both share.
//
// In Setup.exe's install the driver waits for the process's end in steps of 1 ms, looking for
// the result dialog among the program's windows between them; that is the only polling. After each install it lists the user folder
// (outside the timing): every launch of every program must leave the same files, byte counts
// included, as the first.
//
// Usage: bench_startup [--install <user folder>] <rounds> <label>=<program>[|<code>] ...
//   <code>: the exit code after Cancel (default 0; an NSIS installer that is cancelled ends
//   with 1)
// Prints, per launch after one warm-up of each: <label> shown_ms=<ms> total_ms=<ms>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const DWORD kTimeoutMs = 20000;
// A dialog counts as the program's when it has one of these: the options dialog's user list,
// or the floor dialog's text. A message box has neither.
const int kUserListId = 1005;
const int kFloorTextId = 1001;
// An NSIS installer's window: the place its pages are shown in.
const int kNsisPageRectId = 1018;
// The result dialog: its message and header.
const int kResultMessageId = 1009;
const int kResultHeaderId = 1010;

bool firstDialog(HWND dialog) {
  return GetDlgItem(dialog, kUserListId) || GetDlgItem(dialog, kFloorTextId) ||
         GetDlgItem(dialog, kNsisPageRectId);
}

bool resultDialog(HWND dialog) {
  return GetDlgItem(dialog, kResultMessageId) && GetDlgItem(dialog, kResultHeaderId) &&
         !GetDlgItem(dialog, kNsisPageRectId);
}

double elapsedMs(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK findDialog(HWND hwnd, LPARAM param) {
  Search *search = (Search *)param;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[16];
  if (pid == search->pid && IsWindowVisible(hwnd) && GetClassNameA(hwnd, cls, sizeof cls) &&
      strcmp(cls, "#32770") == 0) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND visibleDialog(DWORD pid) {
  Search search = {pid, nullptr};
  EnumWindows(findDialog, (LPARAM)&search);
  return search.found;
}

// Removes the folder and everything in it; false when something stays.
bool removeTree(const char *folder) {
  char pattern[MAX_PATH];
  if (snprintf(pattern, sizeof pattern, "%s\\*", folder) >= (int)sizeof pattern) return false;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
      char path[MAX_PATH];
      if (snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName) >= (int)sizeof path) {
        FindClose(h);
        return false;
      }
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!removeTree(path)) {
          FindClose(h);
          return false;
        }
      } else {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path)) {
          FindClose(h);
          return false;
        }
      }
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  return RemoveDirectoryA(folder) || GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES;
}

// The user folder with its four queue folders, all empty.
bool emptyQueues(const char *userFolder) {
  static const char *const kQueues[] = {"Install", "Tapwave Install",
                                        "Tapwave Install\\Slot-Internal",
                                        "Tapwave Install\\Slot-SD", "Tapwave Install\\Slot-SD-2"};
  if (!removeTree(userFolder) || !CreateDirectoryA(userFolder, nullptr)) return false;
  for (const char *queue : kQueues) {
    char path[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", userFolder, queue);
    if (!CreateDirectoryA(path, nullptr)) return false;
  }
  return true;
}

// Every file and folder below root, one line each ("<path> <bytes>", folders with a trailing
// backslash), in the order the names sort. False when the listing does not fit.
bool listTree(const char *root, const char *relative, char *out, size_t size, size_t *used) {
  char pattern[MAX_PATH];
  snprintf(pattern, sizeof pattern, "%s%s%s\\*", root, *relative ? "\\" : "", relative);
  // Names are collected first and sorted: the order a folder lists in is the file system's.
  static char names[4096][MAX_PATH];
  int first = 0;
  static int top = 0;
  first = top;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern, &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0) continue;
      if (top == 4096) {
        FindClose(h);
        return false;
      }
      snprintf(names[top++], MAX_PATH, "%c%s",
               (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 'd' : 'f', found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  qsort(names[first], top - first, MAX_PATH,
        [](const void *a, const void *b) { return strcmp((const char *)a + 1, (const char *)b + 1); });
  bool ok = true;
  for (int i = first; i < top && ok; ++i) {
    char rel[MAX_PATH];
    snprintf(rel, sizeof rel, "%s%s%s", relative, *relative ? "\\" : "", names[i] + 1);
    char full[MAX_PATH];
    snprintf(full, sizeof full, "%s\\%s", root, rel);
    int n;
    if (names[i][0] == 'd') {
      n = snprintf(out + *used, size - *used, "%s\\\n", rel);
    } else {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (!GetFileAttributesExA(full, GetFileExInfoStandard, &data)) return false;
      n = snprintf(out + *used, size - *used, "%s %lu\n", rel, (unsigned long)data.nFileSizeLow);
    }
    if (n < 0 || (size_t)n >= size - *used) return false;
    *used += n;
    if (names[i][0] == 'd') ok = listTree(root, rel, out, size, used);
  }
  top = first;
  return ok;
}

struct Launch {
  double shownMs;
  double totalMs;
  bool late;  // the dialog was not yet visible when the program first went idle
};

// The dialog among the thread's own windows: one request for the thread's few windows, where
// EnumWindows would look at every window on the desktop, at each step of the wait.
HWND visibleThreadDialog(DWORD pid, DWORD thread) {
  Search search = {pid, nullptr};
  EnumThreadWindows(thread, findDialog, (LPARAM)&search);
  return search.found;
}

// Waits for the process's end. A program whose first dialog was the options dialog shows its
// result dialog meanwhile: it is looked for at every millisecond of the wait and closed with
// Done. Any other program is only waited for. False when the process did not end in time.
bool awaitEnd(HANDLE process, DWORD pid, DWORD thread, bool result) {
  if (!result) return WaitForSingleObject(process, kTimeoutMs) == WAIT_OBJECT_0;
  for (DWORD waited = 0; waited < kTimeoutMs; ++waited) {
    if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0) return true;
    HWND dialog = visibleThreadDialog(pid, thread);
    if (dialog && resultDialog(dialog)) {
      PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
      return WaitForSingleObject(process, kTimeoutMs) == WAIT_OBJECT_0;
    }
  }
  return false;
}

// One launch, shown and then cancelled (or, install, Install clicked and the result dialog
// closed). False, with a message, when the program did not show the dialog it should, did not
// end, or ended with another code than expected.
bool launchOnce(const char *exe, bool install, DWORD cancelCode, Launch *out) {
  char commandLine[MAX_PATH + 3];
  snprintf(commandLine, sizeof commandLine, "\"%s\"", exe);
  char folder[MAX_PATH];
  snprintf(folder, sizeof folder, "%s", exe);
  char *slash = strrchr(folder, '\\');
  if (slash) *slash = '\0';
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER frequency, t0, t1, t2;
  QueryPerformanceFrequency(&frequency);

  QueryPerformanceCounter(&t0);
  if (!CreateProcessA(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                      slash ? folder : nullptr, &startup, &process)) {
    fprintf(stderr, "cannot start %s (error %lu)\n", exe, GetLastError());
    return false;
  }
  DWORD idle = WaitForInputIdle(process.hProcess, kTimeoutMs);
  HWND dialog = visibleDialog(process.dwProcessId);
  out->late = !dialog;
  for (DWORD waited = 0; !dialog && waited < kTimeoutMs; waited += 1) {
    Sleep(1);
    dialog = visibleDialog(process.dwProcessId);
  }
  QueryPerformanceCounter(&t1);
  bool ok = true;
  if (idle != 0 && !dialog) {
    fprintf(stderr, "%s showed no dialog (WaitForInputIdle gave %lu)\n", exe, idle);
    ok = false;
  } else if (!dialog || !firstDialog(dialog)) {
    char caption[128] = "";
    if (dialog) GetWindowTextA(dialog, caption, sizeof caption);
    fprintf(stderr, "%s showed another window than its dialog: \"%s\"\n", exe, caption);
    ok = false;
  } else if (!PostMessageA(GetDlgItem(dialog, install ? IDOK : IDCANCEL), BM_CLICK, 0, 0)) {
    fprintf(stderr, "%s: cannot click %s\n", exe, install ? "Install" : "Cancel");
    ok = false;
  }
  DWORD code = 0;
  DWORD wanted = install ? 0 : cancelCode;
  bool ours = dialog && GetDlgItem(dialog, kUserListId);
  bool ended = ok && (install ? awaitEnd(process.hProcess, process.dwProcessId,
                                         process.dwThreadId, ours)
                              : WaitForSingleObject(process.hProcess, kTimeoutMs) == WAIT_OBJECT_0);
  if (ok && (!ended || !GetExitCodeProcess(process.hProcess, &code) || code != wanted)) {
    fprintf(stderr, "%s did not end with %lu after %s (%s, code %lu)\n", exe,
            (unsigned long)wanted, install ? "Install" : "Cancel", ended ? "ended" : "running",
            (unsigned long)code);
    ok = false;
  }
  QueryPerformanceCounter(&t2);
  if (!ok) {
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, kTimeoutMs);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  out->shownMs = elapsedMs(t0, t1, frequency);
  out->totalMs = elapsedMs(t0, t2, frequency);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const char *userFolder = nullptr;
  if (argc > 2 && strcmp(argv[1], "--install") == 0) {
    userFolder = argv[2];
    argc -= 2;
    argv += 2;
  }
  int count = argc - 2;
  if (count < 1 || count > 8 || atoi(argv[1]) < 1) {
    fprintf(stderr,
            "usage: bench_startup [--install <user folder>] <rounds> <label>=<program>[|<code>] "
            "...\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  struct Program {
    const char *label;
    const char *exe;
    DWORD cancelCode;
  } programs[8];
  for (int i = 0; i < count; ++i) {
    char *equals = strchr(argv[i + 2], '=');
    if (!equals) {
      fprintf(stderr, "not <label>=<program>: %s\n", argv[i + 2]);
      return 2;
    }
    *equals = '\0';
    programs[i].label = argv[i + 2];
    programs[i].exe = equals + 1;
    programs[i].cancelCode = 0;
    char *bar = strchr(equals + 1, '|');
    if (bar) {
      *bar = '\0';
      programs[i].cancelCode = strtoul(bar + 1, nullptr, 10);
    }
  }

  // What every install must leave: the first one's files.
  static char reference[1 << 20];
  static char listing[1 << 20];
  bool haveReference = false;
  Launch launch;
  int late = 0;
  // Round 0 is the warm-up of each (page cache, Wine's paths), not printed.
  for (int r = 0; r <= rounds; ++r) {
    // Rotate who goes first, so that a drift over the run favours none of them.
    for (int k = 0; k < count; ++k) {
      const Program &p = programs[(r + k) % count];
      if (userFolder && !emptyQueues(userFolder)) {
        fprintf(stderr, "cannot empty the queue folders in %s\n", userFolder);
        return 1;
      }
      if (!launchOnce(p.exe, userFolder != nullptr, p.cancelCode, &launch)) return 1;
      if (userFolder) {
        size_t used = 0;
        listing[0] = '\0';
        if (!listTree(userFolder, "", listing, sizeof listing, &used)) {
          fprintf(stderr, "cannot list %s\n", userFolder);
          return 1;
        }
        if (!haveReference) {
          memcpy(reference, listing, used + 1);
          haveReference = true;
        } else if (strcmp(reference, listing) != 0) {
          fprintf(stderr, "%s left other files than the first install:\n--- first\n%s--- %s\n%s",
                  p.exe, reference, p.label, listing);
          return 1;
        }
      }
      if (r == 0) continue;
      late += launch.late;
      printf("%s shown_ms=%.3f total_ms=%.3f\n", p.label, launch.shownMs, launch.totalMs);
      fflush(stdout);
    }
  }
  if (late) fprintf(stderr, "%d launches were idle before their dialog showed\n", late);
  return 0;
}
