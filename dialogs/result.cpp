// PLACEHOLDER until the dialogs land.
#include "dialogs/result.h"

INT_PTR showResultDialog(HINSTANCE, ResultCode) { return 0; }
