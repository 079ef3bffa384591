// The STATistic groups and the options of the statistic commands: a probe
// hung on an analysis row (as the analyses will hang their handlers) reads
// the options that the command line gave; the rows without a handler still
// refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/nesting.h"
#include "trace/stat/statgroup.h"
#include "trace/stat/statnestwin.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

StatCommand g_command = StatCommand::Item;
StatOptions g_seen;
int g_calls = 0;

// What an analysis handler does with its options: defaults, its rows,
// parse, end of the arguments, then take the values.
int Probe(std::uintptr_t) {
  STAT_BeginOptions(g_command);
  STAT_ParseOptions(g_command);
  CBF_EndOfArgs();
  g_seen = STAT_Options();
  ++g_calls;
  return 1;
}

// Hangs the probe on rows of a table for the life of the test.
class HungRows {
 public:
  HungRows(CommandEntry* table, std::vector<const char*> names) {
    for (const char* name : names) {
      CommandEntry* row = CBF_FindByName(table, name);
      EXPECT_NE(row, nullptr) << name;
      if (!row) continue;
      saved_.push_back({row, *row});
      row->handler = &Probe;
      row->flags &= ~kCmdLocked;
    }
  }
  ~HungRows() {
    for (const auto& [row, before] : saved_) *row = before;
  }
  HungRows(const HungRows&) = delete;
  HungRows& operator=(const HungRows&) = delete;

 private:
  std::vector<std::pair<CommandEntry*, CommandEntry>> saved_;
};

class StatGroupTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    g_calls = 0;
    g_seen = StatOptions{};
  }

  // Runs a line for a command kind; the error key ("" when it ran).
  static std::string RunAs(StatCommand command, const std::string& line) {
    g_command = command;
    g_seen = StatOptions{};
    g_seen.bucketCount = -99;  // nothing taken
    return Run(line);
  }
};

const char* const kProbed[] = {"DUR", "ADUR", "DIS", "ADIS", "Y", "F", "LINK", "TASK", "TASKS", "CY", "M"};

TEST_F(StatGroupTest, EveryCommandStartsFromTheDefaults) {
  HungRows hung(TRACE_StatisticTable, {std::begin(kProbed), std::end(kProbed)});
  // A command that sets everything it can, then one that sets nothing.
  ASSERT_EQ(RunAs(StatCommand::Duration,
                  "Analyzer.STATistic.DURation /DTOC /Number 3. /LINear /Accumulate /FULL /FilterA Address 0x1010"),
            "");
  EXPECT_EQ(g_seen.edgePair, 0x23);
  EXPECT_EQ(g_seen.bucketCount, 3);
  EXPECT_EQ(g_seen.logScale, 0);
  EXPECT_EQ(g_seen.accumulate, 1);
  EXPECT_EQ(g_seen.incremental, 0);
  EXPECT_FALSE(g_seen.filter.empty());
  ASSERT_EQ(RunAs(StatCommand::Duration, "Analyzer.STATistic.DURation"), "");
  EXPECT_EQ(g_seen.edgePair, 0x10);
  EXPECT_EQ(g_seen.bucketCount, 16);
  EXPECT_EQ(g_seen.logScale, 1);
  EXPECT_EQ(g_seen.accumulate, 0);
  EXPECT_EQ(g_seen.incremental, 1);
  EXPECT_TRUE(g_seen.filter.empty());
  EXPECT_TRUE(g_seen.filter.text.empty());
  ASSERT_EQ(RunAs(StatCommand::Function, "Analyzer.STATistic.Func /CLOCKS /NoMerge /Track /IncludeINTR /CTS"), "");
  ASSERT_EQ(RunAs(StatCommand::Function, "Analyzer.STATistic.Func"), "");
  EXPECT_EQ(g_seen.clocks, 0);
  EXPECT_EQ(g_seen.noMerge, 0);
  EXPECT_EQ(g_seen.track, 0);
  EXPECT_EQ(g_seen.interruptMode, 1);
  EXPECT_EQ(g_seen.source, kStatSourceTrace);  // the group set it again
  ASSERT_EQ(RunAs(StatCommand::Item, "Analyzer.STATistic.sYmbol /ALL /SplitCORE"), "");
  ASSERT_EQ(RunAs(StatCommand::Item, "Analyzer.STATistic.sYmbol"), "");
  EXPECT_EQ(g_seen.recordSide, 0);
  EXPECT_EQ(g_seen.splitCore, 0);
}

