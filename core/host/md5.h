// MD5 digest (RFC 1321), used to check data such as firmware images against
// a stored 16-byte digest.
#pragma once

#include <cstdint>

// The standard 16-byte digest: state words A, B, C, D, each low byte first.
void MD5_Digest(std::uint8_t* digest, const void* data, std::uint32_t length);
// 1 when the digest of the data equals the 16 bytes at expected.
int MD5_Matches(const std::uint8_t* expected, const void* data, std::uint32_t length);
// One 64-byte block compressed into the four state words.
void MD5_Transform(std::uint32_t* state, const std::uint8_t* block);
