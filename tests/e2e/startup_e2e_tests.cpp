// The real Setup.exe under Wine, driven like a user: every start-up condition shows exactly
// one message box (or, when HotSync Manager is usable, the options dialog), and the program
// always ends with exit code 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/testenv.h"
#include "tests/uidriver/uidriver.h"
#include "tests/uidriver/unmanaged_environment.h"

namespace {

using testenv::TempDir;

const char kNoHotSync[] =
    "The installation could not find HotSync on this machine and is unable to continue.";
const char kOldInstAide[] =
    "The installer requires an updated version of HotSync Manager (Instaide.dll).  Please "
    "install HotSync Manager from the Tapwave CD-ROM.";
const char kOldUserData[] =
    "The installer requires an updated version of HotSync Manager (UserData.dll).  Please "
    "install HotSync Manager from the Tapwave CD-ROM.";
// MessageBoxA without a caption shows the platform's default title.
const char kDefaultCaption[] = "Error";
const char kOptionsCaption[] = "Tolvanix Installer";
const int kUserList = 1005;

const DWORD kWaitMs = 10000;

bool built(const std::string &file) { return testenv::fileExists(testenv::binDir() + "\\" + file); }

// The state file of the stand-ins: two users, both libraries at the given versions.
std::string hotSyncState(const std::string &instAideVersion, const std::string &userDataVersion) {
  return "[InstAide]\r\nVersion=" + instAideVersion + "\r\n[UserData]\r\nVersion=" +
         userDataVersion +
         "\r\n[Users]\r\nCount=2\r\n"
         "[User0]\r\nName=Alice\r\nId=1001\r\nFolder=Alice\r\nSlots=11 12 13\r\n"
         "[User1]\r\nName=Bob\r\nId=1002\r\nFolder=Bob\r\nSlots=21\r\n"
         "[Log]\r\nEnabled=1\r\n";
}

// A HotSync Manager folder holding copies of the built stand-ins.
class HotSyncFolder {
 public:
  HotSyncFolder() : dir_("hotsync") {}
  const std::string &path() const { return dir_.path(); }

  // Copies the built library under the name HotSync Manager gives it.
  bool add(const std::string &builtFile, const std::string &asName) {
    return testenv::copyFileTo(testenv::binDir() + "\\" + builtFile, dir_ / asName);
  }
  void writeState(const std::string &instAideVersion = "5.2",
                  const std::string &userDataVersion = "5.2") {
    testenv::writeFile(dir_ / "HotSync.ini", hotSyncState(instAideVersion, userDataVersion));
  }
  bool hasLog() const { return testenv::fileExists(dir_ / "calls.log"); }
  // The operations called, in order, as "InstAide #312".
  std::vector<std::string> calledOperations() const {
    std::vector<std::string> out;
    std::string log = testenv::readFile(dir_ / "calls.log");
    size_t pos = 0;
    while (pos < log.size()) {
      size_t end = log.find('\n', pos);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(pos, end - pos);
      size_t paren = line.find(" (");
      if (!line.empty() && line != "\r") out.push_back(line.substr(0, paren));
      pos = end + 1;
    }
    return out;
  }

 private:
  TempDir dir_;
};

// A copy of Setup.exe in a product folder of its own, run through the UI driver.
class SetupRun {
 public:
  SetupRun() : product_("product") {
    exe_ = product_ / "Setup.exe";
    copied_ = testenv::copyFileTo(testenv::binDir() + "\\Setup.exe", exe_);
  }
  const TempDir &product() const { return product_; }
  uidriver::Process &process() { return process_; }

  ::testing::AssertionResult start() {
    if (!copied_) return ::testing::AssertionFailure() << "Setup.exe is not built";
    if (!process_.launch(exe_, product_.path()))
      return ::testing::AssertionFailure() << process_.error();
    return ::testing::AssertionSuccess();
  }

