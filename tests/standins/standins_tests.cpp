// The HotSync stand-ins, loaded by full path from a HotSync folder of their own, as HotSync
// Manager's libraries are, and called by ordinal.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hotsync/hotsync.h"
#include "tests/support/testenv.h"

using testenv::TempDir;

namespace {

// The state most cases start from. User1 and User2 carry the awkward forms: a comment behind a
// value, an id in hex (0x7d2 is 2002), a folder with a trailing backslash, slots split by a comma,
// a SlotCount of 5 beside only two slots, an empty name, and an id of -1, which reads back as
// 0xFFFFFFFF. User2 has neither Folder nor Slots. The text ends with a newline because the fault
// and log cases append further sections to it.
const char kUsers[] =
    "[Users]\n"
    "Count=3\n"
    "[User0]\n"
    "Name=Alice\n"
    "Id=1001\n"
    "Folder=Alice\n"
    "Slots=11 12 13\n"
    "[User1]\n"
    "Name=Bob Smith        ; a comment behind the value\n"
    "Id=0x7d2\n"
    "Folder=Elsewhere\\Bob\\\n"
    "Slots=21, 22\n"
    "SlotCount=5\n"
    "[User2]\n"
    "Name=\n"
    "Id=-1\n";

// A HotSync folder holding the two libraries (or variants under the real names) and the
// state file. The libraries are unloaded before the folder goes, so every case starts with
// freshly read state.
class HotSyncFolder {
 public:
  // Copies the chosen files under the real library names and loads them by full path, so that each
  // folder gets modules of its own. An empty ini writes no state file at all, which is how the
  // defaults are tested. The checks are EXPECT because gtest's fatal assertions cannot be used in
  // a constructor; after a failed load the handle stays null and the case goes on.
  explicit HotSyncFolder(const std::string &ini, const char *instAideFile = "InstAide.dll",
                         const char *userDataFile = "UserData.dll")
      : dir_("hs") {
    if (!ini.empty()) testenv::writeFile(dir_ / "HotSync.ini", ini);
    EXPECT_TRUE(testenv::copyFileTo(testenv::binDir() + "\\" + instAideFile, dir_ / "InstAide.dll"));
    EXPECT_TRUE(testenv::copyFileTo(testenv::binDir() + "\\" + userDataFile, dir_ / "UserData.dll"));
    instAide_ = LoadLibraryA((dir_ / "InstAide.dll").c_str());
    userData_ = LoadLibraryA((dir_ / "UserData.dll").c_str());
    EXPECT_NE(nullptr, instAide_);
    EXPECT_NE(nullptr, userData_);
  }
  // The body of a destructor runs before the members are destroyed, so both libraries are released
  // while dir_ still exists. Windows does not delete a DLL that is still mapped into a process, so
  // freeing them later would leave the folder behind.
  ~HotSyncFolder() {
    if (instAide_) FreeLibrary(instAide_);
    if (userData_) FreeLibrary(userData_);
  }

  const std::string &path() const { return dir_.path(); }
  std::string operator/(const std::string &relative) const { return dir_ / relative; }
  HMODULE instAide() const { return instAide_; }
  HMODULE userData() const { return userData_; }

  // Looks the function up by ordinal at each call. The cast takes the caller's word for the
  // signature: the compiler cannot check that Fn belongs to the ordinal, and a wrong pair would
  // corrupt the call. A missing ordinal is recorded as a failure here, but the null pointer is
  // still returned.
  template <typename Fn>
  Fn ia(int ordinal) const {
    Fn fn = reinterpret_cast<Fn>(GetProcAddress(instAide_, MAKEINTRESOURCEA(ordinal)));
    EXPECT_NE(nullptr, fn) << "InstAide #" << ordinal;
    return fn;
  }
  // The same lookup in the other library. The two number their exports independently: 103 exists
  // in both and means a different function in each, so a case must pick the right one of ia and
  // ud.
  template <typename Fn>
  Fn ud(int ordinal) const {
    Fn fn = reinterpret_cast<Fn>(GetProcAddress(userData_, MAKEINTRESOURCEA(ordinal)));
    EXPECT_NE(nullptr, fn) << "UserData #" << ordinal;
    return fn;
  }

