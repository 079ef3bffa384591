// Data.PROfile against the memory image: the format's size decides the
// read width, each sample stores the value in memory as it is then (a
// value window, not a rate), up to three addresses in three planes, and
// the time after the addresses is the interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/emupending.h"
#include "emu/map.h"
#include "tests/views/views_fixture.h"
#include "tools/profwin.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class DataProfileTest : public ViewsTest {
 protected:
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    ViewsTest::TearDown();
  }
  static WindowRecord* Profile() {
    for (int i = 0; i < WIN_Count(); ++i)
      if (PROF_State(*WIN_At(i))) return WIN_At(i);
    return nullptr;
  }
};

TEST_F(DataProfileTest, TheFormatSizeIsTheReadWidth) {
  struct Case {
    const char* command;
    int width, channels, interval;
  };
  const Case cases[] = {
      {"Data.PROfile D:0x1000", 1, 1, 1},
      {"Data.PROfile %Word D:0x1000 D:0x1010", 2, 2, 1},
      {"Data.PROfile %Long D:0x1000 D:0x1010 D:0x1020 10s", 4, 3, 100},
      {"Data.PROfile %Byte D:0x1000 1s", 1, 1, 10},
      {"Data.PROfile", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    ASSERT_TRUE(Run(c.command)) << Key();
    WindowRecord* w = Profile();
    ASSERT_NE(w, nullptr);
    const ProfileWindow& p = *PROF_State(*w);
    EXPECT_EQ(p.source, kProfSourceMemory);
    EXPECT_FALSE(p.ratio);
    EXPECT_EQ(p.readWidth, c.width);
    EXPECT_EQ(p.channels, c.channels);
    EXPECT_EQ(p.interval, c.interval);
    if (c.channels > 0) {
      EXPECT_EQ(p.words[0][0], 0x1000u);
    }
    if (c.channels > 1) {
      EXPECT_EQ(p.words[1][0], 0x1010u);
    }
  }
  EXPECT_FALSE(Run("Data.PROfile D:0x1000 0.5s"));
  EXPECT_EQ(Key(), "##cbf_invval");
}

TEST_F(DataProfileTest, EachSampleStoresTheValueInMemory) {
  WIN_PendingDefinition().height = 2 + 90;
  ASSERT_TRUE(Run("Data.PROfile %Word D:0x1000 D:0x1010 0.1s 100.")) << Key();
  WindowRecord* w = Profile();
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  std::uint32_t now = p.nextSample;
  for (std::uint16_t v : {5, 40, 0x0102}) {
    Poke(AddressValue{0x1000, kData}, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    Poke(AddressValue{0x1010, kData}, {static_cast<std::uint8_t>(2 * v), static_cast<std::uint8_t>((2 * v) >> 8)});
    now += 100000;
    PROF_Sample(*w, p, now);
  }
  EXPECT_EQ(p.write, 3);
  ASSERT_EQ(w->draw(*w), 1);
  EXPECT_EQ(p.plot[0][1021], 5 * 256);
  EXPECT_EQ(p.plot[0][1022], 40 * 256);
  EXPECT_EQ(p.plot[0][1023], 0x0102 * 256);
  EXPECT_EQ(p.plot[1][1022], 80 * 256);
  EXPECT_EQ(p.plot[0][1020], -1);
  const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
  ASSERT_GT(height, 81);
  // 5 then 40: the second sample's column runs from the row of 5 to the row of 40.
  for (int v = 5; v <= 40; ++v) EXPECT_TRUE(CHART_PixelSet(*w, width - 2, height - 1 - v, 0)) << v;
  EXPECT_TRUE(CHART_PixelSet(*w, width - 3, height - 1 - 5, 0));
  EXPECT_TRUE(CHART_PixelSet(*w, width - 2, height - 1 - 80, 16));
  // 258 in its row, or in the top row when the chart is lower.
  EXPECT_TRUE(CHART_PixelSet(*w, width - 1, std::max(height - 1 - 0x0102, 0), 0));
}

// A read that the memory map refuses leaves a gap and no pending error.
TEST_F(DataProfileTest, AnUnreadableAddressLeavesAGap) {
  Poke(AddressValue{0x2000, kData}, {7});
  ASSERT_TRUE(Run("Data.PROfile D:0x2000 D:0x2008 0.1s 100.")) << Key();
  WindowRecord* w = Profile();
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  const AddressValue from{0x2008, kData};
  const AddressValue to{0x200F, kData};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  PROF_Sample(*w, p, p.nextSample + 100000);
  EXPECT_EQ(p.write, 1);
  EXPECT_EQ(EMU_PendingError(), 0);
  ASSERT_EQ(w->draw(*w), 1);
  EXPECT_EQ(p.plot[0][1023], 7 * 256);
  EXPECT_EQ(p.plot[1][1023], -1);
}

}  // namespace
