// The controls around the text area of a text window: the screen requests
// that change them (scroll bars, panes, inline edit field, title, show
// state, column markers, palette, scale bar), their layout, the scale parts
// "KVNSCALE" and the caption hatching.  Each request handler starts at the
// request's first argument; a request cut short is refused.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

struct Win32WindowRecord;

void WIN32_ScrollBarRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_PaneRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_InlineEditRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_TitleRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_ShowRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_MarkerRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_PaletteRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_ScaleRequest(std::span<const std::uint8_t> stream, std::size_t at);

// Makes the controls that the window's flags ask for and are missing.
void WIN32_CreateFrameControls(Win32WindowRecord& record, HWND frame);
// Places every control of a text window, all moves applied together.
void WIN32_LayoutWindow(HWND frame, int number);
// Places the controls of a window with a button row along its bottom (an
// editor window): the header pane and tool bar at the top, the row and its
// size box, the size box, and the text area in the rest.  The row shows as
// many of its buttons as fit (1 to 50), kept in the record with the row's
// height.
void WIN32_LayoutButtonRow(HWND frame, int number);
// Destroys the child windows of a window's header pane, the last first.
void WIN32_DestroyHeaderChildren(int number);
inline constexpr std::size_t kWin32HeaderChildren = 4096;
// The character font of a window's cell height: the default one, the
// smaller or the larger one.
HFONT WIN32_CellFont(const Win32WindowRecord& record);
// Draws the caption hatching of bits 0-1 of the flags.
void WIN32_HatchCaption(HWND frame, std::uint32_t flags, bool active);

LRESULT CALLBACK WIN32_ScaleWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
// "KVNBOX": a group box with its title, a line, or a row of column labels
// (a text that starts with a tab); a text that starts with the character 11
// has no title.
LRESULT CALLBACK WIN32_BoxWndProc(HWND window, UINT message, WPARAM w, LPARAM l);

// One box of a table: its text, place and identifier (the window gets the
// identifier plus 4096).
struct Win32BoxRow {
  const char* text;
  int x, y, width, height;
  int id;
};
// Makes the boxes of a table in a parent; how many were made.
int WIN32_CreateBoxes(std::span<const Win32BoxRow> rows, HWND parent);
// Draws an owner-drawn single-line label.
void WIN32_DrawLabelItem(const DRAWITEMSTRUCT& item);

// Child identifiers of a text window's controls.
inline constexpr int kWin32HScrollId = 0x100;
inline constexpr int kWin32VScrollId = 0x101;
inline constexpr int kWin32DataId = 0x104;
inline constexpr int kWin32InlineEditId = 0x105;
inline constexpr int kWin32LeftScaleId = 0x108;
inline constexpr int kWin32TopScaleId = 0x109;
inline constexpr int kWin32LeftSplitId = 0x10A;
inline constexpr int kWin32TopSplitId = 0x10B;
inline constexpr int kWin32GroupFirstId = 0x400;  // 0x400-0x402 horizontal, 0x403-0x405 vertical
inline constexpr int kWin32MarkerBaseId = 271;     // plus the marker index 1 to 50
inline constexpr int kWin32SplitterSize = 8;
// The places of the controls in the record's pane controls.
enum class Win32Pane : int {
  LeftScale = 0, TopScale, LeftSplit, TopSplit, HFirst, HDrag, HLast, VFirst, VDrag, VLast, SizeBox
};
