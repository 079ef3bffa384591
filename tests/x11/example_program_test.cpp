// The first run of "make run": the shipped configuration with the start-up
// script of the example program.  Without any typing the source list shows
// main with the PC bar on the loop's first line, beside the variables of the
// current function and the registers; one click on the toolbar's step button
// moves the bar down to the next line.  Screenshots are kept in the build directory.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

// Places in the main window with the shipped toolbar (the test fonts): the
// row of the buttons and the middle of "Step", the fourth button.
constexpr int kToolY = 51, kToolStepX = 111;
// The cell height of the default fonts: one source line.
constexpr int kLine = 16;
// The lines of main in demo.c: the loop's first line, where the start-up
// script stops (behind main's prologue, where gdb's "break main" stops), and
// the first line of the loop's body.
constexpr int kMainLine = 33, kLoopLine = 34;

class ExampleProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    return {"-c", KVN_SOURCE_DIR "/sys/config.kvn," KVN_SOURCE_DIR "/sys/example/start.cmm"};
  }

  // The bands of rows of a window whose most common pixel (between the
  // left and right quarter, clear of the line numbers and the scroll bar)
  // is not the window's paper, as (first row, height).
  std::vector<std::pair<int, int>> Bands(unsigned long window) {
    const Image image = Capture(window);
    std::vector<std::pair<int, int>> bands;
    if (image.width < 8 || image.height < 8) return bands;
    std::map<unsigned long, long> all;
    std::vector<unsigned long> main(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      std::map<unsigned long, int> row;
      for (int x = image.width / 3; x < image.width * 3 / 4; ++x) ++row[image.At(x, y)];
      int most = -1;
      for (const auto& [pixel, n] : row) {
        if (n > most) main[static_cast<std::size_t>(y)] = pixel, most = n;
        all[pixel] += n;
      }
    }
    unsigned long paper = 0;
    long most = -1;
    for (const auto& [pixel, n] : all)
      if (n > most) paper = pixel, most = n;
    for (int y = 0; y < image.height; ++y) {
      if (main[static_cast<std::size_t>(y)] == paper) continue;
      if (!bands.empty() && bands.back().first + bands.back().second == y) ++bands.back().second;
      else bands.emplace_back(y, 1);
    }
    return bands;
  }

  // The PC bar of the list window: the one band of a line's height below
  // the header (the first band) and above the scroll bar; -1 when there is
  // not exactly one.
  int BarTop(unsigned long window) {
    const std::vector<std::pair<int, int>> bands = Bands(window);
    const Geometry g = WindowGeometry(window);
    int top = -1, found = 0;
    for (std::size_t i = 1; i < bands.size(); ++i) {
      const auto [y, height] = bands[i];
      if (height < kLine - 2 || height > kLine + 2 || y + height > g.height - 20) continue;
      top = y;
      ++found;
    }
    return found == 1 ? top : -1;
  }

  // Waits until the bar is found away from the given row.
  int BarOtherThan(unsigned long window, int row) {
    int top = -1;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      top = BarTop(window);
      if (top >= 0 && top != row) return top;
      std::this_thread::sleep_for(100ms);
    }
    return top;
  }
};

TEST_F(ExampleProgramTest, StartsAtMainWithItsSourceVariablesAndRegisters) {
  ASSERT_TRUE(WindowNamed("B::Data.ListHll")) << program_.Stop();
  ASSERT_TRUE(WindowNamed("B::Var.Frame /Locals /Caller"));
  ASSERT_TRUE(WindowNamed("B::Register.view"));
  const unsigned long list = WindowId("B::Data.ListHll");
  const int before = BarOtherThan(list, -1);
  ASSERT_GE(before, 0) << "no PC bar in the source list";
  Screenshot("x11_example_start.png");
  // The variables: main's frame with its two locals and the caller's frame
  // below the window's buttons, each a line of dark text.
  const Image vars = Capture(WindowId("B::Var.Frame /Locals /Caller"));
  int lines = 0;
  bool inText = false;
  for (int y = 0; y < vars.height; ++y) {
    int dark = 0;
    for (int x = 0; x < vars.width * 3 / 4; ++x) dark += Luminance(vars.At(x, y)) < 96 ? 1 : 0;
    const bool text = dark > 2 && dark < vars.width / 2;
    if (text && !inText) ++lines;
    inText = text;
  }
  EXPECT_GE(lines, 5) << "the variables window shows too few lines";

  // One step: from the loop's first line to its body.
  const Geometry m = WindowGeometry(main_);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(m.x + kToolStepX), std::to_string(m.y + kToolY), "click", "1"}));
  const int after = BarOtherThan(list, before);
  Screenshot("x11_example_step.png");
  EXPECT_EQ(after - before, (kLoopLine - kMainLine) * kLine) << before << " " << after;
}

}  // namespace
