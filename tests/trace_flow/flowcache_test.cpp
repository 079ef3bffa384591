// The code caches of the flow engine on the simulator's memory, and the
// small record utilities: line reuse and eviction, failed lines cached by
// kind, stored flow items and the prefetch filter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emucore.h"
#include "emu/emupending.h"
#include "tests/support/load_fixture.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowexpand.h"
#include "trace/flow/flowtypes.h"

namespace {

constexpr std::uint32_t kBase = 0x10000000;

class FlowCacheTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    TRACE_InitLookupCache();
    ANA_ResetCodeLines();
  }
  // A fetch record at the address whose lanes hold the marker byte 0xEE.
  static TraceRecord Fetch(std::uint32_t address) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    r.flags = kFlowFetch | kFlowCodeMissing;
    r.logicalAddress = AddressValue{address, 0};
    r.laneMask = 0x8000000fu;
    std::memset(r.data, 0xEE, sizeof r.data);
    return r;
  }
  // Fetches through the lookup cache; the target reads it made.
  static std::uint64_t ReadsOf(std::uint32_t address, TraceRecord* out = nullptr) {
    const std::uint64_t before = ANA_CodeCacheReads();
    TraceRecord r = Fetch(address);
    EXPECT_TRUE(TRACE_LookupCacheFetch(r)) << std::hex << address;
    if (out) *out = r;
    return ANA_CodeCacheReads() - before;
  }
};

// Five lines of one set: the fifth evicts the least recently used way; the
// bytes come from the line as target memory holds it, once per line.
TEST_F(FlowCacheTest, LookupCacheEvictsTheLeastRecentlyUsedWayOfASet) {
  for (std::uint32_t k = 0; k < 5; ++k) {
    std::vector<std::uint8_t> line(128);
    for (std::uint32_t i = 0; i < 128; ++i) line[i] = static_cast<std::uint8_t>(k * 16 + i);
    Fill(kBase + k * 0x4000, line);
  }
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ReadsOf(kBase + k * 0x4000), 1u) << k;
  TraceRecord r;
  EXPECT_EQ(ReadsOf(kBase + 0x7c, &r), 0u);  // line 0 again: now line 1 is the oldest
  EXPECT_EQ(LoadU32BE(r.data), 0x7c7d7e7fu);
  EXPECT_EQ(r.laneMask, 0xfu);
  EXPECT_EQ(ReadsOf(kBase + 4 * 0x4000 + 8, &r), 1u);
  EXPECT_EQ(r.data[0], 4 * 16 + 8);
  EXPECT_EQ(ReadsOf(kBase), 0u);
  EXPECT_EQ(ReadsOf(kBase + 2 * 0x4000), 0u);
  EXPECT_EQ(ReadsOf(kBase + 3 * 0x4000), 0u);
  EXPECT_EQ(ReadsOf(kBase + 1 * 0x4000), 1u);
  // A clear forgets every line.
  TRACE_ClearLookupCache();
  EXPECT_EQ(ReadsOf(kBase), 1u);
}

// A fetch whose four bytes would pass the end of its line keeps its own
// bytes.
TEST_F(FlowCacheTest, LookupCacheNeverReadsBeyondALine) {
  const std::uint32_t addresses[] = {kBase + 0x7d, kBase + 0x7e, kBase + 0x7f};
  for (std::uint32_t a : addresses) {
    SCOPED_TRACE(a);
    TraceRecord r = Fetch(a);
    const TraceRecord before = r;
    EXPECT_FALSE(TRACE_LookupCacheFetch(r));
    EXPECT_EQ(std::memcmp(r.data, before.data, sizeof r.data), 0);
    EXPECT_EQ(r.laneMask, before.laneMask);
  }
}

