// Bars of the statistic charts: item, task-state and variable-state runs
// drawn from hand-made analysis blocks into a window of 12-byte row-chart
// cells, and the value labels of variable bars.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/host/os.h"
#include "hll/hllsym.h"
#include "symbols/symrec.h"
#include "tests/trace_display/test_trace.h"
#include "tests/window/draw_fixture.h"
#include "trace/display/chartwin.h"
#include "trace/nesting.h"
#include "window/chart.h"
#include "window/windef.h"

namespace FakeClock {
void Install();
}  // namespace FakeClock

namespace {

using listtest::TestTrace;

constexpr int kColumns = 8;  // chart cells of the window: 64 pixel columns
constexpr int kRows = 12;
constexpr int kPixels = kColumns * 8;

// A row of expected pixel codes written as runs: {count, code}.
std::string Runs(std::initializer_list<std::pair<int, char>> runs) {
  std::string s;
  for (const auto& [n, c] : runs) s.append(static_cast<std::size_t>(n), c);
  return s;
}

// One analysis block as the tests write it: its time, flags, the item of
// each core (item charts), the core it concerns, the packed task states
// and the variable values.
struct Block {
  std::int64_t time = 0;
  std::uint8_t flags = 0;
  std::vector<std::int32_t> items;
  std::uint8_t core = 0;
  std::vector<std::uint8_t> tasks;
  std::vector<std::uint64_t> values;
};
Block Item(std::int64_t time, std::uint8_t flags, std::vector<std::int32_t> items, std::uint8_t core = 0) {
  Block b;
  b.time = time;
  b.flags = flags;
  b.items = std::move(items);
  b.core = core;
  return b;
}
Block Tasks(std::int64_t time, std::vector<std::uint8_t> tasks) {
  Block b;
  b.time = time;
  b.tasks = std::move(tasks);
  return b;
}
Block Values(std::int64_t time, std::vector<std::uint64_t> values) {
  Block b;
  b.time = time;
  b.values = std::move(values);
  return b;
}

class ChartBarsTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    WIN_SetDefiningCommand("CHART", "");
    window_ = WIN_Define(kDefGraphic12, 4, 2, 4, 1, 0);
    ASSERT_NE(window_, nullptr);
    WIN_PendingDefinition().width = kColumns + 4;
    WIN_PendingDefinition().height = kRows + 1;
    WIN_Open();
    window_->stepX = 8;
    window_->stepY = 16;
    ASSERT_EQ(window_->bytesPerCell, 12);
    state_ = &CHART_CreateState(*window_);
    state_->traceSlot = &object_;
    state_->timestampMode = 1;
    state_->view.scaleCode = 0;  // one time unit per pixel
    state_->view.left = 0;
  }
  void TearDown() override {
    CHART_ReleaseState(*window_);
    DrawTest::TearDown();
  }

  // Objects 0 .. n-1, all shown, row r showing object r.
  void SetObjects(int n) {
    state_->analysis.objects.assign(static_cast<std::size_t>(n), TraceAnalysisObject{});
    for (auto& o : state_->analysis.objects) o.visible = true;
    TRACE_UpdateRows(state_->analysis);
  }

  // The blocks; positions are those of the record at the time (time / 256).
  void SetBlocks(const std::vector<Block>& blocks) {
    auto& list = state_->analysis.blocks;
    list.clear();
    items_.clear();
    tasks_.clear();
    values_.clear();
    items_.reserve(blocks.size());
    tasks_.reserve(blocks.size());
    values_.reserve(blocks.size());
    for (const Block& b : blocks) {
      TraceAnalysisBlock block;
      block.time = b.time;
      block.position = static_cast<TracePosition>(b.time >> 8) << 16;
      block.flags = b.flags;
      block.core = b.core;
      // One item is the block's; more name every core's item.
      items_.push_back(b.items);
      items_.back().resize(kAnalysisMaxCores, -1);
      tasks_.push_back(b.tasks);
      values_.push_back(b.values);
      if (b.items.size() > 1) block.SetCoreItems(items_.back().data());
      else if (!b.items.empty()) block.item = b.items[0];
      if (!b.tasks.empty()) block.SetTaskStates(tasks_.back().data());
      if (!b.values.empty()) block.SetValues(values_.back().data(), static_cast<std::int32_t>(b.values.size()));
      list.push_back(block);
    }
    TRACE_LinkBlocks(state_->analysis);
  }

  void ClearCells() {
    for (int row = 0; row < kRows; ++row)
      for (int column = 0; column < kColumns; ++column)
        std::memset(CHART_AreaCell(*window_, column, row), 0, kChartCellBytes);
  }

  // Draws cell columns [first, end) of all rows; the completed count.
  std::int32_t Run(ChartRunFn fn, std::int32_t first = 0, std::int32_t end = kColumns) {
    std::int32_t completed = -1;
    EXPECT_EQ(fn(*window_, end, kRows - 1, first, 0, &completed), 0);
    return completed;
  }

  // What a row shows at each pixel column: a hexadecimal digit of its
  // layers (1 layer 0, 2 layer 1, 4 layer 2, 8 layer 7), "." for none.
  std::string Pixels(int row, int x0 = 0, int x1 = kPixels) {
    std::string s;
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* cell = CHART_AreaCell(*window_, x / 8, row);
      const int bit = 7 - x % 8;
      const int code = ((cell[0] >> bit) & 1) | ((cell[1] >> bit) & 1) << 1 | ((cell[2] >> bit) & 1) << 2 |
                       ((cell[7] >> bit) & 1) << 3;
      s += code ? "0123456789abcdef"[code] : '.';
    }
    return s;
  }

  // What each cell of a row holds: its character, "F" a plain full bar,
  // "-" other drawing, " " nothing.
  std::string Cells(int row) {
    std::string s;
    for (int column = 0; column < kColumns; ++column) {
      const std::uint8_t* c = CHART_AreaCell(*window_, column, row);
      const bool layers = c[0] || c[1] || c[2] || c[3];
      if (!layers && c[7]) s += static_cast<char>(c[7]);
      else if (CHART_IsFullBar(c, 0xFF)) s += 'F';
      else if (layers || c[7]) s += '-';
      else s += ' ';
    }
    return s;
  }

  TestTrace trace_{0, 99};
  TraceObject* object_ = &trace_.object;
  WindowRecord* window_ = nullptr;
  ChartWindowState* state_ = nullptr;
  std::vector<std::vector<std::uint8_t>> tasks_;
  std::vector<std::vector<std::int32_t>> items_;
  std::vector<std::vector<std::uint64_t>> values_;
};

