// The screen protocol encoder through the host driver: row streams, request
// splitting, list continuation, the window creation record and graphic rows.
// Requests travel the real path (host driver in slot 0, recording screen
// driver in slot 4) and are read back by the decoder.
#include <random>
#include <vector>

#include "core/host/bytes.h"
#include "tests/support/screen_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t MakeCell(int character, std::uint32_t attribute) {
  return static_cast<std::uint32_t>(character & 0xFF) | (attribute << 8);
}

void SendRow(int window, int line, const std::vector<std::uint32_t>& cells, std::vector<std::uint32_t>& shown,
             const ScrRowOptions& options = {}) {
  SCR_BeginRequest();
  SCR_BeginWindowRows(window);
  SCR_EncodeRow(line, cells.data(), shown.data(), static_cast<int>(cells.size()), options);
  SCR_EndRows();
  SCR_FinishRequest(1);
}

bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class RowStreamTest : public ScreenTest {};

TEST_F(RowStreamTest, TwoHundredFiftyFiveEqualCharactersAreOneRepeatItem) {
  std::vector<std::uint32_t> cells(255, MakeCell('A', 0xC4));
  std::vector<std::uint32_t> shown(255, kScrUnknownCell);
  SendRow(5, 2, cells, shown);
  EXPECT_EQ(LastStream(), (Bytes{31, 5, 2, 0, 2, 1, 0xC4, 3, 0xFF, 'A', 4, 13}));
}

TEST_F(RowStreamTest, RepeatCountsNeverWrapTheirByte) {
  std::vector<std::uint32_t> cells(256, MakeCell('A', 0xC4));
  std::vector<std::uint32_t> shown(256, kScrUnknownCell);
  SendRow(5, 0, cells, shown);
  EXPECT_EQ(LastStream(), (Bytes{31, 5, 2, 0, 0, 1, 0xC4, 3, 0xFF, 'A', 'A', 4, 13}));
  EXPECT_EQ(Decode().RowText(5, 0), std::string(256, 'A'));
}

