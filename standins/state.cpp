/*
 * Holds the simulated state of one process and answers user lookups and fault requests from it.
 * DllMain only keeps the module handle; the first call of standinState runs load, which finds the
 * library's folder, reads HotSync.ini there and fills gState. The lookups and fault functions get
 * the state through standinState, so none of them needs a separate start-up call. An operation
 * asks takeFault once per call, and only when that returns true do the faultWrite functions fill
 * its outputs. Missing or malformed settings leave defaults in place instead of raising an error.
 */
#include "standins/state.h"

#include "engine/charstep.h"
#include "standins/statefile.h"
#include "standins/textbuf.h"

namespace {

// Must be set before load runs: with a null handle GetModuleFileNameA would give the path of the
// program, not of this library.
HINSTANCE gModule;
StandinState gState;
// Set even when load found no file, so the reading is tried once and not repeated.
bool gLoaded;

struct OpName {
  const char *library;
  int ordinal;
};

// Indexed by StandinOp, so the rows must follow that enumeration's order. The ordinal alone does
// not identify an operation: 103 stands in both libraries.
const OpName kOps[kOpCount] = {
    {"InstAide", 312}, {"InstAide", 311}, {"InstAide", 300}, {"InstAide", 103},
    {"InstAide", 118}, {"InstAide", 123}, {"InstAide", 119}, {"InstAide", 106},
    {"UserData", 156}, {"UserData", 101}, {"UserData", 102}, {"UserData", 103},
    {"UserData", 150}, {"UserData", 151},
};

// Byte for byte: the locale's collation would take some different names as equal.
bool sameText(const char *a, const char *b) {
  while (*a && *a == *b) ++a, ++b;
  // The loop ends at the first difference or at the end of a; the bytes are equal here only if
  // both texts ended together.
  return *a == *b;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A value without its comment (a ';' at the start or after a blank), its outer blanks and one
// pair of enclosing quotes. Hand-written state files carry comments behind their values.
void cleanValue(char *value) {
  size_t n = textLen(value);
  for (size_t i = 0; i < n; ++i) {
    // "a;b" stays whole because no blank precedes the ';'. For "Ann" in double quotes followed by
    // a blank and "; note", n becomes 6, then 5 without the blank, and the quotes go last, leaving
    // Ann.
    if (value[i] == ';' && (i == 0 || isBlank(value[i - 1]))) {
      n = i;
      break;
    }
  }
  while (n > 0 && isBlank(value[n - 1])) --n;
  size_t start = 0;
  while (start < n && isBlank(value[start])) ++start;
  if (n - start >= 2 && (value[start] == '"' || value[start] == '\'') &&
      value[n - 1] == value[start]) {
    ++start;
    --n;
  }
  size_t j = 0;
  // Moves the text down in place; j never passes i, so no byte is overwritten before it is read.
  for (size_t i = start; i < n; ++i) value[j++] = value[i];
  value[j] = '\0';
}

// Reads one value into out; false when it is absent, empty or too long for out. Too long is
// what the platform's reader would have cut: a value that fills out to its last byte.
bool readValue(const StateFile *iniFile, const char *section, const char *key, char *out,
               DWORD size) {
  // Every false return leaves out empty, which readUser relies on for a user without a name.
  out[0] = '\0';
  const char *value = stateFileValue(iniFile, section, key);
  if (!value) return false;
  // A 64-byte buffer takes at most 62 characters. The length is measured before cleaning, so a
  // long comment behind a short value counts too.
  if (textLen(value) + 1 >= size) return false;
  textCopy(out, size, value);
  cleanValue(out);
  return out[0] != '\0';
}

// A 32-bit number: decimal, or hexadecimal after 0x, with an optional sign (a negative value
// stands for its 32-bit two's complement). Parses the text from *pos up to a separator.
bool parseNumberAt(const char *text, size_t *pos, DWORD *out) {
  // Works on a copy of the position, so a failure leaves *pos and *out as they were. Parsing stops
  // at the first character that is no digit, and the caller must check what stands there: "12ab"
  // yields 12 with *pos at the 'a'.
  size_t i = *pos;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  unsigned base = 10;
  if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  unsigned long long value = 0;
  size_t digits = 0;
  for (;; ++i, ++digits) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    value = value * base + d;
    // Tested after each digit, so value stays below 2^32 before the next multiplication and the
    // 64-bit product cannot overflow.
    if (value > 0xFFFFFFFFull) return false;
  }
  // Catches an empty text, a lone sign and a bare "0x".
  if (digits == 0) return false;
  // "-1" becomes 0xFFFFFFFF and "-2147483648" becomes 0x80000000; anything lower has no 32-bit
  // form and is refused.
  if (negative && value > 0x80000000ull) return false;
  *out = negative ? static_cast<DWORD>(0u - static_cast<DWORD>(value)) : static_cast<DWORD>(value);
  *pos = i;
  return true;
}

bool parseNumber(const char *text, DWORD *out) {
  size_t pos = 0;
  DWORD value;
  // The number must take up the whole text; "12 x" is refused.
  if (!parseNumberAt(text, &pos, &value) || text[pos] != '\0') return false;
  *out = value;
  return true;
}

// Leaves *out alone when the value is absent or malformed, so the caller puts the default there
// first.
void readNumber(const StateFile *iniFile, const char *section, const char *key, DWORD *out) {
  char text[64];
  DWORD value;
  if (readValue(iniFile, section, key, text, sizeof text) && parseNumber(text, &value))
    *out = value;
}

// "major.minor" or "major".
void readVersion(const StateFile *iniFile, const char *section, DWORD *major, DWORD *minor) {
  char text[64];
  if (!readValue(iniFile, section, "Version", text, sizeof text)) return;
  size_t pos = 0;
  // A version without a minor part means minor 0, not the default: "6" gives 6.0. Both outputs are
  // written only after the whole text has parsed, so "6.x" changes neither.
  DWORD a, b = 0;
  if (!parseNumberAt(text, &pos, &a)) return;
  if (text[pos] == '.') {
    ++pos;
    if (!parseNumberAt(text, &pos, &b)) return;
  }
  if (text[pos] != '\0') return;
  *major = a;
  *minor = b;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "\x" and "D:x" count as absolute too; GetFullPathNameA completes them from the current drive or
// that drive's current folder. The test for an empty path keeps path[1] from being read beyond the
// terminator.
bool isAbsolutePath(const char *path) {
  if (isSeparator(path[0])) return true;
  return path[0] != '\0' && path[1] == ':';
}

// The user folder as an absolute path; a relative one lies in the HotSync folder.
void resolveFolder(const char *hotsyncFolder, const char *given, char *out) {
  char joined[kStateTextSize];
  TextBuf buf;
  textStart(&buf, joined, sizeof joined);
  // Without this prefix GetFullPathNameA would resolve a relative folder against the process's
  // current folder, which the host program decides.
  if (!isAbsolutePath(given)) {
    textPut(&buf, hotsyncFolder);
    textPutChar(&buf, '\\');
  }
  textPut(&buf, given);
  out[0] = '\0';
  if (!buf.ok) return;
  DWORD n = GetFullPathNameA(joined, kStateTextSize, out, nullptr);
  // When the buffer is too small the call returns the size it needs, so a result of kStateTextSize
  // or more is a failure as well.
  if (n == 0 || n >= kStateTextSize) {
    out[0] = '\0';
    return;
  }
  // Separators at the end go, but not the root's; found from the front, character by
  // character, since a double-byte character's second byte may be that of "\\".
  size_t kept = 0;
  for (const char *p = out; *p;) {
    const char *next = nextCharacter(p, ansiCharNext);
    // kept ends up behind the last character that is no separator: "C:\Ann\" gives 6, "C:\Ann".
    // The first three bytes are kept regardless, so "C:\" keeps its backslash.
    if (!separatorCharacter(p, next) || p - out < 3) kept = static_cast<size_t>(next - out);
    p = next;
  }
  out[kept] = '\0';
}

void readUser(const StateFile *iniFile, int index, StandinUser *user) {
  char section[32];
  TextBuf buf;
  textStart(&buf, section, sizeof section);
  textPut(&buf, "User");
  textPutDecimal(&buf, static_cast<unsigned long>(index));

  readValue(iniFile, section, "Name", user->name, sizeof user->name);
  user->id = 0;
  readNumber(iniFile, section, "Id", &user->id);

  char folder[kStateTextSize];
  // A user without a folder gets one named after the user, or after the section, such as "User0",
  // when the name is missing too.
  if (!readValue(iniFile, section, "Folder", folder, sizeof folder))
    textCopy(folder, sizeof folder, user->name[0] ? user->name : section);
  // Needs gState.folder, so findOwnFolder has to run before any user is read.
  resolveFolder(gState.folder, folder, user->folder);

  char slots[kStateTextSize];
  user->slotEntries = 0;
  if (readValue(iniFile, section, "Slots", slots, sizeof slots)) {
    size_t pos = 0;
    // The first malformed entry ends the list but keeps those before it: "1, 2 x 3" gives the
    // slots 1 and 2. Numbers beyond kMaxSlots are ignored.
    while (user->slotEntries < kMaxSlots) {
      while (isBlank(slots[pos]) || slots[pos] == ',') ++pos;
      if (slots[pos] == '\0') break;
      DWORD value;
      if (!parseNumberAt(slots, &pos, &value)) break;
      if (slots[pos] != '\0' && !isBlank(slots[pos]) && slots[pos] != ',') break;
      user->slots[user->slotEntries++] = value;
    }
  }
  // The default is the number of slots listed; a SlotCount in the file replaces it and may differ,
  // so the reported count and the list can be made to disagree.
  user->slotCount = static_cast<DWORD>(user->slotEntries);
  readNumber(iniFile, section, "SlotCount", &user->slotCount);
}

// One output of a fault: "-" (untouched), "fill", a text in double quotes or bytes in single
// quotes (blanks allowed, not that quote), or numbers separated by commas. Parses from *pos up
// to the next blank.
bool parseOutput(const char *text, size_t *pos, FaultOutput *out) {
  size_t i = *pos;
  out->kind = kOutputUntouched;
  out->count = 0;
  out->text[0] = '\0';
  // Only a '-' standing alone means untouched; "-5" falls through to the numbers.
  if (text[i] == '-' && (text[i + 1] == '\0' || isBlank(text[i + 1]))) {
    *pos = i + 1;
    return true;
  }
  if (text[i] == '"' || text[i] == '\'') {
    char quote = text[i];
    size_t end = i + 1;
    while (text[end] && text[end] != quote) ++end;
    // Refuses a quote that is never closed and a text that would leave no room for its terminator.
    if (text[end] != quote || end - i - 1 >= sizeof out->text) return false;
    for (size_t j = i + 1; j < end; ++j) out->text[j - i - 1] = text[j];
    out->text[end - i - 1] = '\0';
    out->kind = quote == '"' ? kOutputText : kOutputBytes;
    *pos = end + 1;
    return text[*pos] == '\0' || isBlank(text[*pos]);
  }
  if (text[i] == 'f' && text[i + 1] == 'i' && text[i + 2] == 'l' && text[i + 3] == 'l' &&
      (text[i + 4] == '\0' || isBlank(text[i + 4]))) {
    out->kind = kOutputFill;
    *pos = i + 4;
    return true;
  }
  for (;;) {
    // Fails on a 33rd number and on a comma with no number behind it. At least one number is
    // therefore present whenever the kind becomes kOutputNumbers, which faultWriteNumber needs.
    if (out->count == kMaxSlots || !parseNumberAt(text, &i, &out->numbers[out->count])) return false;
    ++out->count;
    if (text[i] != ',') break;
    ++i;
  }
  if (text[i] != '\0' && !isBlank(text[i])) return false;
  out->kind = kOutputNumbers;
  *pos = i;
  return true;
}

// "result@call" or "result@*", then optionally the outputs, separated by blanks.
void readFault(const StateFile *iniFile, StandinOp op) {
  char key[32];
  TextBuf buf;
  textStart(&buf, key, sizeof key);
  textPut(&buf, kOps[op].library);
  textPutChar(&buf, '.');
  textPutDecimal(&buf, static_cast<unsigned long>(kOps[op].ordinal));

  // The extra 64 bytes leave room for the result and call number in front of a long output text.
  char text[kStateTextSize + 64];
  StandinFault *fault = &gState.fault[op];
  // Becomes true only after the whole entry has parsed, so a mistake anywhere switches the fault
  // off instead of applying half of it. For example, -1@2 - "Ann" makes the second call return -1,
  // leaves output 0 untouched and writes Ann to output 1.
  fault->active = false;
  if (!readValue(iniFile, "Faults", key, text, sizeof text)) return;
  size_t pos = 0;
  DWORD result;
  if (!parseNumberAt(text, &pos, &result) || text[pos] != '@') return;
  ++pos;
  DWORD onCall = 0;
  if (text[pos] == '*') {
    ++pos;
  } else if (!parseNumberAt(text, &pos, &onCall) || onCall == 0) {
    return;
  }
  for (int i = 0; i < kMaxFaultOutputs; ++i) {
    fault->output[i].kind = kOutputUntouched;
    // Goes on rather than leaving the loop, so that the outputs not given are also set to
    // untouched.
    if (text[pos] == '\0') continue;
    if (!isBlank(text[pos])) return;
    while (isBlank(text[pos])) ++pos;
    if (!parseOutput(text, &pos, &fault->output[i])) return;
  }
  if (text[pos] != '\0') return;
  fault->active = true;
  fault->result = static_cast<LONG>(result);
  fault->onCall = onCall;
}

void findOwnFolder() {
  gState.folder[0] = '\0';
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(gModule, path, sizeof path);
  // A path that was cut fills the whole buffer, so n equal to its size means the name is
  // incomplete.
  if (n == 0 || n >= sizeof path) return;
  // The folder ends at the last separator, found character by character.
  char *last = nullptr;
  for (char *p = path; *p;) {
    char *next = const_cast<char *>(nextCharacter(p, ansiCharNext));
    if (separatorCharacter(p, next)) last = p;
    p = next;
  }
  if (!last) return;
  *last = '\0';
  textCopy(gState.folder, sizeof gState.folder, path);
}

void load() {
  // The defaults come before the first possible return: without a known folder the state is
  // version 5.2, no users, no faults and logging on.
  gState.instAideMajor = gState.userDataMajor = 5;
  gState.instAideMinor = gState.userDataMinor = 2;
  gState.userCount = 0;
  gState.users = 0;
  gState.logEnabled = true;
  for (int i = 0; i < kOpCount; ++i) {
    gState.fault[i].active = false;
    gState.calls[i] = 0;
  }
  findOwnFolder();
  if (!gState.folder[0]) return;

  char iniPath[MAX_PATH];
  TextBuf buf;
  textStart(&buf, iniPath, sizeof iniPath);
  textPut(&buf, gState.folder);
  textPut(&buf, "\\HotSync.ini");
  if (!buf.ok) return;
  // Read once, then every value looked up in memory.
  StateFile file;
  // If the file cannot be read, file holds no text, each lookup finds nothing and the defaults
  // stand.
  stateFileRead(&file, iniPath);
  const StateFile *iniFile = &file;

  readVersion(iniFile, "InstAide", &gState.instAideMajor, &gState.instAideMinor);
  readVersion(iniFile, "UserData", &gState.userDataMajor, &gState.userDataMinor);
  DWORD count = 0;
  readNumber(iniFile, "Users", "Count", &count);
  gState.userCount = static_cast<LONG>(count);
  // The clamped number bounds the array while userCount keeps the given value: a Count of 40 reads
  // 32 users, and -1 reads none.
  gState.users = gState.userCount < 0 ? 0
                 : gState.userCount > kMaxUsers ? kMaxUsers
                                                : static_cast<int>(gState.userCount);
  for (int i = 0; i < gState.users; ++i) readUser(iniFile, i, &gState.user[i]);
  for (int op = 0; op < kOpCount; ++op) readFault(iniFile, static_cast<StandinOp>(op));
  DWORD enabled = 1;
  readNumber(iniFile, "Log", "Enabled", &enabled);
  gState.logEnabled = enabled != 0;
  // Can go now because every value was copied into gState or parsed to a number; nothing there
  // points into the file's text.
  stateFileFree(&file);
}

}  // namespace

// Runs under the loader lock, so the file is left for the first use. Thread notifications are
// switched off because nothing here handles them.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

const char *opLibrary(StandinOp op) { return kOps[op].library; }
int opOrdinal(StandinOp op) { return kOps[op].ordinal; }

StandinState *standinState() {
  if (!gLoaded) {
    load();
    gLoaded = true;
  }
  return &gState;
}

// Each call advances the operation's counter, fault or not, so a second request within one
// operation would shift the numbering. With onCall 2 the first call returns false, the second true
// and the third false again. *result is written only on true.
bool takeFault(StandinOp op, LONG *result) {
  StandinState *state = standinState();
  DWORD call = ++state->calls[op];
  const StandinFault &fault = state->fault[op];
  if (!fault.active || (fault.onCall != 0 && fault.onCall != call)) return false;
  *result = fault.result;
  return true;
}

// Searches the entries actually read; when two users share an id, the first in file order wins.
const StandinUser *findUserById(DWORD id) {
  StandinState *state = standinState();
  for (int i = 0; i < state->users; ++i)
    if (state->user[i].id == id) return &state->user[i];
  return nullptr;
}

const StandinUser *findUserByName(const char *name) {
  if (!name) return nullptr;
  StandinState *state = standinState();
  for (int i = 0; i < state->users; ++i)
    if (sameText(state->user[i].name, name)) return &state->user[i];
  return nullptr;
}

namespace {

// Looks at neither active nor the call number: a rejected entry may have left parsed outputs
// behind, so this is meaningful only after takeFault returned true.
const FaultOutput *faultOutput(StandinOp op, int output, FaultOutputKind kind) {
  if (output < 0 || output >= kMaxFaultOutputs) return nullptr;
  const FaultOutput *out = &standinState()->fault[op].output[output];
  return out->kind == kind ? out : nullptr;
}

}  // namespace

void faultWriteNumber(StandinOp op, int output, DWORD *target) {
  const FaultOutput *out = faultOutput(op, output, kOutputNumbers);
  if (out && target) *target = out->numbers[0];
}

void faultWriteText(StandinOp op, int output, char *buffer, const DWORD *size) {
  if (!buffer || !size) return;
  // A fill leaves no terminator, so the caller's buffer is not a valid text afterwards.
  if (faultOutput(op, output, kOutputFill)) {
    for (DWORD i = 0; i < *size; ++i) buffer[i] = 'x';
    return;
  }
  const FaultOutput *out = faultOutput(op, output, kOutputText);
  const FaultOutput *bytes = faultOutput(op, output, kOutputBytes);
  if (!out && !bytes) return;
  // The terminator is written like any other byte: only where the size leaves room for it.
  size_t n = out ? textLen(out->text) + 1 : textLen(bytes->text);
  const char *from = out ? out->text : bytes->text;
  // "Anna" counts 5 bytes with its terminator: a size of 5 takes it all, a size of 4 gets the
  // letters without a terminator.
  for (size_t i = 0; i < n && i < *size; ++i) buffer[i] = from[i];
}

void faultWriteList(StandinOp op, int output, DWORD *list, const DWORD *capacity) {
  const FaultOutput *out = faultOutput(op, output, kOutputNumbers);
  if (!out || !list || !capacity) return;
  // Three numbers with a capacity of 2 write two entries. The capacity itself is not changed, so a
  // count to be returned needs its own faultWriteNumber.
  for (int i = 0; i < out->count && static_cast<DWORD>(i) < *capacity; ++i) list[i] = out->numbers[i];
}
