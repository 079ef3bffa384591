// The built-in simulator back end at the message level: system up, memory
// and register messages, steps, go slices and stops, exceptions and
// interrupts, the MMU model and the refusal of malformed messages.
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/host/bytes.h"
#include "emu/simcore.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "simul/simul.h"
#include "tests/cpu/cpu_test.h"
#include "tests/support/sim_debugger.h"
#include "core/host/os.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"

namespace {

// Instruction encodings.
constexpr std::uint32_t IType(unsigned op, unsigned a, unsigned b, std::uint32_t imm) {
  return (a << 27) | (b << 22) | ((imm & 0xFFFF) << 6) | op;
}
constexpr std::uint32_t RType(unsigned opx, unsigned a, unsigned b, unsigned c, unsigned imm5 = 0) {
  return (a << 27) | (b << 22) | (c << 17) | (opx << 11) | (imm5 << 6) | 0x3A;
}
constexpr std::uint32_t Addi(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x04, a, b, imm); }
constexpr std::uint32_t Ldw(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x17, a, b, imm); }
constexpr std::uint32_t Stw(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x15, a, b, imm); }
constexpr std::uint32_t Br(std::int32_t offset) { return IType(0x06, 0, 0, static_cast<std::uint32_t>(offset)); }
constexpr std::uint32_t Bne(unsigned a, unsigned b, std::int32_t offset) {
  return IType(0x1E, a, b, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t Stb(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x05, a, b, imm); }
constexpr std::uint32_t Sth(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x0D, a, b, imm); }
constexpr std::uint32_t Ldhu(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x0B, a, b, imm); }
constexpr std::uint32_t Ldb(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x07, a, b, imm); }
constexpr std::uint32_t Wrctl(unsigned ctl, unsigned a) { return RType(0x2E, a, 0, 0, ctl); }
constexpr std::uint32_t Mul(unsigned c, unsigned a, unsigned b) { return RType(0x27, a, b, c); }
constexpr std::uint32_t kTrap = RType(0x2D, 0, 0, 29, 0);
constexpr std::uint32_t kBreak = 0x003DA03Au;
constexpr std::uint32_t kNop = Addi(0, 0, 0);
constexpr std::uint32_t kUndefined = 0x0000003Fu;

class SimCoreTest : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    m_ = std::make_unique<EmuMessage>();
  }

  EmuMessage& New(std::uint8_t code, std::uint8_t sub = 0) {
    std::memset(m_->bytes, 0, sizeof m_->bytes);
    m_->SetCode(code);
    m_->SetSub(sub);
    return *m_;
  }
  // Runs a message through the executor of the message layer; the status.
  int Send(EmuMessage& m, std::uint32_t request = 16, std::uint32_t limit = 16544) {
    reply_ = ISS_ExecuteMessage(m, EMU_LengthWord(request, limit), 16);
    return m.Status();
  }
  void Up() { ASSERT_EQ(Send(New(1, 8)), 1); }
  int Write(std::uint32_t address, const std::vector<std::uint32_t>& words, std::uint32_t access = 0) {
    EmuMessage& m = New(11);
    m.SetWord(kEmuParam0, address);
    m.SetWord(kEmuParam1, access);
    m.SetWord(kEmuParam2, static_cast<std::uint32_t>(4 * words.size()));
    m.bytes[kEmuParam3] = 4;
    for (std::size_t i = 0; i < words.size(); ++i) StoreU32LE(m.Payload() + 4 * i, words[i]);
    return Send(m, static_cast<std::uint32_t>(144 + 4 * words.size()), 144);
  }
  int Read(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>* out, std::uint32_t access = 0) {
    EmuMessage& m = New(10);
    m.SetWord(kEmuParam0, address);
    m.SetWord(kEmuParam1, access);
    m.SetWord(kEmuParam2, length);
    m.bytes[kEmuParam3] = 1;
    const int status = Send(m, 144, 144 + length);
    if (out) out->assign(m.Payload(), m.Payload() + length);
    return status;
  }
  std::uint32_t ReadWord(std::uint32_t address) {
    std::vector<std::uint8_t> b;
    EXPECT_EQ(Read(address, 4, &b), 1);
    return LoadU32LE(b.data());
  }
  std::vector<std::uint32_t> Registers() {
    EmuMessage& m = New(30);
    EXPECT_EQ(Send(m, 28, 1168), 1);
    EXPECT_EQ(reply_, 436);
    std::vector<std::uint32_t> r(73);
    for (int i = 0; i < 73; ++i) r[i] = m.Word(kEmuPayload + 4u * static_cast<unsigned>(i));
    return r;
  }
  int SetRegister(std::uint32_t index, std::uint32_t value) {
    EmuMessage& m = New(31);
    m.SetWord(kEmuParam0, index * 4);
    m.SetWord(kEmuParam2, 4);
    m.SetWord(kEmuPayload, value);
    return Send(m, 148, 32);
  }
  int Step() { return Send(New(41)); }
  std::uint32_t& Reg(int n) { return SIMCORE_State().registers[n]; }

  std::unique_ptr<EmuMessage> m_;
  int reply_ = 0;
};

