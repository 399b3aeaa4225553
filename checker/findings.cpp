#include "checker/findings.h"

#include "checker/codepage.h"
#include "checker/output.h"
#include "checker/recorder.h"
#include "engine/charstep.h"
#include "engine/config.h"
#include "engine/entry.h"
#include "engine/names.h"
#include "engine/queue.h"
#include "engine/run.h"
#include "engine/text.h"
#include "standins/rules.h"

namespace {

const DWORD kSourceSize = 16384;
const DWORD kValueSize = 260;
const DWORD kWelcomeSize = 1024;
const int kMaxFiles = kSourceSize / 2;
const int kMaxCodes = 64;

const char *g_ini;
int g_errors;
FindingSummary g_summary;
// The codes reported for the entry being looked at, to tell whether the engine's own verdict
// on it is among them.
LONG g_codes[kMaxCodes];
int g_codeCount;
// Every code the errors named, for the runs' verdicts.
LONG g_allCodes[kMaxCodes];
int g_allCodeCount;
// A destination folder HotSync Manager refuses is told once, not for every VFS entry.
bool g_destinationTold;

char g_sections[65536];
char g_keys[32768];
const char *g_files[kMaxFiles];

// Section and key of the first finding of a kind, kept for the verdict.
void keepFirst(char *section, char *key, const char *fromSection, const char *fromKey) {
  if (!copyText(section, kPathSize, fromSection)) copyText(section, kPathSize, "-");
  if (!copyText(key, kPathSize, fromKey)) copyText(key, kPathSize, "-");
}

bool codeReported(LONG code) {
  for (int i = 0; i < g_codeCount; ++i) {
    if (g_codes[i] == code) return true;
  }
  return false;
}

// Section and key names match without regard to case, as the reader matches them.
bool inNullList(const char *list, const char *name) {
  for (const char *p = list; *p; p += textLength(p) + 1) {
    if (lstrcmpiA(p, name) == 0) return true;
  }
  return false;
}

// True when no name before this one in the list matches it.
bool firstInList(const char *list, const char *name) {
  for (const char *p = list; p != name; p += textLength(p) + 1) {
    if (lstrcmpiA(p, name) == 0) return false;
  }
  return true;
}

bool sectionExists(const char *section) { return inNullList(g_sections, section); }

// Reads the key names of a section into g_keys, as a list of texts ended by an empty one.
void readKeys(const char *section) {
  DWORD n = GetPrivateProfileStringA(section, nullptr, "", g_keys, sizeof g_keys, g_ini);
  if (n + 1 < sizeof g_keys) g_keys[n + 1] = '\0';
  g_keys[n] = '\0';
}

bool keyPresent(const char *section, const char *key) {
  readKeys(section);
  return inNullList(g_keys, key);
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The edit distance of two key names, letter case aside, counted up to a small limit: a
// misspelt key is one or two typing slips away from the key that was meant.
int slips(const char *a, const char *b) {
  const int kLimit = 3;
  int lengthA = static_cast<int>(textLength(a));
  int lengthB = static_cast<int>(textLength(b));
  if (lengthA > 64 || lengthB > 64) return kLimit;
  int difference = lengthA > lengthB ? lengthA - lengthB : lengthB - lengthA;
  if (difference >= kLimit) return kLimit;
  int row[65];
  for (int j = 0; j <= lengthB; ++j) row[j] = j;
  for (int i = 1; i <= lengthA; ++i) {
    int diagonal = row[0];
    row[0] = i;
    for (int j = 1; j <= lengthB; ++j) {
      int above = row[j];
      int best = diagonal + (lowerAscii(a[i - 1]) == lowerAscii(b[j - 1]) ? 0 : 1);
      if (above + 1 < best) best = above + 1;
      if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
      row[j] = best;
      diagonal = above;
    }
  }
  return row[lengthB] < kLimit ? row[lengthB] : kLimit;
}

// The key a name was most likely meant as: the nearest known key within two slips, the first
// of equals; null when none is that near.
const char *meantKey(const char *name, const char *const *known, int knownCount) {
  const char *meant = nullptr;
  int best = 3;
  for (int i = 0; i < knownCount; ++i) {
    int n = slips(name, known[i]);
    if (n < best) {
      best = n;
      meant = known[i];
    }
  }
  return meant;
}

const char *const kMainKeys[] = {"InstallPath", "Files", "Welcome", "WelcomeText", "AppName"};
const int kMainKeyCount = 5;
const char *const kEntryKeys[] = {"Source", "Target", "Folder", "Resolution_Dependent"};
const int kEntryKeyCount = 4;

bool isKnown(const char *key, const char *const *known, int knownCount) {
  for (int i = 0; i < knownCount; ++i) {
    if (lstrcmpiA(key, known[i]) == 0) return true;
  }
  return false;
}

// Misspelt keys already told in the error about the key they were meant as, so that one
// mistake makes one line. Kept for the section being looked at.
const int kMaxClaimed = 4;
char g_claimed[kMaxClaimed][kValueSize];
int g_claimedCount;

bool claimed(const char *key) {
  for (int i = 0; i < g_claimedCount; ++i) {
    if (lstrcmpiA(g_claimed[i], key) == 0) return true;
  }
  return false;
}

bool claim(const char *key) {
  if (g_claimedCount == kMaxClaimed || !copyText(g_claimed[g_claimedCount], kValueSize, key)) {
    return false;
  }
  ++g_claimedCount;
  return true;
}

// Writes lead and "<key>=<value>" with the value the author wrote under fromKey, so that the
// fix can be copied as it stands. False, and nothing written, when the value is too long to
// show whole.
bool writeAssignment(const char *lead, const char *key, const char *section,
                     const char *fromKey) {
  static char value[kSourceSize];
  DWORD n = readProfileText(section, fromKey, "", value, sizeof value, g_ini);
  if (n + 1 >= sizeof value) return false;
  writeText(lead);
  writeText(key);
  writeText("=");
  writeText(value);
  return true;
}

void warnUnreadKeys(const char *section, const char *const *known, int knownCount) {
  readKeys(section);
  for (const char *p = g_keys; *p; p += textLength(p) + 1) {
    if (isKnown(p, known, knownCount) || claimed(p)) continue;
    startWarning(section, p);
    writeText("key never read");
    const char *meant = meantKey(p, known, knownCount);
    if (meant && inNullList(g_keys, meant)) {
      writeText("; the section has ");
      writeText(meant);
      if (!writeAssignment(" already: take out ", p, section, p)) {
        writeText(" already: take out the key ");
        writeText(p);
      }
    } else if (meant) {
      writeText("; for ");
      writeText(meant);
      if (!writeAssignment(", write ", meant, section, p)) {
        writeText(", rename the key ");
        writeText(meant);
      }
    } else {
      // AppName stands in the main section's table only to be warned of on its own.
      int shown = lstrcmpiA(section, kMainSection) == 0 ? knownCount - 1 : knownCount;
      writeText(shown == 1 ? "; the key read here is" : "; the keys read here are");
      for (int i = 0; i < shown; ++i) {
        writeText(i == 0 ? " " : i + 1 == shown ? " and " : ", ");
        writeText(known[i]);
      }
      if (!writeAssignment(": take out ", p, section, p)) {
        writeText(": take out the key ");
        writeText(p);
      }
      if (shown == 1) {
        writeText(", or name the key ");
        writeText(known[0]);
      } else {
        writeText(", or name the key as one of them");
      }
    }
    endLine();
  }
}

// What to write for a required key that the installer cannot use; whether a value too long
// is mended by shortening it, or is no value the installer knows at all.
struct RequiredKey {
  const char *key;
  const char *write;
  bool shorten;
};
const RequiredKey kRequiredKeys[] = {
    {"InstallPath",
     "write InstallPath= and the product's folder on the handheld, such as InstallPath=Quembos",
     true},
    {"Files",
     "write Files= and the product's entries in the order to install them, separated by blanks",
     true},
    {"Source", "write Source= and the entry's file names, separated by blanks", true},
    {"Target", "write Target=PALM or Target=VFS", false},
    {"Folder", "write Folder= and the entry's sub-folder, or Folder=\\ for none", true},
};

const RequiredKey &requiredKey(const char *key) {
  for (const RequiredKey &required : kRequiredKeys) {
    if (lstrcmpiA(required.key, key) == 0) return required;
  }
  return kRequiredKeys[0];
}

// A key of the section that is one or two slips from a missing required key and holds a value
// the installer would take: the author meant it. Claimed, so that it is told here only.
const char *misspeltFor(const char *section, const char *key) {
  bool main = lstrcmpiA(section, kMainSection) == 0;
  const char *const *known = main ? kMainKeys : kEntryKeys;
  int knownCount = main ? kMainKeyCount : kEntryKeyCount;
  static char value[kSourceSize];
  readKeys(section);
  for (const char *p = g_keys; *p; p += textLength(p) + 1) {
    if (isKnown(p, known, knownCount) || claimed(p)) continue;
    const char *meant = meantKey(p, known, knownCount);
    if (!meant || lstrcmpiA(meant, key) != 0) continue;
    if (readRequiredValue(section, p, value, sizeof value, g_ini) == kValueMissing) continue;
    return claim(p) ? p : nullptr;
  }
  return nullptr;
}

// Why a required value is not there, and how to mend it.
void writeMissing(const char *section, const char *key) {
  const RequiredKey &required = requiredKey(key);
  if (keyPresent(section, key)) {
    char value[kValueSize];
    bool empty = readProfileText(section, key, "", value, sizeof value, g_ini) == 0;
    writeText(empty ? "empty; " : "\"%%\", which the installer takes for a missing value; ");
    writeText(required.write);
    return;
  }
  const char *misspelt = misspeltFor(section, key);
  if (!misspelt) {
    writeText("missing; ");
    writeText(required.write);
    return;
  }
  char name[kValueSize];
  copyText(name, sizeof name, misspelt);  // claimed, so it fits
  // Both show the same value: when one fits, so does the other.
  if (writeAssignment("missing, but the section has ", name, section, name)) {
    writeAssignment("; write ", key, section, name);
  } else {
    writeText("missing, but the section has ");
    writeText(name);
    writeText("; rename the key ");
    writeText(key);
  }
}

// A required value as the installer reads it; reports why it would not be used.
bool requiredValue(const char *section, const char *key, char *buffer, DWORD size,
                   LONG missingCode, LONG tooLongCode) {
  RequiredRead read = readRequiredValue(section, key, buffer, size, g_ini);
  if (read == kValuePresent) return true;
  if (read == kValueMissing) {
    startError(section, key, missingCode);
    writeMissing(section, key);
  } else {
    startError(section, key, tooLongCode);
    writeText("longer than ");
    writeNumber(size - 1);
    writeText(" characters; ");
    const RequiredKey &required = requiredKey(key);
    if (required.shorten) {
      writeText("shorten it to ");
      writeNumber(size - 1);
      writeText(" characters or fewer");
    } else {
      writeText(required.write);
    }
  }
  endLine();
  buffer[0] = '\0';
  return false;
}

// An optional value that the reader cuts at its buffer without telling.
void warnCut(const char *section, const char *key, DWORD size) {
  static char wide[kWelcomeSize + 1];
  DWORD n = readProfileText(section, key, "", wide, size + 1, g_ini);
  if (n < size) return;
  startWarning(section, key);
  writeText("longer than ");
  writeNumber(size - 1);
  writeText(" characters, shown cut; shorten it to ");
  writeNumber(size - 1);
  writeText(" characters or fewer");
  endLine();
}

// A name the installer refuses, with the rule it breaks and how to mend it: when the name
// only starts with a separator, the name without it.
void refusedName(const char *section, const char *key, const char *value, NameRole role) {
  startError(section, key, kNameRefused);
  writeText("refused name ");
  writeQuoted(value);
  const char *relative = value;
  while (*relative == '\\' || *relative == '/') ++relative;
  if (role == kInstallPathName && !*relative) {
    writeText(": it names no folder; ");
    writeText(requiredKey(key).write);
    endLine();
    return;
  }
  if (relative != value && nameAllowed(relative, role)) {
    // A file is one name of a list: the fix names it, not the whole value.
    writeText(": a name may not start with a separator; write ");
    if (role == kFileName) {
      writeText("it as ");
      writeText(relative);
      writeText(" in Source");
    } else {
      writeText(key);
      writeText("=");
      writeText(relative);
    }
    endLine();
    return;
  }
  writeText(": a name may not climb out of its folder (\"..\"), name a drive or a stream "
            "(\":\"), hold <>\"|?* or control characters, be a device name such as CON or "
            "LPT1, or start with a separator; ");
  if (role == kFileName) {
    writeText("rename the file to keep to these, and write its new name in Source");
  } else {
    writeText("write ");
    writeText(key);
    writeText("= with a folder name that keeps to these");
  }
  endLine();
}

// A file whose folder and name, joined, pass 259 characters wherever the product lies.
void composedTooLong(const char *section, const char *file) {
  startError(section, "Source", kPathTooLong);
  writeText("composed name of ");
  writeQuoted(file);
  writeText(" longer than 259 characters, so the installer refuses it (108) wherever it runs; "
            "shorten the file name or the entry's Folder until the two joined fit in 259");
  endLine();
}

// A path whose length depends on where the player's folders lie, the program's or the HotSync
// user's: the budget judges those (checker/budget.h). Noted for the entry, so that the
// engine's own verdict on it is not told once more.
void leaveToBudget() {
  if (g_codeCount < kMaxCodes) g_codes[g_codeCount++] = kPathTooLong;
}

// Values that read as false and were meant so; anything else that is not "true" was most
// likely meant as true.
bool meantFalse(const char *value) {
  static const char *const kFalse[] = {"false", "no", "0", "off"};
  for (const char *word : kFalse) {
    if (lstrcmpiA(value, word) == 0) return true;
  }
  return false;
}

// Today's editors save UTF-8, but the installer reads the file through the ANSI profile
// reader. Windows documents that reader for ANSI and UTF-16 files only; Wine also takes a
// UTF-8 file that starts with a byte-order mark, so trying a product under Wine misleads.
void reportByteOrderMark() {
  HANDLE file = CreateFileA(g_ini, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  unsigned char start[3] = {};
  DWORD got = 0;
  BOOL read = ReadFile(file, start, sizeof start, &got, nullptr);
  CloseHandle(file);
  if (!read || got < 3 || start[0] != 0xEF || start[1] != 0xBB || start[2] != 0xBF) return;
  startWarning("-", "-");
  writeText(lastNameElement(g_ini));
  writeText(" starts with a UTF-8 byte-order mark: Wine reads it as UTF-8, Windows "
            "documents its profile reader for ANSI and UTF-16 files only; save it in code page "
            "1252 or as UTF-16");
  endLine();
}

// The length of the well-formed UTF-8 sequence of two or more bytes at p; 0 when none starts
// there.
int utf8SequenceAt(const unsigned char *p) {
  unsigned char c = p[0];
  int n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0) return 0;
  unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (p[1] < low || p[1] > high) return 0;
  for (int i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

// Whether a value's bytes are UTF-8 rather than text of the ANSI code page.
//
// Under a single-byte code page one well-formed sequence is enough: read there, a lead byte
// and its continuation bytes are an accented capital and symbols ("Ã©"), which nobody writes.
//
// Under a double-byte code page such pairs stand inside ordinary text: 表示設定 in Shift-JIS is
// 95 5C 8E A6 90 DD 92 E8, and the trail byte of 設 with the lead byte of 定 (DD 92) form a
// UTF-8 pair. There the whole value decides: it is taken for UTF-8 only when every byte from
// 0x80 up belongs to a well-formed sequence. An editor that saves UTF-8 writes nothing else,
// while double-byte text almost never is that throughout: lead bytes 0x81 to 0x9F (all of
// Shift-JIS's kana and most of its kanji) are continuation bytes, which start no sequence, and
// a trail byte below 0x80 ends any sequence it would continue. Whether the code page reads
// the value as valid characters decides nothing: UTF-8 Japanese is as often as not a run of
// valid double-byte characters by chance (音声, E9 9F B3 E5 A3 B0, reads as 髻ｳ螢ｰ), so a
// test for text the code page cannot read would miss half the files a modern editor saves.
bool holdsUtf8(const char *text) {
  bool any = false;
  bool whole = true;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p;) {
    int n = utf8SequenceAt(p);
    if (n) {
      any = true;
      p += n;
    } else {
      whole = whole && *p < 0x80;
      ++p;
    }
  }
  return any && (whole || !doubleByteCodePage());
}

// The code page a UTF-8 value is shown in and the file is to be saved in: 1252, which products
// are written for, or the player's own where it is a double-byte one.
UINT shownCodePage() { return doubleByteCodePage() ? GetACP() : 1252; }

// The text as a dialog shows it in that code page, written in UTF-8 for the reader of the
// report, character by character; control characters and bytes that are no character as "?".
void writeAsShownCodePage(const char *text) {
  UINT codePage = shownCodePage();
  bool doubleByte = codePage != 1252;
  for (const char *p = text; *p;) {
    const char *next = doubleByte ? nextCharacter(p, ansiCharNext) : p + 1;
    WCHAR wide = 0;
    char utf8[5];
    int n = 0;
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, p, static_cast<int>(next - p), &wide,
                            1) == 1 &&
        wide >= 0x20 && !(wide >= 0x7F && wide < 0xA0)) {
      n = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, sizeof utf8 - 1, nullptr, nullptr);
    }
    if (n <= 0) {
      utf8[0] = '?';
      n = 1;
    }
    utf8[n] = '\0';
    writeUtf8(utf8);
    p = next;
  }
}

