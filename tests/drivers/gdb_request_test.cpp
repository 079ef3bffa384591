// Debugger requests of the GDB back-end against a scripted server: memory
// in pieces, the failed-read cache, binary and hex writes, registers, stop
// reports, exit reports, signals passed, and the process-server requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/trap.h"
#include "emu/emusymhooks.h"
#include "drivers/drvgdb.h"
#include "drivers/drvgdbint.h"
#include "tests/drivers/drv_helpers.h"
#include "tests/drivers/gdb_request.h"
#include "tests/drivers/gdb_peer.h"
#include "tests/drivers/gdb_server.h"

namespace {

using drvtest::Bytes;
using gdbtest::Ack;
using gdbtest::Packet;
using gdbtest::ScriptedPeer;

using gdbtest::Request;

std::string Hex(const Bytes& b) {
  std::string s;
  for (std::uint8_t x : b) {
    s.push_back(GDBRSP_HexDigit(x >> 4));
    s.push_back(GDBRSP_HexDigit(x & 15));
  }
  return s;
}

// The packets in what the back-end sent, without acknowledgements.
std::vector<std::string> Packets(const std::string& sent) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = sent.find('$', at)) != std::string::npos) {
    std::size_t end = sent.find('#', at);
    if (end == std::string::npos) break;
    out.push_back(sent.substr(at + 1, end - at - 1));
    at = end + 3;
  }
  return out;
}

class GdbRequestTest : public drvtest::DrvTest {
 protected:
  void SetUp() override {
    DrvTest::SetUp();
    GDBRSP_SetRemoteTimeout(20);
    GDB_State().currentProcess = 1;
  }
  static bool Traced(const std::string& text) {
    const auto& lines = GDBRSP_TraceLines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

TEST_F(GdbRequestTest, MemoryIsReadInPiecesOfAtMost199Bytes) {
  ScriptedPeer peer;
  Bytes memory(500);
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7);
  peer.Send(Ack(Hex(Bytes(memory.begin(), memory.begin() + 199))) +
            Ack(Hex(Bytes(memory.begin() + 199, memory.begin() + 398))) + Ack(Hex(Bytes(memory.begin() + 398, memory.end()))));
  Request read(10, 0, 0xC8000000, 500);
  EXPECT_EQ(read.Run(), 144 + 500);
  EXPECT_EQ(read.status(), kGdbStatusDone);
  EXPECT_EQ(Bytes(read.payload(), read.payload() + 500), memory);
  EXPECT_EQ(Packets(peer.Received()),
            (std::vector<std::string>{"mc8000000,c7", "mc80000c7,c7", "mc800018e,66"}));
}

TEST_F(GdbRequestTest, AShortReplyContinuesAfterTheBytesReceived) {
  ScriptedPeer peer;
  peer.Send(Ack("0102") + Ack("0304"));
  Request read(10, 0, 0x1000, 4);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"m1000,4", "m1002,2"}));
  EXPECT_EQ(Bytes(read.payload(), read.payload() + 4), Bytes({1, 2, 3, 4}));
}

TEST_F(GdbRequestTest, AFailedReadIsAnsweredAgainForAPartOfItsRange) {
  ScriptedPeer peer;
  peer.Send(Ack("E14"));
  Request first(10, 0, 0x1000, 16);
  first.Run();
  EXPECT_EQ(first.status(), kGdbStatusFailed);
  EXPECT_EQ(Packets(peer.Received()).size(), 1u);
  Request part(10, 0, 0x1004, 4);
  part.Run();
  EXPECT_EQ(part.status(), kGdbStatusFailed);
  EXPECT_TRUE(peer.Received().empty());  // answered without asking
  peer.Send(Ack("00000000000000000000000000000000"));
  Request again(10, 0, 0x1004, 16);
  again.Run();
  EXPECT_EQ(again.status(), kGdbStatusDone);
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"m1004,10"}));
}

TEST_F(GdbRequestTest, LengthsAbove4096AreRefused) {
  ScriptedPeer peer;
  Request read(10, 0, 0, 4097);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusFailed);
  Request write(11, 0, 0, 4097);
  write.Run();
  EXPECT_EQ(write.status(), kGdbStatusFailed);
  Request reg(31, 0, 256, 4097);
  reg.Run();
  EXPECT_EQ(reg.status(), kGdbStatusBadLength);
  EXPECT_TRUE(peer.Received().empty());
}

TEST_F(GdbRequestTest, BinaryWritesEscapeTheFramingCharacters) {
  ScriptedPeer peer;
  peer.Send(Ack("OK") + Ack("OK"));
  Request write(11, 0, 0x1000, 3);
  write.payload()[0] = 0x23;
  write.payload()[1] = 0x24;
  write.payload()[2] = 0x7D;
  write.Run();
  EXPECT_EQ(write.status(), kGdbStatusDone);
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"X1000,0:", "X1000,3:}\x03}\x04}\x5d"}));
  EXPECT_TRUE(Traced("binary downloading suppported by target"));
}

TEST_F(GdbRequestTest, WithoutBinaryWritesMemoryGoesAsHexPackets) {
  ScriptedPeer peer;
  Bytes data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  // The probe gets an empty reply; then every packet is answered "OK".
  std::string replies = Ack("");
  for (int i = 0; i < 6; ++i) replies += Ack("OK");
  peer.Send(replies);
  Request write(11, 0, 0xC8000000, 1000);
  std::copy(data.begin(), data.end(), write.payload());
  write.Run();
  EXPECT_EQ(write.status(), kGdbStatusDone);
  std::vector<std::string> packets = Packets(peer.Received());
  ASSERT_GE(packets.size(), 2u);
  EXPECT_EQ(packets[0], "Xc8000000,0:");
  // 399 - 8 address digits - 3 length digits - 7 = 381 characters: 190 bytes.
  std::string joined;
  std::uint32_t next = 0xC8000000;
  for (std::size_t i = 1; i < packets.size(); ++i) {
    const std::string& p = packets[i];
    ASSERT_EQ(p[0], 'M');
    std::size_t comma = p.find(','), colon = p.find(':');
    EXPECT_EQ(std::stoul(p.substr(1, comma - 1), nullptr, 16), next);
    std::uint32_t n = static_cast<std::uint32_t>(std::stoul(p.substr(comma + 1, colon - comma - 1), nullptr, 16));
    EXPECT_LE(n, 190u);
    EXPECT_LE(p.size(), 399u);
    joined += p.substr(colon + 1);
    next += n;
  }
  EXPECT_EQ(joined, Hex(data));
  EXPECT_TRUE(Traced("binary downloading NOT suppported by target"));
}

