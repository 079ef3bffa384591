// The analyzer hardware end to end, with the real program headless against
// the loopback box emulator (tests/support/box_emulator.h) whose module bus
// carries an emulated Glandover trace module (no analyzer hardware exists
// here: every check is against the emulator, written from the message
// tables alone).  The emulated trace RAM holds the bus cycles of the array
// program of tests/trace/fixtures/simrec/ as QEMU executed it: a fetch with
// its opcode word for every PC of array_pcs.txt, and after each store the
// write of the index into "values".  The start-up detects the module and
// shows the preprocessor's VERSION line; Analyzer.Arm, Go and Break record,
// and the trace list prints the executed instructions with the emulator's
// times.  On the built-in simulator Arm, Go and Break drive its recording;
// without an analyzer the analyzer commands do nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "drivers/link.h"
#include "tests/cpu/nios_listing.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/support/text_lines.h"
#include "tests/trace_display/list_rows.h"

namespace {

const std::string kSimrec = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/simrec/";
constexpr std::uint32_t kCodeBase = 0x10000000;
constexpr std::uint32_t kDone = 0x1000000C;  // "done: br done" of the start code

class AnalyzerHwProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    ASSERT_TRUE(box_.Start());
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100})));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    // The program's memory, where Data.LOAD puts it and the list reads it.
    box_.controller.targetBase = kCodeBase;
    box_.controller.target.assign(0x10000, 0);
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }
  progtest::RunResult RunScript(const std::string& script) {
    Write("t.cmm", "ON ERROR GOTO failed\n" + script + "QUIT 0\nfailed:\nQUIT 4\n");
    progtest::RunOptions options;
    options.args = {"-c", "cfg.kvn,t.cmm"};
    options.cwd = dir_;
    options.env = {{"KVNSYS", KVN_BINARY_DIR "/sys"}, {"KVNTMP", dir_}, {"KVNSYSFCC", dir_}};
    return progtest::RunKvnview(options);
  }
  LinkBoxEmulator box_;
};

// Without analyzer hardware (a box with its debug module alone) nothing
// reaches an analyzer: a run and A.PC() (not found: all ones) leave the
// state as it was, and the commands of the Analyzer group are refused.
TEST_F(AnalyzerHwProgram, WithoutAnAnalyzerNothingReachesOne) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 255};
  }
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "OPEN #1 out.txt /Create\n"
      "WRITE #1 A.CONFIG() \" \" A.CONFIG.GLANDOVER() \" \" A.STATE()\n"
      "Go\n"
      "WRITE #1 STATE.RUN() \" \" A.PC()\n"
      "Break\n"
      "WRITE #1 STATE.RUN() \" \" A.STATE() \" \" FORMAT.DECIMAL(0.,A.RECORDS())\n"
      "CLOSE #1\n"
      "Analyzer.Arm\n");
  EXPECT_EQ(r.exitCode, 4) << r.output;
  EXPECT_NE(r.output.find("command locked"), std::string::npos) << r.output;
  const std::vector<std::string> lines = testtext::Lines(Read("out.txt"));
  ASSERT_EQ(lines.size(), 3u) << Read("out.txt");
  EXPECT_EQ(lines[0].substr(0, 12), "FALSE FALSE ");
  EXPECT_EQ(lines[1], "TRUE  0FFFFFFFFFFFFFFFF");
  EXPECT_EQ(lines[2], "FALSE " + lines[0].substr(12) + " 0");
}

// On the built-in simulator the analyzer records the simulated bus: armed,
// a run records its cycles; Break ends the recording, whose newest record
// is the loop at "done"; a run arms an analyzer that is off, not a
// disabled one.
TEST_F(AnalyzerHwProgram, OnTheSimulatorArmGoAndBreakDriveTheRecording) {
  Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  const progtest::RunResult r = RunScript(
      "SYStem.Up\n"
      "Data.LOAD.Elf " + kSimrec + "array.elf\n"
      "Register.Set PC 0x10000000\n"
      "OPEN #1 out.txt /Create\n"
      "Analyzer.Init\n"
      "WRITE #1 A.STATE() \" \" FORMAT.DECIMAL(0.,A.RECORDS())\n"
      "Analyzer.Arm\n"
      "WRITE #1 A.STATE()\n"
      "Go\n"
      "WAIT A.RECORDS()>=1000. 10.s\n"
      "WRITE #1 A.STATE() \" \" STATE.RUN()\n"
      "Break\n"
      "WRITE #1 A.STATE() \" \" STATE.RUN() \" \" A.RECORD.OFFSET(-1.)\n"
      "WRITE #1 FORMAT.DECIMAL(0.,A.RECORDS())\n"
      // A run arms the analyzer that is off (AutoArm); a disabled one
      // stays disabled.
      "Analyzer.Init\n"
      "Go\n"
      "WRITE #1 A.STATE() \" \" STATE.RUN()\n"
      "Break\n"
      "Analyzer.DISable\n"
      "Go\n"
      "WRITE #1 A.STATE() \" \" STATE.RUN()\n"
      "Break\n"
      "WRITE #1 A.STATE()\n"
      "CLOSE #1\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> lines = testtext::Lines(Read("out.txt"));
  ASSERT_EQ(lines.size(), 8u) << Read("out.txt");
  EXPECT_EQ(lines[0], "0 0");
  EXPECT_EQ(lines[1], "1");
  EXPECT_EQ(lines[2], "1 TRUE ");
  EXPECT_EQ(lines[3], "0 FALSE 1000000C");
  EXPECT_GE(std::atoi(lines[4].c_str()), 1000);
  EXPECT_EQ(lines[5], "1 TRUE ");
  EXPECT_EQ(lines[6], "4 TRUE ");
  EXPECT_EQ(lines[7], "4");
}

}  // namespace
