// Start-up faults: every library operation that start-up and the options dialog call, failed or
// answered out of range at each of its call positions, through the real Setup.exe driven only
// through its windows. Each case runs twice, ending once in Install and once in Uninstall;
// before that the user is changed once and every destination the dialog offers is clicked.
//
// What Setup.exe must show is worked out by a model of the session: the stand-ins' answers
// with the fault in place, and the start-up and options-dialog rules applied to them. The
// model also gives every library call the session must make, argument by argument, so a call
// with the wrong user id, size or list shows at once.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "dialogs/options.h"
#include "dialogs/result.h"
#include "engine/config.h"
#include "engine/queue.h"
#include "hotsync/hotsync.h"
#include "resources/resource.h"
#include "startup/startup.h"
#include "tests/campaign/common.h"
#include "tests/support/testenv.h"
#include "tests/uidriver/uidriver.h"

namespace campaign {

namespace {

const DWORD kStepMs = 8000;  // the bound of every wait for Setup.exe
const char kLastUser[] = "Alice";
const char kOptionsCaption[] = "Tolvanix Installer";
const char kLayoutWelcome[] = "Welcome to the Quembos Installer";
const char kLayoutWelcomeText[] = "Some files need to be installed on the device's expansion memory.";
// An install that went through queues all of the sample's files: both components are checked.
const size_t kSampleFiles = 6;
const char kLayoutSlotMessage[] = "User has no known slots.  Please sync or select another user.";
const char kNoSlotsMessage[] = "User has no known slots. Please sync or select another user.";

// The sample's own texts, read from its Setup.ini: its AppName, and the welcome texts the
// dialog shows when there are users (with each "\n" of WelcomeText a blank and a line feed).
struct SampleTexts {
  std::string appName, title, welcome;
};
SampleTexts gSample;

std::string profileText(const std::string &ini, const char *section, const char *key, const char *fallback) {
  char buf[1024];
  GetPrivateProfileStringA(section, key, fallback, buf, sizeof buf, ini.c_str());
  return buf;
}

struct User {
  const char *name;
  DWORD id;
  std::vector<DWORD> slots;
  DWORD slotCount;
};
// Sorted as the list shows them. LastUserName selects Alice; the user change picks Bob, who has
// the internal memory and card slot 1; Carol has no slots.
const User kUsers[] = {
    {"Alice", 1001, {11, 12, 13}, 3},
    {"Bob", 1002, {21, 22, 23}, 2},
    {"Carol", 1003, {}, 0},
};
const int kUserCount = 3;

// The queue folders below a user's folder (lower case, as snapshots name them).
const char *const kQueues[] = {"install", "tapwave install\\slot-sd", "tapwave install\\slot-sd-2",
                               "tapwave install\\slot-internal"};

enum Op {
  kIaVersion,
  kUdVersion,
  kUserCountOp,
  kUserIdOp,
  kUserNameOp,
  kSlotCountOp,
  kSlotListOp,
  kIdByNameOp,
  kOps
};
struct OpName {
  const char *lib;
  int ordinal;
};
const OpName kOpNames[kOps] = {{"InstAide", 312}, {"UserData", 156}, {"UserData", 101}, {"UserData", 102},
                               {"UserData", 103}, {"UserData", 150}, {"UserData", 151}, {"InstAide", 311}};

std::string opName(Op op) {
  return std::string(kOpNames[op].lib) + " #" + std::to_string(kOpNames[op].ordinal);
}

// What a faulted call writes to one output (see standins/README.md).
struct Output {
  enum Kind { kKeep, kNumbers, kText, kBytes, kFill } kind = kKeep;
  std::vector<DWORD> numbers;
  std::string text;

  std::string item() const {
    switch (kind) {
      case kKeep: return "-";
      case kFill: return "fill";
      case kText: return "\"" + text + "\"";
      case kBytes: return "'" + text + "'";
      default: {
        std::string out;
        for (DWORD n : numbers)
          out += (out.empty() ? "" : ",") + std::to_string(static_cast<unsigned long>(n));
        return out;
      }
    }
  }
};
Output keep() { return Output(); }
Output number(DWORD n) {
  Output o;
  o.kind = Output::kNumbers;
  o.numbers = {n};
  return o;
}
Output numbers(const std::vector<DWORD> &list) {
  Output o;
  o.kind = Output::kNumbers;
  o.numbers = list;
  return o;
}
Output text(const std::string &t) {
  Output o;
  o.kind = Output::kText;
  o.text = t;
  return o;
}
Output bytes(const std::string &t) {
  Output o;
  o.kind = Output::kBytes;
  o.text = t;
  return o;
}
Output fill() {
  Output o;
  o.kind = Output::kFill;
  return o;
}

struct Fault {
  Op op;
  int call;  // 1-based, per process
  LONG result;
  std::vector<Output> outputs;