// The "+" of a reply goes out in front of the next packet in one write; a
// request leaves none behind, except a memory write, whose last one goes
// with the next write of a download (or the next request).
TEST_F(GdbRequestTest, AcknowledgementsGoOutWithTheNextPacket) {
  ScriptedPeer peer;
  GDB_State().binaryDownload = 2;
  GDB_State().packetSize = 0;
  // 500 bytes: three "M" packets of at most 190 bytes.
  peer.Send(Ack("OK") + Ack("OK") + Ack("OK"));
  Request write(11, 0, 0x1000, 500);
  write.Run();
  ASSERT_EQ(write.status(), kGdbStatusDone);
  std::string sent = peer.Received();
  const std::vector<std::string> packets = Packets(sent);
  ASSERT_EQ(packets.size(), 3u);
  // Each reply's "+" leads the next packet; the last one waits.
  EXPECT_EQ(sent.compare(0, 1, "$"), 0) << sent;
  EXPECT_NE(sent.find("+$" + packets[1]), std::string::npos) << sent;
  EXPECT_NE(sent.find("+$" + packets[2]), std::string::npos) << sent;
  EXPECT_NE(sent.back(), '+') << sent;
  peer.Send(Ack("01020304"));
  Request read(10, 0, 0x1000, 4);
  read.Run();
  ASSERT_EQ(read.status(), kGdbStatusDone);
  sent = peer.Received();
  EXPECT_EQ(sent, "+" + Packet("m1000,4") + "+") << sent;
}

TEST_F(GdbRequestTest, AWriteErrorFailsTheRequest) {
  ScriptedPeer peer;
  GDB_State().binaryDownload = 2;
  peer.Send(Ack("E01"));
  Request write(11, 0, 0xD0000000, 4);
  write.Run();
  EXPECT_EQ(write.status(), kGdbStatusFailed);
  // No answer at all: no answer from the server.
  Request lost(11, 0, 0xD0000000, 4);
  lost.Run();
  EXPECT_EQ(lost.status(), kGdbStatusNoAnswer);
}

std::string RegisterReply() {
  std::string g;
  for (int r = 0; r < 49; ++r) {
    Bytes word(4);
    StoreU32LE(word.data(), 0x01000000u * static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(r));
    g += Hex(word);
  }
  return g;
}

TEST_F(GdbRequestTest, RegistersArePlacedInTheRegisterBlock) {
  ScriptedPeer peer;
  peer.Send(Ack(RegisterReply()));
  Request read(30);
  std::fill(read.payload(), read.payload() + 300, 0xEE);
  EXPECT_EQ(read.Run(), 16);
  EXPECT_EQ(read.status(), kGdbStatusDone);
  auto word = [&](int i) { return LoadU32LE(read.payload() + 4 * i); };
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(5), 0x05000005u);
  EXPECT_EQ(word(31), 0x1F00001Fu);
  EXPECT_EQ(word(32), 0x21000021u);  // status (GDB 33) at ctl0
  EXPECT_EQ(word(38), 0x27000027u);  // ctl6 (GDB 39)
  EXPECT_EQ(word(64), 0x20000020u);  // the PC
  // The rest of the block is cleared.
  EXPECT_EQ(word(60), 0u);
  EXPECT_EQ(word(72), 0u);
}

TEST_F(GdbRequestTest, ShortAndOddRegisterRepliesAreReported) {
  ScriptedPeer peer;
  peer.Send(Ack("xxxxxxxx0102030"));
  Request read(30);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
  EXPECT_EQ(LoadU32LE(read.payload()), 0u);
  EXPECT_TRUE(Traced("Expected 392 register bytes, got only 7"));
  EXPECT_TRUE(Traced("Remote reply is of odd length"));
}

TEST_F(GdbRequestTest, ARegisterReadWithoutAnAnswerFails) {
  ScriptedPeer peer;
  Request read(30);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusNoAnswer);
}

TEST_F(GdbRequestTest, RegisterWritesUsePOrFallBackToG) {
  ScriptedPeer peer;
  Request ignored(31, 0, 0, 4);  // r0 is always zero: nothing is sent
  ignored.Run();
  EXPECT_EQ(ignored.status(), kGdbStatusDone);
  EXPECT_TRUE(peer.Received().empty());

  // "P" unsupported (empty reply): "g", then "G" with the register replaced.
  std::string all = RegisterReply();
  peer.Send(Ack("") + Ack(all) + Ack("OK"));
  Request pc(31, 0, 256, 4);
  StoreU32LE(pc.payload(), 0xC8000010);
  pc.Run();
  EXPECT_EQ(pc.status(), kGdbStatusDone);
  std::string expected = all;
  expected.replace(32 * 8, 8, "100000c8");
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"P20=100000c8", "g", "G" + expected}));
  // Known unsupported: straight to "g" and "G".
  peer.Send(Ack(all) + Ack("OK"));
  Request r5(31, 0, 20, 4);
  StoreU32LE(r5.payload(), 7);
  r5.Run();
  std::vector<std::string> packets = Packets(peer.Received());
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0], "g");
}

