// The built-in simulator with its translator to host code against its
// execution of one instruction at a time: the same program from the same
// start, run through the same SIMCORE_Run calls, leaves the same core after
// every call (every register, the control registers with the exception
// causes, PC, the run state) and the same memory.  The programs are random
// blocks of the decoder fixture's instruction words (every OP and OPX code
// with boundary immediates and register corners), their branches kept near,
// their loads and stores aimed at data pages, page ends and the code
// itself, and the gcc-built programs of the stop comparisons.
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "emu/simcore.h"
#include "emu/simxlate.h"
#include "simul/simplugin.h"
#include "simul/simrec.h"
#include "simul/simtime.h"
#include "simul/simul.h"
#include "tests/cpu/cpu_test.h"

namespace {

constexpr std::uint32_t kRamBase = 0x10000000;
constexpr std::uint32_t kExceptionAddress = 0x10000020;
constexpr std::uint32_t kData = 0x10004000;      // two data pages
constexpr std::uint32_t kDataSize = 0x2000;
constexpr std::uint32_t kProgramWords = 512;     // random programs: 2 KB of code

std::vector<std::uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/tests/cpu/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The core and the memory after a call.
struct Snapshot {
  std::array<std::uint32_t, kSimMessageRegisters> registers{};
  bool running = false;
  int runFlag = 0;
  std::vector<std::uint8_t> memory;
  bool operator==(const Snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  os << std::hex << "pc " << s.registers[kNiosRegPc] << " status " << s.registers[kNiosRegStatus] << " estatus "
     << s.registers[kNiosRegEstatus] << " ea " << s.registers[kNiosRegEa] << " running " << s.running << " runFlag "
     << s.runFlag << " r:";
  for (int r = 0; r < 32; ++r) os << ' ' << s.registers[static_cast<std::size_t>(r)];
  return os << std::dec;
}

// Where two snapshots differ first, for the failure message.
std::string FirstDifference(const Snapshot& a, const Snapshot& b) {
  for (std::size_t r = 0; r < a.registers.size(); ++r)
    if (a.registers[r] != b.registers[r]) return "register " + std::to_string(r);
  for (std::size_t i = 0; i < std::min(a.memory.size(), b.memory.size()); ++i)
    if (a.memory[i] != b.memory[i]) return "memory byte " + std::to_string(i);
  return "run state";
}

// A memory range that the snapshot takes.
struct Range {
  std::uint32_t first;
  std::uint32_t length;
};

// One program: its memory image, where it starts, its registers, the
// ranges compared and the core options.
struct Program {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> segments;
  std::uint32_t entry = kRamBase;
  std::array<std::uint32_t, 32> registers{};
  std::vector<Range> compared;
  std::uint32_t options = kNiosOptionMultiplier | kNiosOptionDivider;
  bool bigEndian = false;
};

class SimXlateTest : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    m_ = std::make_unique<EmuMessage>();
  }

  void Send(std::uint8_t code, std::uint8_t sub) {
    std::memset(m_->bytes, 0, sizeof m_->bytes);
    m_->SetCode(code);
    m_->SetSub(sub);
    ISS_ExecuteMessage(*m_, EMU_LengthWord(16, 16544), 16);
    ASSERT_EQ(m_->Status(), 1);
  }

  // A fresh core with the program loaded; translated (with the decoded
  // runs it builds on) or one instruction at a time, or with decoded runs
  // alone.
  void Start(const Program& p, bool translated, bool decoded = false) {
    EMU_SystemConfig().excAddr = kExceptionAddress;
    EMU_SystemConfig().mulDiv = static_cast<std::uint8_t>(p.options);
    EMU_SystemConfig().simTranslate = translated;
    EMU_CoreState().targetLittleEndian = p.bigEndian ? 0 : 1;
    Send(1, 0);
    Send(1, 8);
    for (int line = 0; line < 8; ++line) SIMCORE_SetInterrupt(line, false);
    for (const auto& [address, bytes] : p.segments)
      ASSERT_EQ(SIMUL_WriteBlock(bytes.data(), 0, address, static_cast<std::uint32_t>(bytes.size()), 1), 1);
    NiosSimState& s = SIMCORE_State();
    for (int r = 1; r < 32; ++r) s.registers[r] = p.registers[static_cast<std::size_t>(r)];
    s.registers[kNiosRegPc] = p.entry;
    EMU_OnchipPlan().entries.clear();
    EMU_OnchipPlan().sorted.clear();
    SIMCORE_UseDecodedRuns(translated || decoded);
  }

