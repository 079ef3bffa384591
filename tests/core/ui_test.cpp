// The UI dispatcher: command-line events, scroll kinds, window-menu codes,
// close requests, text pieces, the command-line hold, geometry copies and
// click areas.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/ui.h"
#include "core/wincmd.h"
#include "tests/core/ui_fixture.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/wininput.h"
#include "window/winsel.h"

namespace {

// What CountingScroll saw: the number of calls and the request of the latest one.
struct ScrollSeen {
  int calls = 0;
  WinScrollRequest last;
};
ScrollSeen g_scroll;

int CountingScroll(WindowRecord&) {
  ++g_scroll.calls;
  // The copy is taken before WIN_ApplyScroll runs, so the tests see the request as it reached the
  // handler, whatever applying it does to the shared one.
  g_scroll.last = WIN_ScrollRequest();
  return WIN_ApplyScroll();
}

// Answers for closeQuery: 0 keeps the window open, 1 lets it close.
int Refuse(WindowRecord&) { return 0; }
int Agree(WindowRecord&) { return 1; }

class UiDispatchTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The record is global and would otherwise carry the counts of an earlier test over.
    g_scroll = ScrollSeen{};
  }
};

// ---- Command-line events --------------------------------------------------------------------

TEST_F(UiDispatchTest, RunSubCodeExecutesTheTypedTextWithTheDevicePrompt) {
  const std::string text = "Data.dump 0x100";
  // The arguments are the text length, the cursor offset in the typed text and the sub-code: 1
  // runs the line, 0 only previews it.
  Dispatch(Event(0x6202, {static_cast<std::uint16_t>(text.size()), 0, 1}, text));
  ASSERT_EQ(Executed().size(), 1u);
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x100");
  EXPECT_EQ(CBF_TypedText(), "");  // the line was finished
}

TEST_F(UiDispatchTest, PreviewSubCodeRunsNothing) {
  const std::string text = "Data.dump 0x100";
  Dispatch(Event(0x6202, {static_cast<std::uint16_t>(text.size()), 4, 0}, text));
  EXPECT_TRUE(Executed().empty());
  EXPECT_EQ(CBF_TypedText(), text);
  // The event counts the cursor from the start of the typed text, the column from the start of the
  // prompt, hence the sum.
  EXPECT_EQ(CBF_GetCursorColumn(), CBF_PromptLength() + 4);
}

TEST_F(UiDispatchTest, HeldCommandLineEndsAfterARunWithoutErrorOnly) {
  WindowRecord* w = OpenWindow("Data.dump 0x10", 40, 10);
  WIN_SetCurrent(w);
  // Taking the command line copies the defining command of the current window into it, with one
  // blank added.
  ASSERT_EQ(CBF_TakeCommandLine(-1, nullptr), 1);
  EXPECT_EQ(CBF_HoldMode(), kHoldWindow);
  EXPECT_EQ(CBF_TypedText(), "Data.dump 0x10 ");

  // An error leaves the hold, so that the line can be corrected.
  const std::string bad = "Data.dump (";
  Dispatch(Event(0x6202, {static_cast<std::uint16_t>(bad.size()), 0, 1}, bad));
  EXPECT_EQ(CBF_HoldMode(), kHoldWindow);
  EXPECT_TRUE(Executed().empty());

  const std::string good = "Data.dump 0x20";
  Dispatch(Event(0x6202, {static_cast<std::uint16_t>(good.size()), 0, 1}, good));
  ASSERT_EQ(Executed().size(), 1u);
  // The command ran with the device prompt, and the end of the hold also puts that prompt back.
  EXPECT_EQ(Executed()[0], "B::Data.dump 0x20");
  EXPECT_EQ(CBF_HoldMode(), kHoldFree);
  EXPECT_EQ(CBF_PromptText(), "B::");
}