// Within a register block the writes are gathered: one "g" and one "G" for
// all of them, sent before any other request or at the end of the block.
TEST_F(GdbRequestTest, RegisterWritesOfABlockGoAsOneG) {
  ScriptedPeer peer;
  const std::string all = RegisterReply();
  peer.Send(Ack("") + Ack(all) + Ack("OK") + Ack("01020304") + Ack(all) + Ack("OK"));
  auto write = [](std::uint32_t offset, std::uint32_t value) {
    Request r(31, 0, offset, 4);
    StoreU32LE(r.payload(), value);
    r.Run();
    EXPECT_EQ(r.status(), kGdbStatusDone);
  };
  GDBRSP_RegisterBlock(true);
  write(20, 0x55);
  write(24, 0x66);
  write(256, 0x10000020);
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"P5=55000000", "g"}));
  std::string expected = all;
  expected.replace(5 * 8, 8, "55000000");
  expected.replace(6 * 8, 8, "66000000");
  expected.replace(32 * 8, 8, "20000010");
  // Another request sends the gathered block first.
  Request read(10, 0, 0x1000, 4);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"G" + expected, "m1000,4"}));
  write(28, 0x77);
  GDBRSP_RegisterBlock(false);
  expected = all;
  expected.replace(7 * 8, 8, "77000000");
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"g", "G" + expected}));
  // Outside a block every write is sent at once.
  GDBRSP_RegisterBlock(false);
  peer.Send(Ack(all) + Ack("OK"));
  write(20, 1);
  EXPECT_EQ(Packets(peer.Received()).size(), 2u);
}

// Every register of the block reaches its own "g" register number.
TEST_F(GdbRequestTest, RegisterWritesNameTheGdbRegisterOfTheBlockOffset) {
  struct Case {
    std::uint32_t offset;
    const char* packet;
  };
  for (const Case& c : {Case{4, "P1=2a000000"}, Case{8, "P2=2a000000"}, Case{124, "P1f=2a000000"},
                        Case{128, "P21=2a000000"}, Case{132, "P22=2a000000"}, Case{188, "P30=2a000000"},
                        Case{256, "P20=2a000000"}}) {
    ScriptedPeer peer;
    peer.Send(Ack("OK"));
    Request write(31, 0, c.offset, 4);
    StoreU32LE(write.payload(), 42);
    write.Run();
    EXPECT_EQ(write.status(), kGdbStatusDone) << c.offset;
    EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{c.packet})) << c.offset;
  }
  ScriptedPeer peer;
  Request outside(31, 0, 192, 4);  // beyond the control registers
  outside.Run();
  EXPECT_EQ(outside.status(), kGdbStatusDone);
  EXPECT_TRUE(peer.Received().empty());
}

TEST_F(GdbRequestTest, ASupportedPThatStopsAnsweringIsAnError) {
  ScriptedPeer peer;
  peer.Send(Ack("OK"));
  Request first(31, 0, 12, 4);
  first.Run();
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"P3=00000000"}));
  peer.Send(Ack(""));
  Request second(31, 0, 12, 4);
  EXPECT_THROW(second.Run(), TrapJump);
}

TEST_F(GdbRequestTest, StopReportsSetTheThreadAndTheSignal) {
  ScriptedPeer peer;
  GdbState& g = GDB_State();
  g.running = true;
  Request state(2);
  peer.Send(Packet("O48690a") + Packet("T05thread:1f;"));
  EXPECT_EQ(state.Run(), 152);
  EXPECT_EQ(state.status(), kGdbStatusDone);
  EXPECT_FALSE(g.running);
  EXPECT_EQ(g.generalThread, 0x1f);
  EXPECT_EQ(state.payload()[0], 0);
  EXPECT_EQ(LoadU16LE(state.payload() + 4), 0x1f);
  EXPECT_TRUE(Traced("Program received signal 0x5"));
  EXPECT_TRUE(Traced("Hi\n"));
}

// Replies are read in blocks: a report that came in the same piece as the
// reply before it is heard at the next state request all the same.
TEST_F(GdbRequestTest, AReportBehindAReplyIsHeardAtTheNextStateRequest) {
  ScriptedPeer peer;
  peer.Send(Ack("01020304") + Packet("W07"));
  Request read(10, 0, 0x1000, 4);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
  EXPECT_EQ(read.payload()[3], 4);
  Request state(2);
  state.Run();
  EXPECT_EQ(state.status(), kGdbStatusExited);
  EXPECT_EQ(state.text(), "gdbserver exited with status 7");
}

TEST_F(GdbRequestTest, StillRunningWhileNoReportIsThere) {
  ScriptedPeer peer;
  GDB_State().running = true;
  Request state(2);
  state.Run();
  EXPECT_EQ(state.payload()[0], 1);
  EXPECT_TRUE(peer.Received().empty());
}

TEST_F(GdbRequestTest, AnExitIsReportedAtTheNextStateRequest) {
  ScriptedPeer peer;
  GDB_State().running = true;
  peer.Send(Packet("W07"));
  Request state(2);
  EXPECT_EQ(state.Run(), 194);
  EXPECT_EQ(state.status(), kGdbStatusExited);
  EXPECT_EQ(state.text(), "gdbserver exited with status 7");
  // The disconnect of an exited process sends no kill.
  Request disconnect(1, 1);
  disconnect.Run();
  EXPECT_EQ(Packets(peer.Received()), std::vector<std::string>{});
}

TEST_F(GdbRequestTest, ATerminatingSignalEndsTheProcess) {
  ScriptedPeer peer;
  GDB_State().running = true;
  peer.Send(Packet("X0b"));
  Request state(2);
  state.Run();
  EXPECT_EQ(state.status(), kGdbStatusExited);
  EXPECT_TRUE(Traced("The process terminated with signal b"));
}

