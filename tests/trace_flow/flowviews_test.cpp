// The program-flow view's reader and the assignment of data accesses to the
// loads and stores of an instruction run, over a test source of frames.
// The cells are written by the test into blocks of the view's flow cache;
// the assignment walks real NIOS II code in simulator memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emusys.h"
#include "tests/support/flow_source.h"
#include "tests/support/load_fixture.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtypes.h"
#include "trace/flow/flowview.h"

namespace {

constexpr std::uint32_t kProgram = 0x11100000;  // "P:"
constexpr std::uint32_t kData = 0x21100000;     // "D:"
constexpr std::uint32_t kRun = 0x10000040;
constexpr std::uint32_t kDataAddress = 0x20000010;

// A view over frames whose blocks the test fills with cells of its own.
class FlowViewCells {
 public:
  // count frames of type 0 (the given ones at their places), numbered
  // from first.
  void Make(std::int32_t count, std::int32_t first = 0,
            const std::vector<std::pair<std::int32_t, std::uint8_t>>& types = {}) {
    std::vector<std::pair<std::uint8_t, std::uint32_t>> frames(static_cast<std::size_t>(count), {0, 0});
    for (const auto& [at, type] : types) frames[static_cast<std::size_t>(at)].first = type;
    source_.SetFrames(frames, first);
    view_ = &source_.MakeView(&ANA_FlowViewState, &ANA_ReadFlowFramesView);
    ASSERT_NE(view_->stateFn(view_, nullptr), -1);
    ASSERT_NE(ANA_FlowCacheOf(view_), nullptr);
    // Blocks are filled from the frames, as while the generator runs.
    Cache().fill = &ANA_FillCellsFromSource;
  }
  // The cell of view record i (its block loaded and filled from the source).
  FlowCell& Cell(std::int32_t i) {
    std::int32_t count = 0;
    FlowCell* base = ANA_GetFlowBlock(view_, i, &count);
    EXPECT_NE(base, nullptr) << i;
    EXPECT_LT(i & Cache().blockMask, count) << i;
    return base[i & Cache().blockMask];
  }
  // Marks the block of view record i final, as a decoding would.
  void Final(std::int32_t i) {
    Cell(i);
    Cache().blocks[static_cast<std::size_t>(i >> Cache().shift)].entry->status = kFlowEntryFinal;
  }
  FlowViewCache& Cache() { return *ANA_FlowCacheOf(view_); }
  TraceObject& View() { return *view_; }
  TraceObject& Source() { return source_.Source(); }
  TraceRecord Read(TraceObject& o, std::int32_t record, std::uint32_t mask) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    result_ = o.readFn(&o, record, &r, mask);
    return r;
  }
  int Result() const { return result_; }

 private:
  FlowTestSource source_;
  TraceObject* view_ = nullptr;
  int result_ = 0;
};

