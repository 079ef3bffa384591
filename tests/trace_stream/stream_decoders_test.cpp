// The protocol decoders of PIPE mode on their ring: hand-derived messages
// of every STP opcode, every ITM header class and every XTI header range,
// packets that arrive in parts, the CoreSight formatter's frames and IDs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/systrace_stream.h"
#include "tests/support/systrace_stream_cases.h"
#include "trace/stream/systracedecoders.h"

namespace {

using namespace systrace_test;

struct Routed {
  Bytes message;
  Bytes raw;
};

void Collect(void* user, const std::uint8_t* message, std::size_t length, const std::uint8_t* raw,
             std::size_t rawLength) {
  auto* out = static_cast<std::vector<Routed>*>(user);
  out->push_back({Bytes(message, message + length), raw ? Bytes(raw, raw + rawLength) : Bytes{}});
}

using Ring = RingFeeder;

enum class Decoder { Stp, Itm, Xti };

std::vector<Routed> Decode(Decoder d, Ring& r) {
  std::vector<Routed> out;
  switch (d) {
    case Decoder::Stp: SYSTRACE_DecodeStp(r.ring, &Collect, &out); break;
    case Decoder::Itm: SYSTRACE_DecodeItm(r.ring, &Collect, &out); break;
    case Decoder::Xti: SYSTRACE_DecodeXti(r.ring, &Collect, &out); break;
  }
  return out;
}

// The samples fed as words of `perWord` samples, all in one time group, and
// decoded.
std::vector<Routed> DecodeSamples(Decoder d, const Bytes& samples, int perWord = 4) {
  Ring r;
  r.Feed(TraceWords(samples, perWord));
  return Decode(d, r);
}

std::vector<std::string> Messages(const std::vector<Routed>& routed) {
  std::vector<std::string> s;
  for (const Routed& r : routed) s.push_back(Hex(r.message));
  return s;
}

std::vector<std::string> Expect(const std::vector<Bytes>& messages) {
  std::vector<std::string> s;
  for (const Bytes& m : messages) s.push_back(Hex(m));
  return s;
}

// ---- STP --------------------------------------------------------------------------------------

TEST(StreamStp, MasterChannelAndData) {
  // M8 0x25, C8 7, D8 0xAB: one message for the data, with the channel in
  // byte 9 and the master in byte 10; its time is that of the word that holds
  // the opcode (the fourth word: fine time 3).
  const auto out = DecodeSamples(Decoder::Stp, {1, 0x2, 0x5, 3, 0, 7, 4, 0xA, 0xB}, 1);
  EXPECT_EQ(Messages(out), Expect({At(6 * 256, {4, 0x07, 0x25, 0xAB})}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].raw, Bytes({0xAB}));
}

TEST(StreamStp, EveryOpcode) {
  // Under master 0x12, channel 0x34; every packet alone, then its message.
  for (const StpCase& c : StpCases()) {
    SCOPED_TRACE("opcode " + std::to_string(c.packet.opcode));
    SampleStream s;
    EncodeStp(s, {1, 0x12, 0});
    EncodeStp(s, {3, 0x34, 0});
    const std::int32_t at = EncodeStp(s, c.packet);
    // Three NULLs after it, so that a short packet is not the last thing
    // in the ring (the decoder wants three samples before an opcode).
    for (int i = 0; i < 3; ++i) EncodeStp(s, {0, 0, 0});
    const auto out = DecodeSamples(Decoder::Stp, s.samples, 1);
    if (c.message.empty()) {
      EXPECT_TRUE(out.empty()) << Hex(out.front().message);
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Hex(out[0].message), Hex(At(static_cast<std::uint64_t>(at) * 256, c.message)));
    EXPECT_EQ(out[0].raw, c.raw);
  }
}

TEST(StreamStp, StateAfterMasterAndChannel) {
  // M8 resets the channel; C8 keeps the master; both last across calls.
  Ring r;
  SampleStream s;
  EncodeStp(s, {1, 0x56, 0});
  EncodeStp(s, {3, 0x77, 0});
  EncodeStp(s, {4, 0x01, 0});
  EncodeStp(s, {1, 0x99, 0});
  EncodeStp(s, {4, 0x02, 0});
  r.Feed(TraceWords(s.samples));
  auto out = Decode(Decoder::Stp, r);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Bytes(out[0].message.begin() + 8, out[0].message.end()), Bytes({4, 0x77, 0x56, 0x01}));
  EXPECT_EQ(Bytes(out[1].message.begin() + 8, out[1].message.end()), Bytes({4, 0x00, 0x99, 0x02}));
  // The next block: master and channel still hold.
  SampleStream more;
  EncodeStp(more, {3, 0x05, 0});
  EncodeStp(more, {5, 0x1234, 0});
  r.Feed(TraceWords(more.samples));
  out = Decode(Decoder::Stp, r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Bytes(out[0].message.begin() + 8, out[0].message.end()), Bytes({5, 0x05, 0x99, 0x34, 0x12}));
}

