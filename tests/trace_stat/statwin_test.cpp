// The statistic windows and the commands of the STATistic group that open
// them or set their defaults: STATistic.Sort and STATistic.PreFetch with
// their STOre lines inside the Analyzer's STOre block, the item statistic
// commands with their arguments, and the item window drawn over the
// reference recordings (what its status line and entry lines show).
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <map>
#include <regex>

#include "core/host/os.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "tests/support/sim_debugger.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/trace_stat/recording.h"
#include "tests/trace_stat/window_text.h"
#include "trace/group.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "trace/stat/statsort.h"

namespace {

using stattext::Text;

std::vector<std::string> StoredLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    lines.push_back(line);
  }
  return lines;
}

// The five settings of the Sort and PreFetch commands.
struct Settings {
  std::int32_t mode = 0;
  std::int32_t grouping = 0;
  std::string patterns;
  int prefetch = 0;
  int cycles = 0;
  bool operator==(const Settings&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Settings& s) {
  return out << "mode " << s.mode << " grouping " << s.grouping << " patterns '" << s.patterns << "' prefetch "
             << s.prefetch << " cycles " << s.cycles;
}
Settings Current() {
  const StatSortDefaults& d = STAT_SortDefaults();
  return Settings{d.mode, d.groupInView, d.patterns, STAT_Prefetch().on, STAT_Prefetch().cycles};
}

class StatSettingsTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    STAT_ResetSettings();
    dir_ = std::filesystem::path(::testing::TempDir()) / "statwin_settings";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    STAT_ResetSettings();
    std::filesystem::remove_all(dir_);
    SimDebuggerTest::TearDown();
  }
  std::filesystem::path dir_;
};

