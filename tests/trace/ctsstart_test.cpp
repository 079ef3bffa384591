// The start state after the preparation passes: the cache model blocks
// loaded from the captured cache views (line states from the view lines,
// sets with locked or known lines, geometries that differ, a view that
// cannot be read, the start view), the memory the passes wrote undefined,
// and on the QEMU run of a -O2 program without start snapshot the registers
// that the model knows at checkpoint 0 equal gdb's at reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/trace/cts_blocks.h"
#include "tests/trace/cts_fixture.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsstart.h"
#include "views/cacheview.h"

namespace {

struct ViewLine {
  std::uint32_t set, way;
  std::uint8_t valid, dirty, lock;
  std::uint32_t tag;
};

// Makes a view look captured from the target: bound to the geometry, every
// set read with status 1 (those of readSets; all when empty), the lines
// given, the others invalid.
void CaptureView(CacheView& view, std::int32_t sets, std::int32_t ways, std::int32_t lineSize,
                 const std::vector<ViewLine>& lines, std::int32_t readSets = -1) {
  CACHE_BindView(view, sets, ways, lineSize, 0);
  view.storage.assign(static_cast<std::size_t>(sets), CacheSet{});
  for (std::int32_t s = 0; s < sets; ++s) {
    CacheSet& set = view.storage[static_cast<std::size_t>(s)];
    set.loaded = readSets < 0 || s < readSets;
    set.ways.assign(static_cast<std::size_t>(ways), CacheLineRecord{});
    for (CacheLineRecord& l : set.ways) l.data.assign(static_cast<std::size_t>(lineSize), 0);
  }
  for (const ViewLine& l : lines) {
    CacheLineRecord& r = view.storage[l.set].ways[l.way];
    r.valid = l.valid;
    r.dirty = l.dirty;
    r.lock = l.lock;
    r.address = l.tag;
  }
  view.valid = 1;
  view.status = 1;
}

class CtsStartTest : public CtsModelTest {
 protected:
  void TearDown() override {
    CTS_State().active = false;
    CACHE_SetupViews({});
    CACHE_SnapshotViews();
    CTS_CurrentContext() = CtsContext{};
    CTS_ResetCacheModel();
    CtsModelTest::TearDown();
  }
  static std::uint8_t State(const CtsCacheConfig* block, std::uint32_t set, std::uint32_t way) {
    return block->lineStates[set * block->ways + way];
  }
  static std::uint32_t Tag(const CtsCacheConfig* block, std::uint32_t set, std::uint32_t way) {
    return block->tagWords[set * block->ways + way];
  }
};

TEST_F(CtsStartTest, ViewLinesGiveLineStates) {
  struct Case {
    std::uint8_t valid, dirty, lock;
    std::uint8_t state;
  };
  const Case cases[] = {
      {0, 0, 0, 0x80}, {1, 0, 0, 0x81}, {1, 1, 0, 0x83}, {1, 2, 0, 0x85}, {1, 4, 0, 0x89}, {1, 8, 0, 0x91},
      {1, 15, 0, 0x9F}, {0, 1, 0, 0x82},
      // A lock byte without bit 2 locks against both; with it, bit 0 against
      // instruction and bit 1 against data replacement.
      {1, 0, 1, 0xE1}, {1, 0, 2, 0xE1}, {1, 0, 5, 0xC1}, {1, 0, 6, 0xA1}, {1, 0, 7, 0xE1}, {1, 0, 4, 0x81},
  };
  const auto ways = static_cast<std::uint32_t>(std::size(cases));
  ctsblocks::Configure(1, 4, ways, 16);
  CTS_CacheModel().caches[1].lfsr = 3;
  CTS_RecomputeModel();
  CtsCacheConfig* block = ctsblocks::Make(1);
  block->counters.fill(9);
  block->policyRecord[0] = block->policyRecord[1] = block->policyRecord[2] = 7;
  std::vector<ViewLine> lines;
  for (std::uint32_t w = 0; w < ways; ++w)
    lines.push_back({2, w, cases[w].valid, cases[w].dirty, cases[w].lock, 0x1020 + 0x100 * w});
  CaptureView(CACHE_View(kCacheDc), 4, static_cast<std::int32_t>(ways), 16, lines);
  ASSERT_EQ(CTS_LoadCacheFromView(block, &CACHE_View(kCacheDc), nullptr), block);
  for (std::uint32_t w = 0; w < ways; ++w) {
    SCOPED_TRACE(w);
    EXPECT_EQ(State(block, 2, w), cases[w].state);
    EXPECT_EQ(Tag(block, 2, w), 0x1020 + 0x100 * w);
    EXPECT_EQ(State(block, 0, w), 0x80) << "an empty line is known and invalid";
    EXPECT_EQ(Tag(block, 0, w), 0xFFFFFFFFu);
  }
  EXPECT_EQ(block->counters, (std::array<std::uint32_t, kCtsCacheCounterCount>{}));
  EXPECT_EQ(block->policyRecord[0], 0u) << "LRU clock";
  EXPECT_EQ(block->policyRecord[1], 0u) << "first way";
  EXPECT_EQ(block->policyRecord[2], 0u) << "global victim";
  EXPECT_EQ(block->policyRecord[3], 3u) << "LFSR state";
}

// A set with a locked line before the load keeps no line; a set with known
// lines keeps only the locked lines of the view; LRU stamps are cleared and
// every set's victim word starts at the first way.
TEST_F(CtsStartTest, LockedAndTouchedSetsKeepLessOfTheView) {
  ctsblocks::Configure(1, 4, 2, 16, 0, kCtsReplacementLru);
  CtsCacheConfig* block = ctsblocks::Make(1, {{0, 1, 0x5000, 0xA1}, {1, 0, 0x6000, 0x80}});
  ASSERT_NE(block->lruStamps, nullptr);
  std::fill_n(block->lruStamps, 8, 9u);
  std::fill_n(block->setWords, 4, std::uint16_t{1});
  const std::vector<ViewLine> lines = {{0, 0, 1, 0, 0, 0x1000}, {1, 0, 1, 0, 0, 0x1010}, {1, 1, 1, 0, 1, 0x1410},
                                       {2, 0, 1, 1, 0, 0x1020}, {2, 1, 1, 0, 0, 0x1420}};
  CaptureView(CACHE_View(kCacheDc), 4, 2, 16, lines);
  ASSERT_EQ(CTS_LoadCacheFromView(block, &CACHE_View(kCacheDc), nullptr), block);
  EXPECT_EQ(State(block, 0, 0), 0);
  EXPECT_EQ(State(block, 0, 1), 0);
  EXPECT_EQ(State(block, 1, 0), 0) << "touched, not locked";
  EXPECT_EQ(State(block, 1, 1), 0xE1) << "touched and locked in the view";
  EXPECT_EQ(Tag(block, 1, 1), 0x1410u);
  EXPECT_EQ(State(block, 2, 0), 0x83);
  EXPECT_EQ(State(block, 2, 1), 0x81);
  EXPECT_EQ(Tag(block, 2, 0), 0x1020u);
  EXPECT_EQ(State(block, 3, 0), 0x80);
  for (std::uint32_t s = 1; s < 4; ++s) {
    EXPECT_EQ(block->setWords[s], 0u) << s;
    EXPECT_EQ(block->lruStamps[2 * s], 0u) << s;
  }
  EXPECT_EQ(block->lruStamps[0], 9u) << "the locked set is left";
}

TEST_F(CtsStartTest, AViewOfAnotherGeometryLoadsNothing) {
  struct Case {
    const char* name;
    std::int32_t sets, ways, lineSize;
    bool block = true;
    bool view = true;
  };
  const Case cases[] = {
      {"other sets", 8, 2, 16}, {"other ways", 4, 4, 16}, {"other line size", 4, 2, 32},
      {"no block", 4, 2, 16, false}, {"no view", 4, 2, 16, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctsblocks::Configure(1, 4, 2, 16);
    CtsCacheConfig* block = c.block ? ctsblocks::Make(1, {{0, 0, 0x1000, 0x81}}) : nullptr;
    CaptureView(CACHE_View(kCacheDc), c.sets, c.ways, c.lineSize, {{0, 0, 1, 0, 0, 0x2000}});
    EXPECT_EQ(CTS_LoadCacheFromView(block, c.view ? &CACHE_View(kCacheDc) : nullptr, nullptr), nullptr);
    if (block) {
      EXPECT_EQ(Tag(block, 0, 0), 0x1000u) << "the block is left as it was";
    }
  }
}

// A set that cannot be read is a warning; it and the sets after it stay
// unknown.
TEST_F(CtsStartTest, AnUnreadableSetLeavesItAndTheLaterSetsUnknown) {
  ctsblocks::Configure(1, 4, 2, 16);
  CtsCacheConfig* block = ctsblocks::Make(1);
  CaptureView(CACHE_View(kCacheDc), 4, 2, 16, {{0, 0, 1, 0, 0, 0x1000}, {3, 0, 1, 0, 0, 0x1030}}, 2);
  const std::uint32_t warnings = CTS_CurrentContext().counters.warnings;
  ASSERT_EQ(CTS_LoadCacheFromView(block, &CACHE_View(kCacheDc), nullptr), block);
  EXPECT_EQ(CTS_CurrentContext().counters.warnings, warnings + 1);
  EXPECT_EQ(State(block, 0, 0), 0x81);
  EXPECT_EQ(State(block, 1, 0), 0x80);
  for (std::uint32_t s = 2; s < 4; ++s)
    for (std::uint32_t w = 0; w < 2; ++w) EXPECT_EQ(State(block, s, w), 0) << s << " " << w;
}

// With the start snapshot, the sets that the start view holds come from it.
TEST_F(CtsStartTest, TheStartViewOverridesTheSetsItHolds) {
  for (const bool snapshot : {false, true}) {
    SCOPED_TRACE(snapshot);
    CTS_AnalysisCell()->startSnapshot = snapshot;
    ctsblocks::Configure(1, 4, 2, 16);
    CtsCacheConfig* block = ctsblocks::Make(1);
    CaptureView(CACHE_View(kCacheDc, true), 4, 2, 16, {{1, 0, 1, 0, 0, 0x7010}, {2, 1, 1, 1, 0, 0x7020}}, 2);
    CaptureView(CACHE_View(kCacheDc), 4, 2, 16, {{1, 0, 1, 0, 0, 0x1010}, {2, 1, 1, 0, 0, 0x1020}});
    ASSERT_EQ(CTS_LoadCacheFromView(block, &CACHE_View(kCacheDc), &CACHE_View(kCacheDc, true)), block);
    EXPECT_EQ(Tag(block, 1, 0), snapshot ? 0x7010u : 0x1010u);
    EXPECT_EQ(Tag(block, 2, 1), 0x1020u) << "a set the start view does not hold";
    EXPECT_EQ(State(block, 2, 1), 0x81);
  }
}

// After the last pass: bytes the passes wrote become undefined, bytes only
// read keep their value; with UseCACHE the cache blocks are loaded from the
// views (a view of another geometry leaves its block to be made afresh),
// without it they go; the counters start anew.
TEST_F(CtsStartTest, CompletingTheStartStateForgetsWhatThePassesWroteAndLoadsTheCaches) {
  for (const bool useCache : {true, false}) {
    SCOPED_TRACE(useCache);
    CTS_AnalysisCell()->useCache = useCache;
    CtsPage* page = Write(0x2000, 0x55);
    page->data[1] = 0x66;
    page->state[1] = kCtsValid | kCtsRead;
    ctsblocks::Configure(0, 4, 2, 16);
    ctsblocks::Configure(1, 4, 2, 16);
    ctsblocks::Make(0, {{0, 0, 0x1000, 0x81}});
    ctsblocks::Make(1, {{0, 0, 0x1000, 0x81}});
    CaptureView(CACHE_View(kCacheIc), 8, 2, 16, {});
    CaptureView(CACHE_View(kCacheDc), 4, 2, 16, {{3, 1, 1, 1, 0, 0x3030}});
    CTS_CurrentContext().counters.warnings = 5;
    CTS_CompleteStartState();
    const CtsPage* after = CTS_GetPage(0x2000, 0x2000, false);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->state[0], kCtsUndefined);
    EXPECT_EQ(after->state[1], kCtsValid);
    EXPECT_EQ(after->data[1], 0x66);
    EXPECT_EQ(CTS_CurrentContext().counters.warnings, 0u);
    EXPECT_EQ(ctsblocks::Block(0), nullptr);
    const CtsCacheConfig* dc = ctsblocks::Block(1);
    if (useCache) {
      ASSERT_NE(dc, nullptr);
      EXPECT_EQ(State(dc, 3, 1), 0x83);
      EXPECT_EQ(Tag(dc, 3, 1), 0x3030u);
      EXPECT_EQ(State(dc, 0, 0), 0) << "a set the passes touched";
    } else {
      EXPECT_EQ(dc, nullptr);
    }
  }
}

// Stack frames: no-read clears no-write; no-access sets both; a frame over
// 0xFFFF bytes is a warning and marks nothing.
TEST_F(CtsStartTest, StackFramesAreMarkedNoReadOrNoAccess) {
  Write(0x3000, 1)->state[0] |= kCtsNoWrite;
  CTS_MarkStackFrameNoRead(0x3000, 8);
  const CtsPage* page = CTS_GetPage(0x3000, 0x3000, false);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->state[0] & kCtsNoAccess, kCtsNoRead);
  EXPECT_EQ(page->state[7] & kCtsNoAccess, kCtsNoRead);
  EXPECT_EQ(page->state[8] & kCtsNoAccess, 0);
  CTS_MarkStackFrameNoAccess(0x3004, 0x20);
  EXPECT_EQ(page->state[4] & kCtsNoAccess, kCtsNoAccess);
  EXPECT_EQ(CTS_GetPage(0x3023, 0x3023, false)->state[3] & kCtsNoAccess, kCtsNoAccess);
  EXPECT_EQ(CTS_GetPage(0x3024, 0x3024, false)->state[4] & kCtsNoAccess, 0);
  const std::uint32_t warnings = CTS_CurrentContext().counters.warnings;
  CTS_MarkStackFrameNoAccess(0x4000, 0x10000);
  EXPECT_EQ(CTS_CurrentContext().counters.warnings, warnings + 1);
  EXPECT_EQ(CTS_GetPage(0x4000, 0x4000, false), nullptr);
}

