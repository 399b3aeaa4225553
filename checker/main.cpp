// check.exe: checks a product's Setup.ini before it ships.
#include <windows.h>

#include "checker/ask.h"
#include "checker/check.h"
#include "checker/output.h"
#include "engine/charstep.h"
#include "engine/config.h"
#include "engine/text.h"

namespace {

// Shared by bad usage and by failures before a check can start, such as a path that does not exist
// or a working folder that cannot be made, so a caller can tell these from the 0 and 1 of a
// finished check.
const int kExitUsage = 2;

// Printed whole both by --help and after every message of usage(). The option names here are
// matched by hand against the comparisons in main, so a changed option needs both places edited.
const char kUsage[] =
    "usage: check [--strict] [--files] [--json] [--zip-folder NAME]\n"
    "             <product folder, or path of Setup.ini or Setup.exe>\n"
    "       check --ask file|folder|installpath|entry|release-folder [--ansi] [NAMES]\n"
    "       check --ask typical-folders\n"
    "\n"
    "Checks a product's installer configuration with the installer's own rules, before the\n"
    "product ships. Given a folder, it checks the Setup.ini in it; given the installer\n"
    "program, the .ini file that the program would read (the same name, extension .ini).\n"
    "\n"
    "Report on standard output, one line each, fields separated by one space:\n"
    "  error <section> <key> <code>: <text>    the installer would end with that code\n"
    "  warning <section> <key>: <text>         works, but likely not what was meant\n"
    "  run install <dest> <background> <character> <code> <files> <bytes>\n"
    "  run uninstall - - - <code> - -\n"
    "  plan <res> <dest> <n> <entry> <component> <queue> <folder> <bytes> <source>\n"
    "  entry <res> <dest> <entry> <component> <files> <bytes>\n"
    "  component <res> <dest> <component> <entries> <files> <bytes> <entry>...\n"
    "  total <res> <dest> <entries> <files> <bytes>\n"
    "  withdraw <n> <entry> palm|vfs <name>\n"
    "  leftover <folder>\n"
    "  beyond: <what one character past a budget ends with, and the path that does not fit>\n"
    "  budget: Setup.exe may run from a folder of up to <N> characters; the HotSync user\n"
    "          folder may have up to <M>; code page <CP>, a byte a character (under a\n"
    "          double-byte code page: <N> bytes ...; code page <CP>, a character of one or\n"
    "          two bytes)\n"
    "  verdict: <errors>, <warnings>; <what would succeed, or where it stops>\n"
    "Plans and withdrawals are printed only when no error was found; the verdict comes last.\n"
    "\n"
    "--files prints nothing but the files that some install reads, one a line, relative to\n"
    "the folder of the .ini file, in plan order; nothing when the product does not pass.\n"
    "\n"
    "--json writes the same report as one JSON document (UTF-8) for a program to read:\n"
    "  {\"format\": 1, \"codepage\": <N>, \"report\": \"full\" or \"files\", \"configuration\",\n"
    "   \"findings\", \"runs\", \"plan\", \"uninstall\", \"beyond\": [<lines>],\n"
    "   \"budget\", \"verdict\": <line> or null, \"exit\": <exit code>}   (--files: \"files\")\n"
    "Each line is an object: \"kind\" (its first word), its fields by name (null for -)\n"
    "and \"text\", the text after its separator. Texts are the report's bytes converted from\n"
    "the code page the check judged in; a byte that is no character there is the text \\xNN.\n"
    "\n"
    "--ask answers a question with the installer's own rules, for each line of NAMES (or of\n"
    "standard input), in UTF-8 (--ansi: in the ANSI code page), as one JSON document:\n"
    "  {\"format\": 1, \"codepage\": <N>, \"report\": \"answers\", \"ask\": <kind>,\n"
    "   \"answers\": [{\"name\", \"taken\", \"fault\", \"bytes\", \"characters\",\n"
    "                \"mended\" (or, for release-folder, \"folder\"), \"text\"}], \"exit\": 0}\n"
    "file, folder, installpath and entry: is the name one the installer takes as a file of\n"
    "Source, as a Folder, as InstallPath, as an entry of Files; \"fault\" says why not\n"
    "(codepage, not-utf8, empty, too-long, reader, list, separator-first, dots, device,\n"
    "character, no-component, section), \"mended\" a name that is taken, made from it.\n"
    "release-folder: the release's folder name an AppName gives. typical-folders: the\n"
    "player's folders the budget judges, as {\"name\", \"path\", \"bytes\", \"text\"}.\n"
    "\n"
    "The run lines are the installs the options dialog can ask for (low resolution; <dest>\n"
    "card1, card2 or internal; each box checked, 1, or not, 0) and the uninstall, with the\n"
    "code the result dialog would show against the project's HotSync stand-ins, with\n"
    "Setup.exe at the root of a CD (D:\\Setup.exe) and the HotSync user folder C:\\HS\\A.\n"
    "\n"
    "The budget: the folder a player runs Setup.exe from and the HotSync user folder on the\n"
    "player's machine are not the author's. N is the longest folder for Setup.exe, and M the\n"
    "longest user folder, for which every one of those runs still succeeds, counted in bytes\n"
    "of the ANSI code page (a Japanese character counts two; the budget line names the code\n"
    "page, and under a double-byte one says bytes); M is a prediction against the\n"
    "stand-ins' paths. A run that fails even at the short locations above is an error; one\n"
    "that fails with Setup.exe in C:\\Users\\Abcdefghijklmnopqrst\\Downloads\\<Z>\\<Z>, where\n"
    "Windows' Extract All puts the release (<Z> the zip's top folder: --zip-folder, by\n"
    "default the one --ask release-folder makes of AppName), or with the user folder\n"
    "C:\\Program Files (x86)\\HotSync\\Abcdefghijklmnopqrst is a warning. Each is charged to\n"
    "the value to shorten.\n"
    "\n"
    "Exit code: 0 when every one of them would succeed, 1 when one would end with an error\n"
    "code (every such finding is an error line), 2 on bad usage. --strict also gives 1 for\n"
    "any warning. --ask: 0 when every name was answered, 2 on bad usage.\n";

// The problem, and the argument it is about when there is one: "unknown option --strcit".
int usage(const char *problem, const char *argument = nullptr) {
  // Switched before the first write, so that the message stays out of the report a program may be
  // reading from standard output. The return value lets main end with "return usage(...)" in one
  // statement.
  useErrorOutput(true);
  if (problem) {
    writeText("check: ");
    writeText(problem);
    if (argument) {
      writeText(" ");
      writeText(argument);
    }
    writeText("\n\n");
  }
  writeText(kUsage);
  flushOutput();
  return kExitUsage;
}

// The last character a separator: stepped by character, as the second byte of a double-byte
// character may be that of "\".
bool endsWithSeparator(const char *path) {
  // last is the start of the latest character and end is one past it, so after the loop the two
  // enclose the final character. An empty path never enters the loop, leaves last null and gives
  // false.
  const char *last = nullptr;
  const char *end = path;
  for (const char *p = path; *p;) {
    last = p;
    // Stepping back one byte from the end would not do: in code page 932 the bytes 0x83 0x5C are
    // one character, yet the last byte equals a backslash. The step takes both bytes together, and
    // the test then sees a two-byte character.
    p = nextCharacter(p, ansiCharNext);
    end = p;
  }
  return last && separatorCharacter(last, end);
}

bool endsWithExe(const char *path) {
  size_t n = textLength(path);
  // The length test comes first, as path + n - 4 would point before the start of a shorter text.
  // The comparison ignores case, so "SETUP.EXE" counts too.
  return n >= 4 && lstrcmpiA(path + n - 4, ".exe") == 0;
}

// A folder of the checker's own in the temporary folder, standing in for the user's folder.
bool makeWorkFolder(char *folder) {
  // folder must have room for kPathSize bytes. On success it names a new, empty folder that the
  // caller has to remove.
  char temp[kPathSize];
  DWORD n = GetTempPathA(sizeof temp, temp);
  // GetTempPathA gives 0 on failure and the size it needs when the buffer is too small, so both
  // ends are tested. A path it does return ends with a backslash, which is why the format below
  // puts none before the name.
  if (n == 0 || n >= sizeof temp) return false;
  // The process id keeps checkers running at the same time apart; the attempt number steps past a
  // folder left under the same id. For process 1234 the names tried are qcheck1234-0, then
  // qcheck1234-1, up to qcheck1234-99.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    if (!formatText(folder, kPathSize, "%sqcheck%u-%u", temp,
                    static_cast<unsigned>(GetCurrentProcessId()), attempt)) {
      return false;
    }
    // Creation fails on an existing name, so success proves that the folder is this process's own
    // and no earlier content is in it.
    if (CreateDirectoryA(folder, nullptr)) return true;
    // Only a name already in use is cured by another number; a missing or write-protected
    // temporary folder would fail the same way each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  // Help is recognised only as the sole argument. It is an answer that was asked for, so it goes
  // to standard output with exit code 0, unlike the same text from usage().
  if (argc == 2 && (lstrcmpA(argv[1], "--help") == 0 || lstrcmpA(argv[1], "-h") == 0 ||
                    lstrcmpA(argv[1], "/?") == 0)) {
    useErrorOutput(false);
    writeText(kUsage);
    flushOutput();
    return 0;
  }
  bool strict = false;
  bool json = false;
  bool ansi = false;
  const char *ask = nullptr;
  CheckReport report = kReportFull;
  const char *path = nullptr;
  const char *zipFolder = nullptr;
  // Options and the path may come in any order, so which of them go together is judged only after
  // the loop. When an option with a value is repeated, the last value stands.
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpA(argv[i], "--strict") == 0) {
      strict = true;
    } else if (lstrcmpA(argv[i], "--json") == 0) {
      json = true;
    } else if (lstrcmpA(argv[i], "--ansi") == 0) {
      ansi = true;
    } else if (lstrcmpA(argv[i], "--ask") == 0) {
      // An empty argument counts as a missing one. Otherwise the next argument is consumed as the
      // value, whatever it looks like, by the ++i below.
      if (i + 1 == argc || !argv[i + 1][0]) return usage("--ask needs a question");
      ask = argv[++i];
    } else if (lstrcmpA(argv[i], "--zip-folder") == 0) {
      if (i + 1 == argc || !argv[i + 1][0]) return usage("--zip-folder needs a name");
      zipFolder = argv[++i];
      // A length equal to kPathSize is refused too, as the terminating zero needs a byte of its
      // own.
      if (textLength(zipFolder) >= kPathSize) return usage("--zip-folder name too long");
    } else if (lstrcmpA(argv[i], "--files") == 0) {
      report = kReportFiles;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return usage("unknown option", argv[i]);
    } else if (path) {
      return usage("one path only");
    } else {
      path = argv[i];
    }
  }
  if (ask) {
    // The path is not refused here: with --ask it is the file of names, and it may be absent.
    if (strict || json || zipFolder || report != kReportFull) {
      return usage("--ask takes only --ansi and a file of names");
    }
    // Handled before askKindNamed because it reads no names and needs no working folder.
    if (lstrcmpA(ask, "typical-folders") == 0) {
      if (path || ansi) return usage("--ask typical-folders takes nothing more");
      return answerTypicalFolders();
    }
    AskKind kind;
    if (!askKindNamed(ask, &kind)) return usage("no such question:", ask);
    char workFolder[kPathSize];
    if (!makeWorkFolder(workFolder)) return usage("cannot create a working folder");
    int code = answerNames(kind, path, ansi, workFolder);
    // RemoveDirectoryA removes only an empty folder, so answerNames must leave nothing in it. The
    // answer's code is kept in a variable so that the removal comes before the return.
    RemoveDirectoryA(workFolder);
    return code;
  }
  if (ansi) return usage("--ansi goes with --ask");
  if (!path) return usage("no configuration file given");

  char given[kPathSize];
  // Makes a relative path absolute against the current folder. The result is 0 on failure and the
  // needed size when given is too small, hence the two tests.
  DWORD n = GetFullPathNameA(path, sizeof given, given, nullptr);
  if (n == 0 || n >= sizeof given) return usage("path too long or not valid");
  DWORD attributes = GetFileAttributesA(given);
  if (attributes == INVALID_FILE_ATTRIBUTES) return usage("no such file");
  char configPath[kPathSize];
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // A product folder: its Setup.ini, which Setup.exe beside it would read.
    if (!formatText(configPath, sizeof configPath, "%s%sSetup.ini", given,
                    endsWithSeparator(given) ? "" : "\\")) {
      return usage("path too long or not valid");
    }
    DWORD found = GetFileAttributesA(configPath);
    // A folder that happens to be named Setup.ini is refused like a missing file.
    if (found == INVALID_FILE_ATTRIBUTES || (found & FILE_ATTRIBUTE_DIRECTORY)) {
      useErrorOutput(true);
      writeText("check: no Setup.ini in the folder, looked for ");
      writeQuoted(configPath);
      writeText("\n");
      flushOutput();
      return kExitUsage;
    }
  } else if (endsWithExe(given)) {
    // The installer reads the .ini beside it, named after itself.
    if (!configPathForProgram(given, configPath)) configPath[0] = '\0';
  } else {
    // Any other file is taken as the configuration itself, whatever its name or extension.
    copyText(configPath, sizeof configPath, given);
  }

  char workFolder[kPathSize];
  // Made only after the path has been settled, so none of the returns above leaves a folder
  // behind.
  if (!makeWorkFolder(workFolder)) return usage("cannot create a working folder");
  if (json) {
    // The document is opened before the check and closed after it, because the exit code that
    // endJsonReport takes is known only once checkProduct returns.
    beginJsonReport(report == kReportFiles ? "files" : "full");
    jsonTopText("configuration", configPath);
  }
  int code = checkProduct(configPath, workFolder, zipFolder, strict, report);
  if (json) {
    endJsonReport(code);
    flushOutput();
  }
  RemoveDirectoryA(workFolder);
  return code;
}
