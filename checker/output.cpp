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

void putText(const char *text) {
  DWORD n = 0;
  while (text[n]) ++n;
  put(text, n);
}

void putNumber(unsigned long long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  put(text, static_cast<DWORD>(n));
}

void putSigned(long long value) {
  if (value < 0) {
    put("-", 1);
    putNumber(static_cast<unsigned long long>(-(value + 1)) + 1);
  } else {
    putNumber(static_cast<unsigned long long>(value));
  }
}

// The JSON report. Its sections come in the order of the text report's lines, each one block
// of lines, so the document is written as the lines come: a section opens with its first line
// and closes when a line of a later section comes.
struct Section {
  const char *name;
  bool single;  // one object (budget, verdict), not an array
  bool bare;    // an array of strings: the lines' text
};
// The uninstall's withdrawals and leftovers come mixed, file by file: one section.
const Section kFullSections[] = {{"findings", false, false}, {"runs", false, false},
                                 {"plan", false, false},     {"uninstall", false, false},
                                 {"beyond", false, false},   {"budget", true, false},
                                 {"verdict", true, false}};
const Section kFilesSections[] = {{"files", false, true}};
const Section kAnswerSections[] = {{"answers", false, false}};
const Section kFolderSections[] = {{"folders", false, false}};

struct KindSection {
  const char *kind;
  const char *section;
};
const KindSection kKinds[] = {
    {"error", "findings"},   {"warning", "findings"},  {"note", "findings"},
    {"run", "runs"},         {"plan", "plan"},         {"entry", "plan"},
    {"component", "plan"},   {"total", "plan"},        {"withdraw", "uninstall"},
    {"leftover", "uninstall"}, {"beyond", "beyond"},    {"budget", "budget"},
    {"verdict", "verdict"},  {"file", "files"},        {"answer", "answers"},
    {"folder", "folders"}};

bool g_json;
UINT g_codePage;
const Section *g_sections;
int g_sectionCount;
int g_section;      // the open section, -1 before the first
int g_inSection;    // lines written into it
bool g_inLine;
bool g_inProse;
const char *g_list;  // the list field open in the line, if any
int g_listItems;
bool g_kindInText;   // the line's kind is its first word in the text

bool same(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

void putCodePoint(unsigned long c) {
  if (c == '"' || c == '\\') {
    char pair[2] = {'\\', static_cast<char>(c)};
    put(pair, 2);
  } else if (c < 0x20 || c == 0x7F) {
    static const char kHex[] = "0123456789abcdef";
    const char *named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
    if (named) {
      putText(named);
    } else {
      char escape[6] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 15], kHex[c & 15]};
      put(escape, 6);
    }
  } else if (c < 0x80) {
    char one = static_cast<char>(c);
    put(&one, 1);
  } else {
    char bytes[4];
    DWORD n;
    if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      n = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (c >> 18));
      bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      n = 4;
    }
    bytes[n - 1] = static_cast<char>(0x80 | (c & 0x3F));
    put(bytes, n);
  }
}

// A byte that is no character of the code page, as Python's "backslashreplace" shows it.
void putByte(unsigned char b) {
  static const char kHex[] = "0123456789abcdef";
  char text[5] = {'\\', '\\', 'x', kHex[b >> 4], kHex[b & 15]};
  put(text, 5);
}

// The characters of an ANSI text, converted one by one so that a byte that is none stands
// alone. The C1 controls are what some code pages give for a byte they leave undefined.
void putAnsi(const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    if (*p < 0x80) {
      putCodePoint(*p++);
      continue;
    }
    int length = IsDBCSLeadByteEx(g_codePage, *p) && p[1] ? 2 : 1;
    WCHAR wide[2];
    int n = MultiByteToWideChar(g_codePage, MB_ERR_INVALID_CHARS,
                                reinterpret_cast<const char *>(p), length, wide, 2);
    if (n == 1 && !(wide[0] >= 0x80 && wide[0] < 0xA0) && !(wide[0] >= 0xD800 && wide[0] < 0xE000)) {
      putCodePoint(wide[0]);
      p += length;
    } else {
      putByte(*p++);
    }
  }
}