// Every value of the file whose bytes form UTF-8: the installer shows them byte by byte.
void reportUtf8Values() {
  static char value[kSourceSize];
  for (const char *section = g_sections; *section; section += textLength(section) + 1) {
    if (!firstInList(g_sections, section)) continue;
    readKeys(section);
    for (const char *key = g_keys; *key; key += textLength(key) + 1) {
      // A name given twice reads the first one's value.
      if (!firstInList(g_keys, key)) continue;
      readProfileText(section, key, "", value, sizeof value, g_ini);
      if (!holdsUtf8(value)) continue;
      startWarning(section, key);
      writeText("UTF-8 text, which the installer reads in the ANSI code page: in code page ");
      writeNumber(shownCodePage());
      writeText(" it shows \"");
      writeAsShownCodePage(value);
      writeText("\"; save the file in code page ");
      writeNumber(shownCodePage());
      writeText(" or as UTF-16");
      endLine();
    }
  }
}

void reportMainSection(bool *installPathUsable) {
  *installPathUsable = false;
  g_claimedCount = 0;
  if (requiredValue(kMainSection, "InstallPath", installPath, sizeof installPath,
                    kConfigListMissing, kConfigListMissing)) {
    if (nameAllowed(installPath, kInstallPathName)) {
      *installPathUsable = true;
    } else {
      refusedName(kMainSection, "InstallPath", installPath, kInstallPathName);
    }
  }
  char files[kValueSize];
  requiredValue(kMainSection, "Files", files, sizeof files, kConfigListMissing,
                kConfigListMissing);
  warnCut(kMainSection, "Welcome", kWelcomeSize);
  warnCut(kMainSection, "WelcomeText", kWelcomeSize);
  if (keyPresent(kMainSection, "AppName")) {
    startWarning(kMainSection, "AppName");
    writeText("never read here, AppName belongs in [");
    writeText(kAppSection);
    writeText("]; ");
    if (keyPresent(kAppSection, "AppName")) {
      writeText("it has one: take out ");
      if (!writeAssignment("", "AppName", kMainSection, "AppName")) writeText("AppName");
      writeText(" here");
    } else {
      if (!writeAssignment("move ", "AppName", kMainSection, "AppName")) writeText("move AppName");
      writeText(" there");
    }
    endLine();
  }
  warnUnreadKeys(kMainSection, kMainKeys, kMainKeyCount);

  g_claimedCount = 0;
  if (!keyPresent(kAppSection, "AppName")) {
    startWarning(kAppSection, "AppName");
    writeText("absent, the messages name the product \"Application\"; write AppName= and the "
              "product's name in [");
    writeText(kAppSection);
    writeText("]");
    endLine();
  } else {
    warnCut(kAppSection, "AppName", kValueSize);
  }
  static const char *const kAppKeys[] = {"AppName"};
  warnUnreadKeys(kAppSection, kAppKeys, 1);
}

