// Pointer events of the trace list windows: a pointed record row becomes the
// displays' cursor (wanted record, tracking time, tracked address), a drag
// from it sends ":T:" or ":TA:" to the display, and a dropped time makes the
// list follow it in its own time base.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "tests/support/screen_fixture.h"
#include "trace/cts.h"
#include "trace/ctsrun.h"
#include "trace/display/listwin.h"
#include "trace/methods/anasettings.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

TracePosition Pos(std::int64_t record, std::uint16_t index = 0) {
  return (static_cast<TracePosition>(record) << 16) | index;
}

// Records 10 to 20; record n has the time 100 n.
struct SmallTrace {
  TraceObject object;
  TraceObject* cell = &object;

  SmallTrace() {
    ANA_InitObject(&object);
    *object.firstCell = 10;
    *object.lastCell = 20;
    object.recordCount = 11;
    object.readFn = &Read;
  }
  static int Read(TraceObject* object, std::int32_t n, TraceRecord* out, std::uint32_t) {
    if (n < object->First() || n > object->Last()) return 1;
    TRACE_ClearRecord(*out);
    out->timestamp = std::int64_t{n} * 100;
    return 0;
  }
};

constexpr std::uint32_t kProgramAccess = 1u << 28;

class ListInputTest : public ScreenTest {
 protected:
  // A list of six body rows: outside the trace, records 10 and 11, an
  // instruction of record 11 at 0x2000 (program access when asked), record
  // 12, outside again.
  TraceWindowState& Open(bool programAccess = false) {
    window_.geometry.width = 40;
    window_.geometry.height = 7;
    window_.geometry.shownTop = 1;
    TraceWindowState& s = TRACE_CreateListState(window_);
    s.slot = &trace_.cell;
    s.lines.resize(8);
    const struct {
      std::uint16_t flags;
      std::int32_t record;
      std::uint16_t index;
    } rows[] = {{kLineOutside, 9, 0},
                {kLineRecord | kLineAnchor, 10, 0},
                {kLineRecord | kLineAnchor, 11, 0},
                {kLineInstruction, 11, 0x8000},
                {kLineRecord | kLineAnchor, 12, 0},
                {kLineOutside, 21, 0}};
    for (std::size_t i = 0; i < 6; ++i) {
      TraceListLine& l = s.lines[i];
      l = TraceListLine{};
      l.flags = rows[i].flags;
      l.lines = 1;
      l.position = Pos(rows[i].record, rows[i].index);
      l.time = rows[i].record * 100;
      l.address = AddressValue{0x2000u, programAccess ? kProgramAccess : 0u};
    }
    s.anchor = Pos(12);
    s.rowOffset = 1;
    s.drawn = true;
    WIN_Pointer().inside = true;
    WIN_Pointer().outside = false;
    WIN_Pointer().cell = 0;
    return s;
  }
  void TearDown() override {
    TRACE_ReleaseListState(window_);
    ScreenTest::TearDown();
  }

  // Points at the row and lets the window system accept it (events 2 and 100).
  int Point(int row) {
    WIN_Pointer().line = row;
    const int taken = TRACE_ListEvent(window_, 2);
    if (taken) {
      EXPECT_EQ(TRACE_ListEvent(window_, 100), 1);
    }
    return taken;
  }

  // The drag texts sent to the display since the last call.
  std::vector<std::string> DragTexts() {
    std::vector<std::string> texts;
    const auto& requests = ScreenRecorder::Requests();
    for (; seen_ < requests.size(); ++seen_) {
      const std::vector<std::uint8_t>& b = requests[seen_].stream;
      for (std::size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i] != kScrOpDrag || b[i + 1] != 0 || b[i + 2] != ':') continue;
        const auto end = std::find(b.begin() + static_cast<std::ptrdiff_t>(i + 2), b.end(), 0);
        texts.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(i + 2), end);
      }
    }
    return texts;
  }

  SmallTrace trace_;
  WindowRecord window_;
  std::size_t seen_ = 0;
};

TEST_F(ListInputTest, APointedRecordRowBecomesTheDisplaysCursorAndADragFromItCarriesATime) {
  Open();
  EMU_CoreState().trackData.valid = 0;
  EMU_CoreState().trackProgram.valid = 0;
  // Rows outside the trace are not taken, and nothing drags from them.
  EXPECT_EQ(Point(0), 0);
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 0);
  EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
  EXPECT_TRUE(DragTexts().empty());

  ASSERT_EQ(Point(2), 1);
  EXPECT_EQ(*trace_.object.wantedCell, 11);
  EXPECT_EQ(ANA_Settings().trackTime, 1100);
  // The pointer leaves the row with the button held: the row's drag goes
  // to the display, which the window system must not replace by the row's
  // text (0).
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
  EXPECT_EQ(DragTexts(), std::vector<std::string>{":T:"});

  // A loaded file's times are moved to the live zero point.
  trace_.object.role = kTraceRoleFile;
  TRACE_ZeroTime = 1000;
  TRACE_FileZeroTime = 300;
  ASSERT_EQ(Point(4), 1);
  EXPECT_EQ(*trace_.object.wantedCell, 12);
  EXPECT_EQ(ANA_Settings().trackTime, 1200 - 300 + 1000);
  TRACE_ZeroTime = 0;
  TRACE_FileZeroTime = 0;
}

