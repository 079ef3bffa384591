// The MMU group against QEMU's 10m50-ghrd board (a NIOS II with MMU)
// through the GDB back-end: the program of fixtures/mmutable.S builds a
// page table in the "LINUX" layout and TLB entries for its pages; the
// debugger scans the table, and logical reads through the translation table
// give what QEMU's monitor shows at the physical addresses that gva2gpa
// names; the TLB window's raw words are what the program read back with
// rdctl.  Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/message.h"
#include "cpu/mmu.h"
#include "emu/emurun.h"
#include "emu/emupoll.h"
#include "emu/litecache.h"
#include "emu/emusystem.h"
#include "emu/mmuwalk.h"
#include "tests/support/qemu_debugger.h"
#include "views/mmucmd.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/views_live/fixtures/";
constexpr AccessWord kData = 0x21100000u;

class MmuQemuLiveTest : public QemuDebuggerTest {
 protected:
  // Polls until QEMU's program stops at its breakpoint (at most 20 s).
  static void WaitForStop() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (EMU_RunState() != 0 && std::chrono::steady_clock::now() < end) EMU_PollStatus(0);
  }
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
    WaitForStop();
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

// A register value of the monitor's "info registers" ("tlbacc=01f08300").
std::uint32_t MonitorRegister(const std::string& text, const std::string& name) {
  const std::regex pattern("(^|[^a-z0-9])" + name + "=([0-9a-fA-F]{8})");
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return 0xDEADBEEF;
  return static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16));
}

// The core reads its TLB entries for the debugger: the three entries that
// the program selected (line 0-2, way 0: entries 0, 16 and 32 with 16 ways)
// show the words that the program's rdctl read back into its log, and
// reading leaves the registers, the code at the program counter and the
// core's TLB state as they were.
TEST_F(MmuQemuLiveTest, TlbEntriesEqualWhatTheProgramReadBack) {
  if (IsSkipped()) return;
  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  const std::vector<std::uint32_t> log = monitor.Words(0x08110000u, 9);
  ASSERT_EQ(log.size(), 9u);
  const std::string before = monitor.Command("info registers");
  const std::vector<std::uint32_t> codeBefore = monitor.Words(0x08000200u, 8);
  MMU_InitViews();
  ASSERT_EQ(MMU_View(0).count, 256);
  struct Case {
    int entry;
    std::uint32_t page;
  };
  const std::vector<Case> cases = {{0, 0x00400000u}, {16, 0x00401000u}, {32, 0x00402000u}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].entry);
    ASSERT_EQ(MMU_ReadTlbEntry(0, cases[i].entry), 1);
    const TlbEntry& e = MMU_View(0).entries[static_cast<std::size_t>(cases[i].entry)];
    EXPECT_EQ(e.ctl8, log[3 * i]);
    EXPECT_EQ(e.ctl9, log[3 * i + 1]);
    EXPECT_EQ(e.ctl10, log[3 * i + 2]);
    EXPECT_TRUE(e.valid);
    EXPECT_EQ(e.logicalStart.offset, cases[i].page);
  }
  // The last entry the program wrote and read is what the core's tlbacc holds.
  EXPECT_EQ(MonitorRegister(before, "tlbacc"), log[7]) << before;
  const std::string after = monitor.Command("info registers");
  for (const char* name : {"PC", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "status", "pteaddr", "tlbacc", "tlbmisc"})
    EXPECT_EQ(MonitorRegister(after, name), MonitorRegister(before, name)) << name << "\n" << after;
  // The core's write latches of pteaddr and tlbmisc ("mmu write: ...").
  const auto latches = [](const std::string& text) {
    const std::size_t at = text.find("mmu write:");
    return at == std::string::npos ? std::string("(none)") : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_NE(latches(before), "(none)") << before;
  EXPECT_EQ(latches(after), latches(before));
  EXPECT_EQ(monitor.Words(0x08000200u, 8), codeBefore);
  // The window shows the three entries with their index and way.
  const std::vector<std::string> lines = MMU_TlbLines(0);
  ASSERT_EQ(lines.size(), 257u);
  EXPECT_NE(lines[1 + 16].find("00401000--00401FFF"), std::string::npos) << lines[1 + 16];
  EXPECT_NE(lines[1 + 16].find(" 01  00 "), std::string::npos) << lines[1 + 16];
  // The program goes on as before: a second run to its loop stops there.
  ASSERT_TRUE(Run("Go")) << Key();
  WaitForStop();
  ASSERT_EQ(EMU_RunState(), 0);
  const std::string stopped = monitor.Command("info registers");
  EXPECT_EQ(MonitorRegister(stopped, "PC"), 0xC8000200u) << stopped;
}

}  // namespace
