// The measurement profile window: sampling at its interval on the test's
// clock, the 1024-sample ring and the rate plot, the curve's pixel rows in
// the chart bitmap, autoscale, the invalid source, the buttons, scrolling
// limits, the magnification labels and the status line, and the interval
// and full-scale arguments of the PROfile commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "tests/support/core_fixture.h"
#include "tests/support/kvn_test.h"
#include "tools/profwin.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

// An event counter as the window sees it: each sample adds `step` to the
// value and `stampStep` microseconds to the time stamp.
struct FakeCounter {
  std::uint64_t value = 0;
  std::uint32_t stamp = 0;
  std::uint64_t step = 0;
  std::uint32_t stampStep = 1000000;
  bool continuous = true;
  bool reading = true;  // false: no new reading (0 and 0)
  int samples = 0;

  static int Sample(void* self, std::uint64_t* v, std::uint32_t* t) {
    auto* c = static_cast<FakeCounter*>(self);
    if (!c->reading) {
      *v = 0;
      *t = 0;
      return 1;
    }
    c->value += c->step;
    c->stamp += c->stampStep;
    ++c->samples;
    *v = c->value;
    *t = c->stamp;
    return 1;
  }
  static bool Continuous(void* self) { return static_cast<FakeCounter*>(self)->continuous; }
  ProfileCounterSource Source() { return ProfileCounterSource{&Sample, &Continuous, this}; }
};

class ProfileWindowTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    CoreTest::TearDown();
  }
  static std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    return CBF_Execute(line.c_str()) ? "" : std::string(WIN_MessageHelpKey());
  }
  // Opens a counter window: interval in tenths, full scale (-1 autoscale).
  WindowRecord* Open(int interval, std::int64_t fullScale, bool ratio = false) {
    ProfileSetup s;
    s.source = kProfSourceCounter;
    s.channels = 1;
    s.interval = interval;
    s.fullScale = fullScale;
    s.ratio = ratio;
    s.counter = counter_.Source();
    EXPECT_TRUE(PROF_Window(s));
    return Newest();
  }
  static WindowRecord* Newest() {
    for (int i = 0; i < WIN_Count(); ++i)
      if (PROF_State(*WIN_At(i))) return WIN_At(i);
    return nullptr;
  }
  // One pass of the window system after the clock moved on.
  static void PassAfter(std::uint64_t ms) {
    FakeClock::AdvanceMs(ms);
    WIN_DrawAll(1);
  }
  // The rows of a pixel column of the chart that are set in plane 0.
  static std::vector<int> ColumnRows(WindowRecord& w, int x) {
    std::vector<int> rows;
    for (int y = 0; y < CHART_BodyPixelHeight(w); ++y)
      if (CHART_PixelSet(w, x, y, 0)) rows.push_back(y);
    return rows;
  }
  static int Ink(WindowRecord& w) {
    int n = 0;
    for (int x = 0; x < CHART_BodyPixelWidth(w); ++x) n += static_cast<int>(ColumnRows(w, x).size());
    return n;
  }

  FakeCounter counter_;
};

TEST_F(ProfileWindowTest, TheRateOfACounterStandsAtItsPixelRowNewestAtTheRight) {
  struct Case {
    std::uint64_t step;       // counts per sample
    std::uint32_t stampStep;  // microseconds per sample
    bool ratio;
    int shown;                // display units: events per second or percent
  };
  const Case cases[] = {
      {37, 1000000, false, 37},   // 37 events in each second
      {0, 1000000, false, 0},     // nothing counted: the bottom row
      {45, 500000, false, 90},    // the time stamps decide, not the interval
      {250000, 1000000, true, 25},  // a time counter busy a quarter of the time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    counter_ = FakeCounter{};
    counter_.step = c.step;
    counter_.stampStep = c.stampStep;
    WindowRecord* w = Open(10, 100, c.ratio);
    ASSERT_NE(w, nullptr);
    ProfileWindow& p = *PROF_State(*w);
    EXPECT_EQ(p.autoscale, 0);
    EXPECT_EQ(p.yMag, 0);
    const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
    ASSERT_GT(height, c.shown + 1);
    ASSERT_GT(width, 8);
    PassAfter(1001);
    for (int i = 0; i < 4; ++i) PassAfter(1000);
    EXPECT_EQ(counter_.samples, 5);
    EXPECT_EQ(p.write, 5);
    // Five samples give four rates; the newest pairs with the oldest slot.
    EXPECT_EQ(p.plot[0][1022], std::int64_t{c.shown} * 256);
    EXPECT_EQ(p.plot[0][1023], -1);
    EXPECT_EQ(p.plot[0][1019], std::int64_t{c.shown} * 256);
    EXPECT_EQ(p.plot[0][1018], -1);  // the first sample has no predecessor
    const int row = height - 1 - c.shown;
    for (int x = width - 5; x <= width - 2; ++x) EXPECT_EQ(ColumnRows(*w, x), std::vector<int>{row}) << x;
    EXPECT_TRUE(ColumnRows(*w, width - 1).empty());
    EXPECT_TRUE(ColumnRows(*w, width - 6).empty());
    EXPECT_EQ(Ink(*w), 4);
  }
}