  static Snapshot Take(const Program& p) {
    const NiosSimState& s = SIMCORE_State();
    Snapshot shot;
    std::memcpy(shot.registers.data(), s.registers, sizeof shot.registers);
    shot.running = SIMUL_RunState().running;
    shot.runFlag = SIMUL_RunState().runFlag;
    for (const Range& r : p.compared) {
      std::vector<std::uint8_t> bytes(r.length);
      SIMUL_ReadBlock(bytes.data(), 0, r.first, r.length, 1);
      shot.memory.insert(shot.memory.end(), bytes.begin(), bytes.end());
    }
    return shot;
  }

  // The program run in calls of the given sizes (cycled) up to total
  // instructions; the core after every call.
  std::vector<Snapshot> RunInCalls(const Program& p, bool translated, const std::vector<std::uint32_t>& calls,
                                   std::uint32_t total) {
    Start(p, translated);
    std::vector<Snapshot> shots;
    std::size_t k = 0;
    for (std::uint32_t done = 0; done < total; done += calls[k++ % calls.size()]) {
      SIMUL_CallGoCallbacks();
      SIMCORE_Run(calls[k % calls.size()]);
      shots.push_back(Take(p));
    }
    return shots;
  }

  // Both ways; true when they agree after every call.
  void Compare(const Program& p, const std::vector<std::uint32_t>& calls, std::uint32_t total,
               const std::string& what) {
    const std::vector<Snapshot> reference = RunInCalls(p, false, calls, total);
    const SimXlateStats before = SIMXLATE_Stats();
    const std::vector<Snapshot> translated = RunInCalls(p, true, calls, total);
    ASSERT_EQ(translated.size(), reference.size());
    for (std::size_t k = 0; k < reference.size(); ++k)
      ASSERT_EQ(translated[k], reference[k]) << what << ", after call " << k + 1 << ": "
                                             << FirstDifference(translated[k], reference[k]);
    if (SIMXLATE_Available()) {
      EXPECT_GT(SIMXLATE_Stats().entries, before.entries) << what << ": no translated code ran";
    }
  }

  std::unique_ptr<EmuMessage> m_;
};

// ---- Random blocks -------------------------------------------------------------------------------

std::vector<std::uint32_t> FixtureWords() {
  const std::vector<std::uint8_t> bytes = Fixture("words.bin");
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) words.push_back(LoadU32LE(&bytes[i]));
  return words;
}

bool IsBranch(std::uint32_t op) {
  return op == 0x06 || op == 0x0E || op == 0x16 || op == 0x1E || op == 0x26 || op == 0x2E || op == 0x36;
}
bool IsMemory(std::uint32_t op) {
  switch (op) {
    case 0x03: case 0x23: case 0x05: case 0x25: case 0x07: case 0x27: case 0x0B: case 0x2B: case 0x0D: case 0x2D:
    case 0x0F: case 0x2F: case 0x15: case 0x35: case 0x17: case 0x37: return true;
    default: return false;
  }
}
// Words that stop the run for good (break, what is not supported) are not
// taken: the rest of the program would not run.
bool Stops(std::uint32_t word) {
  const std::uint32_t op = word & 63;
  if (op == 0x3A) {
    const std::uint32_t opx = (word >> 11) & 63;
    static constexpr std::uint32_t kOpx[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0C, 0x0D,
                                             0x0E, 0x10, 0x12, 0x13, 0x16, 0x17, 0x18, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
                                             0x1F, 0x20, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2D, 0x2E, 0x30, 0x31,
                                             0x36, 0x39, 0x3A, 0x3B};
    return std::find(std::begin(kOpx), std::end(kOpx), opx) == std::end(kOpx);
  }
  static constexpr std::uint32_t kOp[] = {0x00, 0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0B, 0x0C, 0x0D, 0x0E,
                                          0x0F, 0x10, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1B, 0x1C, 0x1E, 0x20,
                                          0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30,
                                          0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x3B, 0x3C};
  return std::find(std::begin(kOp), std::end(kOp), op) == std::end(kOp);
}

