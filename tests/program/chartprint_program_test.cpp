// Chart windows printed headless as a user prints them: the real program
// on the built-in simulator runs the calls program (fixtures/calls: a loop
// over a few calls and a recursion, run in QEMU from _start to done) with
// the analyzer recording from _start to the breakpoint at done, lists the
// records and prints the charts over them.
//
// - "Trace.Chart.sYmbol" has a row per function in the order the program
//   first enters them, each named by its symbol, and one character per
//   time cell of its chart part: the character of a drawn graphic cell
//   where the function ran during the cell's time, a blank where it did
//   not.  Which functions ran when is worked out from QEMU's program
//   counters (calls.pcs) at the times the recording gives its fetches, with
//   nm's symbols (calls.syms); the cells' times come from the chart's zoom
//   to the whole recording.  "Trace.Chart.Func" has a row per function
//   too, drawn where the function is on the call stack (calls and returns
//   read from calls.dis).  The functions of each are those that the
//   statistic window of its kind lists for the same trace.
// - Over an -O2 program linked with libgcc (fixtures/lengths), the changes
//   of function that Chart.sYmbol and Chart.Func show, read record by
//   record in zoomed-in windows, are those of QEMU's run of the program,
//   and Chart.sYmbol's time of each function is its statistic time.
// - "Trace.Timing" over a few records holds in the address row's bars the
//   address each bar stands for, where the bar has room for it.
// - Over a trace without records both say "no data".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/program/timing_expect.h"

namespace {

std::string Fixture(const std::string& name, const std::string& program = "calls") {
  return std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/" + program + "/" + name;
}

std::uint32_t Hex(const std::string& text) { return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16)); }

// The name column of a statistic chart: 25 cells, the names ending three
// cells before its end; that of a timing diagram 17 cells.  Without a
// display a time cell is one pixel.
constexpr std::size_t kNameColumns = 25;
constexpr std::size_t kTimingNames = 17;
constexpr std::int64_t kCellPixels = 1;

class ChartPrintProgram : public progtest::ProgramDirTest {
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

  // Runs the lines after the program is loaded; false when the script failed.
  bool RunLines(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf p.elf\n" + lines + "QUIT 0\nfailed:\nQUIT 4\n");
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0;
  }

  std::vector<std::uint32_t> pcs_;
  std::map<std::uint32_t, std::string> syms_;
};

const std::string kRecording = "Analyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n";

// The first line holding the text (npos none).
std::size_t LineWith(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return std::string::npos;
}

// How a chart books the run to its functions, worked out from QEMU's
// program counters alone.
enum class Booking {
  // sYmbol: each fetch belongs to the function holding its address.
  address,
  // Func: the function nesting.  A call instruction (calls.dis) enters the
  // function of the fetch after it; a return instruction leaves the function
  // entered last, the return itself being the caller's.  A function
  // is active while it is on the call stack; the code before the first call
  // and after the last return is the root, which is no function's.
  nesting,
};

