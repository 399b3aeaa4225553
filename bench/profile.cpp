/*
 * Puts wrappers between the engine and what it calls, to time the calls and to compare them with
 * the plan. Library operations are wrapped through the table given to hotsyncUseFakes, system
 * calls by overwriting import slots; a wrapper does its comparison first, then starts a Timed and
 * calls the real function. The counters, the real function pointers and the position in the plan
 * are globals without locks. Hooks and wrappers go in before a run; profileExpectCalls and
 * profileCallsMatched enclose a compared phase, and profileReset separates the counts of one phase
 * from the next. In the engine-alone mode canned answers replace the library wrappers.
 */
#include "bench/profile.h"

#include <stdarg.h>
#include <string.h>

#include "hotsync/hotsync.h"

namespace {

// Ticks per second, the divisor in ms(). profileWrapOperations and profileHookImports both set it,
// so one of them has to run before anything is printed.
LARGE_INTEGER frequency;

struct Counter {
  // calls and ticks include the failed calls; failed and failedTicks are the part of them that
  // failed.
  long calls;
  LONGLONG ticks;
  long failed;  // calls that reported failure (a missing file, a folder already there)
  LONGLONG failedTicks;
};

// System calls, per calling module.
enum Api {
  // These values index kApiNames, apiCounts and realApi, so a new call needs its name at the same
  // place in kApiNames and a case in Hooks::wrapper.
  kGetPrivateProfileStringA,
  kGetPrivateProfileIntA,
  kCopyFileA,
  kCreateDirectoryA,
  kDeleteFileA,
  kRemoveDirectoryA,
  kCreateFileA,
  kWriteFile,
  kReadFile,
  kGetFileAttributesA,
  kApiCount
};
// Not only for printing: profileHookImports compares these strings with the import names, so they
// must be spelled exactly as the system exports them.
const char *const kApiNames[kApiCount] = {
    "GetPrivateProfileStringA", "GetPrivateProfileIntA", "CopyFileA", "CreateDirectoryA",
    "DeleteFileA",              "RemoveDirectoryA",      "CreateFileA", "WriteFile",
    "ReadFile",                 "GetFileAttributesA"};
const char *const kModuleNames[3] = {"engine", "InstAide.dll", "UserData.dll"};
// The first index is a ProfileModule value, the same as the template argument of Hooks.
Counter apiCounts[3][kApiCount];
// One pointer per system call, shared by the wrappers of all three modules.
void *realApi[kApiCount];

// Library operations.
enum Op {
  kOpIA312, kOpIA311, kOpIA300, kOpIA103, kOpIA118, kOpIA123, kOpIA119, kOpIA106,
  kOpUD156, kOpUD101, kOpUD102, kOpUD103, kOpUD150, kOpUD151, kOpCount
};
const char *const kOpNames[kOpCount] = {
    "InstAide #312", "InstAide #311", "InstAide #300", "InstAide #103 (queue main)",
    "InstAide #118 (queue slot)", "InstAide #123 (queue VFS)", "InstAide #119 (withdraw slot)",
    "InstAide #106 (withdraw main)", "UserData #156", "UserData #101", "UserData #102",
    "UserData #103 (user name)", "UserData #150", "UserData #151 (SlotList)"};
Counter opCounts[kOpCount];
// The library functions themselves, bound by ordinal in profileWrapOperations; the w wrappers call
// through it.
HotSyncOps real;

// The calls the engine is expected to make, and how far it got: in the install its reads (I)
// and library calls (i); in the uninstall its reads (U), library calls (u), own deletions (E)
// and folder removals (R), in the plan's order.
const Plan *expectedPlan;
char expectedRead;   // I or U
char expectedCalls;  // i or u
// Counts in all the plan's steps, including those that the phase skips.
int expectedNext;    // the index of the next step to look at
long callsChecked;
// Empty as long as nothing has differed.
char callDifference[1200];
// A look at the file is the engine's own after a deletion that failed for another reason
// than a missing file, and only then.
bool lookAllowed;

void differ(const char *format, const char *a, const char *b) {
  // Only the first difference is kept, because one missing or extra call shifts all the
  // comparisons after it. The format must take two strings, so a caller with one passes an empty
  // second.
  if (!callDifference[0]) snprintf(callDifference, sizeof callDifference, format, a, b);
}

bool expected(char op) {
  // D and C steps, and X and x steps, match no phase and are passed over: the comparison does not
  // expect the engine to make them itself.
  return op == expectedRead || op == expectedCalls ||
         (expectedRead == 'U' && (op == 'E' || op == 'R'));
}

// Gives count when no step of the phase is left.
int nextExpected(int from) {
  while (from < expectedPlan->count && !expected(expectedPlan->steps[from].op)) ++from;
  return from;
}

// One call the engine made: op the plan's letter for it, made its fields as the plan writes
// them.
void checkCall(char op, const char *made) {
  if (!expectedPlan) return;
  ++callsChecked;
  // Any checked call ends the permission to look at a file; deleteFileA grants it again after its
  // own check.
  lookAllowed = false;
  // With the steps D, I, C, i in the install, the first call is compared with step 1 and sets
  // expectedNext to 2; the second skips C and is compared with step 3.
  int i = nextExpected(expectedNext);
  char line[1100];
  snprintf(line, sizeof line, "%c %s", op, made);
  if (i >= expectedPlan->count) {
    differ("a call the plan does not list: %s%s", line, "");
    return;
  }
  // The step is used up even when it differs, so the next call is compared with the next step.
  expectedNext = i + 1;
  const PlanStep &s = expectedPlan->steps[i];
  char listed[1100];
  // Written two characters in, which leaves room for the letter and the space that line also
  // begins with. A step too long for the buffer is shown as its letter alone.
  if (!planStepText(s, listed + 2, sizeof listed - 2)) listed[2] = '\0';
  listed[0] = s.op;
  listed[1] = ' ';
  if (strcmp(line, listed) != 0) differ("call made: %s; the plan lists: %s", line, listed);
}

// A call the engine must not make at all while it is checked.
void checkNever(const char *api, const char *path) {
  if (expectedPlan) differ("an engine call the plan does not list: %s %s", api, path ? path : "");
}

void checkRead(LPCSTR section, LPCSTR key, LPCSTR defaultText, DWORD size, LPCSTR path) {
  if (!expectedPlan) return;
  char made[600];
  snprintf(made, sizeof made, "%s\t%s\t%s\t%lu", section ? section : "(null)",
           key ? key : "(null)", defaultText ? defaultText : "(null)", (unsigned long)size);
  checkCall(expectedRead, made);
  // The file is no field of a plan line, so it is compared here, ignoring case as Windows does
  // with paths.
  if (!path || lstrcmpiA(path, expectedPlan->configPath) != 0) {
    differ("a read from %s, not from %s", path ? path : "(null)", expectedPlan->configPath);
  }
}

// A library call, its fields formatted as the plan writes them (an output buffer by its size).
void checkOp(const char *format, ...) {
  if (!expectedPlan) return;
  char made[1000];
  va_list args;
  va_start(args, format);
  vsnprintf(made, sizeof made, format, args);
  va_end(args);
  checkCall(expectedCalls, made);
}

const char *orNull(const char *text) { return text ? text : "(null)"; }
// The calls that use this take a size that they may overwrite, so a wrapper has to format it
// before it makes the call.
DWORD sizeOf(const DWORD *size) { return size ? *size : 0; }

LONGLONG now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

// Times from its construction to the end of its scope. In a return statement the value is computed
// before the destructor runs, so the call is inside the measured time, while a check made before
// the construction is not.
struct Timed {
  Counter *c;
  LONGLONG start;
  bool failed = false;
  explicit Timed(Counter *counter) : c(counter), start(now()) {}
  ~Timed() {
    LONGLONG spent = now() - start;
    c->ticks += spent;
    ++c->calls;
    if (failed) {
      c->failedTicks += spent;
      ++c->failed;
    }
  }
};

// Runs the call, noting a result that means failure.
template <typename R>
R note(Timed *t, R result, R failure) {
  // The real call has already run as the argument for result. Both values must have the same type
  // for R to be deduced, hence the casts of the failure values in the callers.
  t->failed = result == failure;
  return result;
}

// The engine alone: its file calls return at once, untimed.
bool engineAlone;

// One set of system-call wrappers per calling module.
template <int M>
struct Hooks {
  // The patched import slots lead straight here, so each signature and calling convention must be
  // exactly that of the system function. M is fixed at compile time, which gives each module
  // functions with addresses of their own; that is how a call is known to come from the engine or
  // from a library.
  static DWORD WINAPI getPrivateProfileStringA(LPCSTR a, LPCSTR b, LPCSTR c, LPSTR d, DWORD e,
                                               LPCSTR f) {
    // Only the engine's calls are compared; those of the libraries are counted and timed.
    if (M == kProfileEngine) checkRead(a, b, c, e, f);
    Timed t(&apiCounts[M][kGetPrivateProfileStringA]);
    return ((DWORD(WINAPI *)(LPCSTR, LPCSTR, LPCSTR, LPSTR, DWORD, LPCSTR))
                realApi[kGetPrivateProfileStringA])(a, b, c, d, e, f);
  }
  static UINT WINAPI getPrivateProfileIntA(LPCSTR a, LPCSTR b, INT c, LPCSTR d) {
    Timed t(&apiCounts[M][kGetPrivateProfileIntA]);
    return ((UINT(WINAPI *)(LPCSTR, LPCSTR, INT, LPCSTR))realApi[kGetPrivateProfileIntA])(a, b,
                                                                                         c, d);
  }
  static BOOL WINAPI copyFileA(LPCSTR a, LPCSTR b, BOOL c) {
    if (M == kProfileEngine) checkNever("CopyFileA", a);
    Timed t(&apiCounts[M][kCopyFileA]);
    typedef BOOL(WINAPI * Fn)(LPCSTR, LPCSTR, BOOL);
    return note(&t, ((Fn)realApi[kCopyFileA])(a, b, c), (BOOL)FALSE);
  }
  static BOOL WINAPI createDirectoryA(LPCSTR a, LPSECURITY_ATTRIBUTES b) {
    if (M == kProfileEngine) checkNever("CreateDirectoryA", a);
    Timed t(&apiCounts[M][kCreateDirectoryA]);
    typedef BOOL(WINAPI * Fn)(LPCSTR, LPSECURITY_ATTRIBUTES);
    return note(&t, ((Fn)realApi[kCreateDirectoryA])(a, b), (BOOL)FALSE);
  }
  static BOOL WINAPI deleteFileA(LPCSTR a) {
    // Returns before the comparison and the timing, so in this mode the deletion leaves no trace
    // in the counts and its step is not used up.
    if (M == kProfileEngine && engineAlone) return TRUE;
    if (M == kProfileEngine) checkCall('E', orNull(a));
    BOOL done;
    {
      // The inner block ends the timing before the error is examined.
      Timed t(&apiCounts[M][kDeleteFileA]);
      done = note(&t, ((BOOL(WINAPI *)(LPCSTR))realApi[kDeleteFileA])(a), (BOOL)FALSE);
    }
    if (M == kProfileEngine && !done) {
      DWORD error = GetLastError();
      // An access-denied error permits a look at the file; a missing file or folder does not.
      lookAllowed = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
      // The caller may ask for the error of its deletion, so it is put back after the work done
      // here.
      SetLastError(error);
    }
    return done;
  }
  static BOOL WINAPI removeDirectoryA(LPCSTR a) {
    if (M == kProfileEngine && engineAlone) return TRUE;
    if (M == kProfileEngine) checkCall('R', orNull(a));
    Timed t(&apiCounts[M][kRemoveDirectoryA]);
    return note(&t, ((BOOL(WINAPI *)(LPCSTR))realApi[kRemoveDirectoryA])(a), (BOOL)FALSE);
  }
  static HANDLE WINAPI createFileA(LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e,
                                   DWORD f, HANDLE g) {
    if (M == kProfileEngine) checkNever("CreateFileA", a);
    Timed t(&apiCounts[M][kCreateFileA]);
    // A failed CreateFileA gives INVALID_HANDLE_VALUE, not null.
    return note(&t, ((HANDLE(WINAPI *)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                              HANDLE))realApi[kCreateFileA])(a, b, c, d, e, f, g), INVALID_HANDLE_VALUE);
  }
  static BOOL WINAPI writeFile(HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) {
    Timed t(&apiCounts[M][kWriteFile]);
    return ((BOOL(WINAPI *)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED))realApi[kWriteFile])(
        a, b, c, d, e);
  }
  static BOOL WINAPI readFile(HANDLE a, LPVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) {
    Timed t(&apiCounts[M][kReadFile]);
    return ((BOOL(WINAPI *)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED))realApi[kReadFile])(
        a, b, c, d, e);
  }
  static DWORD WINAPI getFileAttributesA(LPCSTR a) {
    // The permission is not used up by a look; it lasts until the next checked call or failed
    // deletion.
    if (M == kProfileEngine && !lookAllowed) checkNever("GetFileAttributesA", a);
    Timed t(&apiCounts[M][kGetFileAttributesA]);
    typedef DWORD(WINAPI * Fn)(LPCSTR);
    return note(&t, ((Fn)realApi[kGetFileAttributesA])(a), (DWORD)INVALID_FILE_ATTRIBUTES);
  }
  // Gives the address to write into an import slot for one Api value, or null for a value outside
  // the list.
  static void *wrapper(int api) {
    switch (api) {
      case kGetPrivateProfileStringA: return (void *)&getPrivateProfileStringA;
      case kGetPrivateProfileIntA: return (void *)&getPrivateProfileIntA;
      case kCopyFileA: return (void *)&copyFileA;
      case kCreateDirectoryA: return (void *)&createDirectoryA;
      case kDeleteFileA: return (void *)&deleteFileA;
      case kRemoveDirectoryA: return (void *)&removeDirectoryA;
      case kCreateFileA: return (void *)&createFileA;
      case kWriteFile: return (void *)&writeFile;
      case kReadFile: return (void *)&readFile;
      case kGetFileAttributesA: return (void *)&getFileAttributesA;
    }
    return nullptr;
  }
};

