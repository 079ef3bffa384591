// Memory transfers of the GDB back-end in the packet size that the server
// names in its qSupported reply: the pieces of a read, the packets of a
// write, the message payload that splits into whole packets, sizes that are
// too small, absurd or garbled, and replies that do not fit the piece.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/drvgdb.h"
#include "drivers/drvgdbint.h"
#include "emu/emumsg.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/drivers/gdb_peer.h"
#include "tests/drivers/gdb_request.h"
#include "tests/drivers/gdb_server.h"

namespace {

using drvtest::Bytes;
using gdbtest::Ack;
using gdbtest::Request;
using gdbtest::ScriptedPeer;

constexpr std::uint32_t kRam = 0x10000000;

std::string Hex(const std::uint8_t* data, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(GDBRSP_HexDigit(data[i] >> 4));
    s.push_back(GDBRSP_HexDigit(data[i] & 15));
  }
  return s;
}

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
  return b;
}

// The address and length of an "m", "M" or "X" request.
struct Range {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
};
Range RangeOf(const std::string& r) {
  const std::size_t comma = r.find(',');
  const std::size_t end = r.find(':');
  return {static_cast<std::uint32_t>(std::stoul(r.substr(1, comma - 1), nullptr, 16)),
          static_cast<std::uint32_t>(std::stoul(r.substr(comma + 1, end - comma - 1), nullptr, 16))};
}

// A stopped target with 64 KiB of RAM at kRam behind a loopback port; its
// qSupported reply is given, "X" is not supported, and its read replies can
// be spoilt by characters added at their end.
class MemoryServer {
 public:
  explicit MemoryServer(std::string features)
      : features_(std::move(features)), memory_(0x10000, 0), server_([this](const std::string& r) { return Answer(r); }) {}
  int port() const { return server_.port(); }
  void SpoilReads(const std::string& tail) {
    std::lock_guard<std::mutex> lock(mutex_);
    readTail_ = tail;
  }
  std::vector<std::string> Requests(char kind) {
    std::vector<std::string> out;
    for (const std::string& r : server_.Requests())
      if (!r.empty() && r[0] == kind && r.find(',') != std::string::npos) out.push_back(r);
    return out;
  }
  Bytes Memory(std::uint32_t address, std::uint32_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Bytes(memory_.begin() + (address - kRam), memory_.begin() + (address - kRam + n));
  }

 private:
  std::string Answer(const std::string& r) {
    if (r == "?") return "T05thread:01;";
    if (r == "qSupported") return features_;
    if (r == "vCont?") return "vCont;c;C;s;S";
    if (r.rfind("QPassSignals", 0) == 0) return "OK";
    std::lock_guard<std::mutex> lock(mutex_);
    if (r[0] == 'm') {
      const Range m = RangeOf(r);
      if (m.address < kRam || m.address - kRam + m.length > memory_.size()) return "E14";
      return Hex(memory_.data() + (m.address - kRam), m.length) + readTail_;
    }
    if (r[0] == 'M') {
      const Range m = RangeOf(r);
      const std::string hex = r.substr(r.find(':') + 1);
      if (m.address < kRam || m.address - kRam + m.length > memory_.size() || hex.size() != 2 * m.length)
        return "E01";
      for (std::uint32_t i = 0; i < m.length; ++i)
        memory_[m.address - kRam + i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
      return "OK";
    }
    return "";
  }

  const std::string features_;
  std::mutex mutex_;
  std::string readTail_;
  Bytes memory_;
  gdbtest::GdbServer server_;
};

class GdbPacketSizeTest : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    // Every packet is answered: the time-out only bounds a stalled machine.
    // A sanitizer build on a loaded machine can stall for a good part of a
    // second, and a write packet that waits past the time-out is sent again.
    GDBRSP_SetRemoteTimeout(3000);
    // What the system start sets for the GDB back-end.
    EMU_SetPayloadLimit(4096);
  }
  static Request Connect(int port) {
    Request c(1, 4);
    const std::string text = "tcp:127.0.0.1:" + std::to_string(port);
    std::copy(text.begin(), text.end(), c.payload());
    c.Run();
    return c;
  }
};

// The packets in what the back-end sent, without acknowledgements.
std::vector<std::string> Packets(const std::string& sent) {
  std::vector<std::string> out;
  for (std::size_t at = 0; (at = sent.find('$', at)) != std::string::npos;) {
    const std::size_t end = sent.find('#', at);
    if (end == std::string::npos) break;
    out.push_back(sent.substr(at + 1, end - at - 1));
    at = end + 3;
  }
  return out;
}

