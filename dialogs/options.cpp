// PLACEHOLDER until the dialogs land: behaves as a cancelled dialog, so nothing is run.
#include "dialogs/options.h"

HRESULT showOptionsDialog(HINSTANCE, LONG *, DWORD *, DWORD *, LONG *, LONG *, LONG *) {
  return E_FAIL;
}
