// Trace objects: cells shared by views and copies, record ranges of the
// analyzer source, clipping, cached time references, the start snapshot,
// the loaded check and the address class of trace addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/host/trap.h"
#include "emu/emurun.h"
#include "tests/support/core_fixture.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"

namespace {

// A source of records numbered first..last whose record n has the time
// 100 * n + 5000 and the address n; reads are counted.
struct CountingSource {
  // Shared by all sources of this type and set back to 0 by each construction, so a count covers
  // only the reads since the latest source was built.
  static inline int reads = 0;
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t mask) {
    ++reads;
    // The bounds are read through the cells on each call, so a test that moves a cell changes what
    // is readable. Outside them the caller gets 7 and the output record is left untouched.
    if (n < o->First() || n > o->Last()) return 7;
    TRACE_ClearRecord(*out);
    out->address = static_cast<std::uint32_t>(n);
    // The time is filled in only when the mask asks for it. Record -20, for example, gets 100 *
    // -20 + 5000 = 3000.
    out->timestamp = (mask & kTraceReadTime) ? 100 * std::int64_t{n} + 5000 : kTraceTimeUnset;
    return 0;
  }
  static int State(TraceObject*, const void*) { return 0; }
  TraceSource source;
  CountingSource(std::int32_t first, std::int32_t last, bool timestamps = true) {
    // Must come first: it points the cells that are still null at the object's own storage, and
    // the range is then written through those pointers.
    ANA_InitObject(&source);
    *source.firstCell = first;
    *source.lastCell = last;
    source.hasTimestamps = timestamps ? 1 : 0;
    source.readFn = &Read;
    source.stateFn = &State;
    ANA_ResetTimeRefs(&source);
    reads = 0;
  }
};

class TraceObjectTest : public CoreTest {};

TEST_F(TraceObjectTest, AViewSharesItsParentsCellsAndFollowsItsGeneration) {
  CountingSource s(-100, -1);
  TraceObject view;
  ANA_InitView(&view, &s.source, &ANA_ViewStateFn, &ANA_ViewForwardRead);
  EXPECT_EQ(view.firstCell, s.source.firstCell);
  EXPECT_EQ(view.viewFlags, kTraceViewDerived);
  EXPECT_STREQ(view.name, s.source.name);
  // The view was built before this change, so its generation can only match again once its own
  // state function has run. That call also refreshes the count: -1 - (-100) + 1 = 100 records.
  ANA_RecordsChanged(&s.source);
  EXPECT_EQ(view.stateFn(&view, nullptr), 0);
  EXPECT_EQ(view.generation, s.source.generation);
  EXPECT_EQ(view.recordCount, 100);
  EXPECT_NE(view.options & 0x4, 0u);
  TraceRecord r;
  ASSERT_EQ(view.readFn(&view, -3, &r, kTraceReadAll), 0);
  EXPECT_EQ(r.address, static_cast<std::uint32_t>(-3));
  // Clearing the source empties the view; a REF set through the view is the source's.
  ANA_ClearObject(&s.source);
  // An empty range is written as 0 to -1, so that last - first + 1 gives 0. The view needs no
  // state call to see it, because it reads the same cells.
  EXPECT_EQ(view.First(), 0);
  EXPECT_EQ(view.Last(), -1);
  *view.refCell = 5;
  EXPECT_EQ(s.source.Ref(), 5);
}

TEST_F(TraceObjectTest, ACopyOwnsItsCellsAndKeepsForeignOnes) {
  // Set before the initialization, which keeps a cell pointer that is already there and supplies
  // storage only for the others.
  std::int32_t methodFirst = -4;
  TraceObject a;
  a.firstCell = &methodFirst;
  ANA_InitObject(&a);
  *a.lastCell = 9;
  // A plain member-wise copy would leave b.lastCell pointing into a, and writing through b would
  // then change a. The copy has to redirect pointers to a's own storage into its own, and leave
  // pointers to outside variables alone.
  TraceObject b = a;
  EXPECT_EQ(b.firstCell, &methodFirst);  // a method's variable stays shared
  EXPECT_EQ(b.lastCell, &b.own.last);
  EXPECT_EQ(b.Last(), 9);
  *b.lastCell = 3;
  EXPECT_EQ(a.Last(), 9);
}

