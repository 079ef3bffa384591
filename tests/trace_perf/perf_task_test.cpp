// The performance analyser's TASK mode over the round-robin kernel rr.elf
// on the built-in simulator: one entry per task of the awareness, named as
// the awareness names them, and the samples of the current-task variable
// land in the entries of the tasks that run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/host/os.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "rtos/task.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/load_fixture.h"
#include "trace/perf/perf.h"

class PerfTaskTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    symbols_ = rr::Symbols();
    gdb_ = rr::Gdb();
    ASSERT_EQ(gdb_.tcbs.size(), 3u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + rr::kPrograms + "rr.elf"), "") << Message();
    rr::Source::Register(symbols_["task_list"]);
    Write("rr.tsk", rr::MinimalDefinition());
    char config[64];
    std::snprintf(config, sizeof config, " 0x%X", symbols_["current_task"]);
    ASSERT_EQ(Cmd("TASK.CONFIG " + Path("rr.tsk") + config), "") << Message();
    // The kernel has made its tasks once work() was reached.
    char line[48];
    std::snprintf(line, sizeof line, "Break.Set 0x%X", symbols_["work"]);
    ASSERT_EQ(Run(line), "") << Message();
    ASSERT_EQ(Run("Go"), "") << Message();
    for (int i = 0; i < 400 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(Run("Break.Delete /ALL"), "") << Message();
    OS_SetClockHooks(nullptr);
    PERF_Settings() = PerfSettings{};
    PERF_Reset();
    PERF_Settings().gate = 200;
  }
  void TearDown() override {
    PERF_SetModeAndMethod(PerfMode::Off, PerfMethod::StopAndGo);
    if (EMU_RunState() != 0) Run("Break");
    rr::Source::Unregister();
    LoadTest::TearDown();
  }
  std::map<std::string, std::uint32_t> symbols_;
  rr::GdbView gdb_;
};

TEST_F(PerfTaskTest, EntriesAreTheTasksAndSamplesLandInThem) {
  PERF_SetModeAndMethod(PerfMode::Task, PerfMethod::StopAndGo);
  ASSERT_EQ(PERF_Settings().method, PerfMethod::StopAndGo);
  PerfState& st = *PERF_GetState();
  ASSERT_EQ(st.count, 4);
  EXPECT_STREQ(st.entries[0].displayName, "(other)");
  for (int i = 1; i <= 3; ++i) {
    const rr::Tcb& t = gdb_.tcbs[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(st.entries[static_cast<std::size_t>(i)].start, t.address);
    EXPECT_EQ(st.entries[static_cast<std::size_t>(i)].startAccess, 1u);
    EXPECT_EQ(std::string(st.entries[static_cast<std::size_t>(i)].displayName), t.name);
  }
  EXPECT_EQ(st.scanTotal, 4);
  // The value sampled is the current-task variable.
  EXPECT_EQ(PERF_Settings().valueAddress.offset, symbols_["current_task"]);
  EXPECT_EQ(PERF_Settings().valueSize, 4u);
  ASSERT_EQ(Run("Go"), "");
  const std::uint32_t until = OS_GetTimeMs() + 20000;
  while (st.totalSamples < 1000 && static_cast<std::int32_t>(OS_GetTimeMs() - until) < 0) PERF_Evaluate();
  ASSERT_GE(st.totalSamples, 1000);
  std::int64_t tasks = 0;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_GT(st.entries[static_cast<std::size_t>(i)].hits, 0) << gdb_.tcbs[static_cast<std::size_t>(i - 1)].name;
    tasks += st.entries[static_cast<std::size_t>(i)].hits;
  }
  // Samples between two tasks (the kernel's switch) are few.
  EXPECT_GT(tasks, st.totalSamples * 9 / 10);
}