bool SameRecord(const TraceRecord& a, const TraceRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// Address and access word as one value, for comparisons.
std::uint64_t At(const AddressValue& a) { return std::uint64_t{a.access} << 32 | a.offset; }

// What the reader makes of one cell over a source record (cycle byte 1,
// flags 0x40008, nothing else).
struct ReadCase {
  const char* name;
  FlowCell cell;
  std::uint32_t flags;
  std::uint8_t secondCycle;
  std::uint8_t cycle;
  AddressValue flow;
  std::uint16_t executed;
  std::uint16_t second;
  std::uint32_t branches;
  std::uint16_t exception;
  std::uint32_t lanes;
  std::uint8_t width;
  std::array<std::uint8_t, 4> data;
  AddressValue cycleAddress;
  AddressValue addressCopy;
};

constexpr AddressValue kNone{0, 0};
constexpr AddressValue kRunAt{kRun, kProgram};
constexpr AddressValue kDataAt{kDataAddress, kData};

FlowCell RunCell(std::uint32_t marks) {
  FlowCell c;
  c.flags = marks;
  c.runAddress = kRun;
  c.runAccess = kProgram;
  c.runBytes = 12;
  c.secondCount = 3;
  c.taken = 5;
  c.dataValue = 0xABCD1234;
  return c;
}

FlowCell DataCell(std::uint32_t marks, std::uint8_t width) {
  FlowCell c;
  c.flags = marks;
  c.width = width;
  c.dataAddress = kDataAddress;
  c.dataAccess = kData;
  c.dataValue = 0x11223344;
  return c;
}

FlowCell Both(std::uint32_t marks) {
  FlowCell c = RunCell(marks);
  const FlowCell d = DataCell(marks, 4);
  c.width = d.width;
  c.dataAddress = d.dataAddress;
  c.dataAccess = d.dataAccess;
  c.dataValue = d.dataValue;
  return c;
}

const ReadCase kReadCases[] = {
    {"decoded frame, nothing else", RunCell(0x00100001), 0x40008, 0x00, 1, kNone, 0, 0, 0, 0, 0, 0, {}, kNone, kNone},
    {"error", RunCell(0x20100001), 0x240008, 0x20, 1, kNone, 0, 0, 0, 0, 0, 0, {}, kNone, kNone},
    {"synchronisation", RunCell(0x0050000A), 0x2004000C, 0x00, 1, kNone, 0, 0, 0, 0, 0, 0, {}, kNone, kNone},
    {"run without data matching", RunCell(0x80100001), 0x1110000, 0x80, 0, kRunAt, 12, 3, 5, 0, 0, 0, {}, kRunAt,
     kNone},
    {"run after a synchronisation", RunCell(0x8050000A), 0x21110004, 0x80, 0, kRunAt, 12, 3, 5, 0, 0, 0, {}, kRunAt,
     kNone},
    {"split run with an error", RunCell(0xB0100001), 0x1210000, 0xB0, 0, kRunAt, 12, 3, 5, 0, 0, 0, {}, kRunAt, kNone},
    {"run at an exception", RunCell(0x88100002), 0x1130000, 0x88, 0, kRunAt, 12, 3, 5, 0x1234, 0, 0, {}, kRunAt, kNone},
    {"run at a trap", RunCell(0x8810000A), 0x9130000, 0x88, 0, kRunAt, 12, 3, 5, 0x1234, 0, 0, {}, kRunAt, kNone},
    {"target without a run", RunCell(0x40100009), 0x2040008, 0x40, 0, kRunAt, 0, 3, 0, 0, 0, 0, {}, kNone, kNone},
    {"exception return", RunCell(0x00300001), 0x204000C, 0x40, 1, kRunAt, 0, 3, 0, 0, 0, 0, {}, kNone, kNone},
    {"exception without a run", RunCell(0x08100002), 0x70008, 0x08, 0, kNone, 12, 0, 0, 0x1234, 0, 0, {}, kNone,
     kNone},
    {"trap without a run", RunCell(0x0810000A), 0x8070008, 0x08, 0, kNone, 12, 0, 0, 0x1234, 0, 0, {}, kNone, kNone},
    {"16-bit value", DataCell(0x00100801, 0), 0x80040000, 0x00, 0, kNone, 0, 0, 0, 0, 12, 2, {0x11, 0x22, 0x33, 0x44},
     kNone, kNone},
    {"assigned read with address and value", DataCell(0x03900004, 4), 0x1, 0x03, 1, kNone, 0, 0, 0, 0, 0xf, 4,
     {0x44, 0x33, 0x22, 0x11}, kDataAt, kDataAt},
    {"write without its value, not assigned", DataCell(0x06100005, 2), 0x8441, 0x06, 1, kNone, 0, 0, 0, 0,
     0x80000003, 2, {}, kDataAt, kDataAt},
    {"value without its address", DataCell(0x01900006, 0x81), 0x40001, 0x01, 1, kNone, 0, 0, 0, 0, 0x1, 1,
     {0x44, 0x33, 0x22, 0x11}, kNone, kNone},
    {"address of an access of no known width", DataCell(0x02900004, 0), 0x8001, 0x02, 1, kNone, 0, 0, 0, 0,
     0x80000000, 0, {}, kDataAt, kDataAt},
    {"run that owns a data access", Both(0x93900001), 0x10001, 0x93, 0, kRunAt, 12, 3, 5, 0, 0xf, 4,
     {0x44, 0x33, 0x22, 0x11}, kDataAt, kDataAt},
};

TEST(FlowFramesViewTest, CellMarksBecomeRecordFields) {
  FlowViewCells v;
  const auto n = static_cast<std::int32_t>(std::size(kReadCases));
  v.Make(n, -n);
  for (std::int32_t i = 0; i < n; ++i) v.Cell(i) = kReadCases[i].cell;
  v.Final(0);
  for (std::int32_t i = 0; i < n; ++i) {
    const ReadCase& k = kReadCases[i];
    SCOPED_TRACE(k.name);
    const TraceRecord r = v.Read(v.View(), i - n, kTraceReadAll);
    EXPECT_EQ(v.Result(), 0);
    EXPECT_EQ(r.flags, k.flags) << std::hex << r.flags;
    EXPECT_EQ(r.flowByte, k.secondCycle);
    EXPECT_EQ(r.control[0], k.cycle);
    EXPECT_EQ(At(FLOW_Address(r)), At(k.flow));
    EXPECT_EQ(FLOW_ExecutedBytes(r), k.executed);
    EXPECT_EQ(static_cast<std::uint16_t>(r.flowFields[0]), k.second);
    EXPECT_EQ(FLOW_BranchBits(r), k.branches);
    EXPECT_EQ(static_cast<std::uint16_t>(r.flowFields[3]), k.exception);
    EXPECT_EQ(r.laneMask, k.lanes) << std::hex << r.laneMask;
    EXPECT_EQ(r.width, k.width);
    EXPECT_EQ(std::vector<std::uint8_t>(r.data, r.data + 4), std::vector<std::uint8_t>(k.data.begin(), k.data.end()));
    EXPECT_EQ(At(r.logicalAddress), At(k.cycleAddress));
    EXPECT_EQ(At(r.addressValue), At(k.addressCopy));
    // The source's own fields stay.
    EXPECT_EQ(r.formatWord68, 0u);
    EXPECT_EQ(r.timestamp, i);
  }
}

// Reads that add nothing answer the parent's record unchanged: without the
// flow bit in the mask, before the first and beyond the last record.
TEST(FlowFramesViewTest, ReadsThatAddNothingGiveTheParentRecord) {
  FlowViewCells v;
  v.Make(600, -600, {{3, 0x4}});
  v.Cell(3) = DataCell(0x03900004, 4);
  v.Final(3);
  struct Case {
    const char* name;
    std::int32_t record;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {"without the flow bit", 3 - 600, kTraceReadTime},
      {"before the first record", -601, kTraceReadAll},
      {"beyond the last record", 0, kTraceReadAll},
      {"far beyond", 1000, kTraceReadAll},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const TraceRecord parent = v.Read(v.Source(), k.record, k.mask);
    const TraceRecord view = v.Read(v.View(), k.record, k.mask);
    EXPECT_EQ(v.Result(), 0);
    EXPECT_TRUE(SameRecord(view, parent));
  }
  // With the flow bit the same record gets its cell.
  EXPECT_EQ(v.Read(v.View(), 3 - 600, kTraceReadAll).flags, 0x1u);
}

// The raw frame kinds of the on-chip trace: address frames are accesses, a
// value frame is one unless it follows the address frame of its access.
TEST(FlowFramesViewTest, DataAccessKindOfRawFrames) {
  struct Case {
    std::uint8_t previous;  // frame type of the cell before, 0xff none
    std::uint32_t kind;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0, 4, 0x2000000},    {0, 5, 0x6000000},    {0xff, 6, 0x2000000}, {0xff, 7, 0x6000000},
      {4, 6, 0},            {5, 7, 0},            {5, 6, 0x2000000},    {4, 7, 0x6000000},
      {12, 6, 0},           {6, 6, 0x2000000},    {0, 0, 0},            {0, 1, 0},
      {0, 2, 0},            {0, 3, 0},            {4, 4, 0x2000000},    {5, 5, 0x6000000},
  };
  FlowViewCells v;
  std::vector<std::pair<std::int32_t, std::uint8_t>> types;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].previous != 0xff) types.push_back({static_cast<std::int32_t>(2 * i), cases[i].previous});
  v.Make(static_cast<std::int32_t>(2 * std::size(cases)), 0, types);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(i);
    const auto at = static_cast<std::int32_t>(2 * i + 1);
    EXPECT_EQ(ANA_DataAccessKind(&v.View(), k.kind, k.previous == 0xff ? 0 : at), k.expected);
  }
}

