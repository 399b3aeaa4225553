// Shows both dialogs with sample data and writes each window, as drawn on the screen, to a
// 24-bit .bmp: dialog_snapshots <options.bmp> <result.bmp>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/options.h"
#include "dialogs/result.h"
#include "engine/config.h"
#include "engine/text.h"
#include "resources/resource.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/dialogs/fake_hotsync.h"
#include "tests/support/testenv.h"

namespace {

bool capture(HWND window, const char *path) {
  // The pixels are copied from the screen, so the window and its children must be fully painted
  // first.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT r;
  GetWindowRect(window, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  // A positive height makes the rows run bottom-up, the order in which a .bmp stores them, so the
  // bits can be written as they are.
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  // GDI may batch drawing calls; the copy must be finished before the bits are read directly.
  GdiFlush();
  SelectObject(memory, old);
  // Rows are padded to four bytes: a width of 101 gives 303 bytes of pixels and a stride of 304.
  DWORD stride = ((w * 3) + 3) & ~3u;
  DWORD imageSize = stride * h;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  // The pixels follow both headers, 14 and 40 bytes, at offset 54.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageSize;
  FILE *out = std::fopen(path, "wb");
  bool ok = out != nullptr;
  if (out) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
    std::fwrite(bits, 1, imageSize, out);
    std::fclose(out);
  }
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  fakes::install();
  fakes::world.users = {{"Alice", 1001, 3}, {"Bob", 1002, 1}};
  testenv::TempDir folder("snap");
  std::string ini = folder / "Setup.ini";
  // The doubled backslash puts a backslash and an n into the file, which the dialog shows as a
  // line break.
  testenv::writeFile(ini,
                     "[QuemboInstaller]\nAppName=Quembos\n[QuembosInstaller]\n"
                     "Welcome=Welcome to the Quembos Installer\n"
                     "WelcomeText=Quembos will be queued for your Zodiac. Choose the HotSync "
                     "user and where the game should go.\\nThe next HotSync operation copies it "
                     "to the handheld.\n");
  copyText(iniPath, sizeof iniPath, ini.c_str());
  copyText(appName, sizeof appName, "Quembos");
  testenv::ScopedRegValue last(testenv::kPreferencesKey, "LastUserName");
  // With Alice preselected, her three slots enable every destination, so the click on card slot 1
  // takes effect.
  last.setString("Alice");

  bool ok = true;
  LONG mode;
  DWORD userId, slotRef;
  LONG resolution, background, character;
  driver::drive(
      [&](HWND d) {
        driver::click(d, IDC_DEST_CARD1);
        driver::click(d, IDC_CHARACTER_AUDIO);
        driver::pump();
        // The capture stands before the && so that it runs even after an earlier failure.
        ok = capture(d, argv[1]) && ok;
        // The script must close the dialog itself, or show would block until the driver's time
        // limit. Nothing reads the choices afterwards.
        driver::click(d, IDCANCEL);
      },
      [&] {
        showOptionsDialog(GetModuleHandleA(nullptr), &mode, &userId, &slotRef, &resolution,
                          &background, &character);
      });
  driver::drive(
      [&](HWND d) {
        driver::pump();
        ok = capture(d, argv[2]) && ok;
        driver::click(d, IDOK);
      },
      [&] { showResultDialog(GetModuleHandleA(nullptr), 0); });
  fakes::uninstall();
  return ok ? 0 : 1;
}
