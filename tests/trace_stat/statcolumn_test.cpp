// The columns of the statistic windows: column keywords read from real
// STATistic command lines, the format switches, the column limit, the cell
// widths of a window, the ratios, and rows and headings drawn and read back
// as text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "tests/support/sim_debugger.h"
#include "tests/window/draw_fixture.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statgroup.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statsort.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

// ---- Reading column lists from command lines ---------------------------------------------------

StatColumnTable g_table = StatColumnTable::Item;
StatColumnList g_parsed;
// Both are copies taken while the probe runs, because the builders behind STAT_BuiltColumns and
// STAT_Options are shared and the next command starts them over.
StatOptions g_options;

// What an analysis command does with its columns: an empty list, the
// keywords, the defaults when none was given, then its options.
int ColumnProbe(std::uintptr_t) {
  // The order follows the command line: columns stand before the first slash, options behind it.
  // STAT_ParseColumns returns 0 when no column was typed, and only then are the defaults added, so
  // "/FULL" alone still gives the default columns.
  STAT_BeginColumns();
  if (STAT_ParseColumns(g_table) == 0) STAT_AddDefaultColumns(g_table);
  STAT_BeginOptions(StatCommand::Item);
  STAT_ParseOptions(StatCommand::Item);
  CBF_EndOfArgs();
  g_parsed = STAT_BuiltColumns();
  g_options = STAT_Options();
  return 1;
}

// A column as "heading/width"; bars show their scale as [log] or [lin].
std::string Describe(const StatColumn& c) {
  // A column without a heading is a bar, and its item field tells the scale: nonzero for
  // logarithmic, 0 for linear.
  const std::string name = c.heading ? c.heading : (c.item ? "[log]" : "[lin]");
  // The width is that of the cell's text alone; the separator behind it is not counted, so
  // "total/10" takes 11 places in a window.
  return name + "/" + std::to_string(c.width);
}
std::string Describe(const StatColumnList& list) {
  std::string text;
  for (int i = 0; i < list.count; ++i) {
    if (i) text += ' ';
    text += Describe(list.columns[static_cast<std::size_t>(i)]);
  }
  return text;
}

// Feeds real command lines to the column parser: the sYmbol row of the STATistic table gets
// ColumnProbe as its handler for the life of a test, so the words pass through the normal command
// reader first.
class StatColumnParseTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    row_ = CBF_FindByName(TRACE_StatisticTable, "Y");
    ASSERT_NE(row_, nullptr);
    // The table is shared by the whole program and both handler and flags are changed, so the
    // whole row is saved and put back before the debugger is torn down.
    saved_ = *row_;
    row_->handler = &ColumnProbe;
    row_->flags &= ~kCmdLocked;
  }
  void TearDown() override {
    *row_ = saved_;
    SimDebuggerTest::TearDown();
  }

  // The columns of "Trace.STATistic.sYmbol <words>" read with a table, or
  // the error key.
  static std::string Columns(StatColumnTable table, const std::string& words) {
    // The table to parse with travels in a global, since a handler is given no more than the value
    // of its row.
    g_table = table;
    // Emptied, so that a line that fails before the probe is done leaves no columns of an earlier
    // line behind.
    g_parsed = StatColumnList{};
    const std::string error = Run("Trace.STATistic.sYmbol " + words);
    return error.empty() ? Describe(g_parsed) : error;
  }

  CommandEntry* row_ = nullptr;
  CommandEntry saved_{};
};

// Headings may carry trailing blanks, as "ratio%  " does, and the comparison includes them.
constexpr const char* kItemDefaults = "total/10 min/10 max/10 avr/10 count/15 ratio%  /8 [log]/51";

