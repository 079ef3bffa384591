// The FLASHFILE device on the built-in simulator: the 64-byte parameter
// block, the status table, the chunking of transfers, and runs of the NIOS
// II NAND algorithm (tests/flash/fixtures/nandflash.c) through the routine
// runner, which gives the code and data areas and the registers back after
// every command, also when a run fails.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "flash/flashfiledev.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCode = 0x10100000;
constexpr std::uint32_t kAreasEnd = 0x10107000;
constexpr std::uint32_t kDevice = 0x10400000;
constexpr std::uint32_t kMainSize = 0x20000;
constexpr std::uint32_t kMain = kDevice + 0x100;
constexpr std::uint32_t kSpare = kMain + kMainSize;
constexpr std::uint8_t kFill = 0x5C;

TEST(FlashFileBlockTest, EightWordsInTargetByteOrder) {
  FlashFileParameterBlock b;
  b.deviceAddress = 0x0102030405060708ull;
  b.config[0] = 0x10400000;
  b.config[1] = kFlashFileNoAddress;
  b.result = 0x20000;
  b.length = 0xFFFFFFFFFFFFF000ull;
  b.command = kFlashFileProgramGood;
  for (bool little : {true, false}) {
    std::uint8_t bytes[kFlashFileBlockSize];
    FLASHFILE_EncodeBlock(b, little, bytes);
    EXPECT_EQ(bytes[little ? 0 : 7], 0x08);
    EXPECT_EQ(bytes[little ? 56 : 63], kFlashFileProgramGood);
    const FlashFileParameterBlock back = FLASHFILE_DecodeBlock(bytes, little);
    EXPECT_EQ(back.deviceAddress, b.deviceAddress);
    EXPECT_EQ(back.config[0], b.config[0]);
    EXPECT_EQ(back.config[1], b.config[1]);
    EXPECT_EQ(back.result, b.result);
    EXPECT_EQ(back.length, b.length);
    EXPECT_EQ(back.command, b.command);
  }
}

TEST(FlashFileBlockTest, StatusTable) {
  struct Case {
    std::uint64_t status;
    bool withData;
    const char* key;
  };
  const Case cases[] = {
      {0, true, nullptr},
      {19, false, "#emu_errflstop"},
      {100, true, "#emu_errflprogerr"},
      {101, false, "#emu_errfleraseerr"},
      {102, false, "#emu_errfleraseerr"},
      {103, false, "#emu_errflunlockerr"},
      {104, false, "#emu_errfllockerr"},
      {105, false, "#emu_errfltimingerr"},
      {106, true, "#emu_errflalignerr"},
      {107, true, "#emu_errflparterr"},
      {110, true, "#emu_errfleccerr"},
      {112, false, "#emu_errflprotectederr"},
      {112, true, "#emu_errflerr"},
      {113, false, "#emu_errfllockederr"},
      {113, true, "#emu_errflerr"},
      {141, false, "#emu_errflnotimperr"},
      {321, true, "#emu_errflnotimperr"},
      {0x100000064ull, true, "#emu_errflerr"},  // the upper half counts
      {999, false, "#emu_errflerr"},
  };
  for (const Case& c : cases) {
    const char* key = FLASHFILE_StatusKey(c.status, 19, c.withData);
    if (!c.key)
      EXPECT_EQ(key, nullptr) << c.status;
    else
      EXPECT_STREQ(key, c.key) << c.status;
  }
}

