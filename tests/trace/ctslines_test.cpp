// The lines of the CTS lists over a QEMU reference recording: source lines
// and function entries and exits of the folded tree, the instructions of
// the unfolded one in the order of the exec log, and the fold marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "core/host/platform.h"
#include "tests/support/run_fixture.h"
#include "tests/trace_display/list_rows.h"
#include "tests/trace/cts_replay_fixture.h"
#include "tests/trace_stat/recording.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsfold.h"
#include "trace/cts/ctslines.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctsvalues.h"
#include "trace/cts/ctsview.h"
#include "trace/display/listwin.h"
#include "window/win.h"

namespace {

// Fixture whose tests start with the analysis of the recording finished but no interval collected
// by the fixture itself; filling the lines is what collects them. The view store is reached
// without an object, so its state is shared by the whole process.
class CtsLinesTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(recording_.Open());
    int r = 0;
    // Each call advances the analysis and returns 0 while there is more to do. The bound of 10000
    // calls turns an analysis that never ends into a failed assertion instead of a hang.
    for (int i = 0; i < 10000 && r == 0; ++i) r = CTS_UpdateForView(CTS_TraceObject(), kCtsNoPosition, 0);
    ASSERT_NE(r, 0);
  }
  void TearDown() override {
    CTS_FreeIntervalTable();
    RunTest::TearDown();
  }
  // The lines of the whole recording from its start.
  static std::vector<TraceListLine> Fill(std::int32_t rows) {
    // Eight lines are reserved per row, plus one that is not offered to the fill. For 400 rows the
    // table has 3201 lines and 3200 are offered, so the last keeps its zero flags and ends the
    // copy loop even if the table fills up.
    lines_.assign(static_cast<std::size_t>(rows) * 8 + 1, TraceListLine{});
    records_.assign(static_cast<std::size_t>(rows) * 8, TraceRecord{});
    EXPECT_EQ(CTS_FillListLines(CTS_TraceObject(), lines_.data(), static_cast<std::int32_t>(lines_.size() - 1),
                                records_.data(), static_cast<std::int32_t>(records_.size()), 0, 0, rows),
              0);
    std::vector<TraceListLine> out;
    for (const TraceListLine& l : lines_) {
      if (l.flags == 0) break;
      out.push_back(l);
    }
    return out;
  }

  ctsreplay::Recording recording_;
  // The lines that Fill returns are copies, but their record pointers still point into records_.
  // Both tables are therefore static members rather than locals, and the next Fill makes earlier
  // record pointers invalid.
  static inline std::vector<TraceListLine> lines_;
  static inline std::vector<TraceRecord> records_;
};

TEST_F(CtsLinesTest, TheFoldedTreeShowsSourceLinesWithSummariesAndPairedEntriesAndExits) {
  const std::vector<TraceListLine> lines = Fill(400);
  ASSERT_FALSE(lines.empty());
  int sources = 0, summaries = 0, entries = 0, exits = 0, depth = 0, deepest = 0;
  for (const TraceListLine& l : lines) {
    if (l.flags == 0x0004) ++sources;
    // Bit 0 is masked out, so 0x1300 and 0x1301 both count as a summary.
    if ((l.flags & ~0x0001) == 0x1300 || (l.flags & ~0x0001) == 0x1500) ++summaries;
    // Entries and exits share the flags 0x5201; the lines field tells them apart, 1 for an entry
    // and 0 for an exit.
    if (l.flags == 0x5201 && l.lines == 1) {
      ++entries;
      // Entry, entry, exit gives a deepest of 2 and leaves depth at 1. Only the peak is checked,
      // because 400 rows may end inside an open call.
      deepest = std::max(deepest, ++depth);
    }
    if (l.flags == 0x5201 && l.lines == 0) {
      ++exits;
      --depth;
    }
    EXPECT_NE(l.flags, 0x0002) << "no instruction is shown folded";
  }
  EXPECT_GT(sources, 0);
  EXPECT_EQ(summaries, sources) << "every source line ends with its instruction summary";
  EXPECT_GT(entries, 0);
  EXPECT_GT(exits, 0);
  EXPECT_GT(deepest, 0);
}

