// check.exe against the installer itself: its verdicts and plans must be what the engine does
// with the same configuration when it runs against the HotSync stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/run.h"
#include "hotsync/hotsync.h"
#include "startup/startup.h"
#include "tests/support/testenv.h"

using testenv::TempDir;

namespace {

// Four entries and six files: two in Core, two in Levels, one each in Background and Character.
// The counts the cases expect, such as "4 6" in a total line, come from here. The cases edit this
// text by literal replacement of the first match, so a changed spelling, order or line end here
// can make a case fail to find its text or hit another section. Background's Folder is a single
// backslash, which stands for no sub-folder.
const char kSampleIni[] =
    "[QuembosInstaller]\n"
    "InstallPath=Quembos\n"
    "Files=Core Levels Background Character\n"
    "\n"
    "[QuemboInstaller]\n"
    "AppName=Quembos\n"
    "\n"
    "[Core]\n"
    "Source=core1.bin core2.bin\n"
    "Target=PALM\n"
    "\n"
    "[Levels]\n"
    "Source=level1.bin level2.bin\n"
    "Target=VFS\n"
    "Folder=Levels\n"
    "Resolution_Dependent=true\n"
    "\n"
    "[Background]\n"
    "Source=music.bin\n"
    "Target=VFS\n"
    "Folder=\\\n"
    "\n"
    "[Character]\n"
    "Source=voices.bin\n"
    "Target=VFS\n"
    "Folder=Voices\n";

// Must stay equal to the Id that StandIns writes for Alice into HotSync.ini, since
// runInstallationFrom is given this number to name the user. The slot numbers below depend in the
// same way on the line "Slots=11 12 13" there; 12 is the second card, used further down by its
// number.
const DWORD kAlice = 1001;
const DWORD kCard1 = 11;     // Alice's SlotList entry 0
const DWORD kInternal = 13;  // entry 2

// Replaces the first occurrence and leaves later ones, so a search text that appears twice must be
// lengthened until its first match is the one meant. "Source=core1.bin core2.bin\nTarget=PALM",
// for instance, reaches into the next line to name Core's Target. An empty search text would match
// at position 0, which is why callers with nothing to change skip this call.
std::string replaced(const std::string &text, const std::string &from, const std::string &to) {
  size_t at = text.find(from);
  // A search text that is not there fails the case but does not end it: the ASSERT macros cannot
  // be used in a function that returns a value. The text then goes back unchanged, so later
  // failures of the same case may be only the echo of this one.
  EXPECT_NE(std::string::npos, at) << from;
  if (at == std::string::npos) return text;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

// Cuts at each line feed and drops one carriage return in front of it, so output with either line
// end compares equal. Empty lines are kept, but a line feed at the very end adds no empty line
// after it: "a\r\n\nb\n" gives "a", "" and "b". Tests that look at the last line rely on that.
std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed runs to the end of the text; start then becomes size + 1 and
    // the loop ends.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A report line's fields: words, and quoted texts without their quotes.
std::vector<std::string> fields(const std::string &line) {
  // Fields are addressed by position in the tests, so a quoted text must count as one field even
  // when it holds blanks or is empty. The line "error Core Source 101: empty" gives "101:" as
  // field 3, with the colon still on it.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    // Blanks are skipped one at a time, so a run of them yields no empty field between two words.
    if (line[i] == ' ') {
      ++i;
    } else if (line[i] == '"') {
      // A quote opens a quoted field only where a field begins; inside a word it is an ordinary
      // character. Without a closing quote, end is npos, the length handed to substr is cut to
      // what remains, and the rest of the line becomes the last field.
      size_t end = line.find('"', i + 1);
      out.push_back(line.substr(i + 1, end - i - 1));
      i = end == std::string::npos ? line.size() : end + 1;
    } else {
      size_t end = line.find(' ', i);
      if (end == std::string::npos) end = line.size();
      out.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::vector<std::string> quotedTexts(const std::string &line) {
  std::vector<std::string> out;
  for (size_t i = line.find('"'); i != std::string::npos; i = line.find('"', i)) {
    size_t end = line.find('"', i + 1);
    if (end == std::string::npos) break;
    out.push_back(line.substr(i + 1, end - i - 1));
    i = end + 1;
  }
  return out;
}

// A text shorter than the start compares as different rather than reading past its end, and an
// empty start matches any text.
bool startsWith(const std::string &text, const std::string &start) {
  return text.compare(0, start.size(), start) == 0;
}

// The exit code starts at a value none of the tests expects, so a check.exe that could not be
// started cannot pass for one that returned 0, 1 or 2. Standard output is kept as lines because
// the tests look at line starts and order; standard error is kept as one raw text.
struct CheckResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::vector<std::string> lines;
  std::string errors;

  // Matches the start of a line. Callers end the text with a blank when its last word must be
  // complete: "total low card1 4 6 " does not match a total of 60 files, while "total low card1 4
  // 6" would.
  bool has(const std::string &start) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return startsWith(l, start); });
  }
  // Keeps the order of the report and any repeated line, so a comparison with an expected list
  // also checks the order and that nothing is told twice. An empty result means no such line.
  std::vector<std::string> starting(const std::string &start) const {
    std::vector<std::string> out;
    for (const std::string &l : lines) {
      if (startsWith(l, start)) out.push_back(l);
    }
    return out;
  }
  // Serves the failure messages: when an expectation breaks, the whole report is printed beside
  // it.
  std::string text() const {
    std::string all;
    for (const std::string &l : lines) all += l + "\n";
    return all;
  }
  // The code of a run line: "run install card1 1 1 " or "run uninstall".
  long runCode(const std::string &start) const {
    // The start must single out one line, so an install is named with its destination and both
    // boxes. In "run install card1 1 1 0 6 " the fields are run, install, card1, 1, 1 and then the
    // code, 0, at index 5; the code of the uninstall's line is read at the same index.
    std::vector<std::string> found = starting(start);
    EXPECT_EQ(1u, found.size()) << start << "\n" << text();
    // With no line or several, the largest 32-bit value is returned. It is no result code the
    // tests expect, so the comparison in the caller fails as well instead of matching by chance.
    if (found.size() != 1) return 0x7fffffff;
    std::vector<std::string> f = fields(found[0]);
    return std::stol(f[5]);
  }
};

// Runs check.exe with the arguments, reading its standard output through a pipe.
CheckResult runCheck(const std::vector<std::string> &args) {
  CheckResult result;
  // Holds the file that receives standard error. It has to outlive the process and the read at the
  // end, so it is declared before either.
  TempDir scratch("chk");
  std::string command = "\"" + testenv::binDir() + "\\check.exe\"";
  // Each argument is only wrapped in quotes, so a path with blanks arrives whole. Nothing is
  // escaped: an argument must hold no quote and must not end in a backslash, which by the usual
  // Windows command-line rules would take the closing quote into the argument.
  for (const std::string &a : args) command += " \"" + a + "\"";

  // Makes the pipe's handles and the error file inheritable, which a child needs before it can use
  // them as its standard handles.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  // The reading end belongs to this process alone. CreatePipe made both ends inheritable, so the
  // flag is taken off again here before the child is started.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::string errPath = scratch / "stderr.txt";
  // Standard error goes to a file and not to a second pipe. The loop below drains a single pipe,
  // and a second one that nobody reads could fill up and block the child while this process waits
  // for more output.
  HANDLE errFile = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The child gets no usable standard input; check.exe is driven by its arguments alone.
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = writeEnd;
  startup.hStdError = errFile;
  PROCESS_INFORMATION process = {};
  // CreateProcessA takes the command line as a non-const buffer, so it is copied into a vector,
  // which needs its terminating zero added by hand.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  // Handle inheritance has to be TRUE here, or the three standard handles in the startup structure
  // would mean nothing in the child.
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &startup, &process);
  EXPECT_TRUE(started) << command;
  // This process must give up its own writing end before it reads. A pipe reports its end once the
  // last writing handle is closed; with this one still open, the loop below would wait forever
  // after the child had exited.
  CloseHandle(writeEnd);
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  // Reads until the child's end of the pipe is gone, and does so before the wait for the process:
  // a child whose report is larger than the pipe's buffer would block in its write and never exit
  // if the wait came first. Nothing is read when the start failed.
  while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) {
    out.append(buffer, got);
  }
  CloseHandle(readEnd);
  if (started) {
    // A child that closed its output but does not exit within 60 seconds fails the case. The exit
    // code read next would then be STILL_ACTIVE, 259, which no test expects either.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Closed before the file is read back, so this process no longer holds it open for writing when
  // readFile opens it.
  CloseHandle(errFile);
  result.lines = splitLines(out);
  result.errors = testenv::readFile(errPath);
  return result;
}

// The sample product copied to a folder of its own, with its Setup.ini replaced when asked.
class Product {
 public:
  // With an empty text the copy keeps the Setup.ini that lies in the sample folder; otherwise the
  // given text replaces it. The place matters to cases with very long names, which need a product
  // folder close to the drive's root for the paths to fit.
  explicit Product(const std::string &ini = "", TempDir::Place place = TempDir::kInTemp)
      : dir_("prod", place) {
    std::string sample = testenv::sampleDir();
    for (const std::string &entry : testenv::listTree(sample)) {
      // Folders come out of listTree with a backslash at the end and are passed over; the files
      // carry their relative path, so the tree keeps its shape in the copy.
      if (entry.back() == '\\') continue;
      EXPECT_TRUE(testenv::copyFileTo(sample + "\\" + entry, dir_ / entry)) << entry;
    }
    // Written after the copying, since the sample's own Setup.ini would otherwise overwrite the
    // changed one.
    if (!ini.empty()) testenv::writeFile(dir_ / "Setup.ini", ini);
  }
  std::string ini() const { return dir_ / "Setup.ini"; }
  // An empty relative name gives the folder with its separator at the end. plannedSources counts
  // on that separator to cut absolute paths down to relative ones, and the test that passes a bare
  // folder to check.exe has to take it off.
  std::string operator/(const std::string &relative) const { return dir_ / relative; }

 private:
  TempDir dir_;
};

// A HotSync folder with the stand-in libraries, loaded as start-up loads them, and one user
// Alice with three slots. The engine's calls go to them through the binding table.
class StandIns {
 public:
  // The order matters: HotSync.ini and the user's folder are written and the libraries copied
  // before the libraries are loaded from that folder. Each object has a folder, a pair of library
  // copies and a call log of its own, so what one install did cannot show up in the log of the
  // next.
  StandIns() : dir_("hs") {
    // The user number and the slots are the ones the constants at the top name. The position in
    // Slots decides the destination: 11 is card1, 12 is card2 and 13 is internal.
    testenv::writeFile(dir_ / "HotSync.ini",
                       "[Users]\nCount=1\n[User0]\nName=Alice\nId=1001\nFolder=Alice\n"
                       "Slots=11 12 13\n");
    testenv::makeDirs(dir_ / "Alice");
    // Copied, not loaded from the build folder: Windows tells loaded modules apart by their path,
    // so a copy in a fresh folder is a separate module with its own data.
    EXPECT_TRUE(testenv::copyFileTo(testenv::binDir() + "\\InstAide.dll", dir_ / "InstAide.dll"));
    EXPECT_TRUE(testenv::copyFileTo(testenv::binDir() + "\\UserData.dll", dir_ / "UserData.dll"));
    hotsyncReset();
    // The handles are kept to check that the load worked. They are not what the destructor frees
    // by, because more references are taken later than these two.
    instAide_ = loadHotSyncLibrary(dir_.path().c_str(), "InstAide.dll");
    userData_ = loadHotSyncLibrary(dir_.path().c_str(), "UserData.dll");
    EXPECT_NE(nullptr, instAide_);
    EXPECT_NE(nullptr, userData_);
  }
  // The reset comes before the libraries are freed, so that the binding is given up while the code
  // it refers to is still loaded.
  ~StandIns() {
    hotsyncReset();
    // The lazy binding loaded them once more by their import names: free every reference, so
    // that the next case loads fresh ones with its own state file.
    for (const char *name : {"InstAide.dll", "UserData.dll"}) {
      // Asks for the module by its full path. The bare name could find a library of the same name
      // loaded from another folder, and freeing that would take it from whoever uses it.
      std::string path = dir_ / name;
      // GetModuleHandleA adds no reference, so each round takes away exactly one, and the loop
      // ends when the module is no longer found. The bound of 16 keeps a module that cannot be
      // unloaded from hanging the test run.
      for (int i = 0; i < 16; ++i) {
        HMODULE module = GetModuleHandleA(path.c_str());
        if (!module) break;
        FreeLibrary(module);
      }
    }
  }

