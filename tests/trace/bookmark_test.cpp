// The bookmark table: creation, refilling, deletion and toggling by name,
// record, time, address or text; generated names; the BookMark commands and
// the BookMark command of the trace methods; the lookups by name of the
// address arguments and of the trace range arguments; the marks of the
// trace list's lines; the selection lists; STOre and its replay; what a new
// recording and a new program do to the bookmarks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/par.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/emuaddr.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/trace/simrec_array.h"
#include "trace/bookmark.h"
#include "trace/core/tracefile.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::int64_t kMillisecond = 12800 * 1000;

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int i = 0; i < BOOKMARK_Count(); ++i) names.emplace_back(BOOKMARK_At(i)->name);
  return names;
}

const BookmarkEntry* Named(const std::string& name) {
  for (int i = 0; i < BOOKMARK_Count(); ++i)
    if (name == BOOKMARK_At(i)->name) return BOOKMARK_At(i);
  return nullptr;
}

// A selection list (entries separated by 0x01) as a vector.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  if (list.empty()) return out;
  std::size_t start = 0;
  for (std::size_t end; (end = list.find('\x01', start)) != std::string::npos; start = end + 1)
    out.push_back(list.substr(start, end - start));
  out.push_back(list.substr(start));
  return out;
}

// The lines of a stored script between its header and "ENDDO", without the
// leading blank.
std::vector<std::string> StoredLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    if (line == "B::" || line == "ENDDO" || line.rfind("//", 0) == 0) continue;
    lines.push_back(line);
  }
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  return lines;
}

// Records n of the fake trace are at n microseconds.
int StampRead(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  out->timestamp = static_cast<std::int64_t>(record) * 12800;
  return 0;
}

class BookmarkTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    BOOKMARK_Reset();
    savedZero_ = TRACE_ZeroTime;
  }
  void TearDown() override {
    TRACE_ZeroTime = savedZero_;
    BOOKMARK_DialogOpener() = &BOOKMARK_OpenDialog;
    BOOKMARK_Reset();
    LoadTest::TearDown();
  }
  void RunScript(const std::string& path) {
    ASSERT_EQ(Run("DO " + path), "");
    for (int i = 0; i < 100 && ZEV_IsRunning(); ++i) SYS_RunStep();
    ASSERT_FALSE(ZEV_IsRunning());
  }
  std::int64_t savedZero_ = 0;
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
    const char* text;
    const char* file;
    TraceObject* trace;
    const TracePosition* position;
    const std::int64_t* time;
    V names;  // the bookmarks after the step
  };
  const Step steps[] = {
      {0, "", nullptr, nullptr, nullptr, &a, &p7, nullptr, V{"1"}},  // unnamed: the smallest free number
      {0, "", nullptr, nullptr, nullptr, nullptr, nullptr, &t, V{"1", "2"}},
      {0, "code", &at, nullptr, nullptr, nullptr, nullptr, nullptr, V{"1", "2", "code"}},
      {0, "", nullptr, nullptr, nullptr, &b, &p7, nullptr, V{"1", "2", "code", "3"}},  // same record, other object
      {0, "x", nullptr, nullptr, nullptr, &a, &p7, nullptr, V{"x", "2", "code", "3"}},  // the record's bookmark refilled
      {2, "", nullptr, nullptr, nullptr, nullptr, nullptr, &t, V{"x", "code", "3"}},    // toggled away by its time
      {1, "nosuch", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, V{"x", "code", "3"}},
      // A name of 40 characters is cut to 32; the address finds "code" and renames it.
      {0, "0123456789012345678901234567890123456789", &at, nullptr, nullptr, nullptr, nullptr, nullptr,
       V{"x", "01234567890123456789012345678901", "3"}},
      {1, "code", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, V{"x", "01234567890123456789012345678901", "3"}},
      {1, "0123456789012345678901234567890123456789", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
       V{"x", "3"}},
      {0, "empty", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, V{"x", "3"}},  // nothing to keep
      {0, "src", nullptr, nullptr, "main.c", nullptr, nullptr, nullptr, V{"x", "3"}},   // a source position alone
      {2, "", nullptr, nullptr, nullptr, &b, &p7, nullptr, V{"x"}},
      {0, "here", &at, nullptr, nullptr, nullptr, nullptr, nullptr, V{"x", "here"}},
      // A text is a criterion of its own: the same text finds its bookmark.
      {0, "typed", nullptr, "0x2000", nullptr, nullptr, nullptr, nullptr, V{"x", "here", "typed"}},
      {2, "", nullptr, "0x2000", nullptr, nullptr, nullptr, nullptr, V{"x", "here"}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const Step& s = steps[i];
    BOOKMARK_Set(s.mode, s.name, s.address, s.text, s.file, 1, s.trace, s.position, s.time);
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
  // Every change is announced and counted.
  const std::uint64_t rebuilds = BOOKMARK_RebuildCount();
  BOOKMARK_Reset();
  EXPECT_EQ(BOOKMARK_Count(), 0);
  EXPECT_GT(BOOKMARK_RebuildCount(), rebuilds);
}

// Unnamed bookmarks take the smallest free number among many; names that
// only look like numbers ("01", "7a") take none.
TEST_F(BookmarkTest, GeneratedNamesFillTheSmallestGap) {
  const AddressValue a{0x100, 0}, b{0x104, 0};
  BOOKMARK_Set(0, "01", &a, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  BOOKMARK_Set(0, "2a", &b, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  for (std::int64_t t = 1; t <= 2000; ++t) BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t);
  ASSERT_EQ(BOOKMARK_Count(), 2002);
  EXPECT_STREQ(BOOKMARK_At(2)->name, "1");
  EXPECT_STREQ(BOOKMARK_At(2001)->name, "2000");
  for (const char* gone : {"1000", "7"}) BOOKMARK_Set(1, gone, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  const std::int64_t more[] = {5000, 5001, 5002};
  for (const std::int64_t& t : more) BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t);
  const std::vector<std::string> names = Names();
  EXPECT_EQ((std::vector<std::string>(names.end() - 3, names.end())), (std::vector<std::string>{"7", "1000", "2001"}));
}

// The commands of the BookMark group, one after the other: what each leaves.
TEST_F(BookmarkTest, CreateDeleteAndToggleCommands) {
  using V = std::vector<std::string>;
  const std::string name32(32, 'n');
  struct Step {
    std::string line;
    const char* error;
    V names;
  };
  const Step steps[] = {
      // Twice at the same address: the second finds the first and refills it.
      {"BM.C , 0x1000", "", V{"1"}},
      {"BM.C , 0x1000", "", V{"1"}},
      // Toggle removes, then creates.
      {"BM.T , 0x1000", "", V{}},
      {"BM.T , 0x1000", "", V{"1"}},
      {"BM.C , 0x2000", "", V{"1", "2"}},
      // The smallest free number comes back.
      {"BM.D \"1\"", "", V{"2"}},
      {"BookMark.Create , 0x3000", "", V{"2", "1"}},
      // Deleting what no bookmark matches changes nothing.
      {"BM.D \"nosuch\"", "", V{"2", "1"}},
      {"BM.D , 0x4000", "", V{"2", "1"}},
      // A source position alone is dropped at once.
      {"BM.C \"src\" , main.c 12.", "", V{"2", "1"}},
      {"BM.C \"" + name32 + "n\" 0x5000", "##cbf_valtoolarge", V{"2", "1"}},
      {"BM.C \"" + name32 + "\" 0x5000", "", V{"2", "1", name32}},
      {"BM.RES", "", V{}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(Run(s.line), s.error);
    EXPECT_EQ(Names(), s.names);
  }
  // The address typed is the bookmark's text; its value is its address.
  ASSERT_EQ(Run("BM.C \"typed\" 0x1230+4"), "");
  const BookmarkEntry* b = Named("typed");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->hasText);
  EXPECT_STREQ(b->text, "0x1230+4");
  EXPECT_TRUE(b->hasAddress);
  EXPECT_EQ(b->address.offset, 0x1234u);
  EXPECT_FALSE(b->hasTime || b->hasRecord);
}

// Create with a name alone (or nothing) asks for the dialog and makes no
// bookmark; Delete and Toggle with a name alone make none either.
TEST_F(BookmarkTest, CreateWithANameAloneOpensTheDialog) {
  static std::vector<std::string> asked;
  asked.clear();
  BOOKMARK_DialogOpener() = [](const BookmarkEntry* b, const char* name) {
    asked.push_back((b ? "edit " : "new ") + std::string(name));
  };
  for (const char* line : {"BM.C \"later\"", "BM.C", "BM.T \"later\"", "BM.D \"later\""}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line), "");
    EXPECT_EQ(BOOKMARK_Count(), 0);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"new later", "new "}));
  // The real one: the bookmark dialog opens.
  BOOKMARK_DialogOpener() = &BOOKMARK_OpenDialog;
  constexpr std::uint32_t kDialog = 0x424F4F4D;
  ASSERT_EQ(WIN_FindByOwner(kDialog), nullptr);
  EXPECT_EQ(Run("BM.C \"later\""), "");
  WindowRecord* dialog = WIN_FindByOwner(kDialog);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->icon, 86);
  EXPECT_EQ(BOOKMARK_Count(), 0);
  WIN_Close(*dialog);
}

