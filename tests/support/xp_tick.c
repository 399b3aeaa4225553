/* The C++ runtime's thread library (winpthreads) imports GetTickCount64, which Windows XP's
 * kernel32 lacks: a program that imports it does not even start there. A test program that
 * should run on XP takes this file: its definition of the import's pointer comes before the
 * import library, so the import is never made. It calls GetTickCount64 where the system has
 * it, and otherwise counts GetTickCount's wrap-arounds (good enough for timeouts). */
#include <windows.h>

typedef ULONGLONG(WINAPI *TickCount64)(void);

static ULONGLONG WINAPI tickCount64(void) {
  static TickCount64 system;
  static volatile LONG looked, lastLow, high;
  DWORD now, last;
  if (!looked) {
    system = (TickCount64)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64");
    InterlockedExchange(&looked, 1);
  }
  if (system) return system();
  now = GetTickCount();
  last = (DWORD)InterlockedExchange(&lastLow, (LONG)now);
  if (now < last) InterlockedIncrement(&high);
  return ((ULONGLONG)(DWORD)high << 32) | now;
}

TickCount64 quembosTickCount64Import __asm__("__imp__GetTickCount64@0") = tickCount64;
