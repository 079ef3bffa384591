// The cache profile chart as a user prints it: the real program headless on
// the built-in simulator runs the round-robin kernel (tests/rtos/programs/
// rr.elf) with the analyzer keeping the first 4096 records of the run
// (Stack mode), processes the recording in cache mode with a small
// direct-mapped data cache (16 sets of 16-byte lines) and instruction cache
// (64 sets of 32-byte lines), and prints the cache profile charts of IC and
// DC beside CTS.CACHE.View at every sample of the chart (one every 256
// records from the first record).
//
// Without a display a chart cell is one pixel, and the print shows where
// anything is drawn: the top of a pixel column is the boundary of the first
// of the six stacked rates (the accesses per second), the regions below it
// reach down to the baseline.  For every column between the first and the
// last sample, that top is the row of the accesses per second that the
// view's counts give between the two samples around the column (hits,
// misses, unknown, reads, writes, nawrites and trashes at the later sample
// minus those at the earlier one, over the samples' time apart).  Right of
// the last sample nothing is drawn.  The counts of the intervals between
// the samples, all six of them, add up to what the view shows over the
// charted range (the reference at the first sample, the position at the
// last).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

constexpr std::int32_t kSampleRecords = 256;
// The label column of a graphic chart: the value scale and its separator.
constexpr std::size_t kLabelColumns = 16;

std::vector<std::string> Lines(const std::string& text) { return progtest::Lines(text); }

// The records of "WinPrint.Trace.List Address CYcle Data TIme.Zero": their
// times in nanoseconds by record number.
std::map<std::int32_t, double> RecordTimes(const std::string& listing) {
  static const std::regex row(R"(^([+T-])(\d+)\*.*\s([0-9]+\.[0-9]+)(ns|us|ms|s)\s*$)");
  std::map<std::int32_t, double> times;
  for (const std::string& line : Lines(listing)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    const std::int32_t n = (m[1] == "-" ? -1 : 1) * std::stoi(m[2]);
    const double scale = m[4] == "ns" ? 1 : m[4] == "us" ? 1e3 : m[4] == "ms" ? 1e6 : 1e9;
    times[n] = std::stod(m[3]) * scale;
  }
  return times;
}

// The counts of a unit's row of CTS.CACHE.View: unknown, cached, hits,
// misses, victims, flushes, copybacks, writethrus, nawrites, reads, writes,
// trashes.  A unit that has counted nothing yet shows a blank row: zeros.
std::vector<std::uint64_t> ViewRow(const std::string& listing, const std::string& label) {
  std::string row;
  bool shown = false;
  for (const std::string& line : Lines(listing))
    if (line.rfind(label, 0) == 0) {
      shown = true;
      row += line.substr(std::min(label.size() + 1, line.size()));
    }
  if (shown && row.find_first_not_of(" *") == std::string::npos) return std::vector<std::uint64_t>(12, 0);
  std::vector<std::uint64_t> counts;
  static const std::regex number(R"(([0-9]+)\.)");
  for (auto it = std::sregex_iterator(row.begin(), row.end(), number); it != std::sregex_iterator(); ++it)
    counts.push_back(std::stoull((*it)[1].str()));
  if (counts.size() > 12) counts.resize(12);
  return counts;
}

// The six stacked counts of a cache that the chart draws as rates, from a
// view row: hits + misses + unknown + rw + nt, misses + unknown + rw + nt,
// misses + rw + nt, misses + nt, misses, victims (rw reads + writes, nt
// nawrites + trashes).  The first is every access the model books.
std::vector<std::uint64_t> Stacked(const std::vector<std::uint64_t>& row) {
  enum { unknown = 0, hits = 2, misses = 3, victims = 4, nawrites = 8, reads = 9, writes = 10, trashes = 11 };
  const std::uint64_t rw = row[reads] + row[writes], nt = row[nawrites] + row[trashes];
  return {row[hits] + row[misses] + row[unknown] + rw + nt, row[misses] + row[unknown] + rw + nt, row[misses] + rw + nt,
          row[misses] + nt, row[misses], row[victims]};
}

