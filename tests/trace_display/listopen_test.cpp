// Opening trace list windows by command on the built-in simulator: the List
// and ListNesting rows of the methods, the items, options and range of the
// command, the window state it leaves, the refusals, and the close and
// change handlers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "rtos/task.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_display/art_steps.h"
#include "tests/trace_display/task_awareness.h"
#include "tests/trace_display/test_trace.h"
#include "trace/art.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/items/listitem.h"
#include "trace/items/columns.h"
#include "trace/items/itemparse.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace {

constexpr int kRecords = 20;  // the ART trace of the tests: records -20 to -1

// GoogleTest builds a new fixture for each test, so every test starts with its own freshly
// recorded trace. What a test changes in its windows, in the ART cells or in the selected method
// is meant to stay within that test.
class ListOpenTest : public SimDebuggerTest {
 protected:
  // The base class comes first because the trace is started on the simulator it sets up. The
  // callback turns a step index into an address four bytes apart: index 3 gives 0x100C.
  void SetUp() override {
    SimDebuggerTest::SetUp();
    // Assembler steps, as run control reports them.
    listtest::StartArtTrace(kRecords, [](std::uint32_t i) { return 0x1000 + 4 * i; });
  }

  // Runs a list command; the state of the window it opened (null: none).
  static TraceWindowState* Open(const std::string& line, WindowRecord** window = nullptr) {
    // The count is taken before the command runs, because it alone tells a newly opened window
    // from an old one that was only raised.
    const int before = WIN_Count();
    const std::string error = Run(line);
    // EXPECT rather than ASSERT, since the fatal macros need a function returning void. After an
    // error the helper goes on, and the callers' ASSERT_NE on the result ends the test.
    EXPECT_EQ(error, "") << line;
    // A command that raises or replaces a window leaves the count unchanged and so gives null
    // here, with `*window` untouched. Tests of those cases call Run directly.
    if (WIN_Count() != before + 1) return nullptr;
    WindowRecord* w = WIN_At(0);  // a new window opens on top
    if (window) *window = w;
    return w ? TRACE_ListState(*w) : nullptr;
  }
  // Rows of list text on screen: the smaller of what the window shows below its top row and what
  // the buffer still holds below its own. With height 20, shownTop 2, bufferHeight 30 and
  // bufferTop 15 that is min(18, 15) = 15.
  static int Visible(const WindowRecord& w) {
    return std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
  }
};

TEST_F(ListOpenTest, InitialPositionByRange) {
  struct Case {
    const char* line;
    std::int32_t anchorRecord;
    bool followLast;
    int scroll;  // 0 none, 1 the middle row, 2 the top row
    std::int32_t rangeStart;
    std::int32_t rangeEnd;
  };
  // Without an argument the list sits on the last record and follows it. A single record becomes
  // the start of an open range and lands in the middle, while a two-sided range puts its first
  // record on top. ART.List shows that the method's own name behaves like Trace.
  const Case cases[] = {
      {"Trace.List", -1, true, 0, TRACE_UNSET, TRACE_UNSET},
      {"Trace.List -7.", -7, false, 1, -7, TRACE_UNSET},
      {"Trace.List (-12.)--(-4.)", -12, false, 2, -12, -4},
      {"Trace.List (-5.)--(-5.)", -5, false, 2, -5, -5},  // a range of one record
      {"ART.List -9.", -9, false, 1, -9, TRACE_UNSET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = nullptr;
    TraceWindowState* s = Open(c.line, &w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, TraceListKind::Plain);
    // A position carries the record number above 16 low bits, which are zero at the start of a
    // record. Record -7 is therefore -7 * 65536 = -458752.
    EXPECT_EQ(s->anchor, TracePosition{c.anchorRecord} << 16);
    EXPECT_EQ(s->followLast, c.followLast);
    EXPECT_EQ(s->rangeStart, c.rangeStart);
    EXPECT_EQ(s->rangeEnd, c.rangeEnd);
    const int visible = Visible(*w);
    // Three rows are the least that keep the expected scrolls apart: 0, 1 and 2. With two rows,
    // "none" and "middle" would both be 0 and the check would prove nothing.
    ASSERT_GT(visible, 2);
    // The scroll is counted in rows. With 21 visible rows the middle case expects 10 and the top
    // case 20.
    const int expected = c.scroll == 0 ? 0 : c.scroll == 1 ? (visible - 1) / 2 : visible - 1;
    EXPECT_EQ(s->pendingScroll, expected);
    EXPECT_EQ(s->Object(), &ART_Source());
    EXPECT_EQ(s->rowOffset, 0);
    EXPECT_EQ(s->selectedDepth, -1);
    EXPECT_FALSE(s->drawn);
    WIN_Close(*w);
    // The record can still be asked after the close, but it no longer carries a list state, so `s`
    // must not be used from here on.
    EXPECT_EQ(TRACE_ListState(*w), nullptr);
  }
}

// The width a keyword of the "List" sub-table has (the disassembler's
// settings give it at start-up); 0 for none.
int KeywordWidth(const char* keyword) {
  // A null keyword in a case means the command did not name that item, so the width in the state
  // has to be 0.
  if (!keyword) return 0;
  const ListItem* row = ANA_FindMasterItem(keyword);
  // An unknown keyword is reported as a failure and yields 0 instead of a null dereference, so the
  // remaining checks of the case still run.
  EXPECT_NE(row, nullptr) << keyword;
  return row ? row->width : 0;
}

TEST_F(ListOpenTest, TheSameCommandAgainRaisesItsWindow) {
  WindowRecord* first = nullptr;
  ASSERT_NE(Open("Trace.List -7.", &first), nullptr);
  ASSERT_NE(Open("Trace.List -3.", nullptr), nullptr);  // another command: another window
  const int count = WIN_Count();
  // Run, not Open: Open returns null when no window is added, which is the very result wanted
  // here.
  ASSERT_EQ(Run("Trace.List -7."), "");
  EXPECT_EQ(WIN_Count(), count);
  // The window of -3. was on top until now, so finding the first one at index 0 shows that it was
  // raised and not merely left alone.
  EXPECT_EQ(WIN_At(0), first);
}

TEST_F(ListOpenTest, AReplacingWindowKeepsTheView) {
  WindowRecord* old = nullptr;
  TraceWindowState* s = Open("Trace.List -7.", &old);
  ASSERT_NE(s, nullptr);
  // The user scrolled it; then its command line is edited and run again.
  s->anchor = TracePosition{-15} << 16;
  // These values differ from what the command line itself would give, namely record -7 in the
  // middle row. Finding them later proves that they were carried over and not worked out again.
  s->rowOffset = 2;
  s->pendingScroll = 0;
  const int count = WIN_Count();
  // The order matters: the command line is taken from the current window, and taking it marks that
  // window as the one to be replaced. Without this step the same text would only raise the old
  // window, as in the test above.
  WIN_SetCurrent(old);
  ASSERT_EQ(CBF_TakeCommandLine(-1, nullptr), 1);
  ASSERT_EQ(WIN_Replacement(), old);
  ASSERT_EQ(Run("Trace.List -7."), "");
  ASSERT_EQ(WIN_Count(), count);
  WindowRecord* w = WIN_At(0);
  // A different record with an unchanged count means that the old window went away and a new one
  // took its place. `s` belonged to the old one and is not read after the command.
  ASSERT_NE(w, old);
  const TraceWindowState* now = TRACE_ListState(*w);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->anchor, TracePosition{-15} << 16);
  EXPECT_EQ(now->rowOffset, 2);
  EXPECT_EQ(now->pendingScroll, 0);  // no initial scroll
  CBF_EndWaitingNow();
}

