// The channel chart: bit channels and bus words of a trace written by the
// test, drawn by runs of cell columns into a window of 12-byte row-chart
// cells, read back as the layers of every pixel and the characters of the
// cells; the bus value texts and their placement in bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/trace_display/chart_window.h"
#include "tests/window/draw_fixture.h"
#include "emu/emucore.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/items/channels.h"
#include "trace/items/itemops.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// One record of the channel trace: its time, the channel bits 0 to 31 (the
// first word of the channel area) and the first control byte.
struct ChannelRecord {
  std::int64_t time;
  std::uint32_t channels;
  std::uint8_t control = 0;
};

// A trace of the direct channel format (each channel a bit of the channel
// area), with a read error or a clock step at one record when asked.
struct ChannelTrace : charttest::ReadFaults {
  TraceObject object;
  TraceObject* slot = &object;
  std::vector<ChannelRecord> records;
  // Records of another channel layout: channel 0 of the list also sets the
  // mask in this byte, and the records carry this format.
  int levelByte = -1;
  std::uint8_t levelMask = 0;
  std::uint8_t format = 10;

  explicit ChannelTrace(std::vector<ChannelRecord> list) : records(std::move(list)) {
    charttest::InitRecordObject(object, this, static_cast<std::int32_t>(records.size()), &Read);
  }
  ChannelTrace(const ChannelTrace&) = delete;
  ChannelTrace& operator=(const ChannelTrace&) = delete;

  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto& self = *static_cast<ChannelTrace*>(o->backEndPointers[0]);
    if (const int e = self.Meet(n, static_cast<std::int32_t>(self.records.size())); e != 0) return e;
    TRACE_ClearRecord(*out);
    const ChannelRecord& r = self.records[static_cast<std::size_t>(n)];
    out->timestamp = r.time;
    out->control[0] = r.control;
    out->formatWord64 = r.channels;
    out->objectFlags = self.format;  // 10: channels straight from the channel area
    if (self.levelByte >= 0 && (r.channels & 1))
      reinterpret_cast<std::uint8_t*>(out)[self.levelByte] |= self.levelMask;
    return 0;
  }
};

std::int64_t BitValue(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  return NAME_GetChannelBit(record, item, object);
}

ListItem BitItem(int channel) {
  ListItem item;
  item.byteCount = 0;
  item.byteIndex = kItemByChannel;
  item.channel = channel;
  item.value = &BitValue;
  return item;
}

// A bus word of channels (entry i gives bit i), hexadecimal unless a format is given.
ListItem BusItem(const std::vector<std::int32_t>& channels, int bytes, std::uint8_t format = 0) {
  ListItem item;
  item.byteCount = bytes;
  item.mask = format;
  item.channel = reinterpret_cast<std::intptr_t>(channels.data());
  item.value = &NAME_GetChannelValue;
  return item;
}

// A value that is no bit field of the record: the second byte of the
// channel area while channel 16 is set, else none (-1), as a data value
// exists only for the lanes that a record enables.
std::int64_t GatedByte(const TraceRecord& record, const ListItem&, TraceObject*) {
  return (record.formatWord64 & 0x10000) ? (record.formatWord64 >> 8) & 0xFF : -1;
}

// Channels 8 to 15: the second byte of the channel area.
const std::vector<std::int32_t> kBusByte = {8, 9, 10, 11, 12, 13, 14, 15, -1};

class ChannelChartTest : public DrawTest {
 protected:
  static constexpr int kColumns = 40;

