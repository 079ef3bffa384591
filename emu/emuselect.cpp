// The address-selector compiler of the analyzer preprocessor: up to eight
// address selectors (ranges with a direction, a cycle class and a kind)
// become three address-classification tables and one table of selector bits
// per combination of range results, direction and cycle class.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/host/file.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/diag.h"
#include "emu/emubpnios.h"

namespace {

// With the diagnostic option bit 3 the four tables also go, in order, to
// the file "ZHTA3" in the current directory.
void WriteDiagnosticTables(const SelectorTables& t) {
  constexpr const char* kName = "ZHTA3";
  // The checks below do not test f again, so this path relies on WIN_Error leaving the command
  // when the open fails.
  BufferedFile* f = FILE_Open(kName, kFileWrite | kFileCreate | kFileStartEmpty | kFileErrorMask);
  if (!f) {
    FILE_ReportError(FILE_LastErrorCode() ? FILE_LastErrorCode() : kFileErrAccess, kFileErrorMask, kName);
    WIN_Error(FILE_LastErrorKey());
  }
  const std::pair<const std::uint8_t*, std::size_t> parts[] = {
      {t.high.data(), t.high.size()}, {t.middle.data(), t.middle.size()},
      {t.low.data(), t.low.size()}, {t.selectors.data(), t.selectors.size()}};
  bool ok = true;
  // Once a write comes up short, the && skips the remaining parts; the file is still closed before
  // the error is reported.
  for (const auto& [data, size] : parts)
    ok = ok && FILE_Write(f, data, static_cast<long>(size)) == static_cast<long>(size);
  FILE_Close(f);
  if (!ok) {
    FILE_ReportError(kFileErrPhysical, kFileErrorMask, kName);
    WIN_Error(FILE_LastErrorKey());
  }
}

struct RangeSlot {
  bool used = false;
  bool lower = false;
  bool upper = false;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // A bound that is not in use is left out of the comparison, so selectors with the same bound
  // share one slot.
  bool operator==(const RangeSlot& o) const {
    return used == o.used && lower == o.lower && upper == o.upper && (!lower || start == o.start) &&
           (!upper || end == o.end);
  }
};

struct SelectorState {
  SelectorTables tables;
  std::array<std::uint32_t, 8> kinds{};  // bit index per kind-table entry (0: unused)
  bool active = false;
};
SelectorState g_sel;
// Held outside g_sel because SelectorReset replaces that whole object.
SelectorTablesSender g_sender = nullptr;  // registered once, kept by resets
void SelectorReset() { g_sel = SelectorState{}; }
KvnResetRegistration g_selReset(SelectorReset);

// A kind has to be exactly one of these bits. Zero and combined values such as 96 are refused,
// which lets 0 mark a free kind entry in the compiler below.
bool KindAllowed(std::uint32_t kind, char letter) {
  switch (kind) {
    case 32: case 64: case 128: case 256: case 512: return true;
    case 1024: case 2048: case 4096: return letter == 'X';
    default: return false;
  }
}

// 2 outside the bound, 0 equal to it (the next digit decides), 3 strictly inside.
std::uint8_t Classify(const RangeSlot& s, std::uint32_t digit, int shift, std::uint32_t digitMask) {
  // With start 0x00201000, shift 21 gives digit 1 and shift 11 gives digit 2. For a lower bound
  // the high table then holds 2 for digit 0, 0 for digit 1 and 3 from digit 2 on.
  const std::uint32_t lo = (s.start >> shift) & digitMask;
  const std::uint32_t hi = (s.end >> shift) & digitMask;
  if (s.lower && s.upper) return digit == lo ? 0 : 2;  // both bounds lie in one 2 KB block
  if (s.lower) return digit > lo ? 3 : digit == lo ? 0 : 2;
  return digit < hi ? 3 : digit == hi ? 0 : 2;
}

}  // namespace

