// The last program position and the last access of the default trace, on
// the built-in simulator after a recording of the array program (0 to 99
// written into an array, fixtures/simrec/), and the access scan's bounds
// over a small trace object of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/trace/simrec_array.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/tracemethod.h"
#include "trace/display/lastpos.h"
#include "trace/flow/flowengine.h"
#include "trace/methods/anahw.h"

namespace {

using simrec::Cycle;
using simrec::kDone;
using simrec::kFixtures;
using simrec::ReferencePcs;

class LastPosSimTest : public simrec::SimRecTraceTest {
 protected:
  // The array program's loop entered with the count at -256, so that it
  // stores 356 words from 0x10002000 and returns to "done": a trace of more
  // than 2000 records.
  void RunLongLoop() {
    RunProgram(kFixtures + "array.elf", {"Register.Set PC 0x1000001C", "Register.Set R2 0xFFFFFF00",
                                         "Register.Set R3 0x10002000", "Register.Set RA 0x1000000C"});
  }
  // Loads a program, gives the commands and runs it to "done" with the
  // analyzer armed.
  void RunProgram(const std::string& elf, const std::vector<std::string>& commands) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + elf), "") << Message();
    for (const std::string& command : commands) {
      ASSERT_EQ(Run(command), "") << command << Message();
    }
    ASSERT_EQ(Run("Break.Set 0x1000000C"), "") << Message();
    ASSERT_EQ(Run("Analyzer.SIZE 8192."), "") << Message();
    ASSERT_EQ(Run("Analyzer.Init"), "") << Message();
    ASSERT_EQ(Run("Analyzer.Arm"), "") << Message();
    ASSERT_EQ(Run("Go"), "") << Message();
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
    ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], kDone);
    if (ANA_StateValue() == 1) {
      ASSERT_EQ(Run("Analyzer.OFF"), "");
    }
  }
  void SetUp() override {
    SimRecTraceTest::SetUp();
    TRACE_SelectMethod(kTraceMethodAnalyzer);
    savedCluster_ = ANA_Hardware().clusterSize;
    savedWarp_ = ANA_Control().warpBlocks;
  }
  void TearDown() override {
    ANA_Hardware().clusterSize = savedCluster_;
    ANA_Control().warpBlocks = savedWarp_;
    TRACE_ReleaseFlowBuffer();
    SimRecTraceTest::TearDown();
  }
  int savedCluster_ = 0;
  int savedWarp_ = 0;
};

// The fetch address of the first fetch record at or after index k.
std::uint32_t FetchFrom(const std::vector<Cycle>& cycles, std::size_t k) {
  for (; k < cycles.size(); ++k)
    if (cycles[k].flags == 2) return cycles[k].address;
  return 0;
}

TEST_F(LastPosSimTest, AShortTraceGivesTheFirstPcAndTheRecordingStartsAgain) {
  RunArray();
  const std::vector<Cycle> cycles = Records();
  ASSERT_LT(cycles.size(), 1281u);
  const std::vector<std::uint32_t> reference = ReferencePcs();
  ASSERT_FALSE(reference.empty());
  ANA_Control().warpBlocks = 9;
  ANA_Hardware().clusterSize = 4;
  AddressValue pc{0xdeadbeef, 0};
  ASSERT_EQ(TRACE_FindLastFlow(&pc, 0), 1);
  EXPECT_EQ(pc.offset, reference.front());
  EXPECT_EQ(ANA_Control().warpBlocks, 9);
  EXPECT_EQ(ANA_Hardware().clusterSize, 4);
  EXPECT_EQ(ANA_StateValue(), 1);  // armed again
}