TEST_F(GdbRequestTest, SignalsToPassAreSentBeforeTheNextGoOnlyWhenChanged) {
  ScriptedPeer peer;
  GdbState& g = GDB_State();
  g.support[kPktQPassSignals] = kSupportYes;
  g.support[kPktVCont] = kSupportYes;
  Request pass(55, 2);
  pass.r[kGdbRecSignal] = 11;
  pass.Run();
  Request quiet(55, 1);
  quiet.r[kGdbRecSignal] = 11;
  quiet.Run();
  peer.Send(Ack("OK") + "+");
  Request go(44);
  go.Run();
  std::vector<std::string> packets = Packets(peer.Received());
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0], "QPassSignals:b;e;10;14;17;1a;1b;1c;21;24;25;4c");
  EXPECT_EQ(packets[1], "vCont;c");
  // Unchanged settings send nothing the next time.
  g.running = false;
  peer.Send("+");
  go.Run();
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"vCont;c"}));
}

TEST_F(GdbRequestTest, ResumeFormsFollowTheThreadAndTheSignal) {
  ScriptedPeer peer;
  GdbState& g = GDB_State();
  g.support[kPktQPassSignals] = kSupportNo;
  g.support[kPktVCont] = kSupportYes;
  struct Case {
    int thread;
    int signal;
    std::string packet;
  };
  const std::vector<Case> cases = {
      {0, 0, "vCont;c"},       {0, 11, "vCont;C0b"},          {0, 5, "vCont;c"},
      {7, 11, "vCont;C0b:7;c"}, {7, 2, "vCont;c"},            {1, 11, "vCont;C0b"},
  };
  for (const Case& c : cases) {
    g.generalThread = c.thread;
    g.lastSignal = c.signal;
    peer.Send("+");
    Request go(44);
    go.Run();
    EXPECT_EQ(Packets(peer.Received()), std::vector<std::string>{c.packet}) << c.thread << " " << c.signal;
  }
}

TEST_F(GdbRequestTest, BreakpointsGoInWithZ0OrAsTrapInstructions) {
  ScriptedPeer peer;
  GdbState& g = GDB_State();
  g.support[kPktQPassSignals] = kSupportNo;
  g.support[kPktVCont] = kSupportYes;
  GDBRSP_SetBreakpointList({GdbBreakpointRequest{0x1000, 4, 0}});
  peer.Send(Ack("OK") + "+");
  Request go(44);
  go.Run();
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"Z0,1000,4", "vCont;c"}));
  // The stop takes them out again.
  peer.Send(Packet("T05thread:01;") + Ack("OK"));
  Request state(2);
  state.Run();
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"z0,1000,4"}));

  // A server without Z0: the trap instruction goes into memory.
  g.breakpointPackets = -1;
  g.binaryDownload = 2;
  g.running = false;
  peer.Send(Ack("") + Ack("") + Ack("11223344") + Ack("OK") + "+");
  go.Run();
  EXPECT_EQ(Packets(peer.Received()),
            (std::vector<std::string>{"Z0,1000,4", "z0,1000,4", "m1000,4", "M1000,4:fa6f3b00", "vCont;c"}));
  peer.Send(Packet("T05thread:01;") + Ack("OK"));
  state.Run();
  EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"M1000,4:11223344"}));
}

TEST_F(GdbRequestTest, TheProcessServerListPacksOneEntryPerThread) {
  ScriptedPeer peer;
  GdbState& g = GDB_State();
  g.kvnserver = true;
  peer.Send("kvnserver:700;prog:812;prog:812,813*;#");
  Request list(34, static_cast<std::uint8_t>(-6));
  list.Run();
  EXPECT_EQ(list.status(), kGdbStatusDone);
  EXPECT_EQ(peer.Received(), "&t%");
  EXPECT_EQ(g.serverPid, 700);
  EXPECT_EQ(g.generalThread, 813);
  const std::uint8_t* p = list.payload();
  std::size_t total = LoadU16LE(&list.r[kGdbRecReplyLength]);
  std::size_t first = 17 + std::string("kvnserver").size() + 1;
  std::size_t second = 17 + 5;
  ASSERT_EQ(total, first + second + 17 + std::string("prog:813").size() + 1);
  const std::uint8_t* e2 = p + first;
  EXPECT_EQ(LoadU32LE(e2 + 4), 812u);
  EXPECT_EQ(LoadU16LE(e2 + 8), 812);
  EXPECT_EQ(e2[11], 5);
  EXPECT_EQ(e2[12], 22);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e2 + 17)), "prog");
  const std::uint8_t* e3 = e2 + second;
  EXPECT_EQ(LoadU32LE(e3 + 4), 813u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e3 + 17)), "prog:813");
  // A malformed list fails.
  peer.Send("prog812;#");
  Request bad(34, static_cast<std::uint8_t>(-6));
  bad.Run();
  EXPECT_EQ(bad.status(), kGdbStatusFailed);
}