TEST_F(SimCoreTest, SystemUpFillsTheGeneralRegistersAndClearsThePc) {
  Up();
  const std::vector<std::uint32_t> r = Registers();
  EXPECT_EQ(r[0], 0u);
  for (int i = 1; i <= 31; ++i) EXPECT_EQ(r[static_cast<std::size_t>(i)], 0xDEADBEEFu) << "r" << i;
  EXPECT_EQ(r[kNiosRegPc], 0u);
  EXPECT_EQ(r[kNiosRegStatus], 0u);
  EXPECT_EQ(r[kNiosRegExceptionAddress], 0x20u);  // EXCADDR's default
  EXPECT_EQ(r[kSimRegMmuConfig], 0u);
  EXPECT_EQ(r[kSimRegWord72], 3u);

  // An initialised core keeps its registers over a second start, but not
  // over a stop and a start.
  ASSERT_EQ(SetRegister(5, 77), 1);
  Up();
  EXPECT_EQ(Registers()[5], 77u);
  ASSERT_EQ(Send(New(1, 0)), 1);
  Up();
  EXPECT_EQ(Registers()[5], 0xDEADBEEFu);

  EmuMessage& extra = New(65, 3);
  EXPECT_EQ(Send(extra), 1);
  EXPECT_EQ(reply_, 176);
  EXPECT_EQ(extra.Word(kEmuPayload + 4 * (72 - 65)), 3u);
}

TEST_F(SimCoreTest, MemoryMessagesReachTheSimulatorMemoryWithBit31Cleared) {
  Up();
  ASSERT_EQ(Write(0x1000, {0x11223344, 0x55667788}), 1);
  std::vector<std::uint8_t> b;
  ASSERT_EQ(Read(0x80001001, 6, &b), 1);
  EXPECT_EQ(reply_, 144 + 6);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x88, 0x77, 0x66}));
  // A load through the core with bit 31 set reads the same memory.
  ASSERT_EQ(Write(0, {Ldw(3, 2, 0)}), 1);
  ASSERT_EQ(SetRegister(2, 0x80001000), 1);
  ASSERT_EQ(Step(), 1);
  EXPECT_EQ(Reg(3), 0x11223344u);
  // Memory never written reads as zero; the PC read answers most significant byte first.
  EXPECT_EQ(ReadWord(0x00FF0000), 0u);
  EmuMessage& pc = New(38);
  ASSERT_EQ(Send(pc), 1);
  EXPECT_EQ(LoadU32BE(pc.Payload() + 8), 4u);
}

TEST_F(SimCoreTest, StepRunsOneInstructionAndGoRunsUntilABreak) {
  Up();
  ASSERT_EQ(SetRegister(2, 0), 1);
  // loop: addi r2, r2, 1 ; br loop
  ASSERT_EQ(Write(0, {Addi(2, 2, 1), Br(-8)}), 1);
  ASSERT_EQ(Step(), 1);
  EXPECT_EQ(Reg(kNiosRegPc), 4u);
  EXPECT_EQ(Reg(2), 1u);
  EXPECT_FALSE(SIMUL_RunState().running);

  // Go runs 100 instructions at once and then in slices on each status poll.
  ASSERT_EQ(Send(New(44)), 1);
  EXPECT_TRUE(SIMUL_RunState().running);
  EXPECT_EQ(Reg(2), 51u);
  EmuMessage& poll = New(2);
  OS_SetClockHooks(simtest::TickingClock());
  ASSERT_EQ(Send(poll, 16, 160), 1);
  EXPECT_EQ(reply_, 148);
  EXPECT_EQ(poll.Payload()[0], 1);
  EXPECT_GT(Reg(2), 51u);
  EXPECT_TRUE(SIMUL_RunState().running);

  // Stop: the next poll reports the core stopped.
  ASSERT_EQ(Send(New(45)), 1);
  const std::uint32_t count = Reg(2);
  ASSERT_EQ(Send(New(2), 16, 160), 1);
  EXPECT_EQ(m_->Payload()[0], 0);
  EXPECT_EQ(Reg(2), count);
  OS_SetClockHooks(nullptr);
}

