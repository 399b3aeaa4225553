#include "engine/tidy.h"

#include "engine/names.h"
#include "engine/queue.h"
#include "engine/text.h"

namespace {

char g_folders[kTidyFolderLimit][260];
int g_folderCount;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The first depth components of folder, joined by single backslashes.
bool leadingComponents(char *out, size_t size, const char *folder, int depth) {
  out[0] = '\0';
  const char *p = folder;
  for (int taken = 0; taken < depth; ++taken) {
    while (isSeparator(*p)) ++p;
    if (!*p) break;
    const char *start = p;
    while (*p && !isSeparator(*p)) p = nextCharacter(p, ansiCharNext);
    char component[260];
    size_t n = static_cast<size_t>(p - start);
    if (n >= sizeof component) return false;
    for (size_t i = 0; i < n; ++i) component[i] = start[i];
    component[n] = '\0';
    if (taken > 0 && !appendText(out, size, "\\")) return false;
    if (!appendText(out, size, component)) return false;
  }
  return true;
}

// A path that would not fit is passed over, as a removal that fails is.
void removeFolder(const char *userFolder, const char *slotQueue, const char *inside) {
  char path[260];
  if (!formatText(path, sizeof path, "%s\\%s\\%s", userFolder, slotQueue, inside)) return;
  RemoveDirectoryA(path);
}

}  // namespace

void forgetVfsFolders() { g_folderCount = 0; }

int notedVfsFolderCount() { return g_folderCount; }

void noteVfsFolder(const char *folder) {
  if (lstrcmpA(folder, "\\") == 0 || nameDepth(folder) == 0) return;
  for (int i = 0; i < g_folderCount; ++i) {
    if (lstrcmpiA(g_folders[i], folder) == 0) return;
  }
  if (g_folderCount == kTidyFolderLimit) return;
  if (!copyText(g_folders[g_folderCount], sizeof g_folders[0], folder)) return;
  ++g_folderCount;
}

void removeQueueFolders(DWORD userId, const char *folder) {
  char productFolder[260];
  if (!formDestinationFolder(productFolder, folder)) return;
  char userFolder[260];
  if (readUserFolder(userId, userFolder) != kUserFolderHad) return;

  int deepest = 0;
  for (int i = 0; i < g_folderCount; ++i) {
    int depth = nameDepth(g_folders[i]);
    if (depth > deepest) deepest = depth;
  }
  for (int q = 0; q < kSlotQueueFolderCount; ++q) {
    // Level by level from the deepest, so that every folder is tried after all that lay in it.
    for (int depth = deepest; depth > 0; --depth) {
      for (int i = 0; i < g_folderCount; ++i) {
        if (nameDepth(g_folders[i]) < depth) continue;
        char sub[260];
        char inside[260];
        if (!leadingComponents(sub, sizeof sub, g_folders[i], depth)) continue;
        if (!formatText(inside, sizeof inside, "%s\\%s", installPath, sub)) continue;
        removeFolder(userFolder, slotQueueFolders[q], inside);
      }
    }
    // The folders above the product folder stay: nothing tells whether the install made
    // them, and another product may keep its files in them.
    removeFolder(userFolder, slotQueueFolders[q], productFolder);
  }
}
