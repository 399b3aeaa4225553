// UserData.dll stand-in: HotSync Manager's library of users and their handhelds' slots,
// exported by ordinal only.
#include <windows.h>

#include "standins/calllog.h"
#include "standins/queue.h"
#include "standins/state.h"
#include "standins/textbuf.h"

extern "C" {

// Follows the pattern shared by the exports here: record the arguments, ask takeFault whether this
// call is to misbehave, then either write the fault's outputs or give the normal answer, and
// return through callFinish so that the record is closed with the result. A null pointer is
// skipped in the normal answer, and the call still succeeds.
LONG WINAPI UserDataVersion(DWORD *major, DWORD *minor) {
  CallRecord call;
  callStart(&call, kOpUserDataVersion);
  callNumberPtr(&call, major);
  callNumberPtr(&call, minor);
  LONG result;
  if (takeFault(kOpUserDataVersion, &result)) {
    faultWriteNumber(kOpUserDataVersion, 0, major);
    faultWriteNumber(kOpUserDataVersion, 1, minor);
  } else {
    StandinState *state = standinState();
    if (major) *major = state->userDataMajor;
    if (minor) *minor = state->userDataMinor;
    result = kOk;
  }
  return callFinish(&call, result);
}

LONG WINAPI UserDataUserCount(void) {
  CallRecord call;
  callStart(&call, kOpUserDataUserCount);
  LONG result;
  // The answer is userCount, a field apart from users, which bounds the index in UserDataUserId. A
  // change to one does not carry over to the other.
  if (!takeFault(kOpUserDataUserCount, &result)) result = standinState()->userCount;
  return callFinish(&call, result);
}

LONG WINAPI UserDataUserId(int index, DWORD *userId) {
  CallRecord call;
  callStart(&call, kOpUserDataUserId);
  callNumber(&call, static_cast<DWORD>(index));
  callNumberPtr(&call, userId);
  LONG result;
  if (takeFault(kOpUserDataUserId, &result)) {
    faultWriteNumber(kOpUserDataUserId, 0, userId);
  } else {
    StandinState *state = standinState();
    // The index is signed and zero-based, so both ends are checked: with 2 users, 0 and 1 answer,
    // while -1 and 2 give kUnknown and leave *userId as it was.
    if (index < 0 || index >= state->users || !userId) {
      result = kUnknown;
    } else {
      *userId = state->user[index].id;
      result = kOk;
    }
  }
  return callFinish(&call, result);
}

// Succeeds with the name's length, so an empty name answers 0.
LONG WINAPI UserDataUserName(DWORD userId, char *name, DWORD *size) {
  CallRecord call;
  callStart(&call, kOpUserDataUserName);
  callNumber(&call, userId);
  callBuffer(&call, name);
  callNumberPtr(&call, size);
  LONG result;
  if (takeFault(kOpUserDataUserName, &result)) {
    // The second argument numbers the outputs and not the parameters: name is output 0 and size is
    // output 1, though userId comes before them.
    faultWriteText(kOpUserDataUserName, 0, name, size);
    faultWriteNumber(kOpUserDataUserName, 1, size);
  } else {
    const StandinUser *user = findUserById(userId);
    if (!user || !name || !size) {
      result = kUnknown;
    } else if (textLen(user->name) >= *size) {
      // A name as long as *size is refused because the terminator needs a place too: "Alice" fails
      // with 5 and passes with 6. The needed length is not written back.
      result = kBufferTooSmall;
    } else {
      textCopy(name, *size, user->name);
      result = static_cast<LONG>(textLen(user->name));
    }
  }
  return callFinish(&call, result);
}

LONG WINAPI UserDataSlotCount(DWORD userId, DWORD *count) {
  CallRecord call;
  callStart(&call, kOpUserDataSlotCount);
  callNumber(&call, userId);
  callNumberPtr(&call, count);
  LONG result;
  if (takeFault(kOpUserDataSlotCount, &result)) {
    faultWriteNumber(kOpUserDataSlotCount, 0, count);
  } else {
    // As with the users, slotCount is kept apart from slotEntries, the number of entries
    // UserDataSlotList hands out.
    const StandinUser *user = findUserById(userId);
    if (!user || !count) {
      result = kUnknown;
    } else {
      *count = user->slotCount;
      result = kOk;
    }
  }
  return callFinish(&call, result);
}

LONG WINAPI UserDataSlotList(DWORD userId, DWORD *slotList, DWORD *capacity) {
  CallRecord call;
  callStart(&call, kOpUserDataSlotList);
  callNumber(&call, userId);
  callList(&call, slotList);
  callNumberPtr(&call, capacity);
  LONG result;
  if (takeFault(kOpUserDataSlotList, &result)) {
    faultWriteList(kOpUserDataSlotList, 0, slotList, capacity);
    faultWriteNumber(kOpUserDataSlotList, 1, capacity);
  } else {
    const StandinUser *user = findUserById(userId);
    // A null list is accepted when the capacity is 0; nothing is copied then and the call
    // succeeds.
    if (!user || !capacity || (!slotList && *capacity > 0)) {
      result = kUnknown;
    } else {
      DWORD n = static_cast<DWORD>(user->slotEntries);
      // A short list is filled as far as it goes and still answers kOk: 3 entries with a capacity
      // of 2 copy two and set *capacity to 2.
      if (n > *capacity) n = *capacity;
      for (DWORD i = 0; i < n; ++i) slotList[i] = user->slots[i];
      *capacity = n;
      result = kOk;
    }
  }
  return callFinish(&call, result);
}

}  // extern "C"
