#include "engine/charstep.h"

// What CharNextA does, on Windows as in Wine, written with kernel32's IsDBCSLeadByte: the
// stand-in libraries step with it too, and they import nothing from user32.
LPSTR WINAPI ansiCharNext(LPCSTR p) {
  if (!*p) return const_cast<LPSTR>(p);
  if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) return const_cast<LPSTR>(p + 2);
  return const_cast<LPSTR>(p + 1);
}

// CharNextA never moves past the terminator; a step that did not move (a broken lead byte
// right before the end) still has to move, or the scan would never end.
const char *nextCharacter(const char *p, CharStepFn step) {
  const char *next = step(p);
  return next > p ? next : p + 1;
}

bool separatorCharacter(const char *p, const char *next) {
  return next == p + 1 && (*p == '\\' || *p == '/');
}