// A host busy elsewhere: every clock read finds the slice's end long past.
std::uint64_t g_lateUs = 5'000'000;
std::uint64_t LateMonotonic() { return g_lateUs += 200'000; }
std::uint64_t LateWall() { return g_lateUs; }
void LateSleep(std::uint64_t us) { g_lateUs += us; }
const OsClockHooks kLateClock{&LateMonotonic, &LateWall, &LateSleep};

TEST_F(SimCoreTest, APollOnALateHostStillRunsTheCoreABlockFurther) {
  Up();
  ASSERT_EQ(SetRegister(2, 0), 1);
  ASSERT_EQ(Write(0, {Addi(2, 2, 1), Br(-8)}), 1);
  ASSERT_EQ(Send(New(44)), 1);
  OS_SetClockHooks(&kLateClock);
  for (int poll = 1; poll <= 3; ++poll) {
    const std::uint32_t before = Reg(2);
    ASSERT_EQ(Send(New(2), 16, 160), 1);
    EXPECT_GT(Reg(2), before) << "poll " << poll;
    EXPECT_TRUE(SIMUL_RunState().running);
  }
  ASSERT_EQ(Send(New(45)), 1);
  OS_SetClockHooks(nullptr);
}

TEST_F(SimCoreTest, ABreakOrAnUnsupportedInstructionStopsTheRunWithThePcOnIt) {
  for (const std::uint32_t stopper : {kBreak, kUndefined}) {
    Up();
    ASSERT_EQ(Write(0x100, {kNop, kNop, stopper, kNop}), 1);
    ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
    ASSERT_EQ(Send(New(44)), 1);
    EXPECT_FALSE(SIMUL_RunState().running) << std::hex << stopper;
    EXPECT_EQ(Reg(kNiosRegPc), 0x108u) << std::hex << stopper;
  }
}

TEST_F(SimCoreTest, TrapEntersTheExceptionAddressWithEaAfterTheTrap) {
  EMU_SystemConfig().excAddr = 0x400;
  Up();
  ASSERT_EQ(Write(0x200, {kTrap}), 1);
  ASSERT_EQ(SetRegister(kNiosRegPc, 0x200), 1);
  ASSERT_EQ(SetRegister(kNiosRegStatus, 1), 1);
  ASSERT_EQ(Step(), 1);
  EXPECT_EQ(Reg(kNiosRegPc), 0x400u);
  EXPECT_EQ(Reg(kNiosRegEa), 0x204u);
  EXPECT_EQ(Reg(kNiosRegEstatus), 1u);
  EXPECT_EQ(Reg(kNiosRegStatus), 0u);
}

TEST_F(SimCoreTest, MultiplyAndDivideWithoutTheirOptionsRaiseExceptions) {
  struct Case {
    std::uint8_t mulDiv;
    std::uint32_t pcAfter;
  };
  for (const Case c : {Case{3, 0x104}, Case{2, 0x20}, Case{0, 0x20}}) {
    EMU_SystemConfig().mulDiv = c.mulDiv;
    Up();
    ASSERT_EQ(Write(0x100, {Mul(4, 2, 3)}), 1);
    ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
    ASSERT_EQ(SetRegister(2, 6), 1);
    ASSERT_EQ(SetRegister(3, 7), 1);
    ASSERT_EQ(Step(), 1);
    EXPECT_EQ(Reg(kNiosRegPc), c.pcAfter) << int{c.mulDiv};
    if (c.pcAfter == 0x104) {
      EXPECT_EQ(Reg(4), 42u);
    }
  }
}

TEST_F(SimCoreTest, AnInterruptIsTakenOnlyWhenEnabledAndPieIsSet) {
  struct Case {
    std::uint32_t ienable;
    std::uint32_t status;
    bool taken;
  };
  for (const Case c : {Case{1u << 3, 1, true}, Case{1u << 2, 1, false}, Case{1u << 3, 0, false}}) {
    Up();
    ASSERT_EQ(Write(0x100, {kNop, kNop}), 1);
    ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
    ASSERT_EQ(SetRegister(kNiosRegIenable, c.ienable), 1);
    ASSERT_EQ(SetRegister(kNiosRegStatus, c.status), 1);
    SIMCORE_SetInterrupt(3, true);
    ASSERT_EQ(Step(), 1);
    SIMCORE_SetInterrupt(3, false);
    if (c.taken) {
      EXPECT_EQ(Reg(kNiosRegPc), 0x20u);
      EXPECT_EQ(Reg(kNiosRegEa), 0x104u);
      EXPECT_EQ(Reg(kNiosRegStatus), 0u);
      EXPECT_EQ(Reg(kNiosRegEstatus), 1u);
    } else {
      EXPECT_EQ(Reg(kNiosRegPc), 0x104u) << c.ienable << " " << c.status;
    }
  }
}

TEST_F(SimCoreTest, MalformedMessagesGetErrorStatusesAndChangeNothing) {
  Up();
  ASSERT_EQ(Write(0x40, {0xCAFEF00D}), 1);
  const std::vector<std::uint32_t> before = Registers();

  EXPECT_EQ(Send(New(200)), kSimStatusRefused);
  EXPECT_EQ(reply_, 16);

  EXPECT_EQ(SetRegister(73, 1), kSimStatusRefused);
  EmuMessage& far = New(31);
  far.SetWord(kEmuParam0, 0xFFFFFFFCu);
  far.SetWord(kEmuParam2, 4);
  EXPECT_EQ(Send(far, 148, 32), kSimStatusRefused);
  EXPECT_EQ(Registers(), before);

  // Read longer than the reply limit, longer than a message, write longer
  // than its request.
  EmuMessage& r = New(10);
  r.SetWord(kEmuParam0, 0x40);
  r.SetWord(kEmuParam2, 64);
  EXPECT_EQ(Send(r, 144, 144 + 32), kSimStatusRefused);
  r.SetStatus(0);
  r.SetWord(kEmuParam2, 0xFFFFFFF0u);
  EXPECT_EQ(Send(r, 144, 0), kSimStatusRefused);
  EmuMessage& w = New(11);
  w.SetWord(kEmuParam0, 0x40);
  w.SetWord(kEmuParam2, 8);
  StoreU32LE(w.Payload(), 0x11111111);
  StoreU32LE(w.Payload() + 4, 0x22222222);
  EXPECT_EQ(Send(w, 144 + 4, 144), kSimStatusRefused);
  w.SetStatus(0);
  w.SetWord(kEmuParam2, 0x7FFFFFFFu);
  EXPECT_EQ(Send(w, 0, 144), kSimStatusRefused);
  EXPECT_EQ(ReadWord(0x40), 0xCAFEF00Du);
  EXPECT_EQ(ReadWord(0x44), 0u);
}

// ---- Decoded instructions --------------------------------------------------------------------------

// Runs count instructions as a go does, in one run.
void RunFree(std::uint32_t count) {
  SIMUL_CallGoCallbacks();
  SIMCORE_Run(count);
}

TEST_F(SimCoreTest, CodeRewrittenByItsOwnStoresRunsAsWritten) {
  // 0x100: addi r2, r2, 1 is rewritten by the store at 0x104 after its
  // first pass; the loop runs three passes, then a break.
  struct Case {
    const char* what;
    std::uint32_t store;
    std::uint32_t value;
    std::uint32_t r2;
  };
  const Case cases[] = {
      {"word", Stw(6, 4, 0), Addi(2, 2, 16), 1 + 16 + 16},
      {"low halfword", Sth(6, 4, 0), Addi(2, 2, 16) & 0xFFFF, 1 + 16 + 16},
      {"byte 1 (immediate bits 2-9)", Stb(6, 4, 1), 0x04, 1 + 17 + 17},
      {"the instruction after the store", Stw(6, 4, 8), Addi(7, 7, -3), 1},
  };
  for (const Case& c : cases) {
    Up();
    ASSERT_EQ(Write(0x100, {Addi(2, 2, 1), c.store, Addi(7, 7, -1), Bne(7, 0, -16), kBreak}), 1);
    ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
    for (const auto& [r, v] : {std::pair{2u, 0u}, {4u, 0x100u}, {6u, c.value}, {7u, 3u}})
      ASSERT_EQ(SetRegister(r, v), 1);
    RunFree(100);
    EXPECT_FALSE(SIMUL_RunState().running) << c.what;
    EXPECT_EQ(Reg(kNiosRegPc), 0x110u) << c.what;
    EXPECT_EQ(Reg(2), c.r2) << c.what;
  }
}

// A host channel at 0x2000 (a terminal's address in target memory) while
// g_channelOpen is set.
bool g_channelOpen = false;
int OneHostChannel(std::vector<std::uint32_t>& list) {
  if (!g_channelOpen) return 0;
  list.push_back(0x2000);
  return 1;
}

TEST_F(SimCoreTest, AReadOfAHostChannelAddressEndsTheRunSlice) {
  // 0x100: an access at r3 + r5, then r4 counts the passes of the loop.
  struct Case {
    const char* what;
    std::uint32_t access;
    std::uint32_t base;
    bool channels;
    bool sliceEnds;
  };
  const Case cases[] = {
      {"byte read of the address", Ldb(2, 3, 0), 0x2000, true, true},
      {"word read at the address", Ldw(2, 3, 0), 0x2000, true, true},
      {"word read that ends just before", Ldw(2, 3, 0), 0x1FFC, true, false},
      {"write of the address", Stb(2, 3, 0), 0x2000, true, false},
      {"read without host channels", Ldb(2, 3, 0), 0x2000, false, false},
  };
  for (const Case& c : cases) {
    Up();
    g_channelOpen = c.channels;
    SIMUL_AddHostChannelSource(&OneHostChannel);
    SIMUL_RebuildCallbackTables();
    ASSERT_EQ(Write(0x100, {c.access, Addi(4, 4, 1), Br(-12)}), 1);
    ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
    for (const auto& [r, v] : {std::pair{3u, c.base}, {4u, 0u}})
      ASSERT_EQ(SetRegister(r, v), 1);
    RunFree(300);
    if (c.sliceEnds) {
      EXPECT_EQ(Reg(4), 0u) << c.what;
      EXPECT_EQ(Reg(kNiosRegPc), 0x104u) << c.what;
      EXPECT_EQ(SIMUL_RunState().runFlag, 0) << c.what;
      EXPECT_TRUE(SIMUL_RunState().running) << c.what;  // the core goes on at the next slice
    } else {
      EXPECT_EQ(Reg(4), 100u) << c.what;
    }
    SIMUL_RunState() = SimulRunState{};
  }
  g_channelOpen = false;
  SIMUL_RebuildCallbackTables();
}

TEST_F(SimCoreTest, WritesIntoCodeThatHasRunTakeEffectAtTheNextFetch) {
  // loop: addi r2, r2, 1 ; addi r3, r3, 1 ; br loop.  Each write (address,
  // width, bytes) is made once after a run of the loop and once into
  // memory that never ran: the next run must give the same registers.
  struct Case {
    const char* what;
    std::uint32_t address;
    int width;
    std::vector<std::uint8_t> bytes;
  };
  const std::uint32_t addi2 = Addi(2, 2, 2);
  const Case cases[] = {
      {"word", 0x100, 4, {static_cast<std::uint8_t>(addi2), static_cast<std::uint8_t>(addi2 >> 8),
                          static_cast<std::uint8_t>(addi2 >> 16), static_cast<std::uint8_t>(addi2 >> 24)}},
      {"one byte", 0x101, 1, {0x01}},
      {"halfword", 0x104, 2, {0xC4, 0x00}},
      {"unaligned word over two instructions", 0x102, 4, {0x80, 0x18, 0x44, 0x01}},
  };
  const std::vector<std::uint32_t> program = {Addi(2, 2, 1), Addi(3, 3, 1), Br(-12)};
  auto runFromStart = [&] {
    ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
    for (unsigned r : {2u, 3u, 4u}) ASSERT_EQ(SetRegister(r, 0), 1);
    RunFree(100);
  };
  auto patch = [&](const Case& c) {
    EmuMessage& m = New(11);
    m.SetWord(kEmuParam0, c.address);
    m.SetWord(kEmuParam2, static_cast<std::uint32_t>(c.bytes.size()));
    m.bytes[kEmuParam3] = static_cast<std::uint8_t>(c.width);
    std::copy(c.bytes.begin(), c.bytes.end(), m.Payload());
    ASSERT_EQ(Send(m, static_cast<std::uint32_t>(144 + c.bytes.size()), 144), 1);
  };
  for (const Case& c : cases) {
    Up();
    ASSERT_EQ(Write(0x100, program), 1);
    runFromStart();
    const std::vector<std::uint32_t> unpatched = Registers();
    patch(c);
    runFromStart();
    const std::vector<std::uint32_t> afterRun = Registers();

    Up();
    ASSERT_EQ(Write(0x100, program), 1);
    patch(c);
    runFromStart();
    const std::vector<std::uint32_t> cold = Registers();
    EXPECT_NE(cold, unpatched) << c.what << ": the write changes nothing";
    EXPECT_EQ(afterRun, cold) << c.what;
  }

  // A breakpoint written into the loop stops the next run on it; the
  // original word written back lets it run again.
  Up();
  ASSERT_EQ(Write(0x100, program), 1);
  runFromStart();
  ASSERT_EQ(Write(0x104, {kBreak}), 1);
  runFromStart();
  EXPECT_FALSE(SIMUL_RunState().running);
  EXPECT_EQ(Reg(kNiosRegPc), 0x104u);
  EXPECT_EQ(Reg(2), 1u);
  ASSERT_EQ(Write(0x104, {program[1]}), 1);
  runFromStart();
  EXPECT_TRUE(SIMUL_RunState().running);
  EXPECT_EQ(Reg(3), 33u);
}

TEST_F(SimCoreTest, AfterARestartTheCoreRunsOnlyWhatIsInMemory) {
  Up();
  ASSERT_EQ(Write(0x100, {Stw(2, 3, 0), Addi(2, 2, 1), Br(-12)}), 1);
  ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
  ASSERT_EQ(SetRegister(3, 0x2000), 1);
  RunFree(100);
  ASSERT_NE(ReadWord(0x2000), 0u);
  ASSERT_EQ(Send(New(1, 0)), 1);
  Up();
  // After the restart only the first word and the data word are written
  // again; the word after the load was never written and reads as 0
  // ("call 0").
  ASSERT_EQ(Write(0x2000, {0x12345678}), 1);
  ASSERT_EQ(Write(0x100, {Ldw(4, 3, 0)}), 1);
  ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
  ASSERT_EQ(SetRegister(3, 0x2000), 1);
  RunFree(2);
  EXPECT_EQ(Reg(4), 0x12345678u);
  EXPECT_EQ(Reg(kNiosRegPc), 0u);
  EXPECT_EQ(Reg(kNiosRegRa), 0x108u);
}

TEST_F(SimCoreTest, ARunBeforeAnyMemoryIsWrittenFetchesZeros) {
  // No page of memory exists yet: every word reads 0, "call 0".
  Up();
  ASSERT_EQ(SIMUL_MemoryPageCount(), 0);
  ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
  RunFree(2);
  EXPECT_EQ(Reg(kNiosRegPc), 0u);
  EXPECT_EQ(Reg(kNiosRegRa), 4u);
}

TEST_F(SimCoreTest, CodeSpreadOverManyPagesRunsThroughAndAgain) {
  // 600 pieces 4 KB apart, each "addi r2, r2, 1; br next", the last a break:
  // more code than the simulator keeps decoded at once.
  Up();
  constexpr std::uint32_t kBase = 0x100000;
  constexpr int kPieces = 600;
  for (int i = 0; i < kPieces; ++i) {
    const std::uint32_t at = kBase + 0x1000u * static_cast<std::uint32_t>(i);
    ASSERT_EQ(Write(at, {Addi(2, 2, 1), i + 1 < kPieces ? Br(0x1000 - 8) : kBreak}), 1);
  }
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(SetRegister(kNiosRegPc, kBase), 1);
    ASSERT_EQ(SetRegister(2, 0), 1);
    RunFree(2 * kPieces + 10);
    EXPECT_FALSE(SIMUL_RunState().running) << "pass " << pass;
    EXPECT_EQ(Reg(2), static_cast<std::uint32_t>(kPieces)) << "pass " << pass;
    EXPECT_EQ(Reg(kNiosRegPc), kBase + 0x1000u * (kPieces - 1) + 4) << "pass " << pass;
  }
}