TEST_F(StatColumnParseTest, KeywordsAddTheirColumnsInOrder) {
  struct Case {
    StatColumnTable table;
    const char* words;
    const char* columns;
  };
  // LOG or LIN behind a bar word sets the scale of that bar, and a bar without either is
  // logarithmic. In the TaskState table a value word followed by a state gives one column, "Total
  // RUN" being total.run; alone or with ALL it gives one for each of the five states, so "Total
  // RUN Count" makes 1 + 5 columns.
  const Case cases[] = {
      {StatColumnTable::Item, "", kItemDefaults},
      {StatColumnTable::Item, "DEFault", kItemDefaults},
      {StatColumnTable::Item, "Total Count Ratio", "total/10 count/15 ratio%  /8"},
      {StatColumnTable::Item, "TIME C R", "total/10 count/15 ratio%  /8"},
      {StatColumnTable::Item, "BAR Count", "[log]/51 count/15"},
      {StatColumnTable::Item, "BAR LOG BAR LINear CountBAR LIN", "[log]/51 [lin]/51 [lin]/51"},
      {StatColumnTable::Item, "ALL",
       "total/10 min/10 max/10 avr/10 count/15 ratio%  /8 [log]/51 count%  /8 [log]/51"},
      {StatColumnTable::Item, "NAME CORE AVeRage", "name/31 core/4 avr/10"},
      {StatColumnTable::Tree, "", "tree/31 total/10 min/10 max/10 avr/10 count/15 intern% /8 [log]/51"},
      {StatColumnTable::Tree, "ALL",
       "tree/31 task/16 total/10 min/10 max/10 avr/10 internal /10 iavr/10 external/10 eavr/10 intr/10 "
       "intrmax/10 etask/10 etaskmax /10 count/15"},
      {StatColumnTable::Tree, "IBAR LIN TBAR TIR", "[lin]/51 [log]/51 total%  /8"},
      {StatColumnTable::Function, "INTRMAX MAXINTR ExternalTASKMAX TASKC INTRCount IMIN EMAX",
       "intrmax/10 intrmax/10 etaskmax /10 taskcount/10 intrcount/10 imin   /10 emax   /10"},
      {StatColumnTable::Function, "", "total/10 min/10 max/10 avr/10 count/15 intern% /8 [log]/51"},
      {StatColumnTable::Link, "", "total/10 min/10 max/10 avr/10 count/15 total%  /8 [log]/51"},
      {StatColumnTable::Task, "ALL", "total/10 min/10 max/10 avr/10 count/15 ratio%  /8 [log]/51"},
      {StatColumnTable::TaskState, "Total RUN Count",
       "total.run /10 c.und /6 c.run /6 c.rdy /6 c.wait/6 c.susp/6"},
      {StatColumnTable::TaskState, "MAX ALL AVeRage WAIT Ratio",
       "max.und  /10 max.run  /10 max.rdy  /10 max.wait /10 max.susp /10 avr.wait /10 ratio%  /8"},
  };
  for (const Case& c : cases) EXPECT_EQ(Columns(c.table, c.words), c.columns) << c.words;
}

TEST_F(StatColumnParseTest, FormatSwitchesSetTheWidthsOfTheColumnsThatFollow) {
  struct Case {
    StatColumnTable table;
    const char* words;
    const char* columns;
  };
  // A switch acts on columns added after it and leaves earlier ones alone. In "% TF Total MIN % TA
  // MAX" the first two are 20 wide and MAX is back at 10. "% DEFault" undoes both LEN and
  // TimeFixed, hence name/31 and total/10 in the last case.
  const Case cases[] = {
      // TimeFixed makes time columns 20 wide; TimeAuto goes back.
      {StatColumnTable::Item, "% TF Total MIN % TA MAX", "total/20 min/20 max/10"},
      {StatColumnTable::Item, "% TimeFixed Count", "count/15"},
      // LEN sets the name cells and never a time column, not even under TimeFixed.
      {StatColumnTable::Tree, "% LEN 12. TREE Total", "tree/12 total/10"},
      {StatColumnTable::Tree, "% LEN 12. TF TREE TASK Total", "tree/12 task/12 total/20"},
      {StatColumnTable::Item, "% LEN 255. NAME", "name/255"},
      {StatColumnTable::Item, "% LEN 12. NAME % LEN", "name/12"},
      {StatColumnTable::Item, "% LEN 12. TF % DEFault NAME Total", "name/31 total/10"},
  };
  for (const Case& c : cases) EXPECT_EQ(Columns(c.table, c.words), c.columns) << c.words;
}

