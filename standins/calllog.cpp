/*
 * Collects the arguments of one call and appends them with its result as a line of text to
 * calls.log. An operation runs callStart, then one recording function per argument in parameter
 * order, then does its work and returns through callFinish. Recording comes before the work, so
 * that values behind pointers are logged as the caller passed them. The line passes through a
 * small buffer that is written out whenever it fills.
 */
#include "standins/calllog.h"

#include "standins/textbuf.h"

namespace {

// Writes a line in pieces, so that no argument text is ever cut to fit a buffer.
struct LogWriter {
  HANDLE file;
  char data[1024];
  // Writes into data of the same object, so a LogWriter must not be copied, and textStart must run
  // before the first put.
  TextBuf buf;
};

// The buffer is restarted even if the write fails, so put finds room again and its loop ends.
void flush(LogWriter *w) {
  DWORD written = 0;
  if (w->buf.len) WriteFile(w->file, w->data, static_cast<DWORD>(w->buf.len), &written, nullptr);
  textStart(&w->buf, w->data, sizeof w->data);
}

void put(LogWriter *w, const char *text, size_t count) {
  while (count > 0) {
    // One byte is held back for the terminator, so an empty buffer takes 1023. A text of 2000
    // bytes put into it goes in as 1023, then a flush, then 977.
    size_t room = w->buf.size - 1 - w->buf.len;
    if (room == 0) {
      flush(w);
      continue;
    }
    size_t n = count < room ? count : room;
    textPutN(&w->buf, text, n);
    text += n;
    count -= n;
  }
}

void put(LogWriter *w, const char *text) { put(w, text, textLen(text)); }

// Numbers are short: format them apart, then hand them on.
void putNumber(LogWriter *w, DWORD value, bool isSigned) {
  char text[32];
  TextBuf buf;
  textStart(&buf, text, sizeof text);
  // The bits 0xFFFFFFFF read -1 as a result and 4294967295 as an argument; the hexadecimal form
  // follows in both cases.
  if (isSigned) textPutSigned(&buf, static_cast<LONG>(value));
  else textPutDecimal(&buf, value);
  textPutChar(&buf, ' ');
  textPutHex(&buf, value);
  put(w, text);
}

// Null is tested before the kind, so a null text is never measured.
void putArg(LogWriter *w, const CallArg &arg) {
  if (arg.isNull) {
    put(w, "null");
    return;
  }
  switch (arg.kind) {
    case kArgNumber:
      putNumber(w, arg.number, false);
      break;
    case kArgNumberPtr:
      put(w, "&");
      putNumber(w, arg.number, false);
      break;
    case kArgText:
      put(w, "\"");
      put(w, arg.text);
      put(w, "\"");
      break;
    case kArgBuffer:
      put(w, "buf");
      break;
    case kArgList:
      put(w, "list");
      break;
  }
}

// Every field is set here because callStart clears only the count. An argument beyond kMaxCallArgs
// gets null and is left out of the line.
CallArg *nextArg(CallRecord *call) {
  if (call->count >= kMaxCallArgs) return nullptr;
  CallArg *arg = &call->arg[call->count++];
  arg->kind = kArgNumber;
  arg->number = 0;
  arg->text = nullptr;
  arg->isNull = false;
  return arg;
}

}  // namespace

void callStart(CallRecord *call, StandinOp op) {
  call->op = op;
  call->count = 0;
}

void callNumber(CallRecord *call, DWORD value) {
  if (CallArg *arg = nextArg(call)) arg->number = value;
}

void callText(CallRecord *call, const char *text) {
  if (CallArg *arg = nextArg(call)) {
    arg->kind = kArgText;
    // Only the pointer is kept, so the text must stay valid until callFinish.
    arg->text = text;
    arg->isNull = text == nullptr;
  }
}

void callNumberPtr(CallRecord *call, const DWORD *value) {
  if (CallArg *arg = nextArg(call)) {
    arg->kind = kArgNumberPtr;
    arg->isNull = value == nullptr;
    if (value) arg->number = *value;
  }
}

void callBuffer(CallRecord *call, const void *buffer) {
  if (CallArg *arg = nextArg(call)) {
    arg->kind = kArgBuffer;
    arg->isNull = buffer == nullptr;
  }
}

void callList(CallRecord *call, const DWORD *list) {
  if (CallArg *arg = nextArg(call)) {
    arg->kind = kArgList;
    arg->isNull = list == nullptr;
  }
}

LONG callFinish(const CallRecord *call, LONG result) {
  StandinState *state = standinState();
  if (!state->logEnabled || !state->folder[0]) return result;

  char path[MAX_PATH];
  TextBuf buf;
  textStart(&buf, path, sizeof path);
  textPut(&buf, state->folder);
  textPut(&buf, "\\calls.log");
  if (!buf.ok) return result;

  // The file calls below change the last error; the program under test must see the one its
  // operation left.
  DWORD lastError = GetLastError();
  LogWriter w;
  w.file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (w.file != INVALID_HANDLE_VALUE) {
    char ordinal[16];
    TextBuf ob;
    textStart(&ob, ordinal, sizeof ordinal);
    textPutDecimal(&ob, static_cast<unsigned long>(opOrdinal(call->op)));

    textStart(&w.buf, w.data, sizeof w.data);
    put(&w, opLibrary(call->op));
    put(&w, " #");
    put(&w, ordinal);
    put(&w, " (");
    for (int i = 0; i < call->count; ++i) {
      if (i) put(&w, ", ");
      putArg(&w, call->arg[i]);
    }
    put(&w, ") = ");
    putNumber(&w, static_cast<DWORD>(result), true);
    put(&w, "\r\n");
    flush(&w);
    CloseHandle(w.file);
  }
  SetLastError(lastError);
  return result;
}
