// The options dialog, driven in process with fake HotSync libraries behind the binding table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/options.h"
#include "engine/config.h"
#include "engine/text.h"
#include "resources/resource.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/uidriver/unmanaged_environment.h"
#include "tests/dialogs/fake_hotsync.h"
#include "tests/support/testenv.h"

using driver::checked;
using driver::enabled;
using driver::text;
using fakes::User;

namespace {

// The kLayout texts are what the dialog shows before its code changes anything; the others are
// written at run time. The two slot messages differ by one blank after the full stop, and that
// difference tells the tests whether a refresh has taken place.
const char kLayoutTitle[] = "Welcome to the Quembos Installer";
const char kLayoutText[] = "Some files need to be installed on the device's expansion memory.";
const char kLayoutSlotMessage[] = "User has no known slots.  Please sync or select another user.";
const char kNoSlotsMessage[] = "User has no known slots. Please sync or select another user.";
const char kDefaultTitle[] = "Welcome to Quembos Install";
const char kDefaultText[] = "Some files need to be copied onto your Zodiac device.";
// Fills the outputs before each call. No test expects the dialog to hand back this value, so
// finding it afterwards means the output was not written.
const LONG kPoison = 0x5A5A5A5A;

struct Result {
  HRESULT status = 0;
  LONG mode = kPoison;
  DWORD userId = kPoison;
  DWORD slotRef = kPoison;
  LONG resolution = kPoison;
  LONG backgroundAudio = kPoison;
  LONG characterAudio = kPoison;
  // The casts keep the comparison unsigned for the two DWORD members. A cancelled or failed dialog
  // must leave all six outputs alone.
  bool untouched() const {
    return mode == kPoison && userId == DWORD(kPoison) && slotRef == DWORD(kPoison) &&
           resolution == kPoison && backgroundAudio == kPoison && characterAudio == kPoison;
  }
};

std::string selectedName(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_USER_LIST);
  LRESULT i = SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (i == CB_ERR) return "<none>";
  // Holds the longest name these tests list, 255 characters, and its terminator.
  char name[256];
  SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
  return name;
}

std::vector<std::string> listItems(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_USER_LIST);
  std::vector<std::string> items;
  LRESULT n = SendMessageA(list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char name[256];
    SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
    items.push_back(name);
  }
  return items;
}

// Gives each test an empty world, default choices, a configuration path of its own and no stored
// last user. Tests that loop over cases call fakes::install again themselves, because the world,
// its call log and badSizes would otherwise carry over from one case to the next.
class OptionsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::install();
    installChoices = InstallChoices();
    ini_ = std::make_unique<testenv::TempDir>("opt");
    // This sets the path without creating the file; a test that needs one calls writeIni.
    copyText(iniPath, sizeof iniPath, (*ini_ / "Setup.ini").c_str());
    lastUser_.remove();
  }
  void TearDown() override {
    fakes::uninstall();
    // The temporary folder goes away with the fixture, so the global path must not keep pointing
    // into it.
    iniPath[0] = '\0';
  }

  void writeIni(const std::string &body) { testenv::writeFile(iniPath, body); }
  void users(std::vector<User> list) { fakes::world.users = std::move(list); }

  // Shows the dialog under the driver and returns its status and outputs. The script has to close
  // the dialog, since show blocks until then. The checks after it hold for every test that comes
  // through here: the script ran, the time limit was not reached and the fakes got properly
  // prepared arguments.
  Result run(const std::function<void(HWND)> &script,
             HINSTANCE instance = GetModuleHandleA(nullptr)) {
    Result r;
    driver::Outcome outcome = driver::drive(script, [&] {
      r.status = showOptionsDialog(instance, &r.mode, &r.userId, &r.slotRef, &r.resolution,
                                   &r.backgroundAudio, &r.characterAudio);
    });
    EXPECT_TRUE(outcome.scriptRan) << "the dialog never came up";
    EXPECT_FALSE(outcome.timedOut) << "the dialog was left open";
    EXPECT_FALSE(fakes::world.badSizes) << "a size, count or SlotList was not prepared";
    return r;
  }

  std::unique_ptr<testenv::TempDir> ini_;
  testenv::ScopedRegValue lastUser_{testenv::kPreferencesKey, "LastUserName"};
};

