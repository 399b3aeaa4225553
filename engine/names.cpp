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
  if (base == 4 && (sameAscii(component, 3, "COM") || sameAscii(component, 3, "LPT"))) {
    unsigned char last = static_cast<unsigned char>(component[3]);
    // Digits, and the superscripts one, two and three of the Western code page.
    if ((last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3) return true;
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
