// The campaign: hostile configurations, injected library faults and hostile start-up inputs,
// each run through the real engine against the stand-in HotSync libraries, with invariants
// checked after every case. Shared by the campaign program and its regression tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace campaign {

struct Tally {
  long configs = 0;        // configurations tried (each: an install, then an uninstall)
  long faults = 0;         // faults injected (each: an install, then an uninstall)
  long startupInputs = 0;  // registry values tried
  long startupFaults = 0;  // start-up and options-dialog faults (each: an install, an uninstall)
  long crashes = 0;
  long hangs = 0;          // Setup.exe stopped answering or never showed what came next
  long outside = 0;        // cases that touched a file or folder outside the queue folders
  long violations = 0;     // every broken invariant, the two above included
  long keptByFailedUninstall = 0;  // uninstalls that ended in an error and left copies queued
  // Configurations whose install or uninstall code, or whose queued files after an install
  // that succeeded, differ from what the checker's model of the stand-ins predicted.
  long checkerDisagreed = 0;
  std::vector<std::string> keptExamples;
  std::vector<std::string> found;  // the first violations, for the report
  std::map<std::string, long> outcomes;  // "install X, uninstall Y" of the configurations
};

// Records a broken invariant of the named case.
void violation(Tally &tally, const std::string &caseName, const std::string &what);

// The case under way, printed when the process crashes or a case hangs.
void beginCase(const std::string &name);
void endCase();
// Prints the case that was under way and ends the process, on a crash or after a hang.
void installCrashReporting(DWORD hangLimitMs);

// A deterministic generator: the same seed and case number give the same case.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next();
  unsigned below(unsigned n) { return n ? static_cast<unsigned>(next() % n) : 0; }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  uint64_t state_;
};

// One of several campaign processes that run side by side: of every numbered list of cases it
// takes those whose number modulo count is index, so that the shards together run each case
// once. The default is the whole campaign in one process.
struct Shard {
  long index = 0;
  long count = 1;
  bool mine(size_t caseNumber) const {
    return static_cast<long>(caseNumber % static_cast<size_t>(count)) == index;
  }
};

// ---- Hostile configurations -------------------------------------------------------------

// One configuration case: the configuration text and the choices of the install. The
// uninstall that follows uses the same user and no components, as the options dialog hands
// them back after Uninstall.
struct ConfigCase {
  std::string name;
  std::string ini;
  DWORD slotRef = 11;
  LONG resolution = 0;
  LONG backgroundAudio = 1;
  LONG characterAudio = 1;
  std::vector<std::string> extraSources;  // plain file names to create beside Setup.ini
};

// The world of the configuration cases: one HotSync folder whose libraries stay loaded, a
// copy of the sample product, sentinels around every queue folder, in the product folder's
// parent and at the root of the drive. Everything is removed again when it goes.
class ConfigWorld {
 public:
  ConfigWorld();
  ~ConfigWorld();
  ConfigWorld(const ConfigWorld &) = delete;
  ConfigWorld &operator=(const ConfigWorld &) = delete;
  bool ready() const { return ready_; }
  const std::string &setupError() const { return error_; }

  // The sample's Setup.ini as shipped.
  const std::string &sampleIni() const { return sampleIni_; }
  // The case generated from the seed and the case number.
  ConfigCase generate(uint64_t seed, long index) const;
  // Runs one case and checks every invariant; returns the number of violations it added.
  long run(const ConfigCase &c, Tally &tally);
  // The codes of the last run, for regression tests.
  LONG lastInstall() const { return lastInstall_; }
  LONG lastUninstall() const { return lastUninstall_; }
  // What the checker's model predicted for the last run.
  LONG predictedInstall() const { return predictedInstall_; }
  LONG predictedUninstall() const { return predictedUninstall_; }

 private:
  struct Impl;
  Impl *impl_;
  bool ready_ = false;
  std::string error_;
  std::string sampleIni_;
  LONG lastInstall_ = 0, lastUninstall_ = 0;
  LONG predictedInstall_ = 0, predictedUninstall_ = 0;
};

// ---- Injected faults ----------------------------------------------------------------------

struct FaultOptions {
  std::vector<DWORD> slots{11, 13};  // card slot 1 (#118) and the internal memory (#103)
  std::vector<LONG> values;          // empty: the standard set
  Shard shard;                       // numbered over every slot, position and value in turn
};
std::vector<LONG> standardFaultValues();
// Learns the call positions from a clean install and uninstall of the sample for each slot,
// then injects every value at every position, each in a freshly loaded copy of the libraries.
bool runFaultCampaign(const FaultOptions &options, Tally &tally, std::string *error);

// One fault case; for regression tests. position counts the calls of the whole process (the
// install's, then the uninstall's) from 0, as the clean run made them.
bool runOneFault(DWORD slotRef, size_t position, LONG value, Tally &tally, std::string *error);

// ---- Start-up inputs ----------------------------------------------------------------------

// DesktopPath and LastUserName as every registry type and every awkward size, checked in
// process against readDesktopPath, findHotSync and readLastUserName.
bool runStartupCampaign(Tally &tally, std::string *error);
// A handful of them through the real Setup.exe: the message box or the preselected user.
bool runStartupUiCampaign(Tally &tally, std::string *error);

// ---- Start-up faults ---------------------------------------------------------------------

struct StartupFaultOptions {
  long limit = -1;     // how many cases; -1: every one
  uint64_t seed = 0;   // picks the cases of a smaller run
  bool list = false;   // print each case and what it came to
  // Only these cases, named by their [Faults] lines ("UserData.150=0@1 4"), in table order.
  std::vector<std::string> only;
  // The checks' own test: Setup.exe gets the fault, the expectations are those without it.
  bool blind = false;
  Shard shard;  // numbered in table order over the cases that the limit and the seed chose
};
// Every operation of start-up and the options dialog (InstAide #312, #311; UserData #156, #101,
// #102, #150, and the dialog's #103 and #151) failed or answered out of range at each of its
// call positions, through the real Setup.exe driven through its windows: each case ends in a
// message box or in the options dialog, which is then used as a user would (a user change,
// every destination, Install in one session and Uninstall in another).
bool runStartupFaultCampaign(const StartupFaultOptions &options, Tally &tally, std::string *error);

}  // namespace campaign