// A quoted name as an address argument is the address of its bookmark.
TEST_F(BookmarkTest, AddressArgumentsTakeBookmarkNames) {
  ASSERT_EQ(Run("BookMark.Create \"entry\" 0x10000100"), "");
  ASSERT_EQ(Run("BM.C \"when\" 2.ms"), "");
  EXPECT_EQ(Run("Data.dump \"entry\""), "");
  EXPECT_EQ(Run("Data.dump \"there\""), "##emu_bmnotfound");
  EXPECT_EQ(Run("Data.dump \"when\""), "##emu_bmnotfound");  // a time bookmark has no address
  // A bookmark made from another bookmark's name takes its address.
  ASSERT_EQ(Run("BM.C \"again\" \"entry\""), "");
  AddressValue found{};
  ASSERT_EQ(BOOKMARK_AddressOfName("again", &found), 1);
  EXPECT_EQ(found.offset, 0x10000100u);
}

// Renaming (as the dialog does) to the name of another bookmark leaves two
// of that name; lookups by name find the one created first.  A rename cuts
// the name at 32 characters.
TEST_F(BookmarkTest, DuplicateNamesFindTheFirst) {
  ASSERT_EQ(Run("BM.C \"a\" 0x1000"), "");
  ASSERT_EQ(Run("BM.C \"b\" 0x2000"), "");
  const std::uint64_t rebuilds = BOOKMARK_RebuildCount();
  BOOKMARK_Rename(1, "a");
  EXPECT_GT(BOOKMARK_RebuildCount(), rebuilds);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "a"}));
  AddressValue found{};
  ASSERT_EQ(BOOKMARK_AddressOfName("a", &found), 1);
  EXPECT_EQ(found.offset, 0x1000u);
  // Delete by name takes the first; the second is found next.
  ASSERT_EQ(Run("BM.D \"a\""), "");
  ASSERT_EQ(BOOKMARK_AddressOfName("a", &found), 1);
  EXPECT_EQ(found.offset, 0x2000u);
  BOOKMARK_Rename(0, std::string(40, 'x').c_str());
  EXPECT_EQ(Names(), (std::vector<std::string>{std::string(32, 'x')}));
}

// A rename to an empty name gives the smallest free number name, as an
// unnamed bookmark gets: the bookmark stays reachable by name.
TEST_F(BookmarkTest, RenameToAnEmptyNameTakesTheSmallestFreeNumber) {
  ASSERT_EQ(Run("BM.C , 0x1000"), "");
  ASSERT_EQ(Run("BM.C \"b\" 0x2000"), "");
  ASSERT_EQ(Run("BM.C \"3\" 0x3000"), "");
  BOOKMARK_Rename(1, "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"1", "2", "3"}));
  // Its own old number does not count as taken.
  BOOKMARK_Rename(2, nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_EQ(Run("BM.D \"2\""), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"1", "3"}));
}