struct SizeCase {
  const char* features;     // the qSupported reply
  std::uint32_t readPiece;  // bytes of each "m" but the last
  std::size_t packet;       // characters of a write packet, framing included, at most
  std::size_t writePackets;  // "M" packets of a 4096-byte write
};

TEST_F(GdbPacketSizeTest, TheServersPacketSizeSetsThePiecesOfReadsAndWrites) {
  const SizeCase cases[] = {
      {"QPassSignals+", 199, 399, 22},               // no size named
      {"PacketSize=0;QPassSignals+", 199, 399, 22},  // too small to be used
      {"PacketSize=1", 199, 399, 22},
      {"PacketSize=40", 199, 399, 22},   // 64
      {"PacketSize=18f", 199, 399, 22},  // 399
      {"PacketSize=zz1000", 199, 399, 22},  // garbled
      {"PacketSize=0x1000", 199, 399, 22},
      {"PacketSize=", 199, 399, 22},
      {"PacketSize+", 199, 399, 22},
      {"PacketSize=190", 196, 400, 22},  // 400
      {"PacketSize=1000;vContSupported+", 2044, 4096, 3},  // QEMU's
      {"PacketSize=7fffffff", 4096, 16384, 1},  // absurd: the largest used
      {"PacketSize=123456789abcdef0123456789", 4096, 16384, 1},
  };
  const Bytes data = Pattern(4096);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.features);
    ScriptedPeer peer;
    GDB_ReadFeatures(c.features);
    std::string replies;
    for (std::uint32_t at = 0; at < 4096; at += c.readPiece)
      replies += Ack(Hex(data.data() + at, std::min(c.readPiece, 4096 - at)));
    peer.Send(replies);
    Request read(10, 0, kRam, 4096);
    EXPECT_EQ(read.Run(), 144 + 4096);
    EXPECT_EQ(read.status(), kGdbStatusDone);
    EXPECT_EQ(Bytes(read.payload(), read.payload() + 4096), data);
    std::uint32_t next = kRam;
    for (const std::string& m : Packets(peer.Received())) {
      const Range r = RangeOf(m);
      EXPECT_EQ(r.address, next);
      EXPECT_EQ(r.length, std::min(c.readPiece, kRam + 4096 - next));
      next += r.length;
    }
    EXPECT_EQ(next, kRam + 4096);

    GDB_State().binaryDownload = 2;  // "M"
    std::string acks;
    for (std::size_t i = 0; i < c.writePackets; ++i) acks += Ack("OK");
    peer.Send(acks);
    Request write(11, 0, kRam, 4096);
    std::copy(data.begin(), data.end(), write.payload());
    write.Run();
    EXPECT_EQ(write.status(), kGdbStatusDone);
    const std::vector<std::string> written = Packets(peer.Received());
    EXPECT_EQ(written.size(), c.writePackets);
    std::string hex;
    for (const std::string& w : written) {
      EXPECT_LE(w.size() + 4, c.packet) << w.substr(0, 20);
      hex += w.substr(w.find(':') + 1);
    }
    EXPECT_EQ(hex, Hex(data.data(), data.size()));
  }
}

// Against a server on a loopback port: the connect takes the size, and the
// message layer hands down requests that go in as few packets as their
// size needs both ways.  Each connect forgets the size of the one before,
// and the disconnect puts the limit back.
struct ConnectCase {
  const char* features;
  std::uint32_t limit;       // the message payload limit while connected
  std::size_t readPackets;   // "m" packets of a message of the limit
  std::size_t writePackets;  // "M" packets of a message of the limit
};

