// The USR: class through the user access agent on the simulator target: the
// agents are NIOS II code built by tests/views/fixtures/regen.sh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "emu/emurun.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "views/dataseq.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Agent(const char* name) {
  return std::string("\"") + KVN_SOURCE_DIR + "/tests/views/fixtures/" + name + "\"";
}

// RAM that logs the chunk lengths of the requests the host writes.
class RequestLog : public SimulBusDevice {
 public:
  explicit RequestLog(std::uint32_t size) : bytes_(size) {}
  int Read(std::uint32_t offset, int width, std::uint32_t* value) override {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(bytes_[offset + i]) << (8 * i);
    *value = v;
    return 1;
  }
  int Write(std::uint32_t offset, int width, std::uint32_t value) override {
    for (int i = 0; i < width; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    if (offset == 28 && width == 4 && (value == 5 || value == 6)) {
      lengths.push_back(bytes_[20] | bytes_[21] << 8 | bytes_[22] << 16 | bytes_[23] << 24);
    }
    return 1;
  }
  std::vector<std::uint32_t> lengths;

 private:
  Bytes bytes_;
};

class UserAccessTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static void Poke(std::uint32_t address, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(SIMUL_BusWrite(0, address + i, 1, 0, bytes[i]), 1);
  }
  static Bytes Peek(std::uint32_t address, std::uint32_t count) {
    Bytes out(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t v = 0;
      EXPECT_EQ(SIMUL_BusRead(0, address + i, 1, 0, &v), 1);
      out[i] = static_cast<std::uint8_t>(v);
    }
    return out;
  }
  static void Pattern(std::uint32_t address, std::uint32_t count, int seed) {
    Bytes b(count);
    for (std::uint32_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::uint32_t>(seed));
    Poke(address, b);
  }
};

TEST_F(UserAccessTest, WithoutAnAgentTheClassIsPlainMemory) {
  ASSERT_EQ(Run("Data.Set USR:0x30000 %Long 0x11223344"), "");
  EXPECT_EQ(DATA_UserAccessState(), 0);
}

TEST_F(UserAccessTest, SetAndReadRoundTripThroughTheAgent) {
  ASSERT_EQ(Run("Data.USRACCESS P:0x8000--0x8FFF " + Agent("usragent.bin")), "");
  EXPECT_EQ(DATA_UserAccessState(), 1);
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R4 0x4444"), "");
  ASSERT_EQ(Run("Data.Set USR:0x30000 %Long 0x12345678 0xCAFEF00D"), "");
  EXPECT_EQ(Peek(0x30000, 8), (Bytes{0x78, 0x56, 0x34, 0x12, 0x0D, 0xF0, 0xFE, 0xCA}));
  Poke(0x30010, {0xA1, 0xB2, 0xC3, 0xD4});
  ASSERT_EQ(Run("Data.Set D:0x31000 %Long Data.Long(USR:0x30010)"), "");
  EXPECT_EQ(Peek(0x31000, 4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
  // The registers of the program are back after the calls.
  EXPECT_EQ(DATA_UserAccessState(), 1);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x100u);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[4], 0x4444u);
}

TEST_F(UserAccessTest, LongReadsAreCutIntoTransfersAndCollectingBuffers) {
  RequestLog log(0x1000);
  SIMUL_AttachDevice(0x9000, 0x9FFF, &log);
  ASSERT_EQ(Run("Data.USRACCESS P:0x8000 D:0x9000 1536. " + Agent("usragent.bin")), "");
  Pattern(0x30000, 5000, 7);
  ASSERT_EQ(Run("Data.COPY USR:0x30000--0x30F9F D:0x50000"), "");
  EXPECT_EQ(log.lengths, (std::vector<std::uint32_t>{1536, 1536, 928}));
  EXPECT_EQ(Peek(0x50000, 4000), Peek(0x30000, 4000));
  // Over 4096 bytes: the rest is a second request.
  log.lengths.clear();
  ASSERT_EQ(Run("Data.COPY USR:0x30000--0x31387 D:0x60000"), "");
  EXPECT_EQ(log.lengths, (std::vector<std::uint32_t>{1536, 1536, 1024, 904}));
  EXPECT_EQ(Peek(0x60000, 5000), Peek(0x30000, 5000));
  SIMUL_DetachDevice(&log);
}

TEST_F(UserAccessTest, AgentsThatFailLeaveTheClassDisabled) {
  struct Case {
    const char* agent;
    const char* key;
  };
  const Case cases[] = {
      {"usragent_idle.bin", "#emu_errnotrun"},
      {"usragent_garbage.bin", "#emu_errnoacc"},
      {"usragent_hang.bin", "#emu_errrun"},
  };
  for (const Case& c : cases) {
    Poke(0x30000, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(Run(std::string("Data.USRACCESS P:0x8000--0x8FFF ") + Agent(c.agent)), "") << c.agent;
    EXPECT_EQ(Run("Data.Set USR:0x30000 %Long 0x99999999"), c.key) << c.agent;
    EXPECT_EQ(DATA_UserAccessState(), 2) << c.agent;
    // Nothing reached the target memory, and every later access is refused.
    EXPECT_EQ(Peek(0x30000, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8})) << c.agent;
    EXPECT_EQ(Run("Data.Set D:0x31000 %Long Data.Long(USR:0x30000)"), "#emu_errusrdown") << c.agent;
    EXPECT_EQ(Peek(0x31000, 4), (Bytes{0, 0, 0, 0})) << c.agent;
    // An agent that does not answer is stopped.
    EXPECT_EQ(EMU_RunState(), 0) << c.agent;
  }
  // Set up again, the class works.
  ASSERT_EQ(Run("Data.USRACCESS P:0x8000--0x8FFF " + Agent("usragent.bin")), "");
  ASSERT_EQ(Run("Data.Set USR:0x30000 %Long 0x99999999"), "");
  EXPECT_EQ(Peek(0x30000, 4), (Bytes{0x99, 0x99, 0x99, 0x99}));
  // System up disables the agent until it is set up again.
  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(Run("Data.Set USR:0x30000 %Long 1"), "#emu_errusrdown");
}

TEST_F(UserAccessTest, SetUpArgumentsAreChecked) {
  struct Case {
    std::string line;
    const char* key;
  };
  const Case cases[] = {
      {"Data.USRACCESS P:0x8000 D:0x9000 15.", "##cbf_valtoosmall"},
      {"Data.USRACCESS P:0x8000 D:0x9000 15361.", "##cbf_valtoolarge"},
      {"Data.USRACCESS P:0x8000 D:0x9000 16.", ""},
      {"Data.USRACCESS P:0x8000 D:0x9000 15360.", ""},
      // No room left for a data buffer.
      {"Data.USRACCESS P:0x8000--0x80FF", "##cbf_serror"},
      // The file does not fit the code range.
      {"Data.USRACCESS P:0x8000--0x803F D:0x9000--0x9FFF " + Agent("usragent.bin"), "##cbf_serror"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.key) << c.line;
  // Without any address the agent is off and USR: is plain memory again.
  ASSERT_EQ(Run("Data.USRACCESS"), "");
  EXPECT_EQ(DATA_UserAccessState(), 0);
}

}  // namespace