TEST_F(ChartPrintProgram, PrintedRowsAreTheFunctionsInCallOrderWithTheirActiveSpans) {
  std::map<std::uint32_t, std::string> mnemonics;
  for (const std::string& line : progtest::Lines(progtest::ReadFile(Fixture("calls.dis")))) {
    std::vector<std::string> cols;
    for (std::size_t at = 0, tab; at <= line.size(); at = tab + 1) {
      tab = line.find('\t', at);
      if (tab == std::string::npos) tab = line.size();
      cols.push_back(line.substr(at, tab - at));
    }
    if (cols.size() >= 3) mnemonics[Hex(cols[0])] = cols[2];
  }
  // Each chart with the statistic window of its kind over the same trace.
  const struct {
    const char* command;
    const char* statistic;
    Booking booking;
  } cases[] = {
      {"Trace.Chart.sYmbol", "Trace.STATistic.sYmbol", Booking::address},
      {"Trace.Chart.Func", "Trace.STATistic.Func", Booking::nesting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(RunLines(kRecording + "PRinTer.FILE records.lst\n" + timingexpect::kPrintRecords +
                         "PRinTer.FILE chart.lst\nWinPrint." + c.command + "\nPRinTer.FILE statistic.lst\nWinPrint." +
                         c.statistic + "\n"));
    const std::vector<timingexpect::Record> records = timingexpect::ParseList(Read("records.lst"));
    ASSERT_FALSE(records.empty()) << Read("records.lst").substr(0, 2000);
    const std::int64_t firstTime = records.front().time, lastTime = records.back().time;
    std::vector<timingexpect::Record> fetches;
    for (const timingexpect::Record& record : records)
      if (record.access == "P" && record.cycle == "fetch") fetches.push_back(record);
    // The recording holds QEMU's run from _start to done, fetch for fetch.
    ASSERT_EQ(fetches.size(), pcs_.size()) << Read("records.lst").substr(0, 2000);
    for (std::size_t i = 0; i < pcs_.size(); ++i) ASSERT_EQ(fetches[i].address, pcs_[i]) << "fetch " << i;

    // The functions in the order the run first enters them, and the time
    // spans each is drawn: from its fetch to the next fetch (the last one,
    // at done, for an instant).
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> spans;
    auto end = [&](std::size_t i) { return i + 1 < pcs_.size() ? fetches[i + 1].time : fetches[i].time + 1; };
    auto enter = [&](const std::string& name) {
      if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    };
    if (c.booking == Booking::address) {
      for (std::size_t i = 0; i < pcs_.size(); ++i) {
        const std::string name = SymbolAt(pcs_[i]);
        enter(name);
        spans[name].push_back({fetches[i].time, end(i)});
      }
    } else {
      std::vector<std::pair<std::string, std::int64_t>> stack;  // function, entry time
      for (std::size_t i = 0; i < pcs_.size(); ++i) {
        const std::string name = SymbolAt(pcs_[i]);
        const std::string& before = i > 0 ? mnemonics[pcs_[i - 1]] : std::string();
        if (before.rfind("call", 0) == 0) {
          enter(name);
          stack.push_back({name, fetches[i].time});
        } else if (before == "ret" && !stack.empty()) {
          // The callee ends at its return instruction.
          spans[stack.back().first].push_back({stack.back().second, fetches[i - 1].time});
          stack.pop_back();
        }
      }
      for (; !stack.empty(); stack.pop_back())
        spans[stack.back().first].push_back({stack.back().second, end(pcs_.size() - 1)});
    }
    ASSERT_GE(order.size(), 4u);

    // The printed chart: the heading line "address" (sYmbol) or "range"
    // (Func) over the chart part, which is as wide as the chart, then one row
    // per function; the root has none of its own calls.
    const std::vector<std::string> lines = progtest::Lines(Read("chart.lst"));
    std::size_t heading = 0;
    while (heading < lines.size() && lines[heading].find("address") == std::string::npos &&
           lines[heading].find("range") == std::string::npos)
      ++heading;
    ASSERT_LT(heading, lines.size()) << Read("chart.lst");
    ASSERT_GT(lines[heading].size(), kNameColumns + 20) << lines[heading];
    const std::int64_t cells = static_cast<std::int64_t>(lines[heading].size() - kNameColumns);
    // The chart opens on the whole recording.
    const timingexpect::View view = timingexpect::ZoomToRange(firstTime, lastTime, cells * kCellPixels);

    std::vector<std::string> shownOrder;
    for (std::size_t l = heading + 1; l < lines.size(); ++l) {
      const std::string& line = lines[l];
      const std::string name = line.substr(0, std::min(line.size(), kNameColumns - 3));
      if (c.booking == Booking::nesting && name.find("(root)") != std::string::npos) continue;
      const std::size_t slash = name.rfind('\\');
      if (slash == std::string::npos) break;
      const std::string symbol = name.substr(slash + 1);
      shownOrder.push_back(symbol);
      ASSERT_TRUE(spans.count(symbol)) << line;
      std::string expected, shown;
      for (std::int64_t x = 0; x < cells; ++x) {
        const std::int64_t from = view.Time(x * kCellPixels), to = view.Time((x + 1) * kCellPixels);
        const bool ran = std::any_of(spans[symbol].begin(), spans[symbol].end(),
                                     [&](const auto& s) { return s.first < to && s.second > from; });
        expected += ran ? '#' : ' ';
        const std::size_t at = kNameColumns + static_cast<std::size_t>(x);
        shown += at < line.size() ? line[at] : ' ';
      }
      while (!expected.empty() && expected.back() == ' ') expected.pop_back();
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      EXPECT_EQ(shown, expected) << symbol;
    }
    EXPECT_EQ(shownOrder, order) << Read("chart.lst");
    // The functions the statistic lists are the chart's rows.
    std::set<std::string> listed;
    const std::regex function(R"(^\s*\\\w+\\(\S+)\s)");
    for (const std::string& line : progtest::Lines(Read("statistic.lst"))) {
      std::smatch m;
      if (std::regex_search(line, m, function)) listed.insert(m[1]);
    }
    EXPECT_EQ(std::set<std::string>(shownOrder.begin(), shownOrder.end()), listed) << Read("statistic.lst");
  }
}

// A printed statistic chart: its width in time cells and its rows, each
// row's function (the symbol after the last "\\", or the pseudo name) with
// its cells.
struct PrintedChart {
  std::int64_t cells = 0;
  std::vector<std::pair<std::string, std::string>> rows;
};

PrintedChart ParseChart(const std::string& text) {
  PrintedChart chart;
  const std::vector<std::string> lines = progtest::Lines(text);
  std::size_t heading = 0;
  while (heading < lines.size() && lines[heading].find("address") == std::string::npos &&
         lines[heading].find("range") == std::string::npos)
    ++heading;
  if (heading == lines.size() || lines[heading].size() <= kNameColumns) return chart;
  chart.cells = static_cast<std::int64_t>(lines[heading].size() - kNameColumns);
  for (std::size_t l = heading + 1; l < lines.size(); ++l) {
    const std::string& line = lines[l];
    if (line.size() < kNameColumns || line[kNameColumns - 1] != '*') break;
    std::string name = line.substr(0, kNameColumns - 3);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (const std::size_t slash = name.rfind('\\'); slash != std::string::npos) name.erase(0, slash + 1);
    chart.rows.push_back({name, line.substr(kNameColumns)});
  }
  return chart;
}

// A time of the statistic window ("7.600us", "1.149ms") in nanoseconds.
std::int64_t PrintedNs(const std::string& text) {
  const std::size_t dot = text.find('.');
  const std::int64_t whole = std::stoll(text.substr(0, dot)), part = std::stoll(text.substr(dot + 1, 3));
  const std::int64_t ns = whole * 1000 + part;
  return text.find("ms") != std::string::npos ? ns * 1000 : ns;
}

// A trace time in nanoseconds, as the list prints it.
std::int64_t Ns(std::int64_t time) { return (time * 1000 + 6400) / 12800; }

// The -O2 program of fixtures/lengths: four functions of clearly different
// lengths called in turn, two of them dividing through libgcc.  The
// reference is QEMU's run of the same program (lengths.funcs): for each
// change of function, the address of the translation block at which the
// new function starts to run, the function named through nm's ranges.
//
// The charts are printed in windows of a few dozen records each (as a user
// zooms in), fine enough that every fetch has a pixel column of its own;
// the rows drawn at each fetch's column give what the chart shows there.
// At a change both the function left and the one entered are drawn in the
// change's column; so a row that appears marks a change at that fetch, and
// so does a row that is gone at the next one.  Chart.sYmbol's function at a
// fetch is the row that appears; Chart.Func draws every function on the call
// stack, so a row that appears is a call and one that ends a return to the
// function below it.  Both give, over the recorded window, the changes QEMU
// ran: function for function, each at the record fetching the block's
// address, but for Func's returns, which the nesting books from the return
// instruction on.  And each function's time in Chart.sYmbol, from its
// changes to the next ones, is what STATistic.sYmbol lists for it.
TEST_F(ChartPrintProgram, OptimisedProgramsFunctionChangesAreThoseQemuRan) {
  Write("p.elf", progtest::ReadFile(Fixture("lengths.elf", "lengths")));
  std::vector<std::pair<std::uint32_t, std::string>> reference;
  for (const std::string& line : progtest::Lines(progtest::ReadFile(Fixture("lengths.funcs", "lengths")))) {
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) reference.push_back({Hex(line.substr(0, blank)), line.substr(blank + 1)});
  }
  ASSERT_GT(reference.size(), 50u);

  // The recording and its records first; the windows of the charts are
  // ranges of those records, printed over the same recording run again.
  ASSERT_TRUE(RunLines(kRecording + "PRinTer.FILE records.lst\n" + timingexpect::kPrintRecords +
                       "PRinTer.FILE statistic.lst\nWinPrint.Trace.STATistic.sYmbol\n"));
  const std::string listed = Read("records.lst");
  const std::vector<timingexpect::Record> records = timingexpect::ParseList(listed);
  ASSERT_GT(records.size(), 1000u) << listed.substr(0, 2000);
  constexpr std::size_t kWindow = 50, kStep = 47;
  const struct {
    const char* chart;
    bool nesting;
  } kinds[] = {{"sYmbol", false}, {"Func", true}};
  std::string lines = kRecording + "PRinTer.FILE again.lst\n" + timingexpect::kPrintRecords;
  std::vector<std::pair<std::size_t, std::size_t>> windows;  // first and last index into records
  for (std::size_t at = 0; at + 1 < records.size(); at += kStep)
    windows.push_back({at, std::min(at + kWindow - 1, records.size() - 1)});
  for (const auto& k : kinds)
    for (std::size_t w = 0; w < windows.size(); ++w)
      lines += "PRinTer.FILE " + std::string(k.chart) + std::to_string(w) + ".lst\nWinPrint.Trace.Chart." + k.chart +
               " (" + std::to_string(records[windows[w].first].number) + ".)--(" +
               std::to_string(records[windows[w].second].number) + ".)\n";
  ASSERT_TRUE(RunLines(lines));
  ASSERT_EQ(Read("again.lst"), listed);

  std::vector<std::size_t> fetches;  // indexes into records
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].access == "P" && records[i].cycle == "fetch") fetches.push_back(i);
  ASSERT_FALSE(fetches.empty());
  // The reference from the first record's address on.
  const auto from = std::find_if(reference.begin(), reference.end(),
                                 [&](const auto& r) { return r.first == records[fetches.front()].address; });
  ASSERT_NE(from, reference.end()) << std::hex << records[fetches.front()].address;
  // Each of its changes at the first fetch of its block's address after
  // the change before (the function in between runs no other address).
  std::vector<std::pair<std::string, std::size_t>> atFetches;
  for (auto it = from; it != reference.end(); ++it) {
    std::size_t f = atFetches.empty() ? 0 : atFetches.back().second + 1;
    while (f < fetches.size() && records[fetches[f]].address != it->first) ++f;
    ASSERT_LT(f, fetches.size()) << "the recording holds no change to " << it->second << " at " << std::hex
                                 << it->first;
    atFetches.push_back({it->second, f});
  }
  // Both runs end at done.
  ASSERT_EQ(atFetches.back().second, fetches.size() - 1);
  // The nesting books a return instruction to the caller ("the return is
  // the caller's"): a change back to the function below on the call stack
  // is at the return, the fetch before the caller's block.
  constexpr std::uint32_t kRet = 0xF800283A;
  std::vector<std::pair<std::string, std::size_t>> nested;
  std::vector<std::string> callStack;
  for (const auto& [name, f] : atFetches) {
    if (callStack.size() >= 2 && callStack[callStack.size() - 2] == name) {
      callStack.pop_back();
      ASSERT_GT(f, 0u);
      ASSERT_EQ(records[fetches[f - 1]].data, kRet) << "the return to " << name << " at fetch " << f;
      nested.push_back({name, f - 1});
    } else {
      callStack.push_back(name);
      nested.push_back({name, f});
    }
  }

  std::map<std::string, std::int64_t> symbolNs;  // each function's time in Chart.sYmbol
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.chart);
    // Per window: the rows it has and, at each of its fetches, the rows
    // drawn in the fetch's column.  A window has the rows of the functions
    // with a change in it and the one running at its left edge, so callers
    // further out may have none there.
    struct Seen {
      std::set<std::string> rows;
      std::map<std::size_t, std::set<std::string>> drawn;  // by fetch
    };
    std::vector<Seen> seen(windows.size());
    for (std::size_t w = 0, f = 0; w < windows.size(); ++w) {
      const std::string file = std::string(k.chart) + std::to_string(w) + ".lst";
      const PrintedChart chart = ParseChart(Read(file));
      ASSERT_GT(chart.cells, 40) << Read(file);
      const timingexpect::View view = timingexpect::ZoomToRange(
          records[windows[w].first].time, records[windows[w].second].time, chart.cells * kCellPixels);
      for (const auto& [name, cells] : chart.rows) seen[w].rows.insert(name);
      while (f > 0 && fetches[f - 1] >= windows[w].first) --f;
      std::int64_t previous = -1;
      for (; f < fetches.size() && fetches[f] <= windows[w].second; ++f) {
        if (fetches[f] < windows[w].first) continue;
        const std::int64_t cell = view.Pixel(records[fetches[f]].time) / kCellPixels;
        ASSERT_GT(cell, previous) << file << ": fetch " << f << " shares a column";
        ASSERT_LT(cell, chart.cells) << file;
        previous = cell;
        std::set<std::string>& rows = seen[w].drawn[f];
        for (const auto& [name, cells] : chart.rows)
          if (static_cast<std::size_t>(cell) < cells.size() && cells[static_cast<std::size_t>(cell)] != ' ')
            rows.insert(name);
      }
    }
    // Two windows that both have a row draw it alike at a fetch they share.
    for (std::size_t w = 1; w < windows.size(); ++w)
      for (const auto& [f, rows] : seen[w].drawn) {
        const auto earlier = seen[w - 1].drawn.find(f);
        if (earlier == seen[w - 1].drawn.end()) continue;
        for (const std::string& row : seen[w].rows) {
          if (!seen[w - 1].rows.count(row)) continue;
          EXPECT_EQ(rows.count(row), earlier->second.count(row)) << row << " at fetch " << f << ", window " << w;
        }
      }
    // What changes from each fetch to the next, read in the first window
    // holding both: the rows that appear and those gone.
    std::vector<std::set<std::string>> appear(fetches.size()), gone(fetches.size());
    for (std::size_t f = 0; f + 1 < fetches.size(); ++f) {
      const auto window = std::find_if(seen.begin(), seen.end(), [&](const Seen& v) {
        return v.drawn.count(f) && v.drawn.count(f + 1);
      });
      ASSERT_NE(window, seen.end()) << "fetch " << f;
      const std::set<std::string>& before = window->drawn.at(f);
      const std::set<std::string>& after = window->drawn.at(f + 1);
      for (const std::string& row : after)
        if (!before.count(row)) appear[f + 1].insert(row);
      for (const std::string& row : before)
        if (!after.count(row)) gone[f].insert(row);
    }
    appear[0] = seen.front().drawn.at(0);

    // The changes the chart shows: function and fetch.
    std::vector<std::pair<std::string, std::size_t>> changes;
    std::vector<std::string> stack;
    for (std::size_t f = 0; f < fetches.size(); ++f) {
      ASSERT_LE(appear[f].size(), 1u) << "fetch " << f;
      for (const std::string& row : appear[f]) {
        stack.push_back(row);
        changes.push_back({row, f});
      }
      if (!k.nesting) continue;
      for (const std::string& row : gone[f]) {
        ASSERT_TRUE(!stack.empty() && stack.back() == row) << "fetch " << f << ": " << row << " ends within";
        stack.pop_back();
        ASSERT_FALSE(stack.empty()) << "fetch " << f;
        changes.push_back({stack.back(), f});
      }
    }
    EXPECT_EQ(changes, k.nesting ? nested : atFetches);
    if (!k.nesting)
      for (std::size_t c = 0; c < changes.size(); ++c) {
        const std::size_t next = c + 1 < changes.size() ? fetches[changes[c + 1].second] : records.size() - 1;
        symbolNs[changes[c].first] += Ns(records[next].time) - Ns(records[fetches[changes[c].second]].time);
      }
  }

  // Each function the statistic lists with a time is a row of Chart.sYmbol
  // with that time; those without one have no bar.
  std::map<std::string, std::int64_t> statisticNs;
  const std::regex row(R"(^\s*(\(other\)|\\\w+\\\S+)\s+(\d+\.\d{3}[mu]s)\*)");
  for (const std::string& line : progtest::Lines(Read("statistic.lst"))) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    std::string name = m[1];
    if (const std::size_t slash = name.rfind('\\'); slash != std::string::npos) name.erase(0, slash + 1);
    if (const std::int64_t ns = PrintedNs(m[2]); ns != 0) {
      statisticNs[name] = ns;
    } else {
      EXPECT_FALSE(symbolNs.count(name)) << name;
    }
  }
  EXPECT_GE(statisticNs.size(), 8u) << Read("statistic.lst");
  EXPECT_EQ(symbolNs, statisticNs) << Read("statistic.lst");
}