void *wrapperFor(ProfileModule module, int api) {
  // A template argument must be a constant, so the module is turned into one here.
  switch (module) {
    case kProfileEngine: return Hooks<0>::wrapper(api);
    case kProfileInstAide: return Hooks<1>::wrapper(api);
    case kProfileUserData: return Hooks<2>::wrapper(api);
  }
  return nullptr;
}

// Declares t in the enclosing function and returns, so it can stand only once and last in a
// wrapper, after the check. Results are not passed to note, so the failed count of an operation
// stays 0.
#define TIMED_OP(op, call) \
  Timed t(&opCounts[op]);  \
  return call

// Checked by its bare name. loadPlan refuses an i or u line without an argument, so this call
// matches no step it loads and is reported when made during a comparison; the other wrappers that
// pass only a name behave the same.
LONG WINAPI wIA312(DWORD *a, DWORD *b) { checkOp("IA312"); TIMED_OP(kOpIA312, real.instAideVersion(a, b)); }
LONG WINAPI wIA311(const char *a, DWORD *b) { checkOp("IA311"); TIMED_OP(kOpIA311, real.instAideUserId(a, b)); }
LONG WINAPI wIA300(const char *a, char *b, DWORD *c) {
  checkOp("IA300\t%s\t%lu", orNull(a), (unsigned long)sizeOf(c));
  TIMED_OP(kOpIA300, real.instAideUserFolder(a, b, c));
}
LONG WINAPI wIA103(const char *a, const char *b) {
  checkOp("IA103\t%s\t%s", orNull(a), orNull(b));
  TIMED_OP(kOpIA103, real.instAideQueueMain(a, b));
}
LONG WINAPI wIA118(DWORD a, DWORD b, const char *c) {
  checkOp("IA118\t%lu\t%lu\t%s", (unsigned long)a, (unsigned long)b, orNull(c));
  TIMED_OP(kOpIA118, real.instAideQueueSlot(a, b, c));
}
LONG WINAPI wIA123(DWORD a, DWORD b, const char *c, const char *d, DWORD e) {
  checkOp("IA123\t%lu\t%lu\t%s\t%s\t%lu", (unsigned long)a, (unsigned long)b, orNull(c),
          orNull(d), (unsigned long)e);
  TIMED_OP(kOpIA123, real.instAideQueueVfs(a, b, c, d, e));
}
LONG WINAPI wIA119(DWORD a, DWORD b, const char *c) {
  checkOp("IA119\t%lu\t%lu\t%s", (unsigned long)a, (unsigned long)b, orNull(c));
  TIMED_OP(kOpIA119, real.instAideWithdrawSlot(a, b, c));
}
LONG WINAPI wIA106(const char *a, const char *b) {
  checkOp("IA106\t%s\t%s", orNull(a), orNull(b));
  TIMED_OP(kOpIA106, real.instAideWithdrawMain(a, b));
}
LONG WINAPI wUD156(DWORD *a, DWORD *b) { checkOp("UD156"); TIMED_OP(kOpUD156, real.userDataVersion(a, b)); }
LONG WINAPI wUD101() { checkOp("UD101"); TIMED_OP(kOpUD101, real.userDataUserCount()); }
LONG WINAPI wUD102(int a, DWORD *b) { checkOp("UD102"); TIMED_OP(kOpUD102, real.userDataUserId(a, b)); }
LONG WINAPI wUD103(DWORD a, char *b, DWORD *c) {
  checkOp("UD103\t%lu\t%lu", (unsigned long)a, (unsigned long)sizeOf(c));
  TIMED_OP(kOpUD103, real.userDataUserName(a, b, c));
}
LONG WINAPI wUD150(DWORD a, DWORD *b) { checkOp("UD150"); TIMED_OP(kOpUD150, real.userDataSlotCount(a, b)); }
LONG WINAPI wUD151(DWORD a, DWORD *b, DWORD *c) {
  checkOp("UD151\t%lu\t%lu", (unsigned long)a, (unsigned long)sizeOf(c));
  TIMED_OP(kOpUD151, real.userDataSlotList(a, b, c));
}