// ---- Data accesses to instructions ---------------------------------------------------------------

constexpr std::uint32_t kCode = 0x10000000;

// loop: ldw r3,0(r2); addi r2,r2,4; stw r3,0(r4); bne r2,r5,loop;
//       ldb r6,0(r2); addi r6,r6,1; ret  (nios2-elf-as)
constexpr std::uint32_t kLoop[] = {0x10c00017, 0x10800104, 0x20c00015, 0x117ffc1e,
                                   0x11800007, 0x31800044, 0xf800283a};

// A part of the run after the assignment: the cell that owns it, its start,
// length and branch bits, and whether it was split off at an access.
struct Part {
  std::int32_t cell;  // relative to the run owner
  std::uint32_t start;
  std::uint16_t bytes;
  std::uint32_t taken;
  bool split;
};

struct AssignCase {
  const char* name;
  std::vector<std::uint8_t> frames;  // frame types of the run owner's cell and those after it
  std::int32_t expected;
  std::uint32_t kinds;
  std::vector<Part> parts;
  std::vector<std::pair<std::int32_t, std::uint8_t>> assigned;  // cell, width
};

// The simulator up with the loop program in its memory.
class FlowViewCodeTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    ANA_ResetCodeLines();
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : kLoop) {
      std::uint8_t b[4];
      StoreU32LE(b, w);
      bytes.insert(bytes.end(), b, b + 4);
    }
    Fill(kCode, bytes);
  }
};

