// A trace method recording a program on the built-in simulator: the step
// recorder (ART) armed while the program is stepped through to its final
// loop records, step by step, the program counters that QEMU's execution
// log ("-d exec" with one instruction per translation block) gives for the
// same program run to the same place, one for one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu/simcore.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "tests/cpu_live/gdb_client.h"
#include "tests/support/sim_debugger.h"
#include "trace/art.h"
#include "trace/core/traceobj.h"
#include "views/loadrows.h"

namespace {

constexpr std::uint32_t kRamBase = 0x10000000;
// lockstep_loop.bin ends in the loop at 0x10000188.
constexpr std::uint32_t kDone = 0x10000188;

// The program counters of QEMU's execution log of the program run from its
// reset to the breakpoint at the address.
std::vector<std::uint32_t> QemuExecutionLog(const std::string& bin, std::uint32_t until, const std::string& log) {
  const int port = live::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", bin, "-display", "none",
                       "-serial", "none", "-monitor", "none", "-singlestep", "-d", "exec,nochain", "-D", log, "-S",
                       "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      log + ".out", 120);
  live::GdbClient gdb;
  if (!gdb.Connect(port)) return {};
  char request[40];
  std::snprintf(request, sizeof request, "Z0,%x,4", until);
  if (gdb.Transact(request) != "OK") return {};
  if (gdb.Transact("c").rfind("T05", 0) != 0) return {};
  gdb.Transact("k");
  qemu.WaitExit(5000);
  // "Trace 0: 0x7f... [00000000/10000000/00000005/ff000201] ": the PC is
  // the second field in the brackets.
  std::vector<std::uint32_t> pcs;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Trace ", 0) != 0) continue;
    const std::size_t open = line.find('[');
    const std::size_t slash = line.find('/', open);
    if (open == std::string::npos || slash == std::string::npos) continue;
    pcs.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(slash + 1, 8), nullptr, 16)));
  }
  return pcs;
}

class SimTraceTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    if (!live::OnPath("qemu-system-nios2") || !live::OnPath("timeout"))
      GTEST_SKIP() << "qemu-system-nios2 is not on the PATH";
    LOAD_RegisterCommands();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
};

TEST_F(SimTraceTest, TheStepRecorderRecordsTheProgramCountersOfQemusExecutionLog) {
  const std::string bin = std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/lockstep_loop.bin";
  const std::vector<std::uint32_t> expected = QemuExecutionLog(bin, kDone, dir_ / "exec.log");
  ASSERT_GT(expected.size(), 400u) << "no execution log from QEMU";
  ASSERT_EQ(expected.front(), kRamBase);

  // The simulator from QEMU's reset state: general registers 0, PC at the
  // start of RAM.
  ASSERT_EQ(Run("Data.LOAD.Binary " + bin + " 0x10000000"), "");
  for (int r = 1; r < 32; ++r) ASSERT_EQ(Run("Register.Set R" + std::to_string(r) + " 0"), "");
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("ART.RESET"), "");
  ASSERT_EQ(Run("ART.SIZE " + std::to_string(expected.size() + 100) + "."), "");
  ASSERT_EQ(Run("ART.Arm"), "");
  ASSERT_EQ(Run("Mode.Asm"), "");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(Run("Step"), "") << "step " << i;
    ASSERT_TRUE(WaitStopped());
  }
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], kDone);

  TraceObject& art = ART_Source();
  ASSERT_EQ(ART_StateFn(&art, nullptr), 1);
  std::vector<std::uint32_t> recorded;
  for (std::int32_t n = art.First(); n <= art.Last(); ++n) {
    TraceRecord r;
    art.readFn(&art, n, &r, kTraceReadAll);
    recorded.push_back(r.address);
  }
  ASSERT_EQ(recorded.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(recorded[i], expected[i]) << "step " << i << std::hex << ": " << recorded[i] << " against " << expected[i];
}

}  // namespace
