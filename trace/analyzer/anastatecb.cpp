// The state callbacks of the analyzer's trace source for the hardware
// analyzers: they turn what the hardware reports into the record range, and
// the empty hooks of the analyzer reset, the system-down step and the
// analyzer poll (see trace/analyzer/anacontrol.h).
//
// Each callback answers -1 while there is no stable range (recording or
// disabled), 0 while the range stands, and 1 after it read the range anew.
#include <algorithm>
#include <cstdint>

#include "core/message.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

AnalyzerControl& C() { return ANA_Control(); }
AnalyzerTraceState& A() { return ANA_Analyzer(); }
AnalyzerSettings& S() { return ANA_Settings(); }

int State() { return ANA_StateValue(); }
bool Disabled() {
  const int s = State();
  return s == 4 || s == 5;
}
bool Fifo() { return A().mode == 0; }
std::int32_t RecordsPerSample() { return std::max(C().recordsPerSample, 1); }

// ---- Record ranges ------------------------------------------------------------------------------------

void SetRange(TraceObject* o, std::int32_t first, std::int32_t last) {
  *o->firstCell = first;
  *o->lastCell = last;
}

// The range after a plain stop: Fifo -n .. -1, the other modes 1 .. n.
void StoppedRange(TraceObject* o, std::int32_t records) {
  if (Fifo())
    SetRange(o, -records, -1);
  else
    SetRange(o, 1, records);
}

// The stale-flag step of the state callbacks: false when the range stands.
bool TakeStale() {
  if (!C().stale) return false;
  C().stale = false;
  return true;
}

std::int32_t Mod(std::int64_t value, std::int32_t size) {
  if (size <= 0) return -1;
  const std::int64_t r = value % size;
  return static_cast<std::int32_t>(r < 0 ? r + size : r);
}

// The Glandover range of a counter read: count c, write position w.
int RiscRange(TraceObject* o, std::int32_t factor, const AnalyzerControl::Counter& counter, bool pair) {
  const std::int32_t size = A().depth;
  const std::int32_t state = State();
  if (state == 4 || state == 5) {
    SetRange(o, 0, -1);
    return -1;
  }
  if (state == 1) {
    const std::int64_t records = std::min<std::int64_t>(std::int64_t{factor} * counter.samples, size);
    SetRange(o, -static_cast<std::int32_t>(records), -1);
    C().overflowRecord = Mod(std::int64_t{factor} * counter.writePosition, size);
    return -1;
  }
  std::int32_t c = std::max(counter.samples, 0);
  if (pair)
    c = std::min(c, C().usableDepth);
  else
    c = std::min(c, C().usableDepth / factor);
  C().validSamples = c;
  const std::int32_t records = factor * c;
  ANA_ClearSampleFlags();
  if (state == 2) {
    const std::int32_t delay = S().delay;
    SetRange(o, delay - records + 1, delay);
  } else {
    StoppedRange(o, records);
  }
  ANA_ComputeTimeBase();
  ANA_RecordsChanged(o);
  return 1;
}

// One Ombrelquin record, read through the object's reader.
bool ReadRecordAt(TraceObject* o, std::int32_t n, TraceRecord* out) {
  if (!o->readFn) return false;
  TRACE_ClearRecord(*out);
  return o->readFn(o, n, out, kTraceReadAll) == 0;
}

}  // namespace

// ---- State callbacks ----------------------------------------------------------------------------------

int ANA_RiscStateCallback(TraceObject* o, const void*) {
  const int state = State();
  if (state != 1 && !Disabled() && !TakeStale()) return 0;
  if (!Disabled()) ANA_ReadCounter(0);
  return RiscRange(o, RecordsPerSample(), C().counter[0], false);
}