// The run: two rounds of the loop (its branch taken, then not), then ldb
// and addi: 10 instructions, accesses read, write, read, write, read.
const AssignCase kAssignCases[] = {
    {"every access found",
     {1, 4, 5, 4, 5, 4},
     5,
     3,
     {{0, kCode, 4, 0, true},
      {1, kCode + 4, 8, 0, true},
      {2, kCode + 12, 8, 1, true},
      {3, kCode + 4, 8, 0, true},
      {4, kCode + 12, 8, 0, true},
      {5, kCode + 20, 4, 0, false}},
     {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 1}}},
    {"reads only",
     {1, 4, 5, 4, 5, 4},
     3,
     1,
     {{0, kCode, 4, 0, true}, {1, kCode + 4, 16, 1, true}, {3, kCode + 4, 16, 0, true}, {5, kCode + 20, 4, 0, false}},
     {{1, 4}, {3, 4}, {5, 1}}},
    {"value frames that continue their address frame",
     {1, 4, 6, 5, 7},
     2,
     3,
     {{0, kCode, 4, 0, true}, {1, kCode + 4, 8, 0, true}, {3, kCode + 12, 28, 1, false}},
     {{1, 4}, {3, 4}}},
    {"a write taken for a read is passed over",
     {1, 5, 4},
     1,
     1,
     {{0, kCode, 4, 0, true}, {2, kCode + 4, 36, 1, false}},
     {{2, 4}}},
    {"two expected, one found: the run stays whole",
     {1, 4},
     2,
     3,
     {{0, kCode, 40, 1, false}},
     {}},
    {"a read expected, only a write traced", {1, 5}, 1, 1, {{0, kCode, 40, 1, false}}, {}},
    {"the owner's own frame holds the first access",
     {4, 5},
     2,
     3,
     {{0, kCode, 12, 0, true}, {1, kCode + 12, 28, 1, false}},
     {{0, 4}, {1, 4}}},
    {"the owner's own frame holds the only access", {4}, 1, 3, {{0, kCode, 40, 1, false}}, {{0, 4}}},
};

