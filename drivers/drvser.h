// Serial ports of the host, reached through host operation 17, and the line
// set-up that every serial line of the program uses (the GDB back-end's too).
#pragma once

#include <cstdint>

#include "drivers/drv.h"

// request: the serial request (sub-operation first); reply: a reply record.
//   0 transfer: handle, -, -, -, -, write count (16), read count (16), data
//   1 open: -, baud (32), data bits, stop bits, parity (1 even, 2 odd),
//     flags (bit 1 modem lines, bit 2 XON/XOFF), device path
//   2 close: handle
// Handles 1-9; every failure answers length 0.
void SER_Access(std::span<const std::uint8_t> request, DrvRecord reply);

// The standard rate a requested rate opens at: the smallest at or above it;
// 0 above the highest.
std::uint32_t SER_StandardRate(std::uint32_t rate);

// A raw serial line: no input or output processing, receiver on.
struct SerLineSettings {
  std::uint32_t rate = 9600;
  int dataBits = 8;       // 6, 7, 8; anything else 5
  int stopBits = 1;       // above 1: two
  int parity = 0;         // 1 even, 2 odd, other none
  std::uint8_t flags = 0; // bit 1 (0x2) watch the modem lines, bit 2 (0x4) XON/XOFF
  int readTimeoutDs = 0;  // tenths of a second a read waits; 0 returns at once
};
// Opens the device for reading and writing (never as the controlling
// terminal) with the settings; the descriptor, or -1 (also for a rate above
// the highest standard one).
int SER_OpenLine(const char* path, const SerLineSettings& settings);
