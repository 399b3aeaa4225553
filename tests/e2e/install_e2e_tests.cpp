// The whole program as a user meets it: the real Setup.exe, driven only through its windows,
// queues the sample product through the HotSync stand-ins into real queue folders, withdraws
// it again, refuses broken configurations and reports library failures in words.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/e2e/install_harness.h"
#include "tests/uidriver/unmanaged_environment.h"

namespace {

using namespace install_e2e;

// ----- Where the sample product's files are queued -----

// One queued copy: where it lies below the user's folder, and the product file it copies.
struct Placement {
  std::string queued;
  std::string source;
};

// Where a destination puts the product: PALM files in one queue, VFS files in a slot queue.
struct Queues {
  const char *palm;
  const char *vfs;
};
const Queues kCard1 = {kSlotSd, kSlotSd};
const Queues kCard2 = {kSlotSd2, kSlotSd2};
// The internal memory's PALM files go to the handheld's main memory (InstAide #103).
const Queues kInternal = {kMainMemory, kSlotInternal};

// The sample's files by the name "Source" lists them, in the order an install queues them.
const std::vector<std::string> kCore = {"core1.bin", "core2.bin"};
const std::vector<std::string> kLevels = {"level1.bin", "level2.bin"};
const std::vector<std::string> kMusic = {"music.bin"};
const std::vector<std::string> kVoices = {"voices.bin"};

template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<std::string> kTraced = kCore + kLevels + kMusic;  // Character left out
const std::vector<std::string> kWhole = kTraced + kVoices;

// The product's source file (below the product folder) and the destination folder for a file
// of the sample, as Setup.ini lays them out: Core PALM; Levels VFS "Levels", resolution
// dependent; Background VFS "\"; Character VFS "Voices"; InstallPath Quembos.
struct SampleFile {
  std::string source;
  std::string destination;  // empty for a PALM file
};
SampleFile sampleFile(const std::string &name) {
  if (name.compare(0, 4, "core") == 0) return {name, ""};
  if (name.compare(0, 5, "level") == 0) return {"Levels\\Lo-res\\" + name, "Quembos\\Levels"};
  if (name == "music.bin") return {name, "Quembos"};
  return {"Voices\\" + name, "Quembos\\Voices"};
}

std::vector<Placement> placed(const Queues &queues, const std::vector<std::string> &files) {
  std::vector<Placement> out;
  for (const std::string &name : files) {
    SampleFile f = sampleFile(name);
    std::string folder = f.destination.empty() ? queues.palm : std::string(queues.vfs) + "\\" +
                                                                   f.destination;
    out.push_back({folder + "\\" + name, f.source});
  }
  return out;
}

std::vector<std::string> queuedNames(const std::vector<Placement> &placements) {
  std::vector<std::string> out;
  for (const Placement &p : placements) out.push_back(p.queued);
  return out;
}

// The user's folder holds exactly these copies (and whatever else the case planted), each
// with its product file's bytes; no other user's folder came into being.
void expectQueues(const World &world, const User &user, const std::vector<Placement> &placements,
                  const std::vector<std::string> &planted = {}) {
  EXPECT_EQ(treeOf(queuedNames(placements) + planted), world.queues(user))
      << "in the queue folders of " << user.name;
  for (const Placement &p : placements) {
    std::string copy = testenv::readFile(world.userFolder(user) + "\\" + p.queued);
    std::string original = testenv::readFile(world.product() + "\\" + p.source);
    EXPECT_FALSE(original.empty()) << p.source;
    EXPECT_TRUE(copy == original) << p.queued << " is not a copy of " << p.source;
  }
  std::string own = std::string(user.name) + "\\";
  for (const std::string &item : world.hotSyncExtras())
    EXPECT_EQ(0u, item.compare(0, own.size(), own)) << "outside " << user.name << ": " << item;
}

void expectNothingQueued(const World &world) {
  EXPECT_EQ(std::vector<std::string>{}, world.hotSyncExtras()) << "in the HotSync folder";
}

// The operations that queue or withdraw a file, or read a user's queue folder.
bool touchesQueues(const std::string &operation) {
  static const std::set<std::string> kQueueOperations = {
      "InstAide #103", "InstAide #118", "InstAide #123", "InstAide #119", "InstAide #106",
      "InstAide #300", "UserData #151"};
  return kQueueOperations.count(operation) != 0;
}

std::string text(const std::string &s) { return "\"" + s + "\""; }

// The calls of an install of these sample files, from the options dialog's reading of the
// user's SlotList on: for each PALM file the SlotList, the user's name and the queue call;
// for each VFS file the copy into its destination folder.
std::vector<std::string> installCalls(const World &world, const User &user, DWORD slotRef,
                                      bool mainMemory, const std::vector<std::string> &files) {
  const std::string id = logNumber(user.id);
  const std::string slotList = "UserData #151 (" + id + ", list, &16 0x10)" + logResult(0);
  std::vector<std::string> out = {slotList};
  for (const std::string &name : files) {
    SampleFile f = sampleFile(name);
    std::string source = text(world.product() + "\\" + f.source);
    if (f.destination.empty()) {
      out.push_back(slotList);
      out.push_back("UserData #103 (" + id + ", buf, &256 0x100)" +
                    logResult(static_cast<LONG>(std::string(user.name).size())));
      if (mainMemory)
        out.push_back("InstAide #103 (" + text(user.name) + ", " + source + ")" + logResult(0));
      else
        out.push_back("InstAide #118 (" + id + ", " + logNumber(slotRef) + ", " + source + ")" +
                      logResult(0));
    } else {
      out.push_back("InstAide #123 (" + id + ", " + logNumber(slotRef) + ", " + source + ", " +
                    text(f.destination) + ", 1415013225 0x54576369)" + logResult(0));
    }
  }
  return out;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &line : lines) out += "\n  " + line;
  return out;
}

