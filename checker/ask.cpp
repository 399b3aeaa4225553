/*
 * Reads names line by line and answers for each, in one JSON report, whether the installer would
 * take it, what is wrong with it and a mended spelling. Each line is converted to the ANSI code
 * page, then judged: cheap checks first, then a round trip through a probe configuration file,
 * then the engine's name rules. Mending runs that same judgement again after every change, so a
 * suggestion has passed all of it. Release folder questions go another way, building a folder name
 * instead of judging. Work folder, probe counter and several buffers are static, so one thread
 * answers one name at a time.
 */
#include "checker/ask.h"

#include <windows.h>

#include "checker/budget.h"
#include "checker/codepage.h"
#include "checker/output.h"
#include "engine/config.h"
#include "engine/names.h"
#include "engine/text.h"

namespace {

// A refused name is an answer too, so it leaves the exit code at 0.
const int kExitAnswered = 0;
const int kExitUsage = 2;

// A line of the names file: longer ones are no name the installer could take at all, and are
// answered as too long without being kept whole.
const DWORD kLineSize = 4096;

bool same(const char *a, const char *b) { return lstrcmpA(a, b) == 0; }

// Why a name is not taken, in a word a program compares, and in words for a person.
enum Fault {
  kFine,
  kNotUtf8,
  kCodePage,
  kEmpty,
  kTooLong,
  kReader,
  kList,
  kLeadingSeparator,
  kOnlyDots,
  kDevice,
  kCharacter,
  kNoComponent,
  kOwnSection,
};

// Null for kFine. These words go into the report as the "fault" field, so changing one changes
// what readers of the report must compare with.
const char *faultWord(Fault fault) {
  switch (fault) {
    case kFine: return nullptr;
    case kNotUtf8: return "not-utf8";
    case kCodePage: return "codepage";
    case kEmpty: return "empty";
    case kTooLong: return "too-long";
    case kReader: return "reader";
    case kList: return "list";
    case kLeadingSeparator: return "separator-first";
    case kOnlyDots: return "dots";
    case kDevice: return "device";
    case kCharacter: return "character";
    case kNoComponent: return "no-component";
    case kOwnSection: return "section";
  }
  return nullptr;
}

Fault fromEngine(NameFault fault) {
  switch (fault) {
    case kNameFine: return kFine;
    case kNameEmpty: return kEmpty;
    case kNameLeadingSeparator: return kLeadingSeparator;
    case kNameOnlyDots: return kOnlyDots;
    case kNameDevice: return kDevice;
    case kNameCharacter: return kCharacter;
    case kNameNoComponent: return kNoComponent;
  }
  // Reached only by a value the switch does not list; it counts as a refusal, so an unknown engine
  // fault is not reported as a taken name.
  return kCharacter;
}

// The result of judge. The pointer at leads into the judged text itself, not into a copy, so it
// holds only while that buffer stays unchanged.
struct Judgement {
  Fault fault;
  const char *at;      // where in the name: the character or the component
  char readAs[kPathSize];  // what the profile reader made of it (kReader)
  bool readMissing;    // the reader gave the installer's mark of a missing value
};

// A configuration file of its own for each name, so that no reader's cache of an earlier one
// answers for it.
char g_workFolder[kPathSize];
// Never reset: the repeated judgements of mend take new numbers as well, giving name0.ini,
// name1.ini and so on.
unsigned g_probes;

// Writes the bytes as they stand, without a terminator. The file is opened with no sharing, so it
// has to be closed before the profile reader can open it; a short write counts as a failure.
bool writeProbe(const char *path, const char *content) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD length = static_cast<DWORD>(textLength(content));
  DWORD done = 0;
  BOOL wrote = WriteFile(file, content, length, &done, nullptr);
  CloseHandle(file);
  return wrote && done == length;
}