TEST_F(TraceObjectTest, FileObjectsTakeTheSourcesNameKindAndSharedCells) {
  CountingSource s(1, 10);
  s.source.kind = TraceKind::Art;
  s.source.name = "ART";
  s.source.options = 0x800000;
  TraceObject file, load;
  // The last argument picks the role: 0 makes a FILE object, 1 a LOAD object.
  ANA_InitFromDescriptor(&file, &s.source, 0);
  ANA_InitFromDescriptor(&load, &s.source, 1);
  EXPECT_EQ(file.role, kTraceRoleFile);
  EXPECT_EQ(load.role, kTraceRoleLoad);
  EXPECT_EQ(file.kind, TraceKind::Art);
  EXPECT_STREQ(file.name, "ART");
  EXPECT_EQ(file.options, 0x800000u);
  EXPECT_EQ(file.wantedCell, s.source.wantedCell);
  // The record range is not shared, unlike the wanted cell: a loaded file has its own first and
  // last record.
  EXPECT_NE(file.firstCell, s.source.firstCell);
  EXPECT_EQ(file.File(), nullptr);
  // Without a file nothing is readable: FILE objects report "not loaded",
  // others "armed".
  const struct {
    TraceObject* object;
    const char* key;
  } cases[] = {{&file, "#ana_notload"}, {&load, "#ana_isarmed"}};
  for (const auto& k : cases) {
    std::string key;
    // The check reports failure by throwing, and the message key is read afterwards. If nothing
    // were thrown, the key would stay empty and the comparison below would fail.
    try {
      ANA_CheckLoaded(k.object);
    } catch (const TrapJump&) {
      key = WIN_MessageHelpKey();
    }
    EXPECT_EQ(key, k.key);
  }
  EXPECT_EQ(ANA_CheckLoaded(&s.source), 1);
}

TEST_F(TraceObjectTest, ClipRangeEmptiesRangesOutsideTheData) {
  CountingSource s(-100, -1);
  // Both empty results keep last == first - 1, so a length computed from them is 0: 0..-1 for the
  // range above the data, -100..-101 for the one below. A partly overlapping range is cut at the
  // edges, and one inside is returned as it is.
  const struct {
    std::int32_t first, last, wantFirst, wantLast;
  } cases[] = {
      {10, 5, 0, -1},        // wholly above: empty
      {-200, -150, -100, -101},  // wholly below: empty
      {-200, 50, -100, -1},
      {-10, -5, -10, -5},
  };
  for (const auto& k : cases) {
    std::int32_t f = k.first, l = k.last;
    ANA_ClipRange(&s.source, &f, &l);
    EXPECT_EQ(f, k.wantFirst) << k.first << ".." << k.last;
    EXPECT_EQ(l, k.wantLast) << k.first << ".." << k.last;
  }
  // An unset bound stands for the matching end of the data.
  std::int32_t f = TRACE_UNSET, l = TRACE_UNSET;
  ANA_DefaultRange(&s.source, &f, &l);
  EXPECT_EQ(f, -100);
  EXPECT_EQ(l, -1);
}

TEST_F(TraceObjectTest, ZeroTimeComesFromRecordZeroOrTheNearestEdge) {
  // The zero time is that of the record closest to number 0: record -1 gives 4900, record 1 gives
  // 5100, and where record 0 exists it gives 5000.
  const struct {
    std::int32_t first, last;
    std::int64_t zero;
  } cases[] = {{-50, -1, 100 * -1 + 5000}, {1, 10, 100 * 1 + 5000}, {-5, 5, 5000}};
  for (const auto& k : cases) {
    CountingSource s(k.first, k.last);
    ASSERT_EQ(ANA_UpdateTimeRefs(&s.source, 0), 0);
    EXPECT_EQ(*s.source.zeroTime, k.zero) << k.first;
    EXPECT_EQ(*s.source.firstTime, 100 * std::int64_t{k.first} + 5000);
    EXPECT_EQ(*s.source.lastTime, 100 * std::int64_t{k.last} + 5000);
    EXPECT_TRUE(TRACE_TimeIsUnset(*s.source.refTime));  // no REF
    // Filled once: a second update reads nothing.
    const int reads = CountingSource::reads;
    ANA_UpdateTimeRefs(&s.source, 0);
    EXPECT_EQ(CountingSource::reads, reads);
  }
  // REF inside gives its time; new records forget every time.
  CountingSource s(1, 10);
  *s.source.refCell = 4;
  EXPECT_EQ(ANA_UpdateRefTime(&s.source, 0), 5400);
  ANA_RecordsChanged(&s.source);
  EXPECT_EQ(s.source.Ref(), TRACE_UNSET);
  EXPECT_TRUE(TRACE_TimeIsUnset(*s.source.zeroTime));
  // Without timestamps no record is read.
  CountingSource none(1, 10, false);
  // Building the source above has just reset the read counter, so the final 0 speaks for these two
  // calls alone.
  ANA_UpdateTimeRefs(&none.source, 0);
  ANA_UpdateRefTime(&none.source, 0);
  EXPECT_EQ(CountingSource::reads, 0);
}