TEST(StreamStp, PacketInPartsResumesAtItsOpcode) {
  // D32 with the samples 1 to 8: the opcode and four data samples come with
  // the first time word, three more with the second, the last with the
  // third.  One message at the end, with the time of the opcode's word.
  Ring r;
  r.Feed({0x00033216u, 0x00000004u | 1u << 18, 0x80000007u});
  EXPECT_TRUE(Decode(Decoder::Stp, r).empty());
  EXPECT_EQ(r.ring.committed, 5u);
  r.Feed({0x00020765u | 2u << 18, 0x80000008u});
  EXPECT_TRUE(Decode(Decoder::Stp, r).empty());
  r.Feed({0x00000008u | 3u << 18, 0x80000009u});
  const auto out = Decode(Decoder::Stp, r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Hex(out[0].message), Hex(At(7ull << 20, {6, 0, 0, 0x78, 0x56, 0x34, 0x12})));
  EXPECT_EQ(r.ring.committed, 0u);
}

// ---- ITM --------------------------------------------------------------------------------------

TEST(StreamItm, Packets) {
  // Each stream alone; a sync byte follows so that the last packet has the
  // four samples the decoder waits for.
  struct Case {
    Bytes stream;
    std::vector<Bytes> messages;  // after the timestamp
  };
  const std::vector<Case> cases = {
      {{0x0A, 0x34, 0x12}, {{2, 1, 0x34, 0x12}}},
      {{0x70}, {{255, 255}}},
      {{0x09, 0x41}, {{1, 1, 0x41}}},
      {{0xFB, 0x01, 0x02, 0x03, 0x04}, {{3, 31, 1, 2, 3, 4}}},
      // Hardware source: port bit 5.
      {{0x0E, 0x01, 0x02}, {{2, 0x21, 1, 2}}},
      {{0x1D, 0x99}, {{1, 0x23, 0x99}}},
      // Protocol packets route nothing, their continued bytes neither.
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, {}},
      {{0xC0, 0x85, 0x81, 0x01}, {}},
      {{0x30}, {}},
      {{0x94, 0x81, 0x82, 0x83, 0x04}, {}},
      {{0x08}, {}},
      {{0x98, 0x81, 0x7F}, {}},
      // A protocol packet between source packets.
      {{0x09, 0x11, 0xC0, 0x81, 0x82, 0x03, 0x0A, 0x22, 0x33}, {{1, 1, 0x11}, {2, 1, 0x22, 0x33}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.stream));
    Bytes stream = c.stream;
    stream.insert(stream.end(), {0x00, 0x00});
    const auto out = DecodeSamples(Decoder::Itm, SamplesLowFirst(stream));
    ASSERT_EQ(out.size(), c.messages.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(Hex(Bytes(out[i].message.begin() + 8, out[i].message.end())), Hex(c.messages[i]));
      const Bytes& m = c.messages[i];
      EXPECT_EQ(out[i].raw, m[0] == 255 ? Bytes{} : Bytes(m.begin() + 2, m.end()));
    }
  }
}

