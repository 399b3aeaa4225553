#include "checker/queued.h"

#include <windows.h>

#include "checker/findings.h"
#include "checker/fsname.h"
#include "checker/output.h"
#include "checker/recorder.h"
#include "engine/config.h"
#include "engine/entry.h"
#include "engine/names.h"
#include "engine/queue.h"
#include "checker/textpool.h"
#include "engine/text.h"

namespace {

// A "Source" list of 16,383 characters holds at most 8,192 names; a product that hands over
// more files than this in one install is compared as far as the table goes, and told so.
const int kMaxQueued = 16384;
const size_t kPoolSize = 4u << 20;

struct Queued {
  const char *entry;
  const char *source;  // relative to the configuration file's folder, as handed over
  const char *shown;   // the queued name as the library forms it: folder and last element
  const char *key;     // the same, as the file system compares it
  int variant;
};

Queued g_queued[kMaxQueued];
int g_count;
bool g_full;
char g_poolBytes[kPoolSize];
TextPool g_pool = {g_poolBytes, kPoolSize, 0};
int g_variant;
char g_folder[kPathSize];  // the configuration file's folder, with its last "\"
size_t g_folderLength;

ListedNames g_listed;

const char *keep(const char *text) { return keepText(&g_pool, text); }

void reset() {
  g_count = 0;
  g_full = false;
  g_pool.used = 0;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }


bool sameText(const char *a, const char *b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

bool sameName(const char *a, const char *b) {
  char left[kPathSize];
  char right[kPathSize];
  return comparablePath(a, false, left, sizeof left) &&
         comparablePath(b, false, right, sizeof right) && sameText(left, right);
}

const char *relativeSource(const char *source) {
  for (size_t i = 0; i < g_folderLength; ++i) {
    if (upper(source[i]) != upper(g_folder[i])) return source;
  }
  return source + g_folderLength;
}

void rememberFolder(const char *iniPath) {
  g_folderLength = 0;
  if (!copyText(g_folder, sizeof g_folder, iniPath)) return;
  const char *last = lastNameElement(g_folder);
  g_folderLength = static_cast<size_t>(last - g_folder);
  g_folder[g_folderLength] = '\0';
}

void collect(const char *queue, const char *folder, const char *source) {
  if (g_count == kMaxQueued) {
    g_full = true;
    return;
  }
  // PALM files of one install all go to one queue (main memory or the chosen slot's) under
  // their last element; VFS files to the slot's queue, in the destination folder.
  bool vfs = folder != nullptr;
  char shown[2 * kPathSize];
  char named[2 * kPathSize + 8];
  char key[sizeof named];
  const char *name = lastNameElement(source);
  if (!formatText(shown, sizeof shown, vfs ? "%s\\%s" : "%s", vfs ? folder : name, name) ||
      !formatText(named, sizeof named, "%s\\%s", vfs ? "vfs" : "palm", shown) ||
      !comparablePath(named, false, key, sizeof key)) {
    return;
  }
  Queued q;
  q.entry = recordContext.entry;
  q.source = keep(relativeSource(source));
  q.shown = keep(shown);
  q.key = keep(key);
  q.variant = g_variant;
  if (!q.source || !q.shown || !q.key) {
    g_full = true;
    return;
  }
  g_queued[g_count++] = q;
}

// Hands every listed entry to the engine for an install of one resolution on card slot 1.
// The queues of the internal memory (main memory and its slot queue) map one to one onto
// those of a card slot, so names collide on one destination exactly when on the other.
void collectInstall(const char *iniPath, LONG resolution, int i) {
  recordContext.entry = g_listed.names[i];
  processEntry(1, iniPath, g_listed.names[i], kCheckerUserId, kCheckerSlots[0], resolution);
}

bool startCollecting(const char *iniPath) {
  if (!readListedNames(iniPath, &g_listed)) return false;
  readRequiredValue(kMainSection, "InstallPath", installPath, sizeof installPath, iniPath);
  rememberFolder(iniPath);
  reset();
  recordContext.mode = kRecordCollect;
  recordContext.collect = collect;
  return true;
}

void stopCollecting() {
  recordContext.mode = kRecordSilent;
  recordContext.collect = nullptr;
}

bool sameEntry(const char *a, const char *b) { return lstrcmpiA(a, b) == 0; }

// Told elsewhere: a name listed twice in one entry, an entry listed twice in "Files".
bool alreadyWarned(const Queued &a, const Queued &b) {
  return sameEntry(a.entry, b.entry) && sameName(a.source, b.source);
}

// The same two entries meeting on the same queued name in an earlier install variant.
bool reportedBefore(int earlier, int later) {
  const Queued &a = g_queued[earlier];
  const Queued &b = g_queued[later];
  for (int j = 0; j < g_count; ++j) {
    if (g_queued[j].variant >= b.variant) break;
    if (!sameText(g_queued[j].key, b.key) || !sameEntry(g_queued[j].entry, b.entry)) continue;
    for (int i = 0; i < j; ++i) {
      if (g_queued[i].variant == g_queued[j].variant && sameText(g_queued[i].key, a.key) &&
          sameEntry(g_queued[i].entry, a.entry)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void reportQueueCollisions(const char *iniPath) {
  if (!startCollecting(iniPath)) return;
  for (LONG resolution = 0; resolution <= 1; ++resolution) {
    g_variant = static_cast<int>(resolution);
    for (int i = 0; i < g_listed.count; ++i) collectInstall(iniPath, resolution, i);
  }
  stopCollecting();

  for (int later = 1; later < g_count; ++later) {
    const Queued &b = g_queued[later];
    for (int earlier = 0; earlier < later; ++earlier) {
      const Queued &a = g_queued[earlier];
      if (a.variant != b.variant || !sameText(a.key, b.key) || alreadyWarned(a, b)) continue;
      if (reportedBefore(earlier, later)) break;
      // Low resolution is what the options dialog asks for; a clash among Hi-res files only
      // meets an install it never asks for.
      if (b.variant == 0) {
        startError(b.entry, "Source", kLibAlreadyQueued);
      } else {
        startRefusal(b.entry, "Source", kLibAlreadyQueued);
      }
      writeQuoted(b.source);
      writeText(" is queued as ");
      writeQuoted(b.shown);
      writeText(", the same file as ");
      writeQuoted(a.source);
      writeText(" of ");
      writeText(a.entry);
      if (!sameText(a.shown, b.shown)) writeText(", as the file system compares names");
      writeText("; HotSync Manager refuses a file queued twice (-512): give one of them another "
                "name or folder");
      endLine();
      break;  // one warning for each file, at its first meeting
    }
  }
  if (g_full) {
    startWarning(kMainSection, "Files");
    writeText("more files than the checker compares, queued names compared for the first ");
    writeNumber(static_cast<unsigned>(g_count));
    writeText(" only; compare the queued names of the rest by hand");
    endLine();
  }
}

void listSourceFiles(const char *iniPath) {
  if (!startCollecting(iniPath)) return;
  // Entry by entry, each resolution's files in turn.
  for (int i = 0; i < g_listed.count; ++i) {
    for (LONG resolution = 0; resolution <= 1; ++resolution) {
      collectInstall(iniPath, resolution, i);
    }
  }
  stopCollecting();
  for (int i = 0; i < g_count; ++i) {
    bool listed = false;
    for (int j = 0; j < i && !listed; ++j) listed = sameName(g_queued[j].source, g_queued[i].source);
    if (listed) continue;
    startLine("file");
    writeText(g_queued[i].source);
    endLine();
  }
}