  // A chart window of kColumns x rows cells of 8 pixels, one time unit per
  // pixel (scale code 0) unless the code is given.
  ChartWindowState& Open(ChannelTrace& trace, std::vector<ListItem> items, std::int32_t scaleCode = 0) {
    Close();
    WIN_SetDefiningCommand("TIMING", "");
    window_ = WIN_Define(kDefGraphic12, 4, 2, 4, 1, 0);
    EXPECT_NE(window_, nullptr);
    WIN_PendingDefinition().width = kColumns + 4;
    WIN_PendingDefinition().height = static_cast<int>(items.size()) + 1;
    WIN_Open();
    window_->stepX = 8;
    window_->stepY = 16;
    EXPECT_EQ(window_->bytesPerCell, 12);
    ChartWindowState& state = CHART_CreateState(*window_);
    state.traceSlot = &trace.slot;
    state.items = std::move(items);
    state.itemCount = static_cast<std::int32_t>(state.items.size());
    state.timestampMode = 1;
    state.view.scaleCode = scaleCode;
    state.view.perPixel16 = CHART_ZoomFactor(scaleCode);
    state.view.left = 0;
    CHART_ClearBitmap(*window_);
    return state;
  }
  void Close() { charttest::CloseChartWindow(window_); }
  void TearDown() override {
    Close();
    DrawTest::TearDown();
  }
  int Run(std::int32_t firstColumn, std::int32_t endColumn, std::int32_t* completed) {
    const int rows = static_cast<int>(CHART_State(*window_)->items.size());
    return CHART_DrawChannelRun(*window_, endColumn, rows - 1, firstColumn, 0, completed);
  }
  void RunAll() {
    std::int32_t completed = -1;
    ASSERT_EQ(Run(0, kColumns, &completed), 0);
    EXPECT_EQ(completed, kColumns);
  }

  // The pixels of a row as symbols of their layers: '_' low, '~' high, '|'
  // an edge, '\' a falling edge, 'x' toggling, '#' a bar, 'm' a marked
  // record, ' ' nothing, '?' anything else; cells holding a character show it
  // in each of their pixels.
  std::string Pixels(int row, int count) {
    std::string s;
    for (int x = 0; x < count; ++x) {
      const std::uint8_t* cell = CHART_AreaCell(*window_, x / 8, row);
      const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
      if (!cell[0] && !cell[1] && !cell[2] && !cell[3] && cell[7] >= 0x20) {
        s += static_cast<char>(cell[7]);
        continue;
      }
      int layers = 0;
      for (int k = 0; k < 5; ++k)
        if (cell[k] & bit) layers |= 1 << k;
      switch (layers) {
        case 0: s += ' '; break;
        case 1: s += '_'; break;
        case 2: s += '~'; break;
        case 3: s += '|'; break;
        case 11: s += '\\'; break;
        case 4: s += 'x'; break;
        case 7: s += '#'; break;
        case 16: s += 'm'; break;
        default: s += '?'; break;
      }
    }
    return s;
  }
  // The characters of the cells of a row ('.' for cells without one).
  std::string Text(int row, int cells) {
    std::string s;
    for (int c = 0; c < cells; ++c) {
      const std::uint8_t* cell = CHART_AreaCell(*window_, c, row);
      const bool character = !cell[0] && !cell[1] && !cell[2] && !cell[3] && cell[7] != 0;
      s += character ? static_cast<char>(cell[7]) : '.';
    }
    return s;
  }
  std::vector<std::uint8_t> Bitmap() const { return window_->graphicCurrent; }

  WindowRecord* window_ = nullptr;
};

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

TEST_F(ChannelChartTest, BitChannelsShowLevelsEdgesAndTogglingInOnePixel) {
  // Four time units per pixel (scale code 32).  Channel 0: rising at pixel
  // 10, falling at 20, three changes inside pixel 30 (ending high).
  // Channel 3 falls at pixel 12 and rises at 25; channel 9 toggles twice
  // inside pixel 15 and ends where it was.  Channel 0 as a flag item marks
  // the columns with records in which it is set, and nothing between.
  ChannelTrace trace({{0, 0x008}, {40, 0x009}, {48, 0x001}, {60, 0x201}, {61, 0x001}, {80, 0x000},
                      {100, 0x008}, {120, 0x009}, {121, 0x008}, {123, 0x009}, {200, 0x009}});
  ListItem flag = BitItem(0);
  flag.byteCount = -1;
  Open(trace, {BitItem(0), BitItem(3), BitItem(9), flag}, 32);
  RunAll();
  EXPECT_EQ(Pixels(0, 56), Repeat('_', 10) + "|" + Repeat('~', 9) + "\\" + Repeat('_', 9) + "x" +
                               Repeat('~', 20) + Repeat(' ', 5));
  EXPECT_EQ(Pixels(1, 56), Repeat('~', 12) + "\\" + Repeat('_', 12) + "|" + Repeat('~', 25) + Repeat(' ', 5));
  EXPECT_EQ(Pixels(2, 56), Repeat('_', 15) + "x" + Repeat('_', 35) + Repeat(' ', 5));
  std::string marks = Repeat(' ', 56);
  for (int x : {10, 12, 15, 30, 50}) marks[static_cast<std::size_t>(x)] = '|';
  EXPECT_EQ(Pixels(3, 56), marks);
}

