// The outcome of a run, and the values that have a message of their own.
#pragma once

#include <windows.h>

typedef LONG ResultCode;

const ResultCode kInstallDone = 0;
const ResultCode kUninstallDone = 200;
const ResultCode kConfigListMissing = 100;    // InstallPath or Files missing; also no file
const ResultCode kConfigSourceMissing = 101;  // an entry's Source missing
const ResultCode kConfigTargetMissing = 102;  // an entry's Target missing
const ResultCode kConfigTargetUnknown = 103;  // Target neither PALM nor VFS
const ResultCode kConfigFolderMissing = 104;  // a VFS entry's Folder missing
const ResultCode kInternalError = 105;
const ResultCode kUserInfoError = 106;        // the user's name could not be had
const ResultCode kPathTooLong = 108;          // a joined path would not fit; names the file
const ResultCode kNameRefused = 109;          // a name that could leave its folder; names it
const ResultCode kCopyNotRemoved = 110;       // an uninstall left a queued copy; names it
const ResultCode kLibInvalidSource = -513;
const ResultCode kLibAlreadyQueued = -512;
const ResultCode kLibCopyFailed = -504;

// The file, configuration value or queued copy that codes 108, 109 and 110 name in their
// messages. Written by the engine when it refuses one or cannot remove one; a text too long
// for it is shortened with a visible "...".
extern char problemName[260];

// The full source path that the queue operations composed last; codes -513 and -504 name it.
// Owned by the queue operations (engine/queue.h), declared here too for the messages.
extern char lastSourcePath[260];
// Stores value in problemName; a value longer than 259 characters is stored as its first 255
// characters followed by "...", so that the cut shows.
void setProblemName(const char *value);