  std::string value() const {
    std::string out = std::to_string(static_cast<long>(result)) + "@" + std::to_string(call);
    for (const Output &o : outputs) out += " " + o.item();
    return out;
  }
  std::string iniLine() const {
    return std::string(kOpNames[op].lib) + "." + std::to_string(kOpNames[op].ordinal) + "=" + value();
  }
  std::string name() const { return "start-up fault " + opName(op) + "=" + printable(value(), 60); }
};

std::string num(DWORD v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%lu 0x%lx", static_cast<unsigned long>(v), static_cast<unsigned long>(v));
  return buf;
}
std::string ptr(DWORD v) { return "&" + num(v); }
std::string line(Op op, const std::vector<std::string> &args, LONG result) {
  std::string out = opName(op) + " (";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i];
  char res[48];
  snprintf(res, sizeof res, ") = %ld 0x%lx", static_cast<long>(result), static_cast<unsigned long>(result));
  return out + res;
}

const User *userById(DWORD id) {
  for (const User &u : kUsers)
    if (u.id == id) return &u;
  return nullptr;
}

// What the options dialog shows.
struct Shown {
  std::vector<std::string> users;  // in list order
  int selected = -1;
  bool internal = false, card1 = false, card2 = false;
  int checked = 0;  // the checked destination, 0 for none, -1 for several
  bool install = false;
  std::string slotMessage;
  std::string title, welcome;
  bool background = true, character = true;  // both audio boxes start checked
  bool operator==(const Shown &o) const {
    return users == o.users && selected == o.selected && internal == o.internal && card1 == o.card1 &&
           card2 == o.card2 && checked == o.checked && install == o.install && slotMessage == o.slotMessage &&
           title == o.title && welcome == o.welcome && background == o.background && character == o.character;
  }
  bool enabled(int id) const {
    return id == IDC_DEST_INTERNAL ? internal : id == IDC_DEST_CARD1 ? card1 : card2;
  }
  std::string describe() const {
    std::string out = "users";
    for (const std::string &u : users) out += " " + uidriver::quoted(printable(u, 40));
    out += ", selected " + std::to_string(selected) + ", enabled:";
    if (internal) out += " internal";
    if (card1) out += " card1";
    if (card2) out += " card2";
    out += ", checked " + std::to_string(checked) + (install ? ", Install enabled" : ", Install disabled");
    out += ", slot message " + uidriver::quoted(slotMessage) + ", title " + uidriver::quoted(title);
    out += ", welcome " + uidriver::quoted(printable(welcome, 40));
    if (!background || !character) out += ", an audio box unchecked";
    return out;
  }
};

const int kDestinations[] = {IDC_DEST_INTERNAL, IDC_DEST_CARD1, IDC_DEST_CARD2};

Shown readShown(HWND dialog) {
  Shown s;
  s.users = uidriver::listItems(dialog, IDC_USER_LIST);
  s.selected = uidriver::selectedIndex(dialog, IDC_USER_LIST);
  s.internal = uidriver::isEnabled(dialog, IDC_DEST_INTERNAL);
  s.card1 = uidriver::isEnabled(dialog, IDC_DEST_CARD1);
  s.card2 = uidriver::isEnabled(dialog, IDC_DEST_CARD2);
  for (int id : kDestinations) {
    if (uidriver::isChecked(dialog, id)) s.checked = s.checked == 0 ? id : -1;
  }
  s.install = uidriver::isEnabled(dialog, IDOK);
  s.slotMessage = uidriver::controlText(dialog, IDC_SLOT_MESSAGE);
  s.title = uidriver::controlText(dialog, IDC_WELCOME_TITLE);
  s.welcome = uidriver::controlText(dialog, IDC_WELCOME_TEXT);
  s.background = uidriver::isChecked(dialog, IDC_BACKGROUND_AUDIO);
  s.character = uidriver::isChecked(dialog, IDC_CHARACTER_AUDIO);
  return s;
}

enum Button { kInstall, kUninstall };

// Both libraries must be version 5.2 or later. Stated here, not taken from Setup.exe's own
// check, so that a fault in that check shows.
bool recentEnough(DWORD major, DWORD minor) { return major > 5 || (major == 5 && minor >= 2); }

// One session as Setup.exe must play it: the stand-ins' answers with the fault, the start-up
// checks, and the options dialog's rules for what it lists, selects, enables and hands back.
class Model {
 public:
  explicit Model(const Fault *fault) : fault_(fault) {}

  std::string message;  // the start-up message box, or empty for the options dialog
  Shown atStart, afterChange;
  bool canChange = false;
  int changeTo = -1;
  size_t callsAfterChange = 0;  // the calls up to the end of the user change
  bool closesWithRun = false;  // false: Install is disabled, so the session ends with Cancel
  DWORD userId = 0, slotRef = 0;
  std::vector<std::string> calls;  // every library call up to the run, as the log has it