// Each line starts from the settings of the line before it.
TEST_F(StatSettingsTest, SortAndPreFetchSetTheDefaults) {
  struct Case {
    const char* line;
    const char* error;
    Settings after;
    bool sortRefresh;  // the statistic windows are asked to sort again
  };
  const Case cases[] = {
      {"Analyzer.STATistic.Sort Window Count main*", "", {7, 1, "main*", 0, 0}, true},
      // Nothing given: nothing changes, no refresh.
      {"Analyzer.STATistic.Sort", "", {7, 1, "main*", 0, 0}, false},
      // A grouping alone keeps the mode and clears the patterns.
      {"Trace.STATistic.Sort Global", "", {7, 0, "", 0, 0}, true},
      {"A.STAT.Sort sYmbol * main  fo?  ", "", {3, 0, "* main  fo?", 0, 0}, true},
      {"A.STAT.Sort TIMERATIO", "", {4, 0, "", 0, 0}, true},
      {"A.STAT.Sort Window Global", "##cbf_lockcomm", {4, 0, "", 0, 0}, false},
      {"A.STAT.Sort Window Window", "##cbf_lockcomm", {4, 0, "", 0, 0}, false},
      {"A.STAT.Sort NoSuchMode", "##cbf_invcomm", {4, 0, "", 0, 0}, false},
      {"A.STAT.Sort OFF", "", {0, 0, "", 0, 0}, true},
      {"A.STAT.PreFetch ON 5.", "", {0, 0, "", 1, 5}, false},
      // ON alone sets the count to 0.
      {"A.STAT.PreFetch ON", "", {0, 0, "", 1, 0}, false},
      {"A.STAT.PreFetch OFF 10.", "", {0, 0, "", 0, 10}, false},
      {"A.STAT.PreFetch 11.", "##cbf_valtoolarge", {0, 0, "", 0, 10}, false},
      {"A.STAT.PreFetch ON 11.", "##cbf_valtoolarge", {0, 0, "", 0, 10}, false},
      {"A.STAT.PreFetch ON -1", "##cbf_valtoosmall", {0, 0, "", 0, 10}, false},
      {"A.STAT.PreFetch ON 3. 4.", "##cbf_nomorearg", {0, 0, "", 0, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EMU_CoreState().pendingUpdateFlags = 0;
    EXPECT_EQ(Run(c.line), c.error);
    EXPECT_EQ(Current(), c.after);
    EXPECT_EQ((EMU_CoreState().pendingUpdateFlags & 0x1000) != 0, c.sortRefresh);
  }
}

// STOre writes the settings into the Analyzer's block; replayed after a
// reset of the analyzer the block gives all five settings back.
TEST_F(StatSettingsTest, StoredSettingsComeBackAfterAReset) {
  struct Case {
    std::vector<const char*> lines;
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {{"Analyzer.STATistic.Sort Window Count main*", "Analyzer.STATistic.PreFetch ON 5."},
       {"ANALYZER.STATISTIC.SORT WINDOW COUNT main*", "ANALYZER.STATISTIC.PREFETCH ON 5."}},
      {{"A.STAT.Sort Address", "A.STAT.PreFetch OFF 2."},
       {"ANALYZER.STATISTIC.SORT ADDRESS", "ANALYZER.STATISTIC.PREFETCH OFF 2."}},
      {{"A.STAT.Sort InternalRatio * a b"}, {"ANALYZER.STATISTIC.SORT INTERNALRATIO * a b", "ANALYZER.STATISTIC.PREFETCH OFF"}},
      {{}, {"ANALYZER.STATISTIC.SORT OFF", "ANALYZER.STATISTIC.PREFETCH OFF"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.front());
    STAT_ResetSettings();
    for (const char* line : c.lines) ASSERT_EQ(Run(line), "") << line;
    const Settings wanted = Current();
    const std::string path = (dir_ / ("store" + std::to_string(++n) + ".cmm")).string();
    ASSERT_EQ(Run("STOre " + path + " ND Analyzer"), "");
    const std::vector<std::string> lines = StoredLines(path);
    std::vector<std::string> ours;
    for (const std::string& line : lines)
      if (line.rfind("ANALYZER.STATISTIC.", 0) == 0) ours.push_back(line);
    EXPECT_EQ(ours, c.stored);
    // The reset of the analyzer gives the defaults; the replay the settings.
    ASSERT_EQ(Run("Analyzer.RESET"), "");
    EXPECT_EQ(Current(), Settings{});
    ASSERT_EQ(Run("DO " + path), "");
    for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
    ASSERT_FALSE(ZEV_IsRunning());
    EXPECT_EQ(Current(), wanted);
  }
}

}  // namespace

namespace {

// The text of a buffer line of a window (characters of its cells).
using stattext::LineText;

WindowRecord* ItemWindow() {
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_DrawItemWindow) return w;
  return nullptr;
}

class StatItemWindowTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    // A screen wide enough for the whole status line beside the names.
    WIN_SetDisplayMaximum(160, 60, 1, 1);
    WIN_SetScreenSize(160, 60);
  }
  void TearDown() override {
    while (WindowRecord* w = ItemWindow()) WIN_Close(*w);
    WIN_SetDisplayMaximum(80, 24, 1, 1);
    WIN_SetScreenSize(80, 24);
    SYM_Init();
    LoadTest::TearDown();
  }
  // Loads a recording's symbols and its program-record file as the trace file.
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf") + " /NoCODE"), "") << Message();
    const std::string path = Path(recording + ".ad");
    statrecording::WriteProgramRecords(path, recording);
    ASSERT_EQ(Run("Trace.FILE " + path), "") << Message();
  }
  // Runs a statistic command; its window, as wide as its content.
  WindowRecord* Open(const std::string& command) {
    EXPECT_EQ(Run(command), "") << Message();
    WindowRecord* w = ItemWindow();
    EXPECT_NE(w, nullptr);
    if (w) w->geometry.width = static_cast<std::int16_t>(std::min<int>(w->bufferWidth, w->bufferLeft + w->contentWidth));
    return w;
  }
  // Draws the window until its analysis is complete; the passes it took.
  int DrawToEnd(WindowRecord& w) {
    int passes = 0;
    for (; passes < 10000; ++passes) {
      WIN_SetCurrent(&w);
      const int rc = w.draw(w);
      WIN_AfterDraw(w, rc);
      const StatWindowState* s = STAT_WindowStateOf(w);
      if (rc != kStatDrawAgain && s && !s->processing) break;
    }
    return passes;
  }
  // The header lines and every content line, the window scrolled down
  // as a print of it does.
  std::vector<std::string> AllText(WindowRecord& w) {
    std::vector<std::string> lines;
    for (int y = 1; y < w.bufferTop; ++y) lines.push_back(LineText(w, y));
    const int visible = std::max(w.geometry.height - w.geometry.shownTop, 1);
    for (int first = 0; first < w.contentHeight; first += visible) {
      w.geometry.scrollLine = first;
      WIN_SetCurrent(&w);
      WIN_AfterDraw(w, w.draw(w));
      for (int y = 0; y < visible && first + y < w.contentHeight; ++y) lines.push_back(LineText(w, w.bufferTop + y));
    }
    w.geometry.scrollLine = 0;
    return lines;
  }
};

}  // namespace
namespace {

// The entry lines of a window's text: name (without its module path),
// count and total in nanoseconds, for windows with the columns Count Total.
struct Row {
  std::int64_t count = -1;
  std::int64_t totalNs = -1;
};
std::map<std::string, Row> Rows(const std::vector<std::string>& text) {
  std::map<std::string, Row> rows;
  const std::regex row(R"(^\s*(\S+)\s+(\d+)\.(\(\d+/\d+\))?\s+(\d+)\.(\d{3})us\s*$)");
  for (std::size_t i = 2; i < text.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(text[i], m, row)) continue;
    std::string name = m[1];
    if (const std::size_t slash = name.rfind('\\'); slash != std::string::npos) name.erase(0, slash + 1);
    rows[name] = Row{std::stoll(m[2]), std::stoll(m[4]) * 1000 + std::stoll(m[5])};
  }
  return rows;
}

// Time units in nanoseconds (12800 units are a microsecond).
std::int64_t Ns(std::int64_t units) { return units * 1000 / 12800; }

// The function of an address in the expected figures.
std::string FunctionAt(const statrecording::Expected& e, std::uint32_t pc) {
  for (const auto& [name, f] : e.functions)
    if (f.size && pc >= f.low && pc < f.low + f.size) return name;
  return "(other)";
}

