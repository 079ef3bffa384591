// Breakpoints and single steps against QEMU's NIOS II system emulator
// through the GDB back-end: a breakpoint set with Break.Set stops a running
// loop where QEMU's monitor says the PC is, memory read while stopped shows
// the program's own instruction, and the step successor of each kind of
// control transfer is where QEMU's PC is after the step.  Skips when QEMU is
// not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "drivers/drvgdb.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emunios.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/qemu_debugger.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu
// Addresses in tests/emu_live/fixtures/break.s.
constexpr std::uint32_t kLoop = kRam + 0x4;
constexpr std::uint32_t kBge = kRam + 0xC;
constexpr std::uint32_t kBgeu = kRam + 0x14;
constexpr std::uint32_t kRet = kRam + 0x1C;
constexpr std::uint32_t kCallr = kRam + 0x20;
constexpr std::uint32_t kJmp = kRam + 0x24;
constexpr std::uint32_t kEret = kRam + 0x28;

std::string Fixture(const char* name) { return std::string(KVN_SOURCE_DIR) + "/tests/emu_live/fixtures/" + name; }

class BreakLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartOn(Fixture("break.bin"));
    if (IsSkipped() || HasFatalFailure()) return;
    EMU_ReadRegisters();
  }

  // The PC in QEMU's own register dump.
  std::string MonitorRegisters() {
    peers::Monitor monitor(target_->monitorPath());
    return monitor.ok() ? monitor.Command("info registers") : std::string();
  }
  static std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
  }
  // Waits (a bounded number of status polls) until the target stopped.
  static bool WaitStopped() {
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  // Whether the message log reports a signal of the program: the stops of
  // breakpoints and steps are the debugger's own.
  static bool SignalLogged() {
    for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
      if (AREA_LineText(0, i).find("Program received signal") != std::string::npos) return true;
    return false;
  }

};

TEST_F(BreakLiveTest, ABreakpointStopsTheLoopAndMemoryShowsTheProgramsCode) {
  std::uint8_t before[4] = {};
  const AddressValue loop{kLoop, 0x11000000};
  ASSERT_EQ(EMU_ReadMemory(&loop, before, 4), 1);

  char command[64];
  std::snprintf(command, sizeof command, "Break.Set P:0x%x", kLoop);
  ASSERT_TRUE(Run(command)) << Key();
  EXPECT_EQ(EMU_PlanResult(), 0);
  // Start at the loop's first instruction; the breakpoint is one step on.
  EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, kRam);
  EMU_UpdateBreakpointsInTarget(0);
  ASSERT_TRUE(WaitStopped());
  EMU_ReadRegisters();
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], kLoop);
  const std::string registers = MonitorRegisters();
  EXPECT_NE(registers.find(Hex(kLoop)), std::string::npos) << registers;

  // While stopped, the loop's own instruction is in memory.
  std::uint8_t now[4] = {};
  ASSERT_EQ(EMU_ReadMemory(&loop, now, 4), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(now, now + 4), std::vector<std::uint8_t>(before, before + 4));
  EXPECT_EQ(LoadU32LE(now), 0x10800044u);  // addi r2, r2, 1

  // A second go steps off the breakpoint and stops there again, one turn later.
  const std::uint32_t counter = EMU_RegisterImage().regs[2];
  EMU_UpdateBreakpointsInTarget(0);
  ASSERT_TRUE(WaitStopped());
  EMU_ReadRegisters();
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], kLoop);
  EXPECT_EQ(EMU_RegisterImage().regs[2], counter + 1);
  EXPECT_FALSE(SignalLogged());
}

TEST_F(BreakLiveTest, StepSuccessorsAgreeWithQemu) {
  struct Case {
    const char* name;
    std::uint32_t pc;
    std::uint32_t expected;
  };
  // r4 = -1, r5 = 1: bge (signed) is not taken, bgeu (unsigned) is.
  const Case cases[] = {
      {"bge not taken", kBge, kBge + 4},  {"bgeu taken", kBgeu, kBgeu + 8}, {"ret", kRet, kRam + 0x100},
      {"callr", kCallr, kRam + 0x200},    {"jmp", kJmp, kRam + 0x300},      {"eret", kEret, kRam + 0x400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EMU_SetRegister(kRegCurrent, 4, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EMU_SetRegister(kRegCurrent, 5, 0xFFFFFFFFu, 1);
    EMU_SetRegister(kRegCurrent, 31, 0xFFFFFFFFu, kRam + 0x100);
    EMU_SetRegister(kRegCurrent, 6, 0xFFFFFFFFu, kRam + 0x200);
    EMU_SetRegister(kRegCurrent, 7, 0xFFFFFFFFu, kRam + 0x300);
    EMU_SetRegister(kRegCurrent, 29, 0xFFFFFFFFu, kRam + 0x400);
    EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, c.pc);
    EMU_ReadRegisters();
    try {
      EMU_StepOnce();
    } catch (const TrapJump&) {
      ADD_FAILURE() << "step failed: " << Key();
      continue;
    }
    EXPECT_EQ(EMU_StepSuccessor(), c.expected);
    ASSERT_TRUE(WaitStopped());
    const std::string registers = MonitorRegisters();
    EXPECT_NE(registers.find(Hex(EMU_StepSuccessor())), std::string::npos) << registers;
    EMU_ReadRegisters();
    EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], c.expected);
  }
  EXPECT_FALSE(SignalLogged());
}

}  // namespace
