// PIPE mode of the streaming analyzer on the host side: the block rings,
// the word decoder of the receive context (DIAG, RAW, the decoder input),
// the routing of messages to channels, WRITE files and PipeWRITE pipes
// with their filters, and the PipeSAVE head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/message_line.h"
#include "tests/support/systrace_stream.h"
#include "trace/flow/flowview.h"
#include "trace/stream/systrace.h"
#include "trace/stream/systracepipe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace systrace_test;

Bytes Words(std::initializer_list<std::uint32_t> words) {
  Bytes out;
  for (const std::uint32_t w : words) {
    std::uint8_t b[4];
    StoreU32LE(b, w);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every block waiting in a ring, in order.
std::vector<Bytes> Drain(BlockRing& ring) {
  std::vector<Bytes> out;
  while (!ring.Empty()) {
    Bytes b(0x10000);
    const int n = SYSTRACE_RingRead(ring, b.data(), static_cast<std::uint32_t>(b.size()));
    b.resize(static_cast<std::size_t>(n));
    out.push_back(b);
  }
  return out;
}

// A message of the decoders: the timestamp and the bytes after it.
Bytes Message(std::uint64_t time, Bytes rest) {
  Bytes m(8);
  StoreU64LE(m.data(), time);
  m.insert(m.end(), rest.begin(), rest.end());
  return m;
}

class PipeRouteTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    SYSTRACE_Setup().mode = kWexlantorPipe;
  }
  void TearDown() override {
    SYSTRACE_ClosePipeFiles(nullptr);
    PipeContexts& c = SYSTRACE_PipeContexts();
    SYSTRACE_FreeStreamContext(std::move(c.receive));
    SYSTRACE_FreeStreamContext(std::move(c.send));
    SYSTRACE_Settings().decodeMode = -1;
    SYSTRACE_Setup().mode = kWexlantorFifo;
    CoreTest::TearDown();
  }
  // The contexts of PIPE mode made for a decode mode, and one channel in
  // use on the receive side that collects every routed message.
  StreamContext& Contexts(int mode) {
    SYSTRACE_ClosePipeFiles(nullptr);
    SYSTRACE_Settings().decodeMode = mode;
    PipeContexts& c = SYSTRACE_PipeContexts();
    SYSTRACE_FreeStreamContext(std::move(c.receive));
    SYSTRACE_FreeStreamContext(std::move(c.send));
    c.send = SYSTRACE_NewStreamContext(kSendRingSize);
    c.receive = SYSTRACE_NewStreamContext(kReceiveRingSize);
    c.receive->slots[0].inUse = true;
    return *c.receive;
  }
  // Runs a command handler on an argument text; the message line after it
  // ("" when it stayed empty).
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
  static std::string Quote(const std::string& path) { return "\"" + path + "\""; }
};

// ---- Block rings --------------------------------------------------------------------------------

TEST(BlockRingTest, FitRuleAtTheEdges) {
  struct Case {
    std::uint32_t read, write, length;
    bool fits;
  };
  // A ring of 32 bytes, the read and write positions and a block length.
  const Case cases[] = {
      {0, 0, 28, true},  {0, 0, 29, false}, {10, 10, 28, true}, {10, 10, 29, false},
      {20, 4, 13, true}, {20, 4, 14, false}, {20, 17, 0, true}, {20, 18, 0, false},
  };
  for (const Case& c : cases) {
    BlockRing ring;
    ring.Reset(32);
    ring.read = c.read;
    ring.write = c.write;
    EXPECT_EQ(SYSTRACE_RingWrite(ring, nullptr, c.length), c.fits ? 0 : 1)
        << c.read << " " << c.write << " " << c.length;
    // The test alone stores nothing.
    EXPECT_EQ(ring.write, c.write);
  }
}

TEST(BlockRingTest, ReadsGiveLengthsCutBlocksAndEmptiness) {
  BlockRing ring;
  ring.Reset(64);
  EXPECT_EQ(SYSTRACE_RingRead(ring, nullptr, 0), 0);
  const Bytes a = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_EQ(SYSTRACE_RingWrite(ring, a.data(), 7), 0);
  ASSERT_EQ(SYSTRACE_RingWrite(ring, a.data(), 2), 0);
  EXPECT_EQ(SYSTRACE_RingRead(ring, nullptr, 0), 7);
  std::uint8_t out[16] = {};
  // Three bytes wanted: the rest of the block goes, the next block stays whole.
  EXPECT_EQ(SYSTRACE_RingRead(ring, out, 3), 3);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(SYSTRACE_RingRead(ring, out, 16), 2);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{1, 2}));
  EXPECT_TRUE(ring.Empty());
}

