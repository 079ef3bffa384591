// The shell services of kvnview-win's display: the sound driver (slot 7),
// the configuration error box, the end of the program, pick mode with its
// cursor, the stored message text and the DDE request to the PDF viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/host/drvslot.h"

// Operation 3 answers the capability record, operation 16 (the bell)
// beeps; every other operation gets an empty reply.
void WIN32_SoundDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// The text of the configuration error box, from the text, the
// configuration file's name and the system directory.
std::string WIN32_ConfigErrorText(const std::string& text, const std::string& configName,
                                  const std::string& systemDir);
// Shows the box; Cancel opens the installation manual under the system
// directory (when that is known).  Returns; the caller ends the program.
void WIN32_ConfigError(const std::string& text, const std::string& configName);
// Removes the program's font file and ends the process with the code.
[[noreturn]] void WIN32_Exit(int code);

// Request 57; leaving answers 1 when pick mode was on (and ends it), else
// 0 without a change.
void WIN32_EnterPickMode();
int WIN32_LeavePickMode();

// Stores a text (cut at its buffer) for the next event wait, which posts
// it as event 0x6222.
inline constexpr std::size_t kWin32MessageTextMax = 255;
void WIN32_PostMessageText(std::string_view text);

// Request 63: a zero-terminated DDE command for the PDF viewer.
void WIN32_PdfDdeRequest(std::span<const std::uint8_t> stream, std::size_t at);