TEST_F(ListOpenTest, APrintedListStartsAtTheFirstRecord) {
  std::string error;
  std::vector<std::string> lines;
  // A fatal failure inside the helper only returns from the helper, so the macro is needed to stop
  // this test as well.
  ASSERT_NO_FATAL_FAILURE(listtest::PrintInFolder(dir_.path(), "WinPrint.Trace.List", &error, &lines));
  ASSERT_EQ(error, "");
  // The record rows: a signed record number at the start of the line.
  std::vector<int> records;
  // A sign followed by a digit selects the row, and the number ends at the first character that is
  // neither sign nor digit. "-00020" followed by a space is read as -20.
  for (const std::string& l : lines)
    if (!l.empty() && (l[0] == '-' || l[0] == '+') && l.size() > 1 && std::isdigit(static_cast<unsigned char>(l[1])))
      records.push_back(std::stoi(l.substr(0, l.find_first_not_of("+-0123456789"))));
  // The first record on the first row under the header, no rows beyond
  // the ends of the trace.
  ASSERT_GE(lines.size(), 2u);
  // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
  // The literal is the first record in five digits and has to change together with kRecords.
  EXPECT_EQ(lines[1].rfind("-00020", 0), 0u) << lines[1];
  for (const std::string& l : lines)
    EXPECT_FALSE(l.size() > 1 && (l[0] == '-' || l[0] == '+') && l[1] == '*') << l;
  // Every record once, in order, from the first: not the last page of a
  // list that follows the end.
  std::vector<int> expected;
  // Comparing whole vectors catches a missing, repeated or misplaced record alike. The expected
  // list runs from -20 to -1, 20 entries.
  for (int r = -kRecords; r <= -1; ++r) expected.push_back(r);
  EXPECT_EQ(records, expected);
}

