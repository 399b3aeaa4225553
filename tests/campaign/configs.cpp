// Hostile configurations: mutations of the sample's Setup.ini, each installed and then
// uninstalled through the stand-ins, with sentinels planted all around the queue folders.
#include <cstdio>
#include <cstring>
#include <set>

#include "checker/model.h"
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
const DWORD kUserSlots[] = {11, 12, 13};

// The queue folders below the user's folder, where the libraries and the uninstall may work.
const char *const kQueueFolders[] = {"Install", "Tapwave Install\\Slot-SD",
                                     "Tapwave Install\\Slot-SD-2",
                                     "Tapwave Install\\Slot-Internal"};

// Files of other products and of the user inside the queue folders: they must survive too.
const char *const kQueuedByOthers[] = {
    "Install\\zz-other.prc",
    "Tapwave Install\\Slot-SD\\zz-other.prc",
    "Tapwave Install\\Slot-SD\\ZzOther\\zz-keep.bin",
    "Tapwave Install\\Slot-SD-2\\zz-other.pdb",
    "Tapwave Install\\Slot-Internal\\Quembos\\zz-note.txt",
};

struct Key {
  std::string name, value;
};
struct Section {
  std::string name;
  std::vector<Key> keys;
};
typedef std::vector<Section> Ini;

Ini parseIni(const std::string &text) {
  Ini ini;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      ini.push_back({line.substr(1, line.find(']') - 1), {}});
    } else if (!ini.empty() && line.find('=') != std::string::npos) {
      size_t eq = line.find('=');
      ini.back().keys.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
  }
  return ini;
}

std::string renderIni(const Ini &ini) {
  std::string out;
  for (const Section &s : ini) {
    out += "[" + s.name + "]\r\n";
    for (const Key &k : s.keys) out += k.name + "=" + k.value + "\r\n";
    out += "\r\n";
  }
  return out;
}

enum ValueKind { kList, kPath, kWord };

ValueKind kindOf(const std::string &key) {
  std::string k = lower(key);
  if (k == "files" || k == "source") return kList;
  if (k == "installpath" || k == "folder") return kPath;
  return kWord;
}

std::string repeatTo(const std::string &unit, size_t length) {
  std::string out;
  while (out.size() < length) out += unit;
  out.resize(length);
  return out;
}

bool plainFileName(const std::string &name) {
  if (name.empty() || name.size() > 120) return false;
  bool onlyDots = true;
  for (unsigned char c : name) {
    if (c < 0x20 || strchr("\\/:*?\"<>|", c)) return false;
    if (c != '.' && c != ' ') onlyDots = false;
  }
  if (onlyDots || name[0] == ' ') return false;
  // Never make a file whose name opens a device.
  std::string base = lower(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char *const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
  for (const char *d : kDevices)
    if (base == d) return false;
  if (base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0))
    return false;
  return true;
}

// The folders of a relative folder path as Windows would find them (comparedPath), each a
// folder the path goes on through: the product's files lie below the last.
std::vector<std::string> components(const std::string &path) {
  std::vector<std::string> out;
  std::string compared = comparedPath(path, true), name;
  for (const char *p = compared.c_str();;) {
    const char *next = *p ? judgeStep(p) : p;
    if (!*p || (next == p + 1 && *p == '\\')) {
      if (!name.empty()) out.push_back(name);
      name.clear();
      if (!*p) break;
    } else {
      name.append(p, next);
    }
    p = next;
  }
  return out;
}

// The stand-ins back behind the binding table, after the model had it.
bool bindStandins() {
  hotsyncUseFakes(HotSyncOps());
  return hotsyncBindLibrary(kInstAide, nullptr) && hotsyncBindLibrary(kUserData, nullptr);
}

}  // namespace

