// The VarState chart over real recordings of the built-in simulator: the
// analyzer keeps the first bus cycles of the round-robin kernel of the task
// tests (tests/rtos/programs/rr.elf) and of fixtures/varstate/varstate.elf,
// whose loop writes a char, a short and a 32-bit variable on every round.
// "Trace.Chart.VarState VARIABLE" draws one change per value the trace
// writes: the changes that the chart's change search finds, with the values
// of the chart there, are the writes of the recorded data records, and
// their values are the ones nios2-elf-gdb's "watch" reported on
// qemu-system-nios2 (fixtures/varstate/make_varstate.sh).  A variable that
// is never written has no known value and no change; /DECODE draws the
// decoded values in their patterns and leaves them without a label.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "simul/simrec.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/load_fixture.h"
#include "trace/core/analyzer.h"
#include "trace/display/chartwin.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "trace/nesting.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace_display/fixtures/varstate/";
const std::string kRr = std::string(KVN_SOURCE_DIR) + "/tests/rtos/programs/rr.elf";
constexpr std::int32_t kRecords = 4096;

// The values that gdb's watch reported, by variable, in their order.
std::map<std::string, std::vector<std::uint64_t>> GdbValues(const std::string& file) {
  std::map<std::string, std::vector<std::uint64_t>> out;
  std::ifstream in(kFixtures + file);
  std::string name, hex;
  while (in >> name >> hex) out[name].push_back(std::stoull(hex, nullptr, 16));
  return out;
}

struct Change {
  std::int32_t record;
  std::uint64_t value;
  bool operator==(const Change&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Change& c) {
  return os << "(" << c.record << ", 0x" << std::hex << c.value << std::dec << ")";
}

class ChartVarStateRecordingTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_SetDisplayMaximum(300, 60, 8, 16);
    WIN_SetScreenSize(300, 60);
    ANA_RegisterSimulatorLayers();
    Up();
    CHART_RegisterCommands();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    ANA_RegisterSimulatorLayers();
    LoadTest::TearDown();
  }

  // Records the program's first bus cycles with the analyzer.
  void Record(const std::string& elf) {
    for (const std::string& line :
         {"Data.LOAD.Elf " + elf, std::string("Register.Set PC _start"), std::string("Trace.METHOD Analyzer"),
          "Analyzer.SIZE " + std::to_string(kRecords) + ".", std::string("Analyzer.Mode Stack"),
          std::string("Analyzer.Init"), std::string("Analyzer.Arm"), std::string("Go")})
      ASSERT_EQ(Run(line), "") << line << ": " << Message();
    auto recorded = [] {
      std::int32_t count = 0;
      SIMUL_BusTraceState(&count, nullptr);
      return count;
    };
    for (int i = 0; i < 400 && recorded() < kRecords; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(recorded(), kRecords);
    ASSERT_EQ(Run("Break"), "");
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
  }

  // The changes of the variable's value that the recorded data writes give
  // (each value of its width taken from the data bus at its byte lanes).
  static std::vector<Change> Writes(std::uint32_t address, int width) {
    TraceSource& o = ANA_Source();
    EXPECT_NE(o.stateFn(&o, nullptr), -1);
    std::vector<Change> list;
    for (std::int32_t n = *o.firstCell; n <= *o.lastCell; ++n) {
      TraceRecord r;
      EXPECT_EQ(o.readFn(&o, n, &r, kTraceReadAll), 0);
      if (!(r.flags & 0x1) || !(r.flags & 0x40) || r.logicalAddress.offset != address) continue;
      const std::uint32_t lane = address & 3u;
      const std::uint64_t mask = width == 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
      const std::uint64_t value = (r.dataCopy[0] >> (8 * lane)) & mask;
      if (list.empty() || list.back().value != value) list.push_back({n, value});
    }
    return list;
  }

  static std::uint32_t Address(const std::string& symbol) {
    const SymbolRecord* s = SYM_ResolveSymbolPath(symbol.c_str());
    EXPECT_NE(s, nullptr) << symbol;
    return s ? s->start : 0;
  }

  // Opens the chart and runs the window system's passes until it is drawn.
  static WindowRecord* Open(const std::string& line) {
    EXPECT_EQ(Run("WinPOS 0. 0. 120. 8."), "");
    const int before = WIN_Count();
    EXPECT_EQ(Run(line), "") << line << ": " << Message();
    if (WIN_Count() != before + 1) return nullptr;
    WindowRecord* w = WIN_At(0);
    for (int k = 0; k < 200; ++k) {
      WIN_SetDrawIncomplete(false);
      WIN_DrawPass();
      if (!WIN_DrawIncomplete() && CHART_State(*w)->analysisState == 0) break;
    }
    EXPECT_EQ(CHART_State(*w)->analysisState, 0);
    return w;
  }

  // The changes of a row as the chart's change search finds them, from the
  // first record on, with the chart's value there.
  static std::vector<Change> ChartChanges(WindowRecord& w, std::int32_t row) {
    ChartWindowState& s = *CHART_State(w);
    TraceObject* o = s.Object();
    std::vector<Change> list;
    s.markRecord = o->First();
    s.markX = -1;
    for (int k = 0; k < kRecords; ++k) {
      const std::int32_t at = CHART_FindChange(w, row, 0);
      if (at == TRACE_UNSET) break;
      const TraceAnalysisBlock* b = TRACE_FindAnalysisBlock(s.analysis, static_cast<TracePosition>(at) << 16);
      const std::int32_t object = s.analysis.rowToObject[static_cast<std::size_t>(row)];
      list.push_back({at, b && object < b->ValueCount() ? b->Values()[object] : kAnalysisNoValue});
      s.markRecord = at;
      s.markX = CHART_TimeToPixel(w, CHART_RecordTime(w, at));
    }
    return list;
  }
};

