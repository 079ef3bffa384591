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
#include "core/trap.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "flash/flash.h"
#include "symbols/load.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFlash = 0x10100000;     // eight sectors of 0x4000
constexpr std::uint32_t kFlashSize = 0x20000;
constexpr std::uint32_t kCounters = 0x10300000;  // one word per command
constexpr std::uint32_t kCode = 0x10400000;      // routine range of 0x8000 bytes
constexpr std::uint32_t kScratch = 0x10500000;   // where the routine is assembled

// The routine: counts the command at kCounters + 4 * command, copies the
// data for command 1, fills with 0xFF for command 2, reports the checksum
// for command 10, answers 141 (not implemented) to every other command.  Branch targets are line numbers;
// the line assembler reads numbers in hex.
struct Line {
  const char* text;
  int target;  // -1: none
};
const Line kRoutine[] = {
    {"ldw r2,0x1C(r4)", -1},  {"slli r3,r2,0x2", -1},     {"orhi r5,r0,0x1030", -1}, {"add r5,r5,r3", -1},
    {"ldw r6,0(r5)", -1},   {"addi r6,r6,1", -1},     {"stw r6,0(r5)", -1},      {"movi r3,1", -1},
    {"beq r2,r3,", 12},     {"movi r3,2", -1},        {"beq r2,r3,", 22},        {"br ", 35},
    {"ldw r5,0x10(r4)", -1},  {"ldw r6,0x14(r4)", -1},    {"addi r7,r4,0x20", -1},     {"beq r6,r0,", 33},
    {"ldbu r8,0(r7)", -1},  {"stb r8,0(r5)", -1},     {"addi r7,r7,1", -1},      {"addi r5,r5,1", -1},
    {"addi r6,r6,-1", -1},  {"br ", 15},              {"ldw r5,0x10(r4)", -1},     {"ldw r6,0x14(r4)", -1},
    {"movi r8,-1", -1},     {"beq r6,r0,", 33},       {"stb r8,0(r5)", -1},      {"addi r5,r5,1", -1},
    {"addi r6,r6,-1", -1},  {"br ", 25},              {"movi r2,0x8D", -1},       {"stw r2,0x1C(r4)", -1},
    {"ret", -1},            {"stw r0,0x1C(r4)", -1},    {"ret", -1},
    // 35: command 10, the checksum: sum, xor, rotate-xor and rotated sum of
    // the sector's words; "holds data" (181), erased flash reads 0xFF.
    {"movi r3,0xA", -1},    {"beq r2,r3,", 39},       {"br ", 30},              {"nop", -1},
    {"ldw r5,0x10(r4)", -1}, {"ldw r6,0x14(r4)", -1}, {"add r9,r0,r0", -1},     {"add r10,r0,r0", -1},
    {"add r11,r0,r0", -1},  {"add r12,r0,r0", -1},    {"beq r6,r0,", 58},       {"ldw r7,0(r5)", -1},
    {"add r9,r9,r7", -1},   {"xor r10,r10,r7", -1},   {"srli r13,r11,0x1F", -1}, {"roli r11,r11,0x1", -1},
    {"xor r11,r11,r7", -1}, {"beq r13,r0,", 54},      {"roli r12,r12,0x1", -1}, {"add r12,r12,r7", -1},
    {"addi r5,r5,0x4", -1}, {"addi r6,r6,-4", -1},    {"br ", 45},              {"movi r2,-1", -1},
    {"stw r2,0x20(r4)", -1}, {"stw r9,0x24(r4)", -1}, {"stw r10,0x28(r4)", -1}, {"stw r11,0x2C(r4)", -1},
    {"stw r12,0x30(r4)", -1}, {"movi r2,0xB5", -1},   {"stw r2,0x1C(r4)", -1},  {"ret", -1},
};

class FlashProgramTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    LOAD_RegisterCommands();
    FLASH_Reset();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // The routine is assembled in RAM and saved as its file.
    for (std::size_t i = 0; i < std::size(kRoutine); ++i) {
      char line[96];
      const Line& l = kRoutine[i];
      if (l.target >= 0)
        std::snprintf(line, sizeof line, "Data.Assemble P:0x%X %s0x%X", kScratch + 4 * static_cast<unsigned>(i), l.text,
                      kScratch + 4 * static_cast<unsigned>(l.target));
      else
        std::snprintf(line, sizeof line, "Data.Assemble P:0x%X %s", kScratch + 4 * static_cast<unsigned>(i), l.text);
      ASSERT_EQ(Run(line), "") << line;
    }
    routine_ = dir_ / "count.bin";
    WriteFile(routine_, Peek(kScratch, 4 * static_cast<std::uint32_t>(std::size(kRoutine))));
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