TEST_F(GdbRequestTest, ProcessStartsKillsAndEventsOfTheProcessServer) {
  ScriptedPeer peer;
  GdbState& g = GDB_State();
  g.kvnserver = true;
  // A start whose attach fails queues the failure with the process id twice.
  peer.Send("812#-");
  Request start(34, static_cast<std::uint8_t>(-8));
  start.payload()[0] = 1;
  std::strcpy(reinterpret_cast<char*>(start.payload() + 1), "/bin/prog -v");
  start.Run();
  EXPECT_EQ(start.status(), kGdbStatusFailed);
  EXPECT_EQ(peer.Received(), "&r:/bin/prog -v%");
  // A good start.
  peer.Send("813#+");
  Request good(34, static_cast<std::uint8_t>(-8));
  good.payload()[0] = 1;
  std::strcpy(reinterpret_cast<char*>(good.payload() + 1), "/bin/prog");
  const std::uint64_t before = FakeClock::NowUs();
  good.Run();
  EXPECT_EQ(good.status(), kGdbStatusDone);
  // The reads wait for the server's answers; nothing else is waited for.
  EXPECT_EQ(FakeClock::NowUs(), before);
  EXPECT_EQ(g.currentProcess, 813);
  EXPECT_TRUE(Traced("Process prog started"));
  peer.Received();
  // Killing a process that is not in the list.
  Request kill(34, static_cast<std::uint8_t>(-8));
  kill.payload()[0] = 8;
  StoreU16LE(kill.payload() + 1, 999);
  kill.Run();
  EXPECT_EQ(kill.status(), kGdbStatusFailed);
  EXPECT_TRUE(Traced("cannot kill process 999"));
  // The events in their order, each with its length byte.
  Request events(34, static_cast<std::uint8_t>(-7));
  events.Run();
  const std::uint8_t* p = events.payload();
  EXPECT_EQ(LoadU16LE(&events.r[kGdbRecReplyLength]), 1 + 9 + 1 + 22);
  EXPECT_EQ(p[0], 9);
  EXPECT_EQ(p[1], 4);
  EXPECT_EQ(LoadU32LE(p + 2), 812u);
  EXPECT_EQ(LoadU32LE(p + 6), 812u);
  EXPECT_EQ(p[10], 22);
  EXPECT_EQ(p[11], 1);
  EXPECT_EQ(LoadU32LE(p + 12), 813u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 11 + 17)), "prog");
  EXPECT_TRUE(g.events.empty());
}

TEST_F(GdbRequestTest, CommandLinesThatBreakTheServerFramingAreRefused) {
  ScriptedPeer peer;
  GDB_State().kvnserver = true;
  for (const char* line : {"prog%&k", "prog#1", "prog\x01"}) {
    Request start(34, static_cast<std::uint8_t>(-8));
    start.payload()[0] = 1;
    std::strcpy(reinterpret_cast<char*>(start.payload() + 1), line);
    start.Run();
    EXPECT_EQ(start.status(), kGdbStatusFailed) << line;
  }
  EXPECT_TRUE(peer.Received().empty());
  EXPECT_TRUE(Traced("error starting process"));
}

TEST_F(GdbRequestTest, AThirtyThirdEventIsDropped) {
  for (int i = 0; i < 33; ++i) GDB_QueueExitEvent(i);
  EXPECT_EQ(GDB_State().events.size(), 32u);
  EXPECT_TRUE(Traced("Too many queued events"));
  EXPECT_EQ(LoadU32LE(GDB_State().events[31].data() + 5), 31u);
}

// File-I/O requests of a running target (semihosting that the server
// hands on): each gets the answer the remote protocol defines and the
// target runs on.  Console writes are read from the target and shown.
TEST_F(GdbRequestTest, FileIoRequestsAreAnsweredAndTheTargetRunsOn) {
  struct Case {
    const char* name;
    std::string script;                  // the server's side after the request
    std::vector<std::string> requests;   // the packets sent for it
    const char* shown;                   // what is shown as information, or nullptr
  };
  const std::vector<Case> cases = {
      {"console write", Ack("68656c6c6f") + "+", {"m10000024,5", "F5"}, "hello"},
      {"error output", Ack("6f6b") + "+", {"m10000024,2", "F2"}, "ok"},
      {"unreadable text", Ack("E14") + "+", {"m10000024,5", "F-1,e"}, nullptr},
      {"file write", "+", {"F-1,58"}, nullptr},
      {"open", "+", {"F-1,58"}, nullptr},
      {"time of day", "+", {"F-1,58"}, nullptr},
  };
  const std::vector<std::string> request = {
      "Fwrite,00000001,10000024,00000005", "Fwrite,2,10000024,2", "Fwrite,1,10000024,5",
      "Fwrite,7,10000024,5", "Fopen,10000000/6,0,1a4", "Fgettimeofday,10000000,0"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    ScriptedPeer peer;
    GDB_State().running = true;
    peer.Send(Packet(request[i]) + c.script);
    Request state(2);
    EXPECT_EQ(state.Run(), 152) << c.name;
    EXPECT_EQ(state.payload()[0], 1) << c.name;
    EXPECT_TRUE(GDB_State().running) << c.name;
    EXPECT_EQ(Packets(peer.Received()), c.requests) << c.name;
    if (c.shown) {
      EXPECT_TRUE(Traced(c.shown)) << c.name;
    }
    EXPECT_FALSE(Traced("Invalid remote reply " + request[i])) << c.name;
  }
}

// A request that meets a File-I/O request on its way gets its own reply;
// the File-I/O request is answered at the next poll, and a break while one
// waits answers it with the interrupt flag, after which the stop comes.
TEST_F(GdbRequestTest, AFileIoRequestBeforeAReplyWaitsForTheNextPoll) {
  {
    ScriptedPeer peer;
    GDB_State().running = true;
    peer.Send(Packet("Fwrite,1,10000024,2") + Ack("01020304") + Ack("6869") + "+");
    Request read(10, 0, 0x1000, 4);
    read.Run();
    EXPECT_EQ(read.status(), kGdbStatusDone);
    EXPECT_EQ(read.payload()[3], 4);
    Request state(2);
    state.Run();
    EXPECT_EQ(Packets(peer.Received()), (std::vector<std::string>{"m1000,4", "m10000024,2", "F2"}));
    EXPECT_TRUE(Traced("hi"));
    EXPECT_TRUE(GDB_State().running);
  }
  {
    ScriptedPeer peer;
    GDB_State().running = true;
    GDB_State().pendingFileIo.clear();
    peer.Send(Packet("Fopen,10000000/6,0,0") + "+" + Packet("T02thread:01;"));
    Request brk(45);
    brk.Run();
    EXPECT_EQ(brk.status(), kGdbStatusDone);
    EXPECT_FALSE(GDB_State().running);
    const std::string sent = peer.Received();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], 0x03);
    EXPECT_EQ(Packets(sent), std::vector<std::string>{"F-1,58,C"});
    EXPECT_FALSE(Traced("Program received signal 0x2"));
  }
}

