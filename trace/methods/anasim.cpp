// The simulator's recording behind the analyzer's trace layer and the port
// analyzer's recorder (see anasim.h).
#include "trace/methods/anasim.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/host/state.h"
#include "core/message.h"
#include "emu/emumsg.h"
#include "simul/simrec.h"
#include "simul/simtime.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anadownload.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/core/portlayer.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

// The read-outs write the trace record's bytes up to the word at 164.
static_assert(sizeof(TraceRecord) >= 168 && sizeof(TraceRecord) <= kSimulTraceRecordBytes);

std::uint8_t* Bytes(TraceRecord* record) { return reinterpret_cast<std::uint8_t*>(record); }

// ---- The analyzer trace ----------------------------------------------------------------

// The ring's mode for the analyzer's mode: FIFO overwrites the oldest,
// STACK stops when full, LEASH also stops the core near the end; the
// streaming modes record as FIFO does.
int RingMode(int analyzerMode) {
  switch (analyzerMode) {
    case 1: return 1;
    case 2: return 2;
    default: return 0;
  }
}

// The analyzer asked the ring to record (the ring may have stopped since).
bool g_recordingOn = false;
bool g_clockStamps = false;
void ResetRecording() {
  g_recordingOn = false;
  g_clockStamps = false;
}
KvnResetRegistration g_reset(&ResetRecording);

int FillLevel(std::int32_t* written, std::int64_t* total) {
  std::int32_t count = 0;
  std::int32_t write = 0;
  const bool on = SIMUL_BusTraceState(&count, &write);
  // With the counter diagnostic: the ring's write index is its counter;
  // once the ring wrapped it holds its capacity, which then differs from
  // the write index (the overflow).
  if (ANA_Control().diagCounters) {
    char line[48];
    std::snprintf(line, sizeof line, "cnt 1: %08x, ovf: %02x", static_cast<unsigned>(write), count != write ? 1u : 0u);
    WIN_Info(line);
  }
  if (written) *written = count;
  // Once wrapped the ring holds its capacity and the next write goes over
  // the oldest at the write index.
  if (total) *total = count == write ? write : std::int64_t{count} + write;
  // A Stack or Leash ring that filled up switched itself off.
  return g_recordingOn && !on ? 1 : 0;
}

// g_clockStamps: the recording counts clocks: each record's timestamp is the core clock's
// cycle count at its time (the analyzer's trace type ClockTrace when the
// recording began).

// One core clock in trace time units as a 16.16 fixed-point value.
std::uint32_t CoreClockFactor() {
  const std::uint64_t ps = SIMUL_ClockPeriod(0);
  // 12.8 units a nanosecond: ps * 12.8 / 1000 * 65536.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ps * 8388608ull / 10000ull, 0xFFFFFFFFull));
}

void ReadRecord(std::int32_t distance, TraceRecord* out) {
  SIMUL_ReadBusRecord(distance, Bytes(out));
  if (!g_clockStamps) return;
  BusCycleRecord raw;
  if (SIMUL_BusRecordAt(distance, &raw)) out->timestamp = static_cast<std::int64_t>(SIMUL_ClockCycleAt(0, raw.time));
}

// The source's timestamps as this recording makes them.
void StampKind() {
  TraceSource& s = ANA_Source();
  s.timestampKind = g_clockStamps ? kTraceStampClocks : kTraceStampTime;
  s.clockCounting = g_clockStamps ? 1 : 0;
  s.clockFactor = g_clockStamps ? CoreClockFactor() : 0;
}

// The records were taken for display: each is linked to the port levels of
// its time, over the range the source now shows.
void Taken() {
  const TraceSource& s = ANA_Source();
  if (s.firstCell && s.lastCell) SIMUL_LinkPortRecords(*s.firstCell, *s.lastCell);
}

void Setup(bool recording, int mode, std::int32_t depth) {
  SIMUL_SetTraceDepths(depth, -1, true);
  SIMUL_AllocRecordRings();
  // A new recording starts empty.
  if (recording && !SIMUL_BusTraceState(nullptr, nullptr)) SIMUL_ClearBusRecords();
  SIMUL_SetBusRecording(recording, RingMode(mode), depth);
  if (recording && !g_recordingOn) {
    g_clockStamps = ANA_Settings().traceType == 1;
    StampKind();
  }
  g_recordingOn = recording;
}

bool Resize(std::int32_t depth, std::uint64_t* needed) { return SIMUL_ResizeTraceBuffers(depth, needed); }

// ---- The port recorder --------------------------------------------------------------------

void PortSetup(bool slave, bool armed, bool stack, std::int32_t size) {
  SIMUL_SetTraceDepths(-1, size, true);
  SIMUL_AllocRecordRings();
  SIMUL_SetPortRecording(slave, armed, stack ? 1 : 0, size);
}

void PortClear() { SIMUL_ClearPortRecords(); }

bool PortStatus(std::int32_t* count, std::uint8_t* byte0, std::uint8_t* levels, std::uint8_t* more) {
  return SIMUL_PortSnapshot(count, byte0, levels, more);
}

void PortRead(std::int32_t distance, TraceRecord* out) { SIMUL_ReadPortRecord(distance, Bytes(out)); }

}  // namespace

void ANA_RegisterSimulatorLayers() {
  AnalyzerTraceLayer analyzer;
  analyzer.fillLevel = &FillLevel;
  analyzer.readRecord = &ReadRecord;
  analyzer.taken = &Taken;
  analyzer.setup = &Setup;
  analyzer.resize = &Resize;
  ANA_SetTraceLayer(analyzer);
  PortRecorderLayer port;
  port.setup = &PortSetup;
  port.clear = &PortClear;
  port.status = &PortStatus;
  port.readRecord = &PortRead;
  PORT_SetRecorderLayer(port);
}
