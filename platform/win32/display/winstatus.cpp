// The status bar and the window tool tips.
#include "platform/win32/display/winstatus.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/win32/display/winclip.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winmenutext.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"

namespace {

// Setting and killing the timer must use the same id and window. Without a callback, the WM_TIMER
// messages go to the tip's content area.
constexpr UINT_PTR kTrackingTimer = 260;

// One instance holds the status bar, the tool tip of a window and the notice. The three share no
// handles, but requests, painting and window procedures all meet here.
struct StatusState {
  HWND bar = nullptr, grip = nullptr, tip = nullptr;
  // Starts with one field and is never resized below one, so fields[0] can be used without a
  // check.
  std::vector<Win32StatusField> fields = std::vector<Win32StatusField>(1);
  // Progress values on a scale where 200 is the full width; a negative value means that part is
  // not shown.
  int fill = -1, second = -1;
  std::string progressText;
  // The window tool tip.
  HWND windowTip = nullptr, toolWindow = nullptr;
  // Bit 1 asks for short delays, bit 2 for a tip that follows the pointer.
  std::uint8_t tipFlags = 0;
  std::string tipText;
  RECT tipRect{};
  // tracking means the following tip is on display; hoverTimer means the wait before it is still
  // running.
  bool tracking = false, hoverTimer = false;
  // The notice window.
  HWND notice = nullptr;
  std::string lines[2];
};

StatusState& Status() {
  static StatusState s;
  return s;
}

// Layout and painting must use the same font, since the field edges come from text measured with
// it.
HFONT StatusFont() { return WIN32_Fonts().dialog[0]; }

// The fields' attributes 1-6: the background brush and whether the text is
// in the highlight text colour (else in the normal one); the colours of the
// X display's status fields.
struct FieldLook {
  Win32Brush brush;
  bool highlightText;
};
constexpr FieldLook kFieldLooks[] = {{Win32Brush::P24, true},  {Win32Brush::P40, true},  {Win32Brush::P75, false},
                                     {Win32Brush::P70, false}, {Win32Brush::P68, true},  {Win32Brush::P67, true}};
constexpr int kNormalText = 0, kHighlightText = 31;

// Attributes count from 1 and the table from 0, so attribute 1 takes the first entry and 6 the
// last. 0 and values above 6 give null, which means normal text on the plain background.
const FieldLook* LookOf(std::uint8_t attribute) {
  const std::size_t i = attribute;
  return i >= 1 && i <= std::size(kFieldLooks) ? &kFieldLooks[i - 1] : nullptr;
}

void RepaintField(std::size_t i) {
  StatusState& s = Status();
  if (!s.bar || i >= s.fields.size()) return;
  RECT client{};
  GetClientRect(s.bar, &client);
  // The same inner rectangle that Paint fills, one pixel inside the sunken edge, so the edge
  // itself is not redrawn.
  RECT r{s.fields[i].left + 1, 2 + 1, s.fields[i].right - 1, client.bottom - 1};
  InvalidateRect(s.bar, &r, TRUE);
  // Paints at once instead of waiting for the message loop, so a text shows even while a long
  // operation runs.
  UpdateWindow(s.bar);
}

// Draws field 0 as a bar with text over it. The text is drawn whole in the normal colour, then
// again in the highlight colour clipped to the filled part, so a letter on the border changes
// colour midway.
void PaintProgress(HDC dc, const RECT& inside) {
  const StatusState& s = Status();
  const int width = inside.right - inside.left;
  RECT fill = inside;
  int start = inside.left;
  if (s.second >= 0) {
    RECT before = inside;
    // With a width of 400, a second value of 50 puts the start of the shaded part at 100 and a
    // fill of 150 puts its end at 300. Values above 200 are capped at the full width.
    before.right = inside.left + width * std::min(s.second, 200) / 200;
    FillRect(dc, &before, WIN32_Brush(Win32Brush::P2));
    start = before.right;
  }
  fill.left = start;
  fill.right = inside.left + width * std::min(s.fill, 200) / 200;
  RECT rest = inside;
  // Taking the larger edge keeps the rest from covering the leading part when fill is not beyond
  // second. Nothing is shaded then.
  rest.left = std::max<LONG>(fill.right, start);
  FillRect(dc, &rest, WIN32_Brush(Win32Brush::P2));
  if (fill.right > fill.left) FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNSHADOW));
  RECT text = inside;
  SetTextColor(dc, WIN32_PaletteColour(kNormalText));
  DrawTextA(dc, s.progressText.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // IntersectClipRect can only shrink the clip region, so the context is saved here and restored
  // before the next clip is set.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, inside.left, inside.top, fill.right, inside.bottom);
  SetTextColor(dc, WIN32_PaletteColour(kHighlightText));
  DrawTextA(dc, s.progressText.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  RestoreDC(dc, saved);
  // The highlight pass also covered the unshaded part before start, so the text there is drawn
  // again in the normal colour.
  if (s.second >= 0) {
    const int again = SaveDC(dc);
    IntersectClipRect(dc, inside.left, inside.top, start, inside.bottom);
    SetTextColor(dc, WIN32_PaletteColour(kNormalText));
    DrawTextA(dc, s.progressText.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    RestoreDC(dc, again);
  }
}

void Paint(HWND window) {
  StatusState& s = Status();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client{};
  GetClientRect(window, &client);
  const HGDIOBJ oldFont = SelectObject(dc, StatusFont());
  SetBkMode(dc, TRANSPARENT);
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    const Win32StatusField& f = s.fields[i];
    RECT outer{f.left, client.top + 2, f.right, client.bottom};
    DrawEdge(dc, &outer, BDR_SUNKENOUTER, BF_RECT);
    RECT inside{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
    // While progress is shown it replaces the text and attribute of field 0, which stay stored and
    // return when fill becomes negative.
    if (i == 0 && s.fill >= 0) {
      PaintProgress(dc, inside);
      continue;
    }
    if (const FieldLook* look = LookOf(f.attribute)) {
      FillRect(dc, &inside, WIN32_Brush(look->brush));
      SetTextColor(dc, WIN32_PaletteColour(look->highlightText ? kHighlightText : kNormalText));
    } else {
      SetTextColor(dc, WIN32_PaletteColour(kNormalText));
    }
    RECT text{inside.left + 2, inside.top, inside.right - 1, inside.bottom};
    DrawTextA(dc, f.text.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  SelectObject(dc, oldFont);
  EndPaint(window, &ps);
}

// The left edge belongs to a field and the right edge does not. A point in no field gives -1.
int FieldAt(int x) {
  const StatusState& s = Status();
  for (std::size_t i = 0; i < s.fields.size(); ++i)
    if (x >= s.fields[i].left && x < s.fields[i].right) return static_cast<int>(i);
  return -1;
}

// Needs toolWindow and windowTip still set, so it must run before they are cleared. Killing a
// timer that is not running does no harm.
void StopTracking() {
  StatusState& s = Status();
  if (s.toolWindow) KillTimer(s.toolWindow, kTrackingTimer);
  s.hoverTimer = false;
  if (s.tracking && s.windowTip) {
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.hwnd = s.toolWindow;
    info.uId = reinterpret_cast<UINT_PTR>(s.toolWindow);
    SendMessageA(s.windowTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
  }
  s.tracking = false;
}

}  // namespace

HWND WIN32_CreateStatusBar(HWND frame) {
  StatusState& s = Status();
  RECT client{};
  GetClientRect(frame, &client);
  const int height = WIN32_Fonts().statusBarHeight;
  // WM_CREATE and WM_SIZE arrive during this call, before s.bar is set. The window procedure
  // therefore skips the layout then, and it is done explicitly at the end.
  s.bar = CreateWindowA("KVNSTATUSBAR", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, client.bottom - height,
                        client.right, height, frame, nullptr, WIN32_Display().instance, nullptr);
  if (!s.bar) return nullptr;
  if (WIN32_System().newCommonControls) {
    s.tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, s.bar, nullptr,
                            WIN32_Display().instance, nullptr);
    if (s.tip) {
      SendMessageA(s.tip, TTM_SETMAXTIPWIDTH, 0, 800);
      TOOLINFOA info{};
      info.cbSize = sizeof info;
      // With TTF_SUBCLASS the tip watches the bar's mouse messages itself. It asks for its text
      // through TTN_GETDISPINFOA, which the bar's window procedure answers.
      info.uFlags = TTF_SUBCLASS;
      info.hwnd = s.bar;
      info.uId = 1;
      info.lpszText = LPSTR_TEXTCALLBACKA;
      GetClientRect(s.bar, &info.rect);
      SendMessageA(s.tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
      SendMessageA(s.tip, TTM_ACTIVATE, TRUE, 0);
    }
  }
  WIN32_LayoutStatusBar(s.bar);
  return s.bar;
}

HWND WIN32_StatusBar() { return Status().bar; }

// Must run after a change to the field codes or the bar's width. It measures with the status font,
// stores the edges that painting and FieldAt use, and moves the tip's area along with field 0.
void WIN32_LayoutStatusBar(HWND bar) {
  StatusState& s = Status();
  if (!bar) return;
  RECT client{};
  GetClientRect(bar, &client);
  HDC dc = GetDC(bar);
  const HGDIOBJ old = SelectObject(dc, StatusFont());
  std::vector<std::uint8_t> codes;
  for (const Win32StatusField& f : s.fields) codes.push_back(static_cast<std::uint8_t>(f.code));
  const auto edges = WIN32_StatusFieldEdges(codes, client.right, [dc](std::string_view text) {
    SIZE size{};
    // A failed measurement is reported to WIN32_StatusFieldEdges as -1.
    if (!GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size)) return -1;
    return static_cast<int>(size.cx);
  });
  SelectObject(dc, old);
  ReleaseDC(bar, dc);
  for (std::size_t i = 0; i < s.fields.size() && i < edges.size(); ++i) {
    s.fields[i].left = edges[i].left;
    s.fields[i].right = edges[i].right;
  }
  if (s.tip) {
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.hwnd = bar;
    info.uId = 1;
    info.rect = RECT{s.fields[0].left, 0, s.fields[0].right, client.bottom};
    SendMessageA(s.tip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&info));
  }
}

LRESULT CALLBACK WIN32_StatusBarWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  StatusState& s = Status();
  const Win32DisplayState& d = WIN32_Display();
  switch (message) {
    case WM_CREATE: {
      RECT client{};
      GetClientRect(window, &client);
      const int gw = GetSystemMetrics(SM_CXVSCROLL), gh = GetSystemMetrics(SM_CYHSCROLL);
      s.grip = CreateWindowA("SCROLLBAR", nullptr, WS_CHILD | WS_VISIBLE | SBS_SIZEGRIP, client.right - gw,
                             client.bottom - gh, gw, gh, window, nullptr, d.instance, nullptr);
      return 0;
    }
    case WM_SIZE: {
      const int gw = GetSystemMetrics(SM_CXVSCROLL), gh = GetSystemMetrics(SM_CYHSCROLL);
      if (s.grip) MoveWindow(s.grip, LOWORD(l) - gw, HIWORD(l) - gh, gw, gh, TRUE);
      // False while the bar is still being created, because s.bar is set only after CreateWindowA
      // returns.
      if (s.bar == window) WIN32_LayoutStatusBar(window);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    }
    case WM_PAINT: Paint(window); return 0;
    case WM_SETCURSOR:
      if (d.busy) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
        // A nonzero result ends the cursor handling, so the default procedure does not put the
        // arrow back.
        return 1;
      }
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(l);
      if (header->code == TTN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(l);
        // Points into the stored text of field 0, so a tip for a shortened field can show the
        // whole string.
        info->lpszText = const_cast<char*>(s.fields.empty() ? "" : s.fields[0].text.c_str());
        return 0;
      }
      break;
    }
    case WM_CONTEXTMENU: {
      WIN32_SetPointerPosition(static_cast<std::int32_t>(l));
      // The position is in screen coordinates and is read as signed, since monitors left of or
      // above the primary one give negative values.
      POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
      ScreenToClient(window, &at);
      const int field = FieldAt(at.x);
      if (field >= 0) WIN32_PostWords({0x6223, static_cast<std::uint16_t>(field)});
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (d.pickMode) {
        WIN32_PostWords({0x6214, 5});
        return 0;
      }
      break;
    case WM_LBUTTONDBLCLK: {
      const int field = FieldAt(static_cast<short>(LOWORD(l)));
      // Adding 128 tells a double click from a context menu request: field 2 posts 130 here and 2
      // there. Windows sends this message only to classes with CS_DBLCLKS.
      if (field >= 0) WIN32_PostWords({0x6223, static_cast<std::uint16_t>(128 + field)});
      return 0;
    }
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}

// Reads a field number, an attribute and a zero-terminated text, and returns the position after
// them. With at = 10 and a text of two letters the zero is at 14 and the result is 15.
std::size_t WIN32_StatusRequest(std::span<const std::uint8_t> stream, std::size_t at) {
  StatusState& s = Status();
  if (at + 2 > stream.size()) return stream.size();
  const std::uint8_t field = stream[at], attribute = stream[at + 1];
  std::size_t end = at + 2;
  while (end < stream.size() && stream[end] != 0) ++end;
  const std::string_view text(reinterpret_cast<const char*>(stream.data() + at + 2), end - at - 2);
  // Every complete status request ends the progress display, whichever field it names.
  s.fill = s.second = -1;
  // Field 255 defines the fields anew: each byte of the text is the code of one field, so three
  // bytes make three fields. An empty text leaves one field with code 0.
  if (field == 255) {
    s.fields.resize(std::max<std::size_t>(text.size(), 1));
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      s.fields[i].code = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
      s.fields[i].text.clear();
      s.fields[i].attribute = 0;
    }
    // The new fields need their edges before the repaint.
    WIN32_LayoutStatusBar(s.bar);
    if (s.bar) {
      InvalidateRect(s.bar, nullptr, TRUE);
      UpdateWindow(s.bar);
    }
  } else if (field < s.fields.size()) {
    s.fields[field].attribute = attribute;
    s.fields[field].text = std::string(WIN32_StatusFieldText(text, field));
    RepaintField(field);
  }
  return end < stream.size() ? end + 1 : end;
}