TEST(StreamItm, TimestampOfTheHeadersWord) {
  // Two bytes per word: the packet 0x0A 0x34 0x12 starts in word 1 (fine
  // time 1) of the group with base 0; the next starts in word 2.
  const auto out = DecodeSamples(Decoder::Itm, SamplesLowFirst({0x00, 0x80, 0x0A, 0x34, 0x12, 0x09, 0x55, 0x00}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Hex(out[0].message), Hex(At(256, {2, 1, 0x34, 0x12})));
  EXPECT_EQ(Hex(out[1].message), Hex(At(2 * 256, {1, 1, 0x55})));
}

TEST(StreamItm, PayloadInLaterBlock) {
  // The header and one payload byte first, the second payload byte in a
  // later block: one message when it is there.
  Ring r;
  r.Feed(TraceWords(SamplesLowFirst({0x0A, 0x34})));
  EXPECT_TRUE(Decode(Decoder::Itm, r).empty());
  r.Feed(TraceWords(SamplesLowFirst({0x12, 0x00})));
  const auto out = Decode(Decoder::Itm, r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Bytes(out[0].message.begin() + 8, out[0].message.end()), Bytes({2, 1, 0x34, 0x12}));
}

// ---- XTI --------------------------------------------------------------------------------------

TEST(StreamXti, HeaderRanges) {
  // The channel is 0x42 from the message before, unless the header brings
  // one (bit 2).  A message of the header alone follows each case.
  for (const XtiCase& c : XtiCases()) {
    SCOPED_TRACE(c.samples);
    // Channel 0x42 with data 0, the case, the header F9 alone.
    const Bytes samples = Nibbles(std::string("44 42 00 ") + c.samples + " F9 00");
    const auto out = DecodeSamples(Decoder::Xti, samples);
    ASSERT_EQ(out.size(), c.message.empty() ? 2u : 3u) << ::testing::PrintToString(Messages(out));
    if (!c.message.empty()) {
      // The header is in the second word (its samples 6 and 7).
      EXPECT_EQ(Hex(out[1].message), Hex(c.message == Bytes{255} ? c.message : At(256, c.message)));
      EXPECT_EQ(out[1].raw, c.raw);
    }
    // The message after it is read from the right place.
    EXPECT_EQ(Hex(Bytes(out.back().message.begin() + 8, out.back().message.end())), Hex({3, 1}));
  }
}

TEST(StreamXti, EncodedMessages) {
  // Messages of the shared encoder: channel forms with and without a new
  // channel, the I/O forms with their time nibbles.
  SampleStream s;
  EncodeXti(s, {4, 1, 0x5A, 0x10});
  EncodeXti(s, {12, 2, 0xBEEF, -1});
  EncodeXti(s, {2, 4, 0x01020304, 0x11, 5});
  EncodeXti(s, {8, 1, 0x77, -1, -1, 1, 0x3C});
  EncodeXti(s, {10, 2, 0x1234, -1, 9, 2, 0xABCD});
  Bytes samples;
  for (std::uint8_t v : s.samples)
    if (v < kEmpty) samples.push_back(v);
  samples.insert(samples.end(), {0xF, 0x8, 0, 0});
  const auto out = DecodeSamples(Decoder::Xti, samples, 3);
  const std::vector<Bytes> want = {
      {6, 0, 0x10, 0x5A},
      {5, 1, 0x10, 0xEF, 0xBE},
      {22, 2, 0x11, 4, 3, 2, 1},
      {1, 0, 0x10, 0x3C, 0x77},
      {18, 0, 0x21, 0xCD, 0xAB, 0x34, 0x12},
      {3, 0},
  };
  ASSERT_EQ(out.size(), want.size()) << ::testing::PrintToString(Messages(out));
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(Hex(Bytes(out[i].message.begin() + 8, out[i].message.end())), Hex(want[i])) << i;
}

TEST(StreamCases, AllCasesInOneStream) {
  // The tables as one stream each, as the program tests replay them.
  for (const auto& [decoder, stream] :
       {std::pair{Decoder::Stp, StpCaseStream()}, std::pair{Decoder::Xti, XtiCaseStream()}}) {
    Ring r;
    r.Feed(stream.words);
    EXPECT_EQ(Messages(Decode(decoder, r)), Expect(stream.messages));
  }
}

// ---- CoreSight formatter ------------------------------------------------------------------------

struct Formatter {
  Ring in;
  NibbleRing out;
  std::uint32_t outWrite = 0;
  CoreSightFormatter f;

  // Feeds the stream bytes as words of four samples and deframes; the bytes
  // that the ITM ring then holds (committed, not yet decoded).
  Bytes Run(const Bytes& stream) {
    in.Feed(TraceWords(SamplesLowFirst(stream)));
    SYSTRACE_DeframeCoreSight(f, in.ring, out, &outWrite);
    Bytes got;
    std::uint32_t read = out.read, taken = out.taken;
    for (std::uint32_t left = out.committed; left >= 2; left -= 2) {
      std::uint32_t nibbles[2];
      for (std::uint32_t& n : nibbles) {
        while (taken >= static_cast<std::uint32_t>(out.items[read].count)) {
          read = (read + 1) % kNibbleRingItems;
          taken = 0;
        }
        n = NIBBLE_Sample(out.items[read], taken++);
      }
      got.push_back(static_cast<std::uint8_t>(nibbles[0] | nibbles[1] << 4));
    }
    return got;
  }
};

TEST(StreamCoreSight, IdsOfFrames) {
  Formatter f;
  // ID 5 and its 14 bytes: nothing passes.
  Bytes frame5 = {0x0B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x00};
  EXPECT_TRUE(f.Run(frame5).empty());
  EXPECT_EQ(f.f.id, 5);
  // ID 3 with the aux bit clear: the odd byte is already ID 3's.
  Bytes frame3 = {0x07, 0xA1, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x00};
  EXPECT_EQ(f.Run(frame3),
            Bytes({0xA1, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C}));
  // Without ID changes while ID 3 is current: all 15 data bytes, the aux
  // bits giving bit 0 of the even bytes.
  Formatter g;
  g.f.id = 3;
  Bytes plain = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x81};
  EXPECT_EQ(g.Run(plain),
            Bytes({0x21, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2F}));
}