TEST_F(UiDispatchTest, EmptyLineWithSubCode4GivesTheCommandLineBack) {
  WindowRecord* w = OpenWindow("Data.dump 0x10", 40, 10);
  WIN_SetCurrent(w);
  // The first text joins the prompt and the second becomes typed text, so "Data." shows up behind
  // "B::".
  CBF_ExecuteIn("Data.", "dump", -1);
  ASSERT_EQ(CBF_HoldMode(), kHoldWindow);
  EXPECT_EQ(CBF_PromptText(), "B::Data.");
  // Length 0 and sub-code 4 together end the hold without running anything.
  Dispatch(Event(0x6202, {0, 0, 4}));
  EXPECT_EQ(CBF_HoldMode(), kHoldFree);
  EXPECT_EQ(CBF_PromptText(), "B::");
  EXPECT_EQ(CBF_TypedText(), "");
}

// ---- Command-line hold -------------------------------------------------------------------------

TEST_F(UiDispatchTest, ExecuteInEndsTheTextWithOneBlank) {
  struct Case {
    const char* text;
    const char* typed;
  };
  // A blank is added only where text is present and does not already end in one; the empty text
  // stays empty. In each case the cursor stands behind the last character.
  for (const Case& c : {Case{"Data.dump", "Data.dump "}, Case{"Data.dump ", "Data.dump "}, Case{"", ""}}) {
    WindowRecord* w = OpenWindow("Data.dump", 40, 10);
    WIN_SetCurrent(w);
    ASSERT_EQ(CBF_ExecuteIn("", c.text, -1), 1);
    EXPECT_EQ(CBF_TypedText(), c.typed) << c.text;
    EXPECT_EQ(CBF_GetCursorColumn(), CBF_PromptLength() + static_cast<int>(std::string(c.typed).size()));
    // Each round gives the line back and closes its window, so the next one starts without a hold.
    CBF_RestoreCommandLine();
    WIN_Close(*w);
  }
}

TEST_F(UiDispatchTest, ExecuteInRefusesTooLongTextsAndKeepsTheState) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  WIN_SetCurrent(w);
  const std::string prefix(100, 'p');
  // Prefix and text count together: here they make kCbfLineMax - 9 characters and are refused,
  // while below they make kCbfLineMax - 10 and fit. The pair pins the limit to one character. The
  // refusal must leave hold and prompt as they were, since the second call starts from that state.
  const std::string text(kCbfLineMax - 100 - 9, 't');  // 10 more than the room
  EXPECT_EQ(CBF_ExecuteIn(prefix.c_str(), text.c_str(), -1), 0);
  EXPECT_EQ(Key(), "#cbf_linetoolong");
  EXPECT_EQ(CBF_HoldMode(), kHoldFree);
  EXPECT_EQ(CBF_PromptText(), "B::");
  const std::string fits(kCbfLineMax - 100 - 10, 't');
  EXPECT_EQ(CBF_ExecuteIn(prefix.c_str(), fits.c_str(), -1), 1);
  EXPECT_EQ(CBF_HoldMode(), kHoldWindow);
}

TEST_F(UiDispatchTest, ClosingTheHoldingWindowRestoresThePrompt) {
  WindowRecord* w = OpenWindow("Data.dump 0x10", 40, 10);
  // The number is kept because the record must not be read once the window is closed; the lookup
  // by number then shows that it is gone.
  const int number = w->number;
  WIN_SetCurrent(w);
  ASSERT_EQ(CBF_TakeCommandLine(-1, nullptr), 1);
  ASSERT_TRUE(CBF_Waiting());
  WIN_SetCurrent(w);
  CBF_CloseInputWindow();
  EXPECT_EQ(WIN_ByNumber(number), nullptr);
  EXPECT_EQ(CBF_HoldMode(), kHoldFree);
  EXPECT_EQ(CBF_PromptText(), "B::");
  EXPECT_EQ(CBF_TypedText(), "");
  EXPECT_FALSE(CBF_Waiting());  // the end function ran once and is gone
}

TEST_F(UiDispatchTest, WindowMenuCodeZeroPutsTheWindowCommandIntoTheLine) {
  WindowRecord* w = OpenWindow("Data.dump 0x40", 40, 10);
  // The arguments are the window number and the menu code. The outcome equals that of
  // CBF_TakeCommandLine for the same window.
  Dispatch(Event(0x6208, {static_cast<std::uint16_t>(w->number), 0}));
  EXPECT_EQ(CBF_HoldMode(), kHoldWindow);
  EXPECT_EQ(CBF_TypedText(), "Data.dump 0x40 ");
}

