// The array program of tests/trace/fixtures/simrec (0 to 99 written into an
// array) run on the built-in simulator with the analyzer armed: its recorded
// bus cycles, walked through the flow engine in chunks, give the program
// counters QEMU executed for the same program, each store with the value the
// simulator recorded for it, and at "done", where the breakpoint stopped
// it, the program's own instruction.
#include <gtest/gtest.h>

#include "cpu/dis.h"
#include "tests/trace/simrec_array.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowclient.h"

namespace {

struct Executed {
  std::uint32_t pc;
  std::uint32_t cls;
  std::int32_t dataCount;
  bool write;
  std::uint32_t value;
};

class Collect : public FlowClient {
 public:
  std::vector<Executed> seen;
  bool Instruction(const FlowInstruction& i) override {
    Executed e{i.address.offset, i.cls, i.dataCount, false, 0};
    for (int k = i.dataCount - 1; k >= 0; --k) {
      e.value = (e.value << 8) | i.data[k].data;
      e.write = (i.data[k].flags & 0x40) != 0;
    }
    EXPECT_EQ(i.length, 4u);
    EXPECT_NE(i.code, nullptr);
    seen.push_back(e);
    return true;
  }
};

class FlowSimTest : public simrec::SimRecTraceTest {};

TEST_F(FlowSimTest, RecordedBusCyclesGiveTheReferenceFlowWithStoredValues) {
  // The code lookup of the flow engine, as the program sets it up.
  TRACE_InitLookupCache();
  RunArray();
  TraceSource& o = ANA_Source();
  ASSERT_NE(o.stateFn(&o, nullptr), -1);
  const std::vector<std::uint32_t> reference = simrec::ReferencePcs();
  ASSERT_FALSE(reference.empty());
  for (std::int32_t span : {kFlowChunkSpan, 37, 1}) {
    SCOPED_TRACE(span);
    Collect c;
    ASSERT_EQ(TRACE_WalkFlow(&o, o.First(), o.Last(), kFlowModeStatistics, 0x2003, c, nullptr, span), 0);
    ASSERT_EQ(c.seen.size(), reference.size() + 1);
    std::vector<std::uint32_t> stored;
    for (std::size_t k = 0; k < reference.size(); ++k) {
      ASSERT_EQ(c.seen[k].pc, reference[k]) << k;
      if (c.seen[k].dataCount > 0 && c.seen[k].write) stored.push_back(c.seen[k].value);
    }
    EXPECT_EQ(c.seen.back().pc, simrec::kDone);
    EXPECT_EQ(c.seen.back().cls & kDisFlagBreak, 0u);
    ASSERT_EQ(stored.size(), 100u);
    for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(stored[i], i);
  }
}

}  // namespace