  void play(Button button) {
    DWORD major = 0, minor = 0;
    version(kIaVersion, &major, &minor);
    if (!recentEnough(major, minor)) {
      message = kOldInstAideMessage;
      return;
    }
    major = minor = 0;
    version(kUdVersion, &major, &minor);
    if (!recentEnough(major, minor)) {
      message = kOldUserDataMessage;
      return;
    }

    Shown s;
    short count = static_cast<short>(userCount() & 0xFFFF);
    if (count == 0) {
      // The layout as it is: every destination and Install enabled, none checked.
      s.internal = s.card1 = s.card2 = s.install = true;
      s.slotMessage = kLayoutSlotMessage;
      s.title = kLayoutWelcome;
      s.welcome = kLayoutWelcomeText;
    } else {
      for (short index = 0; index < count; ++index) {
        DWORD id = 0;
        if (userIdAt(index, &id) != 0) continue;
        std::string name;
        if (userName(id, &name) <= 0) continue;
        size_t end = name.find('\0');
        if (end == std::string::npos || end == 0) continue;
        s.users.push_back(name.substr(0, end));
      }
      std::stable_sort(s.users.begin(), s.users.end(), [](const std::string &a, const std::string &b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
      });
      s.selected = findFromSecond(s.users, kLastUser);
      refresh(&s, selectedUserId(s));
      s.title = gSample.title;
      s.welcome = gSample.welcome;
    }
    atStart = s;

    if (!s.users.empty()) {
      canChange = true;
      changeTo = s.selected < 0 ? 0 : (s.selected + 1) % static_cast<int>(s.users.size());
      s.selected = changeTo;
      refresh(&s, selectedUserId(s));
    }
    afterChange = s;
    callsAfterChange = calls.size();

    for (int id : kDestinations)
      if (s.enabled(id)) s.checked = id;
    closesWithRun = button == kUninstall || s.install;
    if (!closesWithRun) return;

    userId = selectedUserId(s);
    DWORD list[kSlotListSize] = {};
    DWORD capacity = kSlotListSize;
    slotRef = 0;  // kept when the list cannot be read
    if (slotList(userId, list, &capacity) == 0) {
      slotRef = s.checked == IDC_DEST_CARD1      ? list[kSlotCard1]
                : s.checked == IDC_DEST_CARD2    ? list[kSlotCard2]
                : s.checked == IDC_DEST_INTERNAL ? list[kSlotInternal]
                                                 : static_cast<DWORD>(-1);
    }
  }

 private:
  const Fault *fault_;
  int counts_[kOps] = {};

  // Counts the call; true when the fault takes it.
  bool faulted(Op op) {
    int call = ++counts_[op];
    return fault_ && fault_->op == op && fault_->call == call;
  }
  const Output *output(size_t i) const { return i < fault_->outputs.size() ? &fault_->outputs[i] : nullptr; }
  void writeNumber(size_t i, DWORD *target) const {
    const Output *o = output(i);
    if (o && o->kind == Output::kNumbers) *target = o->numbers[0];
  }

  void version(Op op, DWORD *major, DWORD *minor) {
    std::vector<std::string> args = {ptr(*major), ptr(*minor)};
    LONG r = 0;
    if (faulted(op)) {
      writeNumber(0, major);
      writeNumber(1, minor);
      r = fault_->result;
    } else {
      *major = 5;
      *minor = 2;
    }
    calls.push_back(line(op, args, r));
  }

  LONG userCount() {
    LONG r = faulted(kUserCountOp) ? fault_->result : kUserCount;
    calls.push_back(line(kUserCountOp, {}, r));
    return r;
  }

  LONG userIdAt(short index, DWORD *id) {
    std::vector<std::string> args = {num(static_cast<DWORD>(index)), ptr(*id)};
    LONG r;
    if (faulted(kUserIdOp)) {
      writeNumber(0, id);
      r = fault_->result;
    } else if (index >= 0 && index < kUserCount) {
      *id = kUsers[index].id;
      r = 0;
    } else {
      r = -1;
    }
    calls.push_back(line(kUserIdOp, args, r));
    return r;
  }

  // The 256-byte name buffer: only a terminator that the library wrote ends a name.
  LONG userName(DWORD id, std::string *buffer) {
    const DWORD size = 256;
    *buffer = std::string(size, '?');
    std::vector<std::string> args = {num(id), "buf", ptr(size)};
    LONG r;
    if (faulted(kUserNameOp)) {
      const Output *o = output(0);
      if (o && o->kind == Output::kFill) *buffer = std::string(size, 'x');
      if (o && (o->kind == Output::kText || o->kind == Output::kBytes)) {
        std::string t = o->kind == Output::kText ? o->text + '\0' : o->text;
        buffer->replace(0, std::min<size_t>(t.size(), size), t.substr(0, size));
      }
      r = fault_->result;
    } else if (const User *u = userById(id)) {
      buffer->replace(0, strlen(u->name) + 1, std::string(u->name) + '\0');
      r = static_cast<LONG>(strlen(u->name));
    } else {
      r = -1;
    }
    calls.push_back(line(kUserNameOp, args, r));
    return r;
  }

  DWORD selectedUserId(const Shown &s) {
    if (s.selected < 0) return 0;
    const std::string &name = s.users[s.selected];
    DWORD id = 0;
    std::vector<std::string> args = {"\"" + name + "\"", ptr(id)};
    LONG r = -1;
    if (faulted(kIdByNameOp)) {
      writeNumber(0, &id);
      r = fault_->result;
    } else {
      for (const User &u : kUsers) {
        if (name == u.name) {
          id = u.id;
          r = 0;
          break;
        }
      }
    }
    calls.push_back(line(kIdByNameOp, args, r));
    return r == 0 ? id : 0;
  }

  void refresh(Shown *s, DWORD id) {
    DWORD count = 0;
    std::vector<std::string> args = {num(id), ptr(count)};
    LONG r = -1;
    if (faulted(kSlotCountOp)) {
      writeNumber(0, &count);
      r = fault_->result;
    } else if (const User *u = userById(id)) {
      count = u->slotCount;
      r = 0;
    }
    calls.push_back(line(kSlotCountOp, args, r));
    WORD slots = LOWORD(count);
    s->checked = slots ? IDC_DEST_INTERNAL : 0;
    s->internal = slots >= 1;
    s->card1 = slots > 1;
    s->card2 = slots > 2;
    s->install = slots != 0;
    s->slotMessage = slots ? "" : kNoSlotsMessage;
  }