// Set looks for the bookmark to refill by criterion, in the order name,
// record, time, address, text: a later bookmark of the name comes before an
// earlier one of the address or text.
TEST_F(BookmarkTest, SetFindsByCriterionInTheirOrder) {
  TraceSource a;
  ANA_InitObject(&a);
  const TracePosition p7 = TracePosition{7} << 16;
  const std::int64_t t = 12800, t2 = 25600;
  const AddressValue at{0x1000, 0};
  // 1: text; 2: address; 3: time; 4: record; 5: the name "n".
  BOOKMARK_Set(0, "", nullptr, "0x5000", nullptr, 0, nullptr, nullptr, nullptr);
  BOOKMARK_Set(0, "", &at, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t);
  BOOKMARK_Set(0, "", nullptr, nullptr, nullptr, 0, &a, &p7, nullptr);
  BOOKMARK_Set(0, "n", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t2);
  ASSERT_EQ(Names(), (std::vector<std::string>{"1", "2", "3", "4", "n"}));
  // Each toggle matches every remaining bookmark; the earliest criterion wins.
  for (const char* gone : {"n", "4", "3", "2", "1"}) {
    BOOKMARK_Set(2, "n", &at, "0x5000", nullptr, 0, &a, &p7, &t);
    EXPECT_EQ(Named(gone), nullptr) << gone;
  }
  EXPECT_EQ(BOOKMARK_Count(), 0);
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

// The selection lists and the chart markers, from one mixed table.
TEST_F(BookmarkTest, SelectionListsAndChartMarkers) {
  TraceSource a, b;
  ANA_InitObject(&a);
  ANA_InitObject(&b);
  const AddressValue high{0x3000, 0}, low{0x1000, 0};
  const TracePosition r20 = TracePosition{20} << 16, r5 = TracePosition{5} << 16, r9 = TracePosition{9} << 16;
  const std::int64_t t300 = 300, t100 = 100, t200 = 200;
  BOOKMARK_Set(0, "high", &high, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  BOOKMARK_Set(0, "r20", nullptr, nullptr, nullptr, 0, &a, &r20, nullptr);
  BOOKMARK_Set(0, "t300", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t300);
  BOOKMARK_Set(0, "low", &low, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  BOOKMARK_Set(0, "r5t200", nullptr, nullptr, nullptr, 0, &a, &r5, &t200);
  BOOKMARK_Set(0, "t100", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t100);
  BOOKMARK_Set(0, "b9", nullptr, nullptr, nullptr, 0, &b, &r9, nullptr);
  using V = std::vector<std::string>;
  EXPECT_EQ(Split(BOOKMARK_ListAddressNames()), (V{"\"low\"", "\"high\""}));
  EXPECT_EQ(Split(BOOKMARK_ListTimePairs()), (V{"\"t100\" \"r5t200\"", "\"r5t200\" \"t300\""}));
  // Time bookmarks by time, then record bookmarks without time by position.
  EXPECT_EQ(Split(BOOKMARK_ListTraceNames()), (V{"\"t100\"", "\"r5t200\"", "\"t300\"", "\"b9\"", "\"r20\""}));
  // The chart of a: its record bookmarks by record, the others by time, in
  // creation order, at most n.
  std::int64_t records[8] = {}, times[8] = {};
  ASSERT_EQ(BOOKMARK_CollectForTrace(&a, records, times, 8), 4);
  const std::int64_t unset = kTraceTimeUnset;
  EXPECT_EQ((std::vector<std::int64_t>(records, records + 4)), (std::vector<std::int64_t>{20, unset, 5, unset}));
  EXPECT_EQ((std::vector<std::int64_t>(times, times + 4)), (std::vector<std::int64_t>{unset, 300, 200, 100}));
  EXPECT_EQ(BOOKMARK_CollectForTrace(&a, records, times, 2), 2);
  // b sees a's record bookmark with a time as a time.
  ASSERT_EQ(BOOKMARK_CollectForTrace(&b, records, times, 8), 4);
  EXPECT_EQ((std::vector<std::int64_t>(records, records + 4)), (std::vector<std::int64_t>{unset, unset, unset, 9}));
  // Fewer than two time bookmarks give no pairs.
  BOOKMARK_Set(1, "t100", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  BOOKMARK_Set(1, "t300", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(BOOKMARK_ListTimePairs(), "");
}

// New records of a trace object: its record bookmarks (and those of its
// views) lose their record; a time bookmark keeps its time only while the
// trace begins at or before it.
TEST_F(BookmarkTest, NewRecordsDropRecordsAndEarlierTimes) {
  TraceSource trace, other;
  ANA_InitObject(&trace);
  ANA_InitObject(&other);
  trace.readFn = &StampRead;
  trace.hasTimestamps = 1;
  *trace.firstCell = 10;
  *trace.lastCell = 20;
  TraceObject view;
  ANA_InitView(&view, &trace, nullptr, nullptr);
  const TracePosition r15 = TracePosition{15} << 16, r12 = TracePosition{12} << 16;
  const std::int64_t t15 = 15 * 12800, t5 = 5 * 12800, t12 = 12 * 12800;
  BOOKMARK_Set(0, "rec", nullptr, nullptr, nullptr, 0, &trace, &r12, nullptr);
  BOOKMARK_Set(0, "rectime", nullptr, nullptr, nullptr, 0, &trace, &r15, &t15);
  BOOKMARK_Set(0, "view", nullptr, nullptr, nullptr, 0, &view, &r12, nullptr);
  BOOKMARK_Set(0, "other", nullptr, nullptr, nullptr, 0, &other, &r12, nullptr);
  BOOKMARK_Set(0, "early", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t5);
  BOOKMARK_Set(0, "t12", nullptr, nullptr, nullptr, 0, nullptr, nullptr, &t12);
  const AddressValue code{0x1000, 0};
  BOOKMARK_Set(0, "code", &code, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  // Recorded again: the trace now begins at record 11 (11 us).
  *trace.firstCell = 11;
  ANA_RecordsChanged(&trace);
  EXPECT_EQ(Names(), (std::vector<std::string>{"rectime", "other", "t12", "code"}));
  const BookmarkEntry* b = Named("rectime");
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->hasRecord);
  EXPECT_TRUE(b->hasTime);
  EXPECT_EQ(b->time, t15);
  EXPECT_TRUE(Named("other")->hasRecord);
  // A trace without timestamps leaves the times alone.
  trace.hasTimestamps = 0;
  *trace.firstCell = 14;
  ANA_RecordsChanged(&trace);
  EXPECT_EQ(Names(), (std::vector<std::string>{"rectime", "other", "t12", "code"}));
}

// Times are typed relative to the zero point and kept absolute; STOre
// writes them relative and the script gives the same absolute time back.
TEST_F(BookmarkTest, TimesFollowTheZeroPointThroughStoreAndReplay) {
  TRACE_ZeroTime = kMillisecond;
  ASSERT_EQ(Run("BM.C \"z\" 2ms"), "");
  ASSERT_EQ(Run("BM.C \"code\" 0x10000010"), "");
  const TracePosition r7 = TracePosition{7} << 16;
  BOOKMARK_Set(0, "rec", nullptr, nullptr, nullptr, 0, TRACE_Current(), &r7, nullptr);
  const TracePosition p8 = (TracePosition{8} << 16) + 0x8002;
  const std::int64_t t4 = 4 * kMillisecond;
  BOOKMARK_Set(0, "both", nullptr, nullptr, nullptr, 0, TRACE_Current(), &p8, &t4);
  ASSERT_EQ(CBF_EvaluateAddressText("SP:0x10000020", kParAddress), static_cast<int>(kParAddress));
  const AddressValue at = EMU_ResultAddress(0);
  BOOKMARK_Set(0, "adr", &at, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
  ASSERT_NE(Named("z"), nullptr);
  EXPECT_TRUE(Named("z")->hasTime);
  EXPECT_EQ(Named("z")->time, 3 * kMillisecond);
  const std::string path = Path("bm.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND BookMark"), "");
  const std::vector<std::string> lines = StoredLines(path);
  EXPECT_EQ(lines, (std::vector<std::string>{"BOOKMARK.RESET", "TRACE.BOOKMARK \"z\" 0.0020000000s",
                                             "BOOKMARK.CREATE \"code\" 0x10000010 ", "TRACE.BOOKMARK \"rec\" 7.",
                                             "TRACE.BOOKMARK \"both\" 8. 2. 0.0030000000s",
                                             "BOOKMARK.CREATE \"adr\" SP:0x10000020 ", ""}));
  ASSERT_EQ(Run("BM.RES"), "");
  ASSERT_EQ(BOOKMARK_Count(), 0);
  RunScript(path);
  EXPECT_EQ(Names(), (std::vector<std::string>{"z", "code", "rec", "both", "adr"}));
  EXPECT_EQ(Named("adr")->address.offset, 0x10000020u);
  EXPECT_STREQ(Named("adr")->text, "SP:0x10000020");
  ASSERT_NE(Named("z"), nullptr);
  EXPECT_EQ(Named("z")->time, 3 * kMillisecond);
  ASSERT_NE(Named("both"), nullptr);
  EXPECT_EQ(Named("both")->position, p8);
  EXPECT_EQ(Named("both")->time, t4);
  EXPECT_EQ(Named("rec")->position, r7);
  EXPECT_EQ(Named("code")->address.offset, 0x10000010u);
}

// A trace file loaded again is new records: the record bookmarks of the
// file's object lose their record; their time stays while the new file
// begins at or before it.
TEST_F(BookmarkTest, LoadingATraceFileDropsItsRecords) {
  // 700 records, -700 to -1, at first + 100 * (i + 1).
  const auto write = [this](const std::string& name, std::uint64_t first) {
    tracewriter::Spec spec;
    spec.recordSize = 12;
    spec.header.timestamps = 1;
    spec.header.last = -1;
    for (int i = 0; i < 700; ++i) {
      std::uint8_t r[12];
      StoreU64LE(r, first + static_cast<std::uint64_t>(100 * (i + 1)));
      StoreU32LE(r + 8, 0x2000u + 4u * static_cast<std::uint32_t>(i));
      spec.records.insert(spec.records.end(), r, r + 12);
    }
    const tracewriter::Bytes content = tracewriter::Build(spec);
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return Path(name);
  };
  const std::string early = write("early.ad", 0), late = write("late.ad", 1000000);
  ASSERT_EQ(Run("Analyzer.FILE " + early), "") << Message();
  TraceObject& file = ANA_FileObject();
  ASSERT_EQ(file.First(), -700);
  ASSERT_EQ(Run("Analyzer.BookMark \"f\" -100. /FILE"), "") << Message();
  const BookmarkEntry* b = Named("f");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->trace, &file);
  EXPECT_EQ(b->position, TracePosition{-100} * 65536);
  EXPECT_TRUE(b->hasTime);
  EXPECT_EQ(b->time, 100 * 601);
  ASSERT_EQ(Run("Analyzer.FILE " + early), "") << Message();
  b = Named("f");
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->hasRecord);
  EXPECT_EQ(b->time, 100 * 601);
  ASSERT_EQ(Run("Analyzer.FILE " + late), "") << Message();
  EXPECT_EQ(Named("f"), nullptr);
}

// A time typed to the analyzer's BookMark command, also with /FILE, is
// taken from the zero point of the trace displays, as BookMark.Create, the
// list and STOre take it: it is stored as it was typed.
TEST_F(BookmarkTest, TracedTimesTakeTheDisplaysZeroPointAlsoForTheFile) {
  tracewriter::Spec spec;
  spec.recordSize = 12;
  spec.header.timestamps = 1;
  spec.header.last = -1;
  for (int i = 0; i < 10; ++i) {
    std::uint8_t r[12];
    StoreU64LE(r, static_cast<std::uint64_t>(kMillisecond) * static_cast<std::uint64_t>(i + 1));
    StoreU32LE(r + 8, 0x2000u + 4u * static_cast<std::uint32_t>(i));
    spec.records.insert(spec.records.end(), r, r + 12);
  }
  const tracewriter::Bytes content = tracewriter::Build(spec);
  std::ofstream(Path("zero.ad"), std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  ASSERT_EQ(Run("Analyzer.FILE " + Path("zero.ad")), "") << Message();
  const std::int64_t savedFileZero = TRACE_FileZeroTime;
  TRACE_ZeroTime = kMillisecond;
  TRACE_FileZeroTime = 5 * kMillisecond;
  // (The trace command toggles: each takes a time of its own.)
  ASSERT_EQ(Run("Analyzer.BookMark \"live\" 2ms"), "") << Message();
  ASSERT_EQ(Run("Analyzer.BookMark \"file\" 4ms /FILE"), "") << Message();
  ASSERT_EQ(Run("BM.C \"made\" 6ms"), "") << Message();
  TRACE_FileZeroTime = savedFileZero;
  struct Case {
    const char* name;
    std::int64_t time;
    const char* stored;
  };
  const std::string path = Path("zero.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND BookMark"), "");
  const std::vector<std::string> lines = StoredLines(path);
  for (const Case& c : {Case{"live", 3 * kMillisecond, "\"live\" 0.0020000000s"},
                        Case{"file", 5 * kMillisecond, "\"file\" 0.0040000000s"},
                        Case{"made", 7 * kMillisecond, "\"made\" 0.0060000000s"}}) {
    ASSERT_NE(Named(c.name), nullptr) << c.name;
    EXPECT_EQ(Named(c.name)->time, c.time) << c.name;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(c.stored) != std::string::npos; }),
              lines.end())
        << c.stored;
  }
}

