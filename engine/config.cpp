#include "engine/config.h"

#include <shlwapi.h>

#include "engine/text.h"

const char kMainSection[] = "QuembosInstaller";
const char kAppSection[] = "QuemboInstaller";
const char kMissingDefault[] = "%%";

char iniPath[260];
char appName[260];

namespace {
ValueReader g_reader;
}  // namespace

void readValuesWith(ValueReader reader) { g_reader = reader; }

bool configPathForProgram(const char *programPath, char *path) {
  if (!copyText(path, kPathSize, programPath)) return false;
  // PathRenameExtensionA refuses (and leaves the text) when the result would not fit.
  if (!PathRenameExtensionA(path, ".ini")) {
    path[0] = '\0';
    return false;
  }
  return true;
}

bool formConfigPath(HINSTANCE instance, char *path) {
  // One byte more than a path may hold, so that a path that fills the buffer shows as cut.
  char program[kPathSize + 1];
  DWORD n = GetModuleFileNameA(instance, program, sizeof program);
  path[0] = '\0';
  if (n == 0 || n >= kPathSize) return false;
  program[n] = '\0';
  return configPathForProgram(program, path);
}

DWORD readProfileText(const char *section, const char *key, const char *defaultText,
                      char *buffer, DWORD size, const char *path) {
  if (!path[0]) {
    // No configuration file: behave exactly as the reader does for an absent file, cutting
    // the default to the buffer as it would.
    DWORD n = 0;
    while (defaultText[n] && n + 1 < size) {
      buffer[n] = defaultText[n];
      ++n;
    }
    if (size) buffer[n] = '\0';
    return n;
  }
  if (g_reader) return g_reader(section, key, defaultText, buffer, size);
  return GetPrivateProfileStringA(section, key, defaultText, buffer, size, path);
}

RequiredRead readRequiredValue(const char *section, const char *key, char *buffer, DWORD size,
                               const char *path) {
  // Read with one character of room to spare: a value that fills it did not fit the buffer.
  // Required values are at most 16384 characters, so the spare read is bounded too.
  static char wide[16384 + 1];
  DWORD n = readProfileText(section, key, kMissingDefault, wide, size + 1, path);
  if (n == 0 || lstrcmpA(wide, kMissingDefault) == 0) {
    copyText(buffer, size, wide);
    return kValueMissing;
  }
  if (n >= size) {
    buffer[0] = '\0';
    return kValueTooLong;
  }
  copyText(buffer, size, wide);
  return kValuePresent;
}

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

void startListWalk(ListWalk *walk, char *text, size_t length) {
  walk->text = text;
  walk->end = length;
  walk->pos = 0;
}

char *nextListName(ListWalk *walk) {
  size_t i = walk->pos;
  while (i < walk->end && isSeparator(walk->text[i])) ++i;
  if (i >= walk->end || walk->text[i] == '\0') {
    walk->pos = walk->end;
    return nullptr;
  }
  char *name = walk->text + i;
  while (i < walk->end && walk->text[i] != '\0' && !isSeparator(walk->text[i])) ++i;
  if (i < walk->end) {
    walk->text[i] = '\0';
    walk->pos = i + 1;
  } else {
    walk->pos = walk->end;
  }
  return name;
}

void convertLineBreaksWith(char *text, CharStepFn step) {
  for (char *p = text; *p;) {
    size_t length = static_cast<size_t>(nextCharacter(p, step) - p);
    // Only a character of one byte can be the backslash; the n after it is then the next
    // character, so the pair can be rewritten without knowing what follows.
    if (length == 1 && p[0] == '\\' && p[1] == 'n') {
      p[0] = ' ';
      p[1] = '\n';
    }
    p += length;
  }
}

void convertLineBreaks(char *text) { convertLineBreaksWith(text, ansiCharNext); }