// The name a file has on disk, when it exists under another letter case than the one given.
bool spelledOtherwise(const char *path, const char *given, char *onDisk, size_t size) {
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(path, &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  if (lstrcmpA(found.cFileName, given) == 0 || lstrcmpiA(found.cFileName, given) != 0) return false;
  return copyText(onDisk, size, found.cFileName);
}

// The source path of a file of the entry, or null when it cannot be formed (told elsewhere).
const char *sourceOf(const char *folder, const char *subFolder, const char *file) {
  char composed[kPathSize];
  if (!composeName(composed, folder, subFolder, file) || !sourcePathFits(g_ini, composed)) {
    return nullptr;
  }
  return sourcePathFor(g_ini, composed);
}

// A missing file whose name and the next (or the one before) joined by a blank name a file
// that exists: the author meant one name with a blank in it.
// Returns the index of the other name, -1 when there is none.
int reportBlankInName(const char *name, const char *folder, const char *subFolder, int i,
                      int count, const char *missing) {
  for (int other = i - 1; other <= i + 1; other += 2) {
    if (other < 0 || other >= count) continue;
    const char *first = g_files[other < i ? other : i];
    const char *second = g_files[other < i ? i : other];
    char joined[kPathSize];
    if (!formatText(joined, sizeof joined, "%s %s", first, second)) continue;
    const char *path = sourceOf(folder, subFolder, joined);
    unsigned long long bytes;
    if (!path || !fileBytes(path, &bytes)) continue;
    startError(name, "Source", kLibInvalidSource);
    writeText("file missing, HotSync Manager refuses it (-513) ");
    writeQuoted(missing);
    writeText(", but \"");
    writeText(joined);
    writeText("\" exists: names in Source are separated by blanks, so a file name cannot hold "
              "one; rename the file without the blank (\"");
    char renamed[kPathSize];
    copyText(renamed, sizeof renamed, joined);
    for (char *p = renamed; *p; ++p) {
      if (*p == ' ') *p = '_';
    }
    writeText(renamed);
    writeText("\") and list it so");
    endLine();
    return other;
  }
  return -1;
}

// A key of the entry meant as Resolution_Dependent, with a value that would make the entry
// resolution-dependent under the right name; null when there is none, or the right key is
// there.
const char *misspeltDependentKey(const char *name) {
  static char key[kValueSize];
  if (keyPresent(name, "Resolution_Dependent")) return nullptr;
  for (const char *p = g_keys; *p; p += textLength(p) + 1) {
    if (isKnown(p, kEntryKeys, kEntryKeyCount) || claimed(p)) continue;
    const char *meant = meantKey(p, kEntryKeys, kEntryKeyCount);
    if (!meant || lstrcmpA(meant, "Resolution_Dependent") != 0) continue;
    char value[kValueSize];
    DWORD n = readProfileText(name, p, "false", value, sizeof value, g_ini);
    if (n != 0 && lstrcmpA(value, "true") != 0) continue;
    return copyText(key, sizeof key, p) ? key : nullptr;
  }
  return nullptr;
}

// A misspelt Resolution_Dependent is the whole mistake when a file the installer looks for
// outside Lo-res is missing there and lies in Lo-res: then the key's line is the error, with
// the code the install stops with, and the files are judged as the author meant them. False
// when no file shows it.
bool reportMisspeltDependent(const char *name, const char *key, const char *source,
                             const char *folder) {
  // The walk ends each name in place: it walks a copy, and the entry's files are walked again.
  static char names[kSourceSize];
  if (!copyText(names, sizeof names, source)) return false;
  ListWalk walk;
  startListWalk(&walk, names, textLength(names));
  while (const char *file = nextListName(&walk)) {
    if (!nameAllowed(file, kFileName)) continue;
    char composed[kPathSize];
    char low[kPathSize];
    char lowPath[kPathSize];
    char path[kPathSize];
    unsigned long long bytes;
    if (!composeName(composed, folder, nullptr, file) ||
        !joinSourcePath(path, sizeof path, g_ini, composed) || fileBytes(path, &bytes) ||
        !composeName(low, folder, "Lo-res", file) ||
        !joinSourcePath(lowPath, sizeof lowPath, g_ini, low) || !fileBytes(lowPath, &bytes)) {
      continue;
    }
    if (!claim(key)) return false;
    startError(name, key, kLibInvalidSource);
    writeText("key never read, so the installer looks for the files outside Lo-res: HotSync "
              "Manager refuses ");
    writeQuoted(path);
    writeText(" (-513) and the install stops there, though ");
    writeQuoted(low);
    writeText(" exists");
    if (!writeAssignment("; for Resolution_Dependent, write ", "Resolution_Dependent", name,
                         key)) {
      writeText("; rename the key Resolution_Dependent");
    }
    endLine();
    return true;
  }
  return false;
}

// The files of one entry, composed and joined exactly as an install and an uninstall would.
void reportFiles(const char *name, char *source, const char *folder, bool dependent,
                 bool kindKnown, bool vfs, bool destUsable, const char *dest) {
  ListWalk walk;
  startListWalk(&walk, source, textLength(source));
  int count = 0;
  while (const char *file = nextListName(&walk)) {
    if (count < kMaxFiles) g_files[count++] = file;
  }
  int blankSecond = -1;
  for (int i = 0; i < count; ++i) {
    const char *file = g_files[i];
    int earlier = 0;
    for (int j = 0; j < i; ++j) {
      if (lstrcmpiA(g_files[j], file) == 0) ++earlier;
    }
    if (earlier == 1) {  // told once, at the second mention
      startError(name, "Source", kLibAlreadyQueued);
      writeQuoted(file);
      writeText(" listed more than once, HotSync Manager refuses a file queued twice (-512); "
                "list it once");
      endLine();
    }
    if (!nameAllowed(file, kFileName)) {
      if (earlier == 0) refusedName(name, "Source", file, kFileName);
      continue;
    }
    if (earlier > 0 || !kindKnown || (vfs && !folder)) continue;
    // The options dialog always asks for low resolution: a missing Lo-res file stops every
    // install, a missing Hi-res one only an install the dialog never asks for.
    static const char *const kBoth[] = {"Lo-res", "Hi-res"};
    static const char *const kNone[] = {nullptr};
    const char *const *subFolders = dependent ? kBoth : kNone;
    bool spellingTold = false;
    for (int s = 0; s < (dependent ? 2 : 1); ++s) {
      char composed[kPathSize];
      if (!composeName(composed, folder, subFolders[s], file)) {
        composedTooLong(name, file);
        break;
      }
      // Where the product lies here says nothing of where a player runs it from: quembos
      // hands the check a short path of its own to the product, so no file of it lies out of
      // reach. A file whose path as given passes 259 characters is taken as there, as the
      // model takes it; the budget speaks of its length at the player's folders.
      if (!sourcePathFits(g_ini, composed)) {
        leaveToBudget();
        break;
      }
      unsigned long long bytes;
      const char *path = sourcePathFor(g_ini, composed);
      if (fileBytes(path, &bytes)) {
        char onDisk[kPathSize];
        const char *given = lastNameElement(file);
        // Told once for the name, though each resolution has its file.
        if (!spellingTold && spelledOtherwise(path, given, onDisk, sizeof onDisk)) {
          spellingTold = true;
          startWarning(name, "Source");
          writeQuoted(given);
          writeText(" is spelt ");
          writeQuoted(onDisk);
          writeText(" on disk; the queued copy, and so the handheld, gets the name as Setup.ini "
                    "spells it: write it as the file is named, or rename the file");
          endLine();
        }
        continue;
      }
      bool highOnly = s == 1;
      if (highOnly) {
        startRefusal(name, "Source", kLibInvalidSource);
        writeText("Hi-res file missing, HotSync Manager refuses it (-513) in a high-resolution "
                  "install, which the options dialog never asks for ");
        writeQuoted(path);
        writeText("; add it, or leave the entry's Lo-res files only");
        endLine();
        continue;
      }
      char missing[kPathSize];
      copyText(missing, sizeof missing, path);
      // The second half of a name told as one with a blank is that same mistake.
      if (i == blankSecond) continue;
      int other = reportBlankInName(name, folder, subFolders[s], i, count, missing);
      if (other >= 0) {
        if (other > i) blankSecond = other;
        continue;
      }
      startError(name, "Source", kLibInvalidSource);
      writeText("file missing, HotSync Manager refuses it (-513) and the install stops there ");
      writeQuoted(missing);
      writeText("; add the file, or take its name out of Source");
      endLine();
    }
    // An uninstall composes without a resolution sub-folder and deletes the queued copy of
    // each file in every slot queue folder.
    char composed[kPathSize];
    if (vfs && destUsable && composeName(composed, folder, nullptr, file)) {
      for (int q = 0; q < kSlotQueueFolderCount; ++q) {
        char path[kPathSize];
        if (!formatText(path, sizeof path, "\\%s\\%s\\%s", slotQueueFolders[q], dest,
                        lastNameElement(composed))) {
          leaveToBudget();
          break;
        }
      }
    }
  }
  if (count == 0) {
    startWarning(name, "Source");
    writeText("lists no file; write the entry's file names in Source, or take ");
    writeText(name);
    writeText(" out of Files");
    endLine();
  }
}

// The key whose value an engine code is about, "-" when the code does not tell.
const char *keyOfCode(LONG code) {
  switch (code) {
    case kConfigSourceMissing:
      return "Source";
    case kConfigTargetMissing:
    case kConfigTargetUnknown:
      return "Target";
    case kConfigFolderMissing:
      return "Folder";
    default:
      return "-";
  }
}

// The destination folder of a VFS entry as HotSync Manager's #123 takes it (the stand-ins'
// rule): relative to the card's queue. Told once, naming the value to change.
void reportRefusedDestination(const char *name, const char *entryFolder, const char *dest) {
  if (g_destinationTold || destinationStaysInside(dest)) return;
  g_destinationTold = true;
  bool leading = installPath[0] == '\\' || installPath[0] == '/';
  if (leading) {
    const char *relative = installPath;
    while (*relative == '\\' || *relative == '/') ++relative;
    startError(kMainSection, "InstallPath", kLibCopyFailed);
    writeText("starts with \"");
    writeText(installPath[0] == '/' ? "/" : "\\");
    writeText("\": the destination folder of a VFS file lies below the card's queue, and "
              "HotSync Manager refuses one that starts with a separator (-504) at the first "
              "VFS file; write InstallPath=");
    writeText(relative);
    endLine();
    return;
  }
  startError(name, "Folder", kLibCopyFailed);
  writeText("destination folder ");
  writeQuoted(dest);
  writeText(" refused by HotSync Manager (-504); write ");
  writeQuoted(entryFolder);
  writeText(" as a relative folder below InstallPath");
  endLine();
}

// A fact that no install suffers from but the author may not expect: neither an error nor a
// warning, so that --strict still passes.
void startNote(const char *section, const char *key) {
  startLine("note");
  fieldText("section", section);
  fieldText("key", key);
  startProse(": ");
}

// The options dialog offers both optional components whatever the product holds; one whose
// entry Files does not list (the skip rule compares the names exactly) installs nothing.
void noteUnofferedComponents(const ListedNames &listed) {
  bool background = false;
  bool character = false;
  for (int i = 0; i < listed.count; ++i) {
    background = background || lstrcmpA(listed.names[i], kBackgroundSection) == 0;
    for (int c = 0; c < kCharacterSectionCount; ++c) {
      character = character || lstrcmpA(listed.names[i], characterSections[c]) == 0;
    }
  }
  if (!background) {
    startNote(kMainSection, "Files");
    writeText("the options dialog offers \"Background Audio (300 KB)\", which installs nothing: "
              "Files lists no entry ");
    writeText(kBackgroundSection);
    endLine();
  }
  if (!character) {
    startNote(kMainSection, "Files");
    writeText("the options dialog offers \"Character Audio (4.6 MB)\", which installs nothing: "
              "Files lists no entry ");
    for (int c = 0; c < kCharacterSectionCount; ++c) {
      if (c > 0) writeText(c + 1 == kCharacterSectionCount ? " or " : ", ");
      writeText(characterSections[c]);
    }
    endLine();
  }
}

void reportEntry(const char *name, bool installPathUsable) {
  g_codeCount = 0;
  g_claimedCount = 0;
  static char source[kSourceSize];
  RequiredRead sourceRead = readRequiredValue(name, "Source", source, sizeof source, g_ini);
  bool haveSource = sourceRead == kValuePresent;
  if (sourceRead == kValueMissing && !sectionExists(name)) {
    startError(name, "Source", kConfigSourceMissing);
    writeText("no section [");
    writeText(name);
    writeText("]; add the section, or take ");
    writeText(name);
    writeText(" out of Files");
    endLine();
    return;
  }
  if (!haveSource) {
    requiredValue(name, "Source", source, sizeof source, kConfigSourceMissing,
                  kConfigSourceMissing);
  }

  char target[kValueSize];
  bool kindKnown = false;
  bool vfs = false;
  if (requiredValue(name, "Target", target, sizeof target, kConfigTargetMissing,
                    kConfigTargetUnknown)) {
    if (lstrcmpiA(target, "PALM") == 0) {
      kindKnown = true;
    } else if (lstrcmpiA(target, "VFS") == 0) {
      kindKnown = vfs = true;
    } else {
      startError(name, "Target", kConfigTargetUnknown);
      writeText("unknown Target ");
      writeQuoted(target);
      writeText("; write Target=PALM or Target=VFS");
      endLine();
    }
  }

  char folder[kValueSize];
  const char *entryFolder = nullptr;
  if (vfs && requiredValue(name, "Folder", folder, sizeof folder, kConfigFolderMissing,
                           kConfigFolderMissing)) {
    if (nameAllowed(folder, kFolderName)) {
      entryFolder = folder;
    } else {
      refusedName(name, "Folder", folder, kFolderName);
    }
  }
  if (kindKnown && !vfs && keyPresent(name, "Folder")) {
    startWarning(name, "Folder");
    writeText("a PALM entry never reads Folder; take out ");
    if (!writeAssignment("", "Folder", name, "Folder")) writeText("the key Folder");
    writeText(", or write Target=VFS to copy the files into that folder on the card");
    endLine();
  }

  bool dependent = false;
  if (keyPresent(name, "Resolution_Dependent")) {
    char value[kValueSize];
    DWORD n = readProfileText(name, "Resolution_Dependent", "false", value, sizeof value, g_ini);
    dependent = n == 0 || lstrcmpA(value, "true") == 0;
    if (!dependent && !meantFalse(value)) {
      startWarning(name, "Resolution_Dependent");
      writeQuoted(value);
      writeText(" does not mean true, only \"true\" or an empty value do; write "
                "Resolution_Dependent=true");
      endLine();
    }
  }
  // Files missing only because of a misspelt Resolution_Dependent are that one mistake: the
  // files are judged as meant.
  const char *misspelt = misspeltDependentKey(name);
  if (misspelt && haveSource && kindKnown && (!vfs || entryFolder) &&
      reportMisspeltDependent(name, misspelt, source, entryFolder)) {
    dependent = true;
  }
  warnUnreadKeys(name, kEntryKeys, kEntryKeyCount);

  char dest[kPathSize];
  bool destUsable = false;
  if (entryFolder && installPathUsable) {
    destUsable = formDestinationFolder(dest, entryFolder);
    if (!destUsable && haveSource) {
      // The engine refuses each file then; one line for the entry says it all.
      startError(name, "Folder", kPathTooLong);
      writeText("destination folder ");
      writeQuoted(installPath);
      writeText(" with ");
      writeQuoted(entryFolder);
      writeText(" is ");
      size_t joined = textLength(installPath) + 1 + textLength(entryFolder);
      writeNumber(joined);
      writeText(" characters, ");
      writeNumber(joined - 259);
      writeText(" over 259, so the installer refuses every file of the entry (108) wherever it "
                "runs; shorten Folder or InstallPath by ");
      writeNumber(joined - 259);
      writeText(" characters");
      endLine();
    }
  }
  if (destUsable) reportRefusedDestination(name, entryFolder, dest);
  if (haveSource) {
    reportFiles(name, source, entryFolder, dependent, kindKnown, vfs, destUsable, dest);
  }

  // The engine's own verdict on the entry: when none of the lines above gives its code, the
  // code still shows, so that the report never says less than the installer would.
  if (!installPathUsable) return;
  static const struct {
    LONG mode;
    LONG resolution;
    const char *what;
  } kPasses[] = {{1, 0, "install, low resolution"},
                 {1, 1, "install, high resolution"},
                 {0, 0, "uninstall"}};
  for (const auto &pass : kPasses) {
    LONG code = processEntry(pass.mode, g_ini, name, kCheckerUserId, kCheckerSlots[0],
                             pass.resolution);
    if (code == 0 || codeReported(code)) continue;
    const char *key = keyOfCode(code);
    startError(name, key, code);
    writeText("the installer ends here (");
    writeText(pass.what);
    writeText(")");
    if (code == kPathTooLong || code == kNameRefused) {
      writeText(" at ");
      writeQuoted(problemName);
    }
    if (lstrcmpA(key, "-") != 0) {
      writeText("; ");
      writeText(requiredKey(key).write);
    } else if (code == kPathTooLong) {
      writeText("; shorten the entry's folder and file names");
    } else if (code == kNameRefused) {
      writeText("; give it a name that stays inside its folder");
    } else {
      writeText("; mend the entry's keys as README.md's table of them describes");
    }
    endLine();
  }
}

}  // namespace