TEST_F(StatColumnParseTest, OptionsFollowTheColumns) {
  EXPECT_EQ(Columns(StatColumnTable::Item, "Total Count /FULL"), "total/10 count/15");
  EXPECT_EQ(g_options.incremental, 0);
  EXPECT_EQ(Columns(StatColumnTable::Item, "/FULL"), kItemDefaults);
}

TEST_F(StatColumnParseTest, BadListsGiveTheParserKeys) {
  // Four ALL sets of the item table are 36 columns: four more fit, a fifth does not.
  const std::string full = "ALL ALL ALL ALL Total Count Ratio BAR";
  struct Case {
    StatColumnTable table;
    std::string words;
    const char* key;
  };
  // A list holds at most 40 columns. ALL of the item table adds 9, so the fifth ALL would reach
  // 45; ALL of the task state table adds 37, so the five of Total no longer fit. Each table takes
  // its own keywords: TREE is unknown to Item, and Ratio to Function. LEN refuses 3 and 256, while
  // 255 passes in the test above.
  const Case errors[] = {
      {StatColumnTable::Item, full + " MIN", "##cbf_tmitems"},
      {StatColumnTable::Item, "ALL ALL ALL ALL ALL", "##cbf_tmitems"},
      {StatColumnTable::TaskState, "ALL Total Count AVeRage MAX", "##cbf_tmitems"},  // 37 + 5
      {StatColumnTable::Item, "TREE", "##cbf_invcomm"},
      {StatColumnTable::Item, "Total FOO", "##cbf_invcomm"},
      {StatColumnTable::Function, "Ratio", "##cbf_invcomm"},
      {StatColumnTable::Item, "% LEN 3. NAME", "##cbf_valtoosmall"},
      {StatColumnTable::Item, "% LEN 256. NAME", "##cbf_valtoolarge"},
  };
  // The full list is read before the failing ones, because each call of Columns empties g_parsed
  // and the count below must be that of this line.
  EXPECT_EQ(Columns(StatColumnTable::Item, full).substr(0, 9), "total/10 ");
  EXPECT_EQ(g_parsed.count, 40);
  for (const Case& c : errors) EXPECT_EQ(Columns(c.table, c.words), c.key) << c.words;
}

// ---- Cell widths ------------------------------------------------------------------------------------

std::vector<std::int32_t> Widths(std::initializer_list<std::uint32_t> values) {
  std::vector<std::int32_t> out;
  for (std::uint32_t v : values) out.push_back(static_cast<std::int32_t>(v));
  // A width list ends with -1, in the window as well as in the column list.
  out.push_back(-1);
  return out;
}

TEST(StatColumnWidths, EveryCellCountsWithItsSeparatorAndHeadedValueColumnsAreMarked) {
  STAT_BeginColumns();
  // STAT_AddColumn takes the index of a column in the common column set, and the cells come out in
  // the order of the calls.
  for (int index : {0, 9, 10, 11, 45}) STAT_AddColumn(index);  // total count ratio% bar name
  WindowRecord window;
  StatColumnList list;
  // Each cell is its width plus one for the separator, and one more place closes the row: 10+1,
  // 15+1, 8+1, 51+1 and 31+1 make 120, with the last one 121.
  EXPECT_EQ(STAT_BuildColumnWidths(window, list, false), 11 + 16 + 9 + 52 + 32 + 1);
  // The heading mark is a bit joined to the width. The three value columns carry it; the bar has
  // no heading, and the name column goes without the mark although it has one.
  const std::vector<std::int32_t> full = Widths({11 | kStatWidthHeading, 16 | kStatWidthHeading,
                                                 9 | kStatWidthHeading, 52, 32});
  EXPECT_EQ(window.columns, full);
  // Six entries for five columns, the sixth being the closing -1.
  EXPECT_EQ(std::vector<std::int32_t>(list.widths.begin(), list.widths.begin() + 6), full);
  EXPECT_EQ(list.count, 5);
  // The entry behind the last column has kind 0. STAT_DrawColumns is handed a pointer and no
  // count, so this entry is what ends a row.
  EXPECT_EQ(list.columns[5].kind, 0u);

  // A trace without full-cycle timing keeps the count and the name.
  EXPECT_EQ(STAT_BuildColumnWidths(window, list, true), 16 + 32 + 1);
  // The time, ratio and bar columns are gone from the list itself, not just from the widths, so
  // rows drawn from it match the narrower window: 16 + 32 + 1 = 49.
  EXPECT_EQ(Describe(list), "count/15 name/31");
  EXPECT_EQ(window.columns, Widths({16 | kStatWidthHeading, 32}));
}