TEST_F(ProfileWindowTest, SamplingKeepsItsCadenceHoldsAndCatchesUpOneSampleAtATime) {
  counter_.step = 3;
  WindowRecord* w = Open(1, -1);  // 0.1 s
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  PassAfter(100);
  EXPECT_EQ(p.write, 0) << "due only after the interval";
  PassAfter(1);
  EXPECT_EQ(p.write, 1);
  // Held for 5 s: nothing stored, the cadence goes on.
  PROF_Button(*w, ProfileButton::Hold);
  EXPECT_TRUE(p.hold);
  for (int i = 0; i < 50; ++i) PassAfter(100);
  EXPECT_EQ(p.write, 1);
  EXPECT_EQ(counter_.samples, 1);
  PROF_Button(*w, ProfileButton::Hold);
  PassAfter(100);
  EXPECT_EQ(p.write, 2);
  // A second late: one sample now, the next not within 10 ms, then one more.
  PassAfter(1000);
  EXPECT_EQ(p.write, 3);
  WIN_DrawAll(1);
  PassAfter(10);
  EXPECT_EQ(p.write, 3);
  PassAfter(1);
  EXPECT_EQ(p.write, 4);
  // The ring wraps at 1024.
  for (int i = 0; i < 1030; ++i) PROF_Sample(*w, p, p.nextSample + 20000 + static_cast<std::uint32_t>(i));
  EXPECT_EQ(p.write, (4 + 1030) % kProfRingSize);
  // With the ring full every pair of neighbours has a rate, but the newest
  // point pairs the newest slot with the oldest: for a counter that only
  // counts up it is a missing point.
  PROF_BuildPlot(p);
  EXPECT_EQ(p.plot[0][0], 3 * 256);
  EXPECT_EQ(p.plot[0][1022], 3 * 256);
  EXPECT_EQ(p.plot[0][1023], -1);
}

TEST_F(ProfileWindowTest, ACounterThatStopsMeasuringContinuouslyEmptiesTheWindow) {
  counter_.step = 20;
  WindowRecord* w = Open(10, 100);
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  PassAfter(1001);
  for (int i = 0; i < 3; ++i) PassAfter(1000);
  EXPECT_GT(Ink(*w), 0);
  EXPECT_FALSE(WIN_InvalidMark(*w));

  counter_.continuous = false;
  PassAfter(1000);
  EXPECT_TRUE(WIN_InvalidMark(*w));
  EXPECT_EQ(Ink(*w), 0);
  for (int k = 0; k < kProfRingSize; ++k) {
    EXPECT_EQ(p.values[0][static_cast<std::size_t>(k)], 0u);
    EXPECT_EQ(p.deltas[0][static_cast<std::size_t>(k)], 0u);
  }
  // Sampling goes on; the plot refills once the counter is continuous again.
  counter_.continuous = true;
  PassAfter(1000);
  PassAfter(1000);
  EXPECT_FALSE(WIN_InvalidMark(*w));
  const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
  EXPECT_EQ(ColumnRows(*w, width - 2), std::vector<int>{height - 1 - 20});
  EXPECT_EQ(Ink(*w), 1);
}