TEST_F(CtsLinesTest, UnfoldedInstructionsFollowTheExecLog) {
  bool shown = false;
  for (int i = 0; i < 3; ++i) CTS_FoldAll(CTS_TraceObject(), &shown, 0);
  // Nothing was collected yet: the summaries carry the unfolding.
  EXPECT_FALSE(shown);
  const std::vector<std::uint32_t> pcs = statrecording::Pcs("stat_O0");
  const std::vector<TraceListLine> lines = Fill(600);
  // This has to come after Fill: the same flag was false above while no nodes existed to show
  // anything.
  CTS_FoldAll(CTS_TraceObject(), &shown, 2);
  EXPECT_TRUE(shown) << "the intervals collected for the lines show instructions";
  std::vector<std::uint32_t> listed;
  for (const TraceListLine& l : lines)
    if (l.flags == 0x0002 || l.flags == 0x0402) {
      listed.push_back(l.address.offset);
      EXPECT_NE(l.ctsEntry, nullptr);
    }
  // The lower bound keeps a nearly empty list from passing, and the upper one keeps pcs[i] in
  // range. The list may stop before the log does, so only the common start is compared.
  ASSERT_GT(listed.size(), 50u);
  ASSERT_LE(listed.size(), pcs.size());
  for (std::size_t i = 0; i < listed.size(); ++i) ASSERT_EQ(listed[i], pcs[i]) << i;
  // Each instruction line refers to its trace record, read into the table.
  for (const TraceListLine& l : lines)
    if (l.flags == 0x0001 || l.flags == 0x5100) {
      ASSERT_NE(l.record, nullptr);
      EXPECT_GE(l.record, records_.data());
      EXPECT_LT(l.record, records_.data() + records_.size());
    }
}

TEST_F(CtsLinesTest, FoldingEverythingAwayLeavesNoLines) {
  bool shown = false;
  for (int i = 0; i < 4; ++i) CTS_FoldAll(CTS_TraceObject(), &shown, 1);
  for (const TraceListLine& l : Fill(200)) {
    EXPECT_NE(l.flags, 0x0004);
    EXPECT_NE(l.flags, 0x0002);
    EXPECT_FALSE(l.flags == 0x5201) << "entries are hidden";
  }
}

TEST_F(CtsLinesTest, RecordsOutsideTheTraceBoundTheListAndSourceLinesTakeTheRowsTheyShow) {
  constexpr std::int32_t kBefore = 5;
  lines_.assign(20001, TraceListLine{});
  records_.assign(20000, TraceRecord{});
  const TraceObject* object = CTS_TraceObject();
  // Called directly because Fill asks for no rows before the start. The 100000 rows wanted exceed
  // the 20000 lines offered, so the row count is not what ends the list.
  ASSERT_EQ(CTS_FillListLines(CTS_TraceObject(), lines_.data(), static_cast<std::int32_t>(lines_.size() - 1),
                              records_.data(), static_cast<std::int32_t>(records_.size()), 0, kBefore, 100000),
            0);
  std::vector<TraceListLine> lines;
  for (const TraceListLine& l : lines_) {
    if (l.flags == 0) break;
    lines.push_back(l);
  }
  ASSERT_GT(lines.size(), 2u * kBefore);
  // The rows asked for before the first record, one a record before it.
  for (std::int32_t i = 0; i <= kBefore; ++i) {
    EXPECT_EQ(lines[static_cast<std::size_t>(i)].flags, 0x0010) << i;
    EXPECT_EQ(lines[static_cast<std::size_t>(i)].Record(), object->First() - (kBefore + 1) + i) << i;
  }
  EXPECT_NE(lines[kBefore + 1].flags, 0x0010);
  // After the last line: records after the last one.
  ASSERT_EQ(lines.back().flags, 0x0010);
  EXPECT_GT(lines.back().Record(), object->Last());
  int multiRow = 0;
  for (const TraceListLine& l : lines) {
    if (l.flags != 0x0004) continue;
    // A source line for which the row count is 0 still takes one row.
    const std::uint32_t rows = std::max<std::uint32_t>(TRACE_SourceRowCount(l.address, 10), 1);
    EXPECT_EQ(l.lines, rows) << std::hex << l.address.offset;
    if (rows > 1) ++multiRow;
  }
  EXPECT_GT(multiRow, 0) << "a function's first line shows the lines from its start";
}