  // Reads the file again at each call, so the result grows with the calls made. A test that wants
  // the calls of one step notes the size before it and starts from there.
  std::vector<std::string> log() const { return splitLines(testenv::readFile(dir_ / "calls.log")); }
  // Files below Alice's "Tapwave Install" folder, relative to her folder.
  std::set<std::string> queuedCopies() const {
    // Folders are in the set too, with a backslash at their end. The prefix is put back because
    // listTree gives names relative to the folder it was asked for, while the checker's withdraw
    // lines start at "Tapwave Install".
    std::set<std::string> out;
    for (const std::string &e : testenv::listTree(dir_ / "Alice\\Tapwave Install")) {
      out.insert("Tapwave Install\\" + e);
    }
    return out;
  }

 private:
  TempDir dir_;
  HMODULE instAide_ = nullptr;
  HMODULE userData_ = nullptr;
};

// The files the stand-ins were asked to queue, in order, as "queue|folder|source".
std::vector<std::string> queuedCalls(const std::vector<std::string> &log) {
  std::vector<std::string> out;
  for (const std::string &line : log) {
    // The number of quoted texts is part of the test for each call below, so a line with the right
    // call number but another shape is left out instead of being read at a wrong index.
    std::vector<std::string> q = quotedTexts(line);
    // Calls without a folder get "-" in its place, the mark that the checker's plan must carry in
    // the same column for the two lists to be equal.
    if (startsWith(line, "InstAide #118 ") && q.size() == 1) out.push_back("slot|-|" + q[0]);
    if (startsWith(line, "InstAide #103 ") && q.size() == 2) out.push_back("main|-|" + q[1]);
    // Here the source comes first and the folder second in the log, while the common form puts the
    // folder first, so the two change places.
    if (startsWith(line, "InstAide #123 ") && q.size() == 2) {
      out.push_back("vfs|" + q[1] + "|" + q[0]);
    }
  }
  return out;
}

// The checker's plan for a resolution and destination, in the same form; a component named
// in leaveOut is dropped, as an unchecked box drops it.
std::vector<std::string> plannedCalls(const CheckResult &check, const std::string &resolution,
                                      const std::string &destination,
                                      const std::string &leaveOut = "") {
  // Turns plan lines into the form queuedCalls gives, so a test can compare the two lists
  // directly. In "plan high card1 3 Levels always vfs "Quembos\Levels" ..." field 5 is the
  // component, 6 the queue, 7 the folder and the last of the ten, field 9, the source file; the
  // result reads "vfs|Quembos\Levels|" and the source.
  std::vector<std::string> out;
  for (const std::string &line : check.starting("plan " + resolution + " " + destination + " ")) {
    std::vector<std::string> f = fields(line);
    EXPECT_EQ(10u, f.size()) << line;
    // A line with another number of fields has already failed the case and is skipped, so the
    // indexes below stay in range. The component column holds a word such as "always" or
    // "background", so the default empty leaveOut drops nothing.
    if (f.size() != 10 || f[5] == leaveOut) continue;
    out.push_back(f[6] + "|" + f[7] + "|" + f[9]);
  }
  return out;
}

// Uses the Setup.ini that comes with the sample, not kSampleIni, so it also shows that the shipped
// sample is in order. Three destinations with two boxes each give 3 x 2 x 2 = 12 install lines,
// and an exact count catches a combination left out as well as one told twice.
TEST(CheckerSample, ChecksCleanWithEveryRunSucceeding) {
  Product product;
  CheckResult check = runCheck({product.ini()});
  EXPECT_EQ(0u, check.exitCode) << check.text();
  EXPECT_FALSE(check.has("error ")) << check.text();
  EXPECT_FALSE(check.has("warning ")) << check.text();
  EXPECT_FALSE(check.has("leftover ")) << check.text();
  // Every destination, each box checked or not.
  EXPECT_EQ(12u, check.starting("run install ").size());
  for (const std::string &line : check.starting("run install ")) {
    EXPECT_EQ("0", fields(line)[5]) << line;
  }
  // A successful uninstall has a code of its own, 200, where a successful install ends with 0.
  EXPECT_EQ(200, check.runCode("run uninstall"));
  // The two numbers are entries and files: each optional component of the sample is one entry with
  // one file, and the total below is four entries with six files.
  EXPECT_TRUE(check.has("component low card1 background 1 1 ")) << check.text();
  EXPECT_TRUE(check.has("component low card1 character 1 1 ")) << check.text();
  EXPECT_TRUE(check.has("total low card1 4 6 ")) << check.text();
  // The Hi-res level files differ from the Lo-res ones, and the plan says so.
  EXPECT_TRUE(check.has("plan high card1 3 Levels always vfs \"Quembos\\Levels\" ")) << check.text();
  EXPECT_NE(check.starting("total low card1 "), check.starting("total high card1 "));
}

// Given a folder so deep that the Levels files' paths pass 259 characters (240 + 24), the
// check takes those files as there, with no finding about where the product lies: quembos
// never gives it such a path, and a player's folder is judged by the budget alone.
TEST(CheckerSample, AFileOutOfReachWhereTheProductLiesIsNoFinding) {
  TempDir root("deep", TempDir::kAtDriveRoot);
  ASSERT_LT(root.path().size(), 200u);
  std::string folder = root / std::string(240 - root.path().size() - 1, 'd');
  for (const char *name : {"Setup.ini", "core1.bin", "core2.bin", "music.bin",
                           "Voices\\voices.bin"}) {
    ASSERT_TRUE(testenv::copyFileTo(testenv::sampleDir() + "\\" + name, folder + "\\" + name))
        << name;
  }
  ASSERT_GT((folder + "\\Levels\\Lo-res\\level1.bin").size(), 259u);
  CheckResult check = runCheck({folder + "\\Setup.ini"});
  EXPECT_EQ(0u, check.exitCode) << check.text();
  EXPECT_FALSE(check.has("error ")) << check.text();
  EXPECT_FALSE(check.has("warning ")) << check.text();
  EXPECT_EQ(200, check.runCode("run uninstall"));
}

// The central promise of the plan, checked against the engine: same files, same folders, same
// queues, same order. check.exe runs once, as its report covers all four cases; the engine runs
// once for each.
TEST(CheckerSample, PlanIsWhatTheInstallQueues) {
  Product product;
  CheckResult check = runCheck({product.ini()});
  ASSERT_EQ(0u, check.exitCode) << check.text();
  struct Case {
    LONG resolution;
    const char *resolutionName;
    DWORD slotRef;
    const char *destination;
  } cases[] = {{0, "low", kCard1, "card1"},
               {1, "high", kCard1, "card1"},
               {0, "low", kInternal, "internal"},
               {1, "high", kInternal, "internal"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.resolutionName) + " " + c.destination);
    std::vector<std::string> planned = plannedCalls(check, c.resolutionName, c.destination);
    // Without a count, two empty lists would be equal and the comparison below would pass with
    // nothing planned and nothing queued.
    EXPECT_EQ(6u, planned.size());
    StandIns hotSync;
    // The arguments after the configuration are 1 for an install or 0 for an uninstall, the user,
    // the slot, the resolution, and the boxes for background and character. Both boxes are checked
    // here, so none of the plan's lines may be left out.
    EXPECT_EQ(kInstallDone,
              runInstallationFrom(product.ini().c_str(), 1, kAlice, c.slotRef, c.resolution, 1, 1));
    EXPECT_EQ(planned, queuedCalls(hotSync.log()));
  }
}

// The plan lists the optional entries whatever the boxes say and names their component, so one
// report is enough: the lines of the unchecked component are dropped from it, and what remains has
// to be what the engine queues.
TEST(CheckerSample, UncheckedComponentsDropTheirEntries) {
  Product product;
  CheckResult check = runCheck({product.ini()});
  ASSERT_EQ(0u, check.exitCode) << check.text();
  struct Case {
    LONG background, character;
    const char *dropped;
  } cases[] = {{0, 1, "background"}, {1, 0, "character"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dropped);
    StandIns hotSync;
    EXPECT_EQ(kInstallDone, runInstallationFrom(product.ini().c_str(), 1, kAlice, kCard1, 0,
                                                c.background, c.character));
    std::vector<std::string> queued = queuedCalls(hotSync.log());
    EXPECT_EQ(plannedCalls(check, "low", "card1", c.dropped), queued);
    // The count in the expected line is taken from what the engine queued, not from the checker.
    // With the background box cleared that is 6 - 1 = 5 files, so the line has to start with "run
    // install card1 0 1 0 5 ".
    std::string run = std::string("run install card1 ") + (c.background ? "1 " : "0 ") +
                      (c.character ? "1 " : "0 ") + "0 " + std::to_string(queued.size()) + " ";
    EXPECT_TRUE(check.has(run)) << run << "\n" << check.text();
  }
}

TEST(CheckerSample, WithdrawalsAreWhatTheUninstallTakesBack) {
  Product product;
  CheckResult check = runCheck({product.ini()});
  ASSERT_EQ(0u, check.exitCode) << check.text();
  std::vector<std::string> palm;
  std::set<std::string> vfsInCard1;
  // Field 3 tells the kind and field 4 the name or path. The VFS lines are narrowed to the first
  // card's folder, because the install below goes to that card and copies can be missing only
  // there.
  for (const std::string &line : check.starting("withdraw ")) {
    std::vector<std::string> f = fields(line);
    ASSERT_EQ(5u, f.size()) << line;
    if (f[3] == "palm") palm.push_back(f[4]);
    if (f[3] == "vfs" && startsWith(f[4], "Tapwave Install\\Slot-SD\\")) vfsInCard1.insert(f[4]);
  }
  EXPECT_EQ((std::vector<std::string>{"core1.bin", "core2.bin"}), palm);

  StandIns hotSync;
  ASSERT_EQ(kInstallDone, runInstallationFrom(product.ini().c_str(), 1, kAlice, kCard1, 0, 1, 1));
  // The copies and the length of the log are noted between install and uninstall. Whatever is
  // missing afterwards was deleted by the uninstall, and log lines from this index on are its
  // calls.
  std::set<std::string> before = hotSync.queuedCopies();
  size_t logged = hotSync.log().size();
  EXPECT_EQ(kUninstallDone, runInstallationFrom(product.ini().c_str(), 0, kAlice, kCard1, 0, 0, 0));
  std::set<std::string> after = hotSync.queuedCopies();

  std::vector<std::string> log = hotSync.log();
  std::vector<std::string> withdrawnMain;
  int slotWithdrawals = 0;
  // Starts at the noted index so that the install's calls are not counted. Of the #106 calls the
  // second quoted text is the file's name; of the #119 calls only the number matters.
  for (size_t i = logged; i < log.size(); ++i) {
    std::vector<std::string> q = quotedTexts(log[i]);
    if (startsWith(log[i], "InstAide #106 ") && q.size() == 2) withdrawnMain.push_back(q[1]);
    if (startsWith(log[i], "InstAide #119 ")) ++slotWithdrawals;
  }
  EXPECT_EQ(palm, withdrawnMain);
  // Sixteen #119 calls for each PALM file: with the sample's two files, 32 in all.
  EXPECT_EQ(16 * static_cast<int>(palm.size()), slotWithdrawals);

  std::set<std::string> deleted;
  for (const std::string &copy : before) {
    // Folders are left out of the comparison, since the withdraw lines name files. That the
    // product's folders are gone too is checked separately at the end.
    if (copy.back() != '\\' && !after.count(copy)) deleted.insert(copy);
  }
  // #119 takes the PALM files from the slot queue; the VFS copies go by the paths printed.
  std::set<std::string> expected = vfsInCard1;
  for (const std::string &name : palm) expected.insert("Tapwave Install\\Slot-SD\\" + name);
  EXPECT_EQ(expected, deleted);
  // Nothing of the product stays, as the checker promised by printing no leftover line.
  for (const std::string &left : after) EXPECT_EQ(std::string::npos, left.find("Quembos")) << left;
}

