// The Intel command set with a write buffer and block lock bits: block and
// chip erase (with the dummy buffer cycle of some chips), buffered program
// in buffer-aligned blocks, and the lock that first reads the block's state.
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

constexpr std::uint32_t kLockStateAt4 = 0x8;
constexpr std::uint32_t kDummyCycle = 0x400;
constexpr std::uint32_t kFixedAddresses = 0x800;
constexpr std::uint32_t kNoWaitE9 = 0x1000;
constexpr std::uint32_t kLockSetup64 = 0x2000;

struct Buffered {
  const FlashSector& sector;
  std::uint32_t flags;
  std::uint32_t bw;
  std::uint32_t w;
  int lane;
  std::uint32_t k;
  std::uint32_t base = 0;

  Buffered(const FlashSector& s, std::uint32_t f)
      : sector(s), flags(f), bw(std::clamp<std::uint32_t>(s.busWidth, 1, 8)),
        w(std::max<std::uint32_t>(f & 7, 1)), lane(w == 4 ? 4 : w == 2 ? 2 : 1), k((f >> 4) & 0xF) {
    base = s.start;
    FLASH_UnitStart(s.unit, &base);
  }
  FlashImage Image(std::uint32_t value) const { return FLASH_CommandImage(sector, value, lane); }
  void Command(const AddressValue& at, std::uint32_t value) const { FLASH_WriteCommand(sector, at, Image(value)); }
  AddressValue BufferCommandAt(const AddressValue& block) const {
    if (flags & kFixedAddresses) return AddressValue{base + 0xAA * bw + FLASH_Offset(), block.access};
    return block;
  }
  AddressValue EraseSetupAt(const AddressValue& block) const {
    if (flags & kFixedAddresses) return AddressValue{base + 0x55 * bw + FLASH_Offset(), block.access};
    return block;
  }
  // One status read: 1 ready, 0 busy, -1 ready with an error bit; a failed
  // access is handed back.
  EmuMessage* Status(const AddressValue& at, int* state) const {
    FlashImage status = Image(0x80);
    if (EmuMessage* m = EMU_ReadMemoryAt(&at, bw, static_cast<int>(bw), status.data())) return m;
    const FlashImage ready = Image(0x80), errors = Image(0x38);
    bool allReady = true, error = false;
    for (std::size_t i = 0; i < 8; ++i) {
      if ((status[i] & ready[i]) != ready[i]) allReady = false;
      if (status[i] & errors[i]) error = true;
    }
    *state = !allReady ? 0 : error ? -1 : 1;
    return nullptr;
  }
  // Waits for ready (erase and lock): true when ready without errors.
  bool Wait(const AddressValue& at, std::uint32_t limitMs, bool userBreak) const {
    const std::uint32_t started = OS_GetTimeMs();
    while (OS_GetTimeMs() - started <= limitMs) {
      int state = 0;
      if (EmuMessage* m = Status(at, &state)) EMU_CheckMessageResult(m);
      if (state != 0) return state == 1;
      if (userBreak && WIN_CheckBreak()) return false;
    }
    return false;
  }
};

}  // namespace

