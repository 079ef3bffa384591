// The redraw pass: only what changed is sent, in the specified order, and
// the virtual screen of the decoded stream equals every window's visible
// cells; the invalid mark reaches the screen as filler.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/ui.h"
#include "tests/support/fake_history.h"
#include "tests/window/draw_fixture.h"
#include "window/scrproto.h"
#include "window/winsel.h"

namespace {

std::vector<int> g_lengths;  // length fields of the requests the host driver got
DriverEntry g_host = nullptr;  // the host driver that the spy forwards to

void SpyHost(DrvRecord request, DrvRecord reply, std::uint32_t& state) {
  g_lengths.push_back(LoadU16LE(request.data()) + 1);
  if (g_host) g_host(request, reply, state);
  else DrvReplyEmpty(reply);
}

class RedrawTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    g_lengths.clear();
    g_host = DRV_SlotEntry(kSlotHost);
    DRV_SetSlot(kSlotHost, &SpyHost, "HOST");
  }
  void Clear() {
    ClearRecorded();
    g_lengths.clear();
  }
};

void PaintStatus() {
  WIN_PutString("state: running");
}

void FourSoftkeys(std::vector<ScrSoftkeyField>& fields) {
  for (int i = 0; i < 4; ++i) fields.push_back({9, i == 2 ? 3 : 0, "key " + std::to_string(i)});
}

void TwoButtons(std::vector<WinButton>& buttons) {
  buttons.push_back({1, "[stop]Stop"});
  buttons.push_back({0x82, "Go"});
}

TEST_F(RedrawTest, APassWithNothingChangedSendsOneEmptyRequest) {
  OpenText("Data.dump 0x100", 60, 20);
  OpenText("Register", 40, 10);
  SCR_SetSoftkeyPainter(&FourSoftkeys);
  SCR_SetButtonSource(&TwoButtons);
  Update();
  Clear();

  WIN_RedrawPass();
  ASSERT_EQ(g_lengths.size(), 1u);
  EXPECT_EQ(g_lengths[0], 2);
  EXPECT_TRUE(LastRequestStream().empty());
}

TEST_F(RedrawTest, AfterInvalidateAllEverythingIsSentAgainAndTheScreenEqualsTheWindows) {
  WindowRecord* a = OpenText("Data.dump 0x100", 60, 20);
  WindowRecord* b = OpenText("Register", 40, 10);
  SCR_SetSoftkeyPainter(&FourSoftkeys);
  SCR_SetButtonSource(&TwoButtons);
  WIN_Message("hello");
  Update();
  EXPECT_EQ(DifferingCells(*a), 0);
  EXPECT_EQ(DifferingCells(*b), 0);

  // A fresh display (a resynchronisation): nothing known is shown.
  Clear();
  decoder_ = ScreenDecoder();
  decoder_.SetElementParser([](std::uint8_t, std::span<const std::uint8_t>) { return std::size_t{0}; });
  WIN_InvalidateAll();
  WIN_RedrawPass();
  ScreenDecoder& d = Decode();
  EXPECT_EQ(DifferingCells(*a), 0);
  EXPECT_EQ(DifferingCells(*b), 0);
  EXPECT_EQ(d.MessageText(), "hello");
  ASSERT_TRUE(d.statusFields.count(0));
  ASSERT_TRUE(d.statusFields.count(4));
  EXPECT_EQ(d.statusFields.at(3).first, 3);
  EXPECT_EQ(d.statusFields.at(3).second, "key 2");
  EXPECT_EQ(d.CountOps(kScrOpSoftkeys), 1);
  EXPECT_EQ(d.CountOps(kScrOpFrameState), 2);

  // The order of one pass: status layout and fields, message line, buttons,
  // then the windows from the bottom of the list to the top.
  std::vector<int> ops;
  for (const auto& op : d.Log()) ops.push_back(op.op);
  auto first = [&](int op) { return std::find(ops.begin(), ops.end(), op) - ops.begin(); };
  EXPECT_LT(first(kScrOpStatusField), first(kScrOpMessageRows));
  EXPECT_LT(first(kScrOpMessageRows), first(kScrOpSoftkeys));
  EXPECT_LT(first(kScrOpSoftkeys), first(kScrOpFrameState));
  std::vector<int> windowOrder;
  for (const auto& op : d.Log())
    if (op.op == kScrOpWindowRows) windowOrder.push_back(op.fields[0]);
  ASSERT_EQ(windowOrder.size(), 2u);
  EXPECT_EQ(windowOrder[0], a->number);  // a is below b
  EXPECT_EQ(windowOrder[1], b->number);
}

