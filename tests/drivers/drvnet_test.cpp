// The NET transport-layer driver against the loopback box emulator: blocks
// split into numbered datagrams, the continue packet, the retransmission
// of the last block, the stop and the start failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/drvnet.h"
#include "drivers/drvtorvix.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/support/box_emulator.h"

namespace {

using drvtest::Bytes;
using drvtest::DrvTest;

// Each test runs against its own started emulator. Call packs one driver request, Setting and
// Start turn the reply into an error text or "", and RoundTrip pairs a send with a receive.
class NetDriverTest : public DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    ASSERT_TRUE(box_.Start());
  }
  void TearDown() override {
    // The stop goes out while the emulator still runs; stopping the box first would leave the
    // driver closing a connection to a peer that is gone.
    Call(1, {0});
    box_.Stop();
    DrvTest::TearDown();
  }
  // Calls the driver: operation, the bytes behind it; the reply record.
  static Bytes Call(std::uint8_t op, const Bytes& data = {}) {
    // A request is a two-byte little-endian length, the operation and its data. The length counts
    // the operation but not itself: Call(1, {0}) gives the bytes 2, 0, 1, 0.
    Bytes request(3 + data.size());
    StoreU16LE(request.data(), static_cast<std::uint16_t>(data.size() + 1));
    request[2] = op;
    std::copy(data.begin(), data.end(), request.begin() + 3);
    return Invoke(&DRV_NetDriver, request);
  }
  static std::string Setting(const std::string& line) {
    Bytes text(line.begin(), line.end());
    // The terminating zero travels with the line and is counted, so "PORT=" is sent as six data
    // bytes.
    text.push_back(0);
    const Bytes reply = Call(2, text);
    // An empty reply means the line was taken. An error text begins at byte 4 here, but at byte 2
    // in the reply to a failed start.
    if (drvtest::ReplyLength(reply) == 0) return "";
    return reinterpret_cast<const char*>(reply.data() + 4);
  }
  // Starts the driver; the text of a failed start ("" on success).
  std::string Start(const std::vector<std::string>& extra = {}) {
    // The explicit std::string makes both list elements one type, which the braced list needs. The
    // port comes from the running emulator, so SetUp must have started it.
    for (const std::string& line : {std::string("NODE=127.0.0.1"), "PORT=" + std::to_string(box_.port())})
      EXPECT_EQ(Setting(line), "") << line;
    for (const std::string& line : extra) EXPECT_EQ(Setting(line), "") << line;
    const Bytes reply = Call(0);
    if (drvtest::ReplyLength(reply) == 0) return "";
    return reinterpret_cast<const char*>(reply.data() + 2);
  }
  static Bytes Block(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // The factor 13 is odd, so the pattern repeats only after 256 bytes. As 1020 is no multiple of
    // 256, neighbouring datagrams begin with different bytes, and swapped or lost ones show in a
    // comparison.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
    return b;
  }
  // Sends a block and receives the box's answer.
  Bytes RoundTrip(const Bytes& block) {
    // The reply to operation 4 reports the length sent. The emulator echoes blocks, so callers
    // compare the result with what they passed in.
    EXPECT_EQ(drvtest::ReplyLength(Call(4, block)), block.size());
    return drvtest::ReplyData(Call(5));
  }
  NetBoxEmulator box_;
};

TEST_F(NetDriverTest, BlocksGoAsNumberedDatagramsOfThePacketLength) {
  ASSERT_EQ(Start(), "");
  struct Case {
    bool scramble;
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> more;
    std::vector<std::uint16_t> sequences;  // from the block's first number
  };
  // 3000 bytes make 1020 + 1020 + 960, with the more flag on all but the last piece. Scrambled,
  // the same three datagrams arrive last piece first with their numbers unchanged.
  for (const Case& c : {Case{false, {1020, 1020, 960}, {1, 1, 0}, {0, 1, 2}},
                        Case{true, {960, 1020, 1020}, {0, 1, 1}, {2, 1, 0}}}) {
    // The setting is sent to the running driver without a new start, and nothing turns it off
    // again, so the scrambled case has to come second.
    if (c.scramble) {
      ASSERT_EQ(Setting("SCRAMBLE"), "");
    }
    std::uint16_t first = 0;
    {
      // The inner scope gives the lock back before the round trip, during which the emulator fills
      // these lists.
      auto lock = box_.Lock();
      box_.datagrams.clear();
      box_.blocks.clear();
    }
    const Bytes block = Block(3000, c.scramble ? 7 : 1);
    EXPECT_EQ(RoundTrip(block), block) << c.scramble;
    EXPECT_EQ(drvtest::ReplyLength(Call(8)), 3000u);  // the last send count
    auto lock = box_.Lock();
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> more;
    std::vector<std::uint16_t> sequences;
    // Takes the smallest number seen, with 0 standing for none yet: 7, 6, 5 gives 5, and the
    // relative numbers become 2, 1, 0.
    for (const auto& d : box_.datagrams) first = first == 0 || d.sequence < first ? d.sequence : first;
    for (const auto& d : box_.datagrams) {
      sizes.push_back(d.size);
      more.push_back(d.more);
      sequences.push_back(static_cast<std::uint16_t>(d.sequence - first));
    }
    EXPECT_EQ(sizes, c.sizes) << c.scramble;
    EXPECT_EQ(more, c.more) << c.scramble;
    EXPECT_EQ(sequences, c.sequences) << c.scramble;
    ASSERT_EQ(box_.blocks.size(), 1u);
    EXPECT_EQ(box_.blocks[0], block);
  }
}