TEST_F(LastPosSimTest, ALongTraceGivesThePcOf1280RecordsBeforeTheEnd) {
  RunLongLoop();
  const std::vector<Cycle> cycles = Records();
  ASSERT_GT(cycles.size(), 2000u);
  // The run ends with the fetch of the break at "done"; the position lies
  // in the loop, at an instruction QEMU executes in the program's run.
  ASSERT_EQ(FetchFrom(cycles, cycles.size() - 1), kDone);
  const std::uint32_t expected = FetchFrom(cycles, cycles.size() - 1 - kLastFlowDistance);
  ASSERT_GE(expected, 0x1000001Cu);
  ASSERT_LE(expected, 0x1000002Cu);
  const std::vector<std::uint32_t> reference = ReferencePcs();
  EXPECT_NE(std::find(reference.begin(), reference.end(), expected), reference.end());
  ANA_Control().warpBlocks = 0;
  AddressValue pc{};
  ASSERT_EQ(TRACE_FindLastFlow(&pc, 1), 1);
  EXPECT_EQ(pc.offset, expected);
  EXPECT_EQ(ANA_Control().warpBlocks, 0);
}

TEST_F(LastPosSimTest, TheLastAccessGivesTheValueTheProgramWroteLast) {
  RunArray();
  std::vector<std::uint32_t> writes;
  for (const Cycle& c : Records())
    if (c.flags == 65) writes.push_back(c.address);
  ASSERT_EQ(writes.size(), 100u);
  ANA_Control().warpBlocks = 16;
  const AddressValue last{writes[99], 0};
  std::uint64_t value = 0;
  ASSERT_EQ(TRACE_FindLastAccess(&last, &value), 1);
  EXPECT_EQ(value, 99u);
  EXPECT_EQ(ANA_Control().warpBlocks, 16);
  EXPECT_EQ(ANA_StateValue(), 1);
}

TEST_F(LastPosSimTest, TheLastAccessOfALongTraceLiesInItsLast1024Records) {
  RunLongLoop();
  // The loop stored -256 to 99 at 0x10002000 on: the word of 99 is the
  // last write, the word of -256 lies more than 1024 records back.
  std::uint64_t value = 0;
  const AddressValue last{0x10002000 + 4 * 355, 0};
  ASSERT_EQ(TRACE_FindLastAccess(&last, &value), 1);
  EXPECT_EQ(value, 99u);
  RunLongLoop();
  const AddressValue early{0x10002000, 0};
  EXPECT_EQ(TRACE_FindLastAccess(&early, &value), 0);
}

// The trace search program writes the results 3, 1, 4, 2, 0 ... of its
// twelve calls into one variable: the last access gives the twelfth, and the
// program position of its short trace is where QEMU's log begins.
TEST_F(LastPosSimTest, AVariableWrittenTwelveTimesGivesItsLastValue) {
  const std::string dir = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/tracefind/";
  std::ifstream sym(dir + "p.sym");
  std::uint32_t valueAddress = 0;
  for (std::string name, address; sym >> name >> address;)
    if (name == "value") valueAddress = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
  ASSERT_NE(valueAddress, 0u);
  std::ifstream pcs(dir + "p.pcs");
  std::string firstPc;
  ASSERT_TRUE(std::getline(pcs, firstPc));
  RunProgram(dir + "p.elf", {"Register.Set PC 0x10000000"});
  const AddressValue value{valueAddress, 0};
  std::uint64_t last = 0;
  ASSERT_EQ(TRACE_FindLastAccess(&value, &last), 1);
  EXPECT_EQ(last, 0x51000001u);
  RunProgram(dir + "p.elf", {"Register.Set PC 0x10000000"});
  AddressValue pc{};
  ASSERT_EQ(TRACE_FindLastFlow(&pc, 0), 1);
  EXPECT_EQ(pc.offset, std::stoul(firstPc, nullptr, 16));
}

TEST_F(LastPosSimTest, AnAddressTheProgramNeverAccessedIsNotFound) {
  RunArray();
  const AddressValue unused{0x10F00000, 0};
  std::uint64_t value = 7;
  EXPECT_EQ(TRACE_FindLastAccess(&unused, &value), 0);
  EXPECT_EQ(value, 7u);
}

