// The list of declared flash sectors: FLASH.Create, Delete, RESet, OFFSET,
// CLocK, the lookups and the sector selection of the programming commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host/diag.h"
#include "flash/flash.h"
#include "tests/support/sim_debugger.h"

namespace {

// Starts each test with an empty sector list. Most tests never bring the system up, because
// declaring, finding and deleting sectors works on the host's list alone; only the test of mode
// changes needs a running system.
class FlashSectorTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
  }
  // The vector is a snapshot, but its pointers lead to the live sectors. Tests keep using them
  // after a further Create, so appending must not move existing sectors.
  static std::vector<FlashSector*> Sectors() { return FLASH_Sectors(); }
};

TEST_F(FlashSectorTest, CreateSplitsTheRangeIntoSectorsOfOneUnit) {
  ASSERT_EQ(Run("FLASH.Create 0x0--0xFFFF 0x4000 AM29F010 WORD"), "");
  const auto s = Sectors();
  ASSERT_EQ(s.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i]->start, 0x4000u * i);
    EXPECT_EQ(s[i]->end, 0x4000u * i + 0x3FFF);
    EXPECT_EQ(s[i]->size, 0x4000u);
    EXPECT_EQ(s[i]->chipType, 4);
    EXPECT_EQ(s[i]->busWidth, 2u);
    EXPECT_EQ(s[i]->unit, s[0]->unit);
    EXPECT_EQ(s[i]->valid, 1);
    // Declared without a class: matches any class.
    EXPECT_EQ(s[i]->startAccess & kFlashAnyClass, kFlashAnyClass);
  }
  // A second Create with a sector size shares the same unit.
  ASSERT_EQ(Run("FLASH.Create 0x10000--0x17FFF 0x4000"), "");
  EXPECT_EQ(Sectors()[4]->unit, s[0]->unit);
  EXPECT_EQ(Sectors()[4]->chipType, kFlashChipTarget);
}

TEST_F(FlashSectorTest, ArgumentErrorsAppendNothing) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"FLASH.Create 0x0--0xFFFF 0x3000", "##cbf_serror"},
      {"FLASH.Create 0x0--0xFFFF 0", "##cbf_valtoosmall"},
      {"FLASH.Create 0x0--0xFFFF 0x20000", "##cbf_valtoolarge"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.key) << c.line;
    // The count must be zero after every row, so the arguments are checked before the first sector
    // is added and no part of a split range stays behind.
    EXPECT_EQ(FLASH_SectorCount(), 0u) << c.line;
  }
}

TEST_F(FlashSectorTest, UnitNumbersFollowTheRunningUnit) {
  // The trailing dot makes 3 a decimal number, taken here as the unit. The next Create names no
  // unit and gets 4.
  ASSERT_EQ(Run("FLASH.Create 3. 0x0--0xFFFF"), "");
  ASSERT_EQ(Sectors().size(), 1u);
  EXPECT_EQ(Sectors()[0]->unit, 3u);
  EXPECT_EQ(Sectors()[0]->chipType, kFlashChipTarget);
  ASSERT_EQ(Run("FLASH.Create 0x10000--0x1FFFF"), "");
  EXPECT_EQ(Sectors()[1]->unit, 4u);
  std::uint32_t start = 0, end = 0;
  ASSERT_TRUE(FLASH_UnitStart(4, &start));
  ASSERT_TRUE(FLASH_UnitEnd(4, &end));
  EXPECT_EQ(start, 0x10000u);
  EXPECT_EQ(end, 0x1FFFFu);
  EXPECT_FALSE(FLASH_UnitStart(9, &start));
}