TEST(FlashFileBlockTest, FirstChunkEndsOnTheAlignment) {
  struct Case {
    std::uint64_t start;
    std::uint32_t chunk, alignment, expect;
  };
  const Case cases[] = {
      {0x100, 4096, 2048, 0xF00},   // ends at 0x1000
      {0x0, 4096, 2048, 4096},      // aligned already
      {0x100, 1000, 2048, 1000},    // shorter than the alignment
      {0x810, 16384, 2048, 0x3FF0},
      {0x10, 4096, 64, 4080},       // spare
      {~0ull - 0x100, 4096, 2048, 4096},  // no end behind the start: kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(FLASHFILE_FirstChunk(c.start, c.chunk, c.alignment), c.expect) << std::hex << c.start;
}

TEST(FlashFileBlockTest, IdentificationInTargetByteOrder) {
  const std::uint8_t bytes[4] = {0x2C, 0x00, 0xDA, 0x00};
  std::uint32_t m = 0, d = 0;
  FLASHFILE_DecodeId(bytes, true, &m, &d);
  EXPECT_EQ(m, 0x2Cu);
  EXPECT_EQ(d, 0xDAu);
  FLASHFILE_DecodeId(bytes, false, &m, &d);
  EXPECT_EQ(m, 0x2C00u);
  EXPECT_EQ(d, 0xDA00u);
}

class FlashFileDeviceTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("FLASHFILE.RESet"), "");
    Poke(kCode, Bytes(kAreasEnd - kCode, kFill));
    SetupDevice(0xFFFFFFFFu);
    ASSERT_EQ(Run("FLASHFILE.CONFIG 0x10400000"), "");
    const std::string algorithm = std::string(KVN_SOURCE_DIR) + "/tests/flash/fixtures/nandflash.bin";
    ASSERT_EQ(Run("FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x10106FFF \"" + algorithm + "\""), "");
    registers_ = Registers();
  }
  void TearDown() override {
    FLASHFILE_Settings().runTimeoutMs = 60000;
    Run("FLASHFILE.RESet");
    SimDebuggerTest::TearDown();
  }
  static void SetupDevice(std::uint32_t failAt) {
    const std::uint32_t header[3] = {0x00DA002Cu, failAt, kMainSize};
    Bytes b(12);
    std::memcpy(b.data(), header, sizeof header);
    Poke(kDevice, b);
    // A new device: every block good (spare bytes erased).
    Poke(kSpare, Bytes(kMainSize / 32, 0xFF));
  }
  static void Poke(std::uint32_t at, const Bytes& b) {
    const AddressValue a{at, 0};
    ASSERT_EQ(EMU_WriteMemory(&a, static_cast<std::uint32_t>(b.size()), 4, b.data(), 0), 1);
  }
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    const AddressValue a{at, 0};
    EXPECT_EQ(EMU_ReadMemory(&a, b.data(), length), 1);
    return b;
  }
  static std::array<std::uint32_t, 89> Registers() {
    EMU_ReadRegisters();
    std::array<std::uint32_t, 89> r{};
    const std::uint32_t* c = EMU_RegisterContext(kRegCurrent);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = c[i];
    return r;
  }
  void ExpectRestored() {
    EXPECT_EQ(Peek(kCode, kAreasEnd - kCode), Bytes(kAreasEnd - kCode, kFill));
    EXPECT_EQ(Registers(), registers_);
  }
  std::array<std::uint32_t, 89> registers_{};
};

TEST_F(FlashFileDeviceTest, EraseAndReadBack) {
  Poke(kMain, Bytes(0x8000, 0x00));
  ASSERT_EQ(Run("FLASHFILE.ERASE 0x0--0x3FFF"), "");
  EXPECT_EQ(Peek(kMain, 0x4000), Bytes(0x4000, 0xFF));
  EXPECT_EQ(Peek(kMain + 0x4000, 0x10), Bytes(0x10, 0x00));
  ExpectRestored();
  Bytes read(0x3000);
  EXPECT_EQ(FLASHFILE_ReadFlash(0x100, false, 0x3000, read.data()), 1);
  EXPECT_EQ(read, Bytes(0x3000, 0xFF));
  ExpectRestored();
}

}  // namespace

