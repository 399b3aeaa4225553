// The world an end-to-end install runs in, and a user's hands on the real Setup.exe.
//
// A World is a simulated HotSync Manager (the stand-in libraries in a folder of their own, with
// three users: Alice with three slots, Bob with only the internal memory, Carol with none) and
// a product folder holding a copy of the sample product and of Setup.exe. The registry's
// DesktopPath names the HotSync folder and LastUserName names Alice while the World lives.
//
// A SetupRun starts that Setup.exe and drives it only through its windows, as a user would:
// every step waits a bounded time, and a run that is still going when its object goes is
// killed, so a failing case never leaves a window behind.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testenv.h"
#include "tests/uidriver/uidriver.h"

namespace install_e2e {

const DWORD kWaitMs = 10000;

const char kDialogCaption[] = "Tolvanix Installer";
const char kNoSlotsMessage[] = "User has no known slots. Please sync or select another user.";

// The result dialog's headers and the sample's name in its messages.
const char kSuccess[] = "Success.\n";
const char kError[] = "Error.\n";
const char kAppName[] = "Quembos";

// The queues below a HotSync user's folder, as the stand-ins lay them out.
const char kSlotSd[] = "Tapwave Install\\Slot-SD";
const char kSlotSd2[] = "Tapwave Install\\Slot-SD-2";
const char kSlotInternal[] = "Tapwave Install\\Slot-Internal";
const char kMainMemory[] = "Install";

// The users of the simulated HotSync Manager.
struct User {
  const char *name;
  DWORD id;
  int slotCount;  // what the options dialog is told (UserData #150)
};
extern const User kAlice, kBob, kCarol;

class World {
 public:
  World();
  // False, with the reason, when something the cases need is missing (Setup.exe, the
  // stand-ins, the sample product).
  ::testing::AssertionResult ready() const;

  const std::string &hotSync() const { return hotSync_.path(); }
  const std::string &product() const { return productPath_; }
  std::string exe() const { return productPath_ + "\\Setup.exe"; }
  std::string ini() const { return productPath_ + "\\Setup.ini"; }
  // Copies the product folder (Setup.exe, Setup.ini, the files) into an existing folder, which
  // is the product folder from then on; the caller removes it. False when a copy failed.
  bool moveProductTo(const std::string &folder);
  // A user's folder, below the HotSync folder unless placed elsewhere: the queues lie inside it.
  std::string userFolder(const User &user) const {
    return &user == &kAlice && !aliceFolder_.empty() ? aliceFolder_ : hotSync_ / user.name;
  }
  // Alice's folder from the next start of Setup.exe on: a full path, which the caller makes
  // and removes.
  void placeAliceFolder(const std::string &folder);

  // Rewrites HotSync.ini: the three users, then extra (more sections, say [Faults]), and
  // with the two libraries' versions. Takes effect at the next start of Setup.exe.
  void writeHotSyncState(const std::string &extra = std::string(),
                         const std::string &instAideVersion = "5.2",
                         const std::string &userDataVersion = "5.2");

  // Every file and folder below the user's folder (see testenv::listTree); empty when the
  // folder does not exist.
  std::vector<std::string> queues(const User &user) const {
    return testenv::listTree(userFolder(user));
  }
  // Everything in the HotSync folder other than what the World put there and the call log.
  std::vector<std::string> hotSyncExtras() const;

  // The call log's lines, without line ends, and a fresh log for the next run.
  std::vector<std::string> calls() const;
  void clearCalls() const;

  testenv::ScopedRegValue &desktopPath() { return desktopPath_; }
  testenv::ScopedRegValue &lastUserName() { return lastUserName_; }

