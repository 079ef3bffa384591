// Window frames, their procedures and the content area.
#include "platform/win32/display/winwindow.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win32/display/winclip.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/wincontrol.h"
#include "platform/win32/display/winctlread.h"
#include "platform/win32/display/winedit.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winicons.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winplace.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winstatus.h"

namespace {

// Creates and closes the display's windows and turns what the user does in them into word records
// for the core. WIN32_CreateWindow fills a window record and makes the frame; its WM_CREATE makes
// the child areas. Word 0 of a frame then ties it to its record, and the procedures find their
// number through it. They mostly change nothing themselves: scrolling, closing and exposed cells
// are posted, and the core answers with requests. g_drag holds the one mouse action in progress,
// and pick mode turns the next click into a help event.
constexpr UINT_PTR kRepeatTimer = 259;
// Started through WIN32_StartHoverTimer and handled in WIN32_DataWndProc.
constexpr UINT_PTR kHoverTimer = 260;

// Keeps the low 16 bits, so negative values travel in two's complement: -1 is posted as 0xFFFF.
std::uint16_t Word(long v) { return static_cast<std::uint16_t>(v); }

// The window number of a frame (its word 0 minus 256), -1 for none.
int NumberOf(HWND frame) {
  // The base keeps window 0 apart from a frame without a number, whose word is still 0 or was
  // cleared on closing.
  const int word = frame ? LOWORD(GetWindowLongA(frame, 0)) : 0;
  return word == 0 ? -1 : word - kWin32WindowWordBase;
}

// The high half of word 0 holds the mark that WIN32_CreateWindow stores with the number.
bool IsMdiChild(HWND frame) { return HIWORD(GetWindowLongA(frame, 0)) != 0; }

// MDI children need their own default procedure, which handles their activation, maximising and
// menu keys.
LRESULT Default(HWND window, UINT message, WPARAM w, LPARAM l) {
  return IsMdiChild(window) ? DefMDIChildProcA(window, message, w, l) : DefWindowProcA(window, message, w, l);
}

// The record has five words for every event; events without values send zeros.
void PostWindowEvent(int number, int code, long a = 0, long b = 0) {
  WIN32_PostWords({0x620B, Word(number), Word(code), Word(a), Word(b)});
}
void PostScroll(int number, int code, long value) { WIN32_PostWords({0x6204, Word(number), Word(code), Word(value)}); }
void PostCommand(int number, long command) { WIN32_PostWords({0x6208, Word(number), Word(command)}); }

void CreateFailed() {
  Win32DisplayState& d = WIN32_Display();
  if (d.owner) FlashWindow(d.owner, TRUE);
  WIN32_WarningBox("FATAL window create error");
}

// The ascent that goes with a cell height.
int AscentFor(int cellHeight) {
  const Win32FontSet& f = WIN32_Fonts();
  // Only the height is compared, small first. A height that matches neither small nor large takes
  // the medium ascent.
  if (cellHeight == f.small.height) return f.small.ascent;
  if (cellHeight == f.large.height) return f.large.ascent;
  return f.medium.ascent;
}

struct MenuItem {
  UINT id;  // 0 a separator
  const char* text;
  bool textOnly;  // for text windows only
};
// The identifiers are those of kSystemCommands. A dialog gets only Command Line, Transparent and
// Store Command with the two separators not marked as text only.
constexpr MenuItem kSystemItems[] = {
    {0, nullptr, false},           {224, "Command &Line", false}, {232, "Reset Position", true},
    {225, "&Freeze", true},        {233, "Freeze Parameter", true}, {231, "Transparent", false},
    {0, nullptr, true},            {227, "Small Font", true},     {228, "Medium Font", true},
    {229, "Large Font", true},     {0, nullptr, true},            {226, "&Print", true},
    {235, "Print all", true},      {230, "To Clipboard", true},   {236, "To Clipboard all", true},
    {0, nullptr, false},           {234, "Store Command", false},
};

void AddSystemItems(HWND frame, bool textWindow) {
  HMENU menu = GetSystemMenu(frame, FALSE);
  if (!menu) return;
  for (const MenuItem& item : kSystemItems) {
    if (item.textOnly && !textWindow) continue;
    if (item.id == 0) AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    else AppendMenuA(menu, MF_STRING, item.id, item.text);
  }
}


// The system-menu commands that post a window command.
// The system-menu items of a frame: the window command they post (0 none:
// their own action) and their context-help code.
struct SystemCommand {
  int command;
  int posted;
  int help;
};
// A posted value is negative, which keeps these commands apart from the 0 that
// WIN32_WindowCommandLine posts. The rows 224 and 232 post 0 here, as WIN32_WindowSysCommand has
// branches for them.
constexpr SystemCommand kSystemCommands[] = {
    {224, 0, 121},  {225, -1, 122}, {226, -2, 123},  {227, -3, 124},  {228, -4, 124},  {229, -5, 124},
    {230, -6, 125}, {231, -7, 126}, {232, 0, 113},   {233, -8, 129},  {234, -9, 130},  {235, -10, 131},
    {236, -11, 132},
};

void TakeCell(Win32WindowRecord& r, const Win32Cell& cell) {
  r.cellWidth = cell.width;
  r.cellHeight = cell.height;
  r.fontAscent = cell.ascent;
}

// Can be replaced through WIN32_SetEditorCopy; a null pointer makes the copy commands of an editor
// do nothing.
Win32EditorCopy g_editorCopy = &WIN32_CopyEditorText;

// An editor's edit control takes the text font of its new cell height; a
// rich edit control its tab stops again, as a new font changes their width.
void SetEditorFont(const Win32WindowRecord& r) {
  if (HFONT font = WIN32_CellFont(r)) SendMessageA(r.contentArea, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (WIN32_Display().richEditAvailable) {
    // Tab stops are measured in quarters of an average character width: a tab width of 8 becomes
    // 32. A single value applies to all stops.
    const int tabs = WIN32_Display().editorTabWidth * 4;
    SendMessageA(r.contentArea, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabs));
  }
  InvalidateRect(r.contentArea, nullptr, TRUE);
}

// The drag and repeat states of the small child classes: one of each can
// be active at a time (the mouse is captured).
struct DragState {
  bool splitting = false;
  int marker = 0;  // 1 to 50 while a column marker is dragged
  HWND pressed = nullptr;
  // The scroll code posted again at each repeat, kept because the timer runs on the frame and not
  // on the button.
  int repeatCode = 0;
  // delayPassed is false until the first timer tick has been skipped.
  bool repeating = false, delayPassed = false;
  UINT_PTR repeatTimer = 0;
  bool dragging = false;
  // start is where the drag began and last where the previous move ended: movement along the
  // handle's axis is sent from last, across it from start.
  POINT start{}, last{};
} g_drag;

// Ends pick mode with a pick event: true when it was on.
bool CancelPick(int code) {
  Win32DisplayState& d = WIN32_Display();
  if (!d.pickMode) return false;
  // Cleared before the event goes out, so one pick gives one event. Callers drop the click when
  // this returns true.
  d.pickMode = false;
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  WIN32_PostWords({0x621C, static_cast<std::uint16_t>(code)});
  return true;
}

// The frame of a child control and its window number (-1 none).
int FrameNumber(HWND child, HWND* frame = nullptr) {
  HWND parent = GetParent(child);
  if (frame) *frame = parent;
  return NumberOf(parent);
}

}  // namespace

