// C and C++ expressions on a live target: nios2-elf-gdb on one QEMU and
// the debugger on another (through its GDB back-end), both stopped where
// tests/hll/fixtures/narrow.gdb.txt and geo.gdb.txt were made, evaluate
// every expression of narrow.exprs.txt and geo.exprs.txt (integer
// promotions, bit fields, enums, optimised-out parts; namespace-qualified
// and template types and functions, static members, base-class members,
// virtual calls through a base reference).  Our Var.PRINT lines, plain and
// %Hex, must show gdb's leaves.  Skipped when QEMU or nios2-elf-gdb is
// missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "tests/hll/cexpr_table.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_debugger.h"
#include "views/loadrows.h"

namespace {

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// gdb's answers on its own QEMU stopped at the address.
std::string GdbAnswers(const std::string& elf, const std::vector<std::string>& expressions, std::uint32_t stop,
                       const std::string& dir) {
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", elf, "-display", "none",
                       "-serial", "none", "-monitor", "none", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir + "/qemu-gdb.txt", 120);
  if (!qemu.started() || !peers::WaitForTcp(port)) return {};
  std::vector<std::string> args = {"nios2-elf-gdb", "-nx", "-batch", "-ex",
                                   "target remote 127.0.0.1:" + std::to_string(port), "-ex", "break *" + Hex(stop),
                                   "-ex", "continue", "-ex", "delete"};
  for (const std::string& e : expressions)
    for (const std::string f : {"", "/x"})
      for (const std::string& command : {"echo " + f + "|" + e + "|", "output" + f + " " + e, std::string("echo \\n")}) {
        args.push_back("-ex");
        args.push_back(command);
      }
  args.insert(args.end(), {"-ex", "kill", elf});
  peers::Process gdb(args, dir + "/gdb.txt", 120);
  int status = 0;
  if (!gdb.started() || !gdb.WaitExit(120000, &status)) return {};
  return gdb.Output();
}

class CExprQemuLiveTest : public QemuDebuggerTest, public ::testing::WithParamInterface<cexpr::Program> {
 protected:
  static bool WaitStopped() {
    for (int i = 0; i < 600 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::string MessageText() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_P(CExprQemuLiveTest, EveryLeafIsGdbs) {
  if (!peers::OnPath("nios2-elf-gdb")) GTEST_SKIP() << "nios2-elf-gdb is not installed";
  const cexpr::Program& p = GetParam();
  const std::string elf = cexpr::FixturePath(std::string(p.name) + ".elf");
  const std::vector<std::string> expressions = cexpr::Expressions(p);
  const std::uint32_t stop =
      cexpr::ParseAnswers(cexpr::FileText(cexpr::FixturePath(std::string(p.name) + ".gdb.txt"))).stop;
  ASSERT_NE(stop, 0u);
  StartOn(elf);
  if (IsSkipped() || HasFatalFailure()) return;

  const std::string output = GdbAnswers(elf, expressions, stop, dir_.path());
  const cexpr::Answers gdb = cexpr::ParseAnswers("stop|" + Hex(stop) + "\n" + output);
  ASSERT_TRUE(gdb.failures.empty()) << gdb.failures.front();
  ASSERT_EQ(gdb.paths.size(), expressions.size()) << output;

  EMU_ReadRegisters();
  LOAD_RegisterCommands();
  ASSERT_TRUE(Run("Data.LOAD.Elf \"" + elf + "\" /NOCODE " + p.options)) << Key();
  ASSERT_TRUE(Run("Break.Set P:" + Hex(stop))) << Key();
  ASSERT_TRUE(Run("Go")) << Key();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(Run("Break.Delete")) << Key();
  ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], stop);
  for (const std::string& e : expressions) {
    for (const std::string& form : cexpr::Forms()) {
      const bool ok = Run("Var.PRINT " + form + e);
      const std::string line = ok ? MessageText() : "error " + Key();
      for (const std::string& problem : cexpr::Check(e, line, gdb))
        ADD_FAILURE() << form << e << ": " << problem << "\n  " << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, CExprQemuLiveTest,
                         ::testing::ValuesIn(cexpr::Programs()),
                         [](const ::testing::TestParamInfo<cexpr::Program>& p) { return std::string(p.param.label); });

}  // namespace
