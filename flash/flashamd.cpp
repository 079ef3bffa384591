// The AMD/JEDEC command set: unlock cycles, sector and chip erase with DQ7
// and DQ5 polling, word program (also in unlock-bypass mode) and the read
// mode reset.  The row's flags word selects addresses, forms and limits.
#include <algorithm>
#include <cstring>

#include "core/message.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "flash/flashchip.h"
#include "flash/flashfamily.h"

namespace {

constexpr std::uint32_t kWidthMask = 0x7;
constexpr std::uint32_t kDoubled = 0x8;
constexpr std::uint32_t kUnlock = 0x10;
constexpr std::uint32_t kBypass = 0x20;
constexpr std::uint32_t kDummyReads = 0x40;
constexpr std::uint32_t kNoDq5 = 0x80;
constexpr std::uint32_t kSecondPlusOne = 0x800;
constexpr std::uint32_t kShortUnlock = 0x1000;
constexpr std::uint32_t kBothLowBytes = 0x2000;
constexpr int kPolls = 1000;

struct Amd {
  const FlashSector& sector;
  std::uint32_t flags;
  std::uint32_t bw;
  int lane;
  AddressValue a1{};
  AddressValue a2{};

  Amd(const FlashSector& s, std::uint32_t f) : sector(s), flags(f), bw(std::clamp<std::uint32_t>(s.busWidth, 1, 8)) {
    const std::uint32_t chip = std::max<std::uint32_t>(f & kWidthMask, 1);
    const std::uint32_t l = std::min(chip, bw);
    lane = l == 2 ? 2 : (l == 3 || l == 4) ? 4 : 1;
    std::uint32_t base = s.start;
    FLASH_UnitStart(s.unit, &base);
    const std::uint32_t k1 = (f & kShortUnlock) ? 0x555 : 0x5555;
    const std::uint32_t k2 = (f & kShortUnlock) ? 0x2AA : 0x2AAA;
    const std::uint32_t m = (f & kDoubled) ? 2 : 1;
    a1 = AddressValue{base + k1 * m * bw, s.startAccess};
    a2 = AddressValue{base + k2 * m * bw + (((f & kDoubled) && (f & kSecondPlusOne)) ? bw : 0), s.startAccess};
  }
  FlashImage Image(std::uint32_t value, bool lowBytesForm = true) const {
    return FLASH_CommandImage(sector, value, lane, lowBytesForm && (flags & kBothLowBytes));
  }
  void Command(const AddressValue& at, std::uint32_t value, bool lowBytesForm = true) const {
    FLASH_WriteCommand(sector, at, Image(value, lowBytesForm));
  }
  void UnlockCycles() const {
    Command(a1, 0xAA);
    Command(a2, 0x55);
  }
  // Reads bw bytes at the address over a buffer preloaded with `expected`.
  EmuMessage* Status(const AddressValue& at, const FlashImage& expected, FlashImage& out) const {
    out = expected;
    return EMU_ReadMemoryAt(&at, bw, static_cast<int>(bw), out.data());
  }
  // Per lane: the bits of the mask in the status equal those of `want`.
  bool AllLanes(const FlashImage& status, const FlashImage& mask, const FlashImage& want) const {
    for (std::size_t i = 0; i < 8; ++i)
      if ((status[i] & mask[i]) != (want[i] & mask[i])) return false;
    return true;
  }
  // A lane with DQ5 set while its DQ7 is not yet as wanted.
  bool TimedOutLane(const FlashImage& status, const FlashImage& m7, const FlashImage& m5,
                    const FlashImage& want) const {
    for (int at = 0; at < 8; at += lane) {
      bool dq5 = false, dq7ok = true;
      for (int i = at; i < at + lane; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (status[k] & m5[k]) dq5 = true;
        if ((status[k] & m7[k]) != (want[k] & m7[k])) dq7ok = false;
      }
      if (dq5 && !dq7ok) return true;
    }
    return false;
  }
};

void Check(EmuMessage* m) {
  if (m) EMU_CheckMessageResult(m);
}

}  // namespace

void FLASH_AmdReset(FlashSector& sector, int, std::uint32_t, int) {
  FLASH_SetProgrammingMode(0);
  AddressValue at{sector.start + FLASH_Offset(), sector.startAccess};
  EMU_ResolveDataAccess(&at);
  FlashImage reset;
  reset.fill(0xF0);
  FLASH_WriteCommand(sector, at, reset);
  FLASH_WriteCommand(sector, at, reset);
}

