// The frame window of kvnview-win.
#include "platform/win32/display/winframe.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <utility>
#include <vector>

#include "core/host/drvslot.h"
#include "core/host/os.h"
#include "platform/win32/display/wincommand.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winfind.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/wingraphics.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winstatus.h"
#include "platform/win32/display/winstyles.h"
#include "platform/win32/display/wintoolbar.h"
#include "platform/win32/display/winwindow.h"

namespace {

// Runs the program's main window: it creates and lays out the bars, the MDI client and the command
// area, and turns menu, mouse, timer and close messages into records for the host side.
// WIN32_FrameWndProc and WIN32_MdiClientProc receive the messages; what they report goes through
// WIN32_PostWords or WIN32_PostKey to WIN32_PostRecord, which queues it or refuses it. State is
// shared through WIN32_Display(), the window records and the system function table below.
// WM_CREATE fixes the start order: metrics, fonts, system functions, client windows, bars, then
// themes. Later size changes go through WIN32_LayoutFrame.
Win32SystemFunctions g_system;

constexpr UINT_PTR kIdleTimer = 257;
constexpr UINT_PTR kDragTimer = 261;
constexpr int kMdiClientId = 3244;
constexpr int kCommandAreaId = 262;
constexpr int kMinimumWidth = 30;

// Gives null both for a library that did not load and for a name it does not export, so an
// optional function can be bound in one step and has to be tested before it is called. The detour
// through void* converts between unrelated function pointer types.
template <typename Fn>
Fn Bind(HMODULE library, const char* name) {
  return library ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

// The version of the common controls: major in the high 16 bits.
DWORD CommonControlsVersion(HMODULE library) {
  using GetVersionFn = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
  const auto get = Bind<GetVersionFn>(library, "DllGetVersion");
  if (!get) return 0;
  DLLVERSIONINFO info{};
  // DllGetVersion reads the size to learn which form of the structure it was given, so it is set
  // before the call.
  info.cbSize = sizeof info;
  if (FAILED(get(&info))) return 0;
  // Version 4.71 becomes 0x00040047 and 6.0 becomes 0x00060000, so versions compare as plain
  // numbers. The 0 returned on failure sorts below both and selects the oldest start-up path.
  return info.dwMajorVersion << 16 | info.dwMinorVersion;
}

// The edit commands of the frame's Edit menu: their messages and the key
// codes that a window taking its keys itself gets instead.
struct EditCommand {
  int id;
  UINT message;
  int key;
};
constexpr EditCommand kEditCommands[] = {
    {87, WM_CLEAR, 127}, {88, WM_COPY, 3}, {89, WM_CUT, 24}, {90, WM_PASTE, 22}, {91, EM_UNDO, 26}};

// The number of the text window that a window is, or is inside of (-1:
// none).
int NumberOwning(HWND window) {
  // Walks outward from the window itself, so a control inside a text window finds the innermost
  // frame that has a record. A null window skips the loop and gives -1, and a null record ends the
  // whole search.
  for (HWND w = window; w; w = GetParent(w)) {
    for (int n = 0; n < kWin32WindowRecords; ++n) {
      const Win32WindowRecord* r = WIN32_Record(n);
      if (!r) return -1;
      if (r->frame == w) return n;
    }
  }
  return -1;
}

// Bits 3 to 6 of the flags hold the kind, and zero there means a dialog. Flag 0x10 lies inside
// that field: 0x10 >> 3 is 2, so an editor is not a dialog, while 0x2000 lies outside it and does
// not affect the answer.
bool IsDialogWindow(const Win32WindowRecord& r) { return ((r.flags >> 3) & 0x0F) == 0; }

// What an Edit command acts on: the focus window; without MDI, unless the
// command line has the focus, the active text window (an editor's text, the
// frame of another window, nothing for a dialog).
HWND EditTarget() {
  const Win32DisplayState& d = WIN32_Display();
  HWND focus = GetFocus();
  if (d.mdiMode || (d.commandLine && focus == d.commandLine)) return focus;
  HWND active = WIN32_ActiveTextWindow();
  const Win32WindowRecord* r = WIN32_Record(NumberOwning(active));
  // NumberOwning also matches parents, so the frame is compared again: a window that merely sits
  // inside a text window is no target here.
  if (!r || r->frame != active) return nullptr;
  if (r->flags & 0x10) return r->contentArea;
  return IsDialogWindow(*r) ? nullptr : active;
}

// Clear, Copy, Cut, Paste and Undo: sent to their target, or, from the
// keyboard to a window that takes its keys itself, that window's key event.
bool EditMenuCommand(int id, bool fromAccelerator) {
  for (const EditCommand& c : kEditCommands) {
    if (c.id != id) continue;
    HWND target = EditTarget();
    // The id was recognised, so it counts as handled even with nothing to act on; false would send
    // Command on to its other cases.
    if (!target) return true;
    const int number = NumberOwning(target);
    const Win32WindowRecord* r = WIN32_Record(number);
    // With flag 0x2000 the key goes to the host as an event instead of a message to the window.
    // Copy from the keyboard posts 3 + 256 = 259 with the window's number; Copy chosen with the
    // mouse still sends WM_COPY.
    if (fromAccelerator && r && (r->flags & 0x2000))
      WIN32_PostWords({0x620B, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(c.key + 256), 0, 0});
    else
      SendMessageA(target, c.message, 0, 0);
    return true;
  }
  return false;
}

// The context-help code of a built-in Edit or Window item (0: none): in
// pick mode the item is what help is asked for.
int HelpCode(int id) {
  struct Range {
    int first, last, code;
  };
  static constexpr Range kRanges[] = {{83, 86, 113}, {87, 91, 110}, {92, 92, 111}, {93, 93, 112}, {94, 94, 111},
                                      {95, 95, 112}, {97, 97, 101},  {98, 99, 102},  {100, 100, 103}};
  // The ranges do not overlap, so their order does not matter: 99 lies in 98 to 99 and gives 102.
  // An id in no range, such as 96, gives 0 and is run as an ordinary command.
  for (const Range& r : kRanges)
    if (id >= r.first && id <= r.last) return r.code;
  return 0;
}

// A command of the frame's menus, or nothing done (false).
bool Command(HWND frame, int id, bool fromAccelerator) {
  Win32DisplayState& d = WIN32_Display();
  // The edit ids 87 to 91 are taken first; ids that neither this call nor the cases below know
  // return false and reach DefFrameProcA, which handles the MDI commands of its own.
  if (EditMenuCommand(id, fromAccelerator)) return true;
  switch (id) {
    case 83:
    case 85:
    case 86: WIN32_EditMenuCommand(id); return true;
    case kWin32FindNext:
    case kWin32ReplaceNext: WIN32_FindReplaceCommand(id); return true;
    case kWin32Replace: WIN32_OpenFindReplace(id, frame); return true;
    case 97: SendMessageA(d.mdiClient, WM_MDICASCADE, 0, 0); return true;
    case 98: SendMessageA(d.mdiClient, WM_MDITILE, MDITILE_HORIZONTAL, 0); return true;
    case 99: SendMessageA(d.mdiClient, WM_MDITILE, 0, 0); return true;
    case 100: SendMessageA(d.mdiClient, WM_MDIICONARRANGE, 0, 0); return true;
    case 208: WIN32_PostKey(0x5000); return true;
    default: break;
  }
  if (id >= 240 && id <= 255) {
    if (d.commandLine) SetFocus(d.commandLine);
    // Ids 240 to 255 become the words 0x4100 to 0x410F. The focus goes to the command line first,
    // so typing continues there.
    WIN32_PostKey(static_cast<std::uint16_t>(0x4010 + id));
    return true;
  }
  if (id >= 256 && id <= 383) {
    // Id 256 stands for record 0 and 383 for record 127. The id counts as handled even when the
    // record is empty, so DefFrameProcA does not apply its own child activation to it.
    const Win32WindowRecord* record = WIN32_Record(id - 256);
    if (record && record->frame) {
      // Raising a window does not open it from its icon, so it is restored first.
      if (IsIconic(record->frame)) ShowWindow(record->frame, SW_RESTORE);
      BringWindowToTop(record->frame);
    }
    return true;
  }
  if (id >= 384 && id <= 4095) {
    // Ids 384 to 4095 become 0x4180 to 0x4FFF, which stays below the 0x5000 posted for id 208.
    WIN32_PostKey(static_cast<std::uint16_t>(0x4000 + id));
    return true;
  }
  (void)frame;
  return false;
}

// The frame of an MDI program needs DefFrameProcA with its client window instead of
// DefWindowProcA; without it, the MDI menu commands and the handling of maximised children would
// not work.
LRESULT Default(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefFrameProcA(window, WIN32_Display().mdiClient, message, w, l);
}

}  // namespace

Win32SystemFunctions& WIN32_System() { return g_system; }

bool WIN32_PostWords(std::initializer_list<std::uint16_t> words) {
  // The span points into the list's temporary array, which lives until the call returns;
  // WIN32_PostRecord copies the words before that. An empty list is valid and queues a record of
  // length zero.
  return WIN32_PostRecord(std::span<const std::uint16_t>(words.begin(), words.size()), {});
}

bool WIN32_PostKey(std::uint16_t word) {
  Win32DisplayState& d = WIN32_Display();
  if (!d.pickMode) return WIN32_PostWords({word});
  // In pick mode the word is what help is asked for.
  d.pickMode = false;
  // The help cursor is taken away at once, without waiting for the next mouse move. Pick mode ends
  // here even if the post below is refused.
  SetCursor(g_system.arrow ? g_system.arrow : LoadCursor(nullptr, IDC_ARROW));
  return WIN32_PostWords({0x621C, word});
}

bool WIN32_PostRecord(std::span<const std::uint16_t> words, std::string_view text) {
  Win32DisplayState& d = WIN32_Display();
  // A refused event is dropped, not kept for later, so a caller that must not lose it has to look
  // at the result. Busy does not refuse: further events can be queued after the first.
  if (DRV_LinkErrorFlag() || d.frontEnd == Win32FrontEnd::Running) return false;
  std::vector<std::uint8_t> record;
  for (std::uint16_t word : words) {
    // Words go out low byte first: 0x6206 becomes 06 62.
    record.push_back(static_cast<std::uint8_t>(word));
    record.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  // A text travels in the same host record; a longer one is cut (its
  // length word is the caller's, so callers cut their texts first).
  const std::size_t room = kHostRecordMax > record.size() + 1 ? kHostRecordMax - record.size() - 1 : 0;
  // One byte is held back for the padding below. With a limit of 100 and three words, 93 bytes of
  // text fit, and the padding byte brings the record to exactly 100. The test in the line above
  // keeps the unsigned subtraction from wrapping; the words themselves are never cut.
  if (text.size() > room) text = text.substr(0, room);
  record.insert(record.end(), text.begin(), text.end());
  // Keeps the record a whole number of words. The added zero is not part of the text.
  if (text.size() % 2) record.push_back(0);
  HOST_QueueInputReply(record.data(), record.size());
  d.frontEnd = Win32FrontEnd::Busy;
  return true;
}

void WIN32_BindSystemFunctions() {
  Win32SystemFunctions& s = g_system;
  const Win32DisplaySettings& settings = WIN32_Display().settings;
  // 1. Cursors and the clip region.
  s.arrow = LoadCursor(nullptr, IDC_ARROW);
  s.wait = LoadCursor(nullptr, IDC_WAIT);
  s.help = LoadCursor(nullptr, IDC_HELP);
  s.sizeWE = LoadCursor(nullptr, IDC_SIZEWE);
  s.sizeNS = LoadCursor(nullptr, IDC_SIZENS);
  // Created once and kept, so calling this function again does not leak a region.
  if (!s.clip) s.clip = CreateRectRgn(-20000, -20000, 20000, 20000);
  // 2. The palette and its objects.
  WIN32_ComputePalette();
  // Must follow the palette computation, as it also does when the system colours change.
  WIN32_CreatePaintObjects();
  // 3. The common controls.
  if (HMODULE controls = LoadLibraryA("Comctl32.dll")) {
    const DWORD version = CommonControlsVersion(controls);
    // An unknown version is 0 and takes the old call, which is there in every version of the
    // library.
    if (version < (4u << 16 | 71u)) {
      InitCommonControls();
    } else {
      INITCOMMONCONTROLSEX init{sizeof init, 255};
      InitCommonControlsEx(&init);
      s.newCommonControls = true;
    }
    s.visualStyles = version >= (6u << 16);
    // No pointer into this library is kept, so the reference can go. Msimg32 and uxtheme stay
    // loaded because the functions bound from them are called later.
    FreeLibrary(controls);
  }
  // 4. The optional functions.
  s.setLayered = Bind<Win32SystemFunctions::SetLayeredFn>(GetModuleHandleA("User32.dll"), "SetLayeredWindowAttributes");
  // With gradients switched off the library is not even loaded, and the null pointer tells the
  // drawing code that there is no gradient function.
  s.gradientFill = settings.noGradient ? nullptr
                                       : Bind<Win32SystemFunctions::GradientFillFn>(LoadLibraryA("Msimg32.dll"), "GradientFill");
  s.memoryStatus = Bind<Win32SystemFunctions::MemoryStatusFn>(GetModuleHandleA("Kernel32.dll"), "GlobalMemoryStatusEx");
  if (HMODULE theme = LoadLibraryA("uxtheme.dll")) {
    s.openTheme = Bind<Win32SystemFunctions::OpenThemeFn>(theme, "OpenThemeData");
    s.closeTheme = Bind<Win32SystemFunctions::CloseThemeFn>(theme, "CloseThemeData");
    s.drawTheme = Bind<Win32SystemFunctions::DrawThemeFn>(theme, "DrawThemeBackground");
  }
}

int WIN32_FrameChromeHeight() {
  const Win32DisplayState& d = WIN32_Display();
  // The least height that WM_SIZING allows: caption, one menu line, both sizing borders, command
  // area and status bar. It depends on the fonts and on commandAreaHeight, so both have to be set
  // first.
  return GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) + 2 * GetSystemMetrics(SM_CYSIZEFRAME) +
         d.commandAreaHeight + WIN32_Fonts().statusBarHeight;
}

void WIN32_LayoutFrame(HWND frame, bool notify) {
  Win32DisplayState& d = WIN32_Display();
  RECT client{};
  GetClientRect(frame, &client);
  // The tool bar on top, the status bar at the bottom, the command area
  // above it and the MDI client between.
  if (HWND bar = WIN32_ToolBar(); bar && d.toolbarShown) SendMessageA(bar, TB_AUTOSIZE, 0, 0);
  const int top = WIN32_ToolBarHeight();
  const int status = WIN32_StatusBarHeight();
  if (HWND bar = WIN32_StatusBar()) MoveWindow(bar, 0, client.bottom - status, client.right, status, TRUE);
  // With a client height of 600, a status bar of 23 and a command area of 65, the command area
  // starts at 512; under a tool bar of 28 the MDI client then gets 484.
  const int commandTop = client.bottom - status - d.commandAreaHeight;
  if (d.mdiClient) {
    // On a very low frame the bars can meet, so the height stops at 0 instead of going negative.
    MoveWindow(d.mdiClient, 0, top, client.right, commandTop > top ? commandTop - top : 0, TRUE);
    // The start picture stands on the area's bottom: drawn again whole.
    if (WIN32_SplashStays()) InvalidateRect(d.mdiClient, nullptr, TRUE);
  }
  if (d.commandArea) {
    MoveWindow(d.commandArea, 0, commandTop, client.right, d.commandAreaHeight, TRUE);
    // Where a bar was before the area moves up over it.
    RedrawWindow(d.commandArea, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
  if (notify) WIN32_ReportWindowArea();
}

void WIN32_ReportWindowArea() {
  const Win32DisplayState& d = WIN32_Display();
  // The core learns the size of the area its windows go in.
  RECT area{0, 0, GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN)};
  // Without MDI the text windows are not confined to the frame, so the full-screen client size
  // stands. Both rectangles start at 0, so right and bottom are the width and height.
  if (d.settings.mdiMode && d.mdiClient) GetClientRect(d.mdiClient, &area);
  WIN32_PostWords({0x6206, static_cast<std::uint16_t>(area.right), static_cast<std::uint16_t>(area.bottom),
                   static_cast<std::uint16_t>(WIN32_VisibleSoftkeyCount())});
}

void WIN32_RunFrameUpdate() {
  Win32DisplayState& d = WIN32_Display();
  // The request is cleared before it is acted on, so it runs once, and one made during the work
  // below is kept for the next call. It is also cleared when there is no frame.
  const UINT flags = std::exchange(d.frameUpdate, 0u);
  if (!flags || !d.frame) return;
  WIN32_ReportWindowArea();
  // Other nonzero values report the area but redraw nothing here.
  if (flags == RDW_INVALIDATE) RedrawWindow(d.frame, nullptr, nullptr, RDW_INVALIDATE);
}

void WIN32_CreateClientWindows(HWND frame) {
  Win32DisplayState& d = WIN32_Display();
  WIN32_CreateRecordTable();
  if (d.scratch.empty()) d.scratch.resize(64 * 1024);
  const Win32FontSet& f = WIN32_Fonts();
  // Needs the metrics from WIN32_CreateFonts. With their initial values this is 2 * 18 + 16 + 13 =
  // 65.
  d.commandAreaHeight = 2 * f.commandLineHeight + f.message.height + 13;
  RECT client{};
  GetClientRect(frame, &client);
  // The status bar does not exist yet and is left out; WIN32_LayoutFrame sets the final positions.
  const int commandTop = client.bottom - d.commandAreaHeight;
  // Child windows get command ids from 256 on, the start of the range that Command takes as window
  // numbers. Changing one means changing the other.
  CLIENTCREATESTRUCT create{nullptr, 256};
  d.mdiClient = CreateWindowExA(WS_EX_CLIENTEDGE, "MDICLIENT", nullptr, WS_CHILD | WS_CLIPCHILDREN, 0, 0, client.right,
                                commandTop > 0 ? commandTop : 0, frame,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMdiClientId)), d.instance, &create);
  if (d.mdiClient) {
    // The system's own procedure is kept, because WIN32_MdiClientProc passes on what it does not
    // handle itself.
    d.mdiPrevious = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(d.mdiClient, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WIN32_MdiClientProc)));
    ShowWindow(d.mdiClient, SW_SHOW);
  }
  d.commandArea = CreateWindowA("KVNCOMMAND", nullptr, WS_CHILD | WS_VISIBLE, 0, commandTop, client.right,
                                d.commandAreaHeight, frame,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCommandAreaId)), d.instance, nullptr);
}