// The answers of the engine alone's operations.
char aloneUserName[256];
char aloneUserFolder[260];
// The 16 entries are the bound that profileEngineAlone cuts the given list to.
DWORD aloneSlots[16];
DWORD aloneSlotCount;

// On entry size is the room, on return the length needed with the terminator. For "abc" a room of
// 4 is filled; a room of 3 leaves the buffer untouched, and size becomes 4 in both cases.
void copyOut(char *to, DWORD *size, const char *from) {
  DWORD n = (DWORD)strlen(from);
  if (n + 1 <= *size) memcpy(to, from, n + 1);
  *size = n + 1;
}

// Stands in for the version call of both libraries.
LONG WINAPI aVersion(DWORD *a, DWORD *b) {
  *a = 5;
  *b = 2;
  return 0;
}
LONG WINAPI aUserId(const char *, DWORD *b) {
  *b = 1;
  return 0;
}
LONG WINAPI aUserFolder(const char *, char *b, DWORD *c) {
  copyOut(b, c, aloneUserFolder);
  return 0;
}
LONG WINAPI aQueueMain(const char *, const char *) { return 0; }
LONG WINAPI aQueueSlot(DWORD, DWORD, const char *) { return 0; }
LONG WINAPI aQueueVfs(DWORD, DWORD, const char *, const char *, DWORD) { return 0; }
LONG WINAPI aWithdrawSlot(DWORD, DWORD, const char *) { return 0; }
LONG WINAPI aWithdrawMain(const char *, const char *) { return 0; }
// One user, whose id is 1 in aUserId and aUserIdAt alike; the three answers have to agree.
LONG WINAPI aUserCount() { return 1; }
LONG WINAPI aUserIdAt(int, DWORD *b) {
  *b = 1;
  return 0;
}
LONG WINAPI aUserName(DWORD, char *b, DWORD *c) {
  copyOut(b, c, aloneUserName);
  return (LONG)strlen(aloneUserName) + 1;  // a count above 0: the name was had
}
LONG WINAPI aSlotCount(DWORD, DWORD *b) {
  *b = aloneSlotCount;
  return 0;
}
LONG WINAPI aSlotList(DWORD, DWORD *b, DWORD *c) {
  // On entry the room in entries, on return the entries copied: with 3 slots, a room of 16 gives 3
  // and a room of 2 gives 2.
  DWORD n = aloneSlotCount < *c ? aloneSlotCount : *c;
  memcpy(b, aloneSlots, n * sizeof(DWORD));
  *c = n;
  return 0;
}

