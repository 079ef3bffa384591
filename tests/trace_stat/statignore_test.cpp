// The record ignore mask (the ranges Ignore and Use mark, typed and given
// directly, a trace without marks, a bitmap that cannot be had), the
// per-task stacks of the tracker and the kernel marker depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "symbols/symedit.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/stat/statignore.h"
#include "trace/stat/statservice.h"
#include "trace/stat/statwindow.h"
#include "trace/display/listwin.h"
#include "window/win.h"
#include "trace/stat/stattracker.h"

// Allocations above the limit fail while it is set (0: none fail), so that
// a bitmap too large for the memory can be asked for.
namespace {
// Constant-initialised to 0, so allocations made by static constructors before main already see
// the limit off.
std::size_t g_failAbove = 0;
void* Allocate(std::size_t size) {
  // The limit itself still passes: with 1 << 20 a request of 1048576 bytes succeeds and one of
  // 1048577 fails.
  if (g_failAbove && size > g_failAbove) return nullptr;
  // malloc(0) may return null, which the callers would take for a failed allocation, so at least
  // one byte is requested.
  return std::malloc(size ? size : 1);
}
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// These operators replace the global ones for the whole test program, so each form of new has to
// draw on malloc and each form of delete on free. The throwing forms must not return null, hence
// bad_alloc.
void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
// The nothrow forms report the limit as a null pointer, so code under test that checks for null
// meets the same failure without an exception.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Holds the limit for one scope, so it is lifted even when an ASSERT leaves the test early. It
// does not nest: the destructor sets 0, not the previous limit. Copying is deleted because a
// copy's end would lift the limit too soon.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::size_t above) { g_failAbove = above; }
  ~FailingAllocations() { g_failAbove = 0; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// A trace of `count` records from record `first` on.
struct Records {
  TraceObject object;
  Records(std::int32_t first, std::int32_t count) {
    // Has to run before the next lines, which write through the object's cell pointers.
    ANA_InitObject(&object);
    *object.firstCell = first;
    *object.lastCell = first + count - 1;
    object.recordCount = count;
  }
  // One character per record in trace order; '-' stands for a negative result, which keeps "no
  // mark available" apart from a mark of 0.
  std::string Marks() {
    std::string bits;
    for (std::int32_t r = object.First(); r <= object.Last(); ++r) {
      const int m = TRACE_GetRecordMark(&object, r);
      bits += m < 0 ? '-' : static_cast<char>('0' + m);
    }
    return bits;
  }
};

// ---- The ranges ------------------------------------------------------------------------------------

TEST(StatIgnore, RangesAreClampedToTheTrace) {
  struct Case {
    const char* name;
    std::int32_t first, last;  // relative to the trace's first record; kAll: none
    const char* marks;
  };
  constexpr std::int32_t kAll = TRACE_UNSET;
  // With only a first record given, just that record is marked; with neither given, the whole
  // trace is. An empty range still succeeds but makes no marks, so its records read '-' and not
  // '0'.
  const Case cases[] = {
      {"everything", kAll, kAll, "1111111111111"},
      {"one record", 4, kAll, "0000100000000"},
      {"a range", 3, 6, "0001111000000"},
      {"from before the first record", -5, 2, "1110000000000"},
      {"up to beyond the last", 10, 40, "0000000000111"},
      // After the end the start is held at the last record.
      {"after the end", 20, 30, "0000000000001"},
      {"before the first record", -9, -3, "-------------"},
      {"reversed", 6, 5, "-------------"},
  };
  // Record numbers may be negative, so a mark's position must count from the first record: from
  // base -100, "a range" marks records -97 to -94, yet the string is the same as from 0.
  for (const std::int32_t base : {0, -100, 1000}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(base));
      Records t(base, 13);
      // The unset value must not be shifted by the base, or it would become an ordinary record
      // number.
      const std::int32_t first = k.first == kAll ? kAll : base + k.first;
      const std::int32_t last = k.last == kAll ? kAll : base + k.last;
      ASSERT_EQ(STAT_MarkRecords(&t.object, first, last, true), 0);
      EXPECT_EQ(t.Marks(), k.marks);
      if (t.Marks()[0] != '-') {
        // Thirteen marks, eight to an element, round up to two elements.
        EXPECT_EQ(t.object.markMapCell->size(), 2u);
        EXPECT_EQ(*t.object.markValidCell, 1);
      }
    }
  }
}

