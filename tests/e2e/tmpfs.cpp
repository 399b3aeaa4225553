/*
 * Runs Linux shell scripts from a program under Wine and builds tmpfs mounts on top of them. Paths
 * are translated by functions that Wine exports from kernel32; a script is then written to a
 * temporary folder, started through /bin/sh and watched until its status file appears. Tmpfs
 * mounts in its constructor and unmounts in its destructor, and a read-only remount needs that
 * mount to have succeeded. Where Wine's exports are absent the translations come back empty and no
 * script is started.
 */
#include "tests/e2e/tmpfs.h"

#include <windows.h>

#include "tests/support/testenv.h"

namespace install_e2e {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

namespace {

const DWORD kShellWaitMs = 15000;

// Wine's own exports of kernel32 for its path mapping.
typedef char *(__cdecl *UnixFileNameFn)(const WCHAR *);
typedef WCHAR *(__cdecl *DosFileNameFn)(const char *);

FARPROC wineExport(const char *name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return kernel ? GetProcAddress(kernel, name) : nullptr;
}

// The wide name lies on the process heap and is freed here once converted. A result longer than
// the MAX_PATH buffer makes the conversion return 0, so it comes back empty, just like a path with
// no mapping.
std::string dosPath(const char *unixName) {
  DosFileNameFn toDos = reinterpret_cast<DosFileNameFn>(wineExport("wine_get_dos_file_name"));
  if (!toDos) return std::string();
  WCHAR *wide = toDos(unixName);
  if (!wide) return std::string();
  char narrow[MAX_PATH];
  int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, wide);
  return n > 0 ? std::string(narrow) : std::string();
}

// A text as one shell word.
std::string shellWord(const std::string &text) {
  // Single quotes keep everything literal except a single quote, so each one closes the word, adds
  // an escaped quote and reopens it: a'b becomes 'a'\''b'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The test kit (run-tests.cmd) runs the programs as on a Windows machine, with no way to the
// Linux host even under Wine: no mount is tried there.
bool inTestKit() {
  // A value too long for the buffer still counts as set, because the call then returns the size it
  // needs. An empty value returns 0 and counts as unset.
  char value[8];
  return GetEnvironmentVariableA("QUEMBOS_TEST_KIT", value, sizeof value) > 0;
}

}  // namespace

std::string unixPath(const std::string &windowsPath) {
  UnixFileNameFn toUnix = reinterpret_cast<UnixFileNameFn>(wineExport("wine_get_unix_file_name"));
  if (!toUnix) return std::string();
  WCHAR wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH))
    return std::string();
  char *name = toUnix(wide);
  if (!name) return std::string();
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

AssertionResult runUnixShell(const std::string &script) {
  static const std::string shell = dosPath("/bin/sh");
  if (shell.empty()) return AssertionFailure() << "no /bin/sh to be had (not under Wine?)";
  testenv::TempDir work("sh");
  std::string dir = unixPath(work.path());
  if (dir.empty()) return AssertionFailure() << "no Linux path for " << work.path();
  // The parentheses run the script in a subshell, so an exit inside it still lets the status be
  // written. The status goes to status.part first and is then renamed: the loop below polls for
  // the name status and must not find it half written.
  testenv::writeFile(work / "run.sh",
                     "(\n" + script + "\n) >" + shellWord(dir + "/out") + " 2>&1\n" +
                         "echo $? >" + shellWord(dir + "/status.part") + "\n" +
                         "mv " + shellWord(dir + "/status.part") + " " +
                         shellWord(dir + "/status") + "\n");
  std::string command = "sh \"" + dir + "/run.sh\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(shell.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return AssertionFailure() << "cannot start " << shell << ", error " << GetLastError();
  if (info.hThread) CloseHandle(info.hThread);
  if (info.hProcess) CloseHandle(info.hProcess);
  DWORD start = GetTickCount();
  while (!testenv::fileExists(work / "status")) {
    // The unsigned difference stays right when the tick count wraps round to 0.
    if (GetTickCount() - start >= kShellWaitMs)
      return AssertionFailure() << "the shell did not finish within " << kShellWaitMs << " ms: "
                                << script;
    Sleep(10);
  }
  std::string status = trimmed(testenv::readFile(work / "status"));
  if (status == "0") return AssertionSuccess();
  return AssertionFailure() << "exit status " << status << ": "
                            << trimmed(testenv::readFile(work / "out"));
}

void unmountLeftovers() {
  if (inTestKit()) return;
  char temp[MAX_PATH];
  if (!GetTempPathA(MAX_PATH, temp)) return;
  std::string root = unixPath(temp);
  if (root.empty()) return;
  // Deepest first; /proc/mounts writes a blank in a path as \040.
  runUnixShell("root=$(realpath " + shellWord(root) + ")/quembos-\n"
               "awk -v root=\"$root\" '$3 == \"tmpfs\" && index($2, root) == 1 { print $2 }' "
               "/proc/mounts | sort -r | while read -r m; do\n"
               "  m=$(printf '%b' \"$m\"); umount \"$m\" || umount -l \"$m\"\n"
               "done");
}

Tmpfs::Tmpfs(const std::string &folder, unsigned kilobytes) {
  if (inTestKit()) {
    refusal_ = "the test kit runs without the Linux host, which mounts it";
    return;
  }
  unixFolder_ = unixPath(folder);
  if (unixFolder_.empty()) {
    refusal_ = "no Linux path for " + folder + " (not under Wine?)";
    return;
  }
  AssertionResult done = runUnixShell("mount -t tmpfs -o size=" + std::to_string(kilobytes) +
                                      "k tmpfs " + shellWord(unixFolder_));
  // Set only by a mount that worked, so the destructor leaves a refused folder alone.
  mounted_ = done;
  if (!done) refusal_ = done.message();
}

Tmpfs::~Tmpfs() {
  // Lazily when something still holds it open: the mount must not outlive the case.
  if (mounted_)
    runUnixShell("umount " + shellWord(unixFolder_) + " || umount -l " + shellWord(unixFolder_));
}

AssertionResult Tmpfs::remountReadOnly() {
  if (!mounted_) return AssertionFailure() << "not mounted: " << refusal_;
  return runUnixShell("mount -o remount,ro " + shellWord(unixFolder_));
}

}  // namespace install_e2e
