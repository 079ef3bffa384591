// The chips without an embedded algorithm: the page write of the AT29C
// parts with data polling, and the 12-volt 28F256 parts with whole-chip erase
// (pre-programmed to zero, pulsed and verified) and quick-pulse programming.
// On a wider bus each byte lane is a chip of its own and is verified on its
// own.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/message.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "flash/flashchip.h"
#include "flash/flashfamily.h"

namespace {

constexpr int kProgramPulses = 25;
constexpr int kErasePulses = 1000;
constexpr std::uint32_t kPiece = 4096;
// Polling a page ends at whichever limit is reached first, this count or the time below.
constexpr int kPagePolls = 1000;
constexpr std::uint32_t kPageTimeoutMs = 102;

using Lanes = std::array<std::uint8_t, 8>;

// A busWidth of 0 selects the sector's own width. The upper bound of 8 matters because Lanes holds
// 8 bytes and the transfers use bw of them.
std::uint32_t BusWidth(const FlashSector& s, std::uint32_t busWidth) {
  return std::clamp<std::uint32_t>(busWidth ? busWidth : s.busWidth, 1, 8);
}

Lanes Filled(std::uint8_t value) {
  Lanes l;
  l.fill(value);
  return l;
}

// One bus word is written in a single access of its full width, so all lanes get their byte in the
// same cycle and each chip can be given a different command. Null means success; the caller either
// returns the message or hands it to Check.
EmuMessage* Put(const AddressValue& at, std::uint32_t bw, const Lanes& bytes) {
  return EMU_WriteMemoryAt(&at, bw, static_cast<int>(bw), bytes.data());
}

EmuMessage* Get(const AddressValue& at, std::uint32_t bw, Lanes& bytes) {
  return EMU_ReadMemoryAt(&at, bw, static_cast<int>(bw), bytes.data());
}

void Check(EmuMessage* m) {
  if (m) EMU_CheckMessageResult(m);
}

}  // namespace

void FLASH_28F256Reset(FlashSector& sector, int, std::uint32_t, int) {
  FLASH_SetProgrammingMode(0);
  AddressValue at{sector.start + FLASH_Offset(), sector.startAccess};
  EMU_ResolveDataAccess(&at);
  const std::uint32_t bw = BusWidth(sector, 0);
  // 0xFF goes out twice because a chip waiting for program data takes the first one as that data,
  // which changes no cell. The second is then seen as the reset command, and 0x00 selects reading.
  Check(Put(at, bw, Filled(0xFF)));
  Check(Put(at, bw, Filled(0xFF)));
  Check(Put(at, bw, Filled(0x00)));
}

void FLASH_28F256End(FlashSector& sector, int runValue, std::uint32_t flags) {
  FLASH_28F256Reset(sector, runValue, flags, 0);
}

EmuMessage* FLASH_28F256Program(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                std::uint32_t length, std::uint32_t, std::uint32_t extra, std::uint32_t) {
  const std::uint32_t bw = BusWidth(sector, 0);
  const AddressValue origin{address.offset + extra, address.access};
  AddressValue p = origin;
  // Puts every lane back into read mode, whatever state the pulses left it in.
  auto close = [&]() { return Put(origin, bw, Filled(0x00)); };
  for (std::uint32_t done = 0; done + bw <= length; done += bw) {
    Lanes want{}, d{};
    std::memcpy(want.data(), data + done, bw);
    d = want;
    // These hold one command byte per lane. A lane set to 0xFF gets no further pulses, and that
    // value in setup also marks it as done.
    Lanes setup = Filled(0x40), verify = Filled(0xC0);
    bool all = false;
    for (int pulse = 0; pulse < kProgramPulses && !all; ++pulse) {
      if (EmuMessage* m = Put(p, bw, setup)) return m;
      if (EmuMessage* m = Put(p, bw, d)) return m;
      OS_SleepUs(10);
      if (EmuMessage* m = Put(p, bw, verify)) return m;
      OS_SleepUs(6);
      Lanes read = want;
      if (EmuMessage* m = Get(p, bw, read)) return m;
      all = true;
      for (std::uint32_t lane = 0; lane < bw; ++lane) {
        // A finished chip is no longer in verify mode, so its read byte must not be compared
        // again. Example on a 2-byte bus: 12 34 is wanted and 12 3C is read. Lane 0 then gets only
        // 0xFF, while lane 1 repeats 40, 34, C0 until it reads 34.
        if (setup[lane] == 0xFF) continue;  // that chip is done
        if (read[lane] == want[lane]) {
          setup[lane] = verify[lane] = d[lane] = 0xFF;
        } else {
          all = false;
        }
      }
    }
    // The chips return to read mode before the failure is reported, and an error in doing so takes
    // precedence. Otherwise the message names the bus word that did not take its data.
    if (!all) {
      if (EmuMessage* m = close()) return m;
      return FLASH_StatusMessage(p, 20);
    }
    p.offset += bw;
    // Counts the bytes still to do, so the window is serviced every 16 bytes and not after each
    // word: with length 64 and bw 4, first when 48 are left.
    if ((length - done - bw) % 16 == 0) WIN_Service();
  }
  return close();
}