TEST_F(FlashSectorTest, OptionsByChipType) {
  ASSERT_EQ(Run("FLASH.Create 0x0--0xFFFF AM29F100 WORD /BSWAP"), "");
  ASSERT_EQ(Run("FLASH.Create 0x20000--0x2FFFF TARGET LONG 0x55"), "");
  // Split into two sectors of 0x8000, so four commands make five sectors and the S29XSS one is at
  // index 4. Both halves carry the extra word's length 0x10000, which is that of the whole
  // declared range and not of one sector.
  ASSERT_EQ(Run("FLASH.Create 0x40000--0x4FFFF 0x8000 CMFI LONG 0xFFFF0000"), "");
  ASSERT_EQ(Run("FLASH.Create 0x60000--0x6FFFF S29XSS"), "");
  const auto s = Sectors();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0]->byteSwap, 1u);
  EXPECT_EQ(s[0]->chipType, 5);
  EXPECT_EQ(s[1]->extraWord, 0x55u);
  EXPECT_EQ(s[1]->busWidth, 4u);
  EXPECT_EQ(s[2]->extraWord, 0xFFFF0000u);
  EXPECT_EQ(s[2]->extraLength, 0x10000u);
  EXPECT_EQ(s[2]->extraFlag, 1u);
  EXPECT_EQ(s[3]->extraLength, 0x10000u);
  EXPECT_EQ(s[4]->chipType, 69);
  // BSWAP belongs to the 16-bit types only.
  EXPECT_NE(Run("FLASH.Create 0x80000--0x8FFFF AM29F010 /BSWAP"), "");
}

TEST_F(FlashSectorTest, FindSectorGivesRunLengths) {
  ASSERT_EQ(Run("FLASH.Create 0x1000--0x1FFF"), "");
  std::uint32_t run = 0;
  // Any class matches a sector declared without one.
  EXPECT_EQ(FLASH_FindSector(AddressValue{0x1800, 0x20000000u | 0x01000000u}, &run), Sectors()[0]);
  // The run is the number of bytes for which the answer stays the same. Inside the sector it
  // reaches to its end: 0x2000 - 0x1800 = 0x800.
  EXPECT_EQ(run, 0x800u);
  EXPECT_EQ(FLASH_FindSector(AddressValue{0xFF0, 0}, &run), nullptr);
  // Outside any sector the run reaches to the start of the next one, 0x1000 - 0xFF0 = 0x10. With
  // no sector above, it is capped at 0x40000000 or at the end of the 32-bit address space,
  // whichever is nearer.
  EXPECT_EQ(run, 0x10u);
  EXPECT_EQ(FLASH_FindSector(AddressValue{0x2000, 0}, &run), nullptr);
  EXPECT_EQ(run, 0x40000000u);
  EXPECT_EQ(FLASH_FindSector(AddressValue{0xFFFFFF00u, 0}, &run), nullptr);
  EXPECT_EQ(run, 0x100u);
  // A TARGET buffer cuts the run inside a sector.
  FLASH_TargetSettings().bufferSize = 0x100;
  EXPECT_NE(FLASH_FindSector(AddressValue{0x1000, 0}, &run), nullptr);
  EXPECT_EQ(run, 0x100u);
}

TEST_F(FlashSectorTest, DeleteByUnitRangeAndAll) {
  ASSERT_EQ(Run("FLASH.Create 1. 0x0--0xFFFF 0x4000"), "");
  ASSERT_EQ(Run("FLASH.Create 2. 0x10000--0x1FFFF 0x8000"), "");
  EXPECT_EQ(Run("FLASH.Delete 7."), "#emu_flashnfnd");
  // Four sectors of unit 1 and two of unit 2; the failed delete removed none.
  EXPECT_EQ(FLASH_SectorCount(), 6u);
  // The last address 0x8003 lies only four bytes into the sector at 0x8000, yet that sector goes
  // as a whole. The ones at 0x0 and 0xC000 stay.
  ASSERT_EQ(Run("FLASH.Delete 0x4000--0x8003"), "");  // touches two sectors
  EXPECT_EQ(FLASH_SectorCount(), 4u);
  ASSERT_EQ(Run("FLASH.Delete 2."), "");
  EXPECT_EQ(FLASH_SectorCount(), 2u);
  // OFF is accepted but selects no sector, so the two that are left remain.
  ASSERT_EQ(Run("FLASH.Delete OFF"), "");
  EXPECT_EQ(FLASH_SectorCount(), 2u);
  ASSERT_EQ(Run("FLASH.Delete ALL"), "");
  EXPECT_EQ(FLASH_SectorCount(), 0u);
  EXPECT_EQ(Run("FLASH.Delete 0x0--0xFF"), "#emu_flashnfnd");
}

