// The questions the author's tools ask about names, answered by the installer's own rules so
// that no tool keeps a copy of them: is a name one the installer takes as a file of "Source",
// a "Folder", an "InstallPath" or an entry of "Files", what release folder an AppName gives,
// and where the player's folders lie.
#pragma once

#include <stddef.h>

// The release's folder name for an AppName (ANSI), as the toolkit names the zip's top folder:
// a separator, a control character or one of <>:"|?* becomes "_", and so does each dot and
// blank at its end (Windows drops them); a device name gets "_" before it; an empty name is
// "_". False when the result would not fit in size.
bool releaseFolderName(const char *appName, char *out, size_t size);

// What a question is about.
enum AskKind { kAskFile, kAskFolder, kAskInstallPath, kAskEntry, kAskReleaseFolder };
// The kind named on the command line (file, folder, installpath, entry, release-folder);
// false for any other word.
bool askKindNamed(const char *word, AskKind *kind);

// Answers the question for every line of namesFile (null: standard input), in UTF-8, or in
// the ANSI code page when ansi is set, as one JSON document on standard output. workFolder is
// an empty folder of the caller's, where each name is written into a configuration file and
// read back as the installer reads it. Returns the exit code: 0 when every name was answered,
// 2 when the file cannot be read.
int answerNames(AskKind kind, const char *namesFile, bool ansi, const char *workFolder);

// The player's folders the check judges, as one JSON document.
int answerTypicalFolders();
