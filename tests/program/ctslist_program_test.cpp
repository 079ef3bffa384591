// The CTS list end to end, from a script as a user runs it: the real
// program headless on the built-in simulator loads the -O0 statistic
// program (tests/trace_stat/fixtures/stat_O0.elf, with stat.c beside it),
// captures it at QEMU's reset state, processes the trace of its run in QEMU
// (Trace.FILE, one fetch record with the instruction word per executed
// instruction, written by the test from stat_O0.pcs) and prints
// "WinPrint.CTS.List /FILE" into kvn.lst: the functions entered are those
// of the exec log's calls, the return values those of the program, the
// source rows show stat.c's lines and the integer values at the line starts
// are those nios2-elf-gdb printed at the same instructions on QEMU
// (tests/trace_stat/fixtures/stat_O0.linevalues, make_line_values.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_stat/recording.h"

namespace {

class CtsListProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("stat_O0.elf", progtest::ReadFile(statrecording::Path("stat_O0.elf")));
    Write("stat.c", progtest::ReadFile(statrecording::Path("stat.c")));
    pcs_ = statrecording::Pcs("stat_O0");
    ASSERT_GT(pcs_.size(), 1000u);
    statrecording::WriteProgramRecordsWithCode(dir_ + "/run.ad", "stat_O0");
  }
  // The script up to the processed trace: the registers of QEMU's reset
  // (all 0, the program counter at the first executed address) and the
  // program in zeroed memory captured into the VM:.
  std::string Start() const {
    std::string s = "ON ERROR GOTO failed\nSYStem.Up\nData.Set 0x10000000--0x1003FFFF %Long 0\n"
                    "Data.LOAD.Elf stat_O0.elf\n";
    for (int r = 1; r < 32; ++r) s += "Register.Set R" + std::to_string(r) + " 0\n";
    char pc[16];
    std::snprintf(pc, sizeof pc, "0x%08X", static_cast<unsigned>(pcs_.front()));
    s += std::string("Register.Set PC ") + pc + "\n";
    return s + "CTS.CAPTURE\nCTS.UseVM ON\nCTS.UseRegister OFF\nCTS.UseMemory OFF\nCTS.UseConst OFF\n"
               "Trace.FILE run.ad\nCTS.PROCESS /FILE\n";
  }
  static std::string End() { return "QUIT 0\nfailed:\nQUIT 4\n"; }

  std::vector<std::uint32_t> pcs_;
};

// The values the program's functions return, in the order they return: the
// run of stat.c (two's complement ints as on the target).
std::vector<int> ReturnedValues() {
  std::vector<int> out;
  const auto give = [&](int v) {
    out.push_back(v);
    return v;
  };
  const auto leaf = [&](int x) { return give((x << 1) + x + 1); };
  const auto middle = [&](int x) {
    const int a = leaf(x);
    return give(a + leaf(x + 1));
  };
  const auto outer = [&](int x) { return give(middle(x) - 1); };
  const auto fib = [&](auto& self, int n) -> int {
    if (n < 2) return give(n);
    const int a = self(self, n - 1);
    return give(a + self(self, n - 2));
  };
  // main: outer(3), fib(7), then twice() or negate() through the table for
  // the odd i and leaf() for the even ones.
  outer(3);
  fib(fib, 7);
  for (int i = 0; i < 12; i++) {
    if (i & 1)
      give((i >> 1 & 1) ? -i : i + i);
    else
      leaf(i);
  }
  return out;
}

// The functions the exec log enters, in order: an address that starts a
// function symbol (stat_O0.syms: address, size, kind, name) reached other
// than from the instruction before it.
std::vector<std::string> EnteredFunctions(const std::vector<std::uint32_t>& pcs) {
  std::map<std::uint32_t, std::string> starts;
  for (const std::string& line : progtest::Lines(progtest::ReadFile(statrecording::Path("stat_O0.syms")))) {
    std::istringstream in(line);
    std::string address, size, kind, name;
    if (in >> address >> size >> kind >> name) starts[static_cast<std::uint32_t>(std::stoul(address, nullptr, 16))] = name;
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    const auto it = starts.find(pcs[i]);
    if (it != starts.end() && (i == 0 || pcs[i - 1] + 4 != pcs[i])) out.push_back(it->second);
  }
  return out;
}