// ---- Item bars ---------------------------------------------------------------------------------

struct ItemCase {
  const char* what;
  std::int32_t scaleCode;
  bool recordMode;
  std::int32_t cores;  // 0: one core
  std::int32_t firstRow;
  std::vector<Block> blocks;
  std::vector<std::string> rows;
};

TEST_F(ChartBarsTest, ItemBarsShowTheRunningAndActiveItemsAndTheirChanges) {
  // One core, times 4..52: item 0 starts, calls item 1 at 20, which returns
  // at 40, and item 0 ends at 52.  Nothing before the first block or after
  // the last.
  const std::vector<Block> calls = {Item(4, 1, {0}), Item(20, 1, {1}), Item(40, 2, {0}), Item(52, 2, {-1})};
  const std::vector<std::string> callRows = {
      Runs({{4, '.'}, {16, '3'}, {1, '6'}, {19, '1'}, {1, '7'}, {11, '3'}, {1, '2'}, {11, '.'}}),
      Runs({{20, '.'}, {1, 'b'}, {19, '3'}, {1, 'a'}, {23, '.'}}),
      Runs({{64, '.'}}),
  };
  std::vector<Block> callsByRecord = calls;
  for (Block& b : callsByRecord) b.time *= 256;
  const ItemCase cases[] = {
      {"calls and returns", 0, false, 0, 0, calls, callRows},
      {"the same by record positions", 128, true, 0, 0, callsByRecord, callRows},
      {"two changes inside one pixel column mark both rows and connect them",
       32,  // four time units per pixel: 40 and 42 share pixel 10
       false,
       0,
       0,
       {Item(0, 1, {0}), Item(40, 1, {1}), Item(42, 2, {0}), Item(80, 2, {-1})},
       {Runs({{10, '3'}, {1, '6'}, {9, '3'}, {1, '2'}, {43, '.'}}), Runs({{10, '.'}, {1, 'a'}, {53, '.'}})}},
      {"a switch two rows down passes the row between",
       0,
       false,
       0,
       0,
       {Item(0, 1, {0}), Item(8, 3, {2}), Item(16, 3, {-1})},
       {Runs({{8, '3'}, {1, '6'}, {55, '.'}}), Runs({{8, '.'}, {1, 'c'}, {55, '.'}}),
        Runs({{8, '.'}, {1, 'b'}, {7, '3'}, {1, '2'}, {47, '.'}})}},
      {"a connector from a row scrolled off is clipped",
       0,
       false,
       0,
       1,
       {Item(0, 1, {0}), Item(8, 3, {2}), Item(16, 3, {-1})},
       {Runs({{8, '.'}, {1, 'c'}, {55, '.'}}), Runs({{8, '.'}, {1, 'b'}, {7, '3'}, {1, '2'}, {47, '.'}}),
        Runs({{64, '.'}})}},
      {"two cores count the cores that run an item",
       0,
       false,
       2,
       0,
       {Item(0, 1, {0, -1}, 0),
        Item(8, 1, {0, 0}, 1),
        Item(16, 3, {1, 0}, 0),
        Item(24, 3, {1, 1}, 1),
        Item(32, 3, {-1, 1}, 0),
        Item(40, 3, {-1, -1}, 1)},
       {Runs({{16, '3'}, {1, '6'}, {7, '3'}, {1, '6'}, {39, '.'}}),
        Runs({{16, '.'}, {1, 'b'}, {7, '3'}, {1, 'b'}, {7, '3'}, {1, '2'}, {7, '3'}, {1, '2'}, {23, '.'}})}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetObjects(3);
    SetBlocks(c.blocks);
    state_->view.scaleCode = c.scaleCode;
    state_->timestampMode = c.recordMode ? 0 : 1;
    state_->firstRow = c.firstRow;
    state_->analysis.multiCore = c.cores > 0;
    state_->analysis.coreCount = c.cores > 0 ? c.cores : 1;
    ClearCells();
    EXPECT_EQ(Run(&CHART_DrawItemRun), kColumns);
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(Pixels(static_cast<int>(r)), c.rows[r]) << "row " << r;
    // Runs of one cell each begin in the middle of the blocks and must
    // take the state in force there.
    ClearCells();
    for (int column = 0; column < kColumns; ++column) EXPECT_EQ(Run(&CHART_DrawItemRun, column, column + 1), 1);
    for (std::size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(Pixels(static_cast<int>(r)), c.rows[r]) << "row " << r << " drawn cell by cell";
  }
}

TEST_F(ChartBarsTest, RunsWithNothingToDrawAreDoneAndEmpty) {
  struct Case {
    const char* what;
    std::int32_t records;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
      {"a trace without records", 0, {Item(0, 1, {0}), Item(30, 2, {-1})}},
      {"no blocks", 100, {}},
      {"the first block after the run", 100, {Item(kPixels, 1, {0}), Item(kPixels + 8, 2, {-1})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace_.object.recordCount = c.records;
    SetObjects(2);
    SetBlocks(c.blocks);
    ClearCells();
    for (ChartRunFn fn : {&CHART_DrawItemRun, &CHART_DrawTaskStateRun, &CHART_DrawVarStateRun}) {
      EXPECT_EQ(Run(fn), kColumns);
      EXPECT_EQ(Pixels(0) + Pixels(1), std::string(2 * kPixels, '.'));
    }
  }
}

// A clock that moves 30 ms every time it is read.
std::uint64_t g_clockUs = 0;
std::uint64_t SteppingClock() { return g_clockUs += 30000; }
std::uint64_t WallClock() { return 0; }
void NoSleep(std::uint64_t us) { g_clockUs += us; }
const OsClockHooks kSteppingClock{&SteppingClock, &WallClock, &NoSleep};

TEST_F(ChartBarsTest, TheTimeBudgetEndsARunOnlyAfterWholeCells) {
  // Twenty changes in every pixel column: the budget runs out within the
  // first pixel columns of each run.
  SetObjects(2);
  std::vector<Block> blocks;
  for (int x = 0; x < kPixels; ++x)
    for (int k = 0; k < 20; ++k) blocks.push_back(Item(x, 3, {k % 2}));
  SetBlocks(blocks);
  ClearCells();
  OS_SetClockHooks(&kSteppingClock);
  const std::int32_t first = Run(&CHART_DrawItemRun, 0, kColumns);
  const std::int32_t second = Run(&CHART_DrawItemRun, 3, kColumns);
  FakeClock::Install();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // The completed cell is drawn in full: every pixel marks both rows.
  EXPECT_EQ(Pixels(0, 0, 8), std::string(8, '6'));
}

// ---- Task states -------------------------------------------------------------------------------

TEST_F(ChartBarsTest, TaskStatesDrawTheirPatternsAndDoubleChangesAsState5) {
  // Three tasks (task 2 in the low nibble of the second byte).
  auto states = [](int t0, int t1, int t2) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(t0 | t1 << 4), static_cast<std::uint8_t>(t2)};
  };
  SetObjects(3);
  SetBlocks({Tasks(2, states(1, 4, 3)),
             Tasks(10, states(2, 4, 3)),
             Tasks(20, states(3, 4, 3)),
             Tasks(20, states(1, 4, 3)),
             Tasks(30, states(5, 0, 0)),
             Tasks(40, states(6, 0, 0)),
             Tasks(50, states(0, 0, 0))});
  // A boundary column shows the states before it; task 0 changes twice at 20.
  const std::vector<std::string> rows = {
      Runs({{3, '.'}, {8, '3'}, {9, '5'}, {1, '4'}, {10, '3'}, {10, '4'}, {23, '.'}}),
      Runs({{3, '.'}, {28, '1'}, {33, '.'}}),
      Runs({{3, '.'}, {28, '2'}, {33, '.'}}),
  };
  ClearCells();
  EXPECT_EQ(Run(&CHART_DrawTaskStateRun), kColumns);
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(Pixels(static_cast<int>(r)), rows[r]) << "row " << r;
  ClearCells();
  for (int column = 0; column < kColumns; ++column) EXPECT_EQ(Run(&CHART_DrawTaskStateRun, column, column + 1), 1);
  for (std::size_t r = 0; r < rows.size(); ++r)
    EXPECT_EQ(Pixels(static_cast<int>(r)), rows[r]) << "row " << r << " drawn cell by cell";
}

// ---- Variable states ---------------------------------------------------------------------------

TEST_F(ChartBarsTest, VariableValuesDrawByTheirDecodeValues) {
  struct Case {
    const char* what;
    std::uint64_t value;
    std::uint32_t flags;
    std::uint32_t width;
    std::vector<std::uint64_t> decode;
    std::int32_t validFrom;
    char mark;  // at the first block's pixel column
    char bar;   // in the middle of the bar
  };
  const std::vector<std::uint64_t> decode = {10, 11, 12, 13, 14, 15, 16};
  const Case cases[] = {
      {"decode value 1: layer 0", 11, 4, 4, decode, 0, '3', '1'},
      {"decode value 2: layer 1", 12, 4, 4, decode, 0, '3', '2'},
      {"decode value 5: layers 0 and 2", 15, 4, 4, decode, 0, '3', '5'},
      {"decode value 6: layers 1 and 2", 16, 4, 4, decode, 0, '3', '6'},
      {"decode value 3: layers 0 and 1", 13, 4, 4, decode, 0, '3', '3'},
      {"decode value 4: layer 2", 14, 4, 4, decode, 0, '3', '4'},
      {"decode value 0: nothing", 10, 4, 4, decode, 0, '3', '.'},
      {"no decode value matches: a full bar", 99, 4, 4, decode, 0, '3', '7'},
      {"decode values 0 and 1 equal: decode value 1 wins", 20, 4, 4, {20, 20, 1, 2, 3, 4, 5}, 0, '3', '1'},
      {"compared at the variable's width", 0x50000000Bull, 4, 4, decode, 0, '3', '1'},
      {"without decode values: a full bar", 11, 0, 4, decode, 0, '3', '7'},
      {"not yet valid: nothing", 11, 4, 4, decode, 5, '.', '.'},
  };
  const int n = static_cast<int>(std::size(cases));
  ASSERT_LE(n, kRows);
  SetObjects(n);
  std::vector<std::uint64_t> values;
  for (int i = 0; i < n; ++i) {
    TraceVarItem& var = state_->analysis.objects[static_cast<std::size_t>(i)].var;
    var.flags = cases[i].flags;
    var.width = cases[i].width;
    for (std::size_t d = 0; d < 7; ++d) var.decode[d] = cases[i].decode[d];
    var.validFrom = cases[i].validFrom;
    values.push_back(cases[i].value);
  }
  SetBlocks({Values(0, values), Values(60, values)});
  ClearCells();
  EXPECT_EQ(Run(&CHART_DrawVarStateRun), kColumns);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Pixels(i, 0, 1), std::string(1, cases[i].mark));
    // The right part of the bar (labels go to its left end).
    EXPECT_EQ(Pixels(i, 32, 56), std::string(24, cases[i].bar));
  }
}