TEST_F(RowStreamTest, LowCharactersAreEscaped) {
  struct Case {
    std::vector<int> characters;
    Bytes body;  // between the attribute item and the row end
  };
  const Case cases[] = {
      {{3}, {0, 3}},
      {{0, 4}, {0, 0, 0, 4}},
      {{1, 1, 1}, {3, 3, 1}},            // a repeat takes its character literally
      {{'x', 'x'}, {'x', 'x'}},          // a repeat of one is the character again
      {{2, 2}, {0, 2, 0, 2}},
      {{5, 'x', 'x', 'x', 'x'}, {5, 3, 4, 'x'}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> cells;
    for (int ch : c.characters) cells.push_back(MakeCell(ch, 0xC4));
    std::vector<std::uint32_t> shown(cells.size(), kScrUnknownCell);
    SendRow(1, 0, cells, shown);
    Bytes expected{31, 1, 2, 0, 0, 1, 0xC4};
    expected.insert(expected.end(), c.body.begin(), c.body.end());
    expected.push_back(4);
    expected.push_back(13);
    EXPECT_EQ(LastStream(), expected);
  }
}

TEST_F(RowStreamTest, SmallGapsOfTheSameAttributeAreFilledLargerOnesPositioned) {
  std::vector<std::uint32_t> cells;
  for (char ch : std::string("abcdefghij")) cells.push_back(MakeCell(ch, 0xC4));
  std::vector<std::uint32_t> shown = cells;
  shown[0] = shown[4] = shown[9] = kScrUnknownCell;  // gap of 3, then gap of 4
  SendRow(2, 7, cells, shown);
  EXPECT_EQ(LastStream(), (Bytes{31, 2, 2, 0, 7, 1, 0xC4, 'a', 'b', 'c', 'd', 'e', 2, 9, 7, 'j', 4, 13}));
  EXPECT_EQ(shown, cells);
}

TEST_F(RowStreamTest, GapsInAnotherAttributeArePositioned) {
  std::vector<std::uint32_t> cells{MakeCell('a', 0xC4), MakeCell('b', 0xC8), MakeCell('c', 0xC4)};
  std::vector<std::uint32_t> shown = cells;
  shown[0] = shown[2] = kScrUnknownCell;
  SendRow(2, 0, cells, shown);
  EXPECT_EQ(LastStream(), (Bytes{31, 2, 2, 0, 0, 1, 0xC4, 'a', 2, 2, 0, 'c', 4, 13}));
}

TEST_F(RowStreamTest, WideAttributesUseTheLongFormOnlyWhenTheHighByteChanges) {
  SCR_SetWideAttributes(true);
  std::vector<std::uint32_t> cells{MakeCell('a', 0x1C4), MakeCell('b', 0x1C8), MakeCell('c', 0x2C8),
                                   MakeCell('d', 0x0C8)};
  std::vector<std::uint32_t> shown(cells.size(), kScrUnknownCell);
  SendRow(3, 0, cells, shown);
  EXPECT_EQ(LastStream(), (Bytes{31, 3, 2, 0, 0, 1, 0xF7, 0xC4, 1, 'a', 1, 0xC8, 'b', 1, 0xF7, 0xC8, 2, 'c', 1,
                                 0xF7, 0xC8, 0, 'd', 4, 13}));
  EXPECT_EQ(Decode().Cell(3, 2, 0), MakeCell('c', 0x2C8));
}

TEST_F(RowStreamTest, AnUnchangedLineRemovesItsOperation) {
  std::vector<std::uint32_t> cells(10, MakeCell('a', 0xC4));
  std::vector<std::uint32_t> shown = cells;
  SCR_BeginRequest();
  SCR_BeginWindowRows(4);
  EXPECT_EQ(SCR_EncodeRow(0, cells.data(), shown.data(), 10), 0);
  EXPECT_FALSE(SCR_EndRows());
  SCR_FinishRequest(1);
  EXPECT_TRUE(LastStream().empty());  // nothing gained: the display only flushes
}

TEST_F(RowStreamTest, WholeLinesGoCellAfterCell) {
  std::vector<std::uint32_t> cells{MakeCell('a', 0xC4), MakeCell('b', 0xC4), MakeCell('c', 0xC4)};
  std::vector<std::uint32_t> shown = cells;
  shown[2] = kScrUnknownCell;
  ScrRowOptions options;
  options.whole = true;
  SendRow(4, 1, cells, shown, options);
  EXPECT_EQ(LastStream(), (Bytes{31, 4, 2, 0, 1, 1, 0xC4, 'a', 'b', 'c', 4, 13}));
}

// Random rows through the encoder and the decoder come back identical, line
// after line, with changes on top of what was sent before.
TEST_F(RowStreamTest, RandomRowsRoundTripThroughTheDecoder) {
  std::mt19937 rng(20240521);
  const std::uint32_t kNarrow[] = {0xC4, 0xC8, 0xCC, 0x78, 0x7E, 0x88, 0x00, 0xF7};
  const std::uint32_t kWide[] = {0xC4, 0x1C4, 0x2C4, 0xC8, 0x5600, 0x56, 0x1F7, 0xEF88};
  for (int wide = 0; wide < 2; ++wide) {
    const int window = 10 + wide;
    SCR_SetWideAttributes(wide != 0);
    const std::uint32_t* attrs = wide ? kWide : kNarrow;
    std::vector<std::vector<std::uint32_t>> content(16), shown(16);
    for (int line = 0; line < 16; ++line) {
      int width = 1 + static_cast<int>(rng() % 256);
      content[line].assign(static_cast<std::size_t>(width), 0);
      shown[line].assign(static_cast<std::size_t>(width), kScrUnknownCell);
    }
    for (int round = 0; round < 150; ++round) {
      int line = static_cast<int>(rng() % 16);
      auto& cells = content[static_cast<std::size_t>(line)];
      int changes = 1 + static_cast<int>(rng() % 40);
      for (int k = 0; k < changes; ++k) {
        std::size_t at = rng() % cells.size();
        std::size_t run = 1 + rng() % (rng() % 4 == 0 ? 300 : 4);  // long runs of equal cells now and then
        int ch = static_cast<int>(rng() % 8 == 0 ? rng() % 5 : rng() % 256);
        std::uint32_t attr = attrs[rng() % 8];
        for (std::size_t i = at; i < cells.size() && i < at + run; ++i) cells[i] = MakeCell(ch, attr);
      }
      if (rng() % 5 == 0) shown[static_cast<std::size_t>(line)][rng() % cells.size()] = kScrUnknownCell;
      SendRow(window, line, cells, shown[static_cast<std::size_t>(line)]);
      ASSERT_EQ(shown[static_cast<std::size_t>(line)], cells);
      ScreenDecoder& d = Decode();
      for (std::size_t col = 0; col < cells.size(); ++col)
        ASSERT_EQ(d.Cell(window, static_cast<int>(col), line), cells[col] & 0xFFFFFF)
            << "wide " << wide << " round " << round << " line " << line << " column " << col;
    }
  }
}

// ---- Requests split at 16384 bytes ----------------------------------------------------------

struct SpyState {
  std::vector<int> lengths;  // the length field of each record, as the host driver got it
};
SpyState g_spy;
DriverEntry g_host = nullptr;  // the host driver that the spy forwards to

void SpyHost(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  // Driver form: the dispatcher's length less one, then the operation.
  g_spy.lengths.push_back(LoadU16LE(request.data()) + 1);
  if (g_host) g_host(request, reply, state);
  else DrvReplyEmpty(reply);
}

class RequestSplitTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    g_spy = SpyState{};
    g_host = DRV_SlotEntry(kSlotHost);
    DRV_SetSlot(kSlotHost, &SpyHost, "HOST");
  }
};