// What a user sees: one line per function with the count and the time the
// reference script gives, and the number of records as the samples.
TEST_F(StatItemWindowTest, SymbolWindowShowsTheFiguresOfTheRecordings) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    ASSERT_EQ(Run("Trace.STATistic.sYmbol Count Total /FILE"), "") << Message();
    WindowRecord* w = ItemWindow();
    ASSERT_NE(w, nullptr);
    DrawToEnd(*w);
    const std::vector<std::string> text = Text(*w);
    ASSERT_GE(text.size(), 3u);
    const statrecording::Expected want = statrecording::ReadExpected(recording);
    EXPECT_NE(text[0].find("samples: " + std::to_string(want.records)), std::string::npos) << text[0];
    EXPECT_NE(text[1].find("address"), std::string::npos) << text[1];
    const std::map<std::string, Row> rows = Rows(text);
    // The analysis ends at the time of the last record: the function that
    // holds the last instruction is one tick short of the script's time.
    const std::string last = FunctionAt(want, statrecording::Pcs(recording).back());
    for (const auto& [name, f] : want.functions) {
      SCOPED_TRACE(name);
      const auto at = rows.find(name);
      ASSERT_NE(at, rows.end());
      EXPECT_EQ(at->second.count, f.figures.intervals);
      EXPECT_EQ(at->second.totalNs, Ns(f.figures.total - (name == last ? statrecording::kTick : 0)));
    }
    WIN_Close(*w);
  }
}

// The name patterns of the sort match the symbol part of the names, the
// name without its module path and without the core suffix; with split
// cores the suffix is shown once, after the name.
TEST_F(StatItemWindowTest, PatternsMatchTheNameWithoutPathOrCore) {
  Load("stat_O2");
  ASSERT_EQ(Run("Trace.STATistic.Sort Count twice"), "") << Message();
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split);
    WindowRecord* w = Open("Trace.STATistic.sYmbol Count Total /FILE");
    ASSERT_NE(w, nullptr);
    if (split) STAT_WindowStateOf(*w)->context->coreMode = 2;
    DrawToEnd(*w);
    const std::vector<std::string> text = Text(*w);
    ASSERT_GE(text.size(), 4u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text[2], m, std::regex(R"(^\s*(\S+)\s)"))) << text[2];
    EXPECT_EQ(m[1].str(), split ? "\\stat\\twice:0" : "\\stat\\twice") << text[2];
    for (const std::string& line : text) EXPECT_EQ(line.find(":0:0"), std::string::npos) << line;
    // Behind it the others by their counts.
    std::int64_t before = INT64_MAX;
    for (std::size_t i = 3; i < text.size(); ++i) {
      if (!std::regex_search(text[i], m, std::regex(R"(^\s*\S+\s+(\d+)\.)"))) continue;
      EXPECT_LE(std::stoll(m[1]), before) << text[i];
      before = std::stoll(m[1]);
    }
    EXPECT_LT(before, INT64_MAX);
    WIN_Close(*w);
  }
  STAT_ResetSettings();
}

// The source lines: every line range is an entry of its own; their times add
// up to the time of the recording.
TEST_F(StatItemWindowTest, LineWindowShowsEveryLineOfTheRecording) {
  Load("stat_O2");
  ASSERT_EQ(Run("Trace.STATistic.Line Count Total /FILE"), "") << Message();
  WindowRecord* w = ItemWindow();
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  const StatContext& c = *STAT_WindowStateOf(*w)->context;
  const std::vector<std::string> text = AllText(*w);
  std::int64_t shown = 0, total = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const std::regex row(R"(^\s*(\S+)\s+(\d+)\.(\(\d+/\d+\))?\s+(\d+)\.(\d{3})us\s*$)");
    std::smatch m;
    if (!std::regex_match(text[i], m, row)) continue;
    ++shown;
    total += std::stoll(m[4]) * 1000 + std::stoll(m[5]);
  }
  EXPECT_EQ(shown, c.shownCount);
  const statrecording::Expected want = statrecording::ReadExpected("stat_O2");
  EXPECT_EQ(total, Ns((want.records - 1) * statrecording::kTick));
}

}  // namespace