TEST_F(TraceObjectTest, RecordAtTimeFindsTheFirstRecordAtOrAfterIt) {
  CountingSource s(-50, -1);
  // Record -20 has the time 3000. The next query, 2999, lies between record -21 at 2900 and record
  // -20, and goes up to the later one. Time 0 is exactly that of record -50, the first.
  EXPECT_EQ(ANA_RecordAtTime(&s.source, 100 * -20 + 5000), -20);
  EXPECT_EQ(ANA_RecordAtTime(&s.source, 100 * -20 + 4999), -20);
  EXPECT_EQ(ANA_RecordAtTime(&s.source, 0), -50);
}

// The analyzer source numbers FIFO records -n..-1 and the other modes 1..n.
TEST_F(TraceObjectTest, AnalyzerRecordRangesFollowTheMode) {
  // Static, so that the lambda can use it without a capture while the loop below changes it for
  // each case.
  static std::int32_t written = 0;
  AnalyzerTraceLayer layer;
  layer.fillLevel = [](std::int32_t* w, std::int64_t* total) {
    *w = written;
    *total = written;
    return 0;
  };
  ANA_SetTraceLayer(layer);
  // The record count is the smaller of written and depth. With 1000 written into 256, FIFO shows
  // -256..-1 and the start of the recording has been overwritten. STACK with 10 written into 8
  // shows 1..8, which still includes the start, so the snapshot stays valid.
  const struct {
    int mode;
    std::int32_t depth, written, first, last;
    bool snapshotKept;
  } cases[] = {
      {0, 256, 1000, -256, -1, false},  // FIFO overwritten: the snapshot is gone
      {0, 256, 10, -10, -1, true},
      {1, 256, 10, 1, 10, true},        // STACK
      {1, 8, 10, 1, 8, true},
  };
  for (const auto& k : cases) {
    AnalyzerTraceState& a = ANA_Analyzer();
    TraceSource& s = ANA_Source();
    s.snapshotId = 3;
    a.mode = k.mode;
    a.depth = k.depth;
    a.state = 2;
    // Makes the next state call take over the new fill level and return 1; the second call then
    // finds nothing pending and returns 0.
    a.dataPending = true;
    written = k.written;
    EXPECT_EQ(s.stateFn(&s, nullptr), 1);
    EXPECT_EQ(s.First(), k.first) << k.mode << " " << k.written;
    EXPECT_EQ(s.Last(), k.last) << k.mode << " " << k.written;
    EXPECT_EQ(ANA_HasStartSnapshot(&s), k.snapshotKept ? 1 : 0);
    EXPECT_EQ(s.stateFn(&s, nullptr), 0);  // nothing new
    // The flow view shows the same range.
    EXPECT_EQ(ANA_FlowView().parent, &s);
    EXPECT_EQ(ANA_FlowView().First(), k.first);
  }
  // While recording nothing is readable.
  ANA_Analyzer().state = 1;
  EXPECT_EQ(ANA_Source().stateFn(&ANA_Source(), nullptr), -1);
  // The layer is global and its hook refers to this test's variable, so an empty one is put back
  // at the end.
  ANA_SetTraceLayer(AnalyzerTraceLayer{});
}

