// Where a player's paths begin. Two parts of every path the installer joins are not the
// author's: the folder the player runs Setup.exe from (F: the program's, the configuration
// file's and every source path) and the HotSync user's folder on the player's machine (U: every
// queued copy, as the library makes it and as an uninstall deletes it). No path holds both, so
// each has a budget of its own: the longest folder of each kind for which every install the
// options dialog can ask for, and the uninstall, still succeed. The engine runs on made-up
// folder texts of the length tried, with its own joining and length checks, against the model
// of the stand-ins; so these are predictions against the stand-ins' paths, not the real
// library's.
#pragma once

#include <windows.h>

#include "engine/result_codes.h"
#include "engine/text.h"

// The player's folders the check judges, one list for every tool: the short ones of the run
// lines, the downloads folder where Windows Explorer's "Extract All" unpacks a release
// (Setup.exe then lies in {downloads}\<Z>\<Z>, <Z> the zip's top folder), and a typical
// HotSync user folder. Only their lengths go into the runs.
struct PlayerFolder {
  const char *name;     // a word a program looks for
  const char *path;
  const char *meaning;  // for a person
};
extern const PlayerFolder kPlayerFolders[];
extern const int kPlayerFolderCount;

struct Destination {
  const char *name;
  int slotEntry;  // in the SlotList
};

// The installs the options dialog can ask for (three destinations, each box checked or not),
// then the uninstall.
const int kRunInstalls = 12;
const int kRunCount = kRunInstalls + 1;

// Which folder's length a run stopped on: none (it succeeded, or stopped for another reason),
// the program's folder, the user folder, or neither (a name that does not fit wherever the
// product lies, which the findings tell).
enum PathSide { kSideNone, kSideFolder, kSideUser, kSideFixed };

struct RunResult {
  const Destination *destination;  // null for the uninstall
  LONG background;
  LONG character;
  ResultCode code;
  unsigned files;
  unsigned long long bytes;
  char source[kPathSize];   // the last source path handed over, as it lies on disk
  char problem[kPathSize];  // the name the engine's message gives
  PathSide side;
  // Where a run that stopped on a length stopped: the entry, the entries queued before it
  // ("Core, Levels"), the path that did not fit after its folder ("\Levels\Lo-res\a.bin"), and
  // its length counted as the engine and the library count it.
  char entry[kPathSize];
  // The entries that queued files before the stop, ", " between them: Files holds at most
  // 259 characters, each name followed by a blank, so twice that always fits.
  char queuedBefore[2 * kPathSize];
  char rest[3 * kPathSize];
  int pathLength;
  // The value to shorten: section, key and the value itself.
  char section[kPathSize];
  char key[kPathSize];
  char value[kPathSize];
};

struct RunSet {
  int folderLength;  // F
  int userLength;    // U
  RunResult runs[kRunCount];
  int modelFull;  // the most copies the model kept of an install that filled it; -1 if none did
};

// The locations the check judges, as the player has them. The run lines are the short ones.
struct Budget {
  RunSet atShort;        // Setup.exe on a CD's root (D:\Setup.exe), user folder C:\HS\A
  RunSet folderTypical;  // the download folder of Windows' "Extract All", user folder short
  RunSet userTypical;    // Setup.exe short, a user folder below Program Files (x86)
  int folderLimit;       // N, 0 when not even the shortest folder does
  int userLimit;         // M, likewise
  RunSet beyondFolder;   // at N + 1, when there is one
  RunSet beyondUser;     // at M + 1
  bool haveBeyondFolder;
  bool haveBeyondUser;
  // Runs at the short location whose stop a budget finding told.
  bool told[kRunCount];
  char zipFolder[kPathSize];  // the release's top folder
  bool zipFolderSpelled;      // false when the code page has no spelling for it
  char appName[kPathSize];    // AppName as the installer reads it
  char typicalFolder[3 * kPathSize];  // may pass 259: then no path below it fits
};

// Runs everything for the configuration file at iniPath (its real path), whose release's top
// folder is zipFolder (null: AppName as the installer reads it). The model of the stand-ins is
// left in place afterwards.
void measureBudget(const char *iniPath, const char *zipFolder, Budget *budget);

// The error for a location even a short path of which fails, else the warning for a typical
// one; charged to the value to shorten.
void reportBudgetFindings(Budget *budget);

// What happens one character past each budget, then the budget line.
void reportBudget(const Budget &budget);
