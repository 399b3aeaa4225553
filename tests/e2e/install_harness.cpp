/*
 * Fills two temporary folders, one as the HotSync folder and one as the product, points the
 * registry at the first, and drives the Setup.exe copied into the second. Steps report through
 * AssertionResult, so the first failure travels up unchanged or with its context added. A run
 * keeps two window handles: start() finds the options dialog that the choosing and pressing steps
 * work on, and result() finds the dialog that done() closes. The free functions at the end build
 * the texts, log fragments and folder trees that cases compare with what they read back.
 */
#include "tests/e2e/install_harness.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "resources/resource.h"

namespace install_e2e {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// These ids and slot counts are repeated as text in writeHotSyncState(), and destinationsFor()
// derives the expected dialog from the count, so a change here needs the same change there.
const User kAlice = {"Alice", 1001, 3};
const User kBob = {"Bob", 1002, 1};
const User kCarol = {"Carol", 1003, 0};

namespace {

// Parallel to kDestinationButtons: destinationName() looks up an id there and takes the name at
// the same index, so both keep one order and three entries.
const char *const kDestinationIds[] = {"internal memory", "card slot 1", "card slot 2"};
const int kDestinationButtons[] = {IDC_DEST_INTERNAL, IDC_DEST_CARD1, IDC_DEST_CARD2};

std::string builtFile(const std::string &name) { return testenv::binDir() + "\\" + name; }

// The Setup.exe the cases drive: the one built here, or the one that QUEMBOS_E2E_SETUP names
// (a released copy, say the signed one taken from its zip).
std::string setupToDrive() {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("QUEMBOS_E2E_SETUP", path, sizeof path);
  // On success the call returns the length without the terminator, when the buffer is too small
  // the size needed with it, and 0 when unset. A path of 259 characters gives 259 and is used; one
  // of 260 gives 261 and the built Setup.exe is taken instead.
  if (n > 0 && n < sizeof path) return path;
  return builtFile("Setup.exe");
}

// Also names the two values of Destinations::checked that are no control id: 0 for no button and
// -1 for more than one.
std::string destinationName(int id) {
  for (int i = 0; i < 3; ++i)
    if (kDestinationButtons[i] == id) return kDestinationIds[i];
  return id == 0 ? "none" : id == -1 ? "several" : "control " + std::to_string(id);
}

// The window the user sees next: a failure says what showed instead, or that nothing did.
AssertionResult nextWindow(uidriver::Process &process, HWND *window) {
  // On failure *window keeps its old value; only a window that did appear is stored.
  uidriver::WindowOrExit next = uidriver::waitWindowOrExit(process, kWaitMs);
  if (next.timedOut)
    return AssertionFailure() << "Setup.exe neither showed a window nor ended within " << kWaitMs
                              << " ms";
  if (next.exited)
    return AssertionFailure() << "Setup.exe ended (exit code " << next.exitCode
                              << ") without showing a window";
  *window = next.window;
  return AssertionSuccess();
}

std::string whatWindow(HWND window) {
  if (uidriver::isMessageBox(window))
    return "a message box " +
           uidriver::quoted(uidriver::controlText(window, uidriver::kMessageBoxTextId));
  return "the window " + uidriver::quoted(uidriver::windowText(window)) + " (" +
         uidriver::className(window) + ")";
}

// The program ends by itself with exit code 0 after its last window went, showing nothing more.
AssertionResult endsWithZero(uidriver::Process &process, HWND closed, const char *what) {
  // The closed window has to be gone first, or the next wait could take it for a new one. Each
  // wait has kWaitMs of its own, so this step can last about twice that.
  if (!uidriver::waitGone(closed, kWaitMs))
    return AssertionFailure() << what << " is still open " << kWaitMs << " ms after closing it";
  uidriver::WindowOrExit next = uidriver::waitWindowOrExit(process, kWaitMs);
  if (next.timedOut)
    return AssertionFailure() << "Setup.exe did not end within " << kWaitMs << " ms after "
                              << what << " closed";
  if (!next.exited)
    return AssertionFailure() << "after " << what << " Setup.exe showed "
                              << whatWindow(next.window);
  if (next.exitCode != 0) return AssertionFailure() << "exit code " << next.exitCode;
  return AssertionSuccess();
}

}  // namespace

// The members are destroyed in reverse order, so the scoped registry values go before the
// temporary folders they point to.
World::World()
    : hotSync_("hotsync"),
      product_("product"),
      productPath_(product_.path()),
      desktopPath_(testenv::kCoreKey, "DesktopPath"),
      lastUserName_(testenv::kPreferencesKey, "LastUserName") {
  // A constructor cannot return an AssertionResult, so failed copies are collected in missing_,
  // each with a leading space, and ready() reports them in one message.
  for (const char *dll : {"InstAide.dll", "UserData.dll"})
    if (!testenv::copyFileTo(builtFile(dll), hotSync_ / dll)) missing_ += std::string(" ") + dll;
  writeHotSyncState();

  std::string sample = testenv::sampleDir();
  std::vector<std::string> files = testenv::listTree(sample);
  // Without this check an empty listing would leave the loop below nothing to copy, and the World
  // would count as ready without a product.
  if (std::find(files.begin(), files.end(), "Setup.ini") == files.end())
    missing_ += " " + sample + "\\Setup.ini";
  for (const std::string &file : files) {
    // listTree marks a folder by a trailing backslash, which is cut off before the folder is made;
    // this also creates folders that hold no files.
    if (file.back() == '\\')
      testenv::makeDirs(product_ / file.substr(0, file.size() - 1));
    else if (!testenv::copyFileTo(sample + "\\" + file, product_ / file))
      missing_ += " " + file;
  }
  if (!testenv::copyFileTo(setupToDrive(), exe())) missing_ += " " + setupToDrive();

  desktopPath_.setString(hotSync_.path());
  lastUserName_.setString(kAlice.name);
}

bool World::moveProductTo(const std::string &folder) {
  bool copied = true;
  for (const std::string &item : testenv::listTree(productPath_)) {
    if (item.back() == '\\')
      testenv::makeDirs(folder + "\\" + item.substr(0, item.size() - 1));
    else
      copied = testenv::copyFileTo(productPath_ + "\\" + item, folder + "\\" + item) && copied;
  }
  // After a failed copy product(), exe() and ini() still name the old folder. The first folder is
  // not emptied by a move; product_ goes on owning it.
  if (copied) productPath_ = folder;
  return copied;
}

// Rewrites HotSync.ini with the default versions and no extra sections, so a case that also wants
// faults or other versions calls writeHotSyncState() after this, not before.
void World::placeAliceFolder(const std::string &folder) {
  aliceFolder_ = folder;
  writeHotSyncState();
}

AssertionResult World::ready() const {
  if (missing_.empty()) return AssertionSuccess();
  return AssertionFailure() << "could not copy:" << missing_;
}

void World::writeHotSyncState(const std::string &extra, const std::string &instAideVersion,
                              const std::string &userDataVersion) {
  // The file is replaced whole, so sections from an earlier call do not survive. Since extra lands
  // right behind the [Log] section, it has to open with a section header of its own, or its first
  // lines would belong to [Log].
  testenv::writeFile(hotSync_ / "HotSync.ini",
                     "[InstAide]\r\nVersion=" + instAideVersion +
                         "\r\n[UserData]\r\nVersion=" + userDataVersion +
                         "\r\n[Users]\r\nCount=3\r\n"
                         "[User0]\r\nName=Alice\r\nId=1001\r\nFolder=" +
                         (aliceFolder_.empty() ? std::string("Alice") : aliceFolder_) + "\r\n"
                         "Slots=11 12 13\r\n"
                         // Only the internal memory: its reference is the third entry.
                         "[User1]\r\nName=Bob\r\nId=1002\r\nFolder=Bob\r\n"
                         "Slots=0 0 21\r\nSlotCount=1\r\n"
                         "[User2]\r\nName=Carol\r\nId=1003\r\nFolder=Carol\r\n"
                         "Slots=\r\nSlotCount=0\r\n"
                         "[Log]\r\nEnabled=1\r\n" +
                         extra);
}

std::vector<std::string> World::hotSyncExtras() const {
  std::vector<std::string> out;
  for (const std::string &item : testenv::listTree(hotSync_.path())) {
    // The names are compared with the path relative to the HotSync folder, so only files at its
    // top are left out: an Alice\HotSync.ini would be listed, as are the users' own folders.
    if (item == "InstAide.dll" || item == "UserData.dll" || item == "HotSync.ini" ||
        item == "calls.log")
      continue;
    out.push_back(item);
  }
  return out;
}

std::vector<std::string> World::calls() const {
  std::vector<std::string> out;
  std::string log = testenv::readFile(hotSync_ / "calls.log");
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    // A last line without a line end still counts. With "a\r\nb" the first line ends at 2 and
    // loses its \r, the second runs from 3 to the end at 4, and pos becomes 5, which stops the
    // loop.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    pos = end + 1;
  }
  return out;
}

