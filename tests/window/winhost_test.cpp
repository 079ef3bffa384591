#include <vector>

#include "core/host/bytes.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "tests/support/core_fixture.h"
#include "window/winhost.h"
#include "window/wininput.h"

namespace {

class HostChannelTest : public CoreTest {
 protected:
  // The low byte of the request's length as it was built (dispatch rewrites
  // the bytes after it).
  static int BuiltLength() { return HOST_GetRequestRecord()[0]; }
};

TEST_F(HostChannelTest, RemoteReplyOnChannelZero) {
  const std::uint8_t data[] = {1, 2, 3};
  HOST_SendRemoteReply(0, 0x1200, data, sizeof data);
  EXPECT_EQ(BuiltLength(), 7);  // slot, op, value (2), data (3)
  auto calls = SlotRecorder::CallsOf(kSlotHost, 0x22);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::uint8_t>{0x00, 0x12, 1, 2, 3}));
}

TEST_F(HostChannelTest, RemoteReplyOnChannelThreeWithTenBytesHasLength15) {
  std::vector<std::uint8_t> data(10, 0xAA);
  HOST_SendRemoteReply(3, 0x34FE, data.data(), data.size());
  EXPECT_EQ(BuiltLength(), 15);
  auto calls = SlotRecorder::CallsOf(kSlotHost, 0x25);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args.size(), 13u);
  EXPECT_EQ(calls[0].args[0], 3);
  EXPECT_EQ(LoadU16LE(calls[0].args.data() + 1), 0x34FE);
}

TEST_F(HostChannelTest, ReplyClearsThePendingRequestAndQueuesItsInput) {
  Feed({0x7001, 0x1200});
  ASSERT_EQ(SYS_PendingReply(0), 0x7000);
  WIN_ConsumeInput(2);
  // The host answers with its four bytes and a key the user typed meanwhile.
  SlotRecorder::Answer(kSlotHost, 0x22, {0xFF, 0, 0, 0, 0x34, 0x12});
  HOST_SendRemoteReply(0, 0x1200, nullptr, 0);
  EXPECT_EQ(SYS_PendingReply(0), -1);
  EXPECT_EQ(SYS_ServedChannel(), -1);
  EXPECT_EQ(SYS_InputWord(kInputFirstPending), 0x1234);
}

TEST_F(HostChannelTest, ChannelOutsideTheTableIsNotAnswered) {
  HOST_SendRemoteReply(8, 0x1200, nullptr, 0);
  HOST_SendRemoteReply(-1, 0x1200, nullptr, 0);
  EXPECT_TRUE(SlotRecorder::CallsOf(kSlotHost).empty());
}

TEST_F(HostChannelTest, StatusReplyIsStillWorking) {
  HOST_SendRemoteStatus(0, 0x5600);
  EXPECT_EQ(RemoteReplies(), (std::vector<std::uint16_t>{0x56FE}));
}

TEST_F(HostChannelTest, PluginMessageWithHundredBytesHasLength108) {
  std::vector<std::uint8_t> data(100, 7);
  HOST_SetPluginData(data.data(), 100);
  HOST_SendPluginMessage(2, 1);
  EXPECT_EQ(BuiltLength(), 108);
  auto calls = SlotRecorder::CallsOf(kSlotHost, 0x24);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], 2);
  EXPECT_EQ(calls[0].args[1], 1);
  EXPECT_EQ(LoadU32LE(calls[0].args.data() + 2), 100u);
}

TEST_F(HostChannelTest, PluginMessageWithoutDataSendsOnlyTheLength) {
  HOST_SetPluginData(nullptr, 4096);
  HOST_SendPluginMessage(0, 3);
  EXPECT_EQ(BuiltLength(), 8);
  auto calls = SlotRecorder::CallsOf(kSlotHost, 0x24);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(LoadU32LE(calls[0].args.data() + 2), 4096u);
}

TEST_F(HostChannelTest, OversizedPluginDataIsCutToTheRequest) {
  std::vector<std::uint8_t> data(40000, 1);
  HOST_SetPluginData(data.data(), static_cast<std::uint32_t>(data.size()));
  HOST_SendPluginMessage(0, 1);
  auto calls = SlotRecorder::CallsOf(kSlotHost, 0x24);
  ASSERT_EQ(calls.size(), 1u);
  std::uint32_t sent = LoadU32LE(calls[0].args.data() + 2);
  EXPECT_LT(sent, kHostRecordMax);
  EXPECT_EQ(calls[0].args.size(), 6u + sent);
}

TEST_F(HostChannelTest, StartStateWord) {
  HOST_SetStartState(5);
  auto calls = SlotRecorder::CallsOf(kSlotHost, 0x26);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::uint8_t>{5, 0, 0, 0}));
}

TEST_F(HostChannelTest, InterComReplyNeedsAChannelAndAValidPeer) {
  IntercomPeer peer;
  peer.handle = 0x01020304;
  peer.port = 9000;
  const std::uint8_t one = 1;
  IC_SendReply(&one, 1, peer);  // the host names no InterCom channel
  EXPECT_EQ(IC_FindSlot(), 0);
  EXPECT_TRUE(SlotRecorder::CallsOf(12).empty());
}

}  // namespace