// Decoded words of a line: class, opcode in memory order, target, access.
TEST_F(FlowCacheTest, CodeLinesHoldDecodedInstructions) {
  struct Case {
    std::uint32_t word;    // as stored (little endian)
    int cls;
    std::uint32_t target;  // for a change of flow with a computed target
    std::uint8_t access;
  };
  const Case cases[] = {
      {0x10800044, kCodeSequential, 0, 0},                                  // addi r2, r2, 1
      {0x003b683a, kCodeChangeOfFlow | kCodeIndirect | kCodeTrap, 0, 0},    // trap
      {0xf800283a, kCodeChangeOfFlow | kCodeIndirect, 0, 0},                // ret
      {0x00000100, kCodeChangeOfFlow, kBase + 0x10, 0},                     // call 0x10000010
      {0x10c00015, kCodeSequential, 0, 0x84},                               // stw r3, 0(r2)
      {0x10c00017, kCodeSequential, 0, 0x04},                               // ldw r3, 0(r2)
      {0x10c00007, kCodeSequential, 0, 0x01},                               // ldb r3, 0(r2)
      {0x18bffe26, kCodeChangeOfFlow | kCodeConditional, kBase + 0x1c - 4, 0},  // beq r3, r2, -8
  };
  std::vector<std::uint8_t> bytes;
  for (const Case& k : cases) {
    std::uint8_t b[4];
    StoreU32LE(b, k.word);
    bytes.insert(bytes.end(), b, b + 4);
  }
  Fill(kBase, bytes);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& k = cases[i];
    const AddressValue at{kBase + static_cast<std::uint32_t>(4 * i), 0};
    AddressValue target{0, 0};
    std::uint8_t access = 0xff;
    EXPECT_EQ(ANA_LookupCode(&at, &target, &access), k.cls);
    EXPECT_EQ(access, k.access);
    if (!(k.cls & kCodeSequential) && !(k.cls & kCodeIndirect)) {
      EXPECT_EQ(target.offset, k.target);
      EXPECT_EQ(target.access, kCodeTargetAccess);
    }
    CodeWord w;
    ASSERT_EQ(ANA_LookupCodeWord(at, &w), k.cls);
    EXPECT_EQ(w.opcode, LoadU32BE(&bytes[4 * i]));
  }
  EXPECT_EQ(ANA_CodeCacheReads() > 0, true);
}

// The words of a whole line agree with the lookup of each word, and every
// word counts the plain words (class kCodeSequential alone) and the quiet
// words (no change of flow, no data access) from it on to the end of the
// line: runs before a branch, a trap, an undefined word, a load and the
// line's end.
TEST_F(FlowCacheTest, CodeLineCountsThePlainWordsFromEachWord) {
  constexpr std::uint32_t kPlain = 0x10800044;   // addi r2, r2, 1
  constexpr std::uint32_t kLoad = 0x10c00017;    // ldw r3, 0(r2)
  constexpr std::uint32_t kBranch = 0x18bffe26;  // beq r3, r2, -8
  constexpr std::uint32_t kTrap = 0x003b683a;    // trap
  constexpr std::uint32_t kUndefined = 0xffffffff;
  std::vector<std::uint32_t> words = {kBranch, kPlain, kLoad, kBranch, kTrap, kPlain, kUndefined, kPlain};
  while (words.size() < kCodeLineBytes / 4) words.push_back(words.size() % 5 ? kPlain : kLoad);
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t w : words) {
    std::uint8_t b[4];
    StoreU32LE(b, w);
    bytes.insert(bytes.end(), b, b + 4);
  }
  Fill(kBase, bytes);
  CodeLineWords line;
  ASSERT_TRUE(ANA_LookupCodeLine(AddressValue{kBase + 8, 0}, &line));
  EXPECT_EQ(line.base, kBase);
  std::uint32_t plainToEnd = 0, quietToEnd = 0;
  for (std::size_t i = words.size(); i-- > 0;) {
    SCOPED_TRACE(i);
    CodeWord w;
    ASSERT_EQ(ANA_LookupCodeWord(AddressValue{kBase + static_cast<std::uint32_t>(4 * i), 0}, &w), line.cls[i]);
    EXPECT_EQ(line.target[i], w.target);
    EXPECT_EQ(line.access[i], w.access);
    plainToEnd = line.cls[i] == kCodeSequential ? plainToEnd + 1 : 0;
    EXPECT_EQ(line.sequential[i], plainToEnd);
    quietToEnd = !(w.cls & kCodeChangeOfFlow) && (w.access & 0x7f) == 0 ? quietToEnd + 1 : 0;
    EXPECT_EQ(line.quiet[i], quietToEnd);
  }
  EXPECT_EQ(line.sequential[0], 0);
  EXPECT_EQ(line.sequential[1], 2);
  EXPECT_EQ(line.sequential[5], 1);
  EXPECT_EQ(line.sequential[7], words.size() - 7);
  EXPECT_EQ(line.quiet[1], 1);  // the load after it
  EXPECT_EQ(line.quiet[5], 5);  // the undefined word has no access either
  EXPECT_EQ(line.quiet[7], 3);  // up to the load of word 10
}