  LONG slotList(DWORD id, DWORD *list, DWORD *capacity) {
    std::vector<std::string> args = {num(id), "list", ptr(*capacity)};
    LONG r = -1;
    if (faulted(kSlotListOp)) {
      const Output *o = output(0);
      if (o && o->kind == Output::kNumbers)
        for (size_t i = 0; i < o->numbers.size() && i < *capacity; ++i) list[i] = o->numbers[i];
      writeNumber(1, capacity);
      r = fault_->result;
    } else if (const User *u = userById(id)) {
      DWORD n = std::min<DWORD>(static_cast<DWORD>(u->slots.size()), *capacity);
      for (DWORD i = 0; i < n; ++i) list[i] = u->slots[i];
      *capacity = n;
      r = 0;
    }
    calls.push_back(line(kSlotListOp, args, r));
    return r;
  }

  // The list's prefix search without regard to case, from the second item round to the first.
  static int findFromSecond(const std::vector<std::string> &items, const std::string &name) {
    int n = static_cast<int>(items.size());
    for (int k = 1; k <= n; ++k) {
      int i = k % n;
      if (items[i].size() >= name.size() &&
          lstrcmpiA(items[i].substr(0, name.size()).c_str(), name.c_str()) == 0)
        return i;
    }
    return -1;
  }
};

// ---- The cases -------------------------------------------------------------------------------

// Every operation at every call position the clean session makes, with every kind of answer.
std::vector<Fault> allFaults(const Model &clean) {
  int positions[kOps] = {};
  for (const std::string &l : clean.calls) {
    for (int op = 0; op < kOps; ++op)
      if (l.compare(0, opName(static_cast<Op>(op)).size() + 2, opName(static_cast<Op>(op)) + " (") == 0)
        ++positions[op];
  }
  // Failures that write nothing: 0 and a value whose low 16 bits are 0, negative, the smallest,
  // positive, the largest, and the stand-ins' own unknown, too-small and unknown-slot answers.
  const LONG kFailures[] = {0, 0x10000, -1, LONG_MIN, 1, 7, LONG_MAX, -2, -503};
  std::vector<Fault> out;
  for (int o = 0; o < kOps; ++o) {
    Op op = static_cast<Op>(o);
    for (int call = 1; call <= positions[op]; ++call) {
      for (LONG v : kFailures) out.push_back({op, call, v, {}});
      // The user this position asks about in the clean session.
      const User &user = kUsers[std::min(call - 1, kUserCount - 1)];
      const User &other = kUsers[call % kUserCount];
      switch (op) {
        case kIaVersion:
        case kUdVersion: {
          const DWORD kMax = 0xFFFFFFFF;
          const DWORD versions[][2] = {{4, 0}, {4, 99},   {4, kMax}, {5, 0},    {5, 1},       {5, 2},
                                       {5, 3}, {5, kMax}, {6, 0},    {kMax, 0}, {kMax, kMax}, {0, kMax}};
          for (const auto &v : versions) out.push_back({op, call, 0, {number(v[0]), number(v[1])}});
          out.push_back({op, call, 0, {number(6)}});          // only the major number written
          out.push_back({op, call, 0, {keep(), number(9)}});  // only the minor number
          out.push_back({op, call, 0, {number(5)}});
          // The result is not looked at: what was written counts.
          out.push_back({op, call, -1, {number(5), number(2)}});
          out.push_back({op, call, 7, {number(6), number(0)}});
          break;
        }
        case kUserCountOp:
          // Counts whose low 16 bits read as -32768, and as the real count.
          for (LONG v : {0x8000L, 0x18000L, 0x10003L, 2L}) out.push_back({op, call, v, {}});
          break;
        case kUserIdOp:
          out.push_back({op, call, 0, {number(other.id)}});  // the same user twice
          out.push_back({op, call, 0, {number(4242)}});      // nobody
          out.push_back({op, call, 0, {number(0)}});
          out.push_back({op, call, -1, {number(user.id)}});  // a failure that wrote the id
          break;
        case kUserNameOp: {
          LONG len = static_cast<LONG>(strlen(user.name));
          out.push_back({op, call, 5, {fill()}});
          out.push_back({op, call, 256, {fill()}});
          out.push_back({op, call, 300, {text(user.name)}});               // more than the buffer
          out.push_back({op, call, len, {text(user.name), number(300)}});  // a size beyond it
          out.push_back({op, call, 0, {text(user.name)}});
          out.push_back({op, call, -1, {text(user.name)}});
          out.push_back({op, call, 5, {text("")}});
          out.push_back({op, call, 2, {bytes(std::string(user.name, 2))}});  // no terminator
          out.push_back({op, call, 255, {text(std::string(255, 'q'))}});
          out.push_back({op, call, static_cast<LONG>(strlen(other.name)), {text(other.name)}});
          break;
        }
        case kSlotCountOp:
          // Below 0 and above 3, and counts whose low 16 bits say otherwise.
          for (DWORD c : {0ul, 1ul, 2ul, 3ul, 4ul, 0xFFFFul, 0xFFFFFFFFul, 0x10000ul, 0x10001ul, 0x8000ul})
            out.push_back({op, call, 0, {number(c)}});
          out.push_back({op, call, -1, {number(3)}});
          break;
        case kSlotListOp:
          out.push_back({op, call, 0, {numbers({0, 0, 0})}});
          out.push_back({op, call, 0, {numbers({21, 21, 21})}});
          out.push_back({op, call, 0, {numbers({99, 98, 0x80000000})}});
          out.push_back({op, call, 0, {numbers({11, 12, 13})}});  // another user's
          out.push_back({op, call, 0, {numbers({23, 22, 21})}});
          out.push_back({op, call, 0, {keep(), number(0)}});
          out.push_back({op, call, 0, {numbers({21, 22, 23}), number(40)}});
          out.push_back({op, call, -1, {numbers({21, 22, 23})}});
          break;
        case kIdByNameOp:
          out.push_back({op, call, 0, {number(0)}});
          out.push_back({op, call, 0, {number(4242)}});
          out.push_back({op, call, 0, {number(kUsers[2].id)}});
          out.push_back({op, call, -1, {number(user.id)}});
          break;
        default: break;
      }
    }
  }
  return out;
}

// ---- Running a case ----------------------------------------------------------------------------

std::string stateFile(const Fault *fault) {
  std::string out = "[Users]\r\nCount=" + std::to_string(kUserCount) + "\r\n";
  for (int i = 0; i < kUserCount; ++i) {
    const User &u = kUsers[i];
    out +=
        "[User" + std::to_string(i) + "]\r\nName=" + u.name + "\r\nId=" + std::to_string(u.id) + "\r\nSlots=";
    for (DWORD s : u.slots) out += std::to_string(s) + " ";
    out += "\r\nSlotCount=" + std::to_string(u.slotCount) + "\r\n";
  }
  out += "[Log]\r\nEnabled=1\r\n";
  if (fault) out += "[Faults]\r\n" + fault->iniLine() + "\r\n";
  return out;
}

bool inQueue(const std::string &rel) {
  for (const User &u : kUsers) {
    for (const char *q : kQueues) {
      std::string prefix = lower(u.name) + "\\" + q + "\\";
      if (rel.compare(0, prefix.size(), prefix) == 0) return true;
    }
  }
  return false;
}

bool isSentinel(const std::string &rel) {
  size_t cut = rel.find_last_of('\\');
  return rel.compare(cut == std::string::npos ? 0 : cut + 1, 3, "zz-") == 0;
}

class StartupFaultWorld {
 public:
  StartupFaultWorld() : root_("startup-faults") {}

