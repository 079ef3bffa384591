// Window records, the window list and the draw passes.
#pragma once

#include <cstdint>

void WIN_Init();
void WIN_DrawAll(int mode);
void WIN_DrawPass();
// Empties the message line when the kind shown has a bit of the mask.
void WIN_ClearMessageOfKind(std::uint32_t kindMask);
// Set when a window could not be drawn completely in the last update.
bool WIN_DrawIncomplete();
void WIN_SetDrawIncomplete(bool on);
