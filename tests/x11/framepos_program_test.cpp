// FRAMEPOS and CMDPOS in the real program on X (Xvfb of 1280 x 1024, no
// window manager): FRAMEPOS moves and sizes the main window, percentages
// taken of the whole screen; the X display keeps the command line inside
// the main window, so CMDPOS is accepted and moves nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

class FramePosProgramTest : public ProgramDisplayTest {
 protected:
  // Types the line and waits until the main window stands somewhere else
  // than before (or about 5 s have passed); its geometry then.
  Geometry MoveBy(const std::string& line) {
    const Geometry before = WindowGeometry(main_);
    PointAtCommandArea();
    TypeLine(line);
    Geometry now = before;
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      now = WindowGeometry(main_);
      if (now.x != before.x || now.y != before.y || now.width != before.width || now.height != before.height) break;
    }
    std::this_thread::sleep_for(200ms);
    return WindowGeometry(main_);
  }
};

TEST_F(FramePosProgramTest, FramePosPlacesAndSizesTheMainWindowOnTheScreen) {
  // Percentages of the screen: (extent * n * 2 + 1) / 200 pixels.
  Geometry g = MoveBy("FRAMEPOS 25% 50%");
  EXPECT_EQ(g.x, 320) << program_.Stop();
  EXPECT_EQ(g.y, 512);

  // Sizes in columns and lines: 100 columns are 20 columns wider than 80,
  // which gives the cell width; positions in cells then follow it.
  g = MoveBy("FRAMEPOS 0. 0. 80. 40.");
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  const int width80 = g.width;
  g = MoveBy("FRAMEPOS , , 100. 40.");
  EXPECT_EQ(g.x, 0) << "an omitted place keeps it";
  const int cell = (g.width - width80) / 20;
  ASSERT_GT(cell, 3);
  EXPECT_EQ(g.width, 100 * cell);
  g = MoveBy("FRAMEPOS 10. 4.");
  EXPECT_EQ(g.x, 10 * cell);
  EXPECT_EQ(g.width, 100 * cell) << "an omitted size keeps it";

  // Half the screen wide: as many whole columns as fit.
  g = MoveBy("FRAMEPOS , , 50% 40.");
  EXPECT_LE(g.width, 640);
  EXPECT_GT(g.width, 640 - cell);
  Screenshot("x11_framepos.png");

  // The command line is no window of its own here: CMDPOS leaves all as it is.
  const Geometry before = WindowGeometry(main_);
  PointAtCommandArea();
  TypeLine("CMDPOS 0. 0. 90. 20.");
  std::this_thread::sleep_for(1s);
  const Geometry after = WindowGeometry(main_);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
}

}  // namespace
