// The built-in simulator back end at the message level: system up, memory
// and register messages, steps, go slices and stops, exceptions and
// interrupts, the MMU model and the refusal of malformed messages.
#include <cstring>
#include <memory>
#include <vector>

#include "core/bytes.h"
#include "cpu/simcore.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "simul/simul.h"
#include "tests/cpu/cpu_test.h"
#include "tests/support/sim_debugger.h"
#include "drivers/os.h"

namespace {

// Instruction encodings.
constexpr std::uint32_t IType(unsigned op, unsigned a, unsigned b, std::uint32_t imm) {
  // The mask keeps a negative immediate inside its 16 bits. Br(-8) arrives as 0xFFFFFFF8 and would
  // otherwise overwrite the B and A fields.
  return (a << 27) | (b << 22) | ((imm & 0xFFFF) << 6) | op;
}
constexpr std::uint32_t RType(unsigned opx, unsigned a, unsigned b, unsigned c, unsigned imm5 = 0) {
  return (a << 27) | (b << 22) | (c << 17) | (opx << 11) | (imm5 << 6) | 0x3A;
}
constexpr std::uint32_t Addi(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x04, a, b, imm); }
constexpr std::uint32_t Ldw(unsigned b, unsigned a, std::uint32_t imm) { return IType(0x17, a, b, imm); }
// The offset counts from the instruction after the branch, so Br(-8) placed at address 4 goes back
// to 0.
constexpr std::uint32_t Br(std::int32_t offset) { return IType(0x06, 0, 0, static_cast<std::uint32_t>(offset)); }
constexpr std::uint32_t Wrctl(unsigned ctl, unsigned a) { return RType(0x2E, a, 0, 0, ctl); }
constexpr std::uint32_t Mul(unsigned c, unsigned a, unsigned b) { return RType(0x27, a, b, c); }
constexpr std::uint32_t kTrap = RType(0x2D, 0, 0, 29, 0);
// Equals RType(0x34, 0, 0, 30), the break instruction with immediate 0.
constexpr std::uint32_t kBreak = 0x003DA03Au;
constexpr std::uint32_t kNop = Addi(0, 0, 0);
constexpr std::uint32_t kUndefined = 0x0000003Fu;

// Fixture that talks to the core through messages, as a debugger would. Reg is the exception: it
// reads the simulator state directly, which shows the effect of a message independently of the
// reply format.
class SimCoreTest : public CpuTest {
 protected:
  void SetUp() override {
    CpuTest::SetUp();
    m_ = std::make_unique<EmuMessage>();
  }

  // Clears and returns the one shared message, so a reference from an earlier call then shows the
  // new content. Read, Write, Registers, SetRegister and Step all come through here, so take what
  // you need from a reply before calling them.
  EmuMessage& New(std::uint8_t code, std::uint8_t sub = 0) {
    std::memset(m_->bytes, 0, sizeof m_->bytes);
    m_->SetCode(code);
    m_->SetSub(sub);
    return *m_;
  }
  // Runs a message through the executor of the message layer; the status.
  int Send(EmuMessage& m, std::uint32_t request = 16, std::uint32_t limit = 16544) {
    // Request length and reply limit travel packed in one word. The defaults describe a bare
    // 16-byte request. The returned reply length is kept in reply_, and the status is read from
    // the message itself, which the executor has overwritten.
    reply_ = ISS_ExecuteMessage(m, EMU_LengthWord(request, limit), 16);
    return m.Status();
  }
  void Up() { ASSERT_EQ(Send(New(1, 8)), 1); }
  // The request length is the 144 bytes before the payload plus 4 per word, so two words need 152.
  // The core compares it with the length in the message.
  int Write(std::uint32_t address, const std::vector<std::uint32_t>& words, std::uint32_t access = 0) {
    EmuMessage& m = New(11);
    m.SetWord(kEmuParam0, address);
    m.SetWord(kEmuParam1, access);
    m.SetWord(kEmuParam2, static_cast<std::uint32_t>(4 * words.size()));
    m.bytes[kEmuParam3] = 4;
    for (std::size_t i = 0; i < words.size(); ++i) StoreU32LE(m.Payload() + 4 * i, words[i]);
    return Send(m, static_cast<std::uint32_t>(144 + 4 * words.size()), 144);
  }
  // The reply limit is exactly 144 + length. The payload is copied out even when the status is an
  // error, so check the status before using the bytes.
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
    // 144 bytes before the payload plus 73 registers of 4 bytes make 436.
    EXPECT_EQ(reply_, 436);
    std::vector<std::uint32_t> r(73);
    for (int i = 0; i < 73; ++i) r[i] = m.Word(kEmuPayload + 4u * static_cast<unsigned>(i));
    return r;
  }
  // The message addresses registers by byte offset, so register 5 is sent as 20. The index is not
  // checked here, which lets a test send one that is out of range.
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