// A bookmark of a symbol follows it into a rebuilt program.
TEST_F(BookmarkTest, SymbolBookmarksFollowANewProgram) {
  const std::string dir = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/bookmark/";
  ASSERT_EQ(Run("Data.LOAD.Elf " + dir + "target_a.elf"), "") << Message();
  ASSERT_EQ(Run("BM.C \"t\" target"), "") << Message();
  ASSERT_EQ(Run("BM.C \"fixed\" 0x10000008"), "");
  AddressValue at{};
  ASSERT_EQ(BOOKMARK_AddressOfName("t", &at), 1);
  EXPECT_EQ(at.offset, 0x10000000u);
  EXPECT_TRUE(Named("t")->hasText);
  EXPECT_TRUE(Named("t")->hasSource);
  EXPECT_NE(std::string(Named("t")->file).find("target.c"), std::string::npos) << Named("t")->file;
  EXPECT_EQ(Named("t")->line, 13);  // as nios2-elf-addr2line gives it for 0x10000000
  ASSERT_EQ(Run("Data.LOAD.Elf " + dir + "target_b.elf"), "") << Message();
  ASSERT_EQ(BOOKMARK_AddressOfName("t", &at), 1);
  EXPECT_EQ(at.offset, 0x1000004Cu);
  EXPECT_EQ(Named("t")->line, 13);
  ASSERT_EQ(BOOKMARK_AddressOfName("fixed", &at), 1);
  EXPECT_EQ(at.offset, 0x10000008u);
  EXPECT_EQ(Named("fixed")->line, 6);  // addr2line: target.c:6 in target_b.elf
  // STOre writes the text with its source line; the line gives it back.
  const std::string path = Path("sym.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND BookMark"), "");
  const std::string line = std::string("BOOKMARK.CREATE \"t\" target ") + Named("t")->file + " " +
                           std::to_string(Named("t")->line) + ".";
  // In the new program 0x10000008 lies in a line of the function in front.
  ASSERT_TRUE(Named("fixed")->hasSource);
  const std::string fixed = "BOOKMARK.CREATE \"fixed\" 0x10000008 target.c " + std::to_string(Named("fixed")->line) + ".";
  EXPECT_EQ(StoredLines(path), (std::vector<std::string>{"BOOKMARK.RESET", line, fixed, ""}));
  ASSERT_EQ(Run("BM.RES"), "");
  RunScript(path);
  ASSERT_EQ(BOOKMARK_AddressOfName("t", &at), 1);
  EXPECT_EQ(at.offset, 0x1000004Cu);
  // Without symbols the bookmark keeps its text and loses its address,
  // silently ...
  ASSERT_EQ(Run("sYmbol.RESet"), "");
  EXPECT_EQ(Message(), "");
  ASSERT_NE(Named("t"), nullptr);
  EXPECT_EQ(BOOKMARK_AddressOfName("t", &at), 0);
  EXPECT_FALSE(Named("t")->hasSource);
  // ... until the symbol comes back.
  ASSERT_EQ(Run("Data.LOAD.Elf " + dir + "target_a.elf"), "") << Message();
  ASSERT_EQ(BOOKMARK_AddressOfName("t", &at), 1);
  EXPECT_EQ(at.offset, 0x10000000u);
}