  bool setUp(std::string *error) {
    product_ = root_ / "product";
    if (!copyTree(sampleDir(), product_) ||
        !testenv::copyFileTo(binFolder() + "\\Setup.exe", product_ + "\\Setup.exe")) {
      *error = "cannot copy the sample product and Setup.exe";
      return false;
    }
    productBefore_ = snapshot(product_);
    lastUser_.setString(kLastUser);
    std::string ini = product_ + "\\Setup.ini";
    gSample.appName = profileText(ini, "QuemboInstaller", "AppName", "Application");
    gSample.title = profileText(ini, "QuembosInstaller", "Welcome", "Welcome to Quembos Install");
    gSample.welcome = profileText(ini, "QuembosInstaller", "WelcomeText",
                                  "Some files need to be copied onto your Zodiac device.");
    for (size_t at; (at = gSample.welcome.find("\\n")) != std::string::npos;)
      gSample.welcome.replace(at, 2, " \n");
    return true;
  }

  const std::string &codes() const { return codes_; }

  // Both sessions of one case (only one when start-up ends in a message box). The model plays
  // modelled, which is the fault itself except in the checks' own tests.
  void run(const Fault *fault, const Fault *modelled, Tally &tally) {
    std::string name = fault ? fault->name() : "start-up, no fault";
    hotSync_ = root_ / ("hs" + std::to_string(++serial_));
    for (const char *dll : {"InstAide.dll", "UserData.dll"})
      testenv::copyFileTo(binFolder() + "\\" + dll, hotSync_ + "\\" + dll);
    testenv::writeFile(hotSync_ + "\\HotSync.ini", stateFile(fault));
    // Other products' files in every queue and beside them: they must all stay.
    testenv::writeFile(hotSync_ + "\\zz-hotsync.txt", "keep");
    for (const User &u : kUsers) {
      testenv::writeFile(hotSync_ + "\\" + u.name + "\\zz-user.txt", "keep");
      for (const char *q : kQueues)
        testenv::writeFile(hotSync_ + "\\" + u.name + "\\" + q + "\\zz-other.prc", "keep");
    }
    desktop_.setString(hotSync_);
    Snapshot before = snapshot(hotSync_, {"calls.log"});

    LONG uninstalled = 0;
    bool uninstallRan = false;
    codes_.clear();
    for (Button button : {kInstall, kUninstall}) {
      Model model(modelled);
      model.play(button);
      DeleteFileA((hotSync_ + "\\calls.log").c_str());
      const char *what = button == kInstall ? "Install" : "Uninstall";
      beginCase(name + ", " + what);
      LONG code = 0;
      bool ran = session(model, button, name + " (" + what + ")", tally, &code);
      endCase();
      if (!model.message.empty()) break;  // start-up ends the same way whatever comes after
      codes_ += std::string(codes_.empty() ? "" : ", ") + what + " " +
                (ran                   ? std::to_string(static_cast<long>(code))
                 : model.closesWithRun ? "?"
                                       : "not offered");
      if (button == kUninstall) {
        uninstallRan = ran;
        uninstalled = code;
      }
    }

    // Nothing outside the queue folders changed; inside them, others' files stayed; after an
    // uninstall that returned 200 no copy of the product is left.
    Snapshot after = snapshot(hotSync_, {"calls.log"});
    std::vector<std::string> left;
    for (const std::string &d : differences(before, after)) {
      std::string rel = d.substr(2);
      if (!rel.empty() && rel.back() == '\\') rel.pop_back();
      if (!inQueue(rel)) {
        ++tally.outside;
        violation(tally, name, "outside the queues: " + d);
      } else if (isSentinel(rel)) {
        violation(tally, name, "another product's queued file changed: " + d);
      }
    }
    for (const auto &e : after) {
      if (!e.second.folder && inQueue(e.first) && !isSentinel(e.first)) left.push_back(e.first);
    }
    if (!left.empty()) {
      if (uninstallRan && uninstalled == kUninstallDone) {
        violation(tally, name, "an uninstall that returned 200 left " + left[0]);
      } else {
        ++tally.keptByFailedUninstall;
        if (tally.keptExamples.size() < 3) tally.keptExamples.push_back(name + ": " + left[0]);
      }
    }
    for (const std::string &d : differences(productBefore_, snapshot(product_))) {
      ++tally.outside;
      violation(tally, name, "the product folder changed: " + d);
    }
    desktop_.remove();
    testenv::removeTree(hotSync_);
  }

