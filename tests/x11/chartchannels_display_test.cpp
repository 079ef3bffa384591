// The marked channels of a channel chart on a real X server.  On the
// built-in simulator the analyzer records the calls program
// (tests/program/fixtures/calls) from its start to done; each of its
// records carries the levels of the simulator's ports (low here: nothing
// drives them), which are the port analyzer's channels.  The simulator has
// no port analyzer of its own, so the item tables are set up as a port
// analyzer's presence sets them up, over the same recording.  The NAME
// group then names three channels: p.3 "data", inverted and marked (MARK),
// p.4 "strobe" in red (RED) and p.5 "plain" without a mark, and
// "Trace.Timing" shows the three.  In the picture of the window:
// - the name column reads "p.data-#", "p.strobe" and "p.plain" (the item's
//   column name, which the item parser writes in lower case, then the
//   polarity and the mark), each cell's ink that of the window font's
//   glyph, after the two blank condition cells;
// - the red row draws its level's line in red on the chart's paper, the
//   marked row the same line in the chart's ink on a lighter paper, the
//   plain row in the chart's ink on its paper.
// The screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/sys.h"
#include "emu/emurun.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "trace/core/analyzer.h"
#include "trace/display/names.h"
#include "trace/items/listitem.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const std::string kProgram = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/calls/calls.elf";

// The glyphs of a font: per character, the pixels its glyph sets in the
// font's cell (width x height, row by row).
struct GlyphSet {
  GlyphSet(Display* d, const char* name, const std::string& chars) {
    XFontStruct* f = XLoadQueryFont(d, name);
    if (!f) return;
    width = f->max_bounds.width;
    height = f->ascent + f->descent;
    const int screen = DefaultScreen(d);
    const int w = width * static_cast<int>(chars.size());
    const Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(w),
                                        static_cast<unsigned>(height), static_cast<unsigned>(DefaultDepth(d, screen)));
    XGCValues values{};
    values.font = f->fid;
    values.foreground = BlackPixel(d, screen);
    const GC gc = XCreateGC(d, pixmap, GCFont | GCForeground, &values);
    XFillRectangle(d, pixmap, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(height));
    XSetForeground(d, gc, WhitePixel(d, screen));
    XDrawString(d, pixmap, gc, 0, f->ascent, chars.c_str(), static_cast<int>(chars.size()));
    if (XImage* image = XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(height), AllPlanes,
                                  ZPixmap)) {
      for (std::size_t i = 0; i < chars.size(); ++i) {
        std::vector<bool>& mask = masks[chars[i]];
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x)
            mask.push_back(XGetPixel(image, static_cast<int>(i) * width + x, y) != BlackPixel(d, screen));
      }
      XDestroyImage(image);
    }
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XFreeFont(d, f);
  }
  int width = 0, height = 0;
  std::map<char, std::vector<bool>> masks;
};

// The pixels of a window (0xRRGGBB on the test server's true-colour
// screen).
struct Picture {
  Picture() = default;
  Picture(Display* d, unsigned long window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a)) return;
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return;
    width = a.width;
    height = a.height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
  }
  unsigned long At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The character of a cell: its ink (the pixels not in the colour most of
  // the cell has) compared with the glyphs; ' ' for none, '?' for another.
  char Cell(const GlyphSet& font, int column, int line) const {
    std::map<unsigned long, int> colours;
    for (int y = 0; y < font.height; ++y)
      for (int x = 0; x < font.width; ++x) ++colours[At(column * font.width + x, line * font.height + y)];
    const unsigned long paper =
        std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    std::vector<bool> ink;
    for (int y = 0; y < font.height; ++y)
      for (int x = 0; x < font.width; ++x) ink.push_back(At(column * font.width + x, line * font.height + y) != paper);
    if (std::find(ink.begin(), ink.end(), true) == ink.end()) return ' ';
    for (const auto& [c, mask] : font.masks)
      if (mask == ink) return c;
    return '?';
  }
  std::string Text(const GlyphSet& font, int line, int columns) const {
    std::string text;
    if ((line + 1) * font.height > height) return text;
    for (int c = 0; c < columns && (c + 1) * font.width <= width; ++c) text += Cell(font, c, line);
    return text;
  }
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
};

int Luminance(unsigned long v) {
  return static_cast<int>((299 * (v >> 16 & 0xFF) + 587 * (v >> 8 & 0xFF) + 114 * (v & 0xFF)) / 1000);
}

class ChartChannelsDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    started_ = true;
    LOAD_RegisterCommands();
    SYM_Init();
    ANA_RegisterSimulatorLayers();
    NAME_SetBackendHooks(NameBackendHooks{});
    for (const std::string& command :
         {std::string("SYStem.Up"), "Data.LOAD.Elf " + kProgram, std::string("Analyzer.Init"), std::string("Analyzer.Arm"),
          std::string("Go done")})
      ASSERT_EQ(Run(command), "") << command;
    for (int i = 0; i < 400 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    if (ANA_StateValue() == 1) {
      ASSERT_EQ(Run("Analyzer.OFF"), "");
    }
    // The item tables of an analyzer with a port analyzer beside it: the
    // variant's port-analyzer bit and the analyzer's presence.
    ANA_ItemConfig().variantFlags |= 0x10;
    ANA_ItemConfig().portAnalyzer = true;
    ANA_SetupListColumns();
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      Run("NAME.RESet");
      ANA_ItemConfig() = ItemConfig{};
      ANA_SetupListColumns();
      SYM_Init();
      simtest::ReleaseSimulator();
    }
    DebuggerDisplayTest::TearDown();
  }

  static std::string Run(const std::string& line) { return simtest::Run(line); }

  // Main-loop passes until no window is left incomplete; the requests go
  // to the display.
  void Draw() {
    for (int k = 0; k < 100; ++k) {
      WIN_SetDrawIncomplete(false);
      SYS_UpdateWindows(1);
      WIN_RedrawPass();
      if (!WIN_DrawIncomplete()) break;
    }
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }

  bool started_ = false;
  std::size_t sent_ = 0;
};

TEST_F(ChartChannelsDisplayTest, MarkedChannelsShowTheirMarksInTheNameAndTheRow) {
  ASSERT_EQ(Run("NAME.Set P.3 data- MARK"), "");
  ASSERT_EQ(Run("NAME.Set P.4 strobe RED"), "");
  ASSERT_EQ(Run("NAME.Set P.5 plain"), "");
  ASSERT_EQ(Run("WinPOS 0. 0. 80. 6. , , tim"), "");
  ASSERT_EQ(Run("Trace.Timing p.DATA p.STROBE p.PLAIN"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NO_FATAL_FAILURE(Draw());
  const x11test::Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_NE(d, nullptr);
  GlyphSet font(d.get(), "kvn-lsys-16", "abdeilnoprst.-#");
  ASSERT_EQ(font.width, info.cellWidth);
  ASSERT_EQ(font.height, info.cellHeight);

  // The rows, from the top: the name as the name column shows it (the
  // condition cells, then the name up to column 13) and the mark.
  struct Row {
    const char* name;
    int mark;  // 0 Normal, 1 Red, 2 Mark
  };
  const Row rows[] = {{"  p.data-#   ", 2}, {"  p.strobe   ", 1}, {"  p.plain    ", 0}};
  Picture picture;
  int first = -1;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < until;) {
    picture = Picture(d.get(), info.pane);
    first = -1;
    for (int line = 0; line + 2 < picture.height / font.height && first < 0; ++line)
      if (picture.Text(font, line, 13) == rows[0].name) first = line;
    if (first >= 0 && picture.Text(font, first + 2, 13) == rows[2].name) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Screenshot("x11_chartchannels.png");
  ASSERT_GE(first, 0) << "no row " << rows[0].name;

  // The chart part of each row: the pixels of its paper (the colour most
  // of them have), of the level's line in the chart's ink (dark) and in
  // red.  The cursor and zero marker and the ruler's dots are neither.
  struct Counts {
    unsigned long paper = 0;
    int ink = 0, red = 0;
  };
  auto countsOf = [&](int line) {
    Counts c;
    std::map<unsigned long, int> colours;
    const int x0 = w->headerColumns * font.width, x1 = picture.width - 2 * font.width;
    for (int y = line * font.height; y < (line + 1) * font.height; ++y)
      for (int x = x0; x < x1; ++x) {
        const unsigned long v = picture.At(x, y);
        ++colours[v];
        const int r = static_cast<int>(v >> 16 & 0xFF), g = static_cast<int>(v >> 8 & 0xFF),
                  b = static_cast<int>(v & 0xFF);
        c.ink += r < 40 && g < 40 && b < 40;
        c.red += r > g + 80 && r > b + 60;
      }
    c.paper = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
              })->first;
    return c;
  };
  const Counts plain = countsOf(first + 2);
  ASSERT_GT(plain.ink, 0) << "the plain row draws its level";
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(rows[r].name);
    EXPECT_EQ(picture.Text(font, first + r, 13), rows[r].name);
    const Counts c = countsOf(first + r);
    switch (rows[r].mark) {
      case 0:
        EXPECT_EQ(c.red, 0);
        break;
      case 1:
        // The same line, in red, on the chart's paper.
        EXPECT_EQ(c.paper, plain.paper);
        EXPECT_EQ(c.red, plain.ink);
        EXPECT_EQ(c.ink, 0);
        break;
      case 2:
        // The same line in the chart's ink, on a lighter paper.
        EXPECT_NE(c.paper, plain.paper);
        EXPECT_GT(Luminance(c.paper), Luminance(plain.paper));
        EXPECT_EQ(c.ink, plain.ink);
        EXPECT_EQ(c.red, 0);
        break;
    }
  }
}

}  // namespace
