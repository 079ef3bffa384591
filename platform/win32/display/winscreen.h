// The screen driver of kvnview-win (slot 4) and the boxes of the layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/drvslot.h"

void WIN32_ScreenDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void WIN32_ScreenRequest(DrvRecord request, DrvRecord reply);
// One line of the "SCREEN=" section (operation 2): length 0 when taken,
// else length 32 with the column and "syntax error".
void WIN32_ScreenConfigLine(std::string_view line, DrvRecord reply);
// The capability record of operation 3 (370 bytes and the language text).
std::size_t WIN32_ScreenCapabilities(DrvRecord reply);

// Every box of the layer goes through one hook: a warning box with the
// caption, owned by the owner window (flashed first).  Tests replace it to
// record the text.
using Win32BoxHook = void (*)(const std::string& text);
void WIN32_SetBoxHook(Win32BoxHook hook);  // null: the real box
void WIN32_WarningBox(const std::string& text);
// Stops the drivers and ends the process with the code.
[[noreturn]] void WIN32_FatalEnd(int code);
