#include "engine/entry.h"

#include "engine/config.h"
#include "engine/names.h"
#include "engine/queue.h"
#include "engine/text.h"
#include "engine/tidy.h"

namespace {

const DWORD kSourceListSize = 16384;
const char kNoFolder[] = "\\";

enum TargetKind { kTargetPalm, kTargetVfs };

// What is known of an entry once its keys are read.
struct Entry {
  TargetKind kind;
  const char *folder;     // VFS: the entry's folder; PALM: none (null)
  const char *subFolder;  // the resolution sub-folder when used, else null
};

ResultCode refuse(ResultCode code, const char *name) {
  setProblemName(name);
  return code;
}

// Everything about one file that can be told before any file is handed over: its name, and
// that its composed name and every path formed from it fit. The user folder of an uninstall is
// known only when the file's turn comes; queueVfsEntry checks those paths again then.
ResultCode checkFile(LONG mode, const char *iniPath, const Entry &entry, const char *file) {
  if (!nameAllowed(file, kFileName)) return refuse(kNameRefused, file);
  char composed[kPathSize];
  if (!composeName(composed, entry.folder, entry.subFolder, file)) {
    return refuse(kPathTooLong, file);
  }
  if (mode && !sourcePathFits(iniPath, composed)) return refuse(kPathTooLong, file);
  if (entry.kind == kTargetVfs) {
    char dest[kPathSize];
    if (!formDestinationFolder(dest, entry.folder)) return refuse(kPathTooLong, file);
    if (!mode) {
      // The deletion paths without the user folder: if these do not fit, none will.
      for (int i = 0; i < kSlotQueueFolderCount; ++i) {
        char path[kPathSize];
        if (!formatText(path, sizeof path, "\\%s\\%s\\%s", slotQueueFolders[i], dest,
                        lastNameElement(composed))) {
          return refuse(kPathTooLong, file);
        }
      }
    }
  }
  return 0;
}

}  // namespace

bool composeName(char *composed, const char *folder, const char *subFolder, const char *file) {
  bool hasFolder = folder && lstrcmpA(folder, kNoFolder) != 0;
  if (hasFolder && subFolder) return formatText(composed, kPathSize, "%s\\%s\\%s", folder, subFolder, file);
  if (hasFolder) return formatText(composed, kPathSize, "%s\\%s", folder, file);
  if (subFolder) return formatText(composed, kPathSize, "%s\\%s", subFolder, file);
  return formatText(composed, kPathSize, "%s", file);
}

ResultCode processEntry(LONG mode, const char *iniPath, const char *entryName, DWORD userId,
                        DWORD slotRef, LONG resolution) {
  char source[kSourceListSize];
  if (readRequiredValue(entryName, "Source", source, sizeof source, iniPath) != kValuePresent) {
    return kConfigSourceMissing;
  }

  char target[kPathSize];
  RequiredRead targetRead = readRequiredValue(entryName, "Target", target, sizeof target, iniPath);
  // A value too long for its buffer is no kind the installer knows, as the cut value would be.
  if (targetRead == kValueMissing) return kConfigTargetMissing;
  if (targetRead == kValueTooLong) return kConfigTargetUnknown;
  Entry entry;
  if (lstrcmpiA(target, "PALM") == 0) {
    entry.kind = kTargetPalm;
  } else if (lstrcmpiA(target, "VFS") == 0) {
    entry.kind = kTargetVfs;
  } else {
    return kConfigTargetUnknown;
  }

  char folder[kPathSize];
  entry.folder = nullptr;
  if (entry.kind == kTargetVfs) {
    if (readRequiredValue(entryName, "Folder", folder, sizeof folder, iniPath) != kValuePresent) {
      return kConfigFolderMissing;
    }
    if (!nameAllowed(folder, kFolderName)) return refuse(kNameRefused, folder);
    entry.folder = folder;
  }

  char resolutionText[kPathSize];
  DWORD n = readProfileText(entryName, "Resolution_Dependent", "false", resolutionText,
                            sizeof resolutionText, iniPath);
  bool resolutionDependent = n == 0 || lstrcmpA(resolutionText, "true") == 0;
  // No file of an uninstall is composed with a resolution sub-folder.
  if (!mode) resolutionDependent = false;
  entry.subFolder = resolutionDependent ? (resolution ? "Hi-res" : "Lo-res") : nullptr;

  // The walk cuts names out in place, so the checks walk a copy of the list.
  size_t length = textLength(source);
  {
    char names[kSourceListSize];
    copyText(names, sizeof names, source);
    ListWalk check;
    startListWalk(&check, names, length);
    while (const char *file = nextListName(&check)) {
      ResultCode code = checkFile(mode, iniPath, entry, file);
      if (code != 0) return code;
    }
  }
  if (!mode && entry.kind == kTargetVfs) noteVfsFolder(folder);

  ListWalk walk;
  startListWalk(&walk, source, length);
  while (const char *file = nextListName(&walk)) {
    char composed[kPathSize];
    if (!composeName(composed, entry.folder, entry.subFolder, file)) {
      return refuse(kPathTooLong, file);
    }
    ResultCode code =
        entry.kind == kTargetPalm
            ? queuePalmEntry(mode, userId, slotRef, iniPath, composed)
            : queueVfsEntry(mode, userId, slotRef, iniPath, composed, entry.folder);
    if (code != 0) return code;
  }
  return 0;
}
