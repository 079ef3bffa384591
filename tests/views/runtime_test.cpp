// The run-time measurement on the built-in simulator: the RunTime commands
// and window, the RUNTIME functions against the simulated time that the
// simulator reports, and the link test PERFTEST.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emuvco.h"
#include "simul/simtime.h"
#include "tests/support/run_fixture.h"
#include "tests/support/sim_debugger.h"
#include "tests/views/views_fixture.h"
#include "window/scrint.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Simulated picoseconds in time units (1/12.8 ns), as the simulator's
// counter converts them: times 0.0128 in 64-bit fixed point.
std::int64_t Units(std::int64_t ps) {
  const unsigned __int128 factor = 236118324143482261ull;
  return static_cast<std::int64_t>((static_cast<unsigned __int128>(ps) * factor) >> 64);
}

std::string Time(std::int64_t t) {
  char text[32] = {};
  return std::string(text, static_cast<std::size_t>(FMT_Time(text, t)));
}

class RunTimeSimTest : public ViewsTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    OS_SetClockHooks(simtest::TickingClock());
    simtest::SelectSimulator();
    StartDebugger();
    ASSERT_TRUE(Run("SYStem.Up")) << Key();
    // 0x100: addi r2, r2, 1 (three times), then a loop on itself.
    ASSERT_TRUE(Run("Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x003FFF06")) << Key();
    ASSERT_TRUE(Run("Register.Set PC 0x100")) << Key();
  }
  void TearDown() override {
    simtest::ReleaseSimulator();
    CoreTest::TearDown();
  }

  // The value of a time function as a script sees it.
  static std::int64_t Fn(const std::string& expression) {
    CbfExecutingScope executing;
    const int ok = CBF_EvaluateAddressText(expression.c_str(), 0x7FFF);
    EXPECT_NE(ok, 0) << expression << " " << Key();
    return static_cast<std::int64_t>(PAR_Result().I());
  }
  // A run of the simulated core that moves the simulated time on: Go, a
  // look at the running target, then Break.  The simulated time of the run.
  static std::int64_t GoAndBreak() {
    const std::int64_t before = SIMUL_Now();
    EXPECT_TRUE(Run("Go")) << Key();
    for (int i = 0; i < 200 && SIMUL_Now() == before; ++i) EMU_WaitForStop(1);
    EXPECT_TRUE(Run("Break")) << Key();
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(10);
    EXPECT_EQ(EMU_RunState(), 0);
    return SIMUL_Now() - before;
  }
  // The RunTime window drawn: its header, labels and body lines.
  static WindowRecord& RunTimeWindow() {
    EXPECT_TRUE(Run("RunTime")) << Key();
    WindowRecord* w = Top();
    EXPECT_NE(w, nullptr);
    w->redraw |= kRedrawFull;
    DrawAll();
    return *w;
  }
  // The cell of row r and column c (1 ref A ... 4 actual) of a body line.
  static std::string Cell(WindowRecord& w, int r, int c) {
    std::string line;
    for (std::uint32_t cell : BodyCells(w, r)) line += static_cast<char>(cell & 0xFF);
    return line.substr(static_cast<std::size_t>(c - 1) * 12, 10);
  }
  // Points the pointer at the cell and hands the window an event.
  static int Event(WindowRecord& w, int r, int c, int code) {
    WinPointer& p = WIN_Pointer();
    p = WinPointer{};
    p.inside = true;
    p.line = p.contentLine = r;
    p.column = p.contentColumn = (c - 1) * 12 + 3;
    return w.elementCommand(w, code);
  }
};

TEST_F(RunTimeSimTest, AfterInitTheReferenceCellsShowZero) {
  const std::int64_t run = GoAndBreak();
  ASSERT_GT(run, 0);
  ASSERT_TRUE(Run("RT.Init")) << Key();
  WindowRecord& w = RunTimeWindow();
  EXPECT_EQ(HeaderLine(w).rfind("ref A       ref B       laststart   actual  ", 0), 0u) << HeaderLine(w);
  const char* labels[] = {"zero     ", "ref A    ", "ref B    ", "laststart"};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(LeftLine(w, r).substr(0, 9), labels[r]) << r;
  const std::string zero = Time(0);
  const std::string unset = "     -    ";
  // Cells that end at ref A or ref B, and (the simulated time stands while
  // the core is stopped) the ones that end at actual without the last start.
  struct Case {
    int r, c;
    std::string text;
  };
  const Case cases[] = {{0, 1, zero}, {0, 2, zero}, {1, 2, zero}, {0, 4, zero}, {1, 4, zero}, {2, 4, zero},
                        {0, 3, unset}, {1, 3, unset}, {2, 3, unset}, {3, 4, unset}};
  for (const Case& c : cases) EXPECT_EQ(Cell(w, c.r, c.c), c.text) << c.r << "," << c.c;
  EXPECT_EQ(Fn("RUNTIME.LASTRUN()"), 0);
  EXPECT_EQ(Fn("RUNTIME.ACTUAL()"), 0);

  // A run: ref A set after it holds the run's length; actual moved on.
  const std::int64_t second = GoAndBreak();
  ASSERT_TRUE(Run("RunTime.refA")) << Key();
  w.redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(Cell(w, 0, 1), Time(Units(SIMUL_Now()) - Units(SIMUL_Now() - second)));
  EXPECT_EQ(Cell(w, 0, 2), zero);
  EXPECT_EQ(Cell(w, 1, 4), zero);
  EXPECT_NE(Cell(w, 3, 4), unset);
}

