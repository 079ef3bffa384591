#include "tests/rtos/rr_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rtos/task.h"
#include "rtos/taskstack.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "views/varformat.h"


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
}

void RrMemoryTest::TearDown() {
  TASK_ResetAll();
  TASK_StackSettings() = TaskStackSettings{};
  ViewsTest::TearDown();
}

void RrMemoryTest::LoadOrtiFile(const std::string& path) { ASSERT_TRUE(Run("TASK.ORTI " + path)) << Key(); }

void RrMemoryTest::LoadOrti(const std::string& text) {
  WriteFile(dir_ / "t.orti", text);
  LoadOrtiFile(dir_ / "t.orti");
}