 private:
  testenv::TempDir root_;
  std::string product_, hotSync_;
  Snapshot productBefore_;
  long serial_ = 0;
  testenv::ScopedRegValue desktop_{testenv::kCoreKey, "DesktopPath"};
  testenv::ScopedRegValue lastUser_{testenv::kPreferencesKey, "LastUserName"};
  uidriver::UnmanagedWindows unmanaged_;

  std::string codes_;  // what the last case's sessions ended with

  size_t logLines() const { return readCalls(hotSync_ + "\\calls.log").size(); }

  // A step that Setup.exe did not finish: a crash when it ended with another code than 0, a
  // hang when its window no longer answers or it shows nothing at all, otherwise a wrong
  // outcome.
  void stuck(uidriver::Process &process, HWND window, const std::string &name, const std::string &what,
             Tally &tally) {
    DWORD code = 0;
    if (process.waitExit(0, &code)) {
      if (code != 0) ++tally.crashes;
      violation(tally, name, what + "; Setup.exe ended with " + hex(static_cast<LONG>(code)));
      return;
    }
    DWORD_PTR ignored;
    bool answers = window && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    if (!answers) ++tally.hangs;
    violation(tally, name, (answers ? "" : "HANG: ") + what);
    process.kill();
  }

  // After the last window closed: Setup.exe ends by itself with exit code 0.
  bool endsWithZero(uidriver::Process &process, const std::string &name, Tally &tally) {
    DWORD code = 0;
    if (!process.waitExit(kStepMs, &code)) {
      stuck(process, nullptr, name, "Setup.exe did not end", tally);
      return false;
    }
    if (code != 0) {
      ++tally.crashes;
      violation(tally, name, "Setup.exe ended with " + hex(static_cast<LONG>(code)));
      return false;
    }
    return true;
  }

  // The next window, or a crash or a hang counted.
  HWND next(uidriver::Process &process, const std::string &name, const std::string &when, Tally &tally) {
    uidriver::WindowOrExit w = uidriver::waitWindowOrExit(process, kStepMs);
    if (w.window) return w.window;
    if (w.exited) {
      if (w.exitCode != 0) ++tally.crashes;
      violation(tally, name,
                when + ": Setup.exe ended (" + hex(static_cast<LONG>(w.exitCode)) + ") without a window");
    } else {
      ++tally.hangs;
      violation(tally, name, "HANG: " + when + ": no window");
      process.kill();
    }
    return nullptr;
  }

