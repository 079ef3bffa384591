// The item statistic windows as a user opens them: the real program
// headless on the built-in simulator loads the -O2 reference program
// (tests/trace_stat/fixtures/stat_O2.elf) and the program-record trace file
// of its run in QEMU (written by the test from stat_O2.pcs), opens
// "Trace.STATistic.sYmbol /FILE" and "Trace.STATistic.Line /FILE" and prints
// both windows with WinPrint into kvn.lst once their analysis is done.
// The names, counts and times printed are those that the reference script
// computed from the same run (stat_O2.expected).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/trace_stat/recording.h"

namespace {

class StatWindowProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("stat_O2.elf", progtest::ReadFile(statrecording::Path("stat_O2.elf")));
    statrecording::WriteProgramRecords(dir_ + "/stat_O2.ad", "stat_O2");
  }
};

// Time units in nanoseconds (12800 units are a microsecond).
std::int64_t Ns(std::int64_t units) { return units * 1000 / 12800; }

// The cells of a printed line: the text between the column separators.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find('*', start)) != std::string::npos; start = at + 1)
    cells.push_back(line.substr(start, at - start));
  cells.push_back(line.substr(start));
  return cells;
}

// A time cell "   2.390us" in nanoseconds; -1 when it is none.
std::int64_t TimeNs(const std::string& cell) {
  static const std::regex time(R"((\d+)\.(\d{3})us\s*$)");
  std::smatch m;
  if (!std::regex_search(cell, m, time)) return -1;
  return std::stoll(m[1]) * 1000 + std::stoll(m[2]);
}

class StatWindowProgramRun : public StatWindowProgram {
 protected:
  // Prints the window of a statistic command into kvn.lst; its lines from
  // the status line on.
  std::vector<std::string> Print(const std::string& command) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf stat_O2.elf /NoCODE\nTrace.FILE stat_O2.ad\n"
                     "WinPrint." + command + "\nQUIT 0\nfailed:\nQUIT 4\n");
    std::remove((dir_ + "/kvn.lst").c_str());
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> lines = progtest::Lines(Read("kvn.lst"));
    EXPECT_FALSE(lines.empty()) << r.output;
    if (lines.empty()) return lines;
    EXPECT_NE(lines[0].find("samples: " + std::to_string(want_.records)), std::string::npos) << lines[0];
    return lines;
  }
  statrecording::Expected want_ = statrecording::ReadExpected("stat_O2");
  std::uint32_t lastPc_ = statrecording::Pcs("stat_O2").back();
};

// sYmbol: one line per function with the script's count and time; the
// function of the last instruction ends at the last record's time.
TEST_F(StatWindowProgramRun, SymbolWindowPrintsTheFunctionsOfTheRecording) {
  const std::vector<std::string> lines = Print("Trace.STATistic.sYmbol /FILE");
  // The default columns: total, min, max, avr, count, ratio and its bar.
  ASSERT_GE(lines.size(), 2u);
  const std::vector<std::string> heading = Cells(lines[1]);
  ASSERT_GE(heading.size(), 5u) << lines[1];
  EXPECT_NE(heading[0].find("address"), std::string::npos);
  EXPECT_NE(heading[0].find("total"), std::string::npos);
  EXPECT_NE(heading[4].find("count"), std::string::npos);
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> shown;
  const std::regex name(R"(^\s*\\\w+\\(\S+)\s)");
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (lines[i].find("address") != std::string::npos) break;  // the second column slice
    std::smatch m;
    const std::vector<std::string> cells = Cells(lines[i]);
    if (cells.size() < 5 || !std::regex_search(lines[i], m, name)) continue;
    shown[m[1]] = {std::stoll(cells[4]), TimeNs(cells[0])};
  }
  for (const auto& [function, f] : want_.functions) {
    SCOPED_TRACE(function);
    ASSERT_TRUE(shown.count(function)) << Read("kvn.lst");
    const bool last = f.size && lastPc_ >= f.low && lastPc_ < f.low + f.size;
    EXPECT_EQ(shown[function].first, f.figures.intervals);
    EXPECT_EQ(shown[function].second, Ns(f.figures.total - (last ? statrecording::kTick : 0)));
  }
}

// Line: an entry per address range of a line, named "\file\first--last"
// after the lines it spans; the times of a line's ranges add up to the
// script's time of the line, and a line of one range has its count.
TEST_F(StatWindowProgramRun, LineWindowPrintsTheLinesOfTheRecording) {
  const std::vector<std::string> lines = Print("Trace.STATistic.Line /FILE");
  const std::regex name(R"(^\s*\\([^\\\s]+)\\\d+--(\d+)\s)");
  std::map<std::string, std::int64_t> counts, times, ranges;
  std::size_t rows = 0;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    std::smatch m;
    const std::vector<std::string> cells = Cells(lines[i]);
    // The columns beyond the page follow in a second slice, from its heading on.
    if (lines[i].find("address") != std::string::npos) break;
    if (cells.size() < 5 || !std::regex_search(lines[i], m, name)) continue;
    const std::string key = std::string(m[1]) + ":" + std::string(m[2]);
    counts[key] += std::stoll(cells[4]);
    times[key] += TimeNs(cells[0]);
    ++ranges[key];
    ++rows;
  }
  ASSERT_GT(rows, 0u) << Read("kvn.lst");
  const std::string lastLine = statrecording::Lines("stat_O2")[lastPc_];
  for (const auto& [line, f] : want_.lines) {
    if (line == "(other)") continue;
    SCOPED_TRACE(line);
    ASSERT_TRUE(counts.count(line));
    if (ranges[line] == 1) {
      EXPECT_EQ(counts[line], f.intervals);
    }
    EXPECT_GE(counts[line], f.intervals);
    EXPECT_EQ(times[line], Ns(f.total - (line == lastLine ? statrecording::kTick : 0)));
  }
}

}  // namespace

namespace {

// The settings of STATistic.Sort and STATistic.PreFetch go into the
// Analyzer's block of a STOre file; a later session that runs the file
// after RESet has them again, as a second STOre of it shows.
TEST_F(StatWindowProgram, StoredSortAndPrefetchSettingsComeBackInTheNextSession) {
  const auto statistics = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
      if (line.find("ANALYZER.STATISTIC.") != std::string::npos) out.push_back(line);
    return out;
  };
  Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nAnalyzer.STATistic.Sort Window Count main*\n"
                   "Analyzer.STATistic.PreFetch ON 5.\nSTOre first.cmm Analyzer\nQUIT 0\nfailed:\nQUIT 4\n");
  progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> first = statistics(Stored("first.cmm"));
  EXPECT_EQ(first, (std::vector<std::string>{"ANALYZER.STATISTIC.SORT WINDOW COUNT main*",
                                             "ANALYZER.STATISTIC.PREFETCH ON 5."}))
      << Read("first.cmm");
  Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nRESet\nSTOre reset.cmm Analyzer\nDO first.cmm\n"
                   "STOre second.cmm Analyzer\nQUIT 0\nfailed:\nQUIT 4\n");
  r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(statistics(Stored("reset.cmm")),
            (std::vector<std::string>{"ANALYZER.STATISTIC.SORT OFF", "ANALYZER.STATISTIC.PREFETCH OFF"}))
      << Read("reset.cmm");
  EXPECT_EQ(statistics(Stored("second.cmm")), first) << Read("second.cmm");
}

}  // namespace
