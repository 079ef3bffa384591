// A program with stabs, headless as a new user runs it: a start-up script
// loads tests/symbols/fixtures/stabs/dst.elf without code and writes what
// the script functions say of a function, a global and a static local and
// the source lines of addresses inside the function; the answers agree with
// gdb (dst.gdb) and the line rows of objdump -G (dst.stabs), both made by
// the fixture's regen.sh.  The file of stabs and DWARF units loads as one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

// A file that can't be opened yields an empty string rather than an error, so a missing fixture
// only shows up in the assertions that use its text. Binary mode matters because ELF images pass
// through here as well as text.
std::string FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/symbols/fixtures/stabs/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Base 16 accepts digits with or without a 0x prefix, so the bare digits captured from gdb and the
// script's own output go through the same parser. Text without hex digits gives 0.
std::uint32_t Hex(const std::string& s) { return static_cast<std::uint32_t>(std::strtoul(s.c_str(), nullptr, 16)); }

class StabsProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
};

// Expected values come from the fixture's objdump and gdb listings, actual ones from the script's
// output file, matched purely by line position. A WRITE added or moved in the script shifts the
// indexes used below.
TEST_F(StabsProgram, ScriptFunctionsAgreeWithGdbAndObjdump) {
  Write("dst.elf", FixtureBytes("dst.elf"));
  // The line rows of accumulate (objdump -G: N_SLINE values from its N_FUN).
  std::map<std::uint32_t, std::uint32_t> rows;
  {
    std::istringstream in(FixtureBytes("dst.stabs"));
    // Groups are the stab type, the line number, the eight-digit value and the string. Headings
    // and other lines that don't fit are skipped.
    const std::regex row(R"(^\d+\s+(\S+)\s+\d+\s+(\d+)\s+([0-9a-f]{8})\s+\d+\s*(.*)$)");
    std::uint32_t function = 0;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_match(line, m, row)) continue;
      if (m[1] == "FUN") {
        function = Hex(m[3]);
        // The colon keeps a longer name starting with accumulate from matching. Any other FUN row,
        // even one with an empty string, clears the flag, so later SLINE rows are not collected.
        inside = m[4].str().rfind("accumulate:", 0) == 0;
      }
      if (m[1] == "SLINE" && inside) rows[function + Hex(m[3])] = static_cast<std::uint32_t>(std::stoul(m[2]));
    }
  }
  // Without a minimum, a listing that failed to parse would leave the line comparison at the end
  // with nothing to check.
  ASSERT_GE(rows.size(), 8u);
  std::string script =
      "AREA.OPEN A000 log.txt\n"
      "SYStem.Up\n"
      "Data.LOAD.Elf dst.elf /NOCODE\n"
      "OPEN #1 out.txt /Create\n"
      "WRITE #1 ADDRESS.OFFSET(accumulate) \" \" ADDRESS.OFFSET(Y.END(accumulate)) \" \" Y.SIZEOF(accumulate)\n"
      "WRITE #1 ADDRESS.OFFSET(counter) \" \" ADDRESS.OFFSET(Y.END(counter)) \" \" Y.SIZEOF(counter)\n"
      "WRITE #1 ADDRESS.OFFSET(accumulate\\total) \" \" ADDRESS.OFFSET(Y.END(accumulate\\total)) \" \" "
      "Y.SIZEOF(accumulate\\total)\n"
      // A range is no value WRITE takes: the ranges save that many bytes.
      "Data.SAVE.Binary function.bin Y.RANGE(accumulate)\n"
      "Data.SAVE.Binary static.bin Y.RANGE(accumulate\\total)\n"
      "WRITE #1 \"ranges\"\n";
  // The map iterates by ascending address, and the final loop walks it the same way, which pairs
  // each answer with its row.
  for (const auto& row : rows) {
    char address[16];
    std::snprintf(address, sizeof address, "P:0x%x", row.first);
    script += std::string("WRITE #1 Y.SOURCELINE(") + address + ")\n";
  }
  script +=
      "CLOSE #1\n"
      "AREA.CLOSE A000\n"
      "QUIT\n";
  Write("t.cmm", script);
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Read("log.txt").find("(ELF/STABS) loaded."), std::string::npos) << Read("log.txt");
  std::istringstream out(Read("out.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Four fixed lines come first, the last being the "ranges" marker, then one per row. Checking
  // the count here makes the indexing below valid.
  ASSERT_EQ(lines.size(), 4 + rows.size()) << Read("out.txt");
  const std::string gdb = FixtureBytes("dst.gdb");
  std::smatch m;
  // gdb: info address accumulate, counter; info scope gives total; the
  // function ends where half begins (info line half).
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex("Symbol \"accumulate\" is a function at address 0x([0-9a-f]+)")));
  // Each capture is converted before the next search because m is overwritten and refers into gdb,
  // which must therefore stay alive.
  const std::uint32_t function = Hex(m[1]);
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex("Line \\d+ of \"dst.c\" starts at address 0x([0-9a-f]+) <half>")));
  const std::uint32_t half = Hex(m[1]);
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex("Symbol \"counter\" is static storage at address 0x([0-9a-f]+)")));
  const std::uint32_t counter = Hex(m[1]);
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex("Symbol total is in static storage at address 0x([0-9a-f]+), length (\\d+)")));
  const std::uint32_t total = Hex(m[1]);
  const std::uint32_t totalLength = static_cast<std::uint32_t>(std::stoul(m[2]));
  // Ends are inclusive: a function at 0x100 followed by half at 0x140 ends at 0x13f and has size
  // 0x40.
  const struct {
    std::uint32_t start, end;
  } expected[] = {{function, half - 1}, {counter, counter + 3}, {total, total + totalLength - 1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    std::istringstream f(lines[i]);
    std::string start, end, size;
    ASSERT_TRUE(static_cast<bool>(f >> start >> end >> size));
    EXPECT_EQ(Hex(start), expected[i].start);
    EXPECT_EQ(Hex(end), expected[i].end);
    EXPECT_EQ(Hex(size), expected[i].end - expected[i].start + 1);
  }
  EXPECT_EQ(Read("function.bin").size(), half - function);
  EXPECT_EQ(Read("static.bin").size(), totalLength);
  // Answers for the rows start after the four fixed lines.
  std::size_t i = 4;
  for (const auto& row : rows) EXPECT_EQ(std::strtoul(lines[i++].c_str(), nullptr, 0), row.second) << std::hex << row.first;
}