// The result is ignored, so clearing when there is no log yet is no error.
void World::clearCalls() const { DeleteFileA((hotSync_ / "calls.log").c_str()); }

// Edits are applied in order to the text in memory, each seeing the result of those before it. The
// file is written only once all have matched, so a failure leaves Setup.ini untouched.
AssertionResult editIni(const World &world, const std::vector<LineEdit> &edits) {
  std::string text = testenv::readFile(world.ini());
  for (const LineEdit &edit : edits) {
    std::string line = edit.line;
    size_t at = std::string::npos;
    // A whole line: it starts the file or follows a line end, and a line end or the end
    // of the file follows it.
    for (size_t from = 0; (from = text.find(line, from)) != std::string::npos; ++from) {
      // Looking for "Source=core1.bin" in "Source=core1.bin core2.bin" finds the text, but a space
      // follows it, so the search moves on. The first whole line that matches is the one changed.
      bool starts = from == 0 || text[from - 1] == '\n';
      size_t after = from + line.size();
      bool ends = after == text.size() || text[after] == '\n' || text[after] == '\r';
      if (starts && ends) {
        at = from;
        break;
      }
    }
    if (at == std::string::npos)
      return AssertionFailure() << "the sample's Setup.ini has no line " << uidriver::quoted(line);
    // The line end is not part of the match and stays: a replacement needs line ends only between
    // its own lines, and "" leaves an empty line behind.
    text.replace(at, line.size(), edit.replacement);
  }
  testenv::writeFile(world.ini(), text);
  return AssertionSuccess();
}

