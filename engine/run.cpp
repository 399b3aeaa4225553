// PLACEHOLDER until the engine lands: reports an error, never an install as done.
#include "engine/run.h"

const char *const characterSections[] = {"Character"};
const int kCharacterSectionCount = 1;
const char kBackgroundSection[] = "Background";

ResultCode runInstallation(HINSTANCE, LONG, DWORD, DWORD, LONG, LONG, LONG) {
  return kInternalError;
}