constexpr std::uint32_t kEdgeValues[] = {0, 1, 2, 31, 32, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                         0x7FFFFFFF, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
// Base registers of the loads and stores: the data pages, their ends, the
// code (a store there rewrites an instruction).
constexpr int kPointers[] = {20, 21, 22, 23};
constexpr std::uint32_t kPointerValues[] = {kData + 0x100, kData + 0xFFE, kData + 0x1FFD, kRamBase + 0x200};

Program RandomProgram(std::uint32_t seed, const std::vector<std::uint32_t>& pool) {
  std::mt19937 rng(seed);
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  Program p;
  std::vector<std::uint32_t> words;
  while (words.size() < kProgramWords) {
    std::uint32_t w = pool[pick(static_cast<std::uint32_t>(pool.size()))];
    if (Stops(w)) continue;
    const std::uint32_t op = w & 63;
    if (IsBranch(op)) {
      // A target a few instructions after, seldom before: the program
      // goes on through its words.
      const std::int32_t offset = 4 * (pick(16) == 0 ? -static_cast<std::int32_t>(1 + pick(8))
                                                     : static_cast<std::int32_t>(pick(9)));
      w = (w & ~(0xFFFFu << 6)) | ((static_cast<std::uint32_t>(offset) & 0xFFFF) << 6);
    } else if (op == 0x00 || op == 0x01) {
      // call and jmpi into the program.
      w = ((((kRamBase + 4 * pick(kProgramWords)) >> 2) & 0x3FFFFFFu) << 6) | op;
    } else if (IsMemory(op) && pick(4) != 0) {
      // Most loads and stores through a pointer, with a small offset.
      const int base = kPointers[pick(std::size(kPointers))];
      const std::uint32_t imm = pick(2) ? (w >> 6) & 0xFFFF : (pick(16) * 2) & 0xFFFF;
      w = (static_cast<std::uint32_t>(base) << 27) | (w & (31u << 22)) | (imm << 6) | op;
    }
    // Returns of exceptions and breaks to ea and ba mostly leave the
    // program: only a few of them.
    if (op == 0x3A) {
      const std::uint32_t opx = (w >> 11) & 63;
      if ((opx == 0x01 || opx == 0x09) && pick(32) != 0) continue;
      // jmp and callr mostly into the code.
      if ((opx == 0x0D || opx == 0x1D) && pick(4) != 0) w = (w & ~(31u << 27)) | (23u << 27);
    }
    // The pointers stay what they are most of the time.
    const std::uint32_t b = (w >> 22) & 31;
    const std::uint32_t c = (w >> 17) & 31;
    if ((b >= 20 && b <= 23 && op != 0x3A) || (c >= 20 && c <= 23 && op == 0x3A)) {
      if (pick(4) != 0) continue;
    }
    words.push_back(w);
  }
  // At its end the program starts again; the exception handler goes on
  // after itself.
  words.back() = (((kRamBase >> 2) & 0x3FFFFFFu) << 6) | 0x01;
  words[(kExceptionAddress - kRamBase) / 4] = 0x00000006u;  // br 0
  std::vector<std::uint8_t> code(4 * words.size());
  for (std::size_t i = 0; i < words.size(); ++i) StoreU32LE(&code[4 * i], words[i]);
  std::vector<std::uint8_t> data(kDataSize);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
  p.segments = {{kRamBase, std::move(code)}, {kData, std::move(data)}};
  for (int r = 1; r < 32; ++r)
    p.registers[static_cast<std::size_t>(r)] = pick(3) ? kEdgeValues[pick(std::size(kEdgeValues))] : rng();
  for (std::size_t i = 0; i < std::size(kPointers); ++i)
    p.registers[static_cast<std::size_t>(kPointers[i])] = kPointerValues[i];
  p.registers[kNiosRegRa] = kRamBase + 0x100;
  p.compared = {{kRamBase, 4 * kProgramWords}, {kData, kDataSize}};
  if (seed % 5 == 4) p.options = 0;  // no multiplier, no divider: their instructions trap
  return p;
}

void ToBigEndian(Program& p) {
  p.bigEndian = true;
  for (auto& [address, bytes] : p.segments)
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) StoreU32BE(&bytes[i], LoadU32LE(&bytes[i]));
}

