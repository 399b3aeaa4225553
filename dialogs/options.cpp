#include "dialogs/options.h"

#include "engine/config.h"
#include "engine/text.h"
#include "hotsync/hotsync.h"
#include "resources/resource.h"

InstallChoices installChoices;
char lastUserName[256];

namespace {

const char kPreferencesKey[] = "Software\\U.S. Robotics\\Pilot Desktop\\Preferences";
const char kNoSlotsMessage[] = "User has no known slots. Please sync or select another user.";
const DWORD kUserListChanged = MAKELONG(IDC_USER_LIST, CBN_SELCHANGE);  // 0x103ED
const DWORD kNameSize = 256;
const DWORD kWelcomeSize = 1024;

// Adds every HotSync user whose id and name can be read. A user whose name cannot be had is
// left out rather than listed under the previous user's name. The buffer holds no zero byte
// before the call, so a name counts only when the library wrote its terminator: one it left
// out would otherwise be taken from whatever the buffer held (after Alice, "Bo" read "Boice").
void fillUserList(HWND dialog, short count) {
  for (short index = 0; index < count; ++index) {
    DWORD userId = 0;
    char name[kNameSize];
    FillMemory(name, sizeof name, 'x');
    DWORD size = sizeof name;
    if (userDataUserId(index, &userId) != 0) continue;
    if (userDataUserName(userId, name, &size) <= 0) continue;
    if (!terminatedWithin(name, sizeof name) || name[0] == '\0') continue;
    SendDlgItemMessageA(dialog, IDC_USER_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
}

// The search starts after item 0, so it looks at the second item first and the first item
// last: with Bob and Bobby listed, "Bob" selects Bobby. An empty name selects nothing.
void preselectLastUser(HWND dialog) {
  const char *name = readLastUserName();
  if (name[0] == '\0') return;
  LRESULT found = SendDlgItemMessageA(dialog, IDC_USER_LIST, CB_FINDSTRING, 0,
                                      reinterpret_cast<LPARAM>(name));
  SendDlgItemMessageA(dialog, IDC_USER_LIST, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

void showWelcome(HWND dialog) {
  char text[kWelcomeSize];
  readProfileText(kMainSection, "Welcome", "Welcome to Quembos Install", text, sizeof text,
                  iniPath);
  SetDlgItemTextA(dialog, IDC_WELCOME_TITLE, text);
  readProfileText(kMainSection, "WelcomeText",
                  "Some files need to be copied onto your Zodiac device.", text, sizeof text,
                  iniPath);
  convertLineBreaks(text);
  SetDlgItemTextA(dialog, IDC_WELCOME_TEXT, text);
}

LONG checkState(HWND dialog, int controlId) {
  return IsDlgButtonChecked(dialog, controlId) == BST_CHECKED ? 1 : 0;
}

}  // namespace

HRESULT showOptionsDialog(HINSTANCE instance, LONG *mode, DWORD *userId, DWORD *slotRef,
                          LONG *resolution, LONG *backgroundAudio, LONG *characterAudio) {
  INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_OPTIONS), nullptr,
                                   optionsDialogProc, 0);
  // -1: the dialog could not be created, so the user chose nothing; never install on that.
  if (result == 0 || result == -1) return E_FAIL;
  *mode = installChoices.mode;
  *userId = installChoices.userId;
  *slotRef = installChoices.slotRef;
  *resolution = installChoices.resolution;
  *backgroundAudio = installChoices.backgroundAudio;
  *characterAudio = installChoices.characterAudio;
  return S_OK;
}

INT_PTR CALLBACK optionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return initOptionsDialog(dialog);
    case WM_COMMAND: return onOptionsCommand(dialog, static_cast<DWORD>(wParam), lParam);
    // Reported as handled only when it closed the dialog, so moving keeps its default handling.
    case WM_SYSCOMMAND: return onOptionsCommand(dialog, static_cast<DWORD>(wParam) & ~0xFu, lParam);
    default: return 0;
  }
}

INT_PTR initOptionsDialog(HWND dialog) {
  short count = static_cast<short>(userDataUserCount() & 0xFFFF);
  // Without users the layout's texts stay, and so do the enabled Install and destinations.
  if (count != 0) {
    fillUserList(dialog, count);
    preselectLastUser(dialog);
    refreshDestinations(dialog, selectedUserId(GetDlgItem(dialog, IDC_USER_LIST)));
    showWelcome(dialog);
  }
  CheckDlgButton(dialog, IDC_RES_LOW, BST_CHECKED);
  CheckDlgButton(dialog, IDC_BACKGROUND_AUDIO, BST_CHECKED);
  CheckDlgButton(dialog, IDC_CHARACTER_AUDIO, BST_CHECKED);
  return 1;
}

