/*
 * Copies a path name by name into the caller's buffer, trimming each name where it ends, and for
 * comparisons upper-cases the result in place. The short forms walk it with ansiCharNext, the With
 * forms with the step they are given. An overflow only clears a flag during the copy and becomes
 * false at the end.
 */
#include "checker/fsname.h"

#include <windows.h>

namespace {

struct Out {
  char *text;
  size_t size;
  size_t length;
  bool fits;
  void put(char c) {
    // One byte is held back for the terminator: a size of 4 takes three characters.
    if (length + 1 >= size) {
      fits = false;
      return;
    }
    text[length++] = c;
  }
};

bool blankOrDot(char c) { return c == '.' || c == ' '; }

}  // namespace

bool storedPathWith(const char *path, bool lastIsFolder, CharStepFn step, char *out, size_t size) {
  if (size == 0) return false;
  Out o = {out, size, 0, true};
  const char *p = path;
  while (*p) {
    const char *next = nextCharacter(p, step);
    if (!separatorCharacter(p, next)) break;
    o.put('\\');
    p = next;
  }
  // The leading separators end here. The cut after the loop must not eat them, so "\" stays "\".
  const size_t front = o.length;
  size_t name = o.length;  // where the name being copied starts in out
  while (o.fits) {
    const char *next = *p ? nextCharacter(p, step) : p;
    bool end = !*p;
    if (!end && !separatorCharacter(p, next)) {
      while (p < next) o.put(*p++);
      continue;
    }
    // The name ends here: a folder when a separator follows it or the caller says so.
    if (end && !lastIsFolder) {
      while (o.length > name && blankOrDot(out[o.length - 1])) --o.length;
    } else if (o.length > name && out[o.length - 1] == '.' &&
               (o.length - name == 1 || out[o.length - 2] != '.')) {
      --o.length;
    }
    if (end) break;
    // An empty name means a further separator of a run, so "a\\b" gets one backslash, not two.
    if (o.length > name) {
      o.put('\\');
      name = o.length;
    }
    p = next;
  }
  // A separator at the end, after a folder.
  if (o.length > front && o.length == name) --o.length;
  if (!o.fits) {
    out[0] = '\0';
    return false;
  }
  out[o.length] = '\0';
  return true;
}

bool storedPath(const char *path, bool lastIsFolder, char *out, size_t size) {
  return storedPathWith(path, lastIsFolder, ansiCharNext, out, size);
}

bool comparablePathWith(const char *path, bool lastIsFolder, CharStepFn step, char *out,
                        size_t size) {
  if (!storedPathWith(path, lastIsFolder, step, out, size)) return false;
  // next is found before the bytes change, and a double-byte character goes to CharUpperBuffA
  // whole.
  for (char *p = out; *p;) {
    char *next = const_cast<char *>(nextCharacter(p, step));
    CharUpperBuffA(p, static_cast<DWORD>(next - p));
    p = next;
  }
  return true;
}

bool comparablePath(const char *path, bool lastIsFolder, char *out, size_t size) {
  return comparablePathWith(path, lastIsFolder, ansiCharNext, out, size);
}