// Configurations the installer stops on. Each is the sample with one change; the checker
// names the section, key and code, and its verdicts are the engine's against the stand-ins.
struct Broken {
  const char *what;
  // Handed to replaced, so the first text must occur in kSampleIni and its first occurrence must
  // be the one to change.
  std::string from, to;
  const char *section, *key;
  // The code in the error line. The uninstall need not end with the same one, as the row with the
  // overlong queued copy shows: -504 there, 108 for the uninstall. The test therefore takes both
  // verdicts from the engine and not from this table.
  long code;
  bool libraryDecidesInstall;  // HotSync Manager refuses the install before the engine would
};

std::vector<Broken> brokenCases() {
  return {
      {"InstallPath absent", "InstallPath=Quembos\n", "", "QuembosInstaller", "InstallPath", 100},
      {"InstallPath %%", "InstallPath=Quembos", "InstallPath=%%", "QuembosInstaller", "InstallPath", 100},
      {"InstallPath empty", "InstallPath=Quembos", "InstallPath=", "QuembosInstaller", "InstallPath", 100},
      {"InstallPath too long", "InstallPath=Quembos", "InstallPath=" + std::string(260, 'q'),
       "QuembosInstaller", "InstallPath", 100},
      {"InstallPath climbs out", "InstallPath=Quembos", "InstallPath=..\\Quembos",
       "QuembosInstaller", "InstallPath", 109},
      {"InstallPath only separators", "InstallPath=Quembos", "InstallPath=\\\\",
       "QuembosInstaller", "InstallPath", 109},
      {"Files absent", "Files=Core Levels Background Character\n", "", "QuembosInstaller", "Files", 100},
      {"Files too long", "Files=Core Levels Background Character",
       "Files=Core Levels Background Character" + std::string(230, ' ') + "Core",
       "QuembosInstaller", "Files", 100},
      {"listed without a section", "Files=Core Levels", "Files=Core Nope Levels", "Nope", "Source", 101},
      {"Source empty", "Source=core1.bin core2.bin", "Source=", "Core", "Source", 101},
      {"Source %%", "Source=core1.bin core2.bin", "Source=%%", "Core", "Source", 101},
      {"Target absent", "Source=core1.bin core2.bin\nTarget=PALM", "Source=core1.bin core2.bin",
       "Core", "Target", 102},
      {"Target unknown", "Target=PALM", "Target=PALMS", "Core", "Target", 103},
      {"Target too long", "Target=PALM", "Target=" + std::string(300, 'P'), "Core", "Target", 103},
      {"VFS without Folder", "Folder=Levels\n", "", "Levels", "Folder", 104},
      {"Folder %%", "Folder=Voices", "Folder=%%", "Character", "Folder", 104},
      {"Folder too long", "Folder=Levels", "Folder=" + std::string(300, 'L'), "Levels", "Folder", 104},
      {"Folder climbs out", "Folder=Levels", "Folder=..\\Levels", "Levels", "Folder", 109},
      {"Folder names a drive", "Folder=Voices", "Folder=C:Voices", "Character", "Folder", 109},
      {"file names a device", "Source=core1.bin core2.bin", "Source=core1.bin con.bin", "Core",
       "Source", 109},
      {"file climbs out", "Source=music.bin", "Source=..\\music.bin", "Background", "Source", 109},
      // Even at the root of a CD: "D:\" and the name pass 259 characters.
      {"source path too long", "Source=core1.bin core2.bin",
       "Source=core1.bin " + std::string(257, 'c'), "Core", "Source", 108},
      {"composed name too long", "Source=level1.bin level2.bin",
       "Source=level1.bin " + std::string(250, 'l'), "Levels", "Source", 108},
      {"destination folder too long", "InstallPath=Quembos", "InstallPath=" + std::string(255, 'q'),
       "Levels", "Folder", 108},
      // The install's own checks pass, but the queued copy's path cannot fit even below a
      // short user folder: HotSync Manager refuses the copy (-504) and the uninstall refuses to
      // delete it (108), both charged to the InstallPath that makes it long.
      {"queued copy too long", "InstallPath=Quembos", "InstallPath=" + std::string(225, 'q'),
       "QuembosInstaller", "InstallPath", -504, true},
      {"entry listed twice", "Files=Core Levels", "Files=Core Levels Core", "QuembosInstaller",
       "Files", -512},
      {"file listed twice", "Source=core1.bin core2.bin", "Source=core1.bin core2.bin core1.bin",
       "Core", "Source", -512},
      {"InstallPath with a leading backslash", "InstallPath=Quembos", "InstallPath=\\Quembos",
       "QuembosInstaller", "InstallPath", -504},
      {"InstallPath with a leading slash", "InstallPath=Quembos", "InstallPath=/Games/Quembos",
       "QuembosInstaller", "InstallPath", -504},
      {"a file missing", "Source=core1.bin core2.bin", "Source=core1.bin core3.bin", "Core",
       "Source", -513},
  };
}

// For each row the report must name the place and the code, and its two run lines must agree with
// an engine that is given the same file. The engine's answers are compared directly, so the test
// also notices when the engine's behaviour changes and the checker does not follow.
TEST(CheckerBroken, EachProblemIsNamedAndTheVerdictIsTheInstallers) {
  for (const Broken &c : brokenCases()) {
    SCOPED_TRACE(c.what);
    Product product(replaced(kSampleIni, c.from, c.to));
    CheckResult check = runCheck({product.ini()});
    EXPECT_EQ(1u, check.exitCode) << check.text();
    std::string expected = std::string("error ") + c.section + " " + c.key + " " +
                           std::to_string(c.code) + ": ";
    EXPECT_TRUE(check.has(expected)) << expected << "\n" << check.text();
    // With an error in the configuration the report holds no plan, so nobody can take a partial
    // list for what would be installed.
    EXPECT_FALSE(check.has("plan ")) << check.text();

    StandIns hotSync;
    ResultCode install = runInstallationFrom(product.ini().c_str(), 1, kAlice, kCard1, 0, 1, 1);
    ResultCode uninstall = runInstallationFrom(product.ini().c_str(), 0, kAlice, kCard1, 0, 0, 0);
    // The run line gives what the result dialog would show against the stand-ins.
    EXPECT_EQ(install, check.runCode("run install card1 1 1 "));
    if (!c.libraryDecidesInstall) {
      // The installer stops at the first problem; the report lists it first.
      std::vector<std::string> errors = check.starting("error ");
      ASSERT_FALSE(errors.empty());
      // Field 3 of an error line is the code with its colon, as "101:" in "error Core Source 101:
      // empty", so the colon is added to the engine's code before the two are compared.
      EXPECT_EQ(std::to_string(install) + ":", fields(errors[0])[3]) << check.text();
    }
    EXPECT_EQ(uninstall, check.runCode("run uninstall"));
  }
}

// The engine stops at the first problem; the checker has to go on and list them all. The four
// replacements are applied one after another, so each search text must still be there after the
// ones before it.
TEST(CheckerBroken, EveryProblemOfOneFileAtOnce) {
  std::string ini = kSampleIni;
  ini = replaced(ini, "Target=PALM", "Target=PALMS");
  ini = replaced(ini, "Folder=Levels\n", "");
  ini = replaced(ini, "Source=music.bin", "Source=music.bin ..\\x.bin");
  ini = replaced(ini, "Files=Core Levels", "Files=Core Nope Levels");
  Product product(ini);
  CheckResult check = runCheck({product.ini()});
  EXPECT_EQ(1u, check.exitCode);
  // The order is that of the entries in Files, Core, Nope, Levels and Background, and not the
  // order in which the changes were made above. Whole lines are compared, so the wording of each
  // message is fixed here too.
  EXPECT_EQ((std::vector<std::string>{
                "error Core Target 103: unknown Target \"PALMS\"; write Target=PALM or Target=VFS",
                "error Nope Source 101: no section [Nope]; add the section, or take Nope out of Files",
                "error Levels Folder 104: missing; write Folder= and the entry's sub-folder, or "
                "Folder=\\ for none",
                "error Background Source 109: refused name \"..\\x.bin\": a name may not climb "
                "out of its folder (\"..\"), name a drive or a stream (\":\"), hold <>\"|?* or "
                "control characters, be a device name such as CON or LPT1, or start with a "
                "separator; rename the file to keep to these, and write its new name in Source",
            }),
            check.starting("error "))
      << check.text();
}

// The budget: how long the folder Setup.exe runs from and the HotSync user folder may be,
// judged at a player's locations, not where the product lies here. Each case is the sample
// with its changes; every error and warning line is listed (by its start), in order.
struct BudgetCase {
  const char *what;
  // Pairs of search text and replacement, applied in order to kSampleIni; with none, the sample is
  // checked as it is.
  std::vector<std::pair<std::string, std::string>> changes;
  std::string makeFile;          // a product file the changes name, made beside Setup.ini
  std::string iniName;           // the configuration file's name, when not Setup.ini
  std::vector<std::string> args;  // before the path
  // The two numbers of the budget line. A user limit of 0 means that the longest queued path
  // leaves no room for a user folder at all.
  int folderLimit, userLimit;
  // The starts of all error and warning lines in order. The list is complete: one finding more or
  // fewer fails the case.
  std::vector<std::string> findings;
  std::string fix;  // the length the first finding says would fit
  const char *verdict;
};

