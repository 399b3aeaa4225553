/*
 * Judges one configuration file by running the installer's engine against a recording model of
 * HotSync Manager, and writes the results as lines. checkProduct drives it: findings first, then
 * the budget, whose findings mark the runs they explain, then the run lines, which skip the marked
 * runs. Plans and the uninstall report follow only for a product without errors or failed runs,
 * and a verdict closes the full report. The steps share recordContext, whose mode and labels must
 * be set before each engine call, the engine's installPath, and a work folder that is emptied
 * between uses.
 */
#include "checker/check.h"

#include <windows.h>

#include "checker/budget.h"
#include "checker/findings.h"
#include "checker/model.h"
#include "checker/output.h"
#include "checker/queued.h"
#include "checker/recorder.h"
#include "checker/spelling.h"
#include "engine/config.h"
#include "engine/entry.h"
#include "engine/queue.h"
#include "engine/rerun.h"
#include "engine/run.h"
#include "engine/text.h"
#include "engine/tidy.h"

namespace {

const char *resolutionName(LONG resolution) { return resolution ? "high" : "low"; }

// The plan covers these two destinations, while the run lines cover three. The number is an index
// into kCheckerSlots.
const Destination kDestinations[] = {{"card1", 0}, {"internal", 2}};

// Empties a folder of the checker's own, keeping the folder itself.
void emptyFolder(const char *folder) {
  // Recursive, depth first. A path too long for its buffer is skipped, so that item and the
  // folders above it stay.
  char pattern[kPathSize];
  if (!formatText(pattern, sizeof pattern, "%s\\*", folder)) return;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // Without this skip the recursion would enter the folder itself again and climb into its
    // parent, deleting there.
    if (lstrcmpA(found.cFileName, ".") == 0 || lstrcmpA(found.cFileName, "..") == 0) continue;
    char path[kPathSize];
    if (!formatText(path, sizeof path, "%s\\%s", folder, found.cFileName)) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // RemoveDirectoryA refuses a folder that still holds something, so the contents go first.
      emptyFolder(path);
      RemoveDirectoryA(path);
    } else {
      // DeleteFileA fails on a read-only file, hence the attributes are reset before it.
      SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path);
    }
  } while (FindNextFileA(find, &found));
  FindClose(find);
}

// The tally reportRuns hands to reportVerdict. installCode means something only when
// failedInstalls is above zero; uninstallCode is filled in either way.
struct RunCounts {
  int installs;
  int failedInstalls;
  bool uninstallFailed;
  ResultCode installCode;  // the first install's that did not succeed
  ResultCode uninstallCode;
};

// For installs only: the uninstall's destination is null and is dereferenced here. Gives, for
// example, "the install on card1 with Background and without Character".
void writeRunChoice(const RunResult &run) {
  writeText("the install on ");
  writeText(run.destination->name);
  writeText(run.background ? " with Background" : " without Background");
  writeText(run.character ? " and with Character" : " and without Character");
}

// The key a code of the engine or of HotSync Manager is about, for a stop that no finding
// explained.
const char *keyOfCode(ResultCode code) {
  // The dash stands for no key at all; writeAt leaves it out and prints the section alone.
  switch (code) {
    case kConfigTargetMissing:
    case kConfigTargetUnknown: return "Target";
    case kConfigFolderMissing: return "Folder";
    case kConfigListMissing: return "Files";
    case kUserInfoError:
    case kInternalError: return "-";
    default: return "Source";
  }
}

