// Names the code page has no spelling for. The installer reads every value through the ANSI
// profile reader: a value whose bytes are no text of the code page, or a character of a UTF-16
// file that the code page has not, comes out as another name (under Wine a look-alike, or the
// "katakana middle dot" for a broken character), which the player's Windows then uses.
#pragma once

// True when the value, as the reader gave it, stands in the configuration file as the code
// page spells it: where it does not, the reader made it of bytes that are no text of the code
// page, or of a character the code page has not. True too when the file cannot be looked at.
bool spelledInFile(const char *iniPath, const char *value);

// A warning for each of InstallPath, an entry's Folder and its Source that the code page has
// no spelling for: the installer runs, but with another name than the author's.
void reportUnspelledNames(const char *iniPath);