TEST_F(StatGroupTest, OptionsGiveTheirValues) {
  HungRows hung(TRACE_StatisticTable, {std::begin(kProbed), std::end(kProbed)});
  struct Case {
    StatCommand command;
    const char* line;
    std::int32_t StatOptions::*field;
    std::int32_t value;
  };
  const Case cases[] = {
      // Start marker B (0x20), stop marker A (0x10).
      {StatCommand::Duration, "A.STAT.DUR /BTOA", &StatOptions::edgePair, 0x01},
      {StatCommand::Duration, "A.STAT.DUR /ATOD", &StatOptions::edgePair, 0x30},
      {StatCommand::Duration, "A.STAT.DUR /DTOD", &StatOptions::edgePair, 0x33},
      {StatCommand::Duration, "A.STAT.DUR /ATOB /CTOB", &StatOptions::edgePair, 0x12},  // the last one counts
      {StatCommand::Duration, "A.STAT.DUR /LINear /LOG", &StatOptions::logScale, 1},
      {StatCommand::Function, "A.STAT.Func /INTRTASK /IncludeTASK", &StatOptions::interruptMode, 2},
      {StatCommand::Function, "A.STAT.Func /IncludeTASK /INTRTASK", &StatOptions::interruptMode, 2},
      {StatCommand::Function, "A.STAT.Func /IncludeINTR", &StatOptions::interruptMode, 7},
      {StatCommand::Function, "A.STAT.Func /INTR /INTRTASK", &StatOptions::interruptMode, 6},
      {StatCommand::Function, "A.STAT.Func /IncludeINTR /IncludeTASK", &StatOptions::interruptMode, 3},
      {StatCommand::Function, "A.STAT.Func /IncludeINTR /IncludeOwn", &StatOptions::interruptMode, 1},
      {StatCommand::Function, "A.STAT.Func /INTRTASK /INTRROOT", &StatOptions::interruptMode, 1},
      {StatCommand::Function, "A.STAT.Func /CTS", &StatOptions::source, kStatSourceCts},
      {StatCommand::Function, "A.STAT.Func /CLOCKS", &StatOptions::clocks, 1},
      {StatCommand::Item, "A.STAT.sYmbol /BEFORE /ALL", &StatOptions::recordSide, 0x300},
      {StatCommand::Item, "A.STAT.sYmbol /ALL /AFTER", &StatOptions::recordSide, 0x200},
      {StatCommand::Item, "A.STAT.sYmbol /BEFORE", &StatOptions::recordSide, 0x100},
      {StatCommand::Item, "A.STAT.sYmbol /SplitCORE", &StatOptions::splitCore, 1},
      {StatCommand::Item, "A.STAT.sYmbol /SplitCORE /MergeCORE", &StatOptions::splitCore, 0},
      {StatCommand::Item, "A.STAT.sYmbol /Track", &StatOptions::track, 1},
      {StatCommand::TaskState, "A.STAT.TASKState /Accumulate", &StatOptions::accumulate, 1},
      {StatCommand::Cycle, "A.STAT.CYcle /FULL", &StatOptions::incremental, 0},
      {StatCommand::Measure, "A.STAT.Measure /FULL /INCremental", &StatOptions::incremental, 1},
      {StatCommand::Linkage, "A.STAT.LINKage /Accumulate", &StatOptions::accumulate, 1},
      {StatCommand::Item, "A.STAT.sYmbol /Sort Window Count", &StatOptions::sortMode, 7},
      {StatCommand::Item, "A.STAT.sYmbol /Sort Window Count", &StatOptions::groupInView, 1},
      {StatCommand::Item, "A.STAT.sYmbol /Sort GLOBAL", &StatOptions::groupInView, 0},
      {StatCommand::Item, "A.STAT.sYmbol /Sort GLOBAL", &StatOptions::sortMode, -1},
      {StatCommand::Function, "A.STAT.Func /Sort TIMERATIO", &StatOptions::sortMode, 4},
      {StatCommand::TaskState, "A.STAT.TASKState /Sort Address", &StatOptions::sortMode, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(RunAs(c.command, c.line), "");
    EXPECT_EQ(g_seen.*c.field, c.value);
  }
  ASSERT_EQ(RunAs(StatCommand::Function, "A.STAT.Func /NoMerge"), "");
  EXPECT_EQ(g_seen.noMerge, 1);
  // The marker masks a consumer takes from the pair.
  ASSERT_EQ(RunAs(StatCommand::Duration, "A.STAT.DUR /BTOA"), "");
  EXPECT_EQ(STAT_StartMarker(g_seen), 0x20u);
  EXPECT_EQ(STAT_StopMarker(g_seen), 0x10u);
}

TEST_F(StatGroupTest, NumberTakesOneTo256Classes) {
  HungRows hung(TRACE_StatisticTable, {"DUR"});
  struct Case {
    const char* option;
    const char* error;
    std::int32_t buckets;
  };
  const Case cases[] = {
      {"", "", 16},
      {"/Number", "", 16},
      {"/Number /LOG", "", 16},
      {"/Number 1.", "", 1},
      {"/Number 256.", "", 256},
      {"/N 0x20", "", 32},
      {"/Number 0.", "##cbf_valtoosmall", -99},
      {"/Number -1.", "##cbf_valtoosmall", -99},
      {"/Number 257.", "##cbf_valtoolarge", -99},
      {"/Number 100000.", "##cbf_valtoolarge", -99},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("Analyzer.STATistic.DURation ") + c.option;
    SCOPED_TRACE(line);
    EXPECT_EQ(RunAs(StatCommand::Duration, line), c.error);
    EXPECT_EQ(g_seen.bucketCount, c.buckets);
  }
  // A refused Number leaves nothing for the next command.
  ASSERT_EQ(RunAs(StatCommand::Duration, "A.STAT.DUR /Number 8. /BTOA /Number 300."), "##cbf_valtoolarge");
  ASSERT_EQ(RunAs(StatCommand::Duration, "A.STAT.DUR"), "");
  EXPECT_EQ(g_seen.bucketCount, 16);
  EXPECT_EQ(g_seen.edgePair, 0x10);
}

TEST_F(StatGroupTest, EachCommandOffersOnlyItsRows) {
  HungRows hung(TRACE_StatisticTable, {std::begin(kProbed), std::end(kProbed)});
  struct Case {
    StatCommand command;
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {StatCommand::Duration, "A.STAT.DUR /Filter Address 0x1010", "##cbf_invcomm"},
      {StatCommand::Duration, "A.STAT.DUR /FilterB Address 0x1010", ""},
      {StatCommand::Distance, "A.STAT.DIStance /BTOA", "##cbf_invcomm"},
      {StatCommand::Distance, "A.STAT.DIStance /FilterA Address 0x1010", "##cbf_invcomm"},
      {StatCommand::Distance, "A.STAT.DIStance /Filter Address 0x1010", ""},
      {StatCommand::AddressDuration, "A.STAT.ADUR /ATOB", "##cbf_invcomm"},
      {StatCommand::AddressDuration, "A.STAT.ADUR /Filter Address 0x1010", "##cbf_invcomm"},
      {StatCommand::AddressDistance, "A.STAT.ADIS /FilterB Address 0x1010", "##cbf_invcomm"},
      {StatCommand::AddressDistance, "A.STAT.ADIS /Number 4. /LOG", ""},
      {StatCommand::Linkage, "A.STAT.LINKage /INTRTASK", "##cbf_invcomm"},
      {StatCommand::Task, "A.STAT.TASK /IncludeOwn", "##cbf_invcomm"},
      {StatCommand::Function, "A.STAT.Func /IncludeOwn", ""},
      // Rows of another command's table.
      {StatCommand::Item, "A.STAT.sYmbol /BTOA", "##cbf_invcomm"},
      {StatCommand::Cycle, "A.STAT.CYcle /Track", "##cbf_invcomm"},
      {StatCommand::TaskState, "A.STAT.TASKState /BEFORE", "##cbf_invcomm"},
      // The column list and the sort order of the window.
      {StatCommand::Item, "A.STAT.sYmbol /Sort WINDOW Count", ""},
      {StatCommand::Item, "A.STAT.sYmbol /List Total Count", ""},
      {StatCommand::Item, "A.STAT.sYmbol /List NOSUCH", "##cbf_invcomm"},
      {StatCommand::TaskState, "A.STAT.TASKState /Sort Address /FULL", ""},
      {StatCommand::Function, "A.STAT.Func /Sort GLOBAL GLOBAL", "##cbf_lockcomm"},
  };
  // Each case after DURation (which shows the most rows) and after a
  // function analysis: no row state is left behind.
  for (const Case& c : cases)
    for (StatCommand before : {StatCommand::Duration, StatCommand::Function}) {
      SCOPED_TRACE(c.line);
      ASSERT_EQ(RunAs(before, before == StatCommand::Duration ? "A.STAT.DUR" : "A.STAT.Func"), "");
      EXPECT_EQ(RunAs(c.command, c.line), c.error);
    }
}

TEST_F(StatGroupTest, FiltersTakeTwentyItemsAndKeepTheirText) {
  HungRows hung(TRACE_StatisticTable, {"DUR", "DIS"});
  auto items = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " Address 0x" + std::to_string(1000 + i);
    return s.substr(1);
  };
  // Each filter item here fills a slot and its condition slot.
  const std::string ten = items(10);
  const std::string line = "A.STAT.DUR /FilterA " + ten + "   /FilterB Address 0x1010 /BTOA";
  ASSERT_EQ(RunAs(StatCommand::Duration, line), "");
  EXPECT_EQ(g_seen.filter.text, ten);
  EXPECT_EQ(g_seen.filterB.text, "Address 0x1010");
  EXPECT_EQ(g_seen.edgePair, 0x01);
  EXPECT_EQ(g_seen.filter.items.size(), 21u);  // the slots and the ending one
  EXPECT_EQ(g_seen.filterB.items.size(), 3u);
  // The offsets point into the command line the user typed after the prompt.
  const std::string& t = g_seen.filterB.text;
  EXPECT_EQ(g_seen.filterB.textLength, t.size());
  EXPECT_GT(g_seen.filterB.textStart, g_seen.filter.textStart + g_seen.filter.textLength);
  // A 21st slot overflows; the next command starts empty.
  for (int n : {11, 12, 100}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(RunAs(StatCommand::Duration, "A.STAT.DUR /FilterA " + items(n)), "#ana_overflow");
    EXPECT_EQ(RunAs(StatCommand::Distance, "A.STAT.DIStance /Filter " + items(n)), "#ana_overflow");
  }
  ASSERT_EQ(RunAs(StatCommand::Duration, "A.STAT.DUR /FilterB Address 0x1010"), "");
  EXPECT_TRUE(g_seen.filter.empty());
  EXPECT_TRUE(g_seen.filter.text.empty());
}

