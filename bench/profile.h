// An in-process profile for the engine benchmark: where a run's time goes.
//
// It counts calls and time (QueryPerformanceCounter) in two layers:
// - every HotSync library operation, by wrapping the lazily bound table (hotsyncUseFakes);
// - chosen system calls, by patching the import tables of the benchmark program (where the
//   engine is linked) and of each loaded stand-in library, per calling module.
// What the run took beyond the library operations and the engine's own system calls is the
// engine's own work (composing names, walking lists).
#pragma once

#include <windows.h>

#include <stdio.h>

#include "bench/plan.h"

enum ProfileModule { kProfileEngine = 0, kProfileInstAide = 1, kProfileUserData = 2 };

// Wraps the library operations. The libraries must be loaded (by full path) already.
bool profileWrapOperations();
// Patches the module's imports of the profiled system calls, counting under module.
void profileHookImports(HMODULE target, ProfileModule module);
// From now on the engine's calls are compared, one by one and in order, with the plan's
// lines of the phase ('I' the install: I reads and i library calls; 'U' the uninstall: U
// reads, u library calls, E deletions and R folder removals): what it passes, the file of each
// read, and that it makes no other file call (a look at a file only after a deletion that
// failed for another reason than a missing file). The floors replay those lines, so they must
// be the engine's. A null plan stops the comparison.
void profileExpectCalls(const Plan *plan, char phase);
// True when every call so far matched and the plan lists none that was not made; otherwise
// prints the first difference.
bool profileCallsMatched(FILE *out);
// The engine alone: from now on every library operation does nothing but answer as the
// stand-ins would for the user (name, folder, slot list given here), and the engine's own file
// calls (DeleteFileA, RemoveDirectoryA) return at once. Its reads of Setup.ini stay real and
// counted, so that what a run then takes beyond them is the engine's own work.
void profileEngineAlone(const char *userName, const char *userFolder, const DWORD *slotList,
                        DWORD slotCount);
// Prints one phase of the engine alone: its wall time, the reads, and the rest per file.
void profilePrintAlone(FILE *out, const char *phase, double totalMs, int files);
// Forgets the counts.
void profileReset();
// Prints the counts of one phase whose total wall time was totalMs.
void profilePrint(FILE *out, const char *phase, double totalMs);
