// The AMD command set against chip models on the simulator's bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "core/host/diag.h"
#include "emu/emumem.h"
#include "flash/flash.h"
#include "simul/simflash.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The command strings below repeat this address as text, so both must change together.
constexpr std::uint32_t kBase = 0x10600000;

class FlashAmdTest : public SimDebuggerTest {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs its flash commands on a
  // system that did not come up. The reset drops what an earlier test declared.
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  // Returns target bytes in address order. A null result is success. EXPECT is used because
  // gtest's ASSERT macros need a function that returns void, so after a failed read the test goes
  // on with whatever the buffer holds.
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    const AddressValue a{at, 0};
    EXPECT_EQ(EMU_ReadMemoryAt(&a, length, 1, b.data()), nullptr);
    return b;
  }
};

TEST_F(FlashAmdTest, TwoByteChipsOnAWordBusGetEveryCommandInBothLanes) {
  // Two chips of 0x10000 bytes side by side make a range of 0x20000 bytes, and their 0x2000-byte
  // sectors pair up into 0x4000-byte sectors on the bus. The declaration below must use these
  // doubled sizes.
  AmdChipBank bank(0x10000, 2, 0x2000, [] { return OS_GetTimeMs(); });
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1061FFFF 0x4000 AM29F010 WORD"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10604010 %Word 0x1234"), "");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  // Little-endian order: 0x34 goes to the even address and so to one chip, 0x12 to the other. That
  // is why each chip counts exactly one program operation for the single word.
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
  // The word was 0x1234 before, so reading 0xFF in both bytes shows that each chip really erased
  // its half.
  EXPECT_EQ(Peek(0x10604010, 2), (Bytes{0xFF, 0xFF}));
  // ALL of a row with the bulk flag: one chip erase.
  ASSERT_EQ(Run("FLASH.Erase ALL"), "");
  EXPECT_EQ(bank.chips[0].chipErases, 1);
  EXPECT_EQ(bank.chips[1].chipErases, 1);
  // Still 1 from the erase above. Each chip has 0x10000 / 0x2000 = 8 sectors, so an erase sector
  // by sector would have raised the count to 9.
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
  // The data can read back correctly while the chip is still in bypass mode, so the model's own
  // flag is checked after programming is switched off.
  EXPECT_FALSE(bank.chips[0].bypass);
}

TEST_F(FlashAmdTest, AnEraseThatNeverEndsFailsAtItsDeadline) {
  AmdChipBank bank(0x10000, 1, 0x2000, [] { return OS_GetTimeMs(); });
  bank.neverFinish = true;
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x2000 AM29F010"), "");
  // Taken after the declaration, so that only the erase is timed, and from the same clock that
  // drives the chip model.
  const std::uint32_t started = OS_GetTimeMs();
  EXPECT_EQ(Run("FLASH.Erase 0x10600000--0x10601FFF"), "#emu_errflera");
  // The unsigned difference stays right if the millisecond counter wraps. Only a lower bound is
  // checked, so a slow host cannot fail the test.
  EXPECT_GE(OS_GetTimeMs() - started, 12000u);
  EXPECT_EQ(bank.chips[0].state, 0);  // the reset writes came
}

TEST_F(FlashAmdTest, WriteBufferBlocksEndAtTheBufferBoundary) {
  // M29EWB on a byte bus: buffer of 64 bytes (exponent 6).
  AmdChipBank bank(0x10000, 1, 0x2000, [] { return OS_GetTimeMs(); });
  // The unlock addresses in bytes: 0x555 * 2 = 0xAAA and 0x2AA * 2 = 0x554. The model must be told
  // before the first command, or it would wait for the unlock writes elsewhere.
  bank.unlock1 = 0xAAA;
  bank.unlock2 = 0x554;
  bank.Attach(kBase);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x2000 M29EWB"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10600036 %Byte 1 2 3 4 5 6 7 8 9 0xA 0xB 0xC 0xD 0xE 0xF 0x10"), "");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  // The data starts at offset 0x36 = 54, so 64 - 54 = 10 bytes fit before the boundary at 0x40 and
  // the other 6 need a second block.
  EXPECT_EQ(bank.chips[0].bufferBlocks, (std::vector<int>{10, 6}));
  // The tenth and eleventh bytes lie at 0x3F and 0x40, on either side of the boundary, so a block
  // that wrapped within its buffer would show here.
  EXPECT_EQ(Peek(0x1060003F, 2), (Bytes{0xA, 0xB}));
  EXPECT_EQ(bank.chips[0].state, 0);
}

