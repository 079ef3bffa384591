// Flash programming modes on the built-in simulator with a flash routine
// that keeps its "flash" in RAM and counts its runs per command: ReProgram,
// AUTO with the update before Go, Program state writes, Erase and LOCK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/host/trap.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "flash/flash.h"
#include "symbols/load.h"
#include "tests/flash/count_routine.h"
#include "tests/support/sim_debugger.h"
#include "views/loadrows.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFlash = 0x10100000;     // eight sectors of 0x4000
constexpr std::uint32_t kFlashSize = 0x20000;
constexpr std::uint32_t kCounters = flashtest::kCountTable;
constexpr std::uint32_t kCode = 0x10400000;      // routine range of 0x8000 bytes
constexpr std::uint32_t kScratch = 0x10500000;   // where the routine is assembled

class FlashProgramTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    LOAD_RegisterCommands();
    FLASH_Reset();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // The routine is assembled in RAM and saved as its file.
    for (const std::string& line : flashtest::AssembleCountRoutine(kScratch)) ASSERT_EQ(Run(line), "") << line;
    routine_ = dir_ / "count.bin";
    WriteFile(routine_, Peek(kScratch, flashtest::CountRoutineBytes()));
    Fill(kFlash, kFlashSize, 0x5A);
    Fill(kCode, 0x8000, 0xC3);
    Fill(kCounters, 64, 0);
    ASSERT_EQ(Run("FLASH.Create 0x10100000--0x1011FFFF 0x4000 TARGET LONG"), "");
    ASSERT_EQ(Run("FLASH.TARGET 0x10400000--0x10407FFF \"" + routine_ + "\""), "");
  }

  static void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Target memory as it is, past the flash hooks (in blocks one message
  // carries).
  static void Fill(std::uint32_t at, std::uint32_t length, std::uint8_t value) {
    const Bytes b(0x1000, value);
    for (std::uint32_t done = 0; done < length; done += 0x1000) {
      const AddressValue a{at + done, 0};
      ASSERT_EQ(EMU_WriteMemoryAt(&a, std::min<std::uint32_t>(0x1000, length - done), 4, b.data()), nullptr);
    }
  }
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    for (std::uint32_t done = 0; done < length; done += 0x1000) {
      const AddressValue a{at + done, 0};
      EXPECT_EQ(EMU_ReadMemoryAt(&a, std::min<std::uint32_t>(0x1000, length - done), 4, b.data() + done), nullptr);
    }
    return b;
  }
  static std::uint32_t Counter(std::uint32_t command) {
    const Bytes b = Peek(kCounters + 4 * command, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  static std::uint32_t RunsPerSector() {
    const std::uint32_t buffer = FLASH_TargetSettings().bufferSize;
    return (0x4000 + buffer - 1) / buffer;
  }

  std::string routine_;
};

TEST_F(FlashProgramTest, ReProgramErasesAndProgramsEverySectorOfADownload) {
  Bytes image(kFlashSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 7);
  const std::string file = dir_ / "img.bin";
  WriteFile(file, image);
  const Bytes code = Peek(kCode, 0x8000);

  ASSERT_EQ(Run("FLASH.ReProgram ALL"), "");
  ASSERT_EQ(FLASH_ProgrammingState(), 4);
  ASSERT_EQ(Run("Data.LOAD.Binary \"" + file + "\" 0x10100000"), "");
  EXPECT_EQ(Counter(kFlashCmdProgram), 0u);  // collected, not yet programmed
  ASSERT_EQ(Run("FLASH.ReProgram OFF"), "");
  EXPECT_EQ(Counter(kFlashCmdChecksum), 8u);
  EXPECT_EQ(Counter(kFlashCmdErase), 8u);
  EXPECT_EQ(Counter(kFlashCmdProgram), 8u * RunsPerSector());
  EXPECT_EQ(Peek(kFlash, kFlashSize), image);
  // The routine's RAM holds the user's contents again.
  EXPECT_EQ(Peek(kCode, 0x8000), code);
  EXPECT_EQ(FLASH_ProgrammingState(), 0);

  // The same download again: checksum runs only.
  ASSERT_EQ(Run("FLASH.ReProgram ALL"), "");
  ASSERT_EQ(Run("Data.LOAD.Binary \"" + file + "\" 0x10100000"), "");
  ASSERT_EQ(Run("FLASH.ReProgram OFF"), "");
  EXPECT_EQ(Counter(kFlashCmdChecksum), 16u);
  EXPECT_EQ(Counter(kFlashCmdErase), 8u);
  EXPECT_EQ(Counter(kFlashCmdProgram), 8u * RunsPerSector());

  // One changed byte: one sector erased and programmed.
  image[0x9123] ^= 0xFF;
  WriteFile(file, image);
  ASSERT_EQ(Run("FLASH.ReProgram ALL"), "");
  ASSERT_EQ(Run("Data.LOAD.Binary \"" + file + "\" 0x10100000"), "");
  ASSERT_EQ(Run("FLASH.ReProgram OFF"), "");
  EXPECT_EQ(Counter(kFlashCmdChecksum), 24u);
  EXPECT_EQ(Counter(kFlashCmdErase), 9u);
  EXPECT_EQ(Counter(kFlashCmdProgram), 9u * RunsPerSector());
  EXPECT_EQ(Peek(kFlash, kFlashSize), image);
  EXPECT_EQ(Peek(kCode, 0x8000), code);
}

TEST_F(FlashProgramTest, AutoCollectsWritesAndProgramsBeforeGo) {
  ASSERT_EQ(Run("FLASH.AUTO ALL"), "");
  ASSERT_EQ(Run("Data.Set 0x10104001 %Byte 0x77"), "");
  // The read sees the new value; the flash does not have it yet.
  std::uint8_t seen = 0;
  const AddressValue at{0x10104001, 0};
  ASSERT_EQ(EMU_ReadMemory(&at, &seen, 1), 1);
  EXPECT_EQ(seen, 0x77);
  EXPECT_EQ(Peek(0x10104001, 1)[0], 0x5A);
  FlashSector& s = *FLASH_Sectors()[1];
  EXPECT_TRUE(FLASH_IsSectorPending(s));
  EXPECT_FALSE(FLASH_IsSectorPending(*FLASH_Sectors()[0]));
  // Writing what the flash holds already leaves a sector not pending.
  ASSERT_EQ(Run("Data.Set 0x10108000 %Byte 0x5A"), "");
  EXPECT_FALSE(FLASH_IsSectorPending(*FLASH_Sectors()[2]));

  // The start of the target programs the pending sector first.
  ASSERT_EQ(Run("Register.Set PC 0x10000000"), "");
  ASSERT_EQ(Run("Data.Assemble P:0x10000000 br 0x10000000"), "");
  ASSERT_EQ(Run("Go"), "");
  ASSERT_EQ(Run("Break"), "");
  for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  ASSERT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Counter(kFlashCmdErase), 1u);
  EXPECT_EQ(Counter(kFlashCmdProgram), RunsPerSector());
  const Bytes sector = Peek(0x10104000, 0x4000);
  EXPECT_EQ(sector[1], 0x77);
  EXPECT_EQ(sector[0], 0x5A);
  EXPECT_FALSE(FLASH_IsSectorPending(s));
  EXPECT_EQ(FLASH_ProgrammingState(), 2);
}

