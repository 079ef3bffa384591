// The performance analyser tried as a new user would: the real program
// headless loads the -O2 hot-loop program (tests/trace_perf/fixtures), sets
// PERF.Mode FUNCTION and METHOD StopAndGo, opens PERF.List, lets the
// program run while the window refreshes (SCREEN.ALways) and prints the
// list with WinPrint.  On the simulator each function's ratio lies within
// four and a half standard deviations of its share of the instructions that QEMU
// executed (hotloop.shares); "(other)" holds the functions without
// debugging information (libgcc's division).
// Once on the built-in simulator, once on the GDB back-end against QEMU;
// and a script that waits without redrawing any window, printing the list
// before and after Break.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"
#include "tests/support/peers.h"
#include "tests/support/qemu_gdb.h"

namespace {

std::string Fixture(const std::string& name) {
  return std::string(KVN_SOURCE_DIR) + "/tests/trace_perf/fixtures/" + name;
}

// The shares of hotloop.shares, in percent.
std::map<std::string, double> Shares() {
  std::map<std::string, double> shares;
  std::ifstream in(Fixture("hotloop.shares"));
  std::string name;
  double share = 0;
  while (in >> name >> share) shares[name] = share;
  return shares;
}

// The ratio per name of a printed "PERF.List Name Ratio": the cells between
// the column separators.
std::map<std::string, double> PrintedRatios(const std::vector<std::string>& lines) {
  std::map<std::string, double> ratios;
  static const std::regex row(R"(^[^*]*\*\s*(\S+)\s*\*\s*([0-9.]+)%\*)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, row)) ratios[m[1]] = std::strtod(m[2].str().c_str(), nullptr);
  }
  return ratios;
}

// The hits per name of a printed "PERF.List Name Ratio Hits".
std::map<std::string, long> PrintedHits(const std::vector<std::string>& lines) {
  std::map<std::string, long> hits;
  static const std::regex row(R"(^[^*]*\*\s*(\S+)\s*\*\s*[0-9.]+%\*\s*([0-9]+)\.\*)");
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, row)) hits[m[1]] = std::stol(m[2]);
  }
  return hits;
}

class PerfProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("hotloop.elf", progtest::ReadFile(Fixture("hotloop.elf")));
  }
  void Configure(const std::string& kez) {
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=" + kez + "\n");
  }
  // Runs the hot-loop program for the seconds with the list open; the
  // printed list.
  std::vector<std::string> Measure(int seconds) {
    Write("kvn.cmm",
          "ON ERROR GOTO failed\n"
          "SYStem.Up\n"
          "Data.LOAD.Elf hotloop.elf\n"
          "PERF.RESet\n"
          "PERF.Mode FUNCTION\n"
          "PERF.METHOD StopAndGo\n"
          "PERF.List Name Ratio Hits\n"
          "SCREEN.ALways\n"
          "Go\n"
          "WAIT " + std::to_string(seconds) + ".s\n"
          "WinPrint.PERF.List Name Ratio Hits\n"
          "QUIT 0\n"
          "failed:\n"
          "QUIT 4\n");
    std::remove((dir_ + "/kvn.lst").c_str());
    const progtest::RunResult r = Run("kvn.cmm");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return progtest::Lines(Read("kvn.lst"));
  }
  // Every function of the list against its share, to within the points
  // given, or (points 0) within four and a half standard deviations of a
  // share sampled as often as the list's hits, and three samples more for
  // the few hits of a small share; "(other)" against the shares of the
  // functions the list does not name.  Each run compares six names, and
  // three standard deviations failed about one run in fifty.
  static void Check(const std::vector<std::string>& lines, double points) {
    const std::map<std::string, double> ratios = PrintedRatios(lines);
    std::ostringstream printed;
    for (const std::string& l : lines) printed << l << "\n";
    ASSERT_TRUE(ratios.count("(other)")) << printed.str();
    ASSERT_TRUE(ratios.count("work_a")) << printed.str();
    std::map<std::string, double> shares = Shares();
    double other = 0;
    for (const auto& [name, share] : shares)
      if (!ratios.count(name)) other += share;
    shares["(other)"] = other;
    long samples = 0;
    for (const auto& [name, n] : PrintedHits(lines)) samples += n;
    if (points == 0) {
      ASSERT_GT(samples, 1000) << printed.str();
    }
    double sum = 0;
    for (const auto& [name, ratio] : ratios) {
      SCOPED_TRACE(name);
      sum += ratio;
      const double share = shares.count(name) ? shares[name] : 0.0;
      const double p = share / 100.0;
      // The printed ratio is rounded to a thousandth of a percent.
      const double n = static_cast<double>(samples);
      const double tolerance =
          points != 0 ? points : 4.5 * 100.0 * std::sqrt(p * (1.0 - p) / n) + 100.0 * 3.0 / n + 0.001;
      EXPECT_NEAR(ratio, share, tolerance) << printed.str();
    }
    EXPECT_NEAR(sum, 100.0, 0.1) << printed.str();
  }
};

