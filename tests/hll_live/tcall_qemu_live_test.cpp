// Target function calls on a live target: the real kvnview program,
// headless on the GDB back-end ("KEZ=GDB tcp:127.0.0.1:PORT"), debugs QEMU
// running tests/hll/fixtures/tcall.elf.  At "Break.Set add" and "Go" it
// writes calls with Var.WRITE, plain and %Hex: results in registers and in
// memory, 1 to 6 arguments (the fifth and sixth on the stack), narrow,
// floating, 64-bit and structure arguments.  nios2-elf-gdb, on a second QEMU
// instance stopped at the same place, prints the same calls; every leaf
// must be equal after the number forms are normalised.  Every register
// written before the calls is the same after them.
// In the debugger itself on QEMU, a breakpoint inside the called function
// ends the call with "#hll_callfail" where gdb's call stops too.
// Skipped when QEMU, nios2-elf-gdb or the built program is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/program/var_leaves.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_debugger.h"
#include "views/loadrows.h"

namespace {

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

std::string Capture(const std::string& dir, const std::string& command) {
  std::string out;
  FILE* p = popen(("cd '" + dir + "' && timeout 120 " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

const std::vector<std::string> kCalls = {
    "fact(4)",
    "args1(1)",
    "args2(1, 2)",
    "args3(1, 2, 3)",
    "args4(1, 2, 3, 4)",
    "args5(1, 2, 3, 4, 5)",
    "args6(1, 2, 3, 4, 5, 6)",
    "args6(-7, 100, -3, 9, 1000, -50000)",
    "small(97, 2, 3)",
    "small(-1, -2, 255)",
    "fdiv(1.5, 2.5)",
    "wide(-1, -1)",
    "wide(1, 0x100000000LL)",
    "sum_point(origin, 1)",
    "make_pair(-3, 9)",
    "make_big(1, 2)",
    "big6(1, 2, 3, 4, 5, 6)",
    "gear(fast, 2)",
    "gear(stop, gear(slow, 1))",
};

// gdb's "-ex" arguments that print each expression plain, /d and /x as
// "format|expression|answer" lines.
std::string GdbPrints(const std::vector<std::string>& expressions) {
  std::string args;
  for (const std::string& e : expressions)
    for (const std::string f : {"", "/d", "/x"})
      args += " -ex 'echo " + f + "|" + e + "|' -ex 'output" + f + " " + e + "' -ex 'echo \\n'";
  return args;
}

std::string Registers() {
  std::string line = "WRITE #1";
  for (int i = 0; i < 32; ++i) line += " Register(R" + std::to_string(i) + ") \" \"";
  return line + " Register(PC) \" \" Register(STATUS)\n";
}

TEST(TcallQemuLive, CallsAtTheBreakAreGdbs) {
  const std::string program = KVN_BINARY_DIR "/kvnview";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "kvnview is not built";
  if (!Have("qemu-system-nios2") || !Have("nios2-elf-gdb")) GTEST_SKIP() << "QEMU or nios2-elf-gdb missing";
  peers::TempDir dir;
  {
    std::ofstream out(dir / "t.elf", std::ios::binary);
    out << ReadFile(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/tcall.elf");
  }

  // gdb on its own QEMU.
  std::string gdb;
  {
    const int port = peers::FreePort();
    peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir / "t.elf", "-display",
                         "none", "-serial", "none", "-monitor", "none", "-S", "-gdb",
                         "tcp:127.0.0.1:" + std::to_string(port)},
                        dir / "qemu-gdb.txt", 120);
    ASSERT_TRUE(qemu.started());
    ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
    gdb = Capture(dir.path(), "nios2-elf-gdb -nx -batch -ex 'target remote 127.0.0.1:" + std::to_string(port) +
                                  "' -ex 'break *add' -ex continue" + GdbPrints(kCalls) + " -ex kill t.elf");
  }
  std::vector<std::string> failures;
  const varleaves::Leaves theirs = varleaves::ParseGdbFixture(gdb, &failures);
  ASSERT_TRUE(failures.empty()) << failures.front() << "\n" << gdb;

  // kvnview on another QEMU.
  const int port = peers::FreePort();
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir / "t.elf", "-display", "none",
                       "-serial", "none", "-monitor", "none", "-S", "-gdb", "tcp:127.0.0.1:" + std::to_string(port)},
                      dir / "qemu-kvn.txt", 120);
  ASSERT_TRUE(qemu.started());
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  {
    std::ofstream cfg(dir / "cfg.kvn");
    cfg << "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=GDB tcp:127.0.0.1:" << port << "\n";
    std::ofstream script(dir / "t.cmm");
    script << "SYStem.Up\n"
              "Data.LOAD.Elf t.elf /NOCODE\n"
              "OPEN #1 out.txt /Create\n"
              "Break.Set add\n"
              "Go\n"
              "WAIT !STATE.RUN() 10.s\n"
           << Registers();
    for (const std::string& e : kCalls) script << "Var.WRITE #1 " << e << "\nVar.WRITE #1 %Hex " << e << "\n";
    script << Registers() << "CLOSE #1\nQUIT\n";
  }
  peers::Process kvn({"sh", "-c",
                      "cd '" + dir.path() + "' && exec env -u KVNCONFIG -u KVNID KVNSYS='" KVN_BINARY_DIR
                      "/sys' KVNTMP='" + dir.path() + "' '" + program + "' -c cfg.kvn,t.cmm"},
                     dir / "kvnview.txt", 120);
  ASSERT_TRUE(kvn.started());
  int status = 0;
  ASSERT_TRUE(kvn.WaitExit(120000, &status)) << kvn.Output();
  EXPECT_EQ(status, 0) << kvn.Output();

  const std::vector<std::string> ours = Lines(ReadFile(dir / "out.txt"));
  ASSERT_EQ(ours.size(), 2 * kCalls.size() + 2) << ReadFile(dir / "out.txt") << kvn.Output();
  EXPECT_EQ(ours.front(), ours.back()) << "the registers after the calls differ";
  std::size_t n = 1;
  for (const std::string& e : kCalls) {
    for (int form = 0; form < 2; ++form) {
      const std::string& line = ours[n++];
      varleaves::Leaves leaves;
      EXPECT_TRUE(varleaves::ParseOurs(line, e, leaves)) << e << ": " << line;
      EXPECT_FALSE(leaves.empty()) << e;
      for (const std::string& problem : varleaves::Compare(leaves, theirs, e))
        ADD_FAILURE() << e << ": " << problem << "\n  " << line;
    }
  }
}

class TcallQemuStopTest : public QemuDebuggerTest {
 protected:
  static bool WaitStopped() {
    for (int i = 0; i < 600 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Reg(int index) { return EMU_RegisterContext(kRegCurrent)[index]; }
};

TEST_F(TcallQemuStopTest, ABreakpointInTheCalledFunctionEndsTheCall) {
  const std::string image = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/tcall.elf";
  StartOn(image);
  if (IsSkipped() || HasFatalFailure()) return;
  EMU_ReadRegisters();
  LOAD_RegisterCommands();
  ASSERT_TRUE(Run("Data.LOAD.Elf \"" + image + "\" /NOCODE")) << Key();
  ASSERT_TRUE(Run("Break.Set add")) << Key();
  ASSERT_TRUE(Run("Go")) << Key();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(Run("Break.Delete")) << Key();
  const std::uint32_t sp = Reg(27);
  ASSERT_TRUE(Run("Var.set fact(5)")) << Key();
  EXPECT_EQ(Reg(27), sp);
  ASSERT_TRUE(Run("Break.Set stopper+0x0C")) << Key();
  EXPECT_FALSE(Run("Var.set stopper(1)"));
  EXPECT_EQ(Key(), "#hll_callfail");
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Reg(kRegWordPc), SYM_ResolveSymbolPath("stopper")->start + 0x0C);
  EXPECT_EQ(Reg(4), 1u);
  EXPECT_EQ(Reg(31), sp - 4);  // the return slot
}

}  // namespace

