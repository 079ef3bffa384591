// The draw passes: requested redraws at once, continuous updates in a round
// robin within 20 ms (measured on the fake clock), alternation for the top
// window under the pointer, freezing, the again flag and errors.
#include <algorithm>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/host/trap.h"
#include "tests/window/draw_fixture.h"
#include "window/winsel.h"

namespace {

struct Drawn {
  std::vector<int> windows;  // window numbers in drawing order
  int cost = 15;             // ms each draw takes
  int result = 1;
  int repeats = 0;           // draws that return -1 before `result`
  bool fail = false;         // the next draw raises an error
};
Drawn g_drawn;

int TimedDraw(WindowRecord& w) {
  g_drawn.windows.push_back(w.number);
  FakeClock::AdvanceMs(static_cast<std::uint64_t>(g_drawn.cost));
  if (g_drawn.fail) {
    g_drawn.fail = false;
    WIN_Error("#win_testfailure");
  }
  if (g_drawn.repeats > 0) {
    --g_drawn.repeats;
    return -1;
  }
  return g_drawn.result;
}

class DrawPassTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    g_drawn = Drawn{};
  }
  WindowRecord* Updating(const char* command) {
    WindowRecord* w = OpenText(command, 40, 10);
    w->draw = &TimedDraw;
    w->update = &WIN_KeepUpdating;
    return w;
  }
  // Draws what the opening requested; afterwards only the continuous
  // updates are due.
  void Settle() {
    WIN_DrawPass();
    g_drawn.windows.clear();
  }
  std::vector<int> Pass() {
    g_drawn.windows.clear();
    WIN_DrawPass();
    return g_drawn.windows;
  }
};

TEST_F(DrawPassTest, ThreeUpdatingWindowsShareTheBudgetInARoundRobin) {
  WindowRecord* a = Updating("A");
  WindowRecord* b = Updating("B");
  WindowRecord* c = Updating("C");  // on top
  Settle();
  // 15 ms each: the second draw passes the 20 ms budget.
  EXPECT_EQ(Pass(), (std::vector<int>{c->number, b->number}));
  // The next pass starts with the third, then wraps to the top.
  EXPECT_EQ(Pass(), (std::vector<int>{a->number, c->number}));
  EXPECT_EQ(Pass(), (std::vector<int>{b->number, a->number}));
  // Quick draws: everything fits.
  g_drawn.cost = 1;
  std::vector<int> all = Pass();
  EXPECT_EQ(all.size(), 3u);
}

TEST_F(DrawPassTest, WithInputWaitingOnlyRequestedRedrawsAreDrawn) {
  Updating("A");
  WindowRecord* b = Updating("B");
  Updating("C");
  Settle();
  Feed({0x1234});
  EXPECT_TRUE(Pass().empty());
  b->redraw |= kRedrawPartial;
  EXPECT_EQ(Pass(), (std::vector<int>{b->number}));
}

TEST_F(DrawPassTest, AFrozenWindowIsNeverDrawn) {
  WindowRecord* a = Updating("A");
  Settle();
  const std::vector<std::uint32_t> cells = a->cells;
  a->freeze = kFreezeFrozen;
  a->redraw |= kRedrawFull;
  EXPECT_TRUE(Pass().empty());
  WIN_DrawAll(1);
  EXPECT_TRUE(g_drawn.windows.empty());
  EXPECT_EQ(a->cells, cells);
}

TEST_F(DrawPassTest, AFreezeRequestFreezesAfterTheNextDraw) {
  WindowRecord* a = Updating("A");
  a->freeze = kFreezeRequested;
  Settle();
  EXPECT_EQ(a->freeze, kFreezeFrozen);
  EXPECT_TRUE(Pass().empty());
}

TEST_F(DrawPassTest, WindowsWithoutUpdateHandlerAreDrawnEveryPass) {
  WindowRecord* a = OpenText("A", 40, 10);
  a->draw = &TimedDraw;
  Settle();
  g_drawn.cost = 100;
  Feed({0x1234});
  EXPECT_EQ(Pass(), (std::vector<int>{a->number}));
  EXPECT_EQ(Pass(), (std::vector<int>{a->number}));
}

