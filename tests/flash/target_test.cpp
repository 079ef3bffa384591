// The target-resident flash routine on the built-in simulator: FLASH.TARGET,
// the parameter block, the checksum, and the save and restore of target RAM
// and registers around a run, also when the run fails.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/host/os.h"
#include "core/host/trap.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "flash/flash.h"
#include "simul/simflash.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCode = 0x10100000;  // routine range of 0x4000 bytes
constexpr std::uint32_t kFlash = 0x10200000;  // the "flash" (RAM)
constexpr std::uint32_t kPattern = 0xA5C3E10Fu;

// NIOS II words of the test routines.
constexpr std::uint32_t Addi(int b, int a, std::uint32_t imm) {
  return (static_cast<std::uint32_t>(a) << 27) | (static_cast<std::uint32_t>(b) << 22) | ((imm & 0xFFFF) << 6) | 0x04;
}
constexpr std::uint32_t Stw(int b, int a, std::uint32_t imm) {
  return (static_cast<std::uint32_t>(a) << 27) | (static_cast<std::uint32_t>(b) << 22) | ((imm & 0xFFFF) << 6) | 0x15;
}
constexpr std::uint32_t kRet = 0xF800283Au;

class FlashTargetTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    FLASH_Reset();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }

  std::string Routine(const std::vector<std::uint32_t>& words, const std::string& name = "routine.bin") {
    const std::string path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    for (std::uint32_t w : words)
      for (int i = 0; i < 4; ++i) out.put(static_cast<char>(w >> (8 * i)));
    return path;
  }
  static void Fill(std::uint32_t at, std::uint32_t length, std::uint32_t value) {
    Bytes b(length);
    for (std::uint32_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * (i % 4)));
    const AddressValue a{at, 0};
    ASSERT_EQ(EMU_WriteMemory(&a, length, 4, b.data(), 0), 1);
  }
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    const AddressValue a{at, 0};
    EXPECT_EQ(EMU_ReadMemory(&a, b.data(), length), 1);
    return b;
  }
  static std::string Raised(const std::function<void()>& fn) {
    WIN_ClearMessageLine();
    try {
      fn();
    } catch (const TrapJump&) {
      return std::string(WIN_MessageHelpKey());
    }
    return "";
  }
  // A program run of the routine; its failure is raised as the memory
  // write path raises it.
  static void Program(FlashSector& s, const Bytes& data) {
    std::uint32_t fallback = 0;
    EmuMessage* m = FLASH_TargetProgram(s, kFlash, data.data(), static_cast<std::uint32_t>(data.size()), 4,
                                        false, &fallback);
    if (m) EMU_CheckMessageResult(m);
  }
  static std::array<std::uint32_t, 89> Registers() {
    EMU_ReadRegisters();
    std::array<std::uint32_t, 89> r{};
    const std::uint32_t* c = EMU_RegisterContext(kRegCurrent);
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = c[i];
    return r;
  }
};

TEST(FlashProtocolTest, ChecksumWordsAndBlockByteOrder) {
  struct Case {
    std::uint32_t w0, w1, s, x, r, a;
  };
  const Case cases[] = {
      {1, 2, 3, 3, 0, 3},
      {0x80000000u, 1, 0x80000001u, 0x80000001u, 0, 2},
  };
  for (const Case& c : cases) {
    for (bool little : {true, false}) {
      std::uint8_t data[8], sum[16];
      for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<std::uint8_t>(c.w0 >> (little ? 8 * i : 24 - 8 * i));
        data[4 + i] = static_cast<std::uint8_t>(c.w1 >> (little ? 8 * i : 24 - 8 * i));
      }
      FLASH_Checksum(data, 8, little, sum);
      const std::uint32_t expect[4] = {c.s, c.x, c.r, c.a};
      for (int k = 0; k < 4; ++k) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(sum[4 * k + i]) << (little ? 8 * i : 24 - 8 * i);
        EXPECT_EQ(v, expect[k]) << "word " << k << " little " << little;
      }
    }
  }
  FlashParameterBlock b;
  b.command = kFlashCmdProgram;
  b.deviceBase = 0x10203040;
  std::uint8_t out[32];
  FLASH_EncodeBlock(b, false, out);
  EXPECT_EQ(Bytes(out + 28, out + 32), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
  FLASH_EncodeBlock(b, true, out);
  EXPECT_EQ(Bytes(out + 28, out + 32), (Bytes{1, 0, 0, 0}));
}

