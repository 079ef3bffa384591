// The timing diagram end to end, as a user runs it: the real program on the
// built-in simulator ("KEZ=SIM") loads the UART and timer plug-in
// (tests/emu/plugins/uart_plugin.c) and the ticker program
// (fixtures/ticker/), whose interrupt handler writes the number of timer
// interrupts into the variable ticks while the program idles in a loop of
// one branch.  The analyzer records the bus cycles from the program's
// start until its 2048 records are full (Stack mode).  The recording holds
// the writes of the counter at the cycles the timer period gives, and
// "Trace.Timing Address Data" opens over it: printed, the window names its
// rows and has the time ruler of the whole recording.  What the rows show
// is read from the chart cells in tests/trace_display/timing_recording_test
// and from the screen in tests/x11/timing_program_test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/timing_expect.h"

namespace {

using timingexpect::kPeriodCycles;
using timingexpect::kRecords;
using timingexpect::kTicks;
using timingexpect::Record;

const std::string kPlugin = std::string(KVN_BINARY_DIR) + "/tests/plugins/uartplugin.so";
const std::string kProgram = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/ticker/ticker.elf";
// Trace time units (1/12.8 ns) of one cycle of 100 ns.
constexpr std::int64_t kCycle = 1280;

class ChartProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  // Runs the recording and then the lines; false when the script failed.
  bool RunScript(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\n" + timingexpect::RecordingScript(kPlugin, kProgram) + lines + "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0;
  }
  // Every record of the recording, oldest first.
  std::vector<Record> Records() {
    if (!RunScript(timingexpect::kPrintRecords)) return {};
    return timingexpect::ParseList(Read("kvn.lst"));
  }
};

TEST_F(ChartProgram, TheRecordingHoldsTheCounterWritesAtTheTimerPeriod) {
  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kRecords)) << Read("kvn.lst").substr(0, 2000);
  // Stack mode numbers the records from +1 on, one fetch per cycle from
  // the program's first instruction.
  EXPECT_EQ(records.front().number, 1);
  EXPECT_EQ(records.back().number, kRecords);
  EXPECT_EQ(records.front().address, 0u);
  EXPECT_EQ(records.front().cycle, "fetch");
  const std::int64_t start = records.front().time;
  // The handler's write of ticks: its value counts the interrupts, and the
  // k-th comes with the fetch of its instruction (tick_write, 0x30), six
  // cycles after the k-th expiry of the timer counted from the first
  // fetch.  No other write reaches ticks.
  std::vector<const Record*> writes;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.access != "D" || r.address != kTicks || r.cycle.rfind("wr", 0) != 0) continue;
    writes.push_back(&r);
    const std::int64_t k = static_cast<std::int64_t>(writes.size());
    EXPECT_EQ(r.cycle, "wr-long");
    EXPECT_EQ(r.data, static_cast<std::uint32_t>(k));
    EXPECT_EQ(r.time - start, (k * kPeriodCycles + 6) * kCycle) << "write " << k;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(records[i - 1].address, 0x30u);
    EXPECT_EQ(records[i - 1].time, r.time);
  }
  // A period takes 400 fetches and three data cycles: five of them end
  // within the 2048 records.
  EXPECT_EQ(writes.size(), 5u);
}

TEST_F(ChartProgram, TimingOpensOverTheWholeRecording) {
  // Printed, the window shows its rows by name, the time ruler of the
  // whole recording of 203.8 us, which the window is zoomed to first, and
  // above it the status line with the time of one cell of that zoom.
  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kRecords));
  ASSERT_TRUE(RunScript("WinPrint.Trace.Timing Address Data\n"));
  const std::string text = Read("kvn.lst");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  // The line of the ruler's labels, then the rows below it.
  std::size_t ruler = 0;
  while (ruler < lines.size() && lines[ruler].find("us ") == std::string::npos) ++ruler;
  ASSERT_LT(ruler + 3, lines.size()) << text;
  for (const char* label : {"50.000us", "100.000us", "150.000us"})
    EXPECT_NE(lines[ruler].find(label), std::string::npos) << label << " in " << lines[ruler];
  EXPECT_EQ(lines[ruler].find("250."), std::string::npos) << lines[ruler];
  EXPECT_NE(lines[ruler + 1].find("line"), std::string::npos) << lines[ruler + 1];
  EXPECT_NE(lines[ruler + 2].find("address"), std::string::npos) << lines[ruler + 2];
  EXPECT_NE(lines[ruler + 3].find("data"), std::string::npos) << lines[ruler + 3];
  // The chart part of the print is as wide as the ruler, right of the
  // name column's 17 cells of 8 pixels.
  ASSERT_GT(lines[ruler].size(), 17u + 20u);
  const std::int64_t pixels = static_cast<std::int64_t>(lines[ruler].size() - 17) * 8;
  const timingexpect::View view = timingexpect::ZoomToRange(records.front().time, records.back().time, pixels);
  const std::int64_t cell = 8 * timingexpect::PerPixel16(view.code) / 16;
  ASSERT_GE(cell, 12800);  // at least a microsecond: shown in us
  const std::int64_t ns = cell * 5 / 64;
  char scale[32];
  std::snprintf(scale, sizeof scale, "scale:%lld.%03lldus", static_cast<long long>(ns / 1000),
                static_cast<long long>(ns % 1000));
  ASSERT_GT(ruler, 0u);
  EXPECT_NE(lines[ruler - 1].find(scale), std::string::npos) << scale << " in " << lines[ruler - 1];
}

}  // namespace
