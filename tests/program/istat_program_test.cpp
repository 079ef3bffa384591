// The instruction statistic as a user runs it: the real program headless
// on the built-in simulator loads the -O2 reference program
// (tests/trace_stat/fixtures/stat_O2.elf) and the program-record trace file
// of its run in QEMU with the instruction words fetched (written by the
// test from stat_O2.pcs and the program), runs "Trace.ISTAT.ADD /FILE" and
// prints "Trace.ISTAT.ListFunc" with WinPrint into kvn.lst.  Each function
// shows the runs of its first address as fixtures/istat.py counted them
// from the run's executed addresses; a table saved, spoiled and loaded again
// (and one loaded into a fresh program) lists the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/stat_recording_program.h"
#include "tests/trace_stat/recording.h"

namespace {

class IstatProgram : public progtest::StatRecordingProgramTest {};

// The first-address runs of each function (fixtures/stat_O2.istat).
std::map<std::string, std::string> WantedCounts() {
  std::map<std::string, std::string> out;
  std::ifstream in(statrecording::Path("stat_O2.istat"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, low, size, exec, notExec, first, name;
    if (s >> kind >> low >> size >> exec >> notExec >> first >> name && kind == "F") out[name] = first;
  }
  return out;
}

// The count cell of each function line of a printed ListFunc: the cells
// after the item column are coverage, count, time, clocks, ratio, cpi.
struct Listed {
  std::map<std::string, std::string> counts;
  std::map<std::string, std::string> coverage;
  std::vector<std::string> lines;
};
// A window wider than the printer's page prints in column slices, each
// with its heading: the lines of the slices are joined again.
std::vector<std::string> Joined(const std::vector<std::string>& printed) {
  std::vector<std::size_t> heads;
  for (std::size_t i = 0; i < printed.size(); ++i)
    if (printed[i].find("address") != std::string::npos || printed[i].find(" cpi") != std::string::npos) heads.push_back(i);
  if (heads.size() != 2) return printed;
  const std::size_t rows = heads[1] - heads[0] - 1;
  const std::size_t width = printed[heads[0]].size();
  std::vector<std::string> out;
  for (std::size_t r = 0; r <= rows && heads[1] + r < printed.size(); ++r) {
    std::string left = printed[heads[0] + r];
    left.resize(std::max(left.size(), width), ' ');
    out.push_back(left + printed[heads[1] + r]);
  }
  return out;
}

Listed Parse(const std::vector<std::string>& printed) {
  Listed l;
  const std::vector<std::string> lines = Joined(printed);
  static const std::regex row(R"(--[0-9A-F]+\*?\s+\**(\w+)\s+([\d.]+%)\s+(\d+|-)\s)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    l.counts[m[1]] = m[3];
    l.coverage[m[1]] = m[2];
    l.lines.push_back(line);
  }
  return l;
}

TEST_F(IstatProgram, ListFuncShowsTheRunsOfEachFunction) {
  const Listed l = Parse(Print("Trace.ISTAT.ADD /FILE\nWinPrint.Trace.ISTAT.ListFunc\n"));
  const std::map<std::string, std::string> want = WantedCounts();
  ASSERT_FALSE(want.empty());
  for (const auto& [name, count] : want) {
    EXPECT_EQ(l.counts.count(name) ? l.counts.at(name) : "", count) << name << "\n" << Read("kvn.lst");
  }
  // A printed module line shows the runs of its first address too.
  EXPECT_EQ(l.counts.count("crt0") ? l.counts.at("crt0") : "", want.at("_start")) << Read("kvn.lst");
  // _start ran five of its six instructions; main ran all of its code with
  // each branch taken and not taken.
  EXPECT_EQ(l.coverage.count("_start") ? l.coverage.at("_start") : "", "83.333%") << Read("kvn.lst");
  EXPECT_EQ(l.coverage.count("main") ? l.coverage.at("main") : "", "100.000%") << Read("kvn.lst");
}

TEST_F(IstatProgram, ASavedAndLoadedTableListsTheSame) {
  const std::vector<std::string> direct = Parse(Print("Trace.ISTAT.ADD /FILE\nWinPrint.Trace.ISTAT.ListFunc\n")).lines;
  ASSERT_GT(direct.size(), 5u);
  // Deleting the flags of the code spoils the coverage; LOAD puts it back.
  const std::vector<std::string> loaded =
      Parse(Print("Trace.ISTAT.ADD /FILE\nTrace.ISTAT.SAVE table\nTrace.ISTAT.Delete P:0x10000000--0x10000FFF\n"
                  "Trace.ISTAT.LOAD table\nWinPrint.Trace.ISTAT.ListFunc\n"))
          .lines;
  EXPECT_EQ(loaded, direct);
  EXPECT_EQ(progtest::ReadFile(dir_ + "/table.acd").substr(0, 18), "korvane istat data");
  // Into a program that never collected: the same counts and coverage.
  const Listed fresh = Parse(Print("Trace.ISTAT.LOAD table.acd\nWinPrint.Trace.ISTAT.ListFunc\n"));
  const Listed again = Parse(Print("Trace.ISTAT.ADD /FILE\nWinPrint.Trace.ISTAT.ListFunc\n"));
  EXPECT_EQ(fresh.counts, again.counts);
  EXPECT_EQ(fresh.coverage, again.coverage);
}

}  // namespace