namespace {

// A clock that moves on by 30 ms at every read: the analysis ends its
// slices after a few reads, and the display interval of an incremental
// window passes after some slices.
std::uint64_t g_us = 0;
std::uint64_t TickingUs() { return g_us += 30000; }
std::uint64_t WallUs() { return 0; }
void NoSleep(std::uint64_t us) { g_us += us; }
const OsClockHooks kTicking{&TickingUs, &WallUs, &NoSleep};
struct TickingClock {
  TickingClock() { OS_SetClockHooks(&kTicking); }
  ~TickingClock() { OS_SetClockHooks(nullptr); }
  TickingClock(const TickingClock&) = delete;
  TickingClock& operator=(const TickingClock&) = delete;
};

// What one pass showed before the walk was complete.
struct Pass {
  int result = 0;
  std::size_t rows = 0;
  std::string status;
};

// FULL shows no entry line before the end, only the progress; INCremental
// shows growing partial tables, never more often than once a second, and
// the progress share with them.
TEST_F(StatItemWindowTest, PartialTablesOnlyInIncrementalWindows) {
  Load("stat_O0");
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "FULL" : "INCremental");
    ASSERT_EQ(Run(std::string("Trace.STATistic.sYmbol Count Total /FILE") + (full ? " /FULL" : "")), "") << Message();
    WindowRecord* w = ItemWindow();
    ASSERT_NE(w, nullptr);
    std::vector<Pass> passes;
    {
      TickingClock clock;
      for (int k = 0; k < 10000; ++k) {
        WIN_SetCurrent(w);
        Pass p;
        p.result = w->draw(*w);
        WIN_AfterDraw(*w, p.result);
        const std::vector<std::string> text = Text(*w);
        p.rows = Rows(text).size();
        p.status = text.empty() ? "" : text[0];
        if (!STAT_WindowStateOf(*w)->processing) break;
        passes.push_back(p);
      }
    }
    ASSERT_GT(passes.size(), 3u) << "the walk took more than a few slices";
    std::size_t drawn = 0, lastRows = 0;
    for (const Pass& p : passes) {
      SCOPED_TRACE(p.status);
      // The state field shows the share done while the walk runs.
      EXPECT_NE(p.status.find('%'), std::string::npos);
      if (full) {
        EXPECT_EQ(p.result, kStatDrawAgain);
        EXPECT_EQ(p.rows, 0u);
      } else if (p.result != kStatDrawDone || p.rows != lastRows) {
        ++drawn;
        EXPECT_GE(p.rows, lastRows);
        lastRows = p.rows;
      }
    }
    if (!full) {
      EXPECT_GT(drawn, 0u) << "no partial table";
      EXPECT_LT(drawn, passes.size()) << "a partial table in every pass";
    }
    // At the end the whole table.
    const std::map<std::string, Row> rows = Rows(Text(*w));
    for (const auto& [name, f] : statrecording::ReadExpected("stat_O0").functions) {
      ASSERT_TRUE(rows.count(name)) << name;
      EXPECT_EQ(rows.at(name).count, f.figures.intervals) << name;
    }
    WIN_Close(*w);
  }
}

}  // namespace

namespace {

// A window whose trace file is not loaded shows its state and nothing else;
// once the file is there it analyses it.
TEST_F(StatItemWindowTest, WithoutItsTraceTheWindowShowsOnlyItsState) {
  ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("stat_O2.elf") + " /NoCODE"), "") << Message();
  ASSERT_EQ(Run("Trace.STATistic.sYmbol Count Total /FILE"), "") << Message();
  WindowRecord* w = ItemWindow();
  ASSERT_NE(w, nullptr);
  WIN_SetCurrent(w);
  EXPECT_EQ(w->draw(*w), kStatDrawNotReady);
  const std::vector<std::string> before = Text(*w);
  std::size_t filled = 0;
  for (const std::string& line : before) filled += !line.empty();
  EXPECT_EQ(filled, 1u);
  ASSERT_FALSE(before.empty());
  EXPECT_NE(before[0].find("no file"), std::string::npos) << before[0];
  const std::string path = Path("stat_O2.ad");
  statrecording::WriteProgramRecords(path, "stat_O2");
  ASSERT_EQ(Run("Trace.FILE " + path), "") << Message();
  DrawToEnd(*w);
  // A trace without timing when the window opened: the count columns.
  const std::vector<std::string> after = Text(*w);
  EXPECT_NE(std::find_if(after.begin(), after.end(),
                         [](const std::string& line) { return line.find("\\stat\\fib          1.") != std::string::npos; }),
            after.end());
  EXPECT_EQ(Text(*w)[0].find("no file"), std::string::npos);
}