// stat_O0.linevalues (make_line_values.sh): what nios2-elf-gdb shows on
// QEMU at the first instruction of each line of stat.c, by instruction
// count, where gdb stood at the instruction of the exec log (after the
// traps gdb's steps go their own way): the integer values by name.
std::map<std::int64_t, std::map<std::string, std::string>> GdbLineValues(const std::vector<std::uint32_t>& pcs) {
  std::map<std::int64_t, std::map<std::string, std::string>> out;
  std::map<std::string, std::string>* at = nullptr;
  const std::regex value(R"(^([A-Za-z_]\w*) = (-?\d+)$)");
  for (const std::string& line : progtest::Lines(progtest::ReadFile(statrecording::Path("stat_O0.linevalues")))) {
    std::istringstream in(line);
    std::string word, count, pc;
    if (line.rfind("at ", 0) == 0 && in >> word >> count >> pc) {
      const std::int64_t n = std::stoll(count);
      const bool same = n >= 0 && static_cast<std::size_t>(n) < pcs.size() && std::stoul(pc, nullptr, 16) == pcs[n];
      at = same ? &out[n] : nullptr;
      continue;
    }
    std::smatch m;
    if (at && std::regex_match(line, m, value)) (*at)[m[1]] = m[2];
  }
  return out;
}

TEST_F(CtsListProgram, PrintedListShowsTheRunWithItsCallsReturnValuesAndSourceLines) {
  // A position in the middle of the run: the analysis covers a window of
  // the trace around it, the rest is processed in the background, which
  // the printout waits for.
  Write("t.cmm", Start() + "CTS.GOTO 900. /FILE\nWinPOS 0. 0. 160. 40.\nWinPrint.CTS.List /FILE\n" + End());
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The first column slice of the printout: up to the header that begins
  // the next one.
  std::vector<std::string> rows;
  for (const std::string& line : progtest::Lines(Read("kvn.lst"))) {
    if (!rows.empty() && line.rfind("record", 0) == 0) break;
    rows.push_back(line);
  }
  ASSERT_GT(rows.size(), 500u);
  const std::vector<std::string> source = progtest::Lines(progtest::ReadFile(statrecording::Path("stat.c")));

  const std::regex entry(R"(^[+T-]?\d+\*\s+\**\\(stat|crt0)\\(\w+))");
  const std::regex returned(R"(^\s+\*\s+\**\s*return = (-?\d+)$)");
  const std::regex record(R"(^([+T-])(\d+)\*)");
  const std::regex sourceRow(R"(^\s+(\d+) \*+ ?(.*)$)");
  const std::regex squaresRow(R"(squares = \(([-\d, ]+)\)$)");
  const std::regex valueRow(R"(^\s+\*\s+\**\s?([A-Za-z_]\w*) = (.*)$)");
  // The values shown at the start of a line: those above its first source
  // row, after the record row before it; they belong to the record of the
  // summary row under its source.
  std::map<std::string, std::string> current, atStart;
  std::map<std::int64_t, std::map<std::string, std::string>> shownAtStart;
  std::vector<std::string> entered;
  std::vector<int> values;
  std::int64_t lastRecord = -1;
  int texts = 0, squares = 0;
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    // No hatched row of a list still at work.
    EXPECT_EQ(row.find(std::string(30, '*')), std::string::npos);
    std::smatch m;
    if (std::regex_search(row, m, entry)) entered.push_back(m[2]);
    if (std::regex_search(row, m, returned)) values.push_back(std::stoi(m[1]));
    if (std::regex_search(row, m, record)) {
      // Record 0 is shown as T, the others with their sign.
      const std::int64_t n = m[1] == "-" ? -std::stoll(m[2]) : std::stoll(m[2]);
      EXPECT_GE(n, lastRecord) << "the records follow the trace";
      lastRecord = n;
      if (!atStart.empty()) shownAtStart[n] = atStart;
      atStart.clear();
      current.clear();
    } else if (std::regex_match(row, m, valueRow)) {
      if (m[1] != "return") current[m[1]] = m[2];
    } else if (std::regex_match(row, m, sourceRow) && !current.empty()) {
      atStart = current;
      current.clear();
    }
    if (std::regex_match(row, m, sourceRow) && !m[2].str().empty() && m[2] != "...") {
      // A source row shows the text of its line of stat.c (crt0.S is not
      // beside the program: its rows have no text).
      const std::size_t number = std::stoul(m[1]);
      ASSERT_LE(number, source.size());
      const std::string& text = source[number - 1];
      const std::string shown = m[2];
      EXPECT_TRUE(shown == text || " " + shown == text || shown == text.substr(std::min<std::size_t>(1, text.size())))
          << "line " << number << ": " << text;
      ++texts;
    }
    if (std::regex_search(row, m, squaresRow)) {
      // fill() writes squares[i] = i * i in order: what is shown is the
      // squares of a first part, zeros after it.
      std::istringstream in(std::regex_replace(m[1].str(), std::regex(","), " "));
      std::vector<int> shown;
      for (int v; in >> v;) shown.push_back(v);
      ASSERT_EQ(shown.size(), 16u);
      std::size_t k = 0;
      while (k < 16 && shown[k] == static_cast<int>(k * k)) ++k;
      for (std::size_t z = std::max<std::size_t>(k, 1); z < 16; ++z) EXPECT_EQ(shown[z], 0) << z;
      ++squares;
    }
  }
  // The integer values at the line starts are gdb's at the same instruction
  // (an unknown value, "???", is not compared).
  int compared = 0;
  const auto gdb = GdbLineValues(pcs_);
  for (const auto& [n, values] : shownAtStart) {
    const auto at = gdb.find(n);
    if (at == gdb.end()) continue;
    for (const auto& [name, value] : values) {
      const auto it = at->second.find(name);
      if (it == at->second.end() || !std::regex_match(value, std::regex(R"(-?\d+)"))) continue;
      EXPECT_EQ(value, it->second) << name << " at instruction " << n;
      ++compared;
    }
  }
  EXPECT_GT(compared, 50);
  EXPECT_EQ(entered, EnteredFunctions(pcs_)) << "the entries are the exec log's calls";
  EXPECT_EQ(values, ReturnedValues()) << "the return values at the exits";
  EXPECT_GT(texts, 50);
  EXPECT_GT(squares, 16);
  // The list goes on to the last line of the run (the last instructions are
  // folded into it).
  EXPECT_GT(lastRecord, static_cast<std::int64_t>(pcs_.size()) - 8);
}

