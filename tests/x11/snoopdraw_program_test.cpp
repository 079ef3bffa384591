// The drawing of a sampled variable on the real program under X (Xvfb, no
// window manager), as a user sees it: on the built-in simulator the sine
// program (tests/program/fixtures/sine/) writes one value of a table of
// sines after the other to "value", SNOOP samples the variable by
// run-time access with CHANGES, and "SNOOPer.DRAW" of the sampled value
// opens one window per drawing style with the value axis the command
// gives (8 per pixel from -1024 up, signed decimal values).  The test
// reads the samples back from an export.  In the Points window each
// sample is a pixel at the row the axis gives for its value, column by
// column in the order of the samples; those columns then tell where the
// other styles must draw: Vector passes through every value's row and
// stays between two values' rows on the way, Steps holds the level of a
// value up to the next sample's column and joins the levels there, and
// each impulse runs from the zero line to its value, down from it for the
// negative values.  The value scale in the name column shows the labels
// of its step rule at their lines, each with its tick at the pixel row of
// its value.  The screenshots are kept in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/host/bytes.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/sine/";

// Each window: 76 columns, of which the name column takes 16, and 20
// lines.  The drawing area lies below the header (the time axis, whose
// ruler is a dark line across the chart) and fills the lines to the
// window's bottom.
constexpr int kColumns = 76;
constexpr int kLines = 20;
constexpr int kNameColumns = 16;
constexpr int kCell = 8;
constexpr int kLineHeight = 16;
// The value axis given with the command: 2^3 per pixel, -1024 at the
// bottom row.
constexpr int kShift = 3;
constexpr double kOffset = -1024;

// The table the program writes.
const std::set<std::int32_t> kSines = {0,    195,  383,  556,  707,  831,  924,  981,  1000, -195, -383,
                                       -556, -707, -831, -924, -981, -1000};

struct Style {
  const char* option;
  int left, top;  // WinPOS, in characters and lines of the screen
};
// Points first: its picture tells the pixel column of each sample, which
// the other styles share (the same records over the same time axis).
const Style kStyles[] = {{"Points", 0, 26}, {"Vector", 0, 0}, {"Steps", 80, 0}, {"Impulses", 80, 26}};

std::string DrawCommand(const Style& s) {
  return std::string("SNOOPer.DRAW 8.0 -1024.0 %Decimal.Long Data.L /") + s.option;
}
std::string Title(const Style& s) { return "B::" + DrawCommand(s); }

// The pixel row of a value in a drawing area h rows high, counted from its
// top: the value lies (v - offset) x 2^-shift rows above the bottom row,
// the row taken toward zero.
int RowOf(double v, int h) {
  return static_cast<int>(std::trunc((h - 1) - (v - kOffset) / (1 << kShift)));
}

using Bytes = std::vector<std::uint8_t>;

// The values of the samples in an export file (32-byte magic, 32-byte
// header, then 32-byte records with the data bytes at 16); false when the
// file is not one.
bool ReadExport(const std::string& path, std::vector<std::int32_t>* values) {
  static const char kMagic[] = "korvane snoop export data     \x1a";
  std::ifstream in(path, std::ios::binary);
  const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 64 || std::memcmp(b.data(), kMagic, 32) != 0) return false;
  const std::uint32_t size = LoadU32LE(&b[40]);
  const std::uint32_t count = LoadU32LE(&b[44]);
  if (size != 32 || b.size() != 64 + std::size_t{count} * 32) return false;
  values->clear();
  for (std::uint32_t i = 0; i < count; ++i)
    values->push_back(static_cast<std::int32_t>(LoadU32LE(&b[64 + std::size_t{i} * 32 + 16])));
  return true;
}

// The ink of a drawing area: for every pixel column the rows drawn in it,
// top to bottom.  A column inked over the whole height is the cursor line,
// not a value, and is left out.
struct Picture {
  int height = 0;
  std::vector<std::vector<int>> columns;
  bool operator==(const Picture& o) const { return height == o.height && columns == o.columns; }
  int First() const {
    for (std::size_t x = 0; x < columns.size(); ++x)
      if (!columns[x].empty()) return static_cast<int>(x);
    return -1;
  }
};