// One target read per line however many words are looked up; the lines
// that share a home slot probe at most 100 slots, and a miss then reuses the
// oldest line passed.
TEST_F(FlowCacheTest, CodeLinesAreReadOncePerLineAndReusedAfterTheProbeLimit) {
  const std::uint64_t start = ANA_CodeCacheReads();
  for (std::uint32_t a = kBase; a < kBase + 0x400; a += 4) {
    const AddressValue at{a, 0};
    EXPECT_GE(ANA_LookupCode(&at, nullptr, nullptr), 0);
  }
  EXPECT_EQ(ANA_CodeCacheReads() - start, 8u);
  ANA_ResetCodeLines();
  // Lines 10007 x 128 bytes apart share their home slot.
  constexpr std::uint32_t kStride = 10007 * 128;
  auto reads = [](std::uint32_t k) {
    const std::uint64_t before = ANA_CodeCacheReads();
    const AddressValue at{kBase + k * kStride, 0};
    ANA_LookupCode(&at, nullptr, nullptr);
    return ANA_CodeCacheReads() - before;
  };
  for (std::uint32_t k = 0; k < 100; ++k) ASSERT_EQ(reads(k), 1u) << k;
  for (std::uint32_t k = 0; k < 100; ++k) ASSERT_EQ(reads(k), 0u) << k;
  EXPECT_EQ(reads(100), 1u);  // takes the place of line 0, the oldest
  EXPECT_EQ(reads(100), 0u);
  for (std::uint32_t k = 2; k < 100; ++k) ASSERT_EQ(reads(k), 0u) << k;
  EXPECT_EQ(reads(0), 1u);    // now line 1 goes
  EXPECT_EQ(reads(1), 1u);
}

// A line that cannot be read while the target is accessible (code read from
// the VM image, which holds nothing there) is cached by its kind: every use
// answers -1 with the kind as the pending error, without reading again.
TEST_F(FlowCacheTest, UnreadableLineIsCachedByKind) {
  ANA_AccessClass() = static_cast<std::int32_t>(kAccessVM);
  const AddressValue at{0xf0000000u, 0};
  EMU_PendingError() = 0;
  const std::uint64_t before = ANA_CodeCacheReads();
  EXPECT_EQ(ANA_LookupCode(&at, nullptr, nullptr), -1);
  const std::int32_t kind = EMU_PendingError();
  EXPECT_EQ(kind, 114);  // #emu_errvmnotvalid
  for (std::uint32_t offset : {0u, 4u, 0x7cu}) {
    EMU_PendingError() = 0;
    const AddressValue again{at.offset + offset, 0};
    EXPECT_EQ(ANA_LookupCode(&again, nullptr, nullptr), -1);
    EXPECT_EQ(EMU_PendingError(), kind);
  }
  EXPECT_EQ(ANA_CodeCacheReads() - before, 1u);
  // The record's first instruction cannot be copied either.
  TraceRecord r;
  TRACE_ClearRecord(r);
  FLOW_SetAddress(r, at);
  std::uint8_t out[8];
  EXPECT_EQ(ANA_CopyInstruction(nullptr, r, out), -1);
  EXPECT_EQ(EMU_PendingError(), kind);
  ANA_AccessClass() = 0;
}

