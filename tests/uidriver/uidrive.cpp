// uidrive: runs a short script of user actions against a program's windows and prints what
// it sees. One command a line, from a file (or "-" for standard input), or each argument
// after -c one command. Lines starting with # are comments.
//
// The first failing step prints "FAIL: ...", kills the program and ends uidrive with exit
// code 1; a program still running when the script ends is killed and counts as a failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/uidriver/uidriver.h"

namespace {

// Goes to stderr, with exit code 2, when the arguments fit none of the forms main accepts.
// Runner::step holds the matching command names, so a new command needs an entry in both places.
const char kUsage[] =
    "usage: uidrive SCRIPT-FILE | uidrive - | uidrive -c COMMAND [COMMAND ...]\n"
    "commands (the current window is the one the last wait found):\n"
    "  timeout SECONDS           bound of every later wait (default 10)\n"
    "  unmanaged                 under Wine without a window manager: windows close at once\n"
    "                            and get Wine's own frames (until uidrive ends)\n"
    "  workdir DIR               current folder for the next launch (default: the exe's)\n"
    "  launch PATH [ARGS]        start the program (a PATH with blanks in double quotes)\n"
    "  wait-window TITLE|CLASS   wait for a visible top-level window (#32770: dialogs, boxes)\n"
    "  wait-any                  wait for the first window, or for the program to end\n"
    "  wait-gone                 wait until the current window has closed\n"
    "  print-title | expect-title TEXT\n"
    "  print-text ID | expect-text ID TEXT   (\\n in TEXT is a line feed)\n"
    "  print-bytes ID            the text's bytes in the ANSI code page, in hexadecimal, after\n"
    "                            the code page's number: unambiguous, whatever the text holds\n"
    "  print-message             caption, text, buttons and icon of a message box\n"
    "  print-controls            every control: id, class, state, text\n"
    "  print-list ID             the items of a combo or list box\n"
    "  select NAME               pick NAME in the user list (1005)\n"
    "  select-item ID TEXT | select-index ID N\n"
    "  click ID | check ID 0|1 | expect-checked ID 0|1 | expect-enabled ID 0|1\n"
    "  escape | enter | close    keys on the focused control; the close box\n"
    "  shot FILE.bmp             screenshot of the current window\n"
    "  wait-exit                 wait for the end; prints the exit code\n"
    "  expect-exit CODE          wait for the end and compare the exit code\n"
    "  kill\n";

// The list that "select" works on, so that a script can give just a name. "select-item" takes the
// id from the script instead.
const int kUserListId = 1005;

// Runs a script step by step and carries the state between steps: the launched program, the
// current window, the wait bound and the working folder. run feeds each line to step, and step
// leaves its result in these members for the steps after it.
class Runner {
 public:
  bool run(const std::vector<std::string> &lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = trim(lines[i]);
      if (line.empty() || line[0] == '#') continue;
      printf("> %s\n", line.c_str());
      // Standard output is buffered when it goes to a file or pipe. Flushing before the step shows
      // which command is being waited on, even if it uses up its whole timeout.
      fflush(stdout);
      std::string error;
      if (!step(line, &error)) {
        printf("FAIL: line %u: %s\n", static_cast<unsigned>(i + 1), error.c_str());
        // A step can fail before anything was launched, or after the program has ended, so there
        // may be nothing to kill.
        if (process_.running()) {
          process_.kill();
          printf("killed the program\n");
        }
        fflush(stdout);
        return false;
      }
      fflush(stdout);
    }
    // There is no grace time here: a program that is just closing still counts as running. A
    // script avoids this by ending with wait-exit or expect-exit.
    if (process_.running()) {
      process_.kill();
      printf("FAIL: the program was still running at the end of the script; killed it\n");
      return false;
    }
    return true;
  }

