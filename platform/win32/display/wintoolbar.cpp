// The tool bar and its buttons.
#include "platform/win32/display/wintoolbar.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winicons.h"
#include "platform/win32/display/winmenutext.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpicture.h"
#include "platform/win32/display/winrecords.h"

namespace {

// Builds the frame's tool bar from decoded requests and keeps one heap entry for each button and
// separator, in tool-bar order. Make creates and subclasses the window. WIN32_ToolBarRequest then
// empties or extends the list, sends the records to the control and lays out the frame again.
// Later questions for a tip, a button record or the height are answered from that list and the
// window. All state is in the single object returned by Bar(), and the window in it may be null.
struct Button {
  TBBUTTON record{};
  std::string tip;
  HBITMAP bitmap = nullptr;
};

struct ToolBarState {
  HWND window = nullptr;
  WNDPROC previous = nullptr;
  bool built = false;  // a tool bar was built before
  // Held by pointer because each record's dwData carries the address of its Button, which must not
  // move when the vector grows.
  std::vector<std::unique_ptr<Button>> buttons;
};

ToolBarState& Bar() {
  static ToolBarState t;
  return t;
}

// WS_VISIBLE is left out, so a new tool bar stays hidden until a caller shows it.
DWORD Style() {
  DWORD style = WS_CHILD | TBSTYLE_TOOLTIPS | TBSTYLE_WRAPABLE | CCS_ADJUSTABLE;
  if (WIN32_Display().isWin98OrLater) style |= TBSTYLE_FLAT;
  return style;
}

// Also used to build the bar again, so it replaces both the window and the saved procedure. On
// failure the window in the state is null.
HWND Make(HWND frame) {
  ToolBarState& t = Bar();
  t.window = CreateToolbarEx(frame, Style(), kWin32ToolBarId, 0, nullptr, 0, nullptr, 0, kWin32PictureSize,
                             kWin32PictureSize, kWin32PictureSize, kWin32PictureSize, sizeof(TBBUTTON));
  if (!t.window) return nullptr;
  t.previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(t.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WIN32_ToolBarWndProc)));
  return t.window;
}

// The bitmap of a button's description: a line feed and letters, the ":"
// and "=" forms, a bracketed text as rows, else a named icon or rows.
HBITMAP ButtonPicture(const Win32ToolBarItem& item) {
  // Cases are tried in order. A plain name of a known icon is turned into the ":" form, so "x"
  // would be read as ":x"; a bracketed text skips that test and is taken as rows. A description
  // that yields no text gives null, and the button has no picture.
  std::string_view d = item.picture;
  if (!d.empty() && d.front() == '\n')
    return WIN32_IndexesBitmap(WIN32_LetterPicture(d.substr(1), &WIN32_IconLetterGlyph), false);
  std::optional<std::string> text;
  if (!d.empty() && (d.front() == ':' || d.front() == '=')) text = WIN32_DescriptionText(d);
  else if (!item.bracketed && WIN32_IsNamedIcon(d)) text = WIN32_DescriptionText(":" + std::string(d));
  else text = std::string(d);
  return text ? WIN32_PictureBitmap(*text, false, false) : nullptr;
}

}  // namespace

HWND WIN32_CreateToolBar(HWND frame) {
  HWND window = Make(frame);
  if (window && WIN32_Display().toolbarShown) ShowWindow(window, SW_SHOW);
  return window;
}

HWND WIN32_ToolBar() { return Bar().window; }

LRESULT CALLBACK WIN32_ToolBarWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  ToolBarState& t = Bar();
  if (message == WM_CONTEXTMENU) {
    // The packed screen position is stored before the event is posted, so it is there when the
    // event is handled. The message ends here and does not reach the control's own procedure.
    WIN32_SetPointerPosition(static_cast<std::int32_t>(l));
    WIN32_PostWords({0x6223, 256});
    return 0;
  }
  return t.previous ? CallWindowProcA(t.previous, window, message, w, l) : DefWindowProcA(window, message, w, l);
}

