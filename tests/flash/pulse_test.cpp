// The chips without an embedded algorithm and the on-chip flash modules,
// against their chip models on the simulator's bus: 28F256 quick-pulse
// program and pre-programmed pulsed erase, AT29C page write, and the CMF and
// C3F control registers around the built-in routine.  The models and the
// program share a fake clock whose sleeps move it on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host/diag.h"
#include "core/host/os.h"
#include "core/message.h"
#include "emu/emumem.h"
#include "flash/flash.h"
#include "flash/flashfamily.h"
#include "simul/simflashpulse.h"
#include "symbols/load.h"
#include "views/loadrows.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Time in microseconds, read both by the code under test and by the chip models. It is never set
// back between tests, so it only moves forward.
std::uint64_t g_nowUs = 5'000'000'000ull;
// Each read adds 1 us, so a loop that polls the clock until a deadline ends even if it never
// sleeps. FakeWall and NowUs leave the time alone, so a model that looks at the clock does not
// shift what the program measures.
std::uint64_t FakeMonotonic() { return g_nowUs += 1; }
std::uint64_t FakeWall() { return g_nowUs; }
void FakeSleep(std::uint64_t us) { g_nowUs += us; }
const OsClockHooks kFakeClock{&FakeMonotonic, &FakeWall, &FakeSleep};
std::uint64_t NowUs() { return g_nowUs; }

// Pseudo-random but repeatable bytes: the same seed gives the same sequence. The byte comes from
// bits 16 to 23 because the low bits of such a generator repeat after a short period. Seed 7 steps
// to 3429651764, whose first byte is 0x6C.
Bytes Pattern(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  for (auto& v : b) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(seed >> 16);
  }
  return b;
}

// Puts every test on the fake clock with the system up, no declared flash and a private temporary
// directory. Tests attach a chip model to the bus, declare it with FLASH.Create, drive it through
// command lines, and then read the model's counters as well as the memory.
class FlashPulseTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    OS_SetClockHooks(&kFakeClock);
    LOAD_RegisterCommands();
    FLASH_Reset();
    FLASH_ModuleForgetTiming();
    // Code 0 switches the diagnostics off, so that a switch set by one test, such as 0x1302 in the
    // CMF timing test, does not carry over into the next.
    DIAG_CallHandlers(0, 0, 0, 0);
    ASSERT_EQ(Run("SYStem.Up"), "");
    // A writable array, since mkdtemp replaces the six X characters in place.
    char name[] = "/tmp/kvnpulseXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    FLASH_Reset();
    // The fake clock is taken out before the base class tears down, so nothing after this point
    // runs on the time of this fixture.
    OS_SetClockHooks(simtest::TickingClock());
    fs::remove_all(dir_);
    SimDebuggerTest::TearDown();
  }
  std::string File(const std::string& name, const Bytes& bytes) const {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a command is given its path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Reads through the emulator's memory access instead of a command line. A failed read is
  // reported but does not stop the test; the buffer starts out as zeros.
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    const AddressValue a{at, 0};
    EXPECT_EQ(EMU_ReadMemoryAt(&a, length, 1, b.data()), nullptr);
    return b;
  }
  fs::path dir_;
};

constexpr std::uint32_t kChip = 0x10600000;

