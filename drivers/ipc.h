// The checksum of the messages on the channel to the external document
// viewer.
#pragma once

#include <cstdint>

// The CRC-32 of IEEE 802.3 over the first length bytes of the message; the
// length is taken as 16 bits (messages of at most 65535 bytes).
std::uint32_t IPC_Crc32(const std::uint8_t* message, std::uint32_t length);
