// The tool bar of kvnview-win's frame: its window, the buttons of the
// tool-bar request with their pictures and tips, the break button, and the
// request that shows and hides the tool bar and the status bar.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int kWin32ToolBarId = 209;
inline constexpr int kWin32BreakCommand = 208;

// Creates the tool bar with the frame.
HWND WIN32_CreateToolBar(HWND frame);
HWND WIN32_ToolBar();
LRESULT CALLBACK WIN32_ToolBarWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
// Screen request 52 (from its mode byte) and 53 (its two bytes).
void WIN32_ToolBarRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_BarsRequest(std::span<const std::uint8_t> stream, std::size_t at);
// The break button follows the busy state.
void WIN32_UpdateBreakButton();
// The tip of a tool-bar button (the frame's TTN_GETDISPINFO); null: none.
const char* WIN32_ToolBarTip(UINT command);
// The frame's TBN_GETBUTTONINFO: the button record at the index with its
// text; false past the table.
bool WIN32_ToolBarButtonInfo(NMTOOLBARA& info);
// The height the tool bar takes in the frame (0 when hidden).
int WIN32_ToolBarHeight();
// The number of buttons and separators on the tool bar.
std::size_t WIN32_ToolBarCount();