TEST(CheckerBudget, EachFolderIsJudgedWhereAPlayerHasIt) {
  const std::string file210(210, 'c');
  const std::string name200(200, 'g');
  const std::string zip100(100, 'z');
  const BudgetCase cases[] = {
      // 259 - "\Levels\Lo-res\level1.bin"; 259 - "\Tapwave Install\Slot-Internal\Quembos\
      // Levels\level1.bin".
      {"the sample", {}, "", "", {}, 234, 203, {}, "",
       "verdict: 0 errors, 0 warnings; every install and the uninstall would succeed"},
      // No user folder is short enough: one error, on the value to shorten, whose codes are
      // the run lines' own.
      {"InstallPath of 250", {{"InstallPath=Quembos", "InstallPath=" + std::string(250, 'q')}}, "",
       "", {}, 234, 0, {"error QuembosInstaller InstallPath -504: with the HotSync user folder \"C:\\HS\\A\", every install ends with -504 at Levels, Core already queued: "},
       "; shorten InstallPath \"" + std::string(250, 'q') + "\" (250 characters) to at most 159 characters to fit the HotSync user folder \"C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst\"",
       "verdict: 1 error, 0 warnings; every install stops with -504 and the uninstall with 108 at "
       "QuembosInstaller.InstallPath"},
      // A PALM file of 210 characters: 259 - 211 for the folder, 259 - "\Tapwave Install\
      // Slot-SD-2\" and the name for the user folder; both typical locations are longer.
      {"a long PALM file", {{"Source=core1.bin core2.bin", "Source=core1.bin " + file210}}, file210,
       "", {}, 48, 22,
       {"warning Core Source: with Setup.exe in \"C:\\Users\\Abcdefghijklmnopqrst\\Downloads\\Quembos\\Quembos\", where Windows' Extract All unpacks the release, every install ends with 108 at Core: ",
        "warning Core Source: with the HotSync user folder \"C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst\", every install ends with -504 at Core: "},
       " (210 characters) to at most 203 characters to fit there",
       "verdict: 0 errors, 2 warnings; every install and the uninstall would succeed"},
      // The download folder holds the zip's top folder twice: 41 + 2 x 100 characters, and the
      // longest composed name is 7 over; the folder, named after AppName, is what to shorten.
      {"a long zip folder", {}, "", "", {"--zip-folder", zip100}, 234, 203,
       {"warning QuemboInstaller AppName: with Setup.exe in \"C:\\Users\\Abcdefghijklmnopqrst\\Downloads\\" +
        zip100 + "\\" + zip100 + "\", where Windows' Extract All unpacks the release, every install ends with 108 at Levels, Core already queued: "},
       "; shorten AppName (the release's folder \"" + zip100 + "\", 100 characters, twice in that folder) to at most 96 characters to fit there",
       "verdict: 0 errors, 1 warning; every install and the uninstall would succeed"},
      // The program's own path counts: "\{name}.exe" of 205 characters.
      {"a long program name", {}, "", name200 + ".ini", {}, 54, 203,
       {"warning - " + name200 + ".exe: with Setup.exe in "},
       "; rename the program \"" + name200 + ".exe\" (204 characters) to at most 203 characters to fit there",
       "verdict: 0 errors, 1 warning; every install and the uninstall would succeed"},
      // A folder of the release's name, 120 characters, twice: not even the program's path fits
      // there. Every path that does not fit counts for the length that would: 234 - 41 = 193
      // for the two names, so 96 each.
      {"a long AppName", {{"AppName=Quembos", "AppName=" + std::string(120, 'A')}}, "", "", {},
       234, 203,
       {"warning QuemboInstaller AppName: with Setup.exe in \"C:\\Users\\Abcdefghijklmnopqrst\\Downloads\\" +
        std::string(120, 'A') + "\\" + std::string(120, 'A') + "\", where Windows' Extract All unpacks the release, every install ends with 100: "},
       " to at most 96 characters to fit there",
       "verdict: 0 errors, 1 warning; every install and the uninstall would succeed"},
  };
  for (const BudgetCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::string ini = kSampleIni;
    for (const auto &change : c.changes) ini = replaced(ini, change.first, change.second);
    // Names this long fit only where the product itself lies no deeper than a player's folders.
    Product product(ini, TempDir::kAtDriveRoot);
    if (!c.makeFile.empty()) testenv::writeFile(product / c.makeFile, "made");
    std::string path = product.ini();
    if (!c.iniName.empty()) {
      path = product / c.iniName;
      ASSERT_TRUE(testenv::copyFileTo(product.ini(), path));
    }
    std::vector<std::string> args = c.args;
    args.push_back(path);
    CheckResult check = runCheck(args);
    std::vector<std::string> findings;
    for (const std::string &line : check.lines) {
      if (startsWith(line, "error ") || startsWith(line, "warning ")) findings.push_back(line);
    }
    ASSERT_EQ(c.findings.size(), findings.size()) << check.text();
    if (!c.fix.empty()) {
      EXPECT_NE(std::string::npos, findings[0].find(c.fix)) << c.fix << "\n" << findings[0];
    }
    for (size_t i = 0; i < findings.size(); ++i) {
      EXPECT_TRUE(startsWith(findings[i], c.findings[i])) << c.findings[i] << "\n" << findings[i];
      // Every one ends with the change that mends it.
      bool mends = findings[i].find("; shorten ") != std::string::npos ||
                   findings[i].find("; rename the program ") != std::string::npos;
      EXPECT_TRUE(mends) << findings[i];
    }
    EXPECT_EQ("budget: Setup.exe may run from a folder of up to " + std::to_string(c.folderLimit) +
                  " characters; the HotSync user folder may have up to " +
                  std::to_string(c.userLimit) + "; code page 1252, a byte a character",
              check.lines[check.lines.size() - 2])
        << check.text();
    EXPECT_EQ(c.verdict, check.lines.back()) << check.text();
  }
}

// One character past each budget: what the runs end with and the first path that does not fit.
TEST(CheckerBudget, OneCharacterBeyondNamesThePathAndTheCodes) {
  // The sample's limits are 234 and 203, so this looks at 235 and 204. "\Levels\Lo-res\level1.bin"
  // has 25 characters and 235 + 25 = 260; the queued path below Slot-Internal has 56 and 204 + 56
  // = 260. The names Slot-SD and Slot-SD-2 are at least four characters shorter, so those copies
  // still fit. Hence 4 installs on internal fail, one for each setting of the two boxes, and the 8
  // on the two cards succeed.
  Product product;
  CheckResult check = runCheck({product.ini()});
  EXPECT_EQ((std::vector<std::string>{
                "beyond: from a folder of 235 characters, every install ends with 108 at Levels, "
                "Core already queued: \"<235 characters>\\Levels\\Lo-res\\level1.bin\" is 260 "
                "characters, 1 over 259",
                "beyond: with a user folder of 204 characters, the 4 installs on internal end with "
                "-504 at Levels, Core already queued: \"<204 characters>\\Tapwave Install\\"
                "Slot-Internal\\Quembos\\Levels\\level1.bin\" is 260 characters, 1 over 259; the "
                "uninstall ends with 108 at Levels: \"<204 characters>\\Tapwave Install\\"
                "Slot-Internal\\Quembos\\Levels\\level1.bin\" is 260 characters, 1 over 259; the 8 "
                "other installs succeed",
            }),
            check.starting("beyond: "))
      << check.text();
}