TEST_F(RunTimeSimTest, LastRunIsTheSimulatedTimeOfTheRun) {
  ASSERT_EQ(GoAndBreak() > 0, true);
  ASSERT_TRUE(Run("RT.RES")) << Key();
  const std::int64_t reset = SIMUL_Now();
  EXPECT_EQ(Fn("RUNTIME.LASTRUN()"), 0);  // no start since
  EXPECT_EQ(Fn("RUNTIME.LAST()"), 0);     // the last start is not set
  const std::int64_t start = SIMUL_Now();
  const std::int64_t run = GoAndBreak();
  ASSERT_GT(run, 0);
  const std::int64_t stop = start + run;
  EXPECT_EQ(Fn("RUNTIME.LASTRUN()"), Units(stop) - Units(start));
  EXPECT_EQ(Fn("RUNTIME.LAST()"), Units(start) - Units(reset));
  EXPECT_EQ(Fn("RUNTIME.ACTUAL()"), Units(stop) - Units(reset));
  EXPECT_EQ(Fn("RUNTIME.REFA()"), 0);
  ASSERT_TRUE(Run("RT.B")) << Key();
  EXPECT_EQ(Fn("RUNTIME.REFB()"), Units(stop) - Units(reset));
  // The simulator reports no accuracy.
  EXPECT_EQ(Fn("RUNTIME.ACCURACY()"), 0);
  // A second run: the last start moves to its beginning.
  const std::int64_t second = GoAndBreak();
  EXPECT_EQ(Fn("RUNTIME.LASTRUN()"), Units(stop + second) - Units(stop));
  EXPECT_EQ(Fn("RUNTIME.LAST()"), Units(stop) - Units(reset));
}

TEST_F(RunTimeSimTest, PointingAndDoubleClickingCells) {
  GoAndBreak();
  ASSERT_TRUE(Run("RT.Init")) << Key();
  GoAndBreak();
  WindowRecord& w = RunTimeWindow();
  // The pointer text: the time in seconds with its whole fraction.
  const std::int64_t actual = Fn("RUNTIME.ACTUAL()");
  ASSERT_GT(actual, 0);
  char full[40] = {};
  const std::string seconds(full, static_cast<std::size_t>(FMT_TimeFullTrim(full, actual)));
  EXPECT_EQ(Event(w, 0, 4, 2), 1);
  EXPECT_EQ(SCR_ClientState().tooltip.text, seconds);
  EXPECT_EQ(SCR_ClientState().tooltip.window, w.number);
  // Between the cells and left of the diagonal there is no cell.
  WinPointer& p = WIN_Pointer();
  p.contentColumn = 10;
  EXPECT_EQ(w.elementCommand(w, 2), 0);
  EXPECT_EQ(Event(w, 2, 1, 4), 0);
  // Double clicks: the cells at ref A set ref A, at ref B set ref B, zero to
  // actual resets every point; the last start's cells do nothing.
  struct Case {
    int r, c;
    bool a, b, zero;
  };
  const Case cases[] = {{0, 3, false, false, false}, {3, 4, false, false, false}, {0, 1, true, false, false},
                        {1, 4, true, false, false},  {0, 2, false, true, false},  {2, 4, false, true, false},
                        {0, 4, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.c));
    ASSERT_TRUE(Run("RT.Init")) << Key();
    GoAndBreak();
    const std::int64_t now = Fn("RUNTIME.ACTUAL()");
    ASSERT_GT(now, 0);
    Event(w, c.r, c.c, 4);
    EXPECT_EQ(Fn("RUNTIME.REFA()"), c.a && !c.zero ? now : 0);
    EXPECT_EQ(Fn("RUNTIME.REFB()"), c.b && !c.zero ? now : 0);
    EXPECT_EQ(Fn("RUNTIME.ACTUAL()"), c.zero ? 0 : now);
  }
}

