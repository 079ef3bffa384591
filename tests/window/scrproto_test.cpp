// The screen protocol encoder: level gating, graphic payloads and the
// capability record.
#include <random>
#include <vector>

#include "core/host/bytes.h"
#include "tests/support/screen_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Level gating ----------------------------------------------------------------------------

class LevelGatingTest : public ScreenTest {};

TEST_F(LevelGatingTest, OperationsGoOnlyAboveTheirLevel) {
  struct Case {
    std::uint8_t op;
    int level;  // the level the driver must exceed
  };
  const Case cases[] = {{kScrOpMainGeometry, 65}, {kScrOpElements, 50},  {kScrOpMainTitle, 33},
                        {kScrOpSync, 36},         {kScrOpSeparators, 37}, {kScrOpHistory, 49},
                        {kScrOpTooltip, 54},      {kScrOpCharOptions, 64}, {kScrOpHelpTip, 66},
                        {kScrOpWindowProgress, 72}, {kScrOpWindowRows, 0}, {kScrOpCreateWindow, 0}};
  for (const Case& c : cases) {
    for (int level : {33, c.level, c.level + 1, 74}) {
      if (level < 33) continue;
      UseLevel(level);
      SCR_BeginRequest();
      std::size_t before = SCR_RequestSize();
      bool sent = SCR_PutOp(c.op);
      EXPECT_EQ(sent, level > c.level) << "op " << int(c.op) << " level " << level;
      EXPECT_EQ(SCR_RequestSize(), before + (sent ? 1 : 0));
    }
  }
}

TEST_F(LevelGatingTest, EndOperationsAreFinal) {
  for (std::uint8_t op : {0, 1, 13, 14, 48, 76, 30, 35, 47}) EXPECT_TRUE(SCR_IsFinalOp(op)) << int(op);
  for (std::uint8_t op : {5, 8, 31, 33, 37, 44, 49, 50, 60}) EXPECT_FALSE(SCR_IsFinalOp(op)) << int(op);
}

// ---- Graphic payloads ---------------------------------------------------------------------------

TEST(ChartCellPayload, FormsByModeAndLevel) {
  struct Case {
    const char* name;
    Bytes record;  // b0..b11
    int chartMode;
    int level;
    Bytes expected;
  };
  const Case cases[] = {
      {"empty extended", Bytes(12, 0), 8, 74, {0x08}},
      {"levels and edge", {1, 0x10, 0, 0, 0, 0, 0, 0x22, 0, 0, 0, 0}, 8, 74, {0x8B, 1, 0x10, 0x22}},
      {"b5 merges b8 b9 without segments", {0, 0, 0, 0, 0, 1, 0, 0, 2, 4, 0, 0}, 8, 48, {0x28, 7}},
      {"segments", {0, 0, 0, 0, 7, 0, 0, 0, 5, 0, 6, 0}, 8, 74, {0x30, 5, 0x1C, 6, 7}},
      {"segments without b10 up to level 51", {0, 0, 0, 0, 7, 0, 0, 0, 5, 0, 6, 0}, 8, 50, {0x30, 5, 0x18, 7}},
      {"segments only", {0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 9}, 8, 74, {0xC0, 3, 9}},
      {"one byte level", {0, 0, 0, 0, 0, 0, 0, 0x85, 0, 0, 0, 0}, 0, 74, {0x05}},
      {"one byte bits", {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, 0, 74, {0xC1}},
  };
  for (const Case& c : cases) {
    std::uint8_t out[32];
    std::size_t n = SCR_EncodeChartCell(out, c.record.data(), c.chartMode, c.level);
    EXPECT_EQ(Bytes(out, out + n), c.expected) << c.name;
  }
}

TEST(BitmapCellPayload, TrueColourRuns) {
  Bytes data{1, 2, 3, 1, 2, 3, 1, 2, 3, 9, 9, 9};
  std::uint8_t out[64];
  std::size_t n = SCR_EncodeBitmapCell(out, sizeof out, data.data(), 0, 2, 2, 74);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0x40, 3, 1, 2, 3, 1, 9, 9, 9, 0}));
}