// Sector protection as the device describes it: identifier and protection
// state in autoselect mode, then the protection scheme of the CFI primary
// vendor table chooses the command sequence.
TEST_F(FlashAmdTest, LockAndUnlockFollowTheDevicesProtectionScheme) {
  struct Case {
    const char* name;
    int chips;
    const char* type;  // chip type and bus width of FLASH.Create
    bool shortUnlock;
    std::uint8_t scheme;
    std::uint8_t manufacturer;
    bool answersQuery;
    // Whether the lock is expected to take effect. It also sets the expected command counts and
    // the result of the later write.
    bool protects;
    const char* said;  // the last diagnostic line of the lock
  };
  const Case cases[] = {
      {"scheme 5: the 0x60 sequence", 1, "AM29F010", false, 5, 0x01, true, true,
       "Locking Sector 0x10602000--0x10603FFF (mode 1)"},
      {"scheme 8: the protection command set", 1, "AM29LV010", false, 8, 0x01, true, true,
       "Locking Sector 0x10602000--0x10603FFF (mode 2)"},
      {"manufacturer 0xEC: the 0x60 sequence whatever the scheme", 1, "AM29F010", false, 3, 0xEC, true, true,
       "Locking Sector 0x10602000--0x10603FFF (mode 1)"},
      {"a scheme without a sequence", 1, "AM29F010", false, 3, 0x01, true, false,
       "PRI 1.3 Sector Protection scheme 3 not supported"},
      {"no answer to the query", 1, "AM29F010", false, 5, 0x01, false, false,
       "Common flash interface (CFI) is probably not supported by this device"},
      {"no identifier", 1, "AM29F010", false, 5, 0xFF, true, false,
       "Cannot read flash ID, probably no write access, please check data bus configuration."},
      {"two chips on a word bus", 2, "AM29F010 WORD", false, 8, 0x01, true, true,
       "Locking Sector 0x10604000--0x10607FFF (mode 2)"},
      {"byte addresses of a word chip", 1, "M29EWB", true, 5, 0x20, true, true,
       "Locking Sector 0x10602000--0x10603FFF (mode 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FLASH_Reset();
    DIAG_CallHandlers(0x1331, 0, 0, 0);
    // A new bank for each case, so its command counters start from zero and no protection carries
    // over.
    AmdChipBank bank(0x10000, c.chips, 0x2000, [] { return OS_GetTimeMs(); });
    if (c.shortUnlock) {
      bank.unlock1 = 0xAAA;
      bank.unlock2 = 0x554;
    }
    bank.protectionScheme = c.scheme;
    bank.manufacturer = c.manufacturer;
    bank.answersQuery = c.answersQuery;
    bank.Attach(kBase);
    // The sector as the bus sees it: 0x2000 for one chip, 0x4000 for two. The end of the declared
    // range grows in the same way, to 0x1061FFFF for two chips.
    const std::uint32_t sector = 0x2000u * static_cast<std::uint32_t>(c.chips);
    char create[96];
    std::snprintf(create, sizeof create, "FLASH.Create 0x10600000--0x%X 0x%X %s", kBase + 0x10000 * c.chips - 1,
                  sector, c.type);
    ASSERT_EQ(Run(create), "");
    char second[64];
    // Only the first four bytes of the second sector, for example 0x10602000--0x10602003. The
    // diagnostic line must still name the whole sector, up to 0x10603FFF, because protection works
    // on full sectors.
    std::snprintf(second, sizeof second, "0x%X--0x%X", kBase + sector, kBase + sector + 3);
    const int perLock = c.protects ? 1 : 0;

    // The command returns no error even in the cases that cannot lock, so the last diagnostic line
    // and the chip state tell the outcome.
    ASSERT_EQ(Run(std::string("FLASH.LOCK ") + second), "");
    ASSERT_FALSE(DIAG_OutputLines().empty());
    EXPECT_EQ(DIAG_OutputLines().back(), c.said);
    for (const AmdChipBank::Chip& chip : bank.chips) {
      EXPECT_EQ(chip.protectedSectors[1], c.protects);
      // The neighbouring sector must stay unprotected, which catches a wrong sector address in the
      // sequence.
      EXPECT_FALSE(chip.protectedSectors[0]);
      EXPECT_EQ(chip.protectionCommands, perLock);
      EXPECT_EQ(chip.mode, 0);  // back to reading the array
      EXPECT_EQ(chip.state, 0);
    }
    // Locked already: nothing is sent again.
    ASSERT_EQ(Run(std::string("FLASH.LOCK ") + second), "");
    EXPECT_EQ(bank.chips[0].protectionCommands, perLock);
    // A protected sector keeps its contents through a program.
    ASSERT_EQ(Run("FLASH.Program ALL"), "");
    // The first ten characters of the range are its start address, such as 0x10602000. Where the
    // lock had no effect, the same write must succeed.
    ASSERT_EQ(Run("Data.Set " + std::string(second).substr(0, 10) + " %Long 0"), c.protects ? "#emu_errflpro" : "");
    ASSERT_EQ(Run("FLASH.Program OFF"), "");

    ASSERT_EQ(Run(std::string("FLASH.UNLOCK ") + second), "");
    for (const AmdChipBank::Chip& chip : bank.chips) {
      EXPECT_FALSE(chip.protectedSectors[1]);
      // One sequence for the lock and one for the unlock. Where nothing was protected the count
      // stays 0, so the unlock sent nothing either.
      EXPECT_EQ(chip.protectionCommands, 2 * perLock);
      EXPECT_EQ(chip.mode, 0);
    }
  }
}

}  // namespace