TEST_F(SimXlateTest, RandomBlocksOfEveryInstructionClassEndEveryCallAsOneInstructionAtATime) {
  const std::vector<std::uint32_t> pool = FixtureWords();
  ASSERT_GT(pool.size(), 1000u);
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    Program p = RandomProgram(seed, pool);
    if (seed % 7 == 0) ToBigEndian(p);
    // Calls of a slice's blocks, of odd sizes and of single steps.
    Compare(p, {100, 37, 1, 250, 3, 100}, 4000, "seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
  }
}

// ---- The gcc-built programs ---------------------------------------------------------------------

// The loadable segments of a 32-bit little-endian ELF file.
Program ElfProgram(const std::string& name) {
  const std::vector<std::uint8_t> f = Fixture(name);
  Program p;
  if (f.size() < 52) return p;
  p.entry = LoadU32LE(&f[24]);
  const std::uint32_t phoff = LoadU32LE(&f[28]);
  const std::uint32_t phentsize = LoadU16LE(&f[42]);
  const std::uint32_t phnum = LoadU16LE(&f[44]);
  for (std::uint32_t i = 0; i < phnum; ++i) {
    const std::uint8_t* h = &f[phoff + i * phentsize];
    if (LoadU32LE(h) != 1) continue;  // PT_LOAD
    const std::uint32_t offset = LoadU32LE(h + 4), vaddr = LoadU32LE(h + 8);
    const std::uint32_t filesz = LoadU32LE(h + 16), memsz = LoadU32LE(h + 20);
    std::vector<std::uint8_t> bytes(memsz, 0);
    std::copy_n(f.begin() + offset, filesz, bytes.begin());
    p.segments.emplace_back(vaddr, bytes);
    p.compared.push_back({vaddr, memsz});
  }
  p.compared.push_back({0x100FF000, 0x1000});  // the stack
  return p;
}

TEST_F(SimXlateTest, GccProgramsEndEveryCallAsOneInstructionAtATime) {
  for (const char* name : {"steps_O0.elf", "steps_O2.elf"}) {
    const Program p = ElfProgram(name);
    ASSERT_FALSE(p.segments.empty()) << name;
    Compare(p, {100}, 60000, name);
    Compare(p, {7, 100, 1, 64}, 20000, name);
    if (HasFatalFailure()) return;
  }
}

// ---- What the translator holds -------------------------------------------------------------------

// loop: addi r2, r2, 1 ; stw r2, 0(r3) ; ldw r4, 0(r3) ; bne r2, r5, loop
// end:  br end
constexpr std::uint32_t kLoop[] = {0x10800044, 0x18800015, 0x19000017, 0x117FFC1E, 0x003FFF06};

Program LoopProgram() {
  Program p;
  std::vector<std::uint8_t> code(4 * std::size(kLoop));
  for (std::size_t i = 0; i < std::size(kLoop); ++i) StoreU32LE(&code[4 * i], kLoop[i]);
  p.segments = {{kRamBase + 0x100, code}};
  p.entry = kRamBase + 0x100;
  p.registers[3] = kData;
  p.registers[5] = 1000;
  p.compared = {{kData, 4}};
  return p;
}

