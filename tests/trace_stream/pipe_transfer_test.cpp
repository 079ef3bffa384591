// PIPE mode against the streaming-analyzer module of the loopback box: the
// exchange with its credit, WARP bursts with lost packets and the retry, the
// pipelined requests, and the data that OUT sends to the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "drivers/drvtorvix.h"
#include "tests/support/box_fixture.h"
#include "tests/support/message_line.h"
#include "trace/flow/flowview.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A stream of n bytes that shows where a byte went missing or came twice.
Bytes Stream(std::size_t n) {
  Bytes out(n);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

class PipeTransferTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    datagramMs_ = DRV_LinkTimeouts().datagramMs;
    // A lost packet shows after this wait.
    DRV_LinkTimeouts().datagramMs = 100;
    SYSTRACE_Setup().present = true;
    SYSTRACE_Setup().mode = kWexlantorPipe;
    // The link takes bursts of 16 blocks (its receive buffer grows to them),
    // as the module's reset asks.
    ASSERT_GT(LINK_PipelineDepth(16), 0);
    SYSTRACE_Setup().warpBlocks = 16;
    SYSTRACE_Recording().state = kWexlantorArm;
    // CSETM: the stream only reaches the PipeSAVE file.
    SYSTRACE_Settings().decodeMode = kDecodeCsEtm;
    PipeContexts& c = SYSTRACE_PipeContexts();
    c.send = SYSTRACE_NewStreamContext(kSendRingSize);
    c.receive = SYSTRACE_NewStreamContext(kReceiveRingSize);
  }
  void TearDown() override {
    SYSTRACE_ClosePipeFiles(nullptr);
    PipeContexts& c = SYSTRACE_PipeContexts();
    SYSTRACE_FreeStreamContext(std::move(c.receive));
    SYSTRACE_FreeStreamContext(std::move(c.send));
    SYSTRACE_Settings().decodeMode = -1;
    SYSTRACE_Setup() = WexlantorSetup{};
    SYSTRACE_Recording().state = kWexlantorAbsent;
    SYSTRACE_Recording().dataFlowing = false;
    DRV_LinkTimeouts().datagramMs = datagramMs_;
    BoxEmulatorTest::TearDown();
  }
  static std::string Run(CommandHandler handler, std::uintptr_t value, const std::string& text) {
    struct Call {
      CommandHandler handler;
      std::uintptr_t value;
    } call{handler, value};
    WIN_ClearMessageLine();
    CBF_SetParseText(text.c_str());
    const int mode = CBF_ExecutionMode();
    CBF_SetExecutionMode(kCbfExecute);
    CBF_TryCall([](void* a) { static_cast<Call*>(a)->handler(static_cast<Call*>(a)->value); }, &call);
    CBF_SetExecutionMode(mode);
    return msgline::Text();
  }
  void Load(const Bytes& stream) {
    auto lock = box_.Lock();
    box_.streamAnalyzer.stream.assign(stream.begin(), stream.end());
  }
  std::size_t Left() {
    auto lock = box_.Lock();
    return box_.streamAnalyzer.stream.size();
  }
  // Exchanges until the module holds nothing more; false when that takes
  // more exchanges than the stream can need.
  bool Drain(std::size_t bytes) {
    const std::size_t most = bytes / 0x3000 + 50;
    for (std::size_t i = 0; i < most; ++i) {
      SYSTRACE_Exchange(nullptr, 1000);
      if (Left() == 0 && !SYSTRACE_Recording().dataFlowing) return true;
    }
    return false;
  }
  // The block counts of the retries on the diagnostic output.
  static std::vector<int> Retries(std::size_t from) {
    std::vector<int> out;
    const auto& lines = DIAG_OutputLines();
    const std::string head = "kestowrand: WARP block receive error! retrying with max warp blocks = ";
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].rfind(head, 0) == 0) out.push_back(std::stoi(lines[i].substr(head.size())));
    return out;
  }
  std::uint32_t datagramMs_ = 0;
};