TEST(StatIgnore, UseTakesRecordsBackAndMakesNoBitmap) {
  Records t(0, 13);
  ASSERT_EQ(STAT_MarkRecords(&t.object, TRACE_UNSET, TRACE_UNSET, false), 0);
  EXPECT_TRUE(t.object.markMapCell->empty());
  ASSERT_EQ(STAT_MarkRecords(&t.object, TRACE_UNSET, TRACE_UNSET, true), 0);
  ASSERT_EQ(STAT_MarkRecords(&t.object, 2, 11, false), 0);
  // Taking back 2 to 11, both ends included, leaves records 0, 1 and 12 marked.
  EXPECT_EQ(t.Marks(), "1100000000001");
  // A trace that grew gets the bits of its new records, cleared.
  *t.object.lastCell = 19;
  // Twenty records exceed the 16 that two elements hold, so the bitmap must grow; records 13 to 15
  // fall on formerly spare bits of the second element.
  t.object.recordCount = 20;
  ASSERT_EQ(STAT_MarkRecords(&t.object, 0, 0, false), 0);
  ASSERT_EQ(STAT_MarkRecords(&t.object, 19, TRACE_UNSET, true), 0);
  // Record 0 was taken back, 1 and 12 survive the growth, and 19 is newly marked.
  EXPECT_EQ(t.Marks(), "01000000000010000001");
}

TEST(StatIgnore, ABitmapThatCannotBeHadLeavesTheMarksAsTheyWere) {
  Records t(0, 13);
  ASSERT_EQ(STAT_MarkRecords(&t.object, 1, 1, true), 0);
  *t.object.lastCell = 40000000 - 1;
  t.object.recordCount = 40000000;
  *t.object.markValidCell = 0;
  {
    // A bitmap for 40000000 records takes 5000000 bytes, well above this limit of 1048576, while
    // small allocations go on working.
    FailingAllocations failing(1 << 20);
    EXPECT_EQ(STAT_MarkRecords(&t.object, 5, 5, true), -1);
    EXPECT_EQ(TRACE_GetMarkBitmap(&t.object), nullptr);
  }
  EXPECT_EQ(t.object.markMapCell->size(), 2u);
  EXPECT_EQ(TRACE_GetRecordMark(&t.object, 1), 1);
  // The old bitmap still covers record 5, so it reads as unmarked and not as having no mark.
  EXPECT_EQ(TRACE_GetRecordMark(&t.object, 5), 0);
  // The cell was set to 0 before the failing call, so a 1 here would show that the call had
  // announced a change it did not make.
  EXPECT_EQ(*t.object.markValidCell, 0);
  // An object without mark cell has no bitmap.
  t.object.markMapCell = nullptr;
  EXPECT_EQ(TRACE_GetMarkBitmap(&t.object), nullptr);
}

// ---- The commands ---------------------------------------------------------------------------------

class StatIgnoreCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    TraceObject& o = ANA_Source();
    // The object outlives the test, so its bounds are put back in TearDown. For the valid cell the
    // pointer is kept, because a test sets that pointer to null; the marks are not kept but
    // cleared.
    saved_ = {*o.firstCell, *o.lastCell, o.recordCount, o.markValidCell};
    *o.firstCell = 0;
    *o.lastCell = 12;
    o.recordCount = 13;
    o.markMapCell->clear();
  }
  void TearDown() override {
    TraceObject& o = ANA_Source();
    *o.firstCell = saved_.first;
    *o.lastCell = saved_.last;
    o.recordCount = saved_.count;
    o.markValidCell = saved_.changed;
    o.markMapCell->clear();
    SimDebuggerTest::TearDown();
  }
  // Expects a bitmap to exist: a negative mark gets no '-' here but turns into a character below
  // '0'.
  static std::string Marks() {
    std::string bits;
    for (std::int32_t r = 0; r < 13; ++r) bits += static_cast<char>('0' + TRACE_GetRecordMark(&ANA_Source(), r));
    return bits;
  }

 private:
  struct Saved {
    std::int32_t first, last, count;
    std::uint8_t* changed;
  } saved_{};
};