LRESULT CALLBACK WIN32_MdiClientProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  switch (message) {
    case WM_SETCURSOR:
      if (d.busy) {
        SetCursor(g_system.wait);
        return 1;
      }
      break;
    case WM_PAINT: {
      // The system paints and validates the client first; the rows are then drawn over it with a
      // DC that is not limited to the update region. In the other order the background would cover
      // them.
      const LRESULT r = CallWindowProcA(d.mdiPrevious, window, message, w, l);
      HDC dc = GetDC(window);
      WIN32_RepaintMainRows(window, dc);
      ReleaseDC(window, dc);
      return r;
    }
    case WM_CONTEXTMENU:
      WIN32_SetPointerPosition(static_cast<std::int32_t>(l));
      WIN32_PostWords({0x6223, 256});
      return 0;
    case WM_CHAR:
      // Capture lasts for one character: that one goes to the host and the next goes to the
      // command line again.
      if (d.keyCapture) {
        d.keyCapture = false;
        WIN32_PostWords({0x620F, static_cast<std::uint16_t>(w)});
        return 0;
      }
      if (d.commandLine) {
        // The character that arrived here is forwarded by hand; with the focus moved, those that
        // follow reach the command line directly.
        SetFocus(d.commandLine);
        SendMessageA(d.commandLine, WM_CHAR, w, l);
      }
      return 0;
    case WM_LBUTTONDOWN:
      // The click answers the help question and goes no further, so it neither moves the focus nor
      // reaches the system's procedure.
      if (d.pickMode) {
        d.pickMode = false;
        SetCursor(g_system.arrow);
        WIN32_PostWords({0x621C, 1});
        return 1;
      }
      if (d.commandLine) SetFocus(d.commandLine);
      break;
    default: break;
  }
  return d.mdiPrevious ? CallWindowProcA(d.mdiPrevious, window, message, w, l) : DefWindowProcA(window, message, w, l);
}