TEST_F(SimXlateTest, ALoopRunsInItsTranslationChainedToItself) {
  if (!SIMXLATE_Available()) GTEST_SKIP() << "no translator on this host";
  const Program p = LoopProgram();
  Start(p, true);
  const SimXlateStats before = SIMXLATE_Stats();
  SIMUL_CallGoCallbacks();
  SIMCORE_Run(100);
  SIMCORE_Run(100);
  const SimXlateStats after = SIMXLATE_Stats();
  // The loop's run is translated once and its exit to itself chained: 200
  // instructions take a handful of entries from the core.
  EXPECT_TRUE(SIMXLATE_IsTranslated(kRamBase + 0x100));
  EXPECT_EQ(after.translations - before.translations, 1u);
  EXPECT_GE(after.chained - before.chained, 1u);
  EXPECT_LE(after.entries - before.entries, 4u);
  EXPECT_EQ(SIMCORE_State().registers[2], 50u);
  // The host code of the run is there to be read.
  std::uint32_t size = 0;
  const std::uint8_t* code = SIMXLATE_Code(kRamBase + 0x100, &size);
  ASSERT_NE(code, nullptr);
  EXPECT_GT(size, 16u);
}

TEST_F(SimXlateTest, SettingItOffRunsNoTranslatedCode) {
  const Program p = LoopProgram();
  Start(p, false);
  EMU_SystemConfig().simTranslate = false;
  SIMCORE_UseDecodedRuns(true);
  const SimXlateStats before = SIMXLATE_Stats();
  SIMUL_CallGoCallbacks();
  SIMCORE_Run(100);
  EXPECT_EQ(SIMXLATE_Stats().entries, before.entries);
  EXPECT_EQ(SIMCORE_State().registers[2], 25u);
}

// ---- Run control on translated code ------------------------------------------------------------

constexpr std::uint32_t AddI(int b, int a, std::int32_t imm) {
  return (static_cast<std::uint32_t>(a) << 27) | (static_cast<std::uint32_t>(b) << 22) |
         ((static_cast<std::uint32_t>(imm) & 0xFFFF) << 6) | 0x04;
}
constexpr std::uint32_t Stw(int b, std::int32_t imm, int a) { return (AddI(b, a, imm) & ~63u) | 0x15; }
constexpr std::uint32_t Br(std::int32_t words) { return ((static_cast<std::uint32_t>(4 * words) & 0xFFFF) << 6) | 0x06; }
constexpr std::uint32_t Wrctl(int ctl, int a) {
  return (static_cast<std::uint32_t>(a) << 27) | (0x2Eu << 11) | (static_cast<std::uint32_t>(ctl) << 6) | 0x3A;
}
constexpr std::uint32_t kEret = 0xEF80083Au;
constexpr std::uint32_t kNop = AddI(0, 0, 0);

// Interrupt line 0 enabled, then a loop that counts in r2 and stores the
// count; the exception handler stores the count it interrupted and turns
// the line off in ienable and returns to the interrupted instruction.
Program CountingLoop() {
  const std::uint32_t words[] = {
      AddI(3, 0, 1), Wrctl(3, 3), Wrctl(0, 3),                 // ienable = 1, status = PIE
      AddI(2, 2, 1), Stw(2, 0, 20), Br(-3), kNop, kNop,        // loop at 0x0C
      AddI(29, 29, -4), Stw(2, 4, 20), Wrctl(3, 0), kEret,     // handler at 0x20
  };
  Program p;
  std::vector<std::uint8_t> code(4 * std::size(words));
  for (std::size_t i = 0; i < std::size(words); ++i) StoreU32LE(&code[4 * i], words[i]);
  p.segments = {{kRamBase, code}, {kData, std::vector<std::uint8_t>(8, 0)}};
  p.registers[20] = kData;
  p.compared = {{kData, 8}};
  return p;
}

int RaiseLine0(SimulApiTable*, SimulCallbackStruct*, void*) {
  SIMCORE_SetInterrupt(0, true);
  return 0;
}

