/*
 * Takes the program from its first check to its exit code. runProgram finds the HotSync folder in
 * the registry, loads both libraries from it, checks their versions and binds their operations,
 * and a failed check shows one message and ends the run. Only then does it fill the shared iniPath
 * and appName and open the options dialog. The choices made there go to runInstallation, whose
 * code the result dialog shows.
 */
#include "startup/startup.h"

#include <commctrl.h>
#include <shlwapi.h>

#include "dialogs/options.h"
#include "dialogs/result.h"
#include "engine/config.h"
#include "engine/run.h"
#include "engine/text.h"
#include "hotsync/hotsync.h"

const char kNoHotSyncMessage[] =
    "The installation could not find HotSync on this machine and is unable to continue.";
const char kOldInstAideMessage[] =
    "The installer requires an updated version of HotSync Manager (Instaide.dll).  Please "
    "install HotSync Manager from the Tapwave CD-ROM.";
const char kOldUserDataMessage[] =
    "The installer requires an updated version of HotSync Manager (UserData.dll).  Please "
    "install HotSync Manager from the Tapwave CD-ROM.";

namespace {

const char kCoreKey[] = "Software\\U.S. Robotics\\Pilot Desktop\\Core";

void showMessage(const char *text) { MessageBoxA(nullptr, text, nullptr, MB_OK); }

bool libraryVersionPasses(HotSyncLibrary library) {
  // Poisoned to 0.0: an operation that writes nothing, or cannot be bound, fails the check.
  DWORD major = 0, minor = 0;
  if (library == kInstAide)
    instAideVersion(&major, &minor);
  else
    userDataVersion(&major, &minor);
  return versionPasses(major, minor);
}

}  // namespace

bool readDesktopPath(char *folder) {
  HKEY key;
  folder[0] = '\0';
  if (RegOpenKeyA(HKEY_CURRENT_USER, kCoreKey, &key) != ERROR_SUCCESS) return false;
  char data[kPathSize];
  DWORD type = REG_NONE;
  DWORD size = sizeof data;
  // Filled with a non-zero byte so that places the query did not write cannot pass for a
  // terminator.
  FillMemory(data, sizeof data, 'x');
  LONG status = RegQueryValueExA(key, "DesktopPath", nullptr, &type,
                                 reinterpret_cast<BYTE *>(data), &size);
  RegCloseKey(key);
  // The registry hands back string data as it was stored, possibly without a terminator, so this
  // is checked before the data is used as text. Testing size first keeps that check inside the
  // buffer.
  if (status != ERROR_SUCCESS || size > sizeof data || !terminatedWithin(data, size)) return false;
  if (type == REG_SZ) {
    if (!copyText(folder, kPathSize, data)) return false;
  } else if (type == REG_EXPAND_SZ) {
    DWORD n = ExpandEnvironmentStringsA(data, folder, kPathSize);
    // The return value counts the terminator, so n equal to kPathSize still fits. A larger n is
    // the size needed, and the folder is emptied so that no cut path is left.
    if (n == 0 || n > kPathSize) {
      folder[0] = '\0';
      return false;
    }
  } else {
    return false;
  }
  return folder[0] != '\0';
}

HMODULE loadHotSyncLibrary(const char *folder, const char *fileName) {
  char path[kPathSize];
  if (!PathCombineA(path, folder, fileName)) return nullptr;
  // With this flag the library's own dependencies are searched for from its folder instead of the
  // program's, which is why a full path is passed.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool findHotSync() {
  char folder[kPathSize];
  if (!readDesktopPath(folder)) return false;
  // Both loads are made even when the first fails; a loaded library stays loaded.
  HMODULE instAide = loadHotSyncLibrary(folder, hotsyncFileName(kInstAide));
  HMODULE userData = loadHotSyncLibrary(folder, hotsyncFileName(kUserData));
  return instAide && userData;
}

bool versionPasses(DWORD major, DWORD minor) {
  // Any higher major passes whatever its minor: 6.0 passes, while 5.1 and 4.9 do not.
  if (major > 5) return true;
  return major == 5 && minor >= 2;
}

void readAppName(const char *configPath, char *name) {
  // The size is that of the global appName, since sizeof name would give a pointer's size. Any
  // buffer passed as name must be at least as large.
  readProfileText(kAppSection, "AppName", "Application", name, sizeof appName, configPath);
}

int runProgram(HINSTANCE instance) {
  InitCommonControls();
  if (!findHotSync()) {
    showMessage(kNoHotSyncMessage);
    return 0;
  }
  // This calls into the library, so it has to come after findHotSync has loaded it.
  if (!libraryVersionPasses(kInstAide)) {
    showMessage(kOldInstAideMessage);
    return 0;
  }
  if (!libraryVersionPasses(kUserData)) {
    showMessage(kOldUserDataMessage);
    return 0;
  }
  // A library that lacks one of its operations is as good as an old one: say so now, before
  // any dialog, rather than fail at that operation's first call.
  if (!hotsyncBindLibrary(kInstAide, nullptr)) {
    showMessage(kOldInstAideMessage);
    return 0;
  }
  if (!hotsyncBindLibrary(kUserData, nullptr)) {
    showMessage(kOldUserDataMessage);
    return 0;
  }

  // The path comes first because readAppName reads from it.
  formConfigPath(instance, iniPath);
  readAppName(iniPath, appName);

  InstallChoices choices;
  if (showOptionsDialog(instance, &choices.mode, &choices.userId, &choices.slotRef,
                        &choices.resolution, &choices.backgroundAudio,
                        &choices.characterAudio) == S_OK) {
    ResultCode result =
        runInstallation(instance, choices.mode, choices.userId, choices.slotRef,
                        choices.resolution, choices.backgroundAudio, choices.characterAudio);
    // Reached only when the dialog returned S_OK; any other answer ends the program without
    // installing or showing a result.
    showResultDialog(instance, result);
  }
  return 0;
}