// An unreadable request changes nothing. One that does not add replaces all buttons; one that adds
// puts its items after those present.
void WIN32_ToolBarRequest(std::span<const std::uint8_t> s, std::size_t at) {
  ToolBarState& t = Bar();
  Win32DisplayState& d = WIN32_Display();
  const std::optional<Win32ToolBarRequest> request = WIN32_ReadToolBarRequest(s, at);
  if (!request) return;
  if (!request->add) {
    // The first request fills the bar that was created with the frame. Only later replacements
    // destroy the window and make a new one, which starts without buttons and images.
    if (t.built && d.frame) {
      if (t.window) DestroyWindow(t.window);
      t.window = nullptr;
      Make(d.frame);
      if (t.window) ShowWindow(t.window, d.toolbarShown ? SW_SHOW : SW_HIDE);
    }
    // The bitmaps are owned by the list entries and deleted once the window that showed them has
    // been replaced.
    for (const auto& b : t.buttons)
      if (b->bitmap) DeleteObject(b->bitmap);
    t.buttons.clear();
  }
  t.built = true;
  std::vector<TBBUTTON> records;
  for (const Win32ToolBarItem& item : request->items) {
    if (!item.Button() && !item.Separator()) continue;
    auto b = std::make_unique<Button>();
    b->record.idCommand = item.command;
    b->record.fsState = TBSTATE_ENABLED;
    b->record.iString = -1;
    if (item.Separator()) {
      b->record.fsStyle = TBSTYLE_SEP;
    } else {
      b->record.fsStyle = TBSTYLE_BUTTON;
      b->tip = item.tip;
      if (WIN32_BitmapsEnabled()) b->bitmap = ButtonPicture(item);
      if (b->bitmap && t.window) {
        TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(b->bitmap)};
        const LRESULT index = SendMessageA(t.window, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&add));
        b->record.iBitmap = index < 0 ? 0 : static_cast<int>(index);
      }
    }
    // Set before the record is copied into records, so the control's copy has the pointer too.
    b->record.dwData = reinterpret_cast<DWORD_PTR>(b.get());
    records.push_back(b->record);
    t.buttons.push_back(std::move(b));
  }
  // TB_ADDBUTTONS reads one contiguous array, hence the separate vector of plain records.
  if (t.window && !records.empty())
    SendMessageA(t.window, TB_ADDBUTTONS, records.size(), reinterpret_cast<LPARAM>(records.data()));
  // Must follow the adding of the buttons, as it addresses the break button by its command.
  WIN32_UpdateBreakButton();
  // The control takes its new height first, because WIN32_ToolBarHeight measures the window.
  if (t.window) SendMessageA(t.window, TB_AUTOSIZE, 0, 0);
  if (d.frame) WIN32_LayoutFrame(d.frame);
}

void WIN32_BarsRequest(std::span<const std::uint8_t> s, std::size_t at) {
  Win32DisplayState& d = WIN32_Display();
  if (at + 2 > s.size()) return;
  const bool tool = s[at] != 0, status = s[at + 1] != 0;
  // An unchanged state ends here, without a new layout.
  if (tool == d.toolbarShown && status == d.statusbarShown) return;
  d.toolbarShown = tool;
  d.statusbarShown = status;
  if (Bar().window) ShowWindow(Bar().window, tool ? SW_SHOW : SW_HIDE);
  if (d.frame) {
    if (HWND bar = FindWindowExA(d.frame, nullptr, "KVNSTATUSBAR", nullptr)) ShowWindow(bar, status ? SW_SHOW : SW_HIDE);
    WIN32_LayoutFrame(d.frame);
    // The core learns the new window area at its next wait; nothing is
    // repainted for it.
    d.frameUpdate = RDW_NOERASE;
  }
}

void WIN32_UpdateBreakButton() {
  // The button is enabled while the display is busy and disabled otherwise.
  if (HWND window = Bar().window) SendMessageA(window, TB_ENABLEBUTTON, kWin32BreakCommand, MAKELONG(WIN32_Display().busy, 0));
}

// The pointer belongs to the list entry and is valid until a request replaces the buttons.
// Separators are passed over, whatever their command.
const char* WIN32_ToolBarTip(UINT command) {
  for (const auto& b : Bar().buttons)
    if (static_cast<UINT>(b->record.idCommand) == command && !(b->record.fsStyle & TBSTYLE_SEP)) return b->tip.c_str();
  return nullptr;
}

bool WIN32_ToolBarButtonInfo(NMTOOLBARA& info) {
  const auto& buttons = Bar().buttons;
  if (info.iItem < 0 || static_cast<std::size_t>(info.iItem) >= buttons.size()) return false;
  const Button& b = *buttons[static_cast<std::size_t>(info.iItem)];
  info.tbButton = b.record;
  if (info.pszText && info.cchText > 0) {
    // One place is kept for the terminating zero: a buffer of 5 takes 4 characters.
    const std::size_t n = std::min(b.tip.size(), static_cast<std::size_t>(info.cchText - 1));
    std::copy_n(b.tip.data(), n, info.pszText);
    info.pszText[n] = 0;
  }
  return true;
}

// Measured from the window, so it follows a bar that has wrapped to more rows.
int WIN32_ToolBarHeight() {
  HWND window = Bar().window;
  if (!window || !WIN32_Display().toolbarShown) return 0;
  RECT r{};
  GetWindowRect(window, &r);
  return r.bottom - r.top;
}

std::size_t WIN32_ToolBarCount() { return Bar().buttons.size(); }