SIZE WIN32_FrameExtra() {
  // The frame as the system draws it; SM_CXFRAME alone leaves out the
  // padded border of current systems.
  RECT r{0, 0, 0, 0};
  // An empty rectangle grows by the frame on all sides, so its final size is exactly what the
  // frame adds. No menu is counted.
  if (!AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0))
    return {2 * GetSystemMetrics(SM_CXFRAME), 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION)};
  return {r.right - r.left, r.bottom - r.top};
}

int WIN32_CancelPickMode(int code) { return CancelPick(code) ? 1 : 0; }

void WIN32_SetEditorCopy(Win32EditorCopy copy) { g_editorCopy = copy; }

// Runs on each tick of the 100 ms timer. The press itself posts once, the first tick is swallowed,
// and repeats follow from about 200 ms on.
void WIN32_RepeatScrollButton(HWND frame) {
  if (!g_drag.repeating) return;
  if (!g_drag.delayPassed) {
    g_drag.delayPassed = true;
    return;
  }
  const int number = NumberOf(frame);
  if (number >= 0) PostScroll(number, g_drag.repeatCode, 0);
}

void WIN32_WindowCommandLine(HWND frame, int number) {
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  GetWindowPlacement(frame, &place);
  // The normal position is sent, so a minimised or maximised window still reports where it will be
  // restored.
  WIN32_PostWords({0x6207, Word(number), Word(place.rcNormalPosition.left), Word(place.rcNormalPosition.top), 0});
  PostCommand(number, 0);
  if (HWND line = WIN32_Display().commandLine) SetFocus(line);
}

// Works in a fixed order: check the number, read the request, fill the record, work out the size,
// choose the place, create the frame. The record must be complete before CreateWindowExA, because
// WM_CREATE arrives inside that call and reads it.
void WIN32_CreateWindow(std::span<const std::uint8_t> s, std::size_t at) {
  Win32DisplayState& d = WIN32_Display();
  // A number without a record is fatal to the window; a request cut short
  // is refused.
  WIN32_CreateRecordTable();
  if (at >= s.size() || s[at] >= kWin32WindowRecords) {
    CreateFailed();
    return;
  }
  const std::optional<Win32CreateRequest> read = WIN32_ReadCreateRequest(s, at);
  if (!read) return;
  const Win32CreateRequest& q = *read;
  const int number = q.number;
  // A second create of a number rebuilds its window.
  if (Win32WindowRecord* old = WIN32_Record(number); old && old->frame) {
    // Closing takes a request stream, so a stream of one byte with the number is made up for it.
    const std::uint8_t close[] = {static_cast<std::uint8_t>(number)};
    WIN32_CloseWindow(close, 0);
  }
  // Starts from an empty record, so no setting of an earlier window with this number remains.
  WIN32_ClearRecord(number);
  Win32WindowRecord& r = *WIN32_Record(number);
  const Win32FontSet& f = WIN32_Fonts();
  r.flags = q.flags;
  r.dropTargetEnabled = q.dropTarget;
  r.storedByteA = q.storedByte;
  r.scrollBarFlags = q.scrollBars;
  r.columns = q.contentWidth;
  r.lines = q.contentHeight;
  // The bits of show are 1 hidden, 2 minimised and 4 maximised.
  r.minimised = (q.show & 2) ? 1 : 0;
  // 0 is normal, 1 minimised and 2 maximised, as WM_SIZE compares it later. With the initial state
  // already stored, the first WM_SIZE that matches it posts no event. Maximised wins when both
  // bits are set.
  r.showState = (q.show & 4) ? 2 : ((q.show & 2) ? 1 : 0);
  r.localButtonCount = q.localButtons;
  // Tells WM_CREATE to make the frame's controls.
  r.layoutReady = 1;
  // At most one byte less than the field is copied, which leaves its last byte for the terminating
  // zero.
  const std::size_t iconText = q.iconText.size() < sizeof r.iconText ? q.iconText.size() : sizeof r.iconText - 1;
  q.iconText.copy(r.iconText, iconText);
  // Dialogs are measured in the dialog font's units, all other windows in the cell size named by
  // the request.
  if (q.Dialog()) {
    r.cellWidth = f.dialogCharWidth;
    r.cellHeight = f.dialogLineHeight;
    r.fontAscent = 0;
  } else {
    r.cellWidth = q.cellWidth;
    r.cellHeight = q.cellHeight;
    r.fontAscent = AscentFor(q.cellHeight);
  }
  // The offsets come in cells and are kept in pixels: 10 columns of 8 pixels give 80.
  r.paneScrollX = q.columnOffset * r.cellWidth;
  r.paneScrollY = q.lineOffset * r.cellHeight;
  if (q.ElementArea()) r.elementAreaHeight = q.elementLines * f.dialogLineHeight + 2 * f.margin + 1;
  const char* className = q.Dialog() ? "KVNDIALOG" : (q.Editor() ? "KVNEDITCHILD" : "KVNCHILD");
  const int buttonBar = f.smallDialog ? 20 : 22;
  // An editor with a button row starts with ten of its buttons counted.
  if (q.Editor() && q.EditorButtonBar()) r.editorBarPresent = 10;
  // MDI needs three things: the setting, a request that does not forbid it, and an existing client
  // window. Otherwise the window is a top-level one.
  const bool mdi = d.settings.mdiMode && !q.NeverMdi() && d.mdiClient;
  // The outer size.
  const SIZE frameExtra = WIN32_FrameExtra();
  // Built up from the text: 80 columns of 8 pixels give 640, then the frame is added, and below it
  // the bars, margins and scroll bars.
  int width = q.visibleColumns * r.cellWidth + frameExtra.cx;
  int height = q.visibleLines * r.cellHeight + frameExtra.cy;
  if (r.editorBarPresent) height += buttonBar;
  if (q.localButtons) {
    r.buttonBarHeight = static_cast<std::uint32_t>(buttonBar);
    height += buttonBar;
  }
  height += r.elementAreaHeight;
  DWORD exStyle = 0;
  if (q.Dialog()) {
    width += 2 * f.margin;
    height += 2 * f.margin;
  } else {
    // The client edge takes two pixels on each side, which WIN32_FrameExtra does not include.
    width += 4;
    height += 4;
    exStyle |= WS_EX_CLIENTEDGE;
    // Editors always get room for both scroll bars, other windows only for those whose bits are
    // set.
    if (q.Editor() || (q.scrollBars & 2)) width += GetSystemMetrics(SM_CXVSCROLL);
    if (q.Editor() || (q.scrollBars & 1)) height += GetSystemMetrics(SM_CYHSCROLL);
  }
  // The placement area and the place.
  Win32PlaceInput place;
  RECT main{};
  if (d.frame) GetWindowRect(d.frame, &main);
  // An MDI child is placed within the client window, a top-level window on the screen without the
  // task bar.
  if (mdi) {
    RECT area{};
    GetClientRect(d.mdiClient, &area);
    place.areaWidth = area.right;
    place.areaHeight = area.bottom;
  } else {
    place.areaWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    place.areaHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  }
  place.width = width;
  place.height = height;
  place.centre = q.Dialog() || q.Centred();
  place.mdiChild = mdi;
  place.mainLeft = main.left;
  place.mainTop = main.top;
  place.mainBottom = main.bottom;
  place.xGiven = (q.positionGiven & 1) != 0;
  place.yGiven = (q.positionGiven & 2) != 0;
  place.x = q.x;
  place.y = q.y;
  // The cascade state is shared by all windows and is handed over with each placement.
  const Win32Place at2 = WIN32_PlaceWindow(place, d.cascade);
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (q.show & 2) style |= WS_MINIMIZE;
  if (q.show & 4) style |= WS_MAXIMIZE;
  HWND parent = d.owner;
  if (mdi) {
    parent = d.mdiClient;
    exStyle |= WS_EX_MDICHILD;
    // A child of a hidden main window would not be seen, so the frame is shown first, unless the
    // display is switched off.
    if (d.frame && !IsWindowVisible(d.frame) && !d.displayOff) {
      ShowWindow(d.frame, SW_SHOW);
      UpdateWindow(d.frame);
    }
  }
  // During CreateWindowExA the frame has no number in word 0 yet. WM_CREATE passes this one to the
  // layout routines instead; it is valid only until the call returns.
  d.creatingNumber = number;
  d.creatingMdi = mdi ? 1 : 0;
  HWND frame = CreateWindowExA(exStyle, className, q.title.c_str(), style, at2.x, at2.y, at2.width, at2.height,
                               parent, nullptr, d.instance, nullptr);
  d.creatingNumber = -1;
  d.creatingMdi = 0;
  if (!frame) {
    CreateFailed();
    return;
  }
  r.frame = frame;
  // From here on the procedures know the window. Messages handled before this read the number -1,
  // and WIN32_ChildCommonProc leaves them alone.
  SetWindowLongA(frame, 0, MAKELONG(number + kWin32WindowWordBase, mdi ? 1 : 0));
  // Text and files dropped on the window go to the core as its events.
  if (r.dropTargetEnabled) WIN32_RegisterDropTarget(frame, number);
  // The entry's identifier is the number plus 256, the same value by which WIN32_CloseWindow
  // removes it.
  if (HMENU list = WIN32_WindowMenu())
    WIN32_AppendMenuRecord(q.title.c_str(), list, static_cast<UINT>(number + 256), r.iconText, (q.show & 1) ? 0 : 1);
  ShowWindow(frame, (q.show & 1) ? SW_HIDE : ((q.show & 4) ? SW_SHOWMAXIMIZED : SW_SHOW));
  AddSystemItems(frame, !q.Dialog());
}