// The name written where the kind puts it and read back with the installer's own readers.
// Fine when it comes back as written.
Fault readBack(AskKind kind, const char *name, Judgement *judged) {
  // The entry form below holds the name twice, beside section and key, hence several path sizes of
  // room.
  static char content[4 * kPathSize + 128];
  char path[kPathSize];
  if (!formatText(path, sizeof path, "%s\\name%u.ini", g_workFolder, g_probes++)) {
    return kTooLong;
  }
  const char *section = kind == kAskInstallPath || kind == kAskEntry ? kMainSection : "Probe";
  const char *key = kind == kAskFile ? "Source" : kind == kAskFolder ? "Folder"
                    : kind == kAskInstallPath ? "InstallPath" : "Files";
  // An entry "Core" gives a Files=Core line in the main section and a section [Core] with
  // Source=probe, since an entry has to work both as a list name and as a section name. The other
  // kinds need one section with one key.
  bool formed = kind == kAskEntry
                    ? formatText(content, sizeof content, "[%s]\r\n%s=%s\r\n[%s]\r\nSource=probe\r\n",
                                 section, key, name, name)
                    : formatText(content, sizeof content, "[%s]\r\n%s=%s\r\n", section, key, name);
  if (!formed) return kTooLong;
  if (!writeProbe(path, content)) return kTooLong;
  static char value[kPathSize];
  RequiredRead read = readRequiredValue(section, key, value, sizeof value, path);
  Fault fault = kFine;
  if (read == kValueTooLong) {
    fault = kTooLong;
  } else if (read == kValueMissing) {
    fault = kReader;
    judged->readMissing = true;
  } else if (kind == kAskFile || kind == kAskEntry) {
    // A list value: the name must be its one name, whole.
    ListWalk walk;
    static char list[kPathSize];
    // The walk gets a copy, so that value stays whole for the comparison here and for readAs
    // further down.
    copyText(list, sizeof list, value);
    startListWalk(&walk, list, textLength(list));
    const char *first = nextListName(&walk);
    if (!same(value, name)) {
      fault = kReader;
    } else if (!first || !same(first, name)) {
      fault = kList;
      // Reached only when the value came back equal to the name, so an offset in list is the same
      // offset in name. For "a b" the first name is "a": offset 0 plus length 1 points at the
      // blank, which is the character mend replaces.
      judged->at = name + (first ? (first - list) + textLength(first) : 0);
    }
    if (fault == kFine && kind == kAskEntry) {
      char source[16];
      // Looks the probe's second section up by the name; only a header the reader finds again
      // under that name gives "probe" back.
      if (readRequiredValue(name, "Source", source, sizeof source, path) != kValuePresent ||
          !same(source, "probe")) {
        fault = kReader;
        judged->readMissing = true;
      }
    }
  } else if (!same(value, name)) {
    fault = kReader;
  }
  if (fault == kReader && !judged->readMissing) copyText(judged->readAs, sizeof judged->readAs, value);
  DeleteFileA(path);
  return fault;
}

// The judgement of a name in the ANSI code page.
Fault judge(AskKind kind, const char *name, Judgement *judged) {
  // Every field is set here, since callers hand in a judgement that is not initialised and
  // readBack only ever turns readMissing on.
  judged->fault = kFine;
  judged->at = name;
  judged->readAs[0] = '\0';
  judged->readMissing = false;
  Fault fault = kFine;
  // The order matters: the length is checked before readBack puts the name into its fixed buffers,
  // and an empty name never gets there, so mend can rely on at least one character when the reader
  // changed a name.
  if (!codePageSpells(name)) {
    fault = kCodePage;
  } else if (!name[0]) {
    fault = kEmpty;
  } else if (textLength(name) >= kPathSize) {
    fault = kTooLong;
  } else if (kind == kAskEntry &&
             (lstrcmpiA(name, kMainSection) == 0 || lstrcmpiA(name, kAppSection) == 0)) {
    fault = kOwnSection;
  } else {
    fault = readBack(kind, name, judged);
  }
  // An entry names a section, not a file or folder, so the engine's path rules are not asked about
  // it.
  if (fault == kFine && kind != kAskEntry) {
    NameRole role = kind == kAskFile ? kFileName : kind == kAskFolder ? kFolderName
                                                                      : kInstallPathName;
    fault = fromEngine(nameFaultWith(name, role, ansiCharNext, &judged->at));
  }
  judged->fault = fault;
  return fault;
}

// The component that starts at p: up to the next separator.
void writeComponent(const char *p) {
  char component[kPathSize];
  size_t n = 0;
  // Entering with n + 2 below the size leaves room for two bytes and the terminator, so a
  // double-byte character is copied whole or not at all. For "a\con\b" with p at the "c", this
  // gives "con".
  for (const char *q = p; *q && n + 2 < sizeof component;) {
    const char *next = nextCharacter(q, ansiCharNext);
    if (separatorCharacter(q, next)) break;
    while (q < next && n + 1 < sizeof component) component[n++] = *q++;
  }
  component[n] = '\0';
  writeQuoted(component);
}