// --- Preselection of the last HotSync user ---------------------------------------------------

struct Preselect {
  const char *what;
  std::vector<std::string> names;
  DWORD type;        // REG_NONE: value absent
  std::string value; // stored with its terminator unless raw is set
  bool raw;          // store exactly value's bytes (no terminator)
  std::string expected;
};

// The search behaves like a combo box search told to begin after index 0. With Bob and Bobby
// listed and "Bob" stored, Bobby is looked at first and already begins with the stored text, so
// the exact match at index 0 loses. With "al" stored, Bob fails and the search wraps around to
// Alice.
TEST_F(OptionsDialog, PreselectsTheLastUserByCaseBlindPrefixFromTheSecondItem) {
  // 255 characters and a terminator fill 256 bytes; 256 characters need one more. In the case that
  // does not fit, the listed name equals the first 255 characters, so a value cut to size would
  // wrongly select it.
  const std::string long255(255, 'q'), long256(256, 'q');
  const Preselect cases[] = {
      {"exact, single user", {"Alice"}, REG_SZ, "Alice", false, "Alice"},
      {"Bob finds Bobby: the search starts at the second item", {"Bob", "Bobby"}, REG_SZ, "Bob",
       false, "Bobby"},
      {"al wraps around to Alice, ignoring case", {"Alice", "Bob"}, REG_SZ, "al", false, "Alice"},
      {"no item begins with it", {"Alice", "Bob"}, REG_SZ, "Carol", false, "<none>"},
      {"value absent", {"Alice", "Bob"}, REG_NONE, "", false, "<none>"},
      {"empty value", {"Alice", "Bob"}, REG_SZ, "", false, "<none>"},
      {"expandable text", {"Alice", "Bob"}, REG_EXPAND_SZ, "Bob", false, "Bob"},
      {"not a text", {"Alice", "Bob"}, REG_BINARY, "Bob", false, "<none>"},
      {"a number", {"Alice", "Bob"}, REG_DWORD, std::string("\x42\x6f\x62\x00", 4), true,
       "<none>"},
      {"255 characters fit", {long255, "Bob"}, REG_SZ, long255, false, long255},
      {"256 characters do not fit: never cut into a name", {long255, "Bob"}, REG_SZ, long256,
       false, "<none>"},
  };
  for (const Preselect &c : cases) {
    SCOPED_TRACE(c.what);
    fakes::install();
    installChoices = InstallChoices();
    std::vector<User> list;
    // Ids count up from 1001 and each user has three slots, so whoever is selected has internal
    // memory to check and an enabled Install button.
    DWORD id = 1001;
    for (const std::string &n : c.names) list.push_back({n, id++, 3});
    users(list);
    if (c.type == REG_NONE)
      lastUser_.remove();
    else if (c.raw)
      lastUser_.setRaw(c.type, c.value.data(), static_cast<DWORD>(c.value.size()));
    else
      lastUser_.setString(c.value, c.type);
    Result r = run([&](HWND d) {
      EXPECT_EQ(c.expected, selectedName(d));
      if (c.expected == "<none>") {
        // Refreshed for user id 0: no slots.
        EXPECT_FALSE(enabled(d, IDOK));
        EXPECT_EQ(kNoSlotsMessage, text(d, IDC_SLOT_MESSAGE));
      } else {
        EXPECT_TRUE(checked(d, IDC_DEST_INTERNAL));
        EXPECT_TRUE(enabled(d, IDOK));
        EXPECT_EQ("", text(d, IDC_SLOT_MESSAGE));
      }
      driver::click(d, IDCANCEL);
    });
    // Every script cancels, so the status says nothing about the preselection; that is checked
    // inside the script.
    EXPECT_EQ(E_FAIL, r.status);
  }
}