// A display that always has input waiting, as an X server does while the
// list window's own redraw is queued.
int AlwaysPending() { return 1; }

// Installs the hooks for its own lifetime. The display layer is given the address of the member,
// so the object must outlive every call that polls for events, and a copy is forbidden because its
// destructor would remove the hooks early.
class EventsPending {
 public:
  EventsPending() {
    hooks_.eventsPending = AlwaysPending;
    OS_SetDisplayHooks(&hooks_);
  }
  ~EventsPending() { OS_SetDisplayHooks(nullptr); }
  EventsPending(const EventsPending&) = delete;
  EventsPending& operator=(const EventsPending&) = delete;

 private:
  OsDisplayHooks hooks_{};
};

TEST_F(CtsLinesTest, PendingWindowEventsDoNotEndTheFillBeforeItsTime) {
  const EventsPending pending;
  // Shows that the hook is in effect; otherwise the fill below would prove nothing about pending
  // events.
  ASSERT_TRUE(OS_EventsPending());
  int sources = 0;
  for (const TraceListLine& l : Fill(200))
    if (l.flags == 0x0004) ++sources;
  EXPECT_GT(sources, 0);
}

}  // namespace

namespace {

TEST_F(CtsLinesTest, SourceLinesShowTheValuesOfTheirVariablesAndTheChangedOnesAfterThem) {
  std::vector<std::string> texts;
  for (const TraceListLine& l : Fill(400))
    if (l.flags == 0x1000) texts.push_back(CTS_ValueText(CtsValueCells(l.cells, l.cells + l.cellCount)));
  ASSERT_FALSE(texts.empty());
  for (const std::string& t : texts) {
    const std::size_t eq = t.find(" = ");
    ASSERT_NE(eq, std::string::npos) << t;
    // "return" is a keyword and yields no identifier, so return values are exempt from the check
    // for exactly one name.
    if (t.rfind("return = ", 0) != 0) {
      EXPECT_EQ(CTS_LineIdentifiers(t.substr(0, eq)).size(), 1u) << t;
    }
  }
  // Per line node: the values after the line are those that changed.
  int after = 0, returns = 0, parameters = 0;
  // Reads the nodes that the Fill above collected, so it depends on that call having run first.
  for (const CtsViewInterval& v : CTS_ViewStore().intervals)
    for (const auto& [position, node] : v.nodes) {
      if (!node.values) continue;
      std::map<std::string, std::string> start;
      for (const CtsValueCells& c : node.values->atStart) {
        const std::string t = CTS_ValueText(c);
        // Keyed by name with the whole text as value: "n = 3" is stored under "n", so a later "n =
        // 4" finds its name and differs.
        start[t.substr(0, t.find(" = "))] = t;
      }
      for (const CtsValueCells& c : node.values->after) {
        const std::string t = CTS_ValueText(c);
        const std::string name = t.substr(0, t.find(" = "));
        ASSERT_EQ(start.count(name), 1u) << t;
        EXPECT_NE(start[name], t) << "an unchanged value is not shown again";
        ++after;
      }
      for (const CtsValueCells& c : node.values->call) {
        const std::string t = CTS_ValueText(c);
        if (node.eventBits & kCtsNodeExit) {
          EXPECT_EQ(t.rfind("return = ", 0), 0u) << t;
          ++returns;
        } else {
          // The parameters of an entry.
          EXPECT_TRUE(node.eventBits & kCtsNodeEntry) << t;
          EXPECT_NE(t.rfind("return = ", 0), 0u) << t;
          ++parameters;
        }
      }
    }
  // The three counts prove that the checks in the loops really ran.
  EXPECT_GT(after, 0);
  EXPECT_GT(returns, 0);
  EXPECT_GT(parameters, 0);
}

TEST(CtsLineIdentifiers, NamesOfASourceLineWithoutKeywordsMembersLiteralsAndComments) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  // Names come in order of first appearance and once each: total is used twice in the first case
  // but listed once.
  const Case cases[] = {
      {"  total = total + fib(n - 1);", {"total", "fib", "n"}},
      {"return x * 2;  // doubled y", {"x"}},
      {"for (int i = 0; i < 10u; i++) s.a[i] = p->b;", {"i", "s", "p"}},
      {"printf(\"%d count\", count);", {"printf", "count"}},
      {"if (c == 'x') c = 0x1F;", {"c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CTS_LineIdentifiers(c.text), c.names) << c.text;
  std::string many;
  // Thirty distinct names are more than the limit, so the result is cut to kCtsWatchedMax.
  for (int i = 0; i < 30; ++i) many += "v" + std::to_string(i) + " ";
  EXPECT_EQ(CTS_LineIdentifiers(many).size(), kCtsWatchedMax);
}

// Opening a second CTS list starts the view afresh (its table is dropped
// and made again); both open lists draw again from the new table and show
// the same rows as before.
TEST_F(CtsLinesTest, TwoOpenListsDrawAgainAfterTheViewIsReset) {
  const int before = WIN_Count();
  ASSERT_EQ(Run("CTS.List"), "");
  ASSERT_EQ(Run("CTS.ListNesting"), "");
  std::vector<WindowRecord*> lists;
  // New windows are added at the end, so those from the old count onwards are the two lists.
  for (int i = before; i < WIN_Count(); ++i) lists.push_back(WIN_At(i));
  ASSERT_EQ(lists.size(), 2u);
  // Both show the recording that the context tracking follows.
  TraceObject* followed = CTS_TraceObject();
  for (WindowRecord* w : lists) {
    ASSERT_NE(TRACE_ListState(*w), nullptr);
    // The slot holds the address of the local pointer, which therefore has to stay alive while the
    // lists draw.
    TRACE_ListState(*w)->slot = &followed;
  }
  // Redraws both lists until neither has a partial redraw left, at most 200 passes, then returns
  // the visible text of each.
  const auto drawn = [&] {
    for (int pass = 0; pass < 200; ++pass) {
      for (WindowRecord* w : lists) w->redraw |= kRedrawFull;
      WIN_DrawAll(1);
      if (std::none_of(lists.begin(), lists.end(), [](WindowRecord* w) { return w->redraw & kRedrawPartial; })) break;
    }
    std::vector<std::string> texts;
    for (WindowRecord* w : lists) {
      std::string text;
      for (int row = 0; row < w->bufferHeight - w->bufferTop; ++row)
        text += listrows::CellText(w->Body() + static_cast<std::ptrdiff_t>(row) * w->bufferWidth,
                                   w->bufferWidth - w->bufferLeft) + "\n";
      texts.push_back(text);
    }
    return texts;
  };
  const std::vector<std::string> first = drawn();
  // Two blank lists would also compare equal after the reset, so the first drawing must have real
  // content.
  for (const std::string& text : first) ASSERT_NE(text.find("return"), std::string::npos) << text;
  for (const int flag : {0, 1}) {
    CTS_ResetView(flag);
    EXPECT_EQ(drawn(), first) << flag;
  }
}

}  // namespace