TEST_F(RedrawTest, AChangedLineSendsOnlyItsChangedCells) {
  WindowRecord* w = OpenText("List", 60, 20);
  Update();
  Clear();
  WIN_SetCurrent(w);
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrBody);
  WIN_GoTo(3, 5);
  WIN_PutString("XY");
  w->redraw |= kRedrawCells;
  WIN_RedrawPass();
  const std::vector<std::uint8_t> s = LastRequestStream();
  // 31 w, position (column 3 + shown left header 4, line 5 + shown top 1),
  // the attribute (each request starts the display's style afresh), "XY", 4, 13.
  const int column = 3 + w->geometry.shownLeft;
  const int line = 5 + w->geometry.shownTop;
  std::vector<std::uint8_t> expected = {kScrOpWindowRows, static_cast<std::uint8_t>(w->number), 2,
                                        static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(line),
                                        1, 0xC4, 'X', 'Y', kScrOpRowEnd, kScrOpEndBatch};
  EXPECT_EQ(s, expected);
  EXPECT_EQ(DifferingCells(*w), 0);
}

TEST_F(RedrawTest, TwoHundredLineWindowFillsSeveralRequestsAndDecodesExactly) {
  UseLevel(74, 250, 250);
  StartWindows(250, 250);
  WindowRecord* w = OpenText("Trace.List", 200, 200);
  ASSERT_EQ(w->geometry.height, 200);
  // Every cell differs from its neighbours: no repeats shorten the rows.
  w->draw = [](WindowRecord&) {
    WIN_SelectArea(kAreaBody);
    const OutputCursor& c = WIN_Cursor();
    for (int line = c.firstLine; line <= c.lastLine; ++line) {
      WIN_GoTo(c.firstColumn, line);
      for (int column = c.firstColumn; column <= c.lastColumn; ++column) {
        WIN_SetAttribute((column / 10) % 2 ? kAttrHeader : kAttrBody);
        WIN_PutChar(static_cast<std::uint8_t>('A' + (line * 7 + column * 3) % 26));
      }
    }
    return 1;
  };
  Clear();
  Update();
  const auto& requests = ScreenRecorder::Requests();
  int rowRequests = 0;
  for (const auto& r : requests)
    if (!r.stream.empty() && r.stream[0] == kScrOpWindowRows) ++rowRequests;
  EXPECT_GE(rowRequests, 2);
  for (int length : g_lengths) EXPECT_LE(length + 2, static_cast<int>(kScrRequestLimit));
  EXPECT_EQ(DifferingCells(*w), 0);
  // A continued request ends its rows with 4 and 14.
  int continued = 0;
  for (const auto& r : requests) {
    const auto& s = r.stream;
    if (s.size() >= 2 && s[s.size() - 1] == kScrOpEndMore && s[s.size() - 2] == kScrOpRowEnd) ++continued;
  }
  EXPECT_GE(continued, 1);
}

TEST_F(RedrawTest, StatusTextIsCutTo255BelowLevel55) {
  UseLevel(54);
  SCR_SetSoftkeyPainter(nullptr);
  struct P {
    static void Long() { WIN_PutTextView(std::string(600, 's')); }
  };
  WIN_SetCurrent(nullptr);
  // The debugger device's status painter is replaced for the test.
  SystemDevice* device = DEV_Current();
  auto saved = device->statusPainter;
  device->statusPainter = &P::Long;
  WIN_RedrawPass();
  EXPECT_EQ(Decode().statusFields.at(0).second.size(), 255u);
  UseLevel(74);
  WIN_InvalidateAll();
  WIN_RedrawPass();
  EXPECT_EQ(Decode().statusFields.at(0).second.size(), 600u);
  device->statusPainter = saved;
}

