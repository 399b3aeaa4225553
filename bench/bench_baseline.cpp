// B: the queue work alone. Makes the plan's folders and copies with CreateDirectoryA and
// CopyFileA, then its deletions and folder removals with DeleteFileA and RemoveDirectoryA,
// and nothing else: the floor that the installer's own cost is measured against.
//
// With --attempts it also makes the uninstall's deletions that find nothing (the plan's x
// lines): the floor for an uninstall that, as the installer's must, withdraws every file from
// every queue.
//
// With --reads it also makes the reads of Setup.ini that the file format prescribes (the
// plan's I and U lines), each where the installer makes it, from the same file and with the
// same section, key, default and buffer size: the floor of any installer that reads this
// format through the platform's reader, one value a call.
//
// Usage: bench_baseline [--attempts] [--reads] <plan file>
// Prints: B install_ms=<ms> uninstall_ms=<ms>    (B+ with --attempts, B' with --reads,
//                                                  B+' with both)
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "bench/plan.h"

namespace {

double elapsedMs(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

// One buffer for every read, as large as the largest the installer hands over.
char readBuffer[16384 + 1];

bool readValue(const PlanStep &s, const char *configPath) {
  if (s.size > sizeof readBuffer) return false;
  GetPrivateProfileStringA(s.path, s.target, s.defaultText, readBuffer, s.size, configPath);
  // A read that finds its key missing would be a plan that does not match the product.
  return strcmp(readBuffer, "%%") != 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool attempts = false;
  bool reads = false;
  for (; argc > 1 && argv[1][0] == '-'; --argc, ++argv) {
    if (strcmp(argv[1], "--attempts") == 0) {
      attempts = true;
    } else if (strcmp(argv[1], "--reads") == 0) {
      reads = true;
    } else {
      break;
    }
  }
  if (argc != 2) {
    fprintf(stderr, "usage: bench_baseline [--attempts] [--reads] <plan file>\n");
    return 2;
  }
  Plan plan;
  if (!loadPlan(argv[1], &plan)) return 2;
  const char *configPath = plan.configPath;
  if (reads && !configPath) {
    fprintf(stderr, "the plan names no Setup.ini to read\n");
    return 2;
  }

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
    } else if (s.op == 'I' && reads) {
      if (!readValue(s, configPath)) ++failures;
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
    } else if (s.op == 'U' && reads) {
      if (!readValue(s, configPath)) ++failures;
    }
  }
  QueryPerformanceCounter(&t3);

  const char *name = attempts ? (reads ? "B+'" : "B+") : (reads ? "B'" : "B");
  printf("%s install_ms=%.3f uninstall_ms=%.3f\n", name, elapsedMs(t0, t1, frequency),
         elapsedMs(t2, t3, frequency));
  if (failures) {
    fprintf(stderr, "%s: %d operations of the plan failed\n", name, failures);
    return 1;
  }
  return 0;
}