void FLASH_28F256Erase(FlashSector& sector, const AddressValue& start, std::uint32_t length, std::uint32_t,
                       std::uint32_t extra, std::uint32_t) {
  const std::uint32_t size = sector.end - sector.start + 1;
  // The erase pulse affects the whole chip, so a partial range is refused. The comparison uses the
  // plain sector addresses; extra and FLASH_Offset() are added only afterwards.
  if (start.offset != sector.start || length != size) WIN_Error("#flash_errnosec");
  const std::uint32_t bw = BusWidth(sector, 0);
  AddressValue origin{sector.start + extra + FLASH_Offset(), start.access ? start.access : sector.startAccess};
  EMU_ResolveDataAccess(&origin);

  // Pre-programming: the erase needs every cell at zero first.
  std::vector<std::uint8_t> piece(kPiece);
  // The scan stops at the first piece with a nonzero byte. A chip that is zero throughout skips
  // the programming pass.
  bool zero = true;
  for (std::uint32_t done = 0; done < size && zero; done += kPiece) {
    const std::uint32_t n = std::min(kPiece, size - done);
    const AddressValue at{origin.offset + done, origin.access};
    Check(EMU_ReadMemoryAt(&at, n, static_cast<int>(bw), piece.data()));
    zero = std::all_of(piece.begin(), piece.begin() + n, [](std::uint8_t b) { return b == 0; });
  }
  if (!zero) {
    std::fill(piece.begin(), piece.end(), 0);
    for (std::uint32_t done = 0; done < size; done += kPiece) {
      const std::uint32_t n = std::min(kPiece, size - done);
      // extra is passed as 0 because origin already contains it and FLASH_28F256Program would add
      // it a second time.
      Check(FLASH_28F256Program(sector, AddressValue{origin.offset + done, origin.access}, piece.data(), n, bw, 0, 0));
    }
  }

  Lanes e20 = Filled(0x20), ea0 = Filled(0xA0);
  // x keeps its place from one pulse to the next, so words already verified are not read again.
  AddressValue x = origin;
  const std::uint32_t end = origin.offset + size;
  int pulses = 0;
  bool erased = false;
  while (!erased && pulses < kErasePulses) {
    Check(Put(x, bw, e20));
    Check(Put(x, bw, e20));
    ++pulses;
    OS_SleepMs(10);
    // Assumed until a word fails to verify; reaching the end of the chip leaves it set and ends
    // the pulses.
    erased = true;
    while (x.offset + bw <= end) {
      Check(Put(x, bw, ea0));
      OS_SleepUs(6);
      Lanes read{};
      Check(Get(x, bw, read));
      bool all = true;
      for (std::uint32_t lane = 0; lane < bw; ++lane) {
        if (read[lane] == 0xFF) e20[lane] = ea0[lane] = 0xFF;
        else all = false;
      }
      if (!all) {
        erased = false;
        break;  // the next pulse, verified on from here
      }
      x.offset += bw;
      if ((end - x.offset) % 16 == 0) WIN_Service();
    }
  }
  // The reset comes before the result is judged, so the chips are back in read mode even when the
  // pulses ran out.
  FLASH_28F256Reset(sector, -1, 0, 0);
  if (!erased) WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_AT29Program(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                              std::uint32_t length, std::uint32_t, std::uint32_t extra, std::uint32_t flags) {
  const std::uint32_t bw = BusWidth(sector, 0);
  // The low 12 bits of flags give the page size of one chip, and the lanes multiply it: 0x080 on a
  // 2-byte bus makes pages of 256 bytes. A size of 0 counts as 1, which also keeps the division
  // below valid.
  const std::uint32_t page = std::max<std::uint32_t>(flags & 0xFFF, 1) * bw;
  const std::uint32_t first = address.offset + extra;
  const std::uint32_t end = first + length;
  std::uint32_t p = first;
  while (p < end) {
    // Each piece ends at a page boundary, since one page write cannot span two pages. With
    // 256-byte pages, 0x120 bytes from 0x1F0 go as 0x10, 0x100 and 0x10.
    const std::uint32_t n = std::min((p / page + 1) * page, end) - p;
    const AddressValue at{p, address.access};
    if (EmuMessage* m = EMU_WriteMemoryAt(&at, n, static_cast<int>(bw), data + (p - first))) return m;
    // Taken once the piece is sent; both the 2 ms wait before the first poll and the time-out
    // count from here.
    const std::uint32_t t0 = OS_GetTimeMs();
    while (OS_GetTimeMs() - t0 < 2) OS_SleepMs(1);
    // Data polling at the last bus word of the piece: bit 7 of every byte
    // shows its complement until the page is written.
    const std::uint32_t w = std::min(n, bw);
    // A piece shorter than the bus word is polled over its own n bytes only, so the read does not
    // reach back before the piece.
    const AddressValue last{p + n - w, address.access};
    Lanes want{};
    std::memcpy(want.data(), data + (last.offset - first), w);
    bool done = false;
    for (int poll = 0; poll < kPagePolls && !done; ++poll) {
      Lanes read = want;
      if (EmuMessage* m = Get(last, w, read)) return m;
      done = true;
      for (std::uint32_t i = 0; i < w; ++i)
        if ((read[i] ^ want[i]) & 0x80) done = false;
      // The time is checked after the comparison, so a page that is finished on a late poll still
      // counts as written.
      if (done || OS_GetTimeMs() - t0 > kPageTimeoutMs) break;
      OS_SleepUs(100);
    }
    if (!done) return FLASH_StatusMessage(last, 20);
    p += n;
    WIN_Service();
  }
  return nullptr;
}