TEST(BitmapCellPayload, PlaneRunsAndRepeats) {
  Bytes data(4 * 16 + 12, 0);
  for (int row = 1; row <= 4; ++row) data[static_cast<std::size_t>(row)] = 1;  // plane 0
  data[2 * 16 + 15] = 0xFF;                                                     // plane 2, row 15
  std::uint8_t out[128];
  std::size_t n = SCR_EncodeBitmapCell(out, sizeof out, data.data(), 0x0F, 8, 16, 74);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0x45, 0x11, 1, 0xF3, 0xF0, 0xF1, 0xFF, 0xF0}));
}

TEST(BitmapCellPayload, FlagsThatWouldReadAsRowItemsNamePlaneThree) {
  Bytes data(2 * 16, 0);
  data[0] = 0x81;
  data[1] = 0x42;
  std::uint8_t out[64];
  std::size_t n = SCR_EncodeBitmapCell(out, sizeof out, data.data(), 0x41, 8, 16, 74);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0x09, 0x02, 0x81, 0x42, 0xF0, 0xF0}));
}

TEST(BitmapCellPayload, ColourPartFromLevel56ElseMergedIntoPlaneZero) {
  Bytes data(16 + 12, 0);
  data[3] = 0x10;
  data[16 + 0] = 'A';   // overlay character
  data[16 + 2] = 0x08;  // vertical line pattern
  data[16 + 6] = 0x04;  // grid pattern with a row mask
  data[16 + 7] = 0x01;
  std::uint8_t out[64];
  std::size_t n = SCR_EncodeBitmapCell(out, sizeof out, data.data(), 0x01, 8, 16, 56);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0xA1, 0x31, 0x10, 0xF0, 'A', 0x08, 0x08, 0x04, 0x01, 0x00}));
  // Below level 56 the colours 2 to 6 are ORed into the plane rows instead.
  n = SCR_EncodeBitmapCell(out, sizeof out, data.data(), 0x01, 8, 16, 55);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0x41, 0x01, 0x0C, 0xF2, 0x32, 0x1C, 0x0C, 0xFB, 0xF0}));
}

// ---- Capability record ------------------------------------------------------------------------

TEST(Capabilities, EmptyRecordGivesTheDefaults) {
  ScrCapabilities c = SCR_ParseCapabilities({});
  EXPECT_FALSE(c.present);
  EXPECT_EQ(c.maxColumns, 80);
  EXPECT_EQ(c.maxLines, 24);
  EXPECT_EQ(c.cellWidth, 1);
  EXPECT_EQ(c.cellHeight, 1);
  EXPECT_EQ(c.level, 0);
}

TEST(Capabilities, RecordFieldsGlyphTableAndLanguage) {
  Bytes r = ScreenRecorder::Capabilities(74, 200, 70);
  ScrCapabilities c = SCR_ParseCapabilities(r);
  EXPECT_TRUE(c.present);
  EXPECT_EQ(c.level, 74);
  EXPECT_EQ(c.maxColumns, 200);
  EXPECT_EQ(c.maxLines, 70);
  EXPECT_EQ(c.cellWidth, 8);
  EXPECT_EQ(c.cellHeight, 16);
  EXPECT_EQ(c.chartMode, 8);
  EXPECT_EQ(c.displayFlags, 0x63);
  EXPECT_EQ(c.font1Width, 7);
  EXPECT_EQ(c.font2Height, 20);
  EXPECT_EQ(c.pixelWidth, 1600);
  EXPECT_EQ(c.pixelHeight, 1120);
  EXPECT_FALSE(c.hasGlyphTable);

  r.resize(369, 0);  // exactly 369 bytes: the glyph table, no language
  r[113 + 0xE4] = 1;
  c = SCR_ParseCapabilities(r);
  EXPECT_TRUE(c.hasGlyphTable);
  EXPECT_TRUE(c.anyGlyph);
  EXPECT_EQ(c.glyphTable[0xE4], 1);
  EXPECT_TRUE(c.language.empty());

  for (char ch : std::string("de")) r.push_back(static_cast<std::uint8_t>(ch));
  r.push_back(0);
  EXPECT_EQ(SCR_ParseCapabilities(r).language, "de");

  StoreU16LE(r.data() + 92, 0);  // no pixel size: cells times cell size
  c = SCR_ParseCapabilities(r);
  EXPECT_EQ(c.pixelWidth, 200 * 8);
  EXPECT_EQ(c.pixelHeight, 70 * 16);
}

}  // namespace
