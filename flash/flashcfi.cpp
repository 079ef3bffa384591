// The Common Flash Interface query as the sector protection of the
// AMD-type chips uses it: query mode, the query table and the primary
// vendor table read over the byte lanes of the bus, the identifiers and the
// protection state in autoselect mode, and the two protection command
// sequences.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/message.h"
#include "core/host/diag.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "flash/flashchip.h"
#include "flash/flashfamily.h"

namespace {

constexpr std::uint32_t kDoubled = 0x8;
constexpr std::uint32_t kSecondPlusOne = 0x800;
constexpr std::uint32_t kShortUnlock = 0x1000;
constexpr std::uint32_t kBothLowBytes = 0x2000;
constexpr std::uint32_t kSwapped = 0x800000;
constexpr std::uint32_t kAddressXor = 0x1000000;

void Check(EmuMessage* m) {
  if (m) EMU_CheckMessageResult(m);
}

// Where and how the device answers: bus width b, address multiplier m, the
// lanes that must hold the expected character (mask of a 32-bit bus word,
// repeated for wider buses) and whether the value sits in the most
// significant byte.
struct QueryGeometry {
  AddressValue base{};
  std::uint32_t b = 1;
  std::uint32_t m = 1;
  std::uint32_t pattern = 0xFFF1;
  bool swap = false;
  bool addressXor = false;