TEST_F(ChartBarsTest, VariableBarsCarryTheirValuesAndMarkChanges) {
  SetObjects(3);
  TypeRecord* intType = HLL_BasicType(static_cast<int>(BasicType::Int));
  ASSERT_NE(intType, nullptr);
  for (auto& o : state_->analysis.objects) {
    o.var.width = 4;
    o.var.type = intType;
  }
  // Row 2 has no type: only its change marks.
  state_->analysis.objects[2].var.width = 0;
  state_->analysis.objects[2].var.type = nullptr;
  // Row 0: 123456 up to pixel 24, 7 up to pixel 60; row 1 changes twice
  // inside pixel 24 and has one value for the whole chart otherwise.
  SetBlocks({Values(0, {123456, 5, 1}),
             Values(24, {7, 6, 2}),
             Values(24, {7, 5, 1}),
             Values(60, {8, 5, 3})});
  ClearCells();
  EXPECT_EQ(Run(&CHART_DrawVarStateRun), kColumns);
  // A label longer than its bar is cut and ends in ".".
  EXPECT_EQ(Cells(0), "-1.-7FF-");
  EXPECT_EQ(Pixels(0, 24, 25), "3");
  EXPECT_EQ(Pixels(1, 24, 25), "4");  // two changes in one column
  EXPECT_EQ(Cells(1), "-5F-5FF-");
  EXPECT_EQ(Pixels(2), Runs({{1, '3'}, {23, '.'}, {1, '4'}, {35, '.'}, {1, '3'}, {3, '.'}}));
}

