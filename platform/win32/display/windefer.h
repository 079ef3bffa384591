// What the screen requests leave for the next event wait of kvnview-win:
// the acknowledgement of the status texts, a pop-up menu, the common
// dialog or message box of the dialog request (22), the focus for the
// command line and a stored message text.  Modal user interface never runs
// inside a screen request; it runs here, before the wait, and its result
// goes to the core as event 0x620C.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/win32/display/winpending.h"

struct Win32Deferred {
  bool acknowledge = false;  // requests 254 and 255
  // The dialog of request 22; kind 0: none.
  Win32PendingDialog dialog;
  int editorToSend = 0;  // window number + 1 of the editor whose text goes to the core
  bool messagePending = false;
  std::string message;
  // Kept from one dialog to the next.
  HGLOBAL deviceMode = nullptr;
  HDC printerContext = nullptr;
  std::array<COLORREF, 16> customColours{};
};

Win32Deferred& WIN32_Deferred();

// Request 22 from its kind byte; the dialog shows at the next event wait.
void WIN32_CommonDialogRequest(std::span<const std::uint8_t> stream, std::size_t at);

// Runs what is pending; called by the display's hook before every event
// wait.
void WIN32_RunDeferredActions();

// The eight bytes that describe the page of the printer chosen in a print
// dialog, for the print mode that the dialog request names; the printer
// driver registers its describer (none: zeros).
using Win32PageDescriber = void (*)(HDC printer, int mode, std::uint8_t out[8]);
void WIN32_SetPageDescriber(Win32PageDescriber describer);

// The call that shows the print dialog: PrintDlgA, or a test's stand-in
// that fills the dialog's record as a user who accepts it would, its
// printer context (hDC) included.
using Win32PrintDialogCall = BOOL(WINAPI*)(PRINTDLGA* dialog);
void WIN32_SetPrintDialogCall(Win32PrintDialogCall call);  // null: PrintDlgA

// Tests answer the common dialogs instead of a user: the hook gets the
// dialog and returns true with the chosen path or colour data in `data`,
// false when the user cancelled.
using Win32CommonDialogHook = bool (*)(const Win32PendingDialog& dialog, std::string& data);
void WIN32_SetCommonDialogHook(Win32CommonDialogHook hook);  // null: the real dialogs
