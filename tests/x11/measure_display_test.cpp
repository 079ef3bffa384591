// The measure statistic window on a real X server: "Trace.STATistic.Measure"
// measuring UART lines written as channel traces (tests/trace_stat/
// uart_line.h, the lines of fixtures/uart_sigrok.txt with the frames that
// sigrok-cli's uart decoder found in them).  The core draws on the recording
// display and the requests are played to the display back end on Xvfb.
// What is checked is what the server shows: the pane's lines read back from
// its pixels with the glyphs of the window font, cell by cell against the
// cells the window sent; the rows "period", "frequency", "duty cycle" with
// "bits & jitter", "bits", "LSB first" and "MSB first" of the decoder's
// line; and the colour of the jitter, which turns to the separator colour
// when the sequence holds its 256 bits.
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
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_stat/uart_line.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/stat/statmeasure.h"
#include "trace/stat/statmeasurewin.h"
#include "trace/stat/statwindow.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
  unsigned long At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Shot {
  std::vector<std::string> lines;
  Image image;
};

// The line of a shot that holds the text (-1 none).
int LineWith(const Shot& shot, const std::string& text) {
  for (std::size_t i = 0; i < shot.lines.size(); ++i)
    if (shot.lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

class MeasureDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    ASSERT_EQ(simtest::Run("SYStem.Up"), "");
    started_ = true;
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      simtest::ReleaseSimulator();
    }
    display_.reset();
    DebuggerDisplayTest::TearDown();
  }

  // The measure window of the command, at the left of the screen, then
  // pointed at the channel trace and its channel (the heading keeps the
  // command's item name).
  WindowRecord* Open(uartline::ChannelTrace& trace) {
    WinPendingDefinition& p = WIN_PendingDefinition();
    p.x = 0;
    p.y = 120;
    p.width = 100;
    p.height = 16;
    EXPECT_EQ(simtest::Run("Trace.STATistic.Measure Data"), "");
    WindowRecord* found = nullptr;
    for (int i = 0; i < WIN_Count() && !found; ++i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == &STAT_MeasureWindowDraw) found = w;
    if (!found) return nullptr;
    MeasureState* m = STAT_MeasureOf(*found);
    m->slot = &trace.slot;
    m->item = uartline::ChannelItem();
    found->redraw |= kStatUpdateRestart | kRedrawFull;
    return found;
  }

  void Pass() {
    SYS_UpdateWindows(0);
    WIN_RedrawPass();
    for (const auto& r : ScreenRecorder::Requests()) {
      decoder_.Apply(r.stream);
      ASSERT_TRUE(player_.Send(r.stream));
    }
    ScreenRecorder::Clear();
    ASSERT_TRUE(decoder_.Errors().empty()) << decoder_.Errors().front();
  }
  void RunToEnd(WindowRecord& w) {
    const MeasureState* m = STAT_MeasureOf(w);
    for (int i = 0; i < 200 && (!m->done || WIN_DrawIncomplete()); ++i) Pass();
    ASSERT_TRUE(m->done);
    Pass();
  }

  std::vector<std::string> Sent(const WindowRecord& w, int lines) const {
    std::vector<std::string> out;
    for (int line = 0; line < lines; ++line) out.push_back(Printable(decoder_.RowText(w.number, line)));
    return out;
  }
  static std::string Printable(std::string text) {
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  // The glyphs of the window font, by the pixels they set in a cell.
  void LoadGlyphs(int cellWidth, int cellHeight) {
    Display* d = display_.get();
    XFontStruct* font = nullptr;
    for (const char* name : {"kvn-lsys-16", "kvn-sys-13", "kvn-xsys-20"}) {
      font = XLoadQueryFont(d, name);
      if (font && font->max_bounds.width == cellWidth && font->ascent + font->descent == cellHeight) break;
      if (font) XFreeFont(d, font);
      font = nullptr;
    }
    ASSERT_NE(font, nullptr) << "no font of cells " << cellWidth << "x" << cellHeight;
    std::string chars;
    for (char c = 33; c < 127; ++c) chars.push_back(c);
    const int width = cellWidth * static_cast<int>(chars.size());
    const int screen = DefaultScreen(d);
    const Pixmap pixmap = XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(width),
                                        static_cast<unsigned>(cellHeight), static_cast<unsigned>(DefaultDepth(d, screen)));
    XGCValues values{};
    values.font = font->fid;
    values.foreground = WhitePixel(d, screen);
    const GC gc = XCreateGC(d, pixmap, GCFont | GCForeground, &values);
    XFillRectangle(d, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(cellHeight));
    XSetForeground(d, gc, BlackPixel(d, screen));
    XDrawString(d, pixmap, gc, 0, font->ascent, chars.c_str(), static_cast<int>(chars.size()));
    XImage* image = XGetImage(d, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(cellHeight),
                              AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      std::vector<bool> mask;
      for (int y = 0; y < cellHeight; ++y)
        for (int x = 0; x < cellWidth; ++x)
          mask.push_back(XGetPixel(image, static_cast<int>(i) * cellWidth + x, y) == BlackPixel(d, screen));
      glyphs_[mask] = chars[i];
      trimmedGlyphs_[Trimmed(mask, cellWidth)] = chars[i];
    }
    XDestroyImage(image);
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XFreeFont(d, font);
    cellWidth_ = cellWidth;
    cellHeight_ = cellHeight;
  }
  Image Capture(unsigned long window) const {
    Image out;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_.get(), window, &a)) return out;
    XImage* image = XGetImage(display_.get(), window, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return out;
    out.width = a.width;
    out.height = a.height;
    out.pixels.reserve(static_cast<std::size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) out.pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  }
  // The paper of a cell (the colour most of its pixels have) and its ink.
  std::pair<unsigned long, unsigned long> CellColours(const Image& image, int column, int line) const {
    std::map<unsigned long, int> count;
    for (int y = 0; y < cellHeight_; ++y)
      for (int x = 0; x < cellWidth_; ++x) ++count[image.At(column * cellWidth_ + x, line * cellHeight_ + y)];
    std::vector<std::pair<int, unsigned long>> byCount;
    for (const auto& [pixel, n] : count) byCount.emplace_back(n, pixel);
    std::sort(byCount.rbegin(), byCount.rend());
    return {byCount[0].second, byCount.size() > 1 ? byCount[1].second : byCount[0].second};
  }
  char CellChar(const Image& image, int column, int line) const {
    const unsigned long paper = CellColours(image, column, line).first;
    std::vector<bool> mask;
    bool any = false;
    for (int y = 0; y < cellHeight_; ++y)
      for (int x = 0; x < cellWidth_; ++x) {
        mask.push_back(image.At(column * cellWidth_ + x, line * cellHeight_ + y) != paper);
        any = any || mask.back();
      }
    if (!any) return ' ';
    if (const auto it = glyphs_.find(mask); it != glyphs_.end()) return it->second;
    const std::vector<bool> trimmed = Trimmed(mask, cellWidth_);
    if (std::none_of(trimmed.begin(), trimmed.end(), [](bool b) { return b; })) return ' ';
    const auto it = trimmedGlyphs_.find(trimmed);
    return it == trimmedGlyphs_.end() ? '?' : it->second;
  }
  static std::vector<bool> Trimmed(std::vector<bool> mask, int cellWidth) {
    const auto width = static_cast<std::size_t>(cellWidth);
    std::fill(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(width), false);
    std::fill(mask.end() - static_cast<std::ptrdiff_t>(width), mask.end(), false);
    return mask;
  }
  std::vector<std::string> TextOf(const Image& image) const {
    std::vector<std::string> lines;
    for (int line = 0; (line + 1) * cellHeight_ <= image.height; ++line) {
      std::string text;
      for (int column = 0; (column + 1) * cellWidth_ <= image.width; ++column) text.push_back(CellChar(image, column, line));
      text.erase(text.find_last_not_of(' ') + 1);
      lines.push_back(text);
    }
    return lines;
  }
  // The pane once its pixels show, cell by cell, the lines the window sent
  // (a control character of the cells matches any picture).
  Shot Shown(const WindowRecord& w) {
    const Player::WindowInfo info = player_.Window(w.number);
    Shot shot;
    if (info.pane == 0) {
      ADD_FAILURE() << "the window is not on the server";
      return shot;
    }
    if (glyphs_.empty()) LoadGlyphs(info.cellWidth, info.cellHeight);
    if (glyphs_.empty()) return shot;
    std::string differs;
    const auto matches = [&](const std::vector<std::string>& sent) {
      if (shot.lines.size() < sent.size()) return false;
      for (std::size_t line = 0; line < sent.size(); ++line) {
        const std::string& want = sent[line];
        const std::string& got = shot.lines[line];
        for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
          const char a = i < want.size() ? want[i] : ' ', b = i < got.size() ? got[i] : ' ';
          // An underlined line's '_' is its underline: no glyph tells it
          // from a blank there.
          if (a != b && a != '.' && !(a == '_' && b == ' ')) {
            differs = "line " + std::to_string(line) + " cell " + std::to_string(i) + ": sent '" + a + "', shown '" + b + "'";
            return false;
          }
        }
      }
      return true;
    };
    std::vector<std::string> sent;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      shot.image = Capture(info.pane);
      shot.lines = TextOf(shot.image);
      sent = Sent(w, static_cast<int>(shot.lines.size()));
      if (!shot.lines.empty() && matches(sent)) return shot;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    Screenshot("x11_measure_unmatched.png");
    std::string all;
    for (const std::string& l : shot.lines) all += l + "\n";
    ADD_FAILURE() << "the pane does not show what the window sent (" << differs << "):\n" << all;
    return shot;
  }
  std::unique_ptr<Display, int (*)(Display*)> display_{nullptr, &XCloseDisplay};
  ScreenDecoder decoder_;
  std::map<std::vector<bool>, char> glyphs_, trimmedGlyphs_;
  int cellWidth_ = 0, cellHeight_ = 0;
  bool started_ = false;
};

