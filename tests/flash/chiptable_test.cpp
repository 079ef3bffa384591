// The chip algorithm table: names and flags of the rows, the keywords of
// FLASH.Create, command images over lanes and with byte swap, and the rows
// whose operations are trivial.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/host/trap.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "flash/flashchip.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FlashChipTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    const AddressValue a{at, 0};
    EXPECT_EQ(EMU_ReadMemory(&a, b.data(), length), 1);
    return b;
  }
  // Runs the function and returns the help key of the message it raised, or an empty string if it
  // returned normally. The message line is cleared first so that an older key cannot be taken for
  // a new one. Exceptions other than TrapJump pass through.
  static std::string Raised(const std::function<void()>& fn) {
    WIN_ClearMessageLine();
    try {
      fn();
    } catch (const TrapJump&) {
      return std::string(WIN_MessageHelpKey());
    }
    return "";
  }
  // Returns the last sector in the list, not necessarily the only one. The tests declare at rising
  // addresses, so this is the newest declaration. At least one sector must exist, as back() on an
  // empty list is undefined.
  static FlashSector& Only() { return *FLASH_Sectors().back(); }
};

TEST_F(FlashChipTest, EveryKeywordNamesItsRow) {
  const char* keywords[] = {
      "TARGET",    "AM28F256",  "AM28F256A", "AM29F010",  "AM29F100",   "AM29F100B", "I28F512",    "I28F001B",
      "I28F200B",  "I28F016",   "AT29C256",  "AT29C512",  "M28F256",    "M28F210",   "M29F040",    "T28F033",
      "T28F033O",  "M29F800A",  "CMFFLASH",  "EEPROM",    "NOP",        "I28F016B",  "AT29C020",   "CMFI",
      "AM29LV010", "AM29LV100", "AM29LV100B", "AM29LV256", "AM29LV256B", "AM29BDD",  "AM29BDDW",   "AM29M010",
      "AM29M100",  "AM29M100B", "AM29M256",  "AM29M256B", "AM29M2562",  "AM29N256",  "AM29N256B",  "I28F001S3",
      "I28F200S3", "M58L064B",  "I28F001J3", "I28F200J3", "I28F200K3",  "I28F200M",  "I28F200EFA", "AT49F010",
      "AT49F100",  "AT49F100B", "M58B032",   "M58B032OTP", "S29R",      "S29S",      "M29EW",      "M29EWB"};
  // Guards the list itself: a keyword dropped by mistake would otherwise just go untested.
  EXPECT_EQ(std::size(keywords), 56u);
  std::uint32_t at = 0x10200000;
  for (const char* k : keywords) {
    char range[64];
    std::snprintf(range, sizeof range, "0x%X--0x%X", at, at + 0xFFF);
    // These two keywords take a further value after the name; the others are complete without one.
    const std::string extra = (std::string(k) == "CMFFLASH" || std::string(k) == "CMFI") ? " 0x1000" : "";
    ASSERT_EQ(Run(std::string("FLASH.Create ") + range + " " + k + extra), "") << k;
    std::string name = FLASH_ChipType(Only().chipType).name;
    // Names are padded with spaces to ten characters: NOP gets seven, while M58B032OTP fills the
    // field exactly. The padding is stripped before the comparison with the keyword.
    ASSERT_EQ(name.size(), 10u) << k;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    EXPECT_EQ(name, k);
    // Each declaration gets its own 4 KB range, so that none overlaps the one before.
    at += 0x1000;
  }
  ASSERT_EQ(Run("FLASH.Create 0x10300000--0x10300FFF S29XSS"), "");
  EXPECT_EQ(Only().chipType, 69);
  EXPECT_EQ(FLASH_ChipType(69).flags, 0x40090u);
  EXPECT_EQ(FLASH_ChipType(0).flags, 0x40000u);
  EXPECT_EQ(FLASH_ChipType(75).flags, 0x4D219u);
  EXPECT_STREQ(FLASH_ChipType(70).name, "EE-Emu    ");
}