// New records (a new recording, a loaded file, a target write that the
// trace core announces) forget the lines of both caches.
TEST_F(FlowCacheTest, RecordsChangedClearsBothCaches) {
  FLOW_RegisterCacheServices();
  const AddressValue at{kBase, 0};
  auto reads = [&] {
    const std::uint64_t before = ANA_CodeCacheReads();
    ANA_LookupCode(&at, nullptr, nullptr);
    TraceRecord r = Fetch(kBase);
    TRACE_LookupCacheFetch(r);
    return ANA_CodeCacheReads() - before;
  };
  EXPECT_EQ(reads(), 2u);
  EXPECT_EQ(reads(), 0u);
  TraceSource object;
  ANA_InitObject(&object);
  ANA_RecordsChanged(&object);
  EXPECT_EQ(reads(), 2u);
}

TEST_F(FlowCacheTest, CopyInstructionGivesTheOpcodeInMemoryOrder) {
  Fill(kBase + 0x20, {0x44, 0x00, 0x80, 0x10, 0x3a, 0x28, 0x00, 0xf8});  // addi; ret
  TraceRecord r;
  TRACE_ClearRecord(r);
  std::uint8_t out[4] = {};
  FLOW_SetAddress(r, AddressValue{kBase + 0x20, 0});
  EXPECT_EQ(ANA_CopyInstruction(nullptr, r, out), 4);
  EXPECT_EQ(LoadU32LE(out), 0x10800044u);
  FLOW_SetAddress(r, AddressValue{kBase + 0x24, 0});
  EXPECT_EQ(ANA_CopyInstruction(nullptr, r, out), 4 | 0x200);
  EXPECT_EQ(LoadU32LE(out), 0xf800283au);
  EXPECT_EQ(ANA_CopyInstruction(nullptr, r, std::span<std::uint8_t>(out, 3)), -1);
}

}  // namespace

// ---- Record utilities (no target needed) ---------------------------------------------------

namespace {

TraceRecord WithStored(const std::vector<std::uint8_t>& bytes) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flowRest = bytes.data();
  r.flowRestLength = static_cast<std::uint32_t>(bytes.size());
  return r;
}

