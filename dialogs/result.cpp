/*
 * Turns a result code into a header and a message and shows both in a modal dialog.
 * showResultDialog passes the code as the dialog's creation parameter; on WM_INITDIALOG the
 * procedure formats both texts from it, looking the message up in one table. File and application
 * names come from global buffers read at that moment, so they must be filled before the dialog
 * opens. A build-time check ties the table to the buffer size.
 */
#include "dialogs/result.h"

#include "engine/config.h"
#include "engine/text.h"
#include "resources/resource.h"

namespace {

// What a message's "%s" is filled with.
enum Fill { kNoFill, kAppName, kSourcePath, kProblemName };

// The format must hold one %s when fill is not kNoFill and none otherwise; both the length check
// and the formatting call rely on it.
struct ResultMessage {
  ResultCode code;
  const char *format;
  Fill fill;
};

constexpr ResultMessage kMessages[] = {
    {kInstallDone,
     "%s has been queued for installation. Please perform a HotSync operation to complete "
     "installation.\n",
     kAppName},
    {kConfigListMissing,
     "Problem reading .ini file, section name, or key value.\n(Reading number of files.)\n",
     kNoFill},
    {kConfigSourceMissing, "Problem reading source file name from .ini file.\n", kNoFill},
    {kConfigTargetMissing, "Problem reading target media from .ini file.\n", kNoFill},
    {kConfigTargetUnknown, "Unknown target media type in .ini file.\n", kNoFill},
    {kConfigFolderMissing, "Problem reading destination folder name from .ini file.\n", kNoFill},
    {kInternalError, "Unknown internal error.\n", kNoFill},
    {kUserInfoError, "Problem reading Palm user information.\n", kNoFill},
    {kPathTooLong, "The path of a file is too long (%s).\n", kProblemName},
    {kNameRefused, "Invalid file or folder name in .ini file (%s).\n", kProblemName},
    {kCopyNotRemoved, "Unable to remove a queued file (%s).\n", kProblemName},
    {kUninstallDone, "%s has been removed from the HotSync queue. ", kAppName},
    {kLibInvalidSource, "Invalid source file (%s).\n", kSourcePath},
    {kLibAlreadyQueued,
     "One or more %s files are already queued for installation. Please perform a HotSync "
     "operation to complete installation.\n",
     kAppName},
    {kLibCopyFailed, "Unable to copy file to Tapwave Install folder (%s).\n", kSourcePath},
};

constexpr char kUnknownCodeFormat[] = "Error code: (%x).";

// Every fill is a 260-byte buffer, so at most 259 characters. Checked here, at build time,
// that each message then still fits the dialog's buffer with its terminator.
const size_t kLongestFill = 259;

constexpr size_t literalLength(const char *text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

constexpr size_t longestResult(const ResultMessage &m) {
  // The fill replaces the two characters of %s, hence the 2: the already-queued format has 119
  // characters, so 119 + 257 = 376.
  return literalLength(m.format) + (m.fill == kNoFill ? 0 : kLongestFill - 2);
}

constexpr bool everyMessageFits() {
  for (const ResultMessage &m : kMessages)
    if (longestResult(m) + 1 > kResultTextSize) return false;
  // The fallback's %x takes two characters and prints at most eight digits: 17 - 2 + 8 + 1 = 24
  // bytes.
  return literalLength(kUnknownCodeFormat) - 2 + 8 + 1 <= kResultTextSize;
}
static_assert(everyMessageFits(), "a result message could overflow the dialog's buffer");

// Returns the live global, not a copy, so the message shows its value at the time of formatting.
const char *fillText(Fill fill) {
  switch (fill) {
    case kAppName: return appName;
    case kSourcePath: return lastSourcePath;
    case kProblemName: return problemName;
    default: return nullptr;
  }
}

}  // namespace

bool formatResultHeader(char *buffer, ResultCode code) {
  // A code absent from the table therefore also gets the error header.
  bool success = code == kInstallDone || code == kUninstallDone;
  return formatText(buffer, kResultTextSize, success ? "Success.\n" : "Error.\n");
}

bool formatResultMessage(char *buffer, ResultCode code) {
  for (const ResultMessage &m : kMessages) {
    if (m.code != code) continue;
    if (m.fill == kNoFill) return formatText(buffer, kResultTextSize, m.format);
    return formatText(buffer, kResultTextSize, m.format, fillText(m.fill));
  }
  return formatText(buffer, kResultTextSize, kUnknownCodeFormat, static_cast<unsigned>(code));
}

INT_PTR showResultDialog(HINSTANCE instance, ResultCode code) {
  return DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_RESULT), nullptr, resultDialogProc,
                         static_cast<LPARAM>(code));
}

INT_PTR CALLBACK resultDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD command;
  switch (message) {
    case WM_INITDIALOG: {
      ResultCode code = static_cast<ResultCode>(lParam);
      // One buffer serves both texts, since the control has its own copy once SetDlgItemTextA
      // returns.
      char text[kResultTextSize];
      formatResultHeader(text, code);
      SetDlgItemTextA(dialog, IDC_RESULT_HEADER, text);
      formatResultMessage(text, code);
      SetDlgItemTextA(dialog, IDC_RESULT_MESSAGE, text);
      return 1;
    }
    case WM_COMMAND: command = static_cast<DWORD>(wParam); break;
    // Only the close command is handled; moving and the rest keep their default handling.
    case WM_SYSCOMMAND: command = static_cast<DWORD>(wParam) & ~0xFu; break;
    default: return 0;
  }
  // The whole wParam is compared: a button click has notification code 0 in the high word, so it
  // equals the bare control id, while other notifications do not match.
  if (command == IDOK || command == IDCANCEL || command == SC_CLOSE) return EndDialog(dialog, 0);
  return 0;
}
