// The task awareness over the round-robin kernel rr.elf running in QEMU's
// NIOS II emulator through the GDB back end: at the stop where gdb printed
// the TCBs (its 8th in work()), the names, ids, magics, the current task and
// the saved registers of the idle task are what gdb printed.  Skips when
// QEMU is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "emu/emurun.h"
#include "rtos/task.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/qemu_debugger.h"

namespace {

class RrQemuLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartOn(rr::kPrograms + "rr.elf");
    if (IsSkipped() || HasFatalFailure()) return;
    symbols_ = rr::Symbols();
    gdb_ = rr::Gdb();
    rr::Source::Register(symbols_["task_list"]);
    WriteFile(dir_ / "rr.tsk", rr::MinimalDefinition());
  }
  void TearDown() override {
    rr::Source::Unregister();
    QemuDebuggerTest::TearDown();
  }
  static bool WaitStopped() {
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  std::map<std::string, std::uint32_t> symbols_;
  rr::GdbView gdb_;
};

TEST_F(RrQemuLiveTest, TheTasksAtGdbsStopAreThoseGdbPrinted) {
  char line[96];
  std::snprintf(line, sizeof line, "TASK.CONFIG %s 0x%X", (dir_ / "rr.tsk").c_str(), symbols_["current_task"]);
  ASSERT_TRUE(Run(line)) << Key();
  std::snprintf(line, sizeof line, "Break.Set 0x%X", symbols_["work"]);
  ASSERT_TRUE(Run(line)) << Key();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Run("Go")) << Key();
    ASSERT_TRUE(WaitStopped());
  }
  std::uint32_t current = 0;
  ASSERT_TRUE(TASK_ReadCurrentTask(current));
  EXPECT_EQ(current, gdb_.current);
  for (const rr::Tcb& t : gdb_.tcbs) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(TASK_FormatName(t.address), t.name);
    EXPECT_EQ(TASK_GetTaskId(t.address), t.id);
    EXPECT_EQ(TASK_FindMagicByName(t.name.c_str()), t.address);
  }
  ASSERT_TRUE(Run("Register.TASK \"idle\"")) << Key();
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  EXPECT_EQ(regs[kRegWordPc], gdb_.tcbs[0].pc);
  EXPECT_EQ(regs[kRegIndexSp], gdb_.tcbs[0].sp);
}

}  // namespace