// The window system asks for the row's drag (3, then 107) at every
// motion that leaves the row with the button held: the drag starts once
// per press.
TEST_F(ListInputTest, ADragFromARowStartsOncePerPress) {
  Open();
  EMU_CoreState().trackData.valid = 0;
  ASSERT_EQ(Point(2), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 0);
  EXPECT_EQ(DragTexts(), std::vector<std::string>{":T:"});
  // The next press on a row may drag again.
  ASSERT_EQ(Point(4), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 3), 1);
  EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
  EXPECT_EQ(DragTexts(), std::vector<std::string>{":T:"});
}

// With context tracking on, pointing at a record or instruction row moves
// its position to the row; the nesting fields and rows outside the trace
// do not move it, nor does anything while context tracking is off.
TEST_F(ListInputTest, PointingAtARowMovesContextTracking) {
  struct Case {
    const char* what;
    bool active;
    int row;
    std::uint32_t tag;
    std::int64_t position;  // -1: not moved
  };
  const Case cases[] = {
      {"a record row", true, 2, 0, Pos(11)},
      {"an instruction row", true, 3, 0, Pos(11, 0x8000)},
      {"a nesting field", true, 2, 3, -1},
      {"outside the trace", true, 0, 0, -1},
      {"context tracking off", false, 2, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRACE_ReleaseListState(window_);
    Open();
    WIN_Pointer().cell = c.tag << 24;
    CTS_State().active = c.active;
    CTS_Invalidate();
    WIN_Pointer().line = c.row;
    TRACE_ListEvent(window_, 2);
    if (c.position < 0) {
      EXPECT_EQ(CTS_LastRequest().mode, -1);
    } else {
      EXPECT_EQ(CTS_LastRequest().mode, kCtsModeGoto);
      EXPECT_EQ(CTS_LastRequest().position, c.position);
    }
    CTS_State().active = false;
  }
}

TEST_F(ListInputTest, AnInstructionRowTracksItsAddressAndDragsTimeAndAddress) {
  struct Case {
    bool programAccess;
    bool program;  // which tracked address the row sets
    std::string drag;
  };
  for (const Case& c : std::vector<Case>{{true, true, ":TA:"}, {false, false, ":T:"}}) {
    SCOPED_TRACE(c.programAccess);
    TRACE_ReleaseListState(window_);
    Open(c.programAccess);
    EMU_CoreState().trackData.valid = 0;
    EMU_CoreState().trackProgram.valid = 0;
    ASSERT_EQ(Point(3), 1);
    EXPECT_EQ(*trace_.object.wantedCell, 11);
    const TrackAddress& set = c.program ? EMU_CoreState().trackProgram : EMU_CoreState().trackData;
    const TrackAddress& other = c.program ? EMU_CoreState().trackData : EMU_CoreState().trackProgram;
    EXPECT_GT(set.valid, 0);
    EXPECT_EQ(set.address.offset, 0x2000u);
    EXPECT_EQ(other.valid, 0);
    // An instruction row drags ":TA:" only with a tracked program address.
    EXPECT_EQ(TRACE_ListEvent(window_, 107), 0);
    EXPECT_EQ(DragTexts(), std::vector<std::string>{c.drag});
  }
}

TEST_F(ListInputTest, ADroppedTimeMakesTheListFollowItInItsOwnTimeBase) {
  TraceWindowState& s = Open();
  ANA_SetTrackingTime(5000);
  window_.redraw = 0;
  WIN_SetLastPickedText(":T:");
  EXPECT_EQ(TRACE_ListEvent(window_, 106), 1);
  EXPECT_EQ(s.trackKind, 2);
  EXPECT_EQ(s.trackTime, 5000);
  EXPECT_NE(window_.redraw & kRedrawFull, 0u);

  trace_.object.role = kTraceRoleFile;
  TRACE_ZeroTime = 1000;
  TRACE_FileZeroTime = 300;
  s.trackKind = 0;
  WIN_SetLastPickedText(":TA:");
  EXPECT_EQ(TRACE_ListEvent(window_, 106), 1);
  EXPECT_EQ(s.trackKind, 2);
  EXPECT_EQ(s.trackTime, 5000 - 1000 + 300);
  TRACE_ZeroTime = 0;
  TRACE_FileZeroTime = 0;

  // Another text is no time to follow.
  s.trackKind = 0;
  WIN_SetLastPickedText("counter");
  EXPECT_EQ(TRACE_ListEvent(window_, 106), 1);
  EXPECT_EQ(s.trackKind, 0);
}

}  // namespace