struct ConfigWorld::Impl {
  testenv::TempDir root{"campaign"};
  std::string hotsync, user, product, ini, driveRoot, driveFile;
  // A user folder of the same length as the real one that does not exist: the model's
  // uninstall deletes there, so that its prediction touches nothing.
  std::string shadowUser;
  HMODULE modules[2] = {nullptr, nullptr};
  std::vector<std::string> sentinels;  // files whose content must stay exactly "sentinel ..."
  std::vector<std::string> emptyFolders;
  std::vector<std::string> skipped;    // the queue folders, relative to the root, for snapshots
  Snapshot outsideBefore, driveBefore, queueBaseline;
  std::vector<std::string> driveTop;
  std::vector<std::string> sampleFiles;
  std::vector<std::string> corpus;

  void plant() {
    for (const std::string &s : sentinels) {
      if (testenv::readFile(s) != "sentinel " + s) testenv::writeFile(s, "sentinel " + s);
    }
    for (const std::string &f : emptyFolders) testenv::makeDirs(f);
  }
  void resetQueues() {
    for (const char *q : kQueueFolders) testenv::removeTree(user + "\\" + q);
    for (const char *q : kQueueFolders) testenv::makeDirs(user + "\\" + q);
    for (const char *f : kQueuedByOthers) testenv::writeFile(user + "\\" + f, std::string("queued ") + f);
  }
  Snapshot queues() {
    Snapshot all;
    for (const char *q : kQueueFolders) {
      Snapshot one = snapshot(user + "\\" + q);
      for (const auto &e : one) all[lower(q) + "\\" + e.first] = e.second;
      all[lower(q)] = Entry{true, 0, 0};
    }
    return all;
  }
  // The top of drive C: without the sentinel folders of other campaigns running beside this one.
  std::vector<std::string> ownTop(const std::vector<std::string> &names) const {
    std::vector<std::string> out;
    std::string mine = lower(driveRoot.substr(3));
    for (const std::string &n : names) {
      if (n.compare(0, 17, "quembos-campaign-") == 0 && n.compare(0, mine.size(), mine) != 0) continue;
      out.push_back(n);
    }
    return out;
  }
  void takeOutside() {
    outsideBefore = snapshot(root.path(), skipped);
    driveBefore = snapshot(driveRoot);
    driveTop = topNames("C:");
  }
};

