// The deferred actions of the event wait and the common dialogs.
#include "platform/win32/display/windefer.h"

#include <windows.h>

#include <commdlg.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "platform/win32/display/wincommand.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winedit.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"

namespace {

// Holds one pending common dialog and a few flags, and carries them out later, during the event
// wait. WIN32_CommonDialogRequest only stores a decoded request; WIN32_RunDeferredActions takes it
// out and hands it by kind to one of the Run functions. The colour, print, folder and file runners
// ask the dialog hook when one is set and otherwise show the Windows dialog. Outcomes go back as
// input records through PostResult.
Win32Deferred g_deferred;
Win32PageDescriber g_describer = nullptr;
Win32CommonDialogHook g_dialogHook = nullptr;
Win32PrintDialogCall g_printDialog = nullptr;

constexpr std::size_t kFileBuffer = 256;
constexpr UINT_PTR kFrameIdleTimer = 257;

void PostResult(int kind, std::string_view data) {
  const Win32DialogResult r = WIN32_DialogResultEvent(kind, data);
  WIN32_PostRecord(r.words, r.data);
}

std::string CurrentDirectory() {
  char buffer[MAX_PATH] = {};
  const DWORD n = GetCurrentDirectoryA(MAX_PATH, buffer);
  return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
}

void RunBox(const Win32PendingDialog& p) {
  Win32BoxKind kind = Win32BoxKind::Notice;
  if (p.kind == 3) kind = Win32BoxKind::YesNoCancel;
  if (p.kind == 6) kind = Win32BoxKind::YesNo;
  if (p.kind == 9) kind = Win32BoxKind::Information;
  const Win32DisplayState& d = WIN32_Display();
  const std::string caption = p.caption.empty() ? std::string("KORVANE") : p.caption;
  const int answer = WIN32_BoxWith(kind, p.message, caption, d.frame);
  // OK answers as anything other than Yes and No.
  Win32BoxAnswer a = Win32BoxAnswer::Other;
  // A 1 means Yes only for the two boxes that ask a question; from a notice or information box it
  // stays Other.
  if (answer == 1 && (kind == Win32BoxKind::YesNoCancel || kind == Win32BoxKind::YesNo)) a = Win32BoxAnswer::Yes;
  if (answer == 0) a = Win32BoxAnswer::No;
  const char byte = static_cast<char>(WIN32_BoxResultByte(a));
  PostResult(3, std::string_view(&byte, 1));
}

void RunColour(Win32Deferred& g, const Win32PendingDialog& p) {
  std::string data;
  bool chosen = false;
  if (g_dialogHook) {
    chosen = g_dialogHook(p, data);
  } else {
    CHOOSECOLORA c{};
    c.lStructSize = sizeof c;
    // The custom colours live in the deferred state, so those the user mixes are there again the
    // next time.
    c.lpCustColors = g.customColours.data();
    c.Flags = 0;
    if (p.value < 96) {
      c.rgbResult = WIN32_PaletteColour(p.value);
      c.Flags |= CC_RGBINIT;
    }
    chosen = ChooseColorA(&c) != 0;
    if (chosen)
      data = WIN32_ColourResultData(p.value, GetRValue(c.rgbResult), GetGValue(c.rgbResult), GetBValue(c.rgbResult));
  }
  // A cancelled colour choice posts nothing, unlike the print, folder and file runners, which post
  // a record either way.
  if (chosen) PostResult(4, data);
}

void RunPrint(Win32Deferred& g, const Win32PendingDialog& p) {
  std::string data;
  bool accepted = false;
  if (g_dialogHook) {
    accepted = g_dialogHook(p, data);
  } else {
    PRINTDLGA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = WIN32_Display().frame;
    dialog.hDevMode = g.deviceMode;
    dialog.Flags = PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIESANDCOLLATE | PD_RETURNDC | PD_NOPAGENUMS;
    dialog.nFromPage = dialog.nToPage = dialog.nMinPage = dialog.nMaxPage = 1;
    dialog.nCopies = 1;
    accepted = (g_printDialog ? g_printDialog : &PrintDlgA)(&dialog) != 0;
    if (accepted) {
      // The mode handle is kept and given to the next dialog, so the settings carry over; the
      // names handle is not kept and must be freed here.
      g.deviceMode = dialog.hDevMode;
      if (dialog.hDevNames) GlobalFree(dialog.hDevNames);
      if (g.printerContext) DeleteDC(g.printerContext);
      g.printerContext = dialog.hDC;
      std::uint8_t page[8] = {};
      // Without a describer the eight page bytes stay zero. An accepted result is a 1 byte and
      // these eight, nine bytes in all; a refused one is a single zero byte.
      if (g_describer) g_describer(g.printerContext, p.value, page);
      data.assign(1, '\x01');
      data.append(reinterpret_cast<const char*>(page), sizeof page);
    }
  }
  if (!accepted) data.assign(1, '\0');
  PostResult(5, data);
}

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM l, LPARAM data) {
  const auto* directory = reinterpret_cast<const std::string*>(data);
  // The start folder can be selected only once the dialog window exists. The data is the lParam
  // set in RunFolder, a pointer into p, which outlives the modal call.
  if (message == BFFM_INITIALIZED && directory && !directory->empty())
    SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(directory->c_str()));
  if (message == BFFM_SELCHANGED) {
    char path[MAX_PATH] = {};
    if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(l), path))
      SendMessageA(window, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
  }
  return 0;
}

