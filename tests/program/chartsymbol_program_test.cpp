// The symbol chart of a recording, printed headless as a user prints it:
// the real program on the built-in simulator runs the calls program
// (fixtures/calls: a loop over a few calls and a recursion, run in QEMU
// from _start to done) with the analyzer recording from _start to the
// breakpoint at done, lists the records and prints "Trace.Chart.sYmbol".
// The chart has a row per function in the order the program first enters
// them, each named by its symbol, and one character per time cell of its
// chart part: the character of a drawn graphic cell where the function ran
// during the cell's time, a blank where it did not.  Which functions ran
// when is worked out from QEMU's program counters (calls.pcs) at the times
// the recording gives its fetches, with nm's symbols (calls.syms); the
// cells' times come from the chart's zoom to the whole recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/timing_expect.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/calls/" + name;
}

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

// The name column of a statistic chart: 25 cells, the names ending three
// cells before its end; a time cell is 8 pixels.
constexpr std::size_t kNameColumns = 25;
constexpr std::int64_t kCellPixels = 8;

struct Fetch {
  std::uint32_t address = 0;
  std::int64_t time = 0;
};

class ChartSymbolProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("p.elf", progtest::ReadFile(Fixture("calls.elf")));
    for (const std::string& line : progtest::Lines(progtest::ReadFile(Fixture("calls.pcs"))))
      if (!line.empty()) pcs_.push_back(Hex(line));
    for (const std::string& line : progtest::Lines(progtest::ReadFile(Fixture("calls.syms")))) {
      const std::size_t blank = line.find(' ');
      if (blank != std::string::npos) syms_[Hex(line.substr(0, blank))] = line.substr(blank + 1);
    }
    ASSERT_GT(pcs_.size(), 500u);
  }

  std::string SymbolAt(std::uint32_t address) const {
    auto it = syms_.upper_bound(address);
    return it == syms_.begin() ? std::string() : std::prev(it)->second;
  }

  std::vector<std::uint32_t> pcs_;
  std::map<std::uint32_t, std::string> syms_;
};

// The fetches of "Trace.List Address CYcle Data TIme.Zero", oldest first,
// and the times of the first and the last record.
std::vector<Fetch> Fetches(const std::string& text, std::int64_t* first, std::int64_t* last) {
  std::vector<Fetch> fetches;
  const std::regex row(R"(([+-]\d+|T0*)\*\s+([A-Z]+):([0-9A-F]+) (\S+)\s+([0-9A-F]+)\s+(\d+)\.(\d{3})us)");
  bool any = false;
  for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
    const std::smatch& m = *it;
    const std::int64_t time = timingexpect::SimulatorTime((std::stoll(m[6]) * 1000 + std::stoll(m[7])) * 1000);
    if (!any) *first = time;
    any = true;
    *last = time;
    if (m[2] == "P" && m[4] == "fetch") fetches.push_back({Hex(m[3]), time});
  }
  return fetches;
}

TEST_F(ChartSymbolProgram, PrintedRowsAreTheFunctionsInCallOrderWithTheirActiveSpans) {
  Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf p.elf\n"
                   "Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n"
                   "PRinTer.FILE records.lst\n" + timingexpect::kPrintRecords +
                   "PRinTer.FILE chart.lst\nWinPrint.Trace.Chart.sYmbol\nQUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::int64_t firstTime = 0, lastTime = 0;
  const std::vector<Fetch> fetches = Fetches(Read("records.lst"), &firstTime, &lastTime);
  // The recording holds QEMU's run from _start to done, fetch for fetch.
  ASSERT_EQ(fetches.size(), pcs_.size()) << Read("records.lst").substr(0, 2000);
  for (std::size_t i = 0; i < pcs_.size(); ++i) ASSERT_EQ(fetches[i].address, pcs_[i]) << "fetch " << i;

  // The functions in the order the run first enters them, and the time
  // spans each runs: from its fetch to the next fetch (the last one, at
  // done, for an instant).
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> spans;
  for (std::size_t i = 0; i < pcs_.size(); ++i) {
    const std::string name = SymbolAt(pcs_[i]);
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    const std::int64_t end = i + 1 < pcs_.size() ? fetches[i + 1].time : fetches[i].time + 1;
    spans[name].push_back({fetches[i].time, end});
  }
  ASSERT_GE(order.size(), 5u);

  // The printed chart: the heading line "address" over the chart part,
  // which is as wide as the chart, then one row per function.
  const std::vector<std::string> lines = progtest::Lines(Read("chart.lst"));
  std::size_t heading = 0;
  while (heading < lines.size() && lines[heading].find("address") == std::string::npos) ++heading;
  ASSERT_LT(heading, lines.size()) << Read("chart.lst");
  ASSERT_GT(lines[heading].size(), kNameColumns + 20) << lines[heading];
  const std::int64_t cells = static_cast<std::int64_t>(lines[heading].size() - kNameColumns);
  // The chart opens on the whole recording.
  const timingexpect::View view = timingexpect::ZoomToRange(firstTime, lastTime, cells * kCellPixels);

  std::vector<std::string> shownOrder;
  for (std::size_t l = heading + 1; l < lines.size(); ++l) {
    const std::string& line = lines[l];
    const std::string name = line.substr(0, std::min(line.size(), kNameColumns - 3));
    const std::size_t slash = name.rfind('\\');
    if (slash == std::string::npos) break;
    const std::string symbol = name.substr(slash + 1);
    shownOrder.push_back(symbol);
    ASSERT_TRUE(spans.count(symbol)) << line;
    std::string expected, shown;
    for (std::int64_t c = 0; c < cells; ++c) {
      const std::int64_t from = view.Time(c * kCellPixels), to = view.Time((c + 1) * kCellPixels);
      const bool ran = std::any_of(spans[symbol].begin(), spans[symbol].end(),
                                   [&](const auto& s) { return s.first < to && s.second > from; });
      expected += ran ? '#' : ' ';
      const std::size_t at = kNameColumns + static_cast<std::size_t>(c);
      shown += at < line.size() ? line[at] : ' ';
    }
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, expected) << symbol;
  }
  EXPECT_EQ(shownOrder, order) << Read("chart.lst");
}

}  // namespace