// The analyses without handlers refuse, reached directly and through "Trace".
TEST_F(StatGroupTest, TheGroupReachesItsRowsAndTheAnalysesStillRefuse) {
  for (const char* line : {"Analyzer.STATistic.LISTCONFIG", "A.STAT.SORTCONFIG"})
    EXPECT_EQ(Run(line), "") << line;
  EXPECT_EQ(Run("Analyzer.STATistic.NOSUCH"), "##cbf_invcomm");
  HungRows hung(TRACE_StatisticTable, {"F", "CY"});
  ASSERT_EQ(RunAs(StatCommand::Function, "Trace.STATistic.Func /INTRTASK /IncludeTASK"), "");
  EXPECT_EQ(g_seen.interruptMode, 2);
  EXPECT_EQ(g_seen.source, kStatSourceTrace);
  ASSERT_EQ(RunAs(StatCommand::Cycle, "Analyzer.STATistic.CYcle"), "");
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(Run("Trace.STATistic.SORTCONFIG COUNT WINDOW"), "##cbf_nomorearg");
}

// Every trace method's group leads to the same sub-group (the groups open
// on the simulator; Onchip needs its trace unit).
TEST_F(StatGroupTest, TheMethodGroupsReachTheStatisticRows) {
  HungRows hung(TRACE_StatisticTable, {"Y"});
  for (const char* group : {"Analyzer", "ART", "LOGGER", "SNOOPer", "LA", "FDX", "Trace"}) {
    SCOPED_TRACE(group);
    const int before = g_calls;
    EXPECT_EQ(RunAs(StatCommand::Item, std::string(group) + ".STATistic.sYmbol /BEFORE"), "");
    EXPECT_EQ(g_calls, before + 1);
    EXPECT_EQ(g_seen.recordSide, 0x100);
  }
}