// Writes field 0 directly, ending any progress display. Emphasis selects attribute 1, the first
// entry of kFieldLooks.
void WIN32_StatusText(std::string_view text, bool emphasised) {
  StatusState& s = Status();
  s.fill = s.second = -1;
  s.fields[0].attribute = emphasised ? 1 : 0;
  s.fields[0].text = std::string(WIN32_StatusFieldText(text.substr(0, text.find('\0')), 0));
  RepaintField(0);
}

// Both values use the 0 to 200 scale. A negative fill brings back the stored text of field 0.
void WIN32_SetStatusProgress(int fill, int second, std::string_view text) {
  StatusState& s = Status();
  s.fill = fill;
  s.second = second;
  s.progressText = std::string(text);
  RepaintField(0);
}

int WIN32_StatusBarHeight() {
  const StatusState& s = Status();
  if (!s.bar || !WIN32_Display().statusbarShown) return 0;
  return WIN32_Fonts().statusBarHeight;
}

// The span refers to the live fields and must not be kept across a request that defines them anew.
std::span<const Win32StatusField> WIN32_StatusFields() { return Status().fields; }

// Tracking is stopped first because that needs both handles. They are cleared together, so
// toolWindow is set only while a tip exists.
void WIN32_DestroyToolTip() {
  StatusState& s = Status();
  StopTracking();
  if (s.windowTip) {
    SendMessageA(s.windowTip, TTM_ACTIVATE, FALSE, 0);
    DestroyWindow(s.windowTip);
  }
  s.windowTip = nullptr;
  s.toolWindow = nullptr;
}

