// Pointer actions, gauges and the bell without a display: the click
// sequences of a pane, drag-scroll steps, gauge spans, the bell's rule and
// volume, and the edit and dialog-result records.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/drv.h"
#include "core/host/os.h"
#include "tests/x11/x11_test_util.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using namespace x11test;
using Words = std::vector<std::uint16_t>;

TEST(ClickCodeTest, SequencesOfPressesAndReleases) {
  // The action is the input, the code the expected result. In these cases a press (2 or 13) that
  // follows a release of its own button (3 or 14) closely enough becomes the double click code, 4
  // or 15.
  struct Step {
    int action;
    unsigned long time;
    int code;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The limit is inclusive: after a release at 1050, a press at 1250 is a double click and one at
  // 1251 is not.
  const int interval = 200;
  const Case cases[] = {
      {"press without a release before it", {{2, 1000, 2}}},
      {"release then press within the interval", {{2, 1000, 2}, {3, 1050, 3}, {2, 1250, 4}}},
      {"release then press after the interval", {{2, 1000, 2}, {3, 1050, 3}, {2, 1251, 2}}},
      {"a double click takes its release", {{3, 1000, 3}, {2, 1100, 4}, {2, 1150, 2}}},
      {"three quick clicks: double, then double again", {{3, 0, 3}, {2, 10, 4}, {3, 20, 3}, {2, 30, 4}}},
      {"second button", {{14, 500, 14}, {13, 600, 15}, {13, 650, 13}}},
      {"a press of the other button after a release", {{3, 500, 3}, {13, 550, 13}, {14, 600, 14}, {2, 650, 2}}},
      {"motion passes through", {{3, 0, 3}, {8, 5, 8}, {2, 10, 4}}},
  };
  for (const Case& c : cases) {
    // A new state for each case, since it carries the last release from step to step.
    X11ClickState state;
    for (const Step& s : c.steps) EXPECT_EQ(X11_ClickCode(state, s.action, s.time, interval), s.code) << c.name;
  }
}

TEST(DragScrollTest, StepsFollowTheLongerAxis) {
  // The axis is picked by the motion since the last position: (111, 190) is 1 and -15 away from
  // (110, 205), hence vertical, although x is farther from the start. Motion along the bar counts
  // from the start, 225 - 200 = 25, and motion across it from the last position, 130 - 110 = 20.
  struct Case {
    const char* name;
    bool flag;
    int x, y;
    X11ScrollStep step;
  };
  // Every case starts at (100, 200) with the last position (110, 205).
  const Case cases[] = {
      {"vertical bar, vertical motion: from the start", false, 112, 225, {145, 25}},
      {"vertical bar, horizontal motion: from the last x", false, 130, 206, {129, 20}},
      {"horizontal bar, horizontal motion: from the start", true, 140, 207, {146, 40}},
      {"horizontal bar, vertical motion: from the last y", true, 111, 190, {130, -15}},
  };
  for (const Case& c : cases) {
    X11DragScroll drag{100, 200, 110, 205};
    EXPECT_EQ(X11_DragScrollStep(drag, c.x, c.y, c.flag), c.step) << c.name;
    // The last position moves on for either axis, so the next step across the bar counts only new
    // motion.
    EXPECT_EQ(drag.lastX, c.x) << c.name;
    EXPECT_EQ(drag.lastY, c.y) << c.name;
  }
}

TEST(GaugeSpanTest, StartEndAndMarkerPixels) {
  // The expected ends fit value * width / 200 rounded down: 150 on 21 pixels is 15.75, so 15. The
  // end is exclusive and a marker of -1 means none. With a first byte of 1, the third byte is a
  // marker counted from 1 instead of a start, so 101 on 201 pixels lands on pixel 100.
  struct Case {
    const char* name;
    std::uint8_t record[4];
    int width;
    X11GaugeSpan span;
  };
  const Case cases[] = {
      {"half of 201 pixels", {0, 0, 0, 100}, 201, {0, 100, -1}},
      {"full", {0, 0, 0, 200}, 201, {0, 201, -1}},
      {"empty", {0, 0, 0, 0}, 201, {0, 0, -1}},
      {"start and end", {0, 0, 50, 150}, 201, {50, 150, -1}},
      {"a small start is at least one pixel", {0, 0, 1, 150}, 21, {1, 15, -1}},
      {"a start at the end", {0, 0, 200, 200}, 21, {20, 21, -1}},
      {"a short span is one pixel wide", {0, 0, 10, 11}, 11, {1, 2, -1}},
      {"marker form: marker 1 at pixel 0", {1, 0, 1, 100}, 201, {0, 100, 0}},
      {"marker form: marker in the middle", {1, 0, 101, 200}, 201, {0, 201, 100}},
      {"marker form: a marker past the end is kept inside", {1, 0, 255, 100}, 201, {0, 100, 200}},
  };
  for (const Case& c : cases) EXPECT_EQ(X11_GaugeSpanOf(c.record, c.width), c.span) << c.name;
}

TEST(BellTest, PercentOfTheVolumeByte) {
  // Volumes 0 to 10 give tens of percent upwards, 11 to 20 the same downwards, and 21 and 25 give
  // 0. Negative ones are multiplied by 10 and held at -100.
  struct Case {
    std::int8_t volume;
    int percent;
  };
  const Case cases[] = {
      {0, 0}, {5, 50}, {10, 100}, {11, -10}, {15, -50}, {20, -100}, {21, 0}, {25, 0}, {-1, -10}, {-10, -100},
      // Below -100 the server refuses the bell with a protocol error.
      {-11, -100}, {static_cast<std::int8_t>(0xF5), -100}, {-128, -100},
  };
  // The cast prints the volume as a number; an int8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(X11_BellPercent(c.volume), c.percent) << int(c.volume);
}

TEST(BellTest, AtMostOneBellPer400Ms) {
  X11BellGate gate;
  EXPECT_TRUE(gate.Ring(5000)) << "no bell recorded yet";
  gate.Start(10000);
  // A gap of exactly 400 is still too short; 401 rings.
  EXPECT_FALSE(gate.Ring(10400)) << "the start counts as a bell";
  EXPECT_TRUE(gate.Ring(10401));
  EXPECT_FALSE(gate.Ring(10801));
  EXPECT_TRUE(gate.Ring(10802));
  EXPECT_FALSE(gate.Ring(10802 + 300));
  // Had the refused bell at +300 been recorded, the gap here would be 200 and this one would be
  // refused as well.
  EXPECT_TRUE(gate.Ring(10802 + 500)) << "a suppressed bell is not recorded";
}

class EditRecordTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    SYS_InitInputQueue();
    SCR_SetBusy(1);
    DRV_SetLinkErrorFlag(false);
    OS_EventWaitMarker() = 1;
  }
  void TearDown() override {
    OS_EventWaitMarker() = 0;
    X11Test::TearDown();
  }
  // Copies the pending words before consuming exactly that many, so the next call returns only
  // what was posted in between.
  static Words Taken() {
    Words words;
    int n = SYS_PendingInputWords();
    for (int i = 0; i < n; ++i) words.push_back(SYS_InputWord(kInputFirstPending + i));
    WIN_ConsumeInput(n);
    return words;
  }
};

