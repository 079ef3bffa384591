// The replay of the QEMU reference recordings by the context-tracking
// tests: the flow trace of a recording, what a comparison of two states
// looks at, the start registers, and the fixture that loads a recording's
// program and releases the analysis after each test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/message.h"
#include "cpu/cputarget.h"
#include "cpu/discache.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmodel.h"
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