std::string Join(const std::set<int>& rows) {
  std::string s;
  for (int r : rows) s += std::to_string(r) + " ";
  return s;
}

// Whether the rows of a column are one unbroken vertical run.
bool Unbroken(const std::vector<int>& rows) {
  return !rows.empty() && rows.back() - rows.front() + 1 == static_cast<int>(rows.size());
}

class SnoopDrawProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ofstream script(dir_ + "/t.cmm");
    script << "ChDir " << dir_ << "\n"
           << "SYStem.Up\n"
           << "Data.LOAD.Elf " << kFixtures << "sine.elf\n"
           << "SNOOP.RESet\n"
           << "SNOOP.SIZE 1000.\n"
           << "SNOOP.RATE 50.\n"
           << "SNOOP.MODE.CHANGES ON\n"
           << "SYStem.MemAccess CPU\n"
           << "SNOOP.SELect %Long E:value\n"
           << "Go\n"
           << "WAIT SNOOP.RECORDS()>=80. 150.s\n"
           << "Break\n"
           << "SNOOP.EXPORT samples\n";
    for (const Style& s : kStyles)
      script << "WinPOS " << s.left << ". " << s.top << ". " << kColumns << ". " << kLines << ".\n"
             << DrawCommand(s) << "\n";
    return {"-c", std::string(KVN_SOURCE_DIR) + "/sys/config.kvn," + dir_ + "/t.cmm"};
  }

  // The first pixel row of the drawing area: the row below the time axis's
  // ruler, the lowest row of the first lines dark across most of the chart
  // (-1 none).
  static int AreaTop(const Image& area) {
    const int x0 = kNameColumns * kCell;
    int top = -1;
    for (int y = 0; y < 4 * kLineHeight && y < area.height; ++y) {
      int dark = 0;
      for (int x = x0; x < area.width; ++x) dark += Luminance(area.At(x, y)) < 80;
      if (dark > (area.width - x0) * 9 / 10) top = y + 1;
    }
    return top;
  }

  // The pixels of the drawing area (right of the name column, below the
  // ruler) that stand out from its paper, its most common colour.
  static Picture Look(const Image& area) {
    Picture p;
    const int x0 = kNameColumns * kCell, y0 = AreaTop(area);
    if (y0 < 0 || area.width <= x0) return p;
    p.height = area.height - y0;
    std::map<unsigned long, int> counts;
    for (int y = y0; y < area.height; ++y)
      for (int x = x0; x < area.width; ++x) ++counts[area.At(x, y)];
    const unsigned long paper =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    p.columns.resize(static_cast<std::size_t>(area.width - x0));
    for (int x = 0; x < area.width - x0; ++x) {
      std::vector<int>& c = p.columns[static_cast<std::size_t>(x)];
      for (int y = 0; y < p.height; ++y)
        if (std::abs(Luminance(area.At(x0 + x, y0 + y)) - Luminance(paper)) > 40) c.push_back(y);
      if (static_cast<int>(c.size()) == p.height) c.clear();
    }
    return p;
  }

  // Waits until the window's drawing area shows ink that stays the same
  // for two seconds (30 s at most), and returns it.
  Picture Drawn(unsigned long area) {
    Picture last, now;
    int same = 0;
    for (int attempt = 0; attempt < 150 && same < 10; ++attempt) {
      std::this_thread::sleep_for(200ms);
      now = Look(Capture(area));
      same = now.First() >= 0 && now == last ? same + 1 : 0;
      last = now;
    }
    return now;
  }

  // The glyphs of the window font for the label characters, as masks of
  // 8 x 16 pixels (row by row).
  void LoadGlyphs() { LoadCellGlyphs("kvn-lsys-16", "0123456789-.x", kCell, kLineHeight, &glyphs_); }

  // The text of the first 15 cells of a line of the name column (dark ink
  // on its paper), blanks stripped; '?' for a cell that shows no known glyph.
  std::string LabelText(const Image& area, int line) const {
    std::string text;
    for (int c = 0; c < kNameColumns - 1; ++c) {
      std::vector<bool> ink;
      bool any = false;
      for (int y = 0; y < kLineHeight; ++y)
        for (int x = 0; x < kCell; ++x) {
          const bool on = Luminance(area.At(c * kCell + x, line * kLineHeight + y)) < 80;
          ink.push_back(on);
          any |= on;
        }
      if (!any) continue;
      char found = '?';
      for (const auto& [ch, mask] : glyphs_)
        if (mask == ink) found = ch;
      text.push_back(found);
    }
    return text;
  }

  // The pixel row inside a line of the tick in the name column's last
  // cell: its horizontal stroke, the row with the most ink (-1 none).
  static int TickRow(const Image& area, int line) {
    int best = -1, most = 0;
    for (int y = 0; y < kLineHeight; ++y) {
      int n = 0;
      for (int x = 0; x < kCell; ++x)
        n += Luminance(area.At((kNameColumns - 1) * kCell + x, line * kLineHeight + y)) < 80;
      if (n > most) most = n, best = y;
    }
    return most >= 3 ? best : -1;
  }

  std::map<char, std::vector<bool>> glyphs_;
  // The pixel column of each sample drawn, from the Points window.
  std::vector<int> columnOf_;
};

