// The real program on the built-in simulator, headless: a start-up script
// loads a program of the cross compiler with its line tables
// (tests/symbols/fixtures/dwarf/lines), sets a breakpoint on a source line,
// runs to it and steps by source lines and by instructions; the program
// counters are compared with the rows of the tool's decoded line listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/dwarf/lines/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The addresses of the statement rows of a source file and the first row
// of each of its lines.
struct Rows {
  std::set<std::uint32_t> addresses;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // line, address
  std::uint32_t FirstOf(std::uint32_t line) const {
    for (const auto& [l, a] : lines)
      if (l == line) return a;
    return 0;
  }
};
Rows RowsOf(const std::string& file) {
  Rows r;
  std::istringstream in(FixtureBytes("l20.decoded"));
  for (std::string text; std::getline(in, text);) {
    std::istringstream f(text);
    std::vector<std::string> w;
    for (std::string x; f >> x;) w.push_back(x);
    if (w.size() < 4 || w[0] != file || w.back() != "x") continue;
    const auto address = static_cast<std::uint32_t>(std::stoul(w[2], nullptr, 16));
    r.addresses.insert(address);
    r.lines.emplace_back(static_cast<std::uint32_t>(std::stoul(w[1])), address);
  }
  return r;
}

class LineProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("l20.elf", FixtureBytes("l20.elf"));
    // The sources beside the program: line lookups need their texts.
    for (const char* source : {"lmain.c", "lutil.c", "lines.h"}) Write(source, FixtureBytes(source));
  }
};

TEST_F(LineProgram, BreakpointOnALineAndSteppingBySourceLines) {
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf l20.elf\n"
        "OPEN #1 out.txt /Create\n"
        "Break.Set \\lutil\\8\n"
        "Break.Set \\lmain\\12\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "WRITE #1 Register(PC)\n"
        "Mode.Hll\n"
        "Step\n"
        "WRITE #1 Register(PC)\n"
        "Step\n"
        "WRITE #1 Register(PC)\n"
        "Mode.Mix\n"
        "Step\n"
        "WRITE #1 Register(PC)\n"
        "Break.Delete \\lmain\\12\n"
        "Go\n"
        "WAIT !STATE.RUN() 10.s\n"
        "WRITE #1 Register(PC)\n"
        "CLOSE #1\n"
        "AREA.CLOSE A000\n"
        "QUIT\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output << Read("log.txt");
  const Rows main = RowsOf("lmain.c"), util = RowsOf("lutil.c");
  std::istringstream out(Read("out.txt"));
  std::vector<std::uint32_t> pc;
  for (std::string v; out >> v;) pc.push_back(static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 16)));
  ASSERT_EQ(pc.size(), 5u) << Read("out.txt") << Read("log.txt");
  // The breakpoint on line 12 of lmain.c stops at its first row.
  EXPECT_EQ(pc[0], main.FirstOf(12));
  // A source-line step ends at the start of a later row of the file.
  EXPECT_TRUE(main.addresses.count(pc[1])) << std::hex << pc[1];
  EXPECT_GT(pc[1], pc[0]);
  EXPECT_TRUE(main.addresses.count(pc[2])) << std::hex << pc[2];
  // A step in the mixed mode executes one instruction.
  EXPECT_EQ(pc[3], pc[2] + 4);
  // The breakpoint on line 8 of lutil.c.
  EXPECT_EQ(pc[4], util.FirstOf(8));
}

}  // namespace
