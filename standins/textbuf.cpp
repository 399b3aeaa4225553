/*
 * Builds terminated text in a caller's fixed array. Each character goes through textPutChar, which
 * holds the one bounds check. The first that does not fit clears ok and later puts then do
 * nothing, so a caller can chain puts after textStart and test ok once at the end.
 */
#include "standins/textbuf.h"

void textStart(TextBuf *buf, char *data, size_t size) {
  buf->data = data;
  buf->size = size;
  buf->len = 0;
  buf->ok = size > 0;
  if (size > 0) data[0] = '\0';
}

void textPutChar(TextBuf *buf, char c) {
  if (!buf->ok) return;
  // One place stays reserved for the terminator: with size 4, a third character goes in at len 2,
  // and a fourth is refused because 3 + 1 >= 4.
  if (buf->len + 1 >= buf->size) {
    buf->ok = false;
    return;
  }
  buf->data[buf->len++] = c;
  buf->data[buf->len] = '\0';
}

void textPutN(TextBuf *buf, const char *text, size_t count) {
  for (size_t i = 0; i < count && buf->ok; ++i) textPutChar(buf, text[i]);
}

void textPut(TextBuf *buf, const char *text) { textPutN(buf, text, textLen(text)); }

static void putInBase(TextBuf *buf, unsigned long value, unsigned base) {
  char digits[16];
  int n = 0;
  // The loop body runs before the test, so 0 still yields one digit. Digits come out lowest first
  // and are put in reverse.
  do {
    unsigned d = static_cast<unsigned>(value % base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    value /= base;
  } while (value);
  while (n > 0) textPutChar(buf, digits[--n]);
}

void textPutDecimal(TextBuf *buf, unsigned long value) { putInBase(buf, value, 10); }

void textPutSigned(TextBuf *buf, long value) {
  if (value < 0) {
    textPutChar(buf, '-');
    // Negating as unsigned keeps the most negative long defined, where -value would overflow.
    putInBase(buf, 0UL - static_cast<unsigned long>(value), 10);
  } else {
    putInBase(buf, static_cast<unsigned long>(value), 10);
  }
}

void textPutHex(TextBuf *buf, unsigned long value) {
  textPut(buf, "0x");
  putInBase(buf, value, 16);
}

size_t textLen(const char *text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

bool textCopy(char *dst, size_t size, const char *text) {
  TextBuf buf;
  textStart(&buf, dst, size);
  textPut(&buf, text);
  // A cut text is dropped whole, so a caller never sees half a name.
  if (!buf.ok && size > 0) dst[0] = '\0';
  return buf.ok;
}
