// Packed record blocks of trace files.
//
// Two stored record sizes have a packing of their own: 12-byte records (a
// 64-bit time and one 32-bit value) and 20-byte records (a 64-bit time and
// three 32-bit values).  Every block of at most 512 records is packed on its
// own: packer and unpacker start each block with previous time and values 0
// and a table of 64 recent values, so any block can be unpacked without its
// predecessors.  All fields are little-endian; times are handled as their low
// word t and high word h.
//
// 12-byte stream, one op byte per record:
//   op & 3 == 0  table hit, t = previous t + entry delta
//   op & 3 == 1  table hit, low 16 bits of t advanced by a 16-bit n
//   op & 3 == 2  table hit, t and h follow (4 + 4 bytes)
//   op & 3 == 3  new value: bits 4-7 the changed-byte mask of v, bits 2-3 the
//                time (0 unchanged, 4 a 16-bit n, 8 t and h); the changed bytes
//                of v follow, then the time bytes
// 20-byte stream: a hit is one op byte (bits 0-1 the time as above, bits 2-7
// the table entry); a new record is two op bytes (3 + time code + 16 x mask
// of A; mask of B + 16 x mask of C), the changed bytes of A, B and C, then the
// time bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kTraceBlockRecords = 512;
// Output room of a packed block of 512 records.
inline constexpr std::size_t kPackBlock12Bound = kTraceBlockRecords * 13;
inline constexpr std::size_t kPackBlock20Bound = kTraceBlockRecords * 22;

// Packs n stored records (12 or 20 bytes each) into out, which must hold
// n x 13 (n x 22) bytes; returns the packed length.  n is at most 512.
std::size_t ANA_PackBlock12(std::uint8_t* out, const std::uint8_t* records, std::size_t n);
std::size_t ANA_PackBlock20(std::uint8_t* out, const std::uint8_t* records, std::size_t n);

// Unpacks a packed block until its bytes are used up into at most
// out.size() / record size stored records; returns the number of records, or
// -1 when the block is corrupt: an op whose bytes run past the end of the
// block, a time code that does not exist, or more records than out holds.
long ANA_UnpackBlock12(std::span<std::uint8_t> out, std::span<const std::uint8_t> packed);
long ANA_UnpackBlock20(std::span<std::uint8_t> out, std::span<const std::uint8_t> packed);