// The run lines: every install the options dialog can ask for and the uninstall, with
// Setup.exe and the user folder at their short locations. A run that stops where neither a
// finding nor the budget named its code gets an error line of its own, at the entry where it
// stops. Returns how many runs would end with an error.
int reportRuns(const Budget &budget, RunCounts *counts) {
  const RunSet &set = budget.atShort;
  *counts = RunCounts();
  int failed = 0;
  for (int i = 0; i < kRunCount; ++i) {
    const RunResult &run = set.runs[i];
    // A null destination marks the uninstall, which also has a success code of its own.
    bool install = run.destination != nullptr;
    bool done = run.code == (install ? kInstallDone : kUninstallDone);
    if (install) {
      ++counts->installs;
      // The count is tested before it rises, so the first failing install stores its code and
      // later ones are just counted.
      if (!done && counts->failedInstalls++ == 0) counts->installCode = run.code;
    } else {
      counts->uninstallFailed = !done;
      counts->uninstallCode = run.code;
    }
    if (done) continue;
    ++failed;
    // The run is already counted in failed, so it still makes the product fail although no line is
    // written for it here.
    if (budget.told[i] || errorNamesCode(run.code)) continue;
    bool atEntry = run.entry[0] != '\0';
    // A run that stopped outside any entry has an empty entry name and is charged to the Files key
    // of the main section.
    startError(atEntry ? run.entry : kMainSection, atEntry ? keyOfCode(run.code) : "Files",
               run.code);
    if (install) {
      writeRunChoice(run);
    } else {
      writeText("the uninstall");
    }
    writeText(" ends with ");
    writeSigned(run.code);
    if (run.source[0]) {
      writeText(" at ");
      writeQuoted(run.source);
    }
    if (run.code == kLibCopyFailed) {
      writeText(": HotSync Manager cannot copy the file into its queue, a file or folder is in "
                "the way; give the file another name or Folder");
    } else {
      writeText("; the result dialog names the value: change it so that the entry's files can "
                "be handed over");
    }
    endLine();
  }
  // modelFull is -1 when no install filled the model, so zero is a real count here.
  if (set.modelFull >= 0) reportModelFull(static_cast<unsigned>(set.modelFull));

  // A second pass, so that every error line stands before the run lines. These are written for all
  // installs, failed or not.
  for (int i = 0; i < kRunInstalls; ++i) {
    const RunResult &run = set.runs[i];
    startLine("run");
    fieldText("run", "install");
    fieldText("dest", run.destination->name);
    fieldNumber("background", run.background ? 1 : 0);
    fieldNumber("character", run.character ? 1 : 0);
    fieldSigned("code", run.code);
    fieldNumber("files", run.files);
    fieldNumber("bytes", run.bytes);
    endLine();
  }
  // The uninstall is the last result, at index kRunInstalls. Dashes fill what it has no value for,
  // so its line carries the same fields as an install's.
  startLine("run");
  fieldText("run", "uninstall");
  fieldNone("dest", "-");
  fieldNone("background", "-");
  fieldNone("character", "-");
  fieldSigned("code", set.runs[kRunInstalls].code);
  fieldNone("files", "-");
  fieldNone("bytes", "-");
  endLine();
  return failed;
}

struct Totals {
  unsigned entries;
  unsigned files;
  unsigned long long bytes;
};

// One install with every component chosen, file by file, as the engine hands them over.
void reportPlan(const char *iniPath, LONG resolution, const Destination &destination) {
  static ListedNames listed;
  if (!readListedNames(iniPath, &listed)) return;
  // processEntry is called directly below, not through runInstallationFrom, so installPath is
  // filled here first.
  readRequiredValue(kMainSection, "InstallPath", installPath, sizeof installPath, iniPath);
  static const char *const kComponents[] = {"always", "background", "character"};
  Totals totals[3] = {};
  recordContext.mode = kRecordPlan;
  recordContext.resolution = resolutionName(resolution);
  recordContext.destination = destination.name;
  recordContext.number = 0;
  for (int i = 0; i < listed.count; ++i) {
    const char *name = listed.names[i];
    const char *component = componentOf(name);
    recordContext.entry = name;
    recordContext.component = component;
    // Reset for every entry, unlike number, which is reset once per plan. The entry line and the
    // totals below rely on these holding one entry's amounts.
    recordContext.entryFiles = 0;
    recordContext.entryBytes = 0;
    processEntry(1, iniPath, name, kCheckerUserId, kCheckerSlots[destination.slotEntry],
                 resolution);
    startLine("entry");
    fieldText("res", recordContext.resolution);
    fieldText("dest", destination.name);
    fieldText("entry", name);
    fieldText("component", component);
    fieldNumber("files", recordContext.entryFiles);
    fieldNumber("bytes", recordContext.entryBytes);
    endLine();
    // An entry adds to the component its name matches. A background entry with 3 files of 1200
    // bytes together raises totals[1] by 1 entry, 3 files and 1200 bytes.
    for (int c = 0; c < 3; ++c) {
      if (lstrcmpA(component, kComponents[c]) != 0) continue;
      ++totals[c].entries;
      totals[c].files += recordContext.entryFiles;
      totals[c].bytes += recordContext.entryBytes;
    }
  }
  Totals all = {};
  for (int c = 0; c < 3; ++c) {
    startLine("component");
    fieldText("res", recordContext.resolution);
    fieldText("dest", destination.name);
    fieldText("component", kComponents[c]);
    fieldNumber("entries", totals[c].entries);
    fieldNumber("files", totals[c].files);
    fieldNumber("bytes", totals[c].bytes);
    fieldListStart("names");
    // Goes through the whole list again for each component, so names appear in the order of the
    // configuration file.
    for (int i = 0; i < listed.count; ++i) {
      if (lstrcmpA(componentOf(listed.names[i]), kComponents[c]) != 0) continue;
      fieldListItem("names", listed.names[i]);
    }
    endLine();
    all.entries += totals[c].entries;
    all.files += totals[c].files;
    all.bytes += totals[c].bytes;
  }
  startLine("total");
  fieldText("res", recordContext.resolution);
  fieldText("dest", destination.name);
  fieldNumber("entries", all.entries);
  fieldNumber("files", all.files);
  fieldNumber("bytes", all.bytes);
  endLine();
  recordContext.mode = kRecordSilent;
}

