// A probe trace file given to the generic Trace.LOAD on the built-in
// simulator (no debug hardware): the probe becomes present without a
// module, its method is selected and the file replaces its recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/tracemethod.h"
#include "trace/items/channels.h"
#include "trace/items/listitem.h"
#include "trace/probe/probe.h"

namespace {

// A plain probe file of n records, 10 ns apart, data word 0 the index.
std::vector<std::uint8_t> ProbeFile(int n) {
  std::vector<std::uint8_t> f(kProbeFileHeader, 0);
  const std::string magic = "korvane zarn hollow data      ";
  std::copy(magic.begin(), magic.end(), f.begin());
  f[30] = 0x1A;
  StoreU64LE(&f[40], 128);
  f[56] = 1;
  StoreU32LE(&f[64], 17);
  StoreU32LE(&f[68], static_cast<std::uint32_t>(n));
  StoreU32LE(&f[72], 0xFFFFFFFFu);
  StoreU32LE(&f[76], 0x80000000u);
  for (int c = 0; c < kProbeChannelCount; ++c) StoreU16LE(&f[80 + 2 * c], c < 64 ? static_cast<std::uint16_t>(c) : 0xFFFF);
  for (int i = 0; i < n; ++i) {
    std::uint8_t r[17] = {};
    StoreU64LE(r, static_cast<std::uint64_t>(std::int64_t{-128} * (n - i)));
    StoreU32LE(r + 8, static_cast<std::uint32_t>(i));
    f.insert(f.end(), r, r + 17);
  }
  return f;
}

class ProbeOfflineTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
};

TEST_F(ProbeOfflineTest, TraceLoadHandsProbeFilesToTheProbe) {
  const std::string path = dir_.path() + "/probe.ad";
  const std::vector<std::uint8_t> bytes = ProbeFile(20);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(Run("Trace.LOAD " + path), "");
  EXPECT_TRUE(PROBE_Present());
  EXPECT_EQ(PROBE_Config().slot, -1);
  EXPECT_EQ(TRACE_MethodIndex, kTraceMethodProbe);
  EXPECT_EQ(PROBE_StateByte() & kProbeLoaded, kProbeLoaded);
  TraceObject& o = PROBE_LoadObject();
  ASSERT_EQ(o.First(), -20);
  ASSERT_EQ(o.Last(), -1);
  for (std::int32_t n = -20; n <= -1; ++n) {
    TraceRecord r;
    o.readFn(&o, n, &r, 0);
    EXPECT_EQ(r.formatWord64, static_cast<std::uint32_t>(n + 20)) << n;
    // Record i lies (20 - i) x 10 ns before the newest.
    EXPECT_EQ(r.timestamp, std::int64_t{128} * n) << n;
  }
}

}  // namespace

namespace {

// A word of the probe's channels reads its value through the file's map,
// also where the built-in simulator's port analyzer is present.
TEST_F(ProbeOfflineTest, WordsOfProbeChannelsReadTheirBits) {
  const std::string path = dir_.path() + "/probe.ad";
  const std::vector<std::uint8_t> bytes = ProbeFile(20);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(Run("Trace.LOAD " + path), "");
  ASSERT_TRUE(ANA_ItemConfig().portAnalyzer);
  TraceObject& o = PROBE_LoadObject();
  TraceRecord r;
  o.readFn(&o, -20 + 5, &r, 0);
  ListItem word{};
  const std::int32_t channels[] = {0, 1, 2, 3, -1};
  word.channel = reinterpret_cast<std::intptr_t>(channels);
  EXPECT_EQ(NAME_GetChannelValue(r, word, &o), 5);
}

}  // namespace
