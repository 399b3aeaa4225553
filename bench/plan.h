// The plan that gen_product.py writes: the queue work an install and an uninstall must do,
// one operation a line, fields separated by tabs.
//   D <folder>                   install: a queue folder the copies need (parents first)
//   C <source> <queued copy>     install: one file copied into a queue
//   X <queued copy>              uninstall: one queued copy deleted
//   x <path>                     uninstall: a deletion that finds nothing, but that the
//                                uninstall makes because it withdraws from every queue
//   R <folder>                   uninstall: the product folder removed when empty
// Lines starting with # are comments.
#pragma once

struct PlanStep {
  char op;
  const char *path;    // D, X, R: the path; C: the source
  const char *target;  // C: the queued copy; null otherwise
};

struct Plan {
  char *text;  // the whole file, its lines cut in place
  PlanStep *steps;
  int count;
};

// Reads and splits the plan; false (with a message on stderr) when it cannot.
bool loadPlan(const char *path, Plan *plan);
