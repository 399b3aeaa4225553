/*
 * Reduces the fake's call log to a short list of the files handed over. Each line is recognised by
 * its first 13 characters, the call's name, and its quoted arguments are then picked out by
 * position.
 */
#include "tests/engine/engine_fixture.h"

namespace enginetest {

namespace {

// The quoted texts of a log line, in order.
std::vector<std::string> quoted(const std::string &line) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t open = line.find('"', pos);
    if (open == std::string::npos) break;
    size_t close = line.find('"', open + 1);
    out.push_back(line.substr(open + 1, close - open - 1));
    pos = close + 1;
  }
  return out;
}

std::string relative(const std::string &path, const std::string &folder) {
  std::string prefix = folder + "\\";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

}  // namespace

std::vector<std::string> handedOver(const std::string &configFolder) {
  std::vector<std::string> out;
  for (const std::string &line : fake::state().log) {
    std::vector<std::string> texts = quoted(line);
    if (line.compare(0, 13, "InstAide #118") == 0) {
      // The user ID and slot are logged as bare numbers, so the source is the first quoted text.
      // #103 and #106 log a quoted user name first, which puts their file second.
      out.push_back("118 " + relative(texts.at(0), configFolder));
    } else if (line.compare(0, 13, "InstAide #103") == 0) {
      out.push_back("103 " + relative(texts.at(1), configFolder));
    } else if (line.compare(0, 13, "InstAide #123") == 0) {
      out.push_back("123 " + relative(texts.at(0), configFolder) + " -> " + texts.at(1));
    } else if (line.compare(0, 13, "InstAide #106") == 0) {
      out.push_back("106 " + texts.at(1));
    }
  }
  return out;
}

}  // namespace enginetest