TEST_F(ChartPrintProgram, TimingPrintoutHoldsEachAddressInItsBar) {
  constexpr int kFirst = -940, kLast = -930;
  const std::string range = "(" + std::to_string(kFirst) + ".)--(" + std::to_string(kLast) + ".)";
  ASSERT_TRUE(RunLines(kRecording + "PRinTer.FILE records.lst\n" + timingexpect::kPrintRecords +
                       "PRinTer.FILE timing.lst\nWinPrint.Trace.Timing " + range + " Address Data\n"));
  std::vector<timingexpect::Record> records;
  for (const timingexpect::Record& r : timingexpect::ParseList(Read("records.lst")))
    if (r.number >= kFirst && r.number <= kLast) records.push_back(r);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kLast - kFirst + 1)) << Read("records.lst").substr(0, 2000);
  const std::vector<std::string> lines = progtest::Lines(Read("timing.lst"));
  // The heading "line" stands over the chart part, as wide as the chart.
  const std::size_t heading = LineWith(lines, "line*");
  const std::size_t address = LineWith(lines, "address");
  ASSERT_NE(heading, std::string::npos) << Read("timing.lst");
  ASSERT_NE(address, std::string::npos) << Read("timing.lst");
  const std::int64_t cells = static_cast<std::int64_t>(lines[heading].size() - kTimingNames);
  ASSERT_GT(cells, 40);
  const timingexpect::View view =
      timingexpect::ZoomToRange(records.front().time, records.back().time, cells * kCellPixels);
  // The bars: from the first record's cell, and from the cell after each
  // change of the address, up to the next change; each stands for the
  // value after the last record of the cell it starts after.
  std::map<std::int64_t, std::uint32_t> changes;
  changes[view.Pixel(records.front().time) / kCellPixels - 1] = records.front().address;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::int64_t cell = view.Pixel(records[i].time) / kCellPixels;
    if (records[i].address != records[i - 1].address || changes.count(cell)) changes[cell] = records[i].address;
  }
  const std::string row = lines[address].substr(std::min(lines[address].size(), kTimingNames));
  int written = 0;
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const std::int64_t from = std::max<std::int64_t>(it->first + 1, 0);
    const std::int64_t to = std::next(it) == changes.end() ? cells : std::next(it)->first;
    if (to - from < 9) continue;  // no room for eight digits and a blank
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", it->second);
    const std::string bar = static_cast<std::size_t>(from) < row.size()
                                ? row.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))
                                : std::string();
    EXPECT_NE(bar.find(hex), std::string::npos) << hex << " not in \"" << bar << "\" of\n" << lines[address];
    ++written;
  }
  EXPECT_GT(written, 5);
  // And no other value: every word of the row is one of them.
  const std::regex word("[0-9A-F]{8}");
  int words = 0;
  for (std::sregex_iterator it(row.begin(), row.end(), word), end; it != end; ++it) ++words;
  EXPECT_EQ(words, written) << lines[address];
}