TEST_F(FlashChipTest, CommandImagesFollowLanesByteOrderAndSwap) {
  ASSERT_EQ(Run("FLASH.Create 0x10200000--0x1020FFFF AM29F100 WORD"), "");
  FlashSector& s = Only();
  // The expected images below hold for little-endian order only, where the command is in the first
  // byte of a lane.
  ASSERT_TRUE(EMU_IsLittleEndian());
  struct Case {
    int lane;
    bool swap;
    // Puts the command in both bytes of the lower half of a four-byte lane, giving AA AA 00 00
    // instead of AA 00 00 00.
    bool lowBytes;
    FlashImage image;
  };
  const Case cases[] = {
      {1, false, false, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {2, false, false, {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00}},
      {2, true, false, {0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA}},
      {4, false, false, {0xAA, 0x00, 0x00, 0x00, 0xAA, 0x00, 0x00, 0x00}},
      {4, false, true, {0xAA, 0xAA, 0x00, 0x00, 0xAA, 0xAA, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // Changes the declared sector directly through the reference, so one declaration serves all
    // cases. With lane 2 the swap moves the command from bytes 0, 2, 4, 6 to bytes 1, 3, 5, 7.
    s.byteSwap = c.swap ? 1 : 0;
    EXPECT_EQ(FLASH_CommandImage(s, 0xAA, c.lane, c.lowBytes), c.image) << c.lane << c.swap << c.lowBytes;
  }
  // Two x8 chips on a 16-bit bus: one write puts the command in both lanes.
  s.byteSwap = 0;
  FLASH_WriteCommand(s, AddressValue{0x10200000, 0}, FLASH_CommandImage(s, 0x55, 1));
  // The image has eight bytes, but the write is only as wide as the 16-bit bus, so the third and
  // fourth bytes stay zero.
  EXPECT_EQ(Peek(0x10200000, 4), (Bytes{0x55, 0x55, 0x00, 0x00}));
}

TEST_F(FlashChipTest, TrivialRows) {
  const Bytes data{1, 2, 3, 4};
  // Must be read before any row runs, as it is the reference that shows NOP leaves memory alone.
  const Bytes before = Peek(0x10200000, 4);
  ASSERT_EQ(Run("FLASH.Create 0x10200000--0x10200FFF NOP"), "");
  const FlashChipType& nop = FLASH_ChipType(Only().chipType);
  // NOP reports success, a null result, although it writes nothing.
  EXPECT_EQ(nop.program(Only(), AddressValue{0x10200000, 0}, data.data(), 4, 1, 0, nop.flags), nullptr);
  nop.erase(Only(), AddressValue{0x10200000, 0}, 0x1000, 1, 0, nop.flags);
  EXPECT_EQ(Peek(0x10200000, 4), before);

  ASSERT_EQ(Run("FLASH.Create 0x10201000--0x10201FFF EEPROM"), "");
  const FlashChipType& eeprom = FLASH_ChipType(Only().chipType);
  EXPECT_EQ(eeprom.program(Only(), AddressValue{0x10201000, 0}, data.data(), 4, 4, 0, eeprom.flags), nullptr);
  // This row stores the data as a plain memory write, with no erase needed first.
  EXPECT_EQ(Peek(0x10201000, 4), data);

  ASSERT_EQ(Run("FLASH.Create 0x10202000--0x10202FFF AT29C256"), "");
  const FlashChipType& at29 = FLASH_ChipType(Only().chipType);
  // The erase reports its error by a TrapJump and not by a return value, so it has to run inside
  // Raised.
  EXPECT_EQ(Raised([&] { at29.erase(Only(), AddressValue{0x10202000, 0}, 0x1000, 1, 0, at29.flags); }),
            "#emu_errnotimp");

  FlashSector& s = Only();
  // The row is called by its number on a sector declared as AT29C256. The function leaves its
  // results in the sector, which the next lines read.
  EXPECT_EQ(FLASH_ChipType(38).checksum(s), 0);  // C9FLASH: erased flash reads zero
  EXPECT_EQ(s.targetContentState, 141u);
  EXPECT_EQ(s.erasedByte, 0u);
  EXPECT_EQ(s.targetChecksum[0], 0xFF);

  EmuMessage* m = FLASH_StatusMessage(AddressValue{0x1234, 0x20000000}, 20);
  // The first parameter holds the first member of the address, 0x1234, and the status goes into a
  // byte of its own.
  EXPECT_EQ(m->Word(kEmuParam0), 0x1234u);
  EXPECT_EQ(m->bytes[kEmuStatusByte], 20);
}

}  // namespace
