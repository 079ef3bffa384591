// Target addresses, access words and access classes.
//
// An address is an offset and an access word.  The access word names the
// memory class ("P:", "D:", "SD:" ...) and, on targets with address spaces,
// the space id:
//   bit 31     E: emulation access (the "E:" prefix)
//   bit 30     A: absolute (the "A:" prefix)
//   bit 29     data class bit, bit 28 program class bit (ignored when
//              addresses are compared)
//   bits 16-27 further class bits; with bits 24-29 clear, bits 16-23 hold a
//              special-space number instead
//   bits 0-15  space id, bank number or selector, by address type
// Which classes and limits apply is fixed per target by its address type
// and the AddressTypeDescriptor that the current system device supplies.
#pragma once

#include <cstdint>

using AccessWord = std::uint32_t;

inline constexpr AccessWord kAccessE = 0x80000000u;
inline constexpr AccessWord kAccessA = 0x40000000u;
inline constexpr AccessWord kAccessData = 0x20000000u;
inline constexpr AccessWord kAccessProgram = 0x10000000u;
// Two addresses are compatible when their words agree under this mask.
inline constexpr AccessWord kAccessCompareMask = 0xCFFFFFFFu;
inline constexpr AccessWord kAccessSpaceMask = 0x0000FFFFu;

// A target address: a 32-bit offset and its access word.
struct AddressValue {
  std::uint32_t offset = 0;
  AccessWord access = 0;
};

// The 64-bit form (address types 143 and 154).
struct AddressValue64 {
  std::uint64_t offset = 0;
  AccessWord access = 0;
};

// One row of an access-class table; a row whose word is 0 ends the table.
struct AccessClassEntry {
  char name[20];
  AccessWord word;
};

// The address description of the current target.
struct AddressTypeDescriptor {
  std::uint32_t addressType = 0;
  const AccessClassEntry* classTable = nullptr;
  std::uint32_t largestAddress = 0;   // complements of ranges end here
  std::uint32_t spaceIds = 0;         // non-zero: space ids are kept and compared
  std::uint32_t bankNumbers = 0;      // non-zero: bank numbers may precede a segment
  std::uint32_t largest64Low = 0;     // the highest offset of the 64-bit types
  std::uint32_t largest64High = 0;
};

// Address types with bit 7 set (143, 154) keep 64-bit offsets.
inline constexpr bool ADR_IsWideType(std::uint32_t addressType) { return (addressType & 0x80) != 0; }
