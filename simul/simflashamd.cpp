/*
 * Splits each bus access into bytes, picks the chip and chip address for each from its bus offset,
 * and runs that chip's command state machine. A write moves Chip::state through a command sequence
 * and may change the array, the read mode, the protection bits or the bypass flag. A read gives
 * array, identifier or query bytes according to Chip::mode. An erase only records its target and
 * end time when commanded; the array is filled by the first read after that time, so reads drive
 * erases to completion. The chips keep separate states and share the bank's settings and clock.
 */
#include "simul/simflash.h"

#include <algorithm>

namespace {
// Values of Chip::state, which is a plain int that starts at 0, so kRead has to stay first.
enum State {
  kRead, kU1, kU2, kEraseSetup, kE1, kE2, kProgram, kBypass90, kBufCount, kBufData, kBufConfirm,
  kProtect1, kProtect2, kPpb, kPpbProgram, kPpbDone, kPpbExit
};
}  // namespace

// Every byte starts as 0xFF, the erased value. sectorSize must be nonzero and divide chipSize,
// since the protection list gets exactly chipSize / sectorSize entries and SectorOf indexes it
// unchecked.
AmdChipBank::AmdChipBank(std::uint32_t chipSize, int count, std::uint32_t sectorSize,
                         std::function<std::uint32_t()> clockMs)
    : chips(static_cast<std::size_t>(count)), sectorSize_(sectorSize), clock_(std::move(clockMs)) {
  for (Chip& c : chips) {
    c.array.assign(chipSize, 0xFF);
    c.protectedSectors.assign(chipSize / sectorSize, false);
  }
}

AmdChipBank::~AmdChipBank() {
  if (attached_) SIMUL_DetachDevice(this);
}

// The end address is inclusive: two chips of 0x800000 bytes at 0x10000000 cover up to 0x10FFFFFF.
// The bus is given this object's address, so the bank must not move afterwards; attached_ makes
// the destructor withdraw it.
void AmdChipBank::Attach(std::uint32_t start) {
  SIMUL_AttachDevice(start, start + static_cast<std::uint32_t>(chips.size() * chips[0].array.size()) - 1, this);
  attached_ = true;
}