class InstallE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world_.ready()); }

  void expectOutcome(const Outcome &outcome, const std::string &header,
                     const std::string &message) {
    EXPECT_EQ(header, outcome.header);
    EXPECT_EQ(message, outcome.message);
  }

  World world_;
};

// ----- The traced install, and its uninstall -----

const Choices kTracedChoices = {&kAlice, IDC_DEST_CARD1, true, false};

TEST_F(InstallE2E, TracedInstallQueuesCoreLevelsAndMusicOnCardSlot1) {
  SetupRun run(world_);
  ASSERT_TRUE(run.start());
  // Alice is the last HotSync user: preselected, with all three destinations.
  EXPECT_EQ(0, uidriver::selectedIndex(run.options(), IDC_USER_LIST));
  ASSERT_TRUE(run.waitDestinations(destinationsFor(3)));
  ASSERT_TRUE(run.choose(kTracedChoices));
  Outcome outcome;
  ASSERT_TRUE(run.press(IDOK, &outcome));
  ASSERT_TRUE(run.done());

  expectOutcome(outcome, kSuccess, installedMessage(kAppName));
  expectQueues(world_, kAlice, placed(kCard1, kTraced));
  std::vector<std::string> expected = installCalls(world_, kAlice, 11, false, kTraced);
  std::vector<std::string> calls = callsFrom(world_.calls(), "UserData #151");
  EXPECT_EQ(expected, calls) << "expected:" << joined(expected) << "\nlogged:" << joined(calls);
}

TEST_F(InstallE2E, UninstallAfterTracedInstallLeavesNoCopyAndNoProductFolder) {
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kTracedChoices, IDOK, &outcome));
  ASSERT_EQ(kSuccess, outcome.header) << outcome.message;

  // The user comes back, leaves the preselection as it stands and presses Uninstall.
  ASSERT_TRUE(runSetup(world_, {nullptr, 0, true, true}, IDC_UNINSTALL, &outcome));
  expectOutcome(outcome, kSuccess, removedMessage(kAppName));
  // The slot queue folder itself is HotSync Manager's: it stays, empty.
  EXPECT_EQ(treeOf({std::string(kSlotSd) + "\\"}), world_.queues(kAlice));
}

// An uninstall withdraws the product from every queue, wherever it was installed, with
// whatever destination the dialog shows.
TEST_F(InstallE2E, UninstallWithdrawsFromEveryQueue) {
  for (int destination : {IDC_DEST_INTERNAL, IDC_DEST_CARD1, IDC_DEST_CARD2}) {
    Outcome outcome;
    ASSERT_TRUE(runSetup(world_, {&kAlice, destination, true, true}, IDOK, &outcome));
    ASSERT_EQ(installedMessage(kAppName), outcome.message) << "destination " << destination;
  }
  expectQueues(world_, kAlice,
               placed(kInternal, kWhole) + placed(kCard1, kWhole) + placed(kCard2, kWhole));

  // Character Audio unchecked: an uninstall still withdraws it.
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, {&kAlice, IDC_DEST_CARD2, false, false}, IDC_UNINSTALL, &outcome));
  expectOutcome(outcome, kSuccess, removedMessage(kAppName));
  EXPECT_EQ(treeOf({std::string(kMainMemory) + "\\", std::string(kSlotSd) + "\\",
                    std::string(kSlotSd2) + "\\", std::string(kSlotInternal) + "\\"}),
            world_.queues(kAlice));
}

