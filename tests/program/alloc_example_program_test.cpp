// The allocator shipped in sys/example (kvnalloc.c) under the heap list, as
// a user runs it headless on the simulator: heapdemo.elf stopped in
// heap_ready(); Data.AllocList lists the blocks that the program holds in
// blocks[] (the freed one gone), with their sizes and callers, and flags the
// one the program overran by a byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

class AllocExampleProgram : public progtest::ProgramDirTest {};

TEST_F(AllocExampleProgram, TheHeapListShowsTheBlocksTheProgramHolds) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  std::string s =
      "ON ERROR GOTO failed\n"
      "SYStem.Up\n"
      "Data.LOAD.Elf " KVN_SOURCE_DIR "/sys/example/heapdemo.elf\n"
      "Go heap_ready\n"
      "WAIT !STATE.RUN()\n"
      "WinPrint.Data.AllocList\n"
      "COPY kvn.lst al.txt\n"
      "OPEN #1 out.txt /Create\n"
      "WRITE #1 D.AL.ERRORS()\n";
  for (int i = 0; i < 5; ++i) {
    const std::string at = std::to_string(4 * i) + ".";  // decimal (a bare number is hex)
    s += "WRITE #1 Data.Long(D:blocks+" + at + ") \" \" Data.Long(D:sizes+" + at + ")\n";
  }
  s += "CLOSE #1\nQUIT 0\nfailed:\nQUIT 4\n";
  Write("t.cmm", s);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  const std::vector<std::string> out = progtest::Lines(Read("out.txt"));
  ASSERT_EQ(out.size(), 6u) << Read("out.txt");
  EXPECT_EQ(std::strtoul(out[0].c_str(), nullptr, 16), 1u);  // the overrun block
  struct Block {
    std::uint32_t start, size;
    int index;
  };
  std::vector<Block> held;
  for (int i = 0; i < 5; ++i) {
    std::istringstream line(out[static_cast<std::size_t>(i) + 1]);
    std::string start, size;
    line >> start >> size;
    const auto a = static_cast<std::uint32_t>(std::strtoul(start.c_str(), nullptr, 16));
    if (a != 0) held.push_back({a, static_cast<std::uint32_t>(std::strtoul(size.c_str(), nullptr, 16)), i});
  }
  ASSERT_EQ(held.size(), 4u);  // one of the five freed

  std::vector<std::string> rows;
  for (const std::string& line : progtest::Lines(Read("al.txt")))
    if (line.find("--") != std::string::npos) rows.push_back(line);
  ASSERT_EQ(rows.size(), held.size()) << Read("al.txt");
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Block& b = held[i];
    SCOPED_TRACE("block " + std::to_string(b.index));
    char range[40];
    std::snprintf(range, sizeof range, "D:%08X--%08X", b.start, b.start + b.size - 1);
    EXPECT_NE(rows[i].find(range), std::string::npos) << rows[i];
    EXPECT_NE(rows[i].find(" " + std::to_string(b.size) + "."), std::string::npos) << rows[i];
    // Even blocks come from make_buffer, odd ones from make_record.
    EXPECT_NE(rows[i].find(b.index % 2 ? "make_record" : "make_buffer"), std::string::npos) << rows[i];
    EXPECT_EQ(rows[i].find("ERROR TAIL") != std::string::npos, b.index == 2) << rows[i];
    EXPECT_EQ(rows[i].find("ERROR HEAD"), std::string::npos) << rows[i];
  }
}

}  // namespace