TEST_F(FlashProgramTest, ProgramStateWritesAlignedRunsAtOnce) {
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  EXPECT_EQ(FLASH_ProgrammingState(), 1);
  ASSERT_EQ(Run("Data.Set 0x10100010 %Long 0x11223344"), "");
  EXPECT_EQ(Counter(kFlashCmdProgram), 1u);
  EXPECT_EQ(Peek(0x10100010, 4), (Bytes{0x44, 0x33, 0x22, 0x11}));
  // Three bytes into a LONG sector: status 18.
  EXPECT_EQ(Run("Data.Set 0x10100020 %Byte 1 2 3"), "#emu_erralign");
  EXPECT_EQ(Counter(kFlashCmdProgram), 1u);
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  EXPECT_EQ(FLASH_ProgrammingState(), 0);
  EXPECT_EQ(Peek(kCode, 4), (Bytes{0xC3, 0xC3, 0xC3, 0xC3}));

  // FLASH.RESet in the middle of a programming mode gives the RAM back.
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  EXPECT_NE(Peek(kCode, 4), (Bytes{0xC3, 0xC3, 0xC3, 0xC3}));  // the routine is loaded
  ASSERT_EQ(Run("FLASH.RESet"), "");
  EXPECT_EQ(Peek(kCode, 0x8000), Bytes(0x8000, 0xC3));
}

TEST_F(FlashProgramTest, EraseAndLock) {
  // Sectors of one unit: erased one by one (the routine has no device erase).
  ASSERT_EQ(Run("FLASH.Erase 0x10104000--0x1010BFFF"), "");
  EXPECT_EQ(Counter(kFlashCmdErase), 2u);
  EXPECT_EQ(Peek(0x10104000, 0x8000), Bytes(0x8000, 0xFF));
  EXPECT_EQ(Peek(0x10100000, 4), Bytes(4, 0x5A));
  // ALL asks for the device erase first, which the routine does not have.
  ASSERT_EQ(Run("FLASH.Erase ALL"), "");
  EXPECT_EQ(Counter(kFlashCmdEraseDevice), 1u);
  EXPECT_EQ(Counter(kFlashCmdErase), 10u);
  EXPECT_EQ(Peek(kFlash, kFlashSize), Bytes(kFlashSize, 0xFF));
  // Lock: the routine answers 141, which is no error.
  ASSERT_EQ(Run("FLASH.LOCK ALL"), "");
  EXPECT_EQ(Counter(kFlashCmdLock), 8u);
  ASSERT_EQ(Run("FLASH.UNLOCK 0x10100000--0x10100003"), "");
  EXPECT_EQ(Counter(kFlashCmdUnlock), 1u);
  EXPECT_EQ(Run("FLASH.MultiProgram 0x0--0xFF"), "##notimp");
  EXPECT_EQ(Peek(kCode, 0x10), Bytes(0x10, 0xC3));
}


}  // namespace
