// Printing the whole content of a window, headless: WINPRT , /ALL of a
// window on the screen and the WinPrint prefix print every line and every
// record of the content once and in order, without a second copy of the
// left columns.  The program is tests/program/fixtures/wholeprint/
// longlist.elf (made by make_longlist.sh); its instructions are those that
// nios2-elf-objdump lists (longlist.rows), its source lines those of the
// line table (longlist.lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

using progtest::Lines;
using progtest::ReadFile;

const std::string kFixtures = KVN_SOURCE_DIR "/tests/program/fixtures/wholeprint/";

class WholePrintProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    // The sources beside the program, where the list finds them.
    for (const char* name : {"longlist.elf", "longlist.c", "start.s"}) Write(name, ReadFile(kFixtures + name));
  }
  // Runs the lines with the program loaded and answers the lines of the
  // print file.
  std::vector<std::string> Print(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf longlist.elf\nPRT.FILE out.lst\n" + lines +
                         "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Lines(Read("out.lst"));
  }
  // The instruction addresses that objdump lists, up to the last one.
  static std::vector<std::uint32_t> Instructions(std::uint32_t last) {
    std::vector<std::uint32_t> out;
    for (const std::string& line : Lines(ReadFile(kFixtures + "longlist.rows"))) {
      const auto address = static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16));
      if (address <= last) out.push_back(address);
    }
    return out;
  }
  // The source line of longlist.c whose line record holds the address.
  static int LineAt(std::uint32_t address) {
    static const std::regex row(R"(^longlist\.c\s+(\d+)\s+0x([0-9a-f]+))");
    int line = 0;
    for (const std::string& text : Lines(ReadFile(kFixtures + "longlist.lines"))) {
      std::smatch m;
      if (std::regex_search(text, m, row) && std::stoul(m[2], nullptr, 16) <= address) line = std::stoi(m[1]);
    }
    return line;
  }
};

// The instruction rows of a printout: their addresses, and the rows that
// show an address without its code.
struct AsmRows {
  std::vector<std::uint32_t> addresses;
  int bare = 0;
};
AsmRows ParseAsm(const std::vector<std::string>& lines) {
  static const std::regex code(R"(SP:([0-9A-F]{8})  ([0-9A-F]{8}) )");
  static const std::regex address(R"(SP:[0-9A-F]{8})");
  AsmRows rows;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, code))
      rows.addresses.push_back(static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)));
    else if (std::regex_search(line, address))
      ++rows.bare;
  }
  return rows;
}

// The source rows of a printout, by file: the file name rows separate
// them; rows with a line number but no text (a copy of the left columns)
// are counted apart.
struct HllRows {
  std::vector<std::string> files;
  std::vector<std::vector<int>> lines;
  int bare = 0;
};
HllRows ParseHll(const std::vector<std::string>& lines) {
  static const std::regex file(R"(^\s+\S*/(\w+\.[cs])$)");
  static const std::regex source(R"(^[ *>]+?(\d+)(  .*)?$)");
  HllRows rows;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, file)) {
      rows.files.push_back(m[1]);
      rows.lines.emplace_back();
    } else if (std::regex_match(line, m, source) && !rows.lines.empty()) {
      rows.lines.back().push_back(std::stoi(m[1]));
      // An empty source line has no text either: it is one of the file.
      if (!m[2].matched && std::stoi(m[1]) > 0) {
        const std::string text = ReadFile(kFixtures + rows.files.back());
        std::istringstream in(text);
        std::string l;
        for (int n = 0; n < std::stoi(m[1]) && std::getline(in, l);) ++n;
        if (!l.empty()) ++rows.bare;
      }
    }
  }
  return rows;
}

TEST_F(WholePrintProgram, DataListOfARangePrintsEachLineOnce) {
  struct Case {
    const char* mode;
    std::uint32_t last;  // the last address of the range
  };
  const Case ranges[] = {{"Mode.Asm", 0x1000003F}, {"Mode.Asm", 0x10000F9F}, {"Mode.Hll", 0x1000003F},
                         {"Mode.Hll", 0x10000F9F}};
  const char* forms[] = {"WinPrint.Data.List %s\n", "WINPOS , , , 10.\nData.List %s\nWINPRT , /ALL\n"};
  for (const Case& c : ranges) {
    for (const char* form : forms) {
      char range[64], command[160];
      std::snprintf(range, sizeof range, "0x10000000--0x%08X", c.last);
      std::snprintf(command, sizeof command, form, range);
      SCOPED_TRACE(std::string(c.mode) + "\n" + command);
      const std::vector<std::string> lines = Print(std::string(c.mode) + "\n" + command);
      ASSERT_FALSE(lines.empty());
      if (std::string(c.mode) == "Mode.Asm") {
        const AsmRows rows = ParseAsm(lines);
        EXPECT_EQ(rows.addresses, Instructions(c.last)) << Read("out.lst");
        EXPECT_EQ(rows.bare, 0) << Read("out.lst");
        EXPECT_EQ(lines.size(), rows.addresses.size() + 1) << "the header and one line per instruction";
      } else {
        const HllRows rows = ParseHll(lines);
        ASSERT_EQ(rows.files, (std::vector<std::string>{"start.s", "longlist.c"})) << Read("out.lst");
        // Each file from its first line on, every line once, as far as the
        // line record that holds the range's end.
        std::vector<int> start(12), program(static_cast<std::size_t>(LineAt(c.last)));
        for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<int>(i) + 1;
        for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<int>(i) + 1;
        EXPECT_EQ(rows.lines[0], start) << Read("out.lst");
        EXPECT_EQ(rows.lines[1], program) << Read("out.lst");
        EXPECT_EQ(rows.bare, 0) << Read("out.lst");
      }
    }
  }
}