TEST_F(GdbRequestTest, SimpleRequestsAndRefusals) {
  ScriptedPeer peer;
  struct Case {
    std::uint8_t command;
    std::uint8_t sub;
    std::uint8_t status;
    int length;
  };
  const std::vector<Case> cases = {
      {8, 0, kGdbStatusDone, 16},   {12, 0, kGdbStatusDone, 16},          {23, 0, kGdbStatusDone, 16},
      {27, 0, kGdbStatusDone, 16},  {28, 0, kGdbStatusDone, 16},          {99, 0, kGdbStatusNotSupported, 16},
      {52, 9, kGdbStatusNotSupported, 16}, {1, 8, kGdbStatusNotSupported, 200}, {54, 0, kGdbStatusDone, 16},
  };
  for (const Case& c : cases) {
    Request r(c.command, c.sub);
    EXPECT_EQ(r.Run(), c.length) << int(c.command);
    EXPECT_EQ(r.status(), c.status) << int(c.command);
  }
  Request up(1, 8);
  up.Run();
  EXPECT_EQ(up.text(), "SYStem.Up not available.");
  EXPECT_TRUE(peer.Received().empty());
}


TEST_F(GdbRequestTest, WithKeepConnectionFailedRegisterReadsLoseTheProcessOnTheSecond) {
  ScriptedPeer peer;
  GDBRSP_SetKeepConnection(true);
  Request read(30);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
  EXPECT_EQ(GDB_State().currentProcess, 1);
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusDone);
  EXPECT_EQ(GDB_State().currentProcess, -1);
  // Without a process nothing is asked.
  peer.Received();
  read.Run();
  EXPECT_EQ(read.status(), kGdbStatusFailed);
  EXPECT_TRUE(peer.Received().empty());
}

// ---- A connection that fails ----------------------------------------------------------

std::size_t TraceCount(const std::string& text) {
  const auto& lines = GDBRSP_TraceLines();
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST_F(GdbRequestTest, AServerThatGoesAwayIsOneErrorThatNamesItsCause) {
  const std::string lost = "Remote communication error: server closed connection";
  struct Case {
    const char* name;
    bool running;
    std::uint8_t command;
  };
  // Noticed by the state poll of a stopped and of a running target, and by
  // a go that writes to the closed connection.
  for (const Case& c : {Case{"stopped", false, 2}, Case{"running", true, 2}, Case{"go", false, 44}}) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    GdbState& g = GDB_State();
    g.currentProcess = 1;
    g.running = c.running;
    g.support[kPktQPassSignals] = kSupportNo;
    g.support[kPktVCont] = kSupportYes;
    const std::size_t before = TraceCount(lost);
    peer.CloseSide();
    Request first(c.command);
    EXPECT_EQ(first.Run(), 200);
    EXPECT_EQ(first.status(), kGdbStatusNotSupported);
    EXPECT_EQ(first.text(), lost);
    // Every further request gets the same answer at once.
    Request read(10, 0, 0x1000, 4);
    read.Run();
    EXPECT_EQ(read.status(), kGdbStatusNotSupported);
    EXPECT_EQ(read.text(), lost);
    Request registers(30);
    registers.Run();
    EXPECT_EQ(registers.status(), kGdbStatusNotSupported);
    EXPECT_EQ(TraceCount(lost), before + 1);
    EXPECT_FALSE(Traced("Remote communication error"));
    // The disconnect sends nothing and succeeds.
    Request disconnect(1, 1);
    disconnect.Run();
    EXPECT_EQ(disconnect.status(), kGdbStatusDone);
  }
}

// What the server of a stopped target sends by itself is taken by the next
// state request: output, or the report that it ended.
TEST_F(GdbRequestTest, TheServerOfAStoppedTargetIsHeard) {
  ScriptedPeer peer;
  Request state(2);
  state.Run();
  EXPECT_EQ(state.status(), kGdbStatusDone);
  EXPECT_TRUE(peer.Received().empty());
  peer.Send(Packet("O48690a"));
  state.Run();
  EXPECT_EQ(state.status(), kGdbStatusDone);
  EXPECT_EQ(state.payload()[0], 0);
  EXPECT_TRUE(Traced("Hi\n"));
  peer.Send(Packet("W00"));
  EXPECT_EQ(state.Run(), 194);
  EXPECT_EQ(state.status(), kGdbStatusExited);
  EXPECT_EQ(state.text(), "gdbserver exited with status 0");
}

