// Pointing at rows of a trace list over a real recording of the built-in
// simulator, without a display: the example program of sys/example
// (demo.elf) recorded from main on, the first 400 bus cycles.  A press on a
// fetch row, as the window system passes it to the list (events 2 and 100),
// makes the row's record the displays' cursor and its address the tracked
// program address; the list marks the row, a source list that tracks shows
// the row's source line (demo.c as nios2-elf-addr2line gives it), and the
// source list that follows the program counter stays on its line, also
// after a step.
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
#include "trace/display/listwin.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "views/dislist.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

class ListPointingRecordingTest : public ExampleRecordingTest {
 protected:

  // The first record of the recording that fetches the address.
  static std::int32_t FetchOf(std::uint32_t address) {
    TraceSource& o = ANA_Source();
    EXPECT_NE(o.stateFn(&o, nullptr), -1);
    for (std::int32_t n = *o.firstCell; n <= *o.lastCell; ++n) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      if (o.readFn(&o, n, &r, kTraceReadAll) != 0) continue;
      if (r.logicalAddress.offset == address && (r.logicalAddress.access & (1u << 28))) return n;
    }
    return TRACE_UNSET;
  }

  // The text of a body line of a window with its left column.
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
  // The body line of a list that shows the record's number, -1 none.
  static int LineOfRecord(const WindowRecord& w, std::int32_t record) {
    static const std::regex numbered(R"(\s*([+-]\d+|T0+)\b.*)");
    const int rows = w.geometry.height - w.geometry.shownTop;
    for (int l = 0; l < rows; ++l) {
      std::smatch m;
      const std::string text = LineText(w, l);
      if (!std::regex_match(text, m, numbered)) continue;
      const std::int32_t n = m[1].str()[0] == 'T' ? 0 : std::stoi(m[1]);
      if (n == record) return l;
    }
    return -1;
  }
  // The line of a code list that shows the source line, -1 none.
  static int LineOfSource(WindowRecord& w, std::uint32_t sourceLine) {
    const DisListState& d = DIS_ListState(w);
    for (int i = 0; i < d.visibleLines; ++i)
      if (d.lines[i].lineKind > 0 && d.lines[i].sourceLine == sourceLine) return i;
    return -1;
  }
  // Whether the code list shows the source line between its margins.
  static bool ShowsSourceLine(WindowRecord& w, std::uint32_t sourceLine) {
    const DisListState& d = DIS_ListState(w);
    const int line = LineOfSource(w, sourceLine);
    return line >= d.headLines && line < d.visibleLines - d.bottomLines;
  }
  // A press of the left button on a body line of the window, in its item
  // area, as the display reports it.
  static void Press(WindowRecord& w, int line) {
    const int x = (w.geometry.shownLeft + 20) * kCellWidth + 1;
    const int y = (w.geometry.shownTop + line) * kCellHeight + 1;
    UiPointerEvent(w, 2, x, y);
    UiPointerEvent(w, 3, x, y);
  }
};

TEST_F(ListPointingRecordingTest, AFetchRowBecomesTheCursorAndTheTrackingSourceListShowsItsLine) {
  WindowRecord* tracking = Open("Data.ListHll /Track", 0);
  ASSERT_TRUE(tracking);
  WindowRecord* pcList = Open("Data.ListAsm", 20);
  ASSERT_TRUE(pcList);
  // The addresses, and their source lines in demo.c by nios2-elf-addr2line:
  // main's call of fact and the test in fact (n <= 1).
  const struct {
    std::uint32_t address;
    std::uint32_t sourceLine;
  } cases[] = {{0x1000012C, 35}, {0x10000038, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::int32_t record = FetchOf(c.address);
    ASSERT_NE(record, TRACE_UNSET);
    // The list with the record in its middle.
    WindowRecord* list = Open("Trace.List " + std::to_string(record) + ". Address CYcle Data sYmbol", 40);
    ASSERT_TRUE(list);
    const int line = LineOfRecord(*list, record);
    ASSERT_GE(line, 0) << LineText(*list, 0);
    ASSERT_NE(LineText(*list, line).find(" fetch "), std::string::npos) << LineText(*list, line);
    ASSERT_FALSE(ShowsSourceLine(*tracking, c.sourceLine));
    const std::uint32_t pcTop = DIS_ListState(*pcList).topAddress;

    Press(*list, line);
    // The record is the displays' cursor and its address the tracked
    // program address.
    EXPECT_EQ(*ANA_Source().wantedCell, record);
    const TraceWindowState* s = TRACE_ListState(*list);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cursorRecord, record);
    EXPECT_EQ(s->cursorRow, line);
    EXPECT_GT(EMU_CoreState().trackProgram.valid, 0);
    EXPECT_EQ(EMU_CoreState().trackProgram.address.offset, c.address);
    Draw();
    // The list marks the row, over its whole width.
    EXPECT_GE(list->highlight.selFirst, 0);
    EXPECT_EQ(list->highlight.selLine, list->bufferTop + line);
    // The source list that tracks shows the row's line; the one that
    // follows the program counter stays where it was.
    EXPECT_TRUE(ShowsSourceLine(*tracking, c.sourceLine)) << "line " << LineOfSource(*tracking, c.sourceLine);
    EXPECT_EQ(DIS_ListState(*pcList).topAddress, pcTop);
    // The mark stays on the row when the list scrolls by two lines.
    WIN_ScrollRequest().lineStep = 2;
    TRACE_ListScrollHandler(*list);
    Draw();
    ASSERT_EQ(LineOfRecord(*list, record), line - 2);
    EXPECT_EQ(list->highlight.selLine, list->bufferTop + line - 2);
    WIN_Close(*list);
  }
  // Two lists: the press in the second moves the mark there; the first
  // list, which lost the input focus, marks nothing.
  const std::int32_t records[] = {FetchOf(cases[0].address), FetchOf(cases[1].address)};
  WindowRecord* lists[] = {Open("Trace.List " + std::to_string(records[0]) + ". Address CYcle Data sYmbol", 40),
                           Open("Trace.List " + std::to_string(records[1]) + ". Address CYcle Data sYmbol", 60)};
  ASSERT_TRUE(lists[0] && lists[1]);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const int line = LineOfRecord(*lists[i], records[i]);
    ASSERT_GE(line, 0);
    Press(*lists[i], line);
    Draw();
    EXPECT_EQ(lists[i]->highlight.selLine, lists[i]->bufferTop + line);
    EXPECT_GE(lists[i]->highlight.selFirst, 0);
    if (i == 1) {
      EXPECT_LT(lists[0]->highlight.selFirst, 0);
    }
    EXPECT_TRUE(ShowsSourceLine(*tracking, cases[i].sourceLine));
  }
  // A step: the list that follows the program counter shows its new line,
  // the tracking list stays on the row's line.
  const std::uint32_t before = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  ASSERT_EQ(Run("Step"), "") << Message();
  ASSERT_NO_FATAL_FAILURE(WaitForStop());
  const std::uint32_t pc = EMU_RegisterContext(kRegCurrent)[kRegWordPc];
  ASSERT_NE(pc, before);
  Draw();
  const DisListState& d = DIS_ListState(*pcList);
  int pcRow = -1;
  for (int i = 0; i < d.visibleLines; ++i)
    if (d.lines[i].lineKind == 0 && d.lines[i].offset == pc) pcRow = i;
  EXPECT_GE(pcRow, 0);
  EXPECT_EQ(d.barLine, pcRow);
  EXPECT_TRUE(ShowsSourceLine(*tracking, cases[1].sourceLine));
}

}  // namespace