struct LabelCase {
  const char* what;
  const char* cells;  // "F" full bar, "_" empty, "-" other drawing, other characters a label cell
  std::int32_t available;
  std::uint64_t value;
  std::uint32_t flags;
  BasicType type;
  const char* expected;
};

TEST_F(ChartBarsTest, ValueLabelsFillTheBarLeftOfTheCell) {
  const LabelCase cases[] = {
      {"a label at the left end of its bar", "_FFFF", 5, 42, 0, BasicType::Int, "_42FF"},
      {"a label longer than its bar ends in '.'", "_FF", 3, 123456, 0, BasicType::Int, "_1."},
      {"a label that just fits", "FF", 2, 42, 0, BasicType::Int, "42"},
      {"a bar of one cell is too short", "_F", 2, 4, 0, BasicType::Int, "_F"},
      {"only the cells available", "FFFF", 2, 42, 0, BasicType::Int, "FF42"},
      {"repeated with a blank cell between", "FFFFFFF", 7, 42, 1, BasicType::Int, "42 42 ."},
      {"a bar that already has its label", "-7FFF", 5, 8, 0, BasicType::Int, "-7FFF"},
      {"a character in a bar of one cell", "_F", 2, 'A', 2, BasicType::Character, "_A"},
      {"characters repeat without blanks", "FFF", 3, 'A', 2, BasicType::Character, "AAA"},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t n = std::strlen(c.cells);
    std::vector<std::uint8_t> cells((n + 1) * kChartCellBytes, 0);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* cell = &cells[i * kChartCellBytes];
      if (c.cells[i] == 'F') cell[0] = cell[1] = cell[2] = 0xFF;
      else if (c.cells[i] == '-') cell[0] = 0x80;
      else if (c.cells[i] != '_') cell[kChartLayerCharacter] = static_cast<std::uint8_t>(c.cells[i]);
    }
    TraceVarItem item;
    item.width = 4;
    item.flags = c.flags;
    item.previous = c.value;
    item.type = HLL_BasicType(static_cast<int>(c.type));
    CHART_WriteValueText(&cells[n * kChartCellBytes], c.available, kChartCellBytes, 0xFF, item);
    std::string shown;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* cell = &cells[i * kChartCellBytes];
      if (CHART_IsFullBar(cell, 0xFF)) shown += 'F';
      else if (cell[0] || cell[1] || cell[2] || cell[3]) shown += '-';
      else if (cell[kChartLayerCharacter]) shown += static_cast<char>(cell[kChartLayerCharacter]);
      else shown += '_';
    }
    EXPECT_EQ(shown, c.expected);
    EXPECT_EQ(cells[n * kChartCellBytes + kChartLayerCharacter], 0) << "the cell itself stays as it is";
  }
}

}  // namespace
