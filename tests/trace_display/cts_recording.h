// A QEMU reference recording as the trace object of context tracking, for
// the window tests whose pointer moves the tracking position: the simulator
// up with the recording's program loaded, the flow code caches registered,
// the recording's flow trace held, and everything released at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/dev.h"
#include "emu/emumem.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/core/tracesave.h"
#include "trace/cts.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsservice.h"
#include "trace/ctsrun.h"
#include "trace/flow/flowexpand.h"

namespace ctsdisplay {

class CtsRecording {
 public:
  // Call with ASSERT_NO_FATAL_FAILURE: loading the program may fail.
  void Open(const std::string& recording = "stat_O0") {
    simtest::SelectSimulator();
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
    LoadTest_RegisterCommands();
    ASSERT_EQ(simtest::Run("SYStem.Up"), "");
    // The program's memory, zero-filled as the reference runs had it.
    const std::vector<std::uint8_t> zeros(0x20000, 0);
    const AddressValue memory{0x10000000, 0};
    ASSERT_EQ(EMU_WriteMemory(&memory, static_cast<std::uint32_t>(zeros.size()), 0, zeros.data(), 0), 1);
    FLOW_RegisterCacheServices();
    ASSERT_EQ(simtest::Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "");
    ANA_ResetCodeLines();
    DIS_ResetCache();
    CTS_RegisterServices();
    // The start registers come from the target alone: no target access.
    CtsOptions& o = CTS_Options();
    o.useMemory = o.useRegister = o.useCache = 0;
    o.incremental = 0;
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    ASSERT_FALSE(pcs.empty());
    ctsreplay::SetTargetRegisters(pcs.front());
    trace_ = std::make_unique<ctsreplay::FlowTrace>(pcs);
    CTS_TraceObject() = &trace_->object;
    // 16 records per interval.
    CTS_ForcedShift() = 4;
  }
  ~CtsRecording() {
    CTS_Reset();
    CTS_State().active = false;
    CTS_ReleaseAll();
    CTS_TraceObject() = nullptr;
    CTS_ForcedShift() = 0;
    CTS_ContextNumber = -1;
    trace_.reset();
    ANA_RegisterSaveServices(TraceSaveServices{});
    simtest::ReleaseSimulator();
  }

  // The position that a Goto straight to a position reaches on this
  // recording.
  static std::int64_t GotoReaches(std::int64_t position) {
    EXPECT_EQ(CTS_Execute(CtsMode::Goto, position, 0), 1);
    return CTS_Engine().position;
  }

 private:
  std::unique_ptr<ctsreplay::FlowTrace> trace_;
};

}  // namespace ctsdisplay