// What the user put in the queue folders is not the product's: it stays, and so does the
// product folder that holds some of it.
TEST_F(InstallE2E, UninstallKeepsWhatIsNotTheProducts) {
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kTracedChoices, IDOK, &outcome));
  ASSERT_EQ(kSuccess, outcome.header) << outcome.message;
  const std::vector<std::string> foreign = {std::string(kSlotSd) + "\\Quembos\\notes.txt",
                                            std::string(kSlotSd) + "\\other.prc"};
  for (const std::string &file : foreign)
    testenv::writeFile(world_.userFolder(kAlice) + "\\" + file, "not the product's");

  ASSERT_TRUE(runSetup(world_, {nullptr, 0, true, true}, IDC_UNINSTALL, &outcome));
  expectOutcome(outcome, kSuccess, removedMessage(kAppName));
  EXPECT_EQ(treeOf(foreign), world_.queues(kAlice));
}

// An uninstall whose installation folder would climb out of the queue folders is refused
// before it deletes anything: a file where such a path would end survives, and so does the
// product queued before.
TEST_F(InstallE2E, UninstallWithClimbingInstallPathDeletesNothing) {
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kTracedChoices, IDOK, &outcome));
  ASSERT_EQ(kSuccess, outcome.header) << outcome.message;
  // {Alice}\Tapwave Install\Slot-SD\..\..\..\music.bin is the HotSync folder's music.bin.
  ASSERT_TRUE(editIni(world_, {{"InstallPath=Quembos", "InstallPath=..\\..\\.."}}));
  const std::string sentinel = world_.hotSync() + "\\music.bin";
  testenv::writeFile(sentinel, "sentinel");

  ASSERT_TRUE(runSetup(world_, {nullptr, 0, true, true}, IDC_UNINSTALL, &outcome));
  expectOutcome(outcome, kError, "Invalid file or folder name in .ini file (..\\..\\..).\n");
  EXPECT_EQ("sentinel", testenv::readFile(sentinel));
  EXPECT_EQ(treeOf(queuedNames(placed(kCard1, kTraced))), world_.queues(kAlice));
}

// ----- The other destinations and users -----

struct DestinationCase {
  const char *name;
  const User *user;
  int destination;  // 0: the one the dialog checks for the user
  DWORD slotRef;    // the SlotList entry that destination stands for
  Queues queues;
  bool mainMemory;  // PALM files through InstAide #103
};

const DestinationCase kDestinationCases[] = {
    {"AliceInternalMemory", &kAlice, IDC_DEST_INTERNAL, 13, kInternal, true},
    {"AliceCardSlot2", &kAlice, IDC_DEST_CARD2, 12, kCard2, false},
    // Bob's handheld has only its internal memory, whose reference is his third entry.
    {"BobInternalMemory", &kBob, 0, 21, kInternal, true},
};

void PrintTo(const DestinationCase &c, std::ostream *os) { *os << c.name; }

class Destination : public InstallE2E, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(Destination, QueuesTheWholeProductThere) {
  const DestinationCase &c = GetParam();
  SetupRun run(world_);
  ASSERT_TRUE(run.start());
  // selectUser also checks what the dialog offers the user (for Bob: the internal memory).
  ASSERT_TRUE(run.choose({c.user, c.destination, true, true}));
  Outcome outcome;
  ASSERT_TRUE(run.press(IDOK, &outcome));
  ASSERT_TRUE(run.done());

  expectOutcome(outcome, kSuccess, installedMessage(kAppName));
  expectQueues(world_, *c.user, placed(c.queues, kWhole));
  std::vector<std::string> expected = installCalls(world_, *c.user, c.slotRef, c.mainMemory, kWhole);
  std::vector<std::string> calls = callsFrom(world_.calls(), "UserData #151");
  EXPECT_EQ(expected, calls) << "expected:" << joined(expected) << "\nlogged:" << joined(calls);
}

