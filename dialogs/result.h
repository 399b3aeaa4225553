// The result dialog: a ResultCode in words.
#pragma once

#include <windows.h>

#include "engine/result_codes.h"

// Runs dialog 102 for the code; returns what DialogBoxParamA returns (0 once it has run).
INT_PTR showResultDialog(HINSTANCE instance, ResultCode code);

INT_PTR CALLBACK resultDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The dialog's two texts for a code, each formatted into a buffer of kResultTextSize bytes.
// Every message fits: the longest, with a fill of 259 characters, has 376.
const size_t kResultTextSize = 512;
bool formatResultHeader(char *buffer, ResultCode code);
bool formatResultMessage(char *buffer, ResultCode code);