void startError(const char *section, const char *key, LONG code) {
  if (g_errors++ == 0) {
    keepFirst(g_summary.errorSection, g_summary.errorKey, section, key);
    g_summary.errorCode = code;
  }
  if (g_codeCount < kMaxCodes) g_codes[g_codeCount++] = code;
  bool known = false;
  for (int i = 0; i < g_allCodeCount; ++i) known = known || g_allCodes[i] == code;
  if (!known && g_allCodeCount < kMaxCodes) g_allCodes[g_allCodeCount++] = code;
  startLine("error");
  fieldText("section", section);
  fieldText("key", key);
  fieldSigned("code", code);
  startProse(": ");
}

bool errorNamesCode(LONG code) {
  for (int i = 0; i < g_allCodeCount; ++i) {
    if (g_allCodes[i] == code) return true;
  }
  return false;
}

const char *componentOf(const char *entryName) {
  if (lstrcmpA(entryName, kBackgroundSection) == 0) return "background";
  for (int i = 0; i < kCharacterSectionCount; ++i) {
    if (lstrcmpA(entryName, characterSections[i]) == 0) return "character";
  }
  return "always";
}

void startWarning(const char *section, const char *key) {
  ++g_summary.warnings;
  startLine("warning");
  fieldText("section", section);
  fieldText("key", key);
  startProse(": ");
}

