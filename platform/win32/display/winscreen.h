// The screen driver of kvnview-win (slot 4).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/drvslot.h"
#include "platform/win32/display/winconsole.h"

void WIN32_ScreenDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void WIN32_ScreenRequest(DrvRecord request, DrvRecord reply);
// One line of the "SCREEN=" section (operation 2): length 0 when taken,
// else length 32 with the column and "syntax error".
void WIN32_ScreenConfigLine(std::string_view line, DrvRecord reply);
// The capability record of operation 3 (370 bytes and the language text).
std::size_t WIN32_ScreenCapabilities(DrvRecord reply);

// The keyboard (slot 6) and mouse (slot 5) drivers: the keyboard answers
// its capability record, every other operation of both gets an empty reply.
void WIN32_KeyboardDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void WIN32_MouseDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