// The analyzer's BookMark command on a recording of the simulator.
class BookmarkRecordingTest : public simrec::SimRecTraceTest {
 protected:
  void TearDown() override {
    BOOKMARK_Reset();
    simrec::SimRecTraceTest::TearDown();
  }
  static std::int64_t TimeOf(std::int32_t record) {
    TraceRecord r;
    TraceSource& o = ANA_Source();
    EXPECT_EQ(o.readFn(&o, record, &r, kTraceReadAll), 0);
    return r.timestamp;
  }
};

TEST_F(BookmarkRecordingTest, ARecordBookmarkTakesTheRecordsTimeAndToggles) {
  RunArray();
  TraceSource& o = ANA_Source();
  ASSERT_NE(o.stateFn(&o, nullptr), -1);
  const std::int32_t record = o.First() + 100;
  ASSERT_LE(record, o.Last());
  const std::int64_t time = TimeOf(record);
  ASSERT_FALSE(TRACE_TimeIsUnset(time));
  const std::string line = "Analyzer.BookMark \"r\" " + std::to_string(record) + ".";
  ASSERT_EQ(Run(line), "") << Message();
  const BookmarkEntry* b = Named("r");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->hasRecord);
  EXPECT_EQ(b->trace, &o);
  EXPECT_EQ(b->position, static_cast<TracePosition>(record) << 16);
  EXPECT_TRUE(b->hasTime);
  EXPECT_EQ(b->time, time);
  TracePosition position = 0;
  EXPECT_EQ(BOOKMARK_PositionOfName(&o, "r", &position), 1);
  EXPECT_EQ(position >> 16, record);
  // Again: it goes.
  ASSERT_EQ(Run(line), "");
  EXPECT_EQ(BOOKMARK_Count(), 0);
  // Through "Trace" with an instruction index.
  ASSERT_EQ(Run("Trace.BM , " + std::to_string(record) + ". 1."), "") << Message();
  ASSERT_EQ(BOOKMARK_Count(), 1);
  EXPECT_EQ(BOOKMARK_At(0)->position, (static_cast<TracePosition>(record) << 16) + 0x8001);
  EXPECT_EQ(BOOKMARK_At(0)->time, time);
}

