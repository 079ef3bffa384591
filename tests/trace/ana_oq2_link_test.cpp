// The block cache of the OQ2 trace unit against the emulated unit of the
// loopback box: blocks read by message (packed and unpacked) and in
// clusters on the stream channel, stream packets that name other blocks,
// the halving of the WARP block count after failed polls, and
// Analyzer.UPLOADTEST.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "drivers/drvtorvix.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/support/message_line.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/methods/anahw.h"

namespace {

// Bus cycles of a small loop: fetches of sequential addresses, now and
// then a data read.
std::vector<AnalyzerCycle> Cycles(int n) {
  std::vector<AnalyzerCycle> out;
  for (int i = 0; i < n; ++i) {
    AnalyzerCycle c;
    const bool read = i % 7 == 6;
    c.kind = read ? AnalyzerCycle::Kind::Read : AnalyzerCycle::Kind::Fetch;
    c.address = read ? 0x8000 + 4u * static_cast<std::uint32_t>(i % 5) : 0x1000 + 4u * static_cast<std::uint32_t>(i % 40);
    c.data = read ? static_cast<std::uint32_t>(i) : 0x00C00004u + c.address;
    c.time = 256 * std::int64_t{i} + 1000;
    out.push_back(c);
  }
  return out;
}

class Oq2LinkTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    samples_ = ANAEMU_Oq2Samples(Cycles(kRecords), 0);
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
      box_.analyzer.trace.samples.assign(samples_.begin(), samples_.end());
    }
    datagramMs_ = DRV_LinkTimeouts().datagramMs;
    ANA_Oq2().depth = 1 << 24;
    ANA_Oq2().resolution = Oq2Resolution::Ns20;
    ANA_Control().compressionMode = 2;
    Streaming(0, 0);
  }
  void TearDown() override {
    DRV_LinkTimeouts().datagramMs = datagramMs_;
    BoxEmulatorTest::TearDown();
  }
  static void Streaming(int warp, int cluster) {
    ANA_Control().warpBlocks = warp;
    ANA_AllocOq2Buffers();
    ANA_Hardware().clusterSize = cluster;
  }
  std::size_t Reads() {
    auto lock = box_.Lock();
    return box_.analyzer.Count(80);
  }
  // Every record of the blocks from first on compares with what the unit holds.
  void ExpectRecords(std::int32_t first, std::int32_t n, const std::string& what) {
    for (std::int32_t r = first; r < first + n; ++r) {
      const std::uint8_t* p = ANA_GetOq2Sample(r, 0);
      ASSERT_NE(p, nullptr) << what << " record " << r;
      const std::uint8_t* want = r < kRecords ? samples_[static_cast<std::size_t>(r)].data() : kZero;
      ASSERT_EQ(std::memcmp(p, want, kOq2SampleSize), 0) << what << " record " << r;
    }
  }
  static constexpr int kRecords = 6000;
  static constexpr std::uint8_t kZero[20] = {};
  std::vector<Oq2Sample> samples_;
  // Tests that lose packets wait less for each: a lost packet ends its
  // poll after 100 ms (the others keep the link's own timeout, so that a
  // slow machine makes no poll fail).
  static void ShortPolls() { DRV_LinkTimeouts().datagramMs = 100; }
  std::uint32_t datagramMs_ = 0;
};

TEST_F(Oq2LinkTest, BlocksComeByMessagePackedOrNot) {
  for (int mode : {2, 0}) {
    ANA_ResetOq2Cache();
    ANA_Control().compressionMode = mode;
    const std::size_t before = Reads();
    ExpectRecords(512, 1024, "mode " + std::to_string(mode));
    ExpectRecords(5632, 512, "past the store, mode " + std::to_string(mode));
    EXPECT_EQ(Reads() - before, 3u) << mode;
    // Held blocks are not asked for again.
    ExpectRecords(512, 1024, "again");
    EXPECT_EQ(Reads() - before, 3u) << mode;
  }
  // A new recording is not served from the blocks of the last one.
  ANA_ResetOq2Cache();
  const std::size_t before = Reads();
  ExpectRecords(700, 1, "after a reset");
  EXPECT_EQ(Reads() - before, 1u);
}