void FLASH_AmdEnd(FlashSector& sector, int, std::uint32_t flags) { FLASH_AmdReset(sector, -1, flags, 0); }

void FLASH_AmdErase(FlashSector& sector, const AddressValue& start, std::uint32_t, std::uint32_t,
                    std::uint32_t extra, std::uint32_t flags) {
  const Amd c(sector, flags);
  const bool chip = (flags & kFlashBulkErase) != 0;
  const AddressValue e{start.offset + extra + FLASH_Offset(), start.access};
  if (flags & kUnlock) {
    const FlashProbeWrite autoselect[] = {{c.a1, c.Image(0xAA)}, {c.a2, c.Image(0x55)}, {c.a1, c.Image(0x90)}};
    FLASH_RefuseUnlessFlash(sector, autoselect, {e, c.Image(0xF0)});
  } else {
    const FlashProbeWrite identifier[] = {{e, c.Image(0x90)}};
    FLASH_RefuseUnlessFlash(sector, identifier, {e, c.Image(0xF0)});
  }
  if (flags & kUnlock) {
    c.UnlockCycles();
    c.Command(c.a1, 0x80);
    c.UnlockCycles();
    if (chip)
      c.Command(c.a1, 0x10);
    else
      c.Command(e, 0x30);
  } else {
    c.Command(e, 0x30);
    c.Command(e, 0x30);
  }
  const std::uint32_t limit = chip ? (240000u << ((flags >> 14) & 3)) : 12000u;
  const std::uint32_t started = OS_GetTimeMs();
  const FlashImage m7 = c.Image(0x80), m5 = c.Image(0x20);
  bool done = false;
  for (;;) {
    if (OS_GetTimeMs() - started > limit) break;
    FlashImage status;
    Check(c.Status(e, m7, status));
    if (c.AllLanes(status, m7, m7)) {
      done = true;
      break;
    }
    if (!(flags & kNoDq5) && c.TimedOutLane(status, m7, m5, m7)) {
      Check(c.Status(e, m7, status));
      done = c.AllLanes(status, m7, m7);
      break;
    }
    if (WIN_CheckBreak()) break;
  }
  FLASH_AmdReset(sector, -1, flags, 0);
  if (!done) WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_AmdProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                             std::uint32_t length, std::uint32_t, std::uint32_t extra, std::uint32_t flags) {
  const Amd c(sector, flags);
  if (flags & kBypass) {
    c.UnlockCycles();
    c.Command(c.a1, 0x20, false);
  }
  const FlashImage m7 = c.Image(0x80, false), m5 = c.Image(0x20, false);
  AddressValue p{address.offset + extra, address.access};
  bool failed = false;
  EmuMessage* error = nullptr;
  for (std::uint32_t done = 0; done + c.bw <= length && !failed && !error; done += c.bw) {
    if (flags & kBypass) {
      c.Command(c.a1, 0xA0, false);
    } else if (flags & kUnlock) {
      c.UnlockCycles();
      c.Command(c.a1, 0xA0, false);
    } else {
      c.Command(p, 0x10, false);
    }
    FlashImage word{};
    std::memcpy(word.data(), data + done, c.bw);
    if ((error = EMU_WriteMemoryAt(&p, c.bw, static_cast<int>(c.bw), word.data()))) break;
    bool ok = false;
    for (int poll = 0; poll < kPolls && !ok && !failed; ++poll) {
      FlashImage status;
      if (flags & kDummyReads) {
        const AddressValue other{p.offset ^ 8u, p.access};
        if ((error = c.Status(p, word, status)) || (error = c.Status(other, word, status))) break;
      }
      if ((error = c.Status(p, word, status))) break;
      if (c.AllLanes(status, m7, word)) {
        ok = true;
      } else if (!(flags & kNoDq5) && c.TimedOutLane(status, m7, m5, word)) {
        if ((error = c.Status(p, word, status))) break;
        ok = c.AllLanes(status, m7, word);
        failed = !ok;
      }
    }
    if (!ok && !error) failed = true;
    if (!failed && !error) p.offset += c.bw;
    if ((length - done) % 16 == 0) WIN_Service();
  }
  // The closing writes come in every case.
  if (flags & kBypass) {
    c.Command(c.a1, 0x90, false);
    c.Command(c.a1, 0x00, false);
  }
  c.Command(AddressValue{address.offset + extra, address.access}, 0x00, false);
  if (error) return error;
  return failed ? FLASH_StatusMessage(p, 20) : nullptr;
}