const char *readLastUserName() {
  lastUserName[0] = '\0';
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kPreferencesKey, &key) != ERROR_SUCCESS || !key)
    return lastUserName;
  char value[sizeof lastUserName];
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  LONG status = RegQueryValueExA(key, "LastUserName", nullptr, &type,
                                 reinterpret_cast<BYTE *>(value), &size);
  RegCloseKey(key);
  // A value too long for the buffer, or one that is not text, is not cut into a name.
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) &&
      size <= sizeof value && terminatedWithin(value, size))
    copyText(lastUserName, sizeof lastUserName, value);
  return lastUserName;
}

DWORD selectedUserId(HWND userList) {
  LRESULT index = SendMessageA(userList, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return 0;
  char name[kNameSize];
  LRESULT length = SendMessageA(userList, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR || length >= static_cast<LRESULT>(sizeof name)) return 0;
  if (SendMessageA(userList, CB_GETLBTEXT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(name)) == CB_ERR)
    return 0;
  DWORD userId = 0;
  if (instAideUserId(name, &userId) != 0) return 0;
  return userId;
}

void refreshDestinations(HWND dialog, DWORD userId) {
  enableChoice(dialog, IDC_DEST_CARD1, FALSE);
  enableChoice(dialog, IDC_DEST_CARD2, FALSE);
  enableChoice(dialog, IDC_DEST_INTERNAL, FALSE);
  DWORD count = 0;
  userDataSlotCount(userId, &count);
  WORD slots = LOWORD(count);
  if (slots == 0) {
    enableChoice(dialog, IDOK, FALSE);
    SetDlgItemTextA(dialog, IDC_SLOT_MESSAGE, kNoSlotsMessage);
    return;
  }
  enableChoice(dialog, IDOK, TRUE);
  SetDlgItemTextA(dialog, IDC_SLOT_MESSAGE, "");
  CheckDlgButton(dialog, IDC_DEST_INTERNAL, BST_CHECKED);
  enableChoice(dialog, IDC_DEST_INTERNAL, TRUE);
  if (slots > 1) enableChoice(dialog, IDC_DEST_CARD1, TRUE);
  if (slots > 2) enableChoice(dialog, IDC_DEST_CARD2, TRUE);
}

void enableChoice(HWND dialog, int controlId, BOOL on) {
  EnableWindow(GetDlgItem(dialog, controlId), on);
  if (!on) CheckDlgButton(dialog, controlId, BST_UNCHECKED);
}

INT_PTR onOptionsCommand(HWND dialog, DWORD command, LPARAM lParam) {
  switch (command) {
    case IDC_UNINSTALL:
      installChoices.mode = 0;
      collectChoices(dialog);
      return EndDialog(dialog, 1);
    case IDOK:
      collectChoices(dialog);
      return EndDialog(dialog, 1);
    case IDCANCEL:
    case SC_CLOSE:
      return EndDialog(dialog, 0);
    case kUserListChanged:
      refreshDestinations(dialog, selectedUserId(reinterpret_cast<HWND>(lParam)));
      return 0;
    default:
      return 0;
  }
}

void collectChoices(HWND dialog) {
  DWORD slotList[kSlotListSize] = {};
  DWORD capacity = kSlotListSize;
  installChoices.userId = selectedUserId(GetDlgItem(dialog, IDC_USER_LIST));
  if (userDataSlotList(installChoices.userId, slotList, &capacity) == 0) {
    if (IsDlgButtonChecked(dialog, IDC_DEST_CARD1) == BST_CHECKED)
      installChoices.slotRef = slotList[kSlotCard1];
    else if (IsDlgButtonChecked(dialog, IDC_DEST_CARD2) == BST_CHECKED)
      installChoices.slotRef = slotList[kSlotCard2];
    else if (IsDlgButtonChecked(dialog, IDC_DEST_INTERNAL) == BST_CHECKED)
      installChoices.slotRef = slotList[kSlotInternal];
    else
      installChoices.slotRef = static_cast<DWORD>(-1);
  }
  // Neither resolution button is in the layout, so resolution keeps its 0.
  if (IsDlgButtonChecked(dialog, IDC_RES_LOW) == BST_CHECKED)
    installChoices.resolution = 0;
  else if (IsDlgButtonChecked(dialog, IDC_RES_HIGH) == BST_CHECKED)
    installChoices.resolution = 1;
  installChoices.backgroundAudio = checkState(dialog, IDC_BACKGROUND_AUDIO);
  installChoices.characterAudio = checkState(dialog, IDC_CHARACTER_AUDIO);
}
