// Tidying the queue folders at the end of a complete uninstall.
#pragma once

#include <windows.h>

// The sub-folders of the product's VFS entries, noted while an uninstall walks its entries so
// that they can be removed at the end. The table holds a bounded number of distinct folders;
// one noted beyond that is simply not tidied, which leaves an empty folder behind and nothing
// worse.
const int kTidyFolderLimit = 64;
void forgetVfsFolders();
// Notes an entry's folder; "\" (the product folder itself) and repeats are left out.
void noteVfsFolder(const char *folder);
int notedVfsFolderCount();

// In each slot queue folder of the user, in table order: removes the noted sub-folders of the
// product folder and the folders between them and it, deepest first, then the product folder
// formed from installPath and folder as queueVfsEntry forms a destination folder. Only empty
// folders go (RemoveDirectoryA). The folders above the product folder (Games of Games\Quembos)
// are never touched: they are not the product's. Nothing is removed when the user folder
// cannot be had, and a path that would not fit is passed over.
void removeQueueFolders(DWORD userId, const char *folder);