  // The calls made so far equal the model's, line by line.
  bool sameCalls(const std::vector<Call> &actual, const std::vector<std::string> &expected,
                 const std::string &name, Tally &tally) {
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i >= actual.size() || actual[i].line != expected[i]) {
        violation(tally, name,
                  "call " + std::to_string(i) + " is " +
                      (i < actual.size() ? printable(actual[i].line, 200) : "missing") + ", expected " +
                      printable(expected[i], 200));
        return false;
      }
    }
    return true;
  }

  // One session; true when it reached the run (*code is then the run's result).
  bool session(const Model &model, Button button, const std::string &name, Tally &tally, LONG *code) {
    uidriver::Process process;
    if (!process.launch(product_ + "\\Setup.exe", product_)) {
      violation(tally, name, "cannot start Setup.exe: " + process.error());
      return false;
    }
    HWND first = next(process, name, "at start", tally);
    if (!first) return false;

    if (!model.message.empty()) {
      std::string shown = uidriver::isMessageBox(first)
                              ? uidriver::controlText(first, uidriver::kMessageBoxTextId)
                              : "the window " + uidriver::windowText(first);
      if (shown != model.message)
        violation(tally, name, "showed " + printable(shown) + " instead of the message box");
      uidriver::close(first);
      if (endsWithZero(process, name, tally))
        sameCalls(readCalls(hotSync_ + "\\calls.log"), model.calls, name, tally);
      return false;
    }
    if (uidriver::isMessageBox(first) || !uidriver::control(first, IDC_USER_LIST) ||
        uidriver::windowText(first) != kOptionsCaption) {
      violation(tally, name,
                "instead of the options dialog: " + printable(uidriver::windowText(first)) + " " +
                    printable(uidriver::controlText(first, uidriver::kMessageBoxTextId)));
      uidriver::close(first);
      endsWithZero(process, name, tally);
      return false;
    }
    HWND dialog = first;
    Shown shown = readShown(dialog);
    if (!(shown == model.atStart)) {
      violation(tally, name,
                "the options dialog shows " + shown.describe() + "; expected " + model.atStart.describe());
      uidriver::close(dialog);
      endsWithZero(process, name, tally);
      return false;
    }

    if (model.canChange) {
      // The dialog answers the change in its own time: wait for its library calls, then for
      // the destinations they give, before clicking anything.
      if (!uidriver::selectListItem(dialog, IDC_USER_LIST, model.changeTo)) {
        stuck(process, dialog, name,
              "the user list did not take the pick of item " + std::to_string(model.changeTo), tally);
        return false;
      }
      DWORD start = GetTickCount();
      while (logLines() < model.callsAfterChange || !(readShown(dialog) == model.afterChange)) {
        if (!process.running() || GetTickCount() - start > kStepMs) {
          Shown now = readShown(dialog);
          stuck(process, dialog, name,
                "after the user change the dialog shows " + now.describe() + "; expected " +
                    model.afterChange.describe() + " (" + std::to_string(logLines()) + " calls, expected " +
                    std::to_string(model.callsAfterChange) + ")",
                tally);
          return false;
        }
        Sleep(10);
      }
    }
    for (int id : kDestinations) {
      if (!model.afterChange.enabled(id)) continue;
      if (!uidriver::click(dialog, id)) {
        stuck(process, dialog, name, "destination " + std::to_string(id) + " could not be clicked", tally);
        return false;
      }
      DWORD start = GetTickCount();
      while (readShown(dialog).checked != id) {
        if (!process.running() || GetTickCount() - start > kStepMs) {
          stuck(process, dialog, name, "destination " + std::to_string(id) + " did not become checked",
                tally);
          return false;
        }
        Sleep(10);
      }
    }

    if (!model.closesWithRun) {
      // Install is disabled: the user can only leave.
      if (uidriver::click(dialog, IDOK)) violation(tally, name, "Install could be pressed");
      if (!uidriver::click(dialog, IDCANCEL)) {
        stuck(process, dialog, name, "Cancel could not be pressed", tally);
        return false;
      }
      if (endsWithZero(process, name, tally))
        sameCalls(readCalls(hotSync_ + "\\calls.log"), model.calls, name, tally);
      return false;
    }
    if (!uidriver::click(dialog, button == kInstall ? IDOK : IDC_UNINSTALL)) {
      stuck(process, dialog, name,
            std::string(button == kInstall ? "Install" : "Uninstall") + " could not be pressed", tally);
      return false;
    }
    if (!uidriver::waitGone(dialog, kStepMs)) {
      stuck(process, dialog, name, "the options dialog stayed open", tally);
      return false;
    }
    HWND result = next(process, name, "after the options dialog", tally);
    if (!result) return false;
    if (uidriver::isMessageBox(result) || !uidriver::control(result, IDC_RESULT_MESSAGE)) {
      violation(tally, name, "instead of the result dialog: " + printable(uidriver::windowText(result)));
      uidriver::close(result);
      endsWithZero(process, name, tally);
      return false;
    }
    std::string header = uidriver::controlText(result, IDC_RESULT_HEADER);
    std::string message = uidriver::controlText(result, IDC_RESULT_MESSAGE);
    if (!uidriver::click(result, IDOK)) {
      stuck(process, result, name, "the result dialog's OK could not be pressed", tally);
      return false;
    }
    if (!endsWithZero(process, name, tally)) return false;

    std::vector<Call> calls = readCalls(hotSync_ + "\\calls.log");
    if (!sameCalls(calls, model.calls, name, tally)) return false;
    checkRun(model, button, std::vector<Call>(calls.begin() + model.calls.size(), calls.end()), header,
             message, name, tally, code);
    return true;
  }

  // The run got the dialog's choices, and the result dialog says what its calls came to.
  void checkRun(const Model &model, Button button, const std::vector<Call> &run, const std::string &header,
                const std::string &message, const std::string &name, Tally &tally, LONG *code) {
    if (run.empty() || run[0].op() != "UserData #151") {
      violation(tally, name, "the run did not start with the user's slot list");
      return;
    }
    std::string source;
    size_t queued = 0;
    *code = button == kInstall ? kInstallDone : kUninstallDone;
    for (const Call &c : run) {
      bool byId = (c.lib == "UserData" && (c.ordinal == 151 || c.ordinal == 103)) ||
                  (c.lib == "InstAide" && (c.ordinal == 118 || c.ordinal == 123 || c.ordinal == 119));
      if (byId && (c.args.empty() || c.args[0] != num(model.userId)))
        violation(tally, name, "the run used another user id: " + printable(c.line, 200));
      Context context = contextOf(c);
      if (context == kQueue && button == kUninstall)
        violation(tally, name, "the uninstall queued: " + c.line);
      if (context == kWithdraw && button == kInstall)
        violation(tally, name, "the install withdrew: " + c.line);
      if (c.lib == "InstAide" && (c.ordinal == 118 || c.ordinal == 123) && c.args[1] != num(model.slotRef))
        violation(tally, name, "the install used another slot reference: " + printable(c.line, 200));
      if (context == kQueue) {
        ++queued;
        const std::string &arg = c.ordinal == 103 ? c.args[1] : c.args[2];
        source = arg.size() >= 2 ? arg.substr(1, arg.size() - 2) : arg;
      }
      LONG ended;
      if (endsRun(context, c.result, &ended)) {
        *code = ended;
        break;
      }
    }
    if (*code == kInstallDone && queued != kSampleFiles)
      violation(tally, name,
                "the install queued " + std::to_string(queued) + " files, not the sample's " +
                    std::to_string(kSampleFiles));
    // The dialog's words for that code, filled in as Setup.exe fills them.
    char savedApp[sizeof appName], savedSource[sizeof lastSourcePath];
    memcpy(savedApp, appName, sizeof appName);
    memcpy(savedSource, lastSourcePath, sizeof lastSourcePath);
    snprintf(appName, sizeof appName, "%s", gSample.appName.c_str());
    snprintf(lastSourcePath, sizeof lastSourcePath, "%s", source.c_str());
    char wantHeader[kResultTextSize], wantMessage[kResultTextSize];
    formatResultHeader(wantHeader, *code);
    formatResultMessage(wantMessage, *code);
    memcpy(appName, savedApp, sizeof appName);
    memcpy(lastSourcePath, savedSource, sizeof lastSourcePath);
    if (header != wantHeader || message != wantMessage)
      violation(tally, name,
                "the result dialog says " + printable(header + message) + " for " + hex(*code) +
                    "; expected " + printable(std::string(wantHeader) + wantMessage));
  }
};

