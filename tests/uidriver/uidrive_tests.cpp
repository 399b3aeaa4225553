// uidrive.exe against the real Setup.exe: what it prints, its exit code, and that a failing
// script never leaves the program behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/testenv.h"
#include "tests/uidriver/uidriver.h"
#include "tests/uidriver/unmanaged_environment.h"

namespace {

using testenv::TempDir;

const DWORD kRunMs = 30000;
const char kNoHotSync[] =
    "The installation could not find HotSync on this machine and is unable to continue.";

// One argument of a command line as the C runtime splits it again: in quotes, a quote inside
// escaped with a backslash, and the backslashes before a quote (or the closing one) doubled.
std::string commandLineArgument(const std::string &arg) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

struct CliResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;
};

class UidriveCli : public ::testing::Test {
 protected:
  UidriveCli() : work_("uidrive"), desktopPath_(testenv::kCoreKey, "DesktopPath") {
    setup_ = work_ / "product\\Setup.exe";
    testenv::copyFileTo(testenv::binDir() + "\\Setup.exe", setup_);
  }

  // Runs uidrive.exe with the arguments and collects what it printed.
  CliResult run(const std::vector<std::string> &args) {
    std::string line;
    for (const std::string &a : args) line += (line.empty() ? "" : " ") + commandLineArgument(a);
    CliResult r;
    uidriver::Process cli;
    std::string out = work_ / "out.txt";
    EXPECT_TRUE(cli.launch(testenv::binDir() + "\\uidrive.exe", work_.path(), line, out))
        << cli.error();
    EXPECT_TRUE(cli.waitExit(kRunMs, &r.exitCode)) << "uidrive did not end within " << kRunMs
                                                   << " ms";
    r.output = testenv::readFile(out);
    return r;
  }

  // The id of the program uidrive started, from its "started PATH, process N" line.
  static DWORD startedPid(const std::string &output) {
    size_t at = output.find(", process ");
    return at == std::string::npos ? 0 : strtoul(output.c_str() + at + 10, nullptr, 10);
  }

  static bool standinsBuilt() {
    for (const char *dll : {"InstAide.dll", "UserData.dll"})
      if (!testenv::fileExists(testenv::binDir() + "\\" + dll)) return false;
    return true;
  }

  // A HotSync folder with the stand-in libraries and these users ([Users] and [UserN]
  // sections), named by DesktopPath while the test runs.
  void useHotSync(const std::string &users) {
    hotSync_.reset(new TempDir("hotsync"));
    for (const char *dll : {"InstAide.dll", "UserData.dll"})
      testenv::copyFileTo(testenv::binDir() + "\\" + dll, *hotSync_ / dll);
    testenv::writeFile(*hotSync_ / "HotSync.ini", users);
    desktopPath_.setString(hotSync_->path());
  }

  // The script line that starts the copy of Setup.exe: quoted, as the temporary folder may lie
  // below a folder with blanks (a user's "Downloads", say).
  std::string launchSetup() const { return "launch \"" + setup_ + "\""; }

  TempDir work_;
  testenv::ScopedRegValue desktopPath_;
  std::unique_ptr<TempDir> hotSync_;
  std::string setup_;
};

TEST_F(UidriveCli, ScriptFileReadsMessageBoxAndExitCode) {
  desktopPath_.remove();
  std::string script = work_ / "script.txt";
  testenv::writeFile(script, "# the start-up message, read and dismissed like a user\r\n"
                             "\r\n" +
                             launchSetup() + "\r\n"
                             "wait-window #32770\r\n"
                             "print-message\r\n"
                             "expect-text 65535 " + kNoHotSync + "\r\n"
                             "  click 1  \r\n"
                             "wait-gone\r\n"
                             "expect-exit 0\r\n");
  CliResult r = run({script});
  EXPECT_EQ(0u, r.exitCode) << r.output;
  for (const char *expected :
       {"window \"Error\" class #32770\r\n", "caption \"Error\"\r\n",
        "button 1 \"OK\"\r\n", "icon none\r\n", "window closed\r\n", "exit code 0\r\n"})
    EXPECT_NE(std::string::npos, r.output.find(expected)) << expected << " not in:\n" << r.output;
  EXPECT_NE(std::string::npos, r.output.find(std::string("text \"") + kNoHotSync + "\"\r\n"))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("FAIL")) << r.output;
}

