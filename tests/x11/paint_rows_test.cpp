// Decoding of cell-row streams into runs, styles, positions and chart cells,
// recorded by a paint sink instead of drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/x11/x11_test_util.h"

namespace {

using namespace x11test;

struct PaintedRun {
  int x, y;
  std::uint32_t style;
  std::string text;
  bool operator==(const PaintedRun&) const = default;
};

struct Chart {
  int x, y, mode, cells;
  std::size_t bytes;
};

class RecordingSink : public X11PaintSink {
 public:
  void TextRun(int x, int y, std::uint32_t style, std::string_view chars) override {
    runs.push_back({x, y, style, std::string(chars)});
  }
  void ChartCells(int x, int y, int mode, int cells, std::span<const std::uint8_t> bytes) override {
    charts.push_back({x, y, mode, cells, bytes.size()});
  }
  std::vector<PaintedRun> runs;
  std::vector<Chart> charts;
};

class PaintRowsTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    X11_SetPaintSink(&sink_);
  }
  // Paints a stream on an 8 x 16 cell drawable; returns the end position.
  std::size_t Paint(const Bytes& stream, int cellWidth = 8, int cellHeight = 16) {
    X11_BeginPaint(0, -1, cellWidth, cellHeight);
    return X11_PaintRows(stream, 0);
  }
  static std::uint32_t Style(int code) { return X11_StyleWord(code); }
  RecordingSink sink_;
};

TEST_F(PaintRowsTest, RunsPositionsAndItems) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<PaintedRun> runs;
  };
  const std::uint32_t s0 = Style(0), s5 = Style(5), s6 = Style(6);
  const std::vector<Case> cases = {
      {"position and text", {1, 0, 2, 3, 1, 'H', 'i', 4}, {{24, 16, s0, "Hi"}}},
      {"escaped low codes are characters", {1, 0, 0, 2, 0, 4, 4}, {{0, 0, s0, std::string("\x02\x04", 2)}}},
      {"a repeat of zero adds nothing", {1, 0, 3, 0, 'x', 'y', 4}, {{0, 0, s0, "y"}}},
      {"repeat", {1, 0, 3, 4, 'z', 'q', 4}, {{0, 0, s0, "zzzzq"}}},
      {"two attribute changes draw nothing between them", {1, 5, 1, 6, 'a', 4}, {{0, 0, s6, "a"}}},
      {"attribute change splits the run", {1, 0, 'a', 1, 5, 'b', 4}, {{0, 0, s0, "a"}, {8, 0, s5, "b"}}},
      {"a move ends the run", {1, 0, 'a', 'b', 2, 0, 1, 'c', 4}, {{0, 0, s0, "ab"}, {0, 16, s0, "c"}}},
      {"characters from 5 to 255", {1, 0, 5, 0xFF, 4}, {{0, 0, s0, "\x05\xFF"}}},
      {"an end code alone", {4}, {}},
  };
  for (const Case& c : cases) {
    sink_.runs.clear();
    EXPECT_EQ(Paint(c.stream), c.stream.size()) << c.name;
    EXPECT_EQ(sink_.runs, c.runs) << c.name;
  }
}

TEST_F(PaintRowsTest, LongAttributeFormKeepsItsHighByte) {
  Paint({1, 0xF7, 0x30, 0x01, 'a', 1, 0x31, 'b', 4});
  ASSERT_EQ(sink_.runs.size(), 2u);
  EXPECT_EQ(sink_.runs[0].style, Style(0x130));
  EXPECT_EQ(sink_.runs[1].style, Style(0x131));  // short form with the kept high byte
  EXPECT_EQ(X11_Paint().attribute, 0x131u);

  // A code whose low byte is 0xF7 needs the long form; the short form with
  // 0xF7 is read as the long form.
  sink_.runs.clear();
  Paint({1, 0xF7, 0xF7, 0x01, 'a', 4});
  ASSERT_EQ(sink_.runs.size(), 1u);
  EXPECT_EQ(sink_.runs[0].style, Style(0x1F7));

  // A new paint starts with the high byte 0 again.
  sink_.runs.clear();
  Paint({1, 0x31, 'c', 4});
  EXPECT_EQ(sink_.runs[0].style, Style(0x31));
}