// The status line by the state of the analysis: an entry table that
// overflows keeps its rows and names the record; accumulation says so.
TEST_F(StatItemWindowTest, TheStatusLineShowsTheStateOfTheAnalysis) {
  Load("stat_O2");
  struct Case {
    const char* command;
    std::int32_t entryLimit;  // 0: as set up
    const char* status;
    std::size_t rows;
  };
  const Case cases[] = {
      {"Trace.STATistic.sYmbol Count Total /FILE /Accumulate", 0, "ACCUMULATE", 12},
      // Room for three entries: the fourth function overflows the table.
      {"Trace.STATistic.sYmbol Count Total /FILE", 4, "function overflow at ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    StatContext& context = *STAT_WindowStateOf(*w)->context;
    if (c.entryLimit) context.entryLimit = c.entryLimit;
    DrawToEnd(*w);
    const std::vector<std::string> text = Text(*w);
    ASSERT_FALSE(text.empty());
    const std::size_t at = text[0].find(c.status);
    ASSERT_NE(at, std::string::npos) << text[0];
    if (c.entryLimit) {
      // The record with the decimal mark.
      EXPECT_EQ(text[0].substr(at + std::strlen(c.status)), std::to_string(context.overflowRecord) + ".");
      EXPECT_GT(context.overflowRecord, 0);
      EXPECT_NE(text[0].find("  OVERFLOW  "), std::string::npos) << text[0];
    }
    EXPECT_EQ(Rows(text).size(), c.rows);
    WIN_Close(*w);
  }
}

// Address takes up to nine addresses and shows their entries under
// "address"; DistriB without items analyses lines named by address, with
// items classes under "  class".
TEST_F(StatItemWindowTest, ItemArgumentsChooseWhatTheWindowShows) {
  Load("stat_O2");
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += " 0x" + std::to_string(10000100 + i * 4);
  ASSERT_EQ(Run("Trace.STATistic.Address" + nine + " 0x10000200 /FILE"), "##cbf_nomorearg");
  EXPECT_EQ(ItemWindow(), nullptr);
  struct Case {
    const char* command;
    std::uint32_t flags;
    const char* heading;
    std::int32_t entries;  // -1: not checked
  };
  const Case cases[] = {
      // The two addresses, and (other) for the rest.
      {"Trace.STATistic.Address 0x100001d8 0x1000012c /FILE", 0x221, "address", 3},
      {"Trace.STATistic.DistriB /FILE", 0x1, "address", -1},
      {"Trace.STATistic.DistriB Address /FILE", 0x0, "  class", -1},
      {"Trace.STATistic.Line /FILE /BEFORE", 0x103, "address", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Run(c.command), "") << Message();
    WindowRecord* w = ItemWindow();
    ASSERT_NE(w, nullptr);
    DrawToEnd(*w);
    EXPECT_EQ(STAT_WindowStateOf(*w)->context->analysisFlags, c.flags);
    if (c.entries >= 0) {
      EXPECT_EQ(STAT_WindowStateOf(*w)->context->entryCount, c.entries);
    }
    const std::vector<std::string> text = Text(*w);
    ASSERT_GE(text.size(), 2u);
    // The heading ends where the names end.
    EXPECT_EQ(text[1].find(c.heading), static_cast<std::size_t>(kStatItemNameWidth - 2 - 7)) << text[1];
    WIN_Close(*w);
  }
}

}  // namespace

