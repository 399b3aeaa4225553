// A: the installer's engine. Loads the stand-in libraries from a HotSync folder as start-up
// does, then times one install and one uninstall of a product for the HotSync user Alice,
// destination card slot 1, both optional components chosen. The plan (see plan.h) is used
// only to check, outside the timed runs, that the install queued every copy it should and the
// uninstall withdrew them all, so that A and B are known to do the same work.
//
// With --profile it also prints where the time went, and checks that the engine's reads of
// Setup.ini, its library calls and its own file calls are exactly the plan's (I, i; U, u, E,
// R lines), which the floors replay.
//
// Usage: bench_engine [--profile] <HotSync folder> <Setup.ini> <plan file>
// Prints: A install_ms=<ms> uninstall_ms=<ms>   (and with --profile, where the time went)
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "bench/plan.h"
#include "bench/profile.h"
#include "engine/rerun.h"
#include "engine/run.h"
#include "hotsync/hotsync.h"
#include "startup/startup.h"

namespace {

const char kUserName[] = "Alice";

double elapsedMs(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

bool exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Counts the plan's queued copies that are present.
int queuedCopies(const Plan &plan, int *expected) {
  int present = 0;
  *expected = 0;
  for (int i = 0; i < plan.count; ++i) {
    if (plan.steps[i].op != 'C') continue;
    ++*expected;
    present += exists(plan.steps[i].target);
  }
  return present;
}

// Counts the folders the uninstall is to remove that are still there.
int foldersLeft(const Plan &plan) {
  int left = 0;
  for (int i = 0; i < plan.count; ++i) left += plan.steps[i].op == 'R' && exists(plan.steps[i].path);
  return left;
}

}  // namespace

int main(int argc, char **argv) {
  bool profile = argc > 1 && strcmp(argv[1], "--profile") == 0;
  if (profile) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    fprintf(stderr, "usage: bench_engine [--profile] <HotSync folder> <Setup.ini> <plan>\n");
    return 2;
  }
  const char *hotsyncFolder = argv[1];
  const char *configPath = argv[2];
  Plan plan;
  if (!loadPlan(argv[3], &plan)) return 2;
  // The floor with the reads (B') reads the file the plan names: it must be this one.
  if (!plan.configPath || lstrcmpiA(plan.configPath, configPath) != 0) {
    fprintf(stderr, "the plan was made for %s, not %s\n",
            plan.configPath ? plan.configPath : "no Setup.ini", configPath);
    return 2;
  }

  // As start-up: both libraries by full path from HotSync Manager's folder, every operation
  // bound before the run.
  HMODULE instAide = loadHotSyncLibrary(hotsyncFolder, hotsyncFileName(kInstAide));
  HMODULE userData = loadHotSyncLibrary(hotsyncFolder, hotsyncFileName(kUserData));
  if (!instAide || !userData || !hotsyncBindLibrary(kInstAide, nullptr) ||
      !hotsyncBindLibrary(kUserData, nullptr)) {
    fprintf(stderr, "cannot load the stand-in libraries from %s\n", hotsyncFolder);
    return 2;
  }

  // The stand-ins log every call unless their state file says otherwise; the real libraries
  // keep no such log, so the benchmark runs with it off.
  char stateFile[MAX_PATH];
  char logEnabled[16];
  snprintf(stateFile, sizeof stateFile, "%s\\HotSync.ini", hotsyncFolder);
  GetPrivateProfileStringA("Log", "Enabled", "1", logEnabled, sizeof logEnabled, stateFile);
  if (strcmp(logEnabled, "0") != 0) {
    fprintf(stderr, "the stand-ins' call log is on: set [Log] Enabled=0 in %s\n", stateFile);
    return 2;
  }

