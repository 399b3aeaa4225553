/*
 * Counts ANSI text in characters and in bytes, and checks that its bytes spell characters of the
 * system code page.
 */
#include "checker/codepage.h"

#include "engine/charstep.h"

bool doubleByteCodePage() {
  CPINFO info;
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}

const char *lengthUnit() { return doubleByteCodePage() ? "bytes" : "characters"; }

int characterCount(const char *text) {
  int count = 0;
  for (const char *p = text; *p; p = nextCharacter(p, ansiCharNext)) ++count;
  return count;
}

int charactersWithin(const char *text, int bytes, int *bytesTaken) {
  int count = 0;
  const char *p = text;
  while (*p) {
    const char *next = nextCharacter(p, ansiCharNext);
    // With bytes = 3 and two double-byte characters, the second would end at byte 4, so the count
    // stays 1 and bytesTaken becomes 2.
    if (next - text > bytes) break;
    ++count;
    p = next;
  }
  if (bytesTaken) *bytesTaken = static_cast<int>(p - text);
  return count;
}

bool codePageSpells(const char *text) {
  UINT codePage = GetACP();
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p;) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    bool lead = IsDBCSLeadByteEx(codePage, *p) != 0;
    // A lead byte just before the terminator must stop here: a length of 2 would take in the
    // terminator and move p past the end of the text.
    if (lead && !p[1]) return false;
    int length = lead ? 2 : 1;
    WCHAR wide[2];
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char *>(p),
                                length, wide, 2);
    // Some code pages give a byte they leave undefined as a C1 control of its own value.
    if (n != 1 || (wide[0] >= 0x80 && wide[0] < 0xA0)) return false;
    p += length;
  }
  return true;
}