 private:
  TempDir product_;
  std::string exe_;
  bool copied_ = false;
  uidriver::Process process_;  // killed when still running at the end of a failed test
};

// After the user closed the window: it goes, and the program ends by itself with exit code 0,
// showing nothing more.
void expectEndsWithZero(uidriver::Process &process, HWND closed) {
  ASSERT_TRUE(uidriver::waitGone(closed, kWaitMs)) << "the window is still open after "
                                                   << kWaitMs << " ms";
  uidriver::WindowOrExit next = uidriver::waitWindowOrExit(process, kWaitMs);
  ASSERT_FALSE(next.timedOut) << "Setup.exe neither ended nor showed a window within " << kWaitMs
                              << " ms";
  ASSERT_TRUE(next.exited) << "Setup.exe showed another window: "
                           << uidriver::quoted(uidriver::windowText(next.window));
  EXPECT_EQ(0u, next.exitCode);
}

// The start-up message box: exact text, default caption, one OK button and no icon. Pressing
// OK ends the program with exit code 0.
void expectMessageThenExit(SetupRun &run, const std::string &text) {
  uidriver::Process &process = run.process();
  uidriver::WindowOrExit first = uidriver::waitWindowOrExit(process, kWaitMs);
  ASSERT_FALSE(first.timedOut) << "Setup.exe neither showed a window nor ended within "
                               << kWaitMs << " ms";
  ASSERT_FALSE(first.exited) << "Setup.exe ended (exit code " << first.exitCode
                             << ") without a message box";
  HWND box = first.window;
  ASSERT_TRUE(uidriver::isMessageBox(box))
      << "the first window is not a message box: "
      << uidriver::quoted(uidriver::windowText(box)) << " (" << uidriver::className(box) << ")";
  ASSERT_EQ(1u, uidriver::topWindows(process.pid()).size()) << "more than the message box shows";

  uidriver::MessageBoxInfo info = uidriver::readMessageBox(box);
  EXPECT_EQ(text, info.text);
  EXPECT_EQ(kDefaultCaption, info.caption);
  EXPECT_EQ(std::vector<std::string>{"OK"}, info.buttons);
  EXPECT_EQ(std::vector<int>{IDOK}, info.buttonIds);
  EXPECT_FALSE(info.hasIcon);

  ASSERT_TRUE(uidriver::click(box, IDOK));
  expectEndsWithZero(process, box);
}

// HotSync Manager passed every check: the options dialog shows first; cancelling it ends the
// program with exit code 0 and nothing run.
void expectOptionsDialogThenCancel(SetupRun &run) {
  uidriver::Process &process = run.process();
  uidriver::WindowOrExit first = uidriver::waitWindowOrExit(process, kWaitMs);
  ASSERT_FALSE(first.timedOut) << "Setup.exe neither showed a window nor ended within "
                               << kWaitMs << " ms";
  ASSERT_FALSE(first.exited) << "Setup.exe ended (exit code " << first.exitCode
                             << ") without showing the options dialog";
  HWND dialog = first.window;
  ASSERT_FALSE(uidriver::isMessageBox(dialog))
      << "message box instead of the options dialog: "
      << uidriver::quoted(uidriver::controlText(dialog, uidriver::kMessageBoxTextId));
  EXPECT_EQ(kOptionsCaption, uidriver::windowText(dialog));
  ASSERT_TRUE(uidriver::control(dialog, kUserList)) << "the first window is not the options dialog";

  ASSERT_TRUE(uidriver::click(dialog, IDCANCEL));
  expectEndsWithZero(process, dialog);
}

// Every case gets its own DesktopPath, put back afterwards.
class StartupE2E : public ::testing::Test {
 protected:
  StartupE2E() : desktopPath_(testenv::kCoreKey, "DesktopPath") {}

  // A HotSync folder with both stand-ins; false (the case is then skipped) when not built.
  bool makeHotSync(HotSyncFolder &hs, const std::string &instAide = "InstAide.dll",
                   const std::string &userData = "UserData.dll") {
    if (!built(instAide) || !built(userData)) return false;
    hs.add(instAide, "InstAide.dll");
    hs.add(userData, "UserData.dll");
    hs.writeState();
    return true;
  }

