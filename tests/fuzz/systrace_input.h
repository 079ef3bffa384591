// The input of the fuzz targets of the system-trace decoders: a sample
// stream of the system-trace port as the trace hardware records it, decoded
// through a system-trace view in the given mode and read in order and
// backwards from a second view.
//
// Input: byte 0 options (bits 0-1 the sample width: 0 four bits, 1 two, else
// one; bit 2 the timestamp-count switch; bit 3 a trace clock of 100 MHz),
// byte 1 the sync time in units of 64 (and the idle bit count), byte 2 how
// often the samples repeat (1 to 8), then one byte per record: bits 0-4 the
// port sample (16 or more: no data), bits 5-7 the time step to the record
// (10, 10, 10, 20, one clock, three clocks, 50 back, or a sync gap).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_env.h"
#include "tests/support/flow_source.h"
#include "trace/flow/flowview.h"
#include "trace/stm.h"

namespace fuzz {

inline void RunSystraceStream(int mode, const std::uint8_t* data, std::size_t size) {
  StartCore();
  if (size < 4) return;
  constexpr std::size_t kMaxRecords = 4096;
  const std::uint8_t options = data[0];
  const std::int64_t syncTime = std::int64_t{data[1]} * 64;
  const std::size_t repeat = 1 + data[2] % 8;
  const std::uint8_t* p = data + 3;
  const std::size_t n = size - 3;

  SystraceSettings& s = SYSTRACE_Settings();
  s = SystraceSettings{};
  s.decodeMode = -1;
  s.detectedMode = mode;
  s.stpTimeDivisor = 2;
  const int width = (options & 3) == 0 ? 4 : (options & 3) == 1 ? 2 : 1;
  const StmSettings savedStm = STM_Settings();
  const int savedWidth = STM_AnalyzerState().portWidth;
  const std::uint32_t savedClock = SYSTRACE_Settings().traceClock;
  STM_AnalyzerState().portWidth = width;
  s.sampleWidth = width;
  STM_Settings().syncTime = syncTime;
  STM_Settings().timestamps = (options & 4) != 0;
  STM_IdleBitCount() = data[1];
  SYSTRACE_Settings().traceClock = options & 8 ? 100000000 : 0;

  std::vector<std::uint8_t> samples;
  std::vector<std::int64_t> times;
  std::int64_t now = 0;
  static constexpr std::int64_t kSteps[8] = {10, 10, 10, 20, 128, 384, -50, 0};
  for (std::size_t k = 0; k < repeat && samples.size() < kMaxRecords; ++k) {
    for (std::size_t i = 0; i < n && samples.size() < kMaxRecords; ++i) {
      const std::uint8_t b = p[i];
      const int step = b >> 5;
      now += step == 7 ? syncTime + 1 : kSteps[step];
      samples.push_back(b & 0x1F);
      times.push_back(now);
    }
  }

  Guarded([&] {
    FlowTestSource src;
    src.SetSamples(samples, times);
    const auto count = static_cast<std::int32_t>(samples.size());
    TraceRecord r;
    for (int pass = 0; pass < 2; ++pass) {
      TraceObject& v = src.MakeView(&ANA_SystemTraceViewState, &ANA_ReadSystemTraceView);
      if (v.stateFn(&v, nullptr) < 0) return;
      for (std::int32_t i = 0; i < count; ++i) {
        // First in order, then backwards in strides: blocks decoded from
        // their own start or resumed from a saved state.
        const std::int32_t at = pass == 0 ? i : count - 1 - (i * 97) % count;
        TRACE_ClearRecord(r);
        v.readFn(&v, v.First() + at, &r, 0xFF);
        if (pass == 1 && i > 256) break;
      }
    }
  });
  STM_Settings() = savedStm;
  STM_AnalyzerState().portWidth = savedWidth;
  SYSTRACE_Settings().traceClock = savedClock;
}

}  // namespace fuzz
