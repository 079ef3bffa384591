// The message layer against QEMU's NIOS II system emulator through the GDB
// back-end: memory read and written with the typed operations must be what
// QEMU's monitor shows.  Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/drvgdb.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/peers.h"
#include "tests/support/kvn_test.h"

namespace {

constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu
constexpr AccessWord kData = 0x21100000;

// The bytes that "xp /Nxb address" prints.
std::vector<std::uint8_t> MonitorBytes(peers::Monitor& monitor, std::uint32_t address, int count) {
  char command[64];
  std::snprintf(command, sizeof command, "xp /%dxb 0x%x", count, address);
  std::stringstream lines(monitor.Command(command));
  std::vector<std::uint8_t> bytes;
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(": ");
    // Only dump rows pass: they start with a zero-padded address, so "00" comes first, and have ":
    // " before the values. An echoed command or a prompt is dropped here, before std::stoul could
    // throw on its text. With no such row the result is empty and the caller's comparison fails.
    if (colon == std::string::npos || line.compare(0, 2, "00") != 0) continue;
    std::stringstream values(line.substr(colon + 2));
    std::string v;
    while (values >> v) bytes.push_back(static_cast<std::uint8_t>(std::stoul(v, nullptr, 16)));
  }
  return bytes;
}

class MsgLiveTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    // GTEST_SKIP returns from SetUp, but TearDown still runs, with qemu_ null and connected_
    // false.
    if (!peers::OnPath("qemu-system-nios2")) GTEST_SKIP() << "qemu-system-nios2 is not installed";
    // As a "KEZ=GDB" configuration does at start-up.
    GDBRSP_RegisterBackEnd();
  }
  void TearDown() override {
    // The closing message goes out only after a successful connect, and before qemu_.reset(),
    // while there is still a peer to answer it.
    if (connected_) {
      EmuMessage* m = EMU_NewMessage();
      m->SetCode(1);
      m->SetSub(0);
      EMU_ExecuteMessage(m, EMU_LengthWord(16, 144), 16);
    }
    qemu_.reset();
    // The null entry keeps later tests in this process from inheriting the GDB back-end.
    EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
    KvnTest::TearDown();
  }
  peers::TempDir dir_;
  std::unique_ptr<peers::Process> qemu_;
  bool connected_ = false;
};

TEST_F(MsgLiveTest, MemoryThroughTheMessageLayerIsWhatQemuShows) {
  // A raw image of known bytes, loaded at the start of RAM.
  std::vector<std::uint8_t> image(256);
  // 7 is odd, so all 256 values differ modulo 256 (index 0 gives 3, 36 gives 255, 37 wraps to 6),
  // and a shifted or repeated read cannot match.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string bin = dir_ / "image.bin";
  // The temporary stream closes at the end of this statement, so the file is complete before QEMU
  // opens it.
  std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                             static_cast<std::streamsize>(image.size()));
  const int port = peers::FreePort();
  const std::string monitorPath = dir_ / "monitor.sock";
  // -S keeps the CPU halted, so no target code changes RAM during the comparisons.
  qemu_ = std::make_unique<peers::Process>(
      std::vector<std::string>{"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", bin, "-S",
                               "-display", "none", "-serial", "none", "-monitor",
                               "unix:" + monitorPath + ",server,nowait", "-gdb",
                               "tcp:127.0.0.1:" + std::to_string(port)},
      dir_ / "qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu_->Output();
  peers::Monitor monitor(monitorPath);
  ASSERT_TRUE(monitor.ok());

  EMU_SelectMessageEntry(kEmuModeGdb);
  EMU_System().systemState = kSysUp;
  EmuMessage* connect = EMU_NewMessage();
  connect->SetCode(1);
  connect->SetSub(4);
  const std::string text = "tcp:127.0.0.1:" + std::to_string(port);
  std::memcpy(connect->Payload(), text.c_str(), text.size() + 1);
  // The request length counts the 144 bytes before the payload, the text and its terminating zero:
  // a five-digit port gives 144 + 19 + 1 = 164.
  ASSERT_EQ(EMU_ExecuteMessage(connect, EMU_LengthWord(144 + text.size() + 1, 200), 16), 1);
  connected_ = true;

  std::uint8_t bytes[64];
  const AddressValue ram{kRam, kData};
  ASSERT_EQ(EMU_ReadMemory(&ram, bytes, sizeof bytes), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 64), MonitorBytes(monitor, kRam, 64));
  // Also rules out that both views agree on memory the image never reached.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 64), std::vector<std::uint8_t>(image.begin(), image.begin() + 64));

  // A long write lands in the target's (little-endian) byte order.
  const AddressValue word{kRam + 0x100, kData};
  ASSERT_EQ(EMU_WriteLong(&word, 0x11223344), 1);
  EXPECT_EQ(MonitorBytes(monitor, kRam + 0x100, 4), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
  std::uint32_t back = 0;
  // A byte swap made in both directions would cancel out here; only the monitor's bytes above
  // reveal it.
  ASSERT_EQ(EMU_ReadLong(&word, &back), 1);
  EXPECT_EQ(back, 0x11223344u);
}

}  // namespace