EmuMessage* FLASH_AmdBufferProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                   std::uint32_t length, std::uint32_t, std::uint32_t extra, std::uint32_t flags) {
  const Amd c(sector, flags);
  const std::uint32_t code = flags & 0x300;
  const int k = code == 0x300 ? 10 : code == 0x200 ? 6 : 5;
  const std::uint32_t size = std::max<std::uint32_t>((c.bw << k) / static_cast<std::uint32_t>(c.lane), c.bw);
  const FlashImage m7 = c.Image(0x80), m5 = c.Image(0x20);
  const AddressValue origin{address.offset + extra, address.access};
  auto closing = [&]() { c.Command(origin, 0xF0); };
  std::uint32_t done = 0;
  while (done + c.bw <= length) {
    const std::uint32_t p = origin.offset + done;
    const std::uint32_t boundary = (p / size + 1) * size;
    std::uint32_t block = std::min(boundary - p, length - done);
    block -= block % c.bw;
    if (block == 0) break;
    const std::uint32_t words = block / c.bw;
    const AddressValue at{p, origin.access};
    const AddressValue last{p + block - c.bw, origin.access};
    c.UnlockCycles();
    c.Command(at, 0x25);
    c.Command(at, words - 1);
    if (EmuMessage* m = EMU_WriteMemoryAt(&at, block, static_cast<int>(c.bw), data + done)) return m;
    c.Command(last, 0x29);
    OS_SleepUs(4);
    FlashImage want{};
    std::memcpy(want.data(), data + done + block - c.bw, c.bw);
    bool ok = false;
    for (int poll = 0; poll < kPolls && !ok; ++poll) {
      FlashImage status;
      if (flags & kDummyReads) {
        const AddressValue other{last.offset ^ 8u, last.access};
        if (EmuMessage* m = c.Status(last, want, status)) return m;
        if (EmuMessage* m = c.Status(other, want, status)) return m;
      }
      if (EmuMessage* m = c.Status(last, want, status)) return m;
      if (c.AllLanes(status, m7, want)) {
        ok = true;
      } else if (!(flags & kNoDq5) && c.TimedOutLane(status, m7, m5, want)) {
        if (EmuMessage* m = c.Status(last, want, status)) return m;
        ok = c.AllLanes(status, m7, want);
        break;
      }
    }
    if (!ok) {
      closing();
      return FLASH_StatusMessage(last, 20);
    }
    done += block;
    if ((length - done) % 16 == 0) WIN_Service();
  }
  closing();
  return nullptr;
}

void FLASH_AmdAutoselectEntry(const AddressValue& base, std::uint32_t width, std::uint32_t multiplier, bool shortAddresses,
                              int mode) {
  AddressValue b = base;
  EMU_ResolveDataAccess(&b);
  const std::uint32_t k1 = shortAddresses ? 0x555 : 0x5555;
  const std::uint32_t k2 = shortAddresses ? 0x2AA : 0x2AAA;
  const std::uint32_t w = std::clamp<std::uint32_t>(width, 1, 8);
  const std::uint32_t offsets[3] = {k1 * multiplier * w, (k2 * multiplier + (multiplier != 1 ? 1 : 0)) * w,
                                    k1 * multiplier * w};
  const std::uint8_t values[3] = {0xAA, 0x55, 0x90};
  for (int i = 0; i < 3; ++i) {
    std::uint32_t offset = offsets[i];
    if (mode & 2) offset ^= 2u;
    const AddressValue at{b.offset + offset, b.access};
    std::uint8_t bytes[8];
    std::memset(bytes, values[i], sizeof bytes);
    Check(EMU_WriteMemoryAt(&at, w, static_cast<int>(w), bytes));
  }
}

void FLASH_ReadArrayReset(const AddressValue& address, std::uint32_t width) {
  AddressValue at = address;
  at.offset += FLASH_CfiModeOffset();
  EMU_ResolveDataAccess(&at);
  const int w = static_cast<int>(std::clamp<std::uint32_t>(width, 1, 8));
  std::uint8_t bytes[8];
  std::memset(bytes, 0xF0, sizeof bytes);
  Check(EMU_WriteMemoryAt(&at, 8, w, bytes));
  std::memset(bytes, 0xFF, sizeof bytes);
  Check(EMU_WriteMemoryAt(&at, 8, w, bytes));
}
