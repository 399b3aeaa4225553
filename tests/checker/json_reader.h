// A JSON reader for the check's documents, strict where a program reading them would be: one
// value, members in their order, a member named twice is an error, strings in UTF-8.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace json {

struct Value {
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  bool flag = false;
  long long number = 0;
  std::string text;  // UTF-8
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  bool isNull() const { return type == kNull; }
  // The member of that name; a null value when there is none.
  const Value &operator[](const std::string &name) const;
  bool has(const std::string &name) const;
};

// False, with the reason in *error, when the text is not one JSON value.
bool parse(const std::string &text, Value *value, std::string *error);

}  // namespace json
