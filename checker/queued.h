// The files an install hands to HotSync Manager, taken from the engine's own hand-overs: where
// each lands in the queues, and which files of the product folder an install reads.
#pragma once

#include "engine/names.h"

// Tells (-512) of two files of an install that land on one queued name: an error when a
// low-resolution install meets them, a warning when only a high-resolution one would.
// HotSync Manager keeps its queues as folders, and the file system tells names apart neither
// by letter case nor by "\" and "/" (checker/fsname.h), so such a second file is refused. For
// a configuration without errors.
void reportQueueCollisions(const char *iniPath);

// Writes every source file that some install reads (either resolution, both optional
// components), one a line, relative to the configuration file's folder, in plan order and
// each once. For a configuration without errors.
void listSourceFiles(const char *iniPath);