// ---- Scrolling --------------------------------------------------------------------------------

TEST_F(UiDispatchTest, ThumbEventsInARowScrollOnceToTheLastValue) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 12, 1000);
  w->scroll = &CountingScroll;
  w->vBar = WindowScrollBar{100, 0, 0, 10};
  const auto n = static_cast<std::uint16_t>(w->number);
  // All three events go into the queue before the first is dispatched. Merging depends on that: an
  // event can only be folded into a later one that is already waiting.
  std::vector<std::uint16_t> words;
  for (std::uint16_t value : {10, 20, 30}) {
    std::vector<std::uint16_t> e = Event(0x6204, {n, 50, value});
    words.insert(words.end(), e.begin(), e.end());
  }
  Dispatch(words);
  EXPECT_EQ(g_scroll.calls, 1);
  // A thumb value is an absolute position. From origin 0 the step to 30 is 30, not the sum 10 + 20
  // + 30.
  EXPECT_EQ(g_scroll.last.lineStep, 30);
  EXPECT_EQ(w->geometry.scrollLine, 30);
  EXPECT_EQ(w->vBar.position, 30);
}

TEST_F(UiDispatchTest, ThumbEventsOfOtherWindowsOrKindsAreNotMerged) {
  WindowRecord* a = OpenWindow("Data.dump 1", 40, 12, 1000);
  WindowRecord* b = OpenWindow("Data.dump 2", 40, 12, 1000);
  for (WindowRecord* w : {a, b}) {
    w->scroll = &CountingScroll;
    w->vBar = WindowScrollBar{100, 0, 0, 10};
  }
  std::vector<std::uint16_t> words = Event(0x6204, {static_cast<std::uint16_t>(a->number), 50, 10});
  for (auto e : {Event(0x6204, {static_cast<std::uint16_t>(b->number), 50, 20}),
                 Event(0x6204, {static_cast<std::uint16_t>(b->number), 2, 0})})
    words.insert(words.end(), e.begin(), e.end());
  Dispatch(words);
  EXPECT_EQ(g_scroll.calls, 3);
  EXPECT_EQ(a->geometry.scrollLine, 10);
  EXPECT_EQ(b->geometry.scrollLine, 21);
}

TEST_F(UiDispatchTest, PageStepsLeaveTwoLinesOfOverlap) {
  struct Case {
    int height;
    int shownTop;
    int step;
  };
  // The step is the height less the header lines less two lines of overlap, but at least 1: 5 - 1
  // - 2 = 2, 3 - 1 - 2 = 0 is raised to 1, and 20 - 2 - 2 = 16. Kind 18 pages forward and kind 24
  // back by the same amount.
  for (const Case& c : {Case{5, 1, 2}, Case{3, 1, 1}, Case{20, 2, 16}}) {
    WindowRecord* w = OpenWindow("Data.dump", 40, c.height, 1000);
    w->scroll = &CountingScroll;
    // The geometry is set by hand, so that the step depends on the numbers of the case and not on
    // what opening the window worked out.
    w->geometry.height = static_cast<std::int16_t>(c.height);
    w->geometry.shownTop = static_cast<std::int16_t>(c.shownTop);
    WIN_HandleScroll(*w, 18, 0);
    EXPECT_EQ(g_scroll.last.lineStep, c.step) << c.height;
    WIN_HandleScroll(*w, 24, 0);
    EXPECT_EQ(g_scroll.last.lineStep, -c.step) << c.height;
    WIN_Close(*w);
  }
}