INSTANTIATE_TEST_SUITE_P(Table, Destination, ::testing::ValuesIn(kDestinationCases),
                         [](const ::testing::TestParamInfo<DestinationCase> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(InstallE2E, BobIsOfferedOnlyTheInternalMemory) {
  world_.lastUserName().setString(kBob.name);
  SetupRun run(world_);
  ASSERT_TRUE(run.start());
  EXPECT_EQ(1, uidriver::selectedIndex(run.options(), IDC_USER_LIST));
  EXPECT_TRUE(run.waitDestinations(destinationsFor(1)));
  EXPECT_FALSE(uidriver::click(run.options(), IDC_DEST_CARD1));
  EXPECT_FALSE(uidriver::click(run.options(), IDC_DEST_CARD2));
  ASSERT_TRUE(uidriver::click(run.options(), IDCANCEL));
  EXPECT_TRUE(run.endsWithoutResult());
  expectNothingQueued(world_);
}

// A user without known slots cannot install; Uninstall stays available and finds nothing.
TEST_F(InstallE2E, CarolCannotInstallButCanUninstall) {
  SetupRun run(world_);
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.selectUser(kCarol));  // no destination, Install disabled, the slot message
  EXPECT_FALSE(uidriver::click(run.options(), IDOK)) << "Install can be pressed";
  EXPECT_FALSE(uidriver::click(run.options(), IDC_DEST_INTERNAL));
  Outcome outcome;
  ASSERT_TRUE(run.press(IDC_UNINSTALL, &outcome));
  ASSERT_TRUE(run.done());
  expectOutcome(outcome, kSuccess, removedMessage(kAppName));
  expectNothingQueued(world_);
}

TEST_F(InstallE2E, ChangingUserResetsTheDestination) {
  SetupRun run(world_);
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.chooseDestination(IDC_DEST_CARD2));
  // Each pick shows the new user's destinations with the internal memory checked (selectUser
  // checks exactly that once the pick is handled), never the card slot chosen before.
  ASSERT_TRUE(run.selectUser(kBob));
  ASSERT_TRUE(run.selectUser(kAlice));
  ASSERT_TRUE(run.chooseDestination(IDC_DEST_CARD2));
  ASSERT_TRUE(run.selectUser(kCarol));
  ASSERT_TRUE(run.selectUser(kAlice));
  // What is finally chosen is what gets installed.
  ASSERT_TRUE(run.choose({nullptr, IDC_DEST_CARD1, true, false}));
  Outcome outcome;
  ASSERT_TRUE(run.press(IDOK, &outcome));
  ASSERT_TRUE(run.done());
  expectOutcome(outcome, kSuccess, installedMessage(kAppName));
  expectQueues(world_, kAlice, placed(kCard1, kTraced));
}

// ----- Leaving without a run -----

struct LeaveCase {
  const char *name;
  bool (*leave)(HWND dialog);
};

const LeaveCase kLeaveCases[] = {
    {"CancelButton", [](HWND d) { return uidriver::click(d, IDCANCEL); }},
    {"CloseBox", [](HWND d) { return uidriver::close(d); }},
    {"EscapeKey", [](HWND d) { return uidriver::pressEscape(d); }},
};

void PrintTo(const LeaveCase &c, std::ostream *os) { *os << c.name; }

class Leave : public InstallE2E, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leave, RunsNothingAndEndsWithZero) {
  SetupRun run(world_);
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.choose(kTracedChoices));  // everything ready for an install
  ASSERT_TRUE(GetParam().leave(run.options()));
  ASSERT_TRUE(run.endsWithoutResult());
  expectNothingQueued(world_);
  for (const std::string &operation : operations(world_.calls()))
    EXPECT_FALSE(touchesQueues(operation)) << operation << " was called";
}

INSTANTIATE_TEST_SUITE_P(Ways, Leave, ::testing::ValuesIn(kLeaveCases),
                         [](const ::testing::TestParamInfo<LeaveCase> &info) {
                           return std::string(info.param.name);
                         });

// ----- Broken configuration files -----

// "{product}" in a message stands for the product folder.
std::string expand(const std::string &message, const World &world) {
  std::string out = message;
  const std::string token = "{product}";
  for (size_t at; (at = out.find(token)) != std::string::npos;)
    out.replace(at, token.size(), world.product());
  return out;
}

const std::string kLongFileName = std::string(236, 'l') + ".bin";  // fits a name, not the path