  static std::uint64_t Repeat(std::uint32_t m32, std::uint32_t b) {
    const std::uint64_t mask = (static_cast<std::uint64_t>(m32) << 32) | m32;
    return b >= 8 ? mask : mask & ((std::uint64_t{1} << (8 * b)) - 1);
  }
  // The lanes compared.
  std::uint64_t Mask() const {
    switch (pattern) {
      case 0xFF10: return Repeat(0x00FF00FF, b);
      case 0xFF01: return Repeat(0xFF00FF00, b);
      case 0x1000: return Repeat(0x000000FF, b);
      case 0x1100: return Repeat(0x0000FFFF, b);
      case 0x0001: return Repeat(0xFF000000, b);
      case 0x0011: return Repeat(0xFFFF0000, b);
      default: return Repeat(0xFFFFFFFF, b);
    }
  }
  // The byte of each device that carries a value.
  std::uint64_t ValueBytes() const {
    if (pattern == 0x1100) return Repeat(0x000000FF, b);
    if (pattern == 0x0011) return Repeat(0xFF000000, b);
    return Mask();
  }
  AddressValue At(std::uint32_t byteOffset) const {
    std::uint32_t offset = byteOffset;
    if (addressXor) offset ^= 2u;
    return AddressValue{base.offset + offset, base.access};
  }
  // The bus word at the address, in target byte order.
  std::uint64_t Word(const AddressValue& at) const {
    std::uint8_t bytes[8] = {};
    Check(EMU_ReadMemoryAt(&at, b, static_cast<int>(b), bytes));
    std::uint64_t v = 0;
    const bool little = EMU_IsLittleEndian() != 0;
    for (std::uint32_t i = 0; i < b; ++i) v |= static_cast<std::uint64_t>(bytes[little ? i : b - 1 - i]) << (8 * i);
    return v;
  }
  std::uint8_t ByteOf(std::uint64_t word) const {
    return static_cast<std::uint8_t>(swap ? word >> (8 * b - 8) : word);
  }
  // The byte at a query (or autoselect) offset of the device.
  std::uint8_t Byte(std::uint32_t offset) const { return ByteOf(Word(At(offset * b * m))); }
  std::uint32_t Value16(std::uint32_t offset) const { return Byte(offset) | (Byte(offset + 1) << 8); }
  // Every bus word of the offset holds the character in the pattern's lanes.
  bool Holds(std::uint32_t offset, std::uint8_t c) const {
    const std::uint64_t mask = Mask();
    const std::uint64_t want = (c * 0x0101010101010101ull) & mask;
    for (std::uint32_t i = 0; i < m; ++i)
      if ((Word(At(offset * b * m + i * b)) & mask) != want) return false;
    return true;
  }
  void WriteByte(const AddressValue& at, std::uint8_t value) const {
    std::uint8_t bytes[8];
    std::memset(bytes, value, sizeof bytes);
    Check(EMU_WriteMemoryAt(&at, b, static_cast<int>(b), bytes));
  }
};

// Puts the device into query mode with the command form (0: 0x98 at 0x55,
// 1: at 0x555, 2: after the unlock cycles at 0x5555) and checks "QRY";
// without an answer the device goes back to read mode.
bool CfiQuery(QueryGeometry g, int form) {
  g.base.offset += FLASH_CfiModeOffset();
  const std::uint32_t step = g.b * g.m;
  if (form == 2) {
    g.WriteByte(g.At(step * 0x5555), 0xAA);
    g.WriteByte(g.At(step * 0x2AAA), 0x55);
  }
  g.WriteByte(g.At(step * (form == 0 ? 0x55 : form == 1 ? 0x555 : 0x5555)), 0x98);
  if (g.Holds(0x10, 'Q') && g.Holds(0x11, 'R') && g.Holds(0x12, 'Y')) return true;
  FLASH_ReadArrayReset(g.base, g.b);
  return false;
}

// The lanes of the row's chips on the bus: false when no pattern fits.
bool ChoosePattern(QueryGeometry& g, std::uint32_t flags) {
  const std::uint32_t chip = std::max<std::uint32_t>(flags & 7, 1);
  const std::uint32_t lane = std::min(chip, g.b);
  if (lane == 1) {
    g.pattern = 0xFFF1;
  } else if (lane == 2) {
    g.pattern = g.swap ? 0xFF01 : 0xFF10;
  } else if (g.b == 4 && (flags & kBothLowBytes)) {
    g.pattern = g.swap ? 0x0011 : 0x1100;
  } else if (g.b == 4 && lane >= 3) {
    g.pattern = g.swap ? 0x0001 : 0x1000;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void FLASH_CfiLock(FlashSector& sector, const AddressValue& start, std::uint32_t, std::uint32_t busWidth,
                   std::uint32_t extra, std::uint32_t flags, int lock) {
  QueryGeometry g;
  g.b = std::clamp<std::uint32_t>(busWidth ? busWidth : sector.busWidth, 1, 8);
  g.m = (flags & kDoubled) ? 2 : 1;
  g.swap = (flags & kSwapped) || sector.byteSwap;
  g.addressXor = (flags & kAddressXor) != 0;
  if (!ChoosePattern(g, flags)) {
    if (FLASH_DiagSwitch(0x1332)) DIAG_Printf("UnlockEmbedded not supported for configuration 0x%x", flags);
    return;
  }
  std::uint32_t base = sector.start;
  FLASH_UnitStart(sector.unit, &base);
  g.base = AddressValue{base, sector.startAccess};
  EMU_ResolveDataAccess(&g.base);
  const bool diag = FLASH_DiagSwitch(0x1331);
  const bool shortUnlock = (flags & kShortUnlock) != 0;
  const std::uint32_t k = g.m;
  const AddressValue a1{base + k * g.b * (shortUnlock ? 0x555 : 0x5555), g.base.access};
  const std::uint32_t plusOne = (flags & kDoubled) && (flags & kSecondPlusOne) ? g.b : 0;
  const AddressValue a2{base + k * g.b * (shortUnlock ? 0x2AA : 0x2AAA) + plusOne, g.base.access};
  const AddressValue at{start.offset + extra + FLASH_Offset(), g.base.access};

  // The identifiers and the sector's protection state in autoselect mode.
  FLASH_AmdAutoselectEntry(g.base, g.b, g.m, shortUnlock, g.addressXor ? 2 : 0);
  const std::uint8_t manufacturer = g.Byte(0);
  const std::uint8_t device = g.Byte(1);
  if (FLASH_DiagSwitch(0x1332)) {
    DIAG_Printf("Manufacturer ID: %x%x", manufacturer >> 4, manufacturer & 15);
    DIAG_Printf("Device ID:       %x%x", device >> 4, device & 15);
  }
  if (manufacturer == 0x00 || manufacturer == 0xFF) {
    FLASH_ReadArrayReset(g.base, g.b);
    if (diag) DIAG_Printf("Cannot read flash ID, probably no write access, please check data bus configuration.");
    return;
  }
  // Bit 0 of every device's value tells whether the sector is protected.
  const std::uint64_t protection = g.Word(AddressValue{at.offset + 2 * g.b * g.m, at.access});
  const std::uint64_t bitZero = g.ValueBytes() & 0x0101010101010101ull;
  const std::uint64_t wanted = lock ? bitZero : 0;
  FLASH_ReadArrayReset(g.base, g.b);
  if ((protection & bitZero) == wanted) return;

  if (!CfiQuery(g, shortUnlock ? 1 : 0)) {
    if (diag) DIAG_Printf("Common flash interface (CFI) is probably not supported by this device");
    return;
  }
  const std::uint32_t commandSet = g.Value16(0x13);
  const std::uint32_t table = g.Value16(0x15);
  int method = 0;
  bool pri = false;
  std::uint8_t major = 0, minor = 0, scheme = 0;
  if (commandSet == 2) {
    if (FLASH_DiagSwitch(0x1332)) DIAG_Printf("Primary table address at offset: 0x%x", table);
    pri = table != 0 && g.Byte(table) == 'P' && g.Byte(table + 1) == 'R' && g.Byte(table + 2) == 'I';
    if (pri) {
      major = g.Byte(table + 3);
      minor = g.Byte(table + 4);
      scheme = g.Byte(table + 9);
      if (FLASH_DiagSwitch(0x1332)) DIAG_Printf("Primary table version number: %d.%d", major - '0', minor - '0');
      if (manufacturer == 0xEC) method = 1;
      else if (major == '1' && scheme == 5) method = 1;
      else if (major == '1' && scheme == 8) method = 2;
    }
  }
  FLASH_ReadArrayReset(g.base, g.b);
  if (commandSet != 2) {
    if (diag) DIAG_Printf("UnlockEmbedded not supported for command set 0x%x", commandSet);
    return;
  }
  if (!pri) {
    if (diag) DIAG_Printf("Warning: Error reading primary vendor specific extended query table.");
    return;
  }
  if (method == 0) {
    if (diag)
      DIAG_Printf("PRI %d.%d Sector Protection scheme %d not supported", major - '0', minor - '0', scheme);
    return;
  }
  if (diag) {
    char range[40];
    std::snprintf(range, sizeof range, "0x%08X--0x%08X", sector.start, sector.end);
    DIAG_Printf(lock ? "Locking Sector %s (mode %d)" : "Unlocking Sector %s (mode %d)", range, method);
  }
  if (method == 1) {
    g.WriteByte(at, 0x60);
    g.WriteByte(at, 0x60);
    g.WriteByte(AddressValue{at.offset + 2 * k * g.b * (lock ? 1 : 33), at.access}, 0x60);
  } else {
    g.WriteByte(a1, 0xAA);
    g.WriteByte(a2, 0x55);
    g.WriteByte(a1, 0xE0);
    g.WriteByte(at, 0xA0);
    g.WriteByte(at, lock ? 0x00 : 0x01);
    g.WriteByte(at, 0x90);
    g.WriteByte(at, 0x00);
  }
  FLASH_ReadArrayReset(g.base, g.b);
}