// Takes the window apart and then releases what its record owns. Safe order matters here: the
// frame is cut off from its record, destroyed, and only then are the images and brushes deleted
// that it painted with. A number without a record is ignored.
void WIN32_CloseWindow(std::span<const std::uint8_t> s, std::size_t at) {
  Win32DisplayState& d = WIN32_Display();
  if (at >= s.size()) return;
  Win32WindowRecord* r = WIN32_Record(s[at]);
  if (!r) return;
  const int number = s[at];
  // The tool tip of the content areas goes with any window that closes.
  WIN32_DestroyToolTip();
  if (HMENU list = WIN32_WindowMenu()) WIN32_RemoveMenuRecord(list, static_cast<UINT>(number + 256));
  if (HWND frame = r->frame) {
    // Read before word 0 is cleared, as the MDI mark is stored in that word.
    const bool mdi = IsMdiChild(frame);
    if (r->dropTargetEnabled) WIN32_RevokeDropTarget(frame);
    // With no number left, the messages sent while the window is destroyed, such as a loss of
    // focus, post no events for it.
    SetWindowLongA(frame, 0, 0);
    // Done here because the WM_DESTROY branch of WIN32_ChildCommonProc is no longer reached once
    // the number is gone.
    if (frame == d.lastActive) d.lastActive = nullptr;
    // An MDI child has to be destroyed by its client window, which keeps its own list and
    // activates the next child.
    if (mdi && d.mdiClient) SendMessageA(d.mdiClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(frame), 0);
    else DestroyWindow(frame);
  }
  // A scroll button destroyed while pressed gets no button-up. Without the reset its old timer
  // identifier would stay, and the next press would start no timer.
  if (g_drag.pressed && !IsWindow(g_drag.pressed)) g_drag = DragState{};
  // The child windows went with the frame, so their handles are only forgotten, not destroyed
  // again.
  r->frame = nullptr;
  r->contentArea = nullptr;
  r->inlineEdit = r->hScrollBar = r->vScrollBar = nullptr;
  for (HWND& control : r->paneControls) control = nullptr;
  for (HWND& marker : r->columnMarkers) marker = nullptr;
  if (r->icon) DestroyIcon(r->icon);
  r->icon = nullptr;
  for (HBITMAP& b : r->iconBitmaps) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
  WIN32_FreeDialogImages(number);
  // Icons, bitmaps and brushes are not freed with a window, so the record deletes them itself.
  // Each is set to null to keep a second close from deleting it twice.
  for (HBRUSH& b : r->paletteBrushes) {
    if (b) DeleteObject(b);
    b = nullptr;
  }
  // The images of the local buttons.
  for (std::size_t i = 0; i < std::size(r->buttonIcons); ++i) {
    // The image list goes before the icon and the bitmaps of the same button.
    if (r->buttonImageLists[i]) ImageList_Destroy(r->buttonImageLists[i]);
    if (r->buttonIcons[i]) DestroyIcon(r->buttonIcons[i]);
    r->buttonImageLists[i] = nullptr;
    r->buttonIcons[i] = nullptr;
    for (HBITMAP(&set)[50] : r->buttonBitmaps) {
      if (set[i]) DeleteObject(set[i]);
      set[i] = nullptr;
    }
  }
  r->elementArea = r->buttonBar = r->editorBar = r->editorScale = nullptr;
  d.focusCommandLine = true;
}

