// Start-up rules that need no running program: the version rule.
#include <gtest/gtest.h>

#include "startup/startup.h"

TEST(VersionRule, FivePointTwoOrLater) {
  struct Case {
    DWORD major, minor;
    bool passes;
  } cases[] = {
      {5, 2, true},  {5, 10, true}, {6, 0, true},  {4, 9, false}, {5, 1, false},
      {0, 0, false}, {5, 0xFFFFFFFFu, true}, {0xFFFFFFFFu, 0, true}, {4, 0xFFFFFFFFu, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.passes, versionPasses(c.major, c.minor)) << c.major << "." << c.minor;
}