// A field added to Destinations has to be added here and in describe() too, or a difference in it
// would pass unnoticed or go unexplained.
bool Destinations::operator==(const Destinations &o) const {
  return internalEnabled == o.internalEnabled && card1Enabled == o.card1Enabled &&
         card2Enabled == o.card2Enabled && checked == o.checked &&
         installEnabled == o.installEnabled && slotMessage == o.slotMessage;
}

std::string describe(const Destinations &d) {
  std::string out = "enabled:";
  if (d.internalEnabled) out += " internal memory";
  if (d.card1Enabled) out += " card slot 1";
  if (d.card2Enabled) out += " card slot 2";
  out += "; checked: " + destinationName(d.checked);
  out += d.installEnabled ? "; Install enabled" : "; Install disabled";
  out += "; slot message " + uidriver::quoted(d.slotMessage);
  return out;
}

Destinations destinationsFor(int slotCount) {
  // The values follow the field order of Destinations: three enabled flags, the checked id,
  // Install, the message. Bob's 1 slot enables only the internal memory, 2 would add card slot 1,
  // and Alice's 3 enable all.
  if (slotCount == 0) return {false, false, false, 0, false, kNoSlotsMessage};
  return {true, slotCount > 1, slotCount > 2, IDC_DEST_INTERNAL, true, ""};
}

// The paths are asked for at the launch, so a moveProductTo() made after the run object was
// created still counts. The run holds only a reference, so the World has to outlive it.
AssertionResult SetupRun::launch() {
  if (!process_.launch(world_.exe(), world_.product()))
    return AssertionFailure() << process_.error();
  return AssertionSuccess();
}

AssertionResult SetupRun::messageThenExit(std::string *text) {
  HWND box = nullptr;
  AssertionResult shown = nextWindow(process_, &box);
  if (!shown) return shown;
  if (!uidriver::isMessageBox(box))
    return AssertionFailure() << "instead of a message box Setup.exe showed " << whatWindow(box);
  // Makes sure that the message comes instead of the options dialog and not on top of it.
  if (uidriver::topWindows(process_.pid()).size() != 1)
    return AssertionFailure() << "more than the message box shows";
  *text = uidriver::controlText(box, uidriver::kMessageBoxTextId);
  // The text is read before this click because the control goes away with its box.
  if (!uidriver::click(box, IDOK)) return AssertionFailure() << "the message box has no OK";
  return endsWithZero(process_, box, "the message box");
}