void FLASH_IntelBufferedErase(FlashSector& sector, const AddressValue& start, std::uint32_t, std::uint32_t,
                              std::uint32_t extra, std::uint32_t flags) {
  const Buffered c(sector, flags);
  const AddressValue e{start.offset + extra + FLASH_Offset(), start.access};
  const bool chip = (flags & kFlashBulkErase) != 0;
  const FlashProbeWrite identifier[] = {{e, c.Image(0x90)}};
  FLASH_RefuseUnlessFlash(sector, identifier, {e, c.Image(0xFF)});
  c.Command(e, 0x50);
  bool ok = true;
  if (flags & kDummyCycle) {
    // A buffer cycle of erased bytes before the erase.
    const std::uint32_t started = OS_GetTimeMs();
    int state = 0;
    while (state == 0 && OS_GetTimeMs() - started <= 1000) {
      c.Command(c.BufferCommandAt(e), 0xE8);
      if (EmuMessage* m = c.Status(e, &state)) EMU_CheckMessageResult(m);
    }
    ok = state == 1;
    if (ok) {
      const std::uint32_t words = (1u << c.k) / c.w;
      c.Command(e, words - 1);
      const std::uint32_t bytes = c.bw * words;
      const std::vector<std::uint8_t> ff(64, 0xFF);
      for (std::uint32_t done = 0; done < bytes; done += 64) {
        const AddressValue at{e.offset + done, e.access};
        const std::uint32_t n = std::min<std::uint32_t>(64, bytes - done);
        if (EmuMessage* m = EMU_WriteMemoryAt(&at, n, static_cast<int>(c.bw), ff.data())) EMU_CheckMessageResult(m);
      }
      c.Command(e, 0xFF);
      c.Command(e, 0x50);
    }
  }
  if (ok) {
    if (chip) {
      c.Command(e, 0x30);
    } else {
      c.Command(c.EraseSetupAt(e), 0x20);
    }
    c.Command(e, 0xD0);
    ok = c.Wait(e, chip ? 240000 : 12000, true);
  }
  FLASH_IntelReset(sector, -1, flags, 0);
  if (!ok) WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_IntelBufferedProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                       std::uint32_t length, std::uint32_t, std::uint32_t extra,
                                       std::uint32_t flags) {
  const Buffered c(sector, flags);
  const std::uint32_t size = std::max<std::uint32_t>((c.bw << c.k) / c.w, c.bw);
  AddressValue p{address.offset + extra, address.access};
  AddressValue b = p;
  c.Command(p, 0x50);
  bool failed = false;
  std::uint32_t done = 0;
  while (!failed && done + c.bw <= length) {
    b = p;
    std::uint32_t block = std::min((p.offset / size + 1) * size - p.offset, length - done);
    block -= block % c.bw;
    if (block == 0) break;
    const std::uint32_t words = block / c.bw;
    if (flags & kNoWaitE9) {
      c.Command(c.BufferCommandAt(b), 0xE9);
    } else {
      const std::uint32_t started = OS_GetTimeMs();
      int state = 0;
      while (state == 0 && OS_GetTimeMs() - started <= 1000) {
        c.Command(c.BufferCommandAt(b), 0xE8);
        if (EmuMessage* m = c.Status(b, &state)) return m;
      }
      if (state != 1) {
        failed = true;
        break;
      }
    }
    c.Command(b, words - 1);
    if (EmuMessage* m = EMU_WriteMemoryAt(&b, block, static_cast<int>(c.bw), data + done)) return m;
    c.Command(b, 0xD0);
    p.offset += block;
    done += block;
    WIN_Service();
    const std::uint32_t started = OS_GetTimeMs();
    int state = 0;
    while (state == 0 && OS_GetTimeMs() - started <= 1000)
      if (EmuMessage* m = c.Status(b, &state)) return m;
    failed = state != 1;
  }
  c.Command(b, 0xFF);
  c.Command(b, 0xFF);
  return failed ? FLASH_StatusMessage(p, 20) : nullptr;
}

void FLASH_IntelBufferedLock(FlashSector& sector, const AddressValue& start, std::uint32_t, std::uint32_t,
                             std::uint32_t extra, std::uint32_t flags, int lock) {
  const Buffered c(sector, flags);
  const AddressValue at{start.offset + extra + FLASH_Offset(), start.access};
  bool ok = true;
  c.Command(at, 0x90);
  FlashImage id = c.Image(0x89);
  const FlashImage wantId = id;
  if (EmuMessage* m = EMU_ReadMemoryAt(&at, c.bw, static_cast<int>(c.bw), id.data())) EMU_CheckMessageResult(m);
  bool already = false;
  if (id == wantId) {
    const AddressValue stateAt{start.offset + ((flags & kLockStateAt4) ? 4 : 2) * c.bw, start.access};
    FlashImage state = c.Image(lock ? 0x01 : 0x00);
    const FlashImage want = state;
    if (EmuMessage* m = EMU_ReadMemoryAt(&stateAt, c.bw, static_cast<int>(c.bw), state.data()))
      EMU_CheckMessageResult(m);
    already = state == want;
  }
  if (!already) {
    c.Command(at, 0x50);
    c.Command(at, (flags & kLockSetup64) ? 0x64 : 0x60);
    c.Command(at, lock ? 0x01 : 0xD0);
    ok = c.Wait(at, 5000, true);
  }
  FLASH_IntelReset(sector, -1, flags, 0);
  if (!ok) WIN_Error("#emu_errfllock");
}

void FLASH_IntelBufferedReset(FlashSector& sector, int, std::uint32_t flags, int) {
  FLASH_SetProgrammingMode(0);
  const Buffered c(sector, flags);
  AddressValue at{sector.start + FLASH_Offset(), sector.startAccess};
  EMU_ResolveDataAccess(&at);
  c.Command(at, 0xFF);
  c.Command(at, 0xFF);
}

void FLASH_IntelBufferedEnd(FlashSector& sector, int, std::uint32_t flags) {
  FLASH_IntelBufferedReset(sector, -1, flags, 0);
}