TEST_F(RequestSplitTest, TwoHundredLinesSplitAndReopenForTheSameWindow) {
  const int kWindow = 7;
  std::vector<std::vector<std::uint32_t>> content(200);
  std::vector<std::vector<std::uint32_t>> shown(200, std::vector<std::uint32_t>(250, kScrUnknownCell));
  for (int line = 0; line < 200; ++line)
    for (int col = 0; col < 250; ++col)
      content[static_cast<std::size_t>(line)].push_back(
          MakeCell('A' + (line * 7 + col * 3) % 26, (col / 10) % 2 ? 0xC8 : 0xC4));

  SCR_BeginRequest();
  SCR_BeginWindowRows(kWindow);
  for (int line = 0; line < 200; ++line) {
    SCR_CheckRowSpace();
    SCR_EncodeRow(line, content[static_cast<std::size_t>(line)].data(), shown[static_cast<std::size_t>(line)].data(),
                  250);
  }
  SCR_EndRows();
  SCR_FinishRequest(1);

  const auto& requests = ScreenRecorder::Requests();
  ASSERT_GE(requests.size(), 4u);
  ASSERT_EQ(g_spy.lengths.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Bytes& s = requests[i].stream;
    EXPECT_LE(s.size() + 4, kScrRequestLimit) << "request " << i;
    // The length counts the bytes after it: slot, '#' and the stream.
    EXPECT_EQ(g_spy.lengths[i], static_cast<int>(s.size()) + 2);
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s[0], kScrOpWindowRows);
    EXPECT_EQ(s[1], kWindow);
    bool last = i + 1 == requests.size();
    EXPECT_EQ(s[s.size() - 2], kScrOpRowEnd);
    EXPECT_EQ(s.back(), last ? kScrOpEndBatch : kScrOpEndMore);
  }
  ScreenDecoder& d = Decode();
  for (int line = 0; line < 200; ++line)
    for (int col = 0; col < 250; ++col)
      ASSERT_EQ(d.Cell(kWindow, col, line), content[static_cast<std::size_t>(line)][static_cast<std::size_t>(col)]);
}

TEST_F(RequestSplitTest, ElementListsEndWith255AndContinue) {
  const int kWindow = 9;
  SCR_BeginRequest();
  SCR_BeginElementList(kScrOpElements, kWindow);
  const int kRecords = 1500;
  for (int i = 0; i < kRecords; ++i) {
    SCR_CheckElementSpace(20);
    Bytes record(20, static_cast<std::uint8_t>('a' + i % 26));
    record[0] = 1;
    record.back() = 0;
    SCR_PutBytes(record);
  }
  SCR_PutByte(0);
  SCR_FinishRequest(1);

  const auto& requests = ScreenRecorder::Requests();
  ASSERT_GE(requests.size(), 2u);
  int records = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Bytes& s = requests[i].stream;
    EXPECT_LE(s.size() + 4, kScrRequestLimit);
    EXPECT_EQ(s[0], kScrOpElements);
    EXPECT_EQ(s[1], kWindow);
    bool last = i + 1 == requests.size();
    EXPECT_EQ(s[s.size() - 2], last ? 0 : 255);
    EXPECT_EQ(s.back(), last ? kScrOpEndBatch : kScrOpEndMore);
    EXPECT_EQ((s.size() - 4) % 20, 0u);
    records += static_cast<int>((s.size() - 4) / 20);
  }
  EXPECT_EQ(records, kRecords);
}