namespace {

// The progress of a walk over the records first to last at record next:
// the window's progress bar (0 to 200) and the share done in the status line.
TEST_F(StatItemWindowTest, ProgressShowsTheShareOfTheRecordsDone) {
  Load("stat_O2");
  WindowRecord* w = Open("Trace.STATistic.sYmbol /FILE");
  ASSERT_NE(w, nullptr);
  struct Case {
    std::int32_t next, first, last;
    bool percent;
    int value;
    const char* text;
  };
  const Case cases[] = {
      {150, 100, 199, true, 100, "   50.000%  "},
      {100, 100, 199, true, 0, "    0.000%  "},
      {250, 100, 199, true, 200, "  100.000%  "},
      {5, 10, 9, true, 0, "    0.000%  "},
      {150, 100, 199, false, 100, " PROCESSING "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    STAT_ProgressPercent() = c.percent;
    WIN_SetCurrent(w);
    char buffer[64] = {};
    WIN_OutputToBuffer(buffer, sizeof buffer - 1);
    EXPECT_EQ(STAT_ShowProgress(nullptr, c.next, c.first, c.last), c.value);
    EXPECT_EQ(std::string(buffer, std::strlen(c.text)), c.text);
    EXPECT_EQ(w->screen.progress, c.value);
    EXPECT_EQ(w->screen.progressText, "Processing...");
  }
  STAT_ProgressPercent() = true;
}

// The events of a line: the selection takes the entry on the pointed line,
// go moves the trace to its first record (not for an entry without one),
// open and list code show the data and the code at its address.
TEST_F(StatItemWindowTest, LineEventsConnectTheEntryWithTheTrace) {
  Load("stat_O2");
  WindowRecord* w = Open("Trace.STATistic.sYmbol /FILE");
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  StatContext& c = *STAT_WindowStateOf(*w)->context;
  TraceObject* file = *STAT_WindowStateOf(*w)->slot;
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->wantedCell, nullptr);
  const std::vector<std::string> text = Text(*w);
  // The line of an entry in the window's content.
  const auto lineOf = [&](const std::string& name) {
    for (std::size_t i = 2; i < text.size(); ++i)
      if (text[i].find(name + " ") != std::string::npos) return static_cast<int>(i) - 2;
    return -1;
  };
  struct Case {
    const char* name;
    bool moves;  // the entry has a first position
  };
  for (const Case& k : {Case{"\\stat\\fib", true}, Case{"(other)", false}}) {
    SCOPED_TRACE(k.name);
    const int line = lineOf(k.name);
    ASSERT_GE(line, 0);
    StatEntry* e = c.entries[static_cast<std::size_t>(c.order[static_cast<std::size_t>(line)])];
    // An entry that never recorded a position (as those of the named events).
    if (!k.moves) e->firstPosition = kTracePositionUnset;
    *file->wantedCell = -12345;
    WIN_Pointer().contentLine = line;
    EXPECT_EQ(STAT_WindowEvent(*w, 2), 1);
    EXPECT_EQ(STAT_Selection().entry, e);
    EXPECT_EQ(STAT_WindowEvent(*w, 100), 1);
    const std::int32_t wanted = k.moves ? static_cast<std::int32_t>(e->firstPosition >> 16) : -12345;
    EXPECT_EQ(*file->wantedCell, wanted);
  }
  // Open shows the data at the entry's address, list code its code.
  WIN_Pointer().contentLine = lineOf("\\stat\\fib");
  ASSERT_EQ(STAT_WindowEvent(*w, 2), 1);
  const std::uint32_t fib = statrecording::ReadExpected("stat_O2").functions.at("fib").low;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", fib);
  for (const auto& [event, command] : {std::pair{4, "Data.dump "}, std::pair{108, "Data.List "}}) {
    SCOPED_TRACE(command);
    const int before = WIN_Count();
    EXPECT_EQ(STAT_WindowEvent(*w, event), 1);
    ASSERT_EQ(WIN_Count(), before + 1);
    const std::string title = WIN_At(0)->title;
    EXPECT_NE(title.find(std::string("::") + command), std::string::npos) << title;
    EXPECT_NE(title.find(hex), std::string::npos) << title;
    WIN_Close(*WIN_At(0));
  }
  // The selection is named after the entry's symbol; a drag takes it.
  WIN_Pointer().contentLine = lineOf("\\stat\\fib");
  ASSERT_EQ(STAT_WindowEvent(*w, 2), 1);
  EXPECT_EQ(STAT_Selection().name, "\\stat\\fib");
  EXPECT_EQ(STAT_WindowEvent(*w, 3), 1);
  EXPECT_EQ(STAT_WindowEvent(*w, 107), 1);
  // Entering and leaving the window are the window's events.
  EXPECT_EQ(STAT_WindowEvent(*w, 6), 1);
  EXPECT_EQ(STAT_WindowEvent(*w, 7), 1);
  EXPECT_EQ(STAT_WindowEvent(*w, 999), 0);
}

// A window that starts its analysis again forgets a selection of its own
// entries only: the entry selected in another window stays selected.
TEST_F(StatItemWindowTest, ARestartKeepsTheSelectionOfAnotherWindow) {
  Load("stat_O2");
  WindowRecord* first = Open("Trace.STATistic.sYmbol /FILE");
  ASSERT_NE(first, nullptr);
  DrawToEnd(*first);
  WIN_Pointer().contentLine = 1;
  ASSERT_EQ(STAT_WindowEvent(*first, 2), 1);
  const StatEntry* selected = STAT_Selection().entry;
  ASSERT_NE(selected, nullptr);
  WindowRecord* second = Open("Trace.STATistic.Line /FILE");
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  DrawToEnd(*second);
  second->redraw |= kStatUpdateRestart;
  DrawToEnd(*second);
  EXPECT_EQ(STAT_Selection().entry, selected);
  first->redraw |= kStatUpdateRestart;
  DrawToEnd(*first);
  EXPECT_EQ(STAT_Selection().entry, nullptr);
}

// The Nesting action opens the nesting list of the window's trace.
TEST_F(StatItemWindowTest, NestingActionNamesTheTraceOfTheWindow) {
  Load("stat_O2");
  WindowRecord* w = Open("Trace.STATistic.sYmbol /FILE");
  ASSERT_NE(w, nullptr);
  StatWindowState& s = *STAT_WindowStateOf(*w);
  const std::string trace = STAT_NestingListCommand(*w);
  EXPECT_NE(trace.find(".ListNesting /FILE"), std::string::npos) << trace;
  struct Case {
    StatWindowSource source;
    const char* command;
  };
  for (const Case& c : {Case{StatWindowSource::Counter, "BMC.ListNesting /FILE"},
                        Case{StatWindowSource::Energy, "ETA.ListNesting /FILE"},
                        Case{StatWindowSource::Cts, "CTS.ListNesting /FILE"}}) {
    s.source = c.source;
    EXPECT_EQ(STAT_NestingListCommand(*w), c.command);
  }
}

}  // namespace

namespace {

// The update hook: the debugger's change flags restart the analysis or sort
// it again; an accumulating window adds a new recording to what it has.
TEST_F(StatItemWindowTest, ChangesRestartOrSortTheWindow) {
  Load("stat_O2");
  const std::uint32_t saved = EMU_CoreState().updateFlags;
  struct Case {
    const char* command;
    std::uint32_t change;
    std::uint32_t bits;      // the window's update bits after the hook
    std::int64_t mainCount;  // main's count after the next analysis
  };
  const std::int64_t once = statrecording::ReadExpected("stat_O2").functions.at("main").figures.intervals;
  const Case cases[] = {
      {"Trace.STATistic.sYmbol Count Total /FILE", 0, 0, once},
      {"Trace.STATistic.sYmbol Count Total /FILE", 0x1000, kStatUpdateResort, once},
      {"Trace.STATistic.sYmbol Count Total /FILE", 0x10000, kStatUpdateRestart, once},
      {"Trace.STATistic.sYmbol Count Total /FILE /Accumulate", 0x10000, kStatUpdateRestart, 2 * once},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + std::string(" after ") + std::to_string(c.change));
    WindowRecord* w = Open(c.command);
    ASSERT_NE(w, nullptr);
    EMU_CoreState().updateFlags = 0;
    DrawToEnd(*w);
    // The same file again: a new recording for the window.
    ASSERT_EQ(Run("Trace.FILE " + Path("stat_O2.ad")), "") << Message();
    EMU_CoreState().updateFlags = c.change;
    WIN_SetCurrent(w);
    STAT_UpdateHook(*w);
    EMU_CoreState().updateFlags = 0;
    EXPECT_EQ(w->redraw & (kStatUpdateResort | kStatUpdateRestart), c.bits);
    DrawToEnd(*w);
    const std::map<std::string, Row> rows = Rows(Text(*w));
    ASSERT_TRUE(rows.count("main"));
    EXPECT_EQ(rows.at("main").count, c.mainCount);
    WIN_Close(*w);
  }
  EMU_CoreState().updateFlags = saved;
}

}  // namespace