// A source path is the folder, a separator and the name, except at a drive's root, whose own
// separator is the one before the name: the lengths told are those the engine joins.
TEST(CheckerBudget, SourcePathLengthsAreThoseTheEngineJoins) {
  const std::string c256(256, 'c'), c257(257, 'c');
  struct Case {
    const char *what;
    std::string name;
    std::string start;  // the line that tells the length
    std::string says;
  };
  const Case cases[] = {
      // "D:\" and 257 characters: 260, one over.
      {"at the root", c257, "error Core Source 108: with Setup.exe at the root of a CD",
       "every install ends with 108 at Core: \"D:\\" + c257 +
           "\" is 260 characters, 1 over 259; shorten Source \"" + c257 +
           "\" (257 characters) to at most 203 characters to fit Setup.exe in"},
      // 256 characters fit at the root; "D:\x", a separator and the name are 261.
      {"in a folder", c256, "beyond: ",
       "beyond: from a folder of 4 characters, every install ends with 108 at Core: "
       "\"<4 characters>\\" + c256 + "\" is 261 characters, 2 over 259"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Product product(replaced(kSampleIni, "Source=core1.bin core2.bin", "Source=core1.bin " + c.name));
    CheckResult check = runCheck({product.ini()});
    std::vector<std::string> lines = check.starting(c.start);
    ASSERT_EQ(1u, lines.size()) << check.text();
    EXPECT_NE(std::string::npos, lines[0].find(c.says)) << c.says << "\n" << lines[0];
  }
}

// Configurations that work but are likely not what the author meant.
struct Doubtful {
  // As in Broken, one change of kSampleIni, but here the product stays installable unless
  // alsoFails is set.
  const char *what;
  std::string from, to;
  const char *warning;
  bool alsoFails;  // the same change makes HotSync Manager refuse a file (an error line too)
};

TEST(CheckerDoubtful, EachIsWarned) {
  const Doubtful cases[] = {
      {"AppName in the main section", "[QuemboInstaller]\nAppName=Quembos\n",
       "AppName=Quembos\n[QuemboInstaller]\n", "warning QuembosInstaller AppName: never read here", false},
      {"AppName absent", "AppName=Quembos\n", "", "warning QuemboInstaller AppName: absent", false},
      {"Resolution_Dependent TRUE", "Resolution_Dependent=true", "Resolution_Dependent=TRUE",
       "warning Levels Resolution_Dependent: \"TRUE\" does not mean true", true},
      {"Resolution_Dependent yes", "Resolution_Dependent=true", "Resolution_Dependent=yes",
       "warning Levels Resolution_Dependent: \"yes\" does not mean true", true},
      {"Folder on a PALM entry", "Target=PALM", "Target=PALM\nFolder=Core",
       "warning Core Folder: a PALM entry never reads Folder", false},
      {"section never listed", "[Core]", "[Extras]\nSource=x.bin\nTarget=PALM\n\n[Core]",
       "warning Extras -: section never listed in Files", false},
      {"background in lower case", "Files=Core Levels Background", "Files=Core Levels background",
       "warning QuembosInstaller Files: background is not the optional component Background, "
       "always installed",
       false},
      {"Welcome cut", "Files=Core Levels Background Character\n",
       "Files=Core Levels Background Character\nWelcome=" + std::string(1100, 'w') + "\n",
       "warning QuembosInstaller Welcome: longer than 1023 characters", false},
  };
  for (const Doubtful &c : cases) {
    SCOPED_TRACE(c.what);
    Product product(replaced(kSampleIni, c.from, c.to));
    CheckResult check = runCheck({product.ini()});
    EXPECT_EQ(c.alsoFails ? 1u : 0u, check.exitCode) << check.text();
    EXPECT_TRUE(check.has(c.warning)) << c.warning << "\n" << check.text();
    // Not Resolution_Dependent: the Levels files are looked for in Levels itself.
    EXPECT_EQ(c.alsoFails, check.has("error Levels Source -513: file missing")) << check.text();
    CheckResult strict = runCheck({"--strict", product.ini()});
    EXPECT_EQ(1u, strict.exitCode) << strict.text();
  }
}

// Resolution_Dependent misspelt while the entry's files lie in Lo-res: the installer looks for
// them beside it and every install stops there, and that is one mistake, told at the key.
TEST(CheckerDoubtful, AMisspeltResolutionKeyIsTheOnlyFinding) {
  const std::string misspelt =
      replaced(kSampleIni, "Resolution_Dependent=true", "Resolution_Dependant=true");
  const std::string keyLine = "error Levels Resolution_Dependant -513: key never read, so the "
                              "installer looks for the files outside Lo-res: HotSync Manager "
                              "refuses \"";
  const std::string keyFix = "\" (-513) and the install stops there, though "
                             "\"Levels\\Lo-res\\level1.bin\" exists; for Resolution_Dependent, "
                             "write Resolution_Dependent=true";
  {
    Product product(misspelt);
    CheckResult check = runCheck({product.ini()});
    EXPECT_EQ(1u, check.exitCode) << check.text();
    EXPECT_EQ((std::vector<std::string>{keyLine + (product / "Levels\\level1.bin") + keyFix}),
              check.starting("error "))
        << check.text();
    EXPECT_EQ(std::vector<std::string>{}, check.starting("warning ")) << check.text();
    EXPECT_EQ("verdict: 1 error, 0 warnings; every install stops with -513 at "
              "Levels.Resolution_Dependant",
              check.lines.back());
    // What the stand-ins say of it.
    StandIns hotSync;
    EXPECT_EQ(-513, runInstallationFrom(product.ini().c_str(), 1, kAlice, kCard1, 0, 1, 1));
    EXPECT_EQ(-513, check.runCode("run install card1 1 1 "));
  }
  {
    // A file missing from Lo-res too is a mistake of its own, told as such.
    Product product(misspelt);
    ASSERT_TRUE(DeleteFileA((product / "Levels\\Lo-res\\level2.bin").c_str()));
    CheckResult check = runCheck({product.ini()});
    EXPECT_EQ((std::vector<std::string>{
                  keyLine + (product / "Levels\\level1.bin") + keyFix,
                  "error Levels Source -513: file missing, HotSync Manager refuses it (-513) and "
                  "the install stops there \"" +
                      (product / "Levels\\Lo-res\\level2.bin") +
                      "\"; add the file, or take its name out of Source"}),
              check.starting("error "))
        << check.text();
  }
}

// The options dialog offers both boxes whatever the product holds: one that installs nothing
// is said in a note, which is no warning, so --strict still passes.
TEST(CheckerNotes, ABoxWithoutItsEntryIsNoted) {
  const std::string background = "note QuembosInstaller Files: the options dialog offers "
                                 "\"Background Audio (300 KB)\", which installs nothing: Files "
                                 "lists no entry Background";
  const std::string character = "note QuembosInstaller Files: the options dialog offers "
                                "\"Character Audio (4.6 MB)\", which installs nothing: Files "
                                "lists no entry Character";
  const std::string sample = kSampleIni;
  const std::string core = sample.substr(0, sample.find("[Background]"));
  const std::string backgroundSection = sample.substr(sample.find("[Background]"),
                                                      sample.find("[Character]") -
                                                          sample.find("[Background]"));
  const std::string characterSection = sample.substr(sample.find("[Character]"));
  const std::string files = "Files=Core Levels Background Character";
  struct Case {
    const char *what;
    std::string ini;
    std::vector<std::string> notes;
    DWORD strict;
  } cases[] = {
      {"both", sample, {}, 0},
      {"no Character", replaced(core, files, "Files=Core Levels Background") + backgroundSection,
       {character}, 0},
      {"no Background", replaced(core, files, "Files=Core Levels Character") + characterSection,
       {background}, 0},
      {"neither", replaced(core, files, "Files=Core Levels"), {background, character}, 0},
      // Not the name the box goes by: installed always, and warned of.
      {"background in lower case", replaced(sample, files, "Files=Core Levels background Character"),
       {background}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Product product(c.ini);
    CheckResult check = runCheck({product.ini()});
    EXPECT_EQ(0u, check.exitCode) << check.text();
    EXPECT_EQ(c.notes, check.starting("note ")) << check.text();
    EXPECT_EQ(c.strict, runCheck({"--strict", product.ini()}).exitCode);
    if (c.strict == 0) {
      EXPECT_EQ("verdict: 0 errors, 0 warnings; every install and the uninstall would succeed",
                check.lines.back());
    }
  }
}

// The names of the optional components are matched with their exact letter case. Spelt otherwise,
// an entry is read as usual, since its section is still found, but no box can switch it off.
TEST(CheckerDoubtful, OtherLetterCaseIsNeverOptional) {
  Product product(replaced(kSampleIni, "Files=Core Levels Background Character",
                           "Files=Core Levels background CHARACTER"));
  CheckResult check = runCheck({product.ini()});
  EXPECT_EQ(0u, check.exitCode) << check.text();
  EXPECT_TRUE(check.has("warning QuembosInstaller Files: CHARACTER is not the optional component "
                        "Character, always installed"))
      << check.text();
  // With both boxes unchecked the install still queues all six files, as the engine does.
  StandIns hotSync;
  // Both boxes are passed as 0. With the exact names this would queue four files; six show that
  // neither entry was taken for optional.
  EXPECT_EQ(kInstallDone, runInstallationFrom(product.ini().c_str(), 1, kAlice, kCard1, 0, 0, 0));
  EXPECT_EQ(6u, queuedCalls(hotSync.log()).size());
  // Both boxes 0, then the code 0 and six files. The component line below counts all four entries
  // and six files as "always".
  EXPECT_TRUE(check.has("run install card1 0 0 0 6 ")) << check.text();
  EXPECT_TRUE(check.has("component low card1 always 4 6 ")) << check.text();
}

// Removes one Hi-res file and one file of an optional entry from the product's copy. Full lines
// are compared, paths included, so there may be exactly one warning and one error.
TEST(CheckerDoubtful, MissingFilesAreFoundForBothResolutions) {
  Product product;
  DeleteFileA((product / "Levels\\Hi-res\\level2.bin").c_str());
  DeleteFileA((product / "Voices\\voices.bin").c_str());
  CheckResult check = runCheck({product.ini()});
  EXPECT_EQ(1u, check.exitCode) << check.text();
  // The options dialog asks for low resolution only: a missing Hi-res file is a warning, a
  // file every install of its entry reads is an error.
  EXPECT_EQ((std::vector<std::string>{
                "warning Levels Source: Hi-res file missing, HotSync Manager refuses it (-513) in a "
                "high-resolution install, which the options dialog never asks for \"" +
                    (product / "Levels\\Hi-res\\level2.bin") +
                    "\"; add it, or leave the entry's Lo-res files only",
            }),
            check.starting("warning "));
  EXPECT_EQ((std::vector<std::string>{
                "error Character Source -513: file missing, HotSync Manager refuses it (-513) and "
                "the install stops there \"" +
                    (product / "Voices\\voices.bin") +
                    "\"; add the file, or take its name out of Source",
            }),
            check.starting("error "));
  // Only the installs with Character Audio checked stop; what HotSync Manager does with them.
  StandIns hotSync;
  // The same missing file gives two verdicts: -513 with the character box checked, and 0 without
  // it, because voices.bin is then not read. The low-resolution install does not touch the Hi-res
  // file deleted above either.
  EXPECT_EQ(-513, check.runCode("run install card1 1 1 "));
  EXPECT_EQ(0, check.runCode("run install card1 1 0 "));
  EXPECT_EQ(-513, runInstallationFrom(product.ini().c_str(), 1, kAlice, kCard1, 0, 1, 1));
}

// The folders above the product folder stay after an uninstall, and the checker lists them,
// shallowest first, in each slot queue folder; the product folder itself is gone.
TEST(CheckerDoubtful, UpperFoldersOfTheInstallPathAreLeftOver) {
  // The second path mixes separators, doubles one and ends in one. The folders above the product
  // are expected as prefixes of the author's own text, "Games" and "Games/Tol", with the slash as
  // he wrote it and the doubled backslash not counted as a folder.
  struct Case {
    const char *installPath;
    std::vector<std::string> above;
  } cases[] = {
      {"Games\\Quembos", {"Games"}},
      {"Games/Tol\\\\Quembos\\", {"Games", "Games/Tol"}},
  };
  for (const Case &c : cases) {
    Product product(
        replaced(kSampleIni, "InstallPath=Quembos", std::string("InstallPath=") + c.installPath));
    CheckResult check = runCheck({product.ini()});
    EXPECT_EQ(0u, check.exitCode) << check.text();
    // The slot folder is the outer loop and the folders above the product the inner one, which
    // fixes the order of the lines. The second path gives 3 x 2 = 6 of them.
    std::vector<std::string> expected;
    for (const char *slot : {"Slot-Internal", "Slot-SD", "Slot-SD-2"}) {
      for (const std::string &folder : c.above) {
        expected.push_back(std::string("leftover \"Tapwave Install\\") + slot + "\\" + folder +
                           "\"");
      }
    }
    EXPECT_EQ(expected, check.starting("leftover ")) << c.installPath;
  }
}

TEST(CheckerUsage, ExitCodes) {
  CheckResult help = runCheck({"--help"});
  EXPECT_EQ(0u, help.exitCode);
  EXPECT_TRUE(help.has("usage: check ")) << help.text();

  // No argument, an unknown option, two paths and a path that does not exist. These are mistakes
  // in the call and not in a product, so they have exit code 2 and write to standard error,
  // leaving standard output empty for anyone who reads the report from it.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {}, {"--verbose", "x.ini"}, {"a.ini", "b.ini"}, {"C:\\no\\such\\Setup.ini"}}) {
    CheckResult bad = runCheck(args);
    EXPECT_EQ(2u, bad.exitCode) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(bad.lines.empty()) << bad.text();
    EXPECT_NE(std::string::npos, bad.errors.find("usage: check ")) << bad.errors;
  }
}

// Naming the program has to give the same report, line by line, as naming the configuration beside
// it.
TEST(CheckerUsage, SetupExeStandsForTheIniBesideIt) {
  Product product;
  ASSERT_TRUE(testenv::copyFileTo(testenv::binDir() + "\\Setup.exe", product / "Setup.exe"));
  CheckResult byIni = runCheck({product.ini()});
  CheckResult byExe = runCheck({product / "Setup.exe"});
  EXPECT_EQ(0u, byExe.exitCode);
  EXPECT_EQ(byIni.lines, byExe.lines);

  // Without the configuration, the program's path still gives a report with exit code 1, as the
  // installer itself would stop with 100 there. Naming a missing Setup.ini directly is a usage
  // mistake with exit code 2 instead, as the case above shows.
  DeleteFileA(product.ini().c_str());
  CheckResult alone = runCheck({product / "Setup.exe"});
  EXPECT_EQ(1u, alone.exitCode);
  EXPECT_TRUE(alone.has("error QuembosInstaller InstallPath 100: no configuration file \"" +
                        product.ini() + "\""))
      << alone.text();
  EXPECT_EQ(100, alone.runCode("run install card1 1 1 "));
}

// The last line sums the report up for a person: counts, and where the first problem lies.
TEST(CheckerVerdict, LastLineSaysWhatWouldSucceedOrWhereItStops) {
  // The count "6 of 12" comes from the boxes: an optional entry is used with its own box checked,
  // in 3 destinations x 2 settings of the other box. A missing key such as Folder stops the
  // uninstall as well, while a missing file stops the installs alone, so the two kinds of row
  // differ in whether the uninstall is named.
  struct Case {
    const char *what;
    std::string from, to;
    const char *verdict;
  } cases[] = {
      {"the sample", "", "", "verdict: 0 errors, 0 warnings; every install and the uninstall would succeed"},
      {"an unknown Target", "Target=PALM", "Target=PALMS",
       "verdict: 1 error, 0 warnings; every install and the uninstall stop with 103 at Core.Target"},
      {"the optional Character without Folder", "Folder=Voices\n", "",
       "verdict: 1 error, 0 warnings; 6 of 12 installs and the uninstall stop with 104 at "
       "Character.Folder"},
      {"a file of the optional Background missing", "Source=music.bin", "Source=music.bin tune.bin",
       "verdict: 1 error, 0 warnings; 6 of 12 installs stop with -513 at Background.Source"},

      {"two problems", "Target=PALM", "Target=PALMS\nColour=red",
       "verdict: 1 error, 1 warning; every install and the uninstall stop with 103 at Core.Target"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Rows without a change use the text as it is, because replaced needs something to search for.
    Product product(c.from.empty() ? std::string(kSampleIni) : replaced(kSampleIni, c.from, c.to));
    CheckResult check = runCheck({product.ini()});
    // The last line is read next, and reading the last element of an empty vector is undefined, so
    // the test ends here if there is no output.
    ASSERT_FALSE(check.lines.empty());
    EXPECT_EQ(c.verdict, check.lines.back()) << check.text();
    EXPECT_EQ(1u, check.starting("verdict: ").size());
  }
}

// The product's file names as the plan lists them, relative to its folder.
std::vector<std::string> plannedSources(const CheckResult &check, const Product &product) {
  // Gives each file once, in the order in which the plan first names it, although the plan repeats
  // it for each destination. The source is the last field of a plan line.
  std::vector<std::string> out;
  // The folder with its separator at the end, so that what is cut off below leaves "core1.bin" and
  // not "\core1.bin".
  std::string folder = product / "";
  for (const std::string &line : check.starting("plan ")) {
    std::string source = fields(line).back();
    EXPECT_TRUE(startsWith(source, folder)) << line;
    source = source.substr(folder.size());
    if (std::find(out.begin(), out.end(), source) == out.end()) out.push_back(source);
  }
  return out;
}

TEST(CheckerFiles, ListsEveryFileAnyInstallReadsOnceAndNothingElse) {
  Product product;
  CheckResult files = runCheck({"--files", product.ini()});
  EXPECT_EQ(0u, files.exitCode);
  // The order is part of what is checked: entries as Files lists them, and for a
  // resolution-dependent entry all Lo-res files before the Hi-res ones.
  const std::vector<std::string> expected = {
      "core1.bin",           "core2.bin",           "Levels\\Lo-res\\level1.bin",
      "Levels\\Lo-res\\level2.bin", "Levels\\Hi-res\\level1.bin", "Levels\\Hi-res\\level2.bin",
      "music.bin",           "Voices\\voices.bin"};
  EXPECT_EQ(expected, files.lines);
  // The same files as the plans of both resolutions and both destinations name.
  CheckResult check = runCheck({product.ini()});
  std::vector<std::string> planned = plannedSources(check, product);
  // Compared as sets, because the plan goes through resolutions and destinations in turn and so
  // need not name the files in the order of the --files list.
  EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()),
            std::set<std::string>(planned.begin(), planned.end()));
  for (const std::string &file : files.lines) {
    EXPECT_TRUE(testenv::fileExists(product / file)) << file;
  }

  // A file two entries read: still once.
  std::string shared = replaced(kSampleIni, "Files=Core Levels", "Files=Core Levels Shared") +
                       "\n[Shared]\nSource=music.bin\nTarget=VFS\nFolder=Shared\n";
  Product twice(shared);
  // The product copy holds only what the sample has, and the added entry has a folder of its own,
  // so that folder and its file are made here; otherwise the file would be missing and nothing
  // would be listed.
  testenv::makeDirs(twice / "Shared");
  ASSERT_TRUE(testenv::copyFileTo(twice / "music.bin", twice / "Shared\\music.bin"));
  CheckResult once = runCheck({"--files", twice.ini()});
  EXPECT_EQ(0u, once.exitCode);
  std::vector<std::string> withShared = expected;
  // Files now reads Core, Levels, Shared, Background. The two Core files and the four Levels files
  // take indexes 0 to 5, so the new file belongs at 6, before music.bin.
  withShared.insert(withShared.begin() + 6, "Shared\\music.bin");
  EXPECT_EQ(withShared, once.lines);
}

