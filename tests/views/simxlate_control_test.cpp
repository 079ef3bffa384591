// Run control on code that the built-in simulator has translated to host
// code: breakpoints inside a loop whose translation is chained to itself, a
// data breakpoint on a store of a translated run, code that rewrites an
// instruction and then runs it, and steps inside translated code.  Each case
// runs its commands with the translator allowed and with it off
// (SYStem.Option SIMXLATE), stops where it is expected to, and the same in
// both.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/simcore.h"
#include "emu/simxlate.h"
#include "simul/simrec.h"
#include "tests/support/sim_debugger.h"

namespace {

// Where a command stopped.
struct Stop {
  std::uint32_t pc;
  std::uint32_t r2;
  std::uint32_t r6;
  bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stop& s) {
  return os << std::hex << "pc 0x" << s.pc << std::dec << " r2 " << s.r2 << " r6 " << s.r6;
}

struct Case {
  const char* name;
  std::vector<std::string> setup;     // the program, its registers and breakpoints
  std::vector<std::string> commands;  // each stops the target again
  std::vector<Stop> expected;         // where each command stops
  std::uint32_t translated;           // an address whose run the translator holds afterwards
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// loop: addi r2, r2, 1 ; stw r2, 0(r3) ; ldw r4, 0(r3) ; addi r6, r6, 3 ;
//       bne r2, r5, loop
// end:  br end
const std::vector<std::string> kLoop = {
    "Data.Set P:0x100 %Long 0x10800044 0x18800015 0x19000017 0x318000C4 0x117FFB1E 0x003FFF06",
    "Register.Set PC 0x100", "Register.Set R2 0", "Register.Set R3 0x2000", "Register.Set R5 1000.",
    "Register.Set R6 0"};

// 0x100: call 0x200 ; stw r7, 0(r8) ; call 0x200 ; stw r9, 0(r10) ;
//        addi r6, r6, 100 ; end: br end
// 0x200: addi r6, r6, 3 ; ret
// The first store makes the called "addi r6, r6, 3" (translated by the
// first call) "addi r6, r6, 7"; the second makes the instruction after it,
// in the same run, "addi r6, r6, 1000".
const std::vector<std::string> kRewrite = {
    "Data.Set P:0x100 %Long 0x00002000 0x41C00015 0x00002000 0x52400015 0x31801904 0x003FFF06",
    "Data.Set P:0x200 %Long 0x318000C4 0xF800283A",
    "Register.Set PC 0x100", "Register.Set R2 0", "Register.Set R6 0", "Register.Set R7 0x318001C4",
    "Register.Set R8 0x200",
    "Register.Set R9 0x3180FA04", "Register.Set R10 0x110", "Register.Set SP 0x8000"};

// loop: call 0x200 ; addi r2, r2, 1 ; bne r2, r5, loop ; end: br end
// 0x200: addi r6, r6, 3 ; ret
const std::vector<std::string> kCalls = {
    "Data.Set P:0x100 %Long 0x00002000 0x10800044 0x117FFD1E 0x003FFF06",
    "Data.Set P:0x200 %Long 0x318000C4 0xF800283A",
    "Register.Set PC 0x100", "Register.Set R2 0", "Register.Set R5 1000.", "Register.Set R6 0",
    "Register.Set SP 0x8000"};

std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

std::vector<Stop> EveryPass(std::uint32_t pc, int passes, std::uint32_t r6Before) {
  std::vector<Stop> stops;
  for (int k = 1; k <= passes; ++k)
    stops.push_back({pc, static_cast<std::uint32_t>(k), 3u * static_cast<std::uint32_t>(k - 1) + r6Before});
  return stops;
}

std::vector<Stop> Then(std::vector<Stop> stops, const std::vector<Stop>& more) {
  stops.insert(stops.end(), more.begin(), more.end());
  return stops;
}

const std::vector<std::string> kTenGos(10, "Go");

class SimXlateControlTest : public SimDebuggerTest, public ::testing::WithParamInterface<Case> {
 protected:
  static bool WaitStopped() {
    for (int i = 0; i < 20000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  static std::uint32_t Reg(int index) { return EMU_RegisterContext(kRegCurrent)[index]; }

  // The case's commands on a fresh core with the translator allowed or off.
  // With recorded, the analyzer is off before them, so that each Go arms
  // it and the simulator records the run's bus cycles: those of each stop
  // go there.
  std::vector<Stop> Stops(bool translate, std::vector<std::vector<BusCycleRecord>>* recorded = nullptr) {
    const Case& c = GetParam();
    EXPECT_EQ(Run("SYStem.Down"), "");
    EXPECT_EQ(Run(translate ? "SYStem.Option SIMXLATE ON" : "SYStem.Option SIMXLATE OFF"), "");
    EXPECT_EQ(Run("SYStem.Up"), "");
    for (const std::string& line : c.setup) EXPECT_EQ(Run(line), "") << line;
    if (recorded) {
      EXPECT_EQ(Run("Analyzer.OFF"), "");
    }
    std::vector<Stop> stops;
    for (const std::string& command : c.commands) {
      EXPECT_EQ(Run(command), "") << command;
      if (command.rfind("Break.", 0) == 0) continue;
      if (!WaitStopped()) {
        ADD_FAILURE() << command << " after stop " << stops.size() << " did not stop";
        break;
      }
      stops.push_back({Reg(kRegWordPc), Reg(2), Reg(6)});
      if (recorded) recorded->push_back(Recorded());
    }
    return stops;
  }

  // The bus cycles the simulator recorded, oldest first.
  static std::vector<BusCycleRecord> Recorded() {
    std::int32_t count = 0;
    SIMUL_BusTraceState(&count, nullptr);
    std::vector<BusCycleRecord> records(static_cast<std::size_t>(count));
    for (std::int32_t n = 0; n < count; ++n)
      if (!SIMUL_BusRecordAt(count - 1 - n, &records[static_cast<std::size_t>(n)])) return {};
    return records;
  }
};

TEST_P(SimXlateControlTest, StopsWhereExpectedTranslatedOrNot) {
  const Case& c = GetParam();
  const SimXlateStats before = SIMXLATE_Stats();
  const std::vector<Stop> translated = Stops(true);
  const SimXlateStats after = SIMXLATE_Stats();
  if (SIMXLATE_Available()) {
    EXPECT_TRUE(SIMXLATE_IsTranslated(c.translated)) << std::hex << c.translated;
    EXPECT_GT(after.entries, before.entries);
  }
  const std::vector<Stop> interpreted = Stops(false);
  EXPECT_EQ(SIMXLATE_Stats().entries, after.entries);
  EXPECT_EQ(translated, c.expected);
  EXPECT_EQ(interpreted, c.expected);
}

// The times are compared from the first record of each stop: the
// recording time of a session goes on from the last one's.
TEST_P(SimXlateControlTest, RecordsTheSameBusCyclesTranslatedOrNot) {
  const Case& c = GetParam();
  std::vector<std::vector<BusCycleRecord>> translated, interpreted;
  const SimXlateStats before = SIMXLATE_Stats();
  EXPECT_EQ(Stops(true, &translated), c.expected);
  // The Gos that recorded ran translated code.
  if (SIMXLATE_Available()) {
    EXPECT_GT(SIMXLATE_Stats().entries, before.entries);
  }
  EXPECT_EQ(Stops(false, &interpreted), c.expected);
  ASSERT_EQ(translated.size(), interpreted.size());
  std::size_t records = 0;
  for (std::size_t k = 0; k < interpreted.size(); ++k) {
    ASSERT_EQ(translated[k].size(), interpreted[k].size()) << "stop " << k + 1;
    records += interpreted[k].size();
    for (std::size_t n = 0; n < interpreted[k].size(); ++n) {
      const BusCycleRecord& a = interpreted[k][n];
      const BusCycleRecord& b = translated[k][n];
      const std::int64_t at = a.time - interpreted[k][0].time;
      const std::int64_t bt = b.time - translated[k][0].time;
      ASSERT_TRUE(at == bt && a.address == b.address && a.data == b.data && a.access == b.access)
          << "stop " << k + 1 << ", record " << n << std::hex << ": 0x" << a.address << " 0x" << a.data << " 0x"
          << a.access << std::dec << " at " << at << " against 0x" << std::hex << b.address << " 0x" << b.data
          << " 0x" << b.access << std::dec << " at " << bt;
    }
  }
  EXPECT_GT(records, 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimXlateControlTest,
    ::testing::Values(
        // Every pass stops at the breakpoint, the rest runs to the end.
        Case{"BreakpointInsideTheChainedLoop", With(kLoop, {"Break.Set P:0x10C"}),
             With(kTenGos, {"Break.Delete", "Break.Set P:0x114", "Go"}),
             Then(EveryPass(0x10C, 10, 0), {{0x114, 1000, 3000}}), 0x100},
        Case{"ComparatorInsideTheChainedLoop", With(kLoop, {"Break.Set P:0x10C /Onchip"}),
             With(kTenGos, {"Break.Delete", "Break.Set P:0x114 /Onchip", "Go"}),
             Then(EveryPass(0x10C, 10, 0), {{0x114, 1000, 3000}}), 0x100},
        // The store of each pass stops the run after it.
        Case{"DataBreakpointOnTheStore", With(kLoop, {"Break.Set D:0x2000 /Write"}),
             With(kTenGos, {"Break.Delete", "Break.Set P:0x114", "Go"}),
             Then(EveryPass(0x108, 10, 0), {{0x114, 1000, 3000}}), 0x108},
        Case{"RewrittenInstructionsRunAsWritten", With(kRewrite, {"Break.Set P:0x114"}), {"Go"},
             {{0x114, 0, 3 + 7 + 1000}}, 0x200},
        // Steps and steps over the call, after the loop ran translated.
        Case{"StepsInsideTranslatedCode", With(kCalls, {"Break.Set P:0x104"}),
             {"Go", "Go", "Go", "Break.Delete", "Step", "Step", "Step.Over", "Step", "Step", "Step", "Step", "Step",
              "Step.Over"},
             {{0x104, 0, 3},
              {0x104, 1, 6},
              {0x104, 2, 9},
              {0x108, 3, 9},
              {0x100, 3, 9},
              {0x104, 3, 12},
              {0x108, 4, 12},
              {0x100, 4, 12},
              {0x200, 4, 12},
              {0x204, 4, 15},
              {0x104, 4, 15},
              {0x108, 5, 15}},
             0x108}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