int EMU_CompileAddressSelectors(const std::vector<AddressSelector>& selectors, char kindLetter) {
  std::array<RangeSlot, 8> slots{};
  struct Compiled {
    std::uint32_t slotMask = 0;
    std::uint32_t direction = 3;
    std::uint32_t cls = 0xC;
    bool inverted = false;
    std::uint32_t kind = 0;
  };
  std::vector<Compiled> compiled;
  std::array<std::uint32_t, 8> kinds{};
  // Looks for an equal slot before taking a free one, and returns -1 when all eight are taken by
  // other bounds.
  auto slotFor = [&](const RangeSlot& want) -> int {
    for (int i = 0; i < 8; ++i)
      if (slots[static_cast<std::size_t>(i)].used && slots[static_cast<std::size_t>(i)] == want) return i;
    for (int i = 0; i < 8; ++i) {
      if (!slots[static_cast<std::size_t>(i)].used) {
        slots[static_cast<std::size_t>(i)] = want;
        return i;
      }
    }
    return -1;
  };
  for (const AddressSelector& s : selectors) {
    // A selector of a refused kind is skipped without an error, so it does not count towards the
    // eight. A return of -2 from this loop leaves g_sel and the tables sent before as they were.
    if (!KindAllowed(s.kind, kindLetter)) continue;
    if (compiled.size() == 8) return -2;
    Compiled c;
    // Access 8 gives direction 1, 16 gives 2, and both or neither give 3, which matches either
    // direction. Bit 0 decides the class before the direction bits do: 1 gives class 4, 8 or 16
    // without it gives 8, and neither gives 0xC, which matches both classes.
    const std::uint32_t dir = s.access & 0x18;
    c.direction = dir == 8 ? 1 : dir == 16 ? 2 : 3;
    c.cls = (s.access & 1) ? 4 : (s.access & 0x18) ? 8 : 0xC;
    c.inverted = (s.flags & 0x20) != 0;
    // A start of 0 or an end of 0xFFFFFFFF excludes nothing and takes no slot, so a selector over
    // the full range has slotMask 0.
    const bool lower = s.start != 0;
    const bool upper = s.end != 0xFFFFFFFFu;
    std::vector<RangeSlot> wanted;
    // 0x1000 to 0x17FF lies in block 2 and fits one slot. 0x1000 to 0x1800 reaches block 3 and
    // needs two, one per bound, so four such ranges with distinct bounds fill the eight slots.
    if (lower && upper && (s.start >> 11) == (s.end >> 11)) {
      wanted.push_back({true, true, true, s.start, s.end});
    } else {
      if (lower) wanted.push_back({true, true, false, s.start, 0});
      if (upper) wanted.push_back({true, false, true, 0, s.end});
    }
    for (const RangeSlot& w : wanted) {
      const int slot = slotFor(w);
      if (slot < 0) return -2;
      c.slotMask |= 1u << slot;
    }
    // Selectors of the same kind share an entry. KindAllowed admits eight values, so the eight
    // entries can hold them all.
    int entry = -1;
    for (int i = 0; i < 8 && entry < 0; ++i)
      if (kinds[static_cast<std::size_t>(i)] == s.kind) entry = i;
    for (int i = 0; i < 8 && entry < 0; ++i) {
      if (kinds[static_cast<std::size_t>(i)] == 0) {
        kinds[static_cast<std::size_t>(i)] = s.kind;
        entry = i;
      }
    }
    if (entry < 0) return -2;
    c.kind = s.kind;
    compiled.push_back(c);
  }
  // With nothing to compile and nothing active, the tables are neither rebuilt nor sent. If
  // selectors were active, the code goes on and sends tables without them.
  if (compiled.empty() && !g_sel.active) return 1;
  // The loops below OR their bits into t, so its tables have to start out zeroed.
  SelectorTables t;
  for (std::uint32_t u = 0; u < 8; ++u) {
    const RangeSlot& s = slots[u];
    if (!s.used) continue;
    // Two slots share a block: slot 5 uses block 2, half 1. In the high table its digit of address
    // bits 21 to 27 goes to bits 2 and 3, and its digit of bits 28 to 31 to bits 6 and 7. That top
    // digit has 16 values, hence the test for i below 16.
    const std::uint32_t block = (u >> 1) & 3;
    const std::uint32_t half = u & 1;
    for (std::uint32_t i = 0; i < 128; ++i) {
      std::uint8_t& b = t.high[block * 128 + i];
      b = static_cast<std::uint8_t>(b | (Classify(s, i, 21, 0x7F) << (2 * half)));
      if (i < 16) b = static_cast<std::uint8_t>(b | (Classify(s, i, 28, 0xF) << (2 * (half + 2))));
    }
    for (std::uint32_t i = 0; i < 1024; ++i) {
      std::uint8_t& b = t.middle[block * 1024 + i];
      b = static_cast<std::uint8_t>(b | (Classify(s, i, 11, 0x3FF) << (2 * half)));
    }
    // Each byte covers eight neighbouring addresses, one bit per address. A slot with only a lower
    // bound whose low 11 bits are 5 gets 0xE0 at i = 0 and 0xFF from i = 1 on. The bytes of the
    // two halves alternate.
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint8_t lanes = 0;
      for (std::uint32_t lane = 0; lane < 8; ++lane) {
        const std::uint32_t low = (i << 3) | lane;
        const bool aboveLower = !s.lower || low >= (s.start & 0x7FF);
        const bool belowUpper = !s.upper || low <= (s.end & 0x7FF);
        if (aboveLower && belowUpper) lanes = static_cast<std::uint8_t>(lanes | (1u << lane));
      }
      t.low[(block * 256 + i) * 2 + half] = lanes;
    }
  }
  for (const Compiled& c : compiled) {
    // In a code, bits 0 to 7 are the slot results, bit 8 the direction and bit 9 the class. Slots
    // 0 and 1 with access 16 give mask 0x303 and pattern 0x103. Bits outside the mask may have
    // either value, so all codes that differ only there get the selector.
    std::uint32_t mask = c.slotMask;
    if (c.direction != 3) mask |= 0x100;
    if (c.cls != 0xC) mask |= 0x200;
    std::uint32_t pattern = c.inverted ? 0 : c.slotMask;
    if (c.direction == 2) pattern |= 0x100;
    if (c.cls == 4) pattern |= 0x200;
    std::uint8_t bits = 0;
    for (std::uint32_t i = 0; i < 8; ++i)
      if (kinds[i] & c.kind) bits = static_cast<std::uint8_t>(bits | (1u << i));
    for (std::uint32_t code = 0; code < 2048; ++code)
      if ((code & mask) == pattern) t.selectors[code] = static_cast<std::uint8_t>(t.selectors[code] | bits);
  }
  // The bit of a free kind entry is set for all codes. With no selectors at all, the whole table
  // is 0xFF.
  std::uint8_t unused = 0;
  for (std::uint32_t i = 0; i < 8; ++i)
    if (kinds[i] == 0) unused = static_cast<std::uint8_t>(unused | (1u << i));
  for (std::uint8_t& b : t.selectors) b = static_cast<std::uint8_t>(b | unused);
  t.slotsUsed = static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const RangeSlot& s) { return s.used; }));
  g_sel.tables = t;
  if (g_sender) g_sender(t);
  if (DIAG_OptionWord() & 0x8) WriteDiagnosticTables(t);
  g_sel.kinds = kinds;
  g_sel.active = !compiled.empty();
  return 1;
}

const SelectorTables& EMU_SelectorTables() { return g_sel.tables; }

void EMU_SetSelectorTablesSender(SelectorTablesSender sender) { g_sender = sender; }

// Returns the lowest entry that shares a bit with mask. Free entries hold 0 and cannot match, and
// -1 means that no entry fits.
int EMU_SelectorIndexOfKind(std::uint32_t mask) {
  for (int i = 0; i < 8; ++i)
    if (g_sel.kinds[static_cast<std::size_t>(i)] & mask) return i;
  return -1;
}