// PERFTEST with the ticking clock: each phase ends after a thousand looks
// at the clock.
TEST_F(RunTimeSimTest, PerfTestMeasuresAndLeavesTheMemory) {
  ASSERT_TRUE(Run("Data.PATTERN D:0x2000--0x2FFF /ByteCount")) << Key();
  const AddressValue at{0x2000, kData};
  const std::vector<std::uint8_t> before = Peek(at, 4096);
  ASSERT_TRUE(Run("PERFTEST D:0x2000")) << Key();
  static const std::regex text(R"([0-9]+ packets/sec, [0-9]+ bytes/sec upload, [0-9]+ bytes/sec download\.)");
  const std::string shown = MessageText();
  EXPECT_TRUE(std::regex_match(shown.substr(0, shown.find_last_not_of(' ') + 1), text)) << shown;
  EXPECT_EQ(Peek(at, 4096), before);
  EXPECT_FALSE(Run("PERFTEST")) << "the address is required";
  // While the target runs the test is refused and nothing is written.
  ASSERT_TRUE(Run("Go")) << Key();
  EXPECT_FALSE(Run("PERFTEST D:0x2000"));
  EXPECT_EQ(Key(), "#emu_errrun");
  ASSERT_TRUE(Run("Break")) << Key();
  for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(10);
  EXPECT_EQ(Peek(at, 4096), before);
}

// PERFTEST against a back end whose writes or reads fail: a write error ends
// the test with that error and no further writes; without one good read
// nothing is written back at all.
class PerfTestFailureTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    OS_SetClockHooks(simtest::TickingClock());
  }
};

TEST_F(PerfTestFailureTest, FailuresAreReportedAndStopTheWrites) {
  struct Case {
    std::uint8_t failingCode;
    std::size_t maxWrites;
  };
  for (const Case c : {Case{11, 1}, Case{10, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.failingCode));
    target_.status.clear();
    target_.status[c.failingCode] = 16;  // bus error
    target_.sent.clear();
    EXPECT_EQ(Run("PERFTEST D:0x1000"), "#emu_errbuserr");
    EXPECT_LE(target_.Sent(11).size(), c.maxWrites);
    if (c.failingCode == 11) {
      EXPECT_GT(target_.Sent(10).size(), 2u);
    }
  }
  target_.status.clear();
  EXPECT_EQ(Run("PERFTEST D:0x1000"), "");
  EXPECT_GT(target_.Sent(11).size(), 2u);
}

// The counter of the debug hardware (message 4: the counter now, at the last
// start, and the accuracy): the functions, and the pointer text of the last
// run with the accuracy.
class RunTimeCounterTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    StartDebugger();
    EMU_SelectMessageEntry(0x20);  // a back-end of the debug hardware's queue
    EMU_System().systemState = kSysUp;
    target_.onMessage = [this](EmuMessage& m) {
      if (m.Code() != 4) return;
      const std::uint64_t words[3] = {now_, lastStart_, accuracy_};
      std::memcpy(m.Payload(), words, sizeof words);
      m.SetReplyLength(24);
    };
  }
  static std::int64_t Fn(const std::string& expression) {
    CbfExecutingScope executing;
    EXPECT_NE(CBF_EvaluateAddressText(expression.c_str(), 0x7FFF), 0) << expression << " " << Key();
    return static_cast<std::int64_t>(PAR_Result().I());
  }
  std::uint64_t now_ = 50 * 12800000ull;
  std::uint64_t lastStart_ = 10 * 12800000ull;
  std::uint64_t accuracy_ = 128;
};

TEST_F(RunTimeCounterTest, TheHardwareCounterGivesTheFunctionsAndTheAccuracy) {
  ASSERT_NE(EMU_ModeFlags() & kEmuModeQueueMask, 0u);
  ASSERT_EQ(Run("RT.Init"), "");
  // Init clears the last start; the next reading takes the hardware's.
  now_ += 3 * 12800000ull;
  EXPECT_EQ(Fn("RUNTIME.ACTUAL()"), 3 * 12800000ll);
  EXPECT_EQ(Fn("RUNTIME.LASTRUN()"), static_cast<std::int64_t>(now_ - lastStart_));
  EXPECT_EQ(Fn("RUNTIME.LAST()"), -40 * 12800000ll);
  EXPECT_EQ(Fn("RUNTIME.ACCURACY()"), 128);
  ASSERT_EQ(Run("RT.A"), "");
  EXPECT_EQ(Fn("RUNTIME.REFA()"), 3 * 12800000ll);
  EXPECT_EQ(Fn("RUNTIME.REFB()"), 0);
  EXPECT_GT(target_.Sent(4).size(), 6u);

  ASSERT_EQ(Run("RunTime"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WinPointer& p = WIN_Pointer();
  p = WinPointer{};
  p.inside = true;
  p.line = p.contentLine = 3;
  p.column = p.contentColumn = 3 * 12;
  ASSERT_EQ(w->elementCommand(*w, 2), 1);
  char run[40] = {};
  char accuracy[40] = {};
  const int n = FMT_TimeFullTrim(run, static_cast<std::int64_t>(now_ - lastStart_));
  const int m = FMT_TimeTrim(accuracy, 128);
  EXPECT_EQ(SCR_ClientState().tooltip.text, std::string(run, static_cast<std::size_t>(n)) + " (+0/-" +
                                                std::string(accuracy, static_cast<std::size_t>(m)) + ")");
}

}  // namespace
