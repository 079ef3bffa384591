#include "tests/rtos/rr_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "emu/emuquery.h"
#include "rtos/orti.h"
#include "rtos/ortitask.h"
#include "rtos/task.h"
#include "rtos/taskstack.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varformat.h"

namespace {

// The rows of the TASK group that these tests use, in place of the group's
// second row while a test runs.
CommandEntry g_rows[] = {
    {kCmdGroup, "STK", "STACK", "  STacK  ", 0, &CBF_SubCommand, "emu:task.stk"},
    {kCmdNested, nullptr, nullptr, "  other  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_saved{};

}  // namespace

std::uint32_t RrMemoryTest::Symbol(const char* name) {
  const SymbolRecord* s = SYM_FindVariableByName(name);
  return s ? s->start : 0;
}

void RrMemoryTest::SetUp() {
  ViewsTest::SetUp();
  LoadTest_RegisterCommands();
  SYM_Init();
  VAR_ResetDefaultFormat();
  ASSERT_TRUE(Run("Data.LOAD.Elf " + Source("tests/rtos/programs/rr.elf"))) << Key();
  tcbs_ = Symbol("tcbs");
  stacks_ = Symbol("stacks");
  ASSERT_NE(tcbs_, 0u);
  ASSERT_NE(stacks_, 0u);
  const char* names[] = {"idle", "producer", "consumer"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    std::vector<std::uint8_t> tcb(kTcbSize);
    const auto put = [&](std::size_t at, std::uint32_t v) {
      for (int b = 0; b < 4; ++b) tcb[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
    };
    put(0, tcbs_ + ((i + 1) % 3) * kTcbSize);
    put(4, i + 1);
    std::memcpy(&tcb[8], names[i], std::strlen(names[i]));
    put(24, stacks_ + 256 * i);
    put(28, stacks_ + 256 * i + 255);
    put(68, stacks_ + 256 * i + 248);
    put(72, stacks_ + 256 * i + 248);
    put(76, 0x10000100 + i);
    Poke({tcbs_ + i * kTcbSize, kData}, tcb);
  }
  Poke({Symbol("current_task"), kData}, Le(tcbs_ + kTcbSize));
  ORTI_Register();
  g_rows[0].value = CBF_TableValue(TASK_StackTable);
  g_saved = EMU_TaskTable[1];
  EMU_TaskTable[1] = {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(g_rows), nullptr, nullptr};
}

void RrMemoryTest::TearDown() {
  EMU_TaskTable[1] = g_saved;
  g_rows[1].value = 0;
  ORTI_Reset();
  TASK_SetOtherCommands(nullptr);
  TASK_StackSettings() = TaskStackSettings{};
  ViewsTest::TearDown();
}

void RrMemoryTest::LoadOrtiFile(const std::string& path) {
  ORTI_Load(path);
  // The task core shows the added commands under its "  other  " row.
  g_rows[1].value = CBF_TableValue(TASK_OtherCommands());
}

void RrMemoryTest::LoadOrti(const std::string& text) {
  WriteFile(dir_ / "t.orti", text);
  LoadOrtiFile(dir_ / "t.orti");
}
