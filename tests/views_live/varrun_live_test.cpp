// Variable-driven run control against QEMU's NIOS II system emulator through
// the GDB back-end, running tests/views/fixtures/varrun.elf (varrun.c).
// nios2-elf-gdb, on a QEMU instance of its own, stops the same program with
// a software watchpoint on g.x ("set can-use-hw-watchpoints 0") and with
// "break fact if n==1"; Var.Step.Change g.x and Break.Pass n!=1 at a
// breakpoint in fact must stop at the same PC with the same values.
// Skipped when QEMU or nios2-elf-gdb is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/qemu_debugger.h"
#include "views/loadrows.h"
#include "views/varrun.h"
#include "views/varsvc.h"

namespace {

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string Capture(const std::string& dir, const std::string& command) {
  std::string out;
  FILE* p = popen(("cd '" + dir + "' && timeout 60 " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

// Where gdb stops: the PC and a value, from a "tag|0xPC|value" line.
struct GdbStop {
  std::uint32_t pc = 0;
  int value = -1;
};

class VarRunLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
    if (!Have("nios2-elf-gdb")) GTEST_SKIP() << "nios2-elf-gdb is not on the path";
    elf_ = dir_ / "varrun.elf";
    {
      std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/varrun.elf", std::ios::binary);
      std::ofstream out(elf_, std::ios::binary);
      out << in.rdbuf();
    }
    StartOn(elf_);
    if (IsSkipped() || HasFatalFailure()) return;
    SYM_Init();
    LOAD_RegisterCommands();
    ASSERT_TRUE(Run("Data.LOAD.Elf " + elf_ + " /NOCODE")) << Key();
    ASSERT_TRUE(Run("Mode.Asm")) << Key();
    // The state of the target as the first poll of the main loop finds it.
    EMU_IdleHook(1);
    ASSERT_EQ(EMU_WaitForStop(100), 0);
  }
  void TearDown() override {
    VAR_CompletePendingAction();
    SYM_Init();
    QemuDebuggerTest::TearDown();
  }

  // gdb on a QEMU of its own with the commands; the "tag|..." line.
  GdbStop Gdb(const std::string& tag, const std::string& commands) {
    const int port = peers::FreePort();
    peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", elf_, "-display", "none",
                         "-serial", "none", "-monitor", "none", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                        dir_ / ("qemu-" + tag + ".txt"), 60);
    GdbStop stop;
    if (!qemu.started() || !peers::WaitForTcp(port)) return stop;
    const std::string out = Capture(dir_.path(), "nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" +
                                                     std::to_string(port) + "' " + commands + " -ex kill varrun.elf");
    const std::size_t at = out.find(tag + "|");
    unsigned pc = 0;
    int value = 0;
    if (at != std::string::npos && std::sscanf(out.c_str() + at + tag.size() + 1, "%x|%d", &pc, &value) == 2) {
      stop.pc = pc;
      stop.value = value;
    }
    return stop;
  }

  static std::uint32_t Pc() { return EMU_RegisterContext(kRegCurrent)[kRegWordPc]; }
  static std::int32_t Hll(const char* text) {
    std::int32_t v = -12345;
    EXPECT_EQ(VAR_EvalHllToInt32(text, &v), 1) << text;
    return v;
  }
  // Main-loop passes until run control reports the stop; false on a timeout.
  static bool UntilReported() {
    for (int pass = 0; pass < 20000; ++pass) {
      if (EMU_RunState() != 0) EMU_WaitForStop(100);
      EMU_IdleHook(1);
      if (EMU_RunState() == 0 && EMU_DeviceState().runPending == 0) return true;
    }
    return false;
  }

  std::string elf_;
};

TEST_F(VarRunLiveTest, VarStepChangeStopsWhereGdbsSoftwareWatchpointStops) {
  const GdbStop gdb = Gdb("watch", "-ex 'set can-use-hw-watchpoints 0' -ex 'watch g.x' -ex continue "
                                   "-ex 'printf \"watch|0x%08x|%d\\n\", $pc, g.x'");
  ASSERT_NE(gdb.pc, 0u) << "gdb did not stop";
  ASSERT_TRUE(Run("Var.Step.Change g.x")) << Key();
  ASSERT_TRUE(UntilReported());
  EXPECT_EQ(VAR_RunCondition(), 0u);
  EXPECT_EQ(Pc(), gdb.pc);
  EXPECT_EQ(Hll("g.x"), gdb.value);
}

TEST_F(VarRunLiveTest, BreakPassStopsInFactWithNEqualToOneAsGdbsConditionalBreakpoint) {
  const GdbStop gdb = Gdb("fact", "-ex 'break fact if n==1' -ex continue -ex 'printf \"fact|0x%08x|%d\\n\", $pc, n'");
  ASSERT_NE(gdb.pc, 0u) << "gdb did not stop";
  char at[32];
  std::snprintf(at, sizeof at, "P:0x%08X", static_cast<unsigned>(gdb.pc));
  ASSERT_TRUE(Run(std::string("Break.Set ") + at)) << Key();
  ASSERT_TRUE(Run("Go")) << Key();
  ASSERT_TRUE(UntilReported());
  ASSERT_EQ(Pc(), gdb.pc);
  ASSERT_EQ(Hll("n"), 5);
  ASSERT_TRUE(Run("Var.Break.Pass n!=1")) << Key();
  ASSERT_TRUE(Run("Go")) << Key();
  ASSERT_TRUE(UntilReported());
  EXPECT_EQ(Pc(), gdb.pc);
  EXPECT_EQ(Hll("n"), gdb.value);
  EXPECT_NE(VAR_RunCondition(), 0u);  // a pass condition stays armed
}

}  // namespace
