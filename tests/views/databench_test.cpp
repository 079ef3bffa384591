// Data.BENCHMARK on the built-in simulator with the hand-assembled kernels
// of tests/views/fixtures/benchkernel.s (made by make_benchkernel.sh): the
// result window, the refusals before anything is written, and the
// registers and memory put back after a run, a failing kernel, a user
// break, a time-out and a stop elsewhere.  The figures mean nothing under
// simulation; what counts is the path through the kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/message.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emusystem.h"
#include "hll/hllcall.h"
#include "simul/simtime.h"
#include "symbols/symlife.h"
#include "tests/support/load_fixture.h"
#include "views/databench.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

std::string Kernel() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/benchkernel.elf"; }

constexpr std::uint32_t kMemory = 0x10000000;
constexpr std::uint32_t kMemorySize = 0x20000;
constexpr std::uint32_t kData = 0x10010000;
constexpr std::uint32_t kDataArea = kData + 256;         // the kernel's to use
constexpr std::uint32_t kDataAreaSize = 0x10000 - 512;
constexpr std::uint32_t kLoop = 0x10008000;              // "br ." for a running target

constexpr std::uint64_t kClockHz = 100000;

const std::string kRanges = " 0x10000000--0x10003FFF 0x10010000--0x1001FFFF";

// The simulator on the test clock runs few instructions per "second": a
// wait of the benchmark lasts until the target stops.
int WaitLong(std::uint32_t) {
  int still = 1;
  for (int i = 0; i < 4000 && still; ++i) still = EMU_WaitForStop(50);
  return still;
}
int g_breakAfter = -1;
int BreakLater() { return g_breakAfter >= 0 && g_breakAfter-- == 0 ? 1 : 0; }
int NeverStops(std::uint32_t) { return 1; }

class BenchmarkTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_Init();
    // Wide enough for the result window's 137 columns; a message area that
    // keeps every diagnostic line of a run.
    WIN_SetDisplayMaximum(300, 250, 8, 16);
    WIN_SetScreenSize(300, 250);
    AREA_Init();
    SYM_Init();
    Up();
    // A slow core clock: a calibrated run of 50 ms is 5000 instructions.
    SIMUL_SetClockFrequencyInternal(0, kClockHz);
    ASSERT_EQ(Run("Data.LOAD.Elf " + Kernel()), "") << Message();
    Fill(kLoop, {0x06, 0xFF, 0x3F, 0x00});
    // Registers of a program somewhere else, with values of its own.
    ASSERT_EQ(Run("Register.Set PC 0x10008000"), "");
    ASSERT_EQ(Run("Register.Set SP 0x10020000"), "");
    ASSERT_EQ(Run("Register.Set R4 0x1234"), "");
    ASSERT_EQ(Run("Register.Set RA 0x10008000"), "");
    hooks_ = HLL_CallHooks();
    HllCallHooks hooks = hooks_;
    hooks.waitForStop = &WaitLong;
    HLL_SetCallHooks(hooks);
    g_breakAfter = -1;
    registers_ = Registers();
    memory_ = Memory(kMemory, kMemorySize);
  }
  void TearDown() override {
    HLL_SetCallHooks(hooks_);
    if (EMU_RunState() != 0) Run("Break");
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    SYM_Init();
    LoadTest::TearDown();
  }

  static std::array<std::uint32_t, kRegBlockWords> Registers() {
    std::array<std::uint32_t, kRegBlockWords> b{};
    const std::uint32_t* c = EMU_RegisterContext(kRegCurrent);
    std::copy(c, c + kRegBlockWords, b.begin());
    return b;
  }
  // Registers and memory as at the start, but for the kernel's data area
  // (given to the kernel) when the kernel ran; whether that area changed.
  bool AsBefore() {
    EXPECT_EQ(EMU_RunState(), 0);
    EXPECT_FALSE(EMU_BenchmarkRunning());
    const auto regs = Registers();
    for (int i = 0; i < kRegBlockWords; ++i) EXPECT_EQ(regs[i], registers_[i]) << "register word " << i;
    std::vector<std::uint8_t> now = Memory(kMemory, kMemorySize);
    const auto at = static_cast<std::ptrdiff_t>(kDataArea - kMemory);
    const bool areaChanged = !std::equal(now.begin() + at, now.begin() + at + kDataAreaSize, memory_.begin() + at);
    std::copy(memory_.begin() + at, memory_.begin() + at + kDataAreaSize, now.begin() + at);
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (now[i] != memory_[i]) {
        ADD_FAILURE() << "memory changed at 0x" << std::hex << kMemory + i;
        break;
      }
    }
    return areaChanged;
  }
  static WindowRecord* ResultWindow() {
    for (int i = 0; i < WIN_Count(); ++i)
      if (WIN_At(i)->draw != nullptr && WIN_At(i)->contentHeight == 7 && WIN_At(i)->contentWidth == 137)
        return WIN_At(i);
    return nullptr;
  }
  static std::string Line(WindowRecord& w, int line) {
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string s;
    for (int i = 0; i < w.bufferWidth - w.bufferLeft; ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      s += (c < 0x20 || c > 0x7E) ? ' ' : static_cast<char>(c);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  static std::string CleanLatency(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  HllCallHooks hooks_;
  std::array<std::uint32_t, kRegBlockWords> registers_{};
  std::vector<std::uint8_t> memory_;
};

TEST_F(BenchmarkTest, QuickRunShowsTheResultWindowAndPutsEverythingBack) {
  const std::size_t linesBefore = AREA_LineCount(0);
  ASSERT_EQ(Run("Data.BENCHMARK" + kRanges + " /QUICK /DIAG"), "") << Message();
  EXPECT_TRUE(AsBefore());  // the kernels wrote their data area
  WindowRecord* w = ResultWindow();
  ASSERT_NE(w, nullptr);
  for (int k = 0; k < 4; ++k) WIN_DrawAll(1);
  const BenchmarkResult& r = BENCH_LastResult();
  // 64 KB of data range: a data area of 65024 bytes, 32 KB the largest block.
  EXPECT_EQ(r.maxSize, 0x8000u);
  // The core runs one instruction per cycle of its 100 kHz clock.
  EXPECT_EQ(r.peakMips, 100);
  EXPECT_GT(r.dhrystonesPerSecond, 0);
  const std::string first = Line(*w, 0);
  EXPECT_EQ(first.substr(0, 42), "max size: 0x8000          peak MIPS: 0.100");
  EXPECT_EQ(first.substr(52, 16), "dhrystone MIPS: ");
  EXPECT_EQ(first.substr(78), "dhrystones/sec: " + std::to_string(r.dhrystonesPerSecond));  // no tolerance
  EXPECT_EQ(Line(*w, 1),
            "     cache size  block read  block write lib write   block copy  lib copy    random read "
            "random writerandom copy latency nearlatency far");
  // The instruction rate alone in its row, aligned on the point.
  EXPECT_EQ(Line(*w, 2), "   IC 0x00000000 " + BENCH_FormatBytes(r.levels[kBenchIc].rates[kBenchRead]));
  // No cache geometry: no DC, L2 or L3.
  EXPECT_EQ(Line(*w, 3), "   DC");
  EXPECT_EQ(Line(*w, 4), "   L2");
  EXPECT_EQ(Line(*w, 5), "   L3");
  std::string mem = "  MEM            ";
  const BenchmarkLevel& m = r.levels[kBenchMem];
  for (int k = 0; k < kBenchRates; ++k) {
    ASSERT_GT(m.rates[k], 0) << k;
    mem += k < kBenchRandomRead ? BENCH_FormatBytes(m.rates[k]) : BENCH_FormatFrequency(m.rates[k]);
  }
  mem += "    -           -";  // QUICK leaves the latencies at 0
  EXPECT_EQ(Line(*w, 6), mem);
  // Reads move 3 instructions per word: about 130 KB/s at 100 kHz.
  EXPECT_GT(m.rates[kBenchRead], 120'000);
  EXPECT_LT(m.rates[kBenchRead], 140'000);
  // One diagnostic line per rate, times in microseconds.
  std::vector<std::string> diag;
  for (std::size_t i = linesBefore; i < AREA_LineCount(0); ++i) diag.push_back(AREA_LineText(0, i));
  ASSERT_EQ(diag.size(), 10u);
  const char* names[] = {"icache", "read", "write", "write2", "copy", "copy2",
                         "random read", "random write", "random copy", "dhrystone"};
  for (std::size_t i = 0; i < diag.size(); ++i) {
    EXPECT_EQ(diag[i].rfind(std::string(names[i]) + ": ", 0), 0u) << diag[i];
    EXPECT_NE(diag[i].find(" vs "), std::string::npos) << diag[i];
  }
  EXPECT_NE(diag[1].find(" X 32768)"), std::string::npos) << diag[1];  // the block of MEM
  EXPECT_NE(diag[4].find(" X 16384)"), std::string::npos) << diag[4];  // copies over half of it
}

TEST_F(BenchmarkTest, FullRunChecksLinearityAndMeasuresLatencies) {
  const std::size_t linesBefore = AREA_LineCount(0);
  ASSERT_EQ(Run("Data.BENCHMARK" + kRanges + " 0x400 /DIAG"), "") << Message();
  EXPECT_TRUE(AsBefore());
  WindowRecord* w = ResultWindow();
  ASSERT_NE(w, nullptr);
  for (int k = 0; k < 4; ++k) WIN_DrawAll(1);
  const BenchmarkResult& r = BENCH_LastResult();
  EXPECT_EQ(r.levels[kBenchIc].cacheSize, 0x400u);
  EXPECT_EQ(Line(*w, 2).substr(0, 17), "   IC 0x00000400 ");
  // The simulator's times do not scatter.
  EXPECT_EQ(r.tolerance, 0);
  EXPECT_EQ(Line(*w, 0).substr(104), "tolerance:  0.000%");
  const BenchmarkLevel& m = r.levels[kBenchMem];
  ASSERT_GT(m.nearLatency, 0);
  ASSERT_GT(m.farLatency, 0);
  EXPECT_EQ(Line(*w, 6).substr(5 + 12 * 9),
            BENCH_FormatLatency(m.nearLatency) + CleanLatency(BENCH_FormatLatency(m.farLatency)));
  for (bool d : m.doubtful) EXPECT_FALSE(d);
  // The checks and the latency phase said what they found.
  std::vector<std::string> diag;
  for (std::size_t i = linesBefore; i < AREA_LineCount(0); ++i) diag.push_back(AREA_LineText(0, i));
  auto has = [&](const std::string& start) {
    return std::any_of(diag.begin(), diag.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  EXPECT_GT(diag.size(), 50u);
  for (const char* start : {"loopdiff: ", "waitlooptime: ", "latencylooptime: ", "variance ", "  far latency ",
                            "  far delta: ", "  near latency corrected: ", "  near delta: ", "dhrystone: "})
    EXPECT_TRUE(has(start)) << start;
}

// Refused before anything is written.
TEST_F(BenchmarkTest, BadArgumentsAndStatesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string line;
    const char* key;
  } cases[] = {
      {"Data.BENCHMARK 0x10000000--0x10003FF7", "##cbf_valtoosmall"},  // 16376 bytes, no data range
      {"Data.BENCHMARK 0x10000000++0x0F 0x10010000--0x1001FFFF", "##cbf_valtoosmall"},  // no room before the return
      {"Data.BENCHMARK 0x10000000--0x10003FFF 0x10010000++0x5F7", "##cbf_valtoosmall"},  // data area below 1024
      {"Data.BENCHMARK" + kRanges + " 0xFF", "##cbf_valtoosmall"},           // IC below 256
      {"Data.BENCHMARK" + kRanges + " 0x100 0x80", "##cbf_valtoosmall"},      // DC below 256
      {"Data.BENCHMARK" + kRanges + " 0x1000 0x800 0x800", "##cbf_valtoosmall"},  // L2 below IC
      {"Data.BENCHMARK" + kRanges + " 0x400 0x800 0x1000 0x800", "##cbf_valtoosmall"},  // L3 below L2
      {"Data.BENCHMARK" + kRanges + " 0x400 0x10000", "##cbf_valtoolarge"},  // above the largest block
      {"Data.BENCHMARK 0x10008100--0x1000C0FF 0x10010000--0x1001FFFF", "#emu_nobenchkernel"},  // zeros
      {"Data.BENCHMARK" + kRanges + " /NONE", "##cbf_invcomm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.line), c.key) << c.line;
    AsBefore();
  }
  EXPECT_EQ(ResultWindow(), nullptr);
  // While the target runs.
  ASSERT_EQ(Run("Go"), "");
  ASSERT_NE(EMU_RunState(), 0);
  EXPECT_EQ(Run("Data.BENCHMARK" + kRanges + " /QUICK"), "#emu_errrun");
  ASSERT_EQ(Run("Break"), "");
  for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  EXPECT_FALSE(AsBefore());
  EXPECT_EQ(ResultWindow(), nullptr);
}

TEST_F(BenchmarkTest, FailuresPutRegistersAndMemoryBack) {
  struct Case {
    const char* name;
    std::string line;
    int (*wait)(std::uint32_t);
    int breakAfter;
    std::string key;
  } cases[] = {
      // The kernel returns with its code word left: error code 3.
      // bench_fail, the second kernel of the fixture, at 0x10004000.
      {"failing kernel", "Data.BENCHMARK 0x10004000--0x10007FFF 0x10010000--0x1001FFFF /QUICK", &WaitLong, -1,
       "#emu_errnotrun"},
      // A user break after a few runs.
      {"user break", "Data.BENCHMARK" + kRanges + " /QUICK", &WaitLong, 30, ""},
      // The kernel does not stop within the waits: error code 2.
      {"time-out", "Data.BENCHMARK" + kRanges + " /QUICK", &NeverStops, -1, "#emu_errrun"},
  };
  for (const Case& c : cases) {
    HllCallHooks hooks = HLL_CallHooks();
    hooks.waitForStop = c.wait;
    hooks.checkBreak = &BreakLater;
    HLL_SetCallHooks(hooks);
    g_breakAfter = c.breakAfter;
    WIN_ClearMessageLine();
    EXPECT_EQ(Run(c.line), c.key) << c.name;
    if (c.breakAfter >= 0) {
      EXPECT_EQ(Message(), "interrupted") << c.name;
    }
    AsBefore();
    EXPECT_EQ(ResultWindow(), nullptr) << c.name;
  }
}

TEST_F(BenchmarkTest, AStopInsideTheKernelIsAFailureAndPutsBack) {
  // A breakpoint in the write loop: the run stops there, not at the return.
  ASSERT_EQ(Run("Break.Set write_loop"), "") << Message();
  registers_ = Registers();
  memory_ = Memory(kMemory, kMemorySize);
  EXPECT_EQ(Run("Data.BENCHMARK" + kRanges + " /QUICK"), "#emu_errnotrun");
  AsBefore();
  // The user's breakpoint stays.
  EXPECT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
}

// The call machinery keeps the first bytes of every range it writes and
// puts them back latest first, so that overlapping writes end as before.
TEST_F(BenchmarkTest, SubroutineCallPutsOverlappingWritesBack) {
  {
    HllSubroutineCall call;
    const std::vector<std::uint8_t> ones(16, 1), twos(32, 2);
    const AddressValue a{kData + 0x40, 0};
    ASSERT_EQ(call.Write(a, ones.data(), 16), 1);
    ASSERT_EQ(call.Write(AddressValue{kData + 0x44, 0}, twos.data(), 4), 1);   // inside the first
    ASSERT_EQ(call.Write(AddressValue{kData + 0x30, 0}, twos.data(), 32), 1);  // over its start
    EXPECT_EQ(Memory(kData + 0x4C, 8), std::vector<std::uint8_t>({2, 2, 2, 2, 0, 0, 0, 0}));
    // A call without a return slot does not run.
    EXPECT_EQ(call.Call(AddressValue{0x10000000, 0}, {kData}, kData + 256, 1, 10), HllRunEnd::NotStarted);
    EXPECT_EQ(EMU_RunState(), 0);
  }
  EXPECT_FALSE(AsBefore());
}

TEST(BenchmarkFigures, RatesAndCells) {
  // 1000 repeats of 64 bytes, the difference one millisecond (12,800,000 units).
  EXPECT_EQ(BENCH_Rate(25'600'000, 12'800'000, 64, 1000), 1000ll * 1'600'000'000 / 50'000);
  EXPECT_EQ(BENCH_Rate(10, 10, 64, 1), kBenchNotDetermined);       // no difference
  EXPECT_EQ(BENCH_Rate(100'000, 20'000, 64, 1), kBenchNotDetermined);  // reference at most a quarter
  EXPECT_EQ(BENCH_Rate(1000, 900, 64, 1), kBenchNotDetermined);    // below 256 units
  // Large counts and blocks do not overflow.
  EXPECT_GT(BENCH_Rate(2'560'000'000'000, 1'280'000'000'000, 0x40000000u, 0xFFFFFFFFu), 0);
  struct Cell {
    std::string text;
    const char* expected;
  } cells[] = {
      {BENCH_FormatBytes(500), " 500.000B/s "},
      {BENCH_FormatBytes(1536), "   1.500KB/s"},
      {BENCH_FormatBytes(3ll << 30), "   3.000GB/s"},
      {BENCH_FormatFrequency(2'500'000), "   2.500MHz "},
      {BENCH_FormatFrequency(999), " 999.000Hz  "},
      {BENCH_FormatLatency(12'345), "   12.345ns "},
      {BENCH_FormatMips(4500), "4.500"},
      {BENCH_FormatMips(123'456), "123"},
      {BENCH_FormatMips(kBenchNotDetermined), "n.d."},
  };
  for (const Cell& c : cells) EXPECT_EQ(c.text, c.expected);
  BenchmarkParameterBlock b;
  b.dataArea = 0x10010100;
  b.code = 772;
  b.step = 64;
  const auto big = BENCH_EncodeBlock(b, false);
  EXPECT_EQ(big[0], 0x10);
  EXPECT_EQ(big[15], 0x04);  // 772 = 0x304, last byte of word 3
  const BenchmarkParameterBlock back = BENCH_DecodeBlock(big.data(), false);
  EXPECT_EQ(back.code, 772u);
  EXPECT_EQ(back.step, 64u);
  EXPECT_EQ(BENCH_EncodeBlock(b, true)[12], 0x04);
}

}  // namespace