TEST_F(SimCoreTest, PlannedComparatorsStopTheRunAfterTheirAccess) {
  // 0x100: addi r2, r2, 1 ; stw r2, 0(r3) ; ldw r4, 4(r3) ; br 0x100, r3 = 0x2000.
  struct Case {
    std::uint32_t types;
    std::uint32_t first;
    std::uint32_t last;
    bool stops;
    std::uint32_t pc;  // where the run stops
  };
  const Case cases[] = {
      {kBpProgram, 0x108, 0x108, true, 0x108},   {kBpProgram, 0x10C, 0x10F, true, 0x10C},
      {kBpProgram, 0x200, 0x200, false, 0},      {kBpWrite, 0x2000, 0x2003, true, 0x108},
      {kBpWrite, 0x2003, 0x2003, true, 0x108},   {kBpWrite, 0x2004, 0x2007, false, 0},
      {kBpRead, 0x2004, 0x2004, true, 0x10C},    {kBpRead, 0x2000, 0x2003, false, 0},
      {kBpRead | kBpWrite, 0x1FF0, 0x2000, true, 0x108},
  };
  for (const Case& c : cases) {
    Up();
    ASSERT_EQ(Write(0x100, {Addi(2, 2, 1), Stw(2, 3, 0), Ldw(4, 3, 4), Br(-16)}), 1);
    ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
    ASSERT_EQ(SetRegister(2, 0), 1);
    ASSERT_EQ(SetRegister(3, 0x2000), 1);
    BreakpointTable& plan = EMU_OnchipPlan();
    BreakpointEntry e;
    e.start.offset = c.first;
    e.end.offset = c.last;
    e.types = c.types;
    e.state = kBpStateOnchip;
    plan.entries.assign(1, e);
    plan.sorted.assign(1, 0);
    RunFree(100);
    plan = BreakpointTable{};
    EXPECT_EQ(SIMUL_RunState().running, !c.stops) << c.types << " " << std::hex << c.first;
    if (c.stops) {
      EXPECT_EQ(Reg(kNiosRegPc), c.pc) << c.types << " " << std::hex << c.first;
      EXPECT_EQ(Reg(2), 1u) << c.types << " " << std::hex << c.first;
    }
  }
}