// ---- Ratios ------------------------------------------------------------------------------------------

TEST(StatColumnRatios, SharesOfTheAnalysedTimeWithoutOverflow) {
  // Ratios are in thousandths of a percent, 100000 being the whole analysed time. ratio is the sum
  // less its external part: (500 - 100) of 1000 gives 40000. totalRatio takes the total time as it
  // is: 1000 of 1000 gives 100000.
  struct Case {
    std::int64_t analysed;
    std::int64_t sum;
    std::int64_t external;
    std::int64_t total;
    std::int32_t ratio;
    std::int32_t totalRatio;
  };
  constexpr std::int64_t k40 = std::int64_t{1} << 40;
  constexpr std::int64_t k50 = std::int64_t{1} << 50;
  // An analysed time of 0 gives 0 and no division. A share that is above 0 but too small to show
  // is -1, so it stays distinct from a true 0. For a quarter of 2^50, multiplying by 100000 first
  // would give about 2.8e19, more than a signed 64-bit number holds, and 25000 must come out all
  // the same.
  const Case cases[] = {
      {0, 500, 0, 500, 0, 0},
      {1000, 500, 100, 1000, 40000, 100000},
      {1000, 0, 0, 0, 0, 0},
      {1000000000, 1, 0, 3, -1, -1},  // above 0 but below 0.001 %
      {k40, k40 / 2, 0, k40, 50000, 100000},
      {k50, k50 / 4, 0, k50 / 2, 25000, 50000},
      {std::int64_t{0x7FFFFFFFFFFFFFFF}, std::int64_t{0x7FFFFFFFFFFFFFFF}, 0, 1, 100000, -1},
  };
  for (const Case& c : cases) {
    StatContext context;
    StatEntry e;
    context.entries = {&e};
    // The number of entries is kept beside the list, so it has to be set by hand together with it.
    context.entryCount = 1;
    // rangeTotals[0] is the analysed time, the divisor of both ratios.
    context.rangeTotals[0] = c.analysed;
    e.sumTime = c.sum;
    e.externalSum = c.external;
    e.totalTime = c.total;
    STAT_ComputeRatios(context);
    EXPECT_EQ(e.ratio, c.ratio) << c.analysed << " " << c.sum;
    EXPECT_EQ(e.totalRatio, c.totalRatio) << c.analysed << " " << c.total;
    EXPECT_EQ(e.treeState, 1);
  }
}

// The item walk leaves the shares filled after every slice: an address list
// A, B over A A B B A A at the times 0 .. 500.
constexpr std::uint32_t kA = 0x1000, kB = 0x2000;
// Each record lasts until the next one: A runs from 0 to 200 and from 400 to 500, B from 200 to
// 400. That makes 300 and 200 of 500.
const std::uint32_t kWalk[] = {kA, kA, kB, kB, kA, kA};

int ReadWalk(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
  // Any result other than 0 means that there is no such record; *out is left untouched then.
  if (record < 0 || record > 5) return 7;
  // Cleared first, so that the fields not set below do not keep values of the record read before.
  TRACE_ClearRecord(*out);
  out->timestamp = std::int64_t{record} * 100;
  out->flags = 0x2;
  out->addressValue = AddressValue{kWalk[record], kAccessProgram | 1};
  return 0;
}