// The simulator's own recording of the example program (sys/example): the
// last 32768 records of its loop in the Analyzer (the simulator runs far
// more in the half second).  A position in the middle limits the analysis
// to a window of the trace; the printout, made at once, waits for the
// background processing of the rest, so it lists the whole trace from its
// first instructions, with fact()'s factorials and mean()'s result as the
// return values.
TEST_F(CtsListProgram, PrintoutOfAWindowedAnalysisWaitsForTheWholeTrace) {
  Write("demo.elf", progtest::ReadFile(std::string(KVN_SOURCE_DIR) + "/sys/example/demo.elf"));
  std::string script = "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf demo.elf\nGo main\nWAIT !STATE.RUN() 10.s\n"
                       "Analyzer.SIZE 32768.\nAnalyzer.Init\nGo\nWAIT 0.5s\nBreak\n";
  script += "CTS.CAPTURE\nCTS.PROCESS\nCTS.GOTO -1000.\nWinPOS 0. 0. 120. 30.\nWinPrint.CTS.List\n";
  Write("t.cmm", script + End());
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::regex record(R"(^([+T-])(\d+)\*)");
  const std::regex returned(R"(return = (-?\d+)$)");
  std::vector<std::int64_t> records;
  std::map<int, int> values;
  bool entered = false;
  for (const std::string& row : progtest::Lines(Read("kvn.lst"))) {
    SCOPED_TRACE(row);
    if (!records.empty() && row.rfind("record", 0) == 0) break;  // the next column slice
    EXPECT_EQ(row.find(std::string(30, '*')), std::string::npos);
    std::smatch m;
    if (std::regex_search(row, m, record))
      records.push_back(m[1] == "-" ? -std::stoll(m[2]) : m[1] == "T" ? 0 : std::stoll(m[2]));
    // A return before the first call of the trace leaves a function entered
    // before the trace began, whose registers the trace cannot tell.
    if (row.find("\\") != std::string::npos) entered = true;
    if (entered && std::regex_search(row, m, returned)) ++values[std::stoi(m[1])];
  }
  ASSERT_GT(records.size(), 2000u);
  EXPECT_TRUE(std::is_sorted(records.begin(), records.end()));
  // From the first line that starts in the trace to the last one: the
  // trace begins wherever the break left it, possibly in a line of the
  // loop that started before it (some tens of records), far before the
  // window the position limited the analysis to.
  EXPECT_LE(records.front(), -32768 + 128);
  // To the trace's end: the last line starts at most the length of the
  // longest stretch without a line before it (the break can fall into the
  // division routine of the run-time library, which has no lines).
  EXPECT_GE(records.back(), -256);
  // fact(1) .. fact(5), and mean() of fact(i + 1) - i for i = 0 .. 4.
  for (const auto& [value, count] : values) {
    EXPECT_TRUE(value == 1 || value == 2 || value == 6 || value == 24 || value == 120 || value == 28) << value;
    EXPECT_GT(count, 0);
  }
  EXPECT_EQ(values.count(120), 1u);
  EXPECT_EQ(values.count(28), 1u);
}

}  // namespace
