// Window events and UI dispatch: what the user does to windows, to the
// command line, to menus and to dialogs arrives as input words 0x6200 to
// 0x6263 with argument words.  A few events change window geometry and are
// applied the moment they arrive (WIN_HandleWindowEvent); all others are
// dispatched when the main loop reaches them (WIN_DispatchUiEvent).
//
// Windows map pointer positions to handlers through click areas:
//
//   const ClickArea kAreas[] = {
//     {.mask = 1, .width = 7, .height = 0, .column = 0, .line = 0, .handler = &OnTitle},
//     {.mask = 1, .width = 0xFFFF, .height = 0xFFFF, .column = 0, .line = 1, .handler = &OnBody},
//     {},  // mask 0 ends the table
//   };
//   int EventHandler(WindowRecord& w, int code) { return code == 2 ? WIN_HandleClickAll(kAreas) : 0; }
#pragma once

#include <cstdint>
#include <vector>

struct WindowRecord;
struct ScrSoftkeyField;
struct WinButton;

// Looks at the event at a queue position as it arrives; 1 when it was
// consumed on arrival (the queue then keeps only the handled word).
int WIN_HandleWindowEvent(int position);
// Dispatches the word being dispatched when it is a window event, a page
// word or a menu, toolbar or history word; 1 when it handled the word.
int WIN_DispatchUiEvent();

// ---- Window operations of the events -------------------------------------------------
// Scroll kinds (argument of event 0x6204).
inline constexpr int kScrollThumbH = 49;
inline constexpr int kScrollThumbV = 50;
inline constexpr int kScrollWheel = 52;
void WIN_HandleScroll(WindowRecord& window, int kind, int value);
// Asks the window's close query and closes it when it agrees; 1 when closed.
int WIN_CloseRequest(WindowRecord& window);
void WIN_RepaintRect(WindowRecord& window, int lastColumn, int lastLine, int firstColumn, int firstLine);
void WIN_SetRectUnknown(int lastColumn, int lastLine, int firstColumn, int firstLine);
// The shown header columns (axis 1) or lines (axis 2) become the value.
void WIN_SetScrollOrigin(WindowRecord& window, int axis, int value);
void WIN_ResizeRequest(WindowRecord& window, int width, int height);
void WIN_SetSeparator(WindowRecord& window, int index, int column);
// Re-points the window at a pixel position and ends the pointer state.
void WIN_RepointAt(WindowRecord& window, int x, int y);

// ---- Click areas ----------------------------------------------------------------------------
struct ClickArea;
using ClickHandler = int (*)(const ClickArea& row);

// One row of a click-area table (content cells).  Line field: 0x0000-0x3FFF
// origin + value to origin + height; 0x4000-0x7FFF the previous row's last
// line (its first when its height was 0xFFFF) + the signed 14-bit value, for
// height lines; 0x8000-0xBFFF skipped; 0xC000-0xFFFF one below the previous
// row's first line, to that + height.  Columns alike (0x8000 and up skip).
// A width or height of 0xFFFF runs to the end.
struct ClickArea {
  std::uint16_t mask = 0;  // event kinds; bit 15: a group whose nested table is searched
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t column = 0;
  std::uint16_t line = 0;
  ClickHandler handler = nullptr;
  const ClickArea* nested = nullptr;
  const char* helpKey = nullptr;
  std::uintptr_t data = 0;  // the owner's
};
inline constexpr std::uint16_t kClickGroup = 0x8000;
inline constexpr std::uint16_t kClickAll = 0x7FFF;

// The origin of WIN_HandleClick (0, 0 unless a caller set it).
void WIN_SetClickOrigin(int column, int line);
const ClickArea* WIN_HitClickArea(const ClickArea* table, std::uint16_t mask);
int WIN_HandleClick(const ClickArea* table);
int WIN_HandleClickMask(const ClickArea* table, std::uint16_t mask);
int WIN_HandleClickAll(const ClickArea* table);

// ---- Dispatch state ---------------------------------------------------------------------------
// The window the pointer is in (null when none).
WindowRecord* WIN_PointerWindow();
// The help key of the last pointed window, click area or command line.
const char* WIN_EventHelpKey();
// The main window's geometry (event 0x621A): x, y, width, height in pixels.
struct WinMainGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};
const WinMainGeometry& WIN_MainGeometry();
// Handlers of the popup codes 129 to 160 of event 0x6223.
using WinPopupHandler = void (*)(int argument);
void WIN_RegisterPopupHandler(int code, WinPopupHandler handler);

// ---- Main softkeys ------------------------------------------------------------------------------
// The softkeys of the main command line (its parse level under the cursor),
// as many as the display shows (event 0x6206).
int WIN_VisibleSoftkeys();
void WIN_PaintMainSoftkeys(std::vector<ScrSoftkeyField>& fields);
void WIN_MainSoftkeyButtons(std::vector<WinButton>& buttons);
// Presses main softkey n; 1 when a key was there.
int WIN_PressMainSoftkey(int n);