TEST_F(RedrawTest, StatusFieldsGoOnlyWhenTheyChange) {
  SystemDevice* device = DEV_Current();
  auto saved = device->statusPainter;
  device->statusPainter = &PaintStatus;
  SCR_SetSoftkeyPainter(&FourSoftkeys);
  WIN_RedrawPass();
  EXPECT_EQ(Decode().statusFields.at(0).second, "state: running");
  Clear();
  WIN_RedrawPass();
  EXPECT_TRUE(LastRequestStream().empty());
  device->statusPainter = saved;
}

TEST_F(RedrawTest, SoftkeyButtonsEqualToTheCacheSendNothing) {
  std::vector<WinButton> cache;
  bool valid = false;
  std::vector<WinButton> buttons = {{1, "[icon]Save"}, {7, "Path"}};
  SCR_BeginRequest();
  EXPECT_TRUE(SCR_PutSoftkeys(nullptr, buttons, cache, valid));
  SCR_FinishRequest(1);
  const std::vector<std::uint8_t> expected = {kScrOpSoftkeys, 1, 'S', 'a', 'v', 'e', 0, 7, 'P', 'a', 't', 'h', 0, 0,
                                              kScrOpEndBatch};
  EXPECT_EQ(LastRequestStream(), expected);
  SCR_BeginRequest();
  EXPECT_FALSE(SCR_PutSoftkeys(nullptr, buttons, cache, valid));
  buttons[1].flags = 0x87;
  EXPECT_TRUE(SCR_PutSoftkeys(nullptr, buttons, cache, valid));
  SCR_FinishRequest(1);
  EXPECT_EQ(LastRequestStream()[7], 0x87);
}

TEST_F(RedrawTest, SelectionTooltipAndHistoryAreSentOnce) {
  WindowRecord* w = OpenText("List", 60, 20);
  Update();
  Clear();
  SCR_SetSelectionText(w, "picked");
  WIN_SetInputFocus(*w);
  w->geometry.scrollLine = 10;
  WIN_SetPending(*w, "tip", 1, 12, 14, 2, 11);
  FakeHistory history;
  FakeHistory::Log("Data.dump 0x100");
  WIN_RedrawPass();
  ScreenDecoder& d = Since();
  ASSERT_EQ(d.CountOps(kScrOpSelection), 1);
  ASSERT_EQ(d.CountOps(kScrOpTooltip), 1);
  ASSERT_EQ(d.CountOps(kScrOpHistory), 1);
  for (const auto& op : d.Log()) {
    if (op.op == kScrOpSelection) {
      EXPECT_EQ(op.fields[0], w->number);
      EXPECT_EQ(std::string(op.fields.begin() + 1, op.fields.end() - 1), "picked");
    }
    if (op.op == kScrOpTooltip) {
      // Content rectangle to visible cells: minus the scroll origin, plus the shown header.
      const int left = w->geometry.shownLeft;
      const int top = w->geometry.shownTop;
      std::vector<std::uint8_t> head(op.fields.begin(), op.fields.begin() + 6);
      EXPECT_EQ(head, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(w->number), 1,
                                                 static_cast<std::uint8_t>(12 + left),
                                                 static_cast<std::uint8_t>(4 + top),
                                                 static_cast<std::uint8_t>(2 + left),
                                                 static_cast<std::uint8_t>(1 + top)}));
    }
    if (op.op == kScrOpHistory) {
      EXPECT_EQ(std::string(op.fields.begin(), op.fields.begin() + 15), "Data.dump 0x100");
    }
  }
  char picked[32];
  WIN_GetLastPickedText(picked, sizeof picked);
  EXPECT_STREQ(picked, "picked");

  // Losing the focus removes the tooltip: zero flags, empty rectangle and text.
  Clear();
  WIN_ClearInputFocus();
  WIN_RedrawPass();
  ScreenDecoder& e = Since();
  ASSERT_EQ(e.CountOps(kScrOpTooltip), 1);
  for (const auto& op : e.Log()) {
    if (op.op == kScrOpTooltip) {
      EXPECT_EQ(op.fields, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(w->number), 0, 0, 0, 0, 0, 0}));
    }
  }
  EXPECT_EQ(e.CountOps(kScrOpSelection), 0);
  EXPECT_EQ(e.CountOps(kScrOpHistory), 0);
}

