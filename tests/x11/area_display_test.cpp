// The AREA window on a real X server: the message log that every message
// line goes to keeps as many lines as the screen is high (less three), the
// window shows the newest at its bottom and scrolls back to the older ones.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/ui.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class AreaDisplayTest : public DebuggerDisplayTest {
 protected:
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    DebuggerDisplayTest::TearDown();
  }
  void Pass() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  // The rows of a window's body as the display received them.
  static std::vector<std::string> Rows(const WindowRecord& w, int count) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::vector<std::string> rows;
    for (int line = 0; line < count; ++line) {
      std::string row = decoder.RowText(w.number, line);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<unsigned long> PanePixels(unsigned long pane) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    std::vector<unsigned long> pixels;
    XWindowAttributes a{};
    if (!d || !XGetWindowAttributes(d.get(), pane, &a)) return pixels;
    XImage* image = XGetImage(d.get(), pane, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
  }
  // The pixels once two looks in a row agree.
  std::vector<unsigned long> Settled(unsigned long pane) {
    std::vector<unsigned long> last = PanePixels(pane);
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(100ms);
      std::vector<unsigned long> now = PanePixels(pane);
      if (now == last) break;
      last = std::move(now);
    }
    return last;
  }

  std::size_t sent_ = 0;
};

std::string Numbered(int n) { return "message number " + std::to_string(n); }

TEST_F(AreaDisplayTest, TheMessageLogKeepsAScreenOfLinesAndScrollsBack) {
  // The log was made when the window system started, with the screen of 24
  // lines it knew then.
  ASSERT_EQ(AREA_Lines(0), 21);
  for (int n = 1; n <= 40; ++n) WIN_Message(Numbered(n).c_str());
  DEV_SetCurrent(DEV_Debugger());
  ASSERT_EQ(CBF_Execute("AREA"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Pass();
  // The window opens with all of the log's lines, the newest at the bottom.
  ASSERT_GE(w->geometry.height - w->geometry.shownTop, 21);
  std::vector<std::string> rows = Rows(*w, 21);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], Numbered(20 + i)) << i;
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  const std::vector<unsigned long> full = Settled(info.pane);

  // A smaller window shows the newest lines and scrolls back to the oldest.
  w->geometry.height = static_cast<std::int16_t>(w->geometry.shownTop + 8);
  w->redraw |= kRedrawFull;
  Pass();
  const int first = w->geometry.scrollLine;
  EXPECT_EQ(first, 13);
  rows = Rows(*w, 21);
  EXPECT_EQ(rows[20], Numbered(40));
  EXPECT_EQ(rows[13], Numbered(33));
  WIN_HandleScroll(*w, 40, 0);  // to the start
  Pass();
  EXPECT_EQ(w->geometry.scrollLine, 0);
  rows = Rows(*w, 21);
  EXPECT_EQ(rows[0], Numbered(20));
  EXPECT_EQ(rows[7], Numbered(27));
  const std::vector<unsigned long> oldest = Settled(info.pane);
  WIN_HandleScroll(*w, 34, 0);  // to the end
  Pass();
  EXPECT_EQ(w->geometry.scrollLine, first);
  const std::vector<unsigned long> newest = Settled(info.pane);
  // The screen follows: the oldest and the newest lines look different.
  EXPECT_NE(oldest, newest);
  EXPECT_NE(full, newest);
  Screenshot("x11_area_window.png");
}

// A command typed with a wrong word: the line is looked at after every key
// (each keystroke's preview meets the error again) and then run.  The log
// takes the error (the unknown command's) once for each line run, and the
// AREA window shows it so.
TEST_F(AreaDisplayTest, AFailedTypedLineLeavesItsErrorInTheLogOnce) {
  DEV_SetCurrent(DEV_Debugger());
  DEV_SetCommandLineDevice(DEV_Debugger());
  const std::string line = "Data.dumpp 0x1000";
  auto event = [](const std::string& text, int subCode) {
    std::vector<std::uint16_t> words{0x6202, static_cast<std::uint16_t>(text.size()),
                                     static_cast<std::uint16_t>(text.size()), static_cast<std::uint16_t>(subCode)};
    for (std::size_t i = 0; i < text.size(); i += 2) {
      std::uint16_t w = static_cast<unsigned char>(text[i]);
      if (i + 1 < text.size()) w |= static_cast<std::uint16_t>(static_cast<unsigned char>(text[i + 1]) << 8);
      words.push_back(w);
    }
    Feed(words);
    while (!SYS_InputQueueEmpty()) {
      SYS_NextInputWord();
      WIN_DispatchUiEvent();
    }
  };
  auto logged = [] {
    int n = 0;
    for (std::size_t i = 0; i < AREA_LineCount(0); ++i) n += AREA_LineText(0, i).find("invcomm") != std::string::npos;
    return n;
  };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    for (std::size_t typed = 1; typed <= line.size(); ++typed) {
      event(line.substr(0, typed), 0);
      Pass();  // the pass after each key clears the preview's message
    }
    event(line, 1);
    Pass();
    EXPECT_EQ(logged(), attempt);
    event("", 0);  // the line emptied for the next attempt
    Pass();
  }
  ASSERT_EQ(CBF_Execute("AREA"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Pass();
  int shown = 0;
  for (const std::string& row : Rows(*w, AREA_Lines(0))) shown += row.find("invcomm") != std::string::npos;
  EXPECT_EQ(shown, 2);
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  EXPECT_GT(WaitForInk(info.pane, 200), 200);
}

// The real program: its start-up script leaves thirty lines in the log,
// and the AREA window opens with a screen's worth of them drawn.
class AreaProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ofstream(dir_ + "/start.cmm") << "RePeaT 30. PRINT \"a line of the message log\"\n";
    return {"-c", std::string(KVN_SOURCE_DIR "/sys/config.kvn,") + dir_ + "/start.cmm"};
  }
};

TEST_F(AreaProgramTest, TheAreaWindowOpensWithTheLinesOfTheLog) {
  ASSERT_TRUE(OpenByTyping({"AREA"}, "B::AREA")) << program_.Stop();
  const unsigned long area = WindowId("B::AREA");
  ASSERT_NE(area, 0u);
  // The text bands of the window once it has settled: rows of pixels with
  // ink, separated by rows without.
  auto bands = [&] {
    const Image image = Capture(area);
    int count = 0;
    bool inBand = false;
    for (int y = 0; y < image.height; ++y) {
      int ink = 0;
      for (int x = 0; x < image.width; ++x) ink += Luminance(image.At(x, y)) < 64;
      const bool text = ink > 10;
      if (text && !inBand) ++count;
      inBand = text;
    }
    return count;
  };
  int shown = 0;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    const int now = bands();
    if (now == shown && now > 0) break;
    shown = now;
  }
  // The log holds the screen's height less three lines (more than twenty),
  // and the window opens with them readable, not with two.
  EXPECT_GE(shown, 15);
  Screenshot("x11_area_program.png");
}

}  // namespace