HWND WIN32_WindowToolTip() { return Status().windowTip; }

void WIN32_ToolTipRequest(std::span<const std::uint8_t> stream, std::size_t at) {
  StatusState& s = Status();
  const auto request = WIN32_ReadToolTipRequest(stream, at);
  if (!request || !WIN32_System().newCommonControls) return;
  const Win32ToolTipRequest& q = request->first;
  const Win32WindowRecord* record = WIN32_Record(q.window);
  if (!record || !record->frame) return;
  HWND area = record->contentArea ? record->contentArea : record->frame;
  const bool quick = q.flags & 1, track = q.flags & 2;
  // The delays and the tracking style depend on the flags, so a change of window or flags builds a
  // new tip; otherwise the present one is updated. If creation fails, toolWindow stays null and
  // the next request tries again.
  if (area != s.toolWindow || q.flags != s.tipFlags) {
    s.tipFlags = q.flags;
    s.tipText = q.text;
    WIN32_DestroyToolTip();
    s.windowTip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, area, nullptr,
                                  WIN32_Display().instance, nullptr);
    if (!s.windowTip) return;
    s.toolWindow = area;
    SendMessageA(s.windowTip, TTM_SETMAXTIPWIDTH, 0, 800);
    if (quick) {
      SendMessageA(s.windowTip, TTM_SETDELAYTIME, TTDT_INITIAL, 10);
      SendMessageA(s.windowTip, TTM_SETDELAYTIME, TTDT_RESHOW, 10);
    } else {
      // A tip without the quick flag waits as long on reappearing as on first showing.
      const LRESULT initial = SendMessageA(s.windowTip, TTM_GETDELAYTIME, TTDT_INITIAL, 0);
      SendMessageA(s.windowTip, TTM_SETDELAYTIME, TTDT_RESHOW, initial);
    }
  }
  s.tipFlags = q.flags;
  s.tipText = q.text;
  const int cw = record->cellWidth > 0 ? record->cellWidth : WIN32_Display().cellWidth;
  const int ch = record->cellHeight > 0 ? record->cellHeight : WIN32_Display().cellHeight;
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  info.hwnd = area;
  info.uId = reinterpret_cast<UINT_PTR>(area);
  const bool exists = SendMessageA(s.windowTip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&info)) != 0;
  // TTM_GETTOOLINFOA may have filled the structure with the old tool's data, so the identifying
  // members are set again.
  info.cbSize = sizeof info;
  info.hwnd = area;
  info.uId = reinterpret_cast<UINT_PTR>(area);
  info.uFlags = (track ? (TTF_TRACK | TTF_ABSOLUTE) : TTF_SUBCLASS);
  // Right and bottom name the last cell included, hence the + 1. With cells 8 pixels wide, columns
  // 2 to 4 cover pixels 16 to 40.
  info.rect = RECT{q.left * cw, q.top * ch, (q.right + 1) * cw, (q.bottom + 1) * ch};
  s.tipRect = info.rect;
  // The text is asked for when the tip shows (the content area answers).
  info.lpszText = LPSTR_TEXTCALLBACKA;
  SendMessageA(s.windowTip, exists ? TTM_SETTOOLINFOA : TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
  // No tip while a drag of this layer runs: it would stand in the way of
  // the drop.
  if (q.text.empty() || WIN32_Dragging()) {
    // This also clears toolWindow, so the next request with a text builds a new tip.
    WIN32_DestroyToolTip();
    return;
  }
  // A following tip already on display is left as it is; activating it again or restarting the
  // wait is not needed.
  if (!s.tracking) {
    SendMessageA(s.windowTip, TTM_ACTIVATE, TRUE, 0);
    if (track) s.hoverTimer = SetTimer(area, kTrackingTimer, 500, nullptr) != 0;
  }
}