TEST_F(RedrawTest, FrameHeaderSizesSeparatorsProgressAndScrollBars) {
  WindowRecord* w = OpenText("List", 60, 20);
  Update();
  Clear();
  w->freeze = kFreezeFrozen;
  w->extended = 1;
  w->columns = {10, 20, 300, -1};
  w->geometry.scrollColumn = 3;
  w->screen.progress = 100;
  w->screen.progressText = "Loading file";
  w->screen.fineStep = 2;
  w->vBar = WindowScrollBar{500, 0, 40, 20};
  w->hBar = WindowScrollBar{-2, 0, 0, 0};
  w->redraw |= kRedrawHeaderSizes | kRedrawSeparators;
  WIN_RedrawPass();
  const ScreenDecoder::Window& s = Decode().WindowAt(w->number);
  EXPECT_EQ(s.frameFlags, 1 | 8);
  EXPECT_EQ(s.headerLeft, w->geometry.shownLeft);
  EXPECT_EQ(s.headerTop, w->geometry.shownTop);
  EXPECT_EQ(s.separators, (std::vector<int>{6, 26, 254}));
  EXPECT_EQ(s.progress, 100);
  EXPECT_EQ(s.progressText, "Loading file");
  EXPECT_EQ(s.vBar.mark, 34);
  EXPECT_EQ(s.vBar.flags, 2);
  EXPECT_EQ(s.vBar.total, 500);
  EXPECT_EQ(s.vBar.position, 40);
  EXPECT_EQ(s.vBar.size, 20);
  EXPECT_EQ(s.hBar.flags, 0x81);

  // Unchanged, nothing of it goes again; after a thumb drag the bar is not echoed.
  Clear();
  w->vBar.position = 60;
  w->screen.barDragged = true;
  w->redraw |= kRedrawCells;
  WIN_RedrawPass();
  EXPECT_EQ(Since().CountOps(kScrOpScrollBar), 0);
  EXPECT_EQ(Since().CountOps(kScrOpFrameState), 0);
  EXPECT_EQ(Since().CountOps(kScrOpSeparators), 0);
}

// Fixed columns have no handle: the handles sent are those of the
// resizable columns, numbered as a drag of one reports it back.
TEST_F(RedrawTest, SeparatorsOfFixedColumnsAreNotSent) {
  WindowRecord* w = OpenText("List", 60, 20);
  Update();
  Clear();
  constexpr std::int32_t kFixed = static_cast<std::int32_t>(0x80000000u);
  w->columns = {kFixed | 4, 10, kFixed | 7, 20, kFixed | 7, -1};
  w->redraw |= kRedrawSeparators;
  WIN_RedrawPass();
  EXPECT_EQ(Decode().WindowAt(w->number).separators, (std::vector<int>{13, 40}));
  // A drag of handle 1 to column 30 resizes the second resizable column.
  WIN_SetSeparator(*w, 1, 30);
  EXPECT_EQ(w->columns, (std::vector<std::int32_t>{kFixed | 4, 10, kFixed | 7, 9, kFixed | 7, -1}));
}

TEST_F(RedrawTest, HeaderTextColourAndPalette) {
  WindowRecord* w = OpenText("List", 60, 20);
  Update();
  Clear();
  w->screen.headerText = "total:";
  w->screen.headerBold = true;
  w->screen.headerColour = 0x10FF20;
  w->screen.palette.assign(768, 7);
  w->redraw |= kRedrawHeaderText | kRedrawHeaderColour | kRedrawPalette;
  WIN_RedrawPass();
  ScreenDecoder& d = Since();
  EXPECT_EQ(d.CountOps(kScrOpPalette), 1);
  std::vector<std::vector<std::uint8_t>> items;
  for (const auto& op : d.Log())
    if (op.op == kScrOpHeaderItems) items.push_back(op.fields);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (std::vector<std::uint8_t>{static_cast<std::uint8_t>(w->number), 5, 0, 0, 't', 'o', 't', 'a', 'l',
                                                 ':', 0, 0}));
  EXPECT_EQ(items[1], (std::vector<std::uint8_t>{static_cast<std::uint8_t>(w->number), 9, 0, 0, 0x11, 0xFF, 0x21, 0,
                                                 10, 0, 0, 't', 'o', 't', 'a', 'l', ':', 0, 0}));
  // The same colour and text again: nothing.
  Clear();
  w->redraw |= kRedrawHeaderColour;
  WIN_RedrawPass();
  EXPECT_EQ(Since().CountOps(kScrOpHeaderItems), 0);
}