TEST_F(FlashTargetTest, TargetSettingsFromRangeImageAndOptions) {
  const std::string image = Routine(std::vector<std::uint32_t>(0x1234 / 4, 0));
  ASSERT_EQ(Run("FLASH.TARGET 0x10100000--0x10103FFF \"" + image + "\""), "");
  const FlashTargetSettings& t = FLASH_TargetSettings();
  EXPECT_EQ(t.codeSize, 0x1248u);
  EXPECT_EQ(t.codeAddress, kCode);
  EXPECT_EQ(t.dataAddress, kCode + 0x1248);
  EXPECT_EQ(t.bufferSize, std::min<std::uint32_t>(0x2C98, EMU_PayloadLimit()));
  EXPECT_TRUE(t.download);

  EXPECT_EQ(Run("FLASH.TARGET 0x10100000 0x10101000 15."), "##cbf_valtoosmall");
  EXPECT_EQ(Run("FLASH.TARGET 0x10100000 0x10101000 0x100 /STACKSIZE 31."), "##cbf_valtoosmall");
  EXPECT_EQ(Run("FLASH.TARGET 0x10100000 0x10101000 0x100 /STACKSIZE 8193."), "##cbf_valtoolarge");
  ASSERT_EQ(Run("FLASH.TARGET 0x10100000 0x10101000 0x100 /STACKSIZE 512."), "");
  EXPECT_EQ(t.stackSize, 512u);
  EXPECT_EQ(t.bufferSize, 0x100u);
  EXPECT_FALSE(t.download);

  // An image larger than its code range is refused.
  EXPECT_EQ(Run("FLASH.TARGET 0x10100000--0x101007FF \"" + image + "\""), "##cbf_valtoolarge");
}

TEST_F(FlashTargetTest, EraseWithoutTargetIsRefused) {
  ASSERT_EQ(Run("FLASH.Create 0x10200000--0x1020FFFF TARGET"), "");
  FlashSector& s = *FLASH_Sectors()[0];
  EXPECT_EQ(Raised([&] { FLASH_TargetErase(s, s.start, s.size, false, false); }), "#flash_notset");
  EXPECT_EQ(Raised([&] { FLASH_TargetBegin(s); }), "#flash_notset");
}

TEST_F(FlashTargetTest, AFailedRunGivesBackRamAndRegisters) {
  // The routine reports an alignment error at 0x1000.
  const std::string routine =
      Routine({Addi(3, 0, 0x1000), Stw(3, 4, 16), Addi(2, 0, 106), Stw(2, 4, 28), kRet});
  Fill(kCode, 0x4000, kPattern);
  ASSERT_EQ(Run("Register.Set R5 0x5555"), "");
  ASSERT_EQ(Run("Register.Set PC 0x10000040"), "");
  ASSERT_EQ(Run("FLASH.Create 0x10200000--0x1020FFFF TARGET"), "");
  ASSERT_EQ(Run("FLASH.TARGET 0x10100000--0x10103FFF \"" + routine + "\""), "");
  const auto before = Registers();
  const Bytes ram = Peek(kCode, 0x4000);
  FlashSector& s = *FLASH_Sectors()[0];
  const Bytes data(16, 0x11);
  EXPECT_EQ(Raised([&] { Program(s, data); }), "#emu_erralign");
  EXPECT_EQ(EMU_FailingAddress().offset, 0x1000u);
  EXPECT_EQ(Peek(kCode, 0x4000), ram);
  EXPECT_EQ(Registers(), before);
  EXPECT_EQ(FLASH_TargetSettings().savedLength, 0u);

  // A second run takes a fresh save of the user's RAM, not of the routine.
  EXPECT_EQ(Raised([&] { Program(s, data); }), "#emu_erralign");
  EXPECT_EQ(Peek(kCode, 0x4000), ram);
}

