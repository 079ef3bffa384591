// The "SIM" connection: the built-in simulator back end behind the real
// SYStem, Data, Register and Break commands and the run control of the
// debugger, with no hardware and no external simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/os.h"
#include "emu/litecache.h"
#include "emu/simcore.h"
#include "emu/vmmode.h"
#include "emu/emucore.h"
#include "emu/emuvm.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "simul/simul.h"
#include "emu/map.h"
#include "emu/emumem.h"
#include "tests/support/sim_debugger.h"

namespace {

class SimSystemTest : public SimDebuggerTest {
 protected:
  static const std::uint32_t* Regs() { return EMU_RegisterContext(kRegCurrent); }
  // Polls the status until the target stops (at most polls times).
  static void PollUntilStopped(int polls) {
    for (int i = 0; i < polls && EMU_RunState() != 0; ++i) EMU_PollStatus(0);
  }
};

TEST_F(SimSystemTest, UpShowsTheFreshCore) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(EMU_ModeFlags() & kEmuModeSimulator, kEmuModeSimulator);
  EXPECT_EQ(EMU_System().systemState, kSysUp);
  ASSERT_TRUE(EMU_ContextValid(Regs()));
  for (int i = 1; i <= 31; ++i) EXPECT_EQ(Regs()[i], 0xDEADBEEFu) << "r" << i;
  EXPECT_EQ(Regs()[kRegWordPc], 0u);
}

TEST_F(SimSystemTest, DataAndRegisterCommandsReachTheSimulatedCore) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  // loop: addi r2, r2, 1 ; br loop
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x003FFE06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R2 0"), "");
  EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], 0x100u);
  EXPECT_EQ(SIMCORE_State().registers[2], 0u);
  std::uint32_t word = 0;
  ASSERT_EQ(SIMUL_BusRead(0, 0x104, 4, 0, &word), 1);
  EXPECT_EQ(word, 0x003FFE06u);

  ASSERT_EQ(EMU_StepOnce(), 1);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Regs()[kRegWordPc], 0x104u);
  EXPECT_EQ(Regs()[2], 1u);
}

TEST_F(SimSystemTest, GoRunsInSlicesUntilBreak) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x003FFE06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R2 0"), "");
  EMU_StartTarget(0);
  EXPECT_EQ(EMU_RunState(), 1);
  for (int i = 0; i < 3; ++i) EMU_PollStatus(0);
  EXPECT_EQ(EMU_RunState(), 1);
  EXPECT_TRUE(SIMUL_RunState().running);

  EXPECT_EQ(EMU_Break(0), 1);
  PollUntilStopped(10);
  EXPECT_EQ(EMU_RunState(), 0);
  ASSERT_TRUE(EMU_ContextValid(Regs()));
  EXPECT_GT(Regs()[2], 100u);
  EXPECT_TRUE(Regs()[kRegWordPc] == 0x100u || Regs()[kRegWordPc] == 0x104u) << std::hex << Regs()[kRegWordPc];
}

TEST_F(SimSystemTest, AProgramBreakpointStopsTheRunWithThePcOnIt) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  // addi r2, r2, 1 (x3), then a loop on itself.
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x003FFF06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R2 0"), "");
  ASSERT_EQ(Run("Break.Set P:0x108"), "");
  ASSERT_EQ(Run("Go"), "");
  PollUntilStopped(10);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Regs()[kRegWordPc], 0x108u);
  EXPECT_EQ(Regs()[2], 2u);
}

TEST_F(SimSystemTest, ACountBreakpointLetsTheTargetGoOnUntilItsLastHit) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  // addi r2, r2, 1; br back: the breakpoint on the branch is hit once per round.
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x003FFE06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R2 0"), "");
  ASSERT_EQ(Run("Break.Set P:0x104 /COUNT 3."), "");
  ASSERT_EQ(Run("Go"), "");
  for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  ASSERT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Regs()[kRegWordPc], 0x104u);
  EXPECT_EQ(Regs()[2], 3u);
}

TEST_F(SimSystemTest, ABreakInstructionStopsTheRunWithThePcOnIt) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x003DA03A"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  EMU_StartTarget(0);
  PollUntilStopped(10);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Regs()[kRegWordPc], 0x104u);
}

