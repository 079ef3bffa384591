// Host-channel requests byte by byte: InterCom peers, the download channel
// and the host values, through recording drivers in their slots.
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "tests/support/core_fixture.h"
#include "core/host/fmt.h"
#include "window/winhost.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class ChannelRequestTest : public CoreTest {
 protected:
  static constexpr int kInterComSlot = 10;
  static constexpr int kDownloadSlot = 11;

  // Start-up with the host naming the channels by their slot letters.
  void StartWith(const char* letters) {
    SlotRecorder::Answer(kSlotHost, 3, HostCapabilities(21, letters));
    SlotRecorder::Install(kInterComSlot);
    SlotRecorder::Install(kDownloadSlot);
    Bytes caps(80, 0);
    StoreU16LE(caps.data() + 68, 7777);
    SlotRecorder::Answer(kInterComSlot, 3, caps);
    SYS_Startup();
    SlotRecorder::Clear();
  }
  static std::vector<SlotRecorder::Call> Calls(int slot, int op) { return SlotRecorder::CallsOf(slot, op); }
};

struct PeerCase {
  const char* text;
  int result;
  std::uint32_t handle;
  int port;
  int flags;
  bool lookedUp;
};

class PeerTexts : public ChannelRequestTest, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerTexts, ParseAndLookUp) {
  const PeerCase& c = GetParam();
  StartWith("a1!300000035");
  SlotRecorder::Answer(kInterComSlot, 9, {0x44, 0x33, 0x22, 0x11});
  IntercomPeer peer;
  EXPECT_EQ(IC_ParsePeer(c.text, peer), c.result);
  EXPECT_EQ(peer.handle, c.handle);
  auto lookups = Calls(kInterComSlot, 9);
  EXPECT_EQ(lookups.size(), c.lookedUp ? 1u : 0u);
  if (c.result == 0) {
    EXPECT_EQ(peer.port, c.port);
    EXPECT_EQ(peer.flags, c.flags);
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].args, (Bytes{'h', 'o', 's', 't', 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PeerTexts,
    ::testing::Values(PeerCase{"host:1234", 0, 0x11223344, 1234, 0, true},
                      PeerCase{"host:1234.101", 0, 0x11223344, 1234, 5, true},
                      PeerCase{"host:1234 more", 0, 0x11223344, 1234, 0, true},
                      PeerCase{"host:12x", -1, 0, 0, 0, false},      // other invalid characters: handle 0
                      PeerCase{"host:1234.12", -1, 0, 0, 0, false},
                      PeerCase{"host", -1, kIntercomNoPeer, 0, 0, false},
                      PeerCase{"host:", -1, kIntercomNoPeer, 0, 0, false},
                      PeerCase{"host:x1", -1, kIntercomNoPeer, 0, 0, false},
                      PeerCase{"host:65536", -1, kIntercomNoPeer, 0, 0, false},  // not a port
                      PeerCase{"host:65535", 0, 0x11223344, 65535, 0, true}));

TEST_F(ChannelRequestTest, APeerWithoutAChannelIsNotLookedUp) {
  StartWith("a1!");
  IntercomPeer peer;
  EXPECT_EQ(IC_ParsePeer("host:1234", peer), -1);
  EXPECT_EQ(peer.handle, 0u);
}

TEST_F(ChannelRequestTest, ALookupWithoutFourBytesFails) {
  StartWith("a1!300000035");
  SlotRecorder::Answer(kInterComSlot, 9, {1, 2});
  IntercomPeer peer;
  EXPECT_EQ(IC_ParsePeer("host:99", peer), -1);
  EXPECT_EQ(peer.port, 99);
}

TEST_F(ChannelRequestTest, DownloadChannelRequests) {
  StartWith("a1!300000035");
  EXPECT_EQ(DL_FindSlot(), kDownloadSlot);

  // The check: two reserved bytes, sent as zeros; an empty reply: available.
  EXPECT_EQ(DL_CheckAvailable(), 0);
  auto checks = Calls(kDownloadSlot, 5);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].args, (Bytes{0, 0}));
  SlotRecorder::Answer(kDownloadSlot, 5, {1});
  EXPECT_EQ(DL_CheckAvailable(), -2);