// Random blocks through a small ring against a queue of what was written:
// every block comes back whole and in order across the wrap, a length word
// never straddles the end, and a write that does not fit changes nothing.
TEST(BlockRingTest, RandomBlocksComeBackInOrderAcrossTheWrap) {
  BlockRing ring;
  ring.Reset(61);
  std::deque<Bytes> model;
  std::mt19937 random(7);
  int refused = 0, wrapped = 0;
  for (int step = 0; step < 20000; ++step) {
    if (random() % 2) {
      Bytes b(random() % 30);
      for (auto& x : b) x = static_cast<std::uint8_t>(random());
      const std::uint32_t before = ring.write;
      const std::uint8_t none = 0;
      if (SYSTRACE_RingWrite(ring, b.empty() ? &none : b.data(), static_cast<std::uint32_t>(b.size())) == 0) {
        model.push_back(b);
        if (ring.write < before) ++wrapped;
        ASSERT_LE(ring.write, ring.size - 2);
        ASSERT_NE(ring.write, ring.read) << "a full ring reads as empty";
      } else {
        ++refused;
        ASSERT_EQ(ring.write, before);
      }
    } else if (!model.empty()) {
      Bytes b(64);
      const int n = SYSTRACE_RingRead(ring, b.data(), 64);
      b.resize(static_cast<std::size_t>(n));
      ASSERT_EQ(b, model.front()) << "step " << step;
      model.pop_front();
    } else {
      ASSERT_TRUE(ring.Empty());
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(wrapped, 100);
}

// ---- Word decoder ----------------------------------------------------------------------------

TEST_F(PipeRouteTest, RawWordsWaitForTheirTimeWord) {
  struct Case {
    Bytes words;
    std::vector<Bytes> messages;
  };
  const Case cases[] = {
      {Words({0x00010021, 0x80000001}), {Message(1u << 20, {1, 2, 255, 255})}},
      {Words({0x80000005}), {}},
      // Fine time 5 and four samples, then one sample, both on base 2.
      {Words({0x00031234 | (5u << 18), 0x00000007, 0x80000002}),
       {Message((2u << 20) + 5 * 256, {4, 3, 2, 1}), Message(2u << 20, {7, 255, 255, 255})}},
      // Data words with no time word yet route nothing.
      {Words({0x00000001, 0x00000002}), {}},
  };
  for (const Case& c : cases) {
    StreamContext& r = Contexts(kDecodeRaw);
    SYSTRACE_FeedWords(r, c.words.data(), c.words.size());
    EXPECT_EQ(Drain(r.slots[0].ring), c.messages);
  }
}

TEST_F(PipeRouteTest, RawBufferOverflowWarnsAndDecodingGoesOn) {
  StreamContext& r = Contexts(kDecodeRaw);
  r.rawWordLimit = 2;
  const Bytes words = Words({0x00000001, 0x00000002, 0x00000003, 0x80000001, 0x00000004, 0x80000002});
  WIN_ClearMessageLine();
  SYSTRACE_FeedWords(r, words.data(), words.size());
  EXPECT_EQ(msgline::Text(), "Warning: SystemTrace decode fail");
  EXPECT_EQ(Drain(r.slots[0].ring),
            (std::vector<Bytes>{Message(1u << 20, {3, 255, 255, 255}), Message(2u << 20, {4, 255, 255, 255})}));
}

TEST_F(PipeRouteTest, DiagRoutesEachBlockWhole) {
  StreamContext& r = Contexts(kDecodeDiag);
  const Bytes block = {9, 8, 7, 6, 5};
  SYSTRACE_FeedWords(r, block.data(), block.size());
  SYSTRACE_FeedWords(r, block.data(), 2);
  EXPECT_EQ(Drain(r.slots[0].ring), (std::vector<Bytes>{block, Bytes{9, 8}}));
}

// The bytes an exchange asks of the module: without a channel 0x3000; with
// channels their least room less 8, in DIAG mode up to 4080, in the other
// modes 0x3000 only while a quarter of the room holds 0x4000.
TEST_F(PipeRouteTest, TheBytesAskedFollowTheRoomOfTheChannels) {
  struct Case {
    int mode;
    bool channel;
    std::uint32_t free;
    std::uint32_t asked;
  };
  const Case cases[] = {
      {kDecodeRaw, false, 0, 0x3000},      {kDecodeRaw, true, 0x80000, 0x3000}, {kDecodeRaw, true, 0x10008, 0x3000},
      {kDecodeRaw, true, 0x10007, 0},      {kDecodeDiag, true, 0x80000, 4080},  {kDecodeDiag, true, 1008, 1000},
      {kDecodeDiag, true, 4, 0},           {kDecodeDiag, false, 4, 0x3000},
  };
  for (const Case& c : cases) {
    StreamContext& r = Contexts(c.mode);
    r.slots[0].inUse = c.channel;
    r.slots[0].ring.read = 0;
    r.slots[0].ring.write = c.free >= r.slots[0].ring.size ? 0 : r.slots[0].ring.size - c.free;
    EXPECT_EQ(SYSTRACE_BytesToAsk(), c.asked) << c.mode << " " << c.free;
  }
}

// More data words between two time words than the decoder ring holds: the
// warning, the words in between are lost, and the stream decodes on.
TEST_F(PipeRouteTest, DecoderRingOverflowWarnsAndDecodingGoesOn) {
  StreamContext& r = Contexts(kDecodeSwv);
  Bytes stream;
  for (std::uint32_t i = 0; i < kNibbleRingItems; ++i) {
    const Bytes w = Words({0x00030000});  // four samples 0: ITM sync bytes
    stream.insert(stream.end(), w.begin(), w.end());
  }
  WIN_ClearMessageLine();
  SYSTRACE_FeedWords(r, stream.data(), stream.size());
  EXPECT_EQ(msgline::Text(), "Warning: SystemTrace decode fail");
  // An ITM packet after the next time words still comes through.
  Bytes packet;
  EncodeItm(packet, {ItmPacketSpec::Kind::Source, 2, false, 1, 0x5A});
  const Bytes more = StreamBytes(TraceWords(SamplesLowFirst(packet)));
  const Bytes time = Words({0x80000003});
  SYSTRACE_FeedWords(r, time.data(), time.size());
  SYSTRACE_FeedWords(r, more.data(), more.size());
  const std::vector<Bytes> messages = Drain(r.slots[0].ring);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(Bytes(messages.back().begin() + 8, messages.back().end()), (Bytes{1, 2, 0x5A}));
}

// ---- Routing and outputs ---------------------------------------------------------------------

// STP messages: D32 (type 6) on channel 5 of master 0x21, D8 on channel 7 of
// master 0x30; the payload is the raw part.
struct StpMessage {
  Bytes bytes;
  Bytes raw;
};
StpMessage D32(std::uint8_t channel, std::uint8_t master, Bytes data) {
  StpMessage m{Message(0x1122, {6, channel, master}), data};
  m.bytes.insert(m.bytes.end(), data.begin(), data.end());
  return m;
}

TEST_F(PipeRouteTest, WriteFilesTakeThePrefixedMessageOrThePayloadWithTheirFilters) {
  StreamContext& r = Contexts(kDecodeStp);
  struct Case {
    std::string options;
    std::vector<int> routed;  // which of the messages below reach the file
    bool payload, reversed;
  };
  const std::vector<StpMessage> messages = {D32(5, 0x21, {1, 2, 3, 4}), D32(7, 0x30, {5, 6, 7, 8}),
                                            D32(5, 0x2F, {9, 10, 11, 12})};
  const Case cases[] = {
      {"", {0, 1, 2}, false, false},
      {"/PAYLOAD", {0, 1, 2}, true, false},
      {"/PAYLOAD /BIGENDIAN", {0, 1, 2}, true, true},
      {"/CHANNELID 5", {0, 2}, false, false},
      {"/CID 6--7", {1}, false, false},
      {"/MASTERID 0x20--0x2F", {0, 2}, false, false},
      {"/MID 0y0010xxxx /CID 5", {0, 2}, false, false},
      {"/MID 0x21 /CID 7", {}, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir_ / ("w" + std::to_string(n++));
    ASSERT_EQ(Run(&SYSTRACE_PipeFile, 0, Quote(path) + " " + c.options), "") << c.options;
    for (const StpMessage& m : messages) SYSTRACE_RouteMessage(r, m.bytes.data(), m.bytes.size(), m.raw.data(), 4);
    ASSERT_EQ(Run(&SYSTRACE_PipeFile, 0, ""), "");  // closes every WRITE file
    Bytes want;
    for (const int i : c.routed) {
      const StpMessage& m = messages[static_cast<std::size_t>(i)];
      Bytes part = c.payload ? m.raw : m.bytes;
      if (c.reversed) std::reverse(part.begin(), part.end());
      if (!c.payload) want.push_back(static_cast<std::uint8_t>(m.bytes.size()));
      want.insert(want.end(), part.begin(), part.end());
    }
    EXPECT_EQ(ReadAll(path), want) << c.options;
  }
  // The channels see every message whatever the files' filters.
  EXPECT_EQ(Drain(r.slots[0].ring).size(), messages.size() * std::size(cases));
}

TEST_F(PipeRouteTest, OptionsAreLockedOrDisabledByTheDecodeMode) {
  struct Case {
    int mode;
    std::string options;
    std::string error;  // the message line, "" none
  };
  const Case cases[] = {
      {kDecodeRaw, "/CHANNELID 5", "locked"},
      {kDecodeSwv, "/CHANNELID 5", ""},
      {kDecodeSwv, "/MASTERID 5", "locked"},
      {kDecodeXti, "/XTIMASTER DSP", ""},
      {kDecodeStp, "/XTIMASTER DSP", "locked"},
      {kDecodeStp, "/ADDRESS 0x10", "locked"},
      {kDecodeStp, "/BIGENDIAN", "invalid"},
      {kDecodeStp, "/SLOT 2", "invalid"},
  };
  for (const Case& c : cases) {
    Contexts(c.mode);
    const std::string shown = Run(&SYSTRACE_PipeFile, 0, Quote(dir_ / "o") + " " + c.options);
    if (c.error.empty()) {
      EXPECT_EQ(shown, "") << c.options;
    } else {
      EXPECT_NE(shown, "") << c.options;
      EXPECT_EQ(WIN_MessageHelpKey(), std::string(c.error == "locked" ? "##cbf_lockcomm" : "##cbf_invcomm"))
          << c.options;
    }
  }
}

TEST_F(PipeRouteTest, XtiFiltersTestTheTypeAndTheChannelOfTheTraceMasters) {
  StreamContext& r = Contexts(kDecodeXti);
  // Type 4 (DSP) on channel 3, type 6 (CPU) on channel 3, type 1 (no
  // channel byte: an address follows).
  const std::vector<Bytes> messages = {Message(1, {4, 0x01, 3, 0xAA, 0xBB}), Message(2, {6, 0x01, 3, 0xCC, 0xDD}),
                                       Message(3, {1, 0x00, 0x01, 3, 0xEE})};
  struct Case {
    std::string options;
    std::vector<int> routed;
  };
  const Case cases[] = {{"/XM DSP", {0}}, {"/XM CPU2", {}}, {"/XM CPU", {1}}, {"/CID 3", {0, 1}}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir_ / ("x" + std::to_string(n++));
    ASSERT_EQ(Run(&SYSTRACE_PipeFile, 0, Quote(path) + " " + c.options), "");
    for (const Bytes& m : messages) SYSTRACE_RouteMessage(r, m.data(), m.size(), nullptr, 0);
    Run(&SYSTRACE_PipeFile, 0, "");
    Bytes want;
    for (const int i : c.routed) {
      const Bytes& m = messages[static_cast<std::size_t>(i)];
      want.push_back(static_cast<std::uint8_t>(m.size()));
      want.insert(want.end(), m.begin(), m.end());
    }
    EXPECT_EQ(ReadAll(path), want) << c.options;
  }
}

TEST_F(PipeRouteTest, TheNinthWriteFileIsRefusedAndWriteWithoutANameClosesThemAll) {
  StreamContext& r = Contexts(kDecodeRaw);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Run(&SYSTRACE_PipeFile, 0, Quote(dir_ / std::to_string(i))), "");
  EXPECT_EQ(Run(&SYSTRACE_PipeFile, 0, Quote(dir_ / "ninth")), "Too many files already opened!");
  EXPECT_EQ(r.files.size(), 8u);
  EXPECT_EQ(Run(&SYSTRACE_PipeFile, 0, ""), "");
  EXPECT_TRUE(r.files.empty());
  // Not in PIPE mode (no contexts): nothing happens.
  PipeContexts& c = SYSTRACE_PipeContexts();
  SYSTRACE_FreeStreamContext(std::move(c.receive));
  EXPECT_EQ(Run(&SYSTRACE_PipeFile, 0, Quote(dir_ / "none")), "");
  EXPECT_TRUE(ReadAll(dir_ / "none").empty());
}

TEST_F(PipeRouteTest, PipesAreWrittenInLargeChunksAndAtEveryFlush) {
  StreamContext& r = Contexts(kDecodeRaw);
  // A file stands in for the pipe's reading end.
  const std::string path = dir_ / "pipe";
  WriteFile(path, "");
  ASSERT_EQ(Run(&SYSTRACE_PipeFile, 2, Quote(path)), "");
  ASSERT_EQ(r.pipes.size(), 1u);
  const Bytes m = Message(5, {1, 2, 3, 4});
  std::size_t sent = 0;
  // Up to 7999 bytes stay in the buffer; the message that passes it writes all.
  while (sent + m.size() <= kPipeFlushAbove) {
    SYSTRACE_RouteMessage(r, m.data(), m.size(), nullptr, 0);
    sent += m.size();
  }
  EXPECT_TRUE(ReadAll(path).empty());
  SYSTRACE_RouteMessage(r, m.data(), m.size(), nullptr, 0);
  sent += m.size();
  EXPECT_EQ(ReadAll(path).size(), sent);
  EXPECT_GE(sent, 8000u);
  SYSTRACE_RouteMessage(r, m.data(), m.size(), nullptr, 0);
  SYSTRACE_Flush(r);
  EXPECT_EQ(ReadAll(path).size(), sent + m.size());
}

TEST_F(PipeRouteTest, PipeSaveStartsWithItsHeadThenTheBytesAsReceived) {
  StreamContext& r = Contexts(kDecodeRaw);
  const std::string path = dir_ / "save.psave";
  ASSERT_EQ(Run(&SYSTRACE_PipeFile, 4, Quote(path)), "");
  const Bytes a = Words({0x00010021, 0x80000001}), b = {1, 2, 3};
  SYSTRACE_FeedWords(r, a.data(), a.size());
  SYSTRACE_FeedWords(r, b.data(), b.size());
  Run(&SYSTRACE_PipeFile, 4, "");  // closes it
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), 48 + a.size() + b.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 32),
            std::string("korvane wexlantor PipeSAVE    \x1a\0", 32));
  EXPECT_EQ(LoadU16LE(&file[32]), 0);
  EXPECT_EQ(LoadU16LE(&file[34]), 0);
  EXPECT_EQ(Bytes(file.begin() + 40, file.begin() + 48), Bytes(8, 0));
  EXPECT_EQ(Bytes(file.begin() + 48, file.begin() + 56), a);
  EXPECT_EQ(Bytes(file.begin() + 56, file.end()), b);
  EXPECT_TRUE(SYSTRACE_IsPipeSaveHead(file.data(), file.size()));
  EXPECT_FALSE(SYSTRACE_IsPipeSaveHead(file.data(), 47));
}

