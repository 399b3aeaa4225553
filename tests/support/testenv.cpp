/*
 * Gives tests folders, files and registry values to work on, and undoes the changes when the
 * objects holding them go. TempDir makes a folder and deletes its whole tree in its destructor,
 * while the registry types save the old values when constructed and write them back at the end.
 * writeFile and copyFileTo first create the folders they need through makeDirs. The file helpers
 * throw nothing of their own on a failed system call; reading, for one, gives an empty string.
 * importedDlls works on the bytes from readFile and walks the PE headers to the import table
 * without loading the program.
 */
#include "tests/support/testenv.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace testenv {

// A const at namespace scope is private to its source file unless declared extern before, so these
// two need the declarations in the header to be seen by the tests.
const char kCoreKey[] = "Software\\U.S. Robotics\\Pilot Desktop\\Core";
const char kPreferencesKey[] = "Software\\U.S. Robotics\\Pilot Desktop\\Preferences";

// Taken from the running program's own path, so the current folder does not matter. The result has
// no "\" at its end.
std::string binDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\'));
}

std::string sampleDir() { return binDir() + "\\sample"; }

// The process id keeps test programs running side by side apart, and the counter does so for
// objects within one program. CreateDirectoryA fails on a name that exists, so a folder left by an
// earlier run is passed over and the next number tried.
TempDir::TempDir(const char *tag, Place place) {
  static unsigned counter;
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  // Cuts "C:\Users\x\Temp\" after its third character to "C:\". A temporary path without a drive
  // letter stays whole.
  if (place == kAtDriveRoot && base[0] && base[1] == ':') base[3] = '\0';
  for (;;) {
    char name[MAX_PATH];
    snprintf(name, sizeof name, "%squembos-%s-%lu-%u", base, tag,
             static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
    if (CreateDirectoryA(name, nullptr)) {
      path_ = name;
      break;
    }
  }
}

TempDir::~TempDir() { removeTree(path_); }

std::string TempDir::operator/(const std::string &relative) const { return path_ + "\\" + relative; }

// Begins at index 3 to step over "C:\". For "C:\a\b" it creates "C:\a" at index 4 and "C:\a\b" at
// 6, the length. Folders that exist already make the call fail, which is ignored. Only "\"
// separates names here.
void makeDirs(const std::string &path) {
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
}

void writeFile(const std::string &path, const std::string &content) {
  size_t slash = path.find_last_of('\\');
  if (slash != std::string::npos) makeDirs(path.substr(0, slash));
  // Replaces an existing file. The bytes go out unchanged, so a test decides between LF and CR LF
  // itself.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
}

std::string readFile(const std::string &path) {
  // Sharing for writing lets a file be read while another program still has it open to write. A
  // missing file and an empty one both give "".
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
  CloseHandle(h);
  return out;
}

bool fileExists(const std::string &path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool dirExists(const std::string &path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would count as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool copyFileTo(const std::string &from, const std::string &to) {
  size_t slash = to.find_last_of('\\');
  if (slash != std::string::npos) makeDirs(to.substr(0, slash));
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// Works from the bottom up, because RemoveDirectoryA takes only empty folders.
void removeTree(const std::string &path) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = fd.cFileName;
      if (name == "." || name == "..") continue;
      std::string full = path + "\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(full);
      } else {
        // DeleteFileA refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(full.c_str());
      }
    } while (FindNextFileA(h, &fd));
    // Must come before RemoveDirectoryA, since an open search handle can keep the folder from
    // going away.
    FindClose(h);
  }
  RemoveDirectoryA(path.c_str());
}