void writeFaultText(const Judgement &judged) {
  // Read before the switch, so at must point to readable text for every fault, even one found
  // before any judging.
  char one[2] = {judged.at[0], '\0'};
  switch (judged.fault) {
    case kFine: return;
    case kNotUtf8: writeText("not UTF-8 text"); return;
    case kCodePage:
      writeText("code page ");
      writeNumber(GetACP());
      writeText(" has no character for part of it, so a player's Windows in that code page "
                "cannot name it in the installer's paths; use characters that code page has "
                "(ASCII letters and digits are in every one)");
      return;
    case kEmpty: writeText("empty"); return;
    case kTooLong: writeText("longer than the 259 bytes a name may have"); return;
    case kReader:
      if (judged.readMissing) {
        writeText("the profile reader gives it as missing (\"%%\" is the installer's mark of "
                  "a missing value)");
      } else {
        writeText("the profile reader reads it as ");
        writeQuoted(judged.readAs);
        writeText(" (it drops blanks at either end and one pair of quotes)");
      }
      return;
    case kList:
      writeText("holds a blank or a tab, which separate the names of a list");
      return;
    case kLeadingSeparator:
      writeText("starts with a separator, which would join it at the root");
      return;
    case kOnlyDots:
      writeComponent(judged.at);
      writeText(" is made only of dots and blanks, which Windows drops: it would name the "
                "folder above");
      return;
    case kDevice:
      writeComponent(judged.at);
      writeText(" names a device, with or without an extension");
      return;
    case kCharacter:
      // The cast keeps bytes from 0x80 up, negative where char is signed, from passing as control
      // characters.
      if (static_cast<unsigned char>(one[0]) < 0x20) {
        writeText("holds a control character, which no name may hold");
      } else {
        writeText("holds ");
        writeQuoted(one);
        writeText(", which no name may hold");
      }
      return;
    case kNoComponent:
      writeText("is made only of separators: it would name the queue folder itself");
      return;
    case kOwnSection:
      writeText("is the installer's own section");
      return;
  }
}

// Makes room by moving the tail, terminator included, one place up: "con" with "_" at 0 becomes
// "_con". The text grows by one, so n + 2 bytes are needed; with a size of 260, 258 characters
// still fit and 259 are refused.
bool insertAt(char *text, size_t size, size_t at, char c) {
  size_t n = textLength(text);
  if (n + 2 > size) return false;
  for (size_t i = n + 1; i > at; --i) text[i] = text[i - 1];
  text[at] = c;
  return true;
}

// A name that the judge takes, made from a refused one by mending what the judge names, one
// fault at a time; false when none is found that way.
bool mend(AskKind kind, const char *name, char *out, size_t size) {
  // From here on out is both the text judged and the text changed, which is why judged.at minus
  // out is an index into it.
  if (!copyText(out, size, name)) return false;
  // Each round mends one fault and the next one judges the result, so a change made in the last
  // round is never confirmed and the name counts as not mended.
  for (int round = 0; round < 64; ++round) {
    Judgement judged;
    Fault fault = judge(kind, out, &judged);
    if (fault == kFine) return true;
    size_t at = static_cast<size_t>(judged.at - out);
    size_t n = textLength(out);
    switch (fault) {
      case kCharacter:
      case kList:
      case kOnlyDots:
        // An index at the end would overwrite the terminator. One byte changes a round: ".."
        // becomes "_." and is judged again.
        if (at >= n) return false;
        out[at] = '_';
        break;
      case kDevice:
        if (!insertAt(out, size, at, '_')) return false;
        break;
      case kLeadingSeparator:
        // Copies the terminator down as well: "\a" becomes "a". Several leading separators take a
        // round each.
        for (size_t i = 0; i < n; ++i) out[i] = out[i + 1];
        break;
      case kEmpty:
      case kNoComponent:
        if (!copyText(out, size, "_")) return false;
        break;
      case kReader:
        if (judged.readMissing) {
          if (!insertAt(out, size, 0, '_')) return false;
        } else {
          // What the reader drops lies at either end.
          bool changed = false;
          // Both indexes are the same for a name of one character. A name in a pair of quotes,
          // "a", becomes _a_ in a single round.
          size_t ends[2] = {0, n - 1};
          for (size_t i : ends) {
            char c = out[i];
            if (c == ' ' || c == '\t' || c == '"' || c == '\'') {
              out[i] = '_';
              changed = true;
            }
          }
          if (!changed) return false;
        }
        break;
      case kOwnSection:
        if (!appendText(out, size, "_")) return false;
        break;
      default:
        // Names too long or without a spelling in the code page end here: no replacement is tried
        // for them.
        return false;
    }
  }
  return false;
}

