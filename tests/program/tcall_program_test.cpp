// Target calls in the real program on the built-in simulator ("KEZ=SIM"),
// headless: a start-up script loads tests/hll/fixtures/tcall.elf, runs to
// "Break.Set add" and writes calls with Var.WRITE, then the registers,
// which must be those from before the calls.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

// Gives each test its own configuration and a copy of the ELF file under a short name, so the
// script can load t.elf without a path.
class TcallProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/tcall.elf", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    Write("t.elf", s.str());
  }
};

// Builds one script command that prints R0 to R31 and then PC on a single line, a blank after each
// R value. Splitting that line at blanks gives 33 fields, with Rn at index n.
std::string Registers() {
  std::string line = "WRITE #1";
  for (int i = 0; i < 32; ++i) line += " Register(R" + std::to_string(i) + ") \" \"";
  return line + " Register(PC)\n";
}

TEST_F(TcallProgram, CallsRunOnTheSimulatorAndLeaveTheRegisters) {
  // Each expression is paired with the exact text expected for it. The last one makes two calls in
  // one expression: 3 + 6 = 9.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"fact(4)", "24"},
      {"%Hex make_big(1,2)", "(a = 0x1, b = 0x2, c = 0x2, d = 0xFFFF, tag = (0x42, 0x43, 0x44, 0x45, 0x46, 0x47))"},
      {"args6(1,2,3,4,5,6)", "245"},
      {"big6(1,2,3,4,5,6).c", "-5"},
      {"fdiv(1.5,2.5)", "265"},
      {"sum_point(origin,1)", "27"},
      {"make_pair(1,2)", "(lo = 1, hi = 2)"},
      {"wide(-1,-1)", "-4"},
      {"length(\"abc\")+fact(3)", "9"},
  };
  std::string script =
      "SYStem.Up\n"
      "Data.LOAD.Elf t.elf\n"
      "OPEN #1 out.txt /Create\n"
      "Register.Set PC _start\n"
      "Break.Set add\n"
      "Go\n"
      "WAIT !STATE.RUN() 10.s\n" +
      Registers();
  for (const auto& [text, value] : calls) script += "Var.WRITE #1 " + text + "\n";
  // The same command runs before and after the calls, so the two register lines can be compared as
  // plain text.
  script += Registers() + "CLOSE #1\nQUIT 0\n";
  Write("kvn.cmm", script);
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines;
  std::istringstream in(Read("out.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Nine calls between two register lines make 11 lines, so the result of call i is at i + 1.
  // Stopping here on a mismatch keeps the indexing below in range.
  ASSERT_EQ(lines.size(), calls.size() + 2) << Read("out.txt");
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(lines[i + 1], calls[i].second) << calls[i].first;
  EXPECT_EQ(lines.front(), lines.back());
  // Stopped at add(&p, 30): r5 holds 30.
  std::istringstream fields(lines.front());
  std::vector<std::string> registers;
  for (std::string f; fields >> f;) registers.push_back(f);
  ASSERT_EQ(registers.size(), 33u) << lines.front();
  // The value is printed in hexadecimal without a prefix: 30 is 1E.
  EXPECT_EQ(registers[5], "1E") << lines.front();
}

}  // namespace
