// An integrator trace file given to the generic Trace.LOAD on the built-in
// simulator (no debug hardware): the integrator becomes present without a
// module, the file stands in for its recording and its channels take
// names, and a gzip-packed copy loads like the plain one.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/gzip.h"
#include "tests/support/sim_debugger.h"
#include "trace/core/tracemethod.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslafile.h"
#include "trace/methods/anahw.h"

namespace {

// A plain 250 MHz file of n records, 4 ns apart, channel byte 0 the index.
std::vector<std::uint8_t> IntegratorFile(int n) {
  std::vector<std::uint8_t> f(80, 0);
  const std::string magic = "korvane halver moorstead data ";
  std::copy(magic.begin(), magic.end(), f.begin());
  f[30] = 0x1A;
  StoreU64LE(&f[32], 640);
  f[54] = 8;
  StoreU32LE(&f[56], 45);
  StoreU32LE(&f[60], static_cast<std::uint32_t>(n));
  StoreU32LE(&f[64], 0xFFFFFFFFu);
  StoreU32LE(&f[68], 0x80000000u);
  StoreU16LE(&f[72], 0x0003);
  StoreU16LE(&f[74], 0x0001);
  for (int i = 0; i < n; ++i) {
    std::uint8_t r[45] = {};
    StoreU64LE(r, static_cast<std::uint64_t>(51 * i));
    r[8] = static_cast<std::uint8_t>(i);
    r[42] = 0x40;
    r[43] = 1;
    f.insert(f.end(), r, r + sizeof r);
  }
  const std::string block = std::string("((((") + " NAME.RESET\n";
  f.insert(f.end(), block.begin(), block.end());
  std::uint8_t count[4];
  StoreU32LE(count, 12);
  f.insert(f.end(), count, count + 4);
  f.insert(f.end(), {')', ')', ')', ')'});
  return f;
}

std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(1 << 20);
  auto append = [&](long n) {
    if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  };
  append(ZIP_DeflateBegin(buffer, 6));
  append(ZIP_DeflateChunk(data.data(), buffer, data.size()));
  append(ZIP_DeflateEnd(buffer));
  return out;
}

class HslaOfflineTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  void TearDown() override {
    HSLA_LoadFile("", false, true);
    ANA_Hardware().integrator = 0;
    SimDebuggerTest::TearDown();
  }
  std::string Write(const char* name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(HslaOfflineTest, TraceLoadHandsIntegratorFilesToTheIntegrator) {
  const std::vector<std::uint8_t> plain = IntegratorFile(20);
  for (const auto& [name, bytes] : {std::pair{"plain.ad", plain}, std::pair{"zip.ad", Gzip(plain)}}) {
    ASSERT_EQ(Run("Trace.LOAD " + Write(name, bytes)), "") << name;
    EXPECT_TRUE(HSLA_Runtime().present) << name;
    EXPECT_EQ(HSLA_StateByte() & kHslaLoaded, kHslaLoaded) << name;
    TraceObject& o = HSLA_LoadObject();
    ASSERT_EQ(o.First(), -20) << name;
    ASSERT_EQ(o.Last(), -1) << name;
    for (int i = 0; i < 20; ++i) {
      TraceRecord r;
      o.readFn(&o, -20 + i, &r, 0);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&r);
      EXPECT_EQ(r.timestamp, 51 * i) << name;
      EXPECT_EQ(b[64], i) << name;
      EXPECT_EQ(b[4], 0x40) << name;
      EXPECT_EQ(b[0], 1) << name;
    }
    // Without debug hardware the analog masks come from the file.
    EXPECT_EQ(HSLA_Settings().analogPresent, 0x0003) << name;
    EXPECT_EQ(HSLA_Settings().analogEnabled[0], 0xAA) << name;
    EXPECT_EQ(HSLA_Settings().analogEnabled[1], 0) << name;
  }
  // The file makes the integrator's channels nameable.
  EXPECT_EQ(Run("NAME.Set I.A0 strobe"), "");
  Run("NAME.RESet");
}

}  // namespace
