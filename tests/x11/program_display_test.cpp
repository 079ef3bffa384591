// What a user meets first in the real program on X: the errors of typed
// commands on the message line, windows that grow, and scrolling a dump
// with the wheel and the paging keys.  Screenshots are kept in the build
// directory.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace x11test;
using namespace std::chrono_literals;

// The message line shows an error white on dark red: the rows of the image
// that are mostly that red, and the light (text) pixels in them.
struct ErrorBand {
  int first = -1;  // first row, -1 when there is no band
  int rows = 0;
  int ink = 0;
};

bool ErrorRed(unsigned long rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  return r >= 0x60 && g <= 0x30 && b <= 0x30;
}

ErrorBand FindErrorBand(const ProgramDisplayTest::Image& image) {
  ErrorBand band;
  for (int y = 0; y < image.height; ++y) {
    int red = 0, light = 0;
    for (int x = 0; x < image.width; ++x) {
      const unsigned long p = image.At(x, y);
      red += ErrorRed(p);
      light += Luminance(p) > 200;
    }
    if (red * 2 < image.width) continue;
    if (band.first < 0) band.first = y;
    ++band.rows;
    band.ink += light;
  }
  return band;
}

class FirstMinutesTest : public ProgramDisplayTest {
 protected:
  // Types the line until the message line shows an error (the first lines
  // typed may be dropped while the program starts).
  ErrorBand TypeUntilError(const std::string& line) {
    ErrorBand band;
    for (int attempt = 0; attempt < 3 && band.first < 0; ++attempt) {
      PointAtCommandArea();
      EXPECT_TRUE(Xdotool({"key", "Escape"}));
      TypeLine(line);
      for (int i = 0; i < 50 && (band = FindErrorBand(Capture(main_))).first < 0; ++i) std::this_thread::sleep_for(100ms);
    }
    return band;
  }

  // The strip of a dump window that shows the addresses.
  Image AddressStrip(unsigned long window) { return Capture(window, 8, 20, 90, WindowGeometry(window).height - 40); }

  // How far the content of the strip moved up (in pixel rows) from before
  // to after: the band of after's rows from y0 equals before's rows that
  // many rows further down.  INT_MIN when no shift matches.
  static int ShiftUp(const Image& before, const Image& after, int y0) {
    const int band = 16;
    auto sameRows = [&](int yb) {
      for (int k = 0; k < band; ++k)
        for (int x = 0; x < after.width; ++x)
          if (after.At(x, y0 + k) != before.At(x, yb + k)) return false;
      return true;
    };
    for (int s = 0; s < before.height; ++s) {
      for (int sign : {1, -1}) {
        const int yb = y0 + sign * s;
        if (yb >= 0 && yb + band <= before.height && sameRows(yb)) return sign * s;
      }
    }
    return INT_MIN;
  }
};

// A command typed into the command line that fails shows its error on the
// message line, painted as an error raised by a script is; the next
// command that succeeds replaces it, and a bad operand shows its own text.
TEST_F(FirstMinutesTest, TypedCommandErrorsArePaintedOnTheMessageLine) {
  const Geometry main = WindowGeometry(main_);
  EXPECT_LT(FindErrorBand(Capture(main_)).first, 0);
  const ErrorBand unknown = TypeUntilError("Data.dumpp 0x1000");
  ASSERT_GE(unknown.first, 0) << "no error on the message line";
  EXPECT_GE(unknown.rows, 10);
  EXPECT_GT(unknown.ink, 30);
  EXPECT_GT(unknown.first, main.height / 2);  // under the command line
  // The error stays while nothing else happens.
  std::this_thread::sleep_for(1500ms);
  const Image shown = Capture(main_, 0, unknown.first, main.width, unknown.rows);
  EXPECT_EQ(FindErrorBand(Capture(main_)).first, unknown.first);
  Screenshot("x11_typed_error.png");

  // A command that works clears it.
  PointAtCommandArea();
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  TypeLine("PRINT 1");
  bool cleared = false;
  for (int i = 0; i < 50 && !cleared; ++i) {
    std::this_thread::sleep_for(100ms);
    cleared = FindErrorBand(Capture(main_)).first < 0;
  }
  EXPECT_TRUE(cleared);

  // A bad operand: an error again, with another text.
  const ErrorBand operand = TypeUntilError("PRINT 1+");
  ASSERT_GE(operand.first, 0);
  EXPECT_EQ(operand.first, unknown.first);
  EXPECT_GT(operand.ink, 30);
  EXPECT_TRUE(Capture(main_, 0, operand.first, main.width, operand.rows) != shown);
}

