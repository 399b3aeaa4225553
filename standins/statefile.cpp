#include "standins/statefile.h"

namespace {

// The platform reader's blanks: the C locale's white space and the old end-of-file mark.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1a;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const char *a, const char *b) {
  while (*a && lowerAscii(*a) == lowerAscii(*b)) ++a, ++b;
  return lowerAscii(*a) == lowerAscii(*b);
}

// Line records, each cut in place: a section header leaves its name, a key line its name and
// value. The kind is the first byte before the name: 'S' section, 'K' key with a value, 'N'
// key without one. Records follow each other as "kind name \0 [value \0]", so the text is
// walked once per lookup without any table.
void cutLines(char *text, size_t size, char *out, size_t *used) {
  size_t o = 0;
  size_t i = 0;
  while (i < size) {
    size_t end = i;
    while (end < size && text[end] != '\n' && text[end] != '\r') ++end;
    size_t start = i;
    i = end + 1;
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    if (start == end) continue;
    if (text[start] == '[') {
      size_t close = end;
      while (close > start && text[close - 1] != ']') --close;
      if (close > start + 1) {  // a ']' after the '['
        out[o++] = 'S';
        for (size_t k = start + 1; k < close - 1; ++k) out[o++] = text[k];
        out[o++] = '\0';
        continue;
      }
    }
    size_t equals = start;
    while (equals < end && text[equals] != '=') ++equals;
    size_t nameEnd = equals;
    while (nameEnd > start && isSpace(text[nameEnd - 1])) --nameEnd;
    out[o++] = equals < end ? 'K' : 'N';
    for (size_t k = start; k < nameEnd; ++k) out[o++] = text[k];
    out[o++] = '\0';
    if (equals < end) {
      size_t value = equals + 1;
      while (value < end && isSpace(text[value])) ++value;
      // One pair of enclosing quotes goes; a lone quote stays.
      if (end - value >= 2 && (text[value] == '"' || text[value] == '\'') &&
          text[end - 1] == text[value]) {
        ++value;
        --end;
      }
      for (size_t k = value; k < end; ++k) out[o++] = text[k];
      out[o++] = '\0';
    }
  }
  *used = o;
}

void adopt(StateFile *file, const char *raw, size_t size) {
  file->text = nullptr;
  file->size = 0;
  // A record takes its line, a kind byte and two terminators, less the line end: never more
  // than twice the line with its end, and the last line may have none.
  size_t room = 2 * size + 4;
  char *copy = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, size + 1));
  char *records = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, room));
  if (!copy || !records) {
    if (copy) HeapFree(GetProcessHeap(), 0, copy);
    if (records) HeapFree(GetProcessHeap(), 0, records);
    return;
  }
  for (size_t i = 0; i < size; ++i) copy[i] = raw[i];
  copy[size] = '\0';
  size_t used = 0;
  cutLines(copy, size, records, &used);
  HeapFree(GetProcessHeap(), 0, copy);
  file->text = records;
  file->size = used;
}

const char *skipRecord(const char *p) {
  char kind = *p++;
  while (*p) ++p;
  ++p;
  if (kind == 'K') {
    while (*p) ++p;
    ++p;
  }
  return p;
}

}  // namespace

void stateFileFromText(StateFile *file, const char *text, size_t size) { adopt(file, text, size); }

void stateFileRead(StateFile *file, const char *path) {
  file->text = nullptr;
  file->size = 0;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD high = 0;
  DWORD size = GetFileSize(h, &high);
  // A state file is a few lines by hand; one beyond a few megabytes is no state file.
  if (size == INVALID_FILE_SIZE || high != 0 || size > (16u << 20)) {
    CloseHandle(h);
    return;
  }
  char *raw = static_cast<char *>(HeapAlloc(GetProcessHeap(), 0, size + 1));
  DWORD got = 0;
  bool read = raw && ReadFile(h, raw, size, &got, nullptr) && got == size;
  CloseHandle(h);
  if (read) {
    // A byte-order mark from an editor is not part of the first line.
    size_t skip = size >= 3 && static_cast<unsigned char>(raw[0]) == 0xEF &&
                          static_cast<unsigned char>(raw[1]) == 0xBB &&
                          static_cast<unsigned char>(raw[2]) == 0xBF
                      ? 3
                      : 0;
    adopt(file, raw + skip, size - skip);
  }
  if (raw) HeapFree(GetProcessHeap(), 0, raw);
}

void stateFileFree(StateFile *file) {
  if (file->text) HeapFree(GetProcessHeap(), 0, file->text);
  file->text = nullptr;
  file->size = 0;
}

const char *stateFileValue(const StateFile *file, const char *section, const char *key) {
  if (!file->text || !section || !key) return nullptr;
  const char *p = file->text;
  const char *end = file->text + file->size;
  // The first section of the name, then the first key of the name in it.
  bool inSection = false;
  bool seen = false;
  while (p < end) {
    if (*p == 'S') {
      if (inSection) return nullptr;
      inSection = !seen && sameName(p + 1, section);
      seen = seen || inSection;
    } else if (inSection && sameName(p + 1, key)) {
      if (*p == 'N') return nullptr;
      const char *value = p + 1;
      while (*value) ++value;
      return value + 1;
    }
    p = skipRecord(p);
  }
  return nullptr;
}
