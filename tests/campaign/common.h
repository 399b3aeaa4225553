// What the parts of the campaign share: file-tree snapshots, result codes and their words.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "engine/charstep.h"
#include "tests/campaign/campaign.h"

namespace campaign {

// One file or folder of a snapshot.
struct Entry {
  bool folder = false;
  unsigned long long size = 0;
  unsigned long long written = 0;  // last write time
};
// Relative path (lower case, "\" separated, folders without a trailing "\") to its entry.
typedef std::map<std::string, Entry> Snapshot;

// The judge's own step through a text of the system's ANSI code page. Its lead bytes come from
// a table that Python's codecs made at build time (lead_bytes.py), never from the system: the
// engine steps with IsDBCSLeadByte, and a fault there must not be the judge's too. A code page
// the table lacks has no lead bytes to the judge: judgeKnowsCodePage says whether it knows.
LPSTR WINAPI judgeStep(LPCSTR p);
bool judgeKnowsCodePage(UINT codePage);
// Whether the judge's table takes the byte for a lead byte in the code page.
bool judgeLeadByte(UINT codePage, BYTE byte);

// Lower case of the ASCII letters, character by character: a double-byte character's second
// byte may be a letter, and stays.
std::string lower(std::string text);

// A path as the file system compares it, the campaign's own reading, which the checker's
// predictions are judged by and so never borrows the checker's rule: "\" and "/" separate and
// a run of them acts as one, separators in front stay; a folder the path goes on through (or
// the last name, with lastIsFolder or a separator at the end) loses one dot at its end but not
// one after another dot, and keeps its blanks; the last name loses every dot and blank at its
// end; upper case; characters found with step, so that the second byte of a double-byte
// character is neither a separator nor a letter.
std::string comparedPath(const std::string &path, bool lastIsFolder,
                         CharStepFn step = judgeStep);
// Every file and folder below root; a relative path that starts with one of the skipped
// prefixes (lower case, ending in "\", or a whole relative path) is left out with all below it.
Snapshot snapshot(const std::string &root, const std::vector<std::string> &skipped = {});
// The names at the top of a folder, no deeper.
std::vector<std::string> topNames(const std::string &folder);
// Lines describing how after differs from before ("+ x", "- x", "~ x").
std::vector<std::string> differences(const Snapshot &before, const Snapshot &after);

// The words of a code: false with a reason when the result dialog would have no message or
// the message does not name what it should (problemName, lastSourcePath). fileHandedOver: the
// run ended at a queue call, so -513 and -504 name its file; a run that a library ended with
// one of those values at another call (the slot list, the user name) had no file to name.
bool codeHasMessage(LONG code, std::string *why, bool fileHandedOver = true);
// The values a queue operation of the stand-ins can answer besides 0, and those with their
// own message: together the codes a run may end with.
bool codeExplained(LONG code);

std::string hex(LONG value);
std::string printable(const std::string &text, size_t limit = 120);

// One line of the stand-ins' call log.
struct Call {
  std::string lib;
  int ordinal = 0;
  std::vector<std::string> args;
  LONG result = 0;
  std::string line;
  bool sameOp(const Call &o) const { return lib == o.lib && ordinal == o.ordinal; }
  std::string op() const { return lib + " #" + std::to_string(ordinal); }
};
bool parseCall(const std::string &line, Call *call);
std::vector<Call> readCalls(const std::string &log);

// Where in a run a call stands, as told by its operation and arguments.
enum Context { kSlotList, kPalmUserName, kQueue, kWithdraw, kFolderUserName, kUserFolder, kOther };
Context contextOf(const Call &c);

// What a call's result does to the run, as the engine documents it. True when the run ends at
// this call; *code is then the run's result.
//   UserData #151 (slot list): non-zero ends the run with that value; 0 goes on.
//   UserData #103 for a PALM file (size 256): below 0 ends the run with that value; 0 ends it
//     with 106 (the name could not be had); above 0 goes on.
//   InstAide #103, #118, #123 (queueing): non-zero ends the run with that value; 0 goes on
//     (the file counts as done).
//   InstAide #119, #106 (withdrawing), UserData #103 for the user folder (size 260) and
//     InstAide #300: their results never end the run; when the folder cannot be had (a
//     result that is not success, an empty text, a name filling its buffer) nothing is
//     deleted. One output does end it: a #300 that answers 0 with its buffer filled to the
//     last byte ends the uninstall with 108, since no path below such a folder fits. This
//     table sees results only, and the faults here change results only.
//   A queued copy that cannot be deleted ends nothing either: the uninstall goes through every
//     entry, tidies, and then ends with 110 naming the first such copy.
bool endsRun(Context context, LONG result, LONG *code);

// The folder of the sample product (beside the programs) and of the built programs.
std::string sampleDir();
std::string binFolder();

// Copies a folder with everything in it.
bool copyTree(const std::string &from, const std::string &to);

}  // namespace campaign