TEST_F(FlashSectorTest, MoreThan8192SectorsCannotBeSelected) {
  // 0x20200 / 0x10 gives 0x2020 = 8224 sectors, 32 more than one command may select.
  ASSERT_EQ(Run("FLASH.Create 0x0--0x201FF 0x10"), "");
  EXPECT_EQ(Run("FLASH.Delete 0x0--0x1FFFF"), "");  // 8192 sectors
  EXPECT_EQ(FLASH_SectorCount(), 32u);
  ASSERT_EQ(Run("FLASH.Delete ALL"), "");
  ASSERT_EQ(Run("FLASH.Create 0x0--0x201FF 0x10"), "");
  // One sector more than the limit: 0x20010 / 0x10 = 8193. The command fails before it deletes
  // anything, so the full count remains.
  EXPECT_EQ(Run("FLASH.Delete 0x0--0x2000F"), "#emu_noram");
  EXPECT_EQ(FLASH_SectorCount(), 0x2020u);
}

TEST_F(FlashSectorTest, ResetOffsetClockAndDiagnosticSwitches) {
  ASSERT_EQ(Run("FLASH.OFFSET 0x100"), "");
  ASSERT_EQ(Run("FLASH.CLocK 1000000."), "");
  ASSERT_EQ(Run("FLASH.Create 0x0--0xFF"), "");
  ASSERT_EQ(Run("FLASH.state"), "");
  EXPECT_EQ(FLASH_Offset(), 0x100u);
  EXPECT_EQ(FLASH_Clock(), 1000000u);
  // Without an argument the offset goes back to 0.
  ASSERT_EQ(Run("FLASH.OFFSET"), "");
  EXPECT_EQ(FLASH_Offset(), 0u);
  ASSERT_EQ(Run("FLASH.RESet"), "");
  EXPECT_EQ(FLASH_Clock(), 0u);
  EXPECT_EQ(FLASH_SectorCount(), 0u);
  EXPECT_EQ(FLASH_TargetSettings().stackSize, 256u);
  EXPECT_EQ(FLASH_TargetSettings().codeAddress, -1);
  ASSERT_EQ(Run("FLASH.Create 0x0--0xFF"), "");
  // The reset also restarts the unit numbering, so the first sector declared afterwards is in unit
  // 1 again.
  EXPECT_EQ(Sectors()[0]->unit, 1u);

  // Turns on this one switch and leaves 0x1301 off. Code 1 then lists the enabled switches, and
  // code 0 clears them.
  DIAG_CallHandlers(0x1321, 0, 0, 0);
  EXPECT_TRUE(FLASH_DiagSwitch(0x1321));
  EXPECT_FALSE(FLASH_DiagSwitch(0x1301));
  DIAG_CallHandlers(1, 0, 0, 0);
  ASSERT_FALSE(DIAG_OutputLines().empty());
  EXPECT_EQ(DIAG_OutputLines().back(), "0x1321 Flash CFI diagnostics enabled");
  DIAG_CallHandlers(0, 0, 0, 0);
  EXPECT_FALSE(FLASH_DiagSwitch(0x1321));
}

TEST_F(FlashSectorTest, SystemResetForgetsAndAModeChangeEndsProgramming) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("FLASH.Create 0x10200000--0x1020FFFF NOP"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  EXPECT_EQ(FLASH_ProgrammingState(), 1);
  // Taking the system down ends the programming without a FLASH.Program OFF. The sector stays
  // declared with its state off; only SYStem.RESet empties the list.
  ASSERT_EQ(Run("SYStem.Down"), "");
  EXPECT_EQ(FLASH_ProgrammingState(), 0);
  EXPECT_EQ(FLASH_Sectors()[0]->state, kFlashStateOff);
  ASSERT_EQ(Run("SYStem.RESet"), "");
  EXPECT_EQ(FLASH_SectorCount(), 0u);
}

TEST_F(FlashSectorTest, SelectingTheProcessorForgetsTheDeclarations) {
  ASSERT_EQ(Run("FLASH.Create 0x10200000--0x1020FFFF 0x4000 AM29F010 WORD"), "");
  // Target settings and offset are given values other than their defaults first, so the checks
  // below show that selecting the CPU put them back.
  ASSERT_EQ(Run("FLASH.TARGET 0x10400000 0x10401000 0x400"), "");
  ASSERT_EQ(Run("FLASH.OFFSET 0x100000"), "");
  ASSERT_EQ(Run("SYStem.CPU NiosIIF"), "");
  EXPECT_EQ(FLASH_SectorCount(), 0u);
  EXPECT_EQ(FLASH_TargetSettings().codeAddress, -1);
  EXPECT_EQ(FLASH_TargetSettings().bufferSize, 0u);
  EXPECT_EQ(FLASH_Offset(), 0u);
}

}  // namespace
