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
// From now on the engine's GetPrivateProfileStringA calls are compared, one by one, with the
// plan's reads of the given kind ('I' install, 'U' uninstall): file, section, key, default and
// size. The floor with the reads (B') replays those lines, so they must be the engine's reads.
void profileExpectReads(const Plan *plan, char op);
// True when every read so far matched and the plan lists none that was not made; otherwise
// prints the first difference.
bool profileReadsMatched(FILE *out);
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