template <typename T>
bool bind(HMODULE module, int ordinal, T *slot) {
  *slot = (T)(void *)GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  return *slot != nullptr;
}

// At 10,000,000 ticks a second, 25,000 ticks are 2.5 ms.
double ms(LONGLONG ticks) { return (double)ticks * 1000.0 / (double)frequency.QuadPart; }

}  // namespace

bool profileWrapOperations() {
  QueryPerformanceFrequency(&frequency);
  // GetModuleHandleA finds only a module that is already loaded and loads none itself, so the
  // result is false when either library is missing.
  HMODULE ia = GetModuleHandleA(hotsyncFileName(kInstAide));
  HMODULE ud = GetModuleHandleA(hotsyncFileName(kUserData));
  if (!ia || !ud) return false;
  // Stops at the first ordinal that is not found. The table is then left as it was, since the
  // wrappers need every pointer in real.
  bool ok = bind(ia, 312, &real.instAideVersion) && bind(ia, 311, &real.instAideUserId) &&
            bind(ia, 300, &real.instAideUserFolder) && bind(ia, 103, &real.instAideQueueMain) &&
            bind(ia, 118, &real.instAideQueueSlot) && bind(ia, 123, &real.instAideQueueVfs) &&
            bind(ia, 119, &real.instAideWithdrawSlot) &&
            bind(ia, 106, &real.instAideWithdrawMain) && bind(ud, 156, &real.userDataVersion) &&
            bind(ud, 101, &real.userDataUserCount) && bind(ud, 102, &real.userDataUserId) &&
            bind(ud, 103, &real.userDataUserName) && bind(ud, 150, &real.userDataSlotCount) &&
            bind(ud, 151, &real.userDataSlotList);
  if (!ok) return false;
  // Filled by position, so the order must be that of the members of HotSyncOps.
  HotSyncOps wrapped = {wIA312, wIA311, wIA300, wIA103, wIA118, wIA123, wIA119,
                        wIA106, wUD156, wUD101, wUD102, wUD103, wUD150, wUD151};
  hotsyncUseFakes(wrapped);
  return true;
}