AssertionResult SetupRun::start() {
  AssertionResult launched = launch();
  if (!launched) return launched;
  AssertionResult shown = nextWindow(process_, &options_);
  if (!shown) return shown;
  // The first window to appear is stored in options_ whatever it is; the user list is what
  // identifies it as the options dialog, and a caption that differs is reported separately below.
  if (uidriver::isMessageBox(options_) || !uidriver::control(options_, IDC_USER_LIST))
    return AssertionFailure() << "instead of the options dialog Setup.exe showed "
                              << whatWindow(options_);
  if (uidriver::windowText(options_) != kDialogCaption)
    return AssertionFailure() << "the options dialog's caption is "
                              << uidriver::quoted(uidriver::windowText(options_));
  return AssertionSuccess();
}

Destinations SetupRun::destinations() const {
  Destinations d;
  d.internalEnabled = uidriver::isEnabled(options_, IDC_DEST_INTERNAL);
  d.card1Enabled = uidriver::isEnabled(options_, IDC_DEST_CARD1);
  d.card2Enabled = uidriver::isEnabled(options_, IDC_DEST_CARD2);
  d.checked = 0;
  for (int id : kDestinationButtons) {
    if (!uidriver::isChecked(options_, id)) continue;
    // The first checked button stores its id and a second turns that into -1. A third finds -1,
    // which is not 0, and leaves it at -1.
    d.checked = d.checked == 0 ? id : -1;
  }
  d.installEnabled = uidriver::isEnabled(options_, IDOK);
  d.slotMessage = uidriver::controlText(options_, IDC_SLOT_MESSAGE);
  return d;
}

AssertionResult SetupRun::waitDestinations(const Destinations &expected) {
  DWORD start = GetTickCount();
  // Read once before the loop, so a dialog that already stands as expected costs no sleep. Each
  // new reading is compared before the time is checked, so a match in the last one still succeeds.
  Destinations seen = destinations();
  while (!(seen == expected)) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    if (GetTickCount() - start >= kWaitMs)
      return AssertionFailure() << "the destinations show " << describe(seen) << "\n  expected "
                                << describe(expected);
    Sleep(15);
    seen = destinations();
  }
  return AssertionSuccess();
}

AssertionResult SetupRun::selectUser(const User &user) {
  // When the name is not in the list, the failure prints what the list does hold, which tells an
  // empty list from one with other users.
  if (!uidriver::selectListText(options_, IDC_USER_LIST, user.name)) {
    std::string items;
    for (const std::string &item : uidriver::listItems(options_, IDC_USER_LIST))
      items += " " + uidriver::quoted(item);
    return AssertionFailure() << "cannot pick " << user.name << " in the user list; it holds"
                              << (items.empty() ? " nothing" : items);
  }
  // The pick returns once the dialog has handled it, so this is what it shows for the user
  // now. A wait for the expected state could not be trusted here: when the user was already
  // picked, the dialog shows that state before its refresh too, and then again after it.
  Destinations seen = destinations();
  Destinations expected = destinationsFor(user.slotCount);
  if (!(seen == expected))
    return AssertionFailure() << "after picking " << user.name << " the destinations show "
                              << describe(seen) << "\n  expected " << describe(expected);
  return AssertionSuccess();
}

AssertionResult SetupRun::chooseDestination(int id) {
  if (!uidriver::click(options_, id))
    return AssertionFailure() << "cannot click " << destinationName(id) << ": "
                              << describe(destinations());
  // Handled when the click returns.
  if (destinations().checked != id)
    return AssertionFailure() << "after clicking " << destinationName(id) << " "
                              << describe(destinations());
  return AssertionSuccess();
}

AssertionResult SetupRun::setComponents(bool background, bool character) {
  if (!uidriver::setChecked(options_, IDC_BACKGROUND_AUDIO, background))
    return AssertionFailure() << "cannot set Background Audio to " << background;
  if (!uidriver::setChecked(options_, IDC_CHARACTER_AUDIO, character))
    return AssertionFailure() << "cannot set Character Audio to " << character;
  return AssertionSuccess();
}

// The user has to come first: selectUser() expects the internal memory to be checked after the
// pick, which would not fit a card slot chosen earlier. The two component boxes are set in every
// case, so no run depends on their defaults.
AssertionResult SetupRun::choose(const Choices &choices) {
  if (choices.user) {
    AssertionResult picked = selectUser(*choices.user);
    if (!picked) return picked;
  }
  if (choices.destination) {
    AssertionResult chosen = chooseDestination(choices.destination);
    if (!chosen) return chosen;
  }
  return setComponents(choices.background, choices.character);
}

AssertionResult SetupRun::press(int button, Outcome *outcome) {
  // The name only serves the failure messages here and in result().
  const char *name = button == IDOK ? "Install" : button == IDC_UNINSTALL ? "Uninstall" : "button";
  if (!uidriver::click(options_, button))
    return AssertionFailure() << "cannot press " << name << ": " << describe(destinations());
  return result(outcome, name);
}

