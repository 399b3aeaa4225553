// Identifiers shared by the resource script and the code.
#pragma once

// Controls that the code never addresses.
#define IDC_STATIC (-1)

// Dialogs
#define IDD_OPTIONS 101
#define IDD_RESULT 102

// Picture and icon
#define IDB_PICTURE 106
#define IDI_APP 102

// Options dialog controls
#define IDC_USER_LIST 1005
#define IDC_DEST_CARD2 1006
#define IDC_DEST_CARD1 1007
#define IDC_DEST_INTERNAL 1008
#define IDC_WELCOME_TITLE 1010
#define IDC_SLOT_MESSAGE 1011
#define IDC_WELCOME_TEXT 1012
#define IDC_RES_LOW 1013   // reserved: no such control in the layout
#define IDC_RES_HIGH 1014  // reserved: no such control in the layout
#define IDC_BACKGROUND_AUDIO 1015
#define IDC_UNINSTALL 1016
#define IDC_CHARACTER_AUDIO 1019

// Result dialog controls
#define IDC_RESULT_MESSAGE 1009
#define IDC_RESULT_HEADER 1010

// Both dialogs: IDOK (1) is Install or Done, IDCANCEL (2) is Cancel.