TEST_F(SimCoreTest, WhatARunKeptOfADataPageIsNotUsedAfterAChangeBetweenRuns) {
  // 0x100: addi r2, r2, 1 ; stw r2, 0(r3) ; ldw r4, 0(r3) ; br 0x100, r3 =
  // 0x2000: a run of it keeps the page of its store and of its load.  Each
  // change between two runs must make the second run find the page anew:
  // where it stops, and the word at 0x2000 (read without translation).
  const auto load = [&] {
    ASSERT_EQ(Write(0x100, {Addi(2, 2, 1), Stw(2, 3, 0), Ldw(4, 3, 0), Br(-16)}, 0x40000000u), 1);
    for (const auto& [r, v] : {std::pair{kNiosRegPc, 0x100u}, {2u, 0u}, {3u, 0x2000u}})
      ASSERT_EQ(SetRegister(static_cast<std::uint32_t>(r), v), 1);
  };
  const auto plan = [](std::uint32_t types) {
    BreakpointEntry e;
    e.start.offset = 0x2000;
    e.end.offset = 0x2003;
    e.types = types;
    e.state = kBpStateOnchip;
    EMU_OnchipPlan().entries.assign(1, e);
    EMU_OnchipPlan().sorted.assign(1, 0);
  };
  const auto restart = [&] {
    ASSERT_EQ(Send(New(1, 0)), 1);
    Up();
    load();
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool stops;
    std::uint32_t pc;    // where the second run stops
    bool stored;         // the word at 0x2000 is r2 (else 0: no store reached it)
  };
  const Case cases[] = {
      {"the memory made anew by a system down and up", restart, false, 0, true},
      {"a write breakpoint planned on the word", [&] { plan(kBpWrite); }, true, 0x108, true},
      {"a read breakpoint planned on the word", [&] { plan(kBpRead); }, true, 0x10C, true},
      // Every access to 0x2000 then misses the TLB: the fast handler at
      // 0xC0000100 is the loop itself, whose store never reaches memory.
      {"an MMU configured by a system down and up",
       [&] {
         EMU_SystemConfig().simMmu = 0x824u | 0x80000000u;
         EMU_SystemConfig().fexcAddr = 0xC0000100u;
         restart();
       },
       false, 0, false},
  };
  for (const Case& c : cases) {
    EMU_SystemConfig().simMmu = 0;
    Up();
    load();
    RunFree(100);
    ASSERT_TRUE(SIMUL_RunState().running) << c.what;
    c.change();
    const std::uint32_t before = Reg(2);
    RunFree(100);
    EMU_OnchipPlan() = BreakpointTable{};
    EXPECT_EQ(SIMUL_RunState().running, !c.stops) << c.what;
    if (c.stops) {
      EXPECT_EQ(Reg(kNiosRegPc), c.pc) << c.what;
      EXPECT_EQ(Reg(2), before + 1) << c.what;
    }
    std::vector<std::uint8_t> b;
    ASSERT_EQ(Read(0x2000, 4, &b, 0x40000000u), 1) << c.what;
    EXPECT_EQ(LoadU32LE(b.data()), c.stored ? Reg(2) : 0u) << c.what;
    if (c.stored && c.pc != 0x108) {
      EXPECT_EQ(Reg(4), Reg(2)) << c.what;
    }
  }
  EMU_SystemConfig().simMmu = 0;
}