TEST_F(PipeTransferTest, SixteenMegabytesWithLostWarpPacketsArriveWholeInThePipeSaveFile) {
  const Bytes stream = Stream(16u << 20);
  Load(stream);
  {
    auto lock = box_.Lock();
    box_.streamAnalyzer.dropEveryWarpPacket = 150;
  }
  const std::string path = dir_ / "stream.psave";
  ASSERT_EQ(Run(&SYSTRACE_PipeFile, 4, "\"" + path + "\""), "");
  const std::size_t lines = DIAG_OutputLines().size();
  ASSERT_TRUE(Drain(stream.size()));
  Run(&SYSTRACE_PipeFile, 4, "");
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 48 + stream.size());
  {
    auto lock = box_.Lock();
    EXPECT_TRUE(box_.streamAnalyzer.sent == stream);
    EXPECT_GT(box_.streamAnalyzer.repeatMasks.size(), 5u);
  }
  EXPECT_TRUE(Bytes(file.begin() + 48, file.end()) == stream) << "the stream arrived out of order or with gaps";
  // Each retry asks for a quarter fewer blocks, down to one.
  const std::vector<int> retries = Retries(lines);
  ASSERT_GE(retries.size(), 7u);
  EXPECT_EQ(std::vector<int>(retries.begin(), retries.begin() + 7), (std::vector<int>{12, 9, 6, 4, 3, 2, 1}));
  for (std::size_t i = 7; i < retries.size(); ++i) EXPECT_EQ(retries[i], 1);
  EXPECT_EQ(SYSTRACE_Setup().warpBlocks, 1);
}

TEST_F(PipeTransferTest, WithoutWarpPipelinedRequestsFetchTheStream) {
  SYSTRACE_Setup().warpBlocks = 0;
  const Bytes stream = Stream(300000);
  Load(stream);
  const std::string path = dir_ / "requests.psave";
  ASSERT_EQ(Run(&SYSTRACE_PipeFile, 4, "\"" + path + "\""), "");
  ASSERT_TRUE(Drain(stream.size()));
  Run(&SYSTRACE_PipeFile, 4, "");
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 48 + stream.size());
  EXPECT_TRUE(Bytes(file.begin() + 48, file.end()) == stream);
  auto lock = box_.Lock();
  EXPECT_TRUE(box_.streamAnalyzer.warpCounts.empty());
  // Every request asked for 0x3000 bytes.
  for (const std::uint32_t asked : box_.streamAnalyzer.asked) EXPECT_EQ(asked, 0x3000u);
}

// A WARP pass asks for no more blocks than the rings of the open channels
// have room for.
TEST_F(PipeTransferTest, WarpBlocksFollowTheRoomOfTheChannels) {
  struct Case {
    std::uint32_t free;  // free bytes of the channel's ring
    std::uint32_t blocks;
  };
  const Case cases[] = {{0x30008, 16}, {0x9008, 4}};
  for (const Case& c : cases) {
    StreamContext& r = *SYSTRACE_PipeContexts().receive;
    r.slots[0].inUse = true;
    r.slots[0].ring.read = 0;
    r.slots[0].ring.write = r.slots[0].ring.size - c.free;
    Load(Stream(0x40000));
    {
      auto lock = box_.Lock();
      box_.streamAnalyzer.warpCounts.clear();
    }
    SYSTRACE_Exchange(nullptr, 1000);
    auto lock = box_.Lock();
    ASSERT_FALSE(box_.streamAnalyzer.warpCounts.empty());
    EXPECT_EQ(box_.streamAnalyzer.warpCounts[0], c.blocks) << c.free;
  }
}