namespace {

TEST_F(FlashFileDeviceTest, LoadSkipsBadBlocksUnlessToldToWriteThem) {
  Bytes image(0x8000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
  const std::string file = (std::filesystem::path(testing::TempDir()) / "flashfile_load.bnk").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));
  const Bytes first(image.begin(), image.begin() + 0x4000), second(image.begin() + 0x4000, image.end());
  struct Case {
    const char* option;
    std::uint32_t secondAt;  // where the second 16 KiB of the file land
  };
  const Case cases[] = {{"", 0x8000}, {" /WriteBadBlocks", 0x4000}, {"", 0x8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Poke(kMain, Bytes(0xC000, 0xFF));
    Poke(kSpare, Bytes(0x600, 0xFF));
    Poke(kSpare + 0x200, Bytes{0x00, 0x00, 0x00, 0x00});  // block 1 is bad
    ASSERT_EQ(Run("FLASHFILE.LOAD \"" + file + "\"" + c.option), "");
    EXPECT_EQ(Peek(kMain, 0x4000), first);
    EXPECT_EQ(Peek(kMain + c.secondAt, 0x4000), second);
    ExpectRestored();
  }
}

TEST_F(FlashFileDeviceTest, AFailedChunkStillRestoresTheTarget) {
  // The second chunk (the buffer holds 16 KiB) fails.
  SetupDevice(0x4000);
  Bytes read(0x6000, 0x11);
  EXPECT_EQ(FLASHFILE_ReadFlash(0x0, false, 0x6000, read.data()), 6);
  ExpectRestored();
  // The dump reads the spare area through the same runs.
  SetupDevice(0xFFFFFFFFu);
  Poke(kSpare + 0x40, Bytes{1, 2, 3, 4});
  EXPECT_EQ(FLASHFILE_ReadFlash(0x40, true, 4, read.data()), 1);
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 4), (Bytes{1, 2, 3, 4}));
  ExpectRestored();
}

TEST_F(FlashFileDeviceTest, SettingsOfConfigTargetAndReset) {
  ASSERT_EQ(Run("FLASHFILE.CONFIG 0x1000"), "");
  const FlashFileSettings& s = FLASHFILE_Settings();
  EXPECT_EQ(s.config[0], 0x1000u);
  EXPECT_EQ(s.config[1], kFlashFileNoAddress);
  EXPECT_EQ(s.config[2], kFlashFileNoAddress);
  // The data range without the stack and the block, in whole pages, at most 16 KiB.
  EXPECT_EQ(s.routine.bufferSize, 16384u);
  EXPECT_TRUE(s.routine.download);
  struct Case {
    const char* line;
    const char* error;
    std::uint32_t buffer;
  };
  const Case cases[] = {
      {"FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x10101FFF", "", 2048},
      {"FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x101017FF", "##cbf_valtoosmall", 2048},
      {"FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x10201FFF", "##cbf_valtoolarge", 2048},
      {"FLASHFILE.TARGET 0x10100000 0x10101000 0x3100", "", 0x3000},
      {"FLASHFILE.TARGET 0x10100000 0x10101000 0x10", "", 0},
      {"FLASHFILE.TARGET 0x10100000 0x10101000 0x8 /STACKSIZE 0x100", "##cbf_valtoosmall", 0},
      {"FLASHFILE.TARGET 0x10100000 0x10101000 0x4000 /STACKSIZE 0x4000", "##cbf_valtoolarge", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.error) << c.line;
    EXPECT_EQ(s.routine.bufferSize, c.buffer) << c.line;
  }
  // An algorithm file larger than any area it could run in.
  const std::string big = (std::filesystem::path(testing::TempDir()) / "flashfile_big.bin").string();
  std::ofstream(big, std::ios::binary) << std::string(0x100001, '\0');
  EXPECT_EQ(Run("FLASHFILE.TARGET 0x10100000 0x10101000 0x1000 \"" + big + "\""), "##cbf_valtoolarge");
  // The address form without a file borrows nothing of the target.
  EXPECT_FALSE(s.routine.download);
  ASSERT_EQ(Run("FLASHFILE.RESet"), "");
  EXPECT_EQ(s.routine.codeAddress, -1);
  EXPECT_EQ(s.config[0], kFlashFileNoAddress);
  EXPECT_EQ(Run("FLASHFILE.ERASE 0x0--0xFF"), "#flash_notset");
}

}  // namespace

