// The AMD command set against chip models on the simulator's bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/os.h"
#include "emu/emumem.h"
#include "flash/flash.h"
#include "tests/flash/amd_chip.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kBase = 0x10600000;

class FlashAmdTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    const AddressValue a{at, 0};
    EXPECT_EQ(EMU_ReadMemoryAt(&a, length, 1, b.data()), nullptr);
    return b;
  }
};

TEST_F(FlashAmdTest, TwoByteChipsOnAWordBusGetEveryCommandInBothLanes) {
  AmdChipBank bank(0x10000, 2, 0x2000, [] { return OS_GetTimeMs(); });
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1061FFFF 0x4000 AM29F010 WORD"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10604010 %Word 0x1234"), "");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  EXPECT_EQ(Peek(0x10604010, 2), (Bytes{0x34, 0x12}));
  EXPECT_EQ(bank.chips[0].programs, 1);
  EXPECT_EQ(bank.chips[1].programs, 1);
  // A misaligned write in Program state: status 18.
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  EXPECT_EQ(Run("Data.Set 0x10604021 %Byte 1 2 3"), "#emu_erralign");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");

  // A sector erase reaches both chips; the erase waits for DQ7 in both lanes.
  ASSERT_EQ(Run("FLASH.Erase 0x10604000--0x10607FFF"), "");
  EXPECT_EQ(bank.chips[0].sectorErases, 1);
  EXPECT_EQ(bank.chips[1].sectorErases, 1);
  EXPECT_EQ(Peek(0x10604010, 2), (Bytes{0xFF, 0xFF}));
  // ALL of a row with the bulk flag: one chip erase.
  ASSERT_EQ(Run("FLASH.Erase ALL"), "");
  EXPECT_EQ(bank.chips[0].chipErases, 1);
  EXPECT_EQ(bank.chips[1].chipErases, 1);
  EXPECT_EQ(bank.chips[0].sectorErases, 1);
}

TEST_F(FlashAmdTest, BypassRowsEnterAndLeaveTheBypassMode) {
  AmdChipBank bank(0x10000, 1, 0x2000, [] { return OS_GetTimeMs(); });
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x2000 AM29LV010"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10600100 %Byte 0x11 0x22 0x33"), "");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  EXPECT_EQ(Peek(0x10600100, 3), (Bytes{0x11, 0x22, 0x33}));
  EXPECT_FALSE(bank.chips[0].bypass);
}

TEST_F(FlashAmdTest, AnEraseThatNeverEndsFailsAtItsDeadline) {
  AmdChipBank bank(0x10000, 1, 0x2000, [] { return OS_GetTimeMs(); });
  bank.neverFinish = true;
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x2000 AM29F010"), "");
  const std::uint32_t started = OS_GetTimeMs();
  EXPECT_EQ(Run("FLASH.Erase 0x10600000--0x10601FFF"), "#emu_errflera");
  EXPECT_GE(OS_GetTimeMs() - started, 12000u);
  EXPECT_EQ(bank.chips[0].state, 0);  // the reset writes came
}

TEST_F(FlashAmdTest, WriteBufferBlocksEndAtTheBufferBoundary) {
  // M29EWB on a byte bus: buffer of 64 bytes (exponent 6).
  AmdChipBank bank(0x10000, 1, 0x2000, [] { return OS_GetTimeMs(); });
  bank.unlock1 = 0xAAA;
  bank.unlock2 = 0x554;
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x2000 M29EWB"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10600036 %Byte 1 2 3 4 5 6 7 8 9 0xA 0xB 0xC 0xD 0xE 0xF 0x10"), "");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  EXPECT_EQ(bank.chips[0].bufferBlocks, (std::vector<int>{10, 6}));
  EXPECT_EQ(Peek(0x1060003F, 2), (Bytes{0xA, 0xB}));
  EXPECT_EQ(bank.chips[0].state, 0);
}

}  // namespace
