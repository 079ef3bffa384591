// The nesting statistic window as a user opens it: the real program
// headless on the built-in simulator loads the -O2 reference program
// (tests/trace_stat/fixtures/stat_O2.elf) and the program-record trace file
// of its run in QEMU with the instruction words fetched (written by the
// test from stat_O2.pcs and the program), opens
// "Trace.STATistic.Func /FILE" and prints the window with WinPrint into
// kvn.lst once its analysis is done.  The functions and their calls are
// those counted from the same run's executed addresses.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/stat_recording_program.h"
#include "tests/trace_stat/nest_counts.h"
#include "tests/trace_stat/recording.h"

namespace {

class NestWindowProgram : public progtest::StatRecordingProgramTest {};

// The cells of a printed line: the text between the column separators.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find('*', start)) != std::string::npos; start = at + 1)
    cells.push_back(line.substr(start, at - start));
  cells.push_back(line.substr(start));
  return cells;
}

// The calls per function of a printed Func or TREE window (its first
// column slice; the count is the fifth cell of the default columns), and
// the number of lines.
struct Printed {
  std::map<std::string, std::uint64_t> calls;
  std::size_t lines = 0;
  std::string status;
};
Printed Parse(const std::vector<std::string>& lines, std::size_t countCell) {
  Printed p;
  if (lines.empty()) return p;
  p.status = lines[0];
  static const std::regex name(R"(^\s*\\\w+\\(\S+)\s)");
  static const std::regex count(R"(\s(\d+)\.)");
  // The header: the status line, the line of the time convention, the headings.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    if (lines[i].find("range") != std::string::npos) break;  // the second column slice
    const std::vector<std::string> cells = Cells(lines[i]);
    std::smatch m, n;
    if (cells.size() <= countCell || !std::regex_search(lines[i], m, name)) continue;
    ++p.lines;
    if (std::regex_search(cells[countCell], n, count)) p.calls[m[1]] += std::stoull(n[1]);
  }
  return p;
}

// Func: one line per function with as many calls as the run made.
TEST_F(NestWindowProgram, FuncPrintsTheFunctionsAndTheirCalls) {
  const std::vector<std::string> lines = Print("WinPrint.Trace.STATistic.Func /FILE\n");
  const Printed p = Parse(lines, 4);
  // Below the status line, beside a blank name column, the time convention.
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines[1].find("call time: entry to return instruction; the return is the caller's"),
            lines[0].find("funcs: "))
      << Read("kvn.lst");
  const std::map<std::string, std::uint64_t> want = nestcounts::Calls("stat_O2");
  EXPECT_EQ(p.calls, want) << Read("kvn.lst");
  EXPECT_EQ(p.status.find("funcs: " + std::to_string(p.lines) + "."), 32u) << p.status;
  EXPECT_NE(p.status.find("total: "), std::string::npos) << p.status;
}

// TREE (with the count column only) printed while a Func window of the
// same trace is open: its call paths add up to the same calls.
TEST_F(NestWindowProgram, TreeBesideAFuncWindowAddsUpToTheSameCalls) {
  const Printed p = Parse(Print("Trace.STATistic.Func /FILE\nWinPrint.Trace.STATistic.TREE Count /FILE\n"), 0);
  EXPECT_EQ(p.calls, nestcounts::Calls("stat_O2")) << Read("kvn.lst");
  EXPECT_GT(p.lines, p.calls.size()) << "fib has several call paths";
}

}  // namespace
