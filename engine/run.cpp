#include "engine/run.h"

#include "engine/config.h"
#include "engine/entry.h"
#include "engine/names.h"
#include "engine/queue.h"
#include "engine/text.h"
#include "engine/tidy.h"

const char *const characterSections[] = {"Character"};
const int kCharacterSectionCount = 1;
const char kBackgroundSection[] = "Background";

// Only an install leaves components out; the comparisons are exact, case included.
bool runSkipsEntry(const char *name, LONG mode, LONG backgroundAudio, LONG characterAudio) {
  if (!mode) return false;
  if (!characterAudio) {
    for (int i = 0; i < kCharacterSectionCount; ++i) {
      if (lstrcmpA(name, characterSections[i]) == 0) return true;
    }
  }
  return !backgroundAudio && lstrcmpA(name, kBackgroundSection) == 0;
}

ResultCode runInstallationFrom(const char *configPath, LONG mode, DWORD userId, DWORD slotRef,
                               LONG resolution, LONG backgroundAudio, LONG characterAudio) {
  forgetVfsFolders();
  forgetStayedCopy();
  if (readRequiredValue(kMainSection, "InstallPath", installPath, sizeof installPath,
                        configPath) != kValuePresent) {
    return kConfigListMissing;
  }
  if (!nameAllowed(installPath, kInstallPathName)) {
    setProblemName(installPath);
    return kNameRefused;
  }

  char list[kPathSize];
  if (readRequiredValue(kMainSection, "Files", list, sizeof list, configPath) != kValuePresent) {
    return kConfigListMissing;
  }
  // Each walk keeps its own position: processEntry's walk over "Source" never disturbs it.
  ListWalk walk;
  startListWalk(&walk, list, textLength(list));
  while (const char *name = nextListName(&walk)) {
    if (runSkipsEntry(name, mode, backgroundAudio, characterAudio)) continue;
    ResultCode code = processEntry(mode, configPath, name, userId, slotRef, resolution);
    if (code != 0) return code;
  }
  if (mode) return kInstallDone;
  removeQueueFolders(userId, "/");
  // A copy that stayed did not stop the uninstall: removals never do. Reported only now, so
  // that every other copy went and the folders were tidied first.
  if (const char *stayed = firstStayedCopy()) {
    setProblemName(stayed);
    return kCopyNotRemoved;
  }
  return kUninstallDone;
}

ResultCode runInstallation(HINSTANCE instance, LONG mode, DWORD userId, DWORD slotRef,
                           LONG resolution, LONG backgroundAudio, LONG characterAudio) {
  // Formed anew from the program, as start-up forms iniPath; a path that cannot be formed
  // leaves it empty, which reads as no configuration file.
  char configPath[kPathSize];
  formConfigPath(instance, configPath);
  return runInstallationFrom(configPath, mode, userId, slotRef, resolution, backgroundAudio,
                             characterAudio);
}
