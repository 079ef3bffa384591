// The program-flow frames of a real program's run, decoded through the flow
// cache and the program-flow view: the -O2 trace program of
// tests/trace_core/fixtures (flow2.bin in target memory) and the frames that
// tests/support/flow_frame_encoder makes from QEMU's run of it (flow2.pcs,
// flow2.dis, flow2.data).  The flow engine's walk over the view gives QEMU's
// instructions; faults in the stream mark their cells and the decoding
// finds the log again at the next synchronising frame; blocks read in any
// order give the cells of one decoding from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "emu/emurun.h"
#include "tests/support/flow_frame_encoder.h"
#include "tests/support/flow_source.h"
#include "tests/support/load_fixture.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowclient.h"
#include "trace/flow/flowview.h"

namespace {

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace_core/fixtures/";
constexpr std::uint32_t kBase = 0x10000000;
constexpr std::uint32_t kDone = 0x10000014;  // "done": where the run stopped
constexpr std::uint32_t kLoopHead = 0x10000188;  // the rounds of run()
constexpr int kRegisterPc = 64;

struct Ran {
  std::uint32_t pc = 0;
  std::int32_t record = 0;   // of the view
  std::int32_t dataCount = 0;
  bool write = false;
  std::uint32_t value = 0;
};

class Collect : public FlowClient {
 public:
  std::vector<Ran> seen;
  bool Instruction(const FlowInstruction& i) override {
    Ran r;
    r.pc = i.address.offset;
    r.record = static_cast<std::int32_t>(i.position >> 16);
    r.dataCount = i.dataCount;
    for (int k = i.dataCount - 1; k >= 0; --k) {
      r.value = (r.value << 8) | i.data[k].data;
      r.write = (i.data[k].flags & 0x40) != 0;
    }
    seen.push_back(r);
    return true;
  }
};

class OnchipFramesTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    std::ifstream in(kFixtures + "flow2.bin", std::ios::binary);
    const std::vector<std::uint8_t> code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(code.size(), 256u);
    Fill(kBase, code);
    ANA_ResetCodeLines();
    // The target stopped at "done".
    EMU_SetRegister(0, kRegisterPc, 0xFFFFFFFFu, kDone);
    program_ = flowenc::ReadDisassembly(kFixtures + "flow2.dis");
    pcs_ = flowenc::ReadPcs(kFixtures + "flow2.pcs");
    data_ = flowenc::ReadDataAccesses(kFixtures + "flow2.data");
    ASSERT_GT(pcs_.size(), 10000u);
    ASSERT_EQ(pcs_.back(), kDone);
    ANA_FlowStartAddress() = AddressValue{0xFFFFFFFFu, 0xFFFFFFFFu};
  }
  void TearDown() override {
    ANA_FlowStartAddress() = AddressValue{0xFFFFFFFFu, 0xFFFFFFFFu};
    LoadTest::TearDown();
  }
  TraceObject& View(const std::vector<flowenc::Frame>& frames) {
    std::vector<std::pair<std::uint8_t, std::uint32_t>> f;
    f.reserve(frames.size());
    for (const flowenc::Frame& x : frames) f.emplace_back(x.type, x.payload);
    source_.SetFrames(f);
    TraceObject& v = source_.MakeView(&ANA_FlowViewState, &ANA_ReadFlowFramesView);
    EXPECT_NE(v.stateFn(&v, nullptr), -1);
    return v;
  }
  static std::vector<Ran> Walk(TraceObject& v) {
    Collect c;
    EXPECT_EQ(TRACE_WalkFlow(&v, v.First(), v.Last(), kFlowModeStatistics, 0x2003, c), 0);
    return c.seen;
  }
  // The decoded cell of view record n.
  static FlowCell Cell(TraceObject& v, std::int32_t n) {
    TraceRecord r;
    v.readFn(&v, v.First() + n, &r, kTraceReadAll);
    std::int32_t count = 0;
    const FlowCell* base = ANA_FlowBlockBase(&v, n, &count);
    const FlowViewCache* cache = ANA_FlowCacheOf(&v);
    if (!base || !cache || (n & cache->blockMask) >= count) {
      ADD_FAILURE() << "no cell for record " << n;
      return {};
    }
    return base[n & cache->blockMask];
  }
  static std::uint32_t Errors(TraceObject& v) {
    const FlowViewCache* cache = ANA_FlowCacheOf(&v);
    return cache ? cache->errors : 0;
  }
  // The executed addresses pcs_[from, to) against the walked instructions.
  void ExpectLog(const std::vector<Ran>& seen, std::size_t from, std::size_t to) const {
    ASSERT_EQ(seen.size(), to - from);
    for (std::size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].pc, pcs_[from + k]) << "instruction " << k;
  }

  FlowTestSource source_;
  flowenc::Program program_;
  std::vector<std::uint32_t> pcs_;
  std::vector<flowenc::DataAccess> data_;
};