AssertionResult SetupRun::result(Outcome *outcome, const char *name) {
  // The options dialog must be gone before the next window is looked for, or it could be found
  // again and taken for the result.
  if (!uidriver::waitGone(options_, kWaitMs))
    return AssertionFailure() << "the options dialog is still open " << kWaitMs << " ms after "
                              << name;
  AssertionResult shown = nextWindow(process_, &result_);
  if (!shown) return AssertionFailure() << "after " << name << ": " << shown.message();
  // The result dialog's separator line carries the id 0xFFFF, like a message box's text: the
  // driver must still tell the two apart.
  if (uidriver::isMessageBox(result_) || !uidriver::control(result_, IDC_RESULT_MESSAGE) ||
      !uidriver::control(result_, IDC_RESULT_HEADER))
    return AssertionFailure() << "instead of the result dialog Setup.exe showed "
                              << whatWindow(result_);
  if (uidriver::topWindows(process_.pid()).size() != 1)
    return AssertionFailure() << "more than the result dialog shows";
  // Filled in only after all checks have passed; on a failure the caller's Outcome keeps what an
  // earlier run put there.
  outcome->header = uidriver::controlText(result_, IDC_RESULT_HEADER);
  outcome->message = uidriver::controlText(result_, IDC_RESULT_MESSAGE);
  return AssertionSuccess();
}

// Works on the window that result() stored, so press() or result() must have succeeded first.
AssertionResult SetupRun::done() {
  if (!uidriver::click(result_, IDOK)) return AssertionFailure() << "cannot press Done";
  return endsWithZero(process_, result_, "the result dialog");
}

// The case closes the dialog itself, through options(); this only waits for what follows.
AssertionResult SetupRun::endsWithoutResult() {
  return endsWithZero(process_, options_, "the options dialog");
}

AssertionResult runSetup(const World &world, const Choices &choices, int button,
                         Outcome *outcome) {
  SetupRun run(world);
  AssertionResult step = run.start();
  // Each step runs only if the one before succeeded, and the first failure is what comes back.
  // Success means that the run went through, not that the install worked: an error dialog is also
  // closed with Done, so callers check the Outcome.
  if (step) step = run.choose(choices);
  if (step) step = run.press(button, outcome);
  if (step) step = run.done();
  return step;
}

std::string installedMessage(const std::string &appName) {
  return appName +
         " has been queued for installation. Please perform a HotSync operation to complete "
         "installation.\n";
}

// Compared exactly with the dialog's text: this one ends in a space without a line end, while the
// installed message ends in a line end.
std::string removedMessage(const std::string &appName) {
  return appName + " has been removed from the HotSync queue. ";
}

std::string logNumber(DWORD value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%lu 0x%lx", static_cast<unsigned long>(value),
           static_cast<unsigned long>(value));
  return buf;
}

std::string logResult(LONG value) {
  char buf[40];
  // The cast through DWORD keeps the hex part at 32 bits even where long is wider: -512 gives " =
  // -512 0xfffffe00".
  snprintf(buf, sizeof buf, " = %ld 0x%lx", static_cast<long>(value),
           static_cast<unsigned long>(static_cast<DWORD>(value)));
  return buf;
}

std::vector<std::string> callsFrom(const std::vector<std::string> &calls,
                                   const std::string &prefix) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].compare(0, prefix.size(), prefix) == 0)
      return std::vector<std::string>(calls.begin() + i, calls.end());
  return {};
}

std::vector<std::string> operations(const std::vector<std::string> &calls) {
  std::vector<std::string> out;
  // Cuts "InstAide #118 (..." to "InstAide #118". A line without " (" is kept whole, since
  // substr() accepts npos as its length.
  for (const std::string &line : calls) out.push_back(line.substr(0, line.find(" (")));
  return out;
}

// What listTree shows for these files: each file and every folder above it.
std::vector<std::string> treeOf(const std::vector<std::string> &files) {
  // The set keeps a folder shared by several files only once and sorts the items; the result is
  // compared as a vector, so the order counts.
  std::set<std::string> items;
  for (const std::string &file : files) {
    items.insert(file);
    for (size_t at = file.find('\\'); at != std::string::npos; at = file.find('\\', at + 1))
      items.insert(file.substr(0, at + 1));
  }
  return std::vector<std::string>(items.begin(), items.end());
}

}  // namespace install_e2e
