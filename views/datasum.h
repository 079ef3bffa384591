// Data.SUM (checksums and CRCs over a range of target memory, the result
// kept for D.SUM()) and Data.CHAINFind (follows a linked list in target
// memory).  Both read through the memory access layer and report one line on
// the message line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/host/address.h"

struct CrcTables;

int DATA_SumCommand(std::uintptr_t value);
int DATA_ChainFindCommand(std::uintptr_t value);
// D.SUM() and DATA.SUM(): the result of the last Data.SUM that ran to its end.
void DATA_FnSum(void* result, const void* const* arguments);

// ---- The checksum algorithms -------------------------------------------------------------
// The codes of the Data.SUM options.
enum class SumAlgorithm : int {
  Byte = 0,
  XorWord9 = 1,
  RotWord9 = 2,
  Even = 3,
  Odd = 4,
  Word = 5,
  Long = 6,
  Crc16 = 7,
  RotByte = 8,
  RotWord = 9,
  RotLong = 10,
  Crc32 = 11,
  Crc = 12,
};

// The parameters of a CRC: width in bits (above 31 counts as 32), the
// polynomial, input and output reflection, the initial value and the value
// XORed at the end.
struct CrcParameters {
  std::uint32_t width = 32;
  std::uint32_t polynomial = 0x04C11DB7;
  std::uint32_t reflectIn = 1;
  std::uint32_t reflectOut = 1;
  std::uint32_t initial = 0xFFFFFFFF;
  std::uint32_t finalXor = 0xFFFFFFFF;
};
inline constexpr CrcParameters kCrc16Xmodem{16, 0x1021, 0, 0, 0, 0};
inline constexpr CrcParameters kCrc32Hdlc{};

// A checksum that takes the bytes of a range in blocks of any size.  Words are read
// in the target's byte order (RotWord9: always big-endian); a trailing part
// of a word counts with zero bytes after it.
class DataChecksum {
 public:
  // The CRC parameters are used by Crc alone; Crc16 and Crc32 take their own.
  DataChecksum(SumAlgorithm algorithm, const CrcParameters& crc, bool littleEndian);
  void Add(const std::uint8_t* data, std::size_t count);
  std::uint32_t Result() const;

 private:
  void AddElements(const std::uint8_t* data, std::size_t count);
  SumAlgorithm algorithm_;
  bool little_;
  std::uint32_t accumulator_ = 0;
  std::uint64_t offset_ = 0;  // bytes taken so far (the parity of Even and Odd)
  std::array<std::uint8_t, 4> partial_{};
  std::size_t partialCount_ = 0;
  // CRC state: the register (reflected: in the low bits; otherwise at the
  // top of the 32-bit word), the width mask and the finishing values.
  std::uint32_t width_ = 32;
  bool reflectIn_ = true;
  bool reflectOut_ = true;
  std::uint32_t finalXor_ = 0;
  const CrcTables* tables_ = nullptr;
};

// The walk of a range: chunks of at most 4096 bytes from the start over
// length bytes (2^32 for the whole address space); between chunks the user
// break is polled.  False when the chunk function or a break stopped it.
bool DATA_SumWalk(const AddressValue& start, std::uint64_t length,
                  const std::function<bool(const AddressValue& at, std::uint32_t count)>& chunk);
