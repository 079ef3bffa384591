// The drawing of a sampled variable on the real program under X (Xvfb, no
// window manager), as a user sees it: on the built-in simulator the sine
// program (tests/program/fixtures/sine/) writes one value of a table of
// sines after the other to "value", SNOOP samples the variable by
// run-time access with CHANGES, and "SNOOPer.DRAW" of the sampled value
// opens one window per drawing style with the value axis the command
// gives (8 per pixel from -1024 up).  The test reads the samples back from
// an export and finds, in the pictures of the windows, each value at the
// pixel row the axis gives for it: the points, the levels of the steps and
// the ends of the vectors and impulses, the impulses of negative values
// running down from the zero line; the value scale in the name column
// shows the labels of its step rule at their lines.  The screenshots are
// kept in the build directory.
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
const Style kStyles[] = {{"Vector", 0, 0}, {"Steps", 80, 0}, {"Points", 0, 26}, {"Impulses", 80, 26}};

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
  int Last() const {
    for (std::size_t x = columns.size(); x-- > 0;)
      if (!columns[x].empty()) return static_cast<int>(x);
    return -1;
  }
  std::set<int> Rows() const {
    std::set<int> rows;
    for (const auto& c : columns) rows.insert(c.begin(), c.end());
    return rows;
  }
  // The rows inked in at least two neighbouring columns: the levels of
  // horizontal lines.
  std::set<int> Levels() const {
    std::set<int> rows;
    for (std::size_t x = 1; x < columns.size(); ++x)
      for (int y : columns[x])
        if (std::binary_search(columns[x - 1].begin(), columns[x - 1].end(), y)) rows.insert(y);
    return rows;
  }
};

std::string Join(const std::set<int>& rows) {
  std::string s;
  for (int r : rows) s += std::to_string(r) + " ";
  return s;
}

// Whether the rows of a column are one unbroken vertical run.
bool Unbroken(const std::vector<int>& rows) { return !rows.empty() && rows.back() - rows.front() + 1 == static_cast<int>(rows.size()); }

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
           << "WAIT 4.s\n"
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
  void LoadGlyphs() {
    XFontStruct* font = XLoadQueryFont(display(), "kvn-lsys-16");
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->max_bounds.width, kCell);
    ASSERT_EQ(font->ascent + font->descent, kLineHeight);
    const std::string chars = "0123456789-.x";
    const int width = kCell * static_cast<int>(chars.size());
    const Window root = DefaultRootWindow(display());
    const Pixmap pixmap =
        XCreatePixmap(display(), root, static_cast<unsigned>(width), kLineHeight,
                      static_cast<unsigned>(DefaultDepth(display(), DefaultScreen(display()))));
    XGCValues values{};
    values.font = font->fid;
    values.foreground = BlackPixel(display(), DefaultScreen(display()));
    const GC gc = XCreateGC(display(), pixmap, GCFont | GCForeground, &values);
    XFillRectangle(display(), pixmap, gc, 0, 0, static_cast<unsigned>(width), kLineHeight);
    XSetForeground(display(), gc, WhitePixel(display(), DefaultScreen(display())));
    XDrawString(display(), pixmap, gc, 0, font->ascent, chars.c_str(), static_cast<int>(chars.size()));
    XImage* image = XGetImage(display(), pixmap, 0, 0, static_cast<unsigned>(width), kLineHeight, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long black = BlackPixel(display(), DefaultScreen(display()));
    for (std::size_t i = 0; i < chars.size(); ++i) {
      std::vector<bool>& mask = glyphs_[chars[i]];
      for (int y = 0; y < kLineHeight; ++y)
        for (int x = 0; x < kCell; ++x) mask.push_back(XGetPixel(image, static_cast<int>(i) * kCell + x, y) != black);
    }
    XDestroyImage(image);
    XFreeGC(display(), gc);
    XFreePixmap(display(), pixmap);
    XFreeFont(display(), font);
  }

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
};