TEST_F(ListOpenTest, ItemsSetOptionsWidthsAndTextColumn) {
  struct Case {
    const char* line;
    std::uint32_t optionsSet;
    std::uint32_t optionsClear;
    int columns;         // items in the item table
    int textColumn;      // -1: the width of the first item + 1
    const char* mnemonic;  // the keywords whose widths the state takes
    const char* label;
    const char* code;
    bool recordColumns;
    bool wide;           // content width at least 70
  };
  // Both bits are expected when the command names no record column. "Trace.List List.Asm" opens
  // condensed and without such columns, while adding Address clears both bits.
  constexpr std::uint32_t kNoRecords = kListCondense2 | kListNoRecordColumns;
  // Only some List keywords take a column of their own. Address with List.Asm makes two, but
  // Address with List.CODE and List.Label stays at one, because those two set options and widths
  // only.
  const Case cases[] = {
      {"Trace.List List.Asm", kListAsm | kNoRecords, kListHll, 1, 0, "Asm", nullptr, nullptr, false, true},
      {"Trace.List List.Mix", kListAsm | kListHll | kNoRecords, 0, 1, 0, "Mix", nullptr, nullptr, false, true},
      {"Trace.List List.Hll", kListHll | kNoRecords, kListAsm, 1, 0, nullptr, nullptr, nullptr, false, true},
      {"Trace.List Address List.Asm", kListAsm, kNoRecords, 2, -1, "Asm", nullptr, nullptr, true, true},
      {"Trace.List Address List.CODE List.Label", kListCode | kListLabel, kNoRecords | kListAsm, 1, 0, nullptr,
       "Label", "CODE", true, false},
      {"Trace.List Address List.NoFetch", kListNoFetch | kListNoDummy, kNoRecords, 1, 0, nullptr, nullptr, nullptr,
       true, false},
      {"Trace.List Address List.sYmbol List.Comment List.TIme", kListSymbol | kListComment | kListTime, kNoRecords,
       1, 0, nullptr, nullptr, nullptr, true, false},
      {"Trace.List Address List.TASK", kListTask, kNoRecords, 1, 0, nullptr, nullptr, nullptr, true, true},
      {"Trace.List Address List.DIAG List.NoCycle List.Reorder List.EXEC List.STALLS List.ADDRESS",
       kListDiag | kListNoCycle | kListReorder | kListExec | kListStalls | kListAddress, kNoRecords, 1, 0, nullptr,
       nullptr, nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = nullptr;
    TraceWindowState* s = Open(c.line, &w);
    ASSERT_NE(s, nullptr);
    // The two masks are checked separately, and a bit in neither of them is left open. A clear
    // mask of 0, as for List.Mix, demands nothing.
    EXPECT_EQ(s->options & c.optionsSet, c.optionsSet);
    EXPECT_EQ(s->options & c.optionsClear, 0u);
    EXPECT_EQ(s->itemCount, c.columns);
    // Where Address comes first, the text starts one cell after that column: a width of 10 gives
    // column 11. The width is read from the state so that the test does not depend on its actual
    // value.
    const int text = c.textColumn >= 0 ? c.textColumn : s->items[0].width + 1;
    EXPECT_EQ(s->textColumn, text);
    // The expected widths are looked up at run time because settings can change them. Fixed
    // numbers here would tie the test to one configuration.
    EXPECT_EQ(s->mnemonicWidth, KeywordWidth(c.mnemonic));
    EXPECT_EQ(s->labelWidth, KeywordWidth(c.label));
    EXPECT_EQ(s->codeWidth, KeywordWidth(c.code));
    EXPECT_EQ(s->hasRecordColumns, c.recordColumns);
    if (c.wide) {
      EXPECT_GE(w->contentWidth, 70);
    } else {
      // Lists outside the wide group take exactly the width worked out in their state, with no
      // minimum of 70 applied.
      EXPECT_EQ(w->contentWidth, s->contentWidth);
    }
    // The item table ends with an empty row and has room for two more.
    ASSERT_EQ(static_cast<int>(s->items.size()), c.columns + 3);
    // With two items the table has five rows: 0 and 1 hold the items, 2 is the empty row checked
    // here, and 3 and 4 are spare. A null display and a zero width mark the end.
    EXPECT_EQ(s->items[static_cast<std::size_t>(c.columns)].width, 0);
    EXPECT_EQ(s->items[static_cast<std::size_t>(c.columns)].display, nullptr);
    // The column table: the gutter, one entry per item, the end.
    ASSERT_EQ(static_cast<int>(s->columns.size()), c.columns + 2);
    // The gutter entry has only its top bit set, so its width is 0 in these plain lists. The
    // closing entry is -1.
    EXPECT_EQ(s->columns.front(), static_cast<std::int32_t>(0x80000000u));
    EXPECT_EQ(s->columns.back(), -1);
    // Entry i + 1 belongs to item i because the gutter takes entry 0. The mask drops the top bit,
    // and the rest is the item's width plus one cell.
    for (int i = 0; i < c.columns; ++i)
      EXPECT_EQ(s->columns[static_cast<std::size_t>(i) + 1] & 0x7FFFFFFF,
                s->items[static_cast<std::size_t>(i)].width + 1);
    WIN_Close(*w);
  }
}

// The function columns come with the nesting display; until then the test
// gives them a display of their own so that the parser offers them.
class FunctionColumns {
 public:
  // The operations belong to the column tables and not to a window, so the old set is saved before
  // it is changed. Only `display` is replaced, by a function that draws nothing; the other
  // operations stay as they were.
  FunctionColumns() {
    for (ItemColumn c : kColumns) {
      saved_.push_back(ANA_ColumnOperations(c));
      ItemOperations ops = saved_.back();
      ops.display = [](const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {};
      ANA_SetColumnOperations(c, ops);
    }
  }
  // Runs also when an ASSERT leaves the test early, so later tests find the original operations.
  // Index i pairs the two lists because the constructor saves in the order of kColumns.
  ~FunctionColumns() {
    for (std::size_t i = 0; i < std::size(kColumns); ++i) ANA_SetColumnOperations(kColumns[i], saved_[i]);
  }
  // A copy would put the original operations back as soon as it was destroyed, while the first
  // object still counts on its own.
  FunctionColumns(const FunctionColumns&) = delete;
  FunctionColumns& operator=(const FunctionColumns&) = delete;

 private:
  static constexpr ItemColumn kColumns[] = {ItemColumn::kFunc, ItemColumn::kFuncReturn};
  std::vector<ItemOperations> saved_;
};

TEST_F(ListOpenTest, NestingListsAndFunctionItems) {
  // Has to exist before the first command is parsed and to outlive the last one, since the FUNC
  // and FUNCR cases depend on it.
  FunctionColumns functions;
  struct Case {
    const char* line;
    TraceListKind kind;
    int nestingMode;
    int gutter;
    bool nestingList;
  };
  // A function column or a nesting list gives mode 2, and List.TASK adds 256 to it, hence 258. A
  // list with neither stays at 0, so the mode alone does not tell a nesting list from a plain one.
  const Case cases[] = {
      {"Trace.ListNesting", TraceListKind::Nesting, 2, 4, true},
      {"ART.LN", TraceListKind::Nesting, 2, 4, true},
      {"Trace.ListNesting List.TASK", TraceListKind::Nesting, 258, 4, true},
      {"Trace.List Address FUNC", TraceListKind::Plain, 2, 0, false},
      {"Trace.List Address FUNCR", TraceListKind::Plain, 2, 0, false},
      {"Trace.List Address FUNC List.TASK", TraceListKind::Plain, 258, 0, false},
      {"Trace.List Address", TraceListKind::Plain, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = nullptr;
    TraceWindowState* s = Open(c.line, &w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, c.kind);
    EXPECT_EQ(s->nestingMode, c.nestingMode);
    EXPECT_EQ(s->gutterWidth, c.gutter);
    EXPECT_EQ(s->nestingGutter, c.nestingList);
    EXPECT_FALSE(s->IsNestingList());  // the lines come from the flow, not from the context tracking
    EXPECT_EQ(s->nestingKind, c.kind == TraceListKind::Nesting);
    // The gutter's width sits in the low 31 bits of the first column entry and has to agree with
    // gutterWidth: 4 for a nesting list, 0 for a plain one.
    EXPECT_EQ(s->columns.front() & 0x7FFFFFFF, c.gutter);
    if (c.nestingList) {
      EXPECT_GE(w->contentWidth, 70);
      EXPECT_GE(s->textColumn, 4);
      EXPECT_EQ(w->icon, 92);
    } else {
      EXPECT_EQ(w->icon, 16);
    }
    // The tracking data is checked only where a mode is set. It has to name the same slot as the
    // window, or nesting and lines could come from different traces.
    if (c.nestingMode != 0) {
      EXPECT_EQ(s->nesting.slot, s->slot);
      EXPECT_EQ(s->nesting.mode, c.nestingMode);
      EXPECT_EQ(s->nesting.engineFlags, c.nestingList ? 1u : 0u);
    }
    WIN_Close(*w);
  }
}

TEST_F(ListOpenTest, TaskAwarenessAddsTaskSwitchesToTheNesting) {
  FunctionColumns functions;
  // An RTOS extension whose analysis service is there, for this test only.
  listtest::TaskAwareness awareness;
  // Checked first, because without an active awareness the cases below would fail on the mode and
  // hide the real cause.
  ASSERT_TRUE(TASK_IsAwarenessActive());
  struct Case {
    const char* line;
    int nestingMode;
  };
  // The result is the 258 that an explicit List.TASK gives in the test above, here without naming
  // it. The plain Address list shows that awareness alone does not switch nesting on.
  for (const Case& c : {Case{"Trace.List Address FUNC", 258}, Case{"Trace.ListNesting", 258},
                        Case{"Trace.List Address", 0}}) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = nullptr;
    TraceWindowState* s = Open(c.line, &w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nestingMode, c.nestingMode);
    WIN_Close(*w);
  }
}

TEST_F(ListOpenTest, CapacitiesAndTheirAreas) {
  struct Case {
    const char* line;
    std::int32_t records;
  };
  // List.HllOnly raises the record capacity fourfold, and the other sizes follow from it. For 8192
  // records there are 65536 lines, 65616 slots and 65536 bytes in each byte area.
  for (const Case& c : {Case{"Trace.List", 8192}, Case{"Trace.List Address List.HllOnly", 32768}}) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = nullptr;
    TraceWindowState* s = Open(c.line, &w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->recordCapacity, c.records);
    EXPECT_EQ(s->lineCapacity, 8 * c.records);
    EXPECT_EQ(s->slotCapacity, 8 * c.records + 80);
    EXPECT_EQ(s->byteCapacity, 8 * c.records);
    // The areas are a little larger than the capacities: one extra line and two extra records and
    // slots. For 8192 records the sizes are 65537, 8194 and 65618.
    EXPECT_EQ(s->lines.size(), static_cast<std::size_t>(s->lineCapacity) + 1);
    EXPECT_EQ(s->records.size(), static_cast<std::size_t>(s->recordCapacity) + 2);
    EXPECT_EQ(s->slots.size(), static_cast<std::size_t>(s->slotCapacity) + 2);
    for (const auto* bytes : {&s->codeBytes, &s->readBytes, &s->writeBytes})
      EXPECT_EQ(bytes->size(), static_cast<std::size_t>(s->byteCapacity));
    // The window's private area begins with a pointer to the state, and it has to be the same
    // state that TRACE_ListState returns.
    EXPECT_EQ(*static_cast<TraceWindowState**>(w->Private()), s);
    WIN_Close(*w);
  }
}

TEST_F(ListOpenTest, FindResultListHoldsAtLeastItsMinimum) {
  const char data[] = "search data";
  // The search opens it at the end of its command line.
  WIN_ClearMessageLine();
  // sizeof counts the terminating zero, so 12 bytes are handed over. The comparison with `extra`
  // below gives the length explicitly for the same reason.
  WindowRecord* w = listtest::OpenListOfKind(TraceListKind::FindAll, data, sizeof data);
  EXPECT_EQ(WIN_MessageHelpKey(), "");
  ASSERT_NE(w, nullptr);
  TraceWindowState* s = TRACE_ListState(*w);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, TraceListKind::FindAll);
  EXPECT_TRUE(s->findList);
  EXPECT_EQ(s->anchor, 0);
  EXPECT_EQ(s->pendingScroll, 0);
  EXPECT_GE(s->lineCapacity, 10020);
  // The usual 8192 records would be too few, so here the minimum decides. The byte areas do not
  // grow with it and stay at 8 * 8192 = 65536.
  EXPECT_GE(s->recordCapacity, 10020);
  EXPECT_EQ(s->byteCapacity, 8 * 8192);
  EXPECT_EQ(std::string(s->extra.begin(), s->extra.end()), std::string(data, sizeof data));
  EXPECT_EQ(w->icon, 46);
  EXPECT_EQ(w->buttonTable, nullptr);
}