TEST_F(SimCoreTest, AProgramBreakpointPlannedAfterARunStopsBeforeEitherInstructionOfAPair) {
  // loop: addi r2, r2, 1 ; cmpnei r5, r2, 1000 ; bne r5, zero, loop: the
  // compare and the branch have run as one step before the breakpoint is
  // planned on one of them; without it they run on again.  The first run
  // ends at 0x104 after 33 passes; r2 at the stop of the second.
  for (const auto& [at, stopped] : {std::pair{0x104u, 35u}, {0x108u, 34u}}) {
    Up();
    ASSERT_EQ(Write(0x100, {Addi(2, 2, 1), IType(0x18, 2, 5, 1000), Bne(5, 0, -12)}), 1);
    for (const auto& [r, v] : {std::pair{kNiosRegPc, 0x100u}, {2u, 0u}})
      ASSERT_EQ(SetRegister(static_cast<std::uint32_t>(r), v), 1);
    RunFree(100);
    BreakpointEntry e;
    e.start.offset = e.end.offset = at;
    e.types = kBpProgram;
    e.state = kBpStateOnchip;
    EMU_OnchipPlan().entries.assign(1, e);
    EMU_OnchipPlan().sorted.assign(1, 0);
    RunFree(100);
    EXPECT_FALSE(SIMUL_RunState().running) << std::hex << at;
    EXPECT_EQ(Reg(kNiosRegPc), at);
    EXPECT_EQ(Reg(2), stopped) << std::hex << at;
    EMU_OnchipPlan() = BreakpointTable{};
    RunFree(300);
    EXPECT_TRUE(SIMUL_RunState().running) << std::hex << at;
    EXPECT_EQ(Reg(2), stopped + 100) << std::hex << at;
  }
}

