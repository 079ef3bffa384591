// The check before a host-driven erase that the memory answers as flash.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/message.h"
#include "emu/emumem.h"
#include "emu/emustatus.h"
#include "flash/flashchip.h"

namespace {

void Check(EmuMessage* m) {
  if (m) EMU_CheckMessageResult(m);
}

struct Touched {
  AddressValue at;
  FlashImage before{};
  FlashImage last{};
};

}  // namespace

void FLASH_RefuseUnlessFlash(const FlashSector& sector, std::span<const FlashProbeWrite> entry,
                             const FlashProbeWrite& reset) {
  const std::uint32_t bw = std::clamp<std::uint32_t>(sector.busWidth, 1, 8);
  const int width = static_cast<int>(bw);
  // What the command addresses hold before anything is written.
  std::vector<Touched> touched;
  for (const FlashProbeWrite& w : entry) {
    auto it = std::find_if(touched.begin(), touched.end(), [&](const Touched& t) {
      return t.at.offset == w.at.offset && t.at.access == w.at.access;
    });
    if (it == touched.end()) {
      Touched t{w.at};
      Check(EMU_ReadMemoryAt(&w.at, bw, width, t.before.data()));
      touched.push_back(t);
      it = touched.end() - 1;
    }
    it->last = w.image;
  }
  for (const FlashProbeWrite& w : entry) FLASH_WriteCommand(sector, w.at, w.image);
  // A chip in its identifier mode answers with its identifiers; memory that
  // stores what it is given reads the commands back.
  bool stores = true, changed = false;
  for (const Touched& t : touched) {
    FlashImage now{};
    Check(EMU_ReadMemoryAt(&t.at, bw, width, now.data()));
    if (std::memcmp(now.data(), t.last.data(), bw) != 0) stores = false;
    if (std::memcmp(t.before.data(), t.last.data(), bw) != 0) changed = true;
  }
  if (!(stores && changed)) {
    FLASH_WriteCommand(sector, reset.at, reset.image);
    return;
  }
  for (auto t = touched.rbegin(); t != touched.rend(); ++t) Check(EMU_WriteMemoryAt(&t->at, bw, width, t->before.data()));
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(sector.start));
  WIN_SetMessageArg(0, text);
  WIN_Error("#flash_notflash");
}
