/*
 * Simulates a bank of interleaved byte-wide flash chips as a simulator memory device. Bus reads
 * and writes are split into bytes, and each byte goes to one chip, which keeps its own array,
 * command state and busy flag. Writes drive the command state machine, while reads return array
 * data or, during an erase, a status byte. An erase is only scheduled by the write; the first read
 * of that chip at or after the deadline fills the array.
 */
#include "tests/flash/amd_chip.h"

#include <algorithm>

namespace {
enum State { kRead, kU1, kU2, kEraseSetup, kE1, kE2, kProgram, kBypass90, kBufCount, kBufData, kBufConfirm };
}  // namespace

AmdChipBank::AmdChipBank(std::uint32_t chipSize, int count, std::uint32_t sectorSize,
                         std::function<std::uint32_t()> clockMs)
    : chips(static_cast<std::size_t>(count)), sectorSize_(sectorSize), clock_(std::move(clockMs)) {
  for (Chip& c : chips) c.array.assign(chipSize, 0xFF);
}

AmdChipBank::~AmdChipBank() {
  if (attached_) SIMUL_DetachDevice(this);
}

void AmdChipBank::Attach(std::uint32_t start) {
  // The end address is inclusive: two chips of 0x10000 bytes attached at 0 cover 0 to 0x1FFFF.
  SIMUL_AttachDevice(start, start + static_cast<std::uint32_t>(chips.size() * chips[0].array.size()) - 1, this);
  attached_ = true;
}

int AmdChipBank::Read(std::uint32_t offset, int width, std::uint32_t* value) {
  *value = 0;
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    // Neighbouring bytes lie in different chips: with two chips, offset 5 is address 2 of chip 1.
    // The lowest offset supplies the lowest byte of the value.
    Chip& c = chips[at % chips.size()];
    *value |= static_cast<std::uint32_t>(ReadByte(c, at / static_cast<std::uint32_t>(chips.size()))) << (8 * i);
  }
  return 1;
}

int AmdChipBank::Write(std::uint32_t offset, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    Chip& c = chips[at % chips.size()];
    WriteByte(c, at / static_cast<std::uint32_t>(chips.size()), static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return 1;
}

std::uint8_t AmdChipBank::ReadByte(Chip& c, std::uint32_t address) {
  if (c.busy) {
    // Bit 7 reads as the complement of the final data: an erase ends in 0xFF, so it stays 0 until
    // done.
    if (neverFinish || clock_() < c.busyUntil) return static_cast<std::uint8_t>(~c.busyData & 0x80);
    c.busy = false;
    // -2 stands for the whole chip, -1 for no erase pending.
    if (c.eraseSector == -2) {
      std::fill(c.array.begin(), c.array.end(), 0xFF);
    } else if (c.eraseSector >= 0) {
      const auto first = static_cast<std::size_t>(c.eraseSector) * sectorSize_;
      std::fill(c.array.begin() + static_cast<std::ptrdiff_t>(first),
                c.array.begin() + static_cast<std::ptrdiff_t>(first + sectorSize_), 0xFF);
    }
    c.eraseSector = -1;
  }
  return c.array[address % c.array.size()];
}

void AmdChipBank::WriteByte(Chip& c, std::uint32_t address, std::uint8_t value) {
  // Only ReadByte clears busy, so commands are dropped until a read has seen the erase finish.
  if (c.busy) return;
  const std::uint32_t a = address & 0xFFFF;
  // While a program command waits for its data, 0xF0 is that data and not a reset.
  if (value == 0xF0 && c.state != kProgram) {
    c.state = kRead;
    return;
  }
  switch (c.state) {
    case kRead:
      if (c.bypass && value == 0xA0) c.state = kProgram;
      else if (c.bypass && value == 0x90) c.state = kBypass90;
      else if (!c.bypass && a == unlock1 && value == 0xAA) c.state = kU1;
      break;
    case kU1: c.state = (a == unlock2 && value == 0x55) ? kU2 : kRead; break;
    case kU2:
      c.state = kRead;
      if (value == 0x25) {  // write to buffer, at the sector
        c.state = kBufCount;
        break;
      }
      if (a != unlock1) break;
      if (value == 0x80) c.state = kEraseSetup;
      if (value == 0xA0) c.state = kProgram;
      if (value == 0x20) c.bypass = true;
      break;
    case kEraseSetup: c.state = (a == unlock1 && value == 0xAA) ? kE1 : kRead; break;
    case kE1: c.state = (a == unlock2 && value == 0x55) ? kE2 : kRead; break;
    case kE2:
      c.state = kRead;
      if (value == 0x10 && a == unlock1) {
        ++c.chipErases;
        c.eraseSector = -2;
      } else if (value == 0x30) {
        ++c.sectorErases;
        c.eraseSector = static_cast<std::int64_t>((address % c.array.size()) / sectorSize_);
      } else {
        break;
      }
      c.busy = true;
      c.busyData = 0xFF;
      c.busyUntil = clock_() + eraseMs;
      break;
    case kProgram:
      // Programming can only clear bits: 0x3C written over 0xF0 leaves 0x30. Only an erase sets
      // them again.
      c.array[address % c.array.size()] &= value;
      ++c.programs;
      c.state = kRead;
      break;
    case kBufCount:
      // The count is sent as one less than the number of bytes: 0x0F announces 16.
      c.bufferLeft = value + 1;
      c.buffer.clear();
      c.state = kBufData;
      break;
    case kBufData:
      c.buffer.emplace_back(address, value);
      if (--c.bufferLeft == 0) c.state = kBufConfirm;
      break;
    case kBufConfirm:
      c.state = kRead;
      // Without the confirm byte the buffered data never reaches the array.
      if (value != 0x29) break;
      ++c.bufferPrograms;
      c.bufferBlocks.push_back(static_cast<int>(c.buffer.size()));
      for (const auto& [at, v] : c.buffer) c.array[at % c.array.size()] &= v;
      break;
    case kBypass90:
      if (value == 0x00) c.bypass = false;
      c.state = kRead;
      break;
    default: c.state = kRead;
  }
}