TEST_F(SimXlateTest, ATimerInterruptIsTakenAtTheSameInstructionCountTranslatedOrNot) {
  const Program p = CountingLoop();
  SimulCallback timer;
  timer.kind = SIMUL_KIND_TIMER;
  timer.fn = &RaiseLine0;
  for (const std::uint32_t expiry : {537u, 1000u, 2203u}) {
    SCOPED_TRACE("timer after " + std::to_string(expiry) + " cycles");
    std::vector<std::pair<Snapshot, std::int64_t>> runs[2];
    for (const bool translated : {false, true}) {
      Start(p, translated);
      const SimXlateStats before = SIMXLATE_Stats();
      SIMUL_SetClockFrequencyInternal(0, 100000000);
      const std::int64_t start = SIMUL_Now();
      SIMUL_StartTimer(&timer, 0x100 | kSimulModeCycles, expiry);
      // Go slices' blocks: each ends just past the next timer's expiry.
      for (int k = 0; k < 40; ++k) {
        SIMUL_CallGoCallbacks();
        SIMCORE_Run(SIMUL_CoreInstructionsAllowed(100));
        runs[translated].emplace_back(Take(p), SIMUL_Now() - start);
      }
      SIMUL_StopAllTimers();
      if (translated && SIMXLATE_Available()) {
        EXPECT_GT(SIMXLATE_Stats().entries, before.entries + 20);
      }
    }
    ASSERT_EQ(runs[1].size(), runs[0].size());
    for (std::size_t k = 0; k < runs[0].size(); ++k) {
      ASSERT_EQ(runs[1][k].first, runs[0][k].first) << "after call " << k + 1;
      ASSERT_EQ(runs[1][k].second, runs[0][k].second) << "after call " << k + 1;
    }
    // The handler ran once, with the count of the loop at the expiry.
    const std::vector<std::uint8_t>& memory = runs[0].back().first.memory;
    const std::uint32_t taken = LoadU32LE(&memory[4]);
    EXPECT_GT(taken, (expiry - 3) / 3 - 2);
    EXPECT_LT(taken, (expiry - 3) / 3 + 2);
    EXPECT_GT(LoadU32LE(&memory[0]), taken);
  }
}

constexpr std::uint32_t IType(std::uint32_t op, int b, int a, std::int32_t imm) {
  return (AddI(b, a, imm) & ~63u) | op;
}

// Loads of every width and sign from r3 (data of high bytes, so that the
// sign matters), stores of every width, a store of r11 into the code at r12
// (the instruction after it: its translation goes each pass), and the
// count with its bne as a pair.
Program AccessLoop() {
  const std::uint32_t words[] = {
      IType(0x07, 6, 3, 1),  IType(0x03, 7, 3, 3),  IType(0x0F, 8, 3, 2),   // ldb, ldbu, ldh
      IType(0x0B, 9, 3, 6),  IType(0x17, 10, 3, 4),                         // ldhu, ldw
      IType(0x05, 2, 3, 9),  IType(0x0D, 2, 3, 10), IType(0x15, 2, 3, 12),  // stb, sth, stw
      Stw(11, 0, 12),        AddI(13, 13, 1),                               // into the code
      AddI(2, 2, 1),         IType(0x1E, 5, 2, -48),                        // addi, bne r2, r5, to the start
      Br(-1)};
  Program p;
  std::vector<std::uint8_t> code(4 * std::size(words));
  for (std::size_t i = 0; i < std::size(words); ++i) StoreU32LE(&code[4 * i], words[i]);
  std::vector<std::uint8_t> data(16);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x81 + 0x11 * i);
  p.segments = {{kRamBase + 0x100, code}, {kData, data}};
  p.entry = kRamBase + 0x100;
  p.registers[2] = 0x12345680;
  p.registers[3] = kData;
  p.registers[5] = 0x12345680 + 900;
  p.registers[11] = AddI(13, 13, 2);
  p.registers[12] = kRamBase + 0x100 + 4 * 9;
  p.compared = {{kRamBase + 0x100, static_cast<std::uint32_t>(code.size())}, {kData, 16}};
  return p;
}

Program BigEndian(Program p) {
  ToBigEndian(p);
  return p;
}

struct RecordCase {
  std::string name;
  Program program;
  std::int32_t depth;  // records of the ring
  int mode;            // 0 ring, 1 stop when full, 2 stop the core near the end
  std::vector<std::uint32_t> calls;
};

