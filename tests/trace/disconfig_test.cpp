// The bus-cycle decoding of state analyzers: cycle definitions over the raw
// samples of a parallel bus served by a test trace source, the merging of
// narrow cycles, the sample table and the DisConfig commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/support/sim_debugger.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/traceobj.h"

namespace {

// The bus: strobe (active low) on channel 0, read/write on 1 (1 = read),
// address on channels 8 to 15, data on 16 to 23.
constexpr int kStrobe = 0;
constexpr int kRead = 1;
constexpr int kAddress0 = 8;
constexpr int kData0 = 16;

struct BusState {
  bool strobe;  // low: a cycle
  bool read;
  std::uint8_t address;
  std::uint8_t data;
};

// A trace source whose records hold the samples of bus states, 10 time
// units apart; its raw reader fills the time and the sample bytes.
class BusTrace {
 public:
  explicit BusTrace(std::vector<BusState> states) : states_(std::move(states)) {
    ANA_InitObject(&object_);
    object_.own.first = 0;
    object_.own.last = static_cast<std::int32_t>(states_.size()) - 1;
    object_.recordCount = static_cast<std::int32_t>(states_.size());
    object_.hasTimestamps = 1;
    object_.readFn = &Read;
    object_.backEndPointers[0] = this;
  }
  TraceObject* object() { return &object_; }
  static int Read(TraceObject* object, std::int32_t n, TraceRecord* out, std::uint32_t) {
    const auto* self = static_cast<const BusTrace*>(object->backEndPointers[0]);
    if (n < 0 || static_cast<std::size_t>(n) >= self->states_.size()) return 0x55;
    TRACE_ClearRecord(*out);
    const BusState& s = self->states_[static_cast<std::size_t>(n)];
    auto* samples = reinterpret_cast<std::uint8_t*>(out) + kDisconfigSampleOffset;
    samples[0] = static_cast<std::uint8_t>((s.strobe ? 1 : 0) << kStrobe | (s.read ? 1 : 0) << kRead);
    samples[kAddress0 / 8] = s.address;
    samples[kData0 / 8] = s.data;
    out->timestamp = 10 * std::int64_t{n};
    return 0;
  }
  // Reads record n and decodes its cycle.
  TraceRecord Decode(std::int32_t n) {
    TraceRecord r;
    EXPECT_EQ(Read(&object_, n, &r, kTraceReadAll), 0);
    EXPECT_EQ(DISCONFIG_DecodeRecord(&object_, n, &r, &Read, kTraceReadAll), 0);
    return r;
  }

 private:
  std::vector<BusState> states_;
  TraceObject object_;
};

void Channels(DisconfigChannels& list, int first, int count) {
  for (int i = 0; i < count; ++i) list.channel[static_cast<std::size_t>(list.count++)] = first + i;
}

// A cycle at the falling edge of the strobe, read or write by channel 1.
DisconfigCycle BusCycle(const std::string& name, std::int32_t kind) {
  DisconfigCycle c;
  c.name = DISCONFIG_CycleName(name);
  c.kind = kind;
  c.strobe.count = 2;
  c.strobe.channel = {kStrobe, kRead};
  c.strobe.level = {kDisconfigFalling, kind == kCycleWrite ? kDisconfigLow : kDisconfigHigh};
  Channels(c.address, kAddress0, 8);
  Channels(c.data, kData0, 8);
  return c;
}

class DisconfigTest : public ::testing::Test {
 protected:
  void SetUp() override { DISCONFIG_Reset(); }
  void TearDown() override { DISCONFIG_Reset(); }
};

// An idle bus between the cycles.
constexpr BusState kIdle{true, true, 0, 0};

TEST_F(DisconfigTest, TheDefinitionsDecodeEachStrobeIntoItsCycle) {
  BusTrace trace({kIdle, {false, true, 0x40, 0x12}, kIdle, {false, false, 0x41, 0x34}, {false, false, 0x41, 0x34},
                  kIdle});
  DISCONFIG_SetCycle(BusCycle("RD", kCycleRead));
  DISCONFIG_SetCycle(BusCycle("WR,bus", kCycleWrite));
  struct Expected {
    std::int32_t record;
    int decode;  // definition number, 0 none
    std::uint32_t address;
    std::uint8_t data;
    std::uint32_t flags;
  };
  const Expected cases[] = {
      {0, 0, 0, 0, 0x40008},                     // idle: not decoded
      {1, 1, 0x40, 0x12, kCycleAccess},          // a read at the strobe's falling edge
      {2, 0, 0, 0, 0x40008},
      {3, 2, 0x41, 0x34, kCycleAccess | kCycleWriteFlag},
      {4, 0, 0, 0, 0x40008},                     // the strobe stays low: no edge
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.record);
    const TraceRecord r = trace.Decode(e.record);
    EXPECT_EQ(r.control[2], e.decode);
    EXPECT_EQ(r.flags, e.flags);
    if (e.decode == 0) continue;
    EXPECT_EQ(r.addressValue.offset, e.address);
    EXPECT_EQ(r.addressValue.access & kClassData, kClassData);
    EXPECT_EQ(r.laneMask, 1u);
    EXPECT_EQ(r.width, 1);
    EXPECT_EQ(r.data[0], e.data);
    char label[8];
    EXPECT_EQ(DISCONFIG_CycleLabel(label, r), 1);
    EXPECT_EQ(std::string(label, 7), e.decode == 1 ? "RD     " : "WR     ");
  }
}

