// The real program with its link to a debug box over Ethernet, against the
// loopback box emulator: the start-up connects, boots the box's firmware
// and checks its version; the start failures end the program with their
// texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/link.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"

namespace {

class LinkProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    ASSERT_TRUE(box_.Start());
    blocks_ = linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100});
    WriteFirmware(blocks_);
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  // The box's firmware, and the processor's that a second controller boots.
  void WriteFirmware(const std::vector<linktest::FirmwareBlock>& blocks) {
    linktest::WriteBytes(dir_ + "/fcc.kvn", linktest::FirmwareFile(blocks));
    linktest::WriteBytes(dir_ + "/" + linktest::kControllerFirmwareName, linktest::ControllerFirmwareFile());
  }
  // The configuration with the link section; extra lines go into it.
  void Configure(const std::string& link) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\n" + link + "\n");
  }
  std::string Ethernet() const { return "NET\nNODE=127.0.0.1\nPORT=" + std::to_string(box_.port()) + "\n"; }
  progtest::RunResult RunScript(const std::string& script) {
    Write("t.cmm", script);
    progtest::RunOptions options;
    options.args = {"-c", "cfg.kvn,t.cmm"};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}, {"KVNSYSFCC", dir_}, {"KVNSYSFCCCPU", dir_}};
    return progtest::RunKvnview(options);
  }
  LinkBoxEmulator box_;
  std::vector<linktest::FirmwareBlock> blocks_;
};

TEST_F(LinkProgram, StartUpConnectsBootsTheBoxAndChecksItsFirmware) {
  Configure(Ethernet());
  const progtest::RunResult r = RunScript("QUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("127.0.0.1: connected."), std::string::npos) << r.output;
  auto lock = box_.Lock();
  ASSERT_EQ(box_.firmware.size(), blocks_.size());
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    EXPECT_EQ(box_.firmware[i].address, blocks_[i].address) << i;
    EXPECT_EQ(box_.firmware[i].data, blocks_[i].data) << i;
  }
  EXPECT_GT(box_.disconnects, 0);  // the stop at the end
}

TEST_F(LinkProgram, AfterSystemUpMemoryReadsComeFromTheBox) {
  Configure(Ethernet());
  const progtest::RunResult r = RunScript(
      "OPEN #1 out.txt /Create\n"
      "SYStem.Up\n"
      "WRITE #1 Data.Long(D:0x1000)\n"
      "WRITE #1 Data.Long(D:0x20004)\n"
      "CLOSE #1\n"
      "QUIT 0\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::string expected;
  for (std::uint32_t address : {0x1000u, 0x20004u}) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | FakeController::TargetPattern(address + static_cast<std::uint32_t>(i));
    char line[16];
    std::snprintf(line, sizeof line, "%08X", v);
    expected += line;
    expected += "\n";
  }
  EXPECT_EQ(Read("out.txt"), expected) << r.output;
  // The reads went to the box's controller.
  auto lock = box_.Lock();
  EXPECT_NE(std::find(box_.controller.codes.begin(), box_.controller.codes.end(), 10), box_.controller.codes.end());
}

TEST_F(LinkProgram, StartFailuresEndTheProgramWithTheirTexts) {
  Configure(Ethernet());
  {
    auto lock = box_.Lock();
    box_.connectAnswer = 0x23;
    box_.inUseBy = 0x7F000002;
  }
  progtest::RunResult r = RunScript("QUIT 0\n");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("KORVANE device already in use by "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("(127.0.0.2)"), std::string::npos) << r.output;
  {
    auto lock = box_.Lock();
    box_.connectAnswer = 0x53;
  }

  WriteFirmware(linktest::FirmwareBlocks(290, {2000}));
  r = RunScript("QUIT 0\n");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("Version of fcc.kvn file does not match program version.\nMake sure that new fcc.kvn "
                          "file is in KORVANE system directory."),
            std::string::npos)
      << r.output;

  // A fresh box that runs no firmware yet.
  LinkBoxEmulator fresh;
  ASSERT_TRUE(fresh.Start());
  Configure("NET\nNODE=127.0.0.1\nPORT=" + std::to_string(fresh.port()) + "\n");
  linktest::Bytes file = linktest::FirmwareFile(blocks_);
  file.resize(84 + 12 + 500);
  linktest::WriteBytes(dir_ + "/fcc.kvn", file);
  r = RunScript("QUIT 0\n");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("fatal error reading fcc.kvn"), std::string::npos) << r.output;

  // No box on the USB.
  Configure("USB\n");
  r = RunScript("QUIT 0\n");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("KORVANE not connected or not accessible"), std::string::npos) << r.output;

  // No link keys and no system mode.
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n");
  r = RunScript("QUIT 0\n");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("TORVIX INTERFACE type not configured."), std::string::npos) << r.output;
}

}  // namespace

namespace {

// Tried as a user would: IFCONFIG and VERSION.HARDWARE printed as they are
// drawn, with what the box was given.
TEST_F(LinkProgram, IfconfigAndTheHardwareListShowWhatTheBoxReports) {
  Configure(Ethernet());
  {
    auto lock = box_.Lock();
    box_.boxInfo = {0x25, 1, 12, 255};
    box_.serial = "C20261220";
    box_.network.ip = {127, 0, 0, 1};
  }
  const std::string serial = "4711";
  std::vector<std::uint8_t> records = {1, 2, 'B', '2', 3, static_cast<std::uint8_t>(serial.size())};
  records.insert(records.end(), serial.begin(), serial.end());
  box_.SetInfoArea(1, records);
  // Each print replaces the print file.
  struct Case {
    const char* window;
    std::vector<const char*> shown;
  };
  const Case cases[] = {
      {"IFCONFIG", {"127.0.0.1", "00-0C-15-27-39-4B", "loopbox", "100BT"}},
      {"VERSION.HARDWARE",
       {"Vendrimast Ethernet", "   Serial: C20261220", "   Serial: E4711", "-------- DEBUG MODULE ",
        "-------- TRIGGER MODULE "}},
  };
  for (const Case& c : cases) {
    const progtest::RunResult r = RunScript(std::string("SYStem.Up\n") + c.window + "\nWINPRT\nQUIT 0\n");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string printed = Read("kvn.lst");
    for (const char* shown : c.shown)
      EXPECT_NE(printed.find(shown), std::string::npos) << shown << " is not shown in:\n" << printed << r.output;
  }
}

}  // namespace
