// The product checker: what the installer would make of a configuration file, told line by
// line before the product ships.
#pragma once

// What the checker writes: the whole report, ended by the verdict; or only the files that
// some install reads, for a product that passes.
enum CheckReport { kReportFull, kReportFiles };

// Checks the configuration file at iniPath (a full path) and writes the report. Returns the
// exit code: 0 when every install and the uninstall would succeed, 1 when one would end with
// an error code (strict: also when HotSync Manager's library would refuse a file). workFolder
// is an empty folder of the checker's own, where the uninstall's withdrawals are looked for;
// zipFolder the release zip's top folder, for the download folder where a player unpacks it
// (null: AppName as the installer reads it).
int checkProduct(const char *iniPath, const char *workFolder, const char *zipFolder, bool strict,
                 CheckReport report);