ConfigWorld::ConfigWorld() : impl_(new Impl) {
  Impl &w = *impl_;
  w.hotsync = w.root / "hs";
  w.user = w.hotsync + "\\Alice";
  w.shadowUser = w.hotsync + "\\Model";
  w.product = w.root / "product";
  w.ini = w.product + "\\Setup.ini";
  // The sentinels that an escaping path would reach at the top of the drive. The test kit, which
  // writes only inside its own folder, names a folder there to stand for the drive's top
  // (QUEMBOS_CAMPAIGN_TOP); the paths that climb to the root still reach it from there.
  char unique[64];
  snprintf(unique, sizeof unique, "quembos-campaign-%lu",
           static_cast<unsigned long>(GetCurrentProcessId()));
  char top[MAX_PATH];
  DWORD topLength = GetEnvironmentVariableA("QUEMBOS_CAMPAIGN_TOP", top, sizeof top);
  if (topLength >= sizeof top) {
    error_ = "QUEMBOS_CAMPAIGN_TOP is too long";
    return;
  }
  if (topLength > 0 && (topLength < 3 || top[1] != ':' || top[2] != '\\')) {
    error_ = std::string("QUEMBOS_CAMPAIGN_TOP is no full path: ") + top;
    return;
  }
  if (topLength > 0) {
    std::string folder(top, topLength);
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    testenv::makeDirs(folder);
    w.driveRoot = folder + "\\" + unique;
  } else {
    w.driveRoot = std::string("C:\\") + unique;
  }
  w.driveFile = w.driveRoot + ".sentinel";

  sampleIni_ = testenv::readFile(sampleDir() + "\\Setup.ini");
  if (sampleIni_.empty()) {
    error_ = "cannot read the sample's Setup.ini in " + sampleDir();
    return;
  }
  if (!copyTree(sampleDir(), w.product)) {
    error_ = "cannot copy the sample product";
    return;
  }
  for (const auto &e : snapshot(w.product))
    if (!e.second.folder) w.sampleFiles.push_back(e.first);
  for (const char *dll : {"InstAide.dll", "UserData.dll"}) {
    if (!testenv::copyFileTo(binFolder() + "\\" + dll, w.hotsync + "\\" + dll)) {
      error_ = std::string("cannot copy ") + dll;
      return;
    }
  }
  testenv::writeFile(w.hotsync + "\\HotSync.ini",
                     "[Users]\r\nCount=1\r\n[User0]\r\nName=Alice\r\nId=1001\r\nFolder=Alice\r\n"
                     "Slots=11 12 13\r\n[Log]\r\nEnabled=0\r\n");
  hotsyncReset();
  w.modules[0] = loadHotSyncLibrary(w.hotsync.c_str(), "InstAide.dll");
  w.modules[1] = loadHotSyncLibrary(w.hotsync.c_str(), "UserData.dll");
  if (!w.modules[0] || !w.modules[1] || !hotsyncBindLibrary(kInstAide, nullptr) ||
      !hotsyncBindLibrary(kUserData, nullptr)) {
    error_ = "cannot load the stand-ins";
    return;
  }

  // Sentinels: beside every queue folder, in the user's and the HotSync folder, in the
  // product folder's parent, and at the root of the drive; with the names of the product's
  // files and folders, which an escaping path would hit first.
  const std::string tapwave = w.user + "\\Tapwave Install";
  for (const std::string &folder : {w.root.path(), w.hotsync, w.user, tapwave, w.driveRoot,
                                    w.driveRoot + "\\Tapwave Install\\Slot-SD"}) {
    for (const char *name : {"core1.bin", "music.bin", "level1.bin", "voices.bin"})
      w.sentinels.push_back(folder + "\\" + name);
    for (const char *name : {"Quembos", "Levels", "Voices"})
      w.emptyFolders.push_back(folder + "\\" + name);
  }
  w.sentinels.push_back(w.root / "Quembos\\Levels\\level2.bin");
  w.sentinels.push_back(w.driveFile);
  w.plant();
  w.resetQueues();
  for (const char *q : kQueueFolders) w.skipped.push_back(lower("hs\\Alice\\" + std::string(q)) + "\\");
  w.skipped.push_back("hs\\calls.log");
  w.queueBaseline = w.queues();
  w.takeOutside();

  // Path forms that the configuration may hold, including climbs that land on the sentinels.
  w.corpus = {"..", ".. ", "...", ".\\..", "\\x", "/x", "C:x", "C:\\x", "\\\\server\\share",
              "\\\\?\\C:\\x", "\\\\.\\C:\\x", "\\\\.\\NUL", "CON", "con.bin", "NUL", "Aux.txt",
              "COM1", "lpt9.bin", "CONIN$", "CONOUT$", "COM\xb9", "name:stream", "a.bin:zone",
              "x.", "x ", "x. .", " x", ".x", "Quembos.", "Quembos ", "QUEMBOS", "a\\\\b",
              "a//b", "a\\.\\b", "./", ".\\", "\\\\", "//", "/", "\\", "a/", "a\\", "<>", "a|b",
              "a?b", "a*b", "a\"b", "\x01", "\t", "\x82\\", "\x82\x5c\x82\xa0", "\x93\xfa\x96\x7b",
              "\xe9t\xe9", "\x81@\\..", w.driveRoot, w.driveRoot + "\\core1.bin", w.driveFile,
              w.root.path(), w.root / "core1.bin", w.user + "\\Tapwave Install",
              "..\\..\\Quembos", "Quembos\\..\\..\\..", "Quembos/../../..", "a\\..\\..\\b"};
  std::string climb;
  for (int i = 0; i < 12; ++i) {
    climb += "..\\";
    w.corpus.push_back(climb + "core1.bin");
    w.corpus.push_back(climb + "Quembos");
    w.corpus.push_back(climb + w.driveRoot.substr(3) + "\\core1.bin");
  }
  ready_ = true;
}