// rel is the path below root, empty at the top. A file b.bin in folder a adds "a\" and then
// "a\b.bin".
static void listInto(const std::string &root, const std::string &rel, std::vector<std::string> &out) {
  WIN32_FIND_DATAA fd;
  std::string dir = rel.empty() ? root : root + "\\" + rel;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    std::string r = rel.empty() ? name : rel + "\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.push_back(r + "\\");
      listInto(root, r, out);
    } else {
      out.push_back(r);
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

std::vector<std::string> listTree(const std::string &root) {
  std::vector<std::string> out;
  listInto(root, "", out);
  // The search returns names in an order that depends on the file system; sorting lets tests
  // compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

// The environment variable wins without a look at the system's code page, so a wrong set-up shows
// up in the cases and is not skipped. skip is written only when 0 is returned for want of code
// page 932.
UINT japaneseCodePage(std::string *skip) {
  const char *expected = getenv("QUEMBOS_EXPECT_ACP");
  if (expected) return static_cast<UINT>(atoi(expected));
  if (GetACP() == 932) return 932;
  *skip = "needs the ANSI code page 932 (Japanese Windows); under Wine, ctest runs these cases "
          "in a Japanese prefix of their own (run_japanese.sh)";
  return 0;
}

std::vector<std::string> importedDlls(const std::string &path) {
  std::vector<std::string> out;
  std::string image = readFile(path);
  // Each header is reached through this, which gives null when the wanted bytes would run past the
  // end of the file.
  auto at = [&](size_t offset, size_t size) -> const BYTE * {
    return offset + size <= image.size() ? reinterpret_cast<const BYTE *>(image.data()) + offset
                                         : nullptr;
  };
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(at(0, sizeof(IMAGE_DOS_HEADER)));
  if (!dos) return out;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS32)));
  if (!nt) return out;
  // The section table follows the optional header, whose length is taken from the file header and
  // not from the size of the structure.
  auto sections = reinterpret_cast<const IMAGE_SECTION_HEADER *>(
      at(dos->e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader,
         nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER)));
  if (!sections) return out;
  // Import data is addressed as it lies in memory, so it must be mapped back to the file: with a
  // section at address 0x2000 stored at 0x600, address 0x2010 gives 0x610. An address in no
  // section gives the file's size, which the lookup above turns into null.
  auto fileOffset = [&](DWORD rva) -> size_t {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER &s = sections[i];
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    return image.size();
  };
  DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  if (!importRva) return out;
  for (size_t offset = fileOffset(importRva);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(at(offset, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
    // The table has no count; an entry without a name ends it.
    if (!d || !d->Name) break;
    const BYTE *name = at(fileOffset(d->Name), 1);
    if (!name) break;
    std::string dll(reinterpret_cast<const char *>(name));
    for (char &c : dll) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    out.push_back(dll);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Only reads and remembers; the registry changes first with setString, setRaw or remove. had_ is
// set once the data itself has been read, as the destructor relies on it to choose between writing
// back and removing.
ScopedRegValue::ScopedRegValue(const char *key, const char *name) : key_(key), name_(name) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    DWORD size = 0;
    if (RegQueryValueExA(k, name, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      // The extra byte keeps the buffer from being empty for a value without data; it is cut off
      // again after the read.
      old_.resize(size + 1);
      if (RegQueryValueExA(k, name, nullptr, &type_, old_.data(), &size) == ERROR_SUCCESS) {
        old_.resize(size);
        had_ = true;
      }
    }
    RegCloseKey(k);
  }
}

ScopedRegValue::~ScopedRegValue() {
  if (had_)
    setRaw(type_, old_.data(), static_cast<DWORD>(old_.size()));
  else
    remove();
}

void ScopedRegValue::setRaw(DWORD type, const void *data, DWORD size) {
  HKEY k;
  // Opens the key, or creates it with any missing parents.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(k, name_.c_str(), 0, type, static_cast<const BYTE *>(data), size);
  RegCloseKey(k);
}

void ScopedRegValue::setString(const std::string &value, DWORD type) {
  // Registry strings are stored with their terminating zero, so "abc" is written as 4 bytes.
  setRaw(type, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void ScopedRegValue::remove() {
  HKEY k;
  // Opens and does not create, so removing a value never leaves a new key behind.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
  RegDeleteValueA(k, name_.c_str());
  RegCloseKey(k);
}

// The values are all copied before the key is deleted. The key must have no subkeys, since
// RegDeleteKeyA refuses one that does.
ScopedRegKeyAbsent::ScopedRegKeyAbsent(const char *key) : key_(key) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    // Kept apart from the list of values, so that a key that held none is still created again.
    had_ = true;
    for (DWORD i = 0;; ++i) {
      // A value name has at most 16383 characters, so the longest fits with its zero.
      char name[16384];
      DWORD nameLen = sizeof name, type = 0, size = 0;
      if (RegEnumValueA(k, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
      Value v{std::string(name, nameLen), type, std::vector<BYTE>(size + 1)};
      // The first call replaced the buffer's size with the length of the name, so it must be set
      // again before the second.
      nameLen = sizeof name;
      if (RegEnumValueA(k, i, name, &nameLen, nullptr, &type, v.data.data(), &size) == ERROR_SUCCESS) {
        v.data.resize(size);
        values_.push_back(v);
      }
    }
    RegCloseKey(k);
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
  }
}

ScopedRegKeyAbsent::~ScopedRegKeyAbsent() {
  if (!had_) return;
  HKEY k;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (const Value &v : values_)
    RegSetValueExA(k, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
  RegCloseKey(k);
}

}  // namespace testenv