TEST_F(RequestSplitTest, EmptyRequestsAreSentWithLengthTwo) {
  SCR_BeginRequest();
  SCR_FinishRequest(1);
  ASSERT_EQ(g_spy.lengths.size(), 1u);
  EXPECT_EQ(g_spy.lengths[0], 2);
  EXPECT_TRUE(LastStream().empty());
}

// ---- Window creation record -------------------------------------------------------------------

class WindowCreateTest : public ScreenTest {
 protected:
  ScrWindowCreate Record() {
    ScrWindowCreate r;
    r.window = 12;
    r.state = 5;
    r.icon = 255;
    r.iconName = ":dump";
    r.defineFlags = 0x20000 | 0x100 | 0x4 | 0x8;
    r.dropTarget = 1;
    r.keepClipping = 1;
    r.frame = 3;
    r.placement = 1;
    r.cellWidth = 8;
    r.cellHeight = 16;
    r.contentWidth = 0x150;
    r.contentHeight = 40;
    r.leftColumns = 9;
    r.topLines = 2;
    r.x = 300;
    r.y = 0x1234;
    r.width = 80;
    r.height = 25;
    r.shownLeft = 9;
    r.shownTop = 1;
    r.dialogLines = 0;
    r.title = "B::Data.dump 0x1000";
    r.headerItems = 3;
    return r;
  }
  void Send(const ScrWindowCreate& r) {
    SCR_BeginRequest();
    SCR_PutWindowCreate(r);
    SCR_FinishRequest(1);
  }
};

TEST_F(WindowCreateTest, FieldsReadBackAsTheDisplayReadsThem) {
  Send(Record());
  const ScreenDecoder::Window& w = Decode().WindowAt(12);
  EXPECT_TRUE(w.created);
  EXPECT_EQ(w.state, 5);
  EXPECT_EQ(w.icon, 255);
  EXPECT_EQ(w.iconName, ":dump");
  EXPECT_EQ(w.defineFlags, 0x010C);
  EXPECT_EQ(w.dropTarget, 1);
  EXPECT_EQ(w.keepClipping, 1);
  EXPECT_EQ(w.frame, 3);
  EXPECT_EQ(w.placement, 1);
  EXPECT_EQ(w.cellWidth, 8);
  EXPECT_EQ(w.cellHeight, 16);
  EXPECT_EQ(w.contentWidth, 0x50);
  EXPECT_EQ(w.contentHeight, 40);
  EXPECT_EQ(w.leftColumns, 9);
  EXPECT_EQ(w.topLinesMinus1, 1);
  EXPECT_EQ(w.x, 300);
  EXPECT_EQ(w.y, 0x1234);
  EXPECT_EQ(w.width, 80);
  EXPECT_EQ(w.height, 25);
  EXPECT_EQ(w.shownLeft, 9);
  EXPECT_EQ(w.shownTop, 1);
  EXPECT_EQ(w.dialogLines, 0);  // sent for a dialog-kind element window even when 0
  EXPECT_EQ(w.title, "B::Data.dump 0x1000");
  EXPECT_EQ(w.headerItems, 3);
  EXPECT_EQ(Decode().TrailingBytes(), 0);
  EXPECT_EQ(LastStream().back(), 3);  // the record ends the stream
}

TEST_F(WindowCreateTest, OldDisplaysGetNoIconNameAndNoDialogSize) {
  UseLevel(47);
  Send(Record());
  const Bytes& s = LastStream();
  EXPECT_EQ(s[0], kScrOpCreateWindow);
  EXPECT_EQ(s[1], 12);
  EXPECT_EQ(s[3], 0);      // icon 0 in place of 255, no name
  EXPECT_EQ(s[4], 0x0C);   // define flags follow at once
  // Title right after the 20 record bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data()) + 4 + 20), "B::Data.dump 0x1000");
}

// Chart cells in a row through the graphic painter: equal cells become one
// repeat item with the payload, and the decoder reads every cell back.
// ---- Graphic rows ------------------------------------------------------------------------------