TEST_F(SimSystemTest, CodeThatHasRunFollowsBreakpointsAndDataSet) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  // loop: addi r2, r2, 1 ; addi r3, r3, 1 ; br loop, run for a while.
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x18C00044 0x003FFD06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Go"), "");
  for (int i = 0; i < 3; ++i) EMU_PollStatus(0);
  ASSERT_EQ(EMU_Break(0), 1);
  PollUntilStopped(10);
  ASSERT_EQ(EMU_RunState(), 0);

  ASSERT_EQ(Run("Break.Set P:0x104"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Go"), "");
  PollUntilStopped(10);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Regs()[kRegWordPc], 0x104u);

  ASSERT_EQ(Run("Break.Delete /ALL"), "");
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800144"), "");  // addi r2, r2, 5
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R2 0"), "");
  ASSERT_EQ(EMU_StepOnce(), 1);
  EXPECT_EQ(Regs()[2], 5u);
  EXPECT_EQ(Regs()[kRegWordPc], 0x104u);
}

TEST_F(SimSystemTest, DownAndUpAgainRefillsTheRegisters) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("Register.Set R5 0x55"), "");
  ASSERT_EQ(Run("SYStem.Down"), "");
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(Regs()[5], 0xDEADBEEFu);
}

// The simulator has no hardware that settles after a reset: going down
// costs no pause (the clock only moves by its own reads).
TEST_F(SimSystemTest, TheSystemGoesDownWithoutAPause) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  const std::uint32_t start = OS_GetTimeMs();
  ASSERT_EQ(Run("SYStem.Down"), "");
  EXPECT_LT(OS_GetTimeMs() - start, 50u);
}

// A clock that moves on by 1 ms at each look and counts the sleeps.
int g_sleeps = 0;
std::uint64_t g_loopClockUs = 1'000'000'000;
std::uint64_t LoopMonotonic() { return g_loopClockUs += 1000; }
std::uint64_t LoopWall() { return g_loopClockUs; }
void LoopSleep(std::uint64_t us) {
  ++g_sleeps;
  g_loopClockUs += us;
}
const OsClockHooks kLoopClock{&LoopMonotonic, &LoopWall, &LoopSleep};

TEST_F(SimSystemTest, WhileTheCoreRunsTheMainLoopGoesFromSliceToSliceWithoutWaiting) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x003FFE06"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R2 0"), "");
  OS_SetClockHooks(&kLoopClock);
  ASSERT_EQ(Run("Go"), "");
  SYS_RunStep();  // the pass after the command
  g_sleeps = 0;
  std::uint32_t count = SIMCORE_State().registers[2];
  for (int pass = 0; pass < 5; ++pass) {
    SYS_RunStep();
    EXPECT_GT(SIMCORE_State().registers[2], count) << "pass " << pass;
    count = SIMCORE_State().registers[2];
  }
  EXPECT_EQ(g_sleeps, 0);
  EXPECT_EQ(EMU_RunState(), 1);

  // Stopped, the loop waits for input again.
  ASSERT_EQ(Run("Break"), "");
  for (int pass = 0; pass < 3; ++pass) SYS_RunStep();
  EXPECT_EQ(EMU_RunState(), 0);
  g_sleeps = 0;
  SYS_RunStep();
  EXPECT_GT(g_sleeps, 0);
  OS_SetClockHooks(simtest::TickingClock());
}

}  // namespace

