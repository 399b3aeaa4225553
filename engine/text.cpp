/*
 * Builds zero-terminated texts in buffers the caller supplies. Copying and appending measure first
 * and write only when text and terminator both fit. Formatting writes as it goes, through a Sink
 * whose ok flag stays false after the first character without room.
 */
#include "engine/text.h"

#include <stdarg.h>

size_t textLength(const char *text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

bool terminatedWithin(const char *text, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (text[i] == '\0') return true;
  return false;
}

bool copyText(char *dst, size_t size, const char *src) {
  if (size == 0) return false;
  size_t n = textLength(src);
  if (n >= size) {
    dst[0] = '\0';
    return false;
  }
  for (size_t i = 0; i <= n; ++i) dst[i] = src[i];
  return true;
}

bool appendText(char *dst, size_t size, const char *src) {
  size_t have = textLength(dst);
  size_t add = textLength(src);
  if (have + add >= size) return false;
  for (size_t i = 0; i <= add; ++i) dst[have + i] = src[i];
  return true;
}

namespace {

struct Sink {
  char *dst;
  size_t size;
  size_t len;
  bool ok;
  void put(char c) {
    // One byte stays free for formatText's terminator: with size 4, the fourth character fails at
    // len 3.
    if (len + 1 >= size) {
      ok = false;
      return;
    }
    dst[len++] = c;
  }
  void puts(const char *s) {
    while (ok && *s) put(*s++);
  }
};

void putUnsigned(Sink &sink, unsigned value, unsigned base) {
  char digits[12];
  int n = 0;
  // Digits come out lowest first, so they are put in reverse; testing after the step makes 0 print
  // "0".
  do {
    unsigned d = value % base;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value);
  while (n > 0 && sink.ok) sink.put(digits[--n]);
}

}  // namespace

bool formatText(char *dst, size_t size, const char *format, ...) {
  if (size == 0) return false;
  Sink sink = {dst, size, 0, true};
  va_list args;
  va_start(args, format);
  for (const char *p = format; *p && sink.ok; ++p) {
    if (*p != '%') {
      sink.put(*p);
      continue;
    }
    switch (*++p) {
      case 's': {
        const char *s = va_arg(args, const char *);
        if (s) sink.puts(s);
        break;
      }
      case 'd': {
        int v = va_arg(args, int);
        if (v < 0) {
          sink.put('-');
          // Negated as unsigned, because -v would overflow for the lowest int.
          putUnsigned(sink, 0u - static_cast<unsigned>(v), 10);
        } else {
          putUnsigned(sink, static_cast<unsigned>(v), 10);
        }
        break;
      }
      case 'u': putUnsigned(sink, va_arg(args, unsigned), 10); break;
      case 'x': putUnsigned(sink, va_arg(args, unsigned), 16); break;
      case '%': sink.put('%'); break;
      default: sink.ok = false; break;  // an unknown conversion is a programming error
    }
    // A format ending in a lone "%" leaves p on the terminator; the loop's ++p would step past it.
    if (!*p) break;
  }
  va_end(args);
  dst[sink.ok ? sink.len : 0] = '\0';
  return sink.ok;
}
