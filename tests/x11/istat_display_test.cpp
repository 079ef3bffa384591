// The ISTAT columns of the code list on a real X server: the -O2 reference
// program (tests/trace_stat/fixtures/stat_O2.elf) loaded on the simulator,
// ISTATistic.ADD over the flow trace of its QEMU run, then "Data.List" of
// main with /ISTAT COVerage and with /ISTAT (the clocks).  The core draws on
// the recording display and the requests are played to the display back
// end on Xvfb.  What is checked is what the server shows: the lines of the
// pane read back from its pixels with the glyphs of the window font, cell by
// cell against the cells the window sent; the heading of the column set,
// and in every code line the counts and the coverage of its instruction as
// the table holds them (each instruction executed as often as the QEMU log
// lists it).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/sys.h"
#include "cpu/discache.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/stat/istat.h"
#include "trace/stat/istatview.h"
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

class IstatListDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    LoadTest_RegisterCommands();
    ASSERT_EQ(simtest::Run("SYStem.Up"), "");
    started_ = true;
    SYM_Init();
    display_.reset(XOpenDisplay(server_.display().c_str()));
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      ISTAT_Close();
      SYM_Init();
      simtest::ReleaseSimulator();
    }
    display_.reset();
    DebuggerDisplayTest::TearDown();
  }

  // The program loaded with empty flow code caches, and ADD over the flow
  // trace of its run.
  void Collect() {
    FLOW_RegisterCacheServices();
    ASSERT_EQ(simtest::Run("Data.LOAD.Elf " + statrecording::Path("stat_O2.elf")), "");
    ANA_ResetCodeLines();
    DIS_ResetCache();
    ISTAT_Close();
    const std::vector<std::uint32_t> pcs = statrecording::Pcs("stat_O2");
    std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
    for (TraceRecord& r : records) heldtrace::ProgramAccess(r);
    records.push_back(heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * statrecording::kTick));
    heldtrace::FlowTrace trace(std::move(records));
    ASSERT_TRUE(ISTAT_AddFromTrace(trace.cell, false));
  }

  // Opens the code list at the left of the screen.
  WindowRecord* Open(const std::string& command) {
    WinPendingDefinition& p = WIN_PendingDefinition();
    p.x = 0;
    p.y = 120;
    p.width = 110;
    p.height = 24;
    EXPECT_EQ(simtest::Run(command), "") << command;
    return WIN_Count() > 0 ? WIN_At(WIN_Count() - 1) : nullptr;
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
  void Draw() {
    for (int i = 0; i < 50; ++i) {
      Pass();
      if (!WIN_DrawIncomplete()) break;
    }
    Pass();
  }

  // The lines of a window the display was sent (control characters as '.').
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
  // The buffer line of the window's own cells, as wide as the window.
  static std::string CellLine(const WindowRecord& w, int line) {
    std::string text;
    for (int x = 0; x < std::min(w.bufferWidth, w.geometry.width); ++x)
      text.push_back(static_cast<char>(w.cells[static_cast<std::size_t>(line) * w.bufferWidth + x] & 0xFF));
    return Printable(text);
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
  // The paper of a cell (the colour most of its pixels have) and its ink
  // (the other colour, the paper when there is none).
  std::pair<unsigned long, unsigned long> CellColours(const Image& image, int column, int line) const {
    std::map<unsigned long, int> count;
    for (int y = 0; y < cellHeight_; ++y)
      for (int x = 0; x < cellWidth_; ++x) ++count[image.At(column * cellWidth_ + x, line * cellHeight_ + y)];
    std::vector<std::pair<int, unsigned long>> byCount;
    for (const auto& [pixel, n] : count) byCount.emplace_back(n, pixel);
    std::sort(byCount.rbegin(), byCount.rend());
    return {byCount[0].second, byCount.size() > 1 ? byCount[1].second : byCount[0].second};
  }
  // The character a cell of the picture shows: ' ' without ink, '?' for a
  // picture that is no glyph of the font.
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
    // A line drawn along the top or bottom of the cell (underline, overline,
    // separator) is no part of the glyph.
    const std::vector<bool> trimmed = Trimmed(mask, cellWidth_);
    if (std::none_of(trimmed.begin(), trimmed.end(), [](bool b) { return b; })) return ' ';
    const auto it = trimmedGlyphs_.find(trimmed);
    return it == trimmedGlyphs_.end() ? '?' : it->second;
  }
  // A cell's mask without its top and bottom pixel rows.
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
  // The pane once its pixels show, cell by cell, the lines the window
  // sent from line `from` on (a control character of the cells matches any
  // picture); after ten seconds what it shows then.
  Shot Shown(const WindowRecord& w, std::size_t from = 0) {
    const Player::WindowInfo info = player_.Window(w.number);
    Shot shot;
    if (info.pane == 0) {
      ADD_FAILURE() << "the window is not on the server";
      return shot;
    }
    if (glyphs_.empty()) LoadGlyphs(info.cellWidth, info.cellHeight);
    if (glyphs_.empty()) return shot;
    const auto matches = [&](const std::vector<std::string>& sent) {
      if (shot.lines.size() < sent.size()) return false;
      for (std::size_t line = from; line < sent.size(); ++line) {
        const std::string& want = sent[line];
        const std::string& got = shot.lines[line];
        for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
          const char a = i < want.size() ? want[i] : ' ', b = i < got.size() ? got[i] : ' ';
          if (a != b && a != '.') return false;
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
    Screenshot("x11_istat_unmatched.png");
    ADD_FAILURE() << "the pane does not show what the window sent:\n" << Joined(shot.lines) << "--- sent:\n"
                  << Joined(sent);
    return shot;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }


  std::unique_ptr<Display, int (*)(Display*)> display_{nullptr, &XCloseDisplay};
  ScreenDecoder decoder_;
  std::map<std::vector<bool>, char> glyphs_, trimmedGlyphs_;
  int cellWidth_ = 0, cellHeight_ = 0;
  bool started_ = false;
};

// The code lines of a shown list: the address the line shows after the
// ISTAT column (NIOS II instructions are 4 bytes) and the line.
struct CodeLine {
  std::uint32_t address = 0;
  std::uint32_t length = 4;
  std::string shown;
};
std::vector<CodeLine> CodeLines(const Shot& shot, int width) {
  std::vector<CodeLine> out;
  static const std::regex address(R"(^\s*[A-Z]+:([0-9A-F]{8})\b)");
  for (const std::string& line : shot.lines) {
    if (static_cast<int>(line.size()) <= width) continue;
    std::smatch m;
    const std::string rest = line.substr(static_cast<std::size_t>(width));
    if (!std::regex_search(rest, m, address)) continue;
    out.push_back({static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), 4, line});
  }
  return out;
}

TEST_F(IstatListDisplayTest, TheCoverageAndClockColumnsShowTheCountsOfEachInstruction) {
  Collect();
  ASSERT_NE(ISTAT_Table(), nullptr);
  struct Case {
    const char* option;
    IstatColumns set;
  };
  const Case cases[] = {{"/ISTAT COVerage", IstatColumns::Coverage}, {"/ISTAT", IstatColumns::Clocks}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    WindowRecord* w = Open(std::string("Data.List main ") + c.option);
    ASSERT_NE(w, nullptr);
    Draw();
    const Shot shot = Shown(*w);
    Screenshot(std::string("x11_istat_list_") + (c.set == IstatColumns::Coverage ? "coverage" : "clocks") + ".png");
    ASSERT_GT(shot.lines.size(), 10u);
    // The heading of the column set at the left of the heading line.
    bool heading = false;
    for (const std::string& line : shot.lines)
      heading = heading || line.rfind(ISTAT_ColumnsHeading(c.set), 0) == 0 ||
                line.find(std::string(ISTAT_ColumnsHeading(c.set)).substr(0, 20)) != std::string::npos;
    EXPECT_TRUE(heading) << Joined(shot.lines);
    const std::vector<CodeLine> lines = CodeLines(shot, ISTAT_ColumnsWidth(c.set));
    ASSERT_GT(lines.size(), 8u) << Joined(shot.lines);
    int counted = 0;
    for (const CodeLine& l : lines) {
      SCOPED_TRACE(l.address);
      std::string want = ISTAT_RangeCells(AddressValue{l.address, kAccessProgram}, l.length, c.set);
      want.erase(want.find_last_not_of(' ') + 1);
      EXPECT_EQ(l.shown.substr(0, want.size()), want) << Joined(shot.lines);
      const IstatRangeFigures f = ISTAT_RangeFigures(AddressValue{l.address, kAccessProgram}, l.length);
      if (f.exec + f.notExec > 0) ++counted;
    }
    // main runs once, its loops more often: most lines have counts.
    EXPECT_GT(counted, static_cast<int>(lines.size()) / 2);
  }
}

}  // namespace