// A name of the input in the ANSI code page; false when it has no spelling there (utf8 says
// whether it was UTF-8 at all).
bool toCodePage(const char *line, bool ansi, char *out, size_t size, Fault *fault) {
  *fault = kFine;
  // ANSI input is copied unchecked; bytes that are no character of the code page are found later
  // by codePageSpells.
  if (ansi) {
    if (!copyText(out, size, line)) *fault = kTooLong;
    return *fault == kFine;
  }
  static WCHAR wide[kLineSize];
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, -1, wide, kLineSize);
  if (n <= 0) {
    *fault = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? kTooLong : kNotUtf8;
    return false;
  }
  BOOL usedDefault = FALSE;
  // Without WC_NO_BEST_FIT_CHARS Windows could put a similar character in place of one the code
  // page lacks, and another name than the one asked about would be judged. With it such a
  // character becomes the default character and sets usedDefault.
  int m = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out,
                              static_cast<int>(size), nullptr, &usedDefault);
  if (m <= 0) {
    *fault = kTooLong;
    return false;
  }
  if (usedDefault) *fault = kCodePage;
  return !usedDefault;
}

void answer(AskKind kind, const char *line, bool ansi, bool overlong) {
  startLine("answer");
  // Twice a path's size, so that a name somewhat too long still reaches judge and has its bytes
  // counted.
  static char name[kPathSize * 2];
  Fault inputFault = kTooLong;
  bool spelled = false;
  if (overlong) {
    // Not echoed: a name cut to fit would be another name.
    jsonText("name", nullptr);
    name[0] = '\0';
  } else {
    jsonString("name", line, !ansi);
    spelled = toCodePage(line, ansi, name, sizeof name, &inputFault);
  }
  Judgement judged;
  // Stands when the name was overlong or could not be converted; otherwise one of the branches
  // below replaces it. The fields left unset are read only for kReader, which comes from judge
  // alone, and judge sets them.
  judged.fault = inputFault;
  judged.at = name;
  char folder[kPathSize];
  bool haveFolder = false;
  if (spelled) {
    if (kind == kAskReleaseFolder) {
      haveFolder = codePageSpells(name) && releaseFolderName(name, folder, sizeof folder);
      // A release folder is built, not judged: characters the engine refuses are replaced, so only
      // the code page and the room can fail.
      judged.fault = !codePageSpells(name) ? kCodePage : haveFolder ? kFine : kTooLong;
    } else {
      judge(kind, name, &judged);
    }
  }
  bool taken = judged.fault == kFine;
  jsonFlag("taken", taken);
  jsonText("fault", faultWord(judged.fault));
  // Both counts are of the code page spelling, so without one there is nothing to count.
  if (spelled && codePageSpells(name)) {
    jsonNumber("bytes", static_cast<long long>(textLength(name)));
    jsonNumber("characters", characterCount(name));
  } else {
    jsonText("bytes", nullptr);
    jsonText("characters", nullptr);
  }
  if (kind == kAskReleaseFolder) {
    jsonText("folder", haveFolder ? folder : nullptr);
  } else {
    // One path's size: a name that does not fit here makes mend fail at its first copy, so no
    // suggestion is given.
    char mended[kPathSize];
    bool found = !taken && spelled && mend(kind, name, mended, sizeof mended);
    jsonText("mended", found ? mended : nullptr);
  }
  if (taken) {
    jsonText("text", nullptr);
  } else {
    startProse("");
    writeFaultText(judged);
  }
  endLine();
}

