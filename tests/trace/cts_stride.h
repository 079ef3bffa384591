// The stride program of the cache-model tests (tests/trace/fixtures/cts/
// stride.c, make_stride.sh): its QEMU run as a flow trace with a start
// snapshot of the registers at reset, replayed by context tracking in cache
// mode with a data cache of a given geometry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cputarget.h"
#include "emu/emurun.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachemodel.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsref.h"

namespace ctsstride {

inline const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/cts/";
// What stride.c reads: one byte of every 32-byte line of 4096 bytes, three
// passes.
inline constexpr std::uint32_t kArrayBytes = 4096;
inline constexpr std::uint32_t kLine = 32;
inline constexpr std::uint32_t kPasses = 3;
inline constexpr std::uint32_t kLines = kArrayBytes / kLine;

inline std::vector<std::uint32_t> Pcs() {
  std::vector<std::uint32_t> pcs;
  std::ifstream in(kFixtures + "stride.pcs");
  for (std::string w; in >> w;) pcs.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
  return pcs;
}

struct DataCache {
  std::uint32_t sets = 0;
  std::uint32_t ways = 1;
  CtsReplacement replacement = CtsReplacement::Cyclic;
};

class StrideTest : public CtsReplayTest {
 protected:
  void TearDown() override {
    CTS_Reset();
    CTS_ClearReference();
    CTS_State().active = false;
    CTS_Options().mode = kCtsModeFull;
    CTS_ResetCacheModel();
    CtsReplayTest::TearDown();
    trace_.reset();
  }
  // Loads the program, makes the trace and configures the cache model (no
  // instruction cache, the data cache given, one bus for everything).
  void Open(const DataCache& dc, std::int32_t shift = 4) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + kFixtures + "stride.elf"), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
    pcs_ = Pcs();
    ASSERT_GT(pcs_.size(), kPasses * kLines);
    trace_ = std::make_unique<ctsreplay::FlowTrace>(pcs_);
    CTS_TraceObject() = &trace_->object;
    CTS_ForcedShift() = shift;
    CTS_RegisterServices();
    // QEMU starts with every register 0: the start snapshot.
    ctsreplay::SetTargetRegisters(pcs_.front());
    std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
    std::fill(context, context + kRegImageWords, 0u);
    context[kCtsPcWord] = pcs_.front();
    context[kRegWordValid] = 1;
    EMU_SetRunState(0);
    ANA_TakeStartSnapshot(&trace_->object, 1);
    ASSERT_EQ(ANA_HasStartSnapshot(&trace_->object), 1);
    CtsOptions& o = CTS_Options();
    o.useRegister = 1;
    o.useMemory = o.useConst = o.useVm = o.useCache = 0;
    o.incremental = 0;
    o.mode = kCtsModeCache;
    CTS_ResetCacheModel();
    CtsCacheModel& m = CTS_CacheModel();
    m.caches[1].sets = dc.sets;
    m.caches[1].ways = dc.ways;
    m.caches[1].lineWidth = kLine;
    m.caches[1].replacement = static_cast<std::uint8_t>(dc.replacement);
    m.buses[0] = CtsBusConfig{};
    m.buses[0].sides = 15;
    m.buses[0].width = 4;
    m.busCount = 1;
    CTS_RecomputeModel();
  }
  std::int64_t EndPosition() const { return (std::int64_t{trace_->object.recordCount} << 16) - 1; }
  static const CtsCacheConfig* Dc() {
    return reinterpret_cast<const CtsCacheConfig*>(
        CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::DC)]);
  }
  static std::uint32_t DcCount(CtsCacheCounter c) { return Dc() ? CTS_Count(*Dc(), c) : 0u; }
  TraceObject& Object() { return trace_->object; }

  std::vector<std::uint32_t> pcs_;
  std::unique_ptr<ctsreplay::FlowTrace> trace_;
};

}  // namespace ctsstride
