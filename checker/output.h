// The checker's report: plain text on standard output, one finding a line, fields in a fixed
// order. Lines are written piece by piece, so no value is ever cut to fit a buffer.
#pragma once

#include <windows.h>

// Standard output, or standard error for the usage texts.
void useErrorOutput(bool error);
// Drops everything written until called again with false (a run made only for its verdict).
void discardOutput(bool discard);

void writeText(const char *text);
// A text in double quotes: for fields that may hold blanks (paths and folders). The values the
// checker quotes never hold a double quote themselves (Windows paths cannot).
void writeQuoted(const char *text);
void writeNumber(unsigned long long value);
void writeSigned(LONG value);
// Ends the line with a line feed.
void endLine();
// Hands what is buffered to the system; also done when the buffer fills.
void flushOutput();
