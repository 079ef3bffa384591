// The decoders of the probe module's replies, which are untrusted: the
// column-wise packed upload (only within the count of each column) and the
// status reply (shorter than the fields asked for: failed).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/probe_emulator.h"
#include "trace/probe/probe.h"

namespace {

TEST(ProbeUnpack, ControlBytesAndTheirLimits) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> packed;
    int rowBytes, rows;
    bool good;
    std::vector<std::uint8_t> rowsWanted;
  };
  const std::vector<Case> cases = {
      // Two literals, then two repeats of the last: one column of four.
      {"literals and a repeat", {0x01, 7, 8, 0x81}, 1, 4, true, {7, 8, 8, 8}},
      // The last byte starts at 0 and carries over into the next column.
      {"a repeat first: the last byte starts at 0", {0x81, 0x00, 5, 0x80}, 2, 2, true, {0, 5, 0, 5}},
      {"the last byte carries over into the next column", {0x01, 4, 9, 0x81}, 2, 2, true, {4, 9, 9, 9}},
      // 11: (c & 3) + 1 literals, then ((c >> 2) & 15) + 1 repeats.
      {"the combined form", {0xC5, 1, 2}, 1, 4, true, {1, 2, 2, 2}},
      {"a literal run past the column", {0x02, 1, 2, 3}, 1, 2, false, {}},
      {"a repeat past the column", {0x83}, 1, 3, false, {}},
      {"a combined form past the column", {0xC4, 1, 2}, 1, 2, false, {}},
      {"input ends inside a literal run", {0x03, 1, 2}, 1, 4, false, {}},
      {"input ends before the second column", {0x81}, 2, 2, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.rowBytes * c.rows), 0xEE);
    EXPECT_EQ(PROBE_UnpackColumns(c.packed.data(), c.packed.size(), c.rowBytes, c.rows, out.data()), c.good) << c.what;
    if (c.good) {
      EXPECT_EQ(out, c.rowsWanted) << c.what;
    }
  }
}

TEST(ProbeUnpack, TheEmulatorsPackerRoundTrips) {
  // Rows of 6 bytes: runs, literals and short literals before runs.
  std::vector<std::uint8_t> rows;
  for (int r = 0; r < 1024; ++r)
    for (int b = 0; b < 6; ++b) rows.push_back(static_cast<std::uint8_t>(b == 0 ? r / 100 : b == 1 ? r * 7 : b == 2 ? (r % 5 == 0 ? r : 3) : 0));
  const std::vector<std::uint8_t> packed = ProbeEmulator::PackColumns(rows, 6);
  std::vector<std::uint8_t> out(rows.size());
  ASSERT_TRUE(PROBE_UnpackColumns(packed.data(), packed.size(), 6, 1024, out.data()));
  EXPECT_EQ(out, rows);
  EXPECT_LT(packed.size(), rows.size());
}

TEST(ProbeStatusReply, ShortRepliesFailAndTheFieldsDecode) {
  std::vector<std::uint8_t> p(72, 0);
  p[1] = 2;  // triggered
  p[0] = 2;  // armed too: triggered wins
  p[8] = 0x34;
  p[9] = 0x12;
  p[10] = 0x01;
  p[11] = 1;
  p[28] = p[29] = p[30] = 0xFF;
  p[40] = 10;
  p[44] = 1;
  p[46] = 5;
  p[47] = 0x80;
  p[48] = 9;
  struct Case {
    std::size_t length;
    int flags;
    bool good;
  };
  for (const Case& c : std::vector<Case>{{12, 1, true}, {11, 1, false}, {30, 2, false}, {31, 2, true},
                                         {46, 5, false}, {47, 5, true}, {71, 15, false}, {72, 15, true}}) {
    ProbeStatus s;
    EXPECT_EQ(PROBE_DecodeStatus(p.data(), c.length, c.flags, s), c.good) << c.length << " " << c.flags;
  }
  ProbeStatus s;
  ASSERT_TRUE(PROBE_DecodeStatus(p.data(), p.size(), 15, s));
  EXPECT_EQ(s.state, kProbeTrigger);
  EXPECT_EQ(s.recordCounter, 0x011234);
  EXPECT_TRUE(s.full);
  EXPECT_EQ(s.eventCounter, -1);
  EXPECT_EQ(s.timestamp, 10 + (std::int64_t{1} << 32));
  EXPECT_EQ(s.pipeline, 5);
  EXPECT_EQ(s.programLevel, 0x80);
  EXPECT_EQ(s.counters[0], 9u);
  p[2] = 2;  // break wins over both
  ASSERT_TRUE(PROBE_DecodeStatus(p.data(), p.size(), 1, s));
  EXPECT_EQ(s.state, kProbeBreak);
}

}  // namespace
