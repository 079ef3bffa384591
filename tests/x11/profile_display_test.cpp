// The link-profile window of the real program on X, with its link to the
// loopback debug box over Ethernet: "PROfile SEND" draws a bar for every
// second in which the box sent datagrams, the newest at the right edge of
// the chart, and none while the link is idle.  The bars are read from the
// window's pixels; screenshots are kept in the build directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drivers/link.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

class ProfileDisplayTest : public ProgramDisplayTest {
 protected:
  void SetUp() override {
    {
      auto lock = box_.Lock();
      box_.countTraffic = true;
    }
    if (!box_.Start()) GTEST_FAIL() << "no loopback box";
    ProgramDisplayTest::SetUp();
  }
  void TearDown() override {
    ProgramDisplayTest::TearDown();
    box_.Stop();
  }
  std::vector<std::string> ProgramArguments() override {
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000})));
    const std::string config = dir_ + "/cfg.kvn";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(config.c_str(), "w"), &std::fclose);
    if (f)
      std::fprintf(f.get(), "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=%u\n",
                   static_cast<unsigned>(box_.port()));
    return {"-c", config};
  }
  x11test::EnvList ProgramEnvironment() override { return {{"KVNSYSFCC", dir_}}; }

  std::uint32_t Sent() {
    auto lock = box_.Lock();
    return box_.statistics[3];
  }

  // The bars of the chart: for each pixel column of the right half of the
  // cell area, the height of the run of bar pixels (the colour of the text,
  // black) that stands on the chart's bottom row; the bottom row is the
  // lowest such pixel of that half.
  static std::vector<int> Bars(const Image& image) {
    // Rows drawn across the half (the header's rules) belong to no bar.
    std::vector<bool> rule(static_cast<std::size_t>(image.height), false);
    for (int y = 0; y < image.height; ++y) {
      int dark = 0;
      for (int x = image.width / 2; x < image.width; ++x) dark += Luminance(image.At(x, y)) < 64;
      rule[static_cast<std::size_t>(y)] = dark > image.width / 4;
    }
    auto bar = [&](int x, int y) { return !rule[static_cast<std::size_t>(y)] && Luminance(image.At(x, y)) < 64; };
    int bottom = -1;
    for (int y = 0; y < image.height; ++y)
      for (int x = image.width / 2; x < image.width; ++x)
        if (bar(x, y)) bottom = y;
    std::vector<int> heights(static_cast<std::size_t>(image.width), 0);
    if (bottom < 0) return heights;
    for (int x = image.width / 2; x < image.width; ++x) {
      int h = 0;
      while (bottom - h >= 0 && bar(x, bottom - h)) ++h;
      heights[static_cast<std::size_t>(x)] = h;
    }
    return heights;
  }
  // The rightmost column with a bar, -1 none.
  static int Newest(const std::vector<int>& bars) {
    for (int x = static_cast<int>(bars.size()) - 1; x >= 0; --x)
      if (bars[static_cast<std::size_t>(x)] > 0) return x;
    return -1;
  }
  static int Count(const std::vector<int>& bars) {
    int n = 0;
    for (int h : bars) n += h > 0;
    return n;
  }

  LinkBoxEmulator box_;
};

TEST_F(ProfileDisplayTest, SendDrawsBarsAsDatagramsFlowAndNoneWhileIdle) {
  ASSERT_TRUE(OpenByTyping({"PROfile SEND"}, "B::PROfile SEND")) << program_.Stop();
  const unsigned long profile = WindowId("B::PROfile SEND");
  ASSERT_NE(profile, 0u);
  const unsigned long area = CellArea(profile);
  ASSERT_NE(area, 0u);
  const int width = Capture(area).width;
  ASSERT_GT(width, 100);

  // The system comes up: the box sends its answers, a second later the bars
  // stand at the right edge of the chart.
  PointAtCommandArea();
  const std::uint32_t before = Sent();
  TypeLine("SYStem.Up");
  std::vector<int> bars;
  for (int i = 0; i < 60 && Newest(bars) < 0; ++i) {
    std::this_thread::sleep_for(100ms);
    bars = Bars(Capture(area));
  }
  Screenshot("x11_profile_up.png");
  ASSERT_GT(Sent(), before);
  const int edge = Newest(bars);
  ASSERT_GE(edge, 0) << "no bar while the box sent " << Sent() - before << " datagrams";
  EXPECT_GE(edge, width - 16) << "the newest sample stands at the right edge";

  // Idle: no datagrams, no new bars; the bars move left one column a second.
  std::this_thread::sleep_for(4s);
  const std::uint32_t idleFrom = Sent();
  std::this_thread::sleep_for(3s);
  const std::vector<int> idle = Bars(Capture(area));
  Screenshot("x11_profile_idle.png");
  EXPECT_EQ(Sent(), idleFrom) << "the link was not idle";
  const int moved = Newest(idle);
  ASSERT_GE(moved, 0) << "the bars of the start are gone";
  EXPECT_LE(moved, edge - 5) << "bars while idle";
  EXPECT_EQ(Count(idle), Count(bars)) << "the same bars, moved";

  // Traffic again: memory writes through the box; a new bar at the edge.
  const std::uint32_t quiet = Sent();
  TypeLine("Data.Set 0x1000 %Long 0x11223344");
  TypeLine("Data.Set 0x1010 %Long 0x55667788");
  std::vector<int> again;
  for (int i = 0; i < 40 && Newest(again) <= moved + 1; ++i) {
    std::this_thread::sleep_for(100ms);
    again = Bars(Capture(area));
  }
  Screenshot("x11_profile_traffic.png");
  EXPECT_GT(Sent(), quiet);
  EXPECT_GE(Newest(again), width - 16) << "no bar for the datagrams of the memory writes";
  // Every bar is one run of bar pixels up from the bottom row, at most as
  // high as the chart.
  const int chartHeight = Capture(area).height;
  for (int h : again) EXPECT_LT(h, chartHeight);
}

}  // namespace