namespace {

// ---- VM mode -----------------------------------------------------------------------------------------

class VmModeTest : public SimSystemTest {
 protected:
  void SetUp() override {
    SimSystemTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  // Places words in the VM: image.
  static void Image(std::uint32_t address, const std::vector<std::uint32_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint8_t b[4];
      StoreU32LE(b, words[i]);
      AddressValue a{address + static_cast<std::uint32_t>(4 * i), kAccessVM};
      ASSERT_EQ(EMU_CompleteMessage(VM_WriteFromMessage(&a, 4, 4, b)), 1);
    }
  }
  static void SetPc(std::uint32_t pc) {
    EMU_RegisterImage().regs[kRegWordPc] = pc;
    VM_RegistersChanged();
  }
};

TEST_F(VmModeTest, OnAndOffAreIdempotentAndTheStateFieldShowsVm) {
  EXPECT_EQ(Run("VM.OFF"), "");  // without VM.ON: nothing
  EXPECT_FALSE(VM_IsOn());
  ASSERT_EQ(Run("VM.ON"), "");
  EXPECT_TRUE(VM_IsOn());
  std::string state = EMU_StateText(nullptr);
  EXPECT_EQ(state.substr(0, 2), "VM");
  Image(0x100, {0x10800044});
  ASSERT_EQ(Run("VM.ON"), "");  // a second ON keeps the image and the state
  AddressValue a{0x100, kAccessVM};
  EXPECT_TRUE(VM_IsMapped(&a));
  EXPECT_EQ(Run("VM"), "");
  ASSERT_EQ(Run("VM.OFF"), "");
  EXPECT_FALSE(VM_IsOn());
  EXPECT_EQ(Run("VM.ON 1"), "##cbf_nomorearg");
}

TEST_F(VmModeTest, StepsRunFromTheImageAndStoresOutsideItReachTheTarget) {
  ASSERT_EQ(Run("VM.ON"), "");
  // r3 = 0x20000 (target RAM, outside the image's 64 KB page); addi r2, r2, 1; stw r2, 0(r3)
  Image(0x100, {0x10800044, 0x18800015});
  EMU_RegisterImage().regs[2] = 5;
  EMU_RegisterImage().regs[3] = 0x20000;
  SetPc(0x100);
  EXPECT_EQ(VM_StepOnce(), 1);
  EXPECT_EQ(EMU_RegisterImage().regs[2], 6u);
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x104u);
  EXPECT_EQ(VM_Step(), 1);
  std::uint32_t word = 0;
  ASSERT_EQ(SIMUL_BusRead(0, 0x20000, 4, 0, &word), 1);
  EXPECT_EQ(word, 6u);  // the simulated target's memory changed
  // The simulated core itself did not move.
  EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], 0u);
}

TEST_F(VmModeTest, GoUntilStopsAtAnAddressAtABreakAndWhereTheImageEnds) {
  ASSERT_EQ(Run("VM.ON"), "");
  // addi r2, r2, 1 (x3), break
  Image(0x100, {0x10800044, 0x10800044, 0x10800044, 0x003DA03A});
  EMU_RegisterImage().regs[2] = 0;
  SetPc(0x100);
  const std::uint32_t stop = 0x108;
  EXPECT_EQ(VM_GoUntil(&stop, 1), 1);
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x108u);
  EXPECT_EQ(VM_GoUntil(nullptr, 0), 1);  // runs to the break and stays on it
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x10Cu);
  EXPECT_EQ(EMU_RegisterImage().regs[2], 3u);

  std::vector<std::uint32_t> many(33, 0x100);
  EXPECT_EQ(VM_GoUntil(many.data(), 33), 0);

  // A PC outside the image: the run ends at once instead of spinning.
  SetPc(0x00800000);
  EXPECT_EQ(VM_GoUntil(nullptr, 0), 1);
  EXPECT_FALSE(VM_RunFlag());
}

}  // namespace

namespace {

// ---- Memory cache --------------------------------------------------------------------------------

// Counts the memory reads that reach the simulator.
int g_reads = 0;
int CountingExecutor(EmuMessage& m, std::uint32_t lengthWord, std::int32_t header) {
  if (m.Code() == 10) ++g_reads;
  return ISS_ExecuteMessage(m, lengthWord, header);
}

class CacheTest : public SimSystemTest {
 protected:
  void SetUp() override {
    SimSystemTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("Data.Set P:0x1000 %Long 0x11223344 0x55667788"), "");
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &CountingExecutor);
    g_reads = 0;
  }
};

TEST_F(CacheTest, TwoReadsOfALineSendOneMessageUntilAFlush) {
  const AddressValue a{0x1002, 0x11100000};  // data class, inside one line
  std::uint8_t first[4] = {};
  std::uint8_t second[4] = {};
  ASSERT_EQ(LITECACHE_Read(&a, first, 4), 1);
  ASSERT_EQ(LITECACHE_Read(&a, second, 4), 1);
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(first, first + 4), (std::vector<std::uint8_t>{0x22, 0x11, 0x88, 0x77}));
  EXPECT_EQ(std::vector<std::uint8_t>(second, second + 4), std::vector<std::uint8_t>(first, first + 4));
  LITECACHE_Flush();
  ASSERT_EQ(LITECACHE_Read(&a, second, 4), 1);
  EXPECT_EQ(g_reads, 2);
  ASSERT_EQ(Run("Data.UPDATE"), "");
  ASSERT_EQ(LITECACHE_Read(&a, second, 4), 1);
  EXPECT_EQ(g_reads, 3);
}