// What a case came to, in a few words, for the list of cases.
std::string outcome(const Model &install, const Model &uninstall, const std::string &codes) {
  if (!install.message.empty())
    return install.message == kOldInstAideMessage ? "message box (Instaide.dll)"
                                                  : "message box (UserData.dll)";
  std::string out = "options dialog, " + std::to_string(install.atStart.users.size()) + " users";
  if (install.atStart.title == kLayoutWelcome) out += " (layout texts)";
  out += install.atStart.selected < 0 ? ", none selected"
                                      : ", " + install.atStart.users[install.atStart.selected] + " selected";
  out += install.closesWithRun ? "" : ", Install disabled";
  char choice[96];
  snprintf(choice, sizeof choice, "; user id %lu, slot %ld", static_cast<unsigned long>(uninstall.userId),
           static_cast<long>(static_cast<LONG>(uninstall.slotRef)));
  return out + choice + "; " + codes;
}

}  // namespace

bool runStartupFaultCampaign(const StartupFaultOptions &options, Tally &tally, std::string *error) {
  std::string setup = binFolder() + "\\Setup.exe";
  if (!testenv::fileExists(setup)) {
    *error = "Setup.exe is not built";
    return false;
  }
  StartupFaultWorld world;
  if (!world.setUp(error)) return false;

  // The clean session first: the model's calls must be Setup.exe's, or no case can be trusted.
  Model clean(nullptr);
  clean.play(kInstall);
  Tally cleanTally;
  world.run(nullptr, nullptr, cleanTally);
  if (cleanTally.violations) {
    *error = "the session without a fault already differs: " + cleanTally.found[0];
    return false;
  }

  std::vector<Fault> all = allFaults(clean);
  // A smaller run takes one answer of every operation and position first, then the others, each
  // part in an order of the seed's.
  std::vector<size_t> order;
  std::vector<size_t> rest;
  Random random(options.seed);
  for (size_t i = 0; i < all.size(); ++i) {
    bool firstOfPosition = i == 0 || all[i].op != all[i - 1].op || all[i].call != all[i - 1].call;
    (firstOfPosition ? order : rest).push_back(i);
  }
  for (std::vector<size_t> *part : {&order, &rest}) {
    for (size_t i = part->size(); i > 1; --i)
      std::swap((*part)[i - 1], (*part)[random.below(static_cast<unsigned>(i))]);
  }
  order.insert(order.end(), rest.begin(), rest.end());
  size_t count =
      options.limit < 0 ? order.size() : std::min(order.size(), static_cast<size_t>(options.limit));
  if (!options.only.empty()) {
    order.clear();
    for (const std::string &line : options.only) {
      size_t i = 0;
      while (i < all.size() && all[i].iniLine() != line) ++i;
      if (i == all.size()) {
        *error = "no such start-up fault: " + line;
        return false;
      }
      order.push_back(i);
    }
    count = order.size();
  }
  std::sort(order.begin(), order.begin() + static_cast<long>(count));  // run in table order

  for (size_t k = 0; k < count; ++k) {
    const Fault &f = all[order[k]];
    ++tally.startupFaults;
    long before = tally.violations;
    world.run(&f, options.blind ? nullptr : &f, tally);
    if (options.list) {
      Model install(&f), uninstall(&f);
      install.play(kInstall);
      uninstall.play(kUninstall);
      printf("%s: %s%s\n", f.name().c_str(), outcome(install, uninstall, world.codes()).c_str(),
             tally.violations > before ? " [VIOLATION]" : "");
    }
  }
  return true;
}

}  // namespace campaign
