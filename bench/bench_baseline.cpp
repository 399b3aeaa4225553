// B: the queue work alone. Makes the plan's folders and copies with CreateDirectoryA and
// CopyFileA, then its deletions and folder removals with DeleteFileA and RemoveDirectoryA,
// and nothing else: the floor that the installer's own cost is measured against.
//
// With --attempts it also makes the uninstall's deletions that find nothing (the plan's x
// lines): the floor for an uninstall that, as the installer's must, withdraws every file from
// every queue.
//
// Usage: bench_baseline [--attempts] <plan file>
// Prints: B install_ms=<ms> uninstall_ms=<ms>    (B+ with --attempts)
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "bench/plan.h"

namespace {

double elapsedMs(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

}  // namespace

int main(int argc, char **argv) {
  bool attempts = argc > 1 && strcmp(argv[1], "--attempts") == 0;
  if (attempts) {
    --argc;
    ++argv;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: bench_baseline [--attempts] <plan file>\n");
    return 2;
  }
  Plan plan;
  if (!loadPlan(argv[1], &plan)) return 2;

  LARGE_INTEGER frequency, t0, t1, t2, t3;
  QueryPerformanceFrequency(&frequency);
  int failures = 0;

  QueryPerformanceCounter(&t0);
  for (int i = 0; i < plan.count; ++i) {
    const PlanStep &s = plan.steps[i];
    if (s.op == 'D') {
      if (!CreateDirectoryA(s.path, nullptr)) ++failures;
    } else if (s.op == 'C') {
      // Like the library: a copy that is already queued is not overwritten.
      if (!CopyFileA(s.path, s.target, TRUE)) ++failures;
    }
  }
  QueryPerformanceCounter(&t1);

  QueryPerformanceCounter(&t2);
  for (int i = 0; i < plan.count; ++i) {
    const PlanStep &s = plan.steps[i];
    if (s.op == 'X') {
      if (!DeleteFileA(s.path)) ++failures;
    } else if (s.op == 'x') {
      if (attempts && DeleteFileA(s.path)) ++failures;
    } else if (s.op == 'R') {
      RemoveDirectoryA(s.path);  // as the installer: a folder that still holds some stays
    }
  }
  QueryPerformanceCounter(&t3);

  printf("%s install_ms=%.3f uninstall_ms=%.3f\n", attempts ? "B+" : "B",
         elapsedMs(t0, t1, frequency), elapsedMs(t2, t3, frequency));
  if (failures) {
    fprintf(stderr, "B: %d operations of the plan failed\n", failures);
    return 1;
  }
  return 0;
}
