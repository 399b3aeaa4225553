#include "checker/budget.h"

#include <shlwapi.h>

#include "checker/ask.h"
#include "checker/codepage.h"
#include "checker/findings.h"
#include "checker/model.h"
#include "checker/output.h"
#include "checker/recorder.h"
#include "checker/spelling.h"
#include "checker/textpool.h"
#include "engine/config.h"
#include "engine/entry.h"
#include "engine/names.h"
#include "engine/queue.h"
#include "engine/rerun.h"
#include "engine/run.h"
#include "engine/tidy.h"
#include "standins/rules.h"

const PlayerFolder kPlayerFolders[] = {
    {"product-short", "D:", "Setup.exe at the root of a CD: D:\\Setup.exe"},
    {"user-short", "C:\\HS\\A", "a short HotSync user folder"},
    {"downloads", "C:\\Users\\Abcdefghijklmnopqrst\\Downloads",
     "a player's downloads folder, a real folder of the player's own: Windows Explorer's "
     "\"Extract All\" of <Z>.zip, whose one top folder is <Z>, puts Setup.exe in "
     "{this}\\<Z>\\<Z>"},
    {"user-typical", "C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst",
     "a HotSync user folder with a long user name in a 64-bit Windows' program folder"},
};
const int kPlayerFolderCount = sizeof kPlayerFolders / sizeof kPlayerFolders[0];