// With --files the output is meant to be taken as a list of files, so a product that fails gives
// an empty one and not a part of it. The exit code tells why. The last row has nothing but a
// warning, the absent AppName, and fails because of --strict; the row before it shows that two
// spellings differing in letter case count as one file.
TEST(CheckerFiles, AProductThatDoesNotPassListsNothing) {
  struct Case {
    const char *what;
    std::string from, to;
    std::vector<std::string> args;
    DWORD exitCode;
  } cases[] = {
      {"a missing Source", "Source=core1.bin core2.bin", "Source=", {"--files"}, 1},
      {"a missing file, strict", "Source=music.bin", "Source=music.bin tune.bin",
       {"--strict", "--files"}, 1},
      {"a file listed twice", "Source=music.bin", "Source=music.bin MUSIC.BIN", {"--files"}, 1},
      {"a warning, strict", "AppName=Quembos\n", "", {"--strict", "--files"}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Product product(replaced(kSampleIni, c.from, c.to));
    std::vector<std::string> args = c.args;
    // The path goes after the options.
    args.push_back(product.ini());
    CheckResult files = runCheck(args);
    EXPECT_EQ(c.exitCode, files.exitCode);
    EXPECT_TRUE(files.lines.empty()) << files.text();
  }
}

// Files of different entries that HotSync Manager would queue under one name: the file system
// does not tell them apart, so the library refuses the second (-512) and the install stops.
TEST(CheckerQueuedNames, FilesLandingOnOneQueuedNameAreRefused) {
  // The rows pair a file of the new entry with one of the sample's. The first three differ in
  // letter case, in the separator or in the source folder, yet land on one queued name; the last
  // two share a file name but go to another folder or another queue and must pass.
  struct Case {
    const char *what;
    std::string entry;   // a section added after the sample's, listed before Background
    const char *file;    // the entry's file, put in the product folder
    const char *warning; // empty: no collision
  } cases[] = {
      {"VFS, other letter case", "[More]\nSource=LEVEL1.BIN\nTarget=VFS\nFolder=levels\nResolution_Dependent=true\n",
       "levels\\Lo-res\\LEVEL1.BIN",
       "error More Source -512: \"levels\\Lo-res\\LEVEL1.BIN\" is queued as \"Quembos\\levels\\LEVEL1.BIN\", "
       "the same file as \"Levels\\Lo-res\\level1.bin\" of Levels, as the file system compares names; "
       "HotSync Manager refuses a file queued twice (-512)"},
      {"VFS, other separator", "[More]\nSource=level2.bin\nTarget=VFS\nFolder=Levels/\nResolution_Dependent=true\n",
       "Levels\\Lo-res\\level2.bin",
       "error More Source -512: \"Levels/\\Lo-res\\level2.bin\" is queued as \"Quembos\\Levels/\\level2.bin\", "
       "the same file as \"Levels\\Lo-res\\level2.bin\" of Levels, as the file system compares names"},
      {"PALM, other folder", "[More]\nSource=Extra\\Core1.bin\nTarget=PALM\n", "Extra\\Core1.bin",
       "error More Source -512: \"Extra\\Core1.bin\" is queued as \"Core1.bin\", the same file as "
       "\"core1.bin\" of Core, as the file system compares names"},
      {"the same name in another folder", "[More]\nSource=music.bin\nTarget=VFS\nFolder=Extra\n",
       "Extra\\music.bin", ""},
      {"the same name in PALM and VFS queues", "[More]\nSource=voices.bin\nTarget=PALM\n",
       "voices.bin", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The new entry is listed after Core and Levels, so its file is the second to be queued under
    // the name and the error is charged to More. Its section is added at the end of the text,
    // where its place does not matter: the order comes from Files.
    std::string ini = replaced(kSampleIni, "Files=Core Levels Background",
                               "Files=Core Levels More Background") + "\n" + c.entry;
    Product product(ini);
    // The product folder needs the file, or the install would stop for a missing file and not for
    // the doubled name. The content plays no part, as the collision is one of names.
    testenv::writeFile(product / c.file, "another copy");
    CheckResult check = runCheck({product.ini()});
    CheckResult strict = runCheck({"--strict", product.ini()});
    StandIns hotSync;
    ResultCode install = runInstallationFrom(product.ini().c_str(), 1, kAlice, kCard1, 0, 1, 1);
    // Checked for rows with and without a collision, so the checker may neither miss one nor
    // invent one.
    EXPECT_EQ(install, check.runCode("run install card1 1 1 "));
    if (*c.warning) {
      std::vector<std::string> found = check.starting(c.warning);
      EXPECT_EQ(1u, found.size()) << c.warning << "\n" << check.text();
      EXPECT_EQ(1u, check.exitCode) << check.text();
      EXPECT_EQ(kLibAlreadyQueued, install);  // what the library answers
    } else {
      EXPECT_FALSE(check.has("warning ")) << check.text();
      EXPECT_FALSE(check.has("error ")) << check.text();
      EXPECT_EQ(0u, check.exitCode) << check.text();
      // Even --strict must pass, which shows that there is not so much as a warning.
      EXPECT_EQ(0u, strict.exitCode);
      EXPECT_EQ(kInstallDone, install);
    }
  }
}

// Setup.ini as today's editors save it. The installer reads it through the ANSI profile
// reader, which Windows documents for ANSI and UTF-16 files.
std::string utf16File(const std::string &latin1) {
  // Writes the byte-order mark FF FE and then two bytes for each character, the low one first.
  // Latin-1 codes equal the first 256 Unicode code points, so the high byte is zero throughout:
  // "A\n" becomes FF FE 41 00 0D 00 0A 00. The text must really be Latin-1; bytes 80 to 9F mean
  // other characters in code page 1252.
  std::string out = "\xFF\xFE";
  for (char c : latin1) {
    // The carriage return is added as a full two-byte unit. The length 2 is given explicitly
    // because the string would otherwise end at the zero byte and shift all that follows by one
    // byte.
    if (c == '\n') out += std::string("\r\0", 2);
    out += c;
    out += '\0';
  }
  return out;
}

TEST(CheckerEncoding, Utf8IsWarnedAnsiAndUtf16AreRead) {
  const std::string welcome = "Files=Core Levels Background Character\n";
  // How the garbled text in the first warning comes about: "à" in UTF-8 is C3 A0. Read in code
  // page 1252 these are two characters, U+00C3 and U+00A0, and the report prints them in UTF-8
  // again, as C3 83 and C2 A0. The rows with ANSI and UTF-16 hold the same letter as the single
  // code E0 and must pass without a warning.
  struct Case {
    const char *what;
    std::string content;
    const char *warning;  // empty: no warning at all
  } cases[] = {
      {"UTF-8 without a byte-order mark",
       replaced(kSampleIni, welcome, welcome + "Welcome=Bienvenue \xC3\xA0 Quembos\n"),
       "warning QuembosInstaller Welcome: UTF-8 text, which the installer reads in the ANSI code "
       "page: in code page 1252 it shows \"Bienvenue \xC3\x83\xC2\xA0 Quembos\""},
      {"UTF-8 AppName", replaced(kSampleIni, "AppName=Quembos", "AppName=Qu\xC3\xA9mbos"),
       "warning QuemboInstaller AppName: UTF-8 text"},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBF" + replaced(kSampleIni, welcome, welcome + "Welcome=Bienvenue \xC3\xA0 Quembos\n"),
       "warning - -: Setup.ini starts with a UTF-8 byte-order mark"},
      {"ANSI", replaced(kSampleIni, welcome, welcome + "Welcome=Bienvenue \xE0 Quembos\n"), ""},
      {"UTF-16 with its byte-order mark",
       utf16File(replaced(kSampleIni, welcome, welcome + "Welcome=Bienvenue \xE0 Quembos\n")), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Product product;
    // Written over the copy's Setup.ini directly, byte for byte, since one of the contents is
    // UTF-16 with zero bytes in it.
    testenv::writeFile(product.ini(), c.content);
    CheckResult check = runCheck({"--strict", product.ini()});
    // A warning passes, but not with --strict.
    EXPECT_EQ(*c.warning ? 1u : 0u, check.exitCode) << check.text();
    EXPECT_EQ(0u, runCheck({product.ini()}).exitCode);
    if (*c.warning) {
      EXPECT_TRUE(check.has(c.warning)) << c.warning << "\n" << check.text();
    } else {
      EXPECT_FALSE(check.has("warning ")) << check.text();
    }
    // Read as the installer reads it: the whole plan.
    EXPECT_TRUE(check.has("total low card1 4 6 ")) << check.text();
  }
}

// The mistakes a product's author makes, each as check.exe tells it: the severity, where, the
// code the result dialog would show, and the words that say how to fix it. An error is what
// makes an install the options dialog can ask for fail (exit 1 with or without --strict), and
// the run line's code is then the one the installer gets from the stand-ins; a warning is what
// still runs to the end (exit 0, --strict 1).
struct Mistake {
  const char *what;
  // Applied before the files are touched: the product is made with the changed text, then files
  // are removed, then renamed.
  std::string from, to;                   // a change of the sample's Setup.ini ("" for none)
  std::vector<std::string> removed;       // product files deleted
  std::vector<std::pair<std::string, std::string>> renamed;  // product files renamed
  const char *line;                       // the finding's start: severity, section, key, code
  // Each text must occur somewhere in the first matching line; their order is not checked.
  std::vector<std::string> words;         // what tells the fix
  const char *verdict;                    // the last line
};

// In two steps: Wine takes a rename to another letter case of the same name for done.
void renameFile(const Product &product, const std::string &from, const std::string &to) {
  // A name that no file of the product has, as MoveFileA fails when the target exists. The ASSERT
  // macros here end this helper only: the calling case is marked as failed but goes on.
  std::string step = product / "renaming.tmp";
  ASSERT_TRUE(MoveFileA((product / from).c_str(), step.c_str())) << from;
  ASSERT_TRUE(MoveFileA(step.c_str(), (product / to).c_str())) << to;
}

TEST(CheckerAuthorMistakes, EachIsToldWithItsSeverityCodeAndFix) {
  // In the row with the blank, Source=main theme.dat is read as two names, "main" and "theme.dat",
  // and neither exists. The checker has to notice that the two joined by a blank do, and say so.
  // The rows with a leading separator expect the author's own path back without it, with his
  // slashes kept.
  const Mistake cases[] = {
      {"a missing file", "", "", {"core2.bin"}, {},
       "error Core Source -513: file missing",
       {"core2.bin\"", "add the file, or take its name out of Source"},
       "verdict: 1 error, 0 warnings; every install stops with -513 at Core.Source"},
      {"a missing Hi-res file", "", "", {"Levels\\Hi-res\\level1.bin"}, {},
       "warning Levels Source: Hi-res file missing",
       {"(-513)", "which the options dialog never asks for", "level1.bin\"", "add it"},
       "verdict: 0 errors, 1 warning; every install and the uninstall would succeed; a "
       "high-resolution install, which the options dialog never asks for, would stop with -513 "
       "at Levels.Source"},
      {"letter case", "", "", {}, {{"core1.bin", "Core1.bin"}},
       "warning Core Source: \"core1.bin\" is spelt \"Core1.bin\" on disk",
       {"the handheld, gets the name as Setup.ini spells it", "write it as the file is named"},
       "verdict: 0 errors, 1 warning; every install and the uninstall would succeed"},
      {"letter case in both resolutions", "", "", {},
       {{"Levels\\Lo-res\\level2.bin", "Levels\\Lo-res\\Level2.bin"},
        {"Levels\\Hi-res\\level2.bin", "Levels\\Hi-res\\Level2.bin"}},
       "warning Levels Source: \"level2.bin\" is spelt \"Level2.bin\" on disk", {},
       "verdict: 0 errors, 1 warning; every install and the uninstall would succeed"},
      {"a blank in a name", "Source=music.bin", "Source=main theme.dat", {},
       {{"music.bin", "main theme.dat"}},
       "error Background Source -513: file missing",
       {"\"main theme.dat\" exists", "names in Source are separated by blanks, so a file name "
        "cannot hold one", "(\"main_theme.dat\")"},
       "verdict: 1 error, 0 warnings; 6 of 12 installs stop with -513 at Background.Source"},
      {"a leading backslash", "InstallPath=Quembos", "InstallPath=\\Games\\Skyrill", {}, {},
       "error QuembosInstaller InstallPath -504: starts with \"\\\"",
       {"refuses one that starts with a separator", "write InstallPath=Games\\Skyrill"},
       "verdict: 1 error, 0 warnings; every install stops with -504 at QuembosInstaller.InstallPath"},
      {"a leading slash", "InstallPath=Quembos", "InstallPath=/Games/Skyrill", {}, {},
       "error QuembosInstaller InstallPath -504: starts with \"/\"",
       {"write InstallPath=Games/Skyrill"},
       "verdict: 1 error, 0 warnings; every install stops with -504 at QuembosInstaller.InstallPath"},
      {"UTF-8 text", "AppName=Quembos", "AppName=Qu\xC3\xA9mbos", {}, {},
       "warning QuemboInstaller AppName: UTF-8 text",
       {"it shows \"Qu\xC3\x83\xC2\xA9mbos\"", "save the file in code page 1252 or as UTF-16"},
       "verdict: 0 errors, 1 warning; every install and the uninstall would succeed"},
      {"a misspelt key", "Folder=\\\n", "Folder=\\\nResolution_Dependant=true\n", {}, {},
       "warning Background Resolution_Dependant: key never read",
       {"for Resolution_Dependent, write Resolution_Dependent=true"},
       "verdict: 0 errors, 1 warning; every install and the uninstall would succeed"},
      {"a missing section", "Files=Core Levels", "Files=Core Extras Levels", {}, {},
       "error Extras Source 101: no section [Extras]",
       {"add the section, or take Extras out of Files"},
       "verdict: 1 error, 0 warnings; every install and the uninstall stop with 101 at "
       "Extras.Source"},
  };
  for (const Mistake &c : cases) {
    SCOPED_TRACE(c.what);
    Product product(c.from.empty() ? std::string(kSampleIni) : replaced(kSampleIni, c.from, c.to));
    // The files are deleted from the copy, not from the sample; the loop ends the test if one
    // cannot be deleted, as the finding would then be missing for the wrong reason.
    for (const std::string &file : c.removed) ASSERT_TRUE(DeleteFileA((product / file).c_str()));
    for (const auto &rename : c.renamed) renameFile(product, rename.first, rename.second);
    CheckResult check = runCheck({product.ini()});
    std::vector<std::string> found = check.starting(c.line);
    ASSERT_FALSE(found.empty()) << c.line << "\n" << check.text();
    for (const std::string &word : c.words) {
      EXPECT_NE(std::string::npos, found[0].find(word)) << word << "\n" << found[0];
    }
    EXPECT_EQ(c.verdict, check.lines.back()) << check.text();
    // The severity is read from the expected line itself, so a row cannot state one severity and
    // be checked for another.
    bool error = startsWith(c.line, "error ");
    EXPECT_EQ(error ? 1u : 0u, check.exitCode) << check.text();
    EXPECT_EQ(1u, runCheck({"--strict", product.ini()}).exitCode);

    // Every install the options dialog can ask for, as the stand-ins answer it.
    struct Choice {
      // One choice for each destination, each with another setting of the boxes, and not all
      // twelve. Background is checked in the first and the last but not in the second, so a fault
      // in Background must give -513, 0 and -513. The slot numbers are those in HotSync.ini.
      const char *line;
      DWORD slotRef;
      LONG background, character;
    } choices[] = {{"run install card1 1 1 ", 11, 1, 1}, {"run install card2 0 1 ", 12, 0, 1},
                   {"run install internal 1 0 ", 13, 1, 0}};
    for (const Choice &choice : choices) {
      StandIns hotSync;
      EXPECT_EQ(runInstallationFrom(product.ini().c_str(), 1, kAlice, choice.slotRef, 0,
                                    choice.background, choice.character),
                check.runCode(choice.line))
          << choice.line;
    }
  }
}

// The message is compared as a whole, so no usage text may follow it, unlike the wrong calls in
// the usage test. The path it names tells the user which file was looked for.
TEST(CheckerAuthorMistakes, AFolderWithoutSetupIniIsOneLine) {
  TempDir empty("noini");
  CheckResult check = runCheck({empty.path()});
  EXPECT_EQ(2u, check.exitCode);
  EXPECT_TRUE(check.lines.empty()) << check.text();
  EXPECT_EQ("check: no Setup.ini in the folder, looked for \"" + (empty / "Setup.ini") + "\"\n",
            check.errors);

  // A folder with one is checked like its Setup.ini.
  Product product;
  std::string folder = product / "";
  // The separator at the end is taken off, because runCheck puts the argument in quotes and a
  // backslash before the closing quote would be read as escaping it.
  folder.pop_back();
  EXPECT_EQ(runCheck({product.ini()}).lines, runCheck({folder}).lines);
}


// Every finding ends with the change that mends it, keeping the author's own value where
// there is one. Each row changes the sample once (its Setup.ini, or its files) and names the
// finding's start (severity, section, key, code and what is wrong) and the words it ends with.
struct Fix {
  const char *what;
  std::string from, to;                          // a change of the sample's Setup.ini
  // Runs after the product's Setup.ini has been written, so it may add to that file, replace it,
  // or change the files beside it. A null pointer here becomes an empty function, which the loop
  // tests for before the call.
  std::function<void(const Product &)> prepare;  // a change of its files, or none
  // The start must match exactly one line of the report, so it is made long enough to tell apart
  // findings with the same section and key.
  std::string start;
  std::string fix;
};

TEST(CheckerFixWords, EveryFindingEndsWithItsFix) {
  const std::string welcome = "Files=Core Levels Background Character\n";
  const std::string anyName = "a name may not climb out of its folder";
  const Fix cases[] = {
      // Required values.
      {"a misspelt Folder", "Folder=Voices", "Fodler=Voices", nullptr,
       "error Character Folder 104: missing, but the section has Fodler=Voices; ",
       "write Folder=Voices"},
      {"a misspelt InstallPath", "InstallPath=Quembos", "InstalPath=Quembos", nullptr,
       "error QuembosInstaller InstallPath 100: missing, but the section has InstalPath=Quembos; ",
       "write InstallPath=Quembos"},
      {"Folder absent", "Folder=Voices\n", "", nullptr, "error Character Folder 104: missing; ",
       "write Folder= and the entry's sub-folder, or Folder=\\ for none"},
      {"Folder %%", "Folder=Voices", "Folder=%%", nullptr,
       "error Character Folder 104: \"%%\", which the installer takes for a missing value; ",
       "write Folder= and the entry's sub-folder, or Folder=\\ for none"},
      {"Source empty", "Source=core1.bin core2.bin", "Source=", nullptr,
       "error Core Source 101: empty; ",
       "write Source= and the entry's file names, separated by blanks"},
      {"Source too long", "Source=core1.bin core2.bin", "Source=" + std::string(16400, 's'),
       nullptr, "error Core Source 101: longer than 16383 characters; ",
       "shorten it to 16383 characters or fewer"},
      {"Target absent", "Source=core1.bin core2.bin\nTarget=PALM", "Source=core1.bin core2.bin",
       nullptr, "error Core Target 102: missing; ", "write Target=PALM or Target=VFS"},
      {"Target unknown", "Target=PALM", "Target=PALMS", nullptr,
       "error Core Target 103: unknown Target \"PALMS\"; ", "write Target=PALM or Target=VFS"},
      {"Target too long", "Target=PALM", "Target=" + std::string(300, 'P'), nullptr,
       "error Core Target 103: longer than 259 characters; ", "write Target=PALM or Target=VFS"},
      {"InstallPath too long", "InstallPath=Quembos", "InstallPath=" + std::string(260, 'q'),
       nullptr, "error QuembosInstaller InstallPath 100: longer than 259 characters; ",
       "shorten it to 259 characters or fewer"},
      {"Files absent", welcome, "", nullptr, "error QuembosInstaller Files 100: missing; ",
       "write Files= and the product's entries in the order to install them, separated by "
       "blanks"},
      {"a section missing", "Files=Core Levels", "Files=Core Nope Levels", nullptr,
       "error Nope Source 101: no section [Nope]; ", "add the section, or take Nope out of Files"},
      // Refused names.
      {"InstallPath only separators", "InstallPath=Quembos", "InstallPath=\\\\", nullptr,
       "error QuembosInstaller InstallPath 109: refused name \"\\\\\": it names no folder; ",
       "write InstallPath= and the product's folder on the handheld, such as "
       "InstallPath=Quembos"},
      {"InstallPath climbs out", "InstallPath=Quembos", "InstallPath=..\\Quembos", nullptr,
       "error QuembosInstaller InstallPath 109: refused name \"..\\Quembos\": " + anyName,
       "; write InstallPath= with a folder name that keeps to these"},
      {"Folder names a drive", "Folder=Voices", "Folder=C:Voices", nullptr,
       "error Character Folder 109: refused name \"C:Voices\": " + anyName,
       "; write Folder= with a folder name that keeps to these"},
      {"Folder with a separator in front", "Folder=Levels", "Folder=\\Levels", nullptr,
       "error Levels Folder 109: refused name \"\\Levels\": a name may not start with a "
       "separator; ",
       "write Folder=Levels"},
      {"a file with a separator in front", "Source=music.bin", "Source=/music.bin", nullptr,
       "error Background Source 109: refused name \"/music.bin\": a name may not start with a "
       "separator; ",
       "write it as music.bin in Source"},
      {"a file named as a device", "Source=core1.bin core2.bin", "Source=core1.bin con.bin",
       nullptr, "error Core Source 109: refused name \"con.bin\": " + anyName,
       "; rename the file to keep to these, and write its new name in Source"},
      // What HotSync Manager refuses.
      {"InstallPath with a separator in front", "InstallPath=Quembos",
       "InstallPath=\\Games\\Skyrill", nullptr,
       "error QuembosInstaller InstallPath -504: starts with \"\\\"",
       "; write InstallPath=Games\\Skyrill"},
      {"a file missing", "", "", [](const Product &p) { DeleteFileA((p / "core2.bin").c_str()); },
       "error Core Source -513: file missing", "; add the file, or take its name out of Source"},
      {"a blank in a name", "Source=music.bin", "Source=main theme.dat",
       [](const Product &p) { renameFile(p, "music.bin", "main theme.dat"); },
       "error Background Source -513: file missing",
       "rename the file without the blank (\"main_theme.dat\") and list it so"},
      {"an entry listed twice", "Files=Core Levels", "Files=Core Levels Core", nullptr,
       "error QuembosInstaller Files -512: Core listed 2 times", "; list it once"},
      {"a file listed twice", "Source=core1.bin core2.bin", "Source=core1.bin core2.bin core1.bin",
       nullptr, "error Core Source -512: \"core1.bin\" listed more than once", "; list it once"},
      {"two files on one queued name", "Files=Core Levels", "Files=Core Levels More",
       [](const Product &p) {
         testenv::writeFile(p.ini(), testenv::readFile(p.ini()) +
                                         "\n[More]\nSource=Extra\\Core1.bin\nTarget=PALM\n");
         testenv::writeFile(p / "Extra\\Core1.bin", "another copy");
       },
       "error More Source -512: \"Extra\\Core1.bin\" is queued as \"Core1.bin\"",
       ": give one of them another name or folder"},
      {"a Hi-res file missing", "", "",
       [](const Product &p) { DeleteFileA((p / "Levels\\Hi-res\\level1.bin").c_str()); },
       "warning Levels Source: Hi-res file missing", "; add it, or leave the entry's Lo-res files only"},
      {"a name in another letter case", "", "",
       [](const Product &p) { renameFile(p, "core1.bin", "Core1.bin"); },
       "warning Core Source: \"core1.bin\" is spelt \"Core1.bin\" on disk",
       ": write it as the file is named, or rename the file"},
      // Keys.
      {"a misspelt key", "Resolution_Dependent=true", "Resolution_Dependant=true", nullptr,
       "error Levels Resolution_Dependant -513: key never read, ",
       "; for Resolution_Dependent, write Resolution_Dependent=true"},
      {"a misspelt key beside the key meant", "Folder=Voices", "Folder=Voices\nFoldr=Voice",
       nullptr, "warning Character Foldr: key never read; ",
       "the section has Folder already: take out Foldr=Voice"},
      {"an unknown key of an entry", "Target=PALM", "Target=PALM\nColour=red", nullptr,
       "warning Core Colour: key never read; the keys read here are Source, Target, Folder and "
       "Resolution_Dependent: ",
       "take out Colour=red, or name the key as one of them"},
      {"an unknown key of the main section", welcome, welcome + "Colour=red\n", nullptr,
       "warning QuembosInstaller Colour: key never read; the keys read here are InstallPath, "
       "Files, Welcome and WelcomeText: ",
       "take out Colour=red, or name the key as one of them"},
      {"an unknown key beside AppName", "AppName=Quembos", "AppName=Quembos\nTitle=Q", nullptr,
       "warning QuemboInstaller Title: key never read; the key read here is AppName: ",
       "take out Title=Q, or name the key AppName"},
      {"Resolution_Dependent TRUE", "Resolution_Dependent=true", "Resolution_Dependent=TRUE",
       nullptr, "warning Levels Resolution_Dependent: \"TRUE\" does not mean true",
       "; write Resolution_Dependent=true"},
      {"Folder on a PALM entry", "Target=PALM", "Target=PALM\nFolder=Core", nullptr,
       "warning Core Folder: a PALM entry never reads Folder; ",
       "take out Folder=Core, or write Target=VFS to copy the files into that folder on the card"},
      {"AppName in the main section", "[QuemboInstaller]\nAppName=Quembos\n",
       "AppName=Quembos\n[QuemboInstaller]\n", nullptr,
       "warning QuembosInstaller AppName: never read here, AppName belongs in [QuemboInstaller]; ",
       "move AppName=Quembos there"},
      {"AppName in both sections", "InstallPath=Quembos", "InstallPath=Quembos\nAppName=Skyrill",
       nullptr,
       "warning QuembosInstaller AppName: never read here, AppName belongs in [QuemboInstaller]; ",
       "it has one: take out AppName=Skyrill here"},
      {"AppName absent", "AppName=Quembos\n", "", nullptr,
       "warning QuemboInstaller AppName: absent, the messages name the product \"Application\"; ",
       "write AppName= and the product's name in [QuemboInstaller]"},
      {"AppName cut", "AppName=Quembos", "AppName=" + std::string(300, 'a'), nullptr,
       "warning QuemboInstaller AppName: longer than 259 characters, shown cut; ",
       "shorten it to 259 characters or fewer"},
      {"Welcome cut", welcome, welcome + "Welcome=" + std::string(1100, 'w') + "\n", nullptr,
       "warning QuembosInstaller Welcome: longer than 1023 characters, shown cut; ",
       "shorten it to 1023 characters or fewer"},
      // Entries and sections.
      {"a section never listed", "[Core]", "[Extras]\nSource=x.bin\nTarget=PALM\n\n[Core]", nullptr,
       "warning Extras -: section never listed in Files; ",
       "add Extras to Files, or take out the section"},
      {"background in lower case", "Files=Core Levels Background", "Files=Core Levels background",
       nullptr,
       "warning QuembosInstaller Files: background is not the optional component Background, "
       "always installed; ",
       "to make it optional, write Files=Core Levels Background Character"},
      // The file itself.
      {"UTF-8 text", "AppName=Quembos", "AppName=Qu\xC3\xA9mbos", nullptr,
       "warning QuemboInstaller AppName: UTF-8 text", "; save the file in code page 1252 or as UTF-16"},
      {"a UTF-8 byte-order mark", "", "",
       [](const Product &p) { testenv::writeFile(p.ini(), "\xEF\xBB\xBF" + std::string(kSampleIni)); },
       "warning - -: Setup.ini starts with a UTF-8 byte-order mark",
       "; save it in code page 1252 or as UTF-16"},
  };
  for (const Fix &c : cases) {
    SCOPED_TRACE(c.what);
    Product product(c.from.empty() ? std::string(kSampleIni) : replaced(kSampleIni, c.from, c.to));
    if (c.prepare) c.prepare(product);
    CheckResult check = runCheck({product.ini()});
    std::vector<std::string> found = check.starting(c.start);
    EXPECT_EQ(1u, found.size()) << c.start << "\n" << check.text();
    if (found.size() != 1) continue;
    const std::string &line = found[0];
    EXPECT_TRUE(line.size() >= c.fix.size() &&
                line.compare(line.size() - c.fix.size(), c.fix.size(), c.fix) == 0)
        << "does not end with: " << c.fix << "\n" << line;
  }
}

// A required key missing while the section holds one a slip or two from it: the error says so
// and gives the fix with the author's value, and no warning tells that key again. A misspelt
// key with no value the installer would take is no fix for it: the error gives the key's own
// words, the warning the misspelt one's.
TEST(CheckerFixWords, AMisspeltRequiredKeyIsToldInItsError) {
  // The last two rows show when a misspelt key is not used for the fix. "Fodler=" has no value to
  // carry over, and "Sourcer" is nearer to Source than to Folder, so the error falls back on the
  // general words for Folder and the odd key gets a warning of its own. With two misspellings of
  // Folder, the first goes into the error and the second into a warning.
  struct Case {
    const char *what;
    std::string from, to;
    // Whole lines, not starts, unlike the tables above: the author's value has to come back
    // complete, as "Core Levels Background Character" does in the row for Files.
    std::vector<std::string> findings;  // every error and warning line, in order
  } cases[] = {
      {"Source", "Source=core1.bin core2.bin", "Sorce=core1.bin core2.bin",
       {"error Core Source 101: missing, but the section has Sorce=core1.bin core2.bin; write "
        "Source=core1.bin core2.bin"}},
      {"Target, two slips and another letter case", "Target=PALM", "TARGTE=PALM",
       {"error Core Target 102: missing, but the section has TARGTE=PALM; write Target=PALM"}},
      {"Files", "Files=Core", "Fils=Core",
       {"error QuembosInstaller Files 100: missing, but the section has Fils=Core Levels "
        "Background Character; write Files=Core Levels Background Character"}},
      {"two misspellings of one key", "Folder=Voices", "Fodler=Voices\nFoldr=Voices",
       {"error Character Folder 104: missing, but the section has Fodler=Voices; write "
        "Folder=Voices",
        "warning Character Foldr: key never read; for Folder, write Folder=Voices"}},
      {"a misspelt key without a value", "Folder=Voices", "Fodler=",
       {"error Character Folder 104: missing; write Folder= and the entry's sub-folder, or "
        "Folder=\\ for none",
        "warning Character Fodler: key never read; for Folder, write Folder="}},
      {"a key nearer another", "Folder=Voices", "Sourcer=Voices",
       {"error Character Folder 104: missing; write Folder= and the entry's sub-folder, or "
        "Folder=\\ for none",
        "warning Character Sourcer: key never read; the section has Source already: take out "
        "Sourcer=Voices"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Product product(replaced(kSampleIni, c.from, c.to));
    CheckResult check = runCheck({product.ini()});
    std::vector<std::string> findings;
    // Run, verdict and other lines are passed over; errors and warnings are kept in one list, so
    // their order relative to each other is compared too.
    for (const std::string &line : check.lines) {
      if (startsWith(line, "error ") || startsWith(line, "warning ")) findings.push_back(line);
    }
    EXPECT_EQ(c.findings, findings) << check.text();
  }
}

}  // namespace
