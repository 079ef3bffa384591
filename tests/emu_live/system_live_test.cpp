// SYStem and SYnch against QEMU's NIOS II system emulator through the GDB
// back-end: the "KEZ=GDB" connection keyword selects the back-end, SYStem.Up
// connects and SYStem.Down disconnects; a slave instance starts and stops
// its QEMU when its connected master asks, and ignores everybody else.
// Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "drivers/drvgdb.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusynch.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "tests/support/peers.h"
#include "tests/support/core_fixture.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu

std::function<void(const std::uint8_t*, std::size_t)> g_answer;
std::vector<std::string> g_sent;

void Record(const std::uint8_t* data, std::size_t length, const IntercomPeer&) {
  if (length >= 4) g_sent.emplace_back(reinterpret_cast<const char*>(data + 2), 2);
  if (g_answer) g_answer(data, length);
}

int Resolve(const char* text, IntercomPeer& peer) {
  const char* colon = std::strchr(text, ':');
  if (!colon) return -1;
  peer.handle = 0x7F000001;
  peer.port = static_cast<std::uint16_t>(std::atoi(colon + 1));
  return 0;
}

IntercomPeer From(std::uint16_t port) {
  IntercomPeer p;
  p.handle = 0x7F000001;
  p.port = port;
  return p;
}

void Deliver(char kind, char letter, std::uint16_t port) {
  const std::uint8_t m[4] = {16, 2, static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(letter)};
  EMU_InterInstanceHandler(m, sizeof m, From(port));
}

class SystemLiveTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (!peers::OnPath("qemu-system-nios2")) GTEST_SKIP() << "qemu-system-nios2 is not installed";
    g_sent.clear();
    g_answer = nullptr;
  }
  void TearDown() override {
    g_answer = nullptr;
    if (EMU_ModeFlags() & kEmuModeGdb) EMU_SystemDown();
    qemu_.reset();
    EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
    CoreTest::TearDown();
  }

  // QEMU with a loop at the start of RAM, held at reset; the debugger
  // configured with "KEZ=GDB tcp:127.0.0.1:PORT" and initialised.
  void StartQemu() {
    const std::string bin = dir_ / "prog.bin";
    std::ofstream out(bin, std::ios::binary);
    for (std::uint32_t w : {0x10800044u, 0x003FFE06u}) {  // loop: addi r2, r2, 1 ; br loop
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
    // As the configuration reader does for the line "KEZ=GDB tcp:...".
    ASSERT_EQ(EMU_ParseKezMode(("GDB tcp:127.0.0.1:" + std::to_string(port)).c_str()), 1);
    GDBRSP_RegisterBackEnd();
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
  }

  std::string QemuStatus() {
    peers::Monitor monitor(monitorPath_);
    if (!monitor.ok()) return "no monitor";
    return monitor.Command("info status");
  }

  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    return CBF_Execute(line.c_str()) ? std::string() : std::string(WIN_MessageHelpKey());
  }

  peers::TempDir dir_;
  std::string monitorPath_;
  std::unique_ptr<peers::Process> qemu_;
};

TEST_F(SystemLiveTest, UpConnectsAndDownDisconnects) {
  EXPECT_EQ(EMU_ParseKezMode("FOO"), 2);
  StartQemu();
  EXPECT_EQ(EMU_ModeFlags(), static_cast<std::uint32_t>(kEmuModeGdb));
  EXPECT_EQ(EMU_System().systemState, kSysDown);

  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(EMU_System().systemState, kSysUp);
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_TRUE(EMU_ContextValid(regs));
  EXPECT_EQ(regs[kRegWordPc], kRam);
  EXPECT_EQ(regs[4], 0x534F494Eu);  // QEMU's start value of r4

  ASSERT_EQ(Run("SYStem.Down"), "");
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  // The GDB back-end ends the session: QEMU leaves.
  EXPECT_TRUE(qemu_->WaitExit(5000));
}

TEST_F(SystemLiveTest, ASlaveFollowsItsMasterOnly) {
  StartQemu();
  ASSERT_EQ(Run("SYStem.Up"), "");
  SYNCH_SetSender(&Record);
  SYNCH_SetResolver(&Resolve);
  ASSERT_EQ(Run("SYnch.SlaveGo ON"), "");
  ASSERT_EQ(Run("SYnch.SlaveBreak ON"), "");
  ASSERT_EQ(Run("SYnch.Connect master:20100"), "");
  // A request from an instance that was not connected changes nothing.
  Deliver('M', 'G', 20101);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_NE(QemuStatus().find("paused"), std::string::npos);
  EXPECT_TRUE(g_sent.empty());

  // The master: releases the slave when it acknowledged, ends the start
  // when the release was acknowledged.
  g_answer = [](const std::uint8_t* d, std::size_t) {
    if (d[2] == 'A' && d[3] == 'G') Deliver('M', 'X', 20100);
    if (d[2] == 'A' && d[3] == 'X') Deliver('M', 'A', 20100);
  };
  Deliver('M', 'G', 20100);
  EXPECT_EQ(EMU_RunState(), 1);
  EXPECT_NE(QemuStatus().find("running"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  Deliver('M', 'B', 20100);
  EXPECT_EQ(EMU_WaitForStop(1000), 0);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_NE(QemuStatus().find("paused"), std::string::npos);
  EXPECT_EQ(g_sent, (std::vector<std::string>{"AG", "AX", "AB"}));
}

TEST_F(SystemLiveTest, AMasterSendsItsGoAndBreak) {
  StartQemu();
  ASSERT_EQ(Run("SYStem.Up"), "");
  SYNCH_SetSender(&Record);
  SYNCH_SetResolver(&Resolve);
  ASSERT_EQ(Run("SYnch.MasterGo ON"), "");
  ASSERT_EQ(Run("SYnch.MasterBreak ON"), "");
  ASSERT_EQ(Run("SYnch.Connect slave:20200"), "");
  // The slave acknowledges as a following instance does.
  g_answer = [](const std::uint8_t* d, std::size_t) {
    if (d[2] == 'M' && d[3] == 'G') Deliver('A', 'G', 20200);
    if (d[2] == 'M' && d[3] == 'X') {
      const std::uint8_t ack[8] = {16, 2, 'A', 'X', 0, 0, 0, 0};
      EMU_InterInstanceHandler(ack, sizeof ack, From(20200));
    }
  };
  EMU_StartTarget(0);
  EXPECT_NE(QemuStatus().find("running"), std::string::npos);
  EXPECT_EQ(EMU_Break(0), 1);
  EXPECT_EQ(EMU_WaitForStop(1000), 0);
  EXPECT_NE(QemuStatus().find("paused"), std::string::npos);
  EXPECT_EQ(g_sent, (std::vector<std::string>{"MG", "MX", "MA", "MB"}));
}

}  // namespace
