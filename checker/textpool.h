// Texts the checker keeps for a whole check, in one fixed block each table owns: a block that
// is full refuses the text, and the caller tells the author that its table stopped there,
// rather than growing without bound on a hostile Setup.ini.
#pragma once

#include <stddef.h>

struct TextPool {
  char *bytes;
  size_t size;
  size_t used;
};

// A copy of text, terminator included, or nullptr when it does not fit.
const char *keepText(TextPool *pool, const char *text);
