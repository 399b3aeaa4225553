#include "engine/charstep.h"

LPSTR WINAPI ansiCharNext(LPCSTR p) { return CharNextA(p); }

// CharNextA never moves past the terminator; a step that did not move (a broken lead byte
// right before the end) still has to move, or the scan would never end.
const char *nextCharacter(const char *p, CharStepFn step) {
  const char *next = step(p);
  return next > p ? next : p + 1;
}

bool separatorCharacter(const char *p, const char *next) {
  return next == p + 1 && (*p == '\\' || *p == '/');
}
