// ORTI against the round-robin kernel of tests/rtos/programs/rr.elf on
// qemu-system-nios2 through the GDB back end: the task names and the current
// task are what nios2-elf-gdb printed of the TCBs (rr.gdb.txt), "(other)" is
// 0x80000000, and drawing the task window (whose description has attributes
// that assign, increment and call) leaves the TCBs as QEMU's monitor shows
// them and the target stopped where it was.  Skips without QEMU.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/emudev.h"
#include "emu/emurun.h"
#include "rtos/orti.h"
#include "rtos/ortieval.h"
#include "rtos/ortitask.h"
#include "rtos/task.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_debugger.h"
#include "views/loadrows.h"
#include "window/win.h"

namespace {

const std::string kRtos = std::string(KVN_SOURCE_DIR) + "/tests/rtos/";
constexpr std::uint32_t kTcbSize = 80;

class OrtiQemuLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartOn(kRtos + "programs/rr.elf");
    if (IsSkipped() || HasFatalFailure()) return;
    EMU_ReadRegisters();
    LOAD_RegisterCommands();
    ASSERT_TRUE(Run("Data.LOAD.Elf \"" + kRtos + "programs/rr.elf\" /NOCODE")) << Key();
  }
  void TearDown() override {
    TASK_ResetAll();
    QemuDebuggerTest::TearDown();
  }
  static bool WaitStopped() {
    for (int i = 0; i < 600 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  // The stops in work() that gdb made before it printed the TCBs.
  void RunAsGdbDid() {
    ASSERT_TRUE(Run("Break.Set work")) << Key();
    for (int n = 0; n < 8; ++n) {
      ASSERT_TRUE(Run("Go")) << Key();
      ASSERT_TRUE(WaitStopped());
    }
  }
};

TEST_F(OrtiQemuLiveTest, NamesAndCurrentTaskAreGdbsAndTheTargetIsLeftAsItWas) {
  if (IsSkipped()) return;
  const rr::GdbView view = rr::Gdb();
  ASSERT_EQ(view.tcbs.size(), 3u);
  struct {
    std::vector<std::uint32_t> tcbs;
    std::vector<std::string> names;
    std::uint32_t current;
  } gdb{{}, {}, view.current};
  for (const rr::Tcb& t : view.tcbs) {
    gdb.tcbs.push_back(t.address);
    gdb.names.push_back(t.name);
  }
  RunAsGdbDid();
  ASSERT_TRUE(Run("TASK.ORTI " + kRtos + "fixtures/rr.orti")) << Key();
  ASSERT_TRUE(ORTI_IsActive());
  EXPECT_EQ(TASK_State().otherMagic, 0x80000000u);
  std::uint32_t running = 0;
  ASSERT_TRUE(TASK_ReadCurrentTask(running));
  EXPECT_EQ(running, gdb.current);

  std::vector<std::uint32_t> magics;
  ASSERT_TRUE(ORTI_ListTasks(&magics));
  EXPECT_EQ(magics, gdb.tcbs);
  for (std::size_t i = 0; i < gdb.tcbs.size(); ++i) {
    EXPECT_EQ(ORTI_FormatTaskName(gdb.tcbs[i]), gdb.names[i]);
    EXPECT_EQ(ORTI_FindTaskByName(gdb.names[i]), gdb.tcbs[i]);
  }
  EXPECT_EQ(ORTI_FindTaskByName("nobody"), 0x80000000u);
  AddressValue at;
  ASSERT_EQ(ORTI_CurrentTaskVariable(&at), 4);
  std::uint64_t current = 0;
  const std::int32_t os = ORTI_FindObject("rr_os", "OS");
  ASSERT_NE(os, 0);
  ASSERT_EQ(ORTI_EvaluateItem(os + 1, &current, nullptr), 1);
  EXPECT_EQ(current, gdb.current);

  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  const std::vector<std::uint32_t> before = monitor.Words(gdb.tcbs[0], 3 * kTcbSize / 4);
  ASSERT_EQ(before.size(), 3 * kTcbSize / 4);
  const std::uint32_t pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];

  // Every attribute of every task, as the task window evaluates them: the
  // ones that would assign, increment or call are refused.
  int refused = 0;
  for (std::int32_t i = kOrtiFirstItem; i < ORTI_ItemCount(); ++i) {
    const OrtiItem* item = ORTI_Item(i);
    if (item->kind != OrtiKind::AttributeValue) continue;
    std::uint64_t v = 0;
    const int r = ORTI_EvaluateItem(i, &v, nullptr);
    const std::string name = ORTI_Item(item->link)->name;
    if (name == "POKE" || name == "CALL" || name == "BUMP") {
      EXPECT_EQ(r, -1) << item->text;
      ++refused;
    }
  }
  EXPECT_EQ(refused, 9);
  ASSERT_TRUE(Run("TASK.DTASK")) << Key();
  WIN_DrawAll(1);
  WIN_DrawAll(1);

  EXPECT_EQ(monitor.Words(gdb.tcbs[0], 3 * kTcbSize / 4), before);
  EXPECT_EQ(EMU_RunState(), 0);
  EMU_ReadRegisters();
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], pc);
}

}  // namespace
