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
#include "tests/drivers_live/peers.h"
#include "tests/support/core_fixture.h"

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
    if (!peers::OnPath("qemu-system-nios2")) GTEST_SKIP() << "qemu-system-nios2 is not installed";
    DEV_InitAll();
    GDBRSP_RegisterBackEnd();  // as a "KEZ=GDB" configuration does at start-up
  }
  void TearDown() override {
    if (connected_) {
      EmuMessage* m = EMU_NewMessage();
      m->SetCode(1);
      m->SetSub(0);
      EMU_ExecuteMessage(m, EMU_LengthWord(16, 144), 16);
    }
    qemu_.reset();
    EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
    CoreTest::TearDown();
  }

  // QEMU with the program at the start of RAM, held at reset; connected.
  void StartQemu(const std::vector<std::uint32_t>& words) {
    const std::string bin = dir_ / "prog.bin";
    std::ofstream out(bin, std::ios::binary);
    for (std::uint32_t w : words) {
      const char bytes[4] = {static_cast<char>(w), static_cast<char>(w >> 8), static_cast<char>(w >> 16),
                             static_cast<char>(w >> 24)};
      out.write(bytes, 4);
    }
    out.close();
    const int port = peers::FreePort();
    monitorPath_ = dir_ / "monitor.sock";
    qemu_ = std::make_unique<peers::Process>(
        std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", bin, "-S", "-display",
                                 "none", "-serial", "none", "-monitor", "unix:" + monitorPath_ + ",server,nowait",
                                 "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
        dir_ / "qemu.out");
    ASSERT_TRUE(peers::WaitForTcp(port)) << qemu_->Output();
    EMU_SelectMessageEntry(kEmuModeGdb);
    EMU_System().systemState = kSysUp;
    EmuMessage* connect = EMU_NewMessage();
    connect->SetCode(1);
    connect->SetSub(4);
    const std::string text = "tcp:127.0.0.1:" + std::to_string(port);
    std::memcpy(connect->Payload(), text.c_str(), text.size() + 1);
    ASSERT_EQ(EMU_ExecuteMessage(connect, EMU_LengthWord(144 + static_cast<std::uint32_t>(text.size()) + 1, 200), 16), 1);
    connected_ = true;
  }

  peers::TempDir dir_;
  std::string monitorPath_;
  std::unique_ptr<peers::Process> qemu_;
  bool connected_ = false;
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
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  EXPECT_EQ(EMU_Break(0), 1);
  EXPECT_EQ(EMU_WaitForStop(1000), 0);
  EXPECT_EQ(EMU_RunState(), 0);
  const std::string afterStop = StateText();
  EXPECT_EQ(whileRunning, "running");
  EXPECT_EQ(afterStop, "stopped");

  ASSERT_TRUE(EMU_ContextValid(regs));
  EXPECT_GT(regs[2], 0u);
  EXPECT_TRUE(regs[kRegWordPc] == kRam || regs[kRegWordPc] == kRam + 4) << std::hex << regs[kRegWordPc];
  peers::Monitor monitor(monitorPath_);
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
