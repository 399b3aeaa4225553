// InstAide.dll stand-in: HotSync Manager's install library, exported by ordinal only.
#include <windows.h>

#include "standins/calllog.h"
#include "standins/queue.h"
#include "standins/state.h"
#include "standins/textbuf.h"

namespace {

// Gives null both for an unknown user and for a slot without a queue, so callers cannot tell the
// two apart. queue may be used only when the result is not null.
const StandinUser *slotUser(DWORD userId, DWORD slotRef, char *queue, size_t size) {
  const StandinUser *user = findUserById(userId);
  if (!user || !slotQueueFolder(user, slotRef, queue, size)) return nullptr;
  return user;
}

}  // namespace

extern "C" {

// Sets the order the other operations follow: record the arguments, ask takeFault whether a
// prepared fault replaces the work, then return through callFinish. takeFault supplies result when
// it returns true; otherwise the branch below must set it on every path.
LONG WINAPI InstAideVersion(DWORD *major, DWORD *minor) {
  CallRecord call;
  callStart(&call, kOpInstAideVersion);
  callNumberPtr(&call, major);
  callNumberPtr(&call, minor);
  LONG result;
  if (takeFault(kOpInstAideVersion, &result)) {
    // The second argument counts outputs, not parameters: major is 0 and minor is 1, while
    // InstAideUserId uses 0 for its second parameter.
    faultWriteNumber(kOpInstAideVersion, 0, major);
    faultWriteNumber(kOpInstAideVersion, 1, minor);
  } else {
    StandinState *state = standinState();
    // A null output is skipped and the call still succeeds, unlike in InstAideUserId, where a null
    // userId gives kUnknown.
    if (major) *major = state->instAideMajor;
    if (minor) *minor = state->instAideMinor;
    result = kOk;
  }
  return callFinish(&call, result);
}

LONG WINAPI InstAideUserId(const char *userName, DWORD *userId) {
  CallRecord call;
  callStart(&call, kOpInstAideUserId);
  callText(&call, userName);
  callNumberPtr(&call, userId);
  LONG result;
  if (takeFault(kOpInstAideUserId, &result)) {
    faultWriteNumber(kOpInstAideUserId, 0, userId);
  } else {
    const StandinUser *user = findUserByName(userName);
    if (user && userId) {
      *userId = user->id;
      result = kOk;
    } else {
      result = kUnknown;
    }
  }
  return callFinish(&call, result);
}

LONG WINAPI InstAideUserFolder(const char *userName, char *folder, DWORD *size) {
  CallRecord call;
  callStart(&call, kOpInstAideUserFolder);
  callText(&call, userName);
  callBuffer(&call, folder);
  callNumberPtr(&call, size);
  LONG result;
  // A fault here sets only the result; folder and *size stay as the caller left them.
  if (!takeFault(kOpInstAideUserFolder, &result)) {
    const StandinUser *user = findUserByName(userName);
    // The pointers are tested here because the next condition reads *size. A user without a folder
    // gets the same answer as an unknown one.
    if (!user || !user->folder[0] || !folder || !size) {
      result = kUnknown;
    } else if (textLen(user->folder) >= *size) {
      // *size must count the terminator: a folder path of 11 characters needs 12, and 11 ends
      // here. The needed length is not reported, since *size is never changed.
      result = kBufferTooSmall;
    } else {
      textCopy(folder, *size, user->folder);
      result = kOk;
    }
  }
  return callFinish(&call, result);
}

LONG WINAPI InstAideQueueMain(const char *userName, const char *sourcePath) {
  CallRecord call;
  callStart(&call, kOpInstAideQueueMain);
  callText(&call, userName);
  callText(&call, sourcePath);
  LONG result;
  if (!takeFault(kOpInstAideQueueMain, &result)) {
    const StandinUser *user = findUserByName(userName);
    char queue[MAX_PATH];
    // An unknown user and a queue path that cannot be formed get different answers here, whereas
    // InstAideQueueSlot answers kNoQueue to both.
    if (!user) result = kNoQueue;
    else if (!mainQueueFolder(user, queue, sizeof queue)) result = kCopyFailed;
    else result = queueCopy(queue, nullptr, sourcePath);
  }
  return callFinish(&call, result);
}

LONG WINAPI InstAideQueueSlot(DWORD userId, DWORD slotRef, const char *sourcePath) {
  CallRecord call;
  callStart(&call, kOpInstAideQueueSlot);
  callNumber(&call, userId);
  callNumber(&call, slotRef);
  callText(&call, sourcePath);
  LONG result;
  if (!takeFault(kOpInstAideQueueSlot, &result)) {
    char queue[MAX_PATH];
    // The null destFolder puts the copy directly into the slot's queue folder.
    if (!slotUser(userId, slotRef, queue, sizeof queue)) result = kNoQueue;
    else result = queueCopy(queue, nullptr, sourcePath);
  }
  return callFinish(&call, result);
}

LONG WINAPI InstAideQueueVfs(DWORD userId, DWORD slotRef, const char *sourcePath,
                             const char *destFolder, DWORD code) {
  CallRecord call;
  callStart(&call, kOpInstAideQueueVfs);
  callNumber(&call, userId);
  callNumber(&call, slotRef);
  callText(&call, sourcePath);
  callText(&call, destFolder);
  callNumber(&call, code);
  LONG result;
  if (!takeFault(kOpInstAideQueueVfs, &result)) {
    char queue[MAX_PATH];
    // A missing queue is not answered at once but passed to queueCallCheck, which gets it together
    // with code and destFolder and picks the answer. destFolder must pass that check before
    // queueCopy makes it part of a path.
    bool known = slotUser(userId, slotRef, queue, sizeof queue) != nullptr;
    result = queueCallCheck(known, true, code, destFolder);
    if (result == kOk) result = queueCopy(queue, destFolder, sourcePath);
  }
  return callFinish(&call, result);
}

// Looks only in the queue folder itself, so a copy that InstAideQueueVfs placed in a destination
// folder is not found. A copy that is there but cannot be deleted gives kCopyFailed.
LONG WINAPI InstAideWithdrawSlot(DWORD userId, DWORD slotRef, const char *fileName) {
  CallRecord call;
  callStart(&call, kOpInstAideWithdrawSlot);
  callNumber(&call, userId);
  callNumber(&call, slotRef);
  callText(&call, fileName);
  LONG result;
  if (!takeFault(kOpInstAideWithdrawSlot, &result)) {
    char queue[MAX_PATH];
    if (!slotUser(userId, slotRef, queue, sizeof queue)) result = kNoQueue;
    else result = queueWithdraw(queue, fileName);
  }
  return callFinish(&call, result);
}

LONG WINAPI InstAideWithdrawMain(const char *userName, const char *fileName) {
  CallRecord call;
  callStart(&call, kOpInstAideWithdrawMain);
  callText(&call, userName);
  callText(&call, fileName);
  LONG result;
  if (!takeFault(kOpInstAideWithdrawMain, &result)) {
    const StandinUser *user = findUserByName(userName);
    char queue[MAX_PATH];
    // A queue path that cannot be formed counts as nothing queued here, where InstAideQueueMain
    // reports a failed copy.
    if (!user) result = kNoQueue;
    else if (!mainQueueFolder(user, queue, sizeof queue)) result = kNotQueued;
    else result = queueWithdraw(queue, fileName);
  }
  return callFinish(&call, result);
}

}  // extern "C"