TEST_F(ChannelChartTest, EdgesAreSeenWhereverTheChannelLiesInTheRecord) {
  // The same level changes (high from 10 to 20) in the record bytes of
  // different channel layouts: the run compares the words each item reads.
  std::vector<std::int32_t> map(kChannelMapEntries, -1);
  map[3] = (9 << 8) | 0x04;  // channel 3: byte 9 of the channel area, bit 2
  struct Case {
    const char* what;
    ListItem item;
    int byte;
    std::uint8_t mask;
    std::uint8_t format;
    bool mapped;
  };
  ListItem recordBit = BitItem(0);
  recordBit.byteIndex = offsetof(TraceRecord, formatBytes) + 1;
  recordBit.mask = 0x10;
  const Case cases[] = {
      {"direct channel 40", BitItem(40), kChannelArea + 5, 0x01, 10, false},
      {"mapped channel 3", BitItem(3), kChannelArea + 9, 0x04, 15, true},
      {"level channel of a probe", BitItem(0x20005), 32, 0x20, 0, false},
      {"a bit of a record byte", recordBit, offsetof(TraceRecord, formatBytes) + 1, 0x10, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelTrace trace({{0, 0x0}, {10, 0x1}, {20, 0x0}, {30, 0x0}});
    trace.levelByte = c.byte;
    trace.levelMask = c.mask;
    trace.format = c.format;
    if (c.mapped) trace.object.channelMap = map.data();
    Open(trace, {c.item});
    RunAll();
    EXPECT_EQ(Pixels(0, 40), Repeat('_', 10) + "|" + Repeat('~', 9) + "\\" + Repeat('_', 10) + Repeat(' ', 9));
  }
}

TEST_F(ChannelChartTest, RunsFromAnyColumnDrawWhatOneRunDraws) {
  // Two records per pixel around the run boundaries, and a run starting
  // before the first record.
  std::vector<ChannelRecord> records;
  for (int k = 0; k < 300; ++k)
    records.push_back({20 + k, static_cast<std::uint32_t>(((k / 7) & 1) | (((k / 3) & 1) << 1) | ((k % 2) << 2))});
  ChannelTrace trace(records);
  ChartWindowState& state = Open(trace, {BitItem(0), BitItem(1), BitItem(2)}, 16);
  RunAll();
  const auto whole = Bitmap();
  for (std::int32_t split : {1, 2, 5, 13, 20, 39}) {
    SCOPED_TRACE(split);
    CHART_ClearBitmap(*window_);
    std::int32_t completed = -1;
    ASSERT_EQ(Run(0, split, &completed), 0);
    EXPECT_EQ(completed, split);
    ASSERT_EQ(Run(split, kColumns, &completed), 0);
    EXPECT_EQ(completed, kColumns - split);
    EXPECT_EQ(Bitmap(), whole);
  }
  // A view that starts after the last record draws nothing and is complete.
  state.view.left = 1000;
  CHART_ClearBitmap(*window_);
  std::int32_t completed = -1;
  ASSERT_EQ(Run(0, kColumns, &completed), 0);
  EXPECT_EQ(completed, kColumns);
  EXPECT_EQ(Pixels(0, 8 * kColumns), Repeat(' ', 8 * kColumns));
}

TEST_F(ChannelChartTest, BusValuesAreWrittenIntoBarsWideEnough) {
  // The bus byte (channels 8-15): 0x12 over five cells, 0x05 over two whole
  // cells after its edge (too few for two digits and a blank, enough for
  // one), 0x56 over exactly three, 0x07 until the trace ends, toggling to
  // 0x08 and back inside pixel 150.  Channel 0 rises at 20 inside the first
  // bar without splitting it.
  // The last row shows the same byte through a value callback that is no
  // bit field (channel 16 stays set).
  ChannelTrace trace({{0, 0x1200}, {20, 0x1201}, {40, 0x0501}, {64, 0x5601}, {96, 0x0701}, {150, 0x0801},
                      {150, 0x0701}, {200, 0x0701}});
  for (ChannelRecord& r : trace.records) r.channels |= 0x10000;
  ListItem gated = BusItem(kBusByte, 1);
  gated.value = &GatedByte;
  Open(trace, {BusItem(kBusByte, 1), BitItem(0), BusItem(kBusByte, 1, 1), gated});
  RunAll();
  // The toggling at 150 ends a stretch of 0x07: its text stands before
  // pixel 150 and again at the end of the trace.
  EXPECT_EQ(Text(0, 26), ".. 12.... 56... 07.... 07.");
  EXPECT_EQ(Text(2, 26), ".. 18. 5. 86.... 7..... 7.");
  auto cells = [](const char* text) {
    std::string s;
    for (const char* c = text; *c; ++c) s += Repeat(*c, 8);
    return s;
  };
  EXPECT_EQ(Pixels(0, 208), Repeat('#', 16) + cells(" 12") + "|" + Repeat('#', 23) + "|" + Repeat('#', 7) +
                                cells(" 56") + "|" + Repeat('#', 23) + cells(" 07") + Repeat('#', 6) + "x" +
                                Repeat('#', 25) + cells(" 07") + "#" + Repeat(' ', 7));
  EXPECT_EQ(Pixels(1, 208), Repeat('_', 20) + "|" + Repeat('~', 180) + Repeat(' ', 7));
  EXPECT_EQ(Text(1, 26), Repeat('.', 26));
  EXPECT_EQ(Pixels(3, 208), Pixels(0, 208));
}

TEST_F(ChannelChartTest, MarkedRecordsMarkEveryRowOfTheirInterval) {
  // Records 16 and 48 have bit 3 of their first control byte set; the bus
  // changes at 48 under the mark, channel 0 falls at 64 where the mark ends.
  ChannelTrace trace({{0, 0x0101}, {16, 0x0101, 0x08}, {48, 0x0201, 0x08}, {64, 0x0200}, {100, 0x0200}});
  Open(trace, {BitItem(0), BusItem(kBusByte, 1)});
  RunAll();
  EXPECT_EQ(Pixels(0, 104), Repeat('~', 17) + Repeat('m', 47) + "\\" + Repeat('_', 36) + Repeat(' ', 3));
  // Where the mark ends the bus has not changed against the marked state:
  // a plain bar that gets its text at the end of the trace.
  EXPECT_EQ(Pixels(1, 104), Repeat('#', 17) + Repeat('m', 47) + Repeat('#', 8) + Repeat(' ', 8) + Repeat('0', 8) +
                                Repeat('2', 8) + Repeat('#', 5) + Repeat(' ', 3));
}

TEST_F(ChannelChartTest, ReadErrorsAndTheTimeBudgetKeepTheCompletedColumns) {
  // Record mode, one record per pixel (scale code 128): channel 0 toggles
  // every third record.
  std::vector<ChannelRecord> records;
  for (int k = 0; k < 30; ++k) records.push_back({0, static_cast<std::uint32_t>((k / 3) & 1)});
  struct Case {
    const char* what;
    std::int32_t errorRecord;
    int errorCode;
    int errorsLeft;
    std::int32_t clockRecord;
    int result;
    std::int32_t completed;
  };
  const Case cases[] = {
      {"no access ends the run with its error", 20, 0x400, -1, -1, 0x400, 2},
      {"another error stops after whole columns", 20, 0x200, -1, -1, 0, 2},
      {"an error before any column is read again", 0, 0x200, 1, -1, 0, kColumns},
      {"an error that lasts beyond the budget is returned", 0, 0x200, -1, 0, 0x200, 0},
  };
  ChannelTrace reference(records);
  ChartWindowState& refState = Open(reference, {BitItem(0)}, 128);
  refState.timestampMode = 0;
  RunAll();
  const std::string whole = Pixels(0, 32);
  ASSERT_EQ(whole, "___|~~\\__|~~\\__|~~\\__|~~\\__|~~  ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelTrace trace(records);
    trace.errorRecord = c.errorRecord;
    trace.errorCode = c.errorCode;
    trace.errorsLeft = c.errorsLeft;
    trace.clockRecord = c.clockRecord;
    ChartWindowState& state = Open(trace, {BitItem(0)}, 128);
    state.timestampMode = 0;
    std::int32_t completed = -1;
    EXPECT_EQ(Run(0, kColumns, &completed), c.result);
    EXPECT_EQ(completed, c.completed);
    const std::size_t kept = static_cast<std::size_t>(std::min(c.completed, 4)) * 8;
    EXPECT_EQ(Pixels(0, 32).substr(0, kept), whole.substr(0, kept));
  }
}

TEST_F(ChannelChartTest, ARunOutOfTimeStopsAndTheNextRunGoesOn) {
  // Four records per pixel in record mode (scale code 160); the clock
  // passes the budget while record 500 is read; the run looks at the clock
  // again before its 1000th read (record 999, pixel 249, inside column 31),
  // stops without it and keeps the 31 columns before.
  std::vector<ChannelRecord> records;
  for (int k = 0; k < 1280; ++k)
    records.push_back({0, static_cast<std::uint32_t>(((k / 5) & 1) | (((k / 37) & 1) << 1))});
  ChannelTrace reference(records);
  ChartWindowState& refState = Open(reference, {BitItem(0), BitItem(1)}, 160);
  refState.timestampMode = 0;
  RunAll();
  const auto whole = Bitmap();
  ChannelTrace trace(records);
  trace.clockRecord = 500;
  ChartWindowState& state = Open(trace, {BitItem(0), BitItem(1)}, 160);
  state.timestampMode = 0;
  std::int32_t completed = -1;
  ASSERT_EQ(Run(0, kColumns, &completed), 0);
  EXPECT_EQ(completed, 31);
  EXPECT_EQ(trace.reads, 999);
  ASSERT_EQ(Run(completed, kColumns, &completed), 0);
  EXPECT_EQ(completed, kColumns - 31);
  EXPECT_EQ(Bitmap(), whole);
}

TEST_F(ChannelChartTest, AScrollByFewerCellsDrawsTheNewColumnsAsAFreshDrawingDoes) {
  // Two time units per pixel; three channels changing at different rates,
  // some several times inside one pixel.
  std::vector<ChannelRecord> records;
  for (int k = 0; k < 2000; ++k)
    records.push_back({k / 2 * 3, static_cast<std::uint32_t>(((k / 11) & 1) | (((k / 4) & 1) << 1) | ((k % 3 == 0) << 2))});
  ChannelTrace trace(records);
  ChartWindowState& state = Open(trace, {BitItem(0), BitItem(1), BitItem(2)}, 16);
  window_->draw = &CHART_DrawWindow;
  state.wantedScale = 1;
  state.analysisState = 0;
  state.traceGeneration = trace.object.generation;
  state.view.left = 1000;
  auto drawAll = [&] {
    int result = 0;
    for (int pass = 0; pass < 40; ++pass)
      if (result = CHART_DrawWindow(*window_); result != 1 && result != 3) break;
    return result;
  };
  auto picture = [&] {
    std::string rows;
    for (int row = 0; row < 3; ++row) rows += Pixels(row, 8 * kColumns) + "\n";
    return rows;
  };
  ASSERT_EQ(drawAll(), 2);
  for (int cells : {10, -4, 39, -39, 1}) {
    SCOPED_TRACE(cells);
    CHART_DrawnColumnCount() = 0;
    CHART_ScrollPixels(*window_, cells * 8);
    ASSERT_EQ(drawAll(), 2);
    EXPECT_EQ(CHART_DrawnColumnCount(), std::abs(cells));
    const std::string scrolled = picture();
    CHART_InvalidateColumns(*window_);
    ASSERT_EQ(drawAll(), 2);
    EXPECT_EQ(scrolled, picture());
    EXPECT_NE(scrolled.find('x'), std::string::npos);
  }
}

// Cells of a row as letters: 'B' a plain bar, 'L' a bar with pixels in
// layer 7, 'E' an edge (layers 0 and 1), '.' empty, else the character.
std::vector<std::uint8_t> MakeCells(const std::string& pattern) {
  std::vector<std::uint8_t> cells(pattern.size() * kChartCellBytes);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::uint8_t* cell = cells.data() + i * kChartCellBytes;
    switch (pattern[i]) {
      case 'B': cell[0] = cell[1] = cell[2] = 0xFF; break;
      case 'L': cell[0] = cell[1] = cell[2] = 0xFF; cell[7] = 0x0F; break;
      case 'E': cell[0] = cell[1] = 0xFF; break;
      case '.': break;
      default: cell[7] = static_cast<std::uint8_t>(pattern[i]); break;
    }
  }
  return cells;
}

