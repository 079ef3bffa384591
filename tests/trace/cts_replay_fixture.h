// The replay of the QEMU reference recordings by the context-tracking
// tests: the flow trace of a recording, what a comparison of two states
// looks at, the start registers, context tracking over a recording for
// tests of other fixtures, and the fixture that loads a recording's program
// and releases the analysis after each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/dev.h"
#include "core/message.h"
#include "cpu/cputarget.h"
#include "cpu/discache.h"
#include "emu/emumem.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracesave.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statprogram.h"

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

// What a comparison looks at: registers, their known masks, and every byte
// of memory with a known value or a state.
struct State {
  std::array<std::uint32_t, kCtsRegisterWords> registers{};
  std::array<std::uint32_t, kCtsRegisterWords> known{};
  std::map<std::uint32_t, std::pair<std::uint8_t, CtsByteState>> bytes;
  std::int64_t position = 0;
  bool operator==(const State&) const = default;
};

template <class Fn>
void ForEachPageBelow(const CtsPageTable* table, int level, Fn& fn) {
  if (!table) return;
  for (const void* entry : table->entries) {
    if (!entry) continue;
    if (level == 3)
      fn(static_cast<const CtsPage*>(entry));
    else
      ForEachPageBelow(static_cast<const CtsPageTable*>(entry), level + 1, fn);
  }
}
template <class Fn>
void ForEachPage(const CtsContext& c, Fn fn) {
  for (const CtsPageTable* root : c.roots) ForEachPageBelow(root, 0, fn);
}

// The page of an address in a context's tree, or null.
inline const CtsPage* PageOf(const CtsContext& c, std::uint32_t address) {
  const CtsPageTable* t = c.roots[address >> 25];
  for (int level = 0; t && level < 3; ++level)
    t = static_cast<const CtsPageTable*>(t->entries[(address >> (20 - 5 * level)) & 31]);
  return t ? static_cast<const CtsPage*>(t->entries[(address >> 5) & 31]) : nullptr;
}

inline State Capture() {
  const CtsContext& c = CTS_CurrentContext();
  State s;
  s.registers = c.modelInterface.registers;
  s.known = c.modelInterface.registerKnown;
  s.position = c.engine.position;
  ForEachPage(c, [&](const CtsPage* page) {
    for (std::uint32_t i = 0; i < 32; ++i)
      if (page->state[i])
        s.bytes[page->base + i] = {(page->state[i] & kCtsValid) ? page->data[i] : std::uint8_t{0}, page->state[i]};
  });
  return s;
}

// QEMU's registers at reset, the start snapshot of the recordings: every
// register 0 and known, the program counter at the reset address.
inline void LoadResetRegisters(std::uint32_t resetAddress) {
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  m.registers.fill(0);
  m.registerKnown.fill(~0u);
  m.registers[kCtsPcWord] = resetAddress;
}

// The target's registers at reset, which the preparation takes over: every
// register of the snapshot 0 and known, the program counter at the reset
// address.
inline void SetTargetRegisters(std::uint32_t resetAddress) {
  EmuRegisterImage& image = CPU_RegisterImage();
  std::fill(std::begin(image.regs), std::end(image.regs), 0u);
  std::fill(std::begin(image.validity), std::end(image.validity), kRegKnown);
  image.regs[kCtsPcWord] = resetAddress;
}

inline constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

inline CtsReplayState StartOf(std::int32_t record) {
  CtsReplayState s;
  s.positions.fill(std::int64_t{record} << 16);
  return s;
}

// Context tracking over the flow trace of a list of executed addresses, on
// the program loaded in the target: the code caches of the flow engine and
// the CTS services registered, no target access, 16 records per interval,
// the whole trace one window.  Everything is released at the end.
class Tracking {
 public:
  Tracking() = default;
  Tracking(const Tracking&) = delete;
  Tracking& operator=(const Tracking&) = delete;
  ~Tracking() {
    CTS_Reset();
    CTS_State().active = false;
    CTS_ReleaseAll();
    CTS_TraceObject() = nullptr;
    CTS_ForcedShift() = 0;
    CTS_ContextNumber = -1;
    trace_.reset();
    ANA_RegisterSaveServices(TraceSaveServices{});
  }
  void Start(const std::vector<std::uint32_t>& pcs) {
    FLOW_RegisterCacheServices();
    ANA_ResetCodeLines();
    DIS_ResetCache();
    CTS_RegisterServices();
    CtsOptions& o = CTS_Options();
    o.useMemory = o.useRegister = o.useCache = 0;
    o.incremental = 0;
    trace_.reset();
    trace_ = std::make_unique<FlowTrace>(pcs);
    CTS_TraceObject() = &trace_->object;
    CTS_ForcedShift() = 4;
  }
  std::int32_t Records() const { return trace_ ? trace_->object.recordCount : 0; }
  // The position that a Goto straight to a position reaches.
  static std::int64_t GotoReaches(std::int64_t position) {
    EXPECT_EQ(CTS_Execute(CtsMode::Goto, position, 0), 1);
    return CTS_Engine().position;
  }

 private:
  std::unique_ptr<FlowTrace> trace_;
};

// A QEMU reference recording ("stat_O0", "stat_O2") as the CTS trace
// object, for fixtures whose target is not the simulator: the simulator
// selected and up, the memory of the recording's program zero-filled as the
// reference runs had it, the program loaded and the target's registers at
// reset.  The simulator's message slot is given back at the end.
class Recording : public Tracking {
 public:
  ~Recording() { simtest::ReleaseSimulator(); }
  // Call with ASSERT_NO_FATAL_FAILURE.
  void Open(const std::string& recording = "stat_O0") {
    simtest::SelectSimulator();
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
    LoadTest_RegisterCommands();
    ASSERT_EQ(simtest::Run("SYStem.Up"), "");
    const std::vector<std::uint8_t> zeros(0x20000, 0);
    const AddressValue memory{0x10000000, 0};
    ASSERT_EQ(EMU_WriteMemory(&memory, static_cast<std::uint32_t>(zeros.size()), 0, zeros.data(), 0), 1);
    ASSERT_EQ(simtest::Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "");
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    ASSERT_FALSE(pcs.empty());
    SetTargetRegisters(pcs.front());
    Start(pcs);
  }
};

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