// Each command works on the marks the previous one left, so their order matters. The range 3.--5.
// includes both ends and clears three records.
TEST_F(StatIgnoreCommandTest, IgnoreAndUseMarkTheTypedRecords) {
  ASSERT_EQ(Run("Analyzer.STATistic.Ignore"), "");
  EXPECT_EQ(Marks(), "1111111111111");
  ASSERT_EQ(Run("Analyzer.STATistic.Use 3.--5."), "");
  EXPECT_EQ(Marks(), "1110001111111");
  ASSERT_EQ(Run("A.STAT.U 9."), "");
  EXPECT_EQ(Marks(), "1110001110111");
  ASSERT_EQ(Run("Trace.STATistic.Use"), "");
  EXPECT_EQ(Marks(), "0000000000000");
}

TEST_F(StatIgnoreCommandTest, ATraceWithoutMarksOrMemoryRefuses) {
  {
    FailingAllocations failing(1 << 20);
    ANA_Source().recordCount = 40000000;
    EXPECT_EQ(Run("Analyzer.STATistic.Ignore 2."), "_win_fatalerror");
  }
  // Back to 13 records, so the second refusal can come only from the null valid cell and not from
  // the size.
  ANA_Source().recordCount = 13;
  EXPECT_TRUE(ANA_Source().markMapCell->empty());
  ANA_Source().markValidCell = nullptr;
  EXPECT_EQ(Run("Analyzer.STATistic.Ignore 2."), "##cbf_lockcomm");
}

TEST_F(StatIgnoreCommandTest, ThePopupEntriesNameTheSelectedLine) {
  WindowRecord window;
  StatWindowState& s = STAT_MakeWindowState(window);
  s.slot = TRACE_CurrentSlot;
  StatEntry e;
  e.address = 0x1000;
  e.accessWord = kAccessProgram;
  // The group word supplies the second address of the duration command; the end address 0xFFFFFFFF
  // appears in neither command.
  e.groupWord = 0x103F;
  e.endAddress = 0xFFFFFFFFu;
  e.entryKind = 1;
  STAT_SelectEntry(&e);
  const std::string method = TRACE_SlotMethodName(s.slot);
  EXPECT_EQ(STAT_DurationAnalysisCommand(window), method + ".STAT.AddressDURation C:0x1000 C:0x103F");
  EXPECT_EQ(STAT_LinkageAnalysisCommand(window), method + ".STAT.LINK C:0x1000");
  // A set accumulate entry adds the /Accumulate option, and a source such as Energy replaces the
  // slot's method name with its own prefix.
  s.accumulate = &e;
  s.source = StatWindowSource::Energy;
  EXPECT_EQ(STAT_LinkageAnalysisCommand(window), "ETA.STAT.LINK C:0x1000 /Accumulate");
  s.source = StatWindowSource::Counter;
  // Fourteen characters cover the prefix up to and including the blank, leaving address and option
  // out of the comparison.
  EXPECT_EQ(STAT_LinkageAnalysisCommand(window).substr(0, 14), "BMC.STAT.LINK ");
  s.source = StatWindowSource::Cts;
  EXPECT_EQ(STAT_LinkageAnalysisCommand(window).substr(0, 14), "CTS.STAT.LINK ");
  STAT_SelectEntry(nullptr);
  EXPECT_EQ(STAT_DurationAnalysisCommand(window), "");
  STAT_ReleaseWindowState(window);
}

// ---- Task stacks -----------------------------------------------------------------------------------

