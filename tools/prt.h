// Printing of windows.
//
// Minimal for now: the printer drivers and the print output come with the
// PRinTer commands; until then printing a window puts nothing out, and the
// answer of the display's print dialog is kept for them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Prints the active window (input word 0x2211).
void PRT_PrintActiveWindow();
// Prints the visible part of the current window.
void PRT_PrintWindow();
// Prints the whole content of the current window.
void PRT_PrintWindowContent();
// Either of them (whole: the content) with the print mode switched to 2
// meanwhile.
void PRT_PrintWithMode(bool whole);
// The print mode (0 normal, 2 while PRT_PrintWithMode prints).
int PRT_PrintMode();
// The answer of the display's print dialog: a first byte 0 (cancelled) or 1
// (accepted), then for an accepted dialog the 8 bytes that describe the page.
void PRT_DialogAnswer(const std::uint8_t* answer, std::size_t length);
// The page description of the last accepted print dialog (zero before one).
const std::array<std::uint8_t, 8>& PRT_PageParameters();
