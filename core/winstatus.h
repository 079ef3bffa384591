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
int WIN_CheckBreak();
// percent -1 starts the moving progress bar instead of a percentage.
void WIN_StatusText(int percent, const char* text);