TEST_F(NetDriverTest, MoreFlagTwoIsAnsweredWithOneContinuePacket) {
  ASSERT_EQ(Start(), "");
  {
    auto lock = box_.Lock();
    box_.askContinue = true;
  }
  const Bytes block = Block(2500, 5);
  EXPECT_EQ(RoundTrip(block), block);
  // The box reads the continue packet in its own time; a second one would
  // arrive right behind the first.
  for (int i = 0; i < 100; ++i) {
    {
      auto lock = box_.Lock();
      if (box_.continues > 0) break;
    }
    // Waits at most about one second, 100 rounds of 10 ms, and sleeps with the lock released so
    // that the emulator can count.
    usleep(10000);
  }
  usleep(50000);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.continues, 1);
}

TEST_F(NetDriverTest, ABoxRepeatingItsLastAnswerGetsTheLastBlockAgain) {
  ASSERT_EQ(Start(), "");
  const Bytes first = Block(1500, 2);
  // The first exchange gives the box an answer that it can repeat when it misses the next block.
  ASSERT_EQ(RoundTrip(first), first);
  {
    auto lock = box_.Lock();
    box_.missNextBlock = true;
    // Only the datagrams are cleared. The block list keeps the first block, so the second is
    // expected at index 1, while 1500 bytes sent twice as 1020 + 480 make four datagrams.
    box_.datagrams.clear();
  }
  const Bytes second = Block(1500, 9);
  // The repeated old answer must not reach the caller: the receive has to yield the echo of the
  // second block.
  EXPECT_EQ(RoundTrip(second), second);
  auto lock = box_.Lock();
  ASSERT_EQ(box_.blocks.size(), 2u);
  EXPECT_EQ(box_.blocks[1], second);
  // The block went twice with the same numbers.
  ASSERT_EQ(box_.datagrams.size(), 4u);
  EXPECT_EQ(box_.datagrams[0].sequence, box_.datagrams[2].sequence);
  EXPECT_EQ(box_.datagrams[1].sequence, box_.datagrams[3].sequence);
}

TEST_F(NetDriverTest, ResynchronisationAndTheStopReasons) {
  ASSERT_EQ(Start({"HANDSHAKE"}), "");
  EXPECT_EQ(drvtest::ReplyData(Call(6)), (Bytes{1}));
  const Bytes block = Block(100, 3);
  EXPECT_EQ(RoundTrip(block), block);
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.syncRequests, 1);
    EXPECT_EQ(box_.confirmFlag, 1);
  }
  // Operation 9 sends the control packet 6.
  Call(9);
  // A stop for another reason leaves the connection open.
  Call(1, {2});
  EXPECT_EQ(RoundTrip(block), block);
  Call(1, {0});
  // The packets of the stop reach the box in its own time, hence the polling. The total of five
  // would be exceeded if the stop with reason 2 had sent disconnects too.
  for (int i = 0; i < 100; ++i) {
    auto lock = box_.Lock();
    if (box_.disconnects == 5 && box_.notifies == 1) break;
    // Released before the sleep; otherwise the emulator could not raise the counters this loop
    // waits for.
    lock.unlock();
    usleep(10000);
  }
  auto lock = box_.Lock();
  EXPECT_EQ(box_.notifies, 1);
  EXPECT_EQ(box_.disconnects, 5);
}

TEST_F(NetDriverTest, KeysAndCapability) {
  struct Case {
    const char* line;
    bool taken;
  };
  // Refused are a port with a letter in it, an empty port, a packet length of 4 and an unknown
  // key.
  for (const Case& c : {Case{"PORT=20a0", false}, Case{"PORT=", false}, Case{"PACKLEN=4", false},
                        Case{"POLLTIME=10", true}, Case{"POLLING", true}, Case{"SMALLBLOCKS", true},
                        Case{"ETHERADDRESS=0:1:2:3:4:5", true}, Case{"OTHER", false}})
    EXPECT_EQ(Setting(c.line).empty(), c.taken) << c.line;
  EXPECT_EQ(Setting("PORT=20a0"), "syntax error");
  const Bytes capability = drvtest::ReplyData(Call(3));
  ASSERT_EQ(capability.size(), 68u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(capability.data() + 3), 8), "UNIX UDP");
  EXPECT_EQ(capability[65], 17);  // the small block code
  EXPECT_EQ(capability[67], 100);
}