// "Toggle Bookmark" of the trace list's popup menu runs the analyzer's
// BookMark command for the pointed row.
TEST_F(BookmarkRecordingTest, TheListsToggleBookmarkMarksThePointedRecord) {
  RunArray();
  TraceSource& o = ANA_Source();
  ASSERT_NE(o.stateFn(&o, nullptr), -1);
  const std::int32_t record = o.First() + 10;
  ASSERT_EQ(Run("Analyzer.List"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(TRACE_ListState(*w), nullptr);
  TracePointedRow& pointed = TRACE_PointedRow();
  pointed = TracePointedRow{};
  pointed.record = record;
  pointed.position = static_cast<TracePosition>(record) << 16;
  pointed.time = TimeOf(record);
  WIN_SetCurrent(w);
  EXPECT_EQ(TRACE_MenuToggleBookmark(0), 1);
  ASSERT_EQ(BOOKMARK_Count(), 1) << Message();
  const BookmarkEntry* b = BOOKMARK_At(0);
  EXPECT_TRUE(b->hasRecord);
  EXPECT_EQ(b->position, static_cast<TracePosition>(record) << 16);
  EXPECT_EQ(b->time, TimeOf(record));
  EXPECT_EQ(BOOKMARK_IsMarked(&o, b->position, 0, 0), 1);
  // The second toggle removes it.
  WIN_SetCurrent(w);
  TRACE_MenuToggleBookmark(0);
  EXPECT_EQ(BOOKMARK_Count(), 0);
}

// A recording made again with no window reading the trace: STOre asks the
// trace for its new records first and writes what is left.
TEST_F(BookmarkRecordingTest, StoreWritesWhatANewRecordingLeft) {
  RunArray();
  TraceSource& o = ANA_Source();
  ASSERT_NE(o.stateFn(&o, nullptr), -1);
  ASSERT_EQ(Run("Analyzer.BookMark \"r\" " + std::to_string(o.First() + 100) + "."), "");
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("Analyzer.Arm"), "") << Message();
  ASSERT_EQ(Run("Go"), "");
  for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  ASSERT_EQ(EMU_RunState(), 0);
  if (ANA_StateValue() == 1) {
    ASSERT_EQ(Run("Analyzer.OFF"), "");
  }
  // Nothing has read the new records yet.
  ASSERT_NE(Named("r"), nullptr);
  ASSERT_TRUE(Named("r")->hasRecord);
  const std::string path = Path("rec.cmm");
  ASSERT_EQ(Run("STOre " + path + " ND BookMark"), "");
  EXPECT_EQ(StoredLines(path), (std::vector<std::string>{"BOOKMARK.RESET", ""}));
  EXPECT_EQ(BOOKMARK_Count(), 0);
}

// Init and a new recording drop the record of a record bookmark, the new
// recording its time when the new trace begins later; a later time and an
// address stay.
TEST_F(BookmarkRecordingTest, RecordingAgainDropsTheRecords) {
  RunArray();
  TraceSource& o = ANA_Source();
  ASSERT_NE(o.stateFn(&o, nullptr), -1);
  const std::int32_t record = o.First() + 100;
  const std::int64_t before = TimeOf(record);
  ASSERT_EQ(Run("Analyzer.BookMark \"r\" " + std::to_string(record) + "."), "");
  ASSERT_EQ(Run("Analyzer.BookMark \"late\" 10s"), "");
  ASSERT_EQ(Run("BM.C \"code\" 0x10000000"), "");
  ASSERT_TRUE(Named("r") && Named("r")->hasRecord && Named("r")->hasTime);
  // Init empties the trace: the record goes, the time stays.
  ASSERT_EQ(Run("Analyzer.Init"), "");
  ASSERT_NE(Named("r"), nullptr);
  EXPECT_FALSE(Named("r")->hasRecord);
  EXPECT_TRUE(Named("r")->hasTime);
  RunArray();
  ASSERT_NE(o.stateFn(&o, nullptr), -1);
  ASSERT_GT(TimeOf(o.First()), before);
  EXPECT_EQ(Names(), (std::vector<std::string>{"late", "code"}));
  ASSERT_NE(Named("late"), nullptr);
  EXPECT_TRUE(Named("late")->hasTime);
  EXPECT_FALSE(Named("late")->hasRecord);
}

}  // namespace
