// The text executor of the JTAG player: programs in the Jam 1 dialect
// (labels, GOTO, CALL, RETURN) and in the STAPL dialect (NOTE, ACTION,
// PROCEDURE and DATA blocks), read statement by statement straight from the
// file image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jtag/jtagpins.h"

// Plays a whole text program (the image is followed by 16 bytes of 0xFF).
JtagRunResult JAM_Execute(const JtagRunParams& params);

// The CRC statement of a text program: 0 when it matches, 9 on a mismatch,
// 3 for a malformed CRC statement, 4 when there is none.
struct JamCrcCheck {
  int status = 4;
  std::uint16_t stored = 0;
  std::uint16_t computed = 0;
};
JamCrcCheck JAM_CheckCrcValues(const std::uint8_t* image, std::size_t length);
int JAM_CheckCrc(const std::uint8_t* image, std::size_t length);

// The CRC-16 of ISO/IEC 13239 (reflected 0x8408, start 0xFFFF, inverted).
std::uint16_t JAM_Crc16(std::string_view bytes);

// The decompressor of compressed array data: the number of bytes produced,
// or -1 when the stored length exceeds the buffer.  version 2 (STAPL) uses
// a window of 8191 bytes, else 8192.
long JAM_Decompress(const std::uint8_t* stream, std::size_t streamBytes, std::uint8_t* out, std::size_t outSize,
                    int version);