TEST_F(ChartVarStateRecordingTest, TheChangesOfEachVariableAreTheWritesGdbWatched) {
  struct Case {
    const char* name;
    std::string elf;
    const char* gdbFile;
    const char* variable;
    int width;
  };
  const Case cases[] = {
      {"the current task of the kernel (32 bits)", kRr, "rr.gdb.txt", "current_task", 4},
      {"a char", kFixtures + "varstate.elf", "varstate.gdb.txt", "c8", 1},
      {"a short", kFixtures + "varstate.elf", "varstate.gdb.txt", "s16", 2},
      {"a 32-bit variable", kFixtures + "varstate.elf", "varstate.gdb.txt", "i32", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record(c.elf);
    const std::vector<Change> writes = Writes(Address(c.variable), c.width);
    const std::vector<std::uint64_t> gdb = GdbValues(c.gdbFile)[c.variable];
    ASSERT_FALSE(gdb.empty());
    ASSERT_GE(writes.size(), gdb.size());
    WindowRecord* w = Open(std::string("Trace.Chart.VarState ") + c.variable);
    ASSERT_NE(w, nullptr);
    const std::vector<Change> drawn = ChartChanges(*w, 0);
    EXPECT_EQ(drawn, writes);
    for (std::size_t i = 0; i < gdb.size() && i < drawn.size(); ++i) EXPECT_EQ(drawn[i].value, gdb[i]) << i;
    WIN_Close(*w);
  }
}

// The cells of a row over the middle of the bar between two pixel columns:
// the layers set in the middle cell and the text the row's cells there
// hold.
struct Bar {
  std::uint8_t layers = 0;  // bit k: layer k of the middle cell (0-3)
  std::string text;
};

Bar BarBetween(WindowRecord& w, int row, std::int32_t x0, std::int32_t x1) {
  Bar bar;
  const int W = CHART_CellWidth(w);
  const int first = x0 / W + 1, last = x1 / W - 1;
  const std::uint8_t* middle = CHART_AreaCell(w, (first + last) / 2, row);
  if (middle)
    for (int layer = 0; layer < 4; ++layer)
      if (middle[layer]) bar.layers |= static_cast<std::uint8_t>(1u << layer);
  for (int c = first; c <= last; ++c) {
    const std::uint8_t* cell = CHART_AreaCell(w, c, row);
    if (cell && !cell[0] && !cell[1] && !cell[2] && !cell[3] && cell[kChartLayerCharacter])
      bar.text.push_back(static_cast<char>(cell[kChartLayerCharacter]));
  }
  return bar;
}

TEST_F(ChartVarStateRecordingTest, ANeverWrittenVariableHasNoValueAndDecodedValuesDrawTheirPatterns) {
  Record(kFixtures + "varstate.elf");
  // Decode value 0 (1000) draws nothing, decode value 1 (2000) the thin bar;
  // other values the full bar with their label.
  WindowRecord* w = Open("Trace.Chart.VarState s16 never_written i32 /DECODE 1000. 2000.");
  ASSERT_NE(w, nullptr);
  ChartWindowState& s = *CHART_State(*w);
  ASSERT_EQ(s.analysis.objects.size(), 3u);
  EXPECT_EQ(s.analysis.objects[0].name, "s16");
  EXPECT_EQ(s.analysis.objects[1].name, "never_written");
  EXPECT_TRUE(ChartChanges(*w, 1).empty());
  const std::vector<Change> s16 = ChartChanges(*w, 0);
  const std::vector<Change> i32 = ChartChanges(*w, 2);
  ASSERT_GE(s16.size(), 4u);
  ASSERT_EQ(s16[0].value, 1000u);
  ASSERT_EQ(s16[1].value, 2000u);
  // The first rounds over the whole chart, about ten pixels a record.
  TraceObject* o = s.Object();
  CHART_ZoomToRange(*w, CHART_RecordTime(*w, o->First()), CHART_RecordTime(*w, s16[3].record + 2),
                    CHART_AreaColumns(*w));
  // The change searches left the view at their last change: no more goto.
  s.gotoRequest = kChartGotoNone;
  s.trackMode = 0;
  w->redraw |= kChartFullRedraw;
  for (int k = 0; k < 50; ++k) {
    WIN_SetDrawIncomplete(false);
    WIN_DrawPass();
    if (!WIN_DrawIncomplete() && s.doneSummary == 1) break;
  }
  auto pixel = [&](std::int32_t record) { return CHART_TimeToPixel(*w, CHART_RecordTime(*w, record)); };
  struct Expect {
    const char* name;
    int row;
    std::int32_t from, to;
    std::uint8_t layers;
    std::string text;
  };
  const Expect cases[] = {
      {"s16 before its first write", 0, pixel(o->First()), pixel(s16[0].record), 0, ""},
      {"s16 at decode value 0", 0, pixel(s16[0].record), pixel(s16[1].record), 0, ""},
      {"s16 at decode value 1", 0, pixel(s16[1].record), pixel(s16[2].record), 0x1, ""},
      {"s16 at 3000", 0, pixel(s16[2].record), pixel(s16[3].record), 0x7, "3000"},
      {"never_written", 1, pixel(o->First()), pixel(s16[3].record), 0, ""},
      {"i32 at 200000", 2, pixel(i32[1].record), pixel(i32[2].record), 0x7, "200000"},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.to - c.from, 3 * CHART_CellWidth(*w));
    const Bar bar = BarBetween(*w, c.row, c.from, c.to);
    EXPECT_EQ(bar.layers, c.layers);
    EXPECT_EQ(bar.text, c.text);
  }
}

}  // namespace

