// The profile chart over a real recording of the built-in simulator: the
// example program of sys/example (demo.elf) recorded from main on, the
// first 400 bus cycles.  "Trace.PROfileChart.sYmbol" takes its snapshots
// from the item statistic of the trace: at the end of the trace each
// function's share of the time is its ratio in the "Trace.STATistic.sYmbol"
// window of the same trace (as that window prints it), and in record mode
// the snapshots lie 256 units apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "emu/emucore.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "simul/simrec.h"
#include "tests/trace_display/example_recording.h"
#include "trace/display/chartwin.h"
#include "trace/methods/anasim.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class ChartProfileRecordingTest : public ExampleRecordingTest {
 protected:
  // Opens a chart and draws until its analysis is done.
  static ChartWindowState* OpenChart(const std::string& command) {
    const int before = WIN_Count();
    EXPECT_EQ(Run(command), "") << command << ": " << Message();
    if (WIN_Count() != before + 1) return nullptr;
    WindowRecord* w = WIN_At(0);
    ChartWindowState* s = CHART_State(*w);
    for (int k = 0; k < 1000 && s && (k == 0 || s->analysisState != 0); ++k) {
      WIN_SetDrawIncomplete(false);
      WIN_DrawPass();
    }
    EXPECT_TRUE(s && s->analysisState == 0) << command;
    return s;
  }
  // The ratio column of the statistic window as WinPrint prints it:
  // function name to percent.
  std::map<std::string, double> PrintedRatios() {
    const std::string file = Path("stat.lst");
    EXPECT_EQ(Run("PRinTer.FILE " + file), "") << Message();
    EXPECT_EQ(Run("WinPrint.Trace.STATistic.sYmbol"), "") << Message();
    std::ifstream in(file);
    std::map<std::string, double> ratios;
    const std::regex row(R"(^\s*\\\w+\\(\S+)\s.*\*\s*(\d+\.\d{3})%\*)");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, row)) ratios[m[1]] = std::stod(m[2]);
    }
    return ratios;
  }
};

// The function of an analysis object: the name after its last backslash.
std::string Function(const TraceAnalysisObject& o) { return o.name.substr(o.name.rfind('\\') + 1); }

TEST_F(ChartProfileRecordingTest, SharesAtTheEndAreTheStatisticRatiosAndRecordSamplesStepBy256) {
  const std::map<std::string, double> ratios = PrintedRatios();
  ASSERT_GE(ratios.size(), 2u);
  const struct {
    const char* command;
    bool recordMode;
  } cases[] = {
      {"Trace.PROfileChart.sYmbol", false},
      {"Trace.PROfileChart.sYmbol /RecScale", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ChartWindowState* s = OpenChart(c.command);
    ASSERT_NE(s, nullptr);
    const TraceNestingContext& a = s->analysis;
    ASSERT_TRUE(a.profileAvailable);
    std::int32_t count = 0;
    TRACE_FindProfileSample(a, 0, &count);
    ASSERT_GE(count, 2);
    if (c.recordMode) {
      for (std::int32_t i = 0; i < count; ++i) EXPECT_EQ(TRACE_ProfileSampleTime(a, i), std::int64_t{i} * 256);
    }
    // Every function the statistic lists is a row of the chart; at the last
    // snapshot its share of the booked time is the ratio printed.
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < a.objects.size(); ++k)
      total += TRACE_ProfileCounter(a, count - 1, static_cast<std::int32_t>(k));
    ASSERT_GT(total, 0u);
    std::map<std::string, double> shares;
    for (std::int32_t object : a.rowToObject) {
      const TraceAnalysisObject& o = a.objects[static_cast<std::size_t>(object)];
      shares[Function(o)] = 100.0 * static_cast<double>(TRACE_ProfileCounter(a, count - 1, object)) /
                            static_cast<double>(total);
    }
    for (const auto& [function, ratio] : ratios) {
      SCOPED_TRACE(function);
      ASSERT_TRUE(shares.count(function));
      // The window cuts the ratio after three decimals.
      EXPECT_GE(shares[function], ratio - 1e-9);
      EXPECT_LT(shares[function], ratio + 0.001);
    }
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  }
}

}  // namespace