// A wheel notch towards the user (120) shows later lines, one away from the
// user (-120 as the display sends it) earlier ones: three lines each.
TEST_F(UiDispatchTest, WheelNotchesScrollThreeLinesInTheirDirection) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 12, 1000);
  w->geometry.scrollLine = 50;
  struct Case {
    std::uint16_t value;
    int origin;
  };
  for (const Case& c : {Case{120, 53}, Case{120, 56}, Case{0xFF88, 53}, Case{240, 59}}) {
    Dispatch(Event(0x6204, {static_cast<std::uint16_t>(w->number), 52, c.value}));
    EXPECT_EQ(w->geometry.scrollLine, c.origin) << c.value;
  }
}

TEST_F(UiDispatchTest, ApplyScrollClampsToTheContent) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 20, 100);
  w->geometry.height = 20;
  w->geometry.shownTop = 2;
  WIN_SetCurrent(w);
  struct Case {
    std::int32_t step;
    int origin;
  };
  for (const Case& c : {Case{kScrollToEnd, 82}, Case{5, 82}, Case{-10, 72}, Case{kScrollToStart, 0}, Case{-1, 0}}) {
    WIN_ScrollRequest() = WinScrollRequest{0, c.step, kScrollFromStep};
    const int result = WIN_ApplyScroll();
    EXPECT_EQ(w->geometry.scrollLine, c.origin) << c.step;
    // The step is read again after the call, so the expected result follows what WIN_ApplyScroll
    // left in the shared request and not the step of the case: 2 with a step left, 1 with none.
    EXPECT_EQ(result, WIN_ScrollRequest().lineStep != 0 ? 2 : 1);
  }
}

TEST_F(UiDispatchTest, FrozenWindowsIgnoreScrolling) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 12, 1000);
  w->scroll = &CountingScroll;
  w->freeze = kFreezeFrozen;
  // This is the one-line step that moves an unfrozen window. The freeze has to stop it before the
  // handler of the window is called, hence the count of 0.
  Dispatch(Event(0x6204, {static_cast<std::uint16_t>(w->number), 2, 0}));
  EXPECT_EQ(g_scroll.calls, 0);
  EXPECT_EQ(w->geometry.scrollLine, 0);
}

// ---- Window events ------------------------------------------------------------------------------

TEST_F(UiDispatchTest, RefusedCloseRequestLeavesTheWindow) {
  WindowRecord* keep = OpenWindow("Data.dump 1", 40, 10);
  WindowRecord* go = OpenWindow("Data.dump 2", 40, 10);
  keep->closeQuery = &Refuse;
  go->closeQuery = &Agree;
  // Both numbers are read before the events, because the record of the closed window must not be
  // touched afterwards.
  const int keepNumber = keep->number, goNumber = go->number;
  Dispatch(Event(0x6203, {static_cast<std::uint16_t>(keepNumber)}));
  Dispatch(Event(0x6203, {static_cast<std::uint16_t>(goNumber)}));
  EXPECT_EQ(WIN_ByNumber(keepNumber), keep);
  EXPECT_EQ(WIN_ByNumber(goNumber), nullptr);
  // An event for a window number without a window is taken and ignored.
  Dispatch(Event(0x6203, {99}));
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

TEST_F(UiDispatchTest, WindowMenuCodeMovesTheWindowToAPage) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  // The negative code travels as its 16-bit pattern, 0xFFEC. The window changes its page and the
  // display follows it there.
  Dispatch(Event(0x6208, {static_cast<std::uint16_t>(w->number), static_cast<std::uint16_t>(-20)}));
  EXPECT_EQ(w->page, 4);
  EXPECT_EQ(WIN_CurrentPage(), 4);
}