// The analog inputs are values, not rates: each sample is plotted as read,
// one curve per pin in its own plane; the window has no toolbar.
int g_millivolts[8] = {};
int ReadMillivolts(int pin) { return g_millivolts[pin & 7]; }

TEST_F(ProfileWindowTest, InputVoltagesArePlottedAsRead) {
  ProfileSetup s;
  s.source = kProfSourceInputs;
  s.channels = 2;
  s.words[0][0] = 1;
  s.words[1][0] = 6;
  s.interval = 1;
  s.fullScale = 100;
  s.inputs = &ReadMillivolts;
  ASSERT_TRUE(PROF_Window(s));
  WindowRecord* w = Newest();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->buttonTable, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  for (int mv : {10, 20, 30}) {
    g_millivolts[1] = mv;
    g_millivolts[6] = 2 * mv;
    PassAfter(101);
  }
  EXPECT_EQ(p.write, 3);
  // Value k of the plot is slot write + k: the newest at 1023.
  EXPECT_EQ(p.plot[0][1023], 30 * 256);
  EXPECT_EQ(p.plot[1][1023], 60 * 256);
  EXPECT_EQ(p.plot[0][1021], 10 * 256);
  EXPECT_EQ(p.plot[0][1020], -1);
  const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
  ASSERT_GT(height, 61);
  EXPECT_TRUE(CHART_PixelSet(*w, width - 1, height - 1 - 30, 0));
  EXPECT_TRUE(CHART_PixelSet(*w, width - 1, height - 1 - 60, 16));
  // Joined to the sample before: a vertical run from 20 to 30 mV.
  for (int mv = 20; mv <= 30; ++mv) EXPECT_TRUE(CHART_PixelSet(*w, width - 1, height - 1 - mv, 0)) << mv;
  EXPECT_FALSE(CHART_PixelSet(*w, width - 1, height - 1 - 31, 0));
}

// A second without a new reading (0 and 0) is a gap, and so is the
// reading after it: it has no predecessor to pair with.  Taking the gap's
// zeros as a reading would plot the whole count over the whole time base.
TEST_F(ProfileWindowTest, ASecondWithoutAReadingIsAGap) {
  counter_.step = 30;
  counter_.value = 1000;
  WindowRecord* w = Open(10, 100);
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  PassAfter(1001);
  PassAfter(1000);
  counter_.reading = false;
  PassAfter(1000);
  counter_.reading = true;
  counter_.stamp += 1000000;  // the counter's time went on
  counter_.value += 30;
  PassAfter(1000);
  PassAfter(1000);
  EXPECT_EQ(p.write, 5);
  EXPECT_EQ(p.plot[0][1019], 30 * 256);
  EXPECT_EQ(p.plot[0][1020], -1);  // no reading
  EXPECT_EQ(p.plot[0][1021], -1);  // after the gap
  EXPECT_EQ(p.plot[0][1022], 30 * 256);
}

