/*
 * Empties both names by putting a terminator in their first byte.
 */
#include "engine/rerun.h"

#include "engine/queue.h"
#include "engine/result_codes.h"

void forgetLastRunNames() {
  lastSourcePath[0] = '\0';
  problemName[0] = '\0';
}