// The other groups set their source before they dispatch: a root table of
// the test's own holds the four group rows.
TEST_F(StatGroupTest, EachGroupSetsItsSource) {
  static CommandEntry root[] = {
      {kCmdSubCommand, "ZT", nullptr, "   ZT    ", 0, &STAT_TraceGroup, nullptr},
      {kCmdSubCommand, "ZC", nullptr, "   ZC    ", 0, &STAT_CtsGroup, nullptr},
      {kCmdSubCommand, "ZE", nullptr, "   ZE    ", 0, &STAT_EtaGroup, nullptr},
      {kCmdSubCommand, "ZB", nullptr, "   ZB    ", 0, &STAT_BmcGroup, nullptr},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  struct Case {
    const char* group;
    CommandEntry* table;
    std::int32_t source;
    std::uintptr_t symbolValue;
  };
  const Case cases[] = {
      {"ZT", TRACE_StatisticTable, kStatSourceTrace, 0x7},
      {"ZC", STAT_CtsTable, kStatSourceCts, 0x7},
      {"ZE", STAT_EtaTable, kStatSourceEta, 0x407},
      {"ZB", STAT_BmcTable, kStatSourceBmc, 0x807},
  };
  CommandEntry* const before = DEV_Debugger()->rootTable;
  DEV_Debugger()->rootTable = root;
  CBF_NoteTableChange();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    HungRows hung(c.table, {"Y", "F"});
    STAT_Options().source = -1;
    EXPECT_EQ(RunAs(StatCommand::Item, std::string(c.group) + ".sYmbol /Accumulate"), "");
    EXPECT_EQ(g_seen.source, c.source);
    EXPECT_EQ(g_seen.accumulate, 1);
    EXPECT_EQ(CBF_FindByName(c.table, "Y")->value, c.symbolValue);
    // The function analyses take the CTS option in every group.
    EXPECT_EQ(RunAs(StatCommand::Function, std::string(c.group) + ".Func /CTS"), "");
    EXPECT_EQ(g_seen.source, kStatSourceCts);
    // The eight nesting rows carry the nesting command with their value words.
    const std::pair<const char*, std::uintptr_t> nesting[] = {{"F", 0x0},     {"TREE", 0x100},   {"LINK", 0x1},
                                                               {"TASKF", 0x2}, {"TASKTREE", 0x102}, {"TASK", 0x4},
                                                               {"TASKK", 0x8}, {"TASKSRV", 0x6}};
    for (const auto& [name, value] : nesting) {
      const CommandEntry* row = CBF_FindByName(c.table, name);
      ASSERT_NE(row, nullptr) << name;
      if (std::string(name) != "F") {
        EXPECT_EQ(row->handler, &STAT_CmdNestingStatistic) << name;
      }
      EXPECT_EQ(row->value, value) << name;
      EXPECT_EQ(row->flags & kCmdLocked, 0u) << name;
    }
  }
  DEV_Debugger()->rootTable = before;
  CBF_NoteTableChange();
  // ETA and BMC have no task-state analysis; CTS has no distribution.
  EXPECT_EQ(CBF_FindByName(STAT_EtaTable, "TASKS"), nullptr);
  EXPECT_EQ(CBF_FindByName(STAT_BmcTable, "TASKS"), nullptr);
  EXPECT_EQ(CBF_FindByName(STAT_CtsTable, "DB"), nullptr);
  EXPECT_EQ(CBF_FindByName(STAT_BmcTable, "DB")->value, 0x800u);
  EXPECT_EQ(CBF_FindByName(STAT_EtaTable, "DB")->value, 0x400u);
}