// Returns 0 when the command is finished and -1 when the default procedure should have it, which
// includes the system's own commands such as moving and sizing.
LRESULT WIN32_WindowSysCommand(HWND window, int command) {
  Win32DisplayState& d = WIN32_Display();
  Win32WindowRecord* r = WIN32_RecordOfFrame(window);
  const int number = NumberOf(window);
  if (!r || number < 0) return -1;
  // Stays null for commands outside the table; those neither cancel pick mode nor post a row's
  // value.
  const SystemCommand* row = nullptr;
  for (const SystemCommand& c : kSystemCommands)
    if (c.command == command) row = &c;
  // In pick mode an item is a help pick, not carried out.
  if (row && CancelPick(row->help)) return 0;
  if (command == 224) {
    WIN32_WindowCommandLine(window, number);
    return 0;
  }
  // Flag 0x10 marks an editor window throughout the procedures below.
  const bool editor = (r->flags & 0x10) != 0;
  if (command >= 227 && command <= 229) {
    const Win32FontSet& f = WIN32_Fonts();
    // The new cell size takes effect at once, but the branch does not return: the row's value, -3
    // to -5, is still posted so that the core learns of it.
    TakeCell(*r, command == 227 ? f.small : (command == 228 ? f.medium : f.large));
    if (editor && r->contentArea) SetEditorFont(*r);
    InvalidateRect(window, nullptr, TRUE);
  }
  // An editor's text is in its own control, so both clipboard commands are done here and nothing
  // is posted.
  if (editor && (command == 230 || command == 236)) {
    if (g_editorCopy) g_editorCopy(number);
    return 0;
  }
  if (row && row->posted) {
    PostCommand(number, row->posted);
    return 0;
  }
  if (command == 232 && !(r->flags & 0x10)) {
    WIN32_PostWords({0x6213, Word(number), 8, 0});
    return 0;
  }
  // This range lies above the table's identifiers and is mapped to -16 (240) down to -143 (367),
  // below the values that the table posts.
  if (command >= 240 && command <= 367) {
    if (d.commandLine) SetFocus(d.commandLine);
    PostCommand(number, 224 - command);
    return 0;
  }
  return -1;
}

// Handles what all window classes share. The result -1 means "not handled here" and lets the
// caller go on; any other value is the message's result.
LRESULT WIN32_ChildCommonProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  const int number = NumberOf(window);
  if (number < 0) return -1;
  Win32WindowRecord* r = WIN32_Record(number);
  if (!r) return -1;
  switch (message) {
    case WM_DESTROY:
      if (window == d.lastActive) d.lastActive = nullptr;
      return -1;
    case WM_SIZE:
      if (w == SIZE_MINIMIZED) {
        r->minimised = 1;
        // Remembered so that WIN32_ChildWndProc leaves out the focus events that come from
        // minimising and restoring.
        d.focusRestore = window;
        // An event is posted only when the state changes: a maximised window that gets a new size
        // receives SIZE_MAXIMIZED again, but the core hears of it once.
        if (r->showState != 1) {
          r->showState = 1;
          PostWindowEvent(number, 9);
        }
      } else if (w == SIZE_MAXIMIZED) {
        r->minimised = 0;
        if (r->showState != 2) {
          r->showState = 2;
          PostWindowEvent(number, 10);
        }
      } else if (w == SIZE_RESTORED) {
        r->minimised = 0;
        if (r->showState != 0) {
          r->showState = 0;
          PostWindowEvent(number, 11);
        }
      }
      return -1;
    case WM_ACTIVATE:
      // Only top-level windows without flag 0x80 are remembered as last active.
      if (!IsMdiChild(window) && !(r->flags & 0x80) && LOWORD(w) != WA_INACTIVE) d.lastActive = window;
      return -1;
    // The window is not destroyed here. The core is asked, and the window goes when its close
    // request reaches WIN32_CloseWindow.
    case WM_CLOSE: WIN32_PostWords({0x6203, Word(number)}); return 0;
    case WM_NCRBUTTONDOWN: return 0;
    case WM_SHOWWINDOW:
      if (IsMdiChild(window)) return -1;
      // When the owner comes back, a minimised window is shown minimised again and does not take
      // the activation.
      if (l == SW_PARENTOPENING && r->minimised) {
        ShowWindow(window, SW_SHOWMINNOACTIVE);
        return 0;
      }
      if (l == SW_PARENTCLOSING && !r->minimised) PostWindowEvent(number, 9);
      return -1;
    case WM_NCPAINT:
    case WM_SETTEXT:
    case WM_NCACTIVATE: {
      if (message == WM_NCACTIVATE) r->captionActive = w ? 1 : 0;
      // The whole frame is painted again, not only the part Windows names.
      if (message == WM_NCPAINT && d.settings.ncPaintFix && WIN32_System().clip)
        w = reinterpret_cast<WPARAM>(WIN32_System().clip);
      // The default painting runs first, because the hatching is drawn over the finished caption
      // and would be lost under it.
      const LRESULT result = Default(window, message, w, l);
      if ((r->titleFlags & 3) && !r->minimised) WIN32_HatchCaption(window, r->titleFlags, r->captionActive != 0);
      return result;
    }
    case WM_SETCURSOR:
      // Pick mode wins over the busy state. Returning 1 keeps the default procedure from setting
      // another cursor.
      if (d.pickMode || d.busy) {
        SetCursor(LoadCursor(nullptr, d.pickMode ? IDC_HELP : IDC_WAIT));
        return 1;
      }
      return -1;
    case WM_NCRBUTTONUP:
      // Bits 3 to 6 of the flags must not all be zero for a right click on the caption to open the
      // command line.
      if (w == HTCAPTION && ((r->flags >> 3) & 0x0F) != 0) WIN32_WindowCommandLine(window, number);
      return -1;
    case WM_SYSCOMMAND: return WIN32_WindowSysCommand(window, static_cast<int>(w)) == 0 ? 0 : -1;
    case WM_NOTIFY: {
      // A window without a text area has the tip's tool itself.
      const NMHDR& header = *reinterpret_cast<const NMHDR*>(l);
      // Other notifications, and those of other tool tips, are left to the caller.
      if (header.code != TTN_GETDISPINFOA || header.hwndFrom != WIN32_WindowToolTip()) return -1;
      reinterpret_cast<NMTTDISPINFOA*>(l)->lpszText = const_cast<char*>(WIN32_ToolTipText());
      return 0;
    }
    default: return -1;
  }
}

