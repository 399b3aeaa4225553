#include "engine/names.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameAscii(const char *text, size_t length, const char *word) {
  size_t i = 0;
  for (; i < length && word[i]; ++i) {
    if (upper(text[i]) != word[i]) return false;
  }
  return i == length && !word[i];
}

// What follows COM or LPT in a device name: one character, a digit or a superscript one, two
// or three. Windows matches device names in Unicode, so the bytes count for what they are in
// the ANSI code page: 0xB9 is U+00B9 (superscript one) in 1252 but a half-width katakana in
// 932, and a code page may spell a superscript with two bytes.
bool deviceNumber(const char *text, size_t length) {
  if (length == 1 && text[0] >= '0' && text[0] <= '9') return true;
  WCHAR wide[2];
  int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), wide, 2);
  return n == 1 && (wide[0] == 0x00B9 || wide[0] == 0x00B2 || wide[0] == 0x00B3);
}

// A device name is matched on the part before the first dot, trailing blanks dropped, as
// Windows matches it: "con", "NUL.txt" and "aux .bin" all name a device.
bool isDeviceName(const char *component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != '.') ++base;
  while (base > 0 && component[base - 1] == ' ') --base;
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char *device : kDevices) {
    if (sameAscii(component, base, device)) return true;
  }
  if ((base == 4 || base == 5) &&
      (sameAscii(component, 3, "COM") || sameAscii(component, 3, "LPT"))) {
    return deviceNumber(component + 3, base - 3);
  }
  return false;
}

bool onlyDotsAndSpaces(const char *component, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (component[i] != '.' && component[i] != ' ') return false;
  }
  return true;
}

bool forbiddenCharacter(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case ':': case '<': case '>': case '"': case '|': case '?': case '*': return true;
    default: return false;
  }
}

// A component between two separators (or the start or end of the value). An empty one comes
// from a doubled separator, which Windows treats as one.
NameFault componentFault(const char *start, const char *end) {
  size_t length = static_cast<size_t>(end - start);
  if (length == 0) return kNameFine;
  if (onlyDotsAndSpaces(start, length)) return kNameOnlyDots;
  return isDeviceName(start, length) ? kNameDevice : kNameFine;
}

}  // namespace

NameFault nameFaultWith(const char *value, NameRole role, CharStepFn step, const char **at) {
  if (at) *at = value;
  if (role == kFolderName && (lstrcmpA(value, "\\") == 0 || lstrcmpA(value, "/") == 0)) {
    return kNameFine;
  }
  if (!value[0]) return kNameEmpty;
  if (role != kInstallPathName && isSeparator(value[0])) return kNameLeadingSeparator;
  const char *start = value;
  bool anyComponent = false;
  for (const char *p = value;;) {
    const char *next = *p ? nextCharacter(p, step) : p;
    bool single = next == p + 1 || !*p;
    if (!*p || (single && isSeparator(*p))) {
      NameFault fault = componentFault(start, p);
      if (fault != kNameFine) {
        if (at) *at = start;
        return fault;
      }
      if (p > start) anyComponent = true;
      if (!*p) break;
      start = next;
    } else if (single && forbiddenCharacter(static_cast<unsigned char>(*p))) {
      if (at) *at = p;
      return kNameCharacter;
    }
    p = next;
  }
  return anyComponent ? kNameFine : kNameNoComponent;
}

bool nameAllowedWith(const char *value, NameRole role, CharStepFn step) {
  return nameFaultWith(value, role, step, nullptr) == kNameFine;
}

bool nameAllowed(const char *value, NameRole role) {
  return nameAllowedWith(value, role, ansiCharNext);
}

const char *lastNameElementWith(const char *name, CharStepFn step) {
  const char *last = name;
  for (const char *p = name; *p;) {
    const char *next = nextCharacter(p, step);
    if (next == p + 1 && isSeparator(*p)) last = next;
    p = next;
  }
  return last;
}

const char *lastNameElement(const char *name) { return lastNameElementWith(name, ansiCharNext); }

int nameDepth(const char *name) {
  int depth = 0;
  bool inComponent = false;
  for (const char *p = name; *p;) {
    const char *next = nextCharacter(p, ansiCharNext);
    if (next == p + 1 && isSeparator(*p)) {
      inComponent = false;
    } else if (!inComponent) {
      inComponent = true;
      ++depth;
    }
    p = next;
  }
  return depth;
}