void startRefusal(const char *section, const char *key, LONG code) {
  if (g_summary.refusals++ == 0) {
    keepFirst(g_summary.refusalSection, g_summary.refusalKey, section, key);
    g_summary.refusalCode = code;
  }
  startWarning(section, key);
}

void reportModelFull(unsigned copiesKept) {
  startWarning(kMainSection, "Files");
  writeText("an install queues more files, or longer paths, than the check's model of HotSync "
            "Manager holds: it kept the first ");
  writeNumber(copiesKept);
  writeText(" copies, and whether a later file lands on the queued name of an earlier one "
            "(-512) could not be judged; queue fewer files, or give them shorter names and "
            "folders");
  endLine();
}

const FindingSummary &findingSummary() {
  g_summary.errors = g_errors;
  return g_summary;
}

bool readListedNames(const char *iniPath, ListedNames *listed) {
  listed->count = 0;
  if (readRequiredValue(kMainSection, "Files", listed->text, sizeof listed->text, iniPath) !=
      kValuePresent) {
    return false;
  }
  ListWalk walk;
  startListWalk(&walk, listed->text, textLength(listed->text));
  while (const char *name = nextListName(&walk)) {
    if (listed->count < kMaxListedNames) listed->names[listed->count++] = name;
  }
  return true;
}