 private:
  // Carriage returns and line feeds count as blanks too, so lines that still carry their line end,
  // in either convention, give the same command. A string of blanks alone gives an empty one,
  // which run skips.
  static std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
  }

  // Splits off the first word; rest gets what follows, trimmed.
  static std::string word(const std::string &s, std::string *rest) {
    // Works on a copy, since rest may be the very string s refers to, as when step passes its own
    // rest to idArg as both input and output. Reading s after *rest is written would then see the
    // changed text.
    std::string t = trim(s);
    size_t sp = t.find_first_of(" \t");
    if (sp == std::string::npos) {
      *rest = std::string();
      return t;
    }
    *rest = trim(t.substr(sp));
    // With "expect-text 65535 Some text" the first call gives "expect-text" and leaves "65535 Some
    // text". idArg's call then takes "65535" and leaves "Some text", whose inner blanks are kept.
    return t.substr(0, sp);
  }

  // The program's path and its arguments: a path in double quotes may hold blanks.
  static bool launchPath(const std::string &s, std::string *path, std::string *args) {
    // Without a leading quote the first blank ends the path and the rest are the arguments.
    if (s.empty() || s[0] != '"') {
      *path = word(s, args);
      return true;
    }
    // The search starts behind the opening quote at index 0, so the index found is one more than
    // the path's length. In "a b\c.exe" with its quotes the closing one is at 10 and the path has
    // 9 characters. A backslash has no special meaning here.
    size_t close = s.find('"', 1);
    if (close == std::string::npos) return false;
    *path = s.substr(1, close - 1);
    *args = trim(s.substr(close + 1));
    return true;
  }

  // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, but "010" gives 8. The
  // result is written on success alone.
  static bool number(const std::string &s, long *out) {
    if (s.empty()) return false;
    char *end = nullptr;
    long v = strtol(s.c_str(), &end, 0);
    // strtol stops at the first character it cannot use. Anything but the string's end there means
    // trailing text, so "12ab" is refused instead of read as 12.
    if (*end) return false;
    *out = v;
    return true;
  }

  // Turns \n and \t in an expected text into a line feed and a tab, as a script line cannot hold a
  // line feed itself. Any other backslash, also one at the very end, stays as it is.
  static std::string unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
        out += '\n';
        // Steps over the letter as well, or it would be copied after the line feed.
        ++i;
      } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
        out += '\t';
        ++i;
      } else {
        out += s[i];
      }
    }
    return out;
  }

  // A handle alone is not enough: the program may have destroyed the window since the wait that
  // found it, so IsWindow is asked each time.
  bool needWindow(std::string *error) {
    if (window_ && IsWindow(window_)) return true;
    *error = "no current window (wait for one first)";
    return false;
  }

  // Asks whether a program was started, not whether it still runs: wait-exit and expect-exit must
  // also work on one that has already ended.
  bool needProcess(std::string *error) {
    if (process_.started()) return true;
    *error = "no program launched";
    return false;
  }

  // Reads the id at the front of s and leaves what follows in rest. It looks the control up in
  // window_, so callers run needWindow first.
  bool idArg(const std::string &s, int *id, std::string *rest, std::string *error) {
    long v = 0;
    if (!number(word(s, rest), &v)) {
      *error = "expected a control id, got \"" + s + "\"";
      return false;
    }
    *id = static_cast<int>(v);
    // Checked here once, so that a wrong id gives its own message and not a misleading one from
    // the action that follows.
    if (!uidriver::control(window_, *id)) {
      *error = "the window has no control " + std::to_string(*id);
      return false;
    }
    return true;
  }

  // Takes exactly "0" or "1"; "01", "yes" or extra words after the digit are errors.
  bool flagArg(const std::string &s, bool *flag, std::string *error) {
    if (s == "0" || s == "1") {
      *flag = s == "1";
      return true;
    }
    *error = "expected 0 or 1, got \"" + s + "\"";
    return false;
  }

  void showWindow(HWND hwnd) {
    printf("window %s class %s\n", uidriver::quoted(uidriver::windowText(hwnd)).c_str(),
           uidriver::className(hwnd).c_str());
  }

  // Shared by wait-exit and expect-exit. The code is printed before expect-exit compares it, so
  // the output has it either way. On a timeout the program is killed here and the step fails.
  bool waitExit(DWORD *code, std::string *error) {
    if (!needProcess(error)) return false;
    if (!process_.waitExit(timeoutMs_, code)) {
      process_.kill();
      *error = "the program did not end within " + std::to_string(timeoutMs_) +
               " ms; killed it";
      return false;
    }
    printf("exit code %lu\n", static_cast<unsigned long>(*code));
    return true;
  }

  // Carries out one command. Each branch returns by itself, so reaching the end means an unknown
  // command. On failure error holds the reason, which run prints after "FAIL:". Most branches
  // check what they depend on first: a launched program, a current window, then the arguments.
  bool step(const std::string &line, std::string *error) {
    std::string rest;
    std::string cmd = word(line, &rest);
    int id = 0;
    bool flag = false;
    long n = 0;

    if (cmd == "timeout") {
      if (!number(rest, &n) || n <= 0) {
        *error = "expected a number of seconds";
        return false;
      }
      // The script gives seconds, the waits take milliseconds: "timeout 1" gives 1000. It holds
      // until the next timeout command.
      timeoutMs_ = static_cast<DWORD>(n) * 1000;
      return true;
    }
    if (cmd == "unmanaged") {
      if (!unmanaged_) unmanaged_.reset(new uidriver::UnmanagedWindows);
      return true;
    }
    if (cmd == "workdir") {
      // Just remembered, and used by each launch that follows. A workdir after the launch does not
      // affect the program already started.
      workdir_ = rest;
      return true;
    }
    if (cmd == "launch") {
      std::string args;
      std::string path;
      if (!launchPath(rest, &path, &args)) {
        *error = "no closing quote in " + rest;
        return false;
      }
      char full[MAX_PATH];
      // A relative path is resolved here against uidrive's own current folder, before the program
      // is started with what may be a different one.
      if (!GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr)) {
        *error = "bad path " + path;
        return false;
      }
      if (!process_.launch(full, workdir_, args)) {
        *error = process_.error();
        return false;
      }
      printf("started %s, process %lu\n", full, static_cast<unsigned long>(process_.pid()));
      return true;
    }
    if (cmd == "wait-window") {
      if (!needProcess(error)) return false;
      HWND hwnd = uidriver::waitWindow(process_, rest, timeoutMs_, error);
      if (!hwnd) return false;
      // Becomes the window that later commands act on, until another wait replaces it or wait-gone
      // clears it.
      window_ = hwnd;
      showWindow(hwnd);
      return true;
    }
    if (cmd == "wait-any") {
      if (!needProcess(error)) return false;
      uidriver::WindowOrExit w = uidriver::waitWindowOrExit(process_, timeoutMs_);
      if (w.timedOut) {
        *error = "neither a window nor the end within " + std::to_string(timeoutMs_) + " ms";
        return false;
      }
      // The program ending first is a success for this command, and window_ keeps its old value. A
      // script that needs a window should use wait-window.
      if (w.exited) {
        printf("ended without a window, exit code %lu\n", static_cast<unsigned long>(w.exitCode));
        return true;
      }
      window_ = w.window;
      showWindow(w.window);
      return true;
    }
    if (cmd == "wait-gone") {
      // A click that closes the window returns once it is handled: the window may be
      // destroyed already.
      if (!window_) {
        *error = "no current window (wait for one first)";
        return false;
      }
      if (!uidriver::waitGone(window_, timeoutMs_)) {
        *error = "the window is still open after " + std::to_string(timeoutMs_) + " ms";
        return false;
      }
      printf("window closed\n");
      // Clears the handle, so a later step that needs a window asks for a new wait and does not
      // use the old handle.
      window_ = nullptr;
      return true;
    }
    if (cmd == "print-title" || cmd == "expect-title") {
      if (!needWindow(error)) return false;
      std::string text = uidriver::windowText(window_);
      // Printed before the comparison, so a failed expect-title leaves the actual title in the
      // output too. The whole title must match, not just a part.
      printf("title %s\n", uidriver::quoted(text).c_str());
      if (cmd == "expect-title" && text != unescape(rest)) {
        *error = "title is " + uidriver::quoted(text) + ", expected " +
                 uidriver::quoted(unescape(rest));
        return false;
      }
      return true;
    }
    if (cmd == "print-text" || cmd == "expect-text") {
      // The order matters: idArg searches window_, so needWindow must have passed. Afterwards rest
      // holds just the expected text, without the id.
      if (!needWindow(error) || !idArg(rest, &id, &rest, error)) return false;
      std::string text = uidriver::controlText(window_, id);
      printf("text %d %s\n", id, uidriver::quoted(text).c_str());
      if (cmd == "expect-text" && text != unescape(rest)) {
        *error = "control " + std::to_string(id) + " shows " + uidriver::quoted(text) +
                 ", expected " + uidriver::quoted(unescape(rest));
        return false;
      }
      return true;
    }
    if (cmd == "print-bytes") {
      if (!needWindow(error) || !idArg(rest, &id, &rest, error)) return false;
      std::string text = uidriver::controlText(window_, id);
      std::string hex;
      char pair[3];
      // Unsigned, since a plain char can be negative: the byte E9 would be widened to ffffffe9
      // rather than printed as e9. pair has room for two digits and the terminator.
      for (unsigned char ch : text) {
        snprintf(pair, sizeof pair, "%02x", ch);
        hex += pair;
      }
      // An empty text prints as "-", so the last field is there in any case.
      printf("bytes %d codepage %u %s\n", id, GetACP(), hex.empty() ? "-" : hex.c_str());
      return true;
    }
    if (cmd == "print-message") {
      if (!needWindow(error)) return false;
      uidriver::MessageBoxInfo box = uidriver::readMessageBox(window_);
      printf("caption %s\n", uidriver::quoted(box.caption).c_str());
      printf("text %s\n", uidriver::quoted(box.text).c_str());
      // buttons and buttonIds run in parallel. The id printed is what click takes: after "button 1
      // "OK"" the script can say "click 1".
      for (size_t i = 0; i < box.buttons.size(); ++i)
        printf("button %d %s\n", box.buttonIds[i], uidriver::quoted(box.buttons[i]).c_str());
      printf("icon %s\n", box.hasIcon ? "yes" : "none");
      return true;
    }
    if (cmd == "print-controls") {
      if (!needWindow(error)) return false;
      for (const uidriver::ControlInfo &c : uidriver::controls(window_)) {
        std::string state = c.visible ? "visible" : "hidden";
        state += c.enabled ? " enabled" : " disabled";
        if (c.className == "Button" && uidriver::isChecked(window_, c.id)) state += " checked";
        // A picture's text is the reference of its resource, not words anyone sees.
        LONG kind = c.style & SS_TYPEMASK;
        // The kind of a static control is a number in the low style bits, not a set of flags, so
        // it is masked out first and then compared as a whole.
        bool image = c.className == "Static" && (kind == SS_ICON || kind == SS_BITMAP);
        printf("control %d %s %s %s\n", c.id, c.className.c_str(), state.c_str(),
               image ? "(picture)" : uidriver::quoted(c.text).c_str());
      }
      return true;
    }
    if (cmd == "print-list") {
      if (!needWindow(error) || !idArg(rest, &id, &rest, error)) return false;
      std::vector<std::string> items = uidriver::listItems(window_, id);
      int sel = uidriver::selectedIndex(window_, id);
      for (size_t i = 0; i < items.size(); ++i)
        printf("item %u%s %s\n", static_cast<unsigned>(i),
               static_cast<int>(i) == sel ? " (selected)" : "",
               uidriver::quoted(items[i]).c_str());
      if (items.empty()) printf("no items\n");
      return true;
    }
    if (cmd == "select" || cmd == "select-item") {
      if (!needWindow(error)) return false;
      // For "select" everything after the command is the name, so names with blanks need no
      // quotes. For "select-item" idArg replaces both the default id and this text.
      std::string text = rest;
      id = kUserListId;
      if (cmd == "select-item" && !idArg(rest, &id, &text, error)) return false;
      if (!uidriver::selectListText(window_, id, text)) {
        *error = "cannot select " + uidriver::quoted(text) + " in control " + std::to_string(id);
        return false;
      }
      printf("selected %s\n", uidriver::quoted(text).c_str());
      return true;
    }
    if (cmd == "select-index") {
      if (!needWindow(error) || !idArg(rest, &id, &rest, error)) return false;
      // The number is parsed first, and a bad one stops the step before n is used.
      if (!number(rest, &n) || !uidriver::selectListItem(window_, id, static_cast<int>(n))) {
        *error = "cannot select item " + rest + " in control " + std::to_string(id);
        return false;
      }
      return true;
    }
    if (cmd == "click") {
      if (!needWindow(error) || !idArg(rest, &id, &rest, error)) return false;
      // A user cannot click a hidden or disabled control, so the step refuses to. The flag is kept
      // to tell this case from a click that the window did not handle.
      bool clickable = uidriver::isVisible(window_, id) && uidriver::isEnabled(window_, id);
      if (!clickable || !uidriver::click(window_, id)) {
        *error = "control " + std::to_string(id) +
                 (clickable ? ": the window did not handle the click"
                            : " cannot be clicked (hidden or disabled)");
        return false;
      }
      return true;
    }
    if (cmd == "check" || cmd == "expect-checked" || cmd == "expect-enabled") {
      if (!needWindow(error) || !idArg(rest, &id, &rest, error)) return false;
      if (!flagArg(rest, &flag, error)) return false;
      if (cmd == "check") {
        if (!uidriver::setChecked(window_, id, flag)) {
          *error = "cannot set control " + std::to_string(id) + " to " + rest;
          return false;
        }
        return true;
      }
      // The actual state is printed first, then compared. If box 1015 is clear, "expect-checked
      // 1015 1" prints "checked 1015 0" and fails with "control 1015 is not checked".
      bool actual = cmd == "expect-checked" ? uidriver::isChecked(window_, id)
                                            : uidriver::isEnabled(window_, id);
      printf("%s %d %d\n", cmd == "expect-checked" ? "checked" : "enabled", id, actual ? 1 : 0);
      if (actual != flag) {
        *error = "control " + std::to_string(id) + " is " + (actual ? "" : "not ") +
                 (cmd == "expect-checked" ? "checked" : "enabled");
        return false;
      }
      return true;
    }
    if (cmd == "escape" || cmd == "enter" || cmd == "close") {
      if (!needWindow(error)) return false;
      bool ok = cmd == "escape"  ? uidriver::pressEscape(window_)
                : cmd == "enter" ? uidriver::pressEnter(window_)
                                 : uidriver::close(window_);
      // Success leaves window_ as it is. A script that expects the window to close says so with
      // wait-gone next.
      if (!ok) *error = "cannot send " + cmd + " to the window";
      return ok;
    }
    if (cmd == "shot") {
      if (!needWindow(error)) return false;
      if (!uidriver::screenshot(window_, rest)) {
        *error = "cannot write the screenshot " + rest;
        return false;
      }
      printf("wrote %s\n", rest.c_str());
      return true;
    }
    if (cmd == "wait-exit") {
      DWORD code = 0;
      return waitExit(&code, error);
    }
    if (cmd == "expect-exit") {
      DWORD code = 0;
      // Parsed before the wait, so a mistyped code fails at once and not after the program has
      // ended.
      if (!number(rest, &n)) {
        *error = "expected an exit code";
        return false;
      }
      if (!waitExit(&code, error)) return false;
      // Exit codes are unsigned, so a negative number in the script is converted first: -1 matches
      // 4294967295.
      if (code != static_cast<DWORD>(n)) {
        *error = "exit code " + std::to_string(code) + ", expected " + rest;
        return false;
      }
      return true;
    }
    if (cmd == "kill") {
      if (!needProcess(error)) return false;
      process_.kill();
      printf("killed\n");
      return true;
    }
    *error = "unknown command \"" + cmd + "\"";
    return false;
  }

  // Before process_, so that the program is gone before the setting is put back.
  std::unique_ptr<uidriver::UnmanagedWindows> unmanaged_;
  uidriver::Process process_;
  // Null until wait-window or wait-any finds a window, and again after wait-gone. It may outlive
  // the window itself, which is why needWindow tests it.
  HWND window_ = nullptr;
  DWORD timeoutMs_ = uidriver::kDefaultTimeoutMs;
  std::string workdir_;
};