// Every encoding gives QEMU's run up to the stop at "done": codes only,
// calls as frames with their target, with the data accesses, and from the
// FLOWSTART address without a synchronisation frame.  The loads and stores
// carry the values QEMU's registers showed.
TEST_F(OnchipFramesTest, DecodedRunEqualsTheLog) {
  struct Case {
    const char* name;
    flowenc::Options options;
    bool data;
  };
  const Case cases[] = {
      {"codes", {true, false}, false},
      {"call frames", {true, true}, false},
      {"data frames", {true, false}, true},
      {"FLOWSTART", {false, false}, false},
      {"FLOWSTART with data frames", {false, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const flowenc::Encoded e =
        flowenc::Encode(program_, pcs_, c.data ? data_ : std::vector<flowenc::DataAccess>{}, c.options);
    TraceObject& v = View(e.frames);
    if (!c.options.synchronise) {
      // As FLOWSTART sets it: the decoding starts again from the address.
      ANA_FlowStartAddress() = AddressValue{pcs_[0], kCodeTargetAccess};
      ANA_ResetFlowCache(&v);
    }
    const std::vector<Ran> seen = Walk(v);
    EXPECT_EQ(Errors(v), 0u);
    ExpectLog(seen, 0, pcs_.size() - 1);
    if (!c.data || HasFailure()) continue;
    std::size_t accesses = 0;
    for (const flowenc::DataAccess& d : data_) {
      if (d.index >= seen.size()) continue;
      const Ran& r = seen[d.index];
      ASSERT_GT(r.dataCount, 0) << "instruction " << d.index;
      EXPECT_EQ(r.write, d.write) << "instruction " << d.index;
      const std::uint32_t mask = d.width == 4 ? 0xFFFFFFFFu : (1u << (8 * d.width)) - 1;
      EXPECT_EQ(r.value & mask, d.value & mask) << "instruction " << d.index;
      ++accesses;
    }
    EXPECT_GT(accesses, 1000u);
  }
}

// A fault marks the cell the decoder names and counts one error; the runs
// before it and from the next frame of type 2, 8, 9 or 10 on are the log's.
// A data value without its address is no flow error: the value cell stands
// alone and the run is whole.
TEST_F(OnchipFramesTest, FaultsAreMarkedAndTheLogFoundAgain) {
  const flowenc::Encoded clean = flowenc::Encode(program_, pcs_, data_);
  const std::size_t middle = clean.frames.size() / 2;
  // The first flow frame at or after the middle that follows another one.
  std::size_t flowFrame = middle;
  while (!flowenc::IsFlowFrame(clean.frames[flowFrame].type)) ++flowFrame;
  struct Case {
    const char* name;
    std::function<std::size_t(flowenc::Encoded&)> inject;
    std::uint32_t mark;      // on the faulty frame's run owner (code) or its own cell
    bool atOwner;
    bool gap;
  };
  const Case cases[] = {
      {"contradicting code", [&](flowenc::Encoded& e) { return flowenc::ContradictCode(e, middle); }, kCellError,
       true, false},
      {"trace gap", [&](flowenc::Encoded& e) { return flowenc::InsertGap(e, flowFrame); }, kCellError, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flowenc::Encoded e = clean;
    const std::size_t k = c.inject(e);
    ASSERT_LT(k, e.frames.size());
    const auto [owner, resync] = flowenc::SpanOf(e, k);
    ASSERT_LT(resync, e.frames.size());
    TraceObject& v = View(e.frames);
    const std::vector<Ran> seen = Walk(v);
    const FlowCell marked = Cell(v, static_cast<std::int32_t>(c.atOwner ? owner : k));
    EXPECT_NE(marked.flags & c.mark, 0u) << std::hex << marked.flags;
    EXPECT_EQ(Errors(v) & 0x3FFFFFFFu, 1u);
    EXPECT_EQ((Errors(v) & 0x40000000u) != 0, c.gap);
    std::vector<Ran> before, after;
    for (const Ran& r : seen) {
      if (r.record < static_cast<std::int32_t>(owner)) before.push_back(r);
      if (r.record >= static_cast<std::int32_t>(resync)) after.push_back(r);
    }
    ExpectLog(before, 0, e.next[owner]);
    ExpectLog(after, e.next[resync], pcs_.size() - 1);
  }
  {
    SCOPED_TRACE("value without its address");
    flowenc::Encoded e = clean;
    const std::size_t k = flowenc::DropDataAddress(e, middle);
    ASSERT_LT(k, e.frames.size());
    TraceObject& v = View(e.frames);
    const std::vector<Ran> seen = Walk(v);
    const FlowCell value = Cell(v, static_cast<std::int32_t>(k));
    EXPECT_NE(value.flags & kCellDataValue, 0u) << std::hex << value.flags;
    EXPECT_EQ(value.flags & kCellDataAddress, 0u) << std::hex << value.flags;
    EXPECT_EQ(value.dataValue, e.frames[k].payload);
    EXPECT_EQ(Errors(v), 0u);
    ExpectLog(seen, 0, pcs_.size() - 1);
  }
}

// Random access over a long trace: the rounds of run() repeated to 5
// million frames, some 9800 blocks, far more than the cache keeps (about a
// second in the plain build, ten or more under the sanitizers, nearly all
// of it the first decoding).  After one decoding
// from the start only the last blocks keep their cells; a block read again
// in a random order is decoded from the state saved before it, one block
// (and at most the one after it that it depends on) per read, and gives the
// cells and the records of the first decoding.
TEST_F(OnchipFramesTest, RandomBlockReadsGiveTheCellsOfOneDecoding) {
  const flowenc::Loop loop = flowenc::LoopOf(pcs_, data_, kLoopHead);
  ASSERT_GT(loop.pcs.size(), 10000u);
  ASSERT_EQ(loop.pcs.back(), kLoopHead);
  const flowenc::Encoded pass = flowenc::Encode(program_, loop.pcs, loop.data);
  const std::vector<flowenc::Frame> frames = flowenc::RepeatFrames(pass, 5000000);
  EMU_SetRegister(0, kRegisterPc, 0xFFFFFFFFu, kLoopHead);
  struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    void Add(const void* data, std::size_t n) {
      const auto* p = static_cast<const unsigned char*>(data);
      for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
  };
  TraceObject& v = View(frames);
  const FlowViewCache* cache = ANA_FlowCacheOf(&v);
  ASSERT_NE(cache, nullptr);
  // The cells and the records of the block that holds record n.
  auto block = [&](std::int32_t n) {
    Hash cells, records;
    TraceRecord r;
    TRACE_ClearRecord(r);
    v.readFn(&v, v.First() + n, &r, kTraceReadAll);
    std::int32_t count = 0;
    const FlowCell* base = ANA_FlowBlockBase(&v, n, &count);
    if (!base) return std::make_pair(std::uint64_t{0}, std::uint64_t{0});
    for (std::int32_t i = 0; i < count; ++i) {
      cells.Add(&base[i], sizeof base[i]);
    }
    const std::int32_t first = n - (n & cache->blockMask);
    for (std::int32_t i = first; i < first + count; ++i) {
      TRACE_ClearRecord(r);
      v.readFn(&v, v.First() + i, &r, kTraceReadAll);
      records.Add(&r, sizeof r);
    }
    return std::make_pair(cells.h, records.h);
  };
  const std::int32_t size = cache->blockSize;
  const auto records = static_cast<std::int32_t>(frames.size());
  const std::int32_t blocks = (records + size - 1) / size;
  ASSERT_GT(blocks, 2 * kFlowCacheEntries);
  // Blocks whose cells the first decoding does not keep, and the last one.
  std::vector<std::int32_t> sample(static_cast<std::size_t>(blocks - kFlowCacheEntries));
  for (std::size_t b = 0; b < sample.size(); ++b) sample[b] = static_cast<std::int32_t>(b);
  std::mt19937 random(7);
  std::shuffle(sample.begin(), sample.end(), random);
  sample.resize(300);
  sample.push_back(blocks - 1);
  std::vector<bool> sampled(static_cast<std::size_t>(blocks));
  for (const std::int32_t b : sample) sampled[static_cast<std::size_t>(b)] = true;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> first(static_cast<std::size_t>(blocks));
  TraceRecord r;
  for (std::int32_t b = 0; b < blocks; ++b) {
    if (sampled[static_cast<std::size_t>(b)]) {
      first[static_cast<std::size_t>(b)] = block(b * size);
    } else {
      v.readFn(&v, v.First() + b * size, &r, kTraceReadAll);
    }
  }
  EXPECT_EQ(cache->errors, 0u);
  const std::uint64_t before = cache->blocksDecoded;
  for (const std::int32_t b : sample) {
    // A record in the middle of the block.
    const std::int32_t n = std::min(b * size + size / 2, records - 1);
    const std::uint64_t decoded = cache->blocksDecoded;
    ASSERT_EQ(block(n), first[static_cast<std::size_t>(b)]) << "block " << b;
    EXPECT_LE(cache->blocksDecoded - decoded, 2u) << "block " << b;
  }
  // The blocks were decoded again, not kept.
  EXPECT_GE(cache->blocksDecoded - before, sample.size() - 1);
}

}  // namespace
