// The Jaxtel probe in the real program, headless against the loopback box
// emulator whose module bus carries it (type 85 at position 1): the system
// coming up finds it, Go arms it and Break stops it, and what the probe
// recorded lists with its channels at 5 ns steps, numbered from its trigger
// record 0; the script functions answer from the same recording.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "drivers/link.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"

namespace {

constexpr int kCount = 1000;
constexpr std::int32_t kDelayDone = -100;  // the trigger 100 records before the newest

// Record i of the memory: the lane of channels 0 to 7 opens with 0x12, 0x34,
// 0x34, 0x34 (a code of two literals and two repeats), then varies.
std::uint32_t Channels(int i) {
  static constexpr std::uint32_t kStart[] = {0x10512, 0x00534, 0x10534, 0x00534};
  return i < 4 ? kStart[i] : static_cast<std::uint32_t>(i * 0x2F1 + (i >> 3)) & 0x1FFFF;
}
std::uint64_t Sample(int i) { return 5000 + static_cast<std::uint64_t>(i); }

class JaxtelProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    linktest::WriteBytes(dir_ + "/fcc.kvn", linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100}),
                                                                   linktest::FpgaCodes()));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.boxInfo = {1, 85, 255};
    box_.portAnalyzer.present = false;
    JaxtelEmulator& j = box_.jaxtel;
    j.present = true;
    j.analogPresent = true;
    for (int i = 0; i < kCount; ++i) j.armRecording.push_back(JaxtelEmulator::MakeRecord(Channels(i), Sample(i)));
    j.armDelayDone = kDelayDone;
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  LinkBoxEmulator box_;
};

TEST_F(JaxtelProgram, GoAndBreakListTheProbesRecordingAt5nsSteps) {
  // The lanes of the first block as the emulator codes them.
  std::vector<std::uint8_t> lanes(1024 * 9, 0);
  for (int i = 0; i < kCount; ++i) {
    const JaxtelEmulator::Record r = JaxtelEmulator::MakeRecord(Channels(i), Sample(i));
    for (std::size_t lane = 0; lane < 9; ++lane) lanes[lane * 1024 + static_cast<std::size_t>(i)] = r[lane];
  }
  const std::vector<std::uint8_t> coded = JaxtelEmulator::Encode(lanes);
  ASSERT_GE(coded.size(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(coded.begin(), coded.begin() + 3), (std::vector<std::uint8_t>{0xC5, 0x12, 0x34}));

  std::string channels;
  for (int c = 0; c < 16; ++c) channels += " JX." + std::string(c < 10 ? "0" : "") + std::to_string(c);
  Write("t.cmm", "ON ERROR GOTO failed\nSYStem.Up\nOPEN #1 found.txt /Create\n"
                 "WRITE #1 JAXTEL() \" \" JAXTEL.STATE()\nJX.Init\nGo\nBreak\n"
                 "WRITE #1 JAXTEL.STATE() \" \" JAXTEL.RECORDS() \" \" JAXTEL.ANALOG() \" \" JAXTEL.MAXSIZE()\nCLOSE #1\n"
                 "PRinTer.FILE list.lst\nWinPrint.JX.List TIme.Zero" + channels + " JX.CLK\nQUIT 0\nfailed:\nQUIT 4\n");
  const progtest::RunResult r = Run("t.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Found and disabled after the reset; off after Break with the status's
  // records, the analog part and the small memory.
  EXPECT_EQ(Read("found.txt"), "TRUE  4\n0 1000 TRUE  524288\n");
  {
    auto lock = box_.Lock();
    const std::vector<std::uint8_t>& sent = box_.jaxtel.commands;
    ASSERT_FALSE(sent.empty());
    // Go armed from the hook, Break stopped; both with the auto-arm bit.
    bool armed = false;
    for (std::uint8_t c : sent) armed = armed || c == (0x80 | 1);
    EXPECT_TRUE(armed);
    EXPECT_EQ(sent.back(), 0x80 | 0);
  }
  // Each row: the record number (-899 to 100, the trigger record 0 marked
  // T), its time from the zero point, and the names of the channels that
  // are high (the clock channel's in small letters).
  int rows = 0;
  int trigger = -1;  // the record marked T
  for (const std::string& line : progtest::Lines(Read("list.lst"))) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(R"(^([-+T])0*(\d+)\*\s*(\S+)(.*)$)"))) continue;
    const int n = (m[1].str() == "-" ? -1 : 1) * std::stoi(m[2].str());
    ASSERT_GE(n, -899) << line;
    ASSERT_LE(n, 100) << line;
    const int i = n + 899;
    std::string high;
    for (int c = 0; c < 16; ++c)
      if ((Channels(i) >> c) & 1) high += " jx." + std::string(c < 10 ? "0" : "") + std::to_string(c);
    if ((Channels(i) >> 16) & 1) high += " jx.CLK";
    std::string shown;
    const std::string rest = " " + m[4].str() + " ";
    for (int c = 0; c < 16; ++c) {
      const std::string name = " jx." + std::string(c < 10 ? "0" : "") + std::to_string(c) + " ";
      if (rest.find(name) != std::string::npos) shown += name.substr(0, name.size() - 1);
    }
    if (rest.find(" jx.clk ") != std::string::npos) shown += " jx.CLK";
    EXPECT_EQ(shown, high) << line;
    // 5 ns a sample, in microseconds with three places.
    const std::uint64_t ns = Sample(i) * 5;
    EXPECT_EQ(m[3].str(), std::to_string(ns / 1000) + "." + std::string(ns % 1000 < 100 ? "0" : "") +
                              std::string(ns % 1000 < 10 ? "0" : "") + std::to_string(ns % 1000) + "us")
        << line;
    ++rows;
    if (m[1].str() == "T") trigger = n;
  }
  EXPECT_EQ(trigger, 0);
  EXPECT_EQ(rows, kCount);
}

}  // namespace