// FIRST and LAST set the bounds of the analysed range on the current trace;
// without an argument a bound is taken away.
TEST_F(StatGroupTest, FirstAndLastSetTheBoundsOfTheAnalysedRange) {
  TraceObject* object = TRACE_Current();
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->statFirstCell, nullptr);
  ASSERT_NE(object->statLastCell, nullptr);
  ASSERT_EQ(Run("Analyzer.STATistic.FIRST -20."), "");
  ASSERT_EQ(Run("Trace.STATistic.LAST -3."), "");
  EXPECT_EQ(*object->statFirstCell, -20);
  EXPECT_EQ(*object->statLastCell, -3);
  ASSERT_EQ(Run("Analyzer.STATistic.FIRST"), "");
  EXPECT_EQ(*object->statFirstCell, TRACE_UNSET);
  EXPECT_EQ(*object->statLastCell, -3);
  ASSERT_EQ(Run("Analyzer.STATistic.LAST"), "");
  EXPECT_EQ(*object->statLastCell, TRACE_UNSET);
}

TEST_F(StatGroupTest, TheCycleFlagIsTheObjectsByte) {
  TraceObject o;
  for (std::uint8_t flag : {0, 1, 2}) {
    o.hasTimestamps = flag;
    EXPECT_EQ(TRACE_GetCycleFlag(&o), flag);
  }
  EXPECT_EQ(TRACE_GetCycleFlag(nullptr), 0);
}

}  // namespace

namespace {

// The item command narrows its option rows by its kind and the cores (a
// data statistic splits no cores, only a distribution takes List); the
// next command finds them as they were.
TEST_F(StatGroupTest, TheItemCommandLeavesItsOptionRowsOpen) {
  EXPECT_EQ(Run("Trace.STATistic.Var /SplitCORE"), "##cbf_invcomm");
  for (int i = WIN_Count() - 1; i >= 0; --i)
    if (WindowRecord* w = WIN_At(i); w && STAT_WindowStateOf(*w)) WIN_Close(*w);
  HungRows hung(TRACE_StatisticTable, {"Y"});
  EXPECT_EQ(RunAs(StatCommand::Item, "Trace.STATistic.sYmbol /SplitCORE"), "");
  EXPECT_EQ(g_seen.splitCore, 1);
  EXPECT_EQ(RunAs(StatCommand::Item, "Trace.STATistic.sYmbol /List"), "");
}

}  // namespace