  testenv::ScopedRegValue desktopPath_;
  SetupRun run_;
};

#define REQUIRE_STANDINS(expr) \
  if (!(expr)) GTEST_SKIP() << "the HotSync stand-ins are not built"

TEST_F(StartupE2E, NoCoreKeyShowsNoHotSync) {
  testenv::ScopedRegKeyAbsent noCore(testenv::kCoreKey);
  ASSERT_TRUE(run_.start());
  expectMessageThenExit(run_, kNoHotSync);
}

TEST_F(StartupE2E, NoDesktopPathShowsNoHotSync) {
  desktopPath_.remove();
  ASSERT_TRUE(run_.start());
  expectMessageThenExit(run_, kNoHotSync);
}

TEST_F(StartupE2E, FolderWithoutLibrariesShowsNoHotSync) {
  TempDir empty("empty");
  desktopPath_.setString(empty.path());
  ASSERT_TRUE(run_.start());
  expectMessageThenExit(run_, kNoHotSync);
}

TEST_F(StartupE2E, MissingFolderShowsNoHotSync) {
  TempDir parent("parent");
  desktopPath_.setString(parent / "HotSync");
  ASSERT_TRUE(run_.start());
  expectMessageThenExit(run_, kNoHotSync);
}

// One library alone: both loads are tried, neither library is asked anything.
TEST_F(StartupE2E, OnlyOneLibraryShowsNoHotSync) {
  REQUIRE_STANDINS(built("InstAide.dll") && built("UserData.dll"));
  for (const char *present : {"InstAide.dll", "UserData.dll"}) {
    SCOPED_TRACE(std::string("only ") + present);
    HotSyncFolder hs;
    ASSERT_TRUE(hs.add(present, present));
    hs.writeState();
    desktopPath_.setString(hs.path());
    SetupRun run;
    ASSERT_TRUE(run.start());
    expectMessageThenExit(run, kNoHotSync);
    EXPECT_EQ(std::vector<std::string>{}, hs.calledOperations());
  }
}

TEST_F(StartupE2E, UsableHotSyncShowsOptionsDialog) {
  HotSyncFolder hs;
  REQUIRE_STANDINS(makeHotSync(hs));
  desktopPath_.setString(hs.path());
  ASSERT_TRUE(run_.start());
  expectOptionsDialogThenCancel(run_);
  std::vector<std::string> calls = hs.calledOperations();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ("InstAide #312", calls[0]);
  EXPECT_EQ("UserData #156", calls[1]);
}

// ----- DesktopPath values that are not a usable folder name -----

// What goes into DesktopPath; folder is the HotSync folder's path.
struct OddValue {
  const char *name;
  DWORD type;
  // Builds the bytes to store from the folder's path.
  std::string (*data)(const std::string &folder);
  // Stored with this many bytes fewer than data's size (a value without its terminator).
  DWORD dropBytes;
};

std::string longText(size_t length) { return "C:\\" + std::string(length - 3, 'h'); }

const OddValue kOddValues[] = {
    // 260 characters and the terminator: one byte more than the buffer.
    {"TooLongByOne", REG_SZ, [](const std::string &) { return longText(260) + '\0'; }, 0},
    {"TooLong", REG_SZ, [](const std::string &) { return longText(400) + '\0'; }, 0},
    // The folder's own name, but not as text.
    {"Binary", REG_BINARY, [](const std::string &f) { return f + '\0'; }, 0},
    {"MultiString", REG_MULTI_SZ, [](const std::string &f) { return f + '\0' + '\0'; }, 0},
    {"Dword", REG_DWORD, [](const std::string &) { return std::string("\x43\x3a\x5c\x00", 4); }, 0},
    // The folder's name without its terminator. A byte that is not a terminator follows in the
    // written buffer, or RegSetValueExA would count the terminator back in, as NT does.
    {"Unterminated", REG_SZ, [](const std::string &f) { return f + 'Z'; }, 1},
    {"UnterminatedExpand", REG_EXPAND_SZ, [](const std::string &f) { return f + 'Z'; }, 1},
    // Fills the buffer exactly with no room for a terminator.
    {"UnterminatedFull", REG_SZ, [](const std::string &) { return longText(260) + 'Z'; }, 1},
    // An empty name would load the libraries from the program's folder: they lie there too.
    {"Empty", REG_SZ, [](const std::string &) { return std::string(1, '\0'); }, 0},
    // REG_SZ is never expanded.
    {"UnexpandedVariable", REG_SZ,
     [](const std::string &) { return std::string("%QUEMBOS_E2E_HOTSYNC%") + '\0'; }, 0},
    // Short itself, too long once expanded.
    {"ExpandsTooLong", REG_EXPAND_SZ,
     [](const std::string &) { return std::string("%QUEMBOS_E2E_LONG%") + '\0'; }, 0},
};

void PrintTo(const OddValue &v, std::ostream *os) { *os << v.name; }

class OddDesktopPath : public StartupE2E, public ::testing::WithParamInterface<OddValue> {};

TEST_P(OddDesktopPath, ShowsNoHotSync) {
  const OddValue &v = GetParam();
  // A working HotSync folder (when the stand-ins are built), so that only the value's form can
  // make start-up fail. The program's folder holds the libraries too, for the empty name.
  HotSyncFolder hs;
  bool standins = makeHotSync(hs);
  if (standins) {
    testenv::copyFileTo(testenv::binDir() + "\\InstAide.dll", run_.product() / "InstAide.dll");
    testenv::copyFileTo(testenv::binDir() + "\\UserData.dll", run_.product() / "UserData.dll");
    testenv::writeFile(run_.product() / "HotSync.ini", hotSyncState("5.2", "5.2"));
  }
  SetEnvironmentVariableA("QUEMBOS_E2E_HOTSYNC", hs.path().c_str());
  SetEnvironmentVariableA("QUEMBOS_E2E_LONG", (hs.path() + "\\" + std::string(300, 'x')).c_str());

  std::string data = v.data(hs.path());
  desktopPath_.setRaw(v.type, data.data(), static_cast<DWORD>(data.size() - v.dropBytes));
  ASSERT_TRUE(run_.start());
  expectMessageThenExit(run_, kNoHotSync);
  EXPECT_FALSE(hs.hasLog()) << "a library was called";
  EXPECT_FALSE(testenv::fileExists(run_.product() / "calls.log")) << "a library was called";

  SetEnvironmentVariableA("QUEMBOS_E2E_HOTSYNC", nullptr);
  SetEnvironmentVariableA("QUEMBOS_E2E_LONG", nullptr);
}

INSTANTIATE_TEST_SUITE_P(Values, OddDesktopPath, ::testing::ValuesIn(kOddValues),
                         [](const ::testing::TestParamInfo<OddValue> &info) {
                           return std::string(info.param.name);
                         });

// The premise of the cases without a terminator: the registry really hands back a value
// without one (Wine puts a terminator after the data when there is room, outside the size).
TEST(RegistryPremise, UnterminatedValueComesBackUnterminated) {
  const char key[] = "Software\\Quembos\\E2E";
  testenv::ScopedRegValue value(key, "Probe");
  value.setRaw(REG_SZ, "C:\\abcZ", 6);
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyA(HKEY_CURRENT_USER, key, &k));
  char data[16];
  FillMemory(data, sizeof data, 'x');
  DWORD type = 0, size = sizeof data;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(k, "Probe", nullptr, &type,
                                            reinterpret_cast<BYTE *>(data), &size));
  RegCloseKey(k);
  EXPECT_EQ(6u, size);
  EXPECT_EQ(std::string("C:\\abc"), std::string(data, 6));
}