TEST_F(UiDispatchTest, TextPiecesAreBoundedByTheTextSoFar) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  const auto n = static_cast<std::uint16_t>(w->number);
  // Sends one piece: window number, offset as low and high word, length, then the text. An empty
  // piece marks the end of the text at its offset.
  auto piece = [&](std::uint32_t offset, std::string_view text) {
    Dispatch(Event(0x620D,
                   {n, static_cast<std::uint16_t>(offset & 0xFFFF), static_cast<std::uint16_t>(offset >> 16),
                    static_cast<std::uint16_t>(text.size())},
                   text));
  };
  piece(0, "abcd");
  piece(4, "efgh");
  piece(0x7FFF0000u, "far");  // an absurd offset is dropped, nothing is allocated for it
  EXPECT_EQ(w->textBlock, "abcdefgh");
  // The end mark cuts as well as ends: the offset 6 drops "gh" before the line end is added.
  piece(6, "");  // the end: a line end at the offset
  EXPECT_EQ(w->textBlock, "abcdef\n");
  piece(0xFFFFFFFFu, "");  // ends nothing
  EXPECT_EQ(w->textBlock, "abcdef\n");
  // A text that ends with a line end keeps just that one.
  piece(0, "line\n");
  piece(5, "");
  EXPECT_EQ(w->textBlock, "line\n");
}

TEST_F(UiDispatchTest, ResizeOnArrivalMarksAGrownWindow) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  // Cleared first, so that a redraw flag found later can only come from the resize.
  w->redraw = 0;
  // Feed is used without Dispatch on purpose: the new size has to be in the geometry as soon as
  // the words arrive, before any event is taken from the queue.
  Feed({0x6200, static_cast<std::uint16_t>(w->number), 50, 12});
  EXPECT_EQ(w->geometry.width, 50);
  EXPECT_EQ(w->geometry.height, 12);
  EXPECT_TRUE(w->redraw & kRedrawFull);
  EXPECT_TRUE(w->uiFlags & 0x2);  // not drawn yet at its new size
}

TEST_F(UiDispatchTest, LongEventTextsAreCut) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  const auto n = static_cast<std::uint16_t>(w->number);
  // The buffer is larger than both texts, so a short result comes from the cut in the event code
  // and not from this buffer.
  char buffer[8192];
  // Window texts: each at most 99 characters (code 7: the picked text).
  const std::string name(150, 'n');
  Dispatch(Event(0x6213, {n, 7, static_cast<std::uint16_t>(name.size())}, name));
  EXPECT_EQ(WIN_GetLastPickedText(buffer, sizeof buffer), 99u);
  // A long edit field is taken whole; the words behind it are read as events.
  const std::string field(5000, 'f');
  // The 5000 characters fill 2500 words. If the reader stopped early, the rest would be taken for
  // event words and the close request behind them would be missed; the closed window and the empty
  // queue show that this does not happen.
  std::vector<std::uint16_t> words = Event(0x6211, {n, static_cast<std::uint16_t>(field.size()), 0, 0x8001}, field);
  words.push_back(0x6203);
  words.push_back(n);
  w->closeQuery = &Agree;
  Dispatch(words);
  EXPECT_GT(WIN_GetLastPickedText(buffer, sizeof buffer), 0u);
  EXPECT_EQ(WIN_ByNumber(n), nullptr);  // the close request behind the field
  EXPECT_TRUE(SYS_InputQueueEmpty());
}

// ---- Geometry copies ------------------------------------------------------------------------------

TEST_F(UiDispatchTest, RestoringTheKeptGeometryKeepsPositionAndSize) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  WIN_SetCurrent(w);
  w->geometry.scrollLine = 7;
  WIN_SaveGeometry();
  w->geometry.scrollLine = 30;
  w->geometry.column = 5;
  w->geometry.width = 33;
  Dispatch(Event(0x6213, {static_cast<std::uint16_t>(w->number), 5, 0}));
  EXPECT_EQ(w->geometry.scrollLine, 7);
  EXPECT_EQ(w->geometry.column, 5);
  EXPECT_EQ(w->geometry.width, 33);
}

// ---- Pointer events ----------------------------------------------------------------------------

std::vector<int> g_codes;
int g_answer = 0;
// Logs each code it is given and returns the answer chosen by the test, which can steer what the
// dispatcher sends next.
int RecordCodes(WindowRecord&, int code) {
  g_codes.push_back(code);
  return g_answer;
}

