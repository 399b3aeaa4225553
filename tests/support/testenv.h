// Helpers for tests that run under Wine: folders, files and registry values.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testenv {

// The folder that holds the test programs, Setup.exe and the stand-in DLLs.
std::string binDir();
// The sample product that the cases copy and install: the build puts it beside the test
// programs (folder "sample"), and so does the test kit, so a program needs no path of the
// build machine to find it.
std::string sampleDir();

// A fresh, empty folder that is removed with everything in it when the object goes.
class TempDir {
 public:
  // Where a folder is made: in the temporary folder, or at the root of its drive, for a case
  // whose paths must be short wherever the temporary folder lies (the kit may be unpacked
  // deep).
  enum Place { kInTemp, kAtDriveRoot };
  explicit TempDir(const char *tag = "t", Place place = kInTemp);
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &relative) const;

 private:
  std::string path_;
};

// Writes the file, creating its folders.
void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
bool fileExists(const std::string &path);
bool dirExists(const std::string &path);
void makeDirs(const std::string &path);
void removeTree(const std::string &path);
bool copyFileTo(const std::string &from, const std::string &to);
// Every file and folder below root, as relative paths with "\", folders ending in "\", sorted.
std::vector<std::string> listTree(const std::string &root);

// The ANSI code page that the cases needing code page 932 run under: the one run_japanese.sh
// made its prefix for (QUEMBOS_EXPECT_ACP), which the system must then have, since anything
// else is a broken set-up; run any other way, 932 on a Windows whose code page it is. 0, and
// the reason in skip, where the cases do not run.
UINT japaneseCodePage(std::string *skip);

// The DLLs a PE file imports (lower case), read from the file itself.
std::vector<std::string> importedDlls(const std::string &path);

// Sets a registry value under HKEY_CURRENT_USER for the life of the object, then puts back
// what was there before (or removes it).
class ScopedRegValue {
 public:
  ScopedRegValue(const char *key, const char *name);
  ~ScopedRegValue();
  ScopedRegValue(const ScopedRegValue &) = delete;
  ScopedRegValue &operator=(const ScopedRegValue &) = delete;
  void setString(const std::string &value, DWORD type = REG_SZ);
  void setRaw(DWORD type, const void *data, DWORD size);
  void remove();

 private:
  std::string key_, name_;
  bool had_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> old_;
};

// Removes a whole key below HKEY_CURRENT_USER for the life of the object, restoring the values
// it held directly (enough for the two HotSync keys).
class ScopedRegKeyAbsent {
 public:
  explicit ScopedRegKeyAbsent(const char *key);
  ~ScopedRegKeyAbsent();

 private:
  std::string key_;
  struct Value {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<Value> values_;
  bool had_ = false;
};

extern const char kCoreKey[];         // HotSync Manager's Core key
extern const char kPreferencesKey[];  // HotSync Manager's Preferences key

}  // namespace testenv