TEST_F(DrawPassTest, TheTopWindowUnderThePointerUpdatesEverySecondPass) {
  WindowRecord* a = Updating("A");
  WindowRecord* b = Updating("B");  // on top
  b->pointerIn = 1;
  Settle();
  g_drawn.cost = 1;
  std::vector<int> topDraws;
  for (int i = 0; i < 6; ++i) {
    std::vector<int> drawn = Pass();
    int top = 0;
    for (int n : drawn) top += n == b->number;
    topDraws.push_back(top);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), a->number), 1) << "pass " << i;
  }
  EXPECT_EQ(topDraws, (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

TEST_F(DrawPassTest, StatusFourDrawsAgainNextPassAndSetsTheAgainFlag) {
  WindowRecord* a = OpenText("A", 40, 10);
  a->draw = &TimedDraw;
  a->update = &WIN_KeepUpdating;
  Settle();
  g_drawn.result = 4;
  a->redraw |= kRedrawPartial;
  WIN_SetDrawIncomplete(false);
  EXPECT_EQ(Pass(), (std::vector<int>{a->number}));
  EXPECT_TRUE(WIN_DrawIncomplete());
  EXPECT_EQ(a->continuation, 1);
  EXPECT_TRUE(a->redraw & kRedrawPartial);
  EXPECT_TRUE(a->redraw & kRedrawCells);
  g_drawn.result = 1;
  WIN_SetDrawIncomplete(false);
  EXPECT_EQ(Pass(), (std::vector<int>{a->number}));
  EXPECT_TRUE(WIN_DrawIncomplete());  // the continuation flag was still set at the start
  EXPECT_FALSE(a->redraw & kRedrawPartial);
  EXPECT_EQ(a->continuation, 0);
}

TEST_F(DrawPassTest, ADrawHandlerErrorKeepsTheRequestForTheNextPass) {
  WindowRecord* a = OpenText("A", 40, 10);
  a->draw = &TimedDraw;
  Settle();
  a->redraw |= kRedrawFull;
  g_drawn.fail = true;
  EXPECT_THROW(WIN_DrawPass(), TrapJump);
  EXPECT_TRUE(a->redraw & kRedrawFull);
  EXPECT_EQ(Pass(), (std::vector<int>{a->number}));
  EXPECT_FALSE(a->redraw & kRedrawFull);
}

TEST_F(DrawPassTest, TheGlobalRedrawWordReachesEveryWindowOnce) {
  WindowRecord* a = OpenText("A", 40, 10);
  WindowRecord* b = OpenText("B", 40, 10);
  a->draw = b->draw = &TimedDraw;
  Settle();
  g_drawn.cost = 0;
  WIN_GlobalRedraw() |= kRedrawPartial;
  EXPECT_EQ(Pass().size(), 2u);
  EXPECT_FALSE(WIN_GlobalRedraw() & kRedrawPartial);
  EXPECT_EQ(Pass().size(), 2u);  // no update handlers: drawn every pass anyway
}

TEST_F(DrawPassTest, CompletePassRepeatsMoreToDrawUntilDoneOrInterrupted) {
  WindowRecord* a = OpenText("A", 40, 10);
  a->draw = &TimedDraw;
  Settle();
  g_drawn.cost = 0;
  g_drawn.repeats = 3;
  a->redraw |= kRedrawFull;
  WIN_DrawAll(3);
  EXPECT_EQ(g_drawn.windows.size(), 4u);
  EXPECT_FALSE(a->redraw & kRedrawFull);

  // A break between the repetitions ends the pass with "interrupted".
  g_drawn.windows.clear();
  g_drawn.repeats = 100;
  a->redraw |= kRedrawFull;
  Feed({kInputBreak});
  WIN_SetBreakFlag(true);
  WIN_DrawAll(3);
  EXPECT_EQ(g_drawn.windows.size(), 1u);
  char text[64];
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_STREQ(text, "interrupted");
  EXPECT_TRUE(a->redraw & kRedrawFull);  // drawn again later
}

TEST_F(DrawPassTest, CompletePassSkipsWindowsWithoutRequestsAndStopsAtHiddenOnes) {
  WindowRecord* a = OpenText("A", 40, 10);
  WindowRecord* b = OpenText("B", 40, 10);
  a->draw = b->draw = &TimedDraw;
  Settle();
  g_drawn.cost = 0;
  WIN_DrawAll(1);
  EXPECT_TRUE(g_drawn.windows.empty());
  a->redraw |= kRedrawFull;
  b->redraw |= kRedrawFull;
  WIN_Iconify(*b);
  WIN_DrawAll(1);
  EXPECT_EQ(g_drawn.windows, (std::vector<int>{a->number}));
}

TEST_F(DrawPassTest, AfterDrawFinishesTheTitleAndTheUnusedCells) {
  WindowRecord* a = OpenText("A", 40, 10);
  a->draw = &TimedDraw;
  Settle();
  a->title = "B::Changed";
  a->redraw |= kRedrawTitle | kRedrawFull;
  WIN_DrawPass();
  EXPECT_EQ(a->cells[0] & 0xFF, 'B');
  EXPECT_EQ(a->cells[3] & 0xFF, 'C');
  EXPECT_EQ(a->redraw & 0xFFFF, kRedrawCells);
}

}  // namespace
