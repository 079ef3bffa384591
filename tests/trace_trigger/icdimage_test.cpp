// The back end of the ICD trigger compiler against the analyzer model of
// the loopback box emulator: the trigger memory (message 83) and counter
// set-up (message 84) it receives for small programs, compared with images
// derived by hand from the instruction-word layout, and the program
// information the displays read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/message.h"
#include "emu/emubreak.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "trace/trigger.h"
#include "trace/trigger/icd.h"
#include "trace/trigger/icdimage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using LevelWords = std::function<std::uint64_t(std::uint32_t input)>;

constexpr std::uint64_t Bit(int n) { return std::uint64_t{1} << n; }
constexpr std::uint64_t kSampleEnable = Bit(12);
constexpr std::uint64_t kSampleOn = Bit(13);
constexpr std::uint64_t kSampleOff = Bit(14);
constexpr std::uint64_t kOutA = Bit(22);
constexpr std::uint64_t Next(int level) { return static_cast<std::uint64_t>(level) << 26; }
constexpr std::uint64_t Selector(int position, int number) {
  return static_cast<std::uint64_t>(number) << (28 + 4 * position);
}
// A dead time of n: bit 15 and n one-bits from bit 48.
constexpr std::uint64_t DeadTime(int n) { return Bit(15) | (((std::uint64_t{1} << n) - 1) << 48); }

class IcdImageTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    // The trace unit of the debug interface answers messages 80 to 87.
    auto lock = box_.Lock();
    box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Ombrelquin;
    CBF_SetRadixMode(16);
  }
  bool Compile(const std::string& text) {
    WIN_ClearMessageLine();
    return ANAICD_TryCompileText(text, true);
  }
  Bytes Memory() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.icdTriggerMemory;
  }
  Bytes CounterSetup() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.icdCounterSetup;
  }
  // The first word that differs from the levels given (levels beyond them
  // hold zero); "" when all agree.
  static std::string FirstMismatch(const Bytes& memory, const std::vector<LevelWords>& levels) {
    if (memory.size() != 4096) return "the trigger memory has " + std::to_string(memory.size()) + " bytes";
    for (std::uint32_t i = 0; i < 512; ++i) {
      const std::uint32_t level = i / 128, input = i % 128;
      const std::uint64_t want = level < levels.size() ? levels[level](input) : 0;
      const std::uint64_t got = LoadU32LE(memory.data() + 8 * i) | std::uint64_t{LoadU32LE(memory.data() + 8 * i + 4)} << 32;
      if (got != want) {
        char text[128];
        std::snprintf(text, sizeof text, "level %u input 0x%02X: 0x%016llX, expected 0x%016llX", level, input,
                      static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
        return text;
      }
    }
    return "";
  }
  // The 33 bytes of a counter set-up.
  static Bytes Setup(std::vector<std::uint8_t> kinds, std::vector<std::uint64_t> presets, std::uint8_t flags) {
    Bytes b(33, 0);
    for (std::size_t i = 0; i < 3; ++i) b[i] = i < kinds.size() ? kinds[i] : 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint64_t v = i < presets.size() ? presets[i] : 0;
      for (int k = 0; k < 8; ++k) b[4 + 8 * i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    b[28] = flags;
    return b;
  }
};

}  // namespace

// The default program: SAMPLE.ENABLE in the global instructions.
TEST_F(IcdImageTest, TheDefaultProgramSamplesInLevelZero) {
  ASSERT_TRUE(Compile("s.e\n\n\n")) << WIN_MessageHelpKey();
  EXPECT_EQ(FirstMismatch(Memory(), {[](std::uint32_t) { return kSampleEnable; }}), "");
  EXPECT_EQ(CounterSetup(), Setup({}, {}, 0));
}

