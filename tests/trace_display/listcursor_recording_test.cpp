// The cursor window over a real recording of the built-in simulator: the
// example program of sys/example (demo.elf) recorded from main on, the
// first 400 bus cycles, processed by context tracking.  A press on a fetch
// row of a list moves context tracking to the row's record and makes the
// record the displays' cursor; a list and a timing chart opened with
// /Track follow it, while a tracking list that was pressed stays where it
// was (it is the cursor window) until something else moves the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>

#include "core/uiint.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "simul/simrec.h"
#include "tests/trace_display/example_recording.h"
#include "trace/core/analyzer.h"
#include "trace/cts.h"
#include "trace/cts/ctsmodel.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

class ListCursorRecordingTest : public ExampleRecordingTest {
 protected:
  static std::string LineText(const WindowRecord& w, int line) {
    std::string text;
    const int from = w.bufferLeft - w.headerColumns;
    for (int c = std::max(from, 0); c < w.bufferWidth; ++c) {
      const std::uint32_t cell = w.cells[static_cast<std::size_t>(w.bufferTop + line) * w.bufferWidth + c];
      const char ch = static_cast<char>(cell & 0xFF);
      text.push_back(ch >= 0x20 && ch < 0x7F ? ch : ' ');
    }
    return text;
  }
  static int Rows(const WindowRecord& w) { return w.geometry.height - w.geometry.shownTop; }
  // The record a body line shows at its start, TRACE_UNSET none.
  static std::int32_t RecordOn(const WindowRecord& w, int line) {
    static const std::regex numbered(R"(\s*([+-]\d+|T0+)\b.*)");
    std::smatch m;
    const std::string text = LineText(w, line);
    if (!std::regex_match(text, m, numbered)) return TRACE_UNSET;
    return m[1].str()[0] == 'T' ? 0 : std::stoi(m[1]);
  }
  // The body line of a list that shows the record, -1 none.
  static int LineOfRecord(const WindowRecord& w, std::int32_t record) {
    for (int l = 0; l < Rows(w); ++l)
      if (RecordOn(w, l) == record) return l;
    return -1;
  }
  // A line of the list that shows a fetch cycle, from the line on.
  static int FetchLine(const WindowRecord& w, int from) {
    for (int l = from; l < Rows(w); ++l)
      if (RecordOn(w, l) != TRACE_UNSET && LineText(w, l).find(" fetch ") != std::string::npos) return l;
    return -1;
  }
  static std::int32_t CtsRecord() { return static_cast<std::int32_t>(CTS_Engine().position >> 16); }
  static std::int64_t TimeOf(std::int32_t record) {
    TraceSource& o = ANA_Source();
    TraceRecord r;
    TRACE_ClearRecord(r);
    EXPECT_EQ(o.readFn(&o, record, &r, kTraceReadAll), 0);
    return r.timestamp;
  }
  static void Press(WindowRecord& w, int line) {
    const int x = (w.geometry.shownLeft + 20) * kCellWidth + 1;
    const int y = (w.geometry.shownTop + line) * kCellHeight + 1;
    UiPointerEvent(w, 2, x, y);
    UiPointerEvent(w, 3, x, y);
  }
};

TEST_F(ListCursorRecordingTest, ThePressedListIsFollowedAndStaysWhereItWasUntilTheCursorMovesElsewhere) {
  ASSERT_EQ(Run("CTS.PROCESS"), "") << Message();
  ASSERT_TRUE(CTS_Active());
  WindowRecord* plain = Open("Trace.List 100. Address CYcle Data", 0, 16);
  WindowRecord* tracking = Open("Trace.List 300. Address CYcle Data /Track", 20, 16);
  WindowRecord* chart = Open("Trace.Timing Address /Track", 40, 16);
  ASSERT_TRUE(plain && tracking && chart);

  // A press in the list that does not track: context tracking and the
  // cursor go to the row's record; the tracking list and the chart follow.
  const int line = FetchLine(*plain, 3);
  ASSERT_GE(line, 0);
  const std::int32_t record = RecordOn(*plain, line);
  Press(*plain, line);
  Draw();
  EXPECT_EQ(CtsRecord(), record);
  EXPECT_EQ(*ANA_Source().wantedCell, record);
  EXPECT_EQ(RecordOn(*plain, line), record);
  EXPECT_GE(LineOfRecord(*tracking, record), 0);
  EXPECT_EQ(CHART_State(*chart)->markTime, TimeOf(record));

  // A press in the tracking list: it becomes the cursor window and keeps
  // its rows where they were; context tracking and the chart go to the
  // record, the other list stays.
  std::vector<std::int32_t> shown;
  for (int l = 0; l < Rows(*tracking); ++l) shown.push_back(RecordOn(*tracking, l));
  const int pressed = FetchLine(*tracking, LineOfRecord(*tracking, record) + 1);
  ASSERT_GT(pressed, 0);
  const std::int32_t own = RecordOn(*tracking, pressed);
  Press(*tracking, pressed);
  Draw();
  EXPECT_TRUE(TRACE_IsCursorWindow(*tracking));
  EXPECT_EQ(CtsRecord(), own);
  EXPECT_EQ(*ANA_Source().wantedCell, own);
  EXPECT_EQ(CHART_State(*chart)->markTime, TimeOf(own));
  for (int l = 0; l < Rows(*tracking); ++l) EXPECT_EQ(RecordOn(*tracking, l), shown[static_cast<std::size_t>(l)]) << l;
  EXPECT_EQ(RecordOn(*plain, line), record);

  // Whatever moves the cursor next, the list follows again.
  const struct {
    const char* what;
    std::string command;  // empty: a press in the other list
    std::int32_t record;
  } moves[] = {
      {"a GOTO", "Trace.GOTO 250.", 250},
      {"context tracking", "CTS.GOTO 30.", 30},
      {"a press in the other list", "", record},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.what);
    // The tracking list is the cursor window again.
    const int again = FetchLine(*tracking, 0);
    ASSERT_GE(again, 0);
    Press(*tracking, again);
    Draw();
    ASSERT_TRUE(TRACE_IsCursorWindow(*tracking));
    ASSERT_EQ(LineOfRecord(*tracking, m.record), -1) << "the list shows the record already";
    if (m.command.empty()) {
      Press(*plain, line);
    } else {
      ASSERT_EQ(Run(m.command), "") << Message();
    }
    Draw();
    EXPECT_EQ(*ANA_Source().wantedCell, m.record);
    EXPECT_FALSE(TRACE_IsCursorWindow(*tracking));
    EXPECT_GE(LineOfRecord(*tracking, m.record), 0);
  }
}

}  // namespace
