// Visual styles and the drawing routines that several painters share: the
// themed parts with classic fallbacks, the gradient painters (solid without
// GradientFill or when the caller does not allow the gradient), themed
// buttons, translucent windows, the memory load and the combo-box text
// width.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

struct Win32Themes {
  HANDLE scrollBar = nullptr, treeView = nullptr, toolBar = nullptr, window = nullptr;
  bool inUse = false;  // the scroll-bar theme could be opened
};
Win32Themes& WIN32_Themes();

// Theme routines: 0 drawn, non-zero when the caller draws the classic form.
void WIN32_OpenThemes(HWND frame);
enum class Win32ScrollButton { Left, Right, Up, Down };
enum class Win32PartState { Normal = 1, Hot = 2, Pressed = 3 };
int WIN32_ThemeScrollButton(HDC dc, const RECT& r, Win32ScrollButton button, Win32PartState state);
int WIN32_ThemeScrollDrag(HDC dc, const RECT& r, bool horizontal, Win32PartState state);
int WIN32_ThemeSplitter(HDC dc, const RECT& r, bool left, bool dragging);
int WIN32_ThemeTreeGlyph(HDC dc, const RECT& r, int value);
int WIN32_ThemeMenuItem(HDC dc, const RECT& r);
int WIN32_ThemeCaption(HDC dc, const RECT& r);
// The background of a part of an owner-drawn menu item (its text part or
// its icon column): the themed menu item, or the brush where the theme
// does not draw it.
void WIN32_PaintMenuBackground(HDC dc, const RECT& r, HBRUSH brush);

// Gradient painters over (x, y, w, h).
void WIN32_ShadeBandA(HDC dc, int x, int y, int w, int h, COLORREF c, COLORREF top, bool allowed);
void WIN32_ShadeBandB(HDC dc, int x, int y, int w, int h, COLORREF a, COLORREF b, bool allowed);
void WIN32_ShadeBandC(HDC dc, int x, int y, int w, int h, COLORREF a, COLORREF b, bool allowed);
void WIN32_ShadeBandD(HDC dc, int x, int y, int w, int h, COLORREF a, COLORREF b, bool allowed);
void WIN32_ShadeButton(HDC dc, int x, int y, int w, int h, COLORREF centre, COLORREF edge, HBRUSH brush, bool allowed);
void WIN32_ShadeButton3(HDC dc, int x, int y, int w, int h, COLORREF top, COLORREF middle, COLORREF bottom,
                        HBRUSH brush, bool allowed);
void WIN32_ShadeHalves(HDC dc, int x, int y, int w, int h, COLORREF d, COLORREF e, HBRUSH brush, bool allowed);
void WIN32_ShadeMarker(HDC dc, int x, int y, int w, int h, int position, COLORREF e, HBRUSH brush, bool allowed);

void WIN32_SetButtonImage(HWND button, HIMAGELIST images, const char* label, HFONT font, bool labelUnchanged);
// The blanks that keep a button's image clear of its label: at least three,
// until they are 15 pixels wide in the font.
std::string WIN32_ImageLabelPrefix(HDC dc);
void WIN32_SetTranslucent(HWND window, bool on);
// The larger of the physical and the virtual memory load in per mille.
int WIN32_MemoryLoadEx();
int WIN32_ComboTextWidth(HWND combo);
void WIN32_SetEditStyle(HWND richEdit);