int ANA_RiscPairStateCallback(TraceObject* o, const void*) {
  const int state = State();
  if (state != 1 && !Disabled() && !TakeStale()) return 0;
  if (state != 1 && !Disabled()) {
    ANA_ReadCounter(1);
    ANA_ReadCounter(0);
    const AnalyzerControl::Counter& a = C().counter[0];
    const AnalyzerControl::Counter& b = C().counter[1];
    if (a.samples != b.samples || a.writePosition != b.writePosition) WIN_Warning("#ana_cntoffs");
  } else if (state == 1) {
    ANA_ReadCounter(0);
  }
  return RiscRange(o, 1, C().counter[0], true);
}

int ANA_QornStateCallback(TraceObject* o, const void*) {
  const std::int32_t size = A().depth;
  const std::int32_t n = RecordsPerSample();
  if (Disabled()) {
    SetRange(o, 0, -1);
    return -1;
  }
  std::int32_t count = 0, position = -1;
  if (State() == 1) {
    ANA_ReadBufferPointers(&count, &position);
    const std::int64_t records = std::min<std::int64_t>(std::int64_t{n} * count, size);
    SetRange(o, -static_cast<std::int32_t>(records), -1);
    C().overflowRecord = position < 0 ? -1 : Mod(position, size);
    return -1;
  }
  if (!TakeStale()) return 0;
  ANA_ReadBufferPointers(&count, &position);
  const std::int64_t records = std::min<std::int64_t>(std::int64_t{n} * std::max(count, 0), size);
  ANA_ClearQornFlags();
  StoppedRange(o, static_cast<std::int32_t>(records));
  ANA_RecordsChanged(o);
  return 1;
}

int ANA_OmbrelquinStateCallback(TraceObject* o, const void*) {
  const std::int32_t size = A().depth;
  const std::int32_t n = RecordsPerSample();
  const int state = State();
  if (Disabled()) {
    SetRange(o, 0, -1);
    return -1;
  }
  std::int32_t count = 0, position = -1;
  if (state == 1 || state == 3) {
    ANA_ReadBufferPointers(&count, &position);
    const std::int64_t records = std::min<std::int64_t>(std::int64_t{n} * count, size);
    SetRange(o, -static_cast<std::int32_t>(records), -1);
    C().overflowRecord = position == -1 ? -1 : Mod(std::int64_t{n} * position, size);
    return -1;
  }
  if (!TakeStale()) return 0;
  // A new recording: no block of the last one may serve it.
  ANA_ResetOq2Cache();
  ANA_ReadBufferPointers(&count, &position);
  std::int64_t records = std::int64_t{n} * std::max(count, 0);
  const std::int64_t t = std::int64_t{n} * position;
  if (records >= size) {
    records = size;
    if (Fifo()) ANA_InvalidateStartSnapshot(o);
  }
  const std::int32_t r = static_cast<std::int32_t>(records);
  if (state != 2 && t == std::int64_t{n} * C().delaySent) {
    // The trigger position is where the delay would have ended: no trigger.
    StoppedRange(o, r);
    ANA_RecordsChanged(o);
    return 1;
  }
  const std::int32_t delay = S().delay;
  std::int32_t last = static_cast<std::int32_t>(delay - t);
  std::int32_t first = static_cast<std::int32_t>(delay + 1 - r - t);
  SetRange(o, first, last);
  if (C().recordFormat != 0 && first <= 0) {
    // With data trace the record before the trigger may be a data cycle of
    // the trigger instruction: the trigger moves to its fetch.
    TraceRecord record;
    for (std::int32_t k = 0, at = last; k < 200 && at >= first + last; ++k, --at) {
      if (!ReadRecordAt(o, at, &record)) break;
      if (!(reinterpret_cast<const std::uint8_t*>(&record)[74] & 0x2)) {
        const std::int32_t shift = last - 1 - at;
        first += shift;
        last += shift;
        SetRange(o, first, last);
        break;
      }
    }
  }
  ANA_RecordsChanged(o);
  return 1;
}

void ANA_EmptyHook1() {}
void ANA_EmptyHook2() {}
void ANA_EmptyHook4() {}