TEST_F(FlowViewCodeTest, DataAccessesSplitTheRunAtTheirInstructions) {
  // Raw frames (the kind from the frame type) and decoded cells (the kind
  // from the marks), with the run owner at the start of a block and just
  // before a block boundary.
  for (const bool decoded : {false, true}) {
    for (const std::int32_t owner : {0, 509}) {
      for (const AssignCase& k : kAssignCases) {
        SCOPED_TRACE(std::string(k.name) + (decoded ? ", decoded" : ", raw") + " at " + std::to_string(owner));
        const auto n = static_cast<std::int32_t>(k.frames.size());
        const std::int32_t end = owner + n;
        const std::int32_t firstData = k.frames[0] >= 4 ? owner : owner + 1;
        std::vector<std::pair<std::int32_t, std::uint8_t>> types{{end, 1}};
        for (std::int32_t i = 0; i < n; ++i) types.push_back({owner + i, k.frames[static_cast<std::size_t>(i)]});
        FlowViewCells v;
        v.Make(1100, 0, types);
        if (decoded) {
          for (std::int32_t i = 0; i < n; ++i) {
            const std::uint8_t t = k.frames[static_cast<std::size_t>(i)];
            std::uint32_t& f = v.Cell(owner + i).flags;
            f |= kCellDecoded;
            if (t < 4) continue;
            // A value frame after its address frame is part of that cell.
            const bool value = (t & 2) != 0;
            if (value && i > 0 && k.frames[static_cast<std::size_t>(i - 1)] == t - 2) continue;
            f |= (value ? kCellDataValue : kCellDataAddress) | ((t & 1) ? kCellWrite : 0u);
          }
        }
        FlowCell& r = v.Cell(owner);
        r.flags |= kCellRun;
        r.runAddress = kCode;
        r.runAccess = kProgram;
        r.runBytes = 40;
        r.taken = 1;
        EXPECT_EQ(ANA_AssignDataToRuns(&v.View(), owner, end, firstData, k.expected, k.kinds), 0);
        for (std::int32_t i = 0; i < n; ++i) {
          SCOPED_TRACE(i);
          const FlowCell& c = v.Cell(owner + i);
          const Part* part = nullptr;
          for (const Part& p : k.parts)
            if (p.cell == i) part = &p;
          if (!part) {
            EXPECT_EQ(c.flags & (kCellRun | kCellMatchable), 0u);
          } else {
            EXPECT_EQ(c.flags & (kCellRun | kCellMatchable), part->split ? kCellRun | kCellMatchable : kCellRun);
            EXPECT_EQ(c.runAddress, part->start);
            EXPECT_EQ(c.runAccess, kProgram);
            EXPECT_EQ(c.runBytes, part->bytes);
            EXPECT_EQ(c.taken, part->taken);
          }
          const std::pair<std::int32_t, std::uint8_t>* width = nullptr;
          for (const auto& a : k.assigned)
            if (a.first == i) width = &a;
          EXPECT_EQ((c.flags & kCellAssigned) != 0, width != nullptr);
          if (width) {
            EXPECT_EQ(c.width, width->second);
          }
        }
        EXPECT_EQ(v.Cell(end).flags & (kCellRun | kCellAssigned), 0u);
      }
    }
  }
}

// The split run read through the view: each part is a flow record of its
// own cell and the data cells show their accesses, assigned.
TEST_F(FlowViewCodeTest, SplitRunReadsAsFlowRecordsWithTheirAccesses) {
  FlowViewCells v;
  v.Make(8, 0, {{0, 1}, {1, 4}, {2, 5}, {3, 1}});
  for (std::int32_t i = 1; i <= 2; ++i) {
    FlowCell& d = v.Cell(i);
    d.flags |= kCellDecoded | kCellDataAddress | kCellDataValue | (i == 2 ? kCellWrite : 0u);
    d.dataAddress = 0x20000000u + static_cast<std::uint32_t>(i);
    d.dataAccess = kData;
    d.dataValue = 0x100u * static_cast<std::uint32_t>(i);
  }
  FlowCell& r = v.Cell(0);
  r.flags |= kCellRun | kCellDecoded;
  r.runAddress = kCode;
  r.runAccess = kProgram;
  r.runBytes = 16;  // ldw, addi, stw, bne (not taken)
  r.taken = 0;
  ASSERT_EQ(ANA_AssignDataToRuns(&v.View(), 0, 3, 1, 2, 3), 0);
  v.Final(0);
  struct Expect {
    std::uint32_t flags;
    std::uint32_t flow;
    std::uint16_t executed;
    std::uint32_t address;
  };
  const Expect expect[] = {
      {0x1010000, kCode, 4, kCode},
      {0x10001, kCode + 4, 8, 0x20000001},
      {0x110041, kCode + 12, 4, 0x20000002},
  };
  for (std::int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TraceRecord rec = v.Read(v.View(), i, kTraceReadAll);
    EXPECT_EQ(rec.flags, expect[i].flags) << std::hex << rec.flags;
    EXPECT_EQ(FLOW_Address(rec).offset, expect[i].flow);
    EXPECT_EQ(FLOW_ExecutedBytes(rec), expect[i].executed);
    EXPECT_EQ(rec.logicalAddress.offset, expect[i].address);
  }
}