// UTF-8 as it is, each well-formed sequence one character; a stray byte as \xNN.
void putUtf8(const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    unsigned char c = *p;
    int n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                                  : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    unsigned long code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    bool good = n > 0;
    for (int i = 1; good && i < n; ++i) {
      good = (p[i] & 0xC0) == 0x80;
      code = (code << 6) | (p[i] & 0x3F);
    }
    good = good && !(n == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) &&
           !(n == 4 && (code < 0x10000 || code > 0x10FFFF));
    if (!good) {
      putByte(*p++);
      continue;
    }
    putCodePoint(code);
    p += n;
  }
}

void putString(const char *text, bool utf8) {
  put("\"", 1);
  if (text) {
    if (utf8) {
      putUtf8(text);
    } else {
      putAnsi(text);
    }
  }
  put("\"", 1);
}

void putName(const char *name) {
  put(",\"", 2);
  putText(name);
  put("\":", 2);
}

int sectionIndex(const char *name) {
  for (int i = 0; i < g_sectionCount; ++i) {
    if (same(g_sections[i].name, name)) return i;
  }
  return -1;
}

void closeSection() {
  if (g_section >= 0 && !g_sections[g_section].single) put("]", 1);
}

// Opens the section a line goes into, with every section before it that had no line. A line
// of an earlier section (none comes) stays in the open one.
void enterSection(int section) {
  if (section <= g_section) return;
  closeSection();
  for (int i = g_section + 1; i <= section; ++i) {
    putName(g_sections[i].name);
    if (i < section) {
      putText(g_sections[i].single ? "null" : "[]");
    } else if (!g_sections[i].single) {
      put("[", 1);
    }
  }
  g_section = section;
  g_inSection = 0;
}

void closeList() {
  if (g_list) put("]", 1);
  g_list = nullptr;
}

void startJsonLine(const char *kind) {
  const char *sectionName = nullptr;
  for (const KindSection &k : kKinds) {
    if (kind && same(k.kind, kind)) sectionName = k.section;
  }
  int section = sectionName ? sectionIndex(sectionName) : -1;
  enterSection(section >= 0 ? section : g_section >= 0 ? g_section : 0);
  const Section &open = g_sections[g_section];
  if (!open.single && g_inSection > 0) put(",", 1);
  ++g_inSection;
  g_inLine = true;
  g_list = nullptr;
  if (open.bare) {
    put("\"", 1);
    g_inProse = true;
    return;
  }
  put("{\"kind\":", 8);
  if (kind) {
    putString(kind, false);
    g_inProse = false;
  } else {
    putText("null,\"text\":\"");
    g_inProse = true;
  }
}

// A piece of the line's text: in JSON, the line is started (without a kind) when nothing
// started it, and the text member when the fields are done.
bool jsonProse() {
  if (!g_json || g_discard) return g_json;
  if (!g_inLine) startJsonLine(nullptr);
  if (!g_inProse) {
    closeList();
    putText(",\"text\":\"");
    g_inProse = true;
  }
  return true;
}

