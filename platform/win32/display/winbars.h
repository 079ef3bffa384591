// The local button bar of kvnview-win's text windows ("KVNSOFTKEYS"): the
// push buttons, labels, the inline edit field and the value bar of screen
// request 39, the events they post, and the inline edit field's keys.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

void WIN32_ButtonBarRequest(std::span<const std::uint8_t> stream, std::size_t at);
LRESULT CALLBACK WIN32_LocalButtonBarWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_BarEditProc(HWND edit, UINT message, WPARAM w, LPARAM l);
