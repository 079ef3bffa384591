// The Intel command set with a status register: block erase, word and page
// programming, block lock and the read-array reset.  The row's flags word
// selects the command variant and where setup commands go.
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

constexpr std::uint32_t kSetupAtC = 0x100;
constexpr std::uint32_t kConfirmTwice = 0x200;
constexpr std::uint32_t kCAboveBase = 0x800;
constexpr std::uint32_t kVariantMask = 0x3000;
constexpr int kPolls = 1000;

struct Intel {
  const FlashSector& sector;
  std::uint32_t flags;
  std::uint32_t bw;
  std::uint32_t chip;
  int lane;
  std::uint32_t eraseSetup = 0x20, eraseConfirm = 0xD0, programSetup = 0x40, readArray = 0xFF;

  Intel(const FlashSector& s, std::uint32_t f)
      : sector(s), flags(f), bw(std::clamp<std::uint32_t>(s.busWidth, 1, 8)), chip(f & 7) {
    lane = (chip == 2 && bw >= 2) ? 2 : chip == 4 ? 4 : 1;
    const std::uint32_t variant = f & kVariantMask;
    if (variant == 0x3000 && lane == 4) {
      eraseSetup = 0x02;
      eraseConfirm = 0x0D;
      programSetup = 0x04;
    } else if (variant == 0x2000 && lane == 2) {
      eraseSetup = 0x24;
      programSetup = 0x44;
      readArray = 0x94;
    }
  }
  AddressValue CommandAddress() const {
    std::uint32_t at = sector.start;
    if (flags & kCAboveBase) {
      FLASH_UnitStart(sector.unit, &at);
      at += 0x55 * bw;
    }
    return AddressValue{at + FLASH_Offset(), sector.startAccess};
  }
  FlashImage Image(std::uint32_t value, int laneWidth = 0) const {
    return FLASH_CommandImage(sector, value, laneWidth ? laneWidth : lane);
  }
  void Command(const AddressValue& at, std::uint32_t value, int laneWidth = 0) const {
    FLASH_WriteCommand(sector, at, Image(value, laneWidth));
  }
  EmuMessage* Status(const AddressValue& at, FlashImage& out) const {
    out = Image(0x80);
    return EMU_ReadMemoryAt(&at, bw, static_cast<int>(bw), out.data());
  }
  static bool Set(const FlashImage& status, const FlashImage& mask, bool all) {
    for (std::size_t i = 0; i < 8; ++i) {
      if (all && (status[i] & mask[i]) != mask[i]) return false;
      if (!all && (status[i] & mask[i])) return true;
    }
    return all;
  }
  // Waits for the ready bit: true when ready without error bits.
  bool Wait(const AddressValue& at, std::uint32_t limitMs) const {
    const FlashImage ready = Image(0x80), errors = Image(0x38);
    const std::uint32_t started = OS_GetTimeMs();
    while (OS_GetTimeMs() - started <= limitMs) {
      FlashImage status;
      if (EmuMessage* m = Status(at, status)) EMU_CheckMessageResult(m);
      if (Set(status, ready, true)) return !Set(status, errors, false);
      if (WIN_CheckBreak()) return false;
    }
    return false;
  }
};

}  // namespace

void FLASH_IntelReset(FlashSector& sector, int, std::uint32_t flags, int) {
  FLASH_SetProgrammingMode(0);
  const Intel c(sector, flags);
  AddressValue at{sector.start + FLASH_Offset(), sector.startAccess};
  EMU_ResolveDataAccess(&at);
  FlashImage image;
  if (c.readArray == 0x94) {
    image = c.Image(0x94, 2);
  } else {
    image.fill(0xFF);
  }
  FLASH_WriteCommand(sector, at, image);
  FLASH_WriteCommand(sector, at, image);
}

void FLASH_IntelEnd(FlashSector& sector, int, std::uint32_t flags) { FLASH_IntelReset(sector, -1, flags, 0); }

