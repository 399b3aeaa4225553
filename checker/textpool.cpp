/*
 * Copies texts back to back into a caller's block; nothing moves, so earlier pointers stay valid.
 */
#include "checker/textpool.h"

#include <windows.h>

#include "engine/text.h"

const char *keepText(TextPool *pool, const char *text) {
  size_t n = textLength(text) + 1;
  if (n > pool->size - pool->used) return nullptr;
  char *kept = pool->bytes + pool->used;
  CopyMemory(kept, text, n);
  pool->used += n;
  return kept;
}