const char* WIN32_ToolTipText() { return Status().tipText.c_str(); }

bool WIN32_TracksToolTip(HWND area) {
  const StatusState& s = Status();
  return s.windowTip && area && s.toolWindow == area && (s.tipFlags & 2);
}

// Takes client pixels of the tip's window. PtInRect leaves out the right and bottom edges.
bool WIN32_InToolTipRect(POINT client) { return PtInRect(&Status().tipRect, client) != 0; }

// Does nothing while a wait is running or the tip is already shown. If SetTimer fails the flag
// stays false, so a later call can try again.
void WIN32_StartHoverTimer() {
  StatusState& s = Status();
  if (s.hoverTimer || s.tracking || !s.toolWindow) return;
  s.hoverTimer = SetTimer(s.toolWindow, kTrackingTimer, 500, nullptr) != 0;
}

// Ends only the wait; a tip already shown stays until WIN32_HideTrackingTip.
void WIN32_StopHoverTimer() {
  StatusState& s = Status();
  if (s.toolWindow) KillTimer(s.toolWindow, kTrackingTimer);
  s.hoverTimer = false;
}

void WIN32_ShowTrackingTip(POINT screen) {
  StatusState& s = Status();
  if (!s.windowTip || !s.toolWindow) return;
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  info.hwnd = s.toolWindow;
  info.uId = reinterpret_cast<UINT_PTR>(s.toolWindow);
  // The position is set before activation so that the tip does not first appear at its old place.
  // The offset keeps it clear of the pointer: 100, 200 becomes 115, 215.
  SendMessageA(s.windowTip, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 15, screen.y + 15));
  SendMessageA(s.windowTip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
  s.tracking = true;
}