TEST_F(SnoopDrawProgramTest, SampledSinesLieAtTheRowsOfTheirValues) {
  for (const Style& s : kStyles) ASSERT_TRUE(WindowNamed(Title(s), 60s)) << Title(s) << program_.Stop();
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
    // The rows of the values; the last sample may lie in the pixel column
    // of the cursor at the right edge, which covers it.
    std::set<int> rows, shown;
    for (std::size_t i = 0; i < values.size(); ++i) {
      rows.insert(RowOf(values[i], h));
      if (i + 1 < values.size()) shown.insert(RowOf(values[i], h));
    }
    const auto within = [&](const std::set<int>& seen) {
      return std::includes(rows.begin(), rows.end(), seen.begin(), seen.end()) &&
             std::includes(seen.begin(), seen.end(), shown.begin(), shown.end());
    };
    const int first = RowOf(values.front(), h);
    const auto& left = p.columns[static_cast<std::size_t>(p.First())];
    const std::string option = s.option;
    if (option == "Points") {
      // One pixel per sample, column by column in the order of the samples,
      // each at its value's row.
      std::vector<int> drawn, sampled;
      for (const std::vector<int>& c : p.columns) drawn.insert(drawn.end(), c.begin(), c.end());
      for (std::int32_t v : values) sampled.push_back(RowOf(v, h));
      ASSERT_GE(drawn.size() + 1, sampled.size());
      ASSERT_LE(drawn.size(), sampled.size());
      EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), sampled.begin()))
          << "drawn   " << ::testing::PrintToString(drawn) << "\nsampled " << ::testing::PrintToString(sampled);
      EXPECT_TRUE(within(p.Rows())) << "drawn " << Join(p.Rows()) << "\nvalues " << Join(rows);
    } else if (option == "Steps") {
      // Horizontal lines at the values' rows only, joined by vertical lines.
      const std::set<int> levels = p.Levels();
      EXPECT_TRUE(std::includes(rows.begin(), rows.end(), levels.begin(), levels.end()))
          << "levels " << Join(levels) << "\nvalues " << Join(rows);
      EXPECT_GE(levels.size(), rows.size() - 1) << "levels " << Join(levels) << "\nvalues " << Join(rows);
      for (std::size_t x = 0; x < p.columns.size(); ++x)
        if (!p.columns[x].empty()) {
          EXPECT_TRUE(Unbroken(p.columns[x])) << "column " << x;
        }
      EXPECT_TRUE(std::binary_search(left.begin(), left.end(), first));
    } else if (option == "Vector") {
      // Lines from value to value: the ink spans the rows of the smallest
      // and the largest value and starts at the first sample.
      const std::set<int> inked = p.Rows();
      EXPECT_EQ(*inked.begin(), *rows.begin());
      EXPECT_EQ(*inked.rbegin(), *rows.rbegin());
      EXPECT_TRUE(std::binary_search(left.begin(), left.end(), first)) << Join(std::set<int>(left.begin(), left.end()));
    } else {
      // A vertical line from the zero line to each value: down from it for
      // negative values, up for the others.
      const int zero = RowOf(0, h);
      std::set<int> ends;
      int down = 0, up = 0;
      for (std::size_t x = 0; x < p.columns.size(); ++x) {
        const std::vector<int>& c = p.columns[x];
        if (c.empty()) continue;
        SCOPED_TRACE("column " + std::to_string(x));
        EXPECT_TRUE(Unbroken(c));
        EXPECT_TRUE(c.front() == zero || c.back() == zero) << c.front() << " to " << c.back();
        if (c.front() == zero && c.back() > zero) {
          ++down;
          ends.insert(c.back());
        } else if (c.back() == zero) {
          if (c.front() < zero) ++up;
          ends.insert(c.front());
        }
      }
      EXPECT_GT(down, 0);
      EXPECT_GT(up, 0);
      // Each sample has a column of its own: the ends are the values' rows.
      EXPECT_TRUE(within(ends)) << "ends " << Join(ends) << "\nvalues " << Join(rows);
    }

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
  }
}

}  // namespace
