/*
 * Simulates a bank of byte-wide flash chips with an Intel-style command set, interleaved byte by
 * byte on the bus. Bus accesses are split into bytes for ReadByte and WriteByte, which run a
 * separate state machine for each chip: a setup command changes mode, and a later write is taken
 * as its data or confirm. An erase merely sets a deadline on the supplied clock; the array changes
 * when a read finds that deadline passed. Attach puts the bank on the bus and the destructor takes
 * it off.
 */
#include "simul/simflash.h"

#include <algorithm>

IntelChipBank::IntelChipBank(std::uint32_t chipSize, int count, std::uint32_t blockSize,
                             std::function<std::uint32_t()> clockMs)
    : chips(static_cast<std::size_t>(count)), blockSize_(blockSize), clock_(std::move(clockMs)) {
  for (Chip& c : chips) {
    c.array.assign(chipSize, 0xFF);
    c.locked.assign(chipSize / blockSize, false);
  }
}

IntelChipBank::~IntelChipBank() {
  if (attached_) SIMUL_DetachDevice(this);
}

void IntelChipBank::Attach(std::uint32_t start) {
  SIMUL_AttachDevice(start, start + static_cast<std::uint32_t>(chips.size() * chips[0].array.size()) - 1, this);
  attached_ = true;
}

int IntelChipBank::Read(std::uint32_t offset, int width, std::uint32_t* value) {
  *value = 0;
  // Neighbouring bus bytes go to neighbouring chips: with 2 chips, offset 5 is chip 1 at address
  // 2, so a 16-bit read takes one byte from each.
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    *value |= static_cast<std::uint32_t>(ReadByte(chips[at % chips.size()], at / static_cast<std::uint32_t>(chips.size())))
              << (8 * i);
  }
  return 1;
}

int IntelChipBank::Write(std::uint32_t offset, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    WriteByte(chips[at % chips.size()], at / static_cast<std::uint32_t>(chips.size()),
              static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return 1;
}

std::uint8_t IntelChipBank::ReadByte(Chip& c, std::uint32_t address) {
  // The erase is carried out here, by the first read at or after busyUntil. Until then reads give
  // 0x00, with the ready bit 0x80 clear. A negative eraseBlock stands for the whole chip.
  if (c.busy && clock_() >= c.busyUntil) {
    c.busy = false;
    if (c.eraseBlock < 0) {
      std::fill(c.array.begin(), c.array.end(), 0xFF);
    } else {
      const auto first = static_cast<std::size_t>(c.eraseBlock) * blockSize_;
      std::fill(c.array.begin() + static_cast<std::ptrdiff_t>(first),
                c.array.begin() + static_cast<std::ptrdiff_t>(first + blockSize_), 0xFF);
    }
    c.status = 0x80;
  }
  if (c.busy) return 0x00;
  if (c.mode == kReadStatus || c.mode == kBufferCount) return c.status;
  if (c.mode == kIdentifier) {
    const std::uint32_t inBlock = (address % c.array.size()) % blockSize_;
    if (inBlock == 0) return 0x89;
    if (inBlock == lockStateOffset) return c.locked[(address % c.array.size()) / blockSize_] ? 1 : 0;
  }
  return c.array[address % c.array.size()];
}

void IntelChipBank::WriteByte(Chip& c, std::uint32_t address, std::uint8_t value) {
  const std::size_t block = (address % c.array.size()) / blockSize_;
  if (!c.busy && c.mode == kBufferCount) {
    // The count arrives as one less than the number of bytes: 0x0F announces 16.
    c.bufferLeft = value + 1;
    c.buffer.clear();
    c.mode = kBufferData;
    return;
  }
  if (!c.busy && c.mode == kBufferData) {
    c.buffer.emplace_back(address, value);
    if (--c.bufferLeft == 0) c.mode = kBufferConfirm;
    return;
  }
  if (!c.busy && c.mode == kBufferConfirm) {
    c.mode = kReadStatus;
    if (value != 0xD0) {
      c.status = 0x80 | 0x30;
      return;
    }
    SIMUL_KeepRecent(c.bufferBlocks);
    c.bufferBlocks.push_back(static_cast<int>(c.buffer.size()));
    ++c.bufferPrograms;
    // Programming can only clear bits. A byte in a locked block is skipped and leaves status 0x90,
    // while the other bytes of the buffer still go in.
    for (const auto& [at, v] : c.buffer) {
      if (c.locked[(at % c.array.size()) / blockSize_]) c.status = 0x80 | 0x10;
      else c.array[at % c.array.size()] &= v;
    }
    return;
  }
  if (!c.busy && c.mode == kProgramSetup) {
    ++c.programs;
    if (c.locked[block]) c.status = 0x80 | 0x10;
    else c.array[address % c.array.size()] &= value;
    c.mode = kReadStatus;
    return;
  }
  // Program data, buffer counts and buffer confirms returned above, so they do not enter this
  // history. While busy, a write is recorded and otherwise ignored.
  SIMUL_KeepRecent(c.commands);
  c.commands.push_back(value);
  if (c.busy) return;
  if (c.mode == kEraseSetup) {
    c.mode = kReadStatus;
    if (value != 0xD0) {
      c.status = 0x80 | 0x30;
      return;
    }
    ++c.erases;
    // The block is that of the confirm write's address, not of the setup's. A locked block leaves
    // status 0xA0 and starts no erase.
    if (c.locked[block]) {
      c.status = 0x80 | 0x20;
      return;
    }
    c.busy = true;
    c.busyUntil = clock_() + eraseMs;
    c.eraseBlock = static_cast<std::int64_t>(block);
    return;
  }
  if (c.mode == kChipEraseSetup) {
    c.mode = kReadStatus;
    if (value != 0xD0) return;
    ++c.chipErases;
    c.busy = true;
    c.busyUntil = clock_() + eraseMs;
    c.eraseBlock = -1;
    return;
  }
  if (c.mode == kLockSetup) {
    if (value == 0x01) c.locked[block] = true;
    if (value == 0xD0) c.locked[block] = false;
    c.mode = kReadStatus;
    return;
  }
  switch (value) {
    case 0xFF: c.mode = kReadArray; break;
    case 0x50: c.status = 0x80; break;
    case 0x70: c.mode = kReadStatus; break;
    case 0x40: case 0x10: c.mode = kProgramSetup; break;
    case 0x20: c.mode = kEraseSetup; break;
    case 0x60: case 0x64: c.mode = kLockSetup; break;
    case 0x90: c.mode = kIdentifier; break;
    // Reads in kBufferCount return the status, so setting it to ready lets a driver that polls for
    // the buffer go on at once.
    case 0xE8: case 0xE9: c.mode = kBufferCount; c.status = 0x80; break;
    case 0x30: c.mode = kChipEraseSetup; break;
    case 0xD0: break;  // a second erase confirm
    default: break;
  }
}