struct ChartContext {
  int calls = 0;
};

bool PaintChartRun(const ScrGraphicRun& run, void* context) {
  static_cast<ChartContext*>(context)->calls++;
  SCR_PutRowAttr((run.cell >> 8) & 0xFFFF);
  std::uint8_t record[12] = {};
  record[0] = static_cast<std::uint8_t>(run.cell);
  record[7] = 0x40;
  SCR_PutChartCell(record);
  for (int col = run.first + 1; col <= run.last; ++col) SCR_CountRepeat();
  return true;
}

class GraphicRowTest : public ScreenTest {};

TEST_F(GraphicRowTest, ChartRunsRepeatTheirPayload) {
  SCR_SetWideAttributes(true);
  std::vector<std::uint32_t> cells;
  for (int i = 0; i < 4; ++i) cells.push_back(MakeCell('t', 0xC4));
  for (int i = 0; i < 300 && cells.size() < 256; ++i) cells.push_back(MakeCell(0x11, 0xF1C4));
  cells[10] = MakeCell(0x12, 0xF1C4);
  std::vector<std::uint32_t> shown(cells.size(), kScrUnknownCell);
  ChartContext context;
  ScrRowOptions options;
  options.painter = &PaintChartRun;
  options.painterContext = &context;
  SendRow(6, 3, cells, shown, options);
  EXPECT_EQ(context.calls, 3);  // 4..9, 10, 11..255
  EXPECT_EQ(shown, cells);
  decoder_.SetGraphicKind(6, ScreenDecoder::GraphicKind::ChartExtended);
  ScreenDecoder& d = Decode();
  EXPECT_EQ(d.RowText(6, 3, 0, 4), "tttt");
  for (int col = 4; col < 256; ++col) {
    const Bytes* payload = d.GraphicPayload(6, col, 3);
    ASSERT_NE(payload, nullptr) << col;
    EXPECT_EQ(*payload, (Bytes{0x89, static_cast<std::uint8_t>(col == 10 ? 0x12 : 0x11), 0x40})) << col;
  }
  // 6 cells, 1 cell, then 245 cells: two repeat items.
  EXPECT_TRUE(Contains(LastStream(), {3, 6, 0x89, 0x11, 0x40}));
  EXPECT_TRUE(Contains(LastStream(), {3, 245, 0x89, 0x11, 0x40}));
}

bool PaintNothing(const ScrGraphicRun&, void*) { return false; }

TEST_F(GraphicRowTest, APainterThatWritesNothingLeavesNoPositionItem) {
  SCR_SetWideAttributes(true);
  std::vector<std::uint32_t> cells{MakeCell('a', 0xC4), MakeCell(0, 0xF1C4), MakeCell(0, 0xF1C4)};
  std::vector<std::uint32_t> shown{cells[0], kScrUnknownCell, kScrUnknownCell};
  ScrRowOptions options;
  options.painter = &PaintNothing;
  SendRow(6, 0, cells, shown, options);
  EXPECT_TRUE(LastStream().empty());
}

TEST_F(GraphicRowTest, BitmapPayloadsDecodeCellByCell) {
  SCR_SetWideAttributes(true);
  decoder_.SetGraphicKind(8, ScreenDecoder::GraphicKind::BitmapPlanes4);
  Bytes data(4 * 16 + 12, 0);
  data[0] = 0x3C;
  data[16 + 5] = 0x18;
  data[64 + 0] = 'x';
  data[64 + 4] = 0x02;
  SCR_BeginRequest();
  SCR_BeginWindowRows(8);
  SCR_PutRowPosition(2, 1);
  SCR_PutRowAttr(0xF2C4);
  for (int i = 0; i < 3; ++i) SCR_PutBitmapCell(data.data(), 0x0F, 8, 16);
  SCR_EndRows();
  SCR_FinishRequest(1);
  ScreenDecoder& d = Decode();
  std::uint8_t expected[128];
  std::size_t n = SCR_EncodeBitmapCell(expected, sizeof expected, data.data(), 0x0F, 8, 16, 74);
  for (int col = 2; col < 5; ++col) {
    const Bytes* payload = d.GraphicPayload(8, col, 1);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(*payload, Bytes(expected, expected + n));
  }
}

}  // namespace
