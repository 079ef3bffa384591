// The bookmark table: creation, refilling, deletion and toggling by name,
// record, time or address; generated names; the lookups by name of the
// address arguments and of the trace range arguments; the marks of the
// trace list's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sim_debugger.h"
#include "trace/bookmark.h"
#include "trace/core/traceobj.h"

namespace {

class BookmarkTest : public SimDebuggerTest {
 protected:
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < BOOKMARK_Count(); ++i) names.emplace_back(BOOKMARK_At(i)->name);
    return names;
  }
};

TEST_F(BookmarkTest, SetDeleteAndToggle) {
  TraceSource a, b;
  ANA_InitObject(&a);
  ANA_InitObject(&b);
  const TracePosition p7 = TracePosition{7} << 16;
  const std::int64_t t = 12800;
  const AddressValue at{0x1000, 0};
  using V = std::vector<std::string>;
  struct Step {
    int mode;
    const char* name;
    const AddressValue* address;
    TraceObject* trace;
    const TracePosition* position;
    const std::int64_t* time;
    V names;  // the bookmarks after the step
  };
  const Step steps[] = {
      {0, "", nullptr, &a, &p7, nullptr, V{"1"}},           // unnamed: the smallest free number
      {0, "", nullptr, nullptr, nullptr, &t, V{"1", "2"}},
      {0, "code", &at, nullptr, nullptr, nullptr, V{"1", "2", "code"}},
      {0, "", nullptr, &b, &p7, nullptr, V{"1", "2", "code", "3"}},  // same record, other object
      {0, "x", nullptr, &a, &p7, nullptr, V{"x", "2", "code", "3"}},  // the record's bookmark refilled
      {2, "", nullptr, nullptr, nullptr, &t, V{"x", "code", "3"}},   // toggled away by its time
      {1, "nosuch", nullptr, nullptr, nullptr, nullptr, V{"x", "code", "3"}},
      // A name of 40 characters is cut to 32; the address finds "code" and renames it.
      {0, "0123456789012345678901234567890123456789", &at, nullptr, nullptr, nullptr,
       V{"x", "01234567890123456789012345678901", "3"}},
      {1, "code", nullptr, nullptr, nullptr, nullptr, V{"x", "01234567890123456789012345678901", "3"}},
      {1, "0123456789012345678901234567890123456789", nullptr, nullptr, nullptr, nullptr, V{"x", "3"}},
      {0, "empty", nullptr, nullptr, nullptr, nullptr, V{"x", "3"}},  // nothing to keep
      {2, "", nullptr, &b, &p7, nullptr, V{"x"}},
      {0, "here", &at, nullptr, nullptr, nullptr, V{"x", "here"}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    BOOKMARK_Set(s.mode, s.name, s.address, nullptr, nullptr, 0, s.trace, s.position, s.time);
    EXPECT_EQ(Names(), s.names);
  }
  // The address of a name; a record bookmark has none.
  AddressValue found{};
  EXPECT_EQ(BOOKMARK_AddressOfName("here", &found), 1);
  EXPECT_EQ(found.offset, 0x1000u);
  EXPECT_EQ(BOOKMARK_AddressOfName("x", &found), 0);
  TracePosition position = 0;
  EXPECT_EQ(BOOKMARK_PositionOfName(&a, "x", &position), 1);
  EXPECT_EQ(position, p7);
  EXPECT_EQ(BOOKMARK_PositionOfName(&b, "x", &position), 0);
  BOOKMARK_Reset();
  EXPECT_EQ(BOOKMARK_Count(), 0);
}

// A quoted name as an address argument is the address of its bookmark.
TEST_F(BookmarkTest, AddressArgumentsTakeBookmarkNames) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  const AddressValue at{0x2000, 0};
  BOOKMARK_Set(0, "here", &at, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(Run("Data.dump \"here\""), "");
  EXPECT_EQ(Run("Data.dump \"there\""), "##emu_bmnotfound");
}

// The marks the trace list draws beside its lines: a record bookmark at a
// line's position, a time bookmark within a line's time interval, an address
// bookmark within a range.
TEST_F(BookmarkTest, MarksOfRecordsTimesAndAddresses) {
  TraceSource a, b;
  ANA_InitObject(&a);
  ANA_InitObject(&b);
  const TracePosition p7 = TracePosition{7} << 16, r9 = TracePosition{9} << 16, p9 = r9 + 0x8001;
  const TracePosition r1 = TracePosition{1} << 16, r8 = TracePosition{8} << 16;
  const std::int64_t t500 = 500, t900 = 900;
  const AddressValue code{0x1000, 0}, top{0xFFFFFFFF, 0};
  BOOKMARK_Set(0, "rec", nullptr, nullptr, nullptr, 0, &a, &p7, nullptr);
  BOOKMARK_Set(0, "instr", nullptr, nullptr, nullptr, 0, &b, &p9, nullptr);
  BOOKMARK_Set(0, "time", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t500);
  BOOKMARK_Set(0, "both", nullptr, nullptr, nullptr, 0, &a, &p9, &t900);  // a record of a with its time
  BOOKMARK_Set(0, "code", &code, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  BOOKMARK_Set(0, "top", &top, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  struct Marked {
    const char* what;
    TraceObject* trace;
    TracePosition position;
    std::int64_t t0, t1;
    int result;
  };
  const Marked marked[] = {
      {"record of the object", &a, p7, 0, 0, 1},
      {"record of another object", &b, p7, 0, 0, 0},
      {"instruction position", &b, p9, 0, 0, 1},
      {"its record alone", &b, r9, 0, 0, 0},
      {"time at t0", &a, r1, 500, 501, 1},
      {"time before t1", &a, r1, 400, 501, 1},
      {"time at t1", &a, r1, 400, 500, 0},
      {"empty interval", &a, r1, 500, 500, 0},
      // The time of a record bookmark of this object marks only its record;
      // for another object it is a point in time.
      {"own record's time", &a, r8, 850, 950, 0},
      {"other's record time", &b, r8, 850, 950, 1},
      {"own record and time", &a, p9, 850, 950, 1},
  };
  for (const Marked& m : marked) {
    SCOPED_TRACE(m.what);
    EXPECT_EQ(BOOKMARK_IsMarked(m.trace, m.position, m.t0, m.t1), m.result);
  }
  struct Range {
    const char* what;
    AddressValue start;
    std::uint32_t length;
    int result;
  };
  const Range ranges[] = {
      {"at the start", {0x1000, 0}, 1, 1},
      {"at the end", {0xFFC, 0}, 5, 1},
      {"just before", {0xFFC, 0}, 4, 0},
      {"just after", {0x1001, 0}, 16, 0},
      {"empty", {0x1000, 0}, 0, 0},
      {"wraps past the end of the space", {0xFFFFFFF0, 0}, 0x100, 1},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(BOOKMARK_AnyInRange(r.start, r.length), r.result);
  }
  // The tables follow every change.
  BOOKMARK_Set(1, "code", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(BOOKMARK_AnyInRange(code, 1), 0);
  BOOKMARK_Set(2, "", nullptr, nullptr, nullptr, 0, &a, &p7, nullptr);
  EXPECT_EQ(BOOKMARK_IsMarked(&a, p7, 0, 0), 0);
  BOOKMARK_Reset();
  EXPECT_EQ(BOOKMARK_IsMarked(&a, p9, 0, 1000), 0);
  EXPECT_EQ(BOOKMARK_AnyInRange(top, 1), 0);
}

}  // namespace