std::vector<uartline::Line> FixtureLines() {
  return uartline::ReadFixture(std::string(KVN_SOURCE_DIR) + "/tests/trace_stat/fixtures/uart_sigrok.txt");
}

const uartline::Line* Case(const std::vector<uartline::Line>& lines, const std::string& name) {
  for (const uartline::Line& l : lines)
    if (l.name == name) return &l;
  return nullptr;
}

std::string Grouped(const std::vector<int>& bits) {
  std::string text;
  for (std::size_t i = 0; i < bits.size(); ++i) text += std::string(i && i % 8 == 0 ? " " : "") + char('0' + bits[i]);
  return text;
}

// The row of the label, from the label on (the phase rows are found by
// their label's words).
std::string Row(const Shot& shot, const std::string& label) {
  const int line = LineWith(shot, label);
  return line < 0 ? "" : shot.lines[static_cast<std::size_t>(line)];
}

TEST_F(MeasureDisplayTest, TheRowsOfAUartLineAsTheServerShowsThem) {
  const std::vector<uartline::Line> lines = FixtureLines();
  const uartline::Line* l = Case(lines, "hi");
  ASSERT_NE(l, nullptr);
  uartline::ChannelTrace trace(*l);
  WindowRecord* w = Open(trace);
  ASSERT_NE(w, nullptr);
  RunToEnd(*w);
  const Shot shot = Shown(*w);
  Screenshot("x11_measure_uart.png");
  const uartline::Expected e = uartline::FromFrames(*l);
  // The heading and the status block.
  const std::string heading = Row(shot, "bits & jitter");
  EXPECT_NE(heading.find("avr"), std::string::npos) << heading;
  EXPECT_NE(Row(shot, "recs:22.").find("time:410.000us"), std::string::npos);
  // Periods of 2 to 7 bits of 10 us, the bit time in the fourth column;
  // the columns parted by the separator glyph (no character of the font:
  // '?').
  EXPECT_EQ(Row(shot, "period"), "         period      36.000us ?      20.000us ?      70.000us ?      10.000us");
  EXPECT_EQ(Row(shot, "frequency"), "      frequency  27.777KHz    ?  14.285KHz    ?  50.0KHz      ? 100.0KHz");
  EXPECT_EQ(Row(shot, "duty cycle"), "     duty cycle  55:45        ?  25:75        ?  80:20        ?      0.000%");
  EXPECT_EQ(Row(shot, "           bits1"), "           bits" + Grouped(e.bits));
  EXPECT_EQ(Row(shot, "LSB first"), "      LSB first87 74 69 17 F2 01");
  EXPECT_EQ(Row(shot, "MSB first"), "      MSB first01 C2 5D 2D D0 9F");
}

