// The MMU group against QEMU's 10m50-ghrd board (a NIOS II with MMU)
// through the GDB back-end: the program of fixtures/mmutable.S builds a
// page table in the "LINUX" layout and TLB entries for its pages; the
// debugger scans the table, and logical reads through the translation table
// give what QEMU's monitor shows at the physical addresses that gva2gpa
// names.  Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "cpu/mmu.h"
#include "emu/emurun.h"
#include "emu/emupoll.h"
#include "emu/litecache.h"
#include "emu/emusystem.h"
#include "tests/support/qemu_debugger.h"
#include "views/mmucmd.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/views_live/fixtures/";
constexpr AccessWord kData = 0x21100000u;

class MmuQemuLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
    StartDebugger();
    target_ = std::make_unique<qemugdb::Target>();
    const std::string failure = target_->StartMachine(
        {"-M", "10m50-ghrd", "-device", "loader,file=" + kFixtures + "mmutable.bin,addr=0x08000000,force-raw=on",
         "-device", "loader,addr=0xc8000000,cpu-num=0"},
        dir_.path());
    ASSERT_EQ(failure, "");
    // The rows of the GDB mode, as selecting it by configuration sets them.
    EMU_LockSystemModes();
    // The core has an MMU: 256 TLB entries in 16 ways.
    ASSERT_TRUE(Run("SYStem.Option SIMMMU 0x848")) << Key();
    ASSERT_TRUE(Run("SYStem.Option MMUSPACES ON")) << Key();
    // The program runs to its final loop.
    ASSERT_TRUE(Run("Break.Set 0xC8000200")) << Key();
    ASSERT_TRUE(Run("Go")) << Key();
    for (int i = 0; i < 400 && EMU_RunState() != 0; ++i) EMU_PollStatus(0);
    ASSERT_EQ(EMU_RunState(), 0);
  }
  // The physical address that QEMU's monitor gives for a virtual one.
  static std::uint32_t Gva2Gpa(peers::Monitor& monitor, std::uint32_t virt) {
    char cmd[48];
    std::snprintf(cmd, sizeof cmd, "gva2gpa 0x%x", virt);
    const std::string out = monitor.Command(cmd);
    const std::size_t at = out.find("gpa: 0x");
    if (at == std::string::npos) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(std::stoul(out.substr(at + 7), nullptr, 16));
  }
};

TEST_F(MmuQemuLiveTest, ScannedTableReadsWhatTheMonitorShowsAtThePhysicalPages) {
  if (IsSkipped()) return;
  ASSERT_TRUE(Run("MMU.FORMAT LINUX A:0x08100000")) << Key();
  ASSERT_TRUE(Run("MMU.SCAN 0x0--0x7FFFFFFF")) << Key();
  ASSERT_TRUE(Run("MMU.ON")) << Key();
  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  for (std::uint32_t logical : {0x00400000u, 0x00401010u, 0x00402000u}) {
    SCOPED_TRACE(logical);
    const std::uint32_t physical = Gva2Gpa(monitor, logical);
    ASSERT_NE(physical, 0xFFFFFFFFu);
    const std::vector<std::uint32_t> shown = monitor.Words(physical, 4);
    ASSERT_EQ(shown.size(), 4u);
    std::uint8_t bytes[16] = {};
    const AddressValue at{logical, kData};
    ASSERT_EQ(LITECACHE_Read(&at, bytes, sizeof bytes), 1);
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t w = bytes[4 * k] | bytes[4 * k + 1] << 8 | bytes[4 * k + 2] << 16 |
                              static_cast<std::uint32_t>(bytes[4 * k + 3]) << 24;
      EXPECT_EQ(w, shown[static_cast<std::size_t>(k)]) << k;
    }
  }
  // The marker words the program left in its frames.
  std::uint8_t marker[4] = {};
  const AddressValue page3{0x00402000u, kData};
  ASSERT_EQ(LITECACHE_Read(&page3, marker, 4), 1);
  EXPECT_EQ(marker[0], 0xCC);
  EXPECT_EQ(marker[3], 0x99);
  // MMU.List names the mapped ranges of the table.
  std::string all;
  for (const std::string& l : MMU_TableListLines(false)) all += l + "\n";
  EXPECT_NE(all.find("00400000--00401FFF"), std::string::npos) << all;
  EXPECT_NE(all.find("08200000--08201FFF"), std::string::npos) << all;
  EXPECT_NE(all.find("00402000--00402FFF"), std::string::npos) << all;
  EXPECT_NE(all.find("08300000--08300FFF"), std::string::npos) << all;
}

}  // namespace
