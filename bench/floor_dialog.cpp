// The start-up floor: a program that does nothing but show one dialog from its template and
// end when it is cancelled. Process start and one dialog are what any installer with an
// options dialog pays before the user can choose; bench_startup measures Setup.exe against it.
#include <windows.h>

namespace {

INT_PTR CALLBACK floorProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(dlg, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  DialogBoxParamA(instance, MAKEINTRESOURCEA(101), nullptr, floorProc, 0);
  return 0;
}