// ---- The QEMU run without start snapshot ------------------------------------------------------

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/cts/";

struct GdbState {
  std::map<std::string, std::uint32_t> registers;
  std::map<std::uint32_t, std::uint32_t> memory;
};

// run.states: "state N", then "reg NAME VALUE" and "mem ADDRESS VALUE".
std::map<std::int32_t, GdbState> ReadStates() {
  std::map<std::int32_t, GdbState> states;
  std::ifstream in(kFixtures + "run.states");
  GdbState* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, name, value;
    words >> kind >> name >> value;
    if (kind == "state") current = &states[std::stoi(name)];
    if (!current || value.empty()) continue;
    const auto v = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
    if (kind == "reg") current->registers[name] = v;
    if (kind == "mem") current->memory[static_cast<std::uint32_t>(std::stoul(name, nullptr, 16))] = v;
  }
  return states;
}

std::vector<std::uint32_t> ReadPcs() {
  std::vector<std::uint32_t> pcs;
  std::ifstream in(kFixtures + "run.pcs");
  for (std::string w; in >> w;) pcs.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
  return pcs;
}

// The names of r0 .. r31 as nios2-elf-gdb prints them.
const char* const kGdbNames[32] = {"zero", "at",  "r2",  "r3",  "r4",  "r5",  "r6",  "r7",  "r8",  "r9",   "r10",
                                   "r11",  "r12", "r13", "r14", "r15", "r16", "r17", "r18", "r19", "r20",  "r21",
                                   "r22",  "r23", "et",  "bt",  "gp",  "sp",  "fp",  "ea",  "sstatus", "ra"};