std::string ReadCells(const std::vector<std::uint8_t>& cells) {
  std::string s;
  for (std::size_t i = 0; i < cells.size() / kChartCellBytes; ++i) {
    const std::uint8_t* cell = cells.data() + i * kChartCellBytes;
    if (!cell[0] && !cell[1] && !cell[2] && !cell[3])
      s += cell[7] ? static_cast<char>(cell[7]) : '.';
    else if (cell[0] == 0xFF && cell[1] == 0xFF && cell[2] == 0xFF && !cell[3])
      s += cell[7] ? 'L' : 'B';
    else if (cell[0] == 0xFF && cell[1] == 0xFF && !cell[2] && !cell[3])
      s += 'E';
    else
      s += '?';
  }
  return s;
}

TEST(ChannelBusText, TextGoesBeforeTheCellOrAfterItWhenThereIsRoom) {
  struct Case {
    const char* what;
    const char* cells;
    int at;  // the given cell
    std::uint64_t value;
    int bytes;
    bool endFlag;
    const char* expected;
  };
  const std::uint64_t ones = ~std::uint64_t{0};
  const Case cases[] = {
      {"ends before the cell", "BBBB..", 4, 0x12, 1, true, "B 12.."},
      {"exactly text and blank", "BBB...", 3, 0x12, 1, true, " 12..."},
      {"two cells are too few", ".BB...", 3, 0x12, 1, true, ".BB..."},
      {"characters of layer 7 do not count on the left", "LLLL..", 4, 0x12, 1, true, "L 12.."},
      {"all ones of a byte item at the end: nothing", "BBBB..", 4, ones, 1, true, "BBBB.."},
      {"all ones of a byte item from the start", "EBBBB.", 0, ones, 1, false, "EFF B."},
      {"all ones of an eight-byte item at the end", "BBBBBBBBBBBBBBBBB.", 17, ones, 8, true,
       " FFFFFFFFFFFFFFFF."},
      {"too few on the left, room on the right", ".BBEBBB", 3, 0x34, 1, true, ".BBE34 "},
      {"no end flag: the right side only", "BBBEBBB", 3, 0x34, 1, false, "BBBE34 "},
      {"the right side needs bars without characters", "...EBLB", 3, 0x34, 1, false, "...EBLB"},
      {"the right side needs text and blank", "...EBB.", 3, 0x34, 1, false, "...EBB."},
      {"four hex digits of a word", "BBBBBE", 5, 0xBEEF, 2, true, " BEEFE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cells = MakeCells(c.cells);
    ListItem item;
    item.byteCount = c.bytes;
    CHART_WriteBusText(cells.data() + static_cast<std::size_t>(c.at) * kChartCellBytes, kChartCellBytes, 0xFF,
                       c.value, c.endFlag, item);
    EXPECT_EQ(ReadCells(cells), c.expected);
  }
}

TEST(ChannelBusText, ValuesAreFormattedByWidthAndFormat) {
  struct Case {
    std::uint64_t value;
    int bytes;
    std::uint32_t format;
    bool littleEndian;
    const char* expected;
  };
  const std::uint64_t ones = ~std::uint64_t{0};
  const Case cases[] = {
      {0x12, 1, 0, true, "12"},
      {0xBEEF, 2, 0, true, "BEEF"},
      {0x12345678, 4, 0, true, "12345678"},
      {0x0123456789ABCDEFull, 8, 0, true, "0123456789ABCDEF"},
      {0xABC, 3, 0, true, "BC"},
      {0x5, 2, 2, true, "0005"},  // binary shows as hexadecimal
      {1234, 2, 1, true, "1234"},
      {ones, 8, 1, true, "18446744073709551615"},
      {0xFFFF, 2, 0x11, true, "-1"},
      {0x7F, 1, 0x11, true, "127"},
      {0x80, 1, 0x11, true, "-128"},
      {0x80000000, 4, 0x11, true, "-2147483648"},
      {ones, 8, 0x11, true, "-1"},
      {0x4142, 2, 3, true, "'BA'"},
      {0x4142, 2, 3, false, "'AB'"},
      {0x207E417F, 4, 3, true, "'.A~.'"},
      {0x207E417F, 4, 3, false, "'.~A.'"},
      {0x414243, 3, 3, true, "'C'"},
      {0x21, 1, 3, true, "'!'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EMU_CoreState().targetLittleEndian = c.littleEndian ? 1 : 0;
    char buffer[32];
    const int n = CHART_FormatBusValue(buffer, c.value, c.bytes, c.format);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), c.expected);
  }
  EMU_CoreState().targetLittleEndian = 1;
}

}  // namespace