TEST(StatColumnRatios, TheItemWalkFillsThemBeforeTheWindowDraws) {
  TraceObject object;
  ANA_InitObject(&object);
  // Set after ANA_InitObject, so that the initialisation cannot overwrite the reader and the
  // record range.
  object.readFn = &ReadWalk;
  object.hasTimestamps = 1;
  object.recordCount = 6;
  *object.firstCell = 0;
  *object.lastCell = 5;
  *object.firstTime = 0;
  *object.lastTime = 500;
  // STAT_InitContext takes an array of object pointers with its length; this is an array of one,
  // and it has to live as long as the context is used.
  TraceObject* slot = &object;
  StatContext c;
  STAT_InitContext(c, &slot, 1, nullptr, 0, -1, -1, 0);
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  // The kind of analysis and its address list are set after the reset and before the first step,
  // which already works with them.
  c.analysisFlags = 0x21;
  c.itemAddresses = {AddressValue{kA, kAccessProgram | 1}, AddressValue{kB, kAccessProgram | 1}};
  int rc = 0;
  // A step may end with its slice before the walk is over and is then called again. The bound of
  // 1000 turns a walk that never ends into a failure of the next assertion.
  for (int n = 0; n < 1000 && (rc = STAT_AnalyseStep(&object, c, nullptr)) == kStatSliceAgain; ++n) {
  }
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(std::int64_t{c.rangeTotals[0]}, 500);
  std::map<std::uint32_t, std::int32_t> ratios;
  for (std::int32_t i = 0; i < c.entryCount; ++i) {
    const StatEntry& e = *c.entries[static_cast<std::size_t>(i)];
    // Only the two listed addresses are picked, so an entry for anything else in the context does
    // not disturb the comparison.
    if (e.address == kA || e.address == kB) ratios[e.address] = e.ratio;
  }
  EXPECT_EQ(ratios, (std::map<std::uint32_t, std::int32_t>{{kA, 60000}, {kB, 40000}}));
  STAT_FreeContext(c);
}

// ---- Rows ----------------------------------------------------------------------------------------------

// One row of an entry in the given columns, drawn into a text buffer.
std::string Row(std::initializer_list<int> columns, const StatEntry& entry, const StatCellFormat& format = {},
                int lenOverride = 0) {
  // Starts a new list on every call, so a row never shows columns or formats of the row before.
  STAT_BeginColumns();
  // Goes between STAT_BeginColumns and STAT_AddColumn: the format is applied to a column when it
  // is added.
  STAT_ColumnFormat().lenOverride = lenOverride;
  for (int index : columns) STAT_AddColumn(index);
  char buffer[400] = {};
  // One byte less than the buffer, so the last byte stays 0.
  WIN_OutputToBuffer(buffer, 399);
  STAT_DrawColumns(STAT_BuiltColumns().columns.data(), entry, format);
  // The length comes from the cursor, which stands behind the last separator, so trailing blanks
  // are part of the text.
  return std::string(buffer, static_cast<std::size_t>(WIN_Cursor().column));
}

// The text of one call of a printer.
template <class F>
std::string Printed(F&& print) {
  char buffer[100] = {};
  WIN_OutputToBuffer(buffer, 99);
  print();
  return std::string(buffer, static_cast<std::size_t>(WIN_Cursor().column));
}

void Name(StatEntry& e, const char* text) {
  std::snprintf(e.displayBuffer, sizeof e.displayBuffer, "%s", text);
  e.displayName = e.displayBuffer;
  e.displayLength = static_cast<std::uint8_t>(std::strlen(text));
}

// The separator's character code, which follows every cell, the last one included.
const std::string kSep = "\x10";

class StatColumnRowTest : public ::testing::Test {
 protected:
  // The plain decimal switch is global; it is turned off here so that a test that stops halfway
  // does not change the numbers of the next one.
  void TearDown() override { FMT_SetPlainDecimal(false); }
};

