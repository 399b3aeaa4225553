// The simulated HotSync Manager: users, library versions, fault injection and the call log
// switch, read once per process from HotSync.ini in the library's own folder.
#pragma once

#include <windows.h>

const int kMaxUsers = 32;
const int kMaxSlots = 32;
// Names and folders may be longer than any caller's buffer, so that a caller's handling of a
// name that does not fit can be tried.
const size_t kStateTextSize = 1024;

// The operations of both libraries; each library module answers only its own.
enum StandinOp {
  kOpInstAideVersion,      // InstAide #312
  kOpInstAideUserId,       // InstAide #311
  kOpInstAideUserFolder,   // InstAide #300
  kOpInstAideQueueMain,    // InstAide #103
  kOpInstAideQueueSlot,    // InstAide #118
  kOpInstAideQueueVfs,     // InstAide #123
  kOpInstAideWithdrawSlot, // InstAide #119
  kOpInstAideWithdrawMain, // InstAide #106
  kOpUserDataVersion,      // UserData #156
  kOpUserDataUserCount,    // UserData #101
  kOpUserDataUserId,       // UserData #102
  kOpUserDataUserName,     // UserData #103
  kOpUserDataSlotCount,    // UserData #150
  kOpUserDataSlotList,     // UserData #151
  kOpCount
};

const char *opLibrary(StandinOp op);  // "InstAide" or "UserData"
int opOrdinal(StandinOp op);

struct StandinUser {
  char name[kStateTextSize];
  DWORD id;
  // Absolute, without a trailing separator; empty when it cannot be formed.
  char folder[kStateTextSize];
  DWORD slots[kMaxSlots];
  int slotEntries;
  DWORD slotCount;  // what #150 reports
};

// What a faulted call writes to one of its outputs (its pointer and buffer arguments, counted
// from 0 in argument order). A fault normally writes none, which is every output untouched.
const int kMaxFaultOutputs = 2;
enum FaultOutputKind {
  kOutputUntouched,
  kOutputNumbers,  // one number, or a list of them for the slot list
  kOutputText,     // a text and its terminator
  kOutputBytes,    // a text without its terminator
  kOutputFill,     // the whole buffer, no terminator
};

struct FaultOutput {
  FaultOutputKind kind;
  DWORD numbers[kMaxSlots];
  int count;  // entries in numbers
  char text[kStateTextSize];
};

struct StandinFault {
  bool active;
  LONG result;
  DWORD onCall;  // 1-based; 0 for every call
  FaultOutput output[kMaxFaultOutputs];
};

struct StandinState {
  char folder[MAX_PATH];  // the HotSync folder: where the library lies; empty if unknown
  DWORD instAideMajor, instAideMinor;
  DWORD userDataMajor, userDataMinor;
  LONG userCount;  // as the state file gives it; #101 reports it unchanged
  int users;       // entries in user[]: userCount clamped to 0..kMaxUsers
  StandinUser user[kMaxUsers];
  StandinFault fault[kOpCount];
  DWORD calls[kOpCount];
  bool logEnabled;
};

// The state of this process, read at the first use.
StandinState *standinState();

// Counts the call and tells whether it is to fail with an injected result.
bool takeFault(StandinOp op, LONG *result);

// After takeFault said yes: the outputs that op's fault writes. Each writes nothing when the
// fault leaves that output untouched, gives it a value of another kind, or the pointer is null.
// A number output takes the first number.
void faultWriteNumber(StandinOp op, int output, DWORD *target);
// A text is written with its terminator as far as the size on entry allows (cut, it has none),
// bytes the same way without a terminator; a fill puts 'x' into every byte of that size.
void faultWriteText(StandinOp op, int output, char *buffer, const DWORD *size);
// The numbers from entry 0 on, at most the capacity on entry.
void faultWriteList(StandinOp op, int output, DWORD *list, const DWORD *capacity);

const StandinUser *findUserById(DWORD id);
const StandinUser *findUserByName(const char *name);