// Counters that no COUNTER command increments count in every word; an
// event counter is sent as its count, a time counter in ticks of 256 time
// units (1 us is 12800 units of 1/12.8 ns).  Numbers are hexadecimal.
TEST_F(IcdImageTest, CountersNeverIncrementedCountEverywhere) {
  ASSERT_TRUE(Compile("EVENTCOUNTER E1 10\nTIMECOUNTER T1 1.us\nOUT.A IF E1&&T1\n")) << WIN_MessageHelpKey();
  EXPECT_EQ(FirstMismatch(Memory(), {[](std::uint32_t a) {
              return kSampleEnable | Bit(0) | Bit(4) | ((a & 1) && (a & 2) ? kOutA : 0);
            }}),
            "");
  EXPECT_EQ(CounterSetup(), Setup({1, 0, 0}, {0x10, 12800 >> 8, 0}, 0));
  const IcdTriggerProgramInfo& info = ANA_IcdTriggerProgramInfo();
  EXPECT_STREQ(info.counters[0].name, "E1");
  EXPECT_EQ(info.counters[0].kind, 304);
  EXPECT_STREQ(info.counters[1].name, "T1");
  EXPECT_EQ(info.counters[1].kind, 402);
  EXPECT_EQ(info.counters[1].value, 12800u);
  EXPECT_EQ(info.counters[2].name, nullptr);
}

// GOTO with a condition: where it holds the word takes the target's level
// and selection instead of its own; the last matching GOTO wins.  SAMPLE.ON
// and SAMPLE.OFF in the levels, SAMPLE.ON reported in the flags byte.
TEST_F(IcdImageTest, ConditionalGotosTheLastMatchWins) {
  ASSERT_TRUE(Compile("ADDRESS AB 0x100\nADDRESS BB 0x200\n"
                      "START:\n GOTO L1 IF AB\n GOTO L2 IF BB\n"
                      "L1:\n SAMPLE.ON\n"
                      "L2:\n SAMPLE.ON SAMPLE.OFF\n"))
      << WIN_MessageHelpKey();
  // AlphaBreak and BetaBreak on the multiplexer positions 0 and 1 of the
  // start level (selector inputs 1 and 2).
  const std::uint64_t own = Selector(0, 1) | Selector(1, 2);
  // A GOTO is compiled before its condition makes a break an entry of the
  // start level: the first GOTO still finds the selections of both levels
  // equal (dead time LV), the second one not (MUXLV).
  EXPECT_EQ(FirstMismatch(Memory(), {[&](std::uint32_t a) {
                                       if (a & 16) return kSampleEnable | Next(2) | DeadTime(10);
                                       if (a & 8) return kSampleEnable | Next(1) | DeadTime(1);
                                       return kSampleEnable | own;
                                     },
                                     [](std::uint32_t) { return kSampleEnable | kSampleOn | Next(1); },
                                     [](std::uint32_t) { return kSampleEnable | kSampleOff | Next(2); }}),
            "");
  EXPECT_EQ(CounterSetup(), Setup({}, {}, 0x10));
  const IcdTriggerProgramInfo& info = ANA_IcdTriggerProgramInfo();
  EXPECT_EQ(info.levelCount, 3);
  EXPECT_STREQ(info.levelNames[0], "START");
  EXPECT_STREQ(info.levelNames[2], "L2");
  EXPECT_EQ(info.levelNames[3], nullptr);
  // The breaks of the ADDRESS declarations are in the breakpoint table.
  int alpha = 0, beta = 0;
  for (const BreakpointEntry& e : EMU_Breakpoints()) {
    if (e.state == 0) continue;
    if ((e.types & kBpAlpha) && e.start.offset == 0x100) ++alpha;
    if ((e.types & kBpBeta) && e.start.offset == 0x200) ++beta;
  }
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(beta, 1);
}

// A RESTART of a counter followed by a GOTO to a level that tests it: the
// dead time CR (default 2) on the words that restart and lead there.
TEST_F(IcdImageTest, RestartThenGotoCarriesTheCounterDeadTime) {
  ASSERT_TRUE(Compile("EVENTCOUNTER C1 5\nSTART:\n COUNTER.RESTART C1,GOTO L1\nL1:\n COUNTER C1\n OUT.A IF C1\n"))
      << WIN_MessageHelpKey();
  EXPECT_EQ(FirstMismatch(Memory(), {[](std::uint32_t) { return kSampleEnable | Bit(3) | Next(1) | DeadTime(2); },
                                     [](std::uint32_t a) { return kSampleEnable | Next(1) | Bit(0) | (a & 1 ? kOutA : 0); }}),
            "");
  EXPECT_EQ(CounterSetup(), Setup({1}, {5}, 0));
}

