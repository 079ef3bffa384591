// The Intel boot-block command set against chip models on the simulator's bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/host/os.h"
#include "emu/emumem.h"
#include "flash/flash.h"
#include "simul/simflash.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// Runs FLASH commands against a chip model placed on the simulator's bus, then checks both the
// memory contents and what the model recorded. Each test builds its bank, attaches it at this base
// and declares the same addresses with FLASH.Create, so range and sector size must agree with the
// model. The model's counters and command log show how a result was reached, such as one chip
// erase instead of several block erases.
constexpr std::uint32_t kBase = 0x10600000;

class FlashIntelTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    const AddressValue a{at, 0};
    // A null result means that the read succeeded. Access is byte by byte, so any start and length
    // will do.
    EXPECT_EQ(EMU_ReadMemoryAt(&a, length, 1, b.data()), nullptr);
    return b;
  }
};

TEST_F(FlashIntelTest, ProgramEraseAndLockThroughTheStatusRegister) {
  // One chip of 0x10000 bytes in four blocks. It takes its time from the same clock as the
  // debugger, so that busy periods end while the debugger polls the status.
  IntelChipBank bank(0x10000, 1, 0x4000, [] { return OS_GetTimeMs(); });
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x4000 I28F001B"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10604000 %Byte 0x12 0x34"), "");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  EXPECT_EQ(Peek(0x10604000, 2), (Bytes{0x12, 0x34}));
  // Two bytes on a single byte-wide chip are two separate program operations.
  EXPECT_EQ(bank.chips[0].programs, 2);

  // The erase confirm goes twice for this row, behind the identifier read
  // that tells flash from RAM.
  bank.chips[0].commands.clear();
  ASSERT_EQ(Run("FLASH.Erase 0x10604000--0x10607FFF"), "");
  EXPECT_EQ(bank.chips[0].erases, 1);
  EXPECT_EQ(bank.chips[0].commands, (Bytes{0x90, 0xFF, 0x20, 0xD0, 0xD0, 0xFF, 0xFF}));
  EXPECT_EQ(Peek(0x10604000, 2), (Bytes{0xFF, 0xFF}));

  // A locked block refuses programming: status 20, and read-array mode after.
  ASSERT_EQ(Run("FLASH.LOCK 0x10608000--0x10608003"), "");
  // Offset 0x8000 divided by the block size 0x4000 is block 2. The four-byte range locks the block
  // it lies in.
  EXPECT_TRUE(bank.chips[0].locked[2]);
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  EXPECT_EQ(Run("Data.Set 0x10608000 %Byte 0x55"), "#emu_errflpro");
  EXPECT_EQ(bank.chips[0].mode, IntelChipBank::kReadArray);
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  // The block is still locked, so the erase is refused as well, with an error of its own.
  EXPECT_EQ(Run("FLASH.Erase 0x10608000--0x1060BFFF"), "#emu_errflera");
  ASSERT_EQ(Run("FLASH.UNLOCK 0x10608000--0x10608003"), "");
  EXPECT_FALSE(bank.chips[0].locked[2]);
}

TEST_F(FlashIntelTest, PageProgramNeedsWholePages) {
  // Two chips side by side double everything the debugger sees: 0x20000 bytes in sectors of
  // 0x8000, each made of one 0x4000 block per chip.
  IntelChipBank bank(0x10000, 2, 0x4000, [] { return OS_GetTimeMs(); });
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1061FFFF 0x8000 M29F800A WORD"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  EXPECT_EQ(Run("Data.Set 0x10600100--0x106001FD %Word 0x1122"), "#emu_errflpro");  // 254 bytes
  // The length is refused before a chip has programmed anything, so no part of the data is left
  // behind.
  EXPECT_EQ(bank.chips[0].programs, 0);
}

}  // namespace

namespace {

TEST_F(FlashIntelTest, BufferedProgramEraseAndLockReadingTheLockState) {
  // I28F001J3 on a byte bus: 32-byte buffer blocks, lock state 4 bytes up.
  IntelChipBank bank(0x10000, 1, 0x4000, [] { return OS_GetTimeMs(); });
  bank.lockStateOffset = 4;
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x4000 I28F001J3"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10600018--0x10600057 %Byte 0x66"), "");  // 64 bytes from 8 below a boundary
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  // From 0x18 it is 8 bytes to the boundary at 0x20, then a full 32 to 0x40, and the remaining 24
  // end at 0x57.
  EXPECT_EQ(bank.chips[0].bufferBlocks, (std::vector<int>{8, 32, 24}));
  EXPECT_EQ(Peek(0x10600018, 2), (Bytes{0x66, 0x66}));
  // The first byte behind the written range must still be erased.
  EXPECT_EQ(Peek(0x10600058, 1), (Bytes{0xFF}));

  // Unlocking a block that reads unlocked writes no lock commands.
  bank.chips[0].commands.clear();
  ASSERT_EQ(Run("FLASH.UNLOCK 0x10600000--0x10600003"), "");
  // 90 enters the identifier mode to read the lock state and FF leaves it. A lock sequence would
  // show up between these bytes.
  EXPECT_EQ(bank.chips[0].commands, (Bytes{0x90, 0xFF, 0xFF}));
  ASSERT_EQ(Run("FLASH.LOCK 0x10600000--0x10600003"), "");
  EXPECT_TRUE(bank.chips[0].locked[0]);
  ASSERT_EQ(Run("FLASH.UNLOCK 0x10600000--0x10600003"), "");
  EXPECT_FALSE(bank.chips[0].locked[0]);

  // Comes after the unlock, since a locked block refuses to be erased.
  ASSERT_EQ(Run("FLASH.Erase 0x10600000--0x10603FFF"), "");
  EXPECT_EQ(bank.chips[0].erases, 1);
  EXPECT_EQ(Peek(0x10600018, 1), (Bytes{0xFF}));
}

TEST_F(FlashIntelTest, ChipEraseOfAWholeUnit) {
  IntelChipBank bank(0x10000, 1, 0x4000, [] { return OS_GetTimeMs(); });
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x4000 I28F001S3"), "");
  ASSERT_EQ(Run("FLASH.Erase ALL"), "");
  EXPECT_EQ(bank.chips[0].chipErases, 1);
  // One chip command covers all four blocks, so the block counter has to stay at zero.
  EXPECT_EQ(bank.chips[0].erases, 0);
}

}  // namespace
