// The committed byte-code fixtures played against the TAP model of a chain
// of two devices: the IDCODE checks, the programming of the first device's
// array and the procedures that the /D list chooses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/jtag/jbc_fixture.h"
#include "tests/jtag/jtag_programs.h"

using namespace jbctest;

namespace {

std::vector<std::uint8_t> Fixture(const std::string& name) {
  std::FILE* f = std::fopen((std::string(KVN_SOURCE_DIR) + "/tests/jtag/fixtures/" + name).c_str(), "rb");
  std::vector<std::uint8_t> out;
  if (!f) return out;
  std::uint8_t buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

class JbcOnModel : public JbcTest {
 protected:
  void SetUp() override {
    JbcTest::SetUp();
    SetModel(&model_);
  }
  void TearDown() override {
    SetModel(nullptr);
    JbcTest::TearDown();
  }
  JtagTapModel model_{jtagtest::ModelChain()};
};

TEST_F(JbcOnModel, Version1ReadsTheSecondDevicesIdcodeThroughThePostamble) {
  const std::vector<std::uint8_t> image = Fixture("chain_v1.jbc");
  ASSERT_FALSE(image.empty());
  for (const char* count : {"2", "5"}) {
    SCOPED_TRACE(count);
    model_.scans.clear();
    PlayOptions o;
    if (std::string(count) != "2") o.init = {std::string("COUNT=") + count};
    const Played p = PlayImage(image, o);
    EXPECT_EQ(p.result.status, JtagPlayerStatus::Success);
    EXPECT_EQ(p.result.exitCode, 0) << p.printed;
    EXPECT_EQ(p.printed, std::string("sum 15 count ") + count + "\n");
    // The scans as the model saw them: the instruction of 10 + 8 bits, the
    // IDCODE of 32 + 1, the two slices of the data array.
    ASSERT_GE(model_.scans.size(), 4u);
    EXPECT_TRUE(model_.scans[0].ir);
    EXPECT_EQ(model_.scans[0].tdi.size(), 18u);
    EXPECT_EQ(model_.scans[1].tdi.size(), 33u);
    EXPECT_EQ(model_.scans[2].tdi.size(), 257u);
    EXPECT_EQ(model_.scans[3].tdi.size(), 257u);
    // The second device's instruction first, then the first device's BYPASS.
    const std::vector<std::uint8_t> ir = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(model_.scans[0].tdi, ir);
  }
}

TEST_F(JbcOnModel, Version2ProgramsTheArrayWithTheChosenProcedures) {
  const std::vector<std::uint8_t> image = Fixture("program_v2.jbc");
  ASSERT_FALSE(image.empty());
  const std::uint16_t words[16] = {0x1234, 0xA5A5, 0x0F0F, 0xFFFF, 0x0000, 0x5555, 0xAAAA, 0x8001,
                                   0x7FFE, 0x3C3C, 0xC3C3, 0x1111, 0x2222, 0x4444, 0x8888, 0xBEEF};
  struct Row {
    std::vector<std::string> init;
    const char* printed;
    int reads;  // the DR scans of the verification
  };
  const Row rows[] = {
      {{"DO_PROGRAM=1", "DO_VERIFY=1"}, "programmed\n", 32},
      {{"DO_BLANK_CHECK=1"}, "blank check\nprogrammed\n", 32},
      {{"DO_VERIFY=0"}, "programmed\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.printed);
    model_.devices = jtagtest::ModelChain();
    for (JtagModelDevice& d : model_.devices) d.array.fill(0xFFFF);
    model_.scans.clear();
    PlayOptions o = Act("PROGRAM");
    o.init = row.init;
    const Played p = PlayImage(image, o);
    EXPECT_EQ(p.result.status, JtagPlayerStatus::Success);
    EXPECT_EQ(p.result.exitCode, 0);
    EXPECT_EQ(p.printed, row.printed);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(model_.devices[0].array[i], words[i]) << i;
    EXPECT_EQ(model_.devices[0].erases, 1);
    EXPECT_FALSE(model_.devices[0].ispEnabled);
    // IDCODE (IR, DR), enable, erase, program (IR and 16 DR), verify (IR and
    // its reads), disable.
    EXPECT_EQ(model_.scans.size(), 2u + 2u + 17u + (row.reads ? 1u + row.reads : 0u) + 1u);
  }
  // A device that another IDCODE answers: exit code 2 after the message.
  model_.devices[0].idcode = 0x1234A0DC;
  const Played p = PlayImage(image, Act("PROGRAM"));
  EXPECT_EQ(p.result.exitCode, 2);
  EXPECT_EQ(p.printed, "IDCODE mismatch\n");
}

}  // namespace