TEST_F(SimCoreTest, CodeThatRanIsReadAgainInANewByteOrder) {
  // The bytes of "addi r2, r2, 1" in little-endian order read as another
  // instruction once the target is big-endian.
  Up();
  ASSERT_EQ(Write(0x100, {Addi(2, 2, 1)}), 1);
  ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
  ASSERT_EQ(SetRegister(2, 0), 1);
  RunFree(1);
  ASSERT_EQ(Reg(2), 1u);
  EMU_CoreState().targetLittleEndian = 0;
  ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
  RunFree(1);
  EXPECT_EQ(Reg(2), 1u);
  EXPECT_EQ(Reg(kNiosRegPc), 0x104u);
}

TEST_F(SimCoreTest, LoadsAndStoresOfABigEndianTargetKeepItsByteOrder) {
  EMU_CoreState().targetLittleEndian = 0;
  Up();
  const std::uint32_t code[] = {Ldw(4, 3, 0), Ldhu(5, 3, 2), Ldb(6, 3, 1), Stw(7, 3, 8), Sth(7, 3, 12), Stb(7, 3, 15),
                                kBreak};
  std::vector<std::uint8_t> image;
  for (const std::uint32_t w : code)
    for (int shift = 24; shift >= 0; shift -= 8) image.push_back(static_cast<std::uint8_t>(w >> shift));
  EmuMessage& m = New(11);
  m.SetWord(kEmuParam0, 0x100);
  m.SetWord(kEmuParam2, static_cast<std::uint32_t>(image.size()));
  m.bytes[kEmuParam3] = 1;
  std::copy(image.begin(), image.end(), m.Payload());
  ASSERT_EQ(Send(m, static_cast<std::uint32_t>(144 + image.size()), 144), 1);
  EmuMessage& data = New(11);
  data.SetWord(kEmuParam0, 0x2000);
  data.SetWord(kEmuParam2, 4);
  data.bytes[kEmuParam3] = 1;
  const std::uint8_t bytes[] = {0x11, 0x82, 0x33, 0x44};
  std::copy(std::begin(bytes), std::end(bytes), data.Payload());
  ASSERT_EQ(Send(data, 148, 144), 1);
  ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
  ASSERT_EQ(SetRegister(3, 0x2000), 1);
  ASSERT_EQ(SetRegister(7, 0xAABBCCDD), 1);
  RunFree(100);
  EXPECT_EQ(Reg(kNiosRegPc), 0x118u);
  EXPECT_EQ(Reg(4), 0x11823344u);
  EXPECT_EQ(Reg(5), 0x3344u);
  EXPECT_EQ(Reg(6), 0xFFFFFF82u);
  std::vector<std::uint8_t> stored;
  ASSERT_EQ(Read(0x2008, 8, &stored), 1);
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xCC, 0xDD, 0x00, 0xDD}));
}

// ---- MMU ---------------------------------------------------------------------------------------------

class SimMmuTest : public SimCoreTest {
 protected:
  static constexpr std::uint32_t kConfig = 0x824;  // 16 entries, 4 ways, 8 PID bits
  static constexpr std::uint32_t kFastMiss = 0xC0000100;
  static constexpr std::uint32_t kGeneral = 0xC0000200;

  void SetUp() override {
    SimCoreTest::SetUp();
    EMU_SystemConfig().simMmu = kConfig | 0x80000000u;
    EMU_SystemConfig().excAddr = kGeneral;
    EMU_SystemConfig().fexcAddr = kFastMiss;
    Up();
  }
  // Writes an instruction sequence into the kernel region (untranslated).
  void Code(std::uint32_t physical, const std::vector<std::uint32_t>& words) {
    ASSERT_EQ(Write(physical, words, 0x40000000u), 1);
  }
};

TEST_F(SimMmuTest, TheConfigurationWordsAndTheInitialTlbMatchNoUserAddress) {
  const std::vector<std::uint32_t> r = Registers();
  EXPECT_EQ(r[kSimRegMmuConfig], kConfig | 0x80000000u);
  EXPECT_EQ(r[kSimRegFastTlbMiss], kFastMiss);
  EXPECT_EQ(SIMCORE_TlbEntries(), 16);
  EXPECT_EQ(SIMCORE_TlbWays(), 4);
  std::uint32_t physical = 0;
  for (std::uint32_t v : {0u, 0x1000u, 0x00400000u, 0x7FFFF000u})
    EXPECT_EQ(SIMCORE_Translate(v, kSimAccessRead, &physical), kSimMmuMiss) << std::hex << v;
  EXPECT_EQ(SIMCORE_Translate(0xC0001234u, kSimAccessRead, &physical), kSimMmuOk);
  EXPECT_EQ(physical, 0x1234u);
}