TEST_F(ChartPrintProgram, ChartsOfATraceWithoutRecordsSayNoData) {
  ASSERT_TRUE(RunLines("Analyzer.Init\nPRinTer.FILE chart.lst\nWinPrint.Trace.Chart.sYmbol\n"
                       "PRinTer.FILE timing.lst\nWinPrint.Trace.Timing Address Data\n"));
  // The symbol chart, where its first name would stand; the timing
  // diagram, in the chart part of each row.
  const struct {
    const char* file;
    std::vector<const char*> rows;
    std::size_t at;
  } cases[] = {
      {"chart.lst", {"address"}, kNameColumns - 3 - 7},
      {"timing.lst", {"address", "data"}, kTimingNames},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::string> lines = progtest::Lines(Read(c.file));
    const std::size_t first = LineWith(lines, c.rows.front());
    ASSERT_NE(first, std::string::npos) << Read(c.file);
    // The statistic chart's heading is its first line with "address";
    // the timing diagram's rows are named.
    const std::size_t from = c.rows.size() == 1 ? first + 1 : first;
    for (std::size_t r = 0; r < std::max<std::size_t>(c.rows.size(), 1); ++r) {
      ASSERT_LT(from + r, lines.size()) << Read(c.file);
      const std::string& line = lines[from + r];
      EXPECT_EQ(line.find("no data"), c.at) << line;
      EXPECT_EQ(line.find('#'), std::string::npos) << line;
    }
  }
}

}  // namespace