TEST_F(DisconfigTest, AnAddressShiftMovesTheAddressAndABaseIsAdded) {
  BusTrace trace({kIdle, {false, true, 0x21, 0x99}});
  DisconfigCycle c = BusCycle("RD", kCycleRead);
  c.address.shift = 1;
  c.addressBase = 0x1000;
  DISCONFIG_SetCycle(c);
  EXPECT_EQ(trace.Decode(1).addressValue.offset, 0x1042u);
}

TEST_F(DisconfigTest, TwoByteCyclesMergeIntoOneWordAtTheEvenAddress) {
  // Two reads of consecutive bytes, then a lone one at an odd address.
  BusTrace trace({kIdle, {false, true, 0x80, 0xCD}, kIdle, {false, true, 0x81, 0xAB}, kIdle,
                  {false, true, 0x83, 0x11}, kIdle});
  DISCONFIG_SetCycle(BusCycle("RD", kCycleRead));
  DisconfigCycle m;
  m.name = DISCONFIG_CycleName("RD16");
  m.kind = kCycleMerge;
  m.mergeCount = 2;
  m.merge[0].name = DISCONFIG_CycleName("RD");
  m.merge[0].offset = 0;
  m.merge[1].name = DISCONFIG_CycleName("RD");
  m.merge[1].offset = 1;
  DISCONFIG_SetCycle(m);
  ASSERT_TRUE(DISCONFIG_Setup().cycles[0].merged);
  EXPECT_EQ(DISCONFIG_Setup().cycles[1].mergeMask, 1u);

  const TraceRecord first = trace.Decode(1);
  EXPECT_EQ(first.control[2], 2);  // the merge definition
  EXPECT_EQ(first.addressValue.offset, 0x80u);
  EXPECT_EQ(first.laneMask, 3u);
  EXPECT_EQ(first.width, 2);
  // The bytes in memory order of this little-endian target.
  EXPECT_EQ(first.data[0], 0xCD);
  EXPECT_EQ(first.data[1], 0xAB);
  const TraceRecord second = trace.Decode(3);
  EXPECT_EQ(second.control[2], 0);
  EXPECT_EQ(second.width, 0);
  EXPECT_EQ(second.flags, 0x40008u);
  // A part without its partner stays the byte cycle it is.
  const TraceRecord lone = trace.Decode(5);
  EXPECT_EQ(lone.control[2], 1);
  EXPECT_EQ(lone.width, 1);
}

TEST_F(DisconfigTest, DataSampledInTheNextStrobeRecordAndIdenticalSpecificationsShareOneEntry) {
  // The data is valid one record after the strobe, where channel 2 is high.
  BusTrace trace({kIdle, {false, true, 0x10, 0x00}, {true, true, 0x10, 0x5A}, kIdle});
  auto sampled = [](const std::string& name) {
    DisconfigCycle c = BusCycle(name, kCycleRead);
    c.data.sample.direction = 1;
    c.data.sample.condition.count = 1;
    c.data.sample.condition.channel[0] = kStrobe;
    c.data.sample.condition.level[0] = kDisconfigHigh;
    return c;
  };
  DISCONFIG_SetCycle(sampled("RD"));
  DISCONFIG_SetCycle(sampled("RD2"));
  EXPECT_EQ(DISCONFIG_Setup().samples.size(), 1u);
  const TraceRecord r = trace.Decode(1);
  EXPECT_EQ(r.control[2], 1);
  EXPECT_EQ(r.data[0], 0x5A);
}