// An uninstall after a complete install: what leaves the queues, entry by entry, and what
// stays behind in the slot queue folders.
void reportUninstall(const char *iniPath, const char *workFolder) {
  static ListedNames listed;
  if (!readListedNames(iniPath, &listed)) return;
  // Anything left from an earlier report would show up below as a leftover of this uninstall.
  emptyFolder(workFolder);
  recordContext.mode = kRecordCopies;
  runInstallationFrom(iniPath, 1, kCheckerUserId, kCheckerSlots[0], 0, 1, 1);

  // Entry by entry, as the run takes them, so that each withdrawal names its entry.
  readRequiredValue(kMainSection, "InstallPath", installPath, sizeof installPath, iniPath);
  forgetVfsFolders();
  recordContext.number = 0;
  for (int i = 0; i < listed.count; ++i) {
    recordContext.entry = listed.names[i];
    // Each entry is processed twice: with 0 to withdraw it, then with 1 to hand over the same
    // files under kRecordProbe. The probe comes before the next entry's withdrawal, so it shows
    // the effect of this entry's alone.
    recordContext.mode = kRecordWithdraw;
    processEntry(0, iniPath, listed.names[i], kCheckerUserId, kCheckerSlots[0], 0);
    recordContext.mode = kRecordProbe;
    processEntry(1, iniPath, listed.names[i], kCheckerUserId, kCheckerSlots[0], 0);
  }
  recordContext.mode = kRecordSilent;
  // Comes after the last withdrawal, so the search below sees the state at the end of the whole
  // uninstall.
  removeQueueFolders(kCheckerUserId, "/");

  // The folders of the installation path that the tidying leaves, shallowest first.
  size_t lengths[kMaxFolderDepth];
  int count = folderLengthsWith(installPath, ansiCharNext, lengths, kMaxFolderDepth);
  for (int q = 0; q < kSlotQueueFolderCount; ++q) {
    // count may exceed the array's size; the second bound keeps the index inside lengths.
    for (int i = 0; i < count && i < kMaxFolderDepth; ++i) {
      char prefix[kPathSize];
      char relative[kPathSize];
      char path[kPathSize];
      // lstrcpynA counts the terminating null, hence the + 1: for a length of 4 it is given 5 and
      // copies four characters.
      lstrcpynA(prefix, installPath, static_cast<int>(lengths[i] + 1));
      if (!formatText(relative, sizeof relative, "%s\\%s", slotQueueFolders[q], prefix) ||
          !formatText(path, sizeof path, "%s\\%s", workFolder, relative)) {
        continue;
      }
      // Only an existing folder is a leftover; a plain file of that name is passed over.
      DWORD attributes = GetFileAttributesA(path);
      if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        continue;
      }
      startLine("leftover");
      // The path is given relative to the work folder, so the output does not depend on where that
      // folder lies.
      fieldQuoted("path", relative);
      endLine();
    }
  }
  emptyFolder(workFolder);
}

// Both texts bring their own leading blank. Zero takes the plural: "0 errors", "1 error", "2
// errors".
void writeCount(int n, const char *one, const char *many) {
  writeNumber(static_cast<unsigned>(n));
  writeText(n == 1 ? one : many);
}

void writeAt(const char *section, const char *key) {
  writeText(" at ");
  writeText(section);
  if (lstrcmpA(key, "-") != 0) {
    writeText(".");
    writeText(key);
  }
}

void writeWhere(LONG code, const char *section, const char *key) {
  writeText(" with ");
  writeSigned(code);
  writeAt(section, key);
}