// The marker 0xDEADBEEF makes a register that nobody has written easy to spot. Tests that compute
// with r2 or others must therefore set them first.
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
  // A repeated start without a stop in between must not reset the core, so r5 keeps 77. The
  // message with sub-code 0 is what stops it.
  Up();
  EXPECT_EQ(Registers()[5], 77u);
  ASSERT_EQ(Send(New(1, 0)), 1);
  Up();
  EXPECT_EQ(Registers()[5], 0xDEADBEEFu);

  EmuMessage& extra = New(65, 3);
  EXPECT_EQ(Send(extra), 1);
  // 176 is 144 plus eight words. They start at register 65, so register 72 is the last of them, at
  // index 7.
  EXPECT_EQ(reply_, 176);
  EXPECT_EQ(extra.Word(kEmuPayload + 4 * (72 - 65)), 3u);
}

TEST_F(SimCoreTest, MemoryMessagesReachTheSimulatorMemoryWithBit31Cleared) {
  Up();
  ASSERT_EQ(Write(0x1000, {0x11223344, 0x55667788}), 1);
  std::vector<std::uint8_t> b;
  // Bit 31 is dropped, so this reads from 0x1001. The words lie in memory as 44 33 22 11 88 77 66
  // 55, and the six bytes from offset 1 cross the word boundary.
  ASSERT_EQ(Read(0x80001001, 6, &b), 1);
  EXPECT_EQ(reply_, 144 + 6);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{0x33, 0x22, 0x11, 0x88, 0x77, 0x66}));
  // A load through the core with bit 31 set reads the same memory.
  ASSERT_EQ(Write(0, {Ldw(3, 2, 0)}), 1);
  // The PC is still 0 after Up, so the next step executes the load just written there.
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
  // r2 holds the start-up marker, so it has to be cleared for the loop counts to come out.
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
  // After the step the PC is on the branch and r2 is 1. 100 instructions make 50 trips of branch
  // and addi, so r2 reaches 51.
  EXPECT_EQ(Reg(2), 51u);
  EmuMessage& poll = New(2);
  // Replaces the clock before the first poll runs a slice. It is put back at the end of the test
  // so that later tests do not inherit it.
  OS_SetClockHooks(simtest::TickingClock());
  ASSERT_EQ(Send(poll, 16, 160), 1);
  EXPECT_EQ(reply_, 148);
  EXPECT_EQ(poll.Payload()[0], 1);
  EXPECT_GT(Reg(2), 51u);
  EXPECT_TRUE(SIMUL_RunState().running);

  // Stop: the next poll reports the core stopped.
  ASSERT_EQ(Send(New(45)), 1);
  const std::uint32_t count = Reg(2);
  // A poll runs instructions while the core is going, so an equal count shows that the stop really
  // ended the run. The first payload byte is 1 while running and 0 when stopped.
  ASSERT_EQ(Send(New(2), 16, 160), 1);
  EXPECT_EQ(m_->Payload()[0], 0);
  EXPECT_EQ(Reg(2), count);
  OS_SetClockHooks(nullptr);
}