 private:
  testenv::TempDir hotSync_;
  testenv::TempDir product_;
  std::string productPath_;
  std::string aliceFolder_;  // empty: Alice below the HotSync folder
  testenv::ScopedRegValue desktopPath_;
  testenv::ScopedRegValue lastUserName_;
  std::string missing_;
};

// Setup.ini of the product folder, changed one line at a time. Each change names a line of
// the sample's Setup.ini exactly, so that a sample that no longer has it fails loudly.
struct LineEdit {
  std::string line;         // a whole line of the sample's Setup.ini
  std::string replacement;  // the line(s) put in its place; "" drops it
};
::testing::AssertionResult editIni(const World &world, const std::vector<LineEdit> &edits);

// How the options dialog's destination buttons, Install and slot message stand.
struct Destinations {
  bool internalEnabled, card1Enabled, card2Enabled;
  int checked;  // the checked destination's id, 0 for none, -1 for more than one
  bool installEnabled;
  std::string slotMessage;
  bool operator==(const Destinations &o) const;
};
std::string describe(const Destinations &d);
// What the dialog shows for a user who has slotCount slots: the internal memory checked.
Destinations destinationsFor(int slotCount);

// What the result dialog said.
struct Outcome {
  std::string header;   // control 1010
  std::string message;  // control 1009
};

// The user's choices in the options dialog; a user of null keeps the preselected one.
struct Choices {
  const User *user;
  int destination;  // a destination button's id, 0 to keep the one checked
  bool background;
  bool character;
};

class SetupRun {
 public:
  explicit SetupRun(const World &world) : world_(world) {}

  // Starts Setup.exe in the product folder.
  ::testing::AssertionResult launch();
  // Starts Setup.exe and waits for the options dialog.
  ::testing::AssertionResult start();
  // After launch: waits for a message box instead, hands back its text, presses OK and waits
  // for the program to end with exit code 0.
  ::testing::AssertionResult messageThenExit(std::string *text);
  HWND options() const { return options_; }
  uidriver::Process &process() { return process_; }

  // Picks the user in the list; the destinations must then show that user's.
  ::testing::AssertionResult selectUser(const User &user);
  // Waits (bounded) until the destinations stand as expected: for the dialog as it opens.
  ::testing::AssertionResult waitDestinations(const Destinations &expected);
  Destinations destinations() const;
  ::testing::AssertionResult chooseDestination(int id);
  ::testing::AssertionResult setComponents(bool background, bool character);
  ::testing::AssertionResult choose(const Choices &choices);

  // Presses Install (IDOK) or Uninstall and reads the result dialog that follows; the
  // options dialog must be gone by then, and nothing else may show.
  ::testing::AssertionResult press(int button, Outcome *outcome);
  // The second half of press, for a case that presses otherwise: waits for the options
  // dialog to go and reads the result dialog.
  ::testing::AssertionResult result(Outcome *outcome, const char *pressed = "the button");
  // Presses Done and waits for the program to end by itself with exit code 0.
  ::testing::AssertionResult done();
  // After the options dialog was closed without a run: it goes, the program ends with exit
  // code 0 and shows nothing more.
  ::testing::AssertionResult endsWithoutResult();

 private:
  const World &world_;
  uidriver::Process process_;  // killed when still running when the run goes
  HWND options_ = nullptr;
  HWND result_ = nullptr;
};

// One whole run: start, choose, press the button, read the result, press Done, exit 0.
::testing::AssertionResult runSetup(const World &world, const Choices &choices, int button,
                                    Outcome *outcome);

// The result messages, as a user reads them.
std::string installedMessage(const std::string &appName);
std::string removedMessage(const std::string &appName);

// A call log line's number argument: "1001 0x3e9".
std::string logNumber(DWORD value);
// A call log line's result: " = 0 0x0".
std::string logResult(LONG value);

// The lines of the log from the first that begins with prefix on; empty when none does.
std::vector<std::string> callsFrom(const std::vector<std::string> &calls, const std::string &prefix);
// The operations called ("InstAide #118"), in order.
std::vector<std::string> operations(const std::vector<std::string> &calls);

// What World::queues shows for these files: each file and every folder above it.
std::vector<std::string> treeOf(const std::vector<std::string> &files);

}  // namespace install_e2e