namespace {

// With Track the window follows the debugger's tracked address: the entry
// of that address becomes the selected line.
TEST_F(StatItemWindowTest, TrackSelectsTheLineOfTheTrackedAddress) {
  Load("stat_O2");
  const std::uint32_t saved = EMU_CoreState().updateFlags;
  EMU_CoreState().updateFlags = 0;
  WindowRecord* w = Open("Trace.STATistic.sYmbol Count Total /FILE /Track");
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  StatWindowState& s = *STAT_WindowStateOf(*w);
  const StatContext& c = *s.context;
  const std::uint32_t fib = statrecording::ReadExpected("stat_O2").functions.at("fib").low;
  const AddressValue tracked{fib, EMU_CoreState().programAccessDefault};
  EMU_SetTrackProgramAddress(&tracked);
  ANA_Settings().trackRecord = 17;
  WIN_SetCurrent(w);
  STAT_UpdateHook(*w);
  DrawToEnd(*w);
  ASSERT_GE(s.selectedLine, 0);
  const StatEntry* e = c.entries[static_cast<std::size_t>(c.order[static_cast<std::size_t>(s.selectedLine)])];
  EXPECT_EQ(e->address, fib);
  // The selection is the line the window shows for it.
  EXPECT_EQ(w->highlight.selLine - w->bufferTop + w->geometry.scrollLine, s.selectedLine);
  EXPECT_NE(Text(*w)[static_cast<std::size_t>(s.selectedLine) + 2].find("\\fib "), std::string::npos);
  EMU_CoreState().updateFlags = saved;
}

// In a call tree a double click starts the tree mode; the toggle that
// follows closes an open node, whose children then leave the window, and
// opens it again.
TEST_F(StatItemWindowTest, ToggleOpensAndClosesTreeNodes) {
  Load("stat_O2");
  WindowRecord* w = Open("Trace.STATistic.sYmbol /FILE");
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  StatContext& c = *STAT_WindowStateOf(*w)->context;
  ASSERT_GE(c.entryCount, 3);
  // A tree: the second entry has the third below it.
  c.analysisKind = kStatKindTree;
  StatEntry* node = c.entries[1];
  StatEntry* child = c.entries[2];
  child->parent = node;
  node->treeState = 1;
  STAT_SortEntries(c);
  const std::int32_t all = c.shownCount;
  WIN_Pointer().contentLine = c.positionOf[1];
  ASSERT_EQ(STAT_WindowEvent(*w, 2), 1);
  ASSERT_EQ(STAT_Selection().entry, node);
  // Without the double click the toggle leaves the node.
  EXPECT_EQ(STAT_WindowEvent(*w, 102), 1);
  EXPECT_EQ(node->treeState, 1);
  struct Step {
    std::uint8_t state;
    std::int32_t shown;
  };
  for (const Step& step : {Step{0, all - 1}, Step{1, all}}) {
    SCOPED_TRACE(int{step.state});
    EXPECT_EQ(STAT_WindowEvent(*w, 4), 1);
    EXPECT_EQ(STAT_Selection().treeMode, 1);
    EXPECT_EQ(STAT_WindowEvent(*w, 102), 1);
    EXPECT_EQ(node->treeState, step.state);
    EXPECT_EQ(STAT_Selection().treeMode, 0);
    EXPECT_EQ(c.shownCount, step.shown);
  }
}

}  // namespace

namespace {

// The cell between a name and its values shows the colour of the entry's
// group: the group's colour cell for the entries in it, a blank for the
// others.
TEST_F(StatItemWindowTest, TheMarkerCellShowsTheGroupColour) {
  Load("stat_O2");
  const statrecording::Function fib = statrecording::ReadExpected("stat_O2").functions.at("fib");
  char range[64];
  std::snprintf(range, sizeof range, "0x%X--0x%X", fib.low, fib.low + fib.size - 1);
  ASSERT_EQ(Run(std::string("GROUP.Create \"hot\" ") + range + " /RED"), "") << Message();
  constexpr int kRed = 10;
  ASSERT_STREQ(kGroupColourNames[kRed], "RED");
  WindowRecord* w = Open("Trace.STATistic.sYmbol Count /FILE");
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  const std::vector<std::string> text = Text(*w);
  const int markerColumn = kStatItemNameWidth - 2;
  int checked = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const std::uint32_t cell =
        w->cells[static_cast<std::size_t>(i + 1) * static_cast<std::size_t>(w->bufferWidth) + markerColumn];
    if (text[i].find("\\fib ") != std::string::npos) {
      EXPECT_EQ(cell, GROUP_ColourCell(kRed)) << text[i];
      ++checked;
    } else if (text[i].find("\\main ") != std::string::npos) {
      EXPECT_EQ(cell & 0xFF, static_cast<std::uint32_t>(' ')) << text[i];
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2);
  ASSERT_EQ(Run("GROUP.RESet"), "") << Message();
}

}  // namespace