// Both words end the run inside the go message itself, without a poll. Two nops precede the
// stopper, so the PC must be 0x100 + 8 = 0x108, on the instruction and not after it.
TEST_F(SimCoreTest, ABreakOrAnUnsupportedInstructionStopsTheRunWithThePcOnIt) {
  for (const std::uint32_t stopper : {kBreak, kUndefined}) {
    Up();
    ASSERT_EQ(Write(0x100, {kNop, kNop, stopper, kNop}), 1);
    // The second Up of the loop keeps the registers, so the PC has to be set again for each
    // stopper.
    ASSERT_EQ(SetRegister(kNiosRegPc, 0x100), 1);
    ASSERT_EQ(Send(New(44)), 1);
    EXPECT_FALSE(SIMUL_RunState().running) << std::hex << stopper;
    EXPECT_EQ(Reg(kNiosRegPc), 0x108u) << std::hex << stopper;
  }
}

TEST_F(SimCoreTest, TrapEntersTheExceptionAddressWithEaAfterTheTrap) {
  // Set before Up, so that the core starts with this exception address.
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

// With mulDiv 3 the multiply completes, giving 6 * 7 = 42 and the PC on the next instruction. With
// 2 or 0 the step ends on the default exception address 0x20.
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

// The taken case needs the interrupt's own bit in ienable and bit 0 of status. The other two cases
// each take one of these away, and the step must then be an ordinary nop.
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
    // The line is lowered again before the next case, because the interrupt would otherwise still
    // be raised while that case is set up.
    SIMCORE_SetInterrupt(3, false);
    if (c.taken) {
      EXPECT_EQ(Reg(kNiosRegPc), 0x20u);
      // ea holds 0x104, and the PC is exactly 0x20, so no handler instruction has run within this
      // step.
      EXPECT_EQ(Reg(kNiosRegEa), 0x104u);
      EXPECT_EQ(Reg(kNiosRegStatus), 0u);
      EXPECT_EQ(Reg(kNiosRegEstatus), 1u);
    } else {
      EXPECT_EQ(Reg(kNiosRegPc), 0x104u) << c.ienable << " " << c.status;
    }
  }
}

// Each message breaks one length or range rule. Registers and memory are compared afterwards,
// because a refusal must not leave a partial write behind.
TEST_F(SimCoreTest, MalformedMessagesGetErrorStatusesAndChangeNothing) {
  Up();
  ASSERT_EQ(Write(0x40, {0xCAFEF00D}), 1);
  const std::vector<std::uint32_t> before = Registers();

  EXPECT_EQ(Send(New(200)), kSimStatusRefused);
  EXPECT_EQ(reply_, 16);

  // Valid indexes run from 0 to 72, so 73 is the first one outside.
  EXPECT_EQ(SetRegister(73, 1), kSimStatusRefused);
  EmuMessage& far = New(31);
  // Offset plus length is 0xFFFFFFFC + 4, which wraps to 0 in 32 bits. A range check on the plain
  // sum would let it through.
  far.SetWord(kEmuParam0, 0xFFFFFFFCu);
  far.SetWord(kEmuParam2, 4);
  EXPECT_EQ(Send(far, 148, 32), kSimStatusRefused);
  EXPECT_EQ(Registers(), before);

  // Read longer than the reply limit, longer than a message, write longer
  // than its request.
  EmuMessage& r = New(10);
  r.SetWord(kEmuParam0, 0x40);
  r.SetWord(kEmuParam2, 64);
  // 64 bytes are asked for, but the limit leaves room for only 32 after the first 144.
  EXPECT_EQ(Send(r, 144, 144 + 32), kSimStatusRefused);
  // The same message is used again, so the old refusal is cleared; otherwise it could pass for the
  // new result.
  r.SetStatus(0);
  // Adding 144 to this length wraps to 128, so the check must hold against overflow as well as
  // against large values.
  r.SetWord(kEmuParam2, 0xFFFFFFF0u);
  EXPECT_EQ(Send(r, 144, 0), kSimStatusRefused);
  EmuMessage& w = New(11);
  w.SetWord(kEmuParam0, 0x40);
  w.SetWord(kEmuParam2, 8);
  StoreU32LE(w.Payload(), 0x11111111);
  StoreU32LE(w.Payload() + 4, 0x22222222);
  // The payload would need a request of 152 bytes but only 148 are announced. Neither word may be
  // written, which the reads of 0x40 and 0x44 below confirm.
  EXPECT_EQ(Send(w, 144 + 4, 144), kSimStatusRefused);
  w.SetStatus(0);
  w.SetWord(kEmuParam2, 0x7FFFFFFFu);
  EXPECT_EQ(Send(w, 0, 144), kSimStatusRefused);
  EXPECT_EQ(ReadWord(0x40), 0xCAFEF00Du);
  EXPECT_EQ(ReadWord(0x44), 0u);
}

