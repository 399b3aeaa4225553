// Bounded text building for the stand-in libraries. A text that would not fit marks the
// buffer as failed and leaves what was there; nothing is ever written past the end.
#pragma once

#include <stddef.h>

struct TextBuf {
  char *data;
  size_t size;  // terminator included
  size_t len;
  bool ok;
};

void textStart(TextBuf *buf, char *data, size_t size);
void textPut(TextBuf *buf, const char *text);
void textPutN(TextBuf *buf, const char *text, size_t count);
void textPutChar(TextBuf *buf, char c);
// Unsigned decimal, and lower-case hexadecimal with a 0x prefix.
void textPutDecimal(TextBuf *buf, unsigned long value);
void textPutSigned(TextBuf *buf, long value);
void textPutHex(TextBuf *buf, unsigned long value);

size_t textLen(const char *text);
// Copies text into dst; false (and dst empty) when it does not fit.
bool textCopy(char *dst, size_t size, const char *text);