// Walks the import table of a loaded module: one descriptor for each library it imports from, each
// with a list of names and a parallel list of slots that hold the addresses the loader found.
void profileHookImports(HMODULE target, ProfileModule module) {
  QueryPerformanceFrequency(&frequency);
  BYTE *base = (BYTE *)target;
  IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
  IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return;
  for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress);
       d->Name; ++d) {
    // The loader writes addresses over the FirstThunk list, so without the separate list of names
    // the slots cannot be told apart.
    if (!d->OriginalFirstThunk) continue;
    IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk);
    IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries no name to compare, so it stays unpatched.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const char *name = (const char *)((IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData))
                             ->Name;
      for (int api = 0; api < kApiCount; ++api) {
        if (strcmp(name, kApiNames[api]) != 0) continue;
        // Has to happen before the slot is overwritten. Keeping the first address also means that
        // patching the same module again does not store a wrapper as the real function, which
        // would then call itself.
        if (!realApi[api]) realApi[api] = (void *)slots->u1.Function;
        DWORD old;
        // Import slots can lie in read-only memory, so the page is opened for the write and then
        // given its old protection back.
        VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
        slots->u1.Function = (DWORD_PTR)wrapperFor(module, api);
        VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
      }
    }
  }
}

void profileExpectCalls(const Plan *plan, char phase) {
  // Only the pointer is kept, so the plan must outlive the comparison. The position and the
  // earlier difference are cleared, which starts each phase at the first step.
  expectedPlan = plan;
  expectedRead = phase;
  expectedCalls = phase == 'I' ? 'i' : 'u';
  expectedNext = 0;
  callsChecked = 0;
  lookAllowed = false;
  callDifference[0] = '\0';
}

