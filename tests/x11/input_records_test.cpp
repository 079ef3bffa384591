// Input records of the display back end without a display: the delivery
// rule, the record layouts, the deferred input and the callbacks' records.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/drv.h"
#include "core/host/os.h"
#include "tests/x11/x11_test_util.h"
#include "window/scr.h"
#include "window/wininput.h"

// X last: it defines macros such as None and Bool.
#include <Xm/ScrollBar.h>

#include "platform/x11/x11priv.h"

namespace {

using namespace x11test;
using Words = std::vector<std::uint16_t>;

// Drives the posting functions and widget callbacks directly and compares the exact 16-bit words
// they leave in the core's input queue. The fixture opens the delivery conditions (wait marker 1,
// link-error flag clear) and keeps the core busy, so a record stays put until Taken() reads and
// removes it. Queue, marker and flag are state shared beyond the fixture object, so a test that
// changes one affects its own later posts.
class InputRecordsTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    SYS_InitInputQueue();
    SCR_SetBusy(1);  // the words stay queued
    DRV_SetLinkErrorFlag(false);
    OS_EventWaitMarker() = 1;
  }
  void TearDown() override {
    // With the marker back at 0, a later post outside this fixture is not delivered.
    OS_EventWaitMarker() = 0;
    X11Test::TearDown();
  }
  // The words queued since the last call.
  static Words Taken() {
    Words words;
    int n = SYS_PendingInputWords();
    for (int i = 0; i < n; ++i) words.push_back(SYS_InputWord(kInputFirstPending + i));
    // Consuming exactly the words just read makes the next call return only newer ones, so a test
    // can check one post at a time.
    WIN_ConsumeInput(n);
    return words;
  }
};

TEST_F(InputRecordsTest, RecordsReachTheCoreOnlyWhileItWaitsWithoutLinkError) {
  OS_EventWaitMarker() = 0;
  X11_PostClose(3);
  EXPECT_TRUE(Taken().empty());
  OS_EventWaitMarker() = 1;
  DRV_SetLinkErrorFlag(true);
  X11_PostClose(3);
  EXPECT_TRUE(Taken().empty());
  DRV_SetLinkErrorFlag(false);
  // Only this post shows up below: the two refused ones were dropped, not kept for later. Delivery
  // also moves the marker from 1 to 2, which still lets records through.
  X11_PostClose(3);
  EXPECT_EQ(Taken(), (Words{0x6203, 3}));
  EXPECT_EQ(OS_EventWaitMarker(), 2);
  X11_PostClose(4);  // marker 2: still delivered
  EXPECT_EQ(Taken(), (Words{0x6203, 4}));
}

TEST_F(InputRecordsTest, RecordLayouts) {
  struct Case {
    const char* name;
    void (*post)();
    Words words;
  };
  // The first word is the record code. Text is packed low byte first, so "ab" becomes 0x6261, and
  // its byte count precedes it. The dialog result packs window and count into one word: window 3
  // with two characters gives 0x0302. The edit offset takes two words, low word first, so 4096 is
  // 4096, 0 and -1 is 0xFFFF twice.
  const Case cases[] = {
      {"size", [] { X11_PostSize(2, 80, 25); }, {0x6200, 2, 80, 25}},
      {"redraw", [] { X11_PostRedraw(2, 10, 4, 1, 0); }, {0x6201, 2, 10, 4, 1, 0}},
      {"scroll", [] { X11_PostScroll(2, 52, 0xFF88); }, {0x6204, 2, 52, 0xFF88}},
      {"split", [] { X11_PostSplit(2, 1, 12); }, {0x6205, 2, 1, 12}},
      {"screen size", [] { X11_PostScreenSize(1280, 1024, 9); }, {0x6206, 1280, 1024, 9}},
      {"window command", [] { X11_PostWindowCommand(2, 7); }, {0x6208, 2, 7}},
      {"control", [] { X11_PostControlEvent(2, 0x8001); }, {0x620A, 2, 0x8001}},
      {"window event", [] { X11_PostWindowEvent(2, 259, 0, 0); }, {0x620B, 2, 259, 0, 0}},
      {"popup", [] { X11_PostPopupRequest(256); }, {0x6223, 256}},
      // Texts: four characters take two words, three take two with a zero byte.
      {"field text even", [] { X11_PostFieldText(4, "abcd"); }, {0x620E, 4, 4, 0x6261, 0x6463}},
      {"field text odd", [] { X11_PostFieldText(4, "abc"); }, {0x620E, 4, 3, 0x6261, 0x0063}},
      {"field value", [] { X11_PostFieldValue(4, 0, 7, ","); }, {0x6211, 4, 1, 0, 7, 0x002C}},
      {"text line", [] { X11_PostTextLine(2, 1, "go"); }, {0x6202, 2, 2, 1, 0x6F67}},
      {"dialog result", [] { X11_PostDialogResult(3, "ab"); }, {0x620C, 0x0302, 0, 0x6261}},
      {"edit text piece", [] { X11_PostEditText(6, 4096, "x"); }, {0x620D, 6, 4096, 0, 1, 0x0078}},
      {"edit text not modified", [] { X11_PostEditText(6, -1, {}); }, {0x620D, 6, 0xFFFF, 0xFFFF, 0}},
  };
  for (const Case& c : cases) {
    c.post();
    EXPECT_EQ(Taken(), c.words) << c.name;
  }
}

