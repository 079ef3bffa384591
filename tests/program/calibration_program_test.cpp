// The input calibration of the trace analyzer in the real program, headless
// against the loopback box emulator with a Glandover trace module on its
// module bus (tests/support/analyzer_emulator.h): this system has no test
// program and no pin table, so a run ends as the recording allows.
// TESTFOCUS with the analyzer off and the target stopped fails with
// "#emu_errafnocode" before anything is recorded; with the target running
// and nothing to record it warns "#emu_errafempty"; SHARNVALE then ends
// with "#emu_erraffailed"; a run that records enough reaches the missing
// connection check and ends with "#emu_erraftestnotimp", and one that too
// few records reach warns "#emu_errafnotenough"; the unit's control
// messages may fail.  After every run the analyzer set-up (its STOre
// lines) is the one before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/link.h"
#include "tests/program/run_kvnview.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"

namespace {

class CalibrationProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    runEnv_ = {{"KVNSYSFCC", dir_}};  // the box's firmware file
    ASSERT_TRUE(box_.Start());
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100})));
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=" +
                         std::to_string(box_.port()) + "\n\n");
    auto lock = box_.Lock();
    box_.controller.running = 0;
    box_.boxInfo = box_.analyzer.Fit({21});
  }
  void TearDown() override {
    box_.Stop();
    ProgramDirTest::TearDown();
  }

  // Runs the calibration command after SYStem.Up and the set-up lines (the
  // target started with Go when running): the error's message line (empty
  // without one), and the analyzer's STOre lines before and after.
  struct Outcome {
    std::string error;
    std::string messages;  // the message area
    std::vector<std::string> before, after;
    int exitCode = -1;
  };
  Outcome Calibrate(const std::string& command, bool running) {
    Write("t.cmm",
          "AREA.OPEN A000 area.txt\n"
          "SYStem.Up\n"
          "Analyzer.SIZE 4096.\n"
          "Analyzer.TDelay 100.\n" +
              std::string(running ? "Go\n" : "") +
              "STOre before.cmm ND Analyzer\n"
              "OPEN #1 error.txt /Create\n"
              "ON ERROR GOTO failed\n" +
              command +
              "\n"
              "WRITE #1 \"\"\n"
              "GOTO done\n"
              "failed:\n"
              "WRITE #1 \"failed\"\n"
              "done:\n"
              "CLOSE #1\n"
              "STOre after.cmm ND Analyzer\n"
              "AREA.CLOSE A000\n"
              "QUIT 0\n");
    const progtest::RunResult r = Run("t.cmm");
    Outcome o;
    o.exitCode = r.exitCode;
    o.error = Read("error.txt");
    while (!o.error.empty() && (o.error.back() == '\n' || o.error.back() == '\r')) o.error.pop_back();
    o.messages = Read("area.txt");
    o.before = Stored("before.cmm");
    o.after = Stored("after.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(0, 2000);
    return o;
  }
  // The control messages that started a recording of the unit (bit 7 on).
  std::size_t Recordings() {
    auto lock = box_.Lock();
    std::size_t n = 0;
    for (const AnalyzerEmulator::Entry& e : box_.analyzer.log)
      if (e.unit == 0 && e.code == 9 && e.sub == 7 && e.value != 0) ++n;
    return n;
  }
  LinkBoxEmulator box_;
};

TEST_F(CalibrationProgram, RunsEndAsTheRecordingAllowsAndLeaveTheSetUp) {
  struct Case {
    const char* name;
    const char* command;
    bool running;          // the target runs
    std::size_t samples;   // what the unit records
    bool failControl;      // the unit's control messages fail while it records
    const char* ends;      // "failed": the command ends with an error; null: either way
    const char* shown;     // in the message area
    bool records;          // the unit recorded
  };
  const Case cases[] = {
      {"no test program", "Analyzer.TestFocus", false, 20000, false, "failed", "automatic focus needs a test program", false},
      {"nothing recorded", "Analyzer.TestFocus", true, 0, false, "", "no trace records captured", true},
      {"too few records", "Analyzer.TestFocus", true, 5000, false, "", "too few trace records", true},
      {"sharnvale", "Analyzer.Sharnvale", true, 0, false, "failed", "automatic focus failed", true},
      {"no pin table", "Analyzer.TestFocus", true, 20000, false, "failed", "connection test not implemented", true},
      // The analyzer control keeps a failing message's status without
      // ending the command: the run goes on and restores all the same.
      {"hardware error", "Analyzer.TestFocus", true, 20000, true, nullptr, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto lock = box_.Lock();
      box_.analyzer.log.clear();
      AnalyzerEmulator::Unit& u = box_.analyzer.units[0];
      u.samples.assign(c.samples, AnalyzerSample{});
      for (std::size_t k = 0; k < c.samples; ++k) ANAEMU_SetGrayCounter(u.samples[k], k);
      u.replay = true;
      u.recordAtStart = true;
      u.failRecording.clear();
      if (c.failControl) u.failRecording[9] = 4;
    }
    const Outcome o = Calibrate(c.command, c.running);
    if (c.ends) {
      EXPECT_EQ(o.error, c.ends) << o.messages;
    }
    if (*c.shown) {
      EXPECT_NE(o.messages.find(c.shown), std::string::npos) << o.messages;
    }
    // Set up again as before the run, on the host and in the unit.
    ASSERT_FALSE(o.before.empty());
    EXPECT_EQ(o.after, o.before);
    EXPECT_EQ(Recordings() > 0, c.records);
  }
}

}  // namespace