TEST_F(StatColumnRowTest, CountCellShowsCutMeasurements) {
  struct Case {
    std::uint64_t count;
    std::int32_t openStart;
    std::int32_t openEnd;
    bool plain;
    const char* cell;
  };
  // The cell is 15 wide: ten for the number with its point, five for the "(start/end)" count of
  // measurements cut by the range. The dash appears only when the single measurement is cut at
  // both ends; cut at one end it keeps its number. Plain decimal drops both the dash and the
  // suffix.
  const Case cases[] = {
      {5, 0, 0, false, "        5.     "},
      {3, 1, 0, false, "        3.(1/0)"},
      {2, 0, 1, false, "        2.(0/1)"},
      // One measurement cut at both ends of the range has no duration.
      {1, 1, 1, false, "         -     "},
      {1, 1, 1, true, "        1.     "},
      {3, 1, 1, true, "        3.     "},
      {1, 0, 1, false, "        1.(0/1)"},
  };
  for (const Case& c : cases) {
    StatEntry e;
    e.count = c.count;
    e.openStartCount = c.openStart;
    e.openEndCount = c.openEnd;
    // Set for every case, so no case depends on the one before it.
    FMT_SetPlainDecimal(c.plain);
    EXPECT_EQ(Row({9}, e), c.cell + kSep) << c.count << " " << c.openStart << "/" << c.openEnd << " " << c.plain;
  }
}

TEST_F(StatColumnRowTest, ShareAndCountCells) {
  StatEntry e;
  e.ratio = 12345;
  e.totalRatio = -1;
  e.count = 1;
  e.interruptCount = 0;
  e.taskSwitchCount = 7;
  StatCellFormat f;
  f.countBase = 3;
  // The count share is taken of countBase: 1 of 3 prints 33.333%. The stored ratios need no base:
  // 12345 prints as 12.345% and -1 as <0.001%. A zero interrupt count shows as a dash.
  EXPECT_EQ(Row({10, 39, 33, 51, 52}, e, f),
            " 12.345%" + kSep + " <0.001%" + kSep + " 33.333%" + kSep + "         -" + kSep + "        7." + kSep);
  // 1 of 1000000 is 0.0001 %, below the smallest share that can be printed, while a count of 0
  // further down prints 0.000%.
  f.countBase = 1000000;
  EXPECT_EQ(Row({33}, e, f), " <0.001%" + kSep);
  e.count = 0;
  EXPECT_EQ(Row({33}, e, f), "  0.000%" + kSep);
  // With plain decimal on, the zero count that was a dash above prints as a number.
  FMT_SetPlainDecimal(true);
  EXPECT_EQ(Row({51}, e, f), "        0." + kSep);
}

TEST_F(StatColumnRowTest, TaskStateCountsComeFromTheTaskRecord) {
  // The five state columns read stateTimes through the entry's key, column 28 showing element 0
  // and column 32 element 4. "100000." needs seven places and the cell has six, so a question mark
  // is shown rather than a cut number.
  StatTaskRecord task;
  task.stateTimes[1].count = 12;
  task.stateTimes[4].count = 100000;
  StatEntry e;
  e.key = &task;
  EXPECT_EQ(Row({28, 29, 32}, e), "    0." + kSep + "   12." + kSep + "     ?" + kSep);
}

