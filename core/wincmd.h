// Commands run in a window's context and the scroll request of windows.
//
// Minimal for now: the command execution for a window and the scroll
// request that scroll events and scroll commands set; the hand-over of the
// command line to windows, the kept geometry copies and the clamping of
// scroll steps come with the command-line state.
#pragma once

#include <cstdint>

// The pending scroll of the current window: a column step and a line step.
struct WinScrollRequest {
  std::int32_t columnStep = 0;
  std::int32_t lineStep = 0;
};
WinScrollRequest& WIN_ScrollRequest();
// Both steps become 0; returns 1.
int WIN_ResetScrollRequest();

// Marks the current window for a full redraw and executes the text behind
// the prompt of the window's device; a line of 4200 characters or more gives
// the warning "#cbf_linetoolong" instead.  Returns the execution's result.
int WIN_ExecWindowCommand(const char* text);
