// The cycles of context tracking against the simulator's own count, and the
// cache configuration the simulator hands to it, from a script as a user
// runs them: the real program headless on the built-in simulator
// ("KEZ=SIM") loads the cycle program (fixtures/ctscycles/cycles.elf, made
// by make.sh: array walks over a 4 KB array at 0x10010000 and a call
// through a pointer, -O2), records its run with the Analyzer and reads the
// simulated time (RUNTIME.ACTUAL) where the recording starts and where the
// run stops at done.  CTS.Mode CACHE processes the recording;
// CTS.CACHE.ViewStalls at the last record shows the cycles of the
// instructions before it.  The simulator takes 0.1 us a cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/run_kvnview.h"

namespace {

const std::string kFixture = std::string(KVN_SOURCE_DIR) + "/tests/program/fixtures/ctscycles/cycles.elf";

// The seven figures of the first row of a ViewStalls printout: total,
// idles, work, stalls, mstalls, istalls, fstalls; then the row under it
// (gaps under idles, instrs under work).
struct Stalls {
  std::vector<std::int64_t> figures;
  std::vector<std::int64_t> counts;
};

std::vector<std::int64_t> Numbers(const std::string& line) {
  static const std::regex kNumber("(-?[0-9]+)\\.\\*");
  std::vector<std::int64_t> numbers;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), kNumber); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stoll((*it)[1].str()));
  return numbers;
}

Stalls ReadStalls(const std::string& listing) {
  Stalls s;
  const std::vector<std::string> lines = progtest::Lines(listing);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("total", 0) != 0) continue;
    s.figures = Numbers(lines[i + 1]);
    // The row of gaps and instrs, below the times and shares.
    for (std::size_t k = i + 2; k < lines.size() && s.counts.empty(); ++k)
      if (const std::vector<std::int64_t> n = Numbers(lines[k]); n.size() == 2) s.counts = n;
    break;
  }
  return s;
}

// Simulated seconds ("0.003112700s") in cycles of 0.1 us.
std::int64_t Cycles(const std::string& seconds) { return std::llround(std::strtod(seconds.c_str(), nullptr) * 1e7); }

class CtsCyclesProgram : public progtest::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    Write("cfg.kvn", "OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n");
    Write("cycles.elf", progtest::ReadFile(kFixture));
  }
  static std::string End() { return "QUIT 0\nfailed:\nQUIT 4\n"; }
};