// Appends the lines with their line ends still on; run trims them off.
bool readLines(FILE *f, std::vector<std::string> *lines) {
  char buf[4096];
  while (fgets(buf, sizeof buf, f)) lines->push_back(buf);
  return !ferror(f);
}

}  // namespace

// Exit code 0 means the script passed, 1 that it failed, and 2 that it was not run at all, because
// of bad usage or an unreadable file.
int main(int argc, char **argv) {
  std::vector<std::string> lines;
  // Needs at least one command: "-c" alone matches no form and gets the usage text, as does any
  // other single argument that starts with a dash, except "-" itself.
  if (argc >= 3 && std::string(argv[1]) == "-c") {
    for (int i = 2; i < argc; ++i) lines.push_back(argv[i]);
  } else if (argc == 2 && std::string(argv[1]) == "-") {
    readLines(stdin, &lines);
  } else if (argc == 2 && argv[1][0] != '-') {
    FILE *f = fopen(argv[1], "r");
    if (!f) {
      fprintf(stderr, "uidrive: cannot read %s\n", argv[1]);
      return 2;
    }
    readLines(f, &lines);
    fclose(f);
  } else {
    fputs(kUsage, stderr);
    return 2;
  }
  Runner runner;
  return runner.run(lines) ? 0 : 1;
}