TEST_F(UiDispatchTest, PointerStatesMapToHandlerCodes) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  w->elementCommand = &RecordCodes;
  const auto n = static_cast<std::uint16_t>(w->number);
  // Cells of 8 x 16 pixels; the shown header is 1 column by 1 line.
  w->geometry.shownLeft = 1;
  w->geometry.shownTop = 1;
  const std::uint16_t inX = 8 * 5 + 3, inY = 16 * 3 + 2, headerX = 2;
  struct Case {
    std::uint16_t state;
    std::uint16_t x;
    int answer;
    std::vector<int> codes;
  };
  // A press inside first asks with 116, and the answer decides between 2 and 107. In the header
  // the codes differ and no drag is asked for. The last case must use inX, because the checks on
  // the pointer below read what the last event left.
  for (const Case& c : {
           Case{2, inX, 0, {116, 2}},           // press inside: no drag offered, the press is recorded
           Case{2, inX, 1, {116, 107}},         // the handler offers a drag: the drag may start
           Case{2, headerX, 0, {104}},          // press in the left header
           Case{5, headerX, 0, {113}},          // second button in the header
           Case{14, inX, 0, {106}},             // second release without the focus
           Case{21, inX, 1, {21}},              // help taken by the handler
           Case{30, inX, 0, {30}},              // others pass unchanged
       }) {
    g_codes.clear();
    g_answer = c.answer;
    Dispatch(Event(0x620B, {n, c.state, c.x, inY}));
    EXPECT_EQ(g_codes, c.codes) << "state " << c.state << " answer " << c.answer;
  }
  const WinPointer& p = WIN_Pointer();
  EXPECT_EQ(p.column, 4);
  EXPECT_EQ(p.line, 2);
  EXPECT_EQ(p.subX, 3);
  EXPECT_EQ(p.subY, 2);
}

// A window that draws its own selection (a dump range) marks the cells; the
// release of a drag without the focus offers their text, runs joined by a
// blank.
TEST_F(UiDispatchTest, AReleaseOffersTheCellsTheWindowMarkedAsSelected) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  w->elementCommand = &RecordCodes;
  g_answer = 0;
  // The test writes into the third body row, so the buffer must have more than three rows.
  ASSERT_GT(w->bufferHeight - w->bufferTop, 3);
  std::uint32_t* row = w->Body() + 2 * w->bufferWidth;
  const std::string shown = "  11 22 33  44\x01 ";
  // The low byte of a cell is its character and 0x100 marks it as selected. Columns 2 to 6 hold
  // "11 22" and 12 to 14 hold "44" and the byte 1. The unmarked "33" between them must not appear;
  // the byte 1 comes out as a dot, which gives "11 22 44.".
  for (std::size_t c = 0; c < shown.size(); ++c) {
    row[c] = static_cast<unsigned char>(shown[c]);
    if (c >= 2 && c <= 6) row[c] |= 0x100;   // "11 22"
    if (c >= 12 && c <= 14) row[c] |= 0x100;  // "44" and a glyph without a character
  }
  // Emptied first, so that a text picked by an earlier test cannot pass for an offer of the click.
  WIN_SetLastPickedText("");
  const auto n = static_cast<std::uint16_t>(w->number);
  // A click offers nothing; a drag offers the marked text.
  Dispatch(Event(0x620B, {n, 2, 8 * 20, 16 * 3}));
  Dispatch(Event(0x620B, {n, 3, 8 * 20, 16 * 3}));
  char clicked[300] = {};
  WIN_GetLastPickedText(clicked, sizeof clicked);
  EXPECT_STREQ(clicked, "");
  // Press and release lie six cells apart, which makes this a drag. Its columns 20 to 26 lie
  // outside the marked cells, so the offered text can only come from the marks.
  Dispatch(Event(0x620B, {n, 2, 8 * 20, 16 * 3}));
  Dispatch(Event(0x620B, {n, 3, 8 * 26, 16 * 3}));
  char text[300] = {};
  WIN_GetLastPickedText(text, sizeof text);
  EXPECT_STREQ(text, "11 22 44.");
}

