/*
 * Turns the plan's text into an array of steps, and steps into calls or back into text. loadPlan
 * reads the file whole and cuts it in place, so a step's strings point into that one buffer, which
 * has to live as long as the steps and the calls made from them. planCall checks an i or u step
 * against a table of call shapes while it fills a PlanCall. planStepText goes the other way and
 * joins a step's fields with tabs again.
 */
#include "bench/plan.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

bool loadPlan(const char *path, Plan *plan) {
  plan->text = nullptr;
  plan->steps = nullptr;
  plan->count = 0;
  plan->configPath = nullptr;
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "cannot open the plan %s\n", path);
    return false;
  }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *text = (char *)malloc(size + 1);
  if (!text || fread(text, 1, size, f) != (size_t)size) {
    fclose(f);
    fprintf(stderr, "cannot read the plan %s\n", path);
    return false;
  }
  fclose(f);
  text[size] = '\0';
  int lines = 1;
  // One more than the newlines is an upper bound on the steps: two lines that both end in a
  // newline give 3. Comments, blank lines and the F line leave entries unused.
  for (long i = 0; i < size; ++i) lines += text[i] == '\n';
  PlanStep *steps = (PlanStep *)calloc(lines, sizeof(PlanStep));
  int count = 0;
  char *line = text;
  while (*line) {
    char *end = line;
    while (*end && *end != '\n') ++end;
    char *next = *end ? end + 1 : end;
    *end = '\0';
    if (end > line && end[-1] == '\r') end[-1] = '\0';
    if (*line && *line != '#') {
      // The operation, then its tab-separated values.
      const int kMaxFields = kPlanMaxArgs + 2;
      // Room for the operation, the path or call name and six arguments, 8 in all. A ninth field
      // sets extra, and the line is refused rather than cut.
      char *fields[kMaxFields] = {};
      int n = 0;
      bool extra = false;
      for (char *p = line;;) {
        if (n == kMaxFields) {
          extra = true;
          break;
        }
        // Two tabs in a row give an empty field, which is how an empty default keeps its place.
        fields[n++] = p;
        while (*p && *p != '\t') ++p;
        if (!*p) break;
        *p++ = '\0';
      }
      char op = fields[0][0];
      bool call = op == 'i' || op == 'u';
      int wanted = op == 'C' ? 3 : (op == 'I' || op == 'U') ? 5 : 2;
      // A line that begins with a tab has an empty operation. The test of op is needed because
      // strchr also finds the terminating zero of its list.
      bool known = fields[0][1] == '\0' && op && strchr("FIUDCXxRiuE", op);
      bool fits = call ? n >= 3 : n == wanted;
      if (!known || extra || !fits || !fields[1][0]) {
        fprintf(stderr, "bad plan line: %s\n", line);
        return false;
      }
      if (op == 'F') {
        plan->configPath = fields[1];
      } else {
        PlanStep *s = &steps[count++];
        s->op = op;
        s->path = fields[1];
        s->target = n > 2 ? fields[2] : nullptr;
        s->defaultText = n > 3 ? fields[3] : nullptr;
        s->size = n > 4 && !call ? strtoul(fields[4], nullptr, 10) : 0;
        if (call) {
          s->target = s->defaultText = nullptr;
          s->argCount = n - 2;
          for (int k = 0; k < s->argCount; ++k) s->args[k] = fields[k + 2];
        }
        if ((op == 'I' || op == 'U') && s->size == 0) {
          fprintf(stderr, "a read without a buffer size: %s\n", s->path);
          return false;
        }
      }
    }
    line = next;
  }
  // Set only once every line has passed: after a failure text and steps are still null and count
  // is 0.
  plan->text = text;
  plan->steps = steps;
  plan->count = count;
  return true;
}

namespace {

struct CallShape {
  const char *name;
  PlanCallKind kind;
  const char *args;  // n a number, t a text, in argument order
  int output;        // the number that is an output's size (-1: none)
};

// output counts among the numbers, not among all arguments: in the "tn" of IA300 the size is the
// second argument but number 0. A shape can hold at most three n and two t, the room in PlanCall.
const CallShape kShapes[] = {
    {"UD151", kCallUserDataSlotList, "nn", 1},    {"UD103", kCallUserDataUserName, "nn", 1},
    {"IA300", kCallInstAideUserFolder, "tn", 0},  {"IA103", kCallInstAideQueueMain, "tt", -1},
    {"IA118", kCallInstAideQueueSlot, "nnt", -1}, {"IA123", kCallInstAideQueueVfs, "nnttn", -1},
    {"IA119", kCallInstAideWithdrawSlot, "nnt", -1}, {"IA106", kCallInstAideWithdrawMain, "tt", -1},
};

bool parseNumber(const char *text, DWORD *out) {
  if (!*text) return false;
  unsigned long long value = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (unsigned)(*p - '0');
    // Testing after each digit keeps value far from the 64-bit limit, however long the text is.
    // 4294967295 passes, 4294967296 fails and leaves out untouched.
    if (value > 0xFFFFFFFFull) return false;
  }
  *out = (DWORD)value;
  return true;
}

}  // namespace

bool planCall(const PlanStep &step, PlanCall *call) {
  if (step.op != 'i' && step.op != 'u') return false;
  for (const CallShape &shape : kShapes) {
    if (strcmp(shape.name, step.path) != 0) continue;
    int wanted = (int)strlen(shape.args);
    if (step.argCount != wanted) {
      fprintf(stderr, "%s takes %d arguments, the plan gives %d\n", step.path, wanted,
              step.argCount);
      return false;
    }
    // Numbers and texts are indexed separately: "nnttn" with 7, 2, a, b, 1 gives the numbers 7, 2,
    // 1 and the texts a, b.
    int numbers = 0, texts = 0;
    for (int k = 0; k < wanted; ++k) {
      if (shape.args[k] == 't') {
        call->text[texts++] = step.args[k];
      } else if (!parseNumber(step.args[k], &call->number[numbers++])) {
        fprintf(stderr, "%s: not a number: %s\n", step.path, step.args[k]);
        return false;
      }
    }
    call->kind = shape.kind;
    DWORD limit = shape.kind == kCallUserDataSlotList ? kPlanMaxSlotList : kPlanMaxTextOutput;
    if (shape.output >= 0 && call->number[shape.output] > limit) {
      fprintf(stderr, "%s: an output of %lu, more than %lu\n", step.path,
              (unsigned long)call->number[shape.output], (unsigned long)limit);
      return false;
    }
    return true;
  }
  fprintf(stderr, "a call the plan cannot make: %s\n", step.path);
  return false;
}

bool planStepText(const PlanStep &step, char *out, size_t size) {
  int n;
  if (step.op == 'I' || step.op == 'U') {
    n = snprintf(out, size, "%s\t%s\t%s\t%lu", step.path, step.target, step.defaultText,
                 (unsigned long)step.size);
  } else if (step.op == 'C') {
    n = snprintf(out, size, "%s\t%s", step.path, step.target);
  } else {
    n = snprintf(out, size, "%s", step.path);
    // argCount is 0 for steps other than i and u, so their text ends after the path. snprintf
    // returns the length it needed, so the test of n stops the loop before out + n leaves the
    // buffer.
    for (int k = 0; k < step.argCount && n >= 0 && (size_t)n < size; ++k) {
      int more = snprintf(out + n, size - n, "\t%s", step.args[k]);
      n = more < 0 ? more : n + more;
    }
  }
  return n >= 0 && (size_t)n < size;
}