TEST_F(ProfileWindowTest, AutoscaleZoomsUntilTheCurveLiesInTheUpperTwoThirds) {
  counter_.step = 5000;
  WindowRecord* w = Open(10, -1);
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  EXPECT_EQ(p.autoscale, 1);
  EXPECT_EQ(p.yMag, 0);
  PassAfter(1001);
  for (int i = 0; i < 30; ++i) PassAfter(1000);
  const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
  const std::vector<int> rows = ColumnRows(*w, width - 2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(p.autoscale, 1) << "settled";
  EXPECT_GT(p.yMag, 0);
  EXPECT_GT(rows[0], 0);
  EXPECT_LT(rows[0], height * 2 / 3);
  EXPECT_EQ(rows[0], height - 1 - static_cast<int>(5000 >> p.yMag));
  // A zoom button switches autoscale off; Auto on again.
  PROF_Button(*w, ProfileButton::InY);
  EXPECT_EQ(p.autoscale, 0);
  PROF_Button(*w, ProfileButton::Auto);
  EXPECT_EQ(p.autoscale, 1);
  EXPECT_EQ(p.yOffset, 0);
}

TEST_F(ProfileWindowTest, ButtonsStopAtTheirMagnificationLimits) {
  WindowRecord* w = Open(10, 100);
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  struct Case {
    ProfileButton button;
    int presses;
    int xMag, yMag;
  };
  const Case cases[] = {
      {ProfileButton::InX, 9, -4, 0},  {ProfileButton::OutX, 9, 0, 0},   {ProfileButton::OutY, 30, 0, 19},
      {ProfileButton::InY, 40, 0, -6}, {ProfileButton::OutY, 6, 0, 0},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < c.presses; ++i) PROF_Button(*w, c.button);
    EXPECT_EQ(p.xMag, c.xMag);
    EXPECT_EQ(p.yMag, c.yMag);
    EXPECT_EQ(p.autoscale, 0);
  }
  // The counter's toolbar: Setup, then the common buttons.
  ASSERT_NE(w->buttonTable, nullptr);
  const char* labels[] = {"[:compound]Setup...", "[:off]Hold",      "[:zoomin]In",      "[:zoomout]Out",
                          "[:zoominx]In",        "[:zoomoutx]Out", "[:zoomfullx]Auto"};
  const std::uint32_t flags[] = {0xC, 0xC, 0x20C, 0x20C, 0x20C, 0x20C, 0x20C};
  for (int i = 0; i < 7; ++i) {
    EXPECT_STREQ(w->buttonTable[i].label, labels[i]);
    EXPECT_EQ(w->buttonTable[i].flags, flags[i]);
  }
  EXPECT_EQ(w->buttonTable[7].label, nullptr);
}

TEST_F(ProfileWindowTest, ScrollingStaysWithinTheRingAndARatioWindowBelowAHundredPercent) {
  struct Case {
    bool ratio;
    std::int32_t columns, lines;
  };
  for (const Case& c : {Case{false, -5000, -100000}, Case{true, 5000, -100000}, Case{false, -3, 0}}) {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    WindowRecord* w = Open(10, 100, c.ratio);
    ASSERT_NE(w, nullptr);
    ProfileWindow& p = *PROF_State(*w);
    const std::int64_t widthUnits = std::int64_t{CHART_BodyPixelWidth(*w) / CHART_CellWidth(*w)} *
                                    CHART_CellWidth(*w) * 256;
    const std::int64_t heightUnits = std::int64_t{CHART_BodyPixelHeight(*w) / CHART_CellHeight(*w)} *
                                     CHART_CellHeight(*w) * 256;
    WIN_ScrollRequest().columnStep = c.columns;
    WIN_ScrollRequest().lineStep = c.lines;
    ASSERT_NE(w->scroll, nullptr);
    w->scroll(*w);
    EXPECT_LE(p.xPosition, std::int64_t{kProfRingSize} * 256);
    EXPECT_GE(p.xPosition, std::min(widthUnits, std::int64_t{kProfRingSize} * 256));
    if (c.columns > 0) {
      EXPECT_EQ(p.xPosition, std::int64_t{kProfRingSize} * 256);
    }
    if (c.columns == -3) {
      EXPECT_EQ(p.xPosition, std::int64_t{kProfRingSize} * 256 - 3 * std::int64_t{CHART_CellWidth(*w)} * 256);
    }
    EXPECT_LE(p.yOffset, 0);
    if (c.ratio) {
      EXPECT_LE(-p.yOffset + heightUnits, std::max<std::int64_t>(25601, heightUnits));
    }
    if (c.lines != 0) {
      EXPECT_EQ(p.autoscale, 0);
    }
  }
}

TEST_F(ProfileWindowTest, MagnificationLabelsAndTimes) {
  const struct {
    int mag;
    const char* label;
  } y[] = {{-6, "*64 "}, {-1, "*2  "}, {0, "*1  "}, {1, "/2  "}, {9, "/512"}, {10, "/1K "}, {16, "/64K"}, {19, "/512"}};
  for (const auto& c : y) EXPECT_STREQ(PROF_YLabel(c.mag), c.label) << c.mag;
  const struct {
    int mag;
    const char* label;
  } x[] = {{-4, "*64 "}, {-3, "*32 "}, {-2, "*16 "}, {-1, "*8  "}, {0, "*4  "}};
  for (const auto& c : x) EXPECT_STREQ(PROF_XLabel(c.mag), c.label) << c.mag;
  const struct {
    std::int64_t tenths;
    const char* text;
  } t[] = {{0, "0.0s"}, {-15, "-1.5s"}, {1000, "100.0s"}, {-10230, "-1023.0s"}, {7, "0.7s"}};
  for (const auto& c : t) EXPECT_EQ(PROF_Tenths(c.tenths), c.text) << c.tenths;
  struct Scale {
    std::int64_t full;
    int mag;
  };
  for (const Scale& s : {Scale{0, 0}, Scale{100, 0}, Scale{101, 1}, Scale{1000, 4}, Scale{std::int64_t{1} << 40, 19}})
    EXPECT_EQ(PROF_MagnificationForScale(s.full), s.mag) << s.full;
}