TEST_F(StatColumnRowTest, TimeCellsPrintTheirValueKindAtTheirWidth) {
  StatEntry e;
  e.totalTime = 12800 * 15;
  e.minTime = 12800;
  e.maxTime = 0;  // never measured: absent
  e.count = 2;
  e.sumTime = 12800 * 3;
  // The expected texts come from the value printer itself, called with the value kind and width of
  // the column. The test thus checks which value a cell picks and how it is padded, not the time
  // format.
  const std::string total = Printed([&] { STAT_PrintColumnValue(e, 0, 10, 0, StatTimeBase{}, false, false); });
  const std::string max = Printed([&] { STAT_PrintColumnValue(e, 2, 10, 0, StatTimeBase{}, false, false); });
  const std::string wide = Printed([&] { STAT_PrintColumnValue(e, 3, 20, 0, StatTimeBase{}, false, false); });
  // The printer may write fewer characters than the cell has; the column fills the rest with
  // blanks.
  auto pad = [](std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  };
  EXPECT_EQ(Row({0, 2}, e), pad(total, 10) + kSep + pad(max, 10) + kSep);
  // Built by hand because Row sets no TimeFixed. The switch has to come before STAT_AddColumn to
  // make the column 20 wide, which gives 21 characters with the separator.
  STAT_BeginColumns();
  STAT_ColumnFormat().timeFixed = 1;
  STAT_AddColumn(3);
  char buffer[100] = {};
  WIN_OutputToBuffer(buffer, 99);
  STAT_DrawColumns(STAT_BuiltColumns().columns.data(), e, StatCellFormat{});
  EXPECT_EQ(std::string(buffer, 21), pad(wide, 20) + kSep);
}

TEST_F(StatColumnRowTest, NameCellsAndTheCutMarker) {
  StatEntry e;
  Name(e, "main");
  EXPECT_EQ(Row({45}, e), "main" + std::string(27, ' ') + kSep);
  // The "> " of an interrupt entry counts towards the width: "> main" just fills six places, and
  // in five there is room for two letters and the marker.
  e.interruptEntry = 1;
  EXPECT_EQ(Row({45}, e, {}, 6), "> main" + kSep);
  // A name longer than its column ends with the cut marker in the last cell.
  EXPECT_EQ(Row({45}, e, {}, 5), "> ma\x1D" + kSep);
  e.interruptEntry = 0;
  // 36 characters for a cell of 31: the first 30 are kept and the marker takes the last place.
  Name(e, "0123456789abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(Row({45}, e), "0123456789abcdefghijklmnopqrst\x1D" + kSep);

  // The task and core suffixes of a display name, without their first character.
  Name(e, "func@idle:1");
  // One buffer holds all three parts: "func" is the name, "@idle" starts at 4 with length 5, ":1"
  // at 9 with length 2. The lengths include the leading character, which the cells leave out.
  e.displayLength = 4;
  e.taskName = e.displayBuffer + 4;
  e.taskNameLength = 5;
  e.coreName = e.displayBuffer + 9;
  e.coreNameLength = 2;
  EXPECT_EQ(Row({53, 54}, e), "idle" + std::string(12, ' ') + kSep + "1   " + kSep);
  // A length of 0 has no leading character to leave out, and the cell must come out blank.
  e.taskNameLength = 0;
  e.coreNameLength = 0;
  EXPECT_EQ(Row({53, 54}, e), std::string(16, ' ') + kSep + std::string(4, ' ') + kSep);
}

TEST_F(StatColumnRowTest, TreeCellsDrawTheAncestorsLines) {
  // root -> a (with a sibling behind it) -> leaf
  StatEntry root, a, sibling, leaf;
  Name(root, "root");
  Name(a, "a");
  Name(leaf, "leaf");
  // parent gives the depth of a line and nextSame tells whether a sibling follows. The entry
  // `sibling` is never drawn; it is there so that `a` is not the last child.
  a.parent = &root;
  sibling.parent = &root;
  a.nextSame = &sibling;
  leaf.parent = &a;
  leaf.treeState = 2;
  a.treeState = 1;
  // Each level moves the name two places to the right: it starts at 4 for root, 6 for a and 8 for
  // leaf. With a width of 11 the leaf has three places left, two letters and the cut marker. An
  // entry with a sibling behind it gets \x0B as its branch, one without gets \x09.
  const std::string rootText = Row({36}, root, {}, 12);
  const std::string leafText = Row({36}, leaf, {}, 11);
  const std::string aText = Row({36}, a, {}, 12);
  EXPECT_EQ(rootText, std::string("\x09\x05+ root") + std::string(4, ' ') + kSep);
  EXPECT_EQ(aText, std::string("  \x0B\x05- a") + std::string(5, ' ') + kSep);
  // The ancestor a has a following sibling: its line goes on beside the leaf.
  EXPECT_EQ(leafText, std::string("  \x0A \x09\x05\x05 le\x1D") + kSep);
}

TEST_F(StatColumnRowTest, TheRowEndsAtTheEndOfTheOutput) {
  StatEntry e;
  e.count = 4;
  STAT_BeginColumns();
  for (int index : {9, 9, 9}) STAT_AddColumn(index);
  char buffer[40] = {};
  // Twenty places are open to output although the buffer is longer. A count cell takes 16 with its
  // separator, so the columns start at 0, 16 and 32. The second is drawn and cut after four
  // characters; the cursor still moves over all of it, to 32, where the row stops.
  WIN_OutputToBuffer(buffer, 20);
  STAT_DrawColumns(STAT_BuiltColumns().columns.data(), e, StatCellFormat{});
  // The second column starts inside the output, the third does not.
  EXPECT_EQ(WIN_Cursor().column, 32);
  EXPECT_EQ(std::string(buffer, 20), "        4.     " + kSep + "    ");
}

// ---- The heading line ---------------------------------------------------------------------------------

class StatColumnHeadingTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    WIN_SetDefiningCommand("Trace.STATistic.sYmbol", "");
    window_ = WIN_Define(0x8, 4, 3, 4, 2, 0);  // the title line and two header lines
    ASSERT_NE(window_, nullptr);
    // Size is set between WIN_Define and WIN_Open, while the definition is pending. The width has
    // to hold the 80 places of the heading and the two behind it that the test reads.
    WIN_PendingDefinition().width = 150;
    WIN_PendingDefinition().height = 10;
    WIN_Open();
  }
  // The cells of header line `line` from the first content column.
  std::vector<std::uint32_t> HeaderCells(int line, int count) {
    const WindowRecord& w = *window_;
    const int bufferLine = w.bufferTop - w.headerLines + line;
    std::vector<std::uint32_t> cells;
    for (int c = 0; c < count; ++c)
      cells.push_back(w.cells[static_cast<std::size_t>(bufferLine * w.bufferWidth + w.bufferLeft + c)]);
    return cells;
  }
  static std::string Text(const std::vector<std::uint32_t>& cells) {
    std::string text;
    // The low byte of a cell is its character; the attribute is left out here and checked
    // separately through WIN_Cell.
    for (std::uint32_t c : cells) text.push_back(static_cast<char>(c & 0xFF));
    return text;
  }

  WindowRecord* window_ = nullptr;
};

