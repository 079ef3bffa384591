// The fixture of the context-tracking tests that replay the QEMU reference
// recordings (tests/trace_stat/fixtures): the program loaded, its flow trace,
// the registers at reset, and a replay from a start state to a position.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cpu/discache.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmodel.h"

namespace ctsreplay {

// The flow trace of a recording, closed by a flow record without
// instructions one tick after the last instruction.
struct FlowTrace : heldtrace::FlowTrace {
  explicit FlowTrace(const std::vector<std::uint32_t>& pcs) : heldtrace::FlowTrace(RecordsOf(pcs)) {}

  static std::vector<TraceRecord> RecordsOf(const std::vector<std::uint32_t>& pcs) {
    std::vector<TraceRecord> records;
    for (TraceRecord& r : statrecording::FlowRecords(pcs)) {
      heldtrace::ProgramAccess(r);
      records.push_back(r);
    }
    records.push_back(
        heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * statrecording::kTick));
    return records;
  }
};

// QEMU's registers at reset, the start snapshot of the recordings: every
// register 0 and known, the program counter at the reset address.
inline void LoadResetRegisters(std::uint32_t resetAddress) {
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  m.registers.fill(0);
  m.registerKnown.fill(~0u);
  m.registers[kCtsPcWord] = resetAddress;
}

inline constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

inline CtsReplayState StartOf(std::int32_t record) {
  CtsReplayState s;
  s.positions.fill(std::int64_t{record} << 16);
  return s;
}

}  // namespace ctsreplay

class CtsReplayTest : public flowref::CacheTest {
 protected:
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
  }
  void TearDown() override {
    CTS_ReleaseAll();
    CTS_TraceObject() = nullptr;
    CTS_ForcedShift() = 0;
    CTS_ContextNumber = -1;
    flowref::CacheTest::TearDown();
  }
  // Replays from the current context's state to a position.
  static int ReplayTo(const CtsReplayState& from, std::int64_t position) {
    return CTS_ReplayInterval(CTS_TraceObject(), from, position, position, CtsMode::None, ctsreplay::kNoLimit,
                              CtsMode::None, true);
  }
};

