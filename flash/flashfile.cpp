// The FlashFile page-buffer command set (block erase, page-buffer program
// with extended status registers, loading the next page while the previous
// one is written) and the S29 command set with its read-status command.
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

constexpr int kPolls = 1000;

std::uint32_t BusWidth(const FlashSector& s) { return std::clamp<std::uint32_t>(s.busWidth, 1, 8); }

// Reads bw bytes preloaded with `preload`.
EmuMessage* ReadStatus(const AddressValue& at, std::uint32_t bw, const FlashImage& preload, FlashImage& out) {
  out = preload;
  return EMU_ReadMemoryAt(&at, bw, static_cast<int>(bw), out.data());
}
bool AllSet(const FlashImage& status, const FlashImage& mask) {
  for (std::size_t i = 0; i < 8; ++i)
    if ((status[i] & mask[i]) != mask[i]) return false;
  return true;
}
bool AnySet(const FlashImage& status, const FlashImage& mask) {
  for (std::size_t i = 0; i < 8; ++i)
    if (status[i] & mask[i]) return true;
  return false;
}

struct FlashFile {
  const FlashSector& sector;
  std::uint32_t bw;
  int lane;
  bool wide;
  FlashFile(const FlashSector& s, std::uint32_t flags)
      : sector(s), bw(BusWidth(s)), lane(((flags & 0xFFF) == 2 && bw >= 2) ? 2 : 1), wide((flags & 0xFFF) == 2) {}
  FlashImage Image(std::uint32_t v) const { return FLASH_CommandImage(sector, v, lane); }
  void Command(const AddressValue& at, std::uint32_t v) const { FLASH_WriteCommand(sector, at, Image(v)); }
  AddressValue BlockStatus(const AddressValue& x) const {
    return AddressValue{(x.offset & 0xFFFF0000u) + (wide ? 1 : 2) * bw, x.access};
  }
  AddressValue GlobalStatus(const AddressValue& x) const {
    return AddressValue{(x.offset & 0xFFFF0000u) + (wide ? 2 : 4) * bw, x.access};
  }
};

}  // namespace