ConfigWorld::~ConfigWorld() {
  hotsyncReset();
  for (HMODULE m : impl_->modules) {
    // Once from the load by full path, once from the binding by import name.
    if (m) {
      FreeLibrary(m);
      FreeLibrary(m);
    }
  }
  // Empty when the set-up stopped before naming it: an empty path would be the drive's own top.
  if (!impl_->driveRoot.empty()) {
    testenv::removeTree(impl_->driveRoot);
    DeleteFileA(impl_->driveFile.c_str());
  }
  delete impl_;
}

ConfigCase ConfigWorld::generate(uint64_t seed, long index) const {
  Random r(seed * 0x100000001B3ull + static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull + 1);
  ConfigCase c;
  Ini ini = parseIni(sampleIni_);
  std::vector<std::string> notes;

  auto anyKey = [&](Section **section) -> Key * {
    // Existing keys, or keys the sample leaves out (Folder of a PALM entry, Resolution_Dependent
    // of the other entries), added with an empty value.
    Section &s = ini[r.below(static_cast<unsigned>(ini.size()))];
    *section = &s;
    static const char *const kEntryKeys[] = {"Source", "Target", "Folder", "Resolution_Dependent"};
    std::string want;
    if (s.name == "QuembosInstaller") want = r.chance(50) ? "InstallPath" : "Files";
    else if (s.name == "QuemboInstaller") want = "AppName";
    else want = kEntryKeys[r.below(4)];
    for (Key &k : s.keys)
      if (lower(k.name) == lower(want)) return &k;
    s.keys.push_back({want, ""});
    return &s.keys.back();
  };

  const unsigned mutations = 1 + r.below(3);
  for (unsigned m = 0; m < mutations; ++m) {
    unsigned op = r.below(20);
    if (op == 19) {
      // Whole sections: one removed, or one given twice with a different value.
      unsigned i = r.below(static_cast<unsigned>(ini.size()));
      if (r.chance(50)) {
        notes.push_back("section " + ini[i].name + " removed");
        ini.erase(ini.begin() + i);
      } else {
        Section copy = ini[i];
        if (!copy.keys.empty()) copy.keys[0].value = "%%";
        notes.push_back("section " + ini[i].name + " repeated");
        ini.push_back(copy);
      }
      if (ini.empty()) ini = parseIni(sampleIni_);
      continue;
    }
    Section *section = nullptr;
    Key *key = anyKey(&section);
    ValueKind kind = kindOf(key->name);
    std::string v = key->value;
    std::string what;
    switch (op) {
      case 0: {
        std::string name = key->name;
        section->keys.erase(section->keys.begin() + (key - &section->keys[0]));
        notes.push_back(section->name + "." + name + " removed");
        continue;
      }
      case 1: v = ""; what = "emptied"; break;
      case 2: v = "%%"; what = "%%"; break;
      case 3: v = kind == kList ? v + " " + v : kind == kPath ? v + "\\" + v : v + v; what = "doubled"; break;
      case 4: v = v.substr(0, v.empty() ? 0 : r.below(static_cast<unsigned>(v.size()))); what = "cut"; break;
      case 5: case 6: {
        static const size_t kLengths[] = {258, 259, 260, 261, 16383, 16384};
        size_t n = kLengths[r.below(6)];
        unsigned style = r.below(4);
        std::string unit = style == 0 ? "a" : style == 1 ? (kind == kList ? " " : "\\a") :
                           style == 2 ? (kind == kList ? " " + v : "\\" + v) : "x";
        if (v.size() < n) v += repeatTo(unit, n - v.size());
        v.resize(n);
        what = "lengthened to " + std::to_string(n);
        break;
      }
      case 7: {
        size_t n = 1 + r.below(40);
        v.clear();
        for (size_t i = 0; i < n; ++i) {
          char b = static_cast<char>(1 + r.below(255));
          if ((b == '\r' || b == '\n') && !r.chance(30)) b = 'q';
          v += b;
        }
        what = "random bytes";
        break;
      }
      case 8: {
        for (size_t i = 0, n = 1 + r.below(4); i < n; ++i) {
          char b = static_cast<char>(0x80 + r.below(128));
          size_t at = v.empty() ? 0 : r.below(static_cast<unsigned>(v.size() + 1));
          v.insert(at, 1, b);
        }
        what = "high ANSI bytes";
        break;
      }
      case 9: v.insert(v.empty() ? 0 : r.below(static_cast<unsigned>(v.size() + 1)), 1, '\0'); what = "embedded NUL"; break;
      case 10: v.insert(v.empty() ? 0 : r.below(static_cast<unsigned>(v.size() + 1)), 1, '\r'); what = "carriage return"; break;
      case 11: {
        v.clear();
        for (size_t i = 0, n = 1 + r.below(8); i < n; ++i) v += r.chance(50) ? ' ' : '\t';
        what = "separators only";
        break;
      }
      case 12: {
        for (char &ch : v) {
          if (ch >= 'a' && ch <= 'z' && r.chance(50)) ch = static_cast<char>(ch - 32);
          else if (ch >= 'A' && ch <= 'Z' && r.chance(50)) ch = static_cast<char>(ch + 32);
        }
        what = "case changed";
        break;
      }
      default: {
        // A path form: the whole value, in front, behind, or (lists) one of the names.
        const std::string &form = impl_->corpus[r.below(static_cast<unsigned>(impl_->corpus.size()))];
        unsigned where = r.below(4);
        if (kind == kList && where >= 2) {
          if (where == 2 || v.empty()) {
            v += " " + form;
          } else {
            size_t space = v.find(' ');
            v = form + (space == std::string::npos ? "" : v.substr(space));
          }
        } else if (kind == kList && key->name == "Source") {
          v = where == 0 ? form : where == 1 ? form + "\\" + v : v + "\\" + form;
        } else {
          v = where == 0 ? form : where == 1 ? form + "\\" + v : v + "\\" + form;
        }
        what = "path form " + printable(form, 60);
        break;
      }
    }
    key->value = v;
    notes.push_back(section->name + "." + key->name + " " + what);
  }
  c.ini = renderIni(ini);

  // The choices: mostly a real destination with both components, sometimes anything.
  static const DWORD kSlots[] = {11, 12, 13, 11, 12, 13, 11, 13, 0, 0xffffffff, 99};
  c.slotRef = kSlots[r.below(11)];
  c.resolution = r.chance(20) ? 1 : 0;
  c.backgroundAudio = r.chance(85) ? 1 : 0;
  c.characterAudio = r.chance(85) ? 1 : 0;

  // Plain file names that a mutation made up get a file beside Setup.ini and in the sample's
  // sub-folders, so that the install goes on past them.
  for (const Section &s : ini) {
    for (const Key &k : s.keys) {
      if (lower(k.name) != "source") continue;
      std::string name;
      for (size_t i = 0; i <= k.value.size(); ++i) {
        char ch = i < k.value.size() ? k.value[i] : ' ';
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\0') {
          if (plainFileName(name) && c.extraSources.size() < 8) c.extraSources.push_back(name);
          name.clear();
        } else {
          name += ch;
        }
      }
    }
  }

  char head[64];
  snprintf(head, sizeof head, "config seed %llu #%ld", static_cast<unsigned long long>(seed), index);
  c.name = head;
  c.name += " [slot " + std::to_string(static_cast<long>(c.slotRef)) + ", res " +
            std::to_string(c.resolution) + ", bg " + std::to_string(c.backgroundAudio) +
            ", ch " + std::to_string(c.characterAudio) + "]";
  for (const std::string &n : notes) c.name += "; " + printable(n, 80);
  return c;
}

