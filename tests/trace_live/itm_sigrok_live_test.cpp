// The ITM decoder and the CoreSight formatter of PIPE mode against
// sigrok-cli: generated ITM packet streams go to sigrok-cli as a UART
// waveform (decoders uart and arm_itm, with arm_tpiu for the framed
// stream) and, as 4-bit samples in trace words, through the decoders'
// rings; ports, sources and payloads of the source packets and the
// overflows agree in order.  Fixed seeds and one fresh seed per run.
// Skipped when sigrok-cli is not installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/itm_peer.h"
#include "tests/support/peers.h"
#include "tests/support/systrace_stream.h"
#include "trace/stream/systracedecoders.h"

namespace {

using itm_peer::Bytes;

void Collect(void* user, const std::uint8_t* message, std::size_t length, const std::uint8_t*, std::size_t) {
  static_cast<std::vector<Bytes>*>(user)->push_back(Bytes(message, message + length));
}

// The stream as trace words of four samples in time groups of 64 words,
// fed and decoded a few words at a time as blocks arrive.
std::vector<Bytes> Decode(const Bytes& stream, bool formatted) {
  const std::vector<std::uint32_t> words = systrace_test::TraceWords(systrace_test::SamplesLowFirst(stream), 4, 64);
  systrace_test::RingFeeder in;
  NibbleRing itm;
  std::uint32_t itmWrite = 0;
  CoreSightFormatter formatter;
  std::vector<Bytes> messages;
  std::mt19937 rng(7);
  for (std::size_t at = 0; at < words.size();) {
    const std::size_t n = std::min<std::size_t>(words.size() - at, 1 + rng() % 300);
    in.Feed(std::vector<std::uint32_t>(words.begin() + static_cast<long>(at), words.begin() + static_cast<long>(at + n)));
    at += n;
    if (formatted) {
      SYSTRACE_DeframeCoreSight(formatter, in.ring, itm, &itmWrite);
      SYSTRACE_DecodeItm(itm, &Collect, &messages);
    } else {
      SYSTRACE_DecodeItm(in.ring, &Collect, &messages);
    }
  }
  return messages;
}

void Compare(const peers::TempDir& dir, std::uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  const itm_peer::Stream s = itm_peer::Generate(seed, 400);
  ASSERT_GT(s.events.size(), 200u);
  const auto sigrok = itm_peer::RunSigrok(dir, s.bytes, false);
  ASSERT_TRUE(sigrok.ran) << sigrok.output;
  // sigrok-cli reads the stream as generated...
  EXPECT_TRUE(itm_peer::Same(sigrok.events, s.events));
  // ... and so do the decoders.
  EXPECT_TRUE(itm_peer::Same(itm_peer::FromMessages(Decode(s.bytes, false)), sigrok.events));

  const Bytes framed = itm_peer::Framed(s.bytes, seed);
  const auto tpiu = itm_peer::RunSigrok(dir, framed, true);
  ASSERT_TRUE(tpiu.ran) << tpiu.output;
  EXPECT_TRUE(itm_peer::Same(tpiu.events, s.events));
  EXPECT_TRUE(itm_peer::Same(itm_peer::FromMessages(Decode(framed, true)), tpiu.events));
}

TEST(ItmSigrokLive, PacketStreamsAgree) {
  if (!peers::OnPath("sigrok-cli")) GTEST_SKIP() << "sigrok-cli not found";
  peers::TempDir dir;
  Compare(dir, 1);
  Compare(dir, 0x5EED);
  Compare(dir, std::random_device{}());
}

}  // namespace
