#include "bench/plan.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

bool loadPlan(const char *path, Plan *plan) {
  plan->text = nullptr;
  plan->steps = nullptr;
  plan->count = 0;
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
      char *tab = line;
      while (*tab && *tab != '\t') ++tab;
      if (tab[0] != '\t' || tab[1] == '\0' || (line[0] != 'D' && line[0] != 'C' &&
                                               line[0] != 'X' && line[0] != 'x' && line[0] != 'R')) {
        fprintf(stderr, "bad plan line: %s\n", line);
        return false;
      }
      PlanStep *s = &steps[count++];
      s->op = line[0];
      s->path = tab + 1;
      if (s->op == 'C') {
        char *second = tab + 1;
        while (*second && *second != '\t') ++second;
        if (*second != '\t') {
          fprintf(stderr, "copy without a target: %s\n", line);
          return false;
        }
        *second = '\0';
        s->target = second + 1;
      }
    }
    line = next;
  }
  plan->text = text;
  plan->steps = steps;
  plan->count = count;
  return true;
}
