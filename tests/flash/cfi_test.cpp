// CFI detection against devices on the simulator's bus that answer with the
// query tables of real parts: the probe's geometry, the family each maps to,
// the declaration and its warnings, FLASH.CFI.SIZE and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "emu/emumem.h"
#include "flash/flash.h"
#include "flash/flashcfi.h"
#include "simul/simflashcfi.h"
#include "tests/support/sim_debugger.h"

namespace {

constexpr std::uint32_t kBase = 0x18000000;

class FlashCfiTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
    DIAG_CallHandlers(0, 0, 0, 0);
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  void TearDown() override {
    FLASH_Reset();
    SimDebuggerTest::TearDown();
  }
  static bool Said(const std::string& line) {
    const auto& lines = DIAG_OutputLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // A script value through target memory.
  static std::uint32_t Value(const std::string& expression) {
    EXPECT_EQ(Run("Data.Set 0x10000000 %Long " + expression), "") << expression;
    std::uint32_t v = 0;
    const AddressValue a{0x10000000, 0};
    EXPECT_EQ(EMU_ReadLong(&a, &v), 1);
    return v;
  }
};

TEST_F(FlashCfiTest, DevicesAreDeclaredAsTheFamilyOfTheirTable) {
  struct Case {
    const char* name;
    const CfiPartTable& part;
    std::uint32_t width;
    CfiChipModel::Wiring wiring;
    const char* command;
    std::uint32_t size;
    const char* chip;
    std::uint32_t sectors;
    std::uint32_t firstSector;  // bytes
    const char* firstLine;
  };
  const Case cases[] = {
      {"AMD x16 on a word bus", SIMUL_CfiAm29LV256M(), 2, CfiChipModel::kNative, "FLASH.CFI 0x18000000 WORD",
       0x2000000, "AM29LV256 ", 512, 0x10000,
       "FLASH.Create 1. 0x18000000--0x19FFFFFF 0x10000 AM29LV256 WORD"},
      {"AMD x16/x8 in byte mode", SIMUL_CfiAm29LV256M(), 1, CfiChipModel::kByteMode, "FLASH.CFI 0x18000000 BYTE",
       0x2000000, "AM29LV256B", 512, 0x10000,
       "FLASH.Create 1. 0x18000000--0x19FFFFFF 0x10000 AM29LV256B BYTE"},
      {"AMD x8", SIMUL_CfiAm29LV081B(), 1, CfiChipModel::kNative, "FLASH.CFI 0x18000000 BYTE", 0x100000,
       "AM29F010  ", 16, 0x10000, "FLASH.Create 1. 0x18000000--0x180FFFFF 0x10000 AM29F010 BYTE"},
      {"Intel x16/x8 with a write buffer", SIMUL_Cfi28F128J3(), 2, CfiChipModel::kNative,
       "FLASH.CFI 0x18000000 WORD", 0x1000000, "I28F200J3 ", 128, 0x20000,
       "FLASH.Create 1. 0x18000000--0x18FFFFFF 0x20000 I28F200J3 WORD"},
      {"Intel x16 boot block", SIMUL_Cfi28F320C3B(), 2, CfiChipModel::kNative, "FLASH.CFI 4. 0x18000000 WORD",
       0x400000, "I28F200B  ", 71, 0x2000, "FLASH.Create 4. 0x18000000--0x1800FFFF 0x2000 I28F200B WORD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FLASH_Reset();
    CfiChipModel chip(c.part, c.width, c.wiring);
    chip.Attach(kBase, c.size);
    ASSERT_EQ(Run(c.command), "");
    const auto& sectors = FLASH_Sectors();
    ASSERT_EQ(sectors.size(), c.sectors);
    EXPECT_EQ(sectors.front()->start, kBase);
    EXPECT_EQ(sectors.front()->size, c.firstSector);
    EXPECT_EQ(sectors.back()->end, kBase + c.size - 1);
    for (const FlashSector* s : sectors) {
      EXPECT_EQ(std::string(FLASH_ChipName(s->chipType)), c.chip);
      EXPECT_EQ(s->unit, sectors.front()->unit);
    }
    EXPECT_TRUE(Said(c.firstLine)) << DIAG_OutputLines().back();
    EXPECT_EQ(chip.mode, 0);  // back to reading the array
    EXPECT_FALSE(FLASH_CfiFailed());
    const char* width = c.width == 2 ? "\"WORD\"" : "\"BYTE\"";
    EXPECT_EQ(Value(std::string("FLASH.CFI.SIZE(0x18000000,") + width + ")"), c.size);
  }
  // The boot block part: unit 4 for all its sectors, and 8 + 63 blocks in two lines.
  EXPECT_EQ(FLASH_Sectors().front()->unit, 4u);
  EXPECT_TRUE(Said("FLASH.Create 4. 0x18010000--0x183FFFFF 0x10000 I28F200B WORD"));
}

TEST_F(FlashCfiTest, ShortRangesTruncateAndWrongBusesFail) {
  CfiChipModel chip(SIMUL_CfiAm29LV256M(), 2, CfiChipModel::kNative);
  chip.Attach(kBase, 0x2000000);
  // A range shorter than the device: up to its end, with the warning.
  ASSERT_EQ(Run("FLASH.CFI 0x18000000++0x28000 WORD"), "");
  EXPECT_EQ(FLASH_Sectors().size(), 2u);
  EXPECT_TRUE(Said("Warning: Flash declaration is truncated after 0x1801FFFF"));
  // Without a width keyword the last one applies.
  FLASH_Reset();
  ASSERT_EQ(Run("FLASH.CFI 0x18000000--0x1800FFFF"), "");
  EXPECT_EQ(FLASH_Sectors().front()->busWidth, 2u);

  // No device: the query never answers.
  FLASH_Reset();
  EXPECT_EQ(Run("FLASH.CFI 0x10800000 WORD"), "#emu_errflcfi");
  EXPECT_TRUE(FLASH_CfiFailed());
  EXPECT_TRUE(FLASH_Sectors().empty());
  EXPECT_EQ(Value("FLASH.CFI.SIZE(0x10800000,\"WORD\")"), 0u);
  EXPECT_EQ(Run("Data.Set 0x10000000 %Long FLASH.CFI.SIZE(0x18000000,\"BYTES\")"), "##EMU_WRONGBUSWIDTH");
}

TEST_F(FlashCfiTest, TargetOptionDeclaresTargetSectorsAndSetsUpTheRoutine) {
  CfiChipModel chip(SIMUL_CfiAm29LV256M(), 2, CfiChipModel::kNative, true);
  chip.Attach(kBase, 0x2000000);
  // No routine image for the family: half the code range (at most 4112
  // bytes) holds the code, the rest is the data area.  With TARGET the
  // swapped lanes are the routine's business.
  ASSERT_EQ(Run("FLASH.CFI 0x18000000 WORD /TARGET 0x10400000--0x10407FFF"), "");
  EXPECT_TRUE(Said("FLASH.TARGET 0x10400000--0x1040100F 0x10401010--0x10407FFF")) << DIAG_OutputLines().back();
  EXPECT_EQ(FLASH_Sectors().size(), 512u);
  EXPECT_EQ(FLASH_Sectors().front()->chipType, kFlashChipTarget);
  EXPECT_EQ(FLASH_TargetSettings().codeAddress, 0x10400000);
  EXPECT_EQ(FLASH_TargetSettings().dataAddress, 0x10401010);
  // Addresses and a buffer size.
  FLASH_Reset();
  ASSERT_EQ(Run("FLASH.CFI 0x18000000 WORD /TARGET 0x10400000 0x10402000 0x800"), "");
  EXPECT_TRUE(Said("FLASH.TARGET 0x10400000 0x10402000 0x800"));
  EXPECT_EQ(FLASH_TargetSettings().bufferSize, 0x800u);
}

// A table known to be wrong: the x32 part whose primary table offset says
// 0x35 while its table stands at 0x39.
TEST_F(FlashCfiTest, APrimaryTableOffsetKnownToBeWrongIsCorrected) {
  CfiPartTable part = SIMUL_Cfi28F320C3B();
  part.query[0x28 - 0x10] = 3;  // x32
  part.query[0x2A - 0x10] = 5;  // 32-byte buffer
  part.query.insert(part.query.begin() + (0x35 - 0x10), 4, 0);
  CfiChipModel chip(part, 4, CfiChipModel::kNative);
  chip.Attach(kBase, 0x1000000);
  ASSERT_EQ(Run("FLASH.CFI 0x18000000 LONG"), "");
  EXPECT_TRUE(Said("Warning: ST M58B032 CFI bug detected, primary table offset corrected."));
  EXPECT_TRUE(Said("Warning: Flash may contain OTP sectors, please check flash data sheet"));
  EXPECT_EQ(std::string(FLASH_ChipName(FLASH_Sectors().front()->chipType)), "M58B032   ");
  EXPECT_EQ(FLASH_Sectors().front()->size, 0x2000u);  // one 32-bit device: its own block size
}

TEST_F(FlashCfiTest, InterfaceAndLaneMismatchesAreRefused) {
  {
    // An x8 device on the low lane of a 16-bit bus: its table says x8.
    CfiChipModel x8(SIMUL_CfiAm29LV081B(), 1, CfiChipModel::kLowLane);
    x8.Attach(kBase, 0x200000);
    EXPECT_EQ(Run("FLASH.CFI 0x18000000 WORD"), "#emu_errflcfi");
    EXPECT_TRUE(Said("Command set does not match device interface information, probably wrong data bus width selected"));
    EXPECT_TRUE(FLASH_Sectors().empty());
  }
  {
    // Swapped lanes: AM29LV256 takes no byte swap; the Intel boot block does.
    CfiChipModel amd(SIMUL_CfiAm29LV256M(), 2, CfiChipModel::kNative, true);
    amd.Attach(kBase, 0x2000000);
    EXPECT_EQ(Run("FLASH.CFI 0x18000000 WORD"), "#emu_errflbswap");
  }
  {
    CfiChipModel intel(SIMUL_Cfi28F320C3B(), 2, CfiChipModel::kNative, true);
    intel.Attach(kBase, 0x400000);
    ASSERT_EQ(Run("FLASH.CFI 0x18000000 WORD"), "");
    EXPECT_EQ(FLASH_Sectors().front()->byteSwap, 1u);
    EXPECT_TRUE(Said("FLASH.Create 1. 0x18000000--0x1800FFFF 0x2000 I28F200B WORD /ByteSWAP"));
  }
  {
    // Untrusted tables: a region count above 16, a size exponent of 40.
    FLASH_Reset();
    CfiChipModel bad(SIMUL_CfiAm29LV256M(), 2, CfiChipModel::kNative);
    bad.query[0x2C - 0x10] = 200;
    bad.Attach(kBase, 0x2000000);
    EXPECT_EQ(Run("FLASH.CFI 0x18000000 WORD"), "#emu_errflcfi");
    EXPECT_TRUE(Said("Number of erase block regions too large: 200"));
    bad.query[0x2C - 0x10] = 1;
    bad.query[0x27 - 0x10] = 40;
    EXPECT_EQ(Value("FLASH.CFI.SIZE(0x18000000,\"WORD\")"), 0xFFFFFFFFu);
    ASSERT_EQ(Run("FLASH.CFI 0x18000000 WORD"), "");
    EXPECT_EQ(FLASH_Sectors().size(), 512u);  // the regions, not the size, limit the declaration
    // Regions that cover half the device.
    FLASH_Reset();
    bad.query[0x27 - 0x10] = 0x19;
    bad.query[0x2E - 0x10] = 0x00;  // 256 blocks
    ASSERT_EQ(Run("FLASH.CFI 0x18000000 WORD"), "");
    EXPECT_EQ(FLASH_Sectors().size(), 256u);
    EXPECT_TRUE(Said("Warning: Erase block region information does not match device size"));
    EXPECT_TRUE(Said("         Flash declaration is truncated after 0x18FFFFFF"));
  }
}

// A board that inverts address line A1: the device answers only with the
// byte addresses XOR 2, which a declaration cannot express; the routine of
// TARGET can (its image lies in the "_na1" directory).
TEST_F(FlashCfiTest, ADeviceBehindAnInvertedAddressLineIsFoundButNotDeclared) {
  CfiChipModel chip(SIMUL_CfiAm29LV256M(), 2, CfiChipModel::kNative);
  chip.addressLineInverted = true;
  chip.Attach(kBase, 0x2000000);
  EXPECT_EQ(Run("FLASH.CFI 0x18000000 WORD"), "#emu_errflinva1");
  EXPECT_TRUE(FLASH_CfiFailed());
  EXPECT_TRUE(FLASH_Sectors().empty());
  EXPECT_EQ(chip.mode, 0);
  EXPECT_EQ(Value("FLASH.CFI.SIZE(0x18000000,\"WORD\")"), 0x2000000u);
  ASSERT_EQ(Run("FLASH.CFI 0x18000000 WORD /TARGET 0x10400000--0x10407FFF"), "");
  EXPECT_EQ(FLASH_Sectors().size(), 512u);
  EXPECT_FALSE(FLASH_CfiFailed());
  // Without the inversion the plain geometry answers first.
  FLASH_Reset();
  chip.addressLineInverted = false;
  ASSERT_EQ(Run("FLASH.CFI 0x18000000 WORD"), "");
  EXPECT_EQ(FLASH_Sectors().size(), 512u);
}

// Tables given as data, as 16-bit words of an x16 device on a word bus.
class CfiTableWords {
 public:
  CfiTableWords() {
    const std::uint8_t bytes[] = {
        'Q', 'R', 'Y', 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x10: AMD standard, no tables
        0x27, 0x36, 0x00, 0x00, 0x07, 0x07, 0x0A, 0x00, 0x01, 0x05, 0x04, 0x00,  // 0x1B: timing
        0x19, 0x01, 0x00, 0x06, 0x00,  // 0x27: 32 MB, x16, 64-byte write buffer
        0x01, 0xFF, 0x00, 0x00, 0x01,  // 0x2C: one region of 256 blocks of 64 KB
    };
    for (std::size_t i = 0; i < sizeof bytes; ++i) words[0x10 + i] = bytes[i];
  }
  CfiReader Reader() const {
    return [this](std::uint32_t offset, std::uint32_t mask) { return (offset < 0x100 ? words[offset] : 0u) & mask; };
  }
  std::uint32_t words[0x100] = {};
};

// Devices that give the block count of a region in the whole 16-bit word at
// its first offset: the byte-wise count is too small for the device size.
TEST(FlashCfiTableTest, BlockCountsGivenIn16BitsAreCorrected) {
  struct Case {
    const char* name;
    std::uint32_t countWord;  // the word at 0x2D
    std::uint32_t sizeExponent;
    std::uint32_t bufferExponent;
    std::uint32_t family;
    std::uint32_t blocks;
    bool corrected;
  };
  const Case cases[] = {
      {"a table that adds up", 0x00FF, 0x18, 6, 0x10037, 256, false},
      {"the count's high byte in the upper half", 0x01FF, 0x19, 6, 0x10037, 512, true},
      {"still not the device size", 0x02FF, 0x19, 6, 0x10037, 256, false},
      {"another family keeps its table", 0x01FF, 0x19, 5, 0x10033, 256, false},
  };
  const CfiGeometry g{2, 2, 1, 0xFF10, false, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CfiTableWords table;
    table.words[0x2D] = c.countWord;
    table.words[0x27] = c.sizeExponent;
    table.words[0x2A] = c.bufferExponent;
    std::vector<std::string> lines;
    const CfiOutput out{[&lines](const std::string& line) { lines.push_back(line); }, false};
    CfiRecord record;
    ASSERT_EQ(FLASH_CfiDecodeTable(table.Reader(), g, record, out), CfiResult::kOk);
    EXPECT_EQ(record.family, c.family);
    EXPECT_EQ((record.region[0] & 0xFFFF) + 1, c.blocks);
    EXPECT_EQ(record.region[0] >> 16, 0x100u);
    const bool said = std::find(lines.begin(), lines.end(),
                                "Spansion CFI bug detected, number of blocks in erase block region corrected") !=
                      lines.end();
    EXPECT_EQ(said, c.corrected);
  }
}

}  // namespace