TEST(FlowStoredFlow, ItemsGiveLengthFlagsAndAddress) {
  std::vector<std::uint8_t> s = {0x04, 1, 2, 3, 4,                 // plain
                                 0x64, 5, 6, 7, 8, 0x00, 0x20, 0x00, 0x10,  // taken, target 0x10002000
                                 0x54, 9, 10, 11, 12,              // not taken
                                 0x80};                            // length 0: 16 bytes
  for (int i = 0; i < 16; ++i) s.push_back(static_cast<std::uint8_t>(0xa0 + i));
  s.resize(kStoredFlowMax, 0);
  const TraceRecord r = WithStored(s);
  AddressValue a{0x1000, 0};
  std::uint8_t out[kStoredItemMax];
  EXPECT_EQ(ANA_NextStoredItem(&a, out, r, 0), 4);
  EXPECT_EQ(a.offset, 0x1004u);
  EXPECT_EQ(LoadU32BE(out), 0x01020304u);
  EXPECT_EQ(ANA_NextStoredItem(&a, out, r, 4), 4 | 0x2000 | 0x200);
  EXPECT_EQ(a.offset, 0x10002000u);
  EXPECT_EQ(ANA_NextStoredItem(&a, out, r, 8), 4 | 0x1000 | 0x200);
  EXPECT_EQ(a.offset, 0x10002004u);
  EXPECT_EQ(ANA_NextStoredItem(&a, out, r, 12), 16 | 0x4000);
  EXPECT_EQ(out[0], 0xa0);
  EXPECT_EQ(out[15], 0xaf);
  EXPECT_EQ(a.offset, 0x10002014u);
  // Bytes: one at a time from the start of the part.
  a.offset = 0x2000;
  std::uint8_t b = 0;
  EXPECT_EQ(ANA_NextStoredByte(&a, &b, r, 0), 1);
  EXPECT_EQ(b, 0x04);
  EXPECT_EQ(ANA_NextStoredByte(&a, &b, r, 1), 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(a.offset, 0x2002u);
}

// The cursor stops at the end of the part: an item that would run past it
// is refused, and a record without a stored part gives nothing.
TEST(FlowStoredFlow, ReadersStopAtTheEndOfThePart) {
  std::vector<std::uint8_t> s(kStoredFlowMax, 0x00);  // items of 16 bytes: 15 fit, the 16th does not
  const TraceRecord r = WithStored(s);
  AddressValue a{0, 0};
  std::uint8_t out[kStoredItemMax];
  std::uint32_t done = 0;
  int items = 0;
  for (int v; (v = ANA_NextStoredItem(&a, out, r, done)) > 0; done += static_cast<std::uint32_t>(v & 0xff)) ++items;
  EXPECT_EQ(items, static_cast<int>(kStoredFlowMax / 17));
  TraceRecord none;
  TRACE_ClearRecord(none);
  none.flowRest = nullptr;
  EXPECT_EQ(ANA_NextStoredItem(&a, out, none, 0), -1);
  std::uint8_t b;
  EXPECT_EQ(ANA_NextStoredByte(&a, &b, none, 0), -1);
}

TEST(FlowRecordLanes, SetsCountMaskAndBytes) {
  const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int n;
    std::uint8_t width;
    std::uint32_t mask;
  };
  for (const Case& k : {Case{0, 0, 0}, Case{3, 3, 7}, Case{8, 8, 0xff}, Case{9, 8, 0xff}, Case{-1, 0, 0}}) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    TRACE_SetRecordLanes(r, bytes, k.n);
    EXPECT_EQ(r.width, k.width) << k.n;
    EXPECT_EQ(r.laneMask, k.mask) << k.n;
    EXPECT_EQ(std::memcmp(r.data, bytes, 8), 0);
  }
}

TraceRecord Bus(std::uint32_t flags, std::uint32_t address, std::uint8_t width = 4) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = flags;
  r.logicalAddress = AddressValue{address, 0};
  r.width = width;
  return r;
}

// Ambiguous reads in the fetch stream become fetches, those beside it stay
// data reads; the last record is never changed.
TEST(FlowPrefetchFilter, ResolvesAmbiguousReads) {
  constexpr std::uint32_t kAmb = 0x2001;
  struct Case {
    const char* name;
    int direction;
    std::vector<TraceRecord> in;
    std::vector<std::uint32_t> out;
  };
  const Case cases[] = {
      {"at the expected address", 0, {Bus(2, 0x100), Bus(kAmb, 0x104), Bus(2, 0x108)}, {2, 0x2 | 1, 2}},
      {"stream resumes later: data", 0, {Bus(2, 0x100), Bus(kAmb, 0x800), Bus(kAmb, 0x104), Bus(1, 0)},
       {2, kAmb, 0x2 | 1, 1}},
      {"no stream after it: fetch", 0, {Bus(2, 0x100), Bus(kAmb, 0x800), Bus(1, 0x900)}, {2, 0x2 | 1, 1}},
      {"last record untouched", 0, {Bus(2, 0x100), Bus(kAmb, 0x104)}, {2, kAmb}},
      {"reverse: ambiguous fetch off the stream becomes data", 1,
       {Bus(2, 0x100), Bus(0x2002, 0x800), Bus(0x2002, 0x104), Bus(1, 0)}, {2, 0x1, 0x2002, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ANA_PrefetchDirection() = k.direction;
    std::vector<TraceRecord> records = k.in;
    TRACE_FilterPrefetch(records.data(), static_cast<std::int32_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].flags, k.out[i]) << i;
  }
  ANA_PrefetchDirection() = 0;
}

}  // namespace
