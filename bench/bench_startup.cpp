// The start-up benchmark: Setup.exe from its launch until its options dialog is shown and then
// cancelled, against the floor program (floor_dialog.exe: process start and one dialog from a
// template) and any other programs named, all driven the same way, in turn.
//
// A launch is timed from CreateProcessA to the end of the process. The dialog counts as shown
// when the program first waits for input (WaitForInputIdle: a modal dialog's loop waits only
// once the dialog is up and painted) and its dialog is a visible window; then its Cancel button
// is clicked (BM_CLICK, posted, as the UI driver clicks) and the process's end is awaited. The
// driver blocks in those waits: it takes no time from the program it times, on the one CPU
// that both share.
//
// Usage: bench_startup <rounds> <label>=<program> ...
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

struct Launch {
  double shownMs;
  double totalMs;
  bool late;  // the dialog was not yet visible when the program first went idle
};

// One launch, shown and cancelled. False, with a message, when the program did not show the
// dialog it should or did not end.
bool launchOnce(const char *exe, Launch *out) {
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
  } else if (!dialog || (!GetDlgItem(dialog, kUserListId) && !GetDlgItem(dialog, kFloorTextId))) {
    char caption[128] = "";
    if (dialog) GetWindowTextA(dialog, caption, sizeof caption);
    fprintf(stderr, "%s showed another window than its dialog: \"%s\"\n", exe, caption);
    ok = false;
  } else if (!PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0)) {
    fprintf(stderr, "%s: cannot click Cancel\n", exe);
    ok = false;
  }
  DWORD code = 0;
  if (ok && (WaitForSingleObject(process.hProcess, kTimeoutMs) != WAIT_OBJECT_0 ||
             !GetExitCodeProcess(process.hProcess, &code) || code != 0)) {
    fprintf(stderr, "%s did not end with 0 after Cancel\n", exe);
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
  int count = argc - 2;
  if (count < 1 || count > 8 || atoi(argv[1]) < 1) {
    fprintf(stderr, "usage: bench_startup <rounds> <label>=<program> ...\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  struct Program {
    const char *label;
    const char *exe;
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
  }

  Launch launch;
  for (int i = 0; i < count; ++i) {
    if (!launchOnce(programs[i].exe, &launch)) return 1;  // warm-up: page cache, Wine's paths
  }
  int late = 0;
  for (int r = 0; r < rounds; ++r) {
    // Rotate who goes first, so that a drift over the run favours none of them.
    for (int k = 0; k < count; ++k) {
      const Program &p = programs[(r + k) % count];
      if (!launchOnce(p.exe, &launch)) return 1;
      late += launch.late;
      printf("%s shown_ms=%.3f total_ms=%.3f\n", p.label, launch.shownMs, launch.totalMs);
      fflush(stdout);
    }
  }
  if (late) fprintf(stderr, "%d launches were idle before their dialog showed\n", late);
  return 0;
}