void FLASH_FlashFileErase(FlashSector& sector, const AddressValue& start, std::uint32_t, std::uint32_t,
                          std::uint32_t extra, std::uint32_t flags) {
  if (flags & kFlashBulkErase) WIN_Error("#flash_errnobulk");
  const FlashFile c(sector, flags);
  const AddressValue e{start.offset + extra + FLASH_Offset(), start.access};
  const FlashProbeWrite identifier[] = {{e, c.Image(0x90)}};
  FLASH_RefuseUnlessFlash(sector, identifier, {e, c.Image(0xFF)});
  c.Command(AddressValue{start.offset + extra, start.access}, 0x20);
  c.Command(e, 0xD0);
  c.Command(e, 0xD0);
  const FlashImage ready = c.Image(0x80), errors = c.Image(0x38);
  bool ok = false;
  const std::uint32_t started = OS_GetTimeMs();
  while (OS_GetTimeMs() - started <= 10000) {
    FlashImage status;
    if (EmuMessage* m = ReadStatus(e, c.bw, ready, status)) EMU_CheckMessageResult(m);
    if (AllSet(status, ready)) {
      ok = !AnySet(status, errors);
      break;
    }
    if (WIN_CheckBreak()) break;
  }
  FLASH_IntelReset(sector, -1, flags, 0);
  if (!ok) WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_FlashFileProgram(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                                   std::uint32_t length, std::uint32_t, std::uint32_t extra, std::uint32_t flags) {
  const FlashFile c(sector, flags);
  const FlashImage ready = c.Image(0x80), available = c.Image(0x04), queueBusy = c.Image(0x08),
                   programErrors = c.Image(0x34);
  const AddressValue closing{address.offset + extra, address.access};
  AddressValue p = address;
  c.Command(p, 0x50);
  bool pending = false;
  AddressValue pendingStatus{};
  AddressValue pendingGlobal{};
  // Waits for the pending page: 1 done, 0 wait exhausted, -1 program error.
  auto awaitPending = [&](int* result) -> EmuMessage* {
    *result = 1;
    if (!pending) return nullptr;
    FlashImage status;
    bool isReady = false;
    for (int i = 0; i < kPolls && !isReady; ++i) {
      if (EmuMessage* m = ReadStatus(pendingGlobal, c.bw, ready, status)) return m;
      isReady = AllSet(status, ready);
    }
    if (!isReady) {
      *result = 0;
      return nullptr;
    }
    if (EmuMessage* m = ReadStatus(pendingStatus, c.bw, c.Image(0), status)) return m;
    pending = false;
    if (AnySet(status, programErrors)) *result = -1;
    return nullptr;
  };
  auto fail = [&](bool exhausted) -> EmuMessage* {
    if (exhausted) {
      int again = 0;
      if (EmuMessage* m = awaitPending(&again)) return m;
      c.Command(closing, 0xFF);
    }
    c.Command(closing, 0xFF);
    return FLASH_StatusMessage(closing, 20);
  };
  std::uint32_t done = 0;
  while (done < length) {
    std::uint32_t chunk = std::min({128 * c.bw, length - done, ((p.offset >> 16) + 1) * 0x10000u - p.offset});
    if (chunk > 3 && chunk % 4 != 0) chunk &= ~3u;
    const AddressValue global = c.GlobalStatus(p);
    const AddressValue block = c.BlockStatus(p);
    FlashImage status;
    c.Command(global, 0x71);
    bool ok = false;
    for (int i = 0; i < kPolls && !ok; ++i) {
      if (EmuMessage* m = ReadStatus(global, c.bw, available, status)) return m;
      ok = AllSet(status, available);
    }
    if (!ok) return fail(true);
    const std::uint32_t count = chunk / c.bw - 1;
    c.Command(global, 0xE0);
    c.Command(p, count & 0xFF);
    c.Command(p, 0);
    if (EmuMessage* m = EMU_WriteMemoryAt(&p, chunk, static_cast<int>(c.bw), data + done)) return m;
    c.Command(global, 0x71);
    ok = false;
    for (int i = 0; i < kPolls && !ok; ++i) {
      if (EmuMessage* m = ReadStatus(block, c.bw, c.Image(0), status)) return m;
      ok = !AnySet(status, queueBusy);
    }
    if (!ok) return fail(true);
    int result = 1;
    if (EmuMessage* m = awaitPending(&result)) return m;
    if (result == 0) return fail(true);
    if (result < 0) return fail(false);
    c.Command(p, 0x0C);
    c.Command(p, count & 0xFF);
    c.Command(p, 0);
    pending = true;
    pendingStatus = block;
    pendingGlobal = global;
    p.offset += chunk;
    done += chunk;
  }
  int result = 1;
  if (EmuMessage* m = awaitPending(&result)) return m;
  if (result == 0) return fail(true);
  if (result < 0) return fail(false);
  c.Command(closing, 0xFF);
  return nullptr;
}

// ---- S29 ----------------------------------------------------------------------------------------

namespace {

struct S29 {
  const FlashSector& sector;
  std::uint32_t bw;
  AddressValue s, c1, c2;
  explicit S29(const FlashSector& sec)
      : sector(sec), bw(BusWidth(sec)), s{sec.start, sec.startAccess}, c1{sec.start + 0x555 * bw, sec.startAccess},
        c2{sec.start + 0xAAA * bw, sec.startAccess} {}
  FlashImage Image(std::uint32_t v) const { return FLASH_CommandImage(sector, v, 2); }
  void Command(const AddressValue& at, std::uint32_t v) const { FLASH_WriteCommand(sector, at, Image(v)); }
};

}  // namespace

void FLASH_S29Reset(FlashSector& sector, int, std::uint32_t, int) {
  FLASH_SetProgrammingMode(0);
  const S29 c(sector);
  AddressValue at{sector.start + FLASH_Offset(), sector.startAccess};
  EMU_ResolveDataAccess(&at);
  c.Command(at, 0xF0);
}

void FLASH_S29End(FlashSector& sector, int, std::uint32_t flags) { FLASH_S29Reset(sector, -1, flags, 0); }

void FLASH_S29Erase(FlashSector& sector, const AddressValue&, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t flags) {
  const S29 c(sector);
  const bool chip = (flags & kFlashBulkErase) != 0;
  const FlashImage ready = c.Image(0x80), errors = c.Image(0x22);
  FlashImage status;
  const FlashProbeWrite identifier[] = {{c.c1, c.Image(0x90)}};
  FLASH_RefuseUnlessFlash(sector, identifier, {c.s, c.Image(0xF0)});
  c.Command(c.c1, 0x71);
  c.Command(c.c1, 0x70);
  if (EmuMessage* m = ReadStatus(c.s, c.bw, ready, status)) EMU_CheckMessageResult(m);
  c.Command(c.c1, 0x80);
  c.Command(c.c2, chip ? 0x10 : 0x30);
  const std::uint32_t limit = chip ? 240000 : 12000;
  const std::uint32_t started = OS_GetTimeMs();
  for (;;) {
    c.Command(c.c1, 0x70);
    if (EmuMessage* m = ReadStatus(c.s, c.bw, ready, status)) EMU_CheckMessageResult(m);
    if (AllSet(status, ready) || OS_GetTimeMs() - started > limit) break;
    WIN_Service();
  }
  const bool ok = AllSet(status, ready) && !AnySet(status, errors);
  FLASH_S29Reset(sector, -1, flags, 0);
  if (!ok) WIN_Error("#emu_errflera");
}

EmuMessage* FLASH_S29Program(FlashSector& sector, const AddressValue& address, const std::uint8_t* data,
                             std::uint32_t length, std::uint32_t, std::uint32_t, std::uint32_t flags) {
  const S29 c(sector);
  const std::uint32_t k = (flags >> 4) & 0xF;
  const std::uint32_t size = std::max<std::uint32_t>((c.bw << k) / 2, c.bw);
  const FlashImage ready = c.Image(0x80), errors = c.Image(0x12);
  FlashImage status;
  const FlashProbeWrite identifier[] = {{c.c1, c.Image(0x90)}};
  FLASH_RefuseUnlessFlash(sector, identifier, {c.s, c.Image(0xF0)});
  c.Command(c.c1, 0x71);
  c.Command(c.c1, 0x70);
  if (EmuMessage* m = ReadStatus(c.s, c.bw, ready, status)) return m;
  AddressValue p = address;
  std::uint32_t done = 0;
  while (done + c.bw <= length) {
    std::uint32_t block = std::min((p.offset / size + 1) * size - p.offset, length - done);
    block -= block % c.bw;
    if (block == 0) break;
    const AddressValue blockStart = p;
    c.Command(c.c1, 0x25);
    c.Command(c.c2, block / c.bw - 1);
    if (EmuMessage* m = EMU_WriteMemoryAt(&p, block, static_cast<int>(c.bw), data + done)) return m;
    c.Command(c.c1, 0x29);
    p.offset += block;
    done += block;
    const std::uint32_t started = OS_GetTimeMs();
    bool isReady = false;
    while (!isReady && OS_GetTimeMs() - started <= 1000) {
      c.Command(c.c1, 0x70);
      if (EmuMessage* m = ReadStatus(c.s, c.bw, ready, status)) return m;
      isReady = AllSet(status, ready);
      if (!isReady) WIN_Service();
    }
    if (!isReady || AnySet(status, errors)) {
      c.Command(c.s, 0xF0);
      return FLASH_StatusMessage(blockStart, 20);
    }
  }
  c.Command(c.s, 0xF0);
  return nullptr;
}