TEST_F(OptionsDialog, AStoredNameWithoutTerminatorSelectsNobody) {
  users({{"Alice", 1001, 3}, {"Bob", 1002, 3}});
  // Exactly three bytes are stored, without a terminator.
  lastUser_.setRaw(REG_SZ, "Bob", 3);
  run([&](HWND d) {
    // Wine may terminate it for us on reading; either way no stale or cut name is used.
    std::string sel = selectedName(d);
    EXPECT_TRUE(sel == "<none>" || sel == "Bob") << sel;
    driver::click(d, IDCANCEL);
  });
}

// --- Destinations by slot count ------------------------------------------------------------

TEST_F(OptionsDialog, SlotCountEnablesTheDestinationsTheHandheldHas) {
  // One slot enables internal memory, a second adds card slot 1 and a third card slot 2; more
  // change nothing. The count is cut to 16 bits first: 0x10002 becomes 2, which leaves card slot 2
  // disabled.
  struct Case {
    DWORD count;
    bool internal, card1, card2;
  } cases[] = {
      {0, false, false, false},       {1, true, false, false},       {2, true, true, false},
      {3, true, true, true},          {7, true, true, true},
      {0x10000, false, false, false},  // only the low 16 bits count
      {0x10002, true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    fakes::install();
    users({{"Alice", 1001, c.count}});
    lastUser_.setString("Alice");
    run([&](HWND d) {
      // Internal memory is the first destination to become available, so its flag also says
      // whether the user has any slot at all. The default check mark, the Install button and the
      // message all follow from it.
      bool any = c.internal;
      EXPECT_EQ(c.internal, enabled(d, IDC_DEST_INTERNAL));
      EXPECT_EQ(c.card1, enabled(d, IDC_DEST_CARD1));
      EXPECT_EQ(c.card2, enabled(d, IDC_DEST_CARD2));
      EXPECT_EQ(any, checked(d, IDC_DEST_INTERNAL));
      EXPECT_FALSE(checked(d, IDC_DEST_CARD1));
      EXPECT_FALSE(checked(d, IDC_DEST_CARD2));
      EXPECT_EQ(any, enabled(d, IDOK));
      EXPECT_TRUE(enabled(d, IDC_UNINSTALL));
      EXPECT_EQ(any ? "" : kNoSlotsMessage, text(d, IDC_SLOT_MESSAGE));
      driver::click(d, IDCANCEL);
    });
  }
}

TEST_F(OptionsDialog, PickingAnotherUserResetsTheDestinationToInternalMemory) {
  users({{"Alice", 1001, 3}, {"Bob", 1002, 3}, {"Carol", 1003, 0}});
  lastUser_.setString("Alice");
  Result r = run([&](HWND d) {
    driver::click(d, IDC_DEST_CARD2);
    EXPECT_TRUE(checked(d, IDC_DEST_CARD2));
    EXPECT_FALSE(checked(d, IDC_DEST_INTERNAL));

    // Forgets the calls made while the dialog opened, so that the log below holds just those
    // caused by the new selection.
    fakes::world.calls.clear();
    // Down moves the selection of the closed list by one and notifies the dialog, as a user's key
    // press would.
    driver::key(d, IDC_USER_LIST, VK_DOWN);
    EXPECT_EQ("Bob", selectedName(d));
    // The name is mapped to an id first, and the slot count is then asked for that id. The slot
    // list is not read at this point.
    EXPECT_EQ((std::vector<std::string>{"#311 Bob", "#150 1002"}), fakes::world.calls);
    EXPECT_TRUE(checked(d, IDC_DEST_INTERNAL));
    EXPECT_FALSE(checked(d, IDC_DEST_CARD2));
    EXPECT_TRUE(enabled(d, IDC_DEST_CARD2));
    EXPECT_TRUE(enabled(d, IDOK));

    driver::key(d, IDC_USER_LIST, VK_DOWN);
    EXPECT_EQ("Carol", selectedName(d));
    EXPECT_FALSE(checked(d, IDC_DEST_INTERNAL));
    EXPECT_FALSE(enabled(d, IDC_DEST_INTERNAL));
    EXPECT_FALSE(enabled(d, IDC_DEST_CARD1));
    EXPECT_FALSE(enabled(d, IDC_DEST_CARD2));
    EXPECT_FALSE(enabled(d, IDOK));
    EXPECT_EQ(kNoSlotsMessage, text(d, IDC_SLOT_MESSAGE));

    // Uninstall stays available; with no destination checked it hands back -1.
    driver::click(d, IDC_UNINSTALL);
  });
  EXPECT_EQ(S_OK, r.status);
  EXPECT_EQ(0, r.mode);
  EXPECT_EQ(1003u, r.userId);
  EXPECT_EQ(DWORD(-1), r.slotRef);
}

// --- No users, and the welcome texts --------------------------------------------------------

TEST_F(OptionsDialog, ZeroUsersKeepsTheLayoutAndAnEnabledInstall) {
  // The file has both texts, yet neither may appear: with no users the dialog skips the step that
  // would replace the layout's own wording.
  writeIni("[QuembosInstaller]\nWelcome=Not shown\nWelcomeText=Not shown either\n");
  lastUser_.setString("Alice");
  for (LONG count : {0L, 0x10000L}) {  // 0x10000: the low 16 bits say none
    SCOPED_TRACE(count);
    fakes::install();
    installChoices = InstallChoices();
    fakes::world.userCount = count;
    Result r = run([&](HWND d) {
      EXPECT_EQ(kLayoutTitle, text(d, IDC_WELCOME_TITLE));
      EXPECT_EQ(kLayoutText, text(d, IDC_WELCOME_TEXT));
      EXPECT_EQ(kLayoutSlotMessage, text(d, IDC_SLOT_MESSAGE));
      EXPECT_TRUE(listItems(d).empty());
      EXPECT_TRUE(enabled(d, IDOK));
      for (int id : {IDC_DEST_INTERNAL, IDC_DEST_CARD1, IDC_DEST_CARD2}) {
        EXPECT_TRUE(enabled(d, id));
        EXPECT_FALSE(checked(d, id));
      }
      EXPECT_TRUE(checked(d, IDC_BACKGROUND_AUDIO));
      EXPECT_TRUE(checked(d, IDC_CHARACTER_AUDIO));
      // Nothing beyond the user count is asked for, which shows that no refresh took place.
      EXPECT_EQ((std::vector<std::string>{"#101"}), fakes::world.calls);
      driver::click(d, IDOK);
    });
    EXPECT_EQ(S_OK, r.status);
    EXPECT_EQ(1, r.mode);
    // No name is selected, so the id is 0, and no destination is checked, so the slot reference is
    // -1. Install still succeeds and hands these on.
    EXPECT_EQ(0u, r.userId);
    EXPECT_EQ(DWORD(-1), r.slotRef);
    EXPECT_EQ(0, r.resolution);
    EXPECT_EQ(1, r.backgroundAudio);
    EXPECT_EQ(1, r.characterAudio);
  }
}

TEST_F(OptionsDialog, NegativeUserCountListsNobodyButStillRefreshes) {
  // Unlike a count of 0, this one passes the test for no users. The list loop then adds nobody,
  // but the welcome texts are set and the refresh runs for user id 0, hence the call "#150 0" and
  // the message with a single blank.
  fakes::world.userCount = 0xFFFF;  // -1 as a signed 16-bit count
  run([&](HWND d) {
    EXPECT_TRUE(listItems(d).empty());
    EXPECT_EQ(kDefaultTitle, text(d, IDC_WELCOME_TITLE));
    EXPECT_EQ(kNoSlotsMessage, text(d, IDC_SLOT_MESSAGE));
    EXPECT_EQ((std::vector<std::string>{"#101", "#150 0"}), fakes::world.calls);
    driver::click(d, IDCANCEL);
  });
}

TEST_F(OptionsDialog, WelcomeTextsComeFromTheConfigurationFile) {
  // A backslash followed by a small n becomes a blank and a line break, two characters for two.
  // The rule knows no paths or escapes: in C:\new the \n is replaced as well, while \N, \x and a
  // backslash at the end stay. A key that is present but empty gives an empty text, and the
  // default is used when the key is absent.
  struct Case {
    const char *ini;
    const char *title, *text;
  } cases[] = {
      {nullptr, kDefaultTitle, kDefaultText},
      {"[QuembosInstaller]\nWelcome=Hello Quembos\nWelcomeText=First\\nSecond\n", "Hello Quembos",
       "First \nSecond"},
      {"[QuembosInstaller]\nWelcomeText=a\\n\\nb\n", kDefaultTitle, "a \n \nb"},
      {"[QuembosInstaller]\nWelcomeText=ends in a backslash\\\n", kDefaultTitle,
       "ends in a backslash\\"},
      {"[QuembosInstaller]\nWelcomeText=C:\\new\\N\\x\n", kDefaultTitle, "C: \new\\N\\x"},
      {"[QuembosInstaller]\nWelcome=\nWelcomeText=\n", "", ""},
      {"[QuemboInstaller]\nWelcome=wrong section\n", kDefaultTitle, kDefaultText},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no file");
    fakes::install();
    users({{"Alice", 1001, 1}});
    // Removes the previous case's file, so that the case without one really finds none.
    DeleteFileA(iniPath);
    if (c.ini) writeIni(c.ini);
    run([&](HWND d) {
      EXPECT_EQ(c.title, text(d, IDC_WELCOME_TITLE));
      EXPECT_EQ(c.text, text(d, IDC_WELCOME_TEXT));
      driver::click(d, IDCANCEL);
    });
  }
}

// --- Closing the dialog and the choices handed back ----------------------------------------

struct Closing {
  const char *what;
  std::function<void(HWND)> act;
  HRESULT status;
  LONG mode;
  // Index into the fake slot list, whose order differs from the dialog's: 0 is card slot 1, 1 is
  // card slot 2 and 2 is internal memory. The default destination for user 1001 is therefore entry
  // 2, 100133.
  int slotEntry;  // -1: no destination
  LONG background, character;
};

TEST_F(OptionsDialog, EachWayOfClosingHandsBackItsChoices) {
  // Both audio boxes start checked, so one click turns a box off. Uninstall hands back destination
  // and audio just as Install does, with mode 0 instead of 1. Windows uses the low four bits of a
  // system command itself, so they must be masked before the comparison: 0xF06F has to count as
  // SC_CLOSE, 0xF060.
  const Closing cases[] = {
      {"Install with the defaults", [](HWND d) { driver::click(d, IDOK); }, S_OK, 1, 2, 1, 1},
      {"Enter presses the default button",
       [](HWND d) { driver::key(d, IDC_DEST_INTERNAL, VK_RETURN); }, S_OK, 1, 2, 1, 1},
      {"card slot 1, no character audio",
       [](HWND d) {
         driver::click(d, IDC_DEST_CARD1);
         driver::click(d, IDC_CHARACTER_AUDIO);
         driver::click(d, IDOK);
       },
       S_OK, 1, 0, 1, 0},
      {"card slot 2, no background audio",
       [](HWND d) {
         driver::click(d, IDC_DEST_CARD2);
         driver::click(d, IDC_BACKGROUND_AUDIO);
         driver::click(d, IDOK);
       },
       S_OK, 1, 1, 0, 1},
      {"Uninstall", [](HWND d) { driver::click(d, IDC_UNINSTALL); }, S_OK, 0, 2, 1, 1},
      {"Uninstall from card slot 1 without audio",
       [](HWND d) {
         driver::click(d, IDC_DEST_CARD1);
         driver::click(d, IDC_BACKGROUND_AUDIO);
         driver::click(d, IDC_CHARACTER_AUDIO);
         driver::click(d, IDC_UNINSTALL);
       },
       S_OK, 0, 0, 0, 0},
      {"Cancel", [](HWND d) { driver::click(d, IDCANCEL); }, E_FAIL, 0, 0, 0, 0},
      {"Escape", [](HWND d) { driver::key(d, IDC_DEST_INTERNAL, VK_ESCAPE); }, E_FAIL, 0, 0, 0,
       0},
      {"close box",
       [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, E_FAIL, 0, 0, 0, 0},
      {"close with the low four bits set",
       [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE | 0xF, 0); }, E_FAIL, 0, 0, 0, 0},
  };
  for (const Closing &c : cases) {
    SCOPED_TRACE(c.what);
    fakes::install();
    installChoices = InstallChoices();
    users({{"Alice", 1001, 3}, {"Bob", 1002, 2}});
    lastUser_.setString("Alice");
    Result r = run(c.act);
    EXPECT_EQ(c.status, r.status);
    // When the dialog is cancelled, the remaining columns of the case mean nothing; what matters
    // is that no output was written.
    if (c.status != S_OK) {
      EXPECT_TRUE(r.untouched());
      continue;
    }
    EXPECT_EQ(c.mode, r.mode);
    EXPECT_EQ(1001u, r.userId);
    EXPECT_EQ(fakes::slotRef(1001, c.slotEntry), r.slotRef);
    EXPECT_EQ(0, r.resolution);
    EXPECT_EQ(c.background, r.backgroundAudio);
    EXPECT_EQ(c.character, r.characterAudio);
  }
}

TEST_F(OptionsDialog, UnreadableSlotListLeavesSlotRefAtItsInitialValue) {
  users({{"Alice", 1001, 3}});
  lastUser_.setString("Alice");
  // Any result other than 0 makes the fake return before it writes an entry.
  fakes::world.slotListResult = 7;
  Result r = run([](HWND d) {
    driver::click(d, IDC_DEST_CARD1);
    driver::click(d, IDC_BACKGROUND_AUDIO);
    driver::click(d, IDOK);
  });
  EXPECT_EQ(S_OK, r.status);
  EXPECT_EQ(1001u, r.userId);
  // 0 here differs from the -1 handed back when no destination is checked. The failed read does
  // not stop the dialog from succeeding or from handing back the audio choices.
  EXPECT_EQ(0u, r.slotRef);
  EXPECT_EQ(0, r.backgroundAudio);
  EXPECT_EQ(1, r.characterAudio);
}

TEST_F(OptionsDialog, UnmappableNameGivesUserIdZero) {
  users({{"Alice", 1001, 3}});
  lastUser_.setString("Alice");
  Result r = run([](HWND d) {
    // The list was filled earlier and still shows Alice. The id is looked up again from the
    // selected name when the button is pressed, so the lookup now fails and gives 0, while the
    // dialog still returns S_OK.
    fakes::world.users[0].name = "renamed";  // #311 no longer knows the listed name
    driver::click(d, IDOK);
  });
  EXPECT_EQ(S_OK, r.status);
  EXPECT_EQ(0u, r.userId);
}

TEST_F(OptionsDialog, CommandsAreComparedAsWholeValues) {
  users({{"Alice", 1001, 3}, {"Bob", 1002, 3}});
  lastUser_.setString("Alice");
  Result r = run([](HWND d) {
    // An empty log at the end shows that the drop-down notification did not trigger a refresh.
    fakes::world.calls.clear();
    HWND list = GetDlgItem(d, IDC_USER_LIST);
    // Another notification from the Install button's id, or from the user list, does nothing.
    EXPECT_EQ(0, optionsDialogProc(d, WM_COMMAND, MAKEWPARAM(IDOK, 1), 0));
    EXPECT_EQ(0, optionsDialogProc(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0));
    EXPECT_EQ(0, optionsDialogProc(d, WM_COMMAND, MAKEWPARAM(IDC_USER_LIST, CBN_DROPDOWN),
                                   reinterpret_cast<LPARAM>(list)));
    // System commands other than close are left to the default handling.
    EXPECT_EQ(0, optionsDialogProc(d, WM_SYSCOMMAND, SC_MOVE, 0));
    EXPECT_EQ(0, optionsDialogProc(d, WM_SYSCOMMAND, SC_KEYMENU, 0));
    EXPECT_TRUE(fakes::world.calls.empty());
    EXPECT_TRUE(driver::isOpen(d));
    driver::click(d, IDCANCEL);
  });
  EXPECT_EQ(E_FAIL, r.status);
}

// --- Mended faults ----------------------------------------------------------------------------

TEST_F(OptionsDialog, UsersWhoseIdOrNameCannotBeReadAreLeftOut) {
  User idFails{"Alice", 1001, 3};
  idFails.idFails = true;
  User nameZero{"Bob", 1002, 3};
  nameZero.nameResult = 0;
  User nameNegative{"Carol", 1003, 3};
  nameNegative.nameResult = -3;
  // The three failures stand between two good users, so the result shows that a failure skips that
  // user and does not end the listing.
  users({{"Dave", 1004, 3}, idFails, nameZero, nameNegative, {"Eve", 1005, 3}});
  run([&](HWND d) {
    EXPECT_EQ((std::vector<std::string>{"Dave", "Eve"}), listItems(d));
    driver::click(d, IDCANCEL);
  });
}

// A name written without its terminator must not take one from what the buffer held before:
// after Alice, "Bo" would be listed as "Boice", a user nobody has.
TEST_F(OptionsDialog, ANameWithoutItsTerminatorIsLeftOut) {
  // Zed comes first, when no earlier name has been written to the buffer; Bo follows the longer
  // Alice, whose remains could pass for the end of the name. Both must be dropped, whatever the
  // buffer holds.
  User first{"Zed", 1001, 3};
  first.unterminated = true;
  User second{"Bo", 1003, 3};
  second.unterminated = true;
  users({first, {"Alice", 1002, 3}, second, {"Carol", 1004, 3}});
  run([&](HWND d) {
    EXPECT_EQ((std::vector<std::string>{"Alice", "Carol"}), listItems(d));
    driver::click(d, IDCANCEL);
  });
}

// Global because a hook procedure gets no argument of its own through which the handle could be
// passed.
HHOOK g_hook;
// Windows calls this before a window is created on the hooked thread, with the new window's handle
// in wParam. A nonzero result refuses the window; those of other classes are passed on to the next
// hook.
LRESULT CALLBACK refuseDialogs(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    char cls[16];
    if (GetClassNameA(reinterpret_cast<HWND>(wParam), cls, sizeof cls) &&
        lstrcmpA(cls, "#32770") == 0)
      return 1;  // the dialog window is not created
  }
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

// Calls showOptionsDialog directly, because run expects its script to be reached and no dialog
// appears here. Both failures, a missing template and a refused window, must look to the caller
// like a cancel: E_FAIL and untouched outputs.
TEST_F(OptionsDialog, ADialogThatCannotBeCreatedCountsAsCancelled) {
  users({{"Alice", 1001, 3}});
  lastUser_.setString("Alice");
  Result r;
  // No dialog 101 in this module.
  r.status = showOptionsDialog(GetModuleHandleA("kernel32.dll"), &r.mode, &r.userId, &r.slotRef,
                               &r.resolution, &r.backgroundAudio, &r.characterAudio);
  EXPECT_EQ(E_FAIL, r.status);
  EXPECT_TRUE(r.untouched());

  // The window itself refused.
  g_hook = SetWindowsHookExA(WH_CBT, refuseDialogs, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(g_hook);
  Result refused;
  refused.status = showOptionsDialog(GetModuleHandleA(nullptr), &refused.mode, &refused.userId,
                                     &refused.slotRef, &refused.resolution,
                                     &refused.backgroundAudio, &refused.characterAudio);
  // The hook covers every dialog of this thread, so it is removed at once; left in place, it would
  // refuse the dialogs of later tests too.
  UnhookWindowsHookEx(g_hook);
  EXPECT_EQ(E_FAIL, refused.status);
  EXPECT_TRUE(refused.untouched());
}

}  // namespace