TEST_F(GdbRequestTest, AServerThatAnswersGarbageIsALinkErrorThatNamesItsCause) {
  struct Case {
    const char* name;
    std::string server;  // its answer to "g"
    std::string text;    // the error text
  };
  const std::vector<Case> cases = {
      {"junk", "+garbage\r\n", "Remote communication error: no valid packet from server"},
      {"bad checksums", "+$ab#00$ab#00$ab#00", "Remote communication error: no valid packet from server"},
      {"no acknowledgement", "x-x-x-x-x-x-x-", "Remote communication error: server does not acknowledge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.Send(c.server);
    Request read(30);
    EXPECT_EQ(read.Run(), 200);
    EXPECT_EQ(read.status(), kGdbStatusNotSupported);
    EXPECT_EQ(read.text(), c.text);
    peer.Received();
    Request again(10, 0, 0x1000, 4);
    again.Run();
    EXPECT_EQ(again.text(), c.text);
    EXPECT_TRUE(peer.Received().empty());  // nothing more goes out
  }
}

// Trap and interrupt stops that the debugger caused itself are no news; the
// program's own signals are.
TEST_F(GdbRequestTest, OnlyTheProgramsOwnSignalsAreReported) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string report;
    bool shown;
  };
  GdbState& g = GDB_State();
  const GdbBreakpoint atThousand{0x1000, 4, 0, {0, 0, 0, 0}, true};
  const std::vector<Case> cases = {
      {"a step", [&] {
         g.stepBreakPending = true;
         g.stepBreakViaPacket = true;
         g.stepBreakAddress = 0x2000;
       }, "T05thread:01;", false},
      {"a breakpoint", [&] { g.inserted = {atThousand}; }, "T05thread:01;", false},
      {"a breakpoint where the report says the PC is", [&] { g.inserted = {atThousand}; }, "T0520:00100000;thread:01;",
       false},
      {"a trap away from the breakpoints", [&] { g.inserted = {atThousand}; }, "T0520:00200000;thread:01;", true},
      {"a trap of the program", [] {}, "T05thread:01;", true},
      {"an interrupt of the program", [] {}, "T02thread:01;", true},
      {"a segmentation fault during a step", [&] {
         g.stepBreakPending = true;
         g.stepBreakViaPacket = true;
         g.stepBreakAddress = 0x2000;
       }, "T0bthread:01;", true},
  };
  // The "Program received signal" lines given since a trace position.
  auto signalsSince = [](std::size_t before) {
    const auto& lines = GDBRSP_TraceLines();
    return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                         [](const std::string& l) { return l.rfind("Program received signal", 0) == 0; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    g.running = true;
    c.setUp();
    // Breakpoints come out with "z0" after the stop.
    peer.Send(Packet(c.report) + Ack("OK") + Ack("OK"));
    const std::size_t before = GDBRSP_TraceLines().size();
    Request state(2);
    state.Run();
    EXPECT_FALSE(g.running);
    EXPECT_EQ(signalsSince(before), c.shown ? 1 : 0);
  }
  // A break stops with the interrupt that the debugger sent.
  ScriptedPeer peer;
  g.running = true;
  peer.Send(Packet("T02thread:01;"));
  const std::size_t before = GDBRSP_TraceLines().size();
  Request brk(45);
  brk.Run();
  EXPECT_EQ(brk.status(), kGdbStatusDone);
  EXPECT_FALSE(g.running);
  EXPECT_EQ(signalsSince(before), 0);
}

// ---- The connect sequence against a server on a loopback port ----------------------

std::string StandardServer(const std::string& r, const char* question, const char* vcont) {
  if (r == "?") return question;
  if (r == "qSupported") return "PacketSize=1000;QPassSignals+;qXfer:features:read-;qXfer:spu:read?;junk";
  if (r.rfind("QPassSignals:", 0) == 0) return "OK";
  if (r == "vCont?") return vcont;
  return "";
}

Request ConnectTo(int port, std::uint8_t sub) {
  Request c(1, sub);
  std::string text = "tcp:127.0.0.1:" + std::to_string(port);
  std::copy(text.begin(), text.end(), c.payload());
  c.Run();
  return c;
}

TEST_F(GdbRequestTest, TheConnectProbesTheServersFeatures) {
  gdbtest::GdbServer server([](const std::string& r) { return StandardServer(r, "T05thread:01;", "vCont;c;C;s;S;t"); });
  const std::uint64_t start = FakeClock::NowUs();
  Request c = ConnectTo(server.port(), 4);
  EXPECT_EQ(c.status(), kGdbStatusDone);
  // A server that listens is connected at once: no pause before the connect.
  EXPECT_LT(FakeClock::NowUs() - start, 1'000'000u);
  EXPECT_TRUE(GDBRSP_Connected());
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"?", "qSupported", "QPassSignals:e;10;14;17;1a;1b;1c;21;24;25;4c",
                                                         "vCont?"}));
  GdbState& g = GDB_State();
  EXPECT_EQ(g.support[kPktQPassSignals], kSupportYes);
  EXPECT_EQ(g.support[kPktXferFeatures], kSupportNo);
  EXPECT_EQ(g.support[kPktXferSpuRead], kSupportUnknown);
  EXPECT_EQ(g.support[kPktXferAuxv], kSupportNo);  // not named
  EXPECT_EQ(g.support[kPktVCont], kSupportYes);
  EXPECT_TRUE(Traced("connection to 127.0.0.1 over port " + std::to_string(server.port())));
  // The disconnect kills the program and closes the connection.
  Request d(1, 1);
  d.Run();
  EXPECT_FALSE(GDBRSP_Connected());
}