TEST_F(SnoopDrawProgramTest, SampledSinesLieAtTheRowsOfTheirValues) {
  for (const Style& s : kStyles) ASSERT_TRUE(WindowNamed(Title(s), 180s)) << Title(s) << program_.Stop();
  ASSERT_NO_FATAL_FAILURE(LoadGlyphs());

  // The samples: values of the table, the positive and the negative half
  // among them, each change kept as the last sample of the old value and
  // the first of the new one.
  std::vector<std::int32_t> values;
  ASSERT_TRUE(ReadExport(dir_ + "/samples.ad", &values));
  ASSERT_GE(values.size(), 20u);
  for (std::int32_t v : values) EXPECT_TRUE(kSines.count(v)) << v;
  EXPECT_LT(*std::min_element(values.begin(), values.end()), -500);
  EXPECT_GT(*std::max_element(values.begin(), values.end()), 500);

  for (const Style& s : kStyles) {
    SCOPED_TRACE(s.option);
    const unsigned long area = CellArea(WindowId(Title(s)));
    ASSERT_NE(area, 0u);
    const Geometry g = WindowGeometry(area);
    ASSERT_EQ(g.width, kColumns * kCell);
    ASSERT_EQ(g.height, kLines * kLineHeight);
    const Picture p = Drawn(area);
    Screenshot(std::string("x11_snoop_draw_") + s.option + ".png");
    ASSERT_GE(p.First(), 0) << "nothing drawn";
    // The drawing area fills whole lines down to the window's bottom.
    ASSERT_EQ(p.height % kLineHeight, 0) << p.height;
    const int h = p.height;
    // The value scale: labels every 500 (two lines span 256, the next step
    // of 1, 2, 5 x 10^n above it), in decimal with the decimal marker, at
    // the line and pixel row of their distance from the bottom row.
    const Image image = Capture(area);
    const int areaLines = h / kLineHeight;
    const int bottomLine = kLines - 1;
    std::map<int, std::string> labels;
    for (int line = kLines - areaLines; line < kLines; ++line) {
      const std::string text = LabelText(image, line);
      if (!text.empty()) labels[line] = text;
    }
    std::map<int, std::string> want;
    for (int v = -1000; (v - kOffset) / (1 << kShift) < h; v += 500) {
      const int distance = static_cast<int>((v - kOffset) / (1 << kShift));
      const int line = bottomLine - distance / kLineHeight;
      want[line] = std::to_string(v) + ".";
      EXPECT_EQ(TickRow(image, line), kLineHeight - 1 - distance % kLineHeight) << "label " << v;
    }
    EXPECT_EQ(labels, want);

    // The rows of the samples.
    std::vector<int> rows;
    for (std::int32_t v : values) rows.push_back(RowOf(v, h));
    const std::string option = s.option;
    if (option == "Points") {
      // A pixel per sample at its value's row, column by column in the
      // order of the samples (samples that share a column are taken as a
      // set).  The last sample may lie in the column of the cursor at the
      // right edge, which covers it.
      columnOf_.clear();
      std::size_t i = 0;
      for (std::size_t x = 0; x < p.columns.size(); ++x) {
        const std::set<int> inked(p.columns[x].begin(), p.columns[x].end());
        std::set<int> got;
        while (i < rows.size() && got != inked && inked.count(rows[i])) {
          got.insert(rows[i++]);
          columnOf_.push_back(static_cast<int>(x));
        }
        ASSERT_EQ(Join(got), Join(inked)) << "column " << x << ", sample " << i << " of rows "
                                         << ::testing::PrintToString(rows);
      }
      ASSERT_GE(columnOf_.size() + 1, rows.size());
      continue;
    }
    ASSERT_FALSE(columnOf_.empty());
    const std::size_t drawn = columnOf_.size();
    // Nothing left of the first sample.
    for (int x = 0; x < columnOf_[0]; ++x) EXPECT_TRUE(p.columns[static_cast<std::size_t>(x)].empty()) << x;
    // The columns from the first to the last drawn sample: which samples
    // lie in each (first and end index), and the rows drawn there.
    for (std::size_t i = 0; i < drawn;) {
      const int x = columnOf_[i];
      std::size_t end = i;
      while (end < drawn && columnOf_[end] == x) ++end;
      const std::vector<int>& ink = p.columns[static_cast<std::size_t>(x)];
      const auto [low, high] = std::minmax_element(rows.begin() + static_cast<std::ptrdiff_t>(i),
                                                   rows.begin() + static_cast<std::ptrdiff_t>(end));
      SCOPED_TRACE("column " + std::to_string(x) + ": " + ::testing::PrintToString(ink));
      const int next = end < drawn ? columnOf_[end] : x + 1;
      if (option == "Impulses") {
        // One line from the zero line to the values: down from it for
        // negative values, up for the others; nothing between samples.
        const int zero = RowOf(0, h);
        EXPECT_TRUE(Unbroken(ink));
        if (!ink.empty()) {
          EXPECT_EQ(ink.front(), std::min(*low, zero));
          EXPECT_EQ(ink.back(), std::max(*high, zero));
        }
        for (int between = x + 1; between < next; ++between)
          EXPECT_TRUE(p.columns[static_cast<std::size_t>(between)].empty()) << between;
      } else if (option == "Steps") {
        // A vertical line from the level before to the values, then the
        // level of the last value up to the next sample's column.
        const int before = i > 0 ? rows[i - 1] : rows[i];
        EXPECT_TRUE(Unbroken(ink));
        if (!ink.empty()) {
          EXPECT_EQ(ink.front(), std::min(*low, before));
          EXPECT_EQ(ink.back(), std::max(*high, before));
        }
        for (int between = x + 1; between < next; ++between)
          EXPECT_EQ(p.columns[static_cast<std::size_t>(between)], std::vector<int>{rows[end - 1]}) << between;
      } else {
        // Lines from value to value: the values' rows drawn in their
        // column, and the line on to the next sample within the rows of
        // the two values.
        for (std::size_t k = i; k < end; ++k)
          EXPECT_TRUE(std::binary_search(ink.begin(), ink.end(), rows[k])) << "sample " << k;
        if (end < drawn) {
          const int top = std::min(rows[end - 1], rows[end]), bottom = std::max(rows[end - 1], rows[end]);
          for (int between = x + 1; between < next; ++between)
            for (int y : p.columns[static_cast<std::size_t>(between)])
              EXPECT_TRUE(y >= top && y <= bottom) << "column " << between << " row " << y;
        }
      }
      i = end;
    }
    if (option == "Impulses") {
      // Negative values among them, drawn below the zero line.
      const int zero = RowOf(0, h);
      EXPECT_TRUE(std::any_of(p.columns.begin(), p.columns.end(),
                              [&](const std::vector<int>& c) { return !c.empty() && c.front() == zero && c.back() > zero; }));
    }

  }
}

}  // namespace
