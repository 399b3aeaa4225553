// B'': the calls the installer's engine must make, and nothing else. Loads the stand-in
// libraries from a HotSync folder and binds them as start-up does, then replays the plan in
// its order: the reads of Setup.ini (I, U), every library call with the installer's arguments
// (i, u), its own deletions (E, and a look at the file where a deletion fails for another
// reason than a missing file, as the installer looks) and its folder removals (R). It makes
// no copy of its own: the libraries copy and withdraw, as they do for the engine. Against the
// engine (A), what is left is the engine's own work.
//
// Usage: bench_calls [--as LABEL] <HotSync folder> <plan file>
// Prints: B'' install_ms=<ms> uninstall_ms=<ms>    (LABEL in place of B'' with --as)
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "bench/plan.h"
#include "hotsync/hotsync.h"
#include "startup/startup.h"

namespace {

double elapsedMs(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

bool exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The outputs the calls write into; the engine's are as large (the plan gives each size).
char readBuffer[16384 + 1];
char textOutput[kPlanMaxTextOutput];
DWORD slotList[kPlanMaxSlotList];

// One prepared step: the plan's, and for a call its parsed arguments.
struct Step {
  const PlanStep *plan;
  PlanCall call;
};

// Returns false when a queue call did not queue: the run would not have done the engine's work.
bool makeCall(const PlanCall &c) {
  DWORD size;
  switch (c.kind) {
    case kCallUserDataSlotList:
      size = c.number[1];
      return userDataSlotList(c.number[0], slotList, &size) == 0;
    case kCallUserDataUserName:
      size = c.number[1];
      return userDataUserName(c.number[0], textOutput, &size) > 0;
    case kCallInstAideUserFolder:
      size = c.number[0];
      return instAideUserFolder(c.text[0], textOutput, &size) == 0;
    case kCallInstAideQueueMain:
      return instAideQueueMain(c.text[0], c.text[1]) == 0;
    case kCallInstAideQueueSlot:
      return instAideQueueSlot(c.number[0], c.number[1], c.text[0]) == 0;
    case kCallInstAideQueueVfs:
      return instAideQueueVfs(c.number[0], c.number[1], c.text[0], c.text[1], c.number[2]) == 0;
    case kCallInstAideWithdrawSlot:
      instAideWithdrawSlot(c.number[0], c.number[1], c.text[0]);  // as the engine: not looked at
      return true;
    case kCallInstAideWithdrawMain:
      instAideWithdrawMain(c.text[0], c.text[1]);
      return true;
  }
  return false;
}

// The installer's deletion: a copy that is not there says so itself; any other failure makes
// it look at the file. Its result is not the floor's affair.
void deleteAsTheEngine(const char *path) {
  if (DeleteFileA(path)) return;
  DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) GetFileAttributesA(path);
}

// One phase of the plan: its reads, its calls, and in the uninstall its deletions and removals.
int runPhase(const Step *steps, int count, char read, char calls, const char *configPath) {
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    const PlanStep &s = *steps[i].plan;
    if (s.op == read) {
      GetPrivateProfileStringA(s.path, s.target, s.defaultText, readBuffer, s.size, configPath);
    } else if (s.op == calls) {
      if (!makeCall(steps[i].call)) ++failures;
    } else if (read == 'U' && s.op == 'E') {
      deleteAsTheEngine(s.path);
    } else if (read == 'U' && s.op == 'R') {
      RemoveDirectoryA(s.path);
    }
  }
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  const char *label = "B''";
  if (argc > 2 && strcmp(argv[1], "--as") == 0) {
    label = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: bench_calls [--as LABEL] <HotSync folder> <plan>\n");
    return 2;
  }
  const char *hotsyncFolder = argv[1];
  Plan plan;
  if (!loadPlan(argv[2], &plan)) return 2;
  if (!plan.configPath) {
    fprintf(stderr, "the plan names no Setup.ini to read\n");
    return 2;
  }
  static Step steps[200000];
  if (plan.count > (int)(sizeof steps / sizeof steps[0])) {
    fprintf(stderr, "a plan of %d steps is more than this program takes\n", plan.count);
    return 2;
  }
  for (int i = 0; i < plan.count; ++i) {
    steps[i].plan = &plan.steps[i];
    const PlanStep &s = plan.steps[i];
    if ((s.op == 'i' || s.op == 'u') && !planCall(s, &steps[i].call)) return 2;
    if ((s.op == 'I' || s.op == 'U') && s.size > sizeof readBuffer) {
      fprintf(stderr, "a read into %lu characters, more than this program has\n",
              (unsigned long)s.size);
      return 2;
    }
  }

  // As start-up and the engine's benchmark: both libraries by full path, every operation
  // bound, and the same first calls before the timed runs (the libraries read their state
  // at their first call).
  HMODULE instAide = loadHotSyncLibrary(hotsyncFolder, hotsyncFileName(kInstAide));
  HMODULE userData = loadHotSyncLibrary(hotsyncFolder, hotsyncFileName(kUserData));
  if (!instAide || !userData || !hotsyncBindLibrary(kInstAide, nullptr) ||
      !hotsyncBindLibrary(kUserData, nullptr)) {
    fprintf(stderr, "cannot load the stand-in libraries from %s\n", hotsyncFolder);
    return 2;
  }
  DWORD userId = 0;
  DWORD capacity = kSlotListSize;
  DWORD list[kSlotListSize] = {};
  if (instAideUserId("Alice", &userId) != 0 || userDataSlotList(userId, list, &capacity) != 0) {
    fprintf(stderr, "the stand-ins do not know the user Alice\n");
    return 2;
  }

  LARGE_INTEGER frequency, t0, t1, t2, t3;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&t0);
  int failures = runPhase(steps, plan.count, 'I', 'i', plan.configPath);
  QueryPerformanceCounter(&t1);
  int expected = 0, present = 0;
  for (int i = 0; i < plan.count; ++i) {
    if (plan.steps[i].op != 'C') continue;
    ++expected;
    present += exists(plan.steps[i].target);
  }
  QueryPerformanceCounter(&t2);
  failures += runPhase(steps, plan.count, 'U', 'u', plan.configPath);
  QueryPerformanceCounter(&t3);
  int left = 0;
  for (int i = 0; i < plan.count; ++i) {
    const PlanStep &s = plan.steps[i];
    if ((s.op == 'C' && exists(s.target)) || (s.op == 'R' && exists(s.path))) ++left;
  }

  printf("%s install_ms=%.3f uninstall_ms=%.3f\n", label, elapsedMs(t0, t1, frequency),
         elapsedMs(t2, t3, frequency));
  if (failures || present != expected || left) {
    fprintf(stderr, "%s: %d calls failed; %d of %d copies queued; %d copies and folders left\n",
            label, failures, present, expected, left);
    return 1;
  }
  return 0;
}