TEST_F(CacheTest, RequestsAcrossLinesReturnExactlyTheirBytes) {
  // From the middle of one line into the middle of the next, and one byte
  // at an address ending in 3 read through aligned words.
  std::vector<std::uint8_t> big(100, 0xEE);
  const AddressValue a{0x0FF0, 0x11100000};
  ASSERT_EQ(LITECACHE_Read(&a, big.data() + 1, 98), 1);
  EXPECT_EQ(big[0], 0xEE);
  EXPECT_EQ(big[99], 0xEE);
  EXPECT_EQ(big[1 + 0x10], 0x44);
  std::uint8_t guard[8];
  std::memset(guard, 0xEE, sizeof guard);
  const AddressValue b{0x1003, 0x11100000};
  ASSERT_EQ(LITECACHE_ReadChecked(&b, guard + 3, 1), 1);
  EXPECT_EQ(guard[3], 0x11);
  for (int i : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(guard[i], 0xEE) << i;
}

TEST_F(CacheTest, RequestsAtTheTopOfTheAddressSpaceContinueAtAddressZero) {
  // The bytes at the top of the address space and at its start, written
  // through the target; each request is read between guard bytes through
  // every way into the cache and must give what the two uncached reads of
  // its parts below and above the top give.
  ASSERT_EQ(Run("Data.Set D:0xFFFFFFC0 %Long 0xA3A2A1A0 0xA7A6A5A4"), "");
  ASSERT_EQ(Run("Data.Set D:0xFFFFFFF8 %Long 0xB3B2B1B0 0xB7B6B5B4"), "");
  ASSERT_EQ(Run("Data.Set D:0x0 %Long 0xC3C2C1C0 0xC7C6C5C4"), "");
  struct Case {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t prefetch;
  };
  const Case cases[] = {
      {0xFFFFFFFC, 8, 0},       // a long word each side of the top
      {0xFFFFFFF8, 8, 0},       // the last eight bytes, ending exactly at the top
      {0xFFFFFFC0, 64, 0},      // the last line whole
      {0xFFFFFFF0, 0x50, 0},    // the last line's end and the first lines
      {0xFFFFFFFF, 2, 512},     // the last byte and the first, with a prefetch
      {0xFFFFFF80, 0x100, 2048},
      {0xFFFFFFFE, kLiteCacheMaxRequest + 1, 0},  // too long for the cache
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const std::uint64_t below = 0x100000000ull - c.offset;
    const auto low = static_cast<std::uint32_t>(std::min<std::uint64_t>(below, c.length));
    std::vector<std::uint8_t> expected(c.length, 0);
    const AddressValue top{c.offset, 0x11100000};
    ASSERT_EQ(EMU_ReadMemory(&top, expected.data(), low), 1);
    if (low < c.length) {
      const AddressValue zero{0, 0x11100000};
      ASSERT_EQ(EMU_ReadMemory(&zero, expected.data() + low, c.length - low), 1);
    }
    for (int pass = 0; pass < 2; ++pass) {  // a cold cache, then its lines
      std::vector<std::uint8_t> got(c.length + 32, 0xEE);
      ASSERT_EQ(LITECACHE_Fetch(&top, got.data() + 16, c.length, c.prefetch), 1);
      EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + 16, got.begin() + 16 + c.length), expected) << pass;
      for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(got[static_cast<std::size_t>(i)], 0xEE) << i;
        EXPECT_EQ(got[c.length + 16 + static_cast<std::size_t>(i)], 0xEE) << i;
      }
    }
    LITECACHE_Flush();
  }
  // Through the other entries of the cache.
  std::uint8_t word[4] = {};
  const AddressValue last{0xFFFFFFFE, 0x11100000};
  ASSERT_EQ(LITECACHE_Read(&last, word, 4), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(word, word + 4), (std::vector<std::uint8_t>{0xB6, 0xB7, 0xC0, 0xC1}));
  std::vector<std::uint8_t> block(6000, 0);
  const AddressValue start{0xFFFFFFF8, 0x11100000};
  ASSERT_EQ(LITECACHE_ReadBlock(&start, block.data(), static_cast<std::uint32_t>(block.size())), 1);
  EXPECT_EQ(block[7], 0xB7);
  EXPECT_EQ(block[8], 0xC0);
}