TEST_F(TraceObjectTest, AnalyzerRecordsGetLanesWidthAndAccessClass) {
  AnalyzerTraceLayer layer;
  // The layer is given the distance back from the last record, not the record number: with last =
  // -1, record -1 is distance 0 and record -2 is distance 1.
  layer.readRecord = [](std::int32_t distance, TraceRecord* out) {
    out->address = 0x1000 + static_cast<std::uint32_t>(distance);
    out->control[2] = distance == 0 ? 0x2 : 0x1;
    out->control[3] = 0x0c;  // lanes 0 and 1 enabled
  };
  ANA_SetTraceLayer(layer);
  TraceSource& s = ANA_Source();
  *s.firstCell = -2;
  *s.lastCell = -1;
  TraceRecord r;
  ASSERT_EQ(s.readFn(&s, -1, &r, kTraceReadAll), 0);
  EXPECT_EQ(r.address, 0x1000u);
  EXPECT_EQ(r.flags, 2u);
  EXPECT_EQ(r.addressValue.access, 0x11100000u);
  EXPECT_EQ(r.laneMask, 3u);
  EXPECT_EQ(r.width, 2);
  EXPECT_EQ(r.logicalAddress.offset, 0x1000u);
  ASSERT_EQ(s.readFn(&s, -2, &r, kTraceReadAll), 0);
  EXPECT_EQ(r.flags, 65u);  // a write
  EXPECT_EQ(r.addressValue.access, 0x21100000u);
  // A read outside the range still returns 0, so the return value does not tell a caller that the
  // record was missing. The timestamp is 0 here as well, not the unset value.
  ASSERT_EQ(s.readFn(&s, 5, &r, kTraceReadAll), 0);  // outside: all zero
  EXPECT_EQ(r.address, 0u);
  EXPECT_EQ(r.timestamp, 0);
  ANA_SetTraceLayer(AnalyzerTraceLayer{});
}

TEST_F(TraceObjectTest, SnapshotNeedsAStoppedTargetWithItsContext) {
  CountingSource s(1, 3);
  TraceObject view;
  ANA_InitView(&view, &s.source, &ANA_ViewStateFn, &ANA_ViewForwardRead);
  EMU_SetRunState(1);
  // Asked for through the view while the target runs: no snapshot is made, and the id that says
  // so, -1, is found on the source behind the view.
  ANA_TakeStartSnapshot(&view, 0);
  EXPECT_EQ(s.source.snapshotId, -1);  // kept on the root
  EXPECT_EQ(ANA_SetStopAddress(&view), 1);
  EMU_SetRunState(0);
  ANA_ClearObject(&s.source);
  EXPECT_EQ(s.source.snapshotId, 0);
  EXPECT_EQ(s.source.stopAddress.offset, 0xffffffffu);
}

TEST_F(TraceObjectTest, AddressClassOfTraceAddresses) {
  EMU_SetRunState(1);  // running: the context is not valid
  ANA_AccessClass() = 0;
  EXPECT_EQ(ANA_MakeAddress(0x1234), 0x91001234u);
  // With class -1 the access only gains its top bit: 0x21100000 becomes 0xa1100000. Class
  // 0x3f100000 leaves it unchanged. Class 0xe0000 replaces the upper half and keeps the lower, so
  // 0x21100005 becomes 0x000e0005.
  const struct {
    std::int32_t cls;
    std::uint32_t access, want;
  } cases[] = {
      {-1, 0x21100000u, 0xa1100000u},
      {0x3f100000, 0x21100005u, 0x21100005u},
      {0xe0000, 0x21100005u, 0x000e0005u},
  };
  for (const auto& k : cases) {
    ANA_AccessClass() = k.cls;
    EXPECT_EQ(ANA_MakeAddress(k.access), k.want) << std::hex << k.cls;
  }
  // The class is global and still holds the last case's value; with 0 the result below depends on
  // the run state.
  ANA_AccessClass() = 0;
  AddressValue a{0x100, 0x21100000u};
  ANA_FixRecordAddressClass(&a);  // running, no image: absolute
  EXPECT_EQ(a.access, 0xa1100000u);
  ANA_AccessClass() = 0xe0000;
  AddressValue b{0x100, 0x21100000u};
  ANA_FixRecordAddressClass(&b);
  EXPECT_EQ(b.access, 0x000e0000u);
  ANA_AccessClass() = 0;
  EMU_SetRunState(0);
  AddressValue c{0x100, 0x21100000u};
  ANA_FixRecordAddressClass(&c);  // stopped: unchanged
  EXPECT_EQ(c.access, 0x21100000u);
}

TEST_F(TraceObjectTest, FixedResultHooks) {
  EXPECT_EQ(ANA_NoRecordCallback(), -1);
  EXPECT_EQ(ANA_NoRecordAt(nullptr, 1), nullptr);
  EXPECT_EQ(ANA_ZeroHook(), 0);
  // Cleared first, so that the 0x80 found afterwards comes from the idle call.
  ANA_Source().options = 0;
  ANA_SetIdleState();
  EXPECT_EQ(ANA_Source().options, 0x80u);
  // Starts at a nonzero value to show that the hook really stores 0. The second output may be
  // null.
  std::int32_t written = 5;
  EXPECT_EQ(ANA_NoFillLevel(&written, nullptr), 0);
  EXPECT_EQ(written, 0);
}

}  // namespace
