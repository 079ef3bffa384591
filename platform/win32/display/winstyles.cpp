// Visual styles and the shared drawing routines of kvnview-win.
#include "platform/win32/display/winstyles.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <vector>

#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winrecords.h"

namespace {

// Draws control parts and shaded backgrounds by two routes, each with a plain fallback. Themed
// parts go through ThemeDraw with the handles that WIN32_OpenThemes puts into g_themes, and a
// non-zero result tells the caller to draw the classic form. The shading painters ask CanShade
// first and then use GradientFill, or else a solid colour or the caller's brush. Both routes reach
// the system through function pointers in WIN32_System(), which may be null. The rest sets up
// button images, translucent windows, rich edit styles and two measurements.
Win32Themes g_themes;

// A missing theme handle, a missing draw function and a failed draw give the same 1, so callers
// need a single test for their fallback.
int ThemeDraw(HANDLE theme, HDC dc, int part, int state, const RECT& r) {
  const auto draw = WIN32_System().drawTheme;
  if (!theme || !draw) return 1;
  return FAILED(draw(theme, dc, part, state, &r, nullptr)) ? 1 : 0;
}

// Scales each channel in integers, rounding down: 200 at 80 % gives 160.
COLORREF Percent(COLORREF c, int p) {
  return RGB(GetRValue(c) * p / 100, GetGValue(c) * p / 100, GetBValue(c) * p / 100);
}

// GradientFill takes 16-bit channels, so the 8-bit value moves into the high byte: 255 becomes
// 0xFF00.
TRIVERTEX At(int x, int y, COLORREF c) {
  TRIVERTEX v{};
  v.x = x;
  v.y = y;
  v.Red = static_cast<COLOR16>(GetRValue(c) << 8);
  v.Green = static_cast<COLOR16>(GetGValue(c) << 8);
  v.Blue = static_cast<COLOR16>(GetBValue(c) << 8);
  return v;
}

// Must be true before Rect or Triangles is called, as both call gradientFill without a null test
// of their own.
bool CanShade(bool allowed) { return allowed && WIN32_System().gradientFill; }

// An opaque text output without any text fills the rectangle with the background colour, so no
// brush has to be created and deleted. The old background colour is put back.
void Fill(HDC dc, int x, int y, int w, int h, COLORREF c) {
  if (w <= 0 || h <= 0) return;
  const RECT r{x, y, x + w, y + h};
  const COLORREF old = SetBkColor(dc, c);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// A null brush paints nothing.
void FillBrush(HDC dc, int x, int y, int w, int h, HBRUSH brush) {
  const RECT r{x, y, x + w, y + h};
  if (brush && w > 0 && h > 0) FillRect(dc, &r, brush);
}

// One rectangle shaded from `from` to `to` (downwards, or to the right).
void Rect(HDC dc, int x, int y, int w, int h, COLORREF from, COLORREF to, bool vertical) {
  // GradientFill would also shade a mirrored rectangle, so sizes of zero or less are dropped here.
  // The painters rely on this when a share such as h / 5 comes out as 0.
  if (w <= 0 || h <= 0) return;
  TRIVERTEX v[2] = {At(x, y, from), At(x + w, y + h, to)};
  GRADIENT_RECT r{0, 1};
  WIN32_System().gradientFill(dc, v, 2, &r, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

// The vertices come by value because GradientFill wants a pointer to non-const data.
void Triangles(HDC dc, std::vector<TRIVERTEX> v, const std::vector<GRADIENT_TRIANGLE>& t) {
  WIN32_System().gradientFill(dc, v.data(), static_cast<ULONG>(v.size()), const_cast<GRADIENT_TRIANGLE*>(t.data()),
                              static_cast<ULONG>(t.size()), GRADIENT_FILL_TRIANGLE);
}

}  // namespace

Win32Themes& WIN32_Themes() { return g_themes; }

void WIN32_OpenThemes(HWND frame) {
  Win32Themes& t = g_themes;
  const Win32SystemFunctions& s = WIN32_System();
  if (s.closeTheme) {
    if (t.scrollBar) s.closeTheme(t.scrollBar);
    if (t.treeView) s.closeTheme(t.treeView);
  }
  // Every handle is reset before opening, so a system without openTheme ends with null handles and
  // inUse false.
  t = Win32Themes{};
  if (s.openTheme) {
    t.scrollBar = s.openTheme(frame, L"Scrollbar");
    t.treeView = s.openTheme(frame, L"TreeView");
    t.toolBar = s.openTheme(frame, L"Toolbar");
    t.window = s.openTheme(frame, L"Window");
  }
  // The scroll-bar theme alone decides; the other three may be null while this is true.
  t.inUse = t.scrollBar != nullptr;
}

// Each direction has its states in a row from its first number: Down pressed is 5 + 3 - 1 = 7. The
// table must keep the order of Win32ScrollButton.
int WIN32_ThemeScrollButton(HDC dc, const RECT& r, Win32ScrollButton button, Win32PartState state) {
  static constexpr int kFirst[] = {9, 13, 1, 5};  // left, right, up, down
  return ThemeDraw(g_themes.scrollBar, dc, 1, kFirst[static_cast<int>(button)] + static_cast<int>(state) - 1, r);
}

// Two parts are drawn over the same rectangle, the second on top of the first. Only the second
// result is returned.
int WIN32_ThemeScrollDrag(HDC dc, const RECT& r, bool horizontal, Win32PartState state) {
  ThemeDraw(g_themes.scrollBar, dc, horizontal ? 2 : 3, static_cast<int>(state), r);
  return ThemeDraw(g_themes.scrollBar, dc, horizontal ? 8 : 9, static_cast<int>(state), r);
}

// Drawn with the window theme, yet refused when the scroll-bar theme is not open, so splitters and
// scroll bars change to the classic look together.
int WIN32_ThemeSplitter(HDC dc, const RECT& r, bool left, bool dragging) {
  if (!g_themes.scrollBar) return 1;
  return ThemeDraw(g_themes.window, dc, left ? 26 : 28, dragging ? 3 : 1, r);
}

int WIN32_ThemeTreeGlyph(HDC dc, const RECT& r, int value) {
  return ThemeDraw(g_themes.treeView, dc, 2, value == 0 ? 2 : 1, r);
}

// Reports "not drawn" for every input, so WIN32_PaintMenuBackground always fills with its brush.
int WIN32_ThemeMenuItem(HDC, const RECT&) { return 1; }
int WIN32_ThemeCaption(HDC, const RECT&) { return 1; }

void WIN32_PaintMenuBackground(HDC dc, const RECT& r, HBRUSH brush) {
  if (WIN32_ThemeMenuItem(dc, r) != 0) FillRect(dc, &r, brush);
}

// Upper half from top to c, lower half from c to 80 % of c. The lower part takes h - h / 2, so an
// odd height leaves no gap: 21 gives 10 and 11. The solid form ignores top.
void WIN32_ShadeBandA(HDC dc, int x, int y, int w, int h, COLORREF c, COLORREF top, bool allowed) {
  if (!CanShade(allowed)) return Fill(dc, x, y, w, h, c);
  Rect(dc, x, y, w, h / 2, top, c, true);
  Rect(dc, x, y + h / 2, w, h - h / 2, c, Percent(c, 80), true);
}

void WIN32_ShadeBandB(HDC dc, int x, int y, int w, int h, COLORREF a, COLORREF b, bool allowed) {
  if (!CanShade(allowed)) {
    Fill(dc, x, y, w, h - 2, b);
    return Fill(dc, x, y + h - 2, w, std::min(2, h), a);
  }
  // The upper three quarters stay flat and the rest runs from b to a: of 20 lines, 15 are flat and
  // 5 shaded.
  const int upper = h * 3 / 4;
  Fill(dc, x, y, w, upper, b);
  Rect(dc, x, y + upper, w, h - upper, b, a, true);
}

void WIN32_ShadeBandC(HDC dc, int x, int y, int w, int h, COLORREF a, COLORREF b, bool allowed) {
  if (!CanShade(allowed)) {
    Fill(dc, x, y, w, std::min(2, h), a);
    return Fill(dc, x, y + 2, w, h - 2, b);
  }
  // Below five lines this is 0, Rect draws nothing and the whole band is flat b.
  const int top = h / 5;
  Rect(dc, x, y, w, top, a, b, true);
  Fill(dc, x, y + top, w, h - top, b);
}

void WIN32_ShadeBandD(HDC dc, int x, int y, int w, int h, COLORREF a, COLORREF b, bool allowed) {
  if (!CanShade(allowed)) {
    Fill(dc, x, y, w, std::min(2, h), a);
    Fill(dc, x, y + 2, w, h - 4, b);
    return Fill(dc, x, y + h - 2, w, std::min(2, h), a);
  }
  // Of 20 lines, 4 are shaded at the top, 5 at the bottom, and the 11 between are flat. The middle
  // is what remains, so rounding leaves no gap.
  const int top = h / 5, bottom = h / 4;
  Rect(dc, x, y, w, top, a, b, true);
  Fill(dc, x, y + top, w, h - top - bottom, b);
  Rect(dc, x, y + h - bottom, w, bottom, b, a, true);
}

void WIN32_ShadeButton(HDC dc, int x, int y, int w, int h, COLORREF centre, COLORREF edge, HBRUSH brush,
                       bool allowed) {
  if (!CanShade(allowed)) return FillBrush(dc, x, y, w, h, brush);
  // Six triangles meet in the centre: the upper half from the corners'
  // edge colour to the centre colour, the lower half darkened to 80 %.
  const int cx = x + w / 2, cy = y + h / 2;
  // The points on the middle line are listed twice, once bright and once dark, as a vertex has one
  // colour. That gives the sharp step at half height instead of a smooth change.
  const COLORREF darkEdge = Percent(edge, 80), darkCentre = Percent(centre, 80);
  std::vector<TRIVERTEX> v = {At(x, y, edge),        At(x + w, y, edge),        At(cx, cy, centre),
                              At(x, cy, edge),       At(x + w, cy, edge),       At(x, cy, darkEdge),
                              At(x + w, cy, darkEdge), At(x, y + h, darkEdge), At(x + w, y + h, darkEdge),
                              At(cx, cy, darkCentre)};
  Triangles(dc, v, {{0, 1, 2}, {0, 3, 2}, {1, 4, 2}, {5, 7, 9}, {7, 8, 9}, {8, 6, 9}});
}

void WIN32_ShadeButton3(HDC dc, int x, int y, int w, int h, COLORREF top, COLORREF middle, COLORREF bottom,
                        HBRUSH brush, bool allowed) {
  if (!CanShade(allowed)) return FillBrush(dc, x, y, w, h, brush);
  // Here the two halves share the middle vertices, so the colour runs on without a step from top
  // through middle to bottom.
  const int my = y + h / 2;
  std::vector<TRIVERTEX> v = {At(x, y, top),      At(x + w, y, top),      At(x, my, middle),
                              At(x + w, my, middle), At(x, y + h, bottom), At(x + w, y + h, bottom)};
  Triangles(dc, v, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}});
}

// Shades to the right: e to d over the left half, then d to 80 % of d.
void WIN32_ShadeHalves(HDC dc, int x, int y, int w, int h, COLORREF d, COLORREF e, HBRUSH brush, bool allowed) {
  if (!CanShade(allowed)) return FillBrush(dc, x, y, w, h, brush);
  Rect(dc, x, y, w / 2, h, e, d, false);
  Rect(dc, x + w / 2, y, w - w / 2, h, d, Percent(d, 80), false);
}

void WIN32_ShadeMarker(HDC dc, int x, int y, int w, int h, int position, COLORREF e, HBRUSH brush, bool allowed) {
  if (!CanShade(allowed)) return FillBrush(dc, position, y, 1, h, brush);
  // Mixes 60 % of the colour with 40 % of white, 102 being 40 % of 255: a channel of 0 becomes 102
  // and one of 255 stays 255.
  const COLORREF tint =
      RGB(GetRValue(e) * 60 / 100 + 102, GetGValue(e) * 60 / 100 + 102, GetBValue(e) * 60 / 100 + 102);
  // Five pixels on each side of the position, clipped to the rectangle.
  const int left = std::max(x, position - 5), right = std::min(x + w, position + 5);
  // A side cut off by the rectangle still runs through the full change of colour, just over fewer
  // pixels. A side of zero width is skipped.
  if (position > left) Rect(dc, left, y, position - left, h, e, tint, false);
  if (right > position) Rect(dc, position, y, right - position, h, tint, e, false);
}

std::string WIN32_ImageLabelPrefix(HDC dc) {
  std::string blanks = "   ";
  SIZE size{};
  for (;;) {
    GetTextExtentPoint32A(dc, blanks.c_str(), static_cast<int>(blanks.size()), &size);
    // With blanks 4 pixels wide, three give 12 and four give 16, so four are returned. The length
    // limit ends the loop when the measurement fails and the width stays 0.
    if (size.cx >= 15 || blanks.size() > 64) return blanks;
    blanks += ' ';
  }
}

void WIN32_SetButtonImage(HWND button, HIMAGELIST images, const char* label, HFONT font, bool labelUnchanged) {
  const bool labelled = label && *label;
  BUTTON_IMAGELIST list{images, {0, 0, 0, 0},
                        static_cast<UINT>(labelled ? BUTTON_IMAGELIST_ALIGN_LEFT : BUTTON_IMAGELIST_ALIGN_CENTER)};
  SendMessageA(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
  // The text is written only when themes are in use; otherwise the button keeps the text it has.
  if (label && *label && g_themes.inUse) {
    if (font) SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    std::string text = label;
    if (!labelUnchanged) {
      HDC dc = GetDC(button);
      // The blanks are measured in the button's own font, as their number depends on its width.
      // That is why WM_SETFONT comes before.
      const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0)));
      text = WIN32_ImageLabelPrefix(dc) + text;
      SelectObject(dc, old);
      ReleaseDC(button, dc);
    }
    SetWindowTextA(button, text.c_str());
  }
  InvalidateRect(button, nullptr, TRUE);
}