TEST_F(StatColumnHeadingTest, HeadingsScalesAndSeparators) {
  STAT_BeginColumns();
  for (int index : {0, 9, 12}) STAT_AddColumn(index);  // total count linear bar
  StatColumnList list;
  // The widths are built first, because STAT_DrawHeading works from the list that this call fills.
  const int length = STAT_BuildColumnWidths(*window_, list, false);
  STAT_DrawHeading(*window_, list, 1);
  // Reads two cells past the row to show that the heading leaves blanks there. The linear scale is
  // exactly 51 characters, as wide as its bar.
  const std::vector<std::uint32_t> cells = HeaderCells(1, length + 2);
  EXPECT_EQ(Text(cells), "total     " + kSep + "count          " + kSep +
                             "0%  10%  20%  30%  40%  50%  60%  70%  80%  90% 100" + kSep + "   ");
  // Cell 10 is the separator behind the ten places of "total". It has the title attribute, while
  // the heading text has the header attribute.
  EXPECT_EQ(cells[10], WIN_Cell(kGlyphSeparator, kAttrTitle));
  EXPECT_EQ(cells[0], WIN_Cell('t', kAttrHeader));
  EXPECT_EQ(window_->contentWidth, length);
  EXPECT_EQ(length, 11 + 16 + 52 + 1);
}

}  // namespace
