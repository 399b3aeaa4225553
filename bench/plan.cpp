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
      // Up to five fields: the operation, then its tab-separated values.
      char *fields[5] = {};
      int n = 0;
      for (char *p = line; n < 5;) {
        fields[n++] = p;
        while (*p && *p != '\t') ++p;
        if (!*p) break;
        *p++ = '\0';
      }
      char op = fields[0][0];
      int wanted = op == 'C' ? 3 : (op == 'I' || op == 'U') ? 5 : 2;
      bool known = fields[0][1] == '\0' && op && strchr("FIUDCXxR", op);
      bool extra = n == 5 && strchr(fields[4], '\t');
      if (!known || extra || n != wanted || !fields[1][0]) {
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
        s->size = n > 4 ? strtoul(fields[4], nullptr, 10) : 0;
        if ((op == 'I' || op == 'U') && s->size == 0) {
          fprintf(stderr, "a read without a buffer size: %s\n", s->path);
          return false;
        }
      }
    }
    line = next;
  }
  plan->text = text;
  plan->steps = steps;
  plan->count = count;
  return true;
}