// The flow records of the view expand into the executed instructions,
// taken and not-taken branches followed through the code in memory.
TEST_F(FlowViewCodeTest, FlowRecordsExpandIntoTheExecutedInstructions) {
  FlowViewCells v;
  v.Make(3, -3, {{0, 1}, {1, 1}, {2, 1}});
  const std::pair<std::uint16_t, std::uint32_t> runs[] = {{16, 1}, {24, 0}};  // bytes, branch bits
  for (std::int32_t i = 0; i < 2; ++i) {
    FlowCell& c = v.Cell(i);
    c.flags |= kCellRun | kCellDecoded;
    c.runAddress = kCode;
    c.runAccess = kProgram;
    c.runBytes = runs[i].first;
    c.taken = runs[i].second;
  }
  v.Final(0);
  std::vector<TraceRecord> records;
  for (std::int32_t n = -3; n <= -2; ++n) records.push_back(v.Read(v.View(), n, 0x2001));
  records.push_back(TraceRecord{});
  records.back().flags = 0;
  std::vector<FlowSlot> slots(64);
  std::vector<std::uint8_t> code(256);
  std::int32_t made = 0;
  ASSERT_EQ(ANA_ExpandFlowRecords(&v.View(), -3, -2, slots, records.data(), code, 0x2001, &made), 0);
  std::vector<std::uint32_t> addresses, opcodes;
  for (std::int32_t i = 0; i < made; ++i) {
    const FlowSlot& s = slots[static_cast<std::size_t>(i)];
    if (s.start != kSlotInstruction) continue;
    addresses.push_back(s.address.offset - kCode);
    opcodes.push_back(LoadU32LE(s.code));  // memory order of a little-endian target
  }
  const std::vector<std::uint32_t> want{0, 4, 8, 12, 0, 4, 8, 12, 16, 20};
  EXPECT_EQ(addresses, want);
  ASSERT_EQ(opcodes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(opcodes[i], kLoop[want[i] / 4]) << i;
}

// Through the decoder: a synchronisation at the loop, the branch codes of
// both rounds (taken, then not taken) and the return give the runs, which
// read as flow records and expand into the instructions executed.  With
// the data frames of the loads and stores the runs are split at them: each
// access record then holds the instructions from the access on.
TEST_F(FlowViewCodeTest, DecodedFramesReadAsFlowRecordsOfTheExecutedInstructions) {
  struct FlowRecord {
    std::int32_t record;
    std::uint32_t flags;
    std::uint32_t flow;  // from the code's start
    std::uint16_t executed;
    std::uint32_t branches;
    std::uint32_t data;  // the data address, 0 none
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> frames;
    std::vector<FlowRecord> flows;
  };
  constexpr std::uint32_t a = 0x20000100;
  const Case cases[] = {
      {"runs only",
       {{10, kCode}, {1, 0b1011}, {9, kCode}},
       {{0, 0x21110004, 0, 32, 1, 0}, {1, 0x1110000, 16, 12, 1, 0}}},
      {"runs split at their accesses",
       {{10, kCode}, {4, a}, {6, 1}, {5, a + 4}, {7, 2}, {4, a + 8}, {6, 3}, {5, a + 12}, {7, 4},
        {1, 0b1011}, {4, a + 16}, {6, 5}, {9, kCode}},
       {{0, 0x21010004, 0, 4, 0, 0},
        {1, 0x10001, 4, 8, 0, a},
        {3, 0x10041, 12, 8, 1, a + 4},
        {5, 0x10001, 4, 8, 0, a + 8},
        {7, 0x110041, 12, 4, 0, a + 12},
        {9, 0x1010000, 16, 4, 0, 0},
        {10, 0x110001, 20, 8, 1, a + 16}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto n = static_cast<std::int32_t>(k.frames.size());
    FlowTestSource source;
    source.SetFrames(k.frames, -n);
    TraceObject& view = source.MakeView(&ANA_FlowViewState, &ANA_ReadFlowFramesView);
    ASSERT_NE(view.stateFn(&view, nullptr), -1);
    // All records but the last, whose run ends where the target stopped.
    std::vector<TraceRecord> records(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i + 1 < n; ++i) {
      TRACE_ClearRecord(records[static_cast<std::size_t>(i)]);
      ASSERT_EQ(view.readFn(&view, i - n, &records[static_cast<std::size_t>(i)], 0x2001), 0);
    }
    std::vector<FlowRecord> flows;
    for (std::int32_t i = 0; i + 1 < n; ++i) {
      const TraceRecord& r = records[static_cast<std::size_t>(i)];
      if (!(r.flags & kFlowRecord)) continue;
      flows.push_back({i, r.flags, FLOW_Address(r).offset - kCode, static_cast<std::uint16_t>(FLOW_ExecutedBytes(r)),
                       FLOW_BranchBits(r), (r.flags & kFlowData) ? r.logicalAddress.offset : 0});
    }
    ASSERT_EQ(flows.size(), k.flows.size());
    for (std::size_t i = 0; i < flows.size(); ++i) {
      SCOPED_TRACE(k.flows[i].record);
      EXPECT_EQ(flows[i].record, k.flows[i].record);
      EXPECT_EQ(flows[i].flags, k.flows[i].flags) << std::hex << flows[i].flags;
      EXPECT_EQ(flows[i].flow, k.flows[i].flow);
      EXPECT_EQ(flows[i].executed, k.flows[i].executed);
      EXPECT_EQ(flows[i].branches, k.flows[i].branches);
      EXPECT_EQ(flows[i].data, k.flows[i].data);
    }
    records.back().flags = 0;
    std::vector<FlowSlot> slots(128);
    std::vector<std::uint8_t> code(256);
    std::int32_t made = 0;
    ASSERT_EQ(ANA_ExpandFlowRecords(&view, -n, -2, slots, records.data(), code, 0x2001, &made), 0);
    std::vector<std::uint32_t> addresses;
    for (std::int32_t i = 0; i < made; ++i)
      if (slots[static_cast<std::size_t>(i)].start == kSlotInstruction)
        addresses.push_back(slots[static_cast<std::size_t>(i)].address.offset - kCode);
    EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0, 4, 8, 12, 0, 4, 8, 12, 16, 20, 24}));
  }
}