TEST_F(ProfileWindowTest, TheStatusLineReadsTheCursor) {
  WindowRecord* w = Open(10, -1);
  ASSERT_NE(w, nullptr);
  ProfileWindow& p = *PROF_State(*w);
  const int width = CHART_BodyPixelWidth(*w) / CHART_CellWidth(*w) * CHART_CellWidth(*w);
  const int height = CHART_BodyPixelHeight(*w) / CHART_CellHeight(*w) * CHART_CellHeight(*w);
  // The newest sample at the bottom row.
  p.cursorX = width - 1;
  p.cursorY = height - 1;
  EXPECT_EQ(PROF_StatusText(*w), "x: 0.0s y: 0.  mag-x: *4  mag-y: *1   (autoscale)");
  // Ten samples back, 40 rows up, held, at y magnification 1.
  p.cursorX = width - 11;
  p.cursorY = height - 41;
  p.hold = true;
  p.autoscale = 0;
  p.yMag = 1;
  EXPECT_EQ(PROF_StatusText(*w), "x: -10.0s y: 81.  mag-x: *4  mag-y: /2   (hold)");
  // Far up the value axis: the display is no longer exact.
  p.yOffset = -(std::int64_t{600} * 512 * 10);
  p.hold = false;
  EXPECT_EQ(PROF_StatusText(*w).find("inexact") != std::string::npos, true) << PROF_StatusText(*w);
  // A click in the chart moves the cursor there and gives the window the focus.
  WIN_Pointer().column = 3;
  WIN_Pointer().line = 2;
  WIN_Pointer().subX = WIN_Pointer().subY = 0;
  ASSERT_EQ(w->elementCommand(*w, 2), 1);
  EXPECT_EQ(p.cursorX, WIN_PointPixelX(*w));
  EXPECT_EQ(p.cursorY, WIN_PointPixelY(*w));
  EXPECT_TRUE(p.cursorShown);
  EXPECT_EQ(WIN_FocusWindow(), w);
  EXPECT_EQ(w->elementCommand(*w, 1), 0);  // other events are not the window's
}

// The axes as the window's cells hold them: the header text, the time
// labels at the major ticks (one column left of the tick) and the value
// labels of the left header.
TEST_F(ProfileWindowTest, TheAxesLabelTimesAndValues) {
  WIN_PendingDefinition().width = 12 + 64;
  WindowRecord* w = Open(10, 100);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  auto line = [&](int bufferLine) {
    std::string text;
    for (int x = 0; x < w->bufferWidth; ++x)
      text += static_cast<char>(w->cells[static_cast<std::size_t>(bufferLine * w->bufferWidth + x)] & 0xFF);
    return text;
  };
  auto cell = [&](int bufferLine, int x) {
    return w->cells[static_cast<std::size_t>(bufferLine * w->bufferWidth + x)] & 0xFFFF;
  };
  const int labels = w->bufferTop - 2, ticks = w->bufferTop - 1;
  const int left = w->bufferLeft;
  const int columns = CHART_BodyPixelWidth(*w) / CHART_CellWidth(*w);
  const int lines = CHART_BodyPixelHeight(*w) / CHART_CellHeight(*w);
  EXPECT_EQ(line(labels).substr(static_cast<std::size_t>(left), 10), "events/sec");
  // The major ticks: a labelled one stands right of its label's start;
  // the newest sample (at the right edge) is a major tick.
  int majors = 0, labelled = 0;
  for (int x = left; x < left + columns; ++x) {
    if (cell(ticks, x) != 0xC816) continue;
    ++majors;
    const std::string label = line(labels).substr(static_cast<std::size_t>(x - 1));
    if (label[0] != '-') continue;
    ++labelled;
    EXPECT_NE(label.find(".0s"), std::string::npos) << label;
  }
  EXPECT_EQ(cell(ticks, left + columns - 1), 0xC816u);
  EXPECT_GE(majors, 2);
  EXPECT_GE(labelled, 1);
  // The value labels: ten digits, "." and the label cell, rising upwards.
  std::vector<long> values;
  for (int l = w->bufferTop; l < w->bufferTop + lines; ++l) {
    const std::string text = line(l).substr(0, 11);
    if (text.find_first_not_of(' ') == std::string::npos) continue;
    EXPECT_EQ(text.back(), '.') << text;
    values.push_back(std::stol(text));
    EXPECT_LT(cell(l, 11) - 0xC68u, static_cast<std::uint32_t>(CHART_CellHeight(*w))) << l;
  }
  ASSERT_GE(values.size(), 2u);
  EXPECT_EQ(values.back(), 0);
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i], values[i - 1]);
}

