// The analyzer's trace source: its state variables and the source callbacks
// of the analyzer variants.  The records come from the simulator's trace
// layer, which registers its fill-level query and record reader.
#pragma once

#include <cstdint>

#include "trace/core/traceobj.h"

struct AnalyzerTraceState {
  std::uint8_t state = 4;     // 1 recording, 3 after the trigger, 2 break, 4/5 off; 0x10 file shown
  int mode = 0;               // 0 FIFO, 1 STACK, 2 LEASH, 3 PIPE, 4 streaming
  std::int32_t depth = 0;     // trace memory size in records
  bool dataPending = false;   // new data can be fetched
  int readError = 0;
  std::int32_t wrapPosition = -1;
  std::int32_t storedRecords = -1;
  std::int32_t first = 0, last = -1, ref = TRACE_UNSET;
};
AnalyzerTraceState& ANA_Analyzer();
TraceSource& ANA_Source();

// The simulator's trace layer: number of records written (and the total),
// the record at distance back from the newest, the "data taken" notice,
// the trace set-up and the check that the host holds a deeper trace (false,
// with the bytes it needs, when it does not).  Null members: nothing
// recorded.  The fill level
// answers 1 once the simulator ended the recording by itself (a full Stack
// or Leash memory), else 0.
struct AnalyzerTraceLayer {
  int (*fillLevel)(std::int32_t* written, std::int64_t* total) = nullptr;
  void (*readRecord)(std::int32_t distance, TraceRecord* out) = nullptr;
  void (*taken)() = nullptr;
  void (*setup)(bool recording, int mode, std::int32_t depth) = nullptr;
  bool (*resize)(std::int32_t depth, std::uint64_t* needed) = nullptr;
};
void ANA_SetTraceLayer(const AnalyzerTraceLayer& layer);
void ANA_SimulatorTraceSetup(bool recording, int mode, std::int32_t depth);
bool ANA_SimulatorTraceResize(std::int32_t depth, std::uint64_t* needed);
// The simulator's trace layer reports that its recording ended.
bool ANA_SimulatorRecordingEnded();

// The default analyzer variant's callbacks, and those of the variants
// whose fill level is always 0.
int ANA_SourceState(TraceObject* object, const void* argument);
int ANA_SourceRead(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_VariantState(TraceObject* object, const void* argument);
// Completes a bus record from its address and control bytes 2 and 3 (byte
// lanes, width, fetch or data read or write, the address with its access
// class); the logical address is left to the caller.
void ANA_CompleteBusCycle(TraceRecord* record);
// Installs the default callbacks into the analyzer source (the analyzer set-up).
void ANA_InstallSourceCallbacks();

// The analyzer's flow view (built by ANA_InitDerivedObjects).
TraceObject& ANA_FlowView();

// The port analyzer runs in its second mode (no zero time of its own);
// the port analyzer gives the query at start-up (until then: false).
bool ANA_PortSecondMode();
void ANA_SetPortSecondMode(bool (*query)());
// The port analyzer's inputs that the main analyzer records in its own
// records, widened to the 32-byte port-analyzer format: 0 none; the port
// analyzer sets 15 (31 with LATCH) while it is a SLAVE of the analyzer.
std::uint8_t ANA_PortSetting();
void ANA_SetPortSetting(std::uint8_t setting);