TEST_F(ListOpenTest, KindsOfListWindows) {
  struct Case {
    TraceListKind kind;
    int icon;
    const char* firstButton;  // null: no toolbar
    bool nestingList;
    bool contextLines;        // the lines come from the context tracking
    std::uint32_t engineFlags;
    bool energy;              // the energy slot is the list's trace
  };
  // Every nesting kind has bit 0 in its engine flags; Energy adds 2 to make 3, and Benchmark adds
  // 4 to make 5. Nesting has the gutter but not the context lines, which is why the two properties
  // are separate columns.
  const Case cases[] = {
      {TraceListKind::Plain, 16, "[:aconfig]Setup...", false, false, 0, false},
      {TraceListKind::Cts, 57, "[:aconfig]Setup...", true, true, 1, false},
      {TraceListKind::Protocol, 16, "[:aconfig]Setup...", false, false, 0, false},
      {TraceListKind::Energy, 92, "[:aconfig]Setup...", true, true, 3, true},
      {TraceListKind::Benchmark, 92, "[:aconfig]Setup...", true, true, 5, false},
      {TraceListKind::Nesting, 92, "[:aconfig]Setup...", true, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    WindowRecord* w = listtest::OpenListOfKind(c.kind);
    ASSERT_NE(w, nullptr);
    const TraceWindowState* s = TRACE_ListState(*w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, c.kind);
    EXPECT_EQ(w->icon, c.icon);
    // Fatal, because the next line reads the first row of the table.
    ASSERT_NE(w->buttonTable, nullptr);
    EXPECT_STREQ(w->buttonTable[0].label, c.firstButton);
    EXPECT_EQ(s->IsNestingList(), c.contextLines);
    EXPECT_EQ(s->gutterWidth, c.nestingList ? 4 : 0);
    EXPECT_EQ(s->nestingMode != 0, c.nestingList);
    EXPECT_EQ(s->nesting.engineFlags, c.engineFlags);
    // Relies on the numeric values of TraceListKind. Inserting or moving an enumerator changes
    // what is expected here.
    EXPECT_EQ(s->nestingKind, static_cast<int>(c.kind) >= 4);
    EXPECT_EQ(s->protocolList, c.kind == TraceListKind::Protocol);
    EXPECT_EQ(s->energySlot != nullptr, c.energy);
    WIN_Close(*w);
  }
}

TEST_F(ListOpenTest, TrackOptionFollowsTheSelectedRecord) {
  WindowRecord* w = nullptr;
  TraceWindowState* s = Open("Trace.List -3. /Track", &w);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->trackMode, 1);
  EXPECT_EQ(s->anchor, TracePosition{-3} << 16);
  // Closed before the same line is run again; otherwise this window would be raised and Open would
  // return null.
  WIN_Close(*w);
  *ART_Source().wantedCell = -11;
  // Now that a record is wanted, it wins over the argument: the list opens at -11 instead of -3,
  // with no range start and no initial scroll.
  s = Open("Trace.List -3. /Track");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->trackedRecord, -11);
  EXPECT_EQ(s->anchor, TracePosition{-11} << 16);
  EXPECT_EQ(s->rangeStart, TRACE_UNSET);
  EXPECT_EQ(s->pendingScroll, 0);
  EXPECT_EQ(Open("Trace.List -3.")->trackMode, 0);
}