void WIN32_MoveTrackingTip(POINT screen) {
  const StatusState& s = Status();
  if (s.tracking && s.windowTip)
    SendMessageA(s.windowTip, TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x + 15, screen.y + 15));
}

void WIN32_HideTrackingTip() { StopTracking(); }

namespace {

// Moves at past the terminating zero, so a second call reads the following text. At the end of the
// stream it returns an empty string.
std::string TextAt(std::span<const std::uint8_t> s, std::size_t& at) {
  std::string t;
  while (at < s.size() && s[at] != 0) t += static_cast<char>(s[at++]);
  if (at < s.size()) ++at;
  return t;
}

}  // namespace

void WIN32_ShowLargeTip(std::span<const std::uint8_t> stream, std::size_t at) {
  StatusState& s = Status();
  const Win32DisplayState& d = WIN32_Display();
  WIN32_DestroyLargeTip();
  s.lines[0] = TextAt(stream, at);
  s.lines[1] = TextAt(stream, at);
  // The notice does not exist yet, so its texts are measured on the screen's context.
  HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, StatusFont());
  SIZE a{}, b{};
  GetTextExtentPoint32A(dc, s.lines[0].c_str(), static_cast<int>(s.lines[0].size()), &a);
  GetTextExtentPoint32A(dc, s.lines[1].c_str(), static_cast<int>(s.lines[1].size()), &b);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Including the font's height keeps room for a line even when both texts are empty.
  const int lineHeight = std::max<int>({a.cy, b.cy, metrics.tmHeight});
  const POINT at0 = WIN32_PointerPosition();
  // The owner's handle came from a request and its window may be gone by now, so it is checked
  // before use.
  HWND owner = d.owner && IsWindow(d.owner) ? d.owner : d.frame;
  // Text widths of 60 and 90 with a line height of 13 give a window of 96 by 36 pixels.
  s.notice = CreateWindowExA(0, "KVNTOOLTIP", nullptr, WS_POPUP | WS_BORDER | WS_VISIBLE, at0.x + 10, at0.y + 10,
                             std::max(a.cx, b.cx) + 6, 2 * lineHeight + 10, owner, nullptr, d.instance, nullptr);
  if (s.notice) SetCapture(s.notice);
}