TEST_F(GdbPacketSizeTest, TheConnectTakesTheSizeAndTheMessagesFollowIt) {
  const ConnectCase cases[] = {
      {"PacketSize=1000;vContSupported+", 4076, 2, 2},
      {"PacketSize=0", 4096, 21, 22},
      {"PacketSize=7fffffff", 4096, 1, 1},
      {"PacketSize=40", 4096, 21, 22},
      {"PacketSize=1000x", 4096, 21, 22},
  };
  std::vector<std::unique_ptr<MemoryServer>> servers;
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.features);
    servers.push_back(std::make_unique<MemoryServer>(c.features));
    MemoryServer& server = *servers.back();
    ASSERT_EQ(Connect(server.port()).status(), kGdbStatusDone);
    ASSERT_EQ(EMU_PayloadLimit(), c.limit);
    const auto length = static_cast<std::uint16_t>(c.limit);
    const Bytes data = Pattern(length);
    GDB_State().binaryDownload = 2;
    Request write(11, 0, kRam, length);
    std::copy(data.begin(), data.end(), write.payload());
    write.Run();
    EXPECT_EQ(write.status(), kGdbStatusDone);
    EXPECT_EQ(server.Memory(kRam, length), data);
    EXPECT_EQ(server.Requests('M').size(), c.writePackets);
    Request read(10, 0, kRam, length);
    read.Run();
    EXPECT_EQ(read.status(), kGdbStatusDone);
    EXPECT_EQ(Bytes(read.payload(), read.payload() + length), data);
    EXPECT_EQ(server.Requests('m').size(), c.readPackets);
  }
  Request(1, 1).Run();
  EXPECT_EQ(EMU_PayloadLimit(), 4096u);
}

// A server that answers a piece with more characters than it asked for, or
// with half a byte, fails the read; nothing lands past the payload.
TEST_F(GdbPacketSizeTest, AReplyThatDoesNotFitThePieceFailsTheRead) {
  MemoryServer server("PacketSize=1000");
  ASSERT_EQ(Connect(server.port()).status(), kGdbStatusDone);
  std::size_t asked = 0;
  for (const char* tail : {"00", "0", "000"}) {
    SCOPED_TRACE(tail);
    server.SpoilReads(tail);
    Request read(10, 0, kRam, 4096);
    std::fill(read.r.begin() + kGdbRecPayload, read.r.end(), 0xEE);
    read.Run();
    EXPECT_EQ(read.status(), kGdbStatusFailed);
    EXPECT_TRUE(std::all_of(read.r.begin() + kGdbRecPayload + 4096, read.r.end(), [](std::uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(server.Requests('m').size(), ++asked);
    // The failure is kept for the shorter reads within its range.
    Request part(10, 0, kRam + 16, 16);
    part.Run();
    EXPECT_EQ(part.status(), kGdbStatusFailed);
    EXPECT_EQ(server.Requests('m').size(), asked);
  }
  server.SpoilReads("");
  Request read(10, 0, kRam, 4096);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
}

// The same without a packet size, from a scripted server.
TEST_F(GdbPacketSizeTest, WithoutAPacketSizeAnOverlongOrOddPieceFailsToo) {
  for (const std::string& reply : {std::string(2 * 17, '1'), std::string(2 * 16 + 1, '1')}) {
    ScriptedPeer peer;
    peer.Send(Ack(reply));
    Request read(10, 0, 0x1000, 16);
    std::fill(read.r.begin() + kGdbRecPayload, read.r.end(), 0xEE);
    read.Run();
    EXPECT_EQ(read.status(), kGdbStatusFailed) << reply;
    EXPECT_TRUE(std::all_of(read.r.begin() + kGdbRecPayload + 16, read.r.end(), [](std::uint8_t b) { return b == 0xEE; }));
  }
}

// Binary writes fill packets of the server's size; the escaped framing
// characters count twice.
TEST_F(GdbPacketSizeTest, BinaryWritesFillPacketsOfTheServersSize) {
  ScriptedPeer peer;
  GDB_ReadFeatures("PacketSize=1000");
  GDB_State().binaryDownload = 1;
  Bytes data = Pattern(4096);
  for (std::size_t i = 0; i < data.size(); i += 97) data[i] = "#$}"[i % 3];
  peer.Send(Ack("OK") + Ack("OK"));
  Request write(11, 0, kRam, 4096);
  std::copy(data.begin(), data.end(), write.payload());
  write.Run();
  EXPECT_EQ(write.status(), kGdbStatusDone);
  // The data hold no "$" and "#": each packet ends at the first "#".
  const std::vector<std::string> packets = Packets(peer.Received());
  Bytes joined;
  std::uint32_t next = kRam;
  for (const std::string& body : packets) {
    EXPECT_LE(body.size() + 4, 4096u);
    const Range r = RangeOf(body);
    EXPECT_EQ(r.address, next);
    Bytes bytes;
    for (std::size_t i = body.find(':') + 1; i < body.size(); ++i)
      bytes.push_back(body[i] == '}' ? static_cast<std::uint8_t>(body[++i] ^ 0x20) : static_cast<std::uint8_t>(body[i]));
    EXPECT_EQ(bytes.size(), r.length);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    next += r.length;
  }
  EXPECT_EQ(packets.size(), 2u);
  EXPECT_EQ(joined, data);
}

}  // namespace
