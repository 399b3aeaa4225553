// HotSync Manager as the project's stand-in libraries answer, modelled in process and put
// behind the binding table: the same rules (standins/rules.h) decide every queue operation's
// result, but nothing is written. Files "queued" go into a model of the queues, which is
// consulted together with what the user's folder already holds, so that a second file on a
// taken name (-512) or a file in the way of a folder (-504) is answered as the stand-ins would.
#pragma once

#include <windows.h>

// The one HotSync user the model knows.
struct ModelUser {
  const char *name;
  DWORD id;
  const DWORD *slots;  // the user's SlotList entries (the first three name the slot queues)
  int slotEntries;
  const char *folder;  // what #300 answers: the user folder, below which the queues lie
};

// Puts the model behind the binding table, with empty model queues. The texts of user must
// outlive the model's use.
void useModelHotSync(const ModelUser &user);
// Empties the model queues: the next install starts from what the user's folder holds.
void resetModelQueues();

// Source paths handed over below shownFolder are read below realFolder instead: the engine
// runs on a configuration path in a made-up folder, whose paths are judged for their length,
// while the product's files lie in its real folder. Null texts (the default): read as handed
// over. The texts must outlive the model's use.
void modelReadSourcesFrom(const char *shownFolder, const char *realFolder);

// Where a source path handed over is read, as modelReadSourcesFrom maps it, into path (of
// kPathSize); false when that would not fit.
bool modelSourceOnDisk(const char *source, char *path);

// The first copy since the last reset that the library refused because its folder or its
// path would pass 259 characters, as the whole path would have been; empty when none was.
const char *modelTooLongCopy();

// The copies queued since the last reset, in the order queued.
struct ModelCopy {
  const char *source;  // the full source path handed over, as it was read
  const char *target;  // where the copy lies, relative to the user folder, as the file system
                       // stores the name the library forms
};
int modelCopyCount();
const ModelCopy &modelCopy(int index);
// Every copy answered as queued since the last reset, kept or not, and the bytes of their
// sources: what the install hands over, also beyond what the model keeps.
int modelQueuedCount();
unsigned long long modelQueuedBytes();
// False when more files were queued than the model keeps (each still answered as queued): a
// file beyond them that lands on the name of an earlier one is answered 0, not -512.
bool modelCopiesComplete();
// For tests: the model's text pool holds at most bytes (never more than its own block), so
// that a few files fill it. Taken at the next reset.
void setModelTextCapacity(size_t bytes);