// STOre after a set of PERF commands, the analyser reset and the stored
// script run with DO: STOre writes the same lines again.
TEST_F(PerfProgram, StoredSettingsRunAfterResetGiveTheSameSettings) {
  Configure("SIM");
  Write("kvn.cmm",
        "ON ERROR GOTO failed\n"
        "SYStem.Up\n"
        "Data.LOAD.Elf hotloop.elf\n"
        "PERF.METHOD StopAndGo\n"
        "PERF.Gate 250.ms\n"
        "PERF.Address work_a\n"
        "PERF.SnoopAddress mark\n"
        "PERF.SnoopSize Long\n"
        "PERF.Sort RATIO\n"
        "PERF.Mode FUNCTION\n"
        "STOre a.cmm NoDate PERF\n"
        "PERF.RESet\n"
        "STOre reset.cmm NoDate PERF\n"
        "DO a.cmm\n"
        "STOre b.cmm NoDate PERF\n"
        "QUIT 0\n"
        "failed:\n"
        "QUIT 4\n");
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::vector<std::string> a = Stored("a.cmm");
  ASSERT_GE(a.size(), 9u) << Read("a.cmm");
  EXPECT_EQ(a[0], "PERF.RESET");
  EXPECT_EQ(a[1], "PERF.METHOD PCSNOOP");
  EXPECT_EQ(a[2], "PERF.GATE 0.250000000s");
  EXPECT_EQ(a[3], "PERF.ADDRESS C:0x10000044--0x10000067") << Read("a.cmm");  // the range of work_a
  EXPECT_EQ(a[a.size() - 2], "PERF.MODE FUNCTION");
  EXPECT_NE(Stored("reset.cmm"), a);
  EXPECT_EQ(Stored("b.cmm"), a) << Read("b.cmm");
}

TEST_F(PerfProgram, FunctionRatiosOnTheSimulatorFollowTheShares) {
  Configure("SIM");
  Check(Measure(10), 0);
}

// A script that waits while the target runs redraws no window (the screen
// is not SCREEN.ALways): the open list measures all the same, and Break
// keeps what it measured.  The gate is made long before the first print,
// so that no gate ends between the two prints.  The list is opened before
// Go, or while the target runs.
TEST_F(PerfProgram, BreakKeepsTheSamplesOfAListThatWasNotRedrawn) {
  Configure("SIM");
  const std::string list = "PERF.List Name Ratio Hits\n";
  for (const bool openedRunning : {false, true}) {
    SCOPED_TRACE(openedRunning ? "opened while running" : "opened before Go");
    Write("kvn.cmm", "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf hotloop.elf\nPERF.RESet\nPERF.Mode FUNCTION\n"
                     "PERF.METHOD StopAndGo\n" + std::string(openedRunning ? "" : list) + "Go\n" +
                     (openedRunning ? list : "") +
                     "WAIT 5.s\nPERF.Gate 100.s\nPRinTer.FILE before.lst\nWinPrint.PERF.List Name Ratio Hits\n"
                     "Break\nWAIT !STATE.RUN() 5.s\nPRinTer.FILE after.lst\nWinPrint.PERF.List Name Ratio Hits\n"
                     "QUIT 0\nfailed:\nQUIT 4\n");
    std::remove((dir_ + "/before.lst").c_str());
    std::remove((dir_ + "/after.lst").c_str());
    const progtest::RunResult r = Run("kvn.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> before = progtest::Lines(Read("before.lst"));
    const std::vector<std::string> after = progtest::Lines(Read("after.lst"));
    EXPECT_EQ(after, before) << Read("after.lst");
    const std::map<std::string, long> hits = PrintedHits(after);
    long total = 0;
    for (const auto& [name, n] : hits) total += n;
    EXPECT_GT(total, 1000) << Read("after.lst");
    Check(after, 0);
  }
}

TEST_F(PerfProgram, FunctionRatiosOnQemuFollowTheShares) {
  if (!qemugdb::Available()) GTEST_SKIP() << "qemu-system-nios2 is not installed";
  const int port = peers::FreePort();
  // One instruction per translated block: QEMU notices a break request only
  // at the end of a block, which would give the block ends the samples.
  peers::Process qemu({"qemu-system-nios2", "-M", "nios2-generic-nommu", "-kernel", dir_ + "/hotloop.elf", "-S",
                       "-display", "none", "-serial", "none", "-monitor", "none", "-singlestep", "-gdb",
                       "tcp:127.0.0.1:" + std::to_string(port)},
                      dir_ + "/qemu.out");
  ASSERT_TRUE(peers::WaitForTcp(port)) << qemu.Output();
  Configure("GDB tcp:127.0.0.1:" + std::to_string(port));
  // About 50 samples a second over GDB: 20 s give the shares to about 2
  // points, but where QEMU stops after a break request depends on how the
  // host schedules it: on a loaded host of two cores a share came out 7
  // points low.
  Check(Measure(20), 10.0);
}

}  // namespace