struct ConfigCase {
  const char *name;
  std::vector<LineEdit> edits;  // none and noFile: no Setup.ini at all
  bool noFile;
  const char *header;
  std::string message;
  std::vector<std::string> queued;  // on card slot 1: what the run handled before it stopped
};

const std::string kReadingFiles =
    "Problem reading .ini file, section name, or key value.\n(Reading number of files.)\n";

const ConfigCase kConfigCases[] = {
    {"NoConfigurationFile", {}, true, kError, kReadingFiles, {}},
    {"InstallPathMissing", {{"InstallPath=Quembos", ""}}, false, kError, kReadingFiles, {}},
    {"FilesEmpty", {{"Files=Core Levels Background Character", "Files="}}, false, kError,
     kReadingFiles, {}},
    {"FilesPercentPercent", {{"Files=Core Levels Background Character", "Files=%%"}}, false,
     kError, kReadingFiles, {}},
    // Entries before the broken one stay queued: the run undoes nothing.
    {"EntryWithoutSection", {{"Files=Core Levels Background Character", "Files=Core Extra"}},
     false, kError, "Problem reading source file name from .ini file.\n", kCore},
    {"SourceEmpty", {{"Source=music.bin", "Source="}}, false, kError,
     "Problem reading source file name from .ini file.\n", kCore + kLevels},
    {"TargetMissing", {{"Target=PALM", ""}}, false, kError,
     "Problem reading target media from .ini file.\n", {}},
    {"TargetUnknown", {{"Target=PALM", "Target=FLASH"}}, false, kError,
     "Unknown target media type in .ini file.\n", {}},
    {"FolderMissing", {{"Folder=Levels", ""}}, false, kError,
     "Problem reading destination folder name from .ini file.\n", kCore},
    // Every file of an entry is checked before its first is queued.
    {"SourcePathTooLong", {{"Source=level1.bin level2.bin", "Source=level1.bin " + kLongFileName}},
     false, kError, "The path of a file is too long (" + kLongFileName + ").\n", kCore},
    {"InstallPathClimbsOut", {{"InstallPath=Quembos", "InstallPath=..\\Quembos"}}, false, kError,
     "Invalid file or folder name in .ini file (..\\Quembos).\n", {}},
    {"FolderClimbsOut", {{"Folder=Voices", "Folder=..\\..\\Voices"}}, false, kError,
     "Invalid file or folder name in .ini file (..\\..\\Voices).\n", kTraced},
    {"FileNameClimbsOut", {{"Source=music.bin", "Source=..\\music.bin"}}, false, kError,
     "Invalid file or folder name in .ini file (..\\music.bin).\n", kCore + kLevels},
    {"FileNameIsDevice", {{"Source=voices.bin", "Source=voices.bin NUL.bin"}}, false, kError,
     "Invalid file or folder name in .ini file (NUL.bin).\n", kTraced},
    // AppName belongs to [QuemboInstaller] (without the s); elsewhere it is not found.
    {"AppNameInOtherSection",
     {{"AppName=Quembos", ""}, {"InstallPath=Quembos", "InstallPath=Quembos\r\nAppName=Quembos"}},
     false, kSuccess, installedMessage("Application"), kWhole},
};

void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class Configuration : public InstallE2E, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(Configuration, EndsWithItsMessage) {
  const ConfigCase &c = GetParam();
  if (c.noFile)
    ASSERT_TRUE(DeleteFileA(world_.ini().c_str()));
  else
    ASSERT_TRUE(editIni(world_, c.edits));
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, {&kAlice, IDC_DEST_CARD1, true, true}, IDOK, &outcome));
  expectOutcome(outcome, c.header, expand(c.message, world_));
  expectQueues(world_, kAlice, placed(kCard1, c.queued));
}

INSTANTIATE_TEST_SUITE_P(Table, Configuration, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<ConfigCase> &info) {
                           return std::string(info.param.name);
                         });

// ----- Library failures -----

struct LibraryCase {
  const char *name;
  const char *faults;                // the [Faults] section of HotSync.ini
  void (*prepare)(const World &);    // a file removed or a copy blocked; may be null
  std::vector<std::string> planted;  // what prepare put in Alice's folder
  std::string message;
  std::vector<std::string> queued;   // on card slot 1, before the failure
};