// Every row programs a download in Program state; the read-back (saved to a
// file) equals the image.
TEST_F(FlashPulseTest, EveryRowProgramsADownloadThatReadsBackEqual) {
  struct Case {
    const char* name;
    // A function rather than a finished model, because three rows share one base address and each
    // model may exist only while its own row runs.
    std::function<std::shared_ptr<SimulBusDevice>()> make;
    const char* create;
    std::uint32_t start, size;
    bool erase;  // erased first
  };
  // Typed handles to the model of the current row, filled in by the make functions. The checks at
  // the end of the loop use them to reach counters that the common device pointer does not offer.
  std::shared_ptr<QuickPulseChipBank> pulse;
  std::shared_ptr<FlashModuleModel> cmf;
  const Case cases[] = {
      {"AM28F256A", [&] {
         pulse = std::make_shared<QuickPulseChipBank>(0x8000, 1, NowUs);
         pulse->embedded = true;
         pulse->Attach(kChip);
         return pulse;
       }, "FLASH.Create 0x10600000--0x10607FFF AM28F256A", kChip, 0x8000, true},
      {"M28F256 on a word bus", [&] {
         pulse = std::make_shared<QuickPulseChipBank>(0x8000, 2, NowUs);
         // Both chips start with arbitrary contents, so the erase has to program them to zero
         // first. The second chip also needs three pulses per byte, which makes the two byte lanes
         // finish at different times.
         pulse->chips[0].array = Pattern(0x8000, 7);
         pulse->chips[1].array = Pattern(0x8000, 8);
         pulse->chips[1].pulsesPerByte = 3;
         pulse->Attach(kChip);
         return pulse;
       }, "FLASH.Create 0x10600000--0x1060FFFF M28F256 WORD", kChip, 0x10000, true},
      {"AT29C512", [&] {
         auto at29 = std::make_shared<PageWriteChipBank>(0x10000, 1, 128, NowUs);
         at29->Attach(kChip);
         return at29;
       }, "FLASH.Create 0x10600000--0x1060FFFF AT29C512", kChip, 0x10000, false},
      {"CMFFLASH", [&] {
         cmf = std::make_shared<FlashModuleModel>(FlashModuleModel::kCmf, 0x30400008, 0x00FFF800, 0x40000);
         cmf->Attach();
         return cmf;
       }, "FLASH.Create 0x800000--0x83FFFF CMFFLASH 0xFFF800", 0x800000, 0x40000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FLASH_Reset();
    // Empties the handles before the next model is made. Without this the AT29C512 row would still
    // see the M28F256 bank and check the wrong chips at the end of the loop.
    pulse.reset();
    cmf.reset();
    const auto device = c.make();
    ASSERT_EQ(Run(c.create), "");
    // Programming a flash cell can only clear bits, so old contents would spoil the image. The
    // AT29C row goes without, as its page write replaces the old bytes itself.
    if (c.erase) {
      ASSERT_EQ(Run("FLASH.Erase ALL"), "");
    }
    const Bytes image = Pattern(c.size, c.size + 1);
    const std::string in = File("img.bin", image);
    char at[32];
    std::snprintf(at, sizeof at, " 0x%X", c.start);
    ASSERT_EQ(Run("FLASH.Program ALL"), "");
    ASSERT_EQ(Run("Data.LOAD.Binary \"" + in + "\"" + at), "");
    ASSERT_EQ(Run("FLASH.Program OFF"), "");
    const std::string out = (dir_ / "back.bin").string();
    char range[48];
    // The number after ++ is the offset of the last byte, not a length: for 0x8000 bytes the range
    // is 0x10600000++0x7FFF.
    std::snprintf(range, sizeof range, " 0x%X++0x%X", c.start, c.size - 1);
    ASSERT_EQ(Run("Data.SAVE.Binary \"" + out + "\"" + range), "");
    EXPECT_EQ(Slurp(out), image);
    // The pulse counters are checked only for the chip that the host pulses itself; the AM28F256A
    // row uses the model's embedded mode.
    if (pulse && !pulse->embedded) {
      for (const auto& chip : pulse->chips) {
        EXPECT_EQ(chip.erases, 1);
        EXPECT_EQ(chip.erasesNotPreprogrammed, 0);  // every byte was zero before the erase
      }
    }
    if (cmf) {
      EXPECT_EQ(cmf->erases, 1u);
      EXPECT_EQ(cmf->refusedWrites, 0u);
      EXPECT_EQ(cmf->reg[0] & 0xFF, 0xFFu);  // locked again
    }
  }
}

TEST_F(FlashPulseTest, QuickPulseGivesDoneLanesOnlyOnesAndStopsAfterTwentyFivePulses) {
  QuickPulseChipBank bank(0x8000, 2, NowUs);
  bank.chips[1].pulsesPerByte = 3;
  bank.Attach(kChip);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF AM28F256 WORD"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  // Drops the commands sent on entering Program state, so the lists compared below hold only the
  // one word write.
  for (auto& chip : bank.chips) chip.writes.clear();
  ASSERT_EQ(Run("Data.Set 0x10600010 %Word 0x1234"), "");
  EXPECT_EQ(Peek(0x10600010, 2), (Bytes{0x34, 0x12}));
  using W = std::vector<std::uint8_t>;
  // Three rounds of set-up 0x40, data and verify 0xC0, then 0x00 to return to reading. The low
  // lane takes 0x34 in the first round and then gets 0xFF in all three steps of rounds two and
  // three, while the high lane repeats 0x12. Both lists have 3 * 3 + 1 = 10 entries.
  EXPECT_EQ(bank.chips[0].writes, (W{0x40, 0x34, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(bank.chips[1].writes, (W{0x40, 0x12, 0xC0, 0x40, 0x12, 0xC0, 0x40, 0x12, 0xC0, 0x00}));

  // A word that never verifies: 25 pulses, then the failure at its address.
  bank.chips[1].neverVerifies = true;
  bank.chips[1].programPulses = 0;
  EXPECT_NE(Run("Data.Set 0x10600020 %Word 0x5555"), "");
  EXPECT_EQ(bank.chips[1].programPulses, 25);
  // The return to read mode is sent after a failure too; otherwise the chip would stay in a
  // command mode and later reads would not give array data.
  EXPECT_EQ(bank.chips[1].writes.back(), 0x00);
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
}

TEST_F(FlashPulseTest, EraseTakesTheWholeChipAndPreProgramsOnlyWhatIsNotZero) {
  QuickPulseChipBank bank(0x8000, 1, NowUs);
  bank.pulsesPerErase = 3;
  std::fill(bank.chips[0].array.begin(), bank.chips[0].array.end(), 0);
  bank.Attach(kChip);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x10607FFF I28F512"), "");
  // The range covers 0x1000 of the chip's 0x8000 bytes. These chips have no smaller erase unit, so
  // the command is refused before the first pulse instead of being widened.
  EXPECT_EQ(Run("FLASH.Erase 0x10600000--0x10600FFF"), "#flash_errnosec");
  EXPECT_EQ(bank.chips[0].erasePulses, 0);

  // All zero: no pre-programming; three pulses erase it.
  ASSERT_EQ(Run("FLASH.Erase ALL"), "");
  EXPECT_EQ(bank.chips[0].programPulses, 0);
  EXPECT_EQ(bank.chips[0].erasePulses, 3);
  EXPECT_EQ(bank.chips[0].erasesNotPreprogrammed, 0);
  EXPECT_EQ(Peek(0x10607FF0, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  // One byte not zero: the whole chip is programmed to zero first.
  std::fill(bank.chips[0].array.begin(), bank.chips[0].array.end(), 0);
  bank.chips[0].array[0x1234] = 0x80;
  ASSERT_EQ(Run("FLASH.Erase ALL"), "");
  // One pulse for each of the 0x8000 bytes, including those that were zero already. The counter
  // still stood at 0 after the first erase, so all of them belong to this one.
  EXPECT_EQ(bank.chips[0].programPulses, 0x8000);
  EXPECT_EQ(bank.chips[0].erasesNotPreprogrammed, 0);
  EXPECT_EQ(bank.chips[0].erases, 2);
  EXPECT_EQ(bank.chips[0].mode, QuickPulseChipBank::kRead);

  // A chip that never erases: 1000 pulses, then the failure.
  bank.pulsesPerErase = 100000;
  bank.chips[0].erasePulses = 0;
  EXPECT_EQ(Run("FLASH.Erase ALL"), "#emu_errflera");
  EXPECT_EQ(bank.chips[0].erasePulses, 1000);
}

TEST_F(FlashPulseTest, PageWritesFollowTheBusPagesAndPollTheirLastWord) {
  // Two chips with 64-byte pages side by side on a word bus form one bus page of 128 bytes.
  PageWriteChipBank bank(0x8000, 2, 64, NowUs);
  bank.Attach(kChip);
  ASSERT_EQ(Run("FLASH.Create 0x10600000--0x1060FFFF AT29C256 WORD"), "");
  EXPECT_EQ(Run("FLASH.Erase ALL"), "#emu_errnotimp");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  // 10 bytes in the middle of a 128-byte bus page: one piece.
  ASSERT_EQ(Run("Data.Set 0x10600046 %Byte 1 2 3 4 5 6 7 8 9 0xA"), "");
  for (const auto& chip : bank.chips) {
    EXPECT_EQ(chip.pageWrites, 1);
    // Ten bytes from 0x46 to 0x4F are five words, so each chip loads five bytes.
    EXPECT_EQ(chip.pageLoads, (std::vector<int>{5}));
    EXPECT_EQ(chip.lostWrites, 0);
  }
  // 0x7C..0x83 crosses the bus page at 0x80: two pieces.
  ASSERT_EQ(Run("Data.Set 0x1060007C %Byte 1 2 3 4 5 6 7 8"), "");
  for (const auto& chip : bank.chips) {
    // The list keeps growing: the 5 from before, then 0x7C to 0x7F as two bytes per chip, and 0x80
    // to 0x83 as two more.
    EXPECT_EQ(chip.pageLoads, (std::vector<int>{5, 2, 2}));
    EXPECT_EQ(chip.foreignWrites, 0);
  }
  EXPECT_EQ(Peek(0x1060007C, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // A page that is never written: status 20 after the polling time.
  bank.pageWriteUs = 500000;
  EXPECT_NE(Run("Data.Set 0x10600100 %Byte 0x11"), "");
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
}

TEST_F(FlashPulseTest, CmfTimingRunBelowTheRangeIsClampedWithAWarning) {
  FlashModuleModel cmf(FlashModuleModel::kCmf, 0x30400008, 0x00FFF800, 0x40000);
  cmf.dummyRunMs = 60;
  // The model's timing run moves the shared clock on, which is how the program comes to measure
  // about 60 ms.
  cmf.advance = [](std::uint32_t ms) { g_nowUs += 1000ull * ms; };
  cmf.Attach();
  // Switches on the diagnostic output that carries the measured time and the part number parsed
  // below.
  DIAG_CallHandlers(0x1302, 0, 0, 0);
  ASSERT_EQ(Run("FLASH.Create 0x800000--0x83FFFF CMFFLASH 0xFFF800"), "");
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#emu_errfltim");
  const auto& lines = DIAG_OutputLines();
  ASSERT_FALSE(lines.empty());
  int measured = 0;
  unsigned part = 0;
  ASSERT_EQ(std::sscanf(lines.back().c_str(), "Time measurement: %d ms, partnum 0x%x", &measured, &part), 2);
  // The line shows the time as measured, not the clamped 85 ms. The part number is the upper half
  // of the model's 0x30400008.
  EXPECT_GE(measured, 60);
  EXPECT_LT(measured, 85);
  EXPECT_EQ(part, 0x3040u);
  // 85 ms, the first bracket: begin value 0x29000000 with 40000 / 85.
  EXPECT_EQ(cmf.reg[2] & 0x3B7F0004u, 0x29000000u | (((40000u / 85 + 5) / 10 - 1) << 16));
  EXPECT_EQ(cmf.reg[0] & 0xFF, 0u);  // unlocked while programming
  EXPECT_EQ(cmf.processor8c0, 0x4000000u);
  EXPECT_EQ(cmf.mapWord & 0x800, 0x800u);
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  EXPECT_EQ(cmf.reg[0] & 0xFF, 0xFFu);
  EXPECT_EQ(cmf.reg[2] & 0xFF00, 0u);
}

TEST_F(FlashPulseTest, ModuleBlocksFollowTheUnitWithoutTheExtraFlag) {
 {
  FlashModuleModel c3f(FlashModuleModel::kC3f, 0x00000008, 0x00400000, 0x100000);
  c3f.Attach();
  // A C3F sector of unit 4 with registers relative to the internal base.
  FlashSector& s = FLASH_AddSector(AddressValue{0x80000, kFlashAnyClass}, AddressValue{0x80FFF, kFlashAnyClass}, 32, 4);
  s.unit = 4;
  s.extraWord = 0x400000 - c3f.Base();
  FLASH_SortSectors();
  ASSERT_EQ(Run("FLASH.Program ALL"), "");
  // The sector was declared as 0x1000 bytes at 0x80000. Entering Program state replaces both start
  // and size with those of the block that belongs to its unit.
  EXPECT_EQ(FLASH_Sectors()[0]->start, c3f.Base() + 0x1C000);
  EXPECT_EQ(FLASH_Sectors()[0]->size, 0x4000u);
  ASSERT_EQ(Run("Data.Set 0x81C010 %Long 0x12345678"), "");
  // The block selection as the model saw it during the programming; the next check shows that it
  // is taken back afterwards.
  EXPECT_EQ(c3f.selectedDuringProgram, 0x10000u);
  EXPECT_EQ(c3f.reg[2] & 0x3FF00, 0u);
  ASSERT_EQ(Run("FLASH.Program OFF"), "");
  EXPECT_EQ(Peek(0x81C010, 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
  ASSERT_EQ(Run("FLASH.Erase ALL"), "");
  EXPECT_EQ(Peek(0x81C010, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(c3f.erases, 1u);
  EXPECT_EQ(c3f.reg[1] & 0x1000000, 0x1000000u);  // locked again
 }

  // A CMF sector of unit 3 without the extra flag: the unit's 32 KB block.
  FLASH_Reset();
  FlashModuleModel cmf(FlashModuleModel::kCmf, 0x04000004, 0x00FFF800, 0x40000);
  cmf.Attach();
  FlashSector& m = FLASH_AddSector(AddressValue{0x0, kFlashAnyClass}, AddressValue{0xFFF, kFlashAnyClass}, 19, 4);
  m.unit = 3;
  m.extraWord = 0x00FFF800 - cmf.Base();
  FLASH_SortSectors();
  FLASH_CmfBegin(m, -1, 0, 1);
  // 0x10000 is two blocks of 0x8000, so unit 3 is the third block of the array.
  EXPECT_EQ(FLASH_Sectors()[0]->start, cmf.Base() + 0x10000);
  EXPECT_EQ(FLASH_Sectors()[0]->size, 0x8000u);
}

}  // namespace