LRESULT CALLBACK WIN32_ChildWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  // The shared part runs first, so a message it finishes never reaches the cases below.
  const LRESULT common = WIN32_ChildCommonProc(window, message, w, l);
  if (common != -1) return common;
  Win32WindowRecord* r = WIN32_RecordOfFrame(window);
  const int number = NumberOf(window);
  switch (message) {
    case WM_CREATE: {
      if (!r) break;
      r->captionActive = 1;
      RECT client{};
      GetClientRect(window, &client);
      int top = 0;
      // The areas are stacked from the top: the element area, then the button bar right below it.
      if (r->elementAreaHeight) {
        r->elementArea = CreateWindowA("KVNSUBDIALOG", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                                       r->elementAreaHeight, window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(0x107)), d.instance, nullptr);
        top += r->elementAreaHeight;
      }
      if (r->localButtonCount) {
        r->buttonBar = CreateWindowA("KVNSOFTKEYS", nullptr, WS_CHILD | WS_VISIBLE, 0, top, client.right,
                                     static_cast<int>(r->buttonBarHeight), window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(0x107)), d.instance, nullptr);
      }
      if (r->layoutReady) WIN32_CreateFrameControls(*r, window);
      // Made with no size; the layout call below gives it its place.
      r->contentArea = CreateWindowA("KVNDATA", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kWin32DataId)), d.instance, nullptr);
      r->inlineEdit = nullptr;
      // The number comes from the creation state, as the frame has none in word 0 at this moment.
      if (r->flags & 0x10) WIN32_LayoutButtonRow(window, d.creatingNumber);
      else WIN32_LayoutWindow(window, d.creatingNumber);
      return 0;
    }
    case WM_SIZE:
      // A minimised window keeps its layout, as its client area is no measure for it.
      if (!r || w == SIZE_MINIMIZED || w == SIZE_MAXHIDE || w == SIZE_MAXSHOW) break;
      if (r->flags & 0x10) {
        // An editor window: its text and the buttons of its row that fit.
        WIN32_LayoutButtonRow(window, number);
        RECT text{};
        if (r->contentArea) GetClientRect(r->contentArea, &text);
        // A cell size of 0 would divide by zero, so it counts as 1.
        const int cw = r->cellWidth > 0 ? r->cellWidth : 1, ch = r->cellHeight > 0 ? r->cellHeight : 1;
        // Cells that are partly visible count in full: 645 pixels with cells of 8 give (645 + 7) /
        // 8 = 81 columns.
        WIN32_PostWords({0x6212, Word(number), Word((text.right + cw - 1) / cw), Word((text.bottom + ch - 1) / ch),
                         Word(static_cast<long>(r->editorBarPresent))});
      } else {
        WIN32_LayoutWindow(window, number);
      }
      // Goes on to the default procedure, which an MDI child needs for its own handling of
      // WM_SIZE.
      break;
    case WM_SETFOCUS:
      // The first focus after minimising only clears the mark; later ones are reported.
      if (d.focusRestore == window) d.focusRestore = nullptr;
      else if (number >= 0) PostWindowEvent(number, 6, LOWORD(l), HIWORD(l));
      break;
    case WM_KILLFOCUS:
      if (d.focusRestore != window && number >= 0) PostWindowEvent(number, 7, LOWORD(l), HIWORD(l));
      // While the command line has the focus, the caption is painted inactive by hand, since
      // Windows does not do so for this change of focus.
      if (reinterpret_cast<HWND>(w) == d.commandLine && d.commandLine) {
        if (r) r->captionActive = 0;
        SendMessageA(window, WM_NCACTIVATE, FALSE, 0);
      }
      break;
    case WM_MOUSEACTIVATE: {
      const HWND focus = GetFocus();
      // A click in a child area brings the focus to the frame, unless the frame or one of its
      // children has it already.
      if (focus != window && !IsChild(window, focus)) {
        SetFocus(window);
        if (r) r->captionActive = 1;
        SendMessageA(window, WM_NCACTIVATE, TRUE, 0);
      }
      break;
    }
    case WM_COMMAND: {
      struct Button {
        int id, code;
      };
      static constexpr Button kButtons[] = {{kWin32GroupFirstId, 20}, {kWin32GroupFirstId + 2, 17},
                                            {kWin32GroupFirstId + 3, 24}, {kWin32GroupFirstId + 5, 18}};
      // The press of a group button arrives as a command and is posted with the same code that
      // ButtonCode gives.
      for (const Button& b : kButtons)
        if (LOWORD(w) == b.id && number >= 0) {
          PostScroll(number, b.code, 0);
          return 1;
        }
      break;
    }
    case WM_TIMER:
      // The timer was set by WIN32_ScrollButtonWndProc, but on the frame, so its ticks arrive
      // here.
      if (w == kRepeatTimer) {
        WIN32_RepeatScrollButton(window);
        return 0;
      }
      break;
    case WM_MENUCHAR:
      // Enter in an open menu closes the menu and is reported to the core as an event.
      if (LOWORD(w) == '\r' && number >= 0) {
        PostWindowEvent(number, 20);
        return MAKELRESULT(0, MNC_CLOSE);
      }
      break;
    case WM_CUT: PostWindowEvent(number, 16); return 0;
    case WM_COPY: PostWindowEvent(number, 12); return 0;
    case WM_PASTE: PostWindowEvent(number, 17); return 0;
    case WM_CLEAR: PostWindowEvent(number, 18); return 0;
    case WM_UNDO: PostWindowEvent(number, 19); return 0;
    case WM_KEYDOWN: {
      if (number < 0 || !r) break;
      const bool ctrl = GetKeyState(VK_CONTROL) < 0;
      struct Key {
        WPARAM key;
        int code, withCtrl;
      };
      // The second code is for the key with Ctrl. Some keys then share one: Ctrl with Page Up or
      // Home posts 120, with Page Down or End 114.
      static constexpr Key kKeys[] = {{VK_PRIOR, 104, 120}, {VK_NEXT, 98, 114}, {VK_END, 113, 114},
                                      {VK_HOME, 116, 120},  {VK_LEFT, 84, 100}, {VK_UP, 88, 104},
                                      {VK_RIGHT, 81, 97},   {VK_DOWN, 82, 98}};
      for (const Key& k : kKeys)
        if (k.key == w) {
          PostScroll(number, ctrl ? k.withCtrl : k.code, 0);
          return 0;
        }
      if (w == VK_PAUSE) {
        if (d.commandLine) SetFocus(d.commandLine);
        return 0;
      }
      if (w == VK_ESCAPE) {
        // Escape first ends pick mode and only closes the window at the next press.
        if (d.pickMode) {
          d.pickMode = false;
          WIN32_PostWords({0x621C, 1});
          return 0;
        }
        // With flag 0x2000 the key is left to the default procedure; with the noEscape setting it
        // is swallowed without effect.
        if (r->flags & 0x2000) break;
        if (!d.settings.noEscape) WIN32_PostWords({0x6203, Word(number)});
        return 0;
      }
      if (w == VK_INSERT && ctrl) {
        PostWindowEvent(number, 12);
        return 0;
      }
      if (w == VK_INSERT && GetKeyState(VK_SHIFT) < 0) {
        PostWindowEvent(number, 17);
        return 0;
      }
      if (w == VK_DELETE) {
        PostWindowEvent(number, 18);
        return 0;
      }
      break;
    }
    case WM_CHAR:
      if (!r) break;
      // A window with flag 0x100 gets every character itself, as an event of 256 plus the byte:
      // "A" (65) is posted as 321.
      if (r->flags & 0x100) {
        PostWindowEvent(number, 256 + static_cast<int>(w & 0xFF));
        return 0;
      }
      // Typing in any other window goes on in the command line: the focus moves there and the
      // character follows, so the first one is not lost. Characters with Alt stay with the menu.
      if ((w >= 0x20 || w == '\r') && !(HIWORD(l) & KF_ALTDOWN) && d.commandLine) {
        SetFocus(d.commandLine);
        // Enter is the command line's key, not a character it takes.
        if (w == '\r') SendMessageA(d.commandLine, WM_KEYDOWN, VK_RETURN, l);
        else SendMessageA(d.commandLine, WM_CHAR, w, l);
        return 0;
      }
      break;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      if (number < 0) break;
      const bool vertical = message == WM_VSCROLL;
      // The position has 16 bits in this message and is read as signed.
      const int pos = static_cast<std::int16_t>(HIWORD(w));
      struct Code {
        int request, horizontal, vertical;
        bool position;
      };
      static constexpr Code kCodes[] = {{SB_LINEUP, 4, 8, false},       {SB_LINEDOWN, 1, 2, false},
                                        {SB_PAGEUP, 20, 24, false},     {SB_PAGEDOWN, 17, 18, false},
                                        {SB_THUMBPOSITION, 65, 66, true}, {SB_THUMBTRACK, 49, 50, true},
                                        {SB_TOP, 36, 40, false},        {SB_BOTTOM, 33, 34, false}};
      // Requests missing from the table, such as the end of scrolling, post nothing.
      for (const Code& c : kCodes)
        if (c.request == LOWORD(w)) PostScroll(number, vertical ? c.vertical : c.horizontal, c.position ? pos : 0);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // The wheel's delta is negated: a notch away from the user, +120, is posted as -120.
      if (number >= 0) PostScroll(number, 52, -static_cast<std::int16_t>(HIWORD(w)));
      return 0;
    case WM_SIZING: {
      if (!r || r->cellWidth <= 0 || r->cellHeight <= 0) break;
      RECT& e = *reinterpret_cast<RECT*>(l);
      // What is not text: the bars, button bar, element area, frame and
      // caption as the window has them now.
      const SIZE frame = WIN32_FrameExtra();
      int xExtra = (r->vScrollBar && (r->scrollBarFlags & 2) ? GetSystemMetrics(SM_CXVSCROLL) : 0) + frame.cx + 4;
      int yExtra = (r->hScrollBar && (r->scrollBarFlags & 1) ? GetSystemMetrics(SM_CYHSCROLL) : 0) +
                   static_cast<int>(r->localButtonCount ? r->buttonBarHeight : 0) + r->elementAreaHeight + frame.cy + 4;
      RECT outer{}, text{};
      if (r->contentArea && GetWindowRect(window, &outer) && GetClientRect(r->contentArea, &text)) {
        // The difference between the outer size and the text area as it stands is exact and
        // replaces the estimate above, which is used only when the area cannot be measured.
        xExtra = (outer.right - outer.left) - text.right;
        yExtra = (outer.bottom - outer.top) - text.bottom;
      }
      const int columns = WIN32_SnapCells(e.right - e.left - xExtra, r->cellWidth);
      const int lines = WIN32_SnapCells(e.bottom - e.top - yExtra, r->cellHeight);
      // Only the dragged edge moves and the opposite one stays. With 56 pixels of extra and 80
      // columns of 8, the right edge goes to left + 696. A corner matches one horizontal and one
      // vertical test.
      if (w == WMSZ_RIGHT || w == WMSZ_TOPRIGHT || w == WMSZ_BOTTOMRIGHT) e.right = e.left + xExtra + columns * r->cellWidth;
      if (w == WMSZ_LEFT || w == WMSZ_TOPLEFT || w == WMSZ_BOTTOMLEFT) e.left = e.right - xExtra - columns * r->cellWidth;
      if (w == WMSZ_BOTTOM || w == WMSZ_BOTTOMLEFT || w == WMSZ_BOTTOMRIGHT) e.bottom = e.top + yExtra + lines * r->cellHeight;
      if (w == WMSZ_TOP || w == WMSZ_TOPLEFT || w == WMSZ_TOPRIGHT) e.top = e.bottom - yExtra - lines * r->cellHeight;
      return 1;
    }
    default: break;
  }
  return Default(window, message, w, l);
}