// The record of 0x6213 is 8 bytes and the texts, with the terminating zero
// only when the total is odd; 0x620C carries the kind and the length in one
// word.
TEST_F(EditRecordTest, RecordLengthsOfEditEventsAndDialogResults) {
  // The low byte of lengths belongs to text1 and the high byte to text2, so each text is cut at
  // 255. "abc" and its zero fill 2 words after the 4 of the header, 6 in all.
  struct Case {
    const char* name;
    std::string text1, text2;
    std::size_t words;
    std::uint16_t lengths;
  };
  const std::string long300(300, 'x');
  const Case cases[] = {
      {"two empty texts", "", "", 4, 0x0000},
      {"odd total: a zero follows", "abc", "", 6, 0x0003},
      {"even total: no zero", "ab", "cd", 6, 0x0202},
      {"texts over 255 are cut", long300, long300, 4 + 255, 0xFFFF},
  };
  for (const Case& c : cases) {
    X11_PostEditEvent(7, c.text1, c.text2, 8);
    const Words w = Taken();
    // Fatal, because the lines below index the first four words.
    ASSERT_EQ(w.size(), c.words) << c.name;
    EXPECT_EQ(w[0], 0x6213) << c.name;
    EXPECT_EQ(w[1], 7) << c.name;
    EXPECT_EQ(w[2], 8) << c.name;
    EXPECT_EQ(w[3], c.lengths) << c.name;
  }
  X11_PostDialogResult(3, "abc");
  // Here the kind is the high byte and the length the low one. Text is packed with the first
  // character in the low byte: "ab" is 0x6261, and the odd "c" is filled up with a zero.
  EXPECT_EQ(Taken(), (Words{0x620C, 0x0303, 0, 0x6261, 0x0063}));
  X11_PostDialogResult(2, "");
  EXPECT_EQ(Taken(), (Words{0x620C, 0x0200, 0}));
}

}  // namespace
