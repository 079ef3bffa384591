/*
 * Checks that a list state created for one window is found through that window alone, starts with
 * readAhead 100 and is gone after release.
 */
#include <gtest/gtest.h>

#include "trace/display/listwin.h"
#include "window/win.h"

namespace {

TEST(ListState, BelongsToItsWindowUntilReleased) {
  WindowRecord a;
  WindowRecord b;
  EXPECT_EQ(TRACE_ListState(a), nullptr);
  TraceWindowState& s = TRACE_CreateListState(a);
  EXPECT_EQ(TRACE_ListState(a), &s);
  EXPECT_EQ(TRACE_ListState(b), nullptr);
  EXPECT_EQ(s.readAhead, 100);
  TRACE_ReleaseListState(a);
  EXPECT_EQ(TRACE_ListState(a), nullptr);
}

}  // namespace