bool profileCallsMatched(FILE *out) {
  if (!expectedPlan) return true;
  // Steps of the phase that are left over mean calls that were not made. An earlier difference
  // still takes precedence, because differ keeps the first.
  if (nextExpected(expectedNext) < expectedPlan->count) {
    const PlanStep &s = expectedPlan->steps[nextExpected(expectedNext)];
    char listed[1100];
    if (!planStepText(s, listed, sizeof listed)) listed[0] = '\0';
    char op[2] = {s.op, '\0'};
    differ("the plan lists a call that was not made: %s %s", op, listed);
  }
  // A second call therefore returns true without comparing anything, until profileExpectCalls is
  // called again.
  expectedPlan = nullptr;  // what the benchmark checks afterwards is no call of the engine's
  if (callDifference[0]) {
    fprintf(out, "  calls DIFFER from the plan's (%c, %c%s lines): %s\n", expectedRead,
            expectedCalls, expectedRead == 'U' ? ", E, R" : "", callDifference);
    return false;
  }
  fprintf(out, "  reads, library calls and own file calls: %ld, exactly the plan's %c, %c%s "
          "lines\n", callsChecked, expectedRead, expectedCalls,
          expectedRead == 'U' ? ", E, R" : "");
  return true;
}

void profileEngineAlone(const char *userName, const char *userFolder, const DWORD *slotList,
                        DWORD slotCount) {
  // Names longer than 255 characters and folders longer than 259 are cut to fit.
  snprintf(aloneUserName, sizeof aloneUserName, "%s", userName);
  snprintf(aloneUserFolder, sizeof aloneUserFolder, "%s", userFolder);
  aloneSlotCount = slotCount < 16 ? slotCount : 16;
  memcpy(aloneSlots, slotList, aloneSlotCount * sizeof(DWORD));
  HotSyncOps alone = {aVersion,   aUserId,       aUserFolder,  aQueueMain, aQueueSlot,
                      aQueueVfs,  aWithdrawSlot, aWithdrawMain, aVersion,  aUserCount,
                      aUserIdAt,  aUserName,     aSlotCount,   aSlotList};
  // Replaces the timing wrappers too, so operations are no longer counted or compared. Reads still
  // are, so a comparison with a plan that also lists library calls would fall out of step in this
  // mode.
  hotsyncUseFakes(alone);
  engineAlone = true;
}

