/*
 * Gathers report text in one 4096-byte buffer and hands it to standard output or standard error
 * when the buffer fills or flushOutput is called. The writers go through put, which drops text
 * while discarding is on. Text still buffered at exit is lost without a last flushOutput.
 */
#include "checker/output.h"

namespace {

char g_buffer[4096];
DWORD g_used;
bool g_toError;
bool g_discard;

void put(const char *data, DWORD n) {
  if (g_discard) return;
  while (n) {
    if (g_used == sizeof g_buffer) flushOutput();
    DWORD room = sizeof g_buffer - g_used;
    DWORD take = n < room ? n : room;
    for (DWORD i = 0; i < take; ++i) g_buffer[g_used + i] = data[i];
    g_used += take;
    data += take;
    n -= take;
  }
}

}  // namespace

void useErrorOutput(bool error) {
  // What is buffered belongs to the old stream, so it goes out before the switch.
  flushOutput();
  g_toError = error;
}

void discardOutput(bool discard) {
  flushOutput();
  g_discard = discard;
}

void flushOutput() {
  HANDLE out = GetStdHandle(g_toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD done = 0;
  DWORD at = 0;
  // A report nobody reads (no handle, a closed pipe) is dropped, not retried.
  while (out && out != INVALID_HANDLE_VALUE && at < g_used) {
    if (!WriteFile(out, g_buffer + at, g_used - at, &done, nullptr) || done == 0) break;
    at += done;
  }
  g_used = 0;
}

void writeText(const char *text) {
  DWORD n = 0;
  while (text[n]) ++n;
  put(text, n);
}

void writeQuoted(const char *text) {
  put("\"", 1);
  writeText(text);
  put("\"", 1);
}

void writeNumber(unsigned long long value) {
  char digits[24];
  int n = 0;
  // Tests after the first pass, so 0 still gives one digit.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  put(text, static_cast<DWORD>(n));
}

void writeSigned(LONG value) {
  if (value < 0) {
    put("-", 1);
    // Widened before negating: 2147483648, the opposite of the lowest LONG, does not fit a LONG.
    writeNumber(static_cast<unsigned long long>(-static_cast<long long>(value)));
  } else {
    writeNumber(static_cast<unsigned long long>(value));
  }
}

void endLine() { put("\n", 1); }