  // The call log, one entry per line, without line ends.
  std::vector<std::string> log() const {
    // Read afresh at each call, so a case sees the entries written up to that moment.
    std::string text = testenv::readFile(dir_ / "calls.log");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      // A last line without its CRLF is kept but marked, so that a comparison with the expected
      // text fails instead of passing over the missing line end.
      if (end == std::string::npos) {
        lines.push_back(text.substr(start) + "<no line end>");
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }
  void clearLog() const { DeleteFileA((dir_ / "calls.log").c_str()); }

  // Every file and folder in the HotSync folder but the libraries, the state and the log.
  std::vector<std::string> tree() const {
    // Folders are listed with a trailing backslash, and the entries come sorted by bytes, which
    // the expected lists in the queue cases rely on. The four names left out are compared as whole
    // relative paths, so a file called calls.log deeper in the tree would still be reported.
    std::vector<std::string> out;
    for (const std::string &entry : testenv::listTree(path()))
      if (entry != "InstAide.dll" && entry != "UserData.dll" && entry != "HotSync.ini" &&
          entry != "calls.log")
        out.push_back(entry);
    return out;
  }

 private:
  TempDir dir_;
  HMODULE instAide_ = nullptr;
  HMODULE userData_ = nullptr;
};

// Windows works this out from the text alone, so the path need not exist. The cases use it to
// build the form in which the libraries report a user folder.
std::string fullPath(const std::string &path) {
  char out[MAX_PATH];
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, out, nullptr);
  return std::string(out, n);
}

// The ordinals a module exports, and how many names, from its PE headers.
std::set<int> exportedOrdinals(HMODULE module) {
  // Found by asking the loader for each number from 1 to 1023 rather than by walking the export
  // table. The highest ordinal expected here is 312; the loop bound must grow if a library ever
  // exports one beyond 1023.
  std::set<int> out;
  for (int ordinal = 1; ordinal < 1024; ++ordinal)
    if (GetProcAddress(module, MAKEINTRESOURCEA(ordinal))) out.insert(ordinal);
  return out;
}

// A module handle is the address at which the image is mapped, so the headers can be read straight
// from it: the DOS header gives the offset of the NT headers, and those hold the table of
// directories. The reference points into the image itself and is valid only until the module is
// freed.
const IMAGE_DATA_DIRECTORY &directory(HMODULE module, int entry) {
  const BYTE *base = reinterpret_cast<const BYTE *>(module);
  const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[entry];
}

// Counts the names in the export directory, which is kept apart from the count of functions: a
// library that exports by ordinal alone has functions but zero names.
int exportedNames(HMODULE module) {
  const BYTE *base = reinterpret_cast<const BYTE *>(module);
  const IMAGE_DATA_DIRECTORY &dir = directory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  // An address of zero means that the image has no export directory, and adding it to the base
  // would read the DOS header as one.
  if (!dir.VirtualAddress) return 0;
  return static_cast<int>(
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress)->NumberOfNames);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Exports

TEST(StandinExports, ExactlyTheirOrdinalsNoNamesOnlySystemImports) {
  const std::set<int> instAide = {103, 106, 118, 119, 123, 300, 311, 312};
  const std::set<int> userData = {101, 102, 103, 150, 151, 156};
  // One library file, the exact set of ordinals it must export, and up to three names that must
  // not resolve. Empty strings fill the unused places and are skipped in the loop. The four
  // variants each lack a single ordinal, the one in their file name.
  struct Case {
    const char *file;
    std::set<int> ordinals;
    const char *names[3];
  } cases[] = {
      {"InstAide.dll", instAide, {"InstAideVersion", "InstAideVersion@8", "_InstAideVersion@8"}},
      {"UserData.dll", userData, {"UserDataVersion", "UserDataVersion@8", "DllMain"}},
      {"InstAide_no312.dll", {103, 106, 118, 119, 123, 300, 311}, {"InstAideUserId", "", ""}},
      {"InstAide_no123.dll", {103, 106, 118, 119, 300, 311, 312}, {"InstAideQueueVfs", "", ""}},
      {"UserData_no156.dll", {101, 102, 103, 150, 151}, {"UserDataUserCount", "", ""}},
      {"UserData_no151.dll", {101, 102, 103, 150, 156}, {"UserDataSlotList", "", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = testenv::binDir() + "\\" + c.file;
    HMODULE module = LoadLibraryA(path.c_str());
    // Fatal, because the checks below read the module's headers through this handle.
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(c.ordinals, exportedOrdinals(module));
    EXPECT_EQ(0, exportedNames(module));
    for (const char *name : c.names)
      if (*name) EXPECT_EQ(nullptr, GetProcAddress(module, name)) << name;
    // Read from the file by path, not from the loaded module. The names are compared in lower
    // case, and a single further import fails the case, so the libraries depend on nothing that
    // would have to be installed with them.
    for (const std::string &dll : testenv::importedDlls(path))
      EXPECT_TRUE(dll == "kernel32.dll" || dll == "msvcrt.dll") << dll;
    FreeLibrary(module);
  }
}

// ---------------------------------------------------------------------------------------------
// State

TEST(StandinState, VersionsDefaultToFivePointTwo) {
  // No state file exists in this folder, so the answers are built-in defaults: version 5.2 from
  // both libraries and no users.
  HotSyncFolder hs("");
  DWORD major = 0, minor = 0;
  EXPECT_EQ(0, hs.ia<InstAideVersionFn>(312)(&major, &minor));
  EXPECT_EQ(5u, major);
  EXPECT_EQ(2u, minor);
  major = minor = 0;
  EXPECT_EQ(0, hs.ud<UserDataVersionFn>(156)(&major, &minor));
  EXPECT_EQ(5u, major);
  EXPECT_EQ(2u, minor);
  EXPECT_EQ(0, hs.ud<UserDataUserCountFn>(101)());
}

TEST(StandinState, VersionsAsWritten) {
  // A missing minor number counts as 0, so "6" gives 6.0, and quotes and comments are stripped.
  // Text such as "five" or "5." falls back to the default 5.2 as a whole; the 5 of "5." is not
  // combined with a minor of 0. UserData has its own 7.3 throughout, which shows that a bad value
  // in one section does not disturb the other.
  struct Case {
    const char *text;
    DWORD major, minor;
  } cases[] = {
      {"5.10", 5, 10}, {"6", 6, 0}, {"4.9   ; too old", 4, 9}, {"\"6.0\"", 6, 0},
      {"five", 5, 2},  {"5.", 5, 2}, {"5.2.1", 5, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    HotSyncFolder hs(std::string("[InstAide]\nVersion=") + c.text + "\n[UserData]\nVersion=7.3\n");
    DWORD major = 0, minor = 0;
    hs.ia<InstAideVersionFn>(312)(&major, &minor);
    EXPECT_EQ(c.major, major);
    EXPECT_EQ(c.minor, minor);
    hs.ud<UserDataVersionFn>(156)(&major, &minor);
    EXPECT_EQ(7u, major);
    EXPECT_EQ(3u, minor);
  }
}

// The annotated example of the stand-ins' documentation, comments and all.
TEST(StandinState, AnnotatedExample) {
  HotSyncFolder hs(
      "[InstAide]\n"
      "Version=5.2              ; major.minor reported by #312 (default 5.2)\n"
      "[UserData]\n"
      "Version=6.1              ; reported by #156\n"
      "[Users]\n"
      "Count=1                  ; number of users; #101 returns it\n"
      "[User0]                  ; User0 .. User{Count-1}, in #102 index order\n"
      "Name=Alice\n"
      "Id=1001\n"
      "Folder=Alice             ; user folder; relative to the HotSync folder, or absolute\n"
      "Slots=11 12 13           ; SlotList references, entries 0,1,2,... (#151)\n"
      "SlotCount=3              ; what #150 reports (default: the number of Slots)\n"
      "[Faults]\n"
      "UserData.151=7@*         ; every call returns 7\n"
      "[Log]\n"
      "Enabled=1                ; 0 switches the call log off\n");
  // Only the numbers before the semicolons may count, on keys and on the [User0] header alike.
  // Version 6.1 can come only from the file, since the default is 5.2.
  DWORD major = 0, minor = 0;
  hs.ud<UserDataVersionFn>(156)(&major, &minor);
  EXPECT_EQ(6u, major);
  EXPECT_EQ(1u, minor);
  EXPECT_EQ(1, hs.ud<UserDataUserCountFn>(101)());
  DWORD id = 0;
  EXPECT_EQ(0, hs.ia<InstAideUserIdFn>(311)("Alice", &id));
  EXPECT_EQ(1001u, id);
  char folder[260];
  DWORD size = sizeof folder;
  EXPECT_EQ(0, hs.ia<InstAideUserFolderFn>(300)("Alice", folder, &size));
  EXPECT_EQ(fullPath(hs / "Alice"), folder);
  DWORD count = 0;
  EXPECT_EQ(0, hs.ud<UserDataSlotCountFn>(150)(1001, &count));
  EXPECT_EQ(3u, count);
  DWORD list[16] = {};
  DWORD capacity = 16;
  // The fault replaces the slot list although the user exists and has three slots; the slot count
  // just before it is a different ordinal and answers normally.
  EXPECT_EQ(7, hs.ud<UserDataSlotListFn>(151)(1001, list, &capacity));
  // One line for each of the six calls above, the one that the fault answered included.
  EXPECT_EQ(6u, hs.log().size());
}

TEST(StandinState, UsersIdsNamesAndFolders) {
  HotSyncFolder hs(kUsers);
  auto count = hs.ud<UserDataUserCountFn>(101);
  auto idAt = hs.ud<UserDataUserIdFn>(102);
  auto nameOf = hs.ud<UserDataUserNameFn>(103);
  auto idOf = hs.ia<InstAideUserIdFn>(311);
  auto folderOf = hs.ia<InstAideUserFolderFn>(300);

  EXPECT_EQ(3, count());
  // The ids as unsigned 32-bit values, in index order: 0x7d2 is 2002 and -1 becomes 0xFFFFFFFF.
  // Each id found by index is then used to ask for the name, so the two functions are checked
  // against each other.
  const DWORD ids[] = {1001, 2002, 0xFFFFFFFFu};
  const char *names[] = {"Alice", "Bob Smith", ""};
  for (int i = 0; i < 3; ++i) {
    DWORD id = 0;
    EXPECT_EQ(0, idAt(i, &id));
    EXPECT_EQ(ids[i], id);
    // The filler shows that an empty name is really written: for the third user the call returns 0
    // and must still leave a terminator in the first byte.
    char name[256] = "untouched";
    DWORD size = sizeof name;
    // The result is the length without the terminator, 9 for the second user, while size keeps the
    // 256 that was passed in.
    EXPECT_EQ(static_cast<LONG>(strlen(names[i])), nameOf(id, name, &size));
    EXPECT_STREQ(names[i], name);
    EXPECT_EQ(256u, size);
  }

  DWORD id = 7;
  EXPECT_EQ(0, idOf("Bob Smith", &id));
  EXPECT_EQ(2002u, id);

  char folder[260];
  DWORD size = sizeof folder;
  EXPECT_EQ(0, folderOf("Alice", folder, &size));
  EXPECT_EQ(fullPath(hs / "Alice"), folder);
  EXPECT_EQ(0, folderOf("Bob Smith", folder, &size));
  // The state file gives this folder with a trailing backslash, and the reported path has none. A
  // relative folder is resolved against the HotSync folder, not against the current directory.
  EXPECT_EQ(fullPath(hs / "Elsewhere\\Bob"), folder);
}

TEST(StandinState, AbsoluteAndDefaultFolders) {
  // A second temporary folder, outside the HotSync folder, so that an absolute Folder value cannot
  // be mistaken for a relative one. The second user has no Folder key and gets a folder named like
  // the user.
  TempDir other("other");
  HotSyncFolder hs("[Users]\nCount=2\n[User0]\nName=Carol\nId=5\nFolder=" + other.path() +
                   "\\Carol\n[User1]\nName=Dave\nId=6\n");
  auto folderOf = hs.ia<InstAideUserFolderFn>(300);
  char folder[260];
  DWORD size = sizeof folder;
  EXPECT_EQ(0, folderOf("Carol", folder, &size));
  EXPECT_EQ(other.path() + "\\Carol", folder);
  EXPECT_EQ(0, folderOf("Dave", folder, &size));
  EXPECT_EQ(fullPath(hs / "Dave"), folder);
}

TEST(StandinState, LookupFailuresWriteNothing) {
  HotSyncFolder hs(kUsers);
  auto idAt = hs.ud<UserDataUserIdFn>(102);
  auto nameOf = hs.ud<UserDataUserNameFn>(103);
  auto idOf = hs.ia<InstAideUserIdFn>(311);
  auto folderOf = hs.ia<InstAideUserFolderFn>(300);
  auto slotCount = hs.ud<UserDataSlotCountFn>(150);
  auto slotList = hs.ud<UserDataSlotListFn>(151);

  // The variables start with values that no successful call here would produce, so an output
  // written by a failing call shows up.
  DWORD id = 77;
  EXPECT_EQ(-1, idAt(3, &id));
  EXPECT_EQ(-1, idAt(-1, &id));
  EXPECT_EQ(-1, idOf("alice", &id));  // names match exactly
  EXPECT_EQ(77u, id);

  char name[8] = "keep";
  DWORD size = sizeof name;
  EXPECT_EQ(-1, nameOf(4242, name, &size));
  EXPECT_STREQ("keep", name);
  // The size counts the terminator: nine letters and a zero need 10, so 9 is refused with -2 and
  // 10 is just enough. An unknown user is -1 instead, which lets a caller tell a short buffer from
  // a missing user.
  size = 9;  // "Bob Smith" needs 10 bytes
  char exact[10] = "keep";
  EXPECT_EQ(-2, nameOf(2002, exact, &size));
  EXPECT_STREQ("keep", exact);
  size = 10;
  EXPECT_EQ(9, nameOf(2002, exact, &size));
  EXPECT_STREQ("Bob Smith", exact);

  std::string alice = fullPath(hs / "Alice");
  // The buffer has room for the whole path, and only the size passed in is one too small. A
  // library that ignored the size would therefore change the visible text instead of overrunning
  // the buffer.
  std::vector<char> folder(alice.size() + 1, 'x');
  folder.back() = '\0';
  std::string before(folder.data());
  size = static_cast<DWORD>(alice.size());
  EXPECT_EQ(-2, folderOf("Alice", folder.data(), &size));
  EXPECT_EQ(before, folder.data());
  EXPECT_EQ(-1, folderOf("Nobody", folder.data(), &size));
  EXPECT_EQ(before, folder.data());
  size = static_cast<DWORD>(alice.size() + 1);
  EXPECT_EQ(0, folderOf("Alice", folder.data(), &size));
  EXPECT_EQ(alice, folder.data());

  DWORD count = 99;
  EXPECT_EQ(-1, slotCount(4242, &count));
  EXPECT_EQ(99u, count);
  DWORD list[16] = {};
  DWORD capacity = 16;
  EXPECT_EQ(-1, slotList(4242, list, &capacity));
  EXPECT_EQ(16u, capacity);
  EXPECT_EQ(0u, list[0]);
}

TEST(StandinState, SlotsAndSlotCount) {
  std::string many = "[Users]\nCount=1\n[User0]\nName=Many\nId=9\nSlots=";
  for (int i = 1; i <= 20; ++i) many += std::to_string(i) + " ";
  many += "\n";
  // A state, the user to ask for, the capacity handed in, the entries that must come back, and the
  // separate answer of the slot count. The two answers can differ: twenty slots with room for 16
  // give the first 16 entries but a count of 20, and an explicit SlotCount is reported as written
  // even when fewer slots are listed.
  struct Case {
    std::string ini;
    DWORD id;
    DWORD capacity;
    std::vector<DWORD> expected;
    DWORD slotCount;
  } cases[] = {
      {kUsers, 1001, 16, {11, 12, 13}, 3},
      {kUsers, 2002, 16, {21, 22}, 5},
      {kUsers, 0xFFFFFFFFu, 16, {}, 0},
      {kUsers, 1001, 2, {11, 12}, 3},
      {many, 9, 16, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 20},
      {"[Users]\nCount=1\n[User0]\nId=4\nSlots=0x10 -1 x 5\nSlotCount=0x10002\n", 4, 16,
       {16, 0xFFFFFFFFu}, 0x10002},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ini + " id " + std::to_string(c.id));
    HotSyncFolder hs(c.ini);
    // One entry more than the largest capacity used, filled with a marker. The second loop checks
    // the entries past the expected ones, so a write beyond the capacity is seen at index 16 at
    // the latest.
    DWORD list[17];
    for (DWORD &entry : list) entry = 0xAAAAAAAAu;
    DWORD capacity = c.capacity;
    EXPECT_EQ(0, hs.ud<UserDataSlotListFn>(151)(c.id, list, &capacity));
    // On return capacity holds the number of entries written: room for 16 and three slots give 3,
    // room for 2 gives 2.
    EXPECT_EQ(c.expected.size(), capacity);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(c.expected[i], list[i]) << i;
    for (size_t i = c.expected.size(); i < 17; ++i) EXPECT_EQ(0xAAAAAAAAu, list[i]) << i;
    DWORD count = 0;
    EXPECT_EQ(0, hs.ud<UserDataSlotCountFn>(150)(c.id, &count));
    EXPECT_EQ(c.slotCount, count);
  }
}

TEST(StandinState, UserCountAsWrittenTableBounded) {
  // 65537 is 0x10001, so a count cut to 16 bits would come back as 1. The number is reported as
  // written, but the table behind it ends at 32 users: index 31 still answers, with id 0, and
  // index 32 is refused.
  HotSyncFolder hs("[Users]\nCount=65537\n[User0]\nName=A\nId=1\n");
  EXPECT_EQ(65537, hs.ud<UserDataUserCountFn>(101)());
  DWORD id = 0;
  EXPECT_EQ(0, hs.ud<UserDataUserIdFn>(102)(0, &id));
  EXPECT_EQ(1u, id);
  EXPECT_EQ(0, hs.ud<UserDataUserIdFn>(102)(31, &id));
  EXPECT_EQ(0u, id);  // a user without a section
  EXPECT_EQ(-1, hs.ud<UserDataUserIdFn>(102)(32, &id));
}

TEST(StandinState, ReadOnceAtFirstCall) {
  // Loading the library does not read the state; the first call does, and what it read stays for
  // as long as the library is loaded. A case that wants other state must write it before its first
  // call or use a new HotSyncFolder.
  HotSyncFolder hs("[InstAide]\nVersion=6.1\n");
  DWORD major = 0, minor = 0;
  testenv::writeFile(hs / "HotSync.ini", "[InstAide]\nVersion=7.7\n");  // before the first call
  hs.ia<InstAideVersionFn>(312)(&major, &minor);
  EXPECT_EQ(7u, major);
  testenv::writeFile(hs / "HotSync.ini", "[InstAide]\nVersion=8.8\n");
  hs.ia<InstAideVersionFn>(312)(&major, &minor);
  EXPECT_EQ(7u, major);
}

TEST(StandinState, CopiesInTwoFoldersKeepTheirOwnState) {
  HotSyncFolder first("[InstAide]\nVersion=6.1\n");
  HotSyncFolder second("[InstAide]\nVersion=4.9\n");
  // The two files have the same name, but a load by full path gives each its own module with its
  // own data. If the handles were equal, the checks below would compare one library with itself.
  ASSERT_NE(first.instAide(), second.instAide());
  DWORD major = 0, minor = 0;
  first.ia<InstAideVersionFn>(312)(&major, &minor);
  EXPECT_EQ(6u, major);
  second.ia<InstAideVersionFn>(312)(&major, &minor);
  EXPECT_EQ(4u, major);
  // Each copy writes its log beside itself, so the call made through one does not appear in the
  // other's folder.
  EXPECT_EQ(1u, first.log().size());
  EXPECT_EQ(1u, second.log().size());
}

// ---------------------------------------------------------------------------------------------
// Queues

class StandinQueue : public ::testing::Test {
 protected:
  // The source files lie outside the HotSync folder, so whatever appears in hs.tree() was put
  // there by a queue call or by the case itself.
  StandinQueue() : hs(kUsers), source("src") {
    testenv::writeFile(source / "a.prc", "palm file");
    testenv::writeFile(source / "Levels\\Lo-res\\a.bin", "level data");
  }
  // A path below the first user's folder, which is where that user's queues are. It matches the
  // Folder value in kUsers and must change with it.
  std::string user(const std::string &relative) const { return hs / ("Alice\\" + relative); }

  HotSyncFolder hs;
  TempDir source;
};

TEST_F(StandinQueue, EachQueueGetsItsCopy) {
  auto queueMain = hs.ia<InstAideQueueMainFn>(103);
  auto queueSlot = hs.ia<InstAideQueueSlotFn>(118);
  auto queueVfs = hs.ia<InstAideQueueVfsFn>(123);
  std::string prc = source / "a.prc";
  std::string bin = source / "Levels\\Lo-res\\a.bin";

  // One call per queue. The user's slots 11, 12 and 13 lead to Slot-SD, Slot-SD-2 and
  // Slot-Internal, as the expected tree shows.
  EXPECT_EQ(0, queueMain("Alice", prc.c_str()));
  EXPECT_EQ(0, queueSlot(1001, 11, prc.c_str()));
  EXPECT_EQ(0, queueSlot(1001, 12, prc.c_str()));
  EXPECT_EQ(0, queueSlot(1001, 13, prc.c_str()));
  EXPECT_EQ(0, queueVfs(1001, 11, bin.c_str(), "Quembos\\Levels", kVfsCode));
  // Slashes count as separators and repeated ones as a single one, so this lands in
  // Quembos\Levels\Deep. The empty destination in the next call means the top folder of the slot's
  // queue.
  EXPECT_EQ(0, queueVfs(1001, 12, bin.c_str(), "Quembos//Levels\\\\Deep/", kVfsCode));
  EXPECT_EQ(0, queueVfs(1001, 13, bin.c_str(), "", kVfsCode));

  EXPECT_EQ("palm file", testenv::readFile(user("Install\\a.prc")));
  EXPECT_EQ("palm file", testenv::readFile(user("Tapwave Install\\Slot-SD\\a.prc")));
  EXPECT_EQ("level data", testenv::readFile(user("Tapwave Install\\Slot-SD\\Quembos\\Levels\\a.bin")));
  std::vector<std::string> expected = {
      "Alice\\",
      "Alice\\Install\\",
      "Alice\\Install\\a.prc",
      "Alice\\Tapwave Install\\",
      "Alice\\Tapwave Install\\Slot-Internal\\",
      "Alice\\Tapwave Install\\Slot-Internal\\a.bin",
      "Alice\\Tapwave Install\\Slot-Internal\\a.prc",
      "Alice\\Tapwave Install\\Slot-SD-2\\",
      "Alice\\Tapwave Install\\Slot-SD-2\\Quembos\\",
      "Alice\\Tapwave Install\\Slot-SD-2\\Quembos\\Levels\\",
      "Alice\\Tapwave Install\\Slot-SD-2\\Quembos\\Levels\\Deep\\",
      "Alice\\Tapwave Install\\Slot-SD-2\\Quembos\\Levels\\Deep\\a.bin",
      "Alice\\Tapwave Install\\Slot-SD-2\\a.prc",
      "Alice\\Tapwave Install\\Slot-SD\\",
      "Alice\\Tapwave Install\\Slot-SD\\Quembos\\",
      "Alice\\Tapwave Install\\Slot-SD\\Quembos\\Levels\\",
      "Alice\\Tapwave Install\\Slot-SD\\Quembos\\Levels\\a.bin",
      "Alice\\Tapwave Install\\Slot-SD\\a.prc",
  };
  EXPECT_EQ(expected, hs.tree());
}

TEST_F(StandinQueue, FailuresCopyNothing) {
  auto queueMain = hs.ia<InstAideQueueMainFn>(103);
  auto queueSlot = hs.ia<InstAideQueueSlotFn>(118);
  auto queueVfs = hs.ia<InstAideQueueVfsFn>(123);
  std::string prc = source / "a.prc";
  std::string missing = source / "missing.prc";
  std::string folder = source / "Levels";
  // The calls are made while the table is filled, from top to bottom, and compared afterwards. The
  // codes group the causes: -503 for an unknown user or a slot that is not the user's, -513 for a
  // source that is no readable file, -505 for a wrong code. Slot 21 exists in the state but
  // belongs to the second user, so it is refused like an unknown one.
  struct Case {
    const char *what;
    LONG result;
    LONG got;
  } cases[] = {
      {"main: unknown user", -503, queueMain("Nobody", prc.c_str())},
      {"main: missing source", -513, queueMain("Alice", missing.c_str())},
      {"main: source is a folder", -513, queueMain("Alice", folder.c_str())},
      {"main: null source", -513, queueMain("Alice", nullptr)},
      {"slot: unknown user", -503, queueSlot(4242, 11, prc.c_str())},
      {"slot: another user's slot", -503, queueSlot(1001, 21, prc.c_str())},
      {"slot: slot 0 not listed", -503, queueSlot(1001, 0, prc.c_str())},
      {"slot: missing source", -513, queueSlot(1001, 11, missing.c_str())},
      {"vfs: wrong code", -505, queueVfs(1001, 11, prc.c_str(), "Q", 0x69635754)},
      {"vfs: unknown slot", -503, queueVfs(1001, 14, prc.c_str(), "Q", kVfsCode)},
      {"vfs: missing source", -513, queueVfs(1001, 11, missing.c_str(), "Q", kVfsCode)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, c.got) << c.what;
  // Empty means that not even the user's folder was made: a refused call leaves no trace on the
  // disk.
  EXPECT_EQ(std::vector<std::string>(), hs.tree());
}

TEST_F(StandinQueue, SecondCopyIsAlreadyQueued) {
  auto queueMain = hs.ia<InstAideQueueMainFn>(103);
  auto queueVfs = hs.ia<InstAideQueueVfsFn>(123);
  std::string prc = source / "a.prc";
  EXPECT_EQ(0, queueMain("Alice", prc.c_str()));
  // The source is changed between the two calls so that an overwrite would be visible: the queue
  // must still hold the first text after the second call has answered -512.
  testenv::writeFile(prc, "changed");
  EXPECT_EQ(-512, queueMain("Alice", prc.c_str()));
  EXPECT_EQ("palm file", testenv::readFile(user("Install\\a.prc")));
  EXPECT_EQ(0, queueVfs(1001, 13, prc.c_str(), "Q", kVfsCode));
  EXPECT_EQ(-512, queueVfs(1001, 13, prc.c_str(), "Q", kVfsCode));
}

// A call with more than one thing wrong answers for the source first: a source that cannot be
// read is -513 even where its copy is already queued or could not be made, and makes no folder.
TEST_F(StandinQueue, UnreadableSourceOutranksTheTarget) {
  auto queueMain = hs.ia<InstAideQueueMainFn>(103);
  auto queueVfs = hs.ia<InstAideQueueVfsFn>(123);
  // Each file is placed to provoke another error than the one expected: the first two are copies
  // already queued under the source's name, the third blocks a folder that would have to be made.
  testenv::writeFile(user("Install\\missing.prc"), "queued");
  testenv::writeFile(user("Install\\Levels"), "queued");
  testenv::writeFile(user("Tapwave Install\\Slot-SD\\Quembos"), "in the way");
  // Taken after the obstacles are in place, so the comparison at the end covers only what the
  // calls did.
  std::vector<std::string> before = hs.tree();
  std::string missing = source / "missing.prc";
  std::string folder = source / "Levels";
  std::string tooLong(250, 'x');
  struct Case {
    const char *what;
    LONG result;
    LONG got;
  } cases[] = {
      {"missing source, copy queued", -513, queueMain("Alice", missing.c_str())},
      {"folder source, file of its name queued", -513, queueMain("Alice", folder.c_str())},
      {"missing source, path too long", -513,
       queueVfs(1001, 11, missing.c_str(), tooLong.c_str(), kVfsCode)},
      {"missing source, file in the folder's way", -513,
       queueVfs(1001, 11, missing.c_str(), "Quembos\\Levels", kVfsCode)},
      {"missing source, folders to make", -513,
       queueVfs(1001, 12, missing.c_str(), "New\\Deep", kVfsCode)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, c.got) << c.what;
  EXPECT_EQ(before, hs.tree());
  EXPECT_EQ("queued", testenv::readFile(user("Install\\missing.prc")));
}

TEST_F(StandinQueue, CopyThatCannotBeMadeFails) {
  auto queueVfs = hs.ia<InstAideQueueVfsFn>(123);
  std::string bin = source / "Levels\\Lo-res\\a.bin";
  // A file where the destination folder would be.
  testenv::writeFile(user("Tapwave Install\\Slot-SD\\Quembos"), "in the way");
  EXPECT_EQ(-504, queueVfs(1001, 11, bin.c_str(), "Quembos\\Levels", kVfsCode));
  // A folder where the copy would be.
  testenv::makeDirs(user("Tapwave Install\\Slot-SD\\Q\\a.bin"));
  EXPECT_EQ(-504, queueVfs(1001, 11, bin.c_str(), "Q", kVfsCode));
  // A path beyond 259 characters.
  EXPECT_EQ(-504, queueVfs(1001, 11, bin.c_str(), std::string(250, 'x').c_str(), kVfsCode));
  EXPECT_FALSE(testenv::fileExists(user("Tapwave Install\\Slot-SD\\Quembos\\Levels\\a.bin")));
}

TEST_F(StandinQueue, DestinationsThatLeaveTheQueueAreRefused) {
  auto queueVfs = hs.ia<InstAideQueueVfsFn>(123);
  std::string bin = source / "Levels\\Lo-res\\a.bin";
  // The slot's folder is made beforehand, so the tree is not empty and a path that climbs out of
  // an existing folder could really be followed.
  testenv::makeDirs(user("Tapwave Install\\Slot-SD"));
  std::vector<std::string> before = hs.tree();
  std::string absolute = hs / "Outside";
  // The forms that could name a place outside the slot's queue: parent folders with either
  // separator, paths from a root, a share or a drive, and a name with a colon, which on NTFS
  // addresses a stream of a file. Parts made only of dots and blanks are refused too, because
  // Windows drops trailing dots and blanks from a name, so ".. " could end up as the parent
  // folder.
  const char *refused[] = {
      "..",          "..\\Outside",    "Quembos\\..\\..\\..\\x", "Quembos/../../x",
      "a\\.. \\..",  "a\\...\\b",      ". .",                    ".",
      "\\Outside",   "/Outside",       "\\\\server\\share",      "C:\\Outside",
      "C:Outside",   "Quembos:stream", absolute.c_str(),         nullptr,
  };
  for (const char *dest : refused)
    EXPECT_EQ(-504, queueVfs(1001, 11, bin.c_str(), dest, kVfsCode)) << (dest ? dest : "null");
  EXPECT_EQ(before, hs.tree());
  // Dots inside a name are only a name.
  EXPECT_EQ(0, queueVfs(1001, 11, bin.c_str(), "Quembos\\..x\\v1.2", kVfsCode));
  EXPECT_TRUE(testenv::fileExists(user("Tapwave Install\\Slot-SD\\Quembos\\..x\\v1.2\\a.bin")));
}

// A destination folder is relative to the slot's queue: a multi-level folder is taken with
// either separator, but one that starts with a separator would name a folder from the root
// and is refused, whatever follows it.
TEST_F(StandinQueue, ALeadingSeparatorIsRefusedAMultiLevelFolderIsNot) {
  auto queueVfs = hs.ia<InstAideQueueVfsFn>(123);
  std::string bin = source / "Levels\\Lo-res\\a.bin";
  const struct {
    const char *dest;
    LONG result;
    const char *copy;  // relative to the slot queue; null when nothing is queued
  } cases[] = {
      {"\\Games\\Skyrill", -504, nullptr},
      {"/Games/Skyrill", -504, nullptr},
      {"\\Games\\Skyrill\\Levels", -504, nullptr},
      {"\\\\Games\\Skyrill", -504, nullptr},
      {"/", -504, nullptr},
      {"Games\\Skyrill", 0, "Games\\Skyrill\\a.bin"},
      {"Games/Skyrill/Levels", 0, "Games\\Skyrill\\Levels\\a.bin"},
      {"Games\\\\Skyrill\\", 0, "Games\\Skyrill\\a.bin"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.dest);
    // Each row starts again from an empty slot queue; a copy left by an earlier row would
    // otherwise change the tree or answer as already queued.
    testenv::removeTree(user("Tapwave Install"));
    testenv::makeDirs(user("Tapwave Install\\Slot-SD"));
    EXPECT_EQ(c.result, queueVfs(1001, 11, bin.c_str(), c.dest, kVfsCode));
    std::vector<std::string> expected = {"Alice\\", "Alice\\Tapwave Install\\",
                                         "Alice\\Tapwave Install\\Slot-SD\\"};
    if (c.copy) {
      std::string at = "Alice\\Tapwave Install\\Slot-SD\\";
      for (const char *p = c.copy; *p; ++p) {
        if (*p == '\\') expected.push_back(at + std::string(c.copy, p) + "\\");
      }
      expected.push_back(at + c.copy);
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(expected, hs.tree());
  }
}

TEST_F(StandinQueue, WithdrawDeletesOnlyTheQueuedCopy) {
  auto queueMain = hs.ia<InstAideQueueMainFn>(103);
  auto queueSlot = hs.ia<InstAideQueueSlotFn>(118);
  auto withdrawSlot = hs.ia<InstAideWithdrawSlotFn>(119);
  auto withdrawMain = hs.ia<InstAideWithdrawMainFn>(106);
  std::string prc = source / "a.prc";
  ASSERT_EQ(0, queueMain("Alice", prc.c_str()));
  ASSERT_EQ(0, queueSlot(1001, 12, prc.c_str()));
  // Decoys of the same name outside the queues. The first is exactly where ..\a.prc would lead
  // from the slot's folder, so a withdrawal that followed the path would delete it and fail the
  // comparison at the end.
  testenv::writeFile(user("Tapwave Install\\a.prc"), "not queued");
  testenv::writeFile(user("a.prc"), "not queued");

  EXPECT_EQ(-506, withdrawSlot(1001, 11, "a.prc"));  // not in that queue
  EXPECT_EQ(-503, withdrawSlot(1001, 0, "a.prc"));
  EXPECT_EQ(-503, withdrawSlot(4242, 12, "a.prc"));
  // Nothing is left after the last separator, so there is no file name to look for: -506, the same
  // answer as for a file that is not queued.
  EXPECT_EQ(-506, withdrawSlot(1001, 12, "..\\"));
  EXPECT_EQ(0, withdrawSlot(1001, 12, "..\\a.prc"));  // only the name counts
  EXPECT_EQ(-506, withdrawSlot(1001, 12, "a.prc"));
  EXPECT_EQ(-503, withdrawMain("Nobody", "a.prc"));
  EXPECT_EQ(0, withdrawMain("Alice", "Core\\a.prc"));
  EXPECT_EQ(-506, withdrawMain("Alice", "a.prc"));
  EXPECT_EQ(-506, withdrawMain("Alice", nullptr));

  // Both queued copies are gone and both decoys remain. The emptied queue folders stay, and the
  // failed withdrawal from slot 11 has not made a Slot-SD folder.
  std::vector<std::string> expected = {
      "Alice\\",
      "Alice\\Install\\",
      "Alice\\Tapwave Install\\",
      "Alice\\Tapwave Install\\Slot-SD-2\\",
      "Alice\\Tapwave Install\\a.prc",
      "Alice\\a.prc",
  };
  EXPECT_EQ(expected, hs.tree());
}

// ---------------------------------------------------------------------------------------------
// Faults

TEST(StandinFaults, KthCallFailsAndDoesNothingElse) {
  TempDir source("src");
  testenv::writeFile(source / "a.prc", "x");
  testenv::writeFile(source / "b.prc", "x");
  testenv::writeFile(source / "c.prc", "x");
  // A fault is written as the result, an @ and the number of the call it applies to, counted for
  // each ordinal on its own. So -504@2 fails only the second call of #118, and 9@1 only the first
  // call of #312.
  HotSyncFolder hs(std::string(kUsers) + "[Faults]\nInstAide.118=-504@2\nInstAide.312=9@1\n");
  auto queueSlot = hs.ia<InstAideQueueSlotFn>(118);
  auto version = hs.ia<InstAideVersionFn>(312);
  hs.ia<InstAideQueueMainFn>(103)("Alice", (source / "c.prc").c_str());  // other ops do not count

  DWORD major = 1, minor = 1;
  // The variables hold 1 before the call and after it: a fault without outputs sets the result and
  // nothing else. The next call runs normally and reports 5.
  EXPECT_EQ(9, version(&major, &minor));
  EXPECT_EQ(1u, major);
  EXPECT_EQ(1u, minor);
  EXPECT_EQ(0, version(&major, &minor));
  EXPECT_EQ(5u, major);

  EXPECT_EQ(0, queueSlot(1001, 11, (source / "a.prc").c_str()));
  EXPECT_EQ(-504, queueSlot(1001, 11, (source / "b.prc").c_str()));
  EXPECT_EQ(0, queueSlot(1001, 11, (source / "c.prc").c_str()));
  std::string queue = hs / "Alice\\Tapwave Install\\Slot-SD\\";
  EXPECT_TRUE(testenv::fileExists(queue + "a.prc"));
  EXPECT_FALSE(testenv::fileExists(queue + "b.prc"));
  EXPECT_TRUE(testenv::fileExists(queue + "c.prc"));
  std::vector<std::string> log = hs.log();
  // The six lines are the call of #103, two of #312 and three of #118, so index 1 is the faulted
  // version call and index 4 the faulted copy. Faulted calls are logged like the others, with the
  // result the caller got.
  ASSERT_EQ(6u, log.size());
  EXPECT_EQ("InstAide #312 (&1 0x1, &1 0x1) = 9 0x9", log[1]);
  EXPECT_NE(std::string::npos, log[4].find("b.prc\") = -504 0xfffffe08")) << log[4];
}

TEST(StandinFaults, EveryCallFailsOutputsUntouched) {
  // With @* the fault holds for each call. The results may be ones that the library would not give
  // by itself, such as 0 for the name of a user who has one, or 0x10005 users, and the outputs
  // still stay as they were.
  HotSyncFolder hs(std::string(kUsers) +
                   "[Faults]\nUserData.151=7@*\nUserData.103=0@*   ; empty name\n"
                   "UserData.101=0x10005@*\nInstAide.311=-1@*\nUserData.150=bad@*\n");
  auto slotList = hs.ud<UserDataSlotListFn>(151);
  for (int i = 0; i < 3; ++i) {
    DWORD list[16] = {};
    DWORD capacity = 16;
    EXPECT_EQ(7, slotList(1001, list, &capacity));
    EXPECT_EQ(16u, capacity);
    EXPECT_EQ(0u, list[0]);
  }
  char name[256] = "keep";
  DWORD size = sizeof name;
  EXPECT_EQ(0, hs.ud<UserDataUserNameFn>(103)(1001, name, &size));
  EXPECT_STREQ("keep", name);
  EXPECT_EQ(0x10005, hs.ud<UserDataUserCountFn>(101)());
  DWORD id = 3;
  EXPECT_EQ(-1, hs.ia<InstAideUserIdFn>(311)("Alice", &id));
  EXPECT_EQ(3u, id);
  DWORD count = 0;
  EXPECT_EQ(0, hs.ud<UserDataSlotCountFn>(150)(1001, &count));  // a malformed fault is none
  EXPECT_EQ(3u, count);
}

// Faults that answer with out-of-range results: each output as given, the others untouched,
// nothing written past the size or capacity the caller handed over.
TEST(StandinFaults, OutputsWrittenAsGiven) {
  // Behind the result and call number a fault may list values for the outputs, in the order of the
  // parameters. A minus sign alone leaves that output untouched, a quoted text goes into a name
  // buffer, and a list with commas fills the slot list.
  HotSyncFolder hs(std::string(kUsers) +
                   "[Faults]\n"
                   "InstAide.312=0@1 0xFFFFFFFF 4\n"
                   "UserData.156=-1@2 - 1\n"
                   "InstAide.311=0@1 4242\n"
                   "UserData.102=-1@1 1002\n"
                   "UserData.103=300@* \"Bob Smith\" 300\n"
                   "UserData.150=0@1 -1\n"
                   "UserData.151=0@* 11,11,0,99 40\n");
  auto iaVersion = hs.ia<InstAideVersionFn>(312);
  auto udVersion = hs.ud<UserDataVersionFn>(156);
  DWORD major = 7, minor = 7;
  EXPECT_EQ(0, iaVersion(&major, &minor));
  EXPECT_EQ(0xFFFFFFFFu, major);
  EXPECT_EQ(4u, minor);
  major = minor = 7;
  // The fault is set for the second call, so this one answers 5.2. The second then leaves the 5 in
  // place and changes only the minor number to 1.
  EXPECT_EQ(0, udVersion(&major, &minor));
  EXPECT_EQ(-1, udVersion(&major, &minor));  // "-": the major number untouched
  EXPECT_EQ(5u, major);
  EXPECT_EQ(1u, minor);

  DWORD id = 0;
  // No user has this name, yet the call succeeds: a fault is applied before the arguments are
  // looked up. The next check is the reverse, an error result that still writes an id.
  EXPECT_EQ(0, hs.ia<InstAideUserIdFn>(311)("nobody", &id));
  EXPECT_EQ(4242u, id);
  id = 0;
  EXPECT_EQ(-1, hs.ud<UserDataUserIdFn>(102)(0, &id));
  EXPECT_EQ(1002u, id);

  auto userName = hs.ud<UserDataUserNameFn>(103);
  char name[16];
  memset(name, 'z', sizeof name);
  DWORD size = sizeof name;
  EXPECT_EQ(300, userName(1001, name, &size));
  EXPECT_STREQ("Bob Smith", name);
  EXPECT_EQ(300u, size);
  // Cut by the size on entry: no terminator, and nothing beyond.
  memset(name, 'z', sizeof name);
  // With room for four bytes only "Bob " is written. The buffer holds no terminator then, which is
  // why it is compared as eight raw bytes and not as a C string.
  size = 4;
  EXPECT_EQ(300, userName(1001, name, &size));
  EXPECT_EQ("Bob zzzz", std::string(name, 8));

  DWORD count = 0;
  EXPECT_EQ(0, hs.ud<UserDataSlotCountFn>(150)(1001, &count));
  EXPECT_EQ(0xFFFFFFFFu, count);

  auto slotList = hs.ud<UserDataSlotListFn>(151);
  DWORD list[16] = {};
  DWORD capacity = 16;
  EXPECT_EQ(0, slotList(1001, list, &capacity));
  // Four entries are written and the fifth keeps its 0, while capacity claims 40, more than the
  // array holds. A caller that believed the number would read past its own list.
  EXPECT_EQ((std::vector<DWORD>{11, 11, 0, 99, 0}), std::vector<DWORD>(list, list + 5));
  EXPECT_EQ(40u, capacity);
  DWORD small[4] = {};
  capacity = 2;
  EXPECT_EQ(0, slotList(1001, small, &capacity));
  // With room for two, the other two entries of the fault are dropped and the array keeps its
  // zeros there.
  EXPECT_EQ((std::vector<DWORD>{11, 11, 0, 0}), std::vector<DWORD>(small, small + 4));
}

TEST(StandinFaults, FillAndBytesLeaveOutTheTerminator) {
  // The word fill writes an x into each byte that the size allows, 256 here, and no terminator.
  // The buffer is four bytes longer so that a 257th byte would be seen.
  HotSyncFolder hs(std::string(kUsers) + "[Faults]\nUserData.103=256@1 fill\n");
  char name[260];
  memset(name, 'z', sizeof name);
  DWORD size = 256;
  EXPECT_EQ(256, hs.ud<UserDataUserNameFn>(103)(1001, name, &size));
  EXPECT_EQ(std::string(256, 'x') + "zzzz", std::string(name, sizeof name));
  EXPECT_EQ(256u, size);

  // Single quotes write the bytes alone, where double quotes add a terminator if there is room:
  // after 'Bo' the old z follows at once.
  HotSyncFolder bytes(std::string(kUsers) + "[Faults]\nUserData.103=2@1 'Bo'\n");
  memset(name, 'z', sizeof name);
  EXPECT_EQ(2, bytes.ud<UserDataUserNameFn>(103)(1001, name, &size));
  EXPECT_EQ("Bozz", std::string(name, 4));
}

// A malformed output makes the whole fault none, as any malformed value does.
TEST(StandinFaults, MalformedOutputsMeanNoFault) {
  // In turn: a number with a letter behind it, two quotes that are not closed, three values for a
  // call with two outputs, a list that ends in a comma, and a misspelt fill. The result 0 equals
  // that of a normal call, so only the outputs tell the two apart: 5 and 2 mean that the real call
  // ran.
  for (const char *value : {"0@1 5x", "0@1 \"open", "0@1 'open", "0@1 1 2 3", "0@1 1,", "0@1 fills"}) {
    SCOPED_TRACE(value);
    HotSyncFolder hs(std::string(kUsers) + "[Faults]\nInstAide.312=" + value + "\n");
    DWORD major = 0, minor = 0;
    EXPECT_EQ(0, hs.ia<InstAideVersionFn>(312)(&major, &minor));
    EXPECT_EQ(5u, major);
    EXPECT_EQ(2u, minor);
  }
}

TEST(StandinFaults, FaultedCopyLeavesQueueEmpty) {
  TempDir source("src");
  testenv::writeFile(source / "a.bin", "x");
  // The fault reports success without copying anything, a state that a caller can notice only by
  // looking into the queue itself.
  HotSyncFolder hs(std::string(kUsers) + "[Faults]\nInstAide.123=0@*\n");
  EXPECT_EQ(0, hs.ia<InstAideQueueVfsFn>(123)(1001, 11, (source / "a.bin").c_str(), "Q", kVfsCode));
  EXPECT_EQ(std::vector<std::string>(), hs.tree());
}

// ---------------------------------------------------------------------------------------------
// Call log

TEST(StandinLog, OneExactLinePerCall) {
  TempDir source("src");
  testenv::writeFile(source / "a.bin", "x");
  std::string bin = source / "a.bin";
  HotSyncFolder hs(kUsers);
  DWORD major = 0, minor = 0;
  hs.ia<InstAideVersionFn>(312)(&major, &minor);
  // Passes null for one output on purpose: the call still succeeds, and the log shows null in that
  // place. The other argument is logged as 5 because the call before left it there.
  hs.ud<UserDataVersionFn>(156)(&major, nullptr);
  hs.ud<UserDataUserCountFn>(101)();
  DWORD id = 0;
  hs.ud<UserDataUserIdFn>(102)(-1, &id);
  char name[256];
  DWORD size = 256;
  hs.ud<UserDataUserNameFn>(103)(1001, name, &size);
  DWORD list[16] = {};
  DWORD capacity = 16;
  hs.ud<UserDataSlotListFn>(151)(1001, list, &capacity);
  DWORD count = 0;
  hs.ud<UserDataSlotCountFn>(150)(2002, &count);
  hs.ia<InstAideUserIdFn>(311)("Alice", &id);
  char folder[260];
  size = 260;
  hs.ia<InstAideUserFolderFn>(300)("Alice", folder, &size);
  hs.ia<InstAideQueueVfsFn>(123)(1001, 12, bin.c_str(), "Quembos\\Levels", kVfsCode);
  hs.ia<InstAideQueueVfsFn>(123)(1001, 12, bin.c_str(), "..\\x", kVfsCode);
  // A null source and an unknown user together answer -503, so here the user is looked up before
  // the source is examined.
  hs.ia<InstAideQueueSlotFn>(118)(0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
  hs.ia<InstAideWithdrawSlotFn>(119)(1001, 0, "a.bin");
  // Withdrawn before it is queued, hence -506; the last call then queues the file.
  hs.ia<InstAideWithdrawMainFn>(106)("Alice", "a.bin");
  hs.ia<InstAideQueueMainFn>(103)("Alice", bin.c_str());

  // Numbers appear in decimal and hex, texts in quotes, name and folder buffers as buf and slot
  // arrays as list. Values behind pointers are those on entry: the first line shows 0 for both
  // version numbers although the call sets them to 5 and 2. An argument of -1 is logged unsigned,
  // a result of -1 signed.
  std::vector<std::string> expected = {
      "InstAide #312 (&0 0x0, &0 0x0) = 0 0x0",
      "UserData #156 (&5 0x5, null) = 0 0x0",
      "UserData #101 () = 3 0x3",
      "UserData #102 (4294967295 0xffffffff, &0 0x0) = -1 0xffffffff",
      "UserData #103 (1001 0x3e9, buf, &256 0x100) = 5 0x5",
      "UserData #151 (1001 0x3e9, list, &16 0x10) = 0 0x0",
      "UserData #150 (2002 0x7d2, &0 0x0) = 0 0x0",
      "InstAide #311 (\"Alice\", &0 0x0) = 0 0x0",
      "InstAide #300 (\"Alice\", buf, &260 0x104) = 0 0x0",
      "InstAide #123 (1001 0x3e9, 12 0xc, \"" + bin + "\", \"Quembos\\Levels\", 1415013225 0x54576369) = 0 0x0",
      "InstAide #123 (1001 0x3e9, 12 0xc, \"" + bin + "\", \"..\\x\", 1415013225 0x54576369) = -504 0xfffffe08",
      "InstAide #118 (4294967295 0xffffffff, 4294967295 0xffffffff, null) = -503 0xfffffe09",
      "InstAide #119 (1001 0x3e9, 0 0x0, \"a.bin\") = -503 0xfffffe09",
      "InstAide #106 (\"Alice\", \"a.bin\") = -506 0xfffffe06",
      "InstAide #103 (\"Alice\", \"" + bin + "\") = 0 0x0",
  };
  EXPECT_EQ(expected, hs.log());
}

TEST(StandinLog, LongTextsAreLoggedWhole) {
  HotSyncFolder hs(kUsers);
  // Long enough that a line put together in a buffer of a usual fixed size would be cut or lost.
  std::string longName(3000, 'n');
  DWORD id = 0;
  hs.ia<InstAideUserIdFn>(311)(longName.c_str(), &id);
  std::vector<std::string> expected = {"InstAide #311 (\"" + longName + "\", &0 0x0) = -1 0xffffffff"};
  EXPECT_EQ(expected, hs.log());
}

TEST(StandinLog, SwitchedOff) {
  // Both libraries are called, since each reads the switch for itself. They answer as usual, and
  // the log file is not even created.
  HotSyncFolder hs(std::string(kUsers) + "[Log]\nEnabled=0\n");
  DWORD major = 0, minor = 0;
  EXPECT_EQ(0, hs.ia<InstAideVersionFn>(312)(&major, &minor));
  EXPECT_EQ(3, hs.ud<UserDataUserCountFn>(101)());
  EXPECT_FALSE(testenv::fileExists(hs / "calls.log"));
}
