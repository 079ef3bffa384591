// The source list of the real program on X (Xvfb, no window manager) over
// tests/x11/fixtures/listloop.elf on the built-in simulator: Step.Over
// typed in the command line goes through two iterations of the loop in
// total(), and after each step the window's pixels show the execution bar
// on the line of the program counter: on listloop.c:15 (the loop's body)
// or on the line above it, listloop.c:14 (the "for" line, whose increment
// and test are its second and third address ranges).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

class ListProgramTest : public ProgramDisplayTest {
 protected:
  // The window whose title begins with the text, once it is shown (0 after
  // about 10 s).
  unsigned long WindowStarting(const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      const x11test::ToolResult r =
          x11test::RunTool({"timeout", "10", "xdotool", "search", "--onlyvisible", "--name", "^" + title},
                           server_.display());
      if (r.code == 0 && !r.output.empty()) return std::strtoul(r.output.c_str(), nullptr, 10);
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }
  // The pixel rows of an image whose main colour is not the paper's (the
  // colour of most pixels), as bands (first row, count).  A window has a few
  // colours only: they are counted in a short list, which keeps the many
  // looks of a wait cheap.
  using Tally = std::vector<std::pair<unsigned long, long>>;
  static void Count(Tally& tally, unsigned long pixel, long n) {
    for (auto& [p, count] : tally)
      if (p == pixel) {
        count += n;
        return;
      }
    tally.emplace_back(pixel, n);
  }
  static unsigned long Most(const Tally& tally) {
    unsigned long best = 0;
    long count = -1;
    for (const auto& [pixel, n] : tally)
      if (n > count || (n == count && pixel < best)) best = pixel, count = n;
    return best;
  }
  static std::vector<std::pair<int, int>> Bands(const Image& image) {
    Tally all;
    std::vector<unsigned long> rowMain(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
      Tally row;
      for (int x = 0; x < image.width; ++x) Count(row, image.At(x, y), 1);
      for (const auto& [pixel, n] : row) Count(all, pixel, n);
      rowMain[static_cast<std::size_t>(y)] = Most(row);
    }
    const unsigned long paper = Most(all);
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < image.height; ++y) {
      if (rowMain[static_cast<std::size_t>(y)] == paper) continue;
      if (!bands.empty() && bands.back().first + bands.back().second == y) ++bands.back().second;
      else bands.emplace_back(y, 1);
    }
    return bands;
  }
  // The bands of a text row's height, where the frame's lines are one or
  // two pixels high: those of the execution bar.
  static std::vector<std::pair<int, int>> Bars(const Image& image) {
    std::vector<std::pair<int, int>> bars;
    for (const auto& band : Bands(image))
      if (band.second > 4) bars.push_back(band);
    return bars;
  }
  // Captures the window until it shows one bar and differs from the image
  // before, with the bar on another row when it must move (30 s at most: a
  // step of the sanitizer build on a loaded machine is slow).
  Image WaitForBar(unsigned long window, const Image& before, bool moves) {
    const auto old = Bars(before);
    auto done = [&](const Image& now) {
      const auto bars = Bars(now);
      return bars.size() == 1 && !(now == before) && (!moves || old.size() != 1 || bars[0] != old[0]);
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Image now = Capture(window);
    while (!done(now) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      now = Capture(window);
    }
    return now;
  }
  // Types the line and waits until the window shows the bar again.
  Image TypeAndWait(const std::string& line, unsigned long window, const Image& before, bool moves) {
    PointAtCommandArea();
    TypeLine(line);
    return WaitForBar(window, before, moves);
  }
};

TEST_F(ListProgramTest, StepOverThroughTheLoopKeepsTheBarOnTheProgramCounterLine) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/x11/fixtures/listloop.elf";
  // Keys typed while a command runs are dropped: the lines after the load
  // are typed once the dump window shows that it is done.
  ASSERT_TRUE(OpenByTyping({"SYStem.Up", "Data.LOAD.Elf " + elf, "Data.dump 0x10001ad8"}, "B::Data.dump 0x10001ad8"))
      << program_.Stop();
  PointAtCommandArea();
  TypeLine("Mode.Hll");
  TypeLine("Break.Set P:0x10000038");
  TypeLine("Go");
  TypeLine("Data.ListHll");
  const unsigned long list = WindowStarting("B::Data.ListHll");
  ASSERT_NE(list, 0u) << program_.Stop();
  // The stop at the breakpoint: the bar on listloop.c:15, once the window
  // has drawn it, and the breakpoint's mark beside it.
  const Image marked = WaitForBar(list, Image{}, false);
  ASSERT_EQ(Bars(marked).size(), 1u) << "the list shows no execution bar";
  // The first stop, with the mark gone.
  PointAtCommandArea();
  TypeLine("Break.Delete");
  Image shown = WaitForBar(list, marked, false);
  ASSERT_FALSE(shown == marked) << "the breakpoint's mark stayed";
  std::vector<Image> stops{shown};
  for (int step = 0; step < 6; ++step) {
    // The bar moves to the other line at every step but the first, where
    // the window may scroll instead.
    shown = TypeAndWait("Step.Over", list, shown, step > 0);
    stops.push_back(shown);
  }
  Screenshot("x11_list_program_steps.png");
  // The bands every stop shows (the header, the button bar) and the one of
  // each stop's own of a text row's height: the bar (the line under a row
  // that names a file moves with the lines).
  std::vector<std::vector<std::pair<int, int>>> bands;
  for (const Image& image : stops) bands.push_back(Bands(image));
  std::set<std::pair<int, int>> common(bands[0].begin(), bands[0].end());
  for (const auto& b : bands) {
    std::set<std::pair<int, int>> both;
    for (const auto& band : b)
      if (common.count(band)) both.insert(band);
    common = both;
  }
  std::vector<std::pair<int, int>> bars;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    std::vector<std::pair<int, int>> own;
    for (const auto& band : bands[i])
      if (!common.count(band) && band.second > 4) own.push_back(band);
    ASSERT_EQ(own.size(), 1u) << "stop " << i;
    bars.push_back(own[0]);
  }
  // Step.Over goes from the loop's body to the "for" line and back: the
  // bar takes turns on two neighbouring lines (the window may have moved
  // once to keep the line inside its margins, at the first step).
  std::set<int> rows;
  for (std::size_t i = 1; i < bars.size(); ++i) {
    EXPECT_EQ(bars[i].second, bars[0].second) << "stop " << i;
    if (i > 1) {
      EXPECT_NE(bars[i].first, bars[i - 1].first) << "stop " << i;
    }
    rows.insert(bars[i].first);
  }
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows.rbegin() - *rows.begin(), bars[0].second);
}

}  // namespace
