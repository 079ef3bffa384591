// The button bars of kvnview-win's windows: the local button bar of text
// windows ("KVNSOFTKEYS") with the push buttons, labels, the inline edit
// field and the value bar of screen request 39, the events they post and
// the inline edit field's keys; and the button bar of editor windows
// ("KVNSOFTBUTTON"), 50 buttons labelled by request 45 that doubles as a
// one-line message field.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

void WIN32_ButtonBarRequest(std::span<const std::uint8_t> stream, std::size_t at);
LRESULT CALLBACK WIN32_LocalButtonBarWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_BarEditProc(HWND edit, UINT message, WPARAM w, LPARAM l);

LRESULT CALLBACK WIN32_EditorButtonBarWndProc(HWND bar, UINT message, WPARAM w, LPARAM l);
// Request 45 from its window byte: the labels of the editor's buttons; the
// first buttons, one per label, are shown and the bar is in button mode.
void WIN32_SetEditorButtons(std::span<const std::uint8_t> stream, std::size_t at);