TEST(StatTaskStacks, EachTaskKeepsItsOwnLevelsUpTo1024Tasks) {
  NestTracker t;
  const NestStackTable& table = t.taskStacks;
  // A task is identified by the address of its element, not by the value; the vector gets its full
  // size at once, so these addresses stay put.
  std::vector<int> keys(1100);
  // Task k leaves its stack at depth k % 7.
  for (std::size_t k = 0; k < keys.size(); ++k) {
    ASSERT_EQ(STAT_SelectTaskStack(t, &keys[k]), 0);
    t.depth = static_cast<std::int32_t>(k % 7);
    // Level 1 carries the task's number, so a mixed-up stack shows when it is selected again.
    t.levels[1].expectedReturn = static_cast<std::uint32_t>(k);
  }
  EXPECT_EQ(table.stackCount, kNestStackLimit);
  EXPECT_EQ(table.stackCapacity, kNestStackLimit);
  // The tasks beyond the 1024th share the default stack, the tracker's own.
  EXPECT_EQ(table.currentStack, nullptr);
  EXPECT_EQ(t.levels, t.ownLevels.data());
  // Tasks 1024 to 1099 all wrote to the shared stack, so the last writer's number remains.
  EXPECT_EQ(t.levels[1].expectedReturn, 1099u);
  for (const std::size_t k : {0u, 31u, 32u, 500u, 1023u}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(STAT_SelectTaskStack(t, &keys[k]), 0);
    EXPECT_EQ(t.depth, static_cast<std::int32_t>(k % 7));
    // The top pointer has to follow each switch, since it points into the selected task's levels:
    // task 500 gives depth 500 % 7 = 3, so top is levels + 3.
    EXPECT_EQ(t.top, t.levels + t.depth);
    EXPECT_EQ(t.levels[1].expectedReturn, k);
  }
  ASSERT_EQ(STAT_SelectTaskStack(t, &keys[1050]), 0);
  EXPECT_EQ(t.levels, t.ownLevels.data());
  // The shared stack's depth must have been stored when task 0 was selected; it comes back as task
  // 1099 left it, 1099 % 7 = 0.
  EXPECT_EQ(t.depth, static_cast<std::int32_t>(1099 % 7));
  STAT_FreeTaskStacks(t);
  EXPECT_EQ(table.stackCount, 0u);
  // Freeing must point the levels back at the tracker's own array, or they would refer to released
  // stacks.
  EXPECT_EQ(t.levels, t.ownLevels.data());
}

// ---- Kernel markers --------------------------------------------------------------------------------

class StatMarkerTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("stat_O0.elf") + " /NoCODE"), "") << Message();
  }
  void TearDown() override {
    SYM_Init();
    LoadTest::TearDown();
  }
};

TEST_F(StatMarkerTest, TheKernelMarkersFollowTheDepth) {
  ASSERT_EQ(Run("sYmbol.NEW.MARKER KENTRY 0x5000"), "");
  ASSERT_EQ(Run("sYmbol.NEW.MARKER KEXIT 0x5100"), "");
  ASSERT_EQ(Run("sYmbol.NEW.MARKER KBEGIN 0x5200"), "");
  ASSERT_EQ(Run("sYmbol.NEW.MARKER KEND 0x5300"), "");
  const auto at = [](std::uint32_t a) { return AddressValue{a, kSymAllClasses}; };
  // One marker of both kinds.
  const MarkerEntry* both = SYM_FindMarkerAt(at(0x5000));
  ASSERT_NE(both, nullptr);
  // The flags are changed in the found entry itself, so that the tracker's lookup at 0x5000 meets
  // both kinds.
  const_cast<MarkerEntry*>(both)->flagWord = kMarkerKEntry | kMarkerKExit;
  struct Case {
    std::uint32_t address;
    std::uint8_t depth;
    int result;
    std::uint8_t after;
  };
  // The result is 16 when the depth leaves 0, 32 when it returns to 0 and otherwise 0. KEXIT steps
  // down by one, 3 to 2, while KEND drops straight to 0, 4 to 0, and KBEGIN leaves a nonzero depth
  // alone. At 100 the entry adds nothing but the exit still subtracts, giving 99.
  const Case cases[] = {
      // KENTRY and KEXIT at once: from 0 the entry decides, from 2 the two cancel.
      {0x5000, 0, 16, 1}, {0x5000, 2, 0, 2},  {0x5000, 100, 0, 99},
      {0x5100, 1, 32, 0}, {0x5100, 0, 0, 0},  {0x5100, 3, 0, 2},
      {0x5200, 0, 16, 1}, {0x5200, 4, 0, 4},  {0x5300, 4, 32, 0},
      {0x5300, 0, 0, 0},  {0x5400, 3, 0, 3},
  };
  for (const Case& k : cases) {
    // The depth is an 8-bit type that a stream would print as a character, hence the conversion to
    // int.
    SCOPED_TRACE(testing::Message() << std::hex << k.address << " from " << std::dec << int{k.depth});
    NestTracker t;
    t.markerDepth = k.depth;
    EXPECT_EQ(STAT_UpdateInterruptDepth(t, at(k.address)), k.result);
    EXPECT_EQ(t.markerDepth, k.after);
  }
}

}  // namespace
