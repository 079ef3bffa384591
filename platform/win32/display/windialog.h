// Dialog windows of kvnview-win: the controls of a window's dialog pane
// made from the element list (request 49), their changes (request 50), the
// commands they report as window events, the commit of typed text, drag
// lists and the colouring of unsaved edits.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

// Requests 49 and 50 from the window byte (after the operation byte).
void WIN32_BuildDialog(std::span<const std::uint8_t> stream, std::size_t at);
void WIN32_UpdateDialog(std::span<const std::uint8_t> stream, std::size_t at);
// WM_COMMAND of a pane: 0 handled, 1 for the default procedure.
int WIN32_DialogCommand(HWND pane, WPARAM w, LPARAM l);
void WIN32_CommitEdit(HWND edit, int number, int element);
void WIN32_CommitPendingEdit(int number);

LRESULT CALLBACK WIN32_DialogPaneWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
// The element area at the top of a text window.
LRESULT CALLBACK WIN32_ElementAreaWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_DialogTextWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_DialogBarWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
// The frame of dialog windows: the pane fills it; Escape closes, Enter
// presses the default button.
LRESULT CALLBACK WIN32_DialogFrameProc(HWND window, UINT message, WPARAM w, LPARAM l);