// A routine that never returns ("br .", nios2-elf-as: 0x003fff06) is
// stopped after its time-out; RAM and registers come back into a target at rest.
TEST_F(FlashTargetTest, AHungRoutineIsStoppedAndGivesBackRamAndRegisters) {
  const std::string routine = Routine({0x003FFF06u});
  Fill(kCode, 0x4000, kPattern);
  ASSERT_EQ(Run("FLASH.Create 0x10200000--0x1020FFFF TARGET"), "");
  ASSERT_EQ(Run("FLASH.TARGET 0x10100000--0x10103FFF \"" + routine + "\""), "");
  const auto before = Registers();
  const Bytes ram = Peek(kCode, 0x4000);
  FlashSector& s = *FLASH_Sectors()[0];
  EXPECT_EQ(Raised([&] { Program(s, Bytes(16, 0x11)); }), "#emu_errflpro");
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Peek(kCode, 0x4000), ram);
  EXPECT_EQ(Registers(), before);
  EXPECT_EQ(FLASH_TargetSettings().savedLength, 0u);
}

TEST_F(FlashTargetTest, RoutineStatusesMapToResults) {
  struct Case {
    std::uint32_t status;
    const char* programKey;  // program command 1
    const char* checksumKey;
  };
  const Case cases[] = {
      {0, "", ""},
      {1, "#emu_errflstop", "#emu_errchksum"},
      {105, "#emu_errfltim", "#emu_errchksum"},
      {107, "#emu_errpartid", "#emu_errchksum"},
      {10, "#emu_errflpro", "#emu_errflstop"},
      {181, "#emu_errflpro", ""},
  };
  ASSERT_EQ(Run("FLASH.Create 0x10200000--0x1020000F TARGET"), "");
  FlashSector& s = *FLASH_Sectors()[0];
  for (const Case& c : cases) {
    const std::string name = "r" + std::to_string(c.status) + ".bin";
    const std::string routine = Routine({Addi(2, 0, c.status), Stw(2, 4, 28), kRet}, name);
    ASSERT_EQ(Run("FLASH.TARGET 0x10100000--0x10103FFF \"" + routine + "\""), "");
    const Bytes data(8, 0x22);
    EXPECT_EQ(Raised([&] { Program(s, data); }), c.programKey)
        << c.status;
    EXPECT_EQ(Raised([&] { FLASH_TargetChecksum(s); }), c.checksumKey) << c.status;
  }
  // Status 0 of the checksum counts as undetermined.
  const std::string ok = Routine({Addi(2, 0, 0), Stw(2, 4, 28), kRet}, "ok.bin");
  ASSERT_EQ(Run("FLASH.TARGET 0x10100000--0x10103FFF \"" + ok + "\""), "");
  FLASH_TargetChecksum(s);
  EXPECT_EQ(s.targetContentState, 141u);
  EXPECT_EQ(s.erasedByte, 255u);
  // A routine without device erase: command 5 answered with 141 falls back.
  const std::string noBulk = Routine({Addi(2, 0, 141), Stw(2, 4, 28), kRet}, "nobulk.bin");
  ASSERT_EQ(Run("FLASH.TARGET 0x10100000--0x10103FFF \"" + noBulk + "\""), "");
  EXPECT_EQ(FLASH_TargetErase(s, s.start, s.size, true, false), kFlashCmdEraseDevice);
  EXPECT_EQ(Raised([&] { FLASH_TargetErase(s, s.start, s.size, false, false); }), "#emu_errnotimp");
}

