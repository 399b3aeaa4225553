// Included once by a GoogleTest program that drives windows: for the whole program, windows of
// the programs it starts, and its own, close at once (see uidriver::UnmanagedWindows).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/uidriver/uidriver.h"

namespace uidriver {

class UnmanagedWindowsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { unmanaged_.reset(new UnmanagedWindows); }
  void TearDown() override { unmanaged_.reset(); }

 private:
  std::unique_ptr<UnmanagedWindows> unmanaged_;
};

inline ::testing::Environment *const unmanagedWindowsEnvironment =
    ::testing::AddGlobalTestEnvironment(new UnmanagedWindowsEnvironment);

}  // namespace uidriver