void RunFolder(const Win32PendingDialog& p) {
  std::string data;
  if (g_dialogHook) {
    if (!g_dialogHook(p, data)) data.clear();
  } else {
    char name[MAX_PATH] = {};
    BROWSEINFOA b{};
    b.hwndOwner = WIN32_Display().frame;
    b.pszDisplayName = name;
    b.lpszTitle = p.title.c_str();
    b.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    b.lpfn = &BrowseCallback;
    b.lParam = reinterpret_cast<LPARAM>(&p.directory);
    if (LPITEMIDLIST chosen = SHBrowseForFolderA(&b)) {
      char path[MAX_PATH] = {};
      // The display name stands in when the chosen item has no file system path. The item list is
      // the caller's to free, hence the CoTaskMemFree.
      data = SHGetPathFromIDListA(chosen, path) ? path : name;
      CoTaskMemFree(chosen);
    }
  }
  PostResult(8, data);
}

void RunFile(const Win32PendingDialog& p) {
  const int kind = WIN32_FileDialogResultKind(p.kind);
  std::string data;
  if (g_dialogHook) {
    if (!g_dialogHook(p, data)) data.clear();
  } else {
    std::vector<char> file(kFileBuffer, '\0');
    // At most 255 characters are copied into the zero-filled buffer, so the name always ends in a
    // zero.
    std::strncpy(file.data(), p.fileName.c_str(), kFileBuffer - 1);
    const std::string_view extension = WIN32_DialogDefaultExtension(p.defaultExtension);
    const std::string defaultExtension(extension);
    OPENFILENAMEA o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = WIN32_Display().frame;
    o.lpstrFilter = p.filter.c_str();
    o.nFilterIndex = 1;
    o.lpstrFile = file.data();
    o.nMaxFile = static_cast<DWORD>(kFileBuffer);
    o.lpstrInitialDir = p.directory.empty() ? nullptr : p.directory.c_str();
    o.lpstrTitle = p.title.c_str();
    o.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
    o.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    BOOL chosen = FALSE;
    if (kind == 2) {
      chosen = GetSaveFileNameA(&o);
    } else {
      o.Flags |= OFN_FILEMUSTEXIST;
      chosen = GetOpenFileNameA(&o);
    }
    if (chosen) data = file.data();
  }
  PostResult(kind, data);
  WIN32_FocusCommandLine();
}

}  // namespace

Win32Deferred& WIN32_Deferred() { return g_deferred; }
void WIN32_SetPageDescriber(Win32PageDescriber describer) { g_describer = describer; }
void WIN32_SetPrintDialogCall(Win32PrintDialogCall call) { g_printDialog = call; }
void WIN32_SetCommonDialogHook(Win32CommonDialogHook hook) { g_dialogHook = hook; }

void WIN32_CommonDialogRequest(std::span<const std::uint8_t> s, std::size_t at) {
  auto dialog = WIN32_ReadCommonDialogRequest(s, at, CurrentDirectory());
  // A refused request leaves the pending dialog alone; a good one replaces whatever still waits,
  // as there is one slot.
  if (dialog) g_deferred.dialog = std::move(*dialog);
}

// One pass works in a fixed order: the acknowledgement, then a pending popup, which holds back all
// the rest until a later pass. Without a popup it runs either one dialog or, when none is stored,
// the small jobs for bars, editor text, focus and message.
void WIN32_RunDeferredActions() {
  Win32Deferred& g = g_deferred;
  Win32DisplayState& d = WIN32_Display();
  // Results are input: they are taken while the core waits.
  const Win32FrontEnd saved = d.frontEnd;
  if (d.frontEnd == Win32FrontEnd::Running) d.frontEnd = Win32FrontEnd::Waiting;
  if (g.acknowledge) {
    g.acknowledge = false;
    WIN32_PostWords({0x6217});
  }
  if (WIN32_PopupPending()) {
    WIN32_TrackPendingPopup();
  } else {
    // The kind is cleared before the dialog shows: each runs once.
    const Win32PendingDialog p = std::move(g.dialog);
    // A moved-from record has no sure contents, so it is reset. Doing it now also means that a
    // request stored while the dialog is open is not wiped afterwards.
    g.dialog = Win32PendingDialog{};
    if (p.kind == 0) {
      // A change of the bars reports the window area once.
      WIN32_RunFrameUpdate();
      if (g.editorToSend) {
        // The number is stored plus one so that 0 can mean none: a stored 3 sends editor 2.
        const int number = g.editorToSend - 1;
        g.editorToSend = 0;
        WIN32_SendEditorText(number);
      }
      if (d.focusCommandLine) {
        d.focusCommandLine = false;
        WIN32_FocusCommandLine();
      }
      if (g.messagePending) {
        g.messagePending = false;
        const std::uint16_t words[] = {0x6222, static_cast<std::uint16_t>(g.message.size())};
        WIN32_PostRecord(words, g.message);
      }
      d.frontEnd = saved;
      return;
    }
    if (WIN32_IsBoxDialogKind(p.kind)) RunBox(p);
    else if (p.kind == 4) RunColour(g, p);
    else if (p.kind == 5) RunPrint(g, p);
    else if (WIN32_IsFolderDialogKind(p.kind)) RunFolder(p);
    else if (WIN32_IsFileDialogKind(p.kind)) RunFile(p);
  }
  // Reached only after a popup or a dialog, since the path without either returns earlier.
  if (d.frame) KillTimer(d.frame, kFrameIdleTimer);
  d.frontEnd = saved;
}