TEST_F(StabsProgram, StabsAndDwarfUnitsLoadAsOneProgram) {
  Write("mixed.elf", FixtureBytes("mixed.elf"));
  Write("t.cmm",
        "AREA.OPEN A000 log.txt\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf mixed.elf /NOCODE\n"
        "OPEN #1 out.txt /Create\n"
        "WRITE #1 ADDRESS.OFFSET(stabs_value) \" \" Y.SIZEOF(stabs_value)\n"
        "WRITE #1 ADDRESS.OFFSET(dwarf_value) \" \" Y.SIZEOF(dwarf_value)\n"
        "WRITE #1 Y.SOURCELINE(P:ADDRESS.OFFSET(main)) \" \" Y.SOURCELINE(P:ADDRESS.OFFSET(dwarf_twice))\n"
        "CLOSE #1\n"
        "AREA.CLOSE A000\n"
        "QUIT\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Read("log.txt").find("(ELF/MIXED) loaded."), std::string::npos) << Read("log.txt");
  const std::string gdb = FixtureBytes("mixed.gdb");
  std::smatch m;
  std::istringstream out(Read("out.txt"));
  // Extraction ignores line breaks, so the names here and in the next loop must follow the order
  // of the script's WRITE commands.
  for (const char* name : {"stabs_value", "dwarf_value"}) {
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex(std::string("Symbol \"") + name + "\" is static storage at address 0x([0-9a-f]+)")));
    std::string address, size;
    ASSERT_TRUE(static_cast<bool>(out >> address >> size)) << Read("out.txt");
    EXPECT_EQ(Hex(address), Hex(m[1])) << name;
    EXPECT_EQ(Hex(size), 4u) << name;
  }
  for (const char* function : {"main", "dwarf_twice"}) {
    // The closing bracket right after the name accepts only the function's first address, since
    // gdb prints an offset for later ones.
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex(std::string("Line (\\d+) of \"[a-z]+\\.c\" starts at address 0x[0-9a-f]+ <") + function + ">")));
    std::string line;
    ASSERT_TRUE(static_cast<bool>(out >> line)) << Read("out.txt");
    EXPECT_EQ(std::strtoul(line.c_str(), nullptr, 0), std::stoul(m[1])) << function;
  }
}

}  // namespace