// The chart area of a printed graphic chart: its pixel rows below the line
// of the value unit, and the value of each labelled row of the scale.
struct PrintedChart {
  std::vector<std::string> rows;
  std::map<int, double> labels;
  // The top drawn row of column x, leaving out the rows of the scale's grid
  // lines (-1 when nothing is drawn).
  int Top(std::size_t x) const {
    for (std::size_t y = 0; y < rows.size(); ++y)
      if (!labels.count(static_cast<int>(y)) && x < rows[y].size() && rows[y][x] != ' ') return static_cast<int>(y);
    return -1;
  }
};

PrintedChart ParseChart(const std::string& listing) {
  PrintedChart chart;
  bool inArea = false;
  for (const std::string& line : Lines(listing)) {
    if (!inArea) {
      inArea = line.find("cycles/s") != std::string::npos;
      continue;
    }
    const std::string label = line.substr(0, std::min(line.size(), kLabelColumns - 1));
    if (label.find_first_not_of(' ') != std::string::npos)
      chart.labels[static_cast<int>(chart.rows.size())] = std::stod(label);
    chart.rows.push_back(line.size() > kLabelColumns ? line.substr(kLabelColumns) : std::string());
  }
  return chart;
}

class CtsCacheProfileProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    std::filesystem::copy_file(std::string(KVN_SOURCE_DIR) + "/tests/rtos/programs/rr.elf", dir_ + "/rr.elf");
  }
};

const std::string kRecording =
    "SYStem.Up\nData.LOAD.Elf rr.elf\nTrace.METHOD Analyzer\nAnalyzer.SIZE 4096.\nAnalyzer.Mode Stack\n"
    "Analyzer.Init\nAnalyzer.Arm\nGo\nWAIT A.RECORDS()>=4000. 20.s\nBreak\nWAIT !STATE.RUN() 10.s\n"
    "CTS.Mode CACHE\n"
    "CTS.CACHE.SETS DC 16.\nCTS.CACHE.WAYS DC 1.\nCTS.CACHE.Width DC 16.\n"
    "CTS.CACHE.SETS IC 64.\nCTS.CACHE.WAYS IC 1.\nCTS.CACHE.Width IC 32.\n"
    "CTS.PROCESS\n";

