// The counter reads of the analyzer hardware: the write counter of a
// Glandover unit and the buffer pointers of the Ombrelquin and QORN units
// (see anacontrol.h).
#include <algorithm>

#include "core/host/bytes.h"
#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"

namespace {

bool Fifo() { return ANA_Analyzer().mode == 0; }
void FifoOverwritten() {
  if (Fifo()) ANA_InvalidateStartSnapshot(&ANA_Source());
}

struct RawCounter {
  std::int64_t c = 0;
  bool overflow = false;
};

// The counter bits of the reply: the u16 at 146 and, for the deep modules,
// the low bits of byte 148 above it (bit 7 of that byte the overflow).
RawCounter GlandoverCounter(int id, std::uint16_t word, std::uint8_t high) {
  int highBits = 0;
  if (id == 21) highBits = 1;
  if (id == 22) highBits = 2;
  if (id == 23) highBits = 3;
  if (highBits == 0) return {word, high != 0};
  const std::uint32_t extra = high & ((1u << highBits) - 1);
  return {static_cast<std::int64_t>(word | extra << 16), (high & 0x80u) != 0};
}

}  // namespace

int ANA_ReadCounter(int unit) {
  unit = unit ? 1 : 0;
  const AnalyzerHardware& h = ANA_Hardware();
  const int id = h.glandoverId;
  EmuMessage* m = EMU_NewAnalyzerMessage();
  if (!m) return -1;
  m->SetCode(id ? kAnaMsgCounter : kAnaMsgCounterV0);
  if (ANA_ExecuteUnit(unit, m, 16, static_cast<std::uint32_t>(kEmuHeaderSize) + 8) != 1) return -1;
  if (ANA_ReplyPayload(m) < 5) return -1;  // refused: the last values stay
  const std::uint8_t* p = m->Payload();
  const std::uint32_t s = p[0];
  const std::uint16_t word = LoadU16LE(p + 2);
  const std::uint8_t high = p[4];

  const std::int32_t depth = ANA_SampleDepth();
  const AnalyzerControl& c = ANA_Control();
  const std::int32_t usable =
      std::clamp(c.usableDepth > 0 ? c.usableDepth : depth - 1, 0, std::max<std::int32_t>(depth, 0));
  AnalyzerControl::Counter out;
  bool overflow = false;
  std::int64_t count = 0;
  if (id) {
    RawCounter raw = GlandoverCounter(id, word, high);
    overflow = raw.overflow;
    std::int64_t cnt = raw.c;
    std::int64_t start = 0, end = 0;
    if (id == 19) {
      if (!Fifo()) {
        start = 4;
      } else if (cnt & 3) {
        start = 2;
      } else {
        end = 2;
      }
    } else {
      cnt -= (cnt & 2) ? 5 : 1;
      if (!Fifo() && cnt < 0 && overflow) end = -cnt;
    }
    out.lastWritePosition = ANA_WrapSample(cnt + depth - start - 1, depth);
    out.writeCounter = static_cast<std::uint32_t>(ANA_WrapSample(cnt + depth, depth));
    out.writePosition = static_cast<std::int32_t>(std::clamp<std::int64_t>(cnt, -depth, depth));
    if (overflow) {
      FifoOverwritten();
      cnt = depth;
    }
    if (start + end < cnt) cnt -= start + end;
    if (cnt > usable) {
      FifoOverwritten();
      cnt = usable;
    }
    count = cnt;
  } else {
    // The older analyzer counts in units of four samples.
    const std::int64_t cnt = std::int64_t{word & 0x3FFFu} * 4;
    overflow = (word & 0x4000u) != 0;
    out.writeCounter = static_cast<std::uint32_t>(ANA_WrapSample(cnt, depth));
    out.lastWritePosition = ANA_WrapSample(cnt + depth - 1, depth);
    out.writePosition = static_cast<std::int32_t>(std::min<std::int64_t>(cnt, depth));
    count = overflow ? depth : cnt;
    if (high) overflow = true;
  }
  out.samples = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, std::max<std::int32_t>(depth, 0)));
  out.status = s | (overflow ? 0x100u : 0u);
  ANA_Control().counter[unit] = out;
  return static_cast<int>(out.status);
}

int ANA_ReadBufferPointers(std::int32_t* count, std::int32_t* position) {
  const AnalyzerHardware& h = ANA_Hardware();
  if (!h.qorn && !h.ombrelquin) return 0;
  EmuMessage* m = h.qorn ? EMU_NewMessage() : EMU_NewAuxMessage();
  if (!m) return 0;
  m->SetCode(kAnaMsgBufferPointers);
  const std::uint32_t lw = EMU_LengthWord(16, static_cast<std::uint32_t>(kEmuHeaderSize) + 16);
  const int status = h.qorn ? EMU_ExecuteMessage(m, lw, 16) : EMU_ExecuteAuxMessage(m, lw, 0);
  if (status != 1) return 0;
  const std::uint32_t n = ANA_ReplyPayload(m);
  if (n < 6) return 0;  // refused: the values stay
  const std::uint8_t* p = m->Payload();
  const bool full = p[4] != 0;
  const std::int32_t depth = h.qorn ? ANA_Control().qornDepth : h.maxDepth;
  std::int64_t c = LoadU32LE(p);
  if (full) {
    if (h.ombrelquin) FifoOverwritten();
    c = depth;
  }
  if (count) *count = static_cast<std::int32_t>(std::clamp<std::int64_t>(c, 0, std::max<std::int32_t>(depth, 0)));
  const int state = ANA_Analyzer().state & 0x0F;
  if (h.ombrelquin && state != 1 && state != 3) {
    if (position) *position = n >= 12 ? static_cast<std::int32_t>(LoadU32LE(p + 8) & 0x7FFFFFFFu) : 0;
  } else if (position) {
    *position = n >= 16 ? static_cast<std::int32_t>(LoadU32LE(p + 12) & 0x7FFFFFFFu) : -1;
  }
  return p[5];
}

void COUNT_ReadHardware() {}