// Without a range a list ends where its window does; the printout of a
// 10-line window is its nine rows, once.
TEST_F(WholePrintProgram, DataListWithoutARangePrintsItsWindowOnce) {
  const std::vector<std::string> lines = Print("Mode.Asm\nWINPOS , , , 10.\nData.List 0x10000000\nWINPRT , /ALL\n");
  const AsmRows rows = ParseAsm(lines);
  std::vector<std::uint32_t> nine = Instructions(0x10000000 + 8 * 4);
  EXPECT_EQ(rows.addresses, nine) << Read("out.lst");
  EXPECT_EQ(rows.bare, 0);
  EXPECT_EQ(lines.size(), 10u) << Read("out.lst");
}

// Lists of entries: each entry once, both ways.
TEST_F(WholePrintProgram, AutoLoadListPrintsEachEntryOnce) {
  std::string create;
  for (int i = 0; i < 30; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "sYmbol.AutoLOAD.Create 0x%08X \"p%02d\" \"PRINT 1\"\n", 0x10001000 + i * 0x1000, i);
    create += line;
  }
  for (const char* form : {"WinPrint.sYmbol.AutoLOAD.List\n", "WINPOS , , , 10.\nsYmbol.AutoLOAD.List\nWINPRT , /ALL\n"}) {
    SCOPED_TRACE(form);
    const std::vector<std::string> lines = Print(create + form);
    ASSERT_EQ(lines.size(), 30u) << Read("out.lst");
    for (int i = 0; i < 30; ++i) {
      char entry[64];
      std::snprintf(entry, sizeof entry, "C:0x%08X--0x%08X*p%02d ", 0x10001000 + i * 0x1000, 0x10001000 + i * 0x1000, i);
      EXPECT_EQ(lines[static_cast<std::size_t>(i)].rfind(entry, 0), 0u) << lines[static_cast<std::size_t>(i)];
    }
  }
}

// A recording of the run up to the first call of f39: the list window on
// the screen prints every record, as the print prefix does, each once and
// on one line with its symbol and time.
TEST_F(WholePrintProgram, TraceListOnTheScreenPrintsAllItsRecords) {
  const std::string recording =
      "Analyzer.SIZE 4096.\nAnalyzer.Init\nAnalyzer.Arm\nGo f39\nWAIT !STATE.RUN() 10.s\n"
      "OPEN #1 count.txt /Create\nWRITE #1 FORMAT.DECIMAL(0.,A.RECORDS())\nCLOSE #1\n";
  const std::vector<std::string> prefix = Print(recording + "WinPrint.Analyzer.List\n");
  const int records = std::atoi(Read("count.txt").c_str());
  ASSERT_GT(records, 1000);
  ASSERT_LT(records, 4096) << "the whole run is recorded";
  const std::vector<std::string> shown = Print(recording + "Analyzer.List\nWINPRT , /ALL\n");
  EXPECT_EQ(shown, prefix);
  static const std::regex record(R"(^(-\d{5})\*.*\\\w+\\\w+)");
  std::vector<int> numbers;
  int header = 0;
  for (const std::string& line : shown) {
    std::smatch m;
    if (std::regex_search(line, m, record)) numbers.push_back(std::stoi(m[1]));
    header += line.rfind("record*", 0) == 0;
  }
  EXPECT_EQ(header, 1) << "one slice";
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(records));
  for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << i;
  EXPECT_EQ(numbers.back(), -1);
  EXPECT_NE(shown.front().find("ti.back"), std::string::npos) << shown.front();
}

// The nesting of a recording of the shipped example from _start to the
// first call of mean: main, then for i = 0 to 4 the recursion of
// fact(i + 1), i + 1 entries one level deeper each and as many exits, then
// mean.  Each function row carries its call tree, one character per
// level, and the function's name (an exit names the return instruction).
TEST_F(WholePrintProgram, ListNestingPrintsTheFunctionRowsInCallOrder) {
  Write("demo.elf", ReadFile(KVN_SOURCE_DIR "/sys/example/demo.elf"));
  const std::string recording = "Data.LOAD.Elf demo.elf\nAnalyzer.SIZE 4096.\nAnalyzer.Init\nAnalyzer.Arm\nGo mean\n"
                                "WAIT !STATE.RUN() 10.s\n";
  for (const char* form : {"WinPrint.Trace.ListNesting\n", "Trace.ListNesting\nWINPRT , /ALL\n"}) {
    SCOPED_TRACE(form);
    const std::vector<std::string> lines = Print(recording + form);
    static const std::regex row(R"(^-\d{5}\*\s+(\*+)\\\w+\\(\w+)(\+0x[0-9A-F]+)?\s)");
    struct Row {
      std::string name;
      bool exit;
      std::size_t tree;
      bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_search(line, m, row)) rows.push_back({m[2], m[3].matched, static_cast<std::size_t>(m[1].length())});
    }
    // The tree of an entry at depth d has d + 2 characters (bars, corner,
    // end), of an exit to depth d - 1 as many.
    std::vector<Row> want{{"main", false, 3}};
    for (std::size_t n = 1; n <= 5; ++n) {
      for (std::size_t d = 2; d <= n + 1; ++d) want.push_back({"fact", false, d + 2});
      for (std::size_t d = n + 1; d >= 2; --d) want.push_back({"fact", true, d + 2});
    }
    want.push_back({"mean", false, 4});
    EXPECT_EQ(rows.size(), want.size()) << Read("out.lst");
    EXPECT_TRUE(rows == want) << Read("out.lst");
  }
}

}  // namespace