// The content area draws no text of its own. It reports its size, its exposed cells and the mouse
// to the core under the number of its parent frame.
LRESULT CALLBACK WIN32_DataWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  HWND frame = GetParent(window);
  const int number = NumberOf(frame);
  const Win32WindowRecord* r = number >= 0 ? WIN32_Record(number) : nullptr;
  // Without a record or a cell size the divisor is 1, which keeps the divisions below valid.
  const int cw = r && r->cellWidth > 0 ? r->cellWidth : 1;
  const int ch = r && r->cellHeight > 0 ? r->cellHeight : 1;
  // Coordinates are read as signed, because a captured mouse can be left of or above the area.
  const auto mouse = [&](int kind) {
    if (number >= 0)
      PostWindowEvent(number, kind, static_cast<std::int16_t>(LOWORD(l)), static_cast<std::int16_t>(HIWORD(l)));
  };
  switch (message) {
    // Columns and lines are rounded up, so a cell cut by the edge is counted.
    case WM_SIZE:
      if (number >= 0)
        WIN32_PostWords({0x6200, Word(number), Word((LOWORD(l) + cw - 1) / cw), Word((HIWORD(l) + ch - 1) / ch)});
      return 0;
    case WM_PAINT: {
      if (IsIconic(frame)) break;
      PAINTSTRUCT ps{};
      // This pair only marks the area as painted; without it Windows would send WM_PAINT again and
      // again. The rectangle stays in ps and is used afterwards.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      const RECT& e = ps.rcPaint;
      // The start is rounded down and the end up, so partly exposed cells are included: pixels 20
      // to 100 with cells of 8 are posted as 2 and 13. An empty rectangle posts nothing.
      if (number >= 0 && e.right > e.left && e.bottom > e.top)
        WIN32_PostWords({0x6201, Word(number), Word((e.right + cw - 1) / cw), Word((e.bottom + ch - 1) / ch),
                         Word(e.left / cw), Word(e.top / ch)});
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(w) == kWin32InlineEditId && HIWORD(w) == EN_CHANGE && number >= 0) {
        HWND field = reinterpret_cast<HWND>(l);
        // Enter in the field breaks the line, so a second line is the sign that the entry is
        // complete.
        if (SendMessageA(field, EM_GETLINECOUNT, 0, 0) > 1) {
          // Enter was typed: the first line goes to the core.
          char line[258] = {};
          *reinterpret_cast<WORD*>(line) = 255;
          // The buffer's first word tells EM_GETLINE how much it may write. The text comes back
          // without a terminating zero, so the returned length is what counts.
          const LRESULT n = SendMessageA(field, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line));
          const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
          const std::uint16_t words[] = {0x620E, Word(number), static_cast<std::uint16_t>(length)};
          WIN32_PostRecord(words, std::string_view(line, length));
        }
      }
      return 0;
    case WM_CONTEXTMENU: {
      POINT p{static_cast<std::int16_t>(LOWORD(l)), static_cast<std::int16_t>(HIWORD(l))};
      // The menu position is kept in screen coordinates, the event below uses those of the area.
      WIN32_SetPointerPosition(static_cast<std::int32_t>(l));
      ScreenToClient(window, &p);
      if (number >= 0) PostWindowEvent(number, 1, p.x, p.y);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (d.pickMode) {
        d.pickMode = false;
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        mouse(21);
        return 0;
      }
      // With the mouse captured, the button-up arrives even when the pointer has left the area. A
      // pick returns before this and captures nothing.
      SetCapture(window);
      mouse(2);
      return 0;
    case WM_LBUTTONUP: ReleaseCapture(); mouse(3); return 0;
    case WM_LBUTTONDBLCLK: SetCapture(window); mouse(4); return 0;
    case WM_RBUTTONDOWN: BringWindowToTop(frame); mouse(5); return 0;
    case WM_MBUTTONDOWN: mouse(13); return 0;
    case WM_MBUTTONUP: mouse(14); return 0;
    case WM_MBUTTONDBLCLK: mouse(15); return 0;
    case WM_MOUSEMOVE: {
      POINT p{static_cast<std::int16_t>(LOWORD(l)), static_cast<std::int16_t>(HIWORD(l))};
      // Moves are posted only while a button is held; a bare move only serves the tool tip.
      if (w & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) {
        // A shown tracking tip follows the pointer.
        POINT screen = p;
        ClientToScreen(window, &screen);
        WIN32_MoveTrackingTip(screen);
        mouse(8);
        return 0;
      }
      if (WIN32_TracksToolTip(window)) {
        if (WIN32_InToolTipRect(p)) {
          // The tip is not shown at once but when the pointer has stayed for the timer's period.
          WIN32_StartHoverTimer();
        } else {
          WIN32_HideTrackingTip();
        }
      }
      return 0;
    }
    case WM_TIMER:
      if (w == kHoverTimer) {
        // Stopped first, so one hover gives one tick.
        WIN32_StopHoverTimer();
        POINT p{};
        RECT client{};
        GetCursorPos(&p);
        ScreenToClient(window, &p);
        GetClientRect(window, &client);
        // The pointer may have left since the timer was started, and the area gets no message for
        // that, so its place is read again.
        if (PtInRect(&client, p)) {
          ClientToScreen(window, &p);
          WIN32_ShowTrackingTip(p);
        }
        return 0;
      }
      break;
    case WM_NOTIFY:
      if (reinterpret_cast<const NMHDR*>(l)->code == TTN_GETDISPINFOA) {
        reinterpret_cast<NMTTDISPINFOA*>(l)->lpszText = const_cast<char*>(WIN32_ToolTipText());
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}

// One procedure serves both splitters; the control identifier tells the left one, which moves
// sideways, from the other. The position is posted during the drag, and the splitter is not moved
// here.
LRESULT CALLBACK WIN32_SplitWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  Win32DisplayState& d = WIN32_Display();
  const bool left = GetDlgCtrlID(window) == kWin32LeftSplitId;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(window, &ps);
      RECT c{};
      GetClientRect(window, &c);
      FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
      // Drawn sunken while it is dragged, which is why the start and the end of a drag invalidate
      // it.
      DrawEdge(dc, &c, g_drag.splitting && GetCapture() == window ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_SETCURSOR:
      SetCursor(LoadCursor(nullptr, left ? IDC_SIZEWE : IDC_SIZENS));
      return 1;
    case WM_LBUTTONDOWN:
      if (CancelPick(21)) return 0;
      SetCapture(window);
      g_drag.splitting = true;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE: {
      if (!g_drag.splitting || GetCapture() != window) return 0;
      HWND frame = nullptr;
      const int number = FrameNumber(window, &frame);
      const Win32WindowRecord* r = WIN32_Record(number);
      if (!r) return 0;
      POINT p{static_cast<std::int16_t>(LOWORD(l)), static_cast<std::int16_t>(HIWORD(l))};
      // The mouse position is relative to the splitter, which may itself move during the drag, so
      // it is converted to the frame.
      MapWindowPoints(window, frame, &p, 1);
      if (left) {
        WIN32_PostWords({0x6205, Word(number), 1, Word(WIN32_DragColumn(p.x, r->cellWidth))});
      } else {
        // Lines count from the top of the text, below the element area and the button bar: y 150
        // with 40 and 22 pixels above gives 88.
        const int y = p.y - r->elementAreaHeight - static_cast<int>(r->localButtonCount ? r->buttonBarHeight : 0);
        WIN32_PostWords({0x6205, Word(number), 2, Word(WIN32_DragColumn(y, r->cellHeight))});
      }
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONUP:
      if (GetCapture() == window) ReleaseCapture();
      g_drag.splitting = false;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    default: break;
  }
  (void)d;
  return DefWindowProcA(window, message, w, l);
}

namespace {

// The scroll codes of the four buttons of the three-button groups.
int ButtonCode(int id) {
  // Offset 1 is the horizontal drag handle, which has its own procedure, so it has no code and
  // gives 0.
  switch (id - kWin32GroupFirstId) {
    case 0: return 20;
    case 2: return 17;
    case 3: return 24;
    case 5: return 18;
    default: return 0;
  }
}

// A double triangle pointing in a button's direction, moved by a pixel
// while pressed.
void DrawArrow(HDC dc, const RECT& c, int id, bool pressed) {
  // Taken from the system's scroll-bar width: 17 gives (17 - 4) / 2 = 6, and half of that, 3, is
  // the reach of a triangle. The lower limits keep it visible with very small metrics.
  const int size = std::max(GetSystemMetrics(SM_CXVSCROLL) - 4, 4) / 2;
  const int cx = (c.left + c.right) / 2 + (pressed ? 1 : 0), cy = (c.top + c.bottom) / 2 + (pressed ? 1 : 0);
  const int half = std::max(size / 2, 1);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
  for (int k = -1; k <= 1; k += 2) {
    POINT t[3];
    // The two triangles lie one reach before and one after the centre, so they touch tip to base.
    const int o = k * half;
    switch (id - kWin32GroupFirstId) {
      case 0: t[0] = {cx - half + o, cy}, t[1] = {cx + half + o, cy - half}, t[2] = {cx + half + o, cy + half}; break;
      case 2: t[0] = {cx + half + o, cy}, t[1] = {cx - half + o, cy - half}, t[2] = {cx - half + o, cy + half}; break;
      case 3: t[0] = {cx, cy - half + o}, t[1] = {cx - half, cy + half + o}, t[2] = {cx + half, cy + half + o}; break;
      default: t[0] = {cx, cy + half + o}, t[1] = {cx - half, cy - half + o}, t[2] = {cx + half, cy - half + o}; break;
    }
    Polygon(dc, t, 3);
  }
  // The device context gets its own pen and brush back, as it is returned after painting.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

}  // namespace

LRESULT CALLBACK WIN32_ScrollButtonWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  const int id = GetDlgCtrlID(window);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(window, &ps);
      RECT c{};
      GetClientRect(window, &c);
      // The pressed state is in the window's extra bytes, so each button paints from its own
      // state.
      const bool pressed = GetWindowLongPtrA(window, 0) != 0;
      FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &c, pressed ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT | (pressed ? BF_FLAT : 0));
      DrawArrow(dc, c, id, pressed);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (CancelPick(24)) return 0;
      HWND frame = nullptr;
      const int number = FrameNumber(window, &frame);
      SetCapture(window);
      SetWindowLongPtrA(window, 0, 1);
      InvalidateRect(window, nullptr, TRUE);
      g_drag.pressed = window;
      g_drag.repeating = true;
      g_drag.delayPassed = false;
      // Set on the frame, whose procedure calls WIN32_RepeatScrollButton. A timer still running is
      // not set a second time.
      if (!g_drag.repeatTimer) g_drag.repeatTimer = SetTimer(frame, kRepeatTimer, 100, nullptr);
      g_drag.repeatCode = ButtonCode(id);
      if (number >= 0) PostScroll(number, g_drag.repeatCode, 0);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      // ReleaseCapture sends WM_CAPTURECHANGED to this procedure before it returns. That inner
      // call already ends the repeat, and the outer one then finds pressed cleared. A capture lost
      // in another way takes the same path.
      if (message == WM_LBUTTONUP && GetCapture() == window) ReleaseCapture();
      if (g_drag.pressed == window) {
        g_drag.repeating = false;
        if (g_drag.repeatTimer) KillTimer(GetParent(window), kRepeatTimer);
        g_drag.repeatTimer = 0;
        g_drag.pressed = nullptr;
      }
      SetWindowLongPtrA(window, 0, 0);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}