TEST_F(PipeTransferTest, OutDataReachesTheModuleWithinItsCredit) {
  StreamContext* send = SYSTRACE_PipeContexts().send.get();
  const auto credit = [&](std::uint32_t bytes) {
    auto lock = box_.Lock();
    box_.streamAnalyzer.credit = bytes;
  };
  const auto waits = [&] {
    auto lock = box_.Lock();
    return box_.streamAnalyzer.waits;
  };
  credit(100);
  SYSTRACE_Exchange(send, 50);  // learns the credit
  const Bytes a(60, 0xA1), b(150, 0xB2);
  ASSERT_EQ(SYSTRACE_RemoteWrite(a.data(), 60, true), 60);   // sent at once
  ASSERT_EQ(SYSTRACE_RemoteWrite(b.data(), 150, true), 150);  // stored: more than the credit
  // The block is held back: the exchange asks for stream data only and
  // does not wait.
  SYSTRACE_Exchange(send, 50);
  EXPECT_EQ(waits().back(), 0);
  credit(200);
  SYSTRACE_Exchange(send, 50);  // still held back; learns the larger credit
  EXPECT_EQ(waits().back(), 0);
  SYSTRACE_Exchange(send, 50);
  EXPECT_EQ(waits().back(), 50);
  ASSERT_EQ(Run(&SYSTRACE_Out, 0, "0x11 0x22 0x33"), "");
  EXPECT_EQ(waits().back(), 1000);
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), {0x11, 0x22, 0x33});
  auto lock = box_.Lock();
  const StreamEmulator& e = box_.streamAnalyzer;
  EXPECT_EQ(e.received, all);
  EXPECT_EQ(e.blockLengths, (std::vector<std::uint32_t>{60, 150, 3}));
  EXPECT_EQ(e.overCredit, 0u);
}

TEST_F(PipeTransferTest, OutThatDoesNotFitTheSendRingIsRefused) {
  BlockRing& ring = SYSTRACE_PipeContexts().send->slots[0].ring;
  const Bytes big(0xFF00, 7);
  for (const std::uint32_t n : {0xFF00u, 1000u, 10u, 1u})
    while (SYSTRACE_RingWrite(ring, big.data(), n) == 0) {
    }
  EXPECT_NE(Run(&SYSTRACE_Out, 0, "0x01 0x02"), "");
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#emu_fdxoverflow");
  auto lock = box_.Lock();
  EXPECT_TRUE(box_.streamAnalyzer.received.empty());
}

// A packet for a block that arrived already would overwrite it: it is
// dropped and counted, and the stream stays whole.
TEST_F(PipeTransferTest, APacketForABlockNotExpectedIsDropped) {
  const Bytes stream = Stream(400000);
  Load(stream);
  {
    auto lock = box_.Lock();
    box_.streamAnalyzer.strayBlocks = 3;
  }
  const std::uint32_t before = SYSTRACE_UnexpectedWarpPackets();
  const std::string path = dir_ / "stray.psave";
  ASSERT_EQ(Run(&SYSTRACE_PipeFile, 4, "\"" + path + "\""), "");
  ASSERT_TRUE(Drain(stream.size()));
  Run(&SYSTRACE_PipeFile, 4, "");
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 48 + stream.size());
  EXPECT_TRUE(Bytes(file.begin() + 48, file.end()) == stream);
  // Each stray packet that reached the host was dropped (the loopback may
  // lose a datagram of a busy machine too: the retry then asks again).
  const std::uint32_t dropped = SYSTRACE_UnexpectedWarpPackets() - before;
  EXPECT_GE(dropped, 1u);
  EXPECT_LE(dropped, 3u);
  const auto& lines = DIAG_OutputLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "kestowrand: WARP packet for block 0 dropped"), lines.end());
}

// READ feeds the module from a file through the idle pump, block by block
// within the send ring's room.
TEST_F(PipeTransferTest, ReadFeedsTheModuleFromAFile) {
  Bytes data(40000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const std::string path = dir_ / "input.bin";
  WriteFile(path, std::string(data.begin(), data.end()));
  {
    auto lock = box_.Lock();
    box_.streamAnalyzer.credit = 0x4000;
  }
  ASSERT_EQ(Run(&SYSTRACE_PipeFile, 1, "\"" + path + "\""), "");
  // The remote clients may not write while a file feeds the module.
  EXPECT_EQ(SYSTRACE_RemoteWrite(data.data(), 4, true), -1);
  for (int i = 0; i < 20; ++i) SYSTRACE_IdlePump(0);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.streamAnalyzer.received, data);
  EXPECT_EQ(box_.streamAnalyzer.overCredit, 0u);
  for (const std::uint32_t n : box_.streamAnalyzer.blockLengths) EXPECT_LE(n, 0x3100u);
}

}  // namespace
