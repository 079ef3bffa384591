// The status bar of kvnview-win ("KVNSTATUSBAR"): its fields laid out by
// width codes, their texts and the progress display, its tip and clicks;
// the tool tips of text windows over character cells.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

HWND WIN32_CreateStatusBar(HWND frame);
HWND WIN32_StatusBar();
void WIN32_LayoutStatusBar(HWND bar);
LRESULT CALLBACK WIN32_StatusBarWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
// Request 21 from its field byte (255: the field definition); the position
// after its text.
std::size_t WIN32_StatusRequest(std::span<const std::uint8_t> stream, std::size_t at);
// A text into field 0: normal (operation 254) or emphasised (255).
void WIN32_StatusText(std::string_view text, bool emphasised);
// The progress display of field 0 (fill 0-200 in half percent or -1).
void WIN32_SetStatusProgress(int fill, int second, std::string_view text);
// The height the status bar takes in the frame (0 when hidden).
int WIN32_StatusBarHeight();

// What the status bar holds, for its tests.
struct Win32StatusField {
  int code = 0;
  int left = 0, right = 0;
  std::uint8_t attribute = 0;
  std::string text;
};
std::span<const Win32StatusField> WIN32_StatusFields();

// Request 68 (a tool tip over cells of a window) from its first argument,
// and the removal of the tip.
void WIN32_ToolTipRequest(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_DestroyToolTip();
// The window tool tip in use (null: none).
HWND WIN32_WindowToolTip();
// What the content area of a text window does with the tip: the text the
// tip asks for, whether a tracking tip belongs to the area, whether a point
// of the area is inside the tool, the hover timer (260, 500 ms, on the
// area) and the tracking tip shown at, moved to or hidden from 15 pixels
// past a point of the screen.
const char* WIN32_ToolTipText();
bool WIN32_TracksToolTip(HWND area);
bool WIN32_InToolTipRect(POINT client);
void WIN32_StartHoverTimer();
void WIN32_StopHoverTimer();
void WIN32_ShowTrackingTip(POINT screen);
void WIN32_MoveTrackingTip(POINT screen);
void WIN32_HideTrackingTip();

// Request 72: the notice window "KVNTOOLTIP" with two lines at the pointer
// (from the first text), and its removal.
void WIN32_ShowLargeTip(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_DestroyLargeTip();
HWND WIN32_LargeTip();
// The notice window's procedure: it paints its lines and closes on a click.
LRESULT CALLBACK WIN32_NoticeWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