// While the code cannot be read now (the system is down) the read answers
// 0x600 with the parent's record; once the system is up the same read
// completes, and the unreadable code is a flow error at its run.
TEST_F(FlowViewCodeTest, ImpossibleDecodingLeavesTheParentRecordUntilLater) {
  FlowTestSource source;
  source.SetFrames({{10, 0xf0000000u}, {8, kCode}, {0, 0}}, -3);
  TraceObject& view = source.MakeView(&ANA_FlowViewState, &ANA_ReadFlowFramesView);
  ASSERT_NE(view.stateFn(&view, nullptr), -1);
  const std::uint8_t up = EMU_System().systemState;
  EMU_System().systemState = 2;
  TraceRecord parent, r;
  TRACE_ClearRecord(parent);
  TRACE_ClearRecord(r);
  source.Source().readFn(&source.Source(), -3, &parent, kTraceReadAll | kFlowReadQuiet);
  EXPECT_EQ(view.readFn(&view, -3, &r, kTraceReadAll | kFlowReadQuiet), kFlowReadImpossible);
  EXPECT_TRUE(SameRecord(r, parent));
  EMU_System().systemState = up;
  ANA_ResetCodeLines();
  TRACE_ClearRecord(r);
  EXPECT_EQ(view.readFn(&view, -3, &r, kTraceReadAll | kFlowReadQuiet), 0);
  EXPECT_EQ(r.flags & 0x200000u, 0x200000u) << std::hex << r.flags;
}

// The analyzer's program-flow view decodes the frames of the loaded file
// while the flow-file diagnostic switch is on; otherwise it shows the bus
// records of the analyzer source as they are.
TEST_F(FlowViewCodeTest, AnalyzerFlowViewFollowsTheFlowFileSwitch) {
  struct Case {
    const char* name;
    std::uint32_t code;
    TraceObject* parent;
    TraceStateFn state;
    TraceReadFn read;
  };
  const Case cases[] = {
      {"switch on", 0x1110, &ANA_LoadObject(), &ANA_FlowViewStateLarge, &ANA_ReadFlowFramesView},
      {"switches cleared", 0, &ANA_Source(), &ANA_ViewStateFn, &ANA_ReadParentRecord},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ANA_DiagSwitch(k.code, 0);
    EXPECT_EQ(ANA_FlowView().parent, k.parent);
    EXPECT_EQ(ANA_FlowView().stateFn, k.state);
    EXPECT_EQ(ANA_FlowView().readFn, k.read);
    EXPECT_EQ(ANA_FlowView().firstCell, k.parent->firstCell);
  }
  EXPECT_FALSE(ANA_Control().diagFlowFile);
}

}  // namespace