TEST_F(ListOpenTest, MarkOptionFillsTheMarkListWithOrWithoutItems) {
  struct Case {
    const char* line;
    bool marked;
  };
  for (const Case& c : {Case{"Trace.List -5. /Mark CYcle write", true}, Case{"Trace.List Address /Mark CYcle write", true},
                        Case{"Trace.List -5. Address", false}}) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = nullptr;
    TraceWindowState* s = Open(c.line, &w);
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->itemCount, 0);  // the default set, or the items given
    // The mark list has its full number of slots even without /Mark, so its size says nothing
    // about the option. The flags of its first entry do.
    ASSERT_EQ(s->markList.size(), static_cast<std::size_t>(kMarkListSlots));
    const ListItem& first = s->markList[0];
    EXPECT_EQ(first.flags != 0 || first.flagsHigh != 0, c.marked);
    WIN_Close(*w);
  }
}

TEST_F(ListOpenTest, Refusals) {
  std::string many = "Trace.List";
  // Forty items are more than one command accepts, so this case tests the limit on arguments and
  // not an unknown name.
  for (int i = 0; i < 40; ++i) many += " ALL";
  struct Case {
    std::string line;
    const char* error;
  };
  const Case cases[] = {
      {many, "##cbf_nomorearg"},
      {"Trace.List \"nosuchmark\"", "##emu_bmnotfound"},
      {"Trace.List /NOSUCHOPTION", "##cbf_invcomm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    const int before = WIN_Count();
    EXPECT_EQ(Run(c.line), c.error);
    // A refusal must not leave a half-opened window behind, so the count is compared as well as
    // the error.
    EXPECT_EQ(WIN_Count(), before);
  }
}

TEST_F(ListOpenTest, EveryMethodGroupOpensItsList) {
  // The groups of the methods this system has on the simulator, reached by
  // their own names and through "Trace".
  struct Case {
    const char* method;
    const char* group;
  };
  for (const Case& c : {Case{"ART", "ART"}, Case{"LOGGER", "LOGGER"}, Case{"SNOOPer", "SNOOPer"},
                        Case{"FDX", "FDX"}, Case{"LA", "LA"}}) {
    SCOPED_TRACE(c.method);
    // Chooses the method that "Trace" stands for. Each command is then run through that name and
    // through the group's own, which makes eight windows per method.
    ASSERT_EQ(Run(std::string("Trace.METHOD ") + c.method), "");
    for (const std::string& prefix : {std::string("Trace"), std::string(c.group)}) {
      struct Sub {
        const char* text;
        TraceListKind kind;
      };
      for (const Sub& sub : {Sub{".List", TraceListKind::Plain}, Sub{".L", TraceListKind::Plain},
                             Sub{".ListNesting", TraceListKind::Nesting}, Sub{".LN", TraceListKind::Nesting}}) {
        const std::string line = prefix + sub.text;
        SCOPED_TRACE(line);
        const int before = WIN_Count();
        EXPECT_EQ(Run(line), "");
        ASSERT_EQ(WIN_Count(), before + 1);
        const TraceWindowState* s = TRACE_ListState(*WIN_At(0));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, sub.kind);
        // The Trace lines come back for every method, and a window left open with the same command
        // could be raised instead of a new one being opened.
        WIN_Close(*WIN_At(0));
      }
    }
  }
}