// Names that are usable although not plain.
TEST_F(StartupE2E, ExpandableDesktopPathIsExpanded) {
  HotSyncFolder hs;
  REQUIRE_STANDINS(makeHotSync(hs));
  SetEnvironmentVariableA("QUEMBOS_E2E_HOTSYNC", hs.path().c_str());
  desktopPath_.setString("%QUEMBOS_E2E_HOTSYNC%", REG_EXPAND_SZ);
  ASSERT_TRUE(run_.start());
  expectOptionsDialogThenCancel(run_);
  SetEnvironmentVariableA("QUEMBOS_E2E_HOTSYNC", nullptr);
}

TEST_F(StartupE2E, TrailingBackslashIsAccepted) {
  HotSyncFolder hs;
  REQUIRE_STANDINS(makeHotSync(hs));
  desktopPath_.setString(hs.path() + "\\");
  ASSERT_TRUE(run_.start());
  expectOptionsDialogThenCancel(run_);
}

// A REG_SZ written with a size that leaves out its terminator, with the terminator right
// after: RegSetValueExA counts it back in (as NT does), so the value is a proper text.
TEST_F(StartupE2E, TerminatorCountedBackInByRegistry) {
  HotSyncFolder hs;
  REQUIRE_STANDINS(makeHotSync(hs));
  desktopPath_.setRaw(REG_SZ, hs.path().c_str(), static_cast<DWORD>(hs.path().size()));
  ASSERT_TRUE(run_.start());
  expectOptionsDialogThenCancel(run_);
}