int reportFindings(const char *iniPath) {
  g_ini = iniPath;
  g_errors = 0;
  g_summary = FindingSummary();
  g_codeCount = 0;
  g_allCodeCount = 0;
  g_destinationTold = false;
  if (GetFileAttributesA(iniPath) == INVALID_FILE_ATTRIBUTES) {
    startError(kMainSection, "InstallPath", kConfigListMissing);
    writeText("no configuration file ");
    writeQuoted(iniPath);
    writeText("; write the product's configuration there");
    endLine();
    return g_errors;
  }
  DWORD n = GetPrivateProfileSectionNamesA(g_sections, sizeof g_sections, iniPath);
  g_sections[n] = '\0';
  if (n + 1 < sizeof g_sections) g_sections[n + 1] = '\0';

  reportByteOrderMark();
  reportUtf8Values();
  bool installPathUsable;
  reportMainSection(&installPathUsable);

  static ListedNames listed;
  if (!readListedNames(iniPath, &listed)) return g_errors;
  if (listed.count == 0) {
    startWarning(kMainSection, "Files");
    writeText("lists no entry, nothing is queued; write the product's entries in Files, "
              "separated by blanks");
    endLine();
  }
  for (int i = 0; i < listed.count; ++i) {
    const char *name = listed.names[i];
    const char *optional = lstrcmpiA(name, kBackgroundSection) == 0 ? kBackgroundSection
                                                                     : nullptr;
    for (int c = 0; c < kCharacterSectionCount; ++c) {
      if (lstrcmpiA(name, characterSections[c]) == 0) optional = characterSections[c];
    }
    if (optional && lstrcmpA(optional, name) != 0) {
      startWarning(kMainSection, "Files");
      writeText(name);
      writeText(" is not the optional component ");
      writeText(optional);
      writeText(", always installed; to make it optional, write Files=");
      for (int j = 0; j < listed.count; ++j) {
        if (j > 0) writeText(" ");
        writeText(j == i ? optional : listed.names[j]);
      }
      endLine();
    }
    int same = 0;
    bool first = true;
    for (int j = 0; j < listed.count; ++j) {
      if (lstrcmpiA(listed.names[j], name) != 0) continue;
      ++same;
      if (j < i) first = false;
    }
    if (!first) continue;
    if (same > 1) {
      startError(kMainSection, "Files", kLibAlreadyQueued);
      writeText(name);
      writeText(" listed ");
      writeNumber(static_cast<unsigned>(same));
      writeText(" times, HotSync Manager refuses a file queued twice (-512); list it once");
      endLine();
    }
    reportEntry(name, installPathUsable);
  }

  noteUnofferedComponents(listed);

  for (const char *section = g_sections; *section; section += textLength(section) + 1) {
    if (lstrcmpiA(section, kMainSection) == 0 || lstrcmpiA(section, kAppSection) == 0) continue;
    bool listedHere = false;
    for (int i = 0; i < listed.count; ++i) {
      listedHere = listedHere || lstrcmpiA(listed.names[i], section) == 0;
    }
    if (listedHere) continue;
    startWarning(section, "-");
    writeText("section never listed in Files; add ");
    writeText(section);
    writeText(" to Files, or take out the section");
    endLine();
  }
  return g_errors;
}