// ---- The access scan over a trace object of its own -----------------------------------------

struct FakeAccess {
  std::uint32_t address;
  std::uint32_t value;
  bool data;
};
std::vector<FakeAccess> g_records;
std::vector<std::int32_t> g_read;
std::int32_t g_first = 0, g_last = -1;
int g_state = 0;

int FakeState(TraceObject*, const void*) { return g_state; }
int FakeRead(TraceObject*, std::int32_t record, TraceRecord* out, std::uint32_t) {
  g_read.push_back(record);
  const FakeAccess& a = g_records[static_cast<std::size_t>(record - g_first)];
  if (a.address == 0xBAD) return 0x200;  // cannot be read
  TRACE_ClearRecord(*out);
  out->flags = a.data ? 1 : 2;
  out->addressValue.offset = a.address;
  out->laneMask = 0xF;
  for (int i = 0; i < 4; ++i) out->data[i] = static_cast<std::uint8_t>(a.value >> (8 * i));
  return 0;
}

class LastAccessScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = TRACE_CurrentObject;
    object_.firstCell = &g_first;
    object_.lastCell = &g_last;
    object_.stateFn = &FakeState;
    object_.readFn = &FakeRead;
    TRACE_CurrentObject = &object_;
    g_read.clear();
    g_state = 0;
  }
  void TearDown() override { TRACE_CurrentObject = saved_; }
  void Fill(std::int32_t first, std::vector<FakeAccess> records) {
    g_records = std::move(records);
    g_first = first;
    g_last = first + static_cast<std::int32_t>(g_records.size()) - 1;
  }
  TraceObject object_;
  TraceObject* saved_ = nullptr;
};

TEST_F(LastAccessScanTest, TheLaterOfTwoAccessesWinsAndTheScanStopsThere) {
  Fill(-4, {{0x100, 1, true}, {0x200, 2, true}, {0x100, 3, true}, {0x100, 4, false}, {0xBAD, 0, true},
            {0x300, 5, true}, {0x200, 6, true}, {0x400, 7, true}, {0x500, 8, true}, {0x600, 9, true}});
  struct Case {
    std::uint32_t address;
    int found;
    std::uint64_t value;
    std::size_t reads;
  };
  // The last record at 0x100 is a fetch, not a data access: the one before it counts.
  const Case cases[] = {{0x100, 1, 3, 8}, {0x200, 1, 6, 4}, {0x600, 1, 9, 1}, {0x700, 0, 0, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    g_read.clear();
    const AddressValue watched{c.address, 0};
    std::uint64_t value = 0;
    EXPECT_EQ(TRACE_FindLastAccess(&watched, &value), c.found);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(g_read.size(), c.reads);  // a trace of 10 records reads at most 10
    ASSERT_FALSE(g_read.empty());
    EXPECT_EQ(g_read.front(), g_last);
  }
}

TEST_F(LastAccessScanTest, TheScanReadsAtMost1024RecordsAndAnEmptyTraceNone) {
  std::vector<FakeAccess> many(3000, FakeAccess{0x100, 0, false});
  many[3000 - 1025] = {0x800, 42, true};  // one record too far back
  Fill(0, many);
  const AddressValue watched{0x800, 0};
  std::uint64_t value = 0;
  EXPECT_EQ(TRACE_FindLastAccess(&watched, &value), 0);
  EXPECT_EQ(g_read.size(), 1024u);
  EXPECT_EQ(g_read.back(), 3000 - 1024);
  g_read.clear();
  g_state = -1;
  EXPECT_EQ(TRACE_FindLastAccess(&watched, &value), 0);
  EXPECT_TRUE(g_read.empty());
  AddressValue pc{};
  EXPECT_EQ(TRACE_FindLastFlow(&pc, 0), 0);
  EXPECT_TRUE(g_read.empty());
}

}  // namespace