TEST_F(CacheTest, LongRequestsBypassTheCache) {
  std::vector<std::uint8_t> big(kLiteCacheMaxRequest + 1);
  const AddressValue a{0x1000, 0x11100000};
  ASSERT_EQ(LITECACHE_Read(&a, big.data(), static_cast<std::uint32_t>(big.size())), 1);
  ASSERT_EQ(LITECACHE_Read(&a, big.data(), static_cast<std::uint32_t>(big.size())), 1);
  EXPECT_EQ(g_reads, 2);
  EXPECT_EQ(LITECACHE_LiveLines(), 0);
}

}  // namespace

namespace {

TEST_F(CacheTest, ConstantUpdateOnceBytesSurviveAFlushButNotDataUpdate) {
  const AddressValue start{0x1000, 0};
  const AddressValue end{0x10FF, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &start, &end, kMapUpdateOnce | kMapConst, kMapUpdateOnce | kMapConst, 0, 0), 1);
  MAP_Compute(0);
  const AddressValue a{0x1000, 0x11100000};
  std::uint8_t bytes[8] = {};
  ASSERT_EQ(EMU_ReadMemory(&a, bytes, 8), 1);
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(bytes[0], 0x44);
  LITECACHE_Flush();
  std::memset(bytes, 0, sizeof bytes);
  ASSERT_EQ(EMU_ReadMemory(&a, bytes, 8), 1);
  EXPECT_EQ(g_reads, 1);  // served from the update-once store
  EXPECT_EQ(bytes[7], 0x55);
  ASSERT_EQ(Run("Data.UPDATE"), "");
  ASSERT_EQ(EMU_ReadMemory(&a, bytes, 8), 1);
  EXPECT_EQ(g_reads, 2);
}

TEST_F(CacheTest, AWriteIntoAnUpdateOnceRangeMakesTheNextReadGoToTheTarget) {
  const AddressValue start{0x1000, 0};
  const AddressValue end{0x10FF, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &start, &end, kMapUpdateOnce, kMapUpdateOnce, 0, 0), 1);
  MAP_Compute(0);
  const AddressValue a{0x1000, 0x11100000};
  std::uint8_t bytes[4] = {};
  ASSERT_EQ(EMU_ReadMemory(&a, bytes, 4), 1);
  ASSERT_EQ(EMU_ReadMemory(&a, bytes, 4), 1);
  EXPECT_EQ(g_reads, 1);
  ASSERT_EQ(Run("Data.Set P:0x1000 %Long 0x01020304"), "");
  ASSERT_EQ(EMU_ReadMemory(&a, bytes, 4), 1);
  EXPECT_EQ(g_reads, 2);
  EXPECT_EQ(bytes[0], 0x04);
}

}  // namespace

namespace {

TEST_F(SimSystemTest, SimMmuRefusesMoreThan1024EntriesOrMoreWaysThanEntries) {
  for (const char* bad : {"SYS.O SIMMMU 0x0B", "SYS.O SIMMMU 0x32"})
    EXPECT_EQ(Run(bad), "##cbf_valtoolarge") << bad;
  EXPECT_EQ(Run("SYS.O SIMMMU 0x824"), "");
  ASSERT_EQ(Run("SYStem.Up"), "");
  EXPECT_EQ(SIMCORE_TlbEntries(), 16);
  EXPECT_EQ(Regs()[kSimRegMmuConfig], 0x80000824u);
}

}  // namespace

namespace {

TEST_F(VmModeTest, TheStepCommandRunsOnTheImageInsteadOfTheTarget) {
  ASSERT_EQ(Run("VM.ON"), "");
  Image(0x100, {0x10800044, 0x10800044});
  EMU_RegisterImage().regs[2] = 0;
  SetPc(0x100);
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x104u);
  EXPECT_EQ(EMU_RegisterImage().regs[2], 1u);
  EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], 0u);
  EXPECT_EQ(SIMCORE_State().registers[2], 0xDEADBEEFu);
}

}  // namespace

