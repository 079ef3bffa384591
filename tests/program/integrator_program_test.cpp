// The integrator module at the start of the real program, headless against
// the loopback box emulator whose module bus carries a Glandover trace
// module and the emulated integrator (type 82, the classic interface; 83,
// the newer one): the program finds it when the system comes up, runs its
// self test (the built-in PLD image, the FPGA configuration of the box's
// "fcc.kvn", the trace-RAM pattern), sends its default set-up and polls
// it; the script functions tell it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/link.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"

namespace {

class IntegratorProgram : public progtest::ProgramDirTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    config_.resize(7000);
    for (std::size_t i = 0; i < config_.size(); ++i) config_[i] = static_cast<std::uint8_t>(i * 3 + i / 700);
    // The classic module's configuration 203 (250 MHz) packed with the
    // system's gzip, the newer module's 210 as it is streamed.
    std::vector<linktest::Bytes> codes = linktest::FpgaCodes();
    codes.resize(11);
    linktest::WriteBytes(dir_ + "/config.bin", config_);
    ASSERT_EQ(std::system(("gzip -n -9 -f " + dir_ + "/config.bin").c_str()), 0);
    std::ifstream packed(dir_ + "/config.bin.gz", std::ios::binary);
    codes[3] = linktest::Bytes(std::istreambuf_iterator<char>(packed), std::istreambuf_iterator<char>());
    codes[10] = config_;
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100}), codes));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.boxInfo = box_.analyzer.Fit({21, static_cast<std::uint8_t>(GetParam() ? 83 : 82)});
    box_.integrator.present = true;
    box_.integrator.newInterface = GetParam();
    box_.integrator.depth = GetParam() ? 0x40000 : 0x80000;
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  LinkBoxEmulator box_;
  linktest::Bytes config_;
};

INSTANTIATE_TEST_SUITE_P(Generations, IntegratorProgram, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Newer" : "Classic"; });

TEST_P(IntegratorProgram, TheSystemComingUpFindsTheModuleAndTestsIt) {
  Write("t.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "IF !INTEGRATOR()\n"
        "  QUIT 5\n"
        "IF !HALVERMOORSTEAD()\n"
        "  QUIT 6\n"
        "IF I.STATE()!=0\n"
        "  QUIT 7\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto lock = box_.Lock();
  const IntegratorEmulator& m = box_.integrator;
  EXPECT_EQ(m.loadErrors, 0);
  const std::vector<std::uint8_t> codes = m.Codes();
  const auto has = [&](std::uint8_t code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  if (GetParam()) {
    // The newer module tells its depth and takes its configuration streamed.
    EXPECT_EQ(m.streamed, config_);
    EXPECT_TRUE(m.streamComplete);
    for (std::uint8_t code : {2, 12, 1, 20, 50, 21}) EXPECT_TRUE(has(code)) << int{code};
  } else {
    // The built-in image in the second PLD, the configuration in the first,
    // then the pattern written and read back.
    EXPECT_EQ(m.pld[1].size(), 11812u);
    EXPECT_EQ(m.pld[0], config_);
    for (std::uint8_t code : {2, 12, 1, 11, 10, 20, 50, 21}) EXPECT_TRUE(has(code)) << int{code};
  }
  // The default set-up of the memory's depth, and the off state at the end.
  const IntegratorEmulator::Entry* setup = m.Last(50);
  ASSERT_NE(setup, nullptr);
  ASSERT_EQ(setup->payload.size(), 257u);
  EXPECT_EQ(setup->payload[2], GetParam() ? 18 : 19);
  EXPECT_EQ(setup->sub, 0);
  EXPECT_EQ(m.state, 0);
}

}  // namespace
