/*
 * Turns JSON text into a tree of Value in one recursive-descent pass, and looks members up in that
 * tree afterwards. parse sets a Parser over the text and calls value, which picks the kind by its
 * first character and calls itself for array items and object members. The methods share the
 * cursor i, which only moves forward, and error, which keeps the first failure. A false return
 * goes straight up through the callers, so *value may be partly filled by then. Text left after
 * the value, blanks aside, is a failure too.
 */
#include "tests/checker/json_reader.h"

namespace json {

namespace {

// A lookup that misses returns a reference to this, so it has to outlive the call. It has no
// members itself, so a chain such as doc["a"]["b"] gives null when "a" is absent.
const Value kNullValue;

struct Parser {
  const std::string &s;
  size_t i = 0;
  std::string error;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  // Returns false so a caller can report and leave in one statement. The first reason stays: a
  // later call on the way out does not replace it.
  bool fail(const std::string &why) {
    if (error.empty()) error = why + " at byte " + std::to_string(i);
    return false;
  }
  bool word(const char *w) {
    std::string want(w);
    if (s.compare(i, want.size(), want) != 0) return fail("expected " + want);
    i += want.size();
    return true;
  }
  // Appends code point c in one to four bytes. 0xE9 takes two: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
  // 0xA9.
  static void utf8(unsigned long c, std::string *out) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool hex4(unsigned long *c) {
    if (i + 4 > s.size()) return fail("short \\u escape");
    *c = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s[i++];
      int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                              : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (d < 0) return fail("bad \\u escape");
      *c = *c * 16 + static_cast<unsigned long>(d);
    }
    return true;
  }
  bool string(std::string *out) {
    if (i >= s.size() || s[i] != '"') return fail("expected a string");
    ++i;
    while (i < s.size() && s[i] != '"') {
      // Without the unsigned cast, a byte from 0x80 up could be negative and be taken for a
      // control character.
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x20) return fail("a control character unescaped in a string");
      if (c != '\\') {
        *out += s[i++];
        continue;
      }
      if (++i >= s.size()) return fail("escape at the end");
      char e = s[i++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          unsigned long code;
          if (!hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned long low;
            if (!word("\\u") || !hex4(&low) || low < 0xDC00 || low >= 0xE000) {
              return fail("a lone surrogate");
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return fail("a lone surrogate");
          }
          utf8(code, out);
          break;
        }
        default: return fail(std::string("unknown escape \\") + e);
      }
    }
    if (i >= s.size()) return fail("unended string");
    ++i;
    return true;
  }
  bool value(Value *v, int depth) {
    // The outermost value has depth 0, so a value inside 32 containers is still read and one
    // inside 33 is refused. This bounds the recursion.
    if (depth > 32) return fail("nested too deep");
    blanks();
    if (i >= s.size()) return fail("expected a value");
    char c = s[i];
    if (c == 'n') {
      v->type = Value::kNull;
      return word("null");
    }
    if (c == 't' || c == 'f') {
      v->type = Value::kBool;
      v->flag = c == 't';
      return word(c == 't' ? "true" : "false");
    }
    if (c == '"') {
      v->type = Value::kString;
      return string(&v->text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      v->type = Value::kNumber;
      bool negative = c == '-';
      if (negative) ++i;
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return fail("bad number");
      if (s[i] == '0' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
        return fail("a number with a leading zero");
      }
      long long n = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
      if (i < s.size() && (s[i] == '.' || s[i] == 'e' || s[i] == 'E')) {
        return fail("the check writes whole numbers only");
      }
      v->number = negative ? -n : n;
      return true;
    }
    if (c == '[') {
      v->type = Value::kArray;
      ++i;
      blanks();
      if (i < s.size() && s[i] == ']') {
        ++i;
        return true;
      }
      for (;;) {
        // A fresh item each round, so nothing of the previous one carries over. After a comma
        // another value is required: "[1,]" fails on the bracket.
        Value item;
        if (!value(&item, depth + 1)) return false;
        v->items.push_back(item);
        blanks();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        return word("]");
      }
    }
    if (c == '{') {
      v->type = Value::kObject;
      ++i;
      blanks();
      if (i < s.size() && s[i] == '}') {
        ++i;
        return true;
      }
      for (;;) {
        blanks();
        std::string name;
        if (!string(&name)) return false;
        if (v->has(name)) return fail("member " + name + " named twice");
        blanks();
        if (!word(":")) return false;
        Value member;
        if (!value(&member, depth + 1)) return false;
        v->members.emplace_back(name, member);
        blanks();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        return word("}");
      }
    }
    return fail(std::string("unexpected ") + c);
  }
};

}  // namespace

const Value &Value::operator[](const std::string &name) const {
  for (const auto &m : members) {
    if (m.first == name) return m.second;
  }
  return kNullValue;
}

bool Value::has(const std::string &name) const {
  for (const auto &m : members) {
    if (m.first == name) return true;
  }
  return false;
}

bool parse(const std::string &text, Value *value, std::string *error) {
  Parser p{text};
  *value = Value();
  bool ok = p.value(value, 0);
  p.blanks();
  if (ok && p.i != text.size()) ok = p.fail("text after the value");
  if (!ok) *error = p.error;
  return ok;
}

}  // namespace json
