// The result dialog: a ResultCode in words.
#pragma once

#include <windows.h>

#include "engine/result_codes.h"

INT_PTR showResultDialog(HINSTANCE instance, ResultCode code);
