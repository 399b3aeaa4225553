// Safety of the names that the configuration file joins into paths.
//
// "InstallPath", an entry's "Folder" and the file names of "Source" end up inside paths below a
// base folder: the configuration file's folder (files to install) and the slot queue folders
// (files deleted and folders removed during an uninstall). Each must stay a relative name
// inside its base, so every one is checked before it is used in any path.
#pragma once

#include <windows.h>

#include "engine/charstep.h"

// What a value is: the rules differ slightly.
enum NameRole {
  kInstallPathName,  // may start with a separator: it is only ever joined below a base folder
  kFolderName,       // "\" (no sub-folder) and "/" (joined as text) stand as they are
  kFileName,
};


// True when the value may be joined below its base folder. The value is split into components
// at "\" and "/"; refused are a component made only of dots and spaces (Windows drops trailing
// dots and spaces, so ".. " is ".."), a colon (drive or stream), control characters, any of
// <>"|?*, a reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and their forms with a
// superscript 1, 2 or 3 where the ANSI code page has those, CONIN$, CONOUT$) with or without an
// extension, and for folders and file names a leading separator. An installation path must hold at least one component: made only of separators it
// would name the slot queue folder itself. Empty components between separators are harmless
// (a doubled separator acts as one) and allowed.
bool nameAllowed(const char *value, NameRole role);
// The same, stepping through the text with the given function: multi-byte code pages have
// characters whose second byte is "\" (0x5C), which must not count as a separator.
bool nameAllowedWith(const char *value, NameRole role, CharStepFn step);

// Why nameAllowedWith refuses a value, for a tool that asks about names: the rule is that one.
enum NameFault {
  kNameFine,
  kNameEmpty,             // no text at all
  kNameLeadingSeparator,  // a folder or file name that starts with "\" or "/"
  kNameOnlyDots,          // a component made only of dots and spaces
  kNameDevice,            // a component that names a device
  kNameCharacter,         // a character no name may hold
  kNameNoComponent,       // an installation path made only of separators
};
// The fault, and in *at (when not null) where it lies: the start of the component or the
// character refused; the value itself for the others.
NameFault nameFaultWith(const char *value, NameRole role, CharStepFn step, const char **at);

// The last element of a relative name: what follows its last "\" or "/".
const char *lastNameElement(const char *name);
const char *lastNameElementWith(const char *name, CharStepFn step);

// Number of non-empty components of a relative name.
int nameDepth(const char *name);