// The row of a window's toolbar or menu with the label.
const CommandEntry* RowOf(const CommandEntry* table, const std::string& label) {
  // A row with flags 0 ends the table, and a null table counts as empty. Rows without a label are
  // passed over.
  for (; table && table->flags != 0; ++table)
    if (table->label && label == table->label) return table;
  return nullptr;
}

std::vector<std::string> Labels(const CommandEntry* table) {
  std::vector<std::string> out;
  // A row without a label is kept as an empty string, so that the order and number of rows can
  // still be compared.
  for (; table && table->flags != 0; ++table) out.push_back(table->label ? table->label : "");
  return out;
}

TEST_F(ListOpenTest, ToolbarsByKindAndObject) {
  using Strings = std::vector<std::string>;
  struct Case {
    const char* line;
    Strings buttons;
  };
  const Case cases[] = {
      {"Trace.List", {"[:aconfig]Setup...", "[:jumpto]Goto...", "[:find]Find...", "[:achart]Chart", "[:undo]Undo",
                      "[:redo]Redo"}},
      {"Trace.ListNesting", {"[:aconfig]Setup...", "[:jumpto]Goto...", "[:find]Find...", "[:perf]TREE",
                             "[:zoominx]More", "[:zoomoutx]Less"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = nullptr;
    ASSERT_NE(Open(c.line, &w), nullptr);
    EXPECT_EQ(Labels(w->buttonTable), c.buttons);
    // Every button is offered and acts.
    for (const CommandEntry* row = w->buttonTable; row->flags != 0; ++row) {
      EXPECT_EQ(row->flags & (kCmdDisabled | kCmdLocked | kCmdHidden), 0u) << row->label;
      EXPECT_NE(row->handler, nullptr) << row->label;
    }
    WIN_Close(*w);
  }
  // The toolbar depends on the trace behind the list as well as on its kind: with LOGGER a plain
  // list has More and Less where ART has Undo and Redo.
  ASSERT_EQ(Run("Trace.METHOD LOGGER"), "");
  WindowRecord* w = nullptr;
  ASSERT_NE(Open("Trace.List", &w), nullptr);
  EXPECT_EQ(Labels(w->buttonTable), (Strings{"[:aconfig]Setup...", "[:jumpto]Goto...", "[:find]Find...",
                                             "[:achart]Chart", "[:zoominx]More", "[:zoomoutx]Less"}));
}

TEST_F(ListOpenTest, ButtonsAndMenuEntriesRunTheMethodsCommands) {
  WindowRecord* w = nullptr;
  TraceWindowState* s = Open("Trace.List", &w);
  ASSERT_NE(s, nullptr);
  // Makes the list current before each press, because an earlier press may have put another window
  // on top and the handlers act on the current one. The help key returned is empty when the
  // command raised no message.
  auto press = [&](const CommandEntry* row) {
    WIN_ClearMessageLine();
    WIN_SetCurrent(w);
    row->handler(row->value);
    return std::string(WIN_MessageHelpKey());
  };
  // Setup opens the trace's state window.
  const CommandEntry* setup = RowOf(w->buttonTable, "[:aconfig]Setup...");
  ASSERT_NE(setup, nullptr);
  int before = WIN_Count();
  EXPECT_EQ(press(setup), "");
  EXPECT_EQ(WIN_Count(), before + 1);
  // Goto and Find open the trace's dialogs.
  for (const auto& [label, handler] :
       {std::pair{"[:find]Find...", &TRACE_BtnFind}, std::pair{"[:jumpto]Goto...", &TRACE_BtnGoto}}) {
    SCOPED_TRACE(label);
    const CommandEntry* row = RowOf(w->buttonTable, label);
    ASSERT_NE(row, nullptr);
    // The dialogs are not opened here; it is enough that the row leads to the right handler.
    EXPECT_EQ(row->handler, handler);
  }
  // Chart opens the trace's chart.
  const CommandEntry* chart = RowOf(w->buttonTable, "[:achart]Chart");
  ASSERT_NE(chart, nullptr);
  before = WIN_Count();
  EXPECT_EQ(press(chart), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  ASSERT_NE(CHART_State(*WIN_At(0)), nullptr);
  EXPECT_EQ(CHART_State(*WIN_At(0))->kind, 0x7008u);
  WIN_Close(*WIN_At(0));
  // The popup menu acts on the record under the cursor.
  ASSERT_EQ(w->localTables[0][0].label, std::string("Trace"));  // the menu title
  const CommandEntry* list = RowOf(w->localTables[0], "[:alist]List");
  ASSERT_NE(list, nullptr);
  // Set directly in place of a user pointing at a row. Both menu entries below take their record
  // from it: List opens at -6, and Set Ref stores -6 as the reference.
  s->cursorRecord = -6;
  before = WIN_Count();
  EXPECT_EQ(press(list), "");
  ASSERT_EQ(WIN_Count(), before + 1);
  const TraceWindowState* opened = TRACE_ListState(*WIN_At(0));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->anchor, TracePosition{-6} << 16);
  EXPECT_EQ(press(RowOf(w->localTables[0], "[:setref]Set Ref")), "");
  EXPECT_EQ(ART_Source().Ref(), -6);
}

// The More and Less buttons of an opened list step its display options
// one level each (hidden dummy and fetch cycles, source lines for
// instructions, the condensed form) and redraw it.
TEST_F(ListOpenTest, MoreAndLessStepTheDisplayOptions) {
  constexpr std::uint32_t kTop = 0x80000000u;
  // Limits the comparison to the bits that the buttons step, so that other options, such as the
  // one for missing record columns, do not disturb it.
  constexpr std::uint32_t kSteps =
      kListNoDummy | kListNoFetch | kListAsm | kListHll | kListCondense1 | kListCondense2 | kTop;
  struct Case {
    const char* line;
    std::vector<const char*> presses;
    std::uint32_t options;  // of kSteps, after the presses
  };
  // One More hides dummy cycles. After four, instructions have given way to source lines and the
  // list is at Condense2, and one Less goes back to Condense1 only. Less on a list with nothing to
  // take back leaves the options alone.
  const Case cases[] = {
      {"Trace.ListNesting List.Asm Address", {"More"}, kListAsm | kListNoDummy},
      {"Trace.ListNesting List.Asm Address", {"More", "More", "More", "More"},
       kListNoDummy | kListNoFetch | kListHll | kTop | kListCondense2},
      {"Trace.ListNesting List.Asm Address", {"More", "More", "More", "More", "Less"},
       kListNoDummy | kListNoFetch | kListHll | kTop | kListCondense1},
      {"Trace.ListNesting List.Asm Address", {"Less"}, kListAsm},
      // Without record columns a list opens condensed.
      {"Trace.ListNesting List.Asm", {"Less"}, kListAsm | kListCondense1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WindowRecord* w = nullptr;
    TraceWindowState* s = Open(c.line, &w);
    ASSERT_NE(s, nullptr);
    for (const char* press : c.presses) {
      // The icon part of the label follows from the first letter: "Less" becomes
      // "[:zoomoutx]Less", anything else takes the zoom-in icon.
      const CommandEntry* row = RowOf(w->buttonTable, std::string(press[0] == 'L' ? "[:zoomoutx]" : "[:zoominx]") + press);
      ASSERT_NE(row, nullptr) << press;
      // Cleared before each press so that the redraw bit seen afterwards comes from this press. It
      // is expected even when the options did not change.
      w->redraw = 0;
      WIN_SetCurrent(w);
      EXPECT_EQ(row->handler(row->value), 1);
      EXPECT_NE(w->redraw & kRedrawFull, 0u);
    }
    EXPECT_EQ(s->options & kSteps, c.options);
    WIN_Close(*w);
  }
}

TEST_F(ListOpenTest, MethodNameAndTitleBySlot) {
  TraceWindowState* s = Open("Trace.List");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(TRACE_GetMethodName(*s), "Trace");
  EXPECT_EQ(TRACE_GetMethodTitle(*s), "Trace");
  TraceObject* art = &ART_Source();
  TraceWindowState other;
  // This slot is a local pointer to the ART object and not the one behind "Trace", so the name has
  // to come from the object itself.
  other.slot = &art;
  EXPECT_EQ(TRACE_GetMethodName(other), TRACE_GetObjectName(art));
  EXPECT_EQ(TRACE_GetObjectName(art), TRACE_GetMethodName(static_cast<const TraceObject*>(art)));
  const std::string name = TRACE_GetObjectName(art);
  ASSERT_FALSE(name.empty());
  std::string title = TRACE_GetMethodTitle(other);
  // The title is the name with a capital first letter and no capitals after it, so the length
  // stays the same: a name ABC would give Abc.
  EXPECT_EQ(title.size(), name.size());
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(title[0])) || !std::isalpha(static_cast<unsigned char>(title[0])));
  for (std::size_t i = 1; i < title.size(); ++i)
    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(title[i])));
}

