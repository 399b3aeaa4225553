#include "checker/spelling.h"

#include <windows.h>

#include "checker/codepage.h"
#include "checker/findings.h"
#include "checker/output.h"
#include "engine/config.h"
#include "engine/text.h"

namespace {

// The configuration file's text in the code page, with every character that the code page has
// no spelling for kept as a control character, which no value as read holds for it (the reader
// gives a look-alike or "?"); read once for a file. Empty when the
// file cannot be read or is too large to look at.
char g_fileBytes[1u << 20];
WCHAR g_fileWide[1u << 19];
char g_text[sizeof g_fileBytes];
DWORD g_textLength;
char g_textOf[kPathSize];

DWORD fileInCodePage(const char *path, char *out, DWORD size) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  BOOL read = ReadFile(file, g_fileBytes, sizeof g_fileBytes, &got, nullptr);
  CloseHandle(file);
  if (!read || got == 0 || got == sizeof g_fileBytes) return 0;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(g_fileBytes);
  int wide = 0;
  if (got >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bool big = b[0] == 0xFE;
    for (DWORD i = 2; i + 1 < got && wide < static_cast<int>(sizeof g_fileWide / 2); i += 2) {
      g_fileWide[wide++] =
          static_cast<WCHAR>(big ? (b[i] << 8) | b[i + 1] : b[i] | (b[i + 1] << 8));
    }
  } else if (got >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    wide = MultiByteToWideChar(CP_UTF8, 0, g_fileBytes + 3, static_cast<int>(got - 3),
                               g_fileWide, sizeof g_fileWide / 2);
  } else {
    if (got >= size) return 0;
    CopyMemory(out, g_fileBytes, got);
    out[got] = '\0';
    return got;
  }
  if (wide <= 0) return 0;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, g_fileWide, wide, out,
                              static_cast<int>(size) - 1, "\x01", nullptr);
  if (n <= 0) return 0;
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

bool containsBytes(const char *text, DWORD length, const char *part) {
  size_t n = textLength(part);
  if (n == 0) return true;
  for (DWORD i = 0; i + n <= length; ++i) {
    size_t j = 0;
    while (j < n && text[i + j] == part[j]) ++j;
    if (j == n) return true;
  }
  return false;
}

// The value of a key the file holds (the reader's default stands in no file); false when it
// has none.
bool givenValue(const char *section, const char *key, char *value, DWORD size,
                const char *iniPath) {
  char probe[2];
  DWORD n = readProfileText(section, key, kMissingDefault, probe, sizeof probe, iniPath);
  if (n == 1 && probe[0] == '%') return false;
  readProfileText(section, key, "", value, size, iniPath);
  return true;
}

void warnUnspelled(const char *section, const char *key, const char *value, const char *what) {
  startWarning(section, key);
  writeText("code page ");
  writeNumber(reportCodePage());
  writeText(" has no spelling for a character of it, and the installer reads it as ");
  writeQuoted(value);
  writeText(what);
  writeText("; write it in characters that code page has (ASCII letters and digits are in "
            "every one)");
  endLine();
}

}  // namespace

bool spelledInFile(const char *iniPath, const char *value) {
  if (!codePageSpells(value)) return false;
  if (lstrcmpA(g_textOf, iniPath) != 0) {
    g_textLength = fileInCodePage(iniPath, g_text, sizeof g_text);
    copyText(g_textOf, sizeof g_textOf, iniPath);
  }
  return g_textLength == 0 || containsBytes(g_text, g_textLength, value);
}

void reportUnspelledNames(const char *iniPath) {
  static char value[16384];
  if (givenValue(kMainSection, "InstallPath", value, sizeof value, iniPath) &&
      !spelledInFile(iniPath, value)) {
    warnUnspelled(kMainSection, "InstallPath", value, ", the folder the files are queued in");
  }
  static ListedNames listed;
  if (!readListedNames(iniPath, &listed)) return;
  for (int i = 0; i < listed.count; ++i) {
    const char *entry = listed.names[i];
    if (givenValue(entry, "Folder", value, sizeof value, iniPath) &&
        !spelledInFile(iniPath, value)) {
      warnUnspelled(entry, "Folder", value, ", the folder its files are queued in");
    }
    if (givenValue(entry, "Source", value, sizeof value, iniPath) &&
        !spelledInFile(iniPath, value)) {
      warnUnspelled(entry, "Source", value, ", the names of the files it looks for");
    }
  }
}
