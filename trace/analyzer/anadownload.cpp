// Downloads to the analyzer hardware (see trace/analyzer/anadownload.h).
#include "trace/analyzer/anadownload.h"

#include <algorithm>
#include <cstring>

#include "core/message.h"
#include "emu/emumsg.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/methods/anahw.h"

namespace {

constexpr std::size_t kAdapterBlock = 4096;

// One block (length 0: the end marker at that offset) to a unit.
int SendBlock(int unit, std::size_t offset, const std::uint8_t* data, std::size_t length) {
  EmuMessage* m = EMU_NewAnalyzerMessage();
  m->SetCode(kAnaMsgAdapterBlock);
  m->SetWord(kEmuParam0, static_cast<std::uint32_t>(offset));
  m->SetWord(kEmuParam2, static_cast<std::uint32_t>(length));
  if (length) std::memcpy(m->Payload(), data, length);
  return ANA_ExecuteUnit(unit, m, static_cast<std::uint32_t>(kEmuHeaderSize + length), kEmuHeaderSize);
}

}  // namespace

// SYStem.ALOAD sends the loaded image as the adapter image.
void ANA_LoadImage(const std::uint8_t* data, std::size_t length) { ANA_DownloadAdapter(data, length); }

void ANA_DownloadAdapter(const std::uint8_t* data, std::size_t length) {
  if (!ANA_Present() || length <= 1 || !data) return;
  const int units = ANA_UnitCount();
  for (int unit = 0; unit < units; ++unit) {
    std::size_t offset = 0;
    for (;;) {
      const std::size_t n = std::min(kAdapterBlock, length - offset);
      if (SendBlock(unit, offset, data + offset, n) != 1) WIN_Warning("#met_hwerr");
      if (n == 0) break;
      offset += n;
    }
  }
}