void profilePrintAlone(FILE *out, const char *phase, double totalMs, int files) {
  const Counter &reads = apiCounts[kProfileEngine][kGetPrivateProfileStringA];
  // Only the reads are subtracted, since the other calls return at once and untimed. With 12 ms in
  // all, 2 ms of reads and 500 files, the rest is 10 ms, or 20 us a file; with no files the last
  // figure is 0.
  double rest = totalMs - ms(reads.ticks);
  fprintf(out, "engine alone, %s: %.3f ms; reads of Setup.ini %ld calls %.3f ms; its own work "
          "%.3f ms, %.2f us a file\n", phase, totalMs, reads.calls, ms(reads.ticks), rest,
          files ? rest * 1000.0 / files : 0.0);
}

// Leaves the comparison with the plan and the installed hooks as they are.
void profileReset() {
  memset(apiCounts, 0, sizeof apiCounts);
  memset(opCounts, 0, sizeof opCounts);
}

void profilePrint(FILE *out, const char *phase, double totalMs) {
  fprintf(out, "profile %s: %.3f ms in all\n", phase, totalMs);
  double inOps = 0;
  for (int op = 0; op < kOpCount; ++op) {
    if (!opCounts[op].calls) continue;
    inOps += ms(opCounts[op].ticks);
    fprintf(out, "  %-32s %7ld calls %10.3f ms\n", kOpNames[op], opCounts[op].calls,
            ms(opCounts[op].ticks));
  }
  // The rows of the two libraries show where the time of the operations went; they are not added
  // to any sum below.
  for (int m = 0; m < 3; ++m) {
    for (int api = 0; api < kApiCount; ++api) {
      const Counter &c = apiCounts[m][api];
      if (!c.calls) continue;
      fprintf(out, "    %-12s %-26s %7ld calls %10.3f ms", kModuleNames[m], kApiNames[api],
              c.calls, ms(c.ticks));
      if (c.failed) fprintf(out, "  (%ld failed: %.3f ms)", c.failed, ms(c.failedTicks));
      fputc('\n', out);
    }
  }
  double engineApi = 0;
  // Index 0 is the engine. The system calls of a library run inside its operations, so adding them
  // would count their time twice.
  for (int api = 0; api < kApiCount; ++api) engineApi += ms(apiCounts[0][api].ticks);
  fprintf(out, "  inside library operations %10.3f ms\n", inOps);
  fprintf(out, "  engine system calls above %10.3f ms\n", engineApi);
  // With 100 ms in all, 60 in operations and 25 in the engine's system calls, 15 ms remain. The
  // time the wrappers spend on comparisons falls into this rest as well.
  fprintf(out, "  engine's own work (rest)  %10.3f ms\n", totalMs - inOps - engineApi);
}
