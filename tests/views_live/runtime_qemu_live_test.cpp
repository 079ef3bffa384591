// The run-time measurement against QEMU's NIOS II system emulator through
// the GDB back-end, which has no counter of its own: the RunTime window
// opens and the run is timed by the host clock, from the start of the run
// to the stop that the status poll sees.  Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/par.h"
#include "emu/emuaddr.h"
#include "emu/emurun.h"
#include "tests/support/qemu_debugger.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::int64_t kUnitsPerMs = 12800000;

class RunTimeQemuLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The host's own clock times the runs here, not the tests' still one.
    OS_SetClockHooks(nullptr);
    // loop: addi r2, r2, 1 ; br loop
    StartOn(qemugdb::WriteImage(dir_ / "prog.bin", {0x10800044, 0x003FFE06}));
  }
  static std::int64_t Fn(const char* expression) {
    CbfExecutingScope executing;
    EXPECT_NE(CBF_EvaluateAddressText(expression, 0x7FFF), 0) << expression << " " << Key();
    return static_cast<std::int64_t>(PAR_Result().I());
  }
  // Host time passes (the status poll runs meanwhile).
  static void HostTimePasses(std::int64_t ms) {
    const std::uint64_t until = OS_GetTimebaseTicks() + static_cast<std::uint64_t>(ms * kUnitsPerMs);
    while (OS_GetTimebaseTicks() < until) EMU_WaitForStop(1);
  }
  // The cell from the last start to actual, drawn.
  static std::string LastRunCell(WindowRecord& w) {
    w.redraw |= kRedrawFull;
    WIN_DrawAll(1);
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(3) * w.bufferWidth;
    std::string s;
    for (int i = 36; i < 46; ++i) s += static_cast<char>(row[i] & 0xFF);
    return s;
  }
  static std::string Time(std::int64_t t) {
    char text[32] = {};
    return std::string(text, static_cast<std::size_t>(FMT_Time(text, t)));
  }
};

TEST_F(RunTimeQemuLiveTest, TheWindowOpensAndTheRunIsTimedByTheHost) {
  if (IsSkipped()) return;
  ASSERT_TRUE(Run("RT.Init")) << Key();
  ASSERT_TRUE(Run("RunTime")) << Key();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(LastRunCell(*w), Time(0));
  EXPECT_EQ(Fn("RUNTIME.LASTRUN()"), 0);

  const std::uint64_t before = OS_GetTimebaseTicks();
  ASSERT_TRUE(Run("Go")) << Key();
  HostTimePasses(5);
  const std::int64_t early = Fn("RUNTIME.LASTRUN()");
  EXPECT_GE(early, 5 * kUnitsPerMs);
  HostTimePasses(5);
  EXPECT_GE(Fn("RUNTIME.LASTRUN()"), early + 5 * kUnitsPerMs);  // it counts while running
  ASSERT_TRUE(Run("Break")) << Key();
  for (int i = 0; i < 100 && EMU_RunState() != 0; ++i) EMU_WaitForStop(100);
  ASSERT_EQ(EMU_RunState(), 0);
  const std::int64_t whole = static_cast<std::int64_t>(OS_GetTimebaseTicks() - before);

  const std::int64_t run = Fn("RUNTIME.LASTRUN()");
  EXPECT_GE(run, 10 * kUnitsPerMs);
  EXPECT_LE(run, whole);
  // Stopped, the counter stands; the window shows the run.
  HostTimePasses(5);
  EXPECT_EQ(Fn("RUNTIME.LASTRUN()"), run);
  EXPECT_EQ(Fn("RUNTIME.ACTUAL()"), run);
  EXPECT_EQ(LastRunCell(*w), Time(run));
}

}  // namespace