TEST_F(UidriveCli, FailingStepKillsTheProgram) {
  desktopPath_.remove();
  CliResult r = run({"-c", launchSetup(), "wait-window #32770", "expect-text 65535 Something else",
                     "click 1", "expect-exit 0"});
  EXPECT_EQ(1u, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("FAIL: line 3: control 65535 shows \"")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("killed the program")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("exit code 0")) << r.output;

  DWORD pid = startedPid(r.output);
  ASSERT_NE(0u, pid) << r.output;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h) {
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0)) << "Setup.exe is still running";
    CloseHandle(h);
  }
}

TEST_F(UidriveCli, ProgramLeftRunningIsKilledAndFails) {
  desktopPath_.remove();
  CliResult r = run({"-c", launchSetup(), "wait-window #32770"});
  EXPECT_EQ(1u, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("still running at the end of the script")) << r.output;
}

TEST_F(UidriveCli, TimedOutWaitFailsAndKills) {
  desktopPath_.remove();
  // The message box waits for a click that never comes.
  CliResult r = run({"-c", "timeout 1", launchSetup(), "wait-window No Such Window"});
  EXPECT_EQ(1u, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("no such window within 1000 ms; visible windows: "
                                             "\"Error\" (#32770)"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("killed the program")) << r.output;
}

TEST_F(UidriveCli, BadUsageAndUnknownCommand) {
  CliResult usage = run({});
  EXPECT_EQ(2u, usage.exitCode);
  EXPECT_NE(std::string::npos, usage.output.find("usage: uidrive")) << usage.output;

  CliResult unknown = run({"-c", "frobnicate 3"});
  EXPECT_EQ(1u, unknown.exitCode);
  EXPECT_NE(std::string::npos, unknown.output.find("FAIL: line 1: unknown command \"frobnicate\""))
      << unknown.output;
}

// The options dialog through the CLI: list items read across processes, a pick, a check box,
// a screenshot and Cancel.
TEST_F(UidriveCli, DrivesOptionsDialog) {
  if (!standinsBuilt()) GTEST_SKIP() << "the HotSync stand-ins are not built";
  useHotSync("[Users]\r\nCount=2\r\n"
             "[User0]\r\nName=Alice\r\nId=1001\r\nFolder=Alice\r\nSlots=11 12 13\r\n"
             "[User1]\r\nName=Bj\xF6rn\r\nId=1002\r\nFolder=Bjorn\r\nSlots=21\r\n");
  std::string shot = work_ / "options.bmp";

  CliResult r = run({"-c", launchSetup(), "wait-window Tolvanix Installer", "print-list 1005",
                     "select Bj\xF6rn", "print-list 1005", "check 1015 1", "expect-checked 1015 1",
                     "check 1015 0", "expect-checked 1015 0", "shot " + shot, "click 2",
                     "wait-gone", "expect-exit 0"});
  EXPECT_EQ(0u, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("item 0 \"Alice\"\r\nitem 1 \"Bj\xF6rn\"\r\n"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("item 1 (selected) \"Bj\xF6rn\"\r\n")) << r.output;

  // A 24-bit bottom-up .bmp as large as the dialog's frame.
  std::string bmp = testenv::readFile(shot);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ("BM", bmp.substr(0, 2));
  auto le32 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bmp[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 1])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 2])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(bmp[at + 3])) << 24;
  };
  EXPECT_EQ(bmp.size(), le32(2));
  unsigned width = le32(18), height = le32(22);
  EXPECT_GT(width, 200u);
  EXPECT_GT(height, 200u);
  EXPECT_EQ(24, static_cast<unsigned char>(bmp[28]));
  EXPECT_EQ(54 + ((width * 3 + 3) & ~3u) * height, bmp.size());
}