TEST(StreamCoreSight, AuxBitOfAnIdChange) {
  // While ID 3 is current: an ID change to 4 with the aux bit set keeps the
  // odd byte for ID 3; back to 3 with the aux bit set gives the odd byte to
  // ID 4 (dropped); the last pair's change has no odd byte.
  Formatter f;
  f.f.id = 3;
  Bytes frame = {0x30, 0x31, 0x09, 0x32, 0x40, 0x41, 0x07, 0x42, 0x50, 0x51, 0x09, 0x52, 0x60, 0x61, 0x07, 0x28};
  // aux 0x28: bits 3 and 5 set.
  // Pair 0: data 0x30 | aux0(0) and 0x31 (ID 3).
  // Pair 1: change to 4, aux1 = 0: the odd byte 0x32 is ID 4's.
  // Pair 2: data of ID 4.  Pair 3: change to 3 with aux3 = 1: 0x42 is ID 4's.
  // Pair 4: data of ID 3: 0x50 | aux4(0), 0x51.  Pair 5: change to 4, aux5 = 1:
  // 0x52 still ID 3's.  Pair 6: ID 4.  Pair 7: change to 3, no odd byte.
  EXPECT_EQ(f.Run(frame), Bytes({0x30, 0x31, 0x50, 0x51, 0x52}));
  EXPECT_EQ(f.f.id, 3);
}

TEST(StreamCoreSight, SyncPartsAndTimestamps) {
  // A frame synchronisation before and inside the stream, and frames
  // that arrive a word at a time: the same bytes as from one block, four to
  // an item, each item with the time of its first byte's frame word.
  const Bytes payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
  const Bytes stream = FormatFrames({{3, payload}}, 1);
  Formatter whole;
  EXPECT_EQ(whole.Run(stream), payload);
  Formatter parts;
  Bytes got;
  for (std::size_t i = 0; i < stream.size(); i += 4) {
    const Bytes word(stream.begin() + static_cast<long>(i), stream.begin() + static_cast<long>(std::min(i + 4, stream.size())));
    parts.Run(word);
  }
  EXPECT_EQ(parts.out.committed, whole.out.committed);
  EXPECT_EQ(parts.Run({}), payload);
  // Four bytes to an item; the first item's bytes come from the first
  // frame's first word (after the sync word: stream word 1).
  // The sync word is stream words 0 and 1, the frame's first word 2 and 3.
  EXPECT_EQ(whole.out.items[0].count, 8);
  EXPECT_EQ(whole.out.items[0].data, 0x04030201u);
  EXPECT_EQ(whole.out.items[0].time, 2u * 256);
}

}  // namespace