TEST_F(RedrawTest, MarkerAndSelectionAreSentAndLeaveTheContentAlone) {
  WindowRecord* w = OpenText("List", 60, 20);
  Update();
  // A cell with attribute 0x24 in body line 2, column 1.
  WIN_SetCurrent(w);
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(1, 2);
  WIN_SetAttribute(0x2400);
  WIN_PutChar('m');
  const std::vector<std::uint32_t> content = w->cells;
  WIN_SetLineMarker(*w, 0, 4, 2, 1, 0, 0);
  WIN_SetSelection(*w, 3, 3, 2);
  WIN_RedrawPass();
  EXPECT_EQ(w->cells, content);
  ScreenDecoder& d = Decode();
  const int column = 1 + w->geometry.shownLeft;
  const int line = 2 + w->geometry.shownTop;
  EXPECT_EQ(d.Cell(w->number, column, line), 0x3400u | 'm');
  // The selection inverts bit 8 of its cell on top of the marker's mapping (0xC4 -> 0xD4 -> 0xD5).
  EXPECT_EQ((d.Cell(w->number, 3 + w->geometry.shownLeft, line) >> 8) & 0xFF, 0xD5u);
  // Removing the marker sends the plain cells again.
  WIN_SetCurrent(w);
  WIN_ClearLineMarker();
  WIN_EndSelection(*w);
  WIN_RedrawPass();
  EXPECT_EQ(Decode().Cell(w->number, column, line), 0x2400u | 'm');
  EXPECT_EQ(DifferingCells(*w), 0);
}

TEST_F(RedrawTest, ModeWordGoesWhenItsLowBitsChange) {
  WIN_RedrawPass();
  Clear();
  WIN_SetBusyMode();
  ASSERT_EQ(ScreenRecorder::Requests().size(), 1u);
  EXPECT_EQ(LastRequestStream(), (std::vector<std::uint8_t>{kScrOpMode, 0x10, kScrOpEndBatch}));
  WIN_SetBusyMode();
  EXPECT_EQ(ScreenRecorder::Requests().size(), 1u);
  Clear();
  WIN_RefreshStatus();
  EXPECT_EQ(Decode().modeByte, 0);
}

TEST_F(RedrawTest, ProgressOfTheStatusBarIsRemovedByTheNextPass) {
  WIN_SetProgress(40, "Loading");
  SCR_PollInput();
  Clear();
  WIN_RedrawPass();
  bool found = false;
  for (const auto& op : Since().Log()) {
    if (op.op == kScrOpProgress) {
      found = true;
      EXPECT_EQ(op.fields, (std::vector<std::uint8_t>{255, 0}));
    }
  }
  EXPECT_TRUE(found);
  // The progress replaced the message line: it goes again.
  EXPECT_EQ(Since().CountOps(kScrOpMessageRows), 1);
}

// A percentage fills that share of the status bar, whose full width is 200
// half-percent steps; above 100 it stays full.
TEST_F(RedrawTest, APercentageFillsThatShareOfTheStatusBar) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {50, 100}, {100, 200}, {150, 200}};
  for (const auto& [percent, sent] : cases) {
    SCOPED_TRACE(percent);
    WIN_SetProgress(percent, "Searching...");
    SCR_PollInput();
    const auto& s = LastRequestStream();
    ASSERT_GE(s.size(), 2u);
    ASSERT_EQ(s[0], kScrOpProgress);
    EXPECT_EQ(s[1], sent);
  }
}

TEST_F(RedrawTest, TheMovingBarSweepsForthAndBack) {
  WIN_SetProgress(-1, "Working");
  std::vector<int> starts;
  for (int i = 0; i < 40; ++i) {
    SCR_PollInput();
    const auto& s = LastRequestStream();
    ASSERT_EQ(s[0], kScrOpProgress);
    ASSERT_EQ(s[1], 254);
    EXPECT_EQ(s[2], s[3] + 20);
    starts.push_back(s[3]);
  }
  std::vector<int> expected;
  for (int v = 0; v <= 180; v += 5) expected.push_back(v);
  expected.push_back(175);
  expected.push_back(170);
  ASSERT_EQ(expected.size(), 39u);
  expected.push_back(165);
  EXPECT_EQ(starts, expected);
  // Below level 55 the moving bar is the percentage 0.
  UseLevel(54);
  SCR_PollInput();
  EXPECT_EQ(LastRequestStream()[1], 0);
}