class CtsStartRunTest : public CtsReplayTest {
 protected:
  void TearDown() override {
    CTS_Reset();
    CTS_State().active = false;
    CtsReplayTest::TearDown();
  }
};

// The target's registers stand for the end of the run (as after a recording
// without start snapshot): the preparation passes find which registers the
// trace confirms.  At checkpoint 0 each register the model knows holds gdb's
// value at reset, and every byte the run changed is undefined.
TEST_F(CtsStartRunTest, AtCheckpointZeroTheKnownRegistersAreGdbsAndWrittenBytesUndefined) {
  const std::map<std::int32_t, GdbState> states = ReadStates();
  ASSERT_GE(states.size(), 2u);
  const GdbState& first = states.begin()->second;
  const GdbState& last = states.rbegin()->second;
  ASSERT_EQ(Run("Data.LOAD.Elf " + kFixtures + "run.elf"), "") << Message();
  ANA_ResetCodeLines();
  DIS_ResetCache();
  const std::vector<std::uint32_t> pcs = ReadPcs();
  ASSERT_FALSE(pcs.empty());
  ASSERT_EQ(pcs.front(), first.registers.at("pc"));
  ctsreplay::FlowTrace trace(pcs);
  CTS_TraceObject() = &trace.object;
  CTS_ForcedShift() = 4;
  CTS_RegisterServices();
  CtsOptions& o = CTS_Options();
  o.useRegister = 1;
  o.useMemory = o.useConst = o.useVm = o.useCache = 0;
  o.incremental = 0;
  EmuRegisterImage& image = CPU_RegisterImage();
  for (int r = 0; r < 32; ++r) {
    image.regs[r] = last.registers.at(kGdbNames[r]);
    image.validity[r] = kRegKnown;
  }
  image.regs[kCtsPcWord] = last.registers.at("pc");
  image.validity[kCtsPcWord] = kRegKnown;

  const std::int64_t end = std::int64_t{trace.object.recordCount} << 16;
  ASSERT_EQ(CTS_Execute(CtsMode::Goto, end - 1, 0), 1);
  const CtsAnalysis* a = CTS_AnalysisCell().get();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->trackingLevel, 1) << "the start registers are discovered";
  ASSERT_FALSE(a->checkpoints.empty());
  const CtsContext* zero = a->checkpoints[0];
  ASSERT_NE(zero, nullptr);
  int known = 0;
  for (int r = 0; r < 32; ++r) {
    if (zero->modelInterface.registerKnown[static_cast<std::size_t>(r)] != 0xFFFFFFFFu) continue;
    ++known;
    EXPECT_EQ(zero->modelInterface.registers[static_cast<std::size_t>(r)], first.registers.at(kGdbNames[r]))
        << kGdbNames[r];
  }
  // The program counter comes from the trace at the first step.
  EXPECT_GT(known, 1) << "more than r0";
  // Every word the run changed: its bytes are not valid at checkpoint 0 (the
  // passes' values are not the start's); those the passes wrote are
  // undefined.
  int changed = 0, undefined = 0;
  for (const auto& [address, value] : last.memory) {
    const auto before = first.memory.find(address);
    if (before == first.memory.end() || before->second == value) continue;
    ++changed;
    for (std::uint32_t i = 0; i < 4; ++i) {
      const CtsPage* page = ctsreplay::PageOf(*zero, address + i);
      ASSERT_NE(page, nullptr) << std::hex << address + i;
      const CtsByteState s = page->state[(address + i) % kCtsPageBytes];
      EXPECT_FALSE(s & kCtsValid) << std::hex << address + i << " state " << int{s};
      if (s & kCtsUndefined) ++undefined;
    }
  }
  EXPECT_GT(changed, 0);
  EXPECT_GT(undefined, 0);
  // And nothing at checkpoint 0 counts as written.
  ctsreplay::ForEachPage(*zero, [](const CtsPage* page) {
    for (std::uint32_t i = 0; i < kCtsPageBytes; ++i)
      EXPECT_FALSE(page->state[i] & kCtsWritten) << std::hex << page->base + i;
  });
}

}  // namespace