void WIN32_SetTranslucent(HWND window, bool on) {
  const auto layered = WIN32_System().setLayered;
  if (layered) {
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_EXSTYLE);
    // The layered style must be on the window before the opacity can be set. Clearing it makes the
    // window opaque again.
    SetWindowLongPtrA(window, GWL_EXSTYLE, on ? style | WS_EX_LAYERED : style & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
    // Opacity 178 of 255, about 70 %.
    if (on) layered(window, 0, 178, LWA_ALPHA);
  }
  RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

int WIN32_MemoryLoadEx() {
  const auto status = WIN32_System().memoryStatus;
  if (!WIN32_Display().isXpOrLater || !status) return 0;
  MEMORYSTATUSEX m{};
  // The system call fails unless the structure's size is filled in first.
  m.dwLength = sizeof m;
  if (!status(&m) || m.ullTotalPhys < 1000 || m.ullTotalVirtual < 1000) return 0;
  const auto load = [](DWORDLONG total, DWORDLONG available) {
    // The total is divided first, which gives per mille: 6,000,000 used of 8,000,000 is 6,000,000
    // / 8,000 = 750. Totals below 1000 were refused above, as they would divide by zero.
    return static_cast<int>((total - available) / (total / 1000));
  };
  return std::max(load(m.ullTotalPhys, m.ullAvailPhys), load(m.ullTotalVirtual, m.ullAvailVirtual));
}

int WIN32_ComboTextWidth(HWND combo) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (SendMessageA(combo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)))
    return info.rcItem.right - info.rcItem.left - 2;
  // Without an answer from the control, the width is estimated from the client area less the
  // drop-down button and a margin.
  RECT r{};
  GetClientRect(combo, &r);
  return r.right - GetSystemMetrics(SM_CXVSCROLL) - 4;
}

// The second number is the mask of the flags to change (32 + 2 + 1), the first their new values: 1
// and 2 are set, 32 is cleared.
void WIN32_SetEditStyle(HWND richEdit) { SendMessageA(richEdit, EM_SETEDITSTYLE, 3, 35); }
