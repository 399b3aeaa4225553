// The machine's own faults, for real: a small tmpfs mounted over a folder stands for a full
// disk, and remounted read-only for a CD. Mounting needs root (or the capability to mount);
// where it is refused the reason is handed back, so that a case can skip with it.
//
// The tests run under Wine, which starts Unix programs too but hands back no process to wait
// for: a shell script's end is seen by the status file that it writes last.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace install_e2e {

// The Linux path of a Windows path, by Wine's own mapping; empty outside Wine.
std::string unixPath(const std::string &windowsPath);

// Runs the shell script on the Linux side and waits (bounded) for it. Success when it ran and
// exited with 0; the failure's message holds its status and output.
::testing::AssertionResult runUnixShell(const std::string &script);

// Unmounts every tmpfs that an earlier test program left mounted below this prefix's
// temporary folder (it was killed before it could unmount).
void unmountLeftovers();

// A tmpfs of the given size mounted over an existing, empty folder, for the life of the
// object. Whatever is written into the folder goes with it.
class Tmpfs {
 public:
  Tmpfs(const std::string &folder, unsigned kilobytes);
  ~Tmpfs();
  Tmpfs(const Tmpfs &) = delete;
  Tmpfs &operator=(const Tmpfs &) = delete;

  bool mounted() const { return mounted_; }
  // Why the mount was refused.
  const std::string &refusal() const { return refusal_; }
  ::testing::AssertionResult remountReadOnly();

 private:
  std::string unixFolder_;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace install_e2e