namespace {

// The local menu about to open: "List first/last/max" only for positions
// the selected entry has, the address sub-menu only for an entry with an
// address.
TEST_F(StatItemWindowTest, TheMenuOffersWhatTheSelectedEntryHas) {
  Load("stat_O2");
  WindowRecord* w = Open("Trace.STATistic.sYmbol /FILE");
  ASSERT_NE(w, nullptr);
  DrawToEnd(*w);
  StatContext& c = *STAT_WindowStateOf(*w)->context;
  CommandEntry* menu = w->localTables[0];
  ASSERT_NE(menu, nullptr);
  ASSERT_STREQ(menu[0].label, "Statistic");
  struct Case {
    const char* what;
    bool firstSet, lastSet, maxSet;
    bool address;
  };
  const Case cases[] = {
      {"all positions, an address", true, true, true, true},
      {"no last position", true, false, true, true},
      {"no positions, no address", false, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WIN_Pointer().contentLine = 1;
    StatEntry* e = c.entries[static_cast<std::size_t>(c.order[1])];
    StatEntry saved = *e;
    if (!k.firstSet) e->firstPosition = kTracePositionUnset;
    if (!k.lastSet) e->lastPosition = kTracePositionUnset;
    if (!k.maxSet) e->maxPosition = kTracePositionUnset;
    if (!k.address) e->entryKind = 0;
    ASSERT_EQ(STAT_WindowEvent(*w, 2), 1);
    ASSERT_EQ(STAT_WindowEvent(*w, 1), 1);
    const bool enabled[3] = {k.firstSet, k.lastSet, k.maxSet};
    for (int i = 0; i < 3; ++i) EXPECT_EQ((menu[1 + i].flags & kPopupDisabled) == 0, enabled[i]) << menu[1 + i].label;
    EXPECT_EQ(w->localTables[1] != nullptr, k.address);
    *e = saved;
  }
}

}  // namespace

namespace {

// A read error of the trace: the walk takes the record again in the next
// slice, and the table is that of a walk without the error.
TraceReadFn g_read = nullptr;
int g_failures = 0;
int FailingOnce(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  if (record == 500 && g_failures == 0) {
    ++g_failures;
    return 7;
  }
  return g_read(object, record, out, mask);
}

int FailingAlways(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  if (record == 500) {
    ++g_failures;
    return 7;
  }
  return g_read(object, record, out, mask);
}

// The symbol window over the O2 recording drawn to its end with the file's
// reads going through the given reader.
class StatReadFailureTest : public StatItemWindowTest {
 protected:
  // The passes it took.
  int DrawThrough(TraceReadFn reader, WindowRecord** window) {
    Load("stat_O2");
    WindowRecord* w = Open("Trace.STATistic.sYmbol Count Total /FILE");
    *window = w;
    if (!w) return -1;
    TraceObject* file = *STAT_WindowStateOf(*w)->slot;
    g_read = file->readFn;
    g_failures = 0;
    file->readFn = reader;
    const int passes = DrawToEnd(*w);
    file->readFn = g_read;
    return passes;
  }
};

// A record that cannot be read at all ends the walk there after a few
// attempts: the window shows what came before it and stops.
TEST_F(StatReadFailureTest, ARecordThatNeverReadsEndsTheWalk) {
  WindowRecord* w = nullptr;
  const int passes = DrawThrough(&FailingAlways, &w);
  ASSERT_NE(w, nullptr);
  EXPECT_LT(passes, 10000);
  EXPECT_GE(g_failures, 2);
  EXPECT_LE(g_failures, 5);
  EXPECT_FALSE(STAT_WindowStateOf(*w)->processing);
  const StatContext& c = *STAT_WindowStateOf(*w)->context;
  EXPECT_EQ(c.resumeRecord, 500);
  // The table covers the records before it, open intervals closed, and the
  // status line says so.
  EXPECT_EQ(c.lastRecord, 499);
  std::int64_t booked = 0;
  for (std::int32_t i = 0; i < c.entryCount; ++i) booked += c.entries[static_cast<std::size_t>(i)]->totalTime;
  EXPECT_EQ(booked, c.rangeTotals[0]);
  EXPECT_GT(booked, 0);
  const std::vector<std::string> text = Text(*w);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text[0].find("range: " + std::to_string(c.firstRecord) + "..499"), std::string::npos) << text[0];
}

TEST_F(StatReadFailureTest, AReadErrorIsReadAgain) {
  WindowRecord* w = nullptr;
  const int passes = DrawThrough(&FailingOnce, &w);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(g_failures, 1);
  EXPECT_GE(passes, 1);
  const std::map<std::string, Row> rows = Rows(Text(*w));
  for (const auto& [name, f] : statrecording::ReadExpected("stat_O2").functions) {
    ASSERT_TRUE(rows.count(name)) << name;
    EXPECT_EQ(rows.at(name).count, f.figures.intervals) << name;
  }
}

}  // namespace