// The handle between two scroll buttons. Movement along its axis scrolls by the distance since the
// last move; movement across it sends the distance from the start of the drag.
LRESULT CALLBACK WIN32_ScrollDragWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  const bool horizontal = GetDlgCtrlID(window) == kWin32GroupFirstId + 1;
  const POINT p{static_cast<std::int16_t>(LOWORD(l)), static_cast<std::int16_t>(HIWORD(l))};
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(window, &ps);
      RECT c{};
      GetClientRect(window, &c);
      FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &c, EDGE_RAISED, BF_RECT);
      const Win32WindowRecord* r = WIN32_RecordOfFrame(GetParent(window));
      // 0 draws a diamond, 1 two small arrows, 2 larger arrows with a bar between them, and higher
      // values the same with a thicker bar.
      const int state = r ? static_cast<int>(r->arrowState) : 0;
      const int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
      if (state == 0) {
        const POINT diamond[4] = {{cx, cy - 2}, {cx + 2, cy}, {cx, cy + 2}, {cx - 2, cy}};
        Polygon(dc, diamond, 4);
      } else {
        const int reach = state == 1 ? 2 : 4;
        for (int k = -1; k <= 1; k += 2) {
          POINT t[3];
          if (horizontal)
            t[0] = {cx + k * (reach + 3), cy}, t[1] = {cx + k * 3, cy - reach}, t[2] = {cx + k * 3, cy + reach};
          else
            t[0] = {cx, cy + k * (reach + 3)}, t[1] = {cx - reach, cy + k * 3}, t[2] = {cx + reach, cy + k * 3};
          Polygon(dc, t, 3);
        }
        if (state >= 2) {
          const int thick = state == 2 ? 0 : 1;
          RECT bar = horizontal ? RECT{cx - 1 - thick, cy - reach, cx + 1 + thick, cy + reach + 1}
                                : RECT{cx - reach, cy - 1 - thick, cx + reach + 1, cy + 1 + thick};
          FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
      }
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (CancelPick(24)) return 0;
      SetCapture(window);
      g_drag.dragging = true;
      g_drag.start = g_drag.last = p;
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_MOUSEMOVE: {
      if (!g_drag.dragging || GetCapture() != window) return 0;
      const int number = FrameNumber(window);
      const int dx = p.x - g_drag.last.x, dy = p.y - g_drag.last.y;
      if (dx == 0 && dy == 0) return 0;
      // A diagonal move of equal parts counts as horizontal.
      const bool mainlyX = std::abs(dx) >= std::abs(dy);
      if (number >= 0) {
        if (horizontal) {
          // With the drag started at y 10, a move of 6 right and 1 down posts code 129 with 6,
          // while one of 1 right and 6 down, ending at y 17, posts 145 with 7.
          if (mainlyX) PostScroll(number, 129, dx);
          else PostScroll(number, 145, p.y - g_drag.start.y);
        } else {
          if (!mainlyX) PostScroll(number, 130, dy);
          else PostScroll(number, 146, p.x - g_drag.start.x);
        }
      }
      // Kept even when nothing was posted, so the next distance starts from here.
      g_drag.last = p;
      return 0;
    }
    case WM_LBUTTONUP:
      if (GetCapture() == window) ReleaseCapture();
      // The end is posted only after a drag that began here, not for a click that was taken as a
      // pick.
      if (g_drag.dragging) {
        g_drag.dragging = false;
        const int number = FrameNumber(window);
        if (number >= 0) PostScroll(number, 144, 0);
      }
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}