TEST_F(SimMmuTest, AMissEntersTheFastHandlerAndASecondMissSetsDbl) {
  // User code in the kernel region loads from an unmapped page.
  Code(0x300, {Ldw(3, 2, 0)});
  ASSERT_EQ(SetRegister(kNiosRegPc, 0xC0000300), 1);
  ASSERT_EQ(SetRegister(2, 0x00005008), 1);
  ASSERT_EQ(Step(), 1);
  EXPECT_EQ(Reg(kNiosRegPc), kFastMiss);
  EXPECT_EQ((Reg(kNiosRegPteaddr) >> 2) & 0xFFFFF, 5u);
  EXPECT_TRUE(Reg(kNiosRegTlbmisc) & (1u << 18));  // WE
  EXPECT_EQ(Reg(kNiosRegTlbmisc) & 1u, 1u);         // D: a data access
  EXPECT_EQ(Reg(kNiosRegEa), 0xC0000304u);
  EXPECT_EQ(Reg(kNiosRegStatus), 4u);  // EH
  EXPECT_NE(Reg(3), 0u);               // the load did not complete (r3 keeps 0xdeadbeef)

  // The handler misses again: the general exception address with DBL.
  Code(0x100, {Ldw(3, 2, 0)});
  ASSERT_EQ(Step(), 1);
  EXPECT_EQ(Reg(kNiosRegPc), kGeneral);
  EXPECT_TRUE(Reg(kNiosRegTlbmisc) & 8u);
  EXPECT_EQ(Reg(kNiosRegEa), 0xC0000304u);  // kept from the first entry
}

TEST_F(SimMmuTest, WrctlTlbaccWritesTheEntryAndAdvancesTheWay) {
  // pteaddr = VPN 5; tlbmisc = WE, way 0, PID 0; then tlbacc = PFN 0x40, flags R W X.
  Code(0x100, {Wrctl(8, 4), Wrctl(10, 5), Wrctl(9, 6), Wrctl(9, 6), Wrctl(9, 6), Wrctl(9, 6)});
  ASSERT_EQ(SetRegister(kNiosRegPc, 0xC0000100), 1);
  ASSERT_EQ(SetRegister(4, 5u << 2), 1);
  ASSERT_EQ(SetRegister(5, 1u << 18), 1);
  ASSERT_EQ(SetRegister(6, 0x40u | (0xEu << 20)), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Step(), 1);
  const int line = 5 & 3;  // 4 lines of 4 ways
  EXPECT_EQ(SIMCORE_TlbEntry(line * 4 + 0).vpn, 5u);
  EXPECT_EQ(SIMCORE_TlbEntry(line * 4 + 0).pfn, 0x40u);
  EXPECT_EQ(SIMCORE_TlbEntry(line * 4 + 0).flags, 0xEu);
  EXPECT_EQ((Reg(kNiosRegTlbmisc) >> 20) & 0xF, 1u);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Step(), 1);  // ways 1, 2 and 3; WAY wraps to 0
  EXPECT_EQ((Reg(kNiosRegTlbmisc) >> 20) & 0xF, 0u);
  EXPECT_EQ(SIMCORE_TlbEntry(line * 4 + 3).vpn, 5u);

  // The page now translates, and the debugger reads through it.
  std::uint32_t physical = 0;
  EXPECT_EQ(SIMCORE_Translate(0x5010, kSimAccessRead, &physical), kSimMmuMiss);  // two entries match
  Code(0x40010, {0xABCD0123});
  EXPECT_EQ(Read(0x5010, 4, nullptr), kSimStatusNoTranslation);
}

TEST_F(SimMmuTest, TheDebugSpaceShowsTlbEntriesInRegisterFormats) {
  EmuMessage& m = New(10);
  m.SetWord(kEmuParam0, 0x10000003);
  m.SetWord(kEmuParam1, 0x000C0000);
  m.SetWord(kEmuParam2, 12);
  ASSERT_EQ(Send(m, 144, 156), 1);
  const SimTlbEntry& e = SIMCORE_TlbEntry(3);
  EXPECT_EQ(m.Word(kEmuPayload), e.vpn << 2);
  EXPECT_EQ(m.Word(kEmuPayload + 4), e.pfn | (e.flags << 20));
  EXPECT_EQ(m.Word(kEmuPayload + 8), (3u << 20) | (1u << 18));
}

TEST_F(SimMmuTest, AnUntranslatablePageEndsTheReadWithStatus62) {
  EXPECT_EQ(Read(0x7000, 4, nullptr), kSimStatusNoTranslation);
  EXPECT_EQ(Read(0xC0000000, 4, nullptr), 1);
  EXPECT_EQ(Read(0x7000, 4, nullptr, 0x40000000u), 1);  // absolute
}

TEST_F(SimCoreTest, MmuConfigurationsBeyondTheTableAreRefused) {
  struct Case {
    std::uint32_t config;
    bool valid;
  };
  for (const Case c : {Case{0, true}, Case{0x0A, true}, Case{0xAA, true}, Case{0x0B, false}, Case{0x32, false}}) {
    EXPECT_EQ(SIMCORE_MmuConfigValid(c.config), c.valid) << std::hex << c.config;
    EMU_SystemConfig().simMmu = c.config ? (c.config | 0x80000000u) : 0;
    EXPECT_EQ(Send(New(1, 8)), c.valid ? 1 : kSimStatusRefused) << std::hex << c.config;
  }
}

}  // namespace
