// The counter reads of the analyzer hardware: the write counter of a
// Glandover unit and the buffer pointers of the Ombrelquin and QORN units
// (see anacontrol.h).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "emu/emuaux.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "tools/count.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowview.h"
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

// The counter diagnostic (switch 0x1100) shows the raw counter of a read
// as an information line: a module's counter with its overflow flag, or
// the older analyzer's counter word with the status byte.
void ShowModuleCounter(int unit, std::int64_t counter, bool overflow) {
  char line[48];
  std::snprintf(line, sizeof line, "cnt %d: %08x, ovf: %02x", unit + 1, static_cast<unsigned>(counter),
                overflow ? 1u : 0u);
  WIN_Info(line);
}
void ShowVariant0Counter(std::uint16_t word, std::uint32_t status) {
  char line[48];
  std::snprintf(line, sizeof line, "cnt: %08x, state: %02x", static_cast<unsigned>(word), status & 0xFFu);
  WIN_Info(line);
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
    if (c.diagCounters) {
      // The raw counter is shown and taken as it came: no correction.
      ShowModuleCounter(unit, cnt, overflow);
    } else if (id == 19) {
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
    if (c.diagCounters) ShowVariant0Counter(word, s);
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

void COUNT_ReadHardware() { COUNT_SyncTimebase(); }

// ---- Counter tables and buffer state -------------------------------------------------------------

namespace {

constexpr int kAnaMsgBufferState = 86;

struct CounterState {
  AnalyzerCounterTables tables;
  AnalyzerBufferState buffer;
};
CounterState g_counters;
void ResetCounters() { g_counters = CounterState{}; }
KvnResetRegistration g_counterReset(&ResetCounters);

std::int64_t Level64(const std::uint8_t* p) { return static_cast<std::int64_t>(LoadU64LE(p)); }

}  // namespace

AnalyzerCounterTables& ANA_CounterTables() { return g_counters.tables; }
const AnalyzerBufferState& ANA_BufferState() { return g_counters.buffer; }
std::uint8_t ANA_GetBufferState() { return g_counters.buffer.state; }
std::uint8_t ANA_GetBufferStateBits() { return g_counters.buffer.bits; }

std::int32_t ANA_ReadBufferState(std::uint32_t* out) {
  const AnalyzerHardware& h = ANA_Hardware();
  EmuMessage* m = EMU_NewAuxMessage();
  if (!m) return -1;
  m->SetCode(kAnaMsgBufferState);
  // The Ombrelquin reply runs to byte 188, the QORN reply to byte 180.
  const std::uint32_t needed = h.qorn ? 36 : 44;
  const std::uint32_t lw = EMU_LengthWord(16, static_cast<std::uint32_t>(kEmuHeaderSize) + 44);
  const int status = EMU_ExecuteAuxMessage(m, lw, 0);
  if (status != 1) return status - 1;
  if (ANA_ReplyPayload(m) < needed) return -1;
  const std::uint8_t* p = m->Payload();
  AnalyzerBufferState& b = g_counters.buffer;
  b.state = p[0];
  b.bits = p[1];
  b.level[0] = Level64(p + 8);
  b.level[1] = Level64(p + 16);
  std::uint32_t value = 0;
  if (h.qorn) {
    b.level[2] = LoadU32LE(p + 24);
    b.level[3] = LoadU32LE(p + 28);
    value = LoadU32LE(p + 32);
  } else {
    b.level[2] = Level64(p + 24);
    b.level[3] = Level64(p + 32);
    value = LoadU32LE(p + 40);
  }
  if (out) {
    *out = value;
    return static_cast<std::int32_t>(value);
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b.level[3]));
}

int ANA_GetBufferValue(int index, std::int64_t* out) {
  const AnalyzerHardware& h = ANA_Hardware();
  const AnalyzerBufferState& b = g_counters.buffer;
  if (h.ombrelquin && index >= 0 && index <= 4) {
    ANA_ReadBufferState(nullptr);
    if (index <= 2) {
      if (out) *out = b.level[index];
      return g_counters.tables.ombrelquin[index].kind == kAnaTimeCounterToken ? kAnaTimeCounter : kAnaEventCounter;
    }
    if (out) *out = (b.bits >> (index - 3)) & 1;
    return kAnaFlag;
  }
  if (h.qorn && index >= 0 && index <= 3) {
    ANA_ReadBufferState(nullptr);
    if (out) *out = b.level[index];
    return index <= 1 ? kAnaTimeCounter : kAnaEventCounter;
  }
  if (out) *out = 0;
  return 0;
}

int ANA_FindCounter(const char* name, std::int64_t* out) {
  const std::size_t n = name ? std::strlen(name) : 0;
  if (!name || n >= 40) return -1;
  std::string upper(name, n);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const AnalyzerHardware& h = ANA_Hardware();
  const AnalyzerCounterTables& t = g_counters.tables;
  if (h.ombrelquin) {
    for (int row = 0; row < 3; ++row)
      if (t.ombrelquin[row].kind != 0 && t.ombrelquin[row].name == upper) return ANA_GetBufferValue(row, out);
    for (int j = 0; j < 2; ++j)
      if (!t.flags[j].empty() && t.flags[j] == upper) return ANA_GetBufferValue(j + 3, out);
    return -1;
  }
  if (h.qorn) {
    for (int row = 0; row < 4; ++row)
      if (t.qorn[row].kind != 0 && t.qorn[row].name == upper) return ANA_GetBufferValue(row, out);
  }
  return -1;
}

std::int32_t ANA_FindQornCounter(const char* name) {
  if (!name || !*name) return 261;
  const AnalyzerCounterTables& t = g_counters.tables;
  for (int row = 0; row < 4; ++row) {
    const AnalyzerCounterRow& r = t.qorn[row];
    if (r.kind == 0 || r.name != name) continue;
    std::int32_t v = row;
    if (r.kind == kAnaQornCounterToken375) v += 0x200;
    if (r.kind == kAnaQornCounterToken304) v += 0x100;
    return v;
  }
  return 0;
}

// ---- Script functions ---------------------------------------------------------------------------

namespace {

// The value of the named counter when it is of the kind; else the error
// with the name.
std::int64_t CounterOfKind(const void* const* args, int kind) {
  const std::string name(ZevArgText(args, 0));
  std::int64_t value = 0;
  if (ANA_FindCounter(name.c_str(), &value) != kind) PAR_FunctionSyntaxErrorWithArgN("##ANA_CTRNFD", name.c_str(), 0);
  return value;
}

// The counts of the program-flow view's trace object: its decoder's and
// those of its root (the flow reconstruction, the stream).
std::uint32_t FlowCount(bool fifoFull) {
  const TraceErrorFigures f = ANA_ObjectErrorFigures(&ANA_FlowView());
  return fifoFull ? f.fifoFullCount : f.errorCount;
}

}  // namespace

void ANA_FnCounterEvent(void* result, const void* const* args) {
  ZevResult64(result, static_cast<std::uint64_t>(CounterOfKind(args, kAnaEventCounter)));
}
// The time counters count in the trace's time units.
void ANA_FnCounterTime(void* result, const void* const* args) {
  ZevResult64(result, static_cast<std::uint64_t>(CounterOfKind(args, kAnaTimeCounter)));
}
void ANA_FnCounterExtern(void* result, const void* const* args) {
  ZevResult64(result, static_cast<std::uint64_t>(CounterOfKind(args, kAnaExternCounter)));
}
void ANA_FnFlag(void* result, const void* const* args) { ZevResultBool(result, CounterOfKind(args, kAnaFlag) != 0); }
void ANA_FnTriggerA(void* result, const void* const*) { ZevResult64(result, ~std::uint64_t{0}); }
void ANA_FnTriggerB(void* result, const void* const*) { ZevResult64(result, ~std::uint64_t{0}); }
void ANA_FnMinusOne(void* result, const void* const*) { ZevResult64(result, ~std::uint64_t{0}); }
void ANA_FnFlowErrors(void* result, const void* const*) { ZevResult64(result, FlowCount(false)); }
void ANA_FnFlowFifoFull(void* result, const void* const*) { ZevResult64(result, FlowCount(true)); }
void ANA_FnThreshold(void* result, const void* const*) { ZevResultFloat(result, ANA_Threshold1()); }