TEST_F(UiDispatchTest, PointerEnteringAndLeavingMarksTheWindow) {
  WindowRecord* a = OpenWindow("Data.dump 1", 40, 10);
  WindowRecord* b = OpenWindow("Data.dump 2", 40, 10);
  a->elementCommand = &RecordCodes;
  g_codes.clear();
  Dispatch(Event(0x620B, {static_cast<std::uint16_t>(a->number), 6, 10, 10}));
  EXPECT_EQ(WIN_PointerWindow(), a);
  EXPECT_EQ(a->pointerIn, 1u);
  // No leave event is sent for the first window. Entering the second has to clear its flag and
  // send it code 7; only the first window has a handler, so the log holds its codes alone.
  Dispatch(Event(0x620B, {static_cast<std::uint16_t>(b->number), 6, 10, 10}));
  EXPECT_EQ(WIN_PointerWindow(), b);
  EXPECT_EQ(a->pointerIn, 0u);
  EXPECT_EQ(g_codes, (std::vector<int>{6, 7}));  // the window left behind is told
  Dispatch(Event(0x620B, {static_cast<std::uint16_t>(b->number), 7, 10, 10}));
  EXPECT_EQ(WIN_PointerWindow(), nullptr);
  EXPECT_EQ(b->pointerIn, 0u);
}

TEST_F(UiDispatchTest, IconifyAndRestoreEvents) {
  WindowRecord* w = OpenWindow("Data.dump", 40, 10);
  const auto n = static_cast<std::uint16_t>(w->number);
  // State 9 turns the window into an icon and state 11 brings it back, with no visibility bit left
  // set.
  Dispatch(Event(0x620B, {n, 9, 0, 0}));
  EXPECT_TRUE(w->visibility & kWinIconified);
  Dispatch(Event(0x620B, {n, 11, 0, 0}));
  EXPECT_EQ(w->visibility, 0u);
  EXPECT_EQ(WIN_At(0), w);
}

// ---- Click areas ------------------------------------------------------------------------------------

int g_hit = 0;
// Each handler stores its number and returns it, so a test can check both which handler ran and
// that its result is passed on.
int HitA(const ClickArea&) { return g_hit = 1; }
int HitB(const ClickArea&) { return g_hit = 2; }
int HitNested(const ClickArea&) { return g_hit = 3; }

// An empty entry ends each list. Positions here count from the group that holds the list: column 1
// in a group at column 10 is column 11 of the window.
const ClickArea kNested[] = {
    {.mask = 1, .width = 2, .height = 0, .column = 1, .line = 0, .handler = &HitNested},
    {},
};
const ClickArea kAreas[] = {
    {.mask = 1, .width = 4, .height = 0, .column = 0, .line = 0, .handler = &HitA, .helpKey = "_area_a"},
    {.mask = 1, .width = 4, .height = 1, .column = 0x4000 + 6, .line = 0xC000, .handler = &HitB},
    {.mask = 1 | kClickGroup, .width = 0xFFFF, .height = 0, .column = 10, .line = 5, .nested = kNested},
    {},
};

TEST_F(UiDispatchTest, ClickAreaRowsAndGroupsAreFoundByThePointedCell) {
  struct Case {
    int column;
    int line;
    int hit;
  };
  for (const Case& c : {Case{2, 0, 1}, Case{10, 1, 2}, Case{13, 2, 2}, Case{15, 1, 0}, Case{11, 5, 3},
                        Case{13, 5, 3}, Case{14, 5, 0}, Case{2, 3, 0}}) {
    // The shared pointer state is written directly, so the search is tested without pointer events
    // or a window.
    WinPointer& p = WIN_Pointer();
    p.contentColumn = c.column;
    p.contentLine = c.line;
    p.inside = true;
    p.cellUpper = 0xC4;
    // Reset for each case, since a miss calls no handler and would leave the number of the
    // previous hit standing.
    g_hit = 0;
    WIN_SetClickOrigin(0, 0);
    EXPECT_EQ(WIN_HandleClick(kAreas), c.hit) << c.column << "," << c.line;
    EXPECT_EQ(g_hit, c.hit);
  }
  // A cell without attribute or tag is never searched.
  WIN_Pointer().cellUpper = 0;
  EXPECT_EQ(WIN_HandleClick(kAreas), 0);
}

}  // namespace