TEST_F(SimXlateTest, RecordedBusCyclesAreTheSameWithTheTranslatorAllowedOrOff) {
  const std::vector<std::uint32_t> pool = FixtureWords();
  const RecordCase cases[] = {
      // A random program: loads and stores of every width, some into its code.
      {"random", RandomProgram(12, pool), 0x20000, 0, {100}},
      {"random, big-endian", BigEndian(RandomProgram(13, pool)), 0x20000, 0, {100, 37, 1, 250}},
      // The ring's end comes inside runs again and again.
      {"random, small ring", RandomProgram(12, pool), 1000, 0, {100, 37, 1, 250}},
      {"accesses", AccessLoop(), 0x20000, 0, {100, 37, 1, 250}},
      {"accesses, big-endian", BigEndian(AccessLoop()), 0x20000, 0, {100, 37}},
      {"accesses, small ring", AccessLoop(), 777, 0, {100, 37, 1, 250}},
      // Recording stops at the end inside a run; the core stops near it.
      {"accesses, stop when full", AccessLoop(), 1501, 1, {100, 37, 250}},
      {"accesses, stop near the end", AccessLoop(), 1501, 2, {100, 37, 250}},
      {"gcc -O2", ElfProgram("steps_O2.elf"), 0x20000, 0, {100, 7, 64}},
      {"gcc -O0, small ring", ElfProgram("steps_O0.elf"), 999, 0, {100}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.program.segments.empty());
    std::vector<std::vector<BusCycleRecord>> traces;
    std::vector<std::vector<Snapshot>> shots;
    for (const bool translated : {false, true}) {
      Start(c.program, translated, true);
      const std::int64_t start = SIMUL_Now();
      // Translated code is there before the recording starts.
      for (int k = 0; k < 20; ++k) {
        SIMUL_CallGoCallbacks();
        SIMCORE_Run(100);
      }
      SIMUL_SetTraceDepths(c.depth, 65536, true);
      SIMUL_AllocRecordRings();
      SIMUL_ClearBusRecords();
      SIMUL_SetBusRecording(true, c.mode, c.depth);
      ASSERT_TRUE(SIMUL_BusRecordingOn());
      const SimXlateStats before = SIMXLATE_Stats();
      std::vector<Snapshot> after;
      for (int k = 0; k < 30; ++k) {
        SIMUL_CallGoCallbacks();
        SIMCORE_Run(c.calls[static_cast<std::size_t>(k) % c.calls.size()]);
        after.push_back(Take(c.program));
      }
      // The recorded calls ran translated code, or none with it off.
      if (translated && SIMXLATE_Available()) {
        EXPECT_GT(SIMXLATE_Stats().entries, before.entries + 20);
      } else {
        EXPECT_EQ(SIMXLATE_Stats().entries, before.entries);
      }
      std::int32_t count = 0;
      SIMUL_BusTraceState(&count, nullptr);
      std::vector<BusCycleRecord> trace(static_cast<std::size_t>(count));
      for (std::int32_t n = 0; n < count; ++n) {
        BusCycleRecord& r = trace[static_cast<std::size_t>(n)];
        ASSERT_TRUE(SIMUL_BusRecordAt(n, &r));
        r.time -= start;  // simulated time goes on from one start to the next
      }
      traces.push_back(std::move(trace));
      shots.push_back(std::move(after));
      SIMUL_SetBusRecording(false, 0, 0);
    }
    // Full rings, or the records of some thousand instructions.
    ASSERT_LE(traces[0].size(), static_cast<std::size_t>(c.depth));
    ASSERT_GT(traces[0].size(), std::min<std::size_t>(static_cast<std::size_t>(c.depth) - 1, 1500u));
    ASSERT_EQ(traces[1].size(), traces[0].size());
    for (std::size_t n = 0; n < traces[0].size(); ++n) {
      const BusCycleRecord& a = traces[0][n];
      const BusCycleRecord& b = traces[1][n];
      ASSERT_TRUE(a.time == b.time && a.address == b.address && a.data == b.data && a.access == b.access &&
                  a.portRecord == b.portRecord)
          << "record " << n << std::hex << ": " << a.address << " " << a.data << " " << a.access << " " << std::dec
          << a.time << " against " << std::hex << b.address << " " << b.data << " " << b.access << " " << std::dec
          << b.time;
    }
    for (std::size_t k = 0; k < shots[0].size(); ++k)
      ASSERT_EQ(shots[1][k], shots[0][k]) << "after recorded call " << k + 1 << ": "
                                          << FirstDifference(shots[1][k], shots[0][k]);
  }
}

}  // namespace