LRESULT CALLBACK WIN32_FrameWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  switch (message) {
    case WM_CREATE:
      // The order matters: the client windows take their heights from the fonts.
      WIN32_ReadNonClientMetrics();
      WIN32_CreateFonts(window);
      WIN32_BindSystemFunctions();
      WIN32_CreateClientWindows(window);
      WIN32_CreateToolBar(window);
      WIN32_CreateStatusBar(window);
      WIN32_OpenThemes(window);
      if (d.isWin2000OrLater) {
        // Keyboard accelerators hidden: bit 1 of the window's state.
        const LRESULT state = SendMessageA(window, WM_QUERYUISTATE, 0, 0);
        d.keyboardCues = (state & UISF_HIDEACCEL) ? 1 : 0;
      }
      return 0;
    case WM_DESTROY:
      WIN32_RemoveFontFile();
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // A minimised frame has no useful client area, and laying it out would report that size to
      // the core.
      if (w != SIZE_MINIMIZED && !d.layoutPending) WIN32_LayoutFrame(window, true);
      return 0;
    case WM_SETFOCUS:
      if (d.commandLine) SetFocus(d.commandLine);
      return 0;
    case WM_ACTIVATE:
      WIN32_DestroyToolTip();
      if (LOWORD(w) != WA_INACTIVE && d.frameFlashed) {
        d.frameFlashed = false;
        FlashWindow(window, FALSE);
      }
      break;
    case WM_CLOSE:
      // With a broken link WIN32_PostRecord refuses everything, so the host could never answer;
      // the user may then close the frame directly. Otherwise closing is just a request, and the
      // window stays until it is destroyed elsewhere.
      if (DRV_LinkErrorFlag() &&
          WIN32_Box(Win32BoxKind::Question, "Communication with KORVANE failed.\n\nAbort Driver anyway ? "))
        return DefWindowProcA(window, message, w, l);
      WIN32_PostWords({0x6215});
      return 0;
    case WM_QUERYENDSESSION:
      WIN32_WarningBox("QUIT KORVANE");
      // Zero refuses the end of the Windows session, so the user has to leave the program first.
      return 0;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      WIN32_ComputePalette();
      WIN32_CreatePaintObjects();
      WIN32_OpenThemes(window);
      break;
    case WM_WININICHANGE: WIN32_ReadNonClientMetrics(); break;
    case WM_ACTIVATEAPP:
      if (w && d.commandLine) SetFocus(d.commandLine);
      return 0;
    case WM_FONTCHANGE:
      // Font changes announced while fontChanging is set are ignored, so the program's own change
      // to the font table does not start another rebuild.
      if (!WIN32_Fonts().fontChanging) WIN32_CreateFonts(window);
      return 0;
    case WM_SETCURSOR:
      if (d.pickMode) {
        SetCursor(g_system.help);
        return 1;
      }
      break;
    case WM_HELP: WIN32_PostWords({0x6214}); return 0;
    case WM_MEASUREITEM:
      // Zero means that a menu asks, not a control.
      if (w == 0) {
        WIN32_MeasureMenuItem(window, *reinterpret_cast<MEASUREITEMSTRUCT*>(l));
        return TRUE;
      }
      break;
    case WM_DRAWITEM:
      if (w == 0) {
        WIN32_DrawMenuItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
        return TRUE;
      }
      break;
    case WM_MENUCHAR:
      if (HIWORD(w) != MF_SYSMENU) return WIN32_MenuChar(reinterpret_cast<HMENU>(l), static_cast<char>(LOWORD(w)));
      break;
    case WM_NOTIFY: {
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(l);
      // The tool bar may be customised; its buttons come from its table.
      if (info->hdr.code == TBN_QUERYINSERT || info->hdr.code == TBN_QUERYDELETE) return 1;
      if (info->hdr.code == TBN_GETBUTTONINFOA) {
        if (WIN32_ToolBarButtonInfo(*reinterpret_cast<NMTOOLBARA*>(l))) return 1;
        break;
      }
      if (info->hdr.code == TTN_GETDISPINFOA) {
        // The text is not copied, so WIN32_ToolBarTip must return a string that outlives this
        // call.
        if (const char* tip = WIN32_ToolBarTip(static_cast<UINT>(info->hdr.idFrom))) info->lpszText = const_cast<char*>(tip);
        return 0;
      }
      break;
    }
    case WM_COMMAND:
      // Tested before anything runs the command, so that picking an item for help does not also
      // carry it out.
      if (const int help = HelpCode(LOWORD(w)); help && WIN32_CancelPickMode(help)) return 0;
      if (LOWORD(w) == kWin32Find) {
        // A window that takes its keys itself gets Find from the keyboard
        // as an event.
        const HWND active = WIN32_ActiveTextWindow();
        // The window's extra word holds its number plus kWin32WindowWordBase; 0 marks a window
        // without a record.
        const int word = active ? LOWORD(GetWindowLongA(active, 0)) : 0;
        const Win32WindowRecord* r = word ? WIN32_Record(word - kWin32WindowWordBase) : nullptr;
        // A high word of 1 means that the command came from an accelerator. The 262 is 6 + 256,
        // the same offset that EditMenuCommand adds to its keys.
        if (r && (r->flags & 0x2000) && HIWORD(w) == 1)
          WIN32_PostWords({0x620B, static_cast<std::uint16_t>(word - kWin32WindowWordBase), 262, 0, 0});
        else
          WIN32_OpenFindReplace(kWin32Find, window);
        return 0;
      }
      if (Command(window, LOWORD(w), HIWORD(w) == 1)) return 0;
      break;
    case WM_INITMENU:
      if (d.pickMode) SetCursor(g_system.help);
      if (reinterpret_cast<HMENU>(w) == GetMenu(window)) {
        WIN32_UpdateEditMenu(window, reinterpret_cast<HMENU>(w));
        return 0;
      }
      break;
    case WM_TIMER:
      // The empty record carries no event, but like any queued record it sets the front end to
      // Busy. The tick is consumed even when nothing is posted.
      if ((w == kIdleTimer || w == kDragTimer) && d.frontEnd != Win32FrontEnd::Running) WIN32_PostWords({});
      if (w == kIdleTimer || w == kDragTimer) return 0;
      break;
    case WM_ENTERIDLE:
      // Sent again and again while a menu or dialog waits. Reusing the id restarts the one timer
      // instead of adding more.
      SetTimer(window, kIdleTimer, d.idleInterval, nullptr);
      return 0;
    case WM_SIZING: {
      RECT& r = *reinterpret_cast<RECT*>(l);
      if (r.right - r.left < kMinimumWidth) {
        // The edge being dragged is the one corrected, so the opposite one stays put: dragging the
        // left edge to a width of 20 with the right at 500 sets left to 470.
        if (w == WMSZ_LEFT || w == WMSZ_TOPLEFT || w == WMSZ_BOTTOMLEFT) r.left = r.right - kMinimumWidth;
        else r.right = r.left + kMinimumWidth;
      }
      const int lowest = WIN32_FrameChromeHeight();
      if (r.bottom - r.top < lowest) {
        if (w == WMSZ_TOP || w == WMSZ_TOPLEFT || w == WMSZ_TOPRIGHT) r.top = r.bottom - lowest;
        else r.bottom = r.top + lowest;
      }
      return 1;
    }
    case WM_UPDATEUISTATE:
      if (d.isWin2000OrLater && (HIWORD(w) & UISF_HIDEACCEL)) {
        // Set means that the accelerator marks are hidden. The message still goes on to the
        // default procedure, which passes the state to the child windows.
        if (LOWORD(w) == UIS_SET) d.keyboardCues = 1;
        if (LOWORD(w) == UIS_CLEAR) d.keyboardCues = 0;
      }
      break;
    case WM_USER:
    // WM_USER counts in entry 0 and WM_USER + 1 in entry 1; the notices are just counted here.
    case WM_USER + 1: ++d.socketNotices[message - WM_USER]; return 0;
    case WM_USER + 2:
      // Answers the window named in l with the host value and returns its w unchanged. Posting
      // does not wait, so a hung asker cannot block the frame.
      PostMessageA(reinterpret_cast<HWND>(l), WM_USER + 2, w, static_cast<LPARAM>(d.hostValue));
      return 0;
    default:
      // This number is known only at run time and cannot be a case label. The first test keeps
      // message 0 from matching while it is still unset.
      if (d.findReplaceMessage && message == d.findReplaceMessage) {
        WIN32_FindReplaceMessage(*reinterpret_cast<const FINDREPLACEA*>(l));
        return 0;
      }
      break;
  }
  return Default(window, message, w, l);
}