TEST_F(NetDriverTest, StartFailuresAnswerTheirTexts) {
  struct Case {
    std::uint8_t answer;
    std::uint32_t user;
    std::string text;
  };
  // With answer 35 the user value selects the text: 0 gives the plain refusal, 0x01010104 the USB
  // text, and the value tested below is shown as an IPv4 address.
  const Case cases[] = {
      {83, 0, "this KORVANE unit cannot work with controller resident software"},
      {35, 0x01010104, "KORVANE already in use by USB Interface"},
      {35, 0, "KORVANE access refused"},
  };
  for (const Case& c : cases) {
    {
      auto lock = box_.Lock();
      box_.connectAnswer = c.answer;
      box_.inUseBy = c.user;
    }
    // Start sends node and port again each time, so this also shows that a failed start does not
    // block the next one.
    EXPECT_EQ(Start(), c.text);
  }
  {
    auto lock = box_.Lock();
    box_.connectAnswer = 35;
    box_.inUseBy = 0x7F000002;
  }
  const std::string text = Start();
  // 0x7F000002 reads as 127.0.0.2. Only the beginning and the address in parentheses are checked;
  // what stands between them is left open.
  EXPECT_EQ(text.rfind("KORVANE already in use by ", 0), 0u) << text;
  EXPECT_NE(text.find("(127.0.0.2)"), std::string::npos) << text;
}

TEST_F(NetDriverTest, APoolShowsTheOutcomeOfEachNode) {
  // A short wait keeps the silent first node from holding up the test.
  DRV_LinkTimeouts().datagramMs = 20;
  DRV_SetScreenOff(true);  // the status lines go to the console
  // Start is not used here because it would also set NODE. The dead node comes first in the pool,
  // so success proves that the driver goes on to the next.
  ASSERT_EQ(Setting("PORT=" + std::to_string(box_.port())), "");
  // Nothing listens on 127.0.0.3.
  ASSERT_EQ(Setting("POOL=127.0.0.3,127.0.0.1"), "");
  EXPECT_EQ(drvtest::ReplyLength(Call(0)), 0u);
  EXPECT_EQ(drvtest::Console(), (std::vector<std::string>{"127.0.0.3: KORVANE (127.0.0.3) not responding",
                                                          "127.0.0.1: connected."}));
  const Bytes block = Block(10, 1);
  EXPECT_EQ(RoundTrip(block), block);
}

// The box's address by broadcast: "ETHERADDRESS=" queries by the node's
// address and the Ethernet address, "BROADCAST" by the node name first and
// then, with an Ethernet address, by the address that answered.  An answer
// naming another address than its sender's is not taken.
TEST_F(NetDriverTest, BroadcastQueriesFindTheBoxByNameAndEthernetAddress) {
  BroadcastResponder responder;
  ASSERT_TRUE(responder.Start(box_.port()));
  if (!responder.BroadcastsArrive()) GTEST_SKIP() << "broadcasts do not reach this machine's own sockets";
  DRV_LinkTimeouts().datagramMs = 200;
  const Bytes ether = {0x00, 0x0A, 0xBC, 0x12, 0x34, 0xFF};
  // Takes the recorded queries and empties the list, so each start is judged by its own queries
  // alone.
  auto queries = [&] {
    auto lock = responder.Lock();
    std::vector<Bytes> q = responder.queries;
    responder.queries.clear();
    return q;
  };
  // The expected query is a 16-byte header, four address bytes and six Ethernet bytes, 26 in all.
  // Byte 4 is 1 for a query by Ethernet address and 0 for one by name; "KORVANE" with its zero
  // fills bytes 8 to 15.
  Bytes byEther(16, 0);
  byEther[0] = 0xAA;
  byEther[4] = 1;
  std::memcpy(&byEther[8], "KORVANE", 8);
  for (std::uint8_t b : {0x7F, 0x00, 0x00, 0x01}) byEther.push_back(b);
  byEther.insert(byEther.end(), ether.begin(), ether.end());

  // Dashes, colons and both letter cases are mixed on purpose; the line must still give the six
  // bytes in ether.
  ASSERT_EQ(Start({"ETHERADDRESS=00-0a-BC:12:34:ff"}), "");
  std::vector<Bytes> q = queries();
  ASSERT_EQ(q.size(), 1u);
  std::fill(q[0].begin() + 6, q[0].begin() + 8, 0);  // the host port
  EXPECT_EQ(q[0], byEther);
  const Bytes block = Block(100, 3);
  EXPECT_EQ(RoundTrip(block), block);
  Call(1, {0});

  // The Ethernet address of the previous start is still in force, which is why this start sends a
  // second query.
  ASSERT_EQ(Start({"BROADCAST"}), "");
  q = queries();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0][4], 0);
  EXPECT_EQ(std::string(q[0].begin() + 16, q[0].end()), std::string("127.0.0.1") + '\0');
  std::fill(q[1].begin() + 6, q[1].begin() + 8, 0);
  EXPECT_EQ(q[1], byEther);
  EXPECT_EQ(RoundTrip(block), block);
  Call(1, {0});

  {
    auto lock = responder.Lock();
    responder.announce = 0x7F000002;
  }
  EXPECT_EQ(Start(), "no response to broadcast name (127.0.0.1)");
}

}  // namespace
