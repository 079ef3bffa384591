// Run control against QEMU's NIOS II system emulator through the GDB
// back-end: a loop in RAM is started, left running for a while and stopped;
// the registers the debugger then reads must be what QEMU's monitor shows,
// and the state line must have followed the target.  Skips when QEMU is not
// installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/dev.h"
#include "drivers/drvgdb.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/qemu_gdb.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu

// A register value of "info registers" ("r2=0000002a").
std::uint32_t MonitorRegister(const std::string& text, const std::string& name) {
  const std::regex pattern("(^|[^a-z0-9])" + name + "=([0-9a-fA-F]{8})");
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return 0xDEADBEEF;
  return static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16));
}

std::string StateText() {
  std::string t = EMU_StateText(nullptr);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

class RunLiveTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
    DEV_InitAll();
    target_ = std::make_unique<qemugdb::Target>();  // as a "KEZ=GDB" configuration does at start-up
  }
  void TearDown() override {
    target_.reset();
    CoreTest::TearDown();
  }

  // QEMU with the program at the start of RAM, held at reset; connected.
  void StartQemu(const std::vector<std::uint32_t>& words) {
    const std::string failure = target_->Start(qemugdb::WriteImage(dir_ / "prog.bin", words), dir_.path());
    ASSERT_EQ(failure, "");
  }

  peers::TempDir dir_;
  std::unique_ptr<qemugdb::Target> target_;
};

TEST_F(RunLiveTest, GoWaitBreakStopsInTheLoopWithTheRegistersQemuShows) {
  // loop: addi r2, r2, 1 ; br loop
  StartQemu({0x10800044, 0x003FFE06});
  EMU_ReadRegisters();
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_TRUE(EMU_ContextValid(regs));
  EXPECT_EQ(regs[kRegWordPc], kRam);
  EXPECT_EQ(regs[4], 0x534F494Eu);  // QEMU's start value of r4
  EXPECT_EQ(StateText(), "system ready");

  EMU_StartTarget(0);
  EXPECT_EQ(EMU_RunState(), 1);
  EMU_PollStatus(0);
  EXPECT_EQ(EMU_RunState(), 1);
  const std::string whileRunning = StateText();
  {
    // The loop has counted once QEMU's view of r2 leaves 0 (the monitor
    // takes one client at a time: this one goes before the next).
    peers::Monitor running(target_->monitorPath());
    ASSERT_TRUE(running.ok());
    for (int i = 0; i < 500 && MonitorRegister(running.Command("info registers"), "r2") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  EXPECT_EQ(EMU_Break(0), 1);
  EXPECT_EQ(EMU_WaitForStop(1000), 0);
  EXPECT_EQ(EMU_RunState(), 0);
  const std::string afterStop = StateText();
  EXPECT_EQ(whileRunning, "running");
  EXPECT_EQ(afterStop, "stopped");

  ASSERT_TRUE(EMU_ContextValid(regs));
  EXPECT_GT(regs[2], 0u);
  EXPECT_TRUE(regs[kRegWordPc] == kRam || regs[kRegWordPc] == kRam + 4) << std::hex << regs[kRegWordPc];
  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  const std::string info = monitor.Command("info registers");
  EXPECT_EQ(regs[2], MonitorRegister(info, "r2")) << info;
  EXPECT_EQ(regs[kRegWordPc], MonitorRegister(info, "PC")) << info;

  // A register written while stopped is what the target continues with.
  EMU_SetRegister(kRegCurrent, 3, 0xFFFFFFFFu, 0x1000);
  EXPECT_EQ(MonitorRegister(monitor.Command("info registers"), "r3"), 0x1000u);
}

TEST_F(RunLiveTest, ASingleStepMovesThePcToTheNextInstruction) {
  StartQemu({0x10800044, 0x003FFE06});
  EMU_ReadRegisters();
  EMU_StepOnce();
  EXPECT_EQ(EMU_RunState(), 0);
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_TRUE(EMU_ContextValid(regs));
  EXPECT_EQ(regs[kRegWordPc], kRam + 4);
  EXPECT_EQ(regs[2], 1u);
  EMU_StepOnce();  // the branch goes back
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], kRam);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[2], 1u);
}

}  // namespace