  // The file: its name and a zero; six bytes answer with handle and value.
  std::uint32_t handle = 0;
  std::uint16_t value = 0;
  EXPECT_EQ(DL_LoadFile("app.elf", &handle, &value), -2);  // no answer
  EXPECT_STREQ(DL_ErrorKey(-2), "#emu_hipernnf");
  SlotRecorder::Answer(kDownloadSlot, 9, {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB});
  EXPECT_EQ(DL_LoadFile("app.elf", &handle, &value), 0);
  EXPECT_EQ(handle, 0x12345678u);
  EXPECT_EQ(value, 0xABCD);
  EXPECT_EQ(Calls(kDownloadSlot, 9).back().args, (Bytes{'a', 'p', 'p', '.', 'e', 'l', 'f', 0}));
  EXPECT_EQ(DL_ErrorKey(0), nullptr);

  // Data: the target address, then the bytes; the reply goes to the caller.
  SlotRecorder::Answer(kDownloadSlot, 4, {9, 8, 7});
  static Bytes received;
  received.clear();
  const std::uint8_t data[] = {1, 2, 3, 4};
  DL_SendData(data, sizeof data, 0x00100000, [](const std::uint8_t* d, std::size_t n) { received.assign(d, d + n); });
  EXPECT_EQ(Calls(kDownloadSlot, 4).back().args, (Bytes{0x00, 0x00, 0x10, 0x00, 1, 2, 3, 4}));
  EXPECT_EQ(received, (Bytes{9, 8, 7}));
}

TEST_F(ChannelRequestTest, WithoutADownloadChannelEveryOperationAnswersMinusOne) {
  StartWith("a1!3");
  EXPECT_EQ(DL_FindSlot(), 0);
  EXPECT_EQ(DL_CheckAvailable(), -1);
  EXPECT_EQ(DL_LoadFile("x", nullptr, nullptr), -1);
  EXPECT_STREQ(DL_ErrorKey(-1), "#emu_hipernotav");
  DL_SendData(nullptr, 0, 0, nullptr);
  EXPECT_TRUE(Calls(kDownloadSlot, -1).empty());
}

TEST_F(ChannelRequestTest, HostValues) {
  SlotRecorder::Answer(kSlotHost, 0x13, {0x10, 0x20, 0, 0, 0});
  EXPECT_EQ(HOST_GetProcessId(), 0x2010u);
  SlotRecorder::Answer(kSlotHost, 0x13, {1});
  EXPECT_EQ(HOST_GetProcessId(), 0u);
  std::uint8_t version[5] = {9, 9, 9, 9, 9};
  SlotRecorder::Answer(kSlotHost, 0x12, {1, 2, 3, 4, 5, 6});
  HOST_GetOsVersion(version);
  EXPECT_EQ(Bytes(version, version + 5), (Bytes{1, 2, 3, 4, 5}));
  SlotRecorder::Answer(kSlotHost, 0x12, {1, 2});
  HOST_GetOsVersion(version);
  EXPECT_EQ(Bytes(version, version + 5), (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(Calls(kSlotHost, 0x12).back().args, Bytes{});
}

TEST_F(ChannelRequestTest, PluginMessageWithHundredBytesHasLength108) {
  Bytes data(100, 0x5A);
  HOST_SetPluginData(data.data(), static_cast<std::uint32_t>(data.size()));
  HOST_SendPluginMessage(2, 7);
  EXPECT_EQ(HOST_GetRequestRecord()[0], 108);
  auto calls = Calls(kSlotHost, 0x24);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], 2);
  EXPECT_EQ(calls[0].args[1], 7);
  EXPECT_EQ(LoadU32LE(calls[0].args.data() + 2), 100u);
  EXPECT_EQ(calls[0].args.size(), 106u);
}

TEST_F(ChannelRequestTest, DateTextComesFromTheHostsDateRecord) {
  Bytes record(49, 0);
  const char text[] = "Wed Jun 30 21:49:08 1993";
  std::copy(text, text + sizeof text - 1, record.begin() + 22);
  SlotRecorder::Answer(kSlotHost, 6, record);
  char buffer[64];
  EXPECT_EQ(OS_GetDateText(buffer, sizeof buffer), 24);
  EXPECT_STREQ(buffer, text);
  char small[8];
  EXPECT_EQ(OS_GetDateText(small, sizeof small), 7);
  EXPECT_STREQ(small, "Wed Jun");
  SlotRecorder::Answer(kSlotHost, 6, Bytes(10, 1));  // too short for a text
  EXPECT_EQ(OS_GetDateText(buffer, sizeof buffer), 0);
}

}  // namespace
