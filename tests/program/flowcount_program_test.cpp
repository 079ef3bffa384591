// Flow errors and clock timestamps of a recording as a user makes them: the
// real program headless on the built-in simulator loads the -O2 program
// fixtures/flowcount/flowcount.elf (a straight-line function "straight",
// then a loop over an array; made by make_flowcount.sh), records its whole
// run with the Analyzer and collects over the trace.
//
// - Code patched after the recording: COVerage.add and ISTATistic.add warn
//   "!!Flowerrors", A.FLOW.ERRORS() is the count the DIAG option reports,
//   and each instruction of the trace at a patched address is one error
//   (the loop's instruction ran 100 times); the state field of a statistic
//   window and of a chart shows "   ERRORS   "; unpatched, none of it.
// - Analyzer.Mode CLOCK: ISTATistic.ListFunc in clocks shows for
//   "straight" the cycles the simulator counts when the function's
//   instructions are stepped one by one (RunTime of each step, in clocks
//   of the core's 100 ns period).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kFixture = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/flowcount/flowcount.elf";
// From flowcount_dis.txt: the loop's store and the instruction after the
// call of "straight".
constexpr const char* kLoopStore = "0x1000001c";
constexpr const char* kAfterStraight = "0x10000010";

class FlowCountProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
  }
  // Runs the lines after loading the program; the output of the run.
  progtest::RunResult RunLines(const std::string& lines) {
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf \"" + kFixture + "\"\n" + lines +
                         "QUIT 0\nfailed:\nQUIT 4\n");
    return Run("kvn.cmm");
  }
};

// The whole run recorded, the trace then collected.
const std::string kRecord = "Analyzer.Init\nGo done\nWAIT !STATE.RUN() 10.s\n";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(FlowCountProgram, CodePatchedAfterRecordingGivesFlowErrors) {
  struct Case {
    const char* name;
    std::string patch;  // lines after the recording
    int errors;         // instructions of the trace at patched addresses
  };
  const std::vector<Case> cases = {
      {"unpatched", "", 0},
      {"loop store patched", std::string("Data.Set P:") + kLoopStore + " %Long 0x18800115\n", 100},
      {"entry of straight patched", "Data.Set P:straight %Long 0x0\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Exists("cfg.kvn"));
    const progtest::RunResult r =
        RunLines(kRecord + c.patch +
                 "OPEN #1 out.txt /Create\n"
                 "Trace.COVerage.add /DIAG\nWRITE #1 FORMAT.DECIMAL(0.,A.FLOW.ERRORS())\n"
                 "Trace.ISTATistic.add /DIAG\nWRITE #1 FORMAT.DECIMAL(0.,A.FLOW.ERRORS())\n"
                 "CLOSE #1\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string counts = std::to_string(c.errors) + "\n";
    EXPECT_EQ(Read("out.txt"), counts + counts) << r.output;
    // Both collections report the count with DIAG, and warn.
    EXPECT_EQ(Count(r.output, "flow diagnostics: " + std::to_string(c.errors) + "\n"), 1) << r.output;
    EXPECT_NE(r.output.find("\n" + std::to_string(c.errors) + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(Count(r.output, "Flowerrors"), c.errors ? 2 : 0) << r.output;
    // COVerage.add's DIAG names each error: the instruction's address and
    // record.
    EXPECT_EQ(Count(r.output, "flow error 1000"), c.errors) << r.output;
    // The state field of a statistic window and of a chart on the trace.
    for (const char* window : {"Trace.STATistic.Func", "Trace.Chart.Func"}) {
      SCOPED_TRACE(window);
      const progtest::RunResult shown =
          RunLines(kRecord + c.patch + "Trace.COVerage.add\nWinPrint." + window + "\n");
      ASSERT_EQ(shown.exitCode, 0) << shown.output;
      const std::vector<std::string> lines = progtest::Lines(Read("kvn.lst"));
      ASSERT_GT(lines.size(), 2u);
      const std::string head = lines[0] + "\n" + lines[1];
      EXPECT_EQ(head.find("   ERRORS   ") != std::string::npos, c.errors != 0) << Read("kvn.lst");
    }
  }
}

// The clocks of one function line of a printed ListFunc (coverage, count,
// time, clocks, ratio, cpi after the name).
std::string ClocksOf(const std::string& listing, const std::string& name) {
  const std::regex row("\\*\\*" + name + R"(\s+[\d.]+%\s+\d+\s+\S+\s+(\d+)\s)");
  std::smatch m;
  return std::regex_search(listing, m, row) ? m[1].str() : std::string();
}

TEST_F(FlowCountProgram, ClockTimestampsGiveTheCyclesOfAStraightLineFunction) {
  // The simulator's count: each instruction of "straight" stepped, the
  // run times of the steps added up until the return arrives.
  const progtest::RunResult stepped = RunLines(
      "Go straight\nWAIT !STATE.RUN() 10.s\n&t=0.s\n"
      "WHILE Register(PC)!=" + std::string(kAfterStraight) + "\n(\n  Step\n  &t=&t+RUNTIME.LASTRUN()\n)\n"
      "OPEN #1 cycles.txt /Create\nWRITE #1 &t\nCLOSE #1\n");
  ASSERT_EQ(stepped.exitCode, 0) << stepped.output;
  // "0.000001100s": in clocks of the simulator's 100 ns core clock.
  const std::string seconds = Read("cycles.txt");
  ASSERT_FALSE(seconds.empty()) << stepped.output;
  const long nanoseconds = std::lround(std::stod(seconds) * 1e9);
  ASSERT_GT(nanoseconds, 0);
  const std::string want = std::to_string(nanoseconds / 100);

  const progtest::RunResult r = RunLines("Analyzer.Mode CLOCK\n" + kRecord +
                                         "Trace.ISTATistic.add\nWinPrint.Trace.ISTATistic.ListFunc\n");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string listing = Read("kvn.lst");
  EXPECT_EQ(ClocksOf(listing, "straight"), want) << listing;
  // Its time is the clocks times the clock period: the stepped time.
  char time[32];
  std::snprintf(time, sizeof time, " %ld.%03ldus ", nanoseconds / 1000, nanoseconds % 1000);
  EXPECT_NE(listing.find(time), std::string::npos) << time << "\n" << listing;
  // Without clock counting the same function books times: its clocks come
  // from the core clock setting, not from the trace.
  const progtest::RunResult times =
      RunLines(kRecord + "Trace.ISTATistic.add\nWinPrint.Trace.ISTATistic.ListFunc\n");
  ASSERT_EQ(times.exitCode, 0) << times.output;
  EXPECT_NE(ClocksOf(Read("kvn.lst"), "straight"), want) << Read("kvn.lst");
}

}  // namespace
