#include "engine/result_codes.h"

#include "engine/charstep.h"

char problemName[260];

void setProblemName(const char *value) {
  const size_t kKept = sizeof problemName - 5;  // 255 characters, "..." and the terminator
  size_t n = 0;
  while (value[n] && n < sizeof problemName) ++n;
  if (n < sizeof problemName) {
    for (size_t i = 0; i <= n; ++i) problemName[i] = value[i];
    return;
  }
  // Cut at a character boundary, so that a double-byte character is never split.
  size_t cut = 0;
  for (const char *p = value; *p;) {
    const char *next = nextCharacter(p, ansiCharNext);
    if (static_cast<size_t>(next - value) > kKept) break;
    cut = static_cast<size_t>(next - value);
    p = next;
  }
  for (size_t i = 0; i < cut; ++i) problemName[i] = value[i];
  problemName[cut] = problemName[cut + 1] = problemName[cut + 2] = '.';
  problemName[cut + 3] = '\0';
}
