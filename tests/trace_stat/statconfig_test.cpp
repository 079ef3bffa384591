// The sort and column configuration of the statistic windows: the /Sort
// and /List options of the commands give the window they open its sort
// order and columns, SORTCONFIG checks its line and sorts the window whose
// configuration is open, and the "List all" button of an Address window,
// whose line takes /List, runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tests/support/load_fixture.h"
#include "trace/stat/statcmd.h"
#include "trace/stat/statcolumn.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statitemwin.h"
#include "trace/stat/statnestwin.h"
#include "trace/stat/statwindow.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class StatConfigTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
  }
  void TearDown() override {
    STAT_SetConfigWindow(nullptr);
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && STAT_WindowStateOf(*w)) WIN_Close(*w);
    LoadTest::TearDown();
  }
  WindowRecord* Open(const std::string& line, int (*draw)(WindowRecord&)) {
    for (int i = WIN_Count() - 1; i >= 0; --i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == draw) WIN_Close(*w);
    EXPECT_EQ(Run(line), "") << line << Message();
    WindowRecord* found = nullptr;
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* w = WIN_At(i); w && w->draw == draw) found = w;
    return found;
  }
  static const StatContext* ContextOf(const WindowRecord& w) {
    const StatWindowState* s = STAT_WindowStateOf(w);
    return s ? s->context : nullptr;
  }
};

TEST_F(StatConfigTest, TheSortOptionSortsTheWindowItOpens) {
  struct Case {
    const char* line;
    int (*draw)(WindowRecord&);
    std::int32_t mode, grouping;
  };
  for (const Case& k : {Case{"Trace.STATistic.sYmbol /Sort Window Count", &STAT_DrawItemWindow, 7, 1},
                        Case{"Trace.STATistic.sYmbol", &STAT_DrawItemWindow, -1, -1},
                        Case{"Trace.STATistic.Func /Sort GLOBAL Ratio", &STAT_DrawNestingWindow, 6, 0},
                        Case{"Trace.STATistic.Func /Sort OFF /Accumulate", &STAT_DrawNestingWindow, 0, -1}}) {
    SCOPED_TRACE(k.line);
    WindowRecord* w = Open(k.line, k.draw);
    ASSERT_NE(w, nullptr);
    const StatContext* c = ContextOf(*w);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sortMode, k.mode);
    EXPECT_EQ(c->groupInView, k.grouping);
  }
}

TEST_F(StatConfigTest, SortConfigChecksItsLineAndSortsTheConfiguredWindow) {
  struct Case {
    const char* line;
    const char* error;
    std::int32_t mode, grouping;
  };
  for (const Case& k : {Case{"Trace.STATistic.SORTCONFIG WINDOW Count", "", 7, 1},
                        Case{"Trace.STATistic.SORTCONFIG Count WINDOW", "##cbf_nomorearg", -1, -1},
                        Case{"Trace.STATistic.SORTCONFIG Window Global", "##cbf_lockcomm", -1, -1},
                        Case{"Trace.STATistic.SORTCONFIG TIMERATIO", "", 4, -1},
                        Case{"Trace.STATistic.SORTCONFIG NOSUCH", "##cbf_invcomm", -1, -1}}) {
    SCOPED_TRACE(k.line);
    STAT_SortOption() = StatSortChoice{};
    EXPECT_EQ(Run(k.line), k.error);
    if (*k.error) continue;
    EXPECT_EQ(STAT_SortOption().mode, k.mode);
    EXPECT_EQ(STAT_SortOption().grouping, k.grouping);
    EXPECT_TRUE(STAT_SortOption().patterns.empty()) << "SORTCONFIG takes no patterns";
  }
  // With a configured window, its context takes the order.
  WindowRecord* w = Open("Trace.STATistic.sYmbol", &STAT_DrawItemWindow);
  ASSERT_NE(w, nullptr);
  STAT_SetConfigWindow(w);
  w->redraw = 0;
  EXPECT_EQ(Run("Trace.STATistic.SORTCONFIG GLOBAL Address"), "");
  EXPECT_EQ(ContextOf(*w)->sortMode, 2);
  EXPECT_EQ(ContextOf(*w)->groupInView, 0);
  EXPECT_TRUE(w->redraw & kStatUpdateResort);
  // STATistic.Sort still takes its patterns.
  EXPECT_EQ(Run("Trace.STATistic.Sort Window sYmbol main* f?b"), "");
}

TEST_F(StatConfigTest, TheListOptionGivesTheColumns) {
  ASSERT_NE(Open("Trace.STATistic.Address 0x1000--0x1fff /List Total MIN", &STAT_DrawItemWindow), nullptr);
  EXPECT_EQ(STAT_BuiltColumns().count, 2);
  ASSERT_NE(Open("Trace.STATistic.Address 0x1000--0x1fff", &STAT_DrawItemWindow), nullptr);
  EXPECT_GT(STAT_BuiltColumns().count, 2) << "the default columns";
  ASSERT_NE(Open("Trace.STATistic.DistriB Data /List ALL /Accumulate", &STAT_DrawItemWindow), nullptr);
  EXPECT_GT(STAT_BuiltColumns().count, 2);
  EXPECT_EQ(Run("Trace.STATistic.sYmbol /List Total"), "##cbf_invcomm") << "sYmbol takes its columns before the options";
}

// LISTCONFIG gives the configured window the columns of its line, read
// with the window's keyword table.
TEST_F(StatConfigTest, ListConfigGivesTheConfiguredWindowItsColumns) {
  WindowRecord* w = Open("Trace.STATistic.sYmbol Total", &STAT_DrawItemWindow);
  ASSERT_NE(w, nullptr);
  const int narrow = w->contentWidth;
  STAT_SetConfigWindow(w);
  STAT_SetConfigTable(static_cast<int>(StatColumnTable::Item));
  w->redraw = 0;
  EXPECT_EQ(Run("Trace.STATistic.LISTCONFIG ALL"), "") << Message();
  EXPECT_GT(STAT_BuiltColumns().count, 5);
  EXPECT_GT(w->contentWidth, narrow) << "all columns are wider than one";
  EXPECT_TRUE(w->redraw & kRedrawFull);
  EXPECT_EQ(Run("Trace.STATistic.LISTCONFIG Total MIN % LEN 12. MAX"), "") << Message();
  EXPECT_EQ(STAT_BuiltColumns().count, 3);
  EXPECT_EQ(w->contentWidth, narrow);
  std::string many = "Trace.STATistic.LISTCONFIG";
  for (int i = 0; i < 41; ++i) many += " Total";
  EXPECT_EQ(Run(many), "##cbf_tmitems");
  EXPECT_EQ(Run("Trace.STATistic.LISTCONFIG NOSUCH"), "##cbf_invcomm");
  STAT_SetConfigTable(-1);
}

}  // namespace
