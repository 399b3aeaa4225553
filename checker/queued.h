// The files an install hands to HotSync Manager, taken from the engine's own hand-overs: where
// each lands in the queues, and which files of the product folder an install reads.
#pragma once

#include "engine/names.h"

// Warns (-512) about two files of an install that land on one queued name. HotSync Manager
// keeps its queues as folders, and the file system tells names apart neither by letter case
// nor by "\" and "/", so such a second file is refused. For a configuration without errors.
void reportQueueCollisions(const char *iniPath);

// Writes every source file that some install reads (either resolution, both optional
// components), one a line, relative to the configuration file's folder, in plan order and
// each once. For a configuration without errors.
void listSourceFiles(const char *iniPath);

// A queued name as the file system compares it, in place: "\" and "/" both separate and a run
// of them acts as one, dots and spaces at the end of a name are dropped, letter case does not
// count. The text is stepped character by character with step: in a double-byte code page a
// character's second byte may be 0x5C, the backslash byte, and is no separator.
void normalizeQueuedNameWith(char *text, CharStepFn step);
