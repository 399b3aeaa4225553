// The plan that gen_product.py writes: the queue work an install and an uninstall must do,
// and the reads of Setup.ini they make, one operation a line, fields separated by tabs.
//   F <Setup.ini>                the configuration file that the reads are made from
//   I <section> <key> <default> <size>
//                                install: one GetPrivateProfileStringA call, as the installer
//                                makes it (the size is the one it hands over)
//   U <section> <key> <default> <size>   the same, made by the uninstall
//   D <folder>                   install: a queue folder the copies need (parents first)
//   C <source> <queued copy>     install: one file copied into a queue
//   X <queued copy>              uninstall: one queued copy deleted
//   x <path>                     uninstall: a deletion that finds nothing, but that the
//                                uninstall makes because it withdraws from every queue
//   R <folder>                   uninstall: a folder the installer removes when empty (its
//                                own RemoveDirectoryA call)
//   i <call> <argument>...       install: one call to a HotSync library, as the installer
//                                makes it: UD151 user-id capacity, UD103 user-id size,
//                                IA118 user-id slot source, IA103 user-name source,
//                                IA123 user-id slot source destination code
//   u <call> <argument>...       uninstall: the same, also IA119 user-id slot name,
//                                IA106 user-name name, IA300 user-name size
//   E <path>                     uninstall: one of the installer's own DeleteFileA calls (a
//                                queued VFS copy, or where it could lie in another queue)
// Lines starting with # are comments. Text fields hold no tabs.
#pragma once

#include <windows.h>

const int kPlanMaxArgs = 6;

struct PlanStep {
  char op;
  const char *path;         // D, X, x, R: the path; C: the source; I, U: the section
  const char *target;       // C: the queued copy; I, U: the key; null otherwise
  const char *defaultText;  // I, U: the default; null otherwise
  DWORD size;               // I, U: the buffer size handed over; 0 otherwise
  const char *args[kPlanMaxArgs];  // i, u: the call's arguments (path is the call's name)
  int argCount;
};

struct Plan {
  char *text;  // the whole file, its lines cut in place
  PlanStep *steps;
  int count;
  const char *configPath;  // the F line's path, or null when the plan has none
};

// Reads and splits the plan; false (with a message on stderr) when it cannot.
bool loadPlan(const char *path, Plan *plan);

// One i or u line made ready to call: its numbers parsed, its texts pointing into the plan.
enum PlanCallKind {
  kCallUserDataSlotList,    // UD151 user-id capacity
  kCallUserDataUserName,    // UD103 user-id size
  kCallInstAideUserFolder,  // IA300 user-name size
  kCallInstAideQueueMain,   // IA103 user-name source
  kCallInstAideQueueSlot,   // IA118 user-id slot source
  kCallInstAideQueueVfs,    // IA123 user-id slot source destination code
  kCallInstAideWithdrawSlot,  // IA119 user-id slot name
  kCallInstAideWithdrawMain,  // IA106 user-name name
};

struct PlanCall {
  PlanCallKind kind;
  DWORD number[3];     // the numbers, in argument order
  const char *text[2];  // the texts, in argument order
};

// The largest output the calls may ask for: a name or folder buffer, and the SlotList.
const DWORD kPlanMaxTextOutput = 1024;
const DWORD kPlanMaxSlotList = 16;

// False (with a message on stderr) for an unknown call, a wrong count of arguments, a number
// that is none, or an output larger than the limits above.
bool planCall(const PlanStep &step, PlanCall *call);

// The step as one line of text without its operation letter, its fields separated by tabs:
// what a profiled run's calls are compared with. False when it does not fit.
bool planStepText(const PlanStep &step, char *out, size_t size);