TEST_F(MeasureDisplayTest, TheJitterOfAFullSequenceInTheSeparatorColour) {
  const std::vector<uartline::Line> lines = FixtureLines();
  std::map<std::string, std::pair<unsigned long, unsigned long>> jitter, average;
  for (const char* name : {"jitter", "long"}) {
    SCOPED_TRACE(name);
    const uartline::Line* l = Case(lines, name);
    ASSERT_NE(l, nullptr);
    uartline::ChannelTrace trace(*l);
    WindowRecord* w = Open(trace);
    ASSERT_NE(w, nullptr);
    RunToEnd(*w);
    const Shot shot = Shown(*w);
    const int line = LineWith(shot, "duty cycle");
    ASSERT_GE(line, 0);
    const std::string& row = shot.lines[static_cast<std::size_t>(line)];
    const std::size_t percent = row.rfind('%');
    ASSERT_NE(percent, std::string::npos) << row;
    jitter[name] = CellColours(shot.image, static_cast<int>(percent), line);
    average[name] = CellColours(shot.image, 17, line);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    Pass();
  }
  // Below 256 bits the jitter has the colours of the other cells; with the
  // sequence full its ink differs.
  EXPECT_EQ(jitter["jitter"], average["jitter"]);
  EXPECT_EQ(average["long"], average["jitter"]);
  EXPECT_NE(jitter["long"].second, average["long"].second);
}

}  // namespace