TEST_F(PaintRowsTest, MarkerLinesComeFromTheAttributesHighByte) {
  // Attribute 0x1000 | 2: style 2 has neither bit 4 nor bit 15.
  ASSERT_EQ(Style(2) & 0x8010, 0u);
  Paint({1, 0xF7, 2, 0x10, 'a', 1, 0xF7, 2, 0x20, 'b', 1, 0xF7, 3, 0x30, 'c', 4});
  ASSERT_EQ(sink_.runs.size(), 3u);
  EXPECT_EQ(sink_.runs[0].style, Style(2) | 0x4000);
  EXPECT_EQ(sink_.runs[1].style, Style(2) | 0x2000);
  EXPECT_EQ(sink_.runs[2].style, Style(3));  // style 3 is inverse: no marker lines
}

TEST_F(PaintRowsTest, RunsLongerThanTheBufferAreDrawnInPieces) {
  Paint({1, 0, 3, 255, 'a', 3, 255, 'a', 'b', 4});
  std::string all;
  int x = 0;
  for (const PaintedRun& r : sink_.runs) {
    EXPECT_EQ(r.x, x);
    x += static_cast<int>(r.text.size()) * 8;
    all += r.text;
  }
  EXPECT_EQ(all, std::string(510, 'a') + "b");
  EXPECT_EQ(X11_Paint().x, 511 * 8);
}

TEST_F(PaintRowsTest, TranslationTableFollowsTheCellHeight) {
  // Attribute 9 selects the code font (slot 1): it shows control codes as
  // dots at every cell height; the text font (slot 0) keeps them for its
  // line glyphs.
  ConfigLine("ATTR 9 = 16843008");  // 0x01010100: slot 1, foreground 1, background 1
  Paint({1, 9, 0, 1, 'A', 0, 0x1F, 0x7F, 0xE4, 4});
  ASSERT_EQ(sink_.runs.size(), 1u);
  EXPECT_EQ(sink_.runs[0].text, ".A...");
  EXPECT_EQ(X11_Paint().fontSlot, 1);
  sink_.runs.clear();
  Paint({1, 0, 0, 1, 'A', 4});
  EXPECT_EQ(sink_.runs[0].text, "\x01" "A");
  sink_.runs.clear();
  Paint({1, 9, 0, 1, 'A', 4}, 8, 13);
  EXPECT_EQ(sink_.runs[0].text, ".A");
  EXPECT_EQ(X11_Paint().fontSlot, 19);  // smaller cells use slot 19
  Paint({1, 9, 'A', 4}, 10, 20);
  EXPECT_EQ(X11_Paint().fontSlot, 21);  // larger ones slot 21
  Paint({1, 0xF7, 0x00, 0x00, 4});
  ConfigLine("ATTR 10 = 2560");  // slot 10: the bold font
  Paint({1, 10, 4});
  EXPECT_TRUE(X11_Paint().bold);
}

TEST_F(PaintRowsTest, ChartCellsAreReadWholeAndAdvanceByTheirCount) {
  ConfigLine("ATTR 20 = 64");   // chart mode 2 (plane cells, four-bit mask)
  ConfigLine("ATTR 21 = 128");  // chart mode 22 (timing cells)
  Bytes plane = {0x41, 0x10};   // plane 0, rows from 1: sixteen row bytes, no layer byte
  for (int i = 0; i < 16; ++i) plane.push_back(static_cast<std::uint8_t>(i));
  plane.push_back(0xF0);
  Bytes stream = {1, 20};
  stream.insert(stream.end(), plane.begin(), plane.end());
  stream.insert(stream.end(), {3, 5});  // the next cell five times
  stream.insert(stream.end(), {0x41, 0x03, 1, 2, 3, 0xF4, 0xF0});
  stream.insert(stream.end(), {1, 21, 0x0B, 0x11, 0x22, 0x0B, 0x33, 0x44, 1, 0, 'T', 4});
  EXPECT_EQ(Paint(stream), stream.size());
  ASSERT_EQ(sink_.charts.size(), 2u);
  EXPECT_EQ(sink_.charts[0].mode, 2);
  EXPECT_EQ(sink_.charts[0].cells, 6);
  EXPECT_EQ(sink_.charts[0].x, 0);
  EXPECT_EQ(sink_.charts[1].mode, 22);
  EXPECT_EQ(sink_.charts[1].cells, 2);
  EXPECT_EQ(sink_.charts[1].x, 6 * 8);
  EXPECT_EQ(sink_.charts[1].bytes, 6u);
  ASSERT_EQ(sink_.runs.size(), 1u);
  EXPECT_EQ(sink_.runs[0], (PaintedRun{8 * 8, 0, Style(0), "T"}));
}