// A program in a folder with blanks, named in quotes; print-bytes gives the text's exact bytes
// where print-text's escapes would be ambiguous (a backslash before n, a quote) and keeps a
// high ANSI letter, whatever the terminal makes of it.
TEST_F(UidriveCli, LaunchesQuotedPathAndPrintsTextBytes) {
  if (!standinsBuilt()) GTEST_SKIP() << "the HotSync stand-ins are not built";
  useHotSync("[Users]\r\nCount=1\r\n[User0]\r\nName=Alice\r\nId=1001\r\nSlots=11\r\n");
  std::string setup = work_ / "my product\\Setup.exe";
  testenv::copyFileTo(setup_, setup);
  testenv::writeFile(work_ / "my product\\Setup.ini",
                     "[QuembosInstaller]\r\nWelcome=Caf\xE9 \"Z:\\new\"\r\n");
  auto bytesLine = [](int id, const char *hex) {
    char line[200];
    snprintf(line, sizeof line, "bytes %d codepage %u %s\r\n", id, GetACP(), hex);
    return std::string(line);
  };

  // From a script file: the quotes reach uidrive as written.
  std::string script = work_ / "script.txt";
  testenv::writeFile(script, "launch \"" + setup + "\"\r\nwait-window Tolvanix Installer\r\n"
                             "print-bytes 1010\r\nselect Alice\r\nprint-bytes 1011\r\nclick 2\r\nwait-gone\r\n"
                             "expect-exit 0\r\n");
  CliResult r = run({script});
  EXPECT_EQ(0u, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("started " + setup + ", process ")) << r.output;
  // Caf\xE9 "Z:\new" byte for byte; Alice, picked, has a slot, so the slot message is empty.
  EXPECT_NE(std::string::npos, r.output.find(bytesLine(1010, "436166e920225a3a5c6e657722")))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find(bytesLine(1011, "-"))) << r.output;

  testenv::writeFile(script, "launch \"" + setup + "\r\n");
  CliResult open = run({script});
  EXPECT_EQ(1u, open.exitCode);
  EXPECT_NE(std::string::npos, open.output.find("FAIL: line 1: no closing quote")) << open.output;
}

// Each action returns only once the dialog has handled it, so the very next step sees what it
// did. Picking a user makes the dialog disable all destinations and enable that user's again:
// a step that came before or during that would see the previous user's destinations, be
// refused (a disabled button), or be undone by it (the internal memory checked again).
TEST_F(UidriveCli, NextStepSeesWhatTheLastActionDid) {
  if (!standinsBuilt()) GTEST_SKIP() << "the HotSync stand-ins are not built";
  useHotSync("[Users]\r\nCount=2\r\n"
             "[User0]\r\nName=Alice\r\nId=1001\r\nFolder=Alice\r\nSlots=11 12 13\r\n"
             "[User1]\r\nName=Bob\r\nId=1002\r\nFolder=Bob\r\nSlots=0 0 21\r\n"
             "SlotCount=1\r\n");
  std::vector<std::string> args = {"-c", launchSetup(), "wait-window Tolvanix Installer"};
  // A few rounds, since a step that comes too early is not always seen to.
  for (int round = 0; round < 5; ++round)
    for (const char *step :
         {"select Bob", "expect-enabled 1007 0", "select Alice", "click 1007",
          "expect-checked 1007 1", "expect-checked 1008 0",
          // The user already picked, picked again: the dialog still resets the destination.
          "select Alice", "expect-checked 1008 1", "check 1019 0", "expect-checked 1019 0",
          "check 1019 1"})
      args.push_back(step);
  for (const char *step : {"escape", "wait-gone", "expect-exit 0"}) args.push_back(step);
  CliResult r = run(args);
  EXPECT_EQ(0u, r.exitCode) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("FAIL")) << r.output;
}

}  // namespace