TEST_F(Oq2LinkTest, AShortReplyGivesNoSamples) {
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.cutReply[80] = 300;
  }
  for (int mode : {2, 0}) {
    ANA_ResetOq2Cache();
    ANA_Control().compressionMode = mode;
    WIN_ClearMessageLine();
    EXPECT_EQ(ANA_GetOq2Sample(600, 0), nullptr) << mode;
    EXPECT_NE(msgline::Text().find("internal decompression error"), std::string::npos) << msgline::Text();
    EXPECT_EQ(ANA_Oq2BlockState(600), 3);
    // Not asked for again.
    const std::size_t before = Reads();
    EXPECT_EQ(ANA_GetOq2Sample(601, 0), nullptr);
    EXPECT_EQ(Reads(), before);
  }
}

TEST_F(Oq2LinkTest, ANewRecordingIsNotServedFromTheBlocksOfTheLast) {
  AnalyzerHardware& h = ANA_Hardware();
  h.hardwareAnalyzer = true;
  h.ombrelquin = true;
  h.glandoverId = 0;
  ANA_SelectReaders();
  EXPECT_EQ(ANA_Source().readFn, &ANA_Oq2RawRead);
  ExpectRecords(0, 512, "first recording");
  // The unit records anew: other samples, the range is read again.
  samples_ = ANAEMU_Oq2Samples(Cycles(kRecords + 77), 1);
  samples_.erase(samples_.begin(), samples_.begin() + 77);
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.samples.assign(samples_.begin(), samples_.end());
  }
  ANA_Analyzer().state = 2;  // at the break
  ANA_Control().stale = true;
  ANA_OmbrelquinStateCallback(&ANA_Source(), nullptr);
  EXPECT_EQ(ANA_Oq2BlockState(0), 0);
  ExpectRecords(0, 512, "second recording");
}

TEST_F(Oq2LinkTest, TheDepthMayComeAfterTheBuffers) {
  ANA_Oq2().depth = 0;
  ANA_AllocOq2Buffers();
  EXPECT_EQ(ANA_GetOq2Sample(0, 0), nullptr);
  ANA_Oq2().depth = 1 << 24;
  ExpectRecords(0, 512, "depth set late");
  ExpectRecords((1 << 24) - 512, 512, "the last block");
  EXPECT_EQ(ANA_GetOq2Sample(1 << 24, 0), nullptr);
}

TEST_F(Oq2LinkTest, ClustersComeOnTheStream) {
  struct Case {
    int mode;
    int cluster;
    std::int32_t record;
  };
  for (const Case& c : {Case{2, 4, 3000}, Case{0, 4, 100}, Case{2, 8, 4100}}) {
    ANA_ResetOq2Cache();
    ANA_Control().compressionMode = c.mode;
    Streaming(16, c.cluster);
    const std::size_t before = Reads();
    ASSERT_NE(ANA_GetOq2Sample(c.record, 0), nullptr);
    EXPECT_EQ(Reads() - before, 1u);
    const std::int32_t span = 512 * c.cluster;
    const std::int32_t first = c.record - c.record % span;
    // The blocks after the one asked for may still be on their way.
    for (std::int32_t b = first; b < first + span; b += 512) {
      const int state = ANA_Oq2BlockState(b);
      EXPECT_TRUE(state == 1 || (b > c.record && state == 2)) << b << " state " << state;
    }
    EXPECT_EQ(ANA_Oq2BlockState(first + span), 0);
    // The whole cluster without a further message.
    ExpectRecords(first, span, "cluster of " + std::to_string(c.cluster));
    EXPECT_EQ(Reads() - before, 1u);
    auto lock = box_.Lock();
    const AnalyzerEmulator::Entry& e = box_.analyzer.log.back();
    EXPECT_EQ(e.p0, static_cast<std::uint32_t>(first));
    EXPECT_EQ(e.p1, 512u);
    EXPECT_EQ(e.p2, static_cast<std::uint32_t>(c.cluster | ((c.record - first) / 512) << 8));
    EXPECT_EQ(e.sub, c.mode);
  }
}

TEST_F(Oq2LinkTest, PacketsOfOtherBlocksAreNotStored) {
  Streaming(16, 4);
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.strayBlockPackets = 2;
  }
  ExpectRecords(0, 2048, "after stray packets");
  // The stray packets name block 6144, outside the cluster: it stays absent.
  EXPECT_EQ(ANA_Oq2BlockState(6144), 0);
  EXPECT_EQ(ANA_Control().warpBlocks, 16);
}