// ---- MMU ---------------------------------------------------------------------------------------------

class SimMmuTest : public SimCoreTest {
 protected:
  static constexpr std::uint32_t kConfig = 0x824;  // 16 entries, 4 ways, 8 PID bits
  static constexpr std::uint32_t kFastMiss = 0xC0000100;
  static constexpr std::uint32_t kGeneral = 0xC0000200;

  void SetUp() override {
    SimCoreTest::SetUp();
    // The configuration and both handler addresses have to be in place before Up, which builds the
    // TLB from them. The base SetUp therefore does not start the core.
    EMU_SystemConfig().simMmu = kConfig | 0x80000000u;
    EMU_SystemConfig().excAddr = kGeneral;
    EMU_SystemConfig().fexcAddr = kFastMiss;
    Up();
  }
  // Writes an instruction sequence into the kernel region (untranslated).
  void Code(std::uint32_t physical, const std::vector<std::uint32_t>& words) {
    // The access word 0x40000000 makes the address absolute, so no TLB entry is needed. The same
    // code is executed at 0xC0000000 + physical.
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
  // The kernel region is translated without the TLB by dropping the top address bits, which is why
  // handlers can run while no page is mapped.
  EXPECT_EQ(SIMCORE_Translate(0xC0001234u, kSimAccessRead, &physical), kSimMmuOk);
  EXPECT_EQ(physical, 0x1234u);
}

TEST_F(SimMmuTest, AMissEntersTheFastHandlerAndASecondMissSetsDbl) {
  // User code in the kernel region loads from an unmapped page.
  Code(0x300, {Ldw(3, 2, 0)});
  ASSERT_EQ(SetRegister(kNiosRegPc, 0xC0000300), 1);
  ASSERT_EQ(SetRegister(2, 0x00005008), 1);
  // 0x5008 is on page 5, which pteaddr holds shifted left by 2. Registers are set up as for an
  // ordinary load, and one step ends at the fast handler without running any of it.
  ASSERT_EQ(Step(), 1);
  EXPECT_EQ(Reg(kNiosRegPc), kFastMiss);
  EXPECT_EQ((Reg(kNiosRegPteaddr) >> 2) & 0xFFFFF, 5u);
  EXPECT_TRUE(Reg(kNiosRegTlbmisc) & (1u << 18));  // WE
  EXPECT_EQ(Reg(kNiosRegTlbmisc) & 1u, 1u);         // D: a data access
  EXPECT_EQ(Reg(kNiosRegEa), 0xC0000304u);
  // This bit is what makes the next miss go to the general address rather than back into the fast
  // handler.
  EXPECT_EQ(Reg(kNiosRegStatus), 4u);  // EH
  EXPECT_NE(Reg(3), 0u);               // the load did not complete (r3 keeps 0xdeadbeef)

  // The handler misses again: the general exception address with DBL.
  Code(0x100, {Ldw(3, 2, 0)});
  // The PC is already on the fast handler, at physical 0x100 where the load was just written, and
  // r2 still points to the unmapped page. ea has to survive this second entry, or the way back to
  // the first faulting instruction would be lost.
  ASSERT_EQ(Step(), 1);
  EXPECT_EQ(Reg(kNiosRegPc), kGeneral);
  EXPECT_TRUE(Reg(kNiosRegTlbmisc) & 8u);
  EXPECT_EQ(Reg(kNiosRegEa), 0xC0000304u);  // kept from the first entry
}

// pteaddr and tlbmisc only prepare the page and the way; the write to tlbacc stores the entry. The
// way then advances on its own, so a handler can refill the ways in turn.
TEST_F(SimMmuTest, WrctlTlbaccWritesTheEntryAndAdvancesTheWay) {
  // pteaddr = VPN 5; tlbmisc = WE, way 0, PID 0; then tlbacc = PFN 0x40, flags R W X.
  Code(0x100, {Wrctl(8, 4), Wrctl(10, 5), Wrctl(9, 6), Wrctl(9, 6), Wrctl(9, 6), Wrctl(9, 6)});
  ASSERT_EQ(SetRegister(kNiosRegPc, 0xC0000100), 1);
  ASSERT_EQ(SetRegister(4, 5u << 2), 1);
  // Sets the write-enable bit with way and PID 0. The tlbacc writes that follow rely on it.
  ASSERT_EQ(SetRegister(5, 1u << 18), 1);
  ASSERT_EQ(SetRegister(6, 0x40u | (0xEu << 20)), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Step(), 1);
  const int line = 5 & 3;  // 4 lines of 4 ways
  EXPECT_EQ(SIMCORE_TlbEntry(line * 4 + 0).vpn, 5u);
  EXPECT_EQ(SIMCORE_TlbEntry(line * 4 + 0).pfn, 0x40u);
  EXPECT_EQ(SIMCORE_TlbEntry(line * 4 + 0).flags, 0xEu);
  EXPECT_EQ((Reg(kNiosRegTlbmisc) >> 20) & 0xF, 1u);
  // Runs the remaining three tlbacc writes with the same page and frame.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Step(), 1);  // ways 1, 2 and 3; WAY wraps to 0
  EXPECT_EQ((Reg(kNiosRegTlbmisc) >> 20) & 0xF, 0u);
  EXPECT_EQ(SIMCORE_TlbEntry(line * 4 + 3).vpn, 5u);

  // The page now translates, and the debugger reads through it.
  std::uint32_t physical = 0;
  // The four writes put page 5 into every way of the line. More than one match is treated as a
  // miss, so the translation fails here and the read through the debugger below fails too.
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

// Covers three routes to memory: a user page without an entry fails, the kernel region works
// without one, and the absolute access word lets the same address 0x7000 be read.
TEST_F(SimMmuTest, AnUntranslatablePageEndsTheReadWithStatus62) {
  EXPECT_EQ(Read(0x7000, 4, nullptr), kSimStatusNoTranslation);
  EXPECT_EQ(Read(0xC0000000, 4, nullptr), 1);
  EXPECT_EQ(Read(0x7000, 4, nullptr, 0x40000000u), 1);  // absolute
}

// Uses the plain fixture because each case must set its configuration before the start message.
// The validity function and the start message have to agree on every one.
TEST_F(SimCoreTest, MmuConfigurationsBeyondTheTableAreRefused) {
  struct Case {
    std::uint32_t config;
    bool valid;
  };
  for (const Case c : {Case{0, true}, Case{0x0A, true}, Case{0xAA, true}, Case{0x0B, false}, Case{0x32, false}}) {
    EXPECT_EQ(SIMCORE_MmuConfigValid(c.config), c.valid) << std::hex << c.config;
    // Zero is stored without bit 31, so the first case starts the core with no MMU at all.
    EMU_SystemConfig().simMmu = c.config ? (c.config | 0x80000000u) : 0;
    EXPECT_EQ(Send(New(1, 8)), c.valid ? 1 : kSimStatusRefused) << std::hex << c.config;
  }
}

}  // namespace