namespace {

TEST_F(FlashFileDeviceTest, EraseKeepsBadBlocksUnlessToldToEraseThem) {
  struct Case {
    const char* line;
    std::uint8_t markAfter;  // the bad-block mark of block 1 afterwards
  };
  const Case cases[] = {
      {"FLASHFILE.ERASE 0x0--0xBFFF", 0x00},
      {"FLASHFILE.Erase 0x0--0xBFFF /EraseBadBlocks", 0xFF},
      {"FLASHFILE.ERASE 0x0--0xBFFF", 0x00},  // the option holds for one command
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Poke(kMain, Bytes(0xC000, 0x00));
    Poke(kSpare + 0x200, Bytes{0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(Run(c.line), "");
    EXPECT_EQ(Peek(kMain, 4), Bytes(4, 0xFF));
    EXPECT_EQ(Peek(kMain + 0x8000, 4), Bytes(4, 0xFF));
    EXPECT_EQ(Peek(kMain + 0x4000, 4), Bytes(4, c.markAfter));
    EXPECT_EQ(Peek(kSpare + 0x200, 1), Bytes(1, c.markAfter));
    ExpectRestored();
  }
  // Unlocking needs nothing of the device; the identification comes from it.
  EXPECT_EQ(Run("FLASHFILE.UNLOCK 0x0--0xFFFF"), "");
  EXPECT_EQ(Run("FLASHFILE.GETID"), "");
  ASSERT_FALSE(DIAG_OutputLines().empty());
  EXPECT_EQ(DIAG_OutputLines().back(), "Manufacturer ID = 0x2C, Device ID = 0xDA");
  ExpectRestored();
}

}  // namespace

namespace {

TEST_F(FlashFileDeviceTest, ARefusedAlgorithmLeavesTheSettingsAsTheyWere) {
  const std::string big = (std::filesystem::path(testing::TempDir()) / "flashfile_toobig.bin").string();
  std::ofstream(big, std::ios::binary) << std::string(0x1000, '\0');
  // Larger than the code range it is to run in.
  EXPECT_EQ(Run("FLASHFILE.TARGET 0x10100000--0x101007FF \"" + big + "\""), "##cbf_valtoolarge");
  EXPECT_EQ(FLASHFILE_Settings().routine.bufferSize, 16384u);
  Poke(kMain, Bytes(0x10, 0x00));
  ASSERT_EQ(Run("FLASHFILE.ERASE 0x0--0x3FFF"), "");
  EXPECT_EQ(Peek(kMain, 0x10), Bytes(0x10, 0xFF));
  ExpectRestored();
}

}  // namespace

namespace {

// An algorithm that never returns: "br ." (nios2-elf-as: 0x003fff06).
TEST_F(FlashFileDeviceTest, AHungAlgorithmTimesOutAndTheTargetComesBack) {
  const std::string hang = (std::filesystem::path(testing::TempDir()) / "flashfile_hang.bin").string();
  const std::uint8_t branchToSelf[4] = {0x06, 0xFF, 0x3F, 0x00};
  std::ofstream(hang, std::ios::binary).write(reinterpret_cast<const char*>(branchToSelf), sizeof branchToSelf);
  ASSERT_EQ(Run("FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x10106FFF \"" + hang + "\""), "");
  FlashFileSettings& s = FLASHFILE_Settings();
  ASSERT_EQ(s.runTimeoutMs, 60000u);
  s.runTimeoutMs = 300;
  const std::string saved = (std::filesystem::path(testing::TempDir()) / "flashfile_hang.bnk").string();
  for (const std::string& line : {std::string("FLASHFILE.ERASE 0x0--0x3FFF"), std::string("FLASHFILE.GETID"),
                                 "FLASHFILE.SAVE \"" + saved + "\" 0x0--0xFFF"}) {
    EXPECT_EQ(Run(line), "#emu_errtime") << line;
    EXPECT_EQ(EMU_RunState(), 0) << line;
    ExpectRestored();
  }
  // The dump's read gets the status of a failed chunk.
  Bytes read(0x100);
  EXPECT_EQ(FLASHFILE_ReadFlash(0x0, false, 0x100, read.data()), 6);
  EXPECT_EQ(EMU_RunState(), 0);
  ExpectRestored();
}

}  // namespace
