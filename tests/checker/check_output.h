// The checker run in process, its report caught from standard output.
#pragma once

#include <string>

// Everything checkProduct writes for the configuration file, checked with a working folder of
// its own; code receives its exit code.
std::string checkOutput(const std::string &ini, bool strict, int *code);
