// The call log: one line per call, appended to calls.log in the HotSync folder. The file is
// opened, appended to and closed for every call, so that a crash loses nothing and the log
// can be read while the process runs.
#pragma once

#include <windows.h>

#include "standins/state.h"

const int kMaxCallArgs = 6;

enum CallArgKind { kArgNumber, kArgText, kArgNumberPtr, kArgBuffer, kArgList };

struct CallArg {
  CallArgKind kind;
  DWORD number;      // kArgNumber; for kArgNumberPtr the value on entry
  const char *text;  // kArgText
  bool isNull;       // pointer arguments
};

struct CallRecord {
  StandinOp op;
  int count;
  CallArg arg[kMaxCallArgs];
};

void callStart(CallRecord *call, StandinOp op);
void callNumber(CallRecord *call, DWORD value);
void callText(CallRecord *call, const char *text);
void callNumberPtr(CallRecord *call, const DWORD *value);
void callBuffer(CallRecord *call, const void *buffer);
void callList(CallRecord *call, const DWORD *list);

// Appends the line for the call and its result (unless the log is switched off) and returns
// the result.
LONG callFinish(const CallRecord *call, LONG result);