void WIN32_DestroyLargeTip() {
  StatusState& s = Status();
  if (!s.notice) return;
  // The handle is cleared before the window is destroyed, so a nested call caused by messages
  // during DestroyWindow returns early.
  HWND notice = std::exchange(s.notice, nullptr);
  if (GetCapture() == notice) ReleaseCapture();
  DestroyWindow(notice);
}

HWND WIN32_LargeTip() { return Status().notice; }

LRESULT CALLBACK WIN32_NoticeWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  StatusState& s = Status();
  // Closing it loses the focus, which closes it again: once is enough.
  static HWND closing = nullptr;
  const auto close = [&] {
    if (closing == window) return;
    closing = window;
    if (window == s.notice) WIN32_DestroyLargeTip();
    else DestroyWindow(window);
    closing = nullptr;
  };
  switch (message) {
    case WM_CREATE: return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client{};
      GetClientRect(window, &client);
      // The paper: the system colour palette entry 79 names, else its own
      // colour.
      const Win32PaletteEntry& paper = WIN32_Display().settings.palette[79];
      if (paper.systemIndex >= 0) {
        FillRect(dc, &client, GetSysColorBrush(paper.systemIndex));
      } else {
        HBRUSH brush = CreateSolidBrush(WIN32_PaletteColour(79));
        FillRect(dc, &client, brush);
        DeleteObject(brush);
      }
      const HGDIOBJ old = SelectObject(dc, WIN32_Fonts().dialog[0]);
      SetBkMode(dc, TRANSPARENT);
      const int half = client.bottom / 2;
      RECT upper{client.left + 2, client.top, client.right - 2, half};
      RECT lower{client.left + 2, half, client.right - 2, client.bottom};
      constexpr UINT kLine = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
      SetTextColor(dc, WIN32_PaletteColour(0));
      DrawTextA(dc, s.lines[0].c_str(), static_cast<int>(s.lines[0].size()), &upper, kLine);
      SetTextColor(dc, WIN32_PaletteColour(68));
      DrawTextA(dc, s.lines[1].c_str(), static_cast<int>(s.lines[1].size()), &lower, kLine);
      SelectObject(dc, old);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // The window holds the capture: a click anywhere comes here.
      RECT client{};
      GetClientRect(window, &client);
      // With the capture held, clicks left of or above the window give negative coordinates, so
      // the values are read as signed.
      const POINT at{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
      ReleaseCapture();
      // A click outside only closes the notice and posts nothing.
      if (!PtInRect(&client, at)) {
        DefWindowProcA(window, message, w, l);
        close();
        return 0;
      }
      close();
      // Only a click in the lower half, where the second line is drawn, posts the code. The client
      // size was read beforehand because the window is gone after close().
      if (at.y >= client.bottom / 2) WIN32_PostWords({0x621E});
      return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_KILLFOCUS:
      // Other buttons and the loss of focus dismiss the notice wherever the pointer is.
      ReleaseCapture();
      DefWindowProcA(window, message, w, l);
      close();
      return 0;
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}
