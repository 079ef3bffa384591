// The frames of the core's windows in kvnview-win: creating and closing
// them (screen requests 30 and 35), the procedures of the text-window
// classes and of their content area "KVNDATA", and the events they post.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

void WIN32_CreateWindow(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_CloseWindow(std::span<const std::uint8_t> stream, std::size_t at);

LRESULT CALLBACK WIN32_ChildWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_DataWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
// The shared first step of the frame procedures: -1 leaves the message to
// the class procedure.
LRESULT WIN32_ChildCommonProc(HWND window, UINT message, WPARAM w, LPARAM l);
// The system-menu commands of a window frame; -1 for a command not its own.
LRESULT WIN32_WindowSysCommand(HWND window, int command);
// "To Clipboard" and "To Clipboard all" of an editor window copy its text
// (`WIN32_CopyEditorText`; a test puts its own copy here, null: nothing).
using Win32EditorCopy = void (*)(int number);
void WIN32_SetEditorCopy(Win32EditorCopy copy);
// The Command Line action of a window.
void WIN32_WindowCommandLine(HWND frame, int number);
// The width of a frame's two borders and the height of its borders and
// caption, as the system draws a frame.
SIZE WIN32_FrameExtra();
// Ends pick mode with the pick event of a code: 1 when it was on, else 0.
int WIN32_CancelPickMode(int code);
// One tick of the scroll-button repeat timer of a frame.
void WIN32_RepeatScrollButton(HWND frame);

// The small child classes of a text window: splitter boxes, the buttons
// and drag fields of the three-button groups, and column markers.
LRESULT CALLBACK WIN32_SplitWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_ScrollButtonWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_ScrollDragWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_ColumnMarkerWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