// Drags a column marker inside the content area. Each move posts the marker and the column under
// the pointer; the marker itself is not moved here.
LRESULT CALLBACK WIN32_ColumnMarkerWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(window, &ps);
      RECT c{};
      GetClientRect(window, &c);
      DrawEdge(dc, &c, EDGE_ETCHED, BF_RIGHT);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_SETCURSOR: SetCursor(LoadCursor(nullptr, IDC_SIZEWE)); return 1;
    case WM_LBUTTONDOWN:
      if (CancelPick(23)) return 0;
      SetCapture(window);
      // Markers count from 1, so that 0 can mean that none is dragged; the posted number is one
      // less.
      g_drag.marker = GetDlgCtrlID(window) - kWin32MarkerBaseId;
      return 0;
    case WM_MOUSEMOVE: {
      if (!g_drag.marker || GetCapture() != window) return 0;
      HWND area = GetParent(window);
      // The marker's parent is the content area, so the frame with the number is one level further
      // up.
      const int number = NumberOf(GetParent(area));
      const Win32WindowRecord* r = WIN32_Record(number);
      if (!r || r->cellWidth <= 0) return 0;
      POINT p{static_cast<std::int16_t>(LOWORD(l)), static_cast<std::int16_t>(HIWORD(l))};
      MapWindowPoints(window, area, &p, 1);
      // Columns count from 1 after the left pane: x 100 with a pane of 40 and cells of 8 gives 60
      // / 8 + 1 = 8. A pointer at or left of the area's edge gives 0.
      const int column = p.x <= 0 ? 0 : (p.x - r->leftPaneWidth) / r->cellWidth + 1;
      WIN32_PostWords({0x6221, Word(number), Word(g_drag.marker - 1), Word(column)});
      return 0;
    }
    case WM_LBUTTONUP:
      if (GetCapture() == window) ReleaseCapture();
      g_drag.marker = 0;
      return 0;
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}