namespace {

const Destination kRunDestinations[] = {{"card1", 0}, {"card2", 1}, {"internal", 2}};

const char *const kShortFolder = kPlayerFolders[0].path;
const char *const kShortUser = kPlayerFolders[1].path;
const char *const kDownloads = kPlayerFolders[2].path;
const char *const kTypicalUser = kPlayerFolders[3].path;

const int kMaxLength = 259;

char g_realIni[kPathSize];
char g_realFolder[kPathSize];
char g_program[kPathSize];  // the program's file name: Setup.exe, or the name it was given

// A folder text of the given length that no file system has: the program's folder on a drive
// the engine reads nothing from (the model reads the product's own files instead), the user
// folder on a drive that cannot exist, since an uninstall deletes below it. A length of 2 is a
// drive's root; no folder is 3 characters long, "D:\" being that root. False when there is no
// such text.
bool madeUpFolder(char *out, int length, char drive) {
  if (length < 2 || length == 3 || length > kMaxLength) return false;
  out[0] = drive;
  out[1] = ':';
  for (int i = 2; i < length; ++i) out[i] = i == 2 ? '\\' : 'x';
  out[length] = '\0';
  return true;
}

// The lengths a folder can have, 2 and 4 to 259, as positions 0 to 256.
const int kLengthCount = kMaxLength - 2;
int lengthAt(int position) { return position == 0 ? 2 : position + 3; }

// The product's own values, each read once for all the runs: every run reads the same few
// values again, and the profile reader opens the file for each. A value the table or its block
// has no room for is read from the file each time.
struct KeptValue {
  const char *section;
  const char *key;
  const char *defaultText;
  DWORD size;
  const char *text;
  DWORD count;
};
const int kKeptValues = 1024;
KeptValue g_kept[kKeptValues];
int g_keptCount;
char g_keptBytes[2u << 20];
TextPool g_keptPool = {g_keptBytes, sizeof g_keptBytes, 0};

bool sameText(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

DWORD keptValue(const char *section, const char *key, const char *defaultText, char *buffer,
                DWORD size) {
  for (int i = 0; i < g_keptCount; ++i) {
    const KeptValue &kept = g_kept[i];
    if (kept.size == size && sameText(kept.section, section) && sameText(kept.key, key) &&
        sameText(kept.defaultText, defaultText)) {
      copyText(buffer, size, kept.text);
      return kept.count;
    }
  }
  DWORD count = GetPrivateProfileStringA(section, key, defaultText, buffer, size, g_realIni);
  if (g_keptCount < kKeptValues && size > 0) {
    KeptValue kept = {keepText(&g_keptPool, section), keepText(&g_keptPool, key),
                      keepText(&g_keptPool, defaultText), size, keepText(&g_keptPool, buffer),
                      count};
    if (kept.section && kept.key && kept.defaultText && kept.text) g_kept[g_keptCount++] = kept;
  }
  return count;
}

void appendName(char *list, size_t size, const char *name) {
  if (list[0] && !appendText(list, size, ", ")) return;
  appendText(list, size, name);
}

// Where a run stopped, entry by entry as the run takes them, with the entries that queued
// files before it.
void replay(const char *config, LONG mode, DWORD slotRef, LONG background, LONG character,
            RunResult *run) {
  static ListedNames listed;
  resetModelQueues();
  forgetVfsFolders();
  forgetStayedCopy();
  if (!readListedNames(config, &listed)) return;
  for (int i = 0; i < listed.count; ++i) {
    const char *name = listed.names[i];
    if (runSkipsEntry(name, mode, background, character)) continue;
    int before = modelCopyCount();
    if (processEntry(mode, config, name, kCheckerUserId, slotRef, 0) != 0) {
      copyText(run->entry, sizeof run->entry, name);
      return;
    }
    if (mode && modelCopyCount() > before) appendName(run->queuedBefore, sizeof run->queuedBefore, name);
  }
}

// The value to shorten: of the names the path joins, the longest.
void charge(RunResult *run, const char *const *keys, const char *const *values, int count) {
  int best = -1;
  for (int i = 0; i < count; ++i) {
    if (!values[i]) continue;
    if (best < 0 || textLength(values[i]) > textLength(values[best])) best = i;
  }
  if (best < 0) return;
  bool main = lstrcmpA(keys[best], "InstallPath") == 0;
  copyText(run->section, sizeof run->section, main ? kMainSection : run->entry);
  copyText(run->key, sizeof run->key, keys[best]);
  copyText(run->value, sizeof run->value, values[best]);
}

// Which folder a run that did not succeed stopped on, the path that did not fit and the value
// to shorten. tooLong is the copy path the library refused, if it refused one for its length.
void explain(RunResult *run, const char *config, LONG mode, DWORD slotRef, int folderLength,
             int userLength, const char *tooLong) {
  replay(config, mode, slotRef, run->background, run->character, run);
  bool libraryLength = run->code == kLibCopyFailed && tooLong[0];
  if ((run->code != kPathTooLong && !libraryLength) || !run->entry[0]) return;

  char target[kPathSize];
  char folderValue[kPathSize];
  char dependent[kPathSize];
  bool vfs = readRequiredValue(run->entry, "Target", target, sizeof target, config) ==
                 kValuePresent &&
             lstrcmpiA(target, "VFS") == 0;
  const char *folder = nullptr;
  if (vfs && readRequiredValue(run->entry, "Folder", folderValue, sizeof folderValue, config) ==
                 kValuePresent) {
    folder = folderValue;
  }
  DWORD n = readProfileText(run->entry, "Resolution_Dependent", "false", dependent,
                            sizeof dependent, config);
  const char *subFolder = mode && (n == 0 || lstrcmpA(dependent, "true") == 0) ? "Lo-res" : nullptr;
  const char *ownFolder = folder && lstrcmpA(folder, "\\") != 0 ? folder : nullptr;

  if (libraryLength) {
    // The library's own path, the user folder's made-up text taken off.
    run->side = kSideUser;
    run->pathLength = static_cast<int>(textLength(tooLong));
    copyText(run->rest, sizeof run->rest, tooLong + userLength);
    const char *keys[] = {"InstallPath", "Folder", "Source"};
    const char *values[] = {vfs ? installPath : nullptr, ownFolder,
                            queuedFileName(lastSourcePath)};
    charge(run, keys, values, 3);
    return;
  }
  const char *file = run->problem;
  char composed[kPathSize];
  char dest[kPathSize];
  if (!composeName(composed, folder, subFolder, file) ||
      (vfs && (!folder || !formDestinationFolder(dest, folder)))) {
    run->side = kSideFixed;
    return;
  }
  if (mode) {
    // The source path as the engine joins it: at a drive's root ("D:\") the folder's own
    // separator is the one before the name, so folder, separator and name would count one
    // too many. What is shown after the made-up folder is the rest of that same path. The
    // buffer holds any folder and name, so the join cannot fail for room.
    char joined[3 * kPathSize];
    run->side = kSideFolder;
    if (!joinSourcePath(joined, sizeof joined, config, composed) ||
        textLength(joined) < static_cast<size_t>(folderLength)) {
      run->side = kSideFixed;
      return;
    }
    copyText(run->rest, sizeof run->rest, joined + folderLength);
    run->pathLength = static_cast<int>(textLength(joined));
    const char *keys[] = {"Folder", "Source"};
    const char *values[] = {ownFolder, file};
    charge(run, keys, values, 2);
    return;
  }
  // An uninstall deletes the queued copy in every slot queue folder, the longest first.
  run->side = kSideUser;
  const char *queued = lastNameElement(composed);
  formatText(run->rest, sizeof run->rest, "\\%s\\%s\\%s", slotQueueFolders[0], dest, queued);
  run->pathLength = userLength + static_cast<int>(textLength(run->rest));
  const char *keys[] = {"InstallPath", "Folder", "Source"};
  const char *values[] = {installPath, ownFolder, queued};
  charge(run, keys, values, 3);
}

void startRun(RunResult *run) {
  run->files = 0;
  run->bytes = 0;
  run->source[0] = '\0';
  run->problem[0] = '\0';
  run->side = kSideNone;
  run->entry[0] = '\0';
  run->queuedBefore[0] = '\0';
  run->rest[0] = '\0';
  run->pathLength = 0;
  run->section[0] = '\0';
  run->key[0] = '\0';
  run->value[0] = '\0';
  forgetLastRunNames();
}

// Every install the options dialog can ask for and the uninstall, with Setup.exe in a folder of
// folderLength characters and a user folder of userLength. With a side to look for, only until
// a run stops on it (true then; the runs after it are not made), and without the uninstall for
// the program's folder, whose paths no uninstall joins.
bool runAll(int folderLength, int userLength, RunSet *set, PathSide lookFor = kSideNone) {
  static char folder[kPathSize];
  static char user[kPathSize];
  static char config[kPathSize];
  static char shown[kPathSize];
  set->folderLength = folderLength;
  set->userLength = userLength;
  set->modelFull = -1;
  char program[kPathSize];
  // A program path that does not fit leaves the installer without a configuration file.
  bool formed = madeUpFolder(folder, folderLength, 'D') &&
                formatText(program, sizeof program, "%s\\%s", folder, g_program) &&
                configPathForProgram(program, config);
  if (!formed) config[0] = '\0';
  copyText(shown, sizeof shown, config);
  PathRemoveFileSpecA(shown);
  if (!madeUpFolder(user, userLength, '?')) user[0] = '\0';

  ModelUser modelUser = {kCheckerUserName, kCheckerUserId, kCheckerSlots, 3, user};
  useModelHotSync(modelUser);
  modelReadSourcesFrom(shown, g_realFolder);
  readValuesWith(keptValue);
  char tooLong[sizeof set->runs[0].rest];
  bool found = false;
  int passes = lookFor == kSideFolder ? kRunInstalls : kRunCount;
  for (int pass = 0; pass < passes && !found; ++pass) {
    RunResult &run = set->runs[pass];
    bool install = pass < kRunInstalls;
    const Destination *destination = install ? &kRunDestinations[pass / 4] : nullptr;
    run.destination = destination;
    run.background = install && (pass % 4) < 2 ? 1 : 0;
    run.character = install && (pass % 2) == 0 ? 1 : 0;
    DWORD slotRef = kCheckerSlots[install ? destination->slotEntry : 0];
    LONG mode = install ? 1 : 0;
    resetModelQueues();
    startRun(&run);
    run.code = runInstallationFrom(config, mode, kCheckerUserId, slotRef, 0, run.background,
                                   run.character);
    if (install) {
      run.files = static_cast<unsigned>(modelQueuedCount());
      run.bytes = modelQueuedBytes();
      if (!modelCopiesComplete() && modelCopyCount() > set->modelFull) {
        set->modelFull = modelCopyCount();
      }
    }
    if (!modelSourceOnDisk(lastSourcePath, run.source)) {
      copyText(run.source, sizeof run.source, lastSourcePath);
    }
    copyText(run.problem, sizeof run.problem, problemName);
    if (run.code == (install ? kInstallDone : kUninstallDone)) continue;
    if (!formed) {
      run.side = kSideFolder;
      formatText(run.rest, sizeof run.rest, "\\%s", g_program);
      run.pathLength = folderLength + static_cast<int>(textLength(run.rest));
      copyText(run.section, sizeof run.section, "-");
      copyText(run.key, sizeof run.key, g_program);
      copyText(run.value, sizeof run.value, g_program);
    } else {
      copyText(tooLong, sizeof tooLong, modelTooLongCopy());
      explain(&run, config, mode, slotRef, folderLength, userLength, tooLong);
    }
    found = lookFor != kSideNone && run.side == lookFor;
  }
  readValuesWith(nullptr);
  modelReadSourcesFrom(nullptr, nullptr);
  return found;
}

// The longest folder of its kind whose runs never stop on it, the other folder held at its
// short location; 0 when even a drive's root does. A folder one character longer stops no
// fewer runs, so the lengths are halved.
int limitOf(PathSide side, RunSet *scratch) {
  int passing = -1;
  int failing = kLengthCount;
  while (failing - passing > 1) {
    int middle = (passing + failing) / 2;
    bool stops = side == kSideFolder
                     ? runAll(lengthAt(middle), static_cast<int>(textLength(kShortUser)), scratch,
                              side)
                     : runAll(static_cast<int>(textLength(kShortFolder)), lengthAt(middle),
                              scratch, side);
    if (stops) {
      failing = middle;
    } else {
      passing = middle;
    }
  }
  return passing < 0 ? 0 : lengthAt(passing);
}

// The position after a length: the next length a folder can have.
int nextLength(int length) { return length == 2 ? 4 : length + 1; }

void writeCount(unsigned n, const char *one, const char *many) {
  writeNumber(n);
  writeText(n == 1 ? one : many);
}

// The runs of a set that stopped on side and with code, as a phrase: "every install", "the 4
// installs on internal", "the install on card1 with Background and without Character", "the
// uninstall".
void writeRunsWithCode(const RunSet &set, PathSide side, ResultCode code, bool uninstall) {
  if (uninstall) {
    writeText("the uninstall ends with ");
    writeSigned(code);
    return;
  }
  unsigned count = 0;
  bool onDestination[3] = {};
  for (int i = 0; i < kRunInstalls; ++i) {
    const RunResult &run = set.runs[i];
    if (run.side != side || run.code != code) continue;
    ++count;
    onDestination[i / 4] = true;
  }
  if (count == kRunInstalls) {
    writeText("every install ends with ");
  } else {
    writeText(count == 1 ? "the install on " : "");
    if (count > 1) {
      writeText("the ");
      writeNumber(count);
      writeText(" installs on ");
    }
    bool first = true;
    for (int d = 0; d < 3; ++d) {
      if (!onDestination[d]) continue;
      if (!first) writeText(" and ");
      writeText(kRunDestinations[d].name);
      first = false;
    }
    writeText(count == 1 ? " ends with " : " end with ");
  }
  writeSigned(code);
}

// The path of a run as it would be with its made-up folder replaced by base.
void writePath(const RunResult &run, const char *base) {
  writeText("\"");
  writeText(base);
  writeText(run.rest);
  writeText("\"");
}

void writeFolderOf(int length) {
  writeText("<");
  writeNumber(static_cast<unsigned>(length));
  writeText(" ");
  writeText(lengthUnit());
  writeText(">");
}

// "every install ends with 108 at Levels, Core already queued: the path "..." is 260
// characters" for each code the runs of a side stopped with, joined by "; ".
void writeStops(const RunSet &set, PathSide side, const char *base, int baseLength) {
  ResultCode codes[kRunCount];
  bool uninstalls[kRunCount];
  int groups = 0;
  for (int i = 0; i < kRunCount; ++i) {
    const RunResult &run = set.runs[i];
    if (run.side != side) continue;
    bool uninstall = !run.destination;
    bool known = false;
    for (int g = 0; g < groups; ++g) {
      known = known || (codes[g] == run.code && uninstalls[g] == uninstall);
    }
    if (known) continue;
    codes[groups] = run.code;
    uninstalls[groups++] = uninstall;
    if (groups > 1) writeText("; ");
    writeRunsWithCode(set, side, run.code, uninstall);
    if (run.entry[0]) {
      writeText(" at ");
      writeText(run.entry);
    }
    if (run.queuedBefore[0]) {
      writeText(", ");
      writeText(run.queuedBefore);
      writeText(" already queued");
    }
    writeText(": ");
    if (base) {
      writePath(run, base);
    } else {
      writeText("\"");
      writeFolderOf(baseLength);
      writeText(run.rest);
      writeText("\"");
    }
    writeText(" is ");
    writeNumber(static_cast<unsigned>(run.pathLength));
    writeText(" ");
    writeText(lengthUnit());
    writeText(", ");
    writeNumber(static_cast<unsigned>(run.pathLength - kMaxLength));
    writeText(" over 259");
  }
}

const RunResult *firstStop(const RunSet &set, PathSide side) {
  for (const RunResult &run : set.runs) {
    if (run.side == side) return &run;
  }
  return nullptr;
}

// One finding for a location where runs stop on side: charged to the value of the first run
// that stops, naming its path, how far it is over, and the length that value may have to fit
// the typical location (typicalLength characters). In the download folder the release's top
// folder, named after AppName, stands twice: that is the value to shorten when twice its
// length outweighs the run's (zipFolder, null elsewhere).
void reportStop(const RunSet &set, PathSide side, bool error, const char *base,
                const char *where, int typicalLength, const char *typicalWhere,
                const char *zipFolder, int limit) {
  const RunResult *run = firstStop(set, side);
  if (!run) return;
  int baseLength = side == kSideFolder ? set.folderLength : set.userLength;
  // What the typical location has too much: over the budget, when some folder fits at all;
  // else over 259 for the longest of those paths, longer still there by the difference of the
  // two folders.
  int needed = typicalLength - limit;
  if (limit == 0) {
    int longest = 0;
    for (const RunResult &stopped : set.runs) {
      if (stopped.side == side && stopped.pathLength > longest) longest = stopped.pathLength;
    }
    needed = longest - kMaxLength + (typicalLength > baseLength ? typicalLength - baseLength : 0);
  }
  const char *section = run->section;
  const char *key = run->key;
  const char *value = run->value;
  int length = static_cast<int>(textLength(value));
  int times = 1;
  if (zipFolder && 2 * static_cast<int>(textLength(zipFolder)) > length) {
    section = kAppSection;
    key = "AppName";
    value = zipFolder;
    length = static_cast<int>(textLength(zipFolder));
    times = 2;
  }
  if (error) {
    startError(section, key, run->code);
  } else {
    startWarning(section, key);
  }
  writeText(where);
  writeText(", ");
  writeStops(set, side, base, baseLength);
  writeText("; ");
  bool program = lstrcmpA(section, "-") == 0;
  writeText(program ? "rename the program " : "shorten ");
  if (!program) {
    writeText(key);
    writeText(" ");
  }
  // Under a double-byte code page the value's length is told in characters and in bytes, and
  // the length it may have in whole characters of its own, never half of one.
  bool doubleByte = doubleByteCodePage();
  int characters = characterCount(value);
  if (times == 2) writeText("(the release's folder ");
  writeQuoted(value);
  writeText(times == 2 ? ", " : " (");
  if (doubleByte) {
    writeNumber(static_cast<unsigned>(characters));
    writeText(" characters, ");
    writeNumber(static_cast<unsigned>(length));
    writeText(" bytes");
  } else {
    writeNumber(static_cast<unsigned>(length));
    writeText(" characters");
  }
  writeText(times == 2 ? ", twice in that folder)" : ")");
  int cut = (needed + times - 1) / times;
  if (cut < length) {
    writeText(" to at most ");
    if (doubleByte) {
      int allowed = length - cut;
      writeNumber(static_cast<unsigned>(charactersWithin(value, allowed, nullptr)));
      writeText(" characters (at most ");
      writeNumber(static_cast<unsigned>(allowed));
      writeText(" bytes)");
    } else {
      writeNumber(static_cast<unsigned>(length - cut));
      writeText(" characters");
    }
  } else {
    writeText(" and the other names of that path by ");
    writeNumber(static_cast<unsigned>(needed));
    writeText(" ");
    writeText(lengthUnit());
    writeText(" together");
  }
  writeText(" to fit ");
  writeText(typicalWhere);
  endLine();
}

}  // namespace

void measureBudget(const char *iniPath, const char *zipFolder, Budget *budget) {
  g_keptCount = 0;
  g_keptPool.used = 0;
  copyText(g_realIni, sizeof g_realIni, iniPath);
  copyText(g_realFolder, sizeof g_realFolder, iniPath);
  PathRemoveFileSpecA(g_realFolder);
  // The program that reads this file: the same name with the extension .exe.
  copyText(g_program, sizeof g_program, PathFindFileNameA(iniPath));
  if (!PathRenameExtensionA(g_program, ".exe")) copyText(g_program, sizeof g_program, "Setup.exe");

  // The release's top folder: the one given, or the one the release makes of AppName. A
  // name the code page has no spelling for (a byte that is no character of it, or the "?" that
  // a character without one became on the way here) names no folder Setup.exe can run from.
  char *name = budget->zipFolder;
  char *appName = budget->appName;
  readProfileText(kAppSection, "AppName", "Application", appName, sizeof budget->appName,
                  iniPath);
  // The default the installer falls back on stands in no file.
  char present[2];
  bool given = readProfileText(kAppSection, "AppName", kMissingDefault, present, sizeof present,
                               iniPath) == 0 ||
               lstrcmpA(present, "%") != 0;
  budget->zipFolderSpelled = !given || spelledInFile(iniPath, appName);
  if (zipFolder) {
    copyText(name, sizeof budget->zipFolder, zipFolder);
    budget->zipFolderSpelled = budget->zipFolderSpelled && codePageSpells(name);
    for (const char *p = name; *p; p = nextCharacter(p, ansiCharNext)) {
      if (*p == '?') budget->zipFolderSpelled = false;
    }
  } else if (!releaseFolderName(appName, name, sizeof budget->zipFolder)) {
    copyText(name, sizeof budget->zipFolder, appName);
  }
  if (!formatText(budget->typicalFolder, sizeof budget->typicalFolder, "%s\\%s\\%s", kDownloads,
                  name, name)) {
    budget->typicalFolder[0] = '\0';
  }
  // A folder too long for any path makes every run stop on it.
  int typicalFolder = budget->typicalFolder[0]
                          ? static_cast<int>(textLength(budget->typicalFolder))
                          : kMaxLength + 1;
  int shortFolder = static_cast<int>(textLength(kShortFolder));
  int shortUser = static_cast<int>(textLength(kShortUser));
  runAll(typicalFolder, shortUser, &budget->folderTypical);
  runAll(shortFolder, static_cast<int>(textLength(kTypicalUser)), &budget->userTypical);
  budget->folderLimit = limitOf(kSideFolder, &budget->beyondFolder);
  budget->userLimit = limitOf(kSideUser, &budget->beyondUser);
  budget->haveBeyondFolder = budget->folderLimit > 0 && budget->folderLimit < kMaxLength;
  if (budget->haveBeyondFolder) {
    runAll(nextLength(budget->folderLimit), shortUser, &budget->beyondFolder);
  }
  budget->haveBeyondUser = budget->userLimit > 0 && budget->userLimit < kMaxLength;
  if (budget->haveBeyondUser) {
    runAll(shortFolder, nextLength(budget->userLimit), &budget->beyondUser);
  }
  // Last, so that the model stays as the run lines' runs left it.
  runAll(shortFolder, shortUser, &budget->atShort);
  for (bool &told : budget->told) told = false;
}

void reportBudgetFindings(Budget *budget) {
  if (!budget->zipFolderSpelled) {
    startError(kAppSection, "AppName", kConfigListMissing);
    writeText("code page ");
    writeNumber(reportCodePage());
    writeText(" has no spelling for a character of the release's folder ");
    writeQuoted(budget->zipFolder);
    writeText(" (AppName, which the installer reads as ");
    writeQuoted(budget->appName);
    writeText("): a player's Windows in that code page cannot name the path of Setup.exe in "
              "that folder, and the installer then finds no configuration file (100); give "
              "AppName a name of characters that code page has (ASCII letters and digits are "
              "in every one)");
    endLine();
  }
  char typicalFolder[2 * kPathSize];
  if (!formatText(typicalFolder, sizeof typicalFolder,
                  "Setup.exe in \"%s\", where Windows' Extract All unpacks the release",
                  budget->typicalFolder)) {
    copyText(typicalFolder, sizeof typicalFolder, "Setup.exe in a download folder");
  }
  char typicalUserWhere[2 * kPathSize];
  formatText(typicalUserWhere, sizeof typicalUserWhere, "the HotSync user folder \"%s\"",
             kTypicalUser);
  char shortFolderWhere[2 * kPathSize];
  formatText(shortFolderWhere, sizeof shortFolderWhere,
             "with Setup.exe at the root of a CD (\"%s\\Setup.exe\")", kShortFolder);
  char shortUserWhere[2 * kPathSize];
  formatText(shortUserWhere, sizeof shortUserWhere, "with the HotSync user folder \"%s\"",
             kShortUser);
  int typicalFolderLength = static_cast<int>(textLength(budget->typicalFolder));
  int typicalUserLength = static_cast<int>(textLength(kTypicalUser));

  const RunSet &atShort = budget->atShort;
  bool folderError = firstStop(atShort, kSideFolder) != nullptr;
  bool userError = firstStop(atShort, kSideUser) != nullptr;
  reportStop(atShort, kSideFolder, true, kShortFolder, shortFolderWhere, typicalFolderLength,
             typicalFolder, nullptr, budget->folderLimit);
  reportStop(atShort, kSideUser, true, kShortUser, shortUserWhere, typicalUserLength,
             typicalUserWhere, nullptr, budget->userLimit);
  for (int i = 0; i < kRunCount; ++i) {
    PathSide side = atShort.runs[i].side;
    budget->told[i] = side == kSideFolder || side == kSideUser;
  }
  if (!folderError) {
    char where[2 * kPathSize];
    formatText(where, sizeof where, "with %s", typicalFolder);
    reportStop(budget->folderTypical, kSideFolder, false, budget->typicalFolder, where,
               typicalFolderLength, "there", budget->zipFolder, budget->folderLimit);
  }
  if (!userError) {
    char where[2 * kPathSize];
    formatText(where, sizeof where, "with %s", typicalUserWhere);
    reportStop(budget->userTypical, kSideUser, false, kTypicalUser, where, typicalUserLength,
               "there", nullptr, budget->userLimit);
  }
}

void reportBudget(const Budget &budget) {
  if (budget.haveBeyondFolder) {
    startLine("beyond");
    jsonText("side", "folder");
    jsonNumber("length", budget.beyondFolder.folderLength);
    startProse(": ");
    writeText("from a folder of ");
    writeNumber(static_cast<unsigned>(budget.beyondFolder.folderLength));
    writeText(" ");
    writeText(lengthUnit());
    writeText(", ");
    writeStops(budget.beyondFolder, kSideFolder, nullptr, budget.beyondFolder.folderLength);
    endLine();
  }
  if (budget.haveBeyondUser) {
    startLine("beyond");
    jsonText("side", "user");
    jsonNumber("length", budget.beyondUser.userLength);
    startProse(": ");
    writeText("with a user folder of ");
    writeNumber(static_cast<unsigned>(budget.beyondUser.userLength));
    writeText(" ");
    writeText(lengthUnit());
    writeText(", ");
    writeStops(budget.beyondUser, kSideUser, nullptr, budget.beyondUser.userLength);
    unsigned succeeded = 0;
    for (int i = 0; i < kRunInstalls; ++i) {
      if (budget.beyondUser.runs[i].code == kInstallDone) ++succeeded;
    }
    if (succeeded > 0 && succeeded < kRunInstalls) {
      writeText("; the ");
      writeCount(succeeded, " other install succeeds", " other installs succeed");
    }
    endLine();
  }
  // The unit the lengths are in, and the code page whose bytes they count.
  bool doubleByte = doubleByteCodePage();
  startLine("budget");
  jsonNumber("folder", budget.folderLimit);
  jsonNumber("user", budget.userLimit);
  jsonText("unit", "bytes");
  jsonNumber("codepage", reportCodePage());
  jsonFlag("doublebyte", doubleByte);
  jsonText("zipfolder", budget.zipFolder);
  startProse(": ");
  writeText("Setup.exe may run from a folder of up to ");
  writeNumber(static_cast<unsigned>(budget.folderLimit));
  writeText(" ");
  writeText(lengthUnit());
  writeText("; the HotSync user folder may have up to ");
  writeNumber(static_cast<unsigned>(budget.userLimit));
  writeText("; code page ");
  writeNumber(reportCodePage());
  writeText(doubleByte ? ", a character of one or two bytes" : ", a byte a character");
  endLine();
}