// A dump window made larger by the window system (xdotool, as a window
// manager passes a resize on) shows rows in the added space.
TEST_F(FirstMinutesTest, AGrownDumpWindowFillsItsNewRows) {
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.dump 0x1000"}, "B::Data.dump 0x1000")) << program_.Stop();
  const unsigned long dump = WindowId("B::Data.dump 0x1000");
  const Geometry before = WindowGeometry(dump);
  ASSERT_GT(before.height, 100);
  // Rows of dark (text) pixels in the address column of a band of the window.
  auto textRows = [&](int top, int bottom) {
    const Image strip = Capture(dump, 8, top, 90, bottom - top);
    int rows = 0;
    for (int y = 0; y < strip.height; ++y) {
      bool text = false;
      for (int x = 0; x < strip.width && !text; ++x) text = Luminance(strip.At(x, y)) < 80;
      rows += text;
    }
    return rows;
  };
  const int grow = 240;
  ASSERT_TRUE(Xdotool({"windowsize", std::to_string(dump), std::to_string(before.width),
                       std::to_string(before.height + grow)}));
  int added = 0;
  for (int i = 0; i < 50 && added < grow / 4; ++i) {
    std::this_thread::sleep_for(100ms);
    if (WindowGeometry(dump).height == before.height + grow)
      added = textRows(before.height - 30, before.height + grow - 40);
  }
  EXPECT_EQ(WindowGeometry(dump).height, before.height + grow);
  EXPECT_GE(added, grow / 4) << "the added rows stay blank";
  Screenshot("x11_grown_dump.png");
}

// The wheel turned towards the user shows higher addresses (the rows move
// up), away from the user lower ones; PageDown with the pointer over the
// dump pages it on by more than a wheel notch.
TEST_F(FirstMinutesTest, WheelAndPageDownScrollTheDumpToHigherAddresses) {
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.dump 0x1000"}, "B::Data.dump 0x1000")) << program_.Stop();
  const unsigned long dump = WindowId("B::Data.dump 0x1000");
  const Geometry g = WindowGeometry(dump);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 3), std::to_string(g.y + g.height / 2)}));
  // Waits until the strip differs from the one given, has text and stays
  // the same over two looks (a loaded machine repaints in pieces); the new
  // strip.
  auto changedFrom = [&](const Image& old) {
    auto text = [](const Image& image) {
      for (unsigned long p : image.pixels)
        if (Luminance(p) < 80) return true;
      return false;
    };
    Image last = old;
    for (int i = 0; i < 100; ++i) {
      const Image now = AddressStrip(dump);
      if (now != old && now == last && text(now)) return now;
      last = now;
      std::this_thread::sleep_for(100ms);
    }
    return last;
  };
  const Image start = changedFrom(Image{});

  ASSERT_TRUE(Xdotool({"click", "5"}));
  const Image down = changedFrom(start);
  const int notch = ShiftUp(start, down, start.height / 3);
  EXPECT_GT(notch, 0) << "the wheel towards the user must show higher addresses";

  ASSERT_TRUE(Xdotool({"click", "4"}));
  const Image back = changedFrom(down);
  EXPECT_TRUE(back == start);

  // A page keeps two lines: the rows at the bottom come to the top.
  ASSERT_TRUE(Xdotool({"key", "Next"}));
  const Image paged = changedFrom(back);
  EXPECT_TRUE(paged != back) << "PageDown over the dump did nothing";
  const int page = ShiftUp(back, paged, 8);
  EXPECT_GT(page, 4 * notch);
  ASSERT_TRUE(Xdotool({"key", "Prior"}));
  EXPECT_TRUE(changedFrom(paged) == back);
  Screenshot("x11_dump_paged.png");
}

}  // namespace