// At 100 s a sample is 100 s: every time label is a multiple of it.
TEST_F(ProfileWindowTest, TheTimeAxisCountsHundredSecondSamples) {
  WIN_PendingDefinition().width = 12 + 64;
  WindowRecord* w = Open(1000, 100);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(PROF_State(*w)->intervalUs, 100000000u);
  WIN_DrawAll(1);
  const int labels = w->bufferTop - 2;
  std::string text;
  for (int x = w->bufferLeft + 10; x < w->bufferWidth; ++x)
    text += static_cast<char>(w->cells[static_cast<std::size_t>(labels * w->bufferWidth + x)] & 0xFF);
  int found = 0;
  for (std::size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
    const long seconds = std::stol(text.substr(at + 1));
    EXPECT_EQ(seconds % 100, 0) << text.substr(at, 10);
    EXPECT_GT(seconds, 0);
    ++found;
  }
  EXPECT_GE(found, 1) << text;
  // The sample is due after 100 s, not before.
  FakeClock::AdvanceMs(100000);
  WIN_DrawAll(1);
  EXPECT_EQ(PROF_State(*w)->write, 0);
  FakeClock::AdvanceMs(1);
  WIN_DrawAll(1);
  EXPECT_EQ(PROF_State(*w)->write, 1);
}

TEST_F(ProfileWindowTest, IntervalAndFullScaleArguments) {
  struct Case {
    const char* arguments;
    const char* error;
    int interval;
    int autoscale;
    int yMag;
  };
  const Case cases[] = {
      {"", "", 10, 1, 0},
      {" 0.1s", "", 1, 1, 0},
      {" 1s", "", 10, 1, 0},
      {" 10s", "", 100, 1, 0},
      {" 100s", "", 1000, 1, 0},
      {" 100ms", "", 1, 1, 0},
      {" 1s 1000.", "", 10, 0, 4},
      {" 0.1s 0x40", "", 1, 0, 0},
      {" 0.5s", "##cbf_invval", 0, 0, 0},
      {" 2s", "##cbf_invval", 0, 0, 0},
      {" 5000000s", "##cbf_valtoolarge", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    EXPECT_EQ(Run(std::string("PERF.PROfile") + c.arguments), c.error);
    WindowRecord* w = Newest();
    if (*c.error) {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    ASSERT_NE(w, nullptr);
    const ProfileWindow& p = *PROF_State(*w);
    EXPECT_EQ(p.source, kProfSourcePerf);
    EXPECT_EQ(p.channels, 0);
    EXPECT_TRUE(p.ratio);
    EXPECT_EQ(p.interval, c.interval);
    EXPECT_EQ(p.intervalUs, static_cast<std::uint32_t>(c.interval) * 100000u);
    EXPECT_EQ(p.autoscale, c.autoscale);
    EXPECT_EQ(p.yMag, c.yMag);
  }
  // The analyzer's profile needs a counter name.
  EXPECT_EQ(Run("Analyzer.PROfile"), "##ana_prowc");
  EXPECT_EQ(Run("Analyzer.PROfile NOSUCH 1s"), "##ana_prowc");
}

}  // namespace
