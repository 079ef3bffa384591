// The packet layer of the GDB back-end against a scripted server: framing,
// checksums, run-length replies, acknowledgements and retransmission, error
// replies and oversized packets.
#include <algorithm>
#include <string>
#include <vector>

#include "core/host/trap.h"
#include "drivers/drvgdb.h"
#include "drivers/drvgdbint.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/drivers/gdb_peer.h"

namespace {

using gdbtest::Ack;
using gdbtest::Packet;
using gdbtest::ScriptedPeer;

class GdbPacketTest : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    GDBRSP_SetRemoteTimeout(20);
  }
  static bool Traced(const std::string& text) {
    const auto& lines = GDBRSP_TraceLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  static bool TracedPrefix(const std::string& prefix) {
    for (const std::string& line : GDBRSP_TraceLines())
      if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
};

TEST_F(GdbPacketTest, ReceivedPacketsAreCheckedDecodedAndAcknowledged) {
  struct Case {
    const char* name;
    std::string server;    // what the server sends
    std::size_t size;      // the receiving buffer
    int result;            // of GDBRSP_GetPacket
    std::string body;      // the packet as received ("ETT" on failure)
    std::string answers;   // acknowledgements the back-end sent
    std::string trace;     // a trace line it gave (a prefix), empty for none
  };
  const std::vector<Case> cases = {
      {"good", "$ab#c3", 4096, 0, "ab", "+", "Packet received: ab"},
      {"bad checksum, then resent", "$ab#c4$ab#c3", 4096, 0, "ab", "-+",
       "Bad checksum, sentsum=0xc4, csum=0xc3, buf=ab"},
      {"uppercase checksum digits", "$ab#C3", 4096, 0, "ab", "+", ""},
      {"junk before the packet", "x+-\x04$ab#c3", 4096, 0, "ab", "+", ""},
      {"run-length", Packet("0* 1"), 4096, 0, "00001", "+", ""},
      {"run-length of the largest count", Packet("x*~"), 4096, 0, std::string(98, 'x'), "+", ""},
      {"run-length at the start", Packet("* 0") + Packet("* 0") + Packet("* 0"), 4096, -1, "ETT", "--+",
       "Repeat count 3 too large for buffer: "},
      {"run-length count below one", Packet("a*\x1d") + Packet("ok"), 4096, 0, "ok", "-+",
       "Repeat count 0 too large for buffer: a"},
      {"run-length that fills the buffer", Packet("ab*~") + Packet("ok"), 64, 0, "ok", "-+",
       "Repeat count 97 too large for buffer: ab"},
      {"packet too long", Packet("0123456789") + Packet("0123"), 8, 0, "0123", "-+",
       "Remote packet too long: 0123456"},
      {"new start in the middle", "$ab$" + Packet("ok"), 4096, 0, "ok", "-+",
       "Saw new packet start in middle of old one"},
      {"checksum digit that is no hex digit", "$ab#zz" + Packet("ok"), 4096, 0, "ok", "-+",
       "Communication error in checksum"},
      {"cut in the checksum", "$ab#c", 4096, -1, "ETT", "--+", "Timeout in checksum, retrying"},
      {"cut in the body", "$ab", 4096, -1, "ETT", "--+", "Timeout in mid-packet, retrying"},
      {"nothing at all", "", 4096, -1, "ETT", "--+", "Ignoring packet error, continuing..."},
      {"error reply", Packet("E14"), 4096, 0, "E14", "+", ""},
      {"empty reply", Packet(""), 4096, 0, "", "+", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.Send(c.server);
    std::string buffer;
    EXPECT_EQ(GDBRSP_GetPacket(buffer, c.size, false), c.result);
    EXPECT_EQ(buffer, c.body);
    // The acknowledgement of a good packet goes out with the next write.
    GDB_FlushAck();
    EXPECT_EQ(peer.Received(), c.answers);
    if (!c.trace.empty()) {
      EXPECT_TRUE(TracedPrefix(c.trace)) << c.trace;
    }
  }
}

TEST_F(GdbPacketTest, PollingReadsOnceAndSendsNothingOnFailure) {
  ScriptedPeer peer;
  std::string buffer;
  EXPECT_EQ(GDBRSP_GetPacket(buffer, 4096, true), -1);
  EXPECT_EQ(peer.Received(), "");
  peer.Send("$ab#c4");
  EXPECT_EQ(GDBRSP_GetPacket(buffer, 4096, true), -1);
  EXPECT_EQ(peer.Received(), "");
  peer.Send(Packet("S05"));
  EXPECT_EQ(GDBRSP_GetPacket(buffer, 4096, true), 0);
  EXPECT_EQ(buffer, "S05");
  GDB_FlushAck();
  EXPECT_EQ(peer.Received(), "+");
}

TEST_F(GdbPacketTest, SentPacketsWaitForTheirAcknowledgement) {
  struct Case {
    const char* name;
    std::string server;
    int result;
    int copies;  // how often the packet went out
    std::string extra;  // acknowledgements the back-end sent besides
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"acknowledged", "+", 1, 1, "", ""},
      {"refused once", "-+", 1, 2, "", "Nak"},
      {"a packet instead of the acknowledgement", Packet("T05") + "+", 1, 1, "+",
       "Packet instead of Ack, ignoring it: T05"},
      {"junk before the acknowledgement", "x+", 1, 1, "", "putpkt: Junk: 78 "},
      {"never acknowledged", "", 0, 4, "", ""},
      {"always refused", "----", 0, 4, "", "Nak"},
  };
  const std::string packet = Packet("m1000,4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.Send(c.server);
    EXPECT_EQ(GDBRSP_PutString("m1000,4"), c.result);
    std::string sent = peer.Received();
    int copies = 0;
    for (std::size_t at = 0; (at = sent.find(packet, at)) != std::string::npos; at += packet.size()) ++copies;
    EXPECT_EQ(copies, c.copies);
    std::string rest = sent;
    for (std::size_t at; (at = rest.find(packet)) != std::string::npos;) rest.erase(at, packet.size());
    EXPECT_EQ(rest, c.extra);
    if (!c.trace.empty()) {
      EXPECT_TRUE(TracedPrefix(c.trace)) << c.trace;
    }
  }
}

TEST_F(GdbPacketTest, TheProcessServerIsNeitherAcknowledgedNorWaitedFor) {
  ScriptedPeer peer;
  GDB_State().kvnserver = true;
  EXPECT_EQ(GDBRSP_PutString("g"), 1);
  EXPECT_EQ(peer.Received(), Packet("g"));
  peer.Send("$ab#c4" + Packet("ok"));
  std::string buffer;
  EXPECT_EQ(GDBRSP_GetPacket(buffer, 4096, false), 0);
  EXPECT_EQ(buffer, "ok");
  EXPECT_EQ(peer.Received(), "");
}

TEST_F(GdbPacketTest, CommandsFailOnErrorRepliesAndLostConnections) {
  ScriptedPeer peer;
  peer.Send(Ack("E22"));
  std::string buffer = "z0,1000,4";
  EXPECT_EQ(GDBRSP_Command(buffer, 4096), -1);
  EXPECT_EQ(buffer, "E22");
  peer.Send(Ack("OK"));
  buffer = "Z0,1000,4";
  EXPECT_EQ(GDBRSP_Command(buffer, 4096), 0);
  EXPECT_EQ(buffer, "OK");
  // A server that went away ends every wait at once.
  peer.CloseSide();
  buffer = "g";
  EXPECT_EQ(GDBRSP_Command(buffer, 4096), -1);
  EXPECT_EQ(buffer, "ETT");
}

TEST_F(GdbPacketTest, HexHelpers) {
  EXPECT_EQ(GDBRSP_Hex(0), "0");
  EXPECT_EQ(GDBRSP_Hex(0xC8000000u), "c8000000");
  EXPECT_EQ(GDBRSP_HexDigits(0), 1);
  EXPECT_EQ(GDBRSP_HexDigits(0x10), 2);
  EXPECT_EQ(GDBRSP_HexDigits(0xFFFFFFFFu), 8);
  std::uint8_t out[4] = {};
  EXPECT_EQ(GDBRSP_DecodeHex("0aFf7", out, 4), 2u);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_THROW(GDBRSP_DecodeHex("0g", out, 4), TrapJump);
}

TEST_F(GdbPacketTest, SupportStateOfAReply) {
  EXPECT_EQ(GDB_ReplySupport(""), kSupportNo);
  EXPECT_EQ(GDB_ReplySupport("E01"), kSupportUnknown);
  EXPECT_EQ(GDB_ReplySupport("E."), kSupportUnknown);
  EXPECT_EQ(GDB_ReplySupport("OK"), kSupportYes);
  EXPECT_EQ(GDB_ReplySupport("Exx"), kSupportYes);
}

TEST_F(GdbPacketTest, ConnectionTextsAreCheckedBeforeAnythingIsOpened) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"tcp:localhost", "net_open: No colon in host name!"},
      {"nohostorport", "net_open: No colon in host name!"},
      {"tcp:" + std::string(100, 'h') + ":1234", "unknown host"},
      {"tcp:no-such-host.invalid:1234", "unknown host"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(GDBRSP_Connect(text, false), -1) << c.text;
    EXPECT_EQ(text, c.error) << c.text;
  }
}

}  // namespace