namespace {

TEST_F(SimSystemTest, SteppingBySimulationChangesTheTargetsRegistersAndMemory) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("Register.Set PC 0x100"), "");
  ASSERT_EQ(Run("Register.Set R2 0x41"), "");
  ASSERT_EQ(Run("Register.Set R3 0x20000"), "");
  // addi r2, r2, 1, then stw r2, 0(r3), executed by simulation, not by the core.
  const std::uint8_t addi[4] = {0x44, 0x00, 0x80, 0x10};
  const std::uint8_t stw[4] = {0x15, 0x00, 0x80, 0x18};
  EXPECT_EQ(VM_SimulateOnTarget(0x100, addi), 1);
  EXPECT_EQ(SIMCORE_State().registers[2], 0x42u);
  EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], 0x104u);
  EXPECT_EQ(VM_SimulateOnTarget(0x104, stw), 1);
  std::uint32_t word = 0;
  ASSERT_EQ(SIMUL_BusRead(0, 0x20000, 4, 0, &word), 1);
  EXPECT_EQ(word, 0x42u);
  const std::uint8_t undefined[4] = {0x3F, 0, 0, 0};
  EXPECT_EQ(VM_SimulateOnTarget(0x108, undefined), 0);
  EXPECT_EQ(SIMCORE_State().registers[kNiosRegPc], 0x108u);
}

}  // namespace

namespace {

TEST_F(VmModeTest, RegisterSetFlowsIntoTheSimulatorState) {
  ASSERT_EQ(Run("VM.ON"), "");
  Image(0x200, {0x10800044});
  ASSERT_EQ(Run("Register.Set PC 0x200"), "");
  ASSERT_EQ(Run("Register.Set R2 0x10"), "");
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x200u);
  ASSERT_EQ(Run("Step"), "");
  EXPECT_EQ(EMU_RegisterImage().regs[2], 0x11u);
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x204u);
}

}  // namespace

namespace {

TEST_F(CacheTest, APrefetchReadsTheWholeAlignedBlockInOneAccess) {
  const AddressValue a{0x11F0, 0x11100000};
  std::uint8_t b[4] = {};
  ASSERT_EQ(LITECACHE_Fetch(&a, b, 4, 512), 1);
  EXPECT_EQ(g_reads, 1);
  EXPECT_EQ(LITECACHE_LiveLines(), 8);
  // Every line of the block is served without another access.
  for (std::uint32_t off = 0x1000; off < 0x1200; off += 64) {
    const AddressValue at{off, 0x11100000};
    ASSERT_EQ(LITECACHE_Read(&at, b, 4), 1);
  }
  EXPECT_EQ(g_reads, 1);
  // Without a prefetch, lines that were never read are not read along.
  const AddressValue c{0x21F0, 0x11100000};
  ASSERT_EQ(LITECACHE_Read(&c, b, 4), 1);
  EXPECT_EQ(g_reads, 2);
  EXPECT_EQ(LITECACHE_LiveLines(), 9);
}

}  // namespace

namespace {

TEST_F(CacheTest, TheDiagnosticSwitchTracesRequestsAndReads) {
  ASSERT_EQ(Run("Data.UPDATE"), "");  // registers the switch
  DIAG_CallHandlers(1, 0, 0, 0);
  ASSERT_FALSE(DIAG_OutputLines().empty());
  EXPECT_EQ(DIAG_OutputLines().back(), "0x1060 LiteCache diagnostics");
  DIAG_CallHandlers(0x1060, 0, 0, 0);
  const std::size_t before = DIAG_OutputLines().size();
  const AddressValue a{0x1004, 0x11100000};
  std::uint8_t b[4];
  ASSERT_EQ(LITECACHE_Read(&a, b, 4), 1);
  const std::vector<std::string> lines(DIAG_OutputLines().begin() + static_cast<std::ptrdiff_t>(before),
                                       DIAG_OutputLines().end());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "request memory at 00001004, len 4");
  EXPECT_EQ(lines[1].rfind("  reading memory at 00001000, len ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "  result 1");
  DIAG_CallHandlers(0, 0, 0, 0);
  ASSERT_EQ(LITECACHE_Read(&a, b, 4), 1);
  EXPECT_EQ(DIAG_OutputLines().size(), before + 3);
}

}  // namespace