TEST_F(CtsCacheProfileProgram, TheChartDrawsTheAccessRatesOfTheViewBetweenItsSamples) {
  // The records and their times first, to place the samples.
  Write("kvn.cmm", "ON ERROR GOTO failed\n" + kRecording +
                       "PRinTer.FILE records.lst\nWinPrint.Trace.List Address CYcle Data TIme.Zero\n"
                       "QUIT 0\nfailed:\nQUIT 4\n");
  progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::map<std::int32_t, double> times = RecordTimes(Read("records.lst"));
  ASSERT_GE(times.size(), 4000u) << Read("records.lst").substr(0, 2000);
  const std::int32_t first = times.begin()->first, last = times.rbegin()->first;
  const std::int32_t samples = (last - first + 1) / kSampleRecords;
  ASSERT_GE(samples, 15);

  // The view at every sample, and the two charts.
  std::string script = "ON ERROR GOTO failed\n" + kRecording;
  for (std::int32_t n = 0; n < samples; ++n)
    script += "CTS.GOTO " + std::to_string(first + n * kSampleRecords) + ".\nPRinTer.FILE view" + std::to_string(n) +
              ".lst\nWinPrint.CTS.CACHE.View\n";
  // The view over the charted range: from the first sample (the reference)
  // to the last.
  const std::string firstSample = std::to_string(first) + ".\n";
  script += "CTS.GOTO " + firstSample + "Trace.REF " + firstSample + "CTS.GOTO " +
            std::to_string(first + (samples - 1) * kSampleRecords) +
            ".\nPRinTer.FILE range.lst\nWinPrint.CTS.CACHE.View\n";
  for (const char* unit : {"IC", "DC"})
    script += std::string("PRinTer.FILE chart_") + unit + ".lst\nWinPrint.CTS.PROfileChart.CACHE " + unit + "\n";
  Write("kvn.cmm", script + "QUIT 0\nfailed:\nQUIT 4\n");
  r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;

  for (const char* unit : {"IC", "DC"}) {
    SCOPED_TRACE(unit);
    const std::string label = std::string("   ") + unit;
    std::vector<double> sampleTime;
    std::vector<std::vector<std::uint64_t>> stacked;
    std::vector<std::uint64_t> accesses;
    for (std::int32_t n = 0; n < samples; ++n) {
      const std::string view = Read("view" + std::to_string(n) + ".lst");
      const std::vector<std::uint64_t> row = ViewRow(view, label);
      ASSERT_EQ(row.size(), 12u) << view;
      stacked.push_back(Stacked(row));
      accesses.push_back(stacked.back()[0]);
      sampleTime.push_back(times.at(first + n * kSampleRecords));
    }
    EXPECT_GT(accesses.back(), accesses.front());
    // The counts of the intervals between the samples add up to the view's
    // counts over the whole range, for each of the six.
    const std::string range = Read("range.lst");
    const std::vector<std::uint64_t> rangeRow = ViewRow(range, label);
    ASSERT_EQ(rangeRow.size(), 12u) << range;
    const std::vector<std::uint64_t> whole = Stacked(rangeRow);
    for (std::size_t j = 0; j < whole.size(); ++j) {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i + 1 < stacked.size(); ++i) sum += stacked[i + 1][j] - stacked[i][j];
      EXPECT_EQ(sum, whole[j]) << "count " << j << "\n" << range;
    }

    const std::string listing = Read(std::string("chart_") + unit + ".lst");
    const PrintedChart chart = ParseChart(listing);
    ASSERT_GE(chart.rows.size(), 8u) << listing;
    ASSERT_GE(chart.labels.size(), 2u) << listing;
    const int h = static_cast<int>(chart.rows.size());
    // The value of a pixel row: a power of two, which the labelled rows of
    // the scale give.
    const double perRow = (chart.labels.begin()->second - chart.labels.rbegin()->second) /
                          (chart.labels.rbegin()->first - chart.labels.begin()->first);
    const double valuePerRow = std::exp2(std::round(std::log2(perRow)));
    // The time per pixel column from the status line ("scale:3.200us").
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listing, m, std::regex(R"(scale:([0-9.]+)(ns|us|ms))"))) << listing;
    const double perPixel = std::stod(m[1]) * (m[2] == "ns" ? 1 : m[2] == "us" ? 1e3 : 1e6);

    // The drawn columns (the first pixel column holds the scale's line).
    std::size_t from = 0, to = 0, width = 0;
    for (const std::string& row : chart.rows) width = std::max(width, row.size());
    for (std::size_t x = 1; x < width; ++x)
      if (chart.Top(x) >= 0) {
        if (from == 0) from = x;
        to = x + 1;
      }
    ASSERT_GT(from, 0u) << "the chart draws nothing\n" << listing;
    // From the first sample to the last, without a gap, and nothing after.
    const double span = (sampleTime.back() - sampleTime.front()) / perPixel;
    EXPECT_NEAR(static_cast<double>(to - from), span, 1.5) << listing;
    for (std::size_t x = from; x < to; ++x) EXPECT_GE(chart.Top(x), 0) << "column " << x << "\n" << listing;

    // Each column's top is the row of the view's access rate between the
    // samples around its time; columns within a pixel of a sample may show
    // either interval.
    int checked = 0;
    for (std::size_t x = from; x < to; ++x) {
      const double t = sampleTime.front() + (static_cast<double>(x - from) + 0.5) * perPixel;
      std::size_t i = 0;
      while (i + 2 < sampleTime.size() && sampleTime[i + 1] <= t) ++i;
      if (std::abs(t - sampleTime[i]) < perPixel || std::abs(t - sampleTime[i + 1]) < perPixel) continue;
      const double seconds = (sampleTime[i + 1] - sampleTime[i]) * 1e-9;
      const double rate = static_cast<double>(accesses[i + 1] - accesses[i]) / seconds;
      const int expected = std::max(0, static_cast<int>(std::floor((h - 1) - rate / valuePerRow)));
      EXPECT_NEAR(chart.Top(x), expected, 1) << "column " << x << ", samples " << i << " and " << i + 1 << ": "
                                             << rate << " accesses per second\n"
                                             << listing;
      ++checked;
    }
    EXPECT_GT(checked, samples / 2);
  }
}

}  // namespace
