// The task charts as a user opens them: the real program headless on the
// built-in simulator runs the round-robin kernel (tests/rtos/programs/rr.elf)
// with its ORTI file loaded, the analyzer keeping the first records of the
// run (Stack mode; the test works with as many as it holds when stopped,
// 900 at least), and prints the records, the task statistics and the task
// charts.
//
// - "Trace.Chart.TASK" has a row per task; each row is drawn in the time
//   cells where its task runs: from the record that writes the task's TCB to
//   current_task (the switch, as the list shows the write) up to the next
//   such write; before the first one the root runs.  The tasks' TCBs and
//   names are those nios2-elf-gdb read from the kernel on QEMU (rr.gdb.txt),
//   and the writes come in the order of their ring: idle, producer, consumer.
// - The rows of Chart.TASK and Chart.TASKState are the tasks that
//   STATistic.TASK and STATistic.TASKState list for the same trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/timing_expect.h"
#include "tests/rtos/rr_kernel.h"

namespace {

// The name column of a statistic chart: 25 cells, the names ending three
// cells before its end.  Without a display a time cell is one pixel.
constexpr std::size_t kNameColumns = 25;
constexpr std::int64_t kCellPixels = 1;

const std::string kRecording =
    "SYStem.Up\n"
    "Data.LOAD.Elf rr.elf\n"
    "TASK.ORTI rr.orti\n"
    "Trace.METHOD Analyzer\n"
    "Analyzer.SIZE 1000.\n"
    "Analyzer.Mode Stack\n"
    "Analyzer.Init\n"
    "Analyzer.Arm\n"
    "Go\n"
    "WAIT A.RECORDS()>=900. 20.s\n"
    "Break\n"
    "WAIT !STATE.RUN() 10.s\n";

class ChartTaskProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    for (const std::string& f : {rr::kPrograms + "rr.elf", std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/rr.orti"})
      std::filesystem::copy_file(f, dir_ + "/" + std::filesystem::path(f).filename().string());
  }
  bool RunLines(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\n" + kRecording + lines + "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0;
  }
  const rr::GdbView gdb_ = rr::Gdb();
};

// The names a statistic window lists: the first word of each line after
// its heading ("range" or "task"), up to the first line without one.
std::set<std::string> StatisticNames(const std::vector<std::string>& lines) {
  std::set<std::string> names;
  const std::regex name(R"(^\s+([^\s*]+)[\s*])");
  bool body = false;
  for (const std::string& line : lines) {
    std::smatch m;
    if (!body) {
      body = std::regex_search(line, std::regex(R"(^\s+(range|task) )"));
      continue;
    }
    if (!std::regex_search(line, m, name)) break;
    names.insert(m[1]);
  }
  return names;
}

// A printed chart: its width in time cells and its rows, name to cells.
struct Chart {
  std::int64_t cells = 0;
  std::vector<std::pair<std::string, std::string>> rows;
};

Chart ParseChart(const std::vector<std::string>& lines) {
  Chart chart;
  std::size_t heading = 0;
  while (heading < lines.size() && lines[heading].find("range") == std::string::npos) ++heading;
  if (heading == lines.size() || lines[heading].size() <= kNameColumns) return chart;
  chart.cells = static_cast<std::int64_t>(lines[heading].size() - kNameColumns);
  for (std::size_t l = heading + 1; l < lines.size(); ++l) {
    const std::string& line = lines[l];
    if (line.size() < kNameColumns || line[kNameColumns - 1] != '*') break;
    std::string name = line.substr(0, kNameColumns - 3);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    std::string cells = line.substr(kNameColumns);
    while (!cells.empty() && cells.back() == ' ') cells.pop_back();
    chart.rows.push_back({name, cells});
  }
  return chart;
}

std::vector<std::string> Names(const Chart& chart) {
  std::vector<std::string> names;
  for (const auto& [name, cells] : chart.rows) names.push_back(name);
  return names;
}

TEST_F(ChartTaskProgram, TaskRowsRunFromEachSwitchToTheNextInTheKernelsOrder) {
  ASSERT_EQ(gdb_.tcbs.size(), 3u);
  ASSERT_TRUE(RunLines("PRinTer.FILE records.lst\n" + std::string(timingexpect::kPrintRecords) +
                       "PRinTer.FILE task.lst\nWinPrint.Trace.STATistic.TASK\n"
                       "PRinTer.FILE states.lst\nWinPrint.Trace.STATistic.TASKState\n"
                       "PRinTer.FILE chart.lst\nWinPrint.Trace.Chart.TASK\n"
                       "PRinTer.FILE statechart.lst\nWinPrint.Trace.Chart.TASKState\n"));
  const std::vector<timingexpect::Record> records = timingexpect::ParseList(Read("records.lst"));
  ASSERT_GE(records.size(), 900u) << Read("records.lst").substr(0, 2000);
  const std::uint32_t currentTask = rr::Symbols().at("current_task");
  std::map<std::uint32_t, std::string> names;
  std::map<std::uint32_t, std::size_t> ring;
  for (std::size_t i = 0; i < gdb_.tcbs.size(); ++i) {
    names[gdb_.tcbs[i].address] = gdb_.tcbs[i].name;
    ring[gdb_.tcbs[i].address] = i;
  }

  // The switches: the writes to current_task, each naming a TCB; from the
  // second on each one the TCB after the one before.
  std::vector<std::pair<std::int64_t, std::string>> switches;
  std::uint32_t previous = 0;
  for (const timingexpect::Record& r : records) {
    if (r.access != "D" || r.address != currentTask || r.cycle.rfind("wr", 0) != 0) continue;
    ASSERT_TRUE(names.count(r.data)) << std::hex << r.data;
    if (!switches.empty()) {
      EXPECT_EQ(ring[r.data], (ring[previous] + 1) % gdb_.tcbs.size()) << "switch " << switches.size();
    }
    switches.push_back({r.time, names[r.data]});
    previous = r.data;
  }
  ASSERT_GE(switches.size(), 6u);
  EXPECT_EQ(switches.front().second, "idle");

  // Each task's spans: from its switch to the next one (the last up to the
  // end of the last record); the root's before the first switch.
  const std::int64_t firstTime = records.front().time, lastTime = records.back().time;
  std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> spans;
  spans["(root)"].push_back({firstTime, switches.front().first});
  for (std::size_t i = 0; i < switches.size(); ++i)
    spans[switches[i].second].push_back(
        {switches[i].first, i + 1 < switches.size() ? switches[i + 1].first : lastTime + 1});

  const Chart chart = ParseChart(progtest::Lines(Read("chart.lst")));
  ASSERT_GT(chart.cells, 40) << Read("chart.lst");
  const timingexpect::View view = timingexpect::ZoomToRange(firstTime, lastTime, chart.cells * kCellPixels);
  // The rows in the order the tasks first run.
  EXPECT_EQ(Names(chart), (std::vector<std::string>{"(root)", "idle", "producer", "consumer"})) << Read("chart.lst");
  for (const auto& [task, cells] : chart.rows) {
    SCOPED_TRACE(task);
    std::string expected;
    for (std::int64_t x = 0; x < chart.cells; ++x) {
      const std::int64_t from = view.Time(x * kCellPixels), to = view.Time((x + 1) * kCellPixels);
      const bool ran = std::any_of(spans[task].begin(), spans[task].end(),
                                   [&](const auto& s) { return s.first < to && s.second > from; });
      expected += ran ? '#' : ' ';
    }
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_EQ(cells, expected);
  }

  // The same tasks as the statistics of the same trace.
  const struct {
    const char* statistic;
    const char* chart;
  } kinds[] = {
      {"task.lst", "chart.lst"},
      {"states.lst", "statechart.lst"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.chart);
    const std::set<std::string> listed = StatisticNames(progtest::Lines(Read(k.statistic)));
    EXPECT_EQ(listed, (std::set<std::string>{"(root)", "idle", "producer", "consumer"})) << Read(k.statistic);
    const std::vector<std::string> rows = Names(ParseChart(progtest::Lines(Read(k.chart))));
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), listed) << Read(k.chart);
  }
}

}  // namespace
