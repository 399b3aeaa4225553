// Injected faults: every library call of the sample's install and uninstall made to fail, one
// at a time, with every kind of value, each in a freshly loaded copy of the stand-ins.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "engine/queue.h"
#include "engine/rerun.h"
#include "engine/result_codes.h"
#include "engine/run.h"
#include "hotsync/hotsync.h"
#include "startup/startup.h"
#include "tests/campaign/common.h"
#include "tests/support/testenv.h"

namespace campaign {

namespace {

const DWORD kUserId = 1001;
const char kUsers[] =
    "[Users]\r\nCount=1\r\n[User0]\r\nName=Alice\r\nId=1001\r\nFolder=Alice\r\nSlots=11 12 13\r\n"
    "[Log]\r\nEnabled=1\r\n";

std::string unquoted(const std::string &arg) {
  return arg.size() >= 2 && arg[0] == '"' ? arg.substr(1, arg.size() - 2) : arg;
}
DWORD number(const std::string &arg) { return static_cast<DWORD>(strtoul(arg.c_str(), nullptr, 10)); }
std::string lastElement(const std::string &path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
std::string slotQueue(DWORD slot) {
  switch (slot) {
    case 11: return "tapwave install\\slot-sd";
    case 12: return "tapwave install\\slot-sd-2";
    case 13: return "tapwave install\\slot-internal";
    default: return "";
  }
}
std::string relativeFolder(const std::string &dest) {
  std::string out, part;
  for (size_t i = 0; i <= dest.size(); ++i) {
    if (i == dest.size() || dest[i] == '\\' || dest[i] == '/') {
      if (!part.empty()) out += (out.empty() ? "" : "\\") + part;
      part.clear();
    } else {
      part += dest[i];
    }
  }
  return out;
}

// The queued copy that a successful queue call made, or that a successful withdrawal removed,
// relative to the user folder in lower case.
std::string copyOf(const Call &c) {
  if (c.lib == "InstAide" && c.ordinal == 103) return "install\\" + lower(lastElement(unquoted(c.args[1])));
  if (c.lib == "InstAide" && c.ordinal == 106) return "install\\" + lower(lastElement(unquoted(c.args[1])));
  if (c.lib == "InstAide" && (c.ordinal == 118 || c.ordinal == 119)) {
    std::string q = slotQueue(number(c.args[1]));
    return q.empty() ? "" : q + "\\" + lower(lastElement(unquoted(c.args[2])));
  }
  if (c.lib == "InstAide" && c.ordinal == 123) {
    std::string q = slotQueue(number(c.args[1]));
    return q.empty() ? "" : q + "\\" + lower(relativeFolder(unquoted(c.args[3]))) + "\\" +
                                lower(lastElement(unquoted(c.args[2])));
  }
  return "";
}

// A HotSync folder of its own with fresh copies of the libraries, loaded and bound.
class FreshLibraries {
 public:
  FreshLibraries(const std::string &folder, const std::string &state, std::string *error) : folder_(folder) {
    for (const char *dll : {"InstAide.dll", "UserData.dll"}) {
      if (!testenv::copyFileTo(binFolder() + "\\" + dll, folder + "\\" + dll)) {
        *error = std::string("cannot copy ") + dll;
        return;
      }
    }
    testenv::writeFile(folder + "\\HotSync.ini", state);
    hotsyncReset();
    modules_[0] = loadHotSyncLibrary(folder.c_str(), "InstAide.dll");
    modules_[1] = loadHotSyncLibrary(folder.c_str(), "UserData.dll");
    if (!modules_[0] || !modules_[1]) {
      *error = "cannot load the libraries from " + folder;
      return;
    }
    if (!hotsyncBindLibrary(kInstAide, nullptr) || !hotsyncBindLibrary(kUserData, nullptr)) {
      *error = "cannot bind the libraries";
      return;
    }
    // The binding by import name must have found these copies, not an earlier one.
    if (GetModuleHandleA("INSTAIDE.dll") != modules_[0] || GetModuleHandleA("UserData.dll") != modules_[1]) {
      *error = "the binding found another copy of the libraries";
      return;
    }
    bound_ = true;
  }
  ~FreshLibraries() {
    hotsyncReset();
    for (HMODULE m : modules_) {
      if (!m) continue;
      FreeLibrary(m);
      if (bound_) FreeLibrary(m);
    }
    testenv::removeTree(folder_);
  }
  bool ok() const { return bound_; }
  bool unloaded() const { return !GetModuleHandleA("INSTAIDE.dll") && !GetModuleHandleA("UserData.dll"); }

 private:
  std::string folder_;
  HMODULE modules_[2] = {nullptr, nullptr};
  bool bound_ = false;
};

struct CleanRun {
  DWORD slot = 0;
  std::vector<Call> calls;
  size_t installCalls = 0;
  LONG installed = 0, removed = 0;
  struct Vfs {
    std::string dest, file;
  };
  std::vector<Vfs> vfs;  // the VFS files in the order of the run
};

struct Fixture {
  testenv::TempDir root{"faults"};
  std::string product = root / "product";
  std::string ini = product + "\\Setup.ini";
  long serial = 0;
  Snapshot productBefore;
  std::vector<CleanRun> clean;

  bool setUp(std::string *error) {
    if (!copyTree(sampleDir(), product)) {
      *error = "cannot copy the sample product";
      return false;
    }
    productBefore = snapshot(product);
    return true;
  }
  std::string nextFolder() { return root / ("f" + std::to_string(++serial)); }

  bool learn(DWORD slot, std::string *error) {
    CleanRun run;
    run.slot = slot;
    std::string folder = nextFolder();
    {
      FreshLibraries libs(folder, kUsers, error);
      if (!libs.ok()) return false;
      forgetLastRunNames();
      run.installed = runInstallationFrom(ini.c_str(), 1, kUserId, slot, 0, 1, 1);
      run.installCalls = readCalls(folder + "\\calls.log").size();
      forgetLastRunNames();
      run.removed = runInstallationFrom(ini.c_str(), 0, kUserId, slot, 0, 0, 0);
      run.calls = readCalls(folder + "\\calls.log");
    }
    if (run.installed != 0 || run.removed != 200 || run.calls.size() <= run.installCalls) {
      *error = "the clean run of the sample failed: " + hex(run.installed) + ", " + hex(run.removed);
      return false;
    }
    for (size_t i = 0; i < run.installCalls; ++i) {
      const Call &c = run.calls[i];
      if (c.lib == "InstAide" && c.ordinal == 123)
        run.vfs.push_back({lower(relativeFolder(unquoted(c.args[3]))), lower(lastElement(unquoted(c.args[2])))});
    }
    clean.push_back(run);
    return true;
  }

  const CleanRun *cleanFor(DWORD slot) {
    for (const CleanRun &c : clean)
      if (c.slot == slot) return &c;
    return nullptr;
  }

  void one(const CleanRun &base, size_t position, LONG value, Tally &tally) {
    const Call &target = base.calls[position];
    int occurrence = 1;
    for (size_t i = 0; i < position; ++i)
      if (base.calls[i].sameOp(target)) ++occurrence;
    char head[160];
    snprintf(head, sizeof head, "fault slot %lu, call %u (%s, its call %d), value %ld",
             static_cast<unsigned long>(base.slot), static_cast<unsigned>(position), target.op().c_str(),
             occurrence, static_cast<long>(value));
    std::string name = head;
    beginCase(name);
    ++tally.faults;

    std::string folder = nextFolder();
    std::string state = std::string(kUsers) + "[Faults]\r\n" + target.lib + "." +
                        std::to_string(target.ordinal) + "=" + std::to_string(value) + "@" +
                        std::to_string(occurrence) + "\r\n";
    std::string error;
    LONG installed, removed;
    std::vector<Call> calls;
    size_t installCalls;
    Snapshot afterInstall, afterUninstall;
    bool unloaded;
    bool installMessage = true, removedMessage = true;
    std::string installWhy, removedWhy;
    {
      FreshLibraries libs(folder, state, &error);
      if (!libs.ok()) {
        violation(tally, name, error);
        endCase();
        return;
      }
      std::string user = folder + "\\Alice";
      forgetLastRunNames();
      installed = runInstallationFrom(ini.c_str(), 1, kUserId, base.slot, 0, 1, 1);
      installCalls = readCalls(folder + "\\calls.log").size();
      afterInstall = snapshot(user);
      // Each run's message is read before the next run names anything. A value injected at a
      // call that hands over no file, and which ended the run, leaves nothing to name.
      bool atQueueCall = contextOf(target) == kQueue;
      bool inInstall = position < installCalls;
      installMessage = codeHasMessage(installed, &installWhy,
                                      atQueueCall || !inInstall || installed != value);
      forgetLastRunNames();
      removed = runInstallationFrom(ini.c_str(), 0, kUserId, base.slot, 0, 0, 0);
      removedMessage = codeHasMessage(removed, &removedWhy,
                                      atQueueCall || inInstall || removed != value);
      calls = readCalls(folder + "\\calls.log");
      afterUninstall = snapshot(user);
    }
    unloaded = !GetModuleHandleA("INSTAIDE.dll") && !GetModuleHandleA("UserData.dll");
    endCase();
    if (!unloaded) violation(tally, name, "the libraries stayed loaded");

    if (!installMessage) violation(tally, name, "install: " + installWhy);
    if (!removedMessage) violation(tally, name, "uninstall: " + removedWhy);

    // Up to the fault the run is the clean one; the fault hits the call it was meant for.
    for (size_t i = 0; i < position && i < calls.size(); ++i) {
      if (calls[i].line != base.calls[i].line) {
        violation(tally, name, "call " + std::to_string(i) + " differs from the clean run: " + calls[i].line);
        return;
      }
    }
    if (calls.size() <= position || !calls[position].sameOp(target) || calls[position].result != value) {
      violation(tally, name, "the faulted call is not where it should be");
      return;
    }

    // Each phase ends where the first call that ends a run stands, with that call's code, and
    // no library call follows it; otherwise it goes through (0, 200).
    struct Phase {
      size_t from, to;
      LONG actual;
      LONG through;
      const char *what;
    } phases[] = {{0, installCalls, installed, 0, "install"},
                  {installCalls, calls.size(), removed, 200, "uninstall"}};
    for (const Phase &p : phases) {
      LONG expected = p.through;
      size_t endsAt = p.to;
      for (size_t i = p.from; i < p.to; ++i) {
        LONG code;
        if (endsRun(contextOf(calls[i]), calls[i].result, &code)) {
          expected = code;
          endsAt = i;
          break;
        }
      }
      if (p.actual != expected)
        violation(tally, name, std::string(p.what) + " ended with " + hex(p.actual) + ", expected " + hex(expected));
      if (endsAt < p.to && endsAt + 1 != p.to)
        violation(tally, name, std::string(p.what) + ": a library call follows the one that ended it: " +
                                   calls[endsAt + 1].line);
    }
    // The fault itself: where the table says it ends the run, that phase ends with its code.
    LONG faultCode;
    if (endsRun(contextOf(target), value, &faultCode)) {
      bool inInstall = position < installCalls;
      LONG actual = inInstall ? installed : removed;
      size_t last = inInstall ? installCalls : calls.size();
      if (actual != faultCode || position + 1 != last)
        violation(tally, name, "the fault did not end the " + std::string(inInstall ? "install" : "uninstall") +
                                   " with " + hex(faultCode));
    }

    // The queue after the install: exactly the copies of the queue calls that went through.
    std::set<std::string> queued;
    for (size_t i = 0; i < installCalls; ++i) {
      if (i != position && contextOf(calls[i]) == kQueue && calls[i].result == 0) queued.insert(copyOf(calls[i]));
    }
    compareFiles(tally, name, "after the install", queued, afterInstall, false);

    // After the uninstall: minus the withdrawals that went through and the VFS copies whose
    // user folder could be had; the product's folders gone when the tidying could run.
    size_t folderRead = 0;
    bool tidied = false;
    for (size_t i = installCalls; i < calls.size(); ++i) {
      Context context = contextOf(calls[i]);
      if (context == kWithdraw && i != position && calls[i].result == 0) queued.erase(copyOf(calls[i]));
      if (context != kFolderUserName) continue;
      bool had = i != position && calls[i].result > 0 && i + 1 < calls.size() &&
                 contextOf(calls[i + 1]) == kUserFolder && i + 1 != position && calls[i + 1].result == 0;
      if (folderRead < base.vfs.size()) {
        if (had) {
          for (DWORD slot : {11ul, 12ul, 13ul})
            queued.erase(slotQueue(slot) + "\\" + base.vfs[folderRead].dest + "\\" + base.vfs[folderRead].file);
        }
      } else {
        tidied = had;
      }
      ++folderRead;
    }
    compareFiles(tally, name, "after the uninstall", queued, afterUninstall, removed == 200 && tidied);

    for (const std::string &d : differences(productBefore, snapshot(product))) {
      ++tally.outside;
      violation(tally, name, "the product folder changed: " + d);
    }
  }

  // Files must be exactly the expected ones; with tidy, every folder below a slot queue folder
  // must still hold a file.
  void compareFiles(Tally &tally, const std::string &name, const std::string &when,
                    const std::set<std::string> &expected, const Snapshot &actual, bool tidy) {
    std::set<std::string> files;
    for (const auto &e : actual)
      if (!e.second.folder) files.insert(e.first);
    for (const std::string &f : expected)
      if (!files.count(f)) violation(tally, name, when + ": missing " + f);
    for (const std::string &f : files)
      if (!expected.count(f)) violation(tally, name, when + ": unexpected " + f);
    if (!tidy) return;
    for (const auto &e : actual) {
      if (!e.second.folder || e.first.compare(0, 21, "tapwave install\\slot-") != 0) continue;
      size_t slotEnd = e.first.find('\\', 16);
      if (slotEnd == std::string::npos) continue;  // a slot queue folder itself
      bool holds = false;
      for (const std::string &f : files)
        if (f.compare(0, e.first.size() + 1, e.first + "\\") == 0) holds = true;
      if (!holds) violation(tally, name, when + ": empty folder left " + e.first);
    }
  }
};

}  // namespace

std::vector<LONG> standardFaultValues() {
  // 0 and a value whose low 16 bits are 0; negative, the smallest, positive, the largest;
  // the stand-ins' unknown-slot answer and the three codes with messages of their own.
  return {0, 0x10000, -1, LONG_MIN, 1, 7, LONG_MAX, -503, -504, -512, -513};
}

bool runFaultCampaign(const FaultOptions &options, Tally &tally, std::string *error) {
  Fixture f;
  if (!f.setUp(error)) return false;
  std::vector<LONG> values = options.values.empty() ? standardFaultValues() : options.values;
  size_t number = 0;
  for (DWORD slot : options.slots) {
    if (!f.learn(slot, error)) return false;
    const CleanRun &base = *f.cleanFor(slot);
    for (size_t position = 0; position < base.calls.size(); ++position) {
      for (LONG value : values) {
        if (options.shard.mine(number++)) f.one(base, position, value, tally);
      }
    }
  }
  return true;
}

bool runOneFault(DWORD slotRef, size_t position, LONG value, Tally &tally, std::string *error) {
  Fixture f;
  if (!f.setUp(error) || !f.learn(slotRef, error)) return false;
  const CleanRun &base = *f.cleanFor(slotRef);
  if (position >= base.calls.size()) {
    *error = "no such call position";
    return false;
  }
  f.one(base, position, value, tally);
  return true;
}

}  // namespace campaign