// A process server on two neighbouring loopback ports, its events on the
// lower one: it answers the probe 0x02 with 0x04 as a kvnserver does, and
// keeps what came on its command connection.
class ProcessServer {
 public:
  ProcessServer() {
    for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
      CloseAll();
      events_ = Listen(0);
      const int eventPort = PortOf(events_);
      if (eventPort > 0 && eventPort < 65535) {
        commands_ = Listen(eventPort + 1);
        if (commands_ >= 0) port_ = eventPort + 1;
      }
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~ProcessServer() {
    stop_ = true;
    thread_.join();
    CloseAll();
  }
  ProcessServer(const ProcessServer&) = delete;
  ProcessServer& operator=(const ProcessServer&) = delete;
  int port() const { return port_; }
  // What the command connection brought, once the event connection came
  // and the text is there (or the time is over).
  std::string WaitFor(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (eventConnected_ && received_.find(text) != std::string::npos) return received_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  static int Listen(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
      if (s >= 0) close(s);
      return -1;
    }
    return s;
  }
  static int PortOf(int s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (s < 0 || getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
  }
  void CloseAll() {
    for (int* fd : {&events_, &commands_, &command_, &event_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  void Run() {
    while (!stop_) {
      pollfd p[4] = {{commands_, POLLIN, 0}, {events_, POLLIN, 0}, {command_, POLLIN, 0}, {event_, POLLIN, 0}};
      if (poll(p, 4, 20) <= 0) continue;
      if (p[0].revents & POLLIN) command_ = accept(commands_, nullptr, nullptr);
      if (p[1].revents & POLLIN) {
        event_ = accept(events_, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        eventConnected_ = event_ >= 0;
      }
      if (p[2].revents & POLLIN) {
        char buffer[512];
        const ssize_t n = read(command_, buffer, sizeof buffer);
        if (n <= 0) {
          close(command_);
          command_ = -1;
          continue;
        }
        if (std::memchr(buffer, 0x02, static_cast<std::size_t>(n)) && write(command_, "\x04", 1) != 1) break;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(n));
      }
      if (p[3].revents & POLLIN) {
        char buffer[512];
        if (read(event_, buffer, sizeof buffer) <= 0) {
          close(event_);
          event_ = -1;
        }
      }
    }
  }

  int events_ = -1, commands_ = -1, command_ = -1, event_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  bool eventConnected_ = false;
  std::string received_;
  std::thread thread_;
};

// On loopback the probe waits 20 ms for its answer: a process server that
// answers at once is still recognised, and its event connection opened.
TEST_F(GdbRequestTest, AProcessServerOnLoopbackIsRecognised) {
  ProcessServer server;
  ASSERT_GT(server.port(), 0);
  Request c = ConnectTo(server.port(), 4);
  EXPECT_EQ(c.status(), kGdbStatusDone);
  EXPECT_TRUE(GDBRSP_KvnserverMode());
  // Without the thread library the server is told so.
  const std::string received = server.WaitFor("&y-%");
  EXPECT_EQ(received.substr(0, 1), "\x02");
  EXPECT_NE(received.find("&y-%"), std::string::npos) << received;
  Request d(1, 1);
  d.Run();
  EXPECT_FALSE(GDBRSP_KvnserverMode());
}

TEST_F(GdbRequestTest, ConnectAndGoLetsTheTargetRun) {
  gdbtest::GdbServer server([](const std::string& r) { return r == "c" ? std::string("\x01") : StandardServer(r, "S05", "vCont;c;s"); });
  Request c = ConnectTo(server.port(), 2);
  EXPECT_EQ(c.status(), kGdbStatusDone);
  std::vector<std::string> requests = server.Requests();
  for (int i = 0; i < 100 && requests.size() < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    requests = server.Requests();
  }
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests.back(), "c");
  EXPECT_TRUE(GDB_State().running);
  // A vCont reply that leaves out a form does not count.
  EXPECT_EQ(GDB_State().support[kPktVCont], kSupportNo);
}

// Where nothing listens the connect is tried once more after a second (a
// server that is still starting up).
TEST_F(GdbRequestTest, WhereNothingListensTheConnectIsTriedAgainAfterASecond) {
  const std::uint64_t start = FakeClock::NowUs();
  Request none = ConnectTo(peers::FreePort(), 4);
  EXPECT_EQ(none.status(), kGdbStatusNotSupported);
  EXPECT_GE(FakeClock::NowUs() - start, 1'000'000u);
}

TEST_F(GdbRequestTest, ServersThatAreNoGdbServersAreRecognised) {
  {
    gdbtest::GdbServer server([](const std::string& r) { return StandardServer(r, "OK", ""); });
    Request c = ConnectTo(server.port(), 4);
    EXPECT_EQ(c.status(), kGdbStatusNoAnswer);
    EXPECT_EQ(c.Run(), 16);
    EXPECT_TRUE(Traced("no gdbserver detected"));
  }
  gdbtest::GdbServer exited([](const std::string& r) { return StandardServer(r, "W00", ""); });
  Request c = ConnectTo(exited.port(), 4);
  EXPECT_EQ(c.status(), kGdbStatusDone);
  EXPECT_EQ(exited.Requests(), std::vector<std::string>{"?"});
}

}  // namespace

namespace {

struct DefinedLibrary {
  std::uint32_t kind, space, address, extra;
  std::string path;
};
std::vector<DefinedLibrary> g_defined;

// A library stop of a server replayed from tests/drivers/fixtures: the
// back end reads the library list and hands each library to the
// autoloading once, then lets the program go on.
TEST_F(GdbRequestTest, ALibraryStopDefinesOneAutoloadEntryPerLibrary) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/drivers/fixtures/gdb_library_event.txt");
  std::string stream;
  // The stop report, then the reply to the request, acknowledged.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) stream += stream.empty() ? Packet(line) : Ack(line);
  stream += "+";
  ASSERT_FALSE(stream.empty());
  const EmuSymbolHooks saved = EMU_Symbols();
  EmuSymbolHooks hooks = saved;
  g_defined.clear();
  hooks.autoLoadDefine = [](std::uint32_t kind, std::uint32_t space, std::uint32_t address, std::uint32_t extra,
                            const char* path) { g_defined.push_back({kind, space, address, extra, path}); };
  EMU_RegisterSymbolHooks(hooks);
  ScriptedPeer peer;
  GdbState& g = GDB_State();
  g.running = true;
  g.currentProcess = 0x2a;
  peer.Send(stream);
  Request state(2);
  state.Run();
  EMU_RegisterSymbolHooks(saved);
  ASSERT_EQ(g_defined.size(), 1u);
  EXPECT_EQ(g_defined[0].path, "/lib/libdemo.so.1");
  EXPECT_EQ(g_defined[0].address, 0x2aab4000u);
  EXPECT_EQ(g_defined[0].space, 0x2au);
  const std::vector<std::string> sent = Packets(peer.Received());
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "qXfer:libraries:read::0,fff");
  EXPECT_TRUE(g.running);  // the program went on
}

TEST_F(GdbRequestTest, LibraryListsWithoutAddressOrPathAreSkipped) {
  const struct {
    const char* xml;
    std::size_t count;
  } cases[] = {
      {"<library-list></library-list>", 0},
      {"<library name=\"/a\"><segment address=\"0x10\"/></library><library name=\"/b\"></library>", 1},
      {"<library name=\"/a\"><segment address=\"0x123456789\"/></library>", 0},
      {"<library name=\"/a", 0},
      {"<library name=\"/a\"><segment address=\"10\"/></library><library name=\"/c\"><segment address=\"0x20\"/>", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(GDB_ParseLibraryList(c.xml).size(), c.count) << c.xml;
}

}  // namespace
