// Shared pieces of the engine tests: a configuration file in a temporary folder, and the
// files that the fake saw handed over.
#pragma once

#include <string>
#include <vector>

#include "tests/engine/fake_hotsync.h"
#include "tests/support/testenv.h"

namespace enginetest {

// A product folder with its configuration file Setup.ini.
struct Product {
  testenv::TempDir dir{"product"};
  std::string ini = dir / "Setup.ini";
  void write(const std::string &content) { testenv::writeFile(ini, content); }
};

// One line per file handed to a queue operation, the configuration folder left out:
// "118 Lo-res\a.bin", "103 a.bin" (main memory), "123 Levels\a.bin -> Quembos\Levels",
// "106 a.bin" (a PALM withdrawal; its sixteen #119 calls are not listed).
std::vector<std::string> handedOver(const std::string &configFolder);

}  // namespace enginetest
