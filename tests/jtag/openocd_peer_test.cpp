// openocd as an independent peer of the TAP model: over remote_bitbang its
// chain scan finds the model's IDCODEs and instruction capture values, and
// its SVF play of the test program's operations leaves the model as the
// player's LOADJAM of the text form does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/jtag/jtag_harness.h"
#include "tests/jtag/jtag_programs.h"
#include "tests/support/peers.h"

namespace {

bool OpenocdHasRemoteBitbang(const std::string& dir) {
  if (!peers::OnPath("openocd")) return false;
  peers::Process list({"openocd", "-c", "adapter list", "-c", "shutdown"}, dir + "/adapters.txt", 30);
  int status = -1;
  return list.started() && list.WaitExit(30000, &status) &&
         list.Output().find("remote_bitbang") != std::string::npos;
}

class OpenocdPeer : public jtagtest::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    char pattern[] = "/tmp/kvnjtagXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    Harness::TearDown();
  }
  // Runs openocd against a model served on a loopback port; its output.
  std::string RunOpenocd(JtagTapModel& peer, const std::string& commands, int* status) {
    const std::uint16_t port = peer.ServeRemoteBitbang();
    EXPECT_NE(port, 0);
    const std::string config =
        "adapter driver remote_bitbang\nremote_bitbang host 127.0.0.1\nremote_bitbang port " + std::to_string(port) +
        "\ntransport select jtag\n"
        "jtag newtap second tap -irlen 10 -ircapture 0x1 -irmask 0x3 -expected-id 0x0abc5013\n"
        "jtag newtap first tap -irlen 8 -ircapture 0x1 -irmask 0x3 -expected-id 0x1234a0dd\n" +
        commands;
    std::ofstream(dir_ + "/model.cfg") << config;
    peers::Process openocd({"openocd", "-f", dir_ + "/model.cfg"}, dir_ + "/openocd.txt", 120);
    *status = -1;
    EXPECT_TRUE(openocd.started() && openocd.WaitExit(120000, status));
    peer.StopServer();
    return openocd.Output();
  }
  std::string dir_;
};

TEST_F(OpenocdPeer, ChainScanFindsTheIdcodesAndSvfPlayEqualsLoadJam) {
  if (!OpenocdHasRemoteBitbang(dir_)) GTEST_SKIP() << "openocd with remote_bitbang is not installed";
  JtagTapModel peer{jtagtest::ModelChain()};
  peer.recordTrace = false;
  int status = -1;
  std::string out = RunOpenocd(peer, "init\nscan_chain\nshutdown\n", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("tap/device found: 0x1234a0dd"), std::string::npos) << out;
  EXPECT_NE(out.find("tap/device found: 0x0abc5013"), std::string::npos) << out;
  EXPECT_EQ(out.find("UNEXPECTED"), std::string::npos) << out;
  EXPECT_EQ(out.find("IR capture error"), std::string::npos) << out;

  // The SVF form of the test program, played by openocd into a fresh model.
  std::ofstream(dir_ + "/prog.svf") << jtagtest::ProgramSvf();
  JtagTapModel svfModel{jtagtest::ModelChain()};
  svfModel.recordTrace = false;
  out = RunOpenocd(svfModel, "init\nsvf " + dir_ + "/prog.svf\nshutdown\n", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;

  // LOADJAM's text form into this harness's model.
  const JtagRunResult r = Play(jtagtest::ProgramText(), "PROGRAM");
  ASSERT_EQ(r.status, JtagPlayerStatus::Success);
  ASSERT_EQ(r.exitCode, 0);
  for (std::size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(svfModel.devices[d].array, model.devices[d].array) << d;
    EXPECT_EQ(svfModel.devices[d].erases, model.devices[d].erases) << d;
    EXPECT_EQ(svfModel.devices[d].ispEnabled, model.devices[d].ispEnabled) << d;
    EXPECT_EQ(svfModel.devices[d].instruction, model.devices[d].instruction) << d;
  }
  for (std::size_t i = 0; i < jtagtest::kImage.size(); ++i) EXPECT_EQ(svfModel.devices[0].array[i], jtagtest::kImage[i]);
  EXPECT_EQ(svfModel.state, model.state);
}

}  // namespace
