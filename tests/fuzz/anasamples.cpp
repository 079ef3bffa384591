// Samples of the Glandover module's trace RAM as the hardware delivers
// them: the first 16 bytes set the time base (sample period, arm and stop
// times, mode, raw-timestamp switch), every further 16 bytes are one
// sample, turned into a record by this processor's record hook and its
// Gray-coded timestamp decoded.
#include <cstring>

#include "core/host/bytes.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSample = 16;
  if (size < kSample) return 0;
  fuzz::StartCore();
  AnalyzerControl& c = ANA_Control();
  ANA_BuildGrayTable();
  c.samplePeriod = static_cast<std::int64_t>(LoadU32LE(data));
  c.armTime = static_cast<std::int32_t>(LoadU32LE(data + 4));
  c.stopTime = static_cast<std::int32_t>(LoadU32LE(data + 8));
  ANA_Analyzer().mode = data[12] & 3;
  c.diagRawTimestamps = (data[13] & 1) != 0;
  ANA_Analyzer().first = -1;
  ANA_Analyzer().last = -1;
  ANA_ComputeTimeBase();
  for (std::size_t at = kSample; at + kSample <= size; at += kSample) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    ANA_FillSampleBytes(&r, data + at);
    c.recordHook(&ANA_Source(), 0, &r, &ANA_ReadSingleNeighbour, kTraceReadAll);
    r.timestamp = ANA_DecodeTimestamp(nullptr, data + at + 10);
  }
  return 0;
}