TEST_F(InputRecordsTest, DeferredInputIsFlushedInOrder) {
  X11_PostMessage("hello");
  X11_SetStatusShown();
  X11_AppendMainAreaStore(Bytes{'a', 4});
  X11_SetRelayoutPending();
  X11_FlushPendingInput();
  Words words = Taken();
  // The flush has its own order, not that of the calls above: status notice, screen size with
  // zeros for the relayout, then the message with its length 5. The main area store is emptied
  // without adding a record.
  EXPECT_EQ(words, (Words{0x6217, 0x6206, 0, 0, 0, 0x6222, 5, 0x6568, 0x6C6C, 0x006F}));
  EXPECT_TRUE(X11_MainAreaStore().empty());
  // Each is delivered once.
  X11_FlushPendingInput();
  EXPECT_TRUE(Taken().empty());
  // The status notice waits while the link-error flag is set.
  X11_SetStatusShown();
  DRV_SetLinkErrorFlag(true);
  X11_FlushPendingInput();
  EXPECT_TRUE(Taken().empty());
  DRV_SetLinkErrorFlag(false);
  X11_FlushPendingInput();
  EXPECT_EQ(Taken(), (Words{0x6217}));
}

TEST_F(InputRecordsTest, PumpWithoutADisplay) {
  EXPECT_EQ(X11_WaitEvent(-1, 250), 250);
  EXPECT_EQ(X11_EventsPending(), 0);
  EXPECT_EQ(X11_ProcessOneEvent(), 0);
  X11_DrainEvents();
}

TEST_F(InputRecordsTest, ExposeWithoutAnEventRedrawsTheWholePane) {
  XWindowRecord* rec = X11_WindowRecord(9);
  rec->cellWidth = 8;
  rec->cellHeight = 16;
  X11_PaneExpose(nullptr, X11_ClientData(9), nullptr);
  // The order is end column, end row, start column, start row, with the ends exclusive. Without an
  // event the end is 1250 by 625 cells, 10000 pixels each way at 8x16.
  EXPECT_EQ(Taken(), (Words{0x6201, 9, 1250, 625, 0, 0}));

  XEvent event{};
  event.type = Expose;
  event.xexpose.x = 17;
  event.xexpose.y = 31;
  event.xexpose.width = 8;
  event.xexpose.height = 2;
  XmDrawingAreaCallbackStruct call{};
  call.reason = XmCR_EXPOSE;
  call.event = &event;
  X11_PaneExpose(nullptr, X11_ClientData(9), &call);
  // Partly exposed cells count whole: pixels 17 to 24 touch columns 2 and 3, pixels 31 and 32
  // touch rows 1 and 2, so the ends are 4 and 3.
  EXPECT_EQ(Taken(), (Words{0x6201, 9, 4, 3, 2, 1}));
}

TEST_F(InputRecordsTest, ScrollBarCallbacks) {
  XWindowRecord* rec = X11_WindowRecord(9);
  // These are not real widgets, so the callback may only compare them with the record's two bars
  // to tell the direction.
  Widget horizontal = reinterpret_cast<Widget>(0x1000);
  Widget vertical = reinterpret_cast<Widget>(0x2000);
  rec->hScrollBar = horizontal;
  rec->vScrollBar = vertical;
  struct Case {
    int reason;
    Widget bar;
    int value;
    Words words;
  };
  // Positions are in units of 4096, rounded down: 3 * 4096 + 4095 still gives 3. A reason outside
  // the handled ones, such as XmCR_TO_TOP, queues nothing.
  const Case cases[] = {
      {XmCR_VALUE_CHANGED, horizontal, 5 * 4096 + 100, {0x6204, 9, 65, 5}},
      {XmCR_VALUE_CHANGED, vertical, 7 * 4096, {0x6204, 9, 66, 7}},
      {XmCR_DRAG, horizontal, 2 * 4096, {0x6204, 9, 49, 2}},
      {XmCR_DRAG, vertical, 3 * 4096 + 4095, {0x6204, 9, 50, 3}},
      {XmCR_INCREMENT, horizontal, 0, {0x6204, 9, 1, 0}},
      {XmCR_INCREMENT, vertical, 0, {0x6204, 9, 2, 0}},
      {XmCR_DECREMENT, horizontal, 0, {0x6204, 9, 4, 0}},
      {XmCR_DECREMENT, vertical, 0, {0x6204, 9, 8, 0}},
      {XmCR_PAGE_INCREMENT, horizontal, 0, {0x6204, 9, 17, 0}},
      {XmCR_PAGE_INCREMENT, vertical, 0, {0x6204, 9, 18, 0}},
      {XmCR_PAGE_DECREMENT, horizontal, 0, {0x6204, 9, 20, 0}},
      {XmCR_PAGE_DECREMENT, vertical, 0, {0x6204, 9, 24, 0}},
      {XmCR_TO_TOP, vertical, 0, {}},
  };
  for (const Case& c : cases) {
    XmScrollBarCallbackStruct call{};
    call.reason = c.reason;
    call.value = c.value;
    X11_ScrollCallback(c.bar, X11_ClientData(9), &call);
    EXPECT_EQ(Taken(), c.words) << c.reason;
  }
  // A window number without a record sends nothing.
  XmScrollBarCallbackStruct call{};
  // The bar is still the one in window 9's record, so the silence shows that the record is found
  // through the client data.
  call.reason = XmCR_INCREMENT;
  X11_ScrollCallback(vertical, X11_ClientData(300), &call);
  EXPECT_TRUE(Taken().empty());
}

// Buttons keep their 18 when space is short and the drag part gives way, down to 1 at 40; at 3 the
// button shrinks to 1 as well.
TEST_F(InputRecordsTest, PagingStripSizes) {
  EXPECT_EQ(X11_PagingStripSizes(58).button, 18);
  EXPECT_EQ(X11_PagingStripSizes(200).drag, 18);
  EXPECT_EQ(X11_PagingStripSizes(40).button, 18);
  EXPECT_EQ(X11_PagingStripSizes(40).drag, 1);
  EXPECT_EQ(X11_PagingStripSizes(3).button, 1);
}

}  // namespace