int AmdChipBank::Read(std::uint32_t offset, int width, std::uint32_t* value) {
  *value = 0;
  for (int i = 0; i < width; ++i) {
    const std::uint32_t at = offset + static_cast<std::uint32_t>(i);
    // With two chips, bus offset 5 is address 2 of chip 1.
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

// Finishes a due erase before answering, then falls through to the normal read, so the read that
// ends the erase already returns the new content.
std::uint8_t AmdChipBank::ReadByte(Chip& c, std::uint32_t address) {
  if (c.busy) {
    // busyData is 0xFF for an erase, so a polling read gives 0x00 with DQ7 low until the time is
    // up.
    if (neverFinish || clock_() < c.busyUntil) return static_cast<std::uint8_t>(~c.busyData & 0x80);
    c.busy = false;
    if (c.eraseSector == -2) {
      std::fill(c.array.begin(), c.array.end(), 0xFF);
    } else if (c.eraseSector >= 0) {
      const auto first = static_cast<std::size_t>(c.eraseSector) * sectorSize_;
      std::fill(c.array.begin() + static_cast<std::ptrdiff_t>(first),
                c.array.begin() + static_cast<std::ptrdiff_t>(first + sectorSize_), 0xFF);
    }
    c.eraseSector = -1;
  }
  // Identifiers and query bytes ignore the byte address bit.
  const std::uint32_t offset = (address / Step()) & 0xFF;
  if (c.mode == 1) {
    if (offset == 0) return manufacturer;
    if (offset == 1) return device;
    // The protection state is that of the sector being read, so the full address matters here and
    // not just its low offset.
    if (offset == 2) return c.protectedSectors[SectorOf(c, address)] ? 1 : 0;
    return 0;
  }
  if (c.mode == 2) return QueryByte(offset);
  return c.array[address % c.array.size()];
}

// Derives the geometry from the bank's real sizes. For 0x800000 bytes in sectors of 0x10000, the
// exponent is 23, the block count less one is 127, and the block size is 256 units of 256 bytes,
// returned as 0x00 then 0x01.
std::uint8_t AmdChipBank::QueryByte(std::uint32_t offset) const {
  const std::uint32_t size = static_cast<std::uint32_t>(chips[0].array.size());
  int sizeExponent = 0;
  while ((1u << sizeExponent) < size) ++sizeExponent;
  const std::uint32_t blocks = size / sectorSize_ - 1;
  const std::uint32_t blockSize = sectorSize_ / 256;
  constexpr std::uint32_t kPri = 0x40;
  switch (offset) {
    case 0x10: return 'Q';
    case 0x11: return 'R';
    case 0x12: return 'Y';
    case 0x13: return 2;  // AMD/Fujitsu standard command set
    case 0x15: return kPri;
    case 0x27: return static_cast<std::uint8_t>(sizeExponent);
    case 0x2C: return 1;  // one erase block region
    case 0x2D: return static_cast<std::uint8_t>(blocks);
    case 0x2E: return static_cast<std::uint8_t>(blocks >> 8);
    case 0x2F: return static_cast<std::uint8_t>(blockSize);
    case 0x30: return static_cast<std::uint8_t>(blockSize >> 8);
    case kPri: return 'P';
    case kPri + 1: return 'R';
    case kPri + 2: return 'I';
    case kPri + 3: return '1';
    case kPri + 4: return '3';
    case kPri + 9: return protectionScheme;
    default: return 0;
  }
}

void AmdChipBank::WriteByte(Chip& c, std::uint32_t address, std::uint8_t value) {
  // Commands during an erase are dropped; ReadByte is what clears busy.
  if (c.busy) return;
  // Only the low 16 bits take part in matching command addresses, so 0x35555 serves as 0x5555.
  // Sector and data addresses use the full value.
  const std::uint32_t a = address & 0xFFFF;
  // In kProgram the value is data to program, so 0xF0 must not act as a reset there. The reset
  // leaves bypass set.
  if (value == 0xF0 && c.state != kProgram) {
    c.state = kRead;
    c.mode = 0;
    return;
  }
  switch (c.state) {
    case kRead:
      // In bypass the program command needs no unlock cycles, and the unlock and 0x60 sequences
      // are not recognised.
      if (c.bypass && value == 0xA0) c.state = kProgram;
      else if (c.bypass && value == 0x90) c.state = kBypass90;
      else if (!c.bypass && Is(a, unlock1) && value == 0xAA) c.state = kU1;
      else if (answersQuery && value == 0x98 && ((a / Step()) & 0xFF) == 0x55) c.mode = 2;
      else if (!c.bypass && value == 0x60) {
        c.protectAt = address;
        c.state = kProtect1;
      }
      break;
    // The second 0x60 must hit the same address as the first. The third then selects the action by
    // its distance from it: 2 steps up protects the sector, 0x42 steps up unprotects it.
    case kProtect1: c.state = (value == 0x60 && address == c.protectAt) ? kProtect2 : kRead; break;
    case kProtect2:
      c.state = kRead;
      if (value != 0x60) break;
      if (address == c.protectAt + 2 * Step()) {
        c.protectedSectors[SectorOf(c, address)] = true;
        ++c.protectionCommands;
      } else if (address == c.protectAt + 0x42 * Step()) {
        c.protectedSectors[SectorOf(c, address)] = false;
        ++c.protectionCommands;
      }
      break;
    case kPpb: c.state = value == 0xA0 ? kPpbProgram : kRead; break;
    case kPpbProgram:
      c.state = kPpbDone;
      if (value == 0x00 || value == 0x01) {
        // Data 0x00 protects the addressed sector and 0x01 frees it; other data changes nothing,
        // yet the sequence still goes on to its exit cycles.
        c.protectedSectors[SectorOf(c, address)] = value == 0x00;
        ++c.protectionCommands;
      }
      break;
    case kPpbDone: c.state = value == 0x90 ? kPpbExit : kRead; break;
    case kPpbExit: c.state = kRead; break;
    case kU1: c.state = (Is(a, unlock2) && value == 0x55) ? kU2 : kRead; break;
    case kU2:
      // Default for unknown commands; the cases below override it. Bypass and autoselect keep
      // kRead, because they are flags beside the state and last beyond this sequence.
      c.state = kRead;
      if (value == 0x25) {  // write to buffer, at the sector
        c.state = kBufCount;
        break;
      }
      if (!Is(a, unlock1)) break;
      if (value == 0x80) c.state = kEraseSetup;
      if (value == 0xA0) c.state = kProgram;
      if (value == 0x20) c.bypass = true;
      if (value == 0x90) c.mode = 1;
      if (value == 0xE0) c.state = kPpb;
      break;
    case kEraseSetup: c.state = (Is(a, unlock1) && value == 0xAA) ? kE1 : kRead; break;
    case kE1: c.state = (Is(a, unlock2) && value == 0x55) ? kE2 : kRead; break;
    case kE2:
      c.state = kRead;
      if (value == 0x10 && Is(a, unlock1)) {
        ++c.chipErases;
        c.eraseSector = -2;
      } else if (value == 0x30 && !c.protectedSectors[SectorOf(c, address)]) {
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
      // Programming can only clear bits: 0x5A programmed over 0x0F leaves 0x0A. It takes effect at
      // once, with no busy period, and the count rises even if the sector is protected.
      if (!c.protectedSectors[SectorOf(c, address)]) c.array[address % c.array.size()] &= value;
      ++c.programs;
      c.state = kRead;
      break;
    case kBufCount:
      // The count byte is one less than the number of data bytes: 0x1F announces 32.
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
      // Without the confirm byte the collected data is discarded and the array stays as it was.
      if (value != 0x29) break;
      ++c.bufferPrograms;
      // Trim before appending, so the list never exceeds its limit; bufferPrograms still counts
      // every confirmed block.
      SIMUL_KeepRecent(c.bufferBlocks);
      c.bufferBlocks.push_back(static_cast<int>(c.buffer.size()));
      for (const auto& [at, v] : c.buffer)
        if (!c.protectedSectors[SectorOf(c, at)]) c.array[at % c.array.size()] &= v;
      break;
    case kBypass90:
      if (value == 0x00) c.bypass = false;
      c.state = kRead;
      break;
    default: c.state = kRead;
  }
}
