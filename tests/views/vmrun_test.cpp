// The location history of the list windows as run control drives it, in VM
// mode (the simulator on the VM: image) and on the target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/os.h"
#include "emu/simcore.h"
#include "emu/vmmode.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "emu/emusys.h"
#include "emu/emuvm.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "views/dislist.h"
#include "window/wininput.h"

namespace {

constexpr std::uint32_t kAddi1 = 0x10800044;  // addi r2, r2, 1
constexpr std::uint32_t kBreak = 0x003DA03A;
constexpr std::uint32_t kCall200 = 0x00002000;  // call 0x200
constexpr std::uint32_t kRet = 0xF800283A;

class VmRunTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static std::uint32_t* Regs() { return EMU_RegisterContext(kRegCurrent); }
  static void Image(std::uint32_t address, const std::vector<std::uint32_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint8_t b[4];
      StoreU32LE(b, words[i]);
      AddressValue a{address + static_cast<std::uint32_t>(4 * i), kAccessVM};
      ASSERT_EQ(EMU_CompleteMessage(VM_WriteFromMessage(&a, 4, 4, b)), 1);
    }
  }
  static void SetPc(std::uint32_t pc) {
    Regs()[kRegWordPc] = pc;
    VM_RegistersChanged();
  }
  // VM mode with: 0x100 call 0x200; 0x104 addi; 0x108 addi; 0x10c break;
  // 0x200 addi; 0x204 ret.  r2 = 0, PC = 0x100.
  void VmProgram() {
    ASSERT_EQ(Run("VM.ON"), "");
    Image(0x100, {kCall200, kAddi1, kAddi1, kBreak});
    Image(0x200, {kAddi1, kRet});
    Regs()[2] = 0;
    Regs()[31] = 0;
    SetPc(0x100);
  }
  // A history entry that run control must clear.
  static void SeedHistory() {
    DIS_NoteNewLocation();
    DIS_RecordLocation();
    ASSERT_NE(DIS_LocationHistory()[0].kind, 0u);
  }
  static bool HistoryEmpty() {
    for (int i = 0; i < kDisHistory; ++i)
      if (DIS_LocationHistory()[i].kind != 0) return false;
    return DIS_LocationIndex() == 0;
  }
  static void PollUntilStopped(int polls) {
    for (int i = 0; i < polls && EMU_RunState() != 0; ++i) EMU_PollStatus(0);
  }
};

TEST_F(VmRunTest, AVmRunClearsTheHistoryAndItsStopIsRecorded) {
  VmProgram();
  SeedHistory();
  ASSERT_EQ(Run("Go 0x108"), "");
  EXPECT_TRUE(HistoryEmpty());
  DIS_RecordLocation();  // the stop set the new-location flag
  EXPECT_EQ(DIS_LocationHistory()[0].kind, 1u);
  EXPECT_EQ(DIS_LocationHistory()[0].address.offset, 0x108u);
}

// ---- The location history on the target ---------------------------------------------------------

class HistoryTest : public VmRunTest {
 protected:
  void SetUp() override {
    VmRunTest::SetUp();
    // 0x100: addi x3, then a loop on itself.
    ASSERT_EQ(Run("Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x003FFF06"), "");
    ASSERT_EQ(Run("Register.Set PC 0x100"), "");
    ASSERT_EQ(Run("Register.Set R2 0"), "");
    ASSERT_EQ(Run("Mode.Asm"), "");
  }
};

TEST_F(HistoryTest, GoTypeRunsClearTheHistoryAndTheStopIsRecorded) {
  struct Case {
    const char* command;
    std::uint32_t stop;
  };
  const Case cases[] = {{"Go 0x108", 0x108}, {"Go.Next", 0x104}};
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Register.Set PC 0x100"), "");
    EMU_ReadRegisters();  // the register set of the stopped target is read again
    SeedHistory();
    ASSERT_EQ(Run(c.command), "") << c.command;
    EXPECT_TRUE(HistoryEmpty()) << c.command;
    DIS_RecordLocation();  // the start set the new-location flag
    EXPECT_EQ(DIS_LocationIndex(), 1) << c.command;
    PollUntilStopped(10);
    ASSERT_EQ(EMU_RunState(), 0) << c.command;
    DIS_RecordLocation();  // and so did the stop
    EXPECT_EQ(DIS_LocationHistory()[1].address.offset, c.stop) << c.command;
    DIS_RecordLocation();  // no further start or stop: nothing more
    EXPECT_EQ(DIS_LocationIndex(), 2) << c.command;
  }
}

TEST_F(HistoryTest, SingleStepsKeepTheHistoryAndRecordEachStop) {
  for (std::uint32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(Run("Step"), "");
    DIS_RecordLocation();
  }
  EXPECT_EQ(DIS_LocationIndex(), 3);
  EXPECT_EQ(DIS_LocationHistory()[0].address.offset, 0x104u);
  EXPECT_EQ(DIS_LocationHistory()[2].address.offset, 0x10Cu);
}

TEST_F(HistoryTest, TheStartOfARunSetsTheNewLocationFlag) {
  EMU_StartTarget(0);
  ASSERT_EQ(EMU_RunState(), 1);
  DIS_RecordLocation();
  EXPECT_EQ(DIS_LocationIndex(), 1);
  EMU_Break(0);
  PollUntilStopped(10);
}

}  // namespace