// The line a person reads: whether every install and the uninstall would succeed, and where
// the first problem lies. The codes are the run lines' own.
void reportVerdict(const FindingSummary &summary, const RunCounts &runs) {
  // The cases go from best to worst: all succeed, errors without a failed run, failed runs. The
  // first two return early, so the code after them can rely on at least one failed run.
  startLine("verdict");
  jsonNumber("errors", summary.errors);
  jsonNumber("warnings", summary.warnings);
  startProse(": ");
  writeCount(summary.errors, " error", " errors");
  writeText(", ");
  writeCount(summary.warnings, " warning", " warnings");
  writeText("; ");
  bool installs = runs.failedInstalls > 0;
  if (!installs && !runs.uninstallFailed && summary.errors == 0) {
    writeText("every install and the uninstall would succeed");
    // A refusal of a high-resolution install is mentioned but does not change the verdict.
    if (summary.refusals > 0) {
      writeText("; a high-resolution install, which the options dialog never asks for, would "
                "stop");
      writeWhere(summary.refusalCode, summary.refusalSection, summary.refusalKey);
    }
    endLine();
    return;
  }
  if (!installs && !runs.uninstallFailed) {
    writeText("the installer stops");
    writeWhere(summary.errorCode, summary.errorSection, summary.errorKey);
    endLine();
    return;
  }
  // Chooses the verb: "every install" and "1 of 12 installs" take "stops", two or more installs
  // take "stop", and so does any install joined with the uninstall.
  bool plural = false;
  if (runs.failedInstalls == runs.installs) {
    writeText("every install");
  } else if (installs) {
    writeNumber(static_cast<unsigned>(runs.failedInstalls));
    writeText(" of ");
    writeNumber(static_cast<unsigned>(runs.installs));
    writeText(" installs");
    plural = runs.failedInstalls > 1;
  }
  // True when one code serves the whole sentence. With 2 failed installs and a failed uninstall of
  // the same code it reads "2 of 12 installs and the uninstall stop with" that code; with
  // different codes the uninstall gets a clause of its own at the end.
  bool oneCode = !installs || !runs.uninstallFailed || runs.installCode == runs.uninstallCode;
  if (runs.uninstallFailed && oneCode) {
    writeText(installs ? " and the uninstall" : "the uninstall");
    plural = plural || installs;
  }
  writeText(plural ? " stop with " : " stops with ");
  // For several failed installs this is the code of the first; the others may have stopped with
  // different ones.
  writeSigned(installs ? runs.installCode : runs.uninstallCode);
  if (!oneCode) {
    writeText(" and the uninstall with ");
    writeSigned(runs.uninstallCode);
  }
  if (summary.errors > 0) writeAt(summary.errorSection, summary.errorKey);
  endLine();
}

}  // namespace

// Returns 0 when the product passes and 1 when it does not. Everything in workFolder is deleted,
// whatever the result, so it must be a folder of the checker's own. A null zipFolder lets the
// budget use AppName.
int checkProduct(const char *iniPath, const char *workFolder, const char *zipFolder, bool strict,
                 CheckReport report) {
  // The findings' own runs of the engine join no user folder: the budget judges those paths.
  useRecordingHotSync("");
  recordContext.mode = kRecordSilent;
  recordContext.resolution = "low";
  recordContext.destination = "card1";
  recordContext.entry = "-";
  recordContext.component = "always";
  recordContext.collect = nullptr;
  // The list of files is all that is written then, and only for a product that passes.
  if (report == kReportFiles) discardOutput(true);
  int errors = reportFindings(iniPath);
  reportUnspelledNames(iniPath);
  // Collisions are looked for only when reportFindings itself counted no error.
  if (errors == 0) reportQueueCollisions(iniPath);
  static Budget budget;
  // The order of these steps matters: measureBudget fills the runs, reportBudgetFindings sets
  // their told marks, and reportRuns reads both. Run earlier, reportRuns would repeat stops that a
  // budget finding explains.
  measureBudget(iniPath, zipFolder, &budget);
  reportBudgetFindings(&budget);
  RunCounts runs;
  int failedRuns = reportRuns(budget, &runs);
  // measureBudget leaves its own model in place, so the recorder has to be set up again, now with
  // the work folder, before the plans and the uninstall.
  useRecordingHotSync(workFolder);
  // Read after the budget and the run lines, because errors, taken from reportFindings alone, does
  // not cover what they add.
  const FindingSummary &summary = findingSummary();
  bool passes = summary.errors == 0 && failedRuns == 0;
  if (passes && report == kReportFull) {
    for (LONG resolution = 0; resolution <= 1; ++resolution) {
      for (const Destination &destination : kDestinations) {
        reportPlan(iniPath, resolution, destination);
      }
    }
    reportUninstall(iniPath, workFolder);
  }
  emptyFolder(workFolder);
  // Warnings count only when strict is set: with no errors, no failed runs and 2 warnings the
  // result is 0, or 1 under strict.
  int code = !passes || (strict && summary.warnings) ? 1 : 0;
  if (report == kReportFull) {
    reportBudget(budget);
    reportVerdict(summary, runs);
  } else {
    // Output has to be switched on again before the list is written. A product that does not pass
    // lists nothing, and the return value alone tells of it.
    discardOutput(false);
    if (code == 0) listSourceFiles(iniPath);
  }
  flushOutput();
  return code;
}