// ---- Commands -------------------------------------------------------------------------------------------

class DisconfigCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    DISCONFIG_Reset();
    root_ = DEV_Debugger()->rootTable;
    table_[0] = DISCONFIG_IntegratorRows[0];
    table_[1] = {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(root_), nullptr, nullptr};
    DEV_Debugger()->rootTable = table_;
  }
  void TearDown() override {
    DEV_Debugger()->rootTable = root_;
    DISCONFIG_Reset();
    SimDebuggerTest::TearDown();
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const DisconfigCycle& c : DISCONFIG_Setup().cycles) names.push_back(c.name);
    return names;
  }
  CommandEntry* root_ = nullptr;
  CommandEntry table_[3] = {};
};

// Names are texts: a name of up to 7 characters, optionally a comma and up
// to 8 more.
TEST_F(DisconfigCommandTest, CycleDefinesReplacesAndDeletesByName) {
  struct Step {
    const char* command;
    const char* error;
    std::vector<std::string> names;
  };
  const Step steps[] = {
      {"DC.CYcle", "", {}},  // no name: nothing
      {"DC.CYcle \"RD\" Read", "", {"RD             "}},
      {"DC.CYcle \"WR,bus\" Write", "", {"RD             ", "WR     bus     "}},
      {"DC.CYcle \"RD\" Write", "", {"RD             ", "WR     bus     "}},  // replaced in place
      {"DC.CYcle \"TOOLONGX\" Read", "##cbf_serror", {"RD             ", "WR     bus     "}},
      {"DC.CYcle \"RD,NINECHARS\" Read", "##cbf_serror", {"RD             ", "WR     bus     "}},
      {"DC.CYcle \"RD\"", "", {"WR     bus     "}},  // no kind: deleted
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    EXPECT_EQ(Run(s.command), s.error);
    std::vector<std::string> names = Names();
    for (std::string& n : names) n.resize(15);
    EXPECT_EQ(names, s.names);
  }
  EXPECT_EQ(DISCONFIG_Setup().cycles[0].kind, kCycleWrite);
  EXPECT_EQ(TRACE_IsDirectRecordAccess(nullptr), 1);
  EXPECT_EQ(Run("DC.RESet"), "");
  EXPECT_TRUE(DISCONFIG_Setup().cycles.empty());
  EXPECT_EQ(TRACE_IsDirectRecordAccess(nullptr), 0);
}

TEST_F(DisconfigCommandTest, KindsOptionsAndMergeFromTheCommandLine) {
  ASSERT_EQ(Run("DC.CYcle \"RD\" ReadOrFetch /AddressSHift 2. /DataSHift 16. /DataWidthUnknown"), "");
  ASSERT_EQ(Run("DC.CYcle \"W2\" MERGE \"RD\" 0 \"RD\" 1"), "");
  const DisconfigSetup& s = DISCONFIG_Setup();
  ASSERT_EQ(s.cycles.size(), 2u);
  EXPECT_EQ(s.cycles[0].kind, kCycleReadOrFetch);
  EXPECT_EQ(s.cycles[0].address.shift, 2);
  EXPECT_EQ(s.cycles[0].data.shift, 2);  // kept as a byte offset
  EXPECT_TRUE(s.cycles[0].dataWidthUnknown);
  EXPECT_EQ(s.formatFlags & 0x02, 0x02u);
  EXPECT_EQ(s.cycles[1].kind, kCycleMerge);
  EXPECT_EQ(s.cycles[1].mergeCount, 2);
  EXPECT_EQ(s.cycles[1].merge[1].offset, 1u);
  EXPECT_TRUE(s.cycles[0].merged);
  // A sample option needs its keyword; FlowMode OFF ends its line.
  EXPECT_EQ(Run("DC.CYcle \"RD\" Read /DataSample"), "##cbf_serror");
  EXPECT_EQ(Run("DC.FlowMode OFF"), "");
  EXPECT_EQ(s.flowMode, 0);
}

}  // namespace