const LibraryCase kLibraryCases[] = {
    {"FaultOnFirstVfsCopy", "[Faults]\r\nInstAide.123=-504@1\r\n", nullptr, {},
     "Unable to copy file to Tapwave Install folder ({product}\\Levels\\Lo-res\\level1.bin).\n",
     kCore},
    // A file where the product's folder should be created: the copy really fails.
    {"CopyBlockedByFile", "",
     [](const World &w) {
       testenv::writeFile(w.userFolder(kAlice) + "\\" + kSlotSd + "\\Quembos", "in the way");
     },
     {std::string(kSlotSd) + "\\Quembos"},
     "Unable to copy file to Tapwave Install folder ({product}\\Levels\\Lo-res\\level1.bin).\n",
     kCore},
    {"MissingSourceFile", "",
     [](const World &w) { DeleteFileA((w.product() + "\\Levels\\Lo-res\\level2.bin").c_str()); },
     {}, "Invalid source file ({product}\\Levels\\Lo-res\\level2.bin).\n",
     kCore + std::vector<std::string>{"level1.bin"}},
    // A code without a message of its own is shown in hexadecimal.
    {"UnknownUserOnSecondPalmFile", "[Faults]\r\nInstAide.118=-503@2\r\n", nullptr, {},
     "Error code: (fffffe09).", {"core1.bin"}},
};

void PrintTo(const LibraryCase &c, std::ostream *os) { *os << c.name; }

class LibraryFailure : public InstallE2E, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(LibraryFailure, EndsWithItsMessage) {
  const LibraryCase &c = GetParam();
  world_.writeHotSyncState(c.faults);
  if (c.prepare) c.prepare(world_);
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kTracedChoices, IDOK, &outcome));
  expectOutcome(outcome, kError, expand(c.message, world_));
  expectQueues(world_, kAlice, placed(kCard1, c.queued), c.planted);
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryFailure, ::testing::ValuesIn(kLibraryCases),
                         [](const ::testing::TestParamInfo<LibraryCase> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(InstallE2E, InstallingTwiceSaysAlreadyQueued) {
  Outcome outcome;
  ASSERT_TRUE(runSetup(world_, kTracedChoices, IDOK, &outcome));
  ASSERT_EQ(kSuccess, outcome.header) << outcome.message;
  world_.clearCalls();

  ASSERT_TRUE(runSetup(world_, kTracedChoices, IDOK, &outcome));
  expectOutcome(outcome, kError,
                "One or more Quembos files are already queued for installation. Please perform "
                "a HotSync operation to complete installation.\n");
  expectQueues(world_, kAlice, placed(kCard1, kTraced));
  // The run stopped at the first file.
  std::vector<std::string> calls = callsFrom(world_.calls(), "UserData #151");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("InstAide #118 (" + logNumber(kAlice.id) + ", " + logNumber(11) + ", " +
                text(world_.product() + "\\core1.bin") + ")" + logResult(-512),
            calls.back())
      << joined(calls);
  EXPECT_EQ(4u, calls.size()) << joined(calls);
}

// ----- Start-up -----

struct StartupCase {
  const char *name;
  void (*prepare)(World &);
  const char *message;
};

const StartupCase kStartupCases[] = {
    {"NoHotSync", [](World &w) { w.desktopPath().remove(); },
     "The installation could not find HotSync on this machine and is unable to continue."},
    {"OldInstAide", [](World &w) { w.writeHotSyncState("", "5.1", "5.2"); },
     "The installer requires an updated version of HotSync Manager (Instaide.dll).  Please "
     "install HotSync Manager from the Tapwave CD-ROM."},
    {"OldUserData", [](World &w) { w.writeHotSyncState("", "5.2", "5.1"); },
     "The installer requires an updated version of HotSync Manager (UserData.dll).  Please "
     "install HotSync Manager from the Tapwave CD-ROM."},
};

void PrintTo(const StartupCase &c, std::ostream *os) { *os << c.name; }

class Startup : public InstallE2E, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(Startup, ShowsItsMessageAndRunsNothing) {
  GetParam().prepare(world_);
  SetupRun run(world_);
  ASSERT_TRUE(run.launch());
  std::string message;
  ASSERT_TRUE(run.messageThenExit(&message));
  EXPECT_EQ(GetParam().message, message);
  expectNothingQueued(world_);
  for (const std::string &operation : operations(world_.calls()))
    EXPECT_FALSE(touchesQueues(operation)) << operation << " was called";
}

INSTANTIATE_TEST_SUITE_P(Table, Startup, ::testing::ValuesIn(kStartupCases),
                         [](const ::testing::TestParamInfo<StartupCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