// ----- The version rule, for each library -----

struct VersionCase {
  const char *name;
  const char *instAide;
  const char *userData;
  const char *message;  // null: both pass
  std::vector<std::string> firstCalls;
};

const std::vector<std::string> kOnlyInstAide = {"InstAide #312"};
const std::vector<std::string> kBothVersions = {"InstAide #312", "UserData #156"};

const VersionCase kVersionCases[] = {
    {"BothFivePointTwo", "5.2", "5.2", nullptr, kBothVersions},
    {"InstAideFivePointTen", "5.10", "5.2", nullptr, kBothVersions},
    {"InstAideSix", "6.0", "5.2", nullptr, kBothVersions},
    {"UserDataFivePointTen", "5.2", "5.10", nullptr, kBothVersions},
    {"UserDataSix", "5.2", "6.0", nullptr, kBothVersions},
    {"InstAideFourPointNine", "4.9", "5.2", kOldInstAide, kOnlyInstAide},
    {"InstAideFivePointOne", "5.1", "5.2", kOldInstAide, kOnlyInstAide},
    // UserData would fail as well, but is never asked.
    {"InstAideOldUserDataOld", "5.1", "4.9", kOldInstAide, kOnlyInstAide},
    {"UserDataFourPointNine", "5.2", "4.9", kOldUserData, kBothVersions},
    {"UserDataFivePointOne", "5.2", "5.1", kOldUserData, kBothVersions},
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class LibraryVersion : public StartupE2E, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(LibraryVersion, DecidesStartup) {
  const VersionCase &c = GetParam();
  HotSyncFolder hs;
  REQUIRE_STANDINS(makeHotSync(hs));
  hs.writeState(c.instAide, c.userData);
  desktopPath_.setString(hs.path());
  ASSERT_TRUE(run_.start());
  if (c.message) {
    expectMessageThenExit(run_, c.message);
    EXPECT_EQ(c.firstCalls, hs.calledOperations());
  } else {
    expectOptionsDialogThenCancel(run_);
    std::vector<std::string> calls = hs.calledOperations();
    calls.resize(std::min(calls.size(), c.firstCalls.size()));
    EXPECT_EQ(c.firstCalls, calls);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryVersion, ::testing::ValuesIn(kVersionCases),
                         [](const ::testing::TestParamInfo<VersionCase> &info) {
                           return std::string(info.param.name);
                         });

// ----- A library that lacks one of its operations -----

struct MissingOperation {
  const char *name;
  const char *instAide;  // the built file copied as InstAide.dll
  const char *userData;  // the built file copied as UserData.dll
  const char *message;
  std::vector<std::string> calls;  // everything the libraries were asked
};

const MissingOperation kMissingOperations[] = {
    {"InstAideVersion", "InstAide_no312.dll", "UserData.dll", kOldInstAide, {}},
    {"InstAideQueueVfs", "InstAide_no123.dll", "UserData.dll", kOldInstAide, kBothVersions},
    {"UserDataVersion", "InstAide.dll", "UserData_no156.dll", kOldUserData, kOnlyInstAide},
    {"UserDataSlotList", "InstAide.dll", "UserData_no151.dll", kOldUserData, kBothVersions},
};

void PrintTo(const MissingOperation &m, std::ostream *os) { *os << m.name; }

class LibraryLacksOperation : public StartupE2E,
                              public ::testing::WithParamInterface<MissingOperation> {};

TEST_P(LibraryLacksOperation, ShowsUpdateMessageForThatLibrary) {
  const MissingOperation &m = GetParam();
  HotSyncFolder hs;
  REQUIRE_STANDINS(makeHotSync(hs, m.instAide, m.userData));
  desktopPath_.setString(hs.path());
  ASSERT_TRUE(run_.start());
  expectMessageThenExit(run_, m.message);
  EXPECT_EQ(m.calls, hs.calledOperations());
}

INSTANTIATE_TEST_SUITE_P(Variants, LibraryLacksOperation, ::testing::ValuesIn(kMissingOperations),
                         [](const ::testing::TestParamInfo<MissingOperation> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