// FLAG.TOGGLE sets both bits of the flag; the flag tested in the global
// instructions is the global multiplexer entry _FLAG0 (selector 9); the
// words that change it and stay in a level that tests it carry the dead
// time F.  FLAG.ON after FLAG.OFF in one instruction leaves the on bit.
TEST_F(IcdImageTest, FlagToggleAndFlagDeadTime) {
  ASSERT_TRUE(Compile("FLAGS F1\nFLAG.TOGGLE F1\nOUT.A IF F1\n")) << WIN_MessageHelpKey();
  EXPECT_EQ(FirstMismatch(Memory(), {[](std::uint32_t a) {
              return kSampleEnable | Selector(0, 9) | Bit(44) | Bit(45) | DeadTime(2) | (a & 8 ? kOutA : 0);
            }}),
            "");
  ASSERT_TRUE(Compile("FLAGS F1\nFLAG.OFF F1,FLAG.ON F1\nOUT.A IF F1\n")) << WIN_MessageHelpKey();
  EXPECT_EQ(FirstMismatch(Memory(), {[](std::uint32_t a) {
              return kSampleEnable | Selector(0, 9) | Bit(44) | DeadTime(2) | (a & 8 ? kOutA : 0);
            }}),
            "");
}

// COUNTER.RESTART on a counter with a range restarts both of its slots; the
// range holds while slot 0 has run out and slot 1 has not.
TEST_F(IcdImageTest, RestartOfARangeRestartsBothSlots) {
  ASSERT_TRUE(Compile("EVENTCOUNTER C1 5--10\nCOUNTER.RESTART C1\nOUT.A IF C1\n")) << WIN_MessageHelpKey();
  EXPECT_EQ(FirstMismatch(Memory(), {[](std::uint32_t a) {
              return kSampleEnable | Bit(0) | Bit(4) | Bit(3) | Bit(7) | DeadTime(2) |
                     ((a & 1) && !(a & 2) ? kOutA : 0);
            }}),
            "");
  EXPECT_EQ(CounterSetup(), Setup({1, 1}, {5, 0x11}, 0));
}

// The compiler's debug mode (DIAGOPT bit 0x10) writes the image to "ANAICD"
// and its tables to "ANAICD2" in the current directory.
TEST_F(IcdImageTest, TheDebugModeWritesItsFiles) {
  FILE_SetCurrentDir(dir_.path());
  DIAG_SetOptionWord(0x10);
  const bool compiled = Compile("FLAGS F1\nFLAG.ON F1 IF F1\nSTART:\nOUT.A\n");
  DIAG_SetOptionWord(0);
  ASSERT_TRUE(compiled) << WIN_MessageHelpKey();
  const auto read = [this](const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read("ANAICD"), Memory());
  const Bytes tables = read("ANAICD2");
  // Header 64, levels 4 x 16, flags 2 x 16, counters 3 x 28, the flags
  // byte and 101 zero bytes.
  ASSERT_EQ(tables.size(), 346u);
  const std::string text(tables.begin(), tables.end());
  EXPECT_EQ(text.substr(0, 24), std::string("ANAICD: V1.25   general") + '\0');
  EXPECT_EQ(text.substr(32, 3), std::string("++") + '\0');
  EXPECT_EQ(text.substr(64, 6), std::string("START") + '\0');
  EXPECT_EQ(text.substr(128, 3), std::string("F1") + '\0');
  EXPECT_EQ(tables[244], 0);  // the flags byte
}

// A CONTINUE in the last level keeps the analyzer there (with a warning);
// a GOTO to the level it stands in changes nothing and adds no dead time.
TEST_F(IcdImageTest, ContinueInTheLastLevelAndGotoToTheSameLevel) {
  ASSERT_TRUE(Compile("START:\n CONTINUE\n")) << WIN_MessageHelpKey();
  ASSERT_EQ(ANAICD_Compiler().warnings.size(), 1u);
  EXPECT_EQ(ANAICD_Compiler().warnings[0].key, "#ANAICD_MakeFormularMain.1");
  EXPECT_EQ(FirstMismatch(Memory(), {[](std::uint32_t) { return kSampleEnable | DeadTime(1); }}), "");
  ASSERT_TRUE(Compile("START:\n GOTO START IF __MUX0\n OUT.A IF __MUX1\n")) << WIN_MessageHelpKey();
  EXPECT_EQ(FirstMismatch(Memory(), {[](std::uint32_t a) { return kSampleEnable | (a & 16 ? kOutA : 0); }}), "");
}