namespace {

// The marker bits of kind 5 in the chart cells of a pixel column, over
// the drawn rows.
bool MarkedAt(WindowRecord& w, std::int32_t x, int rows) {
  const int W = CHART_CellWidth(w);
  for (int r = 0; r < rows; ++r) {
    const std::uint8_t* cell = CHART_AreaCell(w, x / W, r);
    if (!cell || !(cell[kChartMarkRef] & (1u << (W - 1 - x % W)))) return false;
  }
  return true;
}

// The cell of the name column in front of the arrow fields of a row: the
// group colour cell.
std::uint32_t ColourCell(WindowRecord& w, int row) {
  const std::size_t at = static_cast<std::size_t>(w.bufferTop + row) * static_cast<std::size_t>(w.bufferWidth) +
                         static_cast<std::size_t>(w.headerColumns - 3);
  return at < w.cells.size() ? w.cells[at] : 0;
}

TEST_F(ChartVarStateRecordingTest, TheMarkedRecordsAndTheGroupColoursAreDrawn) {
  Record(kFixtures + "varstate.elf");
  ASSERT_EQ(Run("GROUP.Create \"counters\" s16 /RED"), "") << Message();
  ASSERT_EQ(Run("GROUP.COLOR \"other\" BLUE"), "") << Message();
  WindowRecord* w = Open("Trace.Chart.VarState s16 i32");
  ASSERT_NE(w, nullptr);
  for (const char* line : {"Analyzer.REF 1000.", "Analyzer.STATistic.FIRST 400.", "Analyzer.STATistic.LAST 3000."})
    ASSERT_EQ(Run(line), "") << line << ": " << Message();
  for (int k = 0; k < 20; ++k) {
    WIN_SetDrawIncomplete(false);
    WIN_DrawPass();
  }
  ChartWindowState& s = *CHART_State(*w);
  struct Mark {
    const char* name;
    const ChartWindowState::Marker& marker;
    std::int32_t record;
  };
  const Mark marks[] = {{"REF", s.refMarker, 1000}, {"FIRST", s.boundMarkers[0], 400}, {"LAST", s.boundMarkers[1], 3000}};
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.name);
    const std::int32_t x = CHART_TimeToPixel(*w, CHART_RecordTime(*w, m.record));
    EXPECT_EQ(m.marker.x, x);
    EXPECT_TRUE(MarkedAt(*w, x, 2));
    EXPECT_FALSE(MarkedAt(*w, x + 2, 2));
  }
  // s16 lies in the red group; i32 in none: the blue of the other addresses.
  const std::uint32_t red = ColourCell(*w, 0), other = ColourCell(*w, 1);
  EXPECT_EQ(red & 0xFF, 16u);
  EXPECT_EQ(other & 0xFF, 16u);
  EXPECT_NE(red, other);
}

}  // namespace