TEST_F(PaintRowsTest, PixelCellsAndFullPlaneMasks) {
  ConfigLine("ATTR 22 = 100");  // 0x64: chart mode 1 (pixel cells)
  ConfigLine("ATTR 23 = 108");  // 0x6C: chart mode 5 (eight-bit plane mask)
  Bytes stream = {1, 22, 0x85, 2, 9, 9, 9, 0, 'o',  // runs, then the overlay character
                  // planes 0 and 2: one row byte, then sixteen from row 0
                  1, 23, 0x05, 0x01, 7, 0xF0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xF0, 4};
  EXPECT_EQ(Paint(stream), stream.size());
  ASSERT_EQ(sink_.charts.size(), 2u);
  EXPECT_EQ(sink_.charts[0].mode, 1);
  EXPECT_EQ(sink_.charts[0].bytes, 7u);
  EXPECT_EQ(sink_.charts[1].mode, 5);
  EXPECT_EQ(sink_.charts[1].cells, 1);
}

TEST_F(PaintRowsTest, StreamsCutShortAreNeverReadPastTheirEnd) {
  ConfigLine("ATTR 20 = 64");
  const Bytes cases[] = {
      {'a'}, {1}, {1, 0xF7, 1}, {2, 1}, {3, 2}, {0}, {1, 20, 0x41, 0x10, 1, 2},
      {1, 20, 0x41, 0xF0}, {1, 20, 3, 2},
  };
  for (const Bytes& c : cases) EXPECT_EQ(Paint(c), kX11StreamCut) << c.size();
}

TEST_F(PaintRowsTest, WindowRowsOfUnknownNumbersAreReadAndDropped) {
  Bytes stream = {200, 'a', 'b', 4};
  EXPECT_EQ(X11_PaintWindowRows(stream, 0), stream.size());
  // Without a window, rows of a valid number go to the main area: drawn.
  Bytes valid = {5, 'a', 4};
  EXPECT_EQ(X11_PaintWindowRows(valid, 0), valid.size());
}

TEST_F(PaintRowsTest, MessageLineStartsOneCellInWithAttribute128) {
  Bytes reply = Request({37, 0, 'h', 'i', 4, 0});
  ASSERT_FALSE(sink_.runs.empty());
  EXPECT_EQ(sink_.runs.back(), (PaintedRun{8, 0, Style(128), "hi"}));
  EXPECT_FALSE(X11_SoftkeysBlanked());
}

TEST_F(PaintRowsTest, MessageLinePositionsCountFromItsIndent) {
  // The core places its line at column 0: the first character must not
  // fall into the blank indent cell.
  Request({37, 0, 2, 0, 0, 'k', 'v', 2, 5, 0, 'x', 4, 0});
  ASSERT_EQ(sink_.runs.size(), 2u);
  EXPECT_EQ(sink_.runs[0], (PaintedRun{8, 0, Style(128), "kv"}));
  EXPECT_EQ(sink_.runs[1], (PaintedRun{8 + 5 * 8, 0, Style(128), "x"}));
  // Other row streams keep column 0 at the left edge.
  sink_.runs.clear();
  Paint({1, 0, 2, 0, 0, 'a', 4});
  EXPECT_EQ(sink_.runs, (std::vector<PaintedRun>{{0, 0, Style(0), "a"}}));
}

}  // namespace
