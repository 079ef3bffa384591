// Status line, progress and break polling.
//
// A long operation keeps the display alive and lets the user stop it by
// calling these services in its loop; they do real work at most every
// 200 ms, paced by the update deadline of the main loop.
#pragma once

#include <cstdint>

void SYS_SetUpdateDeadline();        // now + 300 ms
std::uint32_t SYS_UpdateDeadline();
void WIN_MarkBusy();
void WIN_Service();
// As WIN_Service, but only when the deadline passed more than 5 s ago.
void WIN_ServiceSlow();
// WIN_Service, then 1 when the user asked for a break (pending command-line
// edits are dropped and a running script stops), else 0.
int WIN_CheckBreak();
int WIN_ServiceCheckBreak();  // the same (used by RePeaT)
// percent -1 starts the moving progress bar instead of a percentage.
void WIN_StatusText(int percent, const char* text);
// The message-line painter of the start-up banner (message kind 128, "_logo").
void WIN_PaintBanner();
