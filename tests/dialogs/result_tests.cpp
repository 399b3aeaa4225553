// The result dialog: each ResultCode's words, and every way of closing it.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/result.h"
#include "engine/config.h"
#include "engine/text.h"
#include "resources/resource.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/uidriver/unmanaged_environment.h"

using driver::text;

namespace {

// Opens the real result dialog for a given code, reads its header and message, closes it in a
// chosen way and records what showResultDialog returned. show does this through the driver, which
// takes one function to act on the open window and another to open it. The names in the messages
// come from the shared buffers appName, lastSourcePath and problemName, which must be filled
// before the dialog opens. The remaining tests send the dialog procedure commands it should
// ignore, or vary how the dialog is closed.
struct Shown {
  std::string header, message;
  // Starts at a value no test expects, so a dialog that never returned can't pass for one that
  // returned 0.
  INT_PTR result = -2;
};

Shown show(ResultCode code, const std::function<void(HWND)> &close) {
  Shown s;
  driver::Outcome o = driver::drive(
      [&](HWND d) {
        // Both texts are copied before close runs, since the controls disappear with the dialog.
        s.header = text(d, IDC_RESULT_HEADER);
        s.message = text(d, IDC_RESULT_MESSAGE);
        close(d);
      },
      [&] { s.result = showResultDialog(GetModuleHandleA(nullptr), code); });
  EXPECT_TRUE(o.scriptRan);
  EXPECT_FALSE(o.timedOut);
  return s;
}

void pressDone(HWND d) { driver::click(d, IDOK); }

class ResultDialog : public ::testing::Test {
 protected:
  // Runs before each test, so the long names one test writes into these globals don't carry over
  // to another.
  void SetUp() override {
    copyText(appName, sizeof appName, "Demo");
    // The source path and problem name differ, so a message that inserts the wrong one fails.
    copyText(lastSourcePath, sizeof lastSourcePath, "C:\\cd\\Levels\\Lo-res\\a.bin");
    copyText(problemName, sizeof problemName, "Levels\\..\\x.bin");
  }
};

const char kQueued[] =
    " has been queued for installation. Please perform a HotSync operation to complete "
    "installation.\n";
const char kRemoved[] = " has been removed from the HotSync queue. ";
// Split in two because the application name falls in the middle of the sentence.
const char kAlready1[] = "One or more ";
const char kAlready2[] =
    " files are already queued for installation. Please perform a HotSync operation to "
    "complete installation.\n";

TEST_F(ResultDialog, EveryCodeHasItsHeaderAndMessage) {
  const std::string app = "Demo", src = "C:\\cd\\Levels\\Lo-res\\a.bin",
                    problem = "Levels\\..\\x.bin";
  // Several codes are neighbours of ones with their own text, such as 107, 201, -503 and -514, and
  // must fall through to the generic message. That message prints the code as unsigned 32-bit hex
  // without a final newline: -503 becomes fffffe09.
  struct Case {
    ResultCode code;
    const char *header;
    std::string message;
  } cases[] = {
      {0, "Success.\n", app + kQueued},
      {200, "Success.\n", app + kRemoved},
      {100, "Error.\n",
       "Problem reading .ini file, section name, or key value.\n(Reading number of files.)\n"},
      {101, "Error.\n", "Problem reading source file name from .ini file.\n"},
      {102, "Error.\n", "Problem reading target media from .ini file.\n"},
      {103, "Error.\n", "Unknown target media type in .ini file.\n"},
      {104, "Error.\n", "Problem reading destination folder name from .ini file.\n"},
      {105, "Error.\n", "Unknown internal error.\n"},
      {106, "Error.\n", "Problem reading Palm user information.\n"},
      {108, "Error.\n", "The path of a file is too long (" + problem + ").\n"},
      {109, "Error.\n", "Invalid file or folder name in .ini file (" + problem + ").\n"},
      {110, "Error.\n", "Unable to remove a queued file (" + problem + ").\n"},
      {-513, "Error.\n", "Invalid source file (" + src + ").\n"},
      {-512, "Error.\n", kAlready1 + app + kAlready2},
      {-504, "Error.\n", "Unable to copy file to Tapwave Install folder (" + src + ").\n"},
      {1, "Error.\n", "Error code: (1)."},
      {107, "Error.\n", "Error code: (6b)."},
      {201, "Error.\n", "Error code: (c9)."},
      {-1, "Error.\n", "Error code: (ffffffff)."},
      {-503, "Error.\n", "Error code: (fffffe09)."},
      {-514, "Error.\n", "Error code: (fffffdfe)."},
      {static_cast<ResultCode>(0x80000000), "Error.\n", "Error code: (80000000)."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    Shown s = show(c.code, pressDone);
    EXPECT_EQ(c.header, s.header);
    EXPECT_EQ(c.message, s.message);
    // The dialog returns 0 for success and error codes alike, so its result doesn't tell them
    // apart.
    EXPECT_EQ(0, s.result);
  }
}

TEST_F(ResultDialog, LongestNamesStillGiveCompleteMessages) {
  // With the terminator, 259 characters fill 260 bytes, which is MAX_PATH. A different letter for
  // each name shows which one a message used.
  const std::string app(259, 'A'), src(259, 'S'), problem(259, 'P');
  copyText(appName, sizeof appName, app.c_str());
  copyText(lastSourcePath, sizeof lastSourcePath, src.c_str());
  copyText(problemName, sizeof problemName, problem.c_str());
  struct Case {
    ResultCode code;
    std::string message;
  } cases[] = {
      {0, app + kQueued},
      {200, app + kRemoved},
      {-512, kAlready1 + app + kAlready2},
      {-513, "Invalid source file (" + src + ").\n"},
      {-504, "Unable to copy file to Tapwave Install folder (" + src + ").\n"},
      {108, "The path of a file is too long (" + problem + ").\n"},
      {109, "Invalid file or folder name in .ini file (" + problem + ").\n"},
      {110, "Unable to remove a queued file (" + problem + ").\n"},
  };
  size_t longest = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    char buffer[kResultTextSize];
    // The text is checked first straight from the formatter and then as the dialog shows it, which
    // tells a cut in the formatting from one in the display.
    EXPECT_TRUE(formatResultMessage(buffer, c.code));
    EXPECT_EQ(c.message, buffer);
    longest = std::max(longest, c.message.size());
    EXPECT_EQ(c.message, show(c.code, pressDone).message);
  }
  // 12 characters before the name, 259 for the name and 105 after it make 376.
  EXPECT_EQ(376u, longest);  // -512; the 512-byte buffer has room to spare
}

TEST_F(ResultDialog, DoneEnterEscapeAndTheCloseBoxAllEndItWithZero) {
  // The system uses the low four bits of a WM_SYSCOMMAND value itself, so SC_CLOSE | 3 must still
  // count as a close. The close messages are posted, so they arrive through the message loop.
  struct Case {
    const char *what;
    std::function<void(HWND)> close;
  } cases[] = {
      {"Done", pressDone},
      {"Enter", [](HWND d) { driver::key(d, IDOK, VK_RETURN); }},
      {"Escape", [](HWND d) { driver::key(d, IDOK, VK_ESCAPE); }},
      {"close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"close, low bits set", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE | 3, 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, show(200, c.close).result);
  }
}

TEST_F(ResultDialog, OtherCommandsLeaveItOpen) {
  Shown s = show(0, [](HWND d) {
    // The high word is a notification code, and 1 is not BN_CLICKED, which is 0, so this is no
    // press of Done. Calling the procedure directly shows its own answer, with no default handling
    // that could start a move or open a menu.
    EXPECT_EQ(0, resultDialogProc(d, WM_COMMAND, MAKEWPARAM(IDOK, 1), 0));
    EXPECT_EQ(0, resultDialogProc(d, WM_COMMAND, 3, 0));
    EXPECT_EQ(0, resultDialogProc(d, WM_SYSCOMMAND, SC_MOVE, 0));
    EXPECT_EQ(0, resultDialogProc(d, WM_SYSCOMMAND, SC_KEYMENU, 0));
    EXPECT_TRUE(driver::isOpen(d));
    // The dialog has to end before show can return, so the script closes it normally once the
    // ignored commands have been tried.
    pressDone(d);
  });
  EXPECT_EQ(0, s.result);
}

}  // namespace