  // The choices the options dialog would hand over for Alice and card slot 1.
  DWORD userId = 0;
  DWORD slotList[kSlotListSize] = {};
  DWORD capacity = kSlotListSize;
  if (instAideUserId(kUserName, &userId) != 0 || userDataSlotList(userId, slotList, &capacity)) {
    fprintf(stderr, "the stand-ins do not know the user %s\n", kUserName);
    return 2;
  }
  DWORD slotRef = slotList[kSlotCard1];

  int expected = 0;
  if (queuedCopies(plan, &expected) != 0) {
    fprintf(stderr, "the queue folders are not empty\n");
    return 2;
  }

  if (profile) {
    profileHookImports(GetModuleHandleA(nullptr), kProfileEngine);
    profileHookImports(instAide, kProfileInstAide);
    profileHookImports(userData, kProfileUserData);
    if (!profileWrapOperations()) {
      fprintf(stderr, "cannot wrap the library operations\n");
      return 2;
    }
  }

  LARGE_INTEGER frequency, t0, t1, t2, t3;
  QueryPerformanceFrequency(&frequency);

  bool readsMatch = true;
  profileReset();
  if (profile) profileExpectCalls(&plan, 'I');
  forgetLastRunNames();
  QueryPerformanceCounter(&t0);
  ResultCode installed = runInstallationFrom(configPath, 1, userId, slotRef, 0, 1, 1);
  QueryPerformanceCounter(&t1);
  if (profile) {
    profilePrint(stdout, "install", elapsedMs(t0, t1, frequency));
    readsMatch = profileCallsMatched(stdout) && readsMatch;
  }
  int present = queuedCopies(plan, &expected);

  profileReset();
  if (profile) profileExpectCalls(&plan, 'U');
  forgetLastRunNames();
  QueryPerformanceCounter(&t2);
  ResultCode removed = runInstallationFrom(configPath, 0, userId, slotRef, 0, 1, 1);
  QueryPerformanceCounter(&t3);
  if (profile) {
    profilePrint(stdout, "uninstall", elapsedMs(t2, t3, frequency));
    readsMatch = profileCallsMatched(stdout) && readsMatch;
  }
  int left = queuedCopies(plan, &expected);
  int folders = foldersLeft(plan);

  printf("A install_ms=%.3f uninstall_ms=%.3f\n", elapsedMs(t0, t1, frequency),
         elapsedMs(t2, t3, frequency));
  bool ok = true;
  if (installed != kInstallDone || removed != kUninstallDone) {
    fprintf(stderr, "A: install gave %ld, uninstall %ld (%s)\n", (long)installed, (long)removed,
            problemName);
    ok = false;
  }
  if (present != expected || left != 0 || folders != 0) {
    fprintf(stderr,
            "A: %d of %d copies queued by the install; %d copies and %d folders left after the "
            "uninstall\n",
            present, expected, left, folders);
    ok = false;
  }
  if (profile) {
    // Once more with the libraries and the engine's file calls doing nothing: the engine's own
    // work, without the profile's wrapping of every call.
    char userFolder[MAX_PATH] = "";
    DWORD folderSize = sizeof userFolder;
    instAideUserFolder(kUserName, userFolder, &folderSize);
    profileExpectCalls(nullptr, 0);
    profileEngineAlone(kUserName, userFolder, slotList, capacity);
    for (int mode = 1; mode >= 0; --mode) {
      profileReset();
      LARGE_INTEGER a, b;
      forgetLastRunNames();
      QueryPerformanceCounter(&a);
      ResultCode code = runInstallationFrom(configPath, mode, userId, slotRef, 0, 1, 1);
      QueryPerformanceCounter(&b);
      profilePrintAlone(stdout, mode ? "install" : "uninstall", elapsedMs(a, b, frequency),
                        expected);
      if (code != (mode ? kInstallDone : kUninstallDone)) {
        fprintf(stderr, "A: the engine alone gave %ld\n", (long)code);
        ok = false;
      }
    }
  }
  if (!readsMatch) {
    fprintf(stderr, "A: the engine's calls are not the plan's\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
