// Bounded text handling. Every write checks its room: a text that would not fit is reported
// as a failure (and the buffer left holding an empty text), never cut and never overflowed.
#pragma once

#include <stddef.h>

// The size of every path buffer, terminator included.
const size_t kPathSize = 260;

// Copies src into dst (size bytes, terminator included).
bool copyText(char *dst, size_t size, const char *src);

// Appends src to the text already in dst. On failure dst is left unchanged.
bool appendText(char *dst, size_t size, const char *src);

// Formats into dst. Conversions: %s (text; a null pointer prints nothing), %d (int), %u and %x
// (unsigned int, lower-case hexadecimal without prefix) and %%. Returns false when the result
// would not fit, leaving dst empty.
bool formatText(char *dst, size_t size, const char *format, ...);

// True when a terminator lies within the first size bytes (a registry value or a library's
// output buffer need not hold one).
bool terminatedWithin(const char *text, size_t size);

// Length of a zero-terminated text.
size_t textLength(const char *text);