bool jsonField(const char *name) {
  if (!g_json) {
    put(" ", 1);
    return false;
  }
  if (g_discard) return true;
  if (!g_inLine) startJsonLine(nullptr);
  closeList();
  putName(name);
  return true;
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

UINT reportCodePage() { return g_codePage ? g_codePage : GetACP(); }

bool jsonReport() { return g_json; }

void beginJsonReport(const char *report) {
  g_json = true;
  g_codePage = GetACP();
  if (same(report, "files")) {
    g_sections = kFilesSections;
    g_sectionCount = 1;
  } else if (same(report, "answers")) {
    g_sections = kAnswerSections;
    g_sectionCount = 1;
  } else if (same(report, "folders")) {
    g_sections = kFolderSections;
    g_sectionCount = 1;
  } else {
    g_sections = kFullSections;
    g_sectionCount = sizeof kFullSections / sizeof kFullSections[0];
  }
  g_section = -1;
  g_inLine = false;
  g_inProse = false;
  g_list = nullptr;
  putText("{\"format\":");
  putNumber(kJsonFormat);
  putText(",\"codepage\":");
  putNumber(g_codePage);
  putText(",\"report\":");
  putString(report, false);
}

void jsonTopText(const char *name, const char *value) {
  if (!g_json || g_section >= 0) return;
  putName(name);
  if (value) {
    putString(value, false);
  } else {
    putText("null");
  }
}

void jsonTopNumber(const char *name, long long value) {
  if (!g_json || g_section >= 0) return;
  putName(name);
  putSigned(value);
}

void endJsonReport(int exitCode) {
  if (!g_json) return;
  bool discard = g_discard;
  g_discard = false;
  if (g_inLine) endLine();
  closeSection();
  for (int i = g_section + 1; i < g_sectionCount; ++i) {
    putName(g_sections[i].name);
    putText(g_sections[i].single ? "null" : "[]");
  }
  putText(",\"exit\":");
  putSigned(exitCode);
  putText("}\n");
  g_discard = discard;
  g_json = false;
}

void startLine(const char *kind) {
  if (!g_json) {
    g_kindInText = !same(kind, "file") && !same(kind, "answer") && !same(kind, "folder");
    if (g_kindInText) putText(kind);
    return;
  }
  if (g_discard) return;
  if (g_inLine) endLine();
  startJsonLine(kind);
}

void fieldText(const char *name, const char *value) {
  if (jsonField(name)) {
    if (!g_discard) putString(value, false);
  } else {
    putText(value);
  }
}

void fieldQuoted(const char *name, const char *value) {
  if (jsonField(name)) {
    if (!g_discard) putString(value, false);
  } else {
    writeQuoted(value);
  }
}

void fieldNumber(const char *name, unsigned long long value) {
  if (!jsonField(name) || !g_discard) putNumber(value);
}

void fieldSigned(const char *name, LONG value) {
  if (!jsonField(name) || !g_discard) putSigned(value);
}

void fieldNone(const char *name, const char *word) {
  if (jsonField(name)) {
    if (!g_discard) putText("null");
  } else {
    putText(word);
  }
}

void fieldListStart(const char *name) {
  if (!g_json || g_discard) return;
  if (!g_inLine) startJsonLine(nullptr);
  closeList();
  putName(name);
  put("[", 1);
  g_list = name;
  g_listItems = 0;
}

void fieldListItem(const char *name, const char *value) {
  if (!g_json) {
    put(" ", 1);
    putText(value);
    return;
  }
  if (g_discard) return;
  if (!g_list || !same(g_list, name)) fieldListStart(name);
  if (g_listItems++ > 0) put(",", 1);
  putString(value, false);
}

void jsonNumber(const char *name, long long value) {
  if (!g_json || g_discard) return;
  if (!g_inLine) startJsonLine(nullptr);
  closeList();
  putName(name);
  putSigned(value);
}

void jsonText(const char *name, const char *value) { jsonString(name, value, false); }

void jsonString(const char *name, const char *value, bool utf8) {
  if (!g_json || g_discard) return;
  if (!g_inLine) startJsonLine(nullptr);
  closeList();
  putName(name);
  if (value) {
    putString(value, utf8);
  } else {
    putText("null");
  }
}

void jsonFlag(const char *name, bool value) {
  if (!g_json || g_discard) return;
  if (!g_inLine) startJsonLine(nullptr);
  closeList();
  putName(name);
  putText(value ? "true" : "false");
}

void startProse(const char *separator) {
  if (!g_json) {
    putText(separator);
    return;
  }
  jsonProse();
}

void writeText(const char *text) {
  if (!jsonProse()) {
    putText(text);
  } else if (!g_discard) {
    putAnsi(text);
  }
}

void writeUtf8(const char *text) {
  if (!jsonProse()) {
    putText(text);
  } else if (!g_discard) {
    putUtf8(text);
  }
}

void writeQuoted(const char *text) {
  writeText("\"");
  writeText(text);
  writeText("\"");
}

void writeNumber(unsigned long long value) {
  if (jsonProse() && g_discard) return;
  putNumber(value);
}

void writeSigned(LONG value) {
  if (jsonProse() && g_discard) return;
  putSigned(value);
}

void endLine() {
  if (!g_json) {
    put("\n", 1);
    return;
  }
  if (g_discard || !g_inLine) return;
  if (g_inProse) put("\"", 1);
  closeList();
  if (!g_sections[g_section].bare) put("}", 1);
  g_inLine = false;
  g_inProse = false;
}

void writeJsonString(const char *text, bool utf8) { putString(text, utf8); }