// ---- Decoders behind the word decoder ------------------------------------------------------------

// ITM packets behind padding that carries them into the second time group:
// whatever the blocks the stream comes in, every packet routes once with
// the time of the data word that holds its first sample.
TEST_F(PipeRouteTest, DecodedPacketsKeepTheTimeOfTheirFirstSampleAcrossBlocks) {
  Bytes bytes(2100, 0x00);  // ITM sync bytes: skipped
  struct Packet {
    ItmPacketSpec spec;
    Bytes after;  // the message after the timestamp
  };
  const Packet packets[] = {
      {{ItmPacketSpec::Kind::Source, 1, false, 2, 0x1234}, {2, 1, 0x34, 0x12}},
      {{ItmPacketSpec::Kind::Overflow}, {255, 255}},
      {{ItmPacketSpec::Kind::Source, 3, true, 4, 0xA1B2C3D4}, {3, 0x23, 0xD4, 0xC3, 0xB2, 0xA1}},
      {{ItmPacketSpec::Kind::Source, 31, false, 1, 0x7F}, {1, 31, 0x7F}},
  };
  std::vector<Bytes> want;
  for (const Packet& p : packets) {
    const std::size_t first = bytes.size() * 2;  // the packet's first sample
    EncodeItm(bytes, p.spec);
    const std::size_t word = first / 4;
    want.push_back(Message((static_cast<std::uint64_t>(word / 1024) << 20) + (word % 1024) * 256, p.after));
  }
  const Bytes stream = StreamBytes(TraceWords(SamplesLowFirst(bytes)));
  for (const std::size_t piece : {4u, 12u, 4096u, 0x10000u}) {
    StreamContext& r = Contexts(kDecodeSwv);
    for (std::size_t at = 0; at < stream.size(); at += piece)
      SYSTRACE_FeedWords(r, stream.data() + at, std::min(piece, stream.size() - at));
    EXPECT_EQ(Drain(r.slots[0].ring), want) << piece;
  }
}

