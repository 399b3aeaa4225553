// The checker's report: plain text on standard output, one finding a line, fields in a fixed
// order; or the same lines as one JSON document for a program to read. Lines are written piece
// by piece, so no value is ever cut to fit a buffer.
//
// A line is started with its kind (its first word in the text), then gets its fields, then,
// for most kinds, its text: "error Core Target 103: <text>". In the text report a field is one
// blank and its value; in the JSON report it is a member of the line's object, named, and the
// text is the member "text", exactly as the text line has it after its separator. Strings in
// the JSON report are the ANSI bytes of the report converted from the code page the check
// judged in; a byte that is no character there stands as the text \xNN.
#pragma once

#include <windows.h>

// The version of the JSON report's layout: raised whenever a member changes its meaning or
// goes away (new members may come without it).
const int kJsonFormat = 1;

// Standard output, or standard error for the usage texts.
void useErrorOutput(bool error);
// Drops everything written until called again with false (a run made only for its verdict).
void discardOutput(bool discard);

// Starts the JSON report: "format", "codepage" and the report's kind ("full", "files" or an
// answer's). Every line after it goes into the document until endJsonReport.
void beginJsonReport(const char *report);
// A member of the document itself, before its first line: a text (null for null) or a number.
void jsonTopText(const char *name, const char *value);
void jsonTopNumber(const char *name, long long value);
// Ends the document with "exit", the exit code, after every section the report has (an empty
// one where no line came).
void endJsonReport(int exitCode);
bool jsonReport();
// The code page the report converts from (the system's ANSI code page).
UINT reportCodePage();

// A line of the given kind: error, warning, note, run, plan, entry, component, total,
// withdraw, leftover, beyond, budget, verdict, file. A line written without one is kept in the
// JSON report as an object whose "kind" is null and whose "text" is the whole line.
void startLine(const char *kind);
void fieldText(const char *name, const char *value);
void fieldQuoted(const char *name, const char *value);
void fieldNumber(const char *name, unsigned long long value);
void fieldSigned(const char *name, LONG value);
// A field that does not apply: the word (usually "-") in the text, null in JSON.
void fieldNone(const char *name, const char *word);
// A list field: each value a blank and the value in the text, an array in JSON (empty when no
// value comes after the start).
void fieldListStart(const char *name);
void fieldListItem(const char *name, const char *value);
// Members of the JSON line only (a number the text line says in its words).
void jsonNumber(const char *name, long long value);
// A text (null for null), converted from the code page or, with utf8, UTF-8 already.
void jsonText(const char *name, const char *value);
void jsonString(const char *name, const char *value, bool utf8);
void jsonFlag(const char *name, bool value);
// The line's text, after the separator (": " in the text report).
void startProse(const char *separator);

void writeText(const char *text);
// Text that is already UTF-8 (a value shown as another code page shows it).
void writeUtf8(const char *text);
// A text in double quotes: for fields that may hold blanks (paths and folders). The values the
// checker quotes never hold a double quote themselves (Windows paths cannot).
void writeQuoted(const char *text);
void writeNumber(unsigned long long value);
void writeSigned(LONG value);
// Ends the line with a line feed.
void endLine();
// Hands what is buffered to the system; also done when the buffer fills.
void flushOutput();

// A text as a JSON string, quotes included, converted from the report's code page (utf8: the
// text is UTF-8 already).
void writeJsonString(const char *text, bool utf8);