// A cluster size set far too large by the diagnostic switch asks for as
// many blocks as there are WARP buffers.
TEST_F(Oq2LinkTest, AHugeClusterSizeAsksForAtMostThirtyTwoBlocks) {
  Streaming(16, 0x800000);
  ASSERT_NE(ANA_GetOq2Sample(100, 0), nullptr);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.analyzer.log.back().p2, 32u);
}

// Clusters of four blocks: packets lost from a request's first on make one
// failed poll per cluster, every cluster that comes one successful wait.
struct HalvingCase {
  int waits;   // clusters read first
  int losses;  // packets then lost
  int warp;    // the WARP block count afterwards
  int cluster;
};

class Oq2HalvingTest : public Oq2LinkTest, public ::testing::WithParamInterface<HalvingCase> {};

TEST_P(Oq2HalvingTest, FailedPollsHalveTheWarpBlockCount) {
  const HalvingCase& c = GetParam();
  Streaming(16, 4);
  for (int k = 0; k < c.waits; ++k) ASSERT_NE(ANA_GetOq2Sample(2048 * (k + 100), 0), nullptr) << k;
  ASSERT_EQ(ANA_Control().warpBlocks, 16);
  ShortPolls();
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.dropStreamPackets = c.losses;
  }
  // The records come all the same.
  ExpectRecords(1024, 1024, "losses " + std::to_string(c.losses));
  EXPECT_EQ(ANA_Control().warpBlocks, c.warp);
  EXPECT_EQ(ANA_Hardware().clusterSize, c.cluster);
}

// 10 failures keep the count, 11 halve it (cluster 2), 11 more of two
// packets each halve it again (cluster 1), 11 more end the streaming;
// after 1100 successful waits 11 failures are not enough, 12 are.
INSTANTIATE_TEST_SUITE_P(Cases, Oq2HalvingTest,
                         ::testing::Values(HalvingCase{0, 40, 16, 4}, HalvingCase{0, 44, 8, 2},
                                           HalvingCase{0, 44 + 22, 4, 1}, HalvingCase{0, 44 + 22 + 11, 0, 0},
                                           HalvingCase{1100, 44, 16, 4}, HalvingCase{1100, 48, 8, 2}));

TEST_F(Oq2LinkTest, UploadTestShowsTheRateOrTheMissedPacket) {
  ANA_Hardware().ombrelquin = true;
  Streaming(16, 4);
  WIN_ClearMessageLine();
  CBF_Execute("Analyzer.UPLOADTEST");
  EXPECT_NE(msgline::Text().find(" msec, "), std::string::npos) << msgline::Text();
  EXPECT_NE(msgline::Text().find(" records/sec"), std::string::npos) << msgline::Text();
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.analyzer.Count(80), 0x100000u / (16 * 512));
    box_.analyzer.trace.dropStreamPackets = 1;
  }
  ShortPolls();
  WIN_ClearMessageLine();
  CBF_Execute("Analyzer.UPLOADTEST");
  EXPECT_NE(msgline::Text().find("WARP packet missed"), std::string::npos) << msgline::Text();
  // Block reads by message that the unit refuses: the error, no rate.
  Streaming(0, 4);
  {
    auto lock = box_.Lock();
    box_.analyzer.trace.failStatus[80 << 8 | ANA_Control().compressionMode] = 6;
  }
  WIN_ClearMessageLine();
  EXPECT_FALSE(CBF_Execute("Analyzer.UPLOADTEST"));
  EXPECT_EQ(msgline::Text().find(" msec, "), std::string::npos) << msgline::Text();
  EXPECT_FALSE(msgline::Text().empty());
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.analyzer.Count(80), 0x100000u / (16 * 512) + 1 + 1);
    box_.analyzer.trace.failStatus.clear();
  }
  // Without the trace unit the command is refused and nothing is sent.
  ANA_Hardware().ombrelquin = false;
  const std::size_t before = Reads();
  EXPECT_FALSE(CBF_Execute("Analyzer.UPLOADTEST"));
  EXPECT_EQ(WIN_MessageHelpKey(), "#emu_errnotimp");
  EXPECT_EQ(Reads(), before);
}

}  // namespace