// A routine that leaves the lock to the host names the command set flags at
// offset 12; the host then protects the sector itself.
TEST_F(FlashTargetTest, Status513HandsTheLockToTheHost) {
  AmdChipBank bank(0x10000, 1, 0x2000, [] { return OS_GetTimeMs(); });
  bank.Attach(0x10600000);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF 0x2000 TARGET"), "");
  // Flags of a byte-wide chip with unlock cycles.
  const std::string routine = Routine({Addi(2, 0, 513), Stw(2, 4, 28), Addi(3, 0, 0x11), Stw(3, 4, 12), kRet});
  ASSERT_EQ(Run("FLASH.TARGET 0x10100000--0x10103FFF \"" + routine + "\""), "");
  ASSERT_EQ(Run("FLASH.LOCK 0x10602000--0x10602003"), "");
  EXPECT_TRUE(bank.chips[0].protectedSectors[1]);
  EXPECT_FALSE(bank.chips[0].protectedSectors[0]);
  ASSERT_EQ(Run("FLASH.UNLOCK 0x10602000--0x10602003"), "");
  EXPECT_FALSE(bank.chips[0].protectedSectors[1]);
  EXPECT_EQ(bank.chips[0].protectionCommands, 2);
}

}  // namespace

TEST_F(FlashTargetTest, ASecondRoutineWithItsOwnAreasAndBlockLayout) {
  // A routine of its own beside FLASH.TARGET's: a 64-byte block whose status
  // word stands at 60, and whose answer (a copy of word 8) stands at 64.
  constexpr std::uint32_t kOwnCode = 0x10110000, kOwnData = 0x10118000;
  Fill(kOwnCode, 0x1000, kPattern);
  Fill(kOwnData, 0x1000, ~kPattern);
  const Bytes code = Peek(kOwnCode, 0x1000), data = Peek(kOwnData, 0x1000);
  ASSERT_EQ(Run("Register.Set R5 0x5555"), "");
  const auto before = Registers();

  const std::uint32_t ldw = (4u << 27) | (2u << 22) | (32u << 6) | 0x17;  // ldw r2,32(r4)
  const std::vector<std::uint32_t> words = {ldw, Stw(2, 4, 64), Addi(2, 0, 77), Stw(2, 4, 60), kRet};
  FlashTargetSettings routine;
  routine.codeAddress = kOwnCode;
  routine.dataAddress = kOwnData;
  routine.codeSize = 0x100;
  routine.bufferSize = 256;
  routine.blockSize = 64;
  routine.download = true;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) routine.image.push_back(static_cast<char>(w >> (8 * i)));
  routine.dataSave.assign(0x1000, 0);

  Bytes block(64, 0);
  block[32] = 0x78, block[33] = 0x56, block[34] = 0x34, block[35] = 0x12;
  std::uint32_t status = 0, answer = 0;
  {
    FlashTargetSession session(routine);
    FlashRoutineRun run;
    run.timeoutMs = 2000;
    run.statusOffset = 60;
    status = FLASH_RoutineRun(routine, block.data(), 64, run);
    answer = FLASH_RoutineReadWord(routine, 64);
    session.Close();
  }
  EXPECT_EQ(status, 77u);
  EXPECT_EQ(answer, 0x12345678u);
  EXPECT_EQ(routine.savedLength, 0u);
  EXPECT_EQ(Peek(kOwnCode, 0x1000), code);
  EXPECT_EQ(Peek(kOwnData, 0x1000), data);
  EXPECT_EQ(Registers(), before);
  // FLASH.TARGET's own routine was not touched.
  EXPECT_EQ(FLASH_TargetSettings().savedLength, 0u);
  EXPECT_LT(FLASH_TargetSettings().codeAddress, 0);
}