bool kindWord(const char *word, AskKind *kind) {
  static const struct {
    const char *word;
    AskKind kind;
  } kKinds[] = {{"file", kAskFile},
                {"folder", kAskFolder},
                {"installpath", kAskInstallPath},
                {"entry", kAskEntry},
                {"release-folder", kAskReleaseFolder}};
  for (const auto &k : kKinds) {
    if (same(word, k.word)) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

// The reverse of the table in kindWord; a new kind needs its word in both.
const char *kindName(AskKind kind) {
  switch (kind) {
    case kAskFile: return "file";
    case kAskFolder: return "folder";
    case kAskInstallPath: return "installpath";
    case kAskEntry: return "entry";
    case kAskReleaseFolder: return "release-folder";
  }
  return "";
}

}  // namespace

bool askKindNamed(const char *word, AskKind *kind) { return kindWord(word, kind); }

bool releaseFolderName(const char *appName, char *out, size_t size) {
  if (!copyText(out, size, appName)) return false;
  // A separator would make it two names; each becomes one character.
  for (char *p = out; *p;) {
    // Going by characters matters in double-byte code pages, where the second byte of a character
    // can have the value of a backslash; a walk by bytes would break that character.
    char *next = const_cast<char *>(nextCharacter(p, ansiCharNext));
    if (separatorCharacter(p, next)) *p = '_';
    p = next;
  }
  // Windows drops dots and blanks at the end of a name: each one is kept as "_".
  for (size_t n = textLength(out); n > 0 && (out[n - 1] == '.' || out[n - 1] == ' '); --n) {
    // Works back from the end until another character stands there: "v1. " becomes "v1__". A name
    // of dots alone becomes underscores alone.
    out[n - 1] = '_';
  }
  if (!out[0] && !copyText(out, size, "_")) return false;
  // One fault is mended a round, each refused character by itself, so the bound has to exceed the
  // number of faults a name can hold.
  for (int round = 0; round < 1024; ++round) {
    const char *at = out;
    NameFault fault = nameFaultWith(out, kFileName, ansiCharNext, &at);
    if (fault == kNameFine) return true;
    size_t where = static_cast<size_t>(at - out);
    if (fault == kNameCharacter) {
      out[where] = '_';
    } else if (fault == kNameDevice) {
      // A device name grows by one byte here, so a name that fitted at first can still fail for
      // room.
      if (!insertAt(out, size, where, '_')) return false;
    } else {
      return false;
    }
  }
  return false;
}

int answerNames(AskKind kind, const char *namesFile, bool ansi, const char *workFolder) {
  if (!copyText(g_workFolder, sizeof g_workFolder, workFolder)) return kExitUsage;
  HANDLE in = namesFile ? CreateFileA(namesFile, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                        : GetStdHandle(STD_INPUT_HANDLE);
  // GetStdHandle gives null when the process has no standard input. This test comes before the
  // report is begun, so a failure leaves no half document on standard output.
  if (in == INVALID_HANDLE_VALUE || !in) {
    useErrorOutput(true);
    writeText("check: cannot read the names in ");
    writeQuoted(namesFile ? namesFile : "standard input");
    writeText("\n");
    flushOutput();
    return kExitUsage;
  }
  beginJsonReport("answers");
  jsonTopText("ask", kindName(kind));
  jsonTopText("input", ansi ? "ansi" : "utf-8");
  static char line[kLineSize + 1];
  static char chunk[8192];
  // These three outlive a chunk: a name may begin in one read and end in a later one.
  DWORD used = 0;
  bool overlong = false;
  bool any = false;  // a name begun and not yet answered
  for (;;) {
    DWORD got = 0;
    BOOL read = ReadFile(in, chunk, sizeof chunk, &got, nullptr);
    bool end = !read || got == 0;
    // The index runs one past the bytes read, to answer a last name that no line feed ends. For
    // "a" and "b" with one line feed between, "a" is answered at the line feed; "b" waits until a
    // read returns nothing, and is answered at i = 0 = got. Input that ends in a line feed gives
    // no extra answer, while an empty line within it is answered as an empty name.
    for (DWORD i = 0; i <= got; ++i) {
      bool lineEnd = i < got ? chunk[i] == '\n' : end && any;
      if (i == got && !lineEnd) break;
      if (lineEnd) {
        // Drops one carriage return, so files with Windows line ends give the same names.
        if (used > 0 && line[used - 1] == '\r') --used;
        line[used] = '\0';
        answer(kind, line, ansi, overlong);
        used = 0;
        overlong = false;
        any = false;
        continue;
      }
      any = true;
      if (used < kLineSize) {
        line[used++] = chunk[i];
      } else {
        // The rest of the line is read and dropped, so the next name starts after the next line
        // feed.
        overlong = true;
      }
    }
    if (end) break;
  }
  // Only a handle opened here is closed; standard input belongs to the process.
  if (namesFile) CloseHandle(in);
  endJsonReport(kExitAnswered);
  flushOutput();
  return kExitAnswered;
}

// Takes its lines straight from kPlayerFolders, the table the budget takes its locations from, so
// both speak of the same folders.
int answerTypicalFolders() {
  beginJsonReport("folders");
  for (int i = 0; i < kPlayerFolderCount; ++i) {
    const PlayerFolder &folder = kPlayerFolders[i];
    startLine("folder");
    jsonText("name", folder.name);
    jsonText("path", folder.path);
    jsonNumber("bytes", static_cast<long long>(textLength(folder.path)));
    startProse("");
    writeText(folder.meaning);
    endLine();
  }
  endJsonReport(kExitAnswered);
  flushOutput();
  return kExitAnswered;
}
