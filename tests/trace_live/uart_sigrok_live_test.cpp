// The measure statistic against sigrok-cli's uart decoder, live: UART lines
// of fixed and of fresh random bytes, bit times and edge jitter are written
// as channel traces and as VCD; the decoder's frames at the line's baud
// rate give the bit time, the bits, the phases and the periods that the
// measure statistic must find, and the decoder run at the measured baud
// rate must find the same bytes.  The lines of the fixture uart_sigrok.txt
// are decoded again, so that a changed decoder shows in a failure here.
// Skipped when sigrok-cli is not installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/peers.h"
#include "tests/trace_stat/uart_line.h"
#include "trace/stat/statmeasure.h"

namespace {

using namespace uartline;

// The decoder's frames in the line at a baud rate.
std::vector<Frame> Decode(const peers::TempDir& dir, const Line& l, std::int64_t baud) {
  const std::string vcd = dir / "line.vcd";
  {
    std::ofstream out(vcd);
    out << Vcd(l);
  }
  peers::Process sigrok({"sigrok-cli", "-I", "vcd", "-i", vcd, "-P", "uart:rx=rx:baudrate=" + std::to_string(baud),
                         "-A", "uart", "--protocol-decoder-samplenum"},
                        dir / "frames.txt", 120);
  int status = -1;
  if (!sigrok.started() || !sigrok.WaitExit(120000, &status) || status != 0) {
    ADD_FAILURE() << "sigrok-cli did not run to its end: " << sigrok.Output();
    return {};
  }
  return ParseSigrok(sigrok.Output());
}

void Check(const peers::TempDir& dir, Line l, const std::vector<int>& bytes) {
  SCOPED_TRACE(l.name);
  l.frames = Decode(dir, l, 1000000000 / l.bitNs);
  std::vector<int> decoded;
  for (const Frame& f : l.frames) decoded.push_back(f.byte);
  ASSERT_EQ(decoded, bytes) << "the decoder at the line's own baud rate";
  ChannelTrace trace(l);
  const MeasureState s = Measure(trace);
  const Expected e = FromFrames(l);
  ASSERT_TRUE(s.HasBitTime());
  EXPECT_EQ(Bits(s), e.bits);
  EXPECT_EQ(Bytes(Bits(s)), e.bytes);
  EXPECT_EQ(s.period.count, e.period.count);
  EXPECT_EQ(s.rise.count, e.low.count);
  EXPECT_EQ(s.fall.count, e.high.count);
  const std::int64_t jitter = Units(l.jitterNs);
  if (jitter == 0) {
    EXPECT_EQ(s.bitTime, e.bitTime);
    EXPECT_EQ(s.maxBit, s.shortest);
    EXPECT_EQ(s.period.min, e.period.min);
    EXPECT_EQ(s.period.max, e.period.max);
    EXPECT_EQ(s.period.sum, e.period.sum);
    EXPECT_EQ(s.rise.sum, e.low.sum);
    EXPECT_EQ(s.fall.sum, e.high.sum);
  } else {
    // A segment of n bits is n bit times give or take the moves of its two
    // edges; the decoder's bits lie on the grid of their start bit's edge.
    EXPECT_LE(std::abs(s.bitTime - e.bitTime), jitter);
    EXPECT_LE(s.maxBit - s.shortest, std::abs(s.bitTime - e.bitTime) + 4 * jitter);
    EXPECT_LE(std::abs(s.period.min - e.period.min), 4 * jitter);
    EXPECT_LE(std::abs(s.period.max - e.period.max), 4 * jitter);
  }
  // The decoder at the baud rate that the measure statistic found.
  std::vector<int> again;
  for (const Frame& f : Decode(dir, l, 12800000000 / s.bitTime)) again.push_back(f.byte);
  EXPECT_EQ(again, bytes) << "the decoder at the measured baud rate " << 12800000000 / s.bitTime;
}

TEST(UartSigrokLive, FixedAndRandomLinesAgreeWithTheDecoder) {
  if (!peers::OnPath("sigrok-cli")) GTEST_SKIP() << "sigrok-cli not found";
  peers::TempDir dir;
  const std::vector<int> text = {'H', 'i', '!'};
  const std::vector<int> edges = {0x00, 0xFF, 0x01, 0x80, 0x55, 0xAA};
  Check(dir, MakeLine("hi", 10000, text, {2}, 0, 0), text);
  Check(dir, MakeLine("edges", 8000, edges, {1, 2, 5}, 0, 0), edges);
  Check(dir, MakeLine("jitter", 10000, text, {2, 3}, 300, 1), text);
  // Fresh random lines: bytes, bit times of whole baud rates, idles and
  // jitter up to 3 % of a bit.  The bit time is estimated from the shortest
  // segment seen so far, and segments measured before a shorter one appears
  // are only re-classed roughly: the first byte has bit 0 set, so that the
  // first segment (its start bit) is one bit long.
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  const std::int64_t bitTimes[] = {4000, 8000, 10000, 20000};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " line " + std::to_string(n));
    std::vector<int> bytes(std::uniform_int_distribution<std::size_t>(1, 20)(random));
    for (int& b : bytes) b = std::uniform_int_distribution<int>(0, 255)(random);
    bytes[0] |= 1;
    const std::int64_t bit = bitTimes[std::uniform_int_distribution<int>(0, 3)(random)];
    std::vector<int> idles(3);
    for (int& i : idles) i = std::uniform_int_distribution<int>(1, 6)(random);
    const std::int64_t jitter = n == 0 ? 0 : 5 * (bit * 3 / 100 / 5);
    Check(dir, MakeLine("random", bit, bytes, idles, jitter, random()), bytes);
  }
}

TEST(UartSigrokLive, TheFixtureIsWhatTheDecoderFinds) {
  if (!peers::OnPath("sigrok-cli")) GTEST_SKIP() << "sigrok-cli not found";
  peers::TempDir dir;
  for (const Line& l : ReadFixture(std::string(KVN_SOURCE_DIR) + "/tests/trace_stat/fixtures/uart_sigrok.txt")) {
    SCOPED_TRACE(l.name);
    const std::vector<Frame> frames = Decode(dir, l, 1000000000 / l.bitNs);
    ASSERT_EQ(frames.size(), l.frames.size());
    for (std::size_t n = 0; n < frames.size(); ++n) {
      EXPECT_EQ(frames[n].startFrom, l.frames[n].startFrom) << n;
      EXPECT_EQ(frames[n].startTo, l.frames[n].startTo) << n;
      EXPECT_EQ(frames[n].bits, l.frames[n].bits) << n;
      EXPECT_EQ(frames[n].stopFrom, l.frames[n].stopFrom) << n;
      EXPECT_EQ(frames[n].stopTo, l.frames[n].stopTo) << n;
      EXPECT_EQ(frames[n].byte, l.frames[n].byte) << n;
    }
  }
}

}  // namespace