void FLASH_IntelErase(FlashSector& sector, const AddressValue& start, std::uint32_t, std::uint32_t,
                      std::uint32_t extra, std::uint32_t flags) {
  const Intel c(sector, flags);
  const AddressValue e{start.offset + extra + FLASH_Offset(), start.access};
  const AddressValue cmd = (flags & (kSetupAtC | kCAboveBase)) ? c.CommandAddress() : e;
  const FlashProbeWrite identifier[] = {{e, c.Image(0x90)}};
  FLASH_RefuseUnlessFlash(sector, identifier, {e, c.Image(0xFF)});
  c.Command(cmd, c.eraseSetup);
  c.Command(e, c.eraseConfirm);
  if (flags & kConfirmTwice) c.Command(e, c.eraseConfirm);
  const bool ok = c.Wait(e, 10000);
  FLASH_IntelReset(sector, -1, flags, 0);
  if (!ok) WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_IntelProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                               std::uint32_t length, std::uint32_t, std::uint32_t extra, std::uint32_t flags) {
  const Intel c(sector, flags);
  const AddressValue cmd = c.CommandAddress();
  const FlashImage ready = c.Image(0x80), errors = c.Image(0x38);
  c.Command(cmd, 0x50);
  AddressValue p{address.offset + extra, address.access};
  for (std::uint32_t done = 0; done + c.bw <= length; done += c.bw) {
    c.Command((flags & (kSetupAtC | kCAboveBase)) ? cmd : p, c.programSetup);
    if (EmuMessage* m = EMU_WriteMemoryAt(&p, c.bw, static_cast<int>(c.bw), data + done)) return m;
    bool ok = false, failed = false;
    for (int poll = 0; poll < kPolls && !ok && !failed; ++poll) {
      FlashImage status;
      if (EmuMessage* m = c.Status(p, status)) return m;
      if (Intel::Set(status, ready, true)) {
        ok = !Intel::Set(status, errors, false);
        failed = !ok;
      }
    }
    if (!ok) {
      c.Command(cmd, c.readArray);
      return FLASH_StatusMessage(p, 20);
    }
    p.offset += c.bw;
    if ((length - done) % 16 == 0) WIN_Service();
  }
  c.Command(cmd, c.readArray);
  return nullptr;
}

void FLASH_IntelLock(FlashSector& sector, const AddressValue& start, std::uint32_t, std::uint32_t,
                     std::uint32_t extra, std::uint32_t flags, int lock) {
  const Intel c(sector, flags);
  const int lockLane = c.chip == 2 ? 2 : 1;
  const AddressValue at{start.offset + extra + FLASH_Offset(), start.access};
  c.Command(at, 0x50, lockLane);
  c.Command(at, 0x60, lockLane);
  c.Command(at, lock ? 0x01 : 0xD0, lockLane);
  const bool ok = c.Wait(at, 5000);
  FLASH_IntelReset(sector, -1, flags, 0);
  if (!ok) WIN_Error("#emu_errfllock");
}

EmuMessage* FLASH_IntelPageProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                   std::uint32_t length, std::uint32_t, std::uint32_t extra, std::uint32_t flags) {
  const Intel c(sector, flags);
  const FlashImage ready = c.Image(0x80), errors = c.Image(0x30);
  AddressValue p = address;
  c.Command(p, 0x50);
  bool failed = false;
  for (std::uint32_t done = 0; done < length && !failed; done += 256) {
    if (p.offset % 256 != 0 || length - done < 256) {
      failed = true;
      break;
    }
    c.Command(p, 0x41);
    if (EmuMessage* m = EMU_WriteMemoryAt(&p, 256, 4, data + done)) return m;
    bool ok = false;
    for (int poll = 0; poll < kPolls && !ok && !failed; ++poll) {
      FlashImage status;
      if (EmuMessage* m = c.Status(p, status)) return m;
      if (Intel::Set(status, errors, false)) failed = true;
      else if (Intel::Set(status, ready, true)) ok = true;
    }
    if (!ok) failed = true;
    p.offset += 256;
  }
  const AddressValue end{address.offset + extra, address.access};
  c.Command(end, 0xFF);
  if (!failed) return nullptr;
  c.Command(end, 0xFF);
  return FLASH_StatusMessage(end, 20);
}
