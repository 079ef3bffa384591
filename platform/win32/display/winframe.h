// The frame window "KVN" of kvnview-win: its children (the MDI client and
// the command area), its layout, the commands and timers it turns into
// input for the core, and what closing it means.  Also the optional system
// functions, bound at run time, that the drawing routines use when they are
// there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

struct Win32SystemFunctions {
  using GradientFillFn = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);
  using SetLayeredFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
  using MemoryStatusFn = BOOL(WINAPI*)(LPMEMORYSTATUSEX);
  using OpenThemeFn = HANDLE(WINAPI*)(HWND, LPCWSTR);
  using CloseThemeFn = HRESULT(WINAPI*)(HANDLE);
  using DrawThemeFn = HRESULT(WINAPI*)(HANDLE, HDC, int, int, const RECT*, const RECT*);
  GradientFillFn gradientFill = nullptr;
  SetLayeredFn setLayered = nullptr;
  MemoryStatusFn memoryStatus = nullptr;
  OpenThemeFn openTheme = nullptr;
  CloseThemeFn closeTheme = nullptr;
  DrawThemeFn drawTheme = nullptr;
  bool newCommonControls = false;
  bool visualStyles = false;
  HCURSOR arrow = nullptr, wait = nullptr, help = nullptr, sizeWE = nullptr, sizeNS = nullptr;
  HRGN clip = nullptr;
};

Win32SystemFunctions& WIN32_System();
// Loads the cursors, makes the palette's objects and binds the optional
// system functions (frame creation).
void WIN32_BindSystemFunctions();

LRESULT CALLBACK WIN32_FrameWndProc(HWND window, UINT message, WPARAM w, LPARAM l);
LRESULT CALLBACK WIN32_MdiClientProc(HWND window, UINT message, WPARAM w, LPARAM l);
void WIN32_CreateClientWindows(HWND frame);
// Places the MDI client and the command area in the frame; with notify the
// size of the window area (the MDI client, or the full screen without MDI)
// and the softkeys that fit go to the core (0x6206).
void WIN32_LayoutFrame(HWND frame, bool notify = false);
// Reports the size of the window area and the softkeys that fit (0x6206).
void WIN32_ReportWindowArea();
// The frame update that a request left for the next event wait: the window
// area reported again, and the frame redrawn when its flags are
// RDW_INVALIDATE.
void WIN32_RunFrameUpdate();
// The smallest height of the frame: its caption, menu, bars and command area.
int WIN32_FrameChromeHeight();

// Posts input words (and a text) to the core while it waits for input or is
// inside a screen request; false when it cannot take them now.
bool WIN32_PostWords(std::initializer_list<std::uint16_t> words);
// Posts a single input word (a key, a command word, 0x5000 for a break);
// in pick mode the pick event 0x621C with the word instead.
bool WIN32_PostKey(std::uint16_t word);
// The same with a text after the words (an odd text padded with a zero).
bool WIN32_PostRecord(std::span<const std::uint16_t> words, std::string_view text);