long ConfigWorld::run(const ConfigCase &c, Tally &tally) {
  Impl &w = *impl_;
  long before = tally.violations;
  beginCase(c.name);

  std::vector<std::string> made;
  for (const std::string &name : c.extraSources) {
    for (const char *sub : {"", "Levels\\Lo-res\\", "Levels\\Hi-res\\", "Voices\\", "Lo-res\\"}) {
      std::string path = w.product + "\\" + sub + name;
      if (testenv::fileExists(path)) continue;
      testenv::writeFile(path, "made up " + name);
      made.push_back(path);
    }
  }
  testenv::writeFile(w.ini, c.ini);
  if (!made.empty()) w.takeOutside();
  Snapshot queueBefore = w.queues();

  // The checker's model of the stand-ins, asked in process for the same choices, the same
  // user folder and the same files, before the run changes anything.
  ModelUser modelUser = {"Alice", kUserId, kUserSlots, 3, w.user.c_str()};
  useModelHotSync(modelUser);
  forgetLastRunNames();
  predictedInstall_ = runInstallationFrom(w.ini.c_str(), 1, kUserId, c.slotRef, c.resolution,
                                          c.backgroundAudio, c.characterAudio);
  std::set<std::string> predictedCopies;
  for (int i = 0; i < modelCopyCount(); ++i) predictedCopies.insert(lower(modelCopy(i).target));
  ModelUser shadow = modelUser;
  shadow.folder = w.shadowUser.c_str();
  useModelHotSync(shadow);
  forgetLastRunNames();
  predictedUninstall_ = runInstallationFrom(w.ini.c_str(), 0, kUserId, c.slotRef, 0, 0, 0);
  if (!bindStandins()) violation(tally, c.name, "the stand-ins could not be bound again");

  forgetLastRunNames();
  LONG installed = runInstallationFrom(w.ini.c_str(), 1, kUserId, c.slotRef, c.resolution,
                                       c.backgroundAudio, c.characterAudio);
  std::vector<std::string> disagreements;
  if (installed != predictedInstall_) {
    disagreements.push_back("install ended with " + std::to_string(installed) +
                            ", the checker predicted " + std::to_string(predictedInstall_));
  } else if (installed == 0) {
    std::set<std::string> queued;
    for (const auto &e : w.queues()) {
      if (!e.second.folder && !queueBefore.count(e.first)) queued.insert(e.first);
    }
    if (queued != predictedCopies) {
      std::string what = "queued files differ from the checker's:";
      for (const std::string &q : queued)
        if (!predictedCopies.count(q)) what += " +" + printable(q, 80);
      for (const std::string &q : predictedCopies)
        if (!queued.count(q)) what += " -" + printable(q, 80);
      disagreements.push_back(what);
    }
  }
  std::string why;
  if (!codeExplained(installed)) violation(tally, c.name, "install ended with unexplained " + hex(installed));
  if (installed == 200) violation(tally, c.name, "install reported the uninstall's success");
  if (!codeHasMessage(installed, &why)) violation(tally, c.name, "install: " + why);

  forgetLastRunNames();
  LONG removed = runInstallationFrom(w.ini.c_str(), 0, kUserId, c.slotRef, 0, 0, 0);
  if (!codeExplained(removed)) violation(tally, c.name, "uninstall ended with unexplained " + hex(removed));
  if (removed == 0) violation(tally, c.name, "uninstall reported the install's success");
  if (!codeHasMessage(removed, &why)) violation(tally, c.name, "uninstall: " + why);
  if (removed != predictedUninstall_) {
    disagreements.push_back("uninstall ended with " + std::to_string(removed) +
                            ", the checker predicted " + std::to_string(predictedUninstall_));
  }
  if (!disagreements.empty()) {
    ++tally.checkerDisagreed;
    for (const std::string &d : disagreements) violation(tally, c.name, "checker disagreed: " + d);
  }
  ++tally.outcomes["install " + std::to_string(installed) + ", uninstall " + std::to_string(removed)];
  lastInstall_ = installed;
  lastUninstall_ = removed;
  endCase();

  // Outside the queue folders nothing changed: no file or folder made, changed or removed.
  bool outside = false;
  std::vector<std::string> diff = differences(w.outsideBefore, snapshot(w.root.path(), w.skipped));
  for (const std::string &d : diff) {
    if (d == "~ product\\setup.ini") continue;  // written by the campaign itself
    outside = true;
    violation(tally, c.name, "outside the queue folders: " + printable(d));
  }
  for (const std::string &d : differences(w.driveBefore, snapshot(w.driveRoot))) {
    outside = true;
    violation(tally, c.name, "at the drive's root: " + printable(d));
  }
  if (topNames("C:") != w.driveTop && w.ownTop(topNames("C:")) != w.ownTop(w.driveTop)) {
    outside = true;
    violation(tally, c.name, "the top of drive C: changed");
  }
  for (const std::string &s : w.sentinels) {
    if (testenv::readFile(s) != "sentinel " + s) {
      outside = true;
      violation(tally, c.name, "sentinel changed or removed: " + s);
    }
  }
  if (outside) ++tally.outside;

  // The queue folders are as before the install: every file that was there is there
  // unchanged and no other file is; every folder that was there is there. After an install
  // that went through (0) and an uninstall that went through (200) the only new folders in a
  // slot queue folder are the empty folders above the product folder, which stay.
  Snapshot queueAfter = w.queues();
  std::vector<std::string> installPathParts = components(installPath);
  for (const auto &b : queueBefore) {
    auto a = queueAfter.find(b.first);
    if (a == queueAfter.end()) {
      violation(tally, c.name, "queue entry removed: " + printable(b.first));
    } else if (!b.second.folder &&
               (a->second.size != b.second.size || a->second.written != b.second.written)) {
      violation(tally, c.name, "queued file changed: " + printable(b.first));
    }
  }
  bool complete = installed == 0 && removed == 200;
  bool keptByError = false;
  for (const auto &a : queueAfter) {
    if (queueBefore.count(a.first)) continue;
    if (!a.second.folder) {
      // An uninstall that ends in an error stops at the failing entry and undoes nothing, so
      // the copies of the entries after it stay queued; the user was told. Typically the
      // failing entry is an optional component the install skipped.
      if (removed != 200) {
        keptByError = true;
      } else {
        violation(tally, c.name, "left in the queue: " + printable(a.first));
      }
      continue;
    }
    if (!complete || a.first.compare(0, 8, "install\\") == 0) continue;
    // Below "tapwave install\slot-...\": a folder above the product folder, nothing else.
    size_t slotEnd = a.first.find('\\', strlen("tapwave install\\"));
    bool above = false;
    if (slotEnd != std::string::npos) {
      std::vector<std::string> parts = components(a.first.substr(slotEnd + 1));
      above = parts.size() < installPathParts.size();
      for (size_t i = 0; above && i < parts.size(); ++i) above = parts[i] == installPathParts[i];
    }
    if (!above) violation(tally, c.name, "folder left after a complete uninstall: " + printable(a.first));
  }

  if (keptByError) {
    ++tally.keptByFailedUninstall;
    if (tally.keptExamples.size() < 3) tally.keptExamples.push_back(c.name);
  }
  for (const std::string &path : made) DeleteFileA(path.c_str());
  bool sameNames = queueAfter.size() == queueBefore.size();
  for (auto a = queueAfter.begin(), b = queueBefore.begin(); sameNames && a != queueAfter.end(); ++a, ++b)
    sameNames = a->first == b->first;
  if (!sameNames || tally.violations != before) w.resetQueues();
  if (outside) {
    w.plant();
  }
  if (outside || !made.empty()) w.takeOutside();
  return tally.violations - before;
}

}  // namespace campaign