TEST_F(PipeRouteTest, StpMessageOfMasterChannelAndData) {
  StreamContext& r = Contexts(kDecodeStp);
  const Bytes stream = StreamBytes(TraceWords({1, 0x2, 0x5, 3, 0, 7, 4, 0xA, 0xB, 0, 0, 0}));
  SYSTRACE_FeedWords(r, stream.data(), stream.size());
  EXPECT_EQ(Drain(r.slots[0].ring), (std::vector<Bytes>{Message(256, {4, 0x07, 0x25, 0xAB})}));
}

// ---- PipeRePlay ----------------------------------------------------------------------------------

Bytes PipeSave(std::uint16_t format, const Bytes& data) {
  const auto head = SYSTRACE_PipeSaveHead(0);
  Bytes out(head.begin(), head.end());
  StoreU16LE(&out[32], format);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST_F(PipeRouteTest, ReplayFeedsTraceWordsOrBytesUntilTheFileEnds) {
  struct Case {
    std::uint16_t format;
    Bytes data;
    std::vector<Bytes> messages;
  };
  std::vector<Bytes> bytesMessages;
  const Bytes ten = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0x10, 0x32};
  for (std::size_t k = 0; k < ten.size(); ++k)
    bytesMessages.push_back(
        Message(k * 256, {static_cast<std::uint8_t>(ten[k] & 0xF), static_cast<std::uint8_t>(ten[k] >> 4), 255, 255}));
  const Case cases[] = {
      {0, Words({0x00010021, 0x80000001}), {Message(1u << 20, {1, 2, 255, 255})}},
      // Not whole words: the file is closed at its first block.
      {0, Bytes{0x21, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x80, 0x07}, {}},
      // Bytes: each a data word of two samples, the offset its fine time,
      // and one time word of counter 0 after the last.
      {1, ten, bytesMessages},
  };
  int n = 0;
  for (const Case& c : cases) {
    StreamContext& r = Contexts(kDecodeRaw);
    const std::string path = dir_ / ("replay" + std::to_string(n++));
    const Bytes file = PipeSave(c.format, c.data);
    WriteFile(path, std::string(file.begin(), file.end()));
    ASSERT_EQ(Run(&SYSTRACE_PipeReplay, 0, Quote(path)), "");
    ASSERT_TRUE(SYSTRACE_Replaying());
    SYSTRACE_IdlePump(0);
    EXPECT_FALSE(SYSTRACE_Replaying()) << "a short file ends with its first pass";
    EXPECT_EQ(Drain(r.slots[0].ring), c.messages) << c.format;
  }
}

TEST_F(PipeRouteTest, ReplayWantsPipeModeAndAPipeSaveFile) {
  Contexts(kDecodeRaw);
  const std::string path = dir_ / "notpipe";
  WriteFile(path, std::string(60, 'x'));
  EXPECT_NE(Run(&SYSTRACE_PipeReplay, 0, Quote(path)), "");
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#ana_invmagic");
  EXPECT_FALSE(SYSTRACE_Replaying());
  SYSTRACE_Setup().mode = kWexlantorFifo;
  EXPECT_EQ(Run(&SYSTRACE_PipeReplay, 0, Quote(path)), "PIPE mode has to be enabled for PipeRePlay");
}

}  // namespace
