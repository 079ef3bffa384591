// The message pump of kvnview-win: one message through the accelerator
// filters and dispatched, waits that end by a timer, and drains.
#pragma once

#include <windows.h>

#include <cstdint>

// The frame's timers: the idle timer of menus and modal dialogs, the wait
// timer and the drag timer.
inline constexpr UINT_PTR kWin32IdleTimer = 257;
inline constexpr UINT_PTR kWin32WaitTimer = 258;
inline constexpr UINT_PTR kWin32DragTimer = 261;

// Dispatches one message; the quit message ends the program with its code.
LRESULT WIN32_DispatchMessage(MSG& message);
// Waits for the next message and dispatches it; with a time the wait timer
// ends the wait after at most that time.
void WIN32_WaitMessage(std::uint32_t ms);
// Dispatches what is queued, up to and including a timer message; the
// result of the last dispatch or 0.
LRESULT WIN32_DrainMessages();
// Ends the program: the messages still queued are dispatched up to the
// quit message, which ends it with the code (all drivers stopped, the
// program's font file removed).  A second call (from the end itself)
// returns at once.
void WIN32_Quit(int code);
// The modeless find or replace dialog, whose messages the dispatch gives
// it first (null: none).
void WIN32_SetFindDialog(HWND dialog);
// Stops the drag and the wait timer.
void WIN32_StopTimers();