TEST_F(CtsCyclesProgram, TheTotalOfAProcessedRecordingIsTheSimulatorsCycleCount) {
  // Beside the walked array (the data side) the map may wait on the code
  // itself, or on the two words of .sdata and .sbss (combine, total) in the
  // code's page, which then is no plain memory: its fetches go through the
  // bus.  A fetch that waits holds the instruction's own clock.
  struct Case {
    const char* name;
    const char* waits;         // the memory map of the run
    const char* from;          // where the recording starts
    std::int64_t fetchWaits;   // the stall clocks of each fetch
    std::int64_t accessWaits;  // the stall clocks of every timed load or store are a multiple of it (0: none)
  };
  const Case cases[] = {
      {"no waits from _start", "", "_start", 0, 0},
      {"no waits from sum", "", "sum", 0, 0},
      // Two wait states at each of the walk's loads and stores: the
      // instruction's own clock is one of the three an access takes.
      {"walk waits from _start", "MAP.WAIT 2. 0x10010000--0x10010FFF\n", "_start", 0, 2},
      {"walk waits from sum", "MAP.WAIT 2. 0x10010000--0x10010FFF\n", "sum", 0, 2},
      // The fetch took the clock: a load or store of the variables beside
      // the code takes its one.
      {"code waits from _start", "MAP.WAIT 1. 0x10000000--0x10000317\n", "_start", 1, 1},
      {"code waits from sum", "MAP.WAIT 1. 0x10000000--0x10000317\n", "sum", 1, 1},
      {"code and walk waits", "MAP.WAIT 3. 0x10000000--0x1000FFFF\nMAP.WAIT 2. 0x10010000--0x10010FFF\n", "_start",
       3, 1},
      {"variables wait in the code's page", "MAP.WAIT 2. 0x10000318--0x1000031F\n", "_start", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = c.from;
    std::string script = "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf cycles.elf\nRegister.Set PC _start\n";
    script += c.waits;
    if (from != "_start") script += "Go " + from + "\nWAIT !STATE.RUN() 10.s\n";
    // The memory and registers where the recording starts.
    script += "CTS.CAPTURE\nAnalyzer.Init\nAnalyzer.Arm\nOPEN #1 times.txt /Create\nWRITE #1 RUNTIME.ACTUAL()\n"
              "Go done\nWAIT !STATE.RUN() 10.s\nWRITE #1 RUNTIME.ACTUAL()\nCLOSE #1\n"
              "Analyzer.CLOCK 10MHz\nCTS.UseVM ON\nCTS.Mode CACHE\nCTS.PROCESS\n";
    // At the last record (done) after the processing, and again after a
    // move back, which replays from a checkpoint.
    script += "CTS.GOTO -1.\nWinPrint.CTS.CACHE.ViewStalls\nCOPY kvn.lst processed.lst\n"
              "CTS.GOTO (0.-A.RECORDS()/2.)\nCTS.GOTO -1.\nWinPrint.CTS.CACHE.ViewStalls\nCOPY kvn.lst replayed.lst\n";
    Write("kvn.cmm", script + End());
    const progtest::RunResult r = Run("kvn.cmm");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> times = progtest::Lines(Read("times.txt"));
    ASSERT_EQ(times.size(), 2u) << Read("times.txt");
    const std::int64_t simulated = Cycles(times[1]) - Cycles(times[0]);
    ASSERT_GT(simulated, 10000);

    const Stalls processed = ReadStalls(Read("processed.lst"));
    ASSERT_EQ(processed.figures.size(), 7u) << Read("processed.lst");
    ASSERT_EQ(processed.counts.size(), 2u) << Read("processed.lst");
    const std::int64_t total = processed.figures[0], idles = processed.figures[1], work = processed.figures[2],
                       stalls = processed.figures[3], mstalls = processed.figures[4],
                       istalls = processed.figures[5], fstalls = processed.figures[6];
    const std::int64_t gaps = processed.counts[0], instrs = processed.counts[1];
    EXPECT_EQ(total, simulated);
    EXPECT_EQ(total, idles + work);
    EXPECT_EQ(idles, 0);
    EXPECT_EQ(gaps, 0);
    // Every cycle beyond one an instruction is a stall of the data or the
    // instruction side; the fetch stalls of the cache model take none.
    EXPECT_EQ(work - instrs, mstalls + istalls);
    EXPECT_GT(fstalls, 0);
    EXPECT_EQ(stalls, mstalls + istalls + fstalls);
    EXPECT_EQ(istalls, c.fetchWaits * instrs);
    if (c.accessWaits == 0) {
      EXPECT_EQ(mstalls, 0);
    } else {
      EXPECT_GT(mstalls, 0);
      EXPECT_EQ(mstalls % c.accessWaits, 0);
    }
    if (c.fetchWaits == 0 && c.accessWaits == 0) {
      EXPECT_EQ(work, instrs);
      EXPECT_EQ(stalls, fstalls);
    }
    // The replay from a checkpoint books no gap at its start.
    const Stalls replayed = ReadStalls(Read("replayed.lst"));
    ASSERT_EQ(replayed.figures.size(), 7u) << Read("replayed.lst");
    ASSERT_EQ(replayed.counts.size(), 2u) << Read("replayed.lst");
    EXPECT_EQ(replayed.figures[1], 0) << "idles";
    EXPECT_EQ(replayed.counts[0], 0) << "gaps";
    EXPECT_EQ(replayed.figures[2] - replayed.counts[1], replayed.figures[4] + replayed.figures[5]);
    EXPECT_EQ(replayed.figures[5], c.fetchWaits * replayed.counts[1]) << "istalls";
  }
}

// With the cycle base Bus the stall clocks are those the cache model's
// transfers took on the buses: a data cache and an instruction cache of 512
// bytes miss often on the walk, and ViewBus shows the clocks of BUS0.
TEST_F(CtsCyclesProgram, InBusCyclesTheStallsAreTheClocksOfTheTransfers) {
  Write("kvn.cmm",
        "ON ERROR GOTO failed\nSYStem.Up\nData.LOAD.Elf cycles.elf\nRegister.Set PC _start\n"
        "CTS.CAPTURE\nAnalyzer.Init\nAnalyzer.Arm\nGo done\nWAIT !STATE.RUN() 10.s\n"
        "Analyzer.CLOCK 10MHz\nCTS.UseVM ON\nCTS.Mode CACHE\n"
        "CTS.CACHE.SETS DC 16.\nCTS.CACHE.WAYS DC 1.\nCTS.CACHE.Width DC 32.\n"
        "CTS.CACHE.SETS IC 16.\nCTS.CACHE.WAYS IC 1.\nCTS.CACHE.Width IC 32.\n"
        "CTS.CACHE.DefineBus BUS0 0x0--0xFFFFFFFF SIMPLE32 10MHz 2. 3. 1. 4. 2. 1. 5. 2.\n"
        "CTS.CACHE.CYcles Bus\nCTS.PROCESS\nCTS.GOTO -1.\n"
        "WinPrint.CTS.CACHE.ViewStalls\nCOPY kvn.lst stalls.lst\nWinPrint.CTS.CACHE.ViewBus\nCOPY kvn.lst bus.lst\n" +
            End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const Stalls s = ReadStalls(Read("stalls.lst"));
  ASSERT_EQ(s.figures.size(), 7u) << Read("stalls.lst");
  ASSERT_EQ(s.counts.size(), 2u) << Read("stalls.lst");
  std::vector<std::int64_t> bus;
  for (const std::string& line : progtest::Lines(Read("bus.lst")))
    if (line.rfind(" BUS0", 0) == 0) bus = Numbers(line);
  // The eight transfer counts, the bytes and the clocks.
  ASSERT_EQ(bus.size(), 10u) << Read("bus.lst");
  const std::int64_t clocks = bus[9];
  ASSERT_GT(clocks, 0);
  EXPECT_EQ(bus[0] * 2 + bus[1] * 3 + bus[2] + bus[3] * 4 + bus[4] * 2 + bus[5] + bus[6] * 5 + bus[7] * 2, clocks);
  const std::int64_t work = s.figures[2], stalls = s.figures[3], mstalls = s.figures[4], istalls = s.figures[5],
                     fstalls = s.figures[6], instrs = s.counts[1];
  EXPECT_EQ(mstalls + istalls, clocks);
  EXPECT_EQ(work, instrs + clocks);
  EXPECT_EQ(stalls, clocks + fstalls);
  EXPECT_GT(mstalls, istalls) << "the walk misses in the data cache";
}

// The cache configuration of the simulated core is the one context
// tracking starts from; the simulator offers the cache capture, so UseCACHE
// is open with its rules.
TEST_F(CtsCyclesProgram, ResetTakesTheSimulatorsCachesAndUseCacheFollowsItsRules) {
  Write("kvn.cmm",
        "ON ERROR GOTO failed\nSYStem.Up\n"
        "SIM.CACHE.SETS DC 64.\nSIM.CACHE.WAYS DC 2.\nSIM.CACHE.Width DC 32.\nSIM.CACHE.Replacement DC LRU\n"
        "SIM.CACHE.SETS IC 128.\nSIM.CACHE.WAYS IC 4.\nSIM.CACHE.WAYS ITLB 8.\n"
        "SIM.CACHE.SETS TLB0 16.\nSIM.CACHE.WAYS TLB0 4.\n"
        "OPEN #1 before.txt /Create\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.SETS(\"DC\"))\n"
        "CLOSE #1\n"
        "CTS.RESet\n"
        "OPEN #1 after.txt /Create\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.SETS(\"DC\"))\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.WAYS(\"DC\"))\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.WIDTH(\"DC\"))\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.SETS(\"IC\"))\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.WAYS(\"IC\"))\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.WIDTH(\"IC\"))\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.ENTRIES(\"ITLB\"))\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.ENTRIES(\"TLB0\"))\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.CACHE.SETS(\"L2\"))\n"
        "CTS.Mode CACHE\n"
        "CTS.UseCACHE OFF\n"
        "CTS.UseCACHE ON\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.OPTION(\"USECACHE\"))\n"
        "CTS.UseSIM OFF\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.OPTION(\"USECACHE\"))\n"
        "CTS.UseCACHE ON\n"
        "WRITE #1 FORMAT.DECIMAL(0.,CTS.OPTION(\"USECACHE\"))\n"
        "CLOSE #1\n" +
            End());
  const progtest::RunResult r = Run("kvn.cmm");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Read("before.txt"), "0\n") << "the settings count from the next reset";
  EXPECT_EQ(progtest::Lines(Read("after.txt")),
            (std::vector<std::string>{"64", "2", "32", "128", "4", "16", "8", "64", "0", "1", "0", "0"}));
}

}  // namespace