TEST_F(ListOpenTest, ChangesAskForARedraw) {
  WindowRecord* w = nullptr;
  TraceWindowState* s = Open("Trace.List -4.", &w);
  ASSERT_NE(s, nullptr);
  struct Case {
    const char* what;
    std::uint32_t changes;
    bool rebuild;         // the lines are built again
    std::uint32_t flags;  // redraw bits asked for
  };
  constexpr std::uint32_t kRebuild = kRedrawFull | kListFlagNestingRebuild;
  // A change either rebuilds the lines, only redraws them, or does nothing. Bookmarks and a run
  // change the look but not the lines, so they must not cost a rebuild. The reset bits differ by
  // cause, which is why the flags are compared exactly.
  const Case cases[] = {
      {"nothing", 0, false, 0},
      {"trace data", kUpdTrace, true, kRebuild | kListFlagCtsReset0},
      {"channel names", 0x10, true, kRebuild},
      {"groups", 0x2000, true, kRebuild | kListFlagCtsReset1},
      {"group enabling", 0x4000, true, kRebuild | kListFlagCtsResetAll},
      {"bookmarks", 0x8000, false, kRedrawFull},
      {"a run", kUpdRan, false, kRedrawFull},
      {"registers", kUpdRegisters, false, 0},
      {"context of another list", 0x20000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EMU_CoreState().updateFlags = c.changes;
    w->redraw = 0;
    // Set by hand because the check clears it to ask for a rebuild. Left at false, every case
    // would look like a rebuild.
    s->drawn = true;
    TRACE_ListCheckChanges(*w);
    EXPECT_EQ(!s->drawn, c.rebuild);
    EXPECT_EQ(w->redraw, c.flags);
  }
  // Nesting lists follow the context of the other lists too.
  WindowRecord* nesting = nullptr;
  TraceWindowState* n = Open("Trace.ListNesting", &nesting);
  ASSERT_NE(n, nullptr);
  EMU_CoreState().updateFlags = 0x20000;
  nesting->redraw = 0;
  TRACE_ListCheckChanges(*nesting);
  // The same change that the plain list ignored in the table above now has the effect of new trace
  // data: a rebuild with the first reset bit.
  EXPECT_EQ(nesting->redraw, kRebuild | kListFlagCtsReset0);
  // A new REF redraws.
  EMU_CoreState().updateFlags = 0;
  w->redraw = 0;
  *ART_Source().refCell = -2;
  // No update flag is set here, so the list has to notice the new reference from the cell's value
  // itself.
  TRACE_ListCheckChanges(*w);
  EXPECT_NE(w->redraw & kRedrawFull, 0u);
}

}  // namespace
