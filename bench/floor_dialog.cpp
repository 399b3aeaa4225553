// The start-up floor: a program that does nothing but show one dialog from its template and
// end when it is cancelled. Process start and one dialog are what any installer with an
// options dialog pays before the user can choose; bench_startup measures Setup.exe against it.
//
// Built a second time as floor_options.exe (FLOOR_OPTIONS) with Setup.exe's own resources:
// InitCommonControls first, as Setup.exe starts, then its options dialog from its template,
// with the picture and the manifest, left empty. Setup.exe against that one is what Setup.exe
// does beyond showing its dialog: the libraries, the registry, the configuration, the lists.
#include <windows.h>
#ifdef FLOOR_OPTIONS
#include <commctrl.h>
#endif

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
#ifdef FLOOR_OPTIONS
  InitCommonControls();
#endif
  DialogBoxParamA(instance, MAKEINTRESOURCEA(101), nullptr, floorProc, 0);
  return 0;
}