TEST_F(RedrawTest, WindowsBeingCreatedOrHiddenAreSkipped) {
  WindowRecord* w = OpenText("List", 60, 20);
  Update();
  Clear();
  w->redraw |= kRedrawCells;
  w->creating = true;
  w->shown.assign(w->shown.size(), kCellUnknown);
  WIN_RedrawPass();
  EXPECT_EQ(Since().CountOps(kScrOpWindowRows), 0);
  w->creating = false;
  w->visibility = kWinIconified;
  WIN_RedrawPass();
  EXPECT_EQ(Since().CountOps(kScrOpWindowRows), 0);
  w->visibility = 0;
  WIN_RedrawPass();
  EXPECT_EQ(Since().CountOps(kScrOpWindowRows), 1);
}


// The invalid mark: a window that marks its content as not valid shows its
// body filled with the filler while its title line and left header stay;
// without the mark its own drawing comes back, also when the draw handler
// drops the mark after drawing only part of the window.
class InvalidMarkTest : public DrawTest {
 protected:
  struct Handler {
    bool clearInDraw = false;  // the draw handler drops the mark after drawing
    int result = 1;
  };
  static Handler& H() {
    static Handler h;
    return h;
  }
  // Draws the body only on complete redraws, as many owners do.
  static int PartialDraw(WindowRecord& w) {
    if (w.redraw & kRedrawFull) DrawText(w);
    if (H().clearInDraw) WIN_SetInvalidMark(w, false);
    return H().result;
  }
  void Pass() {
    WIN_DrawPass();
    WIN_RedrawPass();
  }
  // The body cells the display shows: each must be the filler (or not).
  void ExpectBody(const WindowRecord& w, bool filler) {
    ScreenDecoder& d = Decode();
    for (int line = w.geometry.shownTop; line < w.geometry.height; ++line) {
      for (int column = w.geometry.shownLeft; column < w.geometry.width; ++column) {
        const std::uint32_t shown = d.Cell(w.number, column, line) & 0xFFFF;
        ASSERT_EQ(shown, VisibleCell(w, column, line)) << column << "," << line;
        ASSERT_EQ(shown == kCellFiller, filler) << column << "," << line;
      }
      // The left header keeps its text.
      ASSERT_EQ(d.Cell(w.number, 0, line) & 0xFF, 'L') << line;
    }
    EXPECT_EQ(DifferingCells(w), 0);
  }
};

TEST_F(InvalidMarkTest, TheBodyShowsTheFillerWhileTheMarkIsSet) {
  struct Case {
    const char* name;
    int result;         // what the draw handler returns while marked
    bool clearInDraw;
  };
  for (const Case& c : {Case{"drawn, cleared by the owner", 1, false}, Case{"more to draw, cleared by the owner", -1, false},
                        Case{"drawn, cleared in the draw", 1, true}}) {
    SCOPED_TRACE(c.name);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    H() = Handler{};
    WindowRecord* w = OpenText("A", 40, 10);
    w->draw = &PartialDraw;
    Pass();
    ExpectBody(*w, false);
    const std::uint32_t title = w->cells[0];
    ASSERT_NE(title, kCellFiller);

    H().result = c.result;
    WIN_SetInvalidMark(*w, true);
    EXPECT_TRUE(WIN_InvalidMark(*w));
    Pass();
    ExpectBody(*w, true);
    EXPECT_EQ(w->cells[0], title);
    // A complete redraw of the owner is covered again.
    w->redraw |= kRedrawFull;
    Pass();
    ExpectBody(*w, true);

    H().result = 1;
    if (c.clearInDraw) {
      H().clearInDraw = true;
    } else {
      WIN_SetInvalidMark(*w, false);
    }
    Pass();
    EXPECT_FALSE(WIN_InvalidMark(*w));
    // The pass after the first draw without the mark draws everything.
    Pass();
    ExpectBody(*w, false);
    EXPECT_EQ(w->cells[0], title);
    WIN_Close(*w);
  }
}

}  // namespace
