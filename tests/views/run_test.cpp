// Run control against a recording back-end: go, step, break and their
// errors, the register messages and the register set commands, sampling and
// the spot stop around an access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/os.h"
#include "drivers/term.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emunios.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "symbols/emusym.h"
#include "emu/emusys.h"
#include "tests/support/run_fixture.h"
#include "emu/map.h"
#include "views/register.h"
#include "tests/support/sym_program.h"

namespace {

// The PC the target starts with. Expected addresses below are written relative to it, such as kPc
// + 4 after one step or kPc + 0x17 for the last byte of a function.
constexpr std::uint32_t kPc = 0x1000;

// The tests work with two copies of the registers: target_.regs, which the recording back-end
// holds, and the context from EMU_RegisterContext, which the host caches. Which of the two a test
// changes or checks decides what it proves.
class RunControlTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // These values go to the target's side only; the cache knows them after Fetch(). The index is
    // the word number in the register block: 0-31 are the general registers, 32 is STATUS and 64
    // the PC.
    target_.regs[64] = kPc;
    target_.regs[32] = 0x00800000;  // STATUS as QEMU starts it
    target_.regs[2] = 7;
  }
  static std::string StateText() {
    std::string t = EMU_StateText(nullptr);
    // If the text is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
  // The index of the first message with the code (-1 none).
  int IndexOf(std::uint8_t code) const {
    // The -1 of a missing message is less than a real index, so an order check such as IndexOf(31)
    // < IndexOf(44) must be paired with one that message 31 was sent at all.
    const auto codes = target_.Codes();
    const auto it = std::find(codes.begin(), codes.end(), code);
    return it == codes.end() ? -1 : static_cast<int>(it - codes.begin());
  }
};

// ---- Break ------------------------------------------------------------------------------

TEST_F(RunControlTest, BreakOnATargetThatStopsWithinTenMsSendsNoMessage) {
  Fetch();
  EMU_StartTarget(0);
  ASSERT_EQ(EMU_RunState(), 1);
  target_.stopAfterPolls = 0;  // the next status request finds it stopped
  target_.sent.clear();
  // EMU_Break tells the two ways apart by its result: -1 when the target was found stopped and
  // nothing had to be sent, 1 when the break message went out.
  EXPECT_EQ(EMU_Break(0), -1);
  EXPECT_EQ(IndexOf(45), -1);
  EXPECT_EQ(EMU_RunState(), 0);
}

TEST_F(RunControlTest, BreakOfARunningTargetSendsTheBreakMessage) {
  Fetch();
  EMU_StartTarget(0);
  // Drops the fetch and start messages, so that what is recorded from here on comes from the break
  // alone.
  target_.sent.clear();
  EXPECT_EQ(EMU_Break(0), 1);
  const auto breaks = target_.Sent(45);
  ASSERT_EQ(breaks.size(), 1u);
  EXPECT_EQ(breaks[0].lengthWord & 0xFFFF, 40u);
  // The stop itself is what the next poll sees.
  EXPECT_EQ(EMU_WaitForStop(100), 0);
  EXPECT_EQ(EMU_RunState(), 0);
}

TEST_F(RunControlTest, BreakWhileStoppedIsErrorThreeUnlessAStopIsPending) {
  EXPECT_EQ(Raised([] { EMU_Break(0); }), EMU_StatusKey(3));
  // A stop action of 0 or more counts here as a pending stop. The break uses it up: it returns -1
  // without an error, puts the action back to -1 and sends nothing.
  EMU_BreakState().stopAction = 2;
  int result = 0;
  EXPECT_EQ(Raised([&] { result = EMU_Break(0); }), "");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(EMU_BreakState().stopAction, -1);
  EXPECT_TRUE(target_.sent.empty());
}

TEST_F(RunControlTest, BreakWithTheSystemDownIsErrorFour) {
  EMU_System().systemState = kSysDown;
  EXPECT_EQ(Raised([] { EMU_Break(0); }), EMU_StatusKey(4));
}

TEST_F(RunControlTest, BreakThatTheTargetRefusesIsRaised) {
  Fetch();
  EMU_StartTarget(0);
  // The back-end answers message 45 with status 16, and the caller gets that same number back as
  // the raised error key.
  target_.status[45] = 16;
  EXPECT_EQ(Raised([] { EMU_Break(0); }), EMU_StatusKey(16));
}

// ---- Starting -----------------------------------------------------------------------------

TEST_F(RunControlTest, GoSendsMessage44AndTheStateLineFollowsTheTarget) {
  Fetch();
  EXPECT_EQ(StateText(), "system ready");
  EMU_StartTarget(0);
  const auto go = target_.Sent(44);
  ASSERT_EQ(go.size(), 1u);
  EXPECT_EQ(go[0].lengthWord, EMU_LengthWord(40, 1168));
  EXPECT_EQ(go[0].sub, 0);
  EXPECT_EQ(go[0].w16, 0u);
  EXPECT_EQ(EMU_RunState(), 1);
  EXPECT_EQ(StateText(), "running");
  // Only the target has stopped at this point. The host still holds run state 1 until
  // EMU_WaitForStop asks for the status, and the state line changes with it.
  target_.running = false;
  EXPECT_EQ(EMU_WaitForStop(100), 0);
  EXPECT_EQ(StateText(), "stopped");
  // The stop reloaded the registers.
  EXPECT_TRUE(EMU_ContextValid(EMU_RegisterContext(kRegCurrent)));
}

TEST_F(RunControlTest, AStartWhileRunningIsErrorTwoBeforeAnyMessage) {
  Fetch();
  EMU_StartTarget(0);
  // Without this the message 44 of the first start would still be recorded, and the check below
  // could not show that the second start sent none.
  target_.sent.clear();
  EXPECT_EQ(Raised([] { EMU_StartTarget(0); }), EMU_StatusKey(2));
  EXPECT_EQ(IndexOf(44), -1);
}

TEST_F(RunControlTest, AStartWithTheSystemDownIsErrorFour) {
  EMU_System().systemState = kSysDown;
  EXPECT_EQ(Raised([] { EMU_StartTarget(0); }), EMU_StatusKey(4));
  EXPECT_TRUE(target_.Sent(44).empty());
}

TEST_F(RunControlTest, AStartThatFailsLeavesTheTargetStopped) {
  Fetch();
  target_.status[44] = 16;
  // The run state must not be set to running before the reply to message 44 is known; otherwise
  // the host would wait for the stop of a target that never started.
  EXPECT_EQ(Raised([] { EMU_StartTarget(0); }), EMU_StatusKey(16));
  EXPECT_EQ(EMU_RunState(), 0);
}

TEST_F(RunControlTest, StartOptionsFollowTheGoWord) {
  struct Case {
    std::uint32_t goWord;
    std::uint8_t code;
    std::uint8_t options;
  };
  // The message code depends on several bits together. 0x4000 alone turns message 44 into 34, but
  // with the low bits 7 added (0x4007) it is 44 again. 0x0800 and the 0x2000 of 0x2003 come out as
  // the options 0x20 and 0x10 in the sub field.
  const Case cases[] = {
      {0x0000, 44, 0x00}, {0x0800, 44, 0x20}, {0x4000, 34, 0x00}, {0x4007, 44, 0x00}, {0x2003, 41, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goWord);
    // The case before left the host in run state 1. A fetch would then end with status 6 and the
    // start with error 2, so the state is put back first.
    EMU_SetRunState(0);
    Fetch();
    target_.sent.clear();
    EMU_StartTarget(c.goWord);
    ASSERT_FALSE(target_.sent.empty());
    // The last message is looked at, not the first, because a start may write registers with
    // message 31 before it sends its own.
    EXPECT_EQ(target_.sent.back().code, c.code);
    EXPECT_EQ(target_.sent.back().sub, c.options);
    target_.running = false;
  }
}

TEST_F(RunControlTest, AStepWithoutStopDataRunsUntilThePollSeesTheStop) {
  EMU_SelectMessageEntry(0x20);  // a back-end whose step reply carries the stop state
  // The fetch that follows needs the system up; with the system down it would return status 4 and
  // leave the cache invalid.
  EMU_System().systemState = kSysUp;
  Fetch();
  // The low bits 3 ask for a step. No stepReply is set, so the reply says nothing about the stop
  // and the run state stays 1 until EMU_PollStatus sees the target stopped.
  EMU_StartTarget(3);
  EXPECT_EQ(EMU_RunState(), 1);
  target_.running = false;
  EMU_PollStatus(0);
  EXPECT_EQ(EMU_RunState(), 0);
}

TEST_F(RunControlTest, AStepWithStopDataHasEndedAtOnce) {
  EMU_SelectMessageEntry(0x20);
  EMU_System().systemState = kSysUp;
  Fetch();
  // The image has the layout of the register block, word n at byte 4 * n: the PC is word 64 at
  // byte 256, r2 is word 2 at byte 8. The other bytes stay 0, so r2 reads as 0x2A.
  std::vector<std::uint8_t> image(1024, 0);
  const std::uint32_t pc = kPc + 4;
  std::memcpy(image.data() + 256, &pc, 4);  // the PC of the image (word 64)
  image[8] = 0x2A;                          // r2
  target_.stepReply = image;
  EMU_StartTarget(3);
  // No poll lies between the start and this check. The stop and the registers, including the PC
  // 0x1004, are taken from the step's own reply, and the cache is valid without another fetch.
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], pc);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[2], 0x2Au);
  EXPECT_TRUE(EMU_ContextValid(EMU_RegisterContext(kRegCurrent)));
}

TEST_F(RunControlTest, TheRegisterBlockIsWrittenOnceAfterAStopBeforeTheStart) {
  Fetch();
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  regs[5] = 0x1234;  // changed in the cache only
  std::uint32_t r5AtStart = 0;
  // The hook looks at the target at the moment message 44 arrives. Checking target_.regs after the
  // start would not show whether r5 was written before the target ran.
  target_.onMessage = [&](EmuMessage& m) {
    if (m.Code() == 44) r5AtStart = target_.regs[5];
  };
  EMU_StartTarget(0);
  EXPECT_EQ(r5AtStart, 0x1234u);
  EXPECT_LT(IndexOf(31), IndexOf(44));
  // The next start after the next stop writes only what changed.
  target_.running = false;
  // A new stop makes the whole block due again. The flush below pays for that, so the second start
  // has only real changes left to write, and here there are none.
  EMU_WaitForStop(100);
  EMU_FlushPendingRegisters();  // the whole block once after the stop
  target_.sent.clear();
  EMU_StartTarget(0);
  EXPECT_TRUE(target_.Sent(31).empty());
  EXPECT_EQ(target_.sent.back().code, 44);
}

TEST_F(RunControlTest, AMaskedStatusChangeIsWrittenBeforeTheStart) {
  Fetch();
  EMU_FlushPendingRegisters();
  Fetch();  // a block write leaves the cache to be read again
  target_.sent.clear();
  // The change is made in the cache alone. The start has to find it by comparison and send STATUS
  // as a single word: offset 128 is word 32 times 4, and the value is 0x00800000 | 1.
  EMU_RegisterContext(kRegCurrent)[kRegWordStatus] |= 1;
  EMU_StartTarget(0);
  const auto writes = target_.Sent(31);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].w16, 128u);
  EXPECT_EQ(writes[0].w144, 0x00800001u);
  EXPECT_LT(IndexOf(31), IndexOf(44));
}

// ---- Registers ------------------------------------------------------------------------------

TEST_F(RunControlTest, FetchAsksForTheBlockOf73Words) {
  Fetch();
  const auto fetch = target_.Sent(30);
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_EQ(fetch[0].lengthWord, EMU_LengthWord(28, 1168));
  // The length is in bytes: 73 words of 4 bytes are 292.
  EXPECT_EQ(fetch[0].w24, 292u);
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  EXPECT_EQ(regs[2], 7u);
  // The fetch also fills words that the target does not send as registers: the program pointer,
  // offset and access word, is made from the PC, and a data access word is set beside it.
  EXPECT_EQ(regs[kRegWordPp], kPc);
  EXPECT_EQ(regs[kRegWordProgAccess], 0x11100000u);
  EXPECT_EQ(regs[kRegWordDataAccess], 0x21100000u);
  // A valid cache is not fetched again unless forced.
  target_.sent.clear();
  // The last argument 0 leaves a valid cache alone, and the result is still 1. The tests that must
  // reach the target or see a refusal pass 1.
  EXPECT_EQ(EMU_FetchRegisterBlock(0, EMU_RegisterContext(kRegCurrent), 0), 1);
  EXPECT_TRUE(target_.sent.empty());
}

TEST_F(RunControlTest, FetchWhileRunningOrDownStoresTheStatus) {
  struct Case {
    int runState;
    std::uint8_t system;
    int status;
  };
  // The two reasons are told apart: a running target with the system up gives 6, a stopped one
  // with the system down gives 4.
  for (const Case& c : {Case{1, kSysUp, 6}, Case{0, kSysDown, 4}}) {
    EMU_SetRunState(c.runState);
    EMU_System().systemState = c.system;
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    EXPECT_EQ(EMU_FetchRegisterBlock(0, regs, 1), c.status);
    EXPECT_FALSE(EMU_ContextValid(regs));
    // The status is kept in the context itself, so a view that finds the set invalid can show the
    // reason. No message 30 is sent in either case.
    EXPECT_EQ(regs[kRegWordStatusCode], static_cast<std::uint32_t>(c.status));
  }
  EXPECT_TRUE(target_.Sent(30).empty());
}

TEST_F(RunControlTest, TheProgramPointerIsWrittenAtOffset256) {
  Fetch();
  // The first register write after a stop sends the whole block. Flushing it now leaves the write
  // below as the only message 31.
  EMU_FlushPendingRegisters();
  target_.sent.clear();
  // The program pointer has no word of its own on the target: it is written as the PC, word 64 at
  // byte offset 256. The mask of all ones replaces the whole word, and the cached PC follows.
  EXPECT_EQ(EMU_WriteRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, 0x2000), 1);
  const auto w = target_.Sent(31);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].w16, 256u);
  EXPECT_EQ(w[0].w24, 4u);
  EXPECT_EQ(w[0].w144, 0x2000u);
  EXPECT_EQ(w[0].lengthWord, EMU_LengthWord(148, 32));
  EXPECT_EQ(target_.regs[64], 0x2000u);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x2000u);
}

TEST_F(RunControlTest, ABlockEqualToTheCacheSendsNothingWithChangedOnly) {
  Fetch();
  EMU_FlushPendingRegisters();
  target_.sent.clear();
  std::uint32_t block[kRegImageWords];
  std::memcpy(block, EMU_RegisterContext(kRegCurrent), sizeof block);
  // The last argument 1 asks for changed words only. The block is a copy of the cache, so nothing
  // differs and nothing is sent, yet the result is 1 as for a write.
  EXPECT_EQ(EMU_WriteRegisterBlock(kRegCurrent, block, 1), 1);
  EXPECT_TRUE(target_.Sent(31).empty());
  block[9] = 99;
  EXPECT_EQ(EMU_WriteRegisterBlock(kRegCurrent, block, 1), 1);
  ASSERT_EQ(target_.Sent(31).size(), 1u);
  // Word 9 is the only one that differs, and its byte offset is 9 * 4 = 36.
  EXPECT_EQ(target_.Sent(31)[0].w16, 36u);
}

TEST_F(RunControlTest, RegisterSetOfAFieldChangesOnlyItsBits) {
  Fetch();
  EMU_FlushPendingRegisters();
  target_.sent.clear();
  EXPECT_EQ(Run("Register.Set PIE 1"), "");
  const auto w = target_.Sent(31);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].w16, 128u);
  // A field is merged into the word the cache holds. PIE is bit 0, so 0x00800000 becomes
  // 0x00800001; U is bit 1, so the next command makes it 0x00800003 and keeps PIE.
  EXPECT_EQ(w[0].w144, 0x00800001u);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordStatus], 0x00800001u);
  EXPECT_EQ(Run("Register.Set U 1"), "");
  EXPECT_EQ(target_.regs[32], 0x00800003u);
  EXPECT_EQ(Value("REGISTER(U)"), 1u);
  EXPECT_EQ(Value("REGISTER(PIE)"), 1u);
}

TEST_F(RunControlTest, RegisterSetRefusesBadNamesAndValues) {
  Fetch();
  // U and EPIE are one bit wide, so 2 and 3 do not fit. The value is refused, not cut to the
  // field, and no write reaches the target.
  EXPECT_EQ(Run("Register.Set U 2"), "##cbf_valtoolarge");
  EXPECT_EQ(Run("Register.Set EPIE 3"), "##cbf_valtoolarge");
  // Without the MMU setting the MMU registers are refused as commands.
  EXPECT_EQ(Run("Register.Set PTEADDR 1"), "##cbf_invcomm");
  EXPECT_FALSE(Eval("REGISTER(NOSUCH)"));
  EXPECT_EQ(Key(), "##EMU_WRONGREG");
  EXPECT_TRUE(target_.Sent(31).empty());
}

TEST_F(RunControlTest, RegisterSetWhileRunningReportsStatusSixAndKeepsTheCache) {
  Fetch();
  std::uint32_t before[kRegContextWords];
  EMU_StartTarget(0);
  // The copy is taken after the start, so that a change the start makes to the context is not
  // blamed on the refused command. It spans the whole context, not only the register words.
  std::memcpy(before, EMU_RegisterContext(kRegCurrent), sizeof before);
  target_.sent.clear();
  EXPECT_EQ(Run("Register.Set R3 5"), EMU_StatusKey(6));
  EXPECT_EQ(std::memcmp(before, EMU_RegisterContext(kRegCurrent), sizeof before), 0);
  EXPECT_TRUE(target_.Sent(31).empty());
}

TEST_F(RunControlTest, RegisterSetWritesTheRegisterAndNamesResolve) {
  Fetch();
  EXPECT_EQ(Run("Register.Set SP 0x10100000"), "");
  EXPECT_EQ(target_.regs[27], 0x10100000u);
  EXPECT_EQ(Run("Register.Set r4 0x12"), "");
  EXPECT_EQ(target_.regs[4], 0x12u);
  // A control register lies at word 0x20 plus its number, so CTL3 is word 0x23. IENABLE names the
  // same word, as the read below shows.
  EXPECT_EQ(Run("Register.Set CTL3 0x5"), "");
  EXPECT_EQ(target_.regs[0x23], 5u);
  EXPECT_EQ(Value("REGISTER(IENABLE)"), 5u);
  EXPECT_EQ(Value("REGISTER(PC)"), kPc);
}

// The first register write after a stop writes the whole block first; the
// set still holds the target's registers afterwards, so a run-to that needs
// them works at once.
TEST_F(RunControlTest, RegisterSetRightAfterAStopKeepsTheSetReadForARunTo) {
  Fetch();
  EMU_StartTarget(0);
  target_.running = false;
  ASSERT_EQ(EMU_WaitForStop(100), 0);
  // The stop must have left the block unwritten, or the count below would be 1 and the test would
  // not reach the case it is about.
  ASSERT_FALSE(EMU_RegisterBlockWritten());
  target_.sent.clear();
  EXPECT_EQ(Run("Register.Set R3 5"), "");
  EXPECT_EQ(target_.Sent(31).size(), 65u + 1u);  // the block, then R3
  EXPECT_TRUE(EMU_ContextValid(EMU_RegisterContext(kRegCurrent)));
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[3], 5u);
  target_.sent.clear();
  EXPECT_EQ(Run("Go.Next"), "");
  EXPECT_EQ(target_.regs[3], 5u);
  EXPECT_FALSE(target_.Sent(44).empty());
}

TEST_F(RunControlTest, GotoShowsAnotherPcButTheTargetGoesOnFromItsOwn) {
  Fetch();
  EXPECT_EQ(Run("Register.GOTO 0x3000"), "");
  // The new PC stands in the cache only. The start must not send it as a changed register, which
  // the PC seen at message 44 shows: it is still 0x1000.
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x3000u);
  std::uint32_t pcAtStart = 0;
  target_.onMessage = [&](EmuMessage& m) {
    if (m.Code() == 44) pcAtStart = target_.regs[64];
  };
  EMU_StartTarget(0);
  EXPECT_EQ(pcAtStart, kPc);
}

TEST_F(RunControlTest, SwapExchangesTheCurrentAndTheSavedSet) {
  Fetch();
  // The copy saves r6 as 0 before the current set gets 0x66. The first swap then sends 0 to the
  // target and keeps 0x66 as saved; the second brings 0x66 back.
  EXPECT_EQ(Run("Register.COPY"), "");
  EXPECT_EQ(Run("Register.Set R6 0x66"), "");
  EXPECT_EQ(Run("Register.SWAP"), "");
  EXPECT_EQ(target_.regs[6], 0u);  // the saved set went to the target
  EXPECT_EQ(EMU_RegisterContext(kRegSaved)[6], 0x66u);
  EXPECT_EQ(Run("Register.SWAP"), "");
  EXPECT_EQ(target_.regs[6], 0x66u);
}

TEST_F(RunControlTest, PrepareAfterStopRetriesThreeTimes) {
  target_.status[29] = 16;
  EXPECT_EQ(EMU_PrepareCoreAfterStop(), 16);
  // One first try and three retries make four messages. After the last one the status is stored in
  // the context, which stays invalid.
  EXPECT_EQ(target_.Sent(29).size(), 4u);
  EXPECT_FALSE(EMU_ContextValid(EMU_RegisterContext(kRegCurrent)));
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordStatusCode], 16u);
}

// ---- Sampling and spot accesses --------------------------------------------------------------------

TEST_F(RunControlTest, TheRandomisedSampleTimeStaysWithinTenPercent) {
  for (std::uint32_t interval : {5u, 10u, 1000u, 123457u}) {
    for (int i = 0; i < 500; ++i) {
      const std::uint32_t now = 1000000u * static_cast<std::uint32_t>(i);
      const std::uint32_t next = EMU_NextSampleTime(now, interval);
      // The difference is taken unsigned, so a sample time before now would give a huge value and
      // break the upper bound. The small intervals test the rounding: for 5 the bounds are 4.5 and
      // 5.5, which leaves only 5, and for 10 they leave 9 to 11.
      const double delta = static_cast<double>(next - now);
      EXPECT_GE(delta, 0.9 * interval) << interval;
      EXPECT_LE(delta, 1.1 * interval) << interval;
    }
  }
}

TEST_F(RunControlTest, SamplingBackEndsAnswerThePcMostSignificantByteFirst) {
  target_.onMessage = [](EmuMessage& m) {
    if (m.Code() != 38) return;
    m.bytes[148] = 1;
    // The bytes are given in the order they are sent, so 10 00 01 24 must be read as 0x10000124
    // whatever the byte order of the host.
    const std::uint8_t pc[4] = {0x10, 0x00, 0x01, 0x24};
    std::memcpy(m.bytes + 152, pc, 4);
  };
  // The back-end of 0x20 times its samples itself; the simulator leaves it
  // to the host, which then sends no interval.
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &RunTarget::Execute);
  for (const auto& [flags, sentInterval] : {std::pair{0x20u, 1000u}, std::pair{0x10u, 0u}}) {
    SCOPED_TRACE(flags);
    EMU_SelectMessageEntry(flags);
    target_.sent.clear();
    AddressValue pc{};
    EXPECT_EQ(EMU_SamplePc(&pc, 1, 0, nullptr, nullptr, 4, 1000), 1);
    EXPECT_EQ(pc.offset, 0x10000124u);
    EXPECT_EQ(pc.access, 0x11100000u);
    const auto s = target_.Sent(38);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].sub, 1);
    EXPECT_EQ(s[0].w144, sentInterval);
    EXPECT_EQ(s[0].lengthWord, EMU_LengthWord(148, 184));
  }
  // Takes the recorder out of the simulator's place again, so that it is not left registered after
  // this test.
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, nullptr);
  EMU_SelectMessageEntry(0x20);
  AddressValue pc{};
  // A running target's refusal gives no sample and no error.
  target_.status[38] = 6;
  WIN_ClearMessageLine();
  // The result 0 means no sample. The target's status 6 is swallowed here because a sample that
  // fails while the target runs is expected.
  EXPECT_EQ(EMU_SamplePc(&pc, 1, 0, nullptr, nullptr, 4, 0), 0);
  EXPECT_EQ(Key(), "");
}

TEST_F(RunControlTest, SamplingThePcWhereOnlyDataCanBeReadIsErrorTen) {
  EMU_System().cpuAccess = kCpuAccessDenied;
  AddressValue pc{};
  EXPECT_EQ(EMU_SamplePc(&pc, 1, 1, nullptr, nullptr, 4, 0), 0);
  // Unlike a refusal for a running target, this error is kept: it is not raised by the call but
  // left pending for the caller to find.
  EXPECT_STREQ(EMU_PendingKey(), EMU_StatusKey(10));
}

TEST_F(RunControlTest, ASpotStopKeepsTheCallersMessage) {
  Fetch();
  EMU_StartTarget(0);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(10);
  m->SetWord(kEmuParam0, 0x1234);
  m->SetWord(kEmuParam2, 4);
  // The stop and the restart send messages of their own while the caller's is already filled in,
  // so they must put its contents back. The comparisons start at byte 8 and leave the first 8
  // bytes of the header open.
  EmuMessage copy = *m;
  EXPECT_EQ(EMU_SpotStop(m, kEmuHeaderSize), 0);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(std::memcmp(m->bytes + 8, copy.bytes + 8, kEmuHeaderSize - 8), 0);
  // The restart sends message 44 again and leaves the marker 2, a trace that the target was halted
  // for an access in between.
  EMU_SpotRestart(m, kEmuHeaderSize);
  EXPECT_EQ(EMU_RunState(), 1);
  EXPECT_EQ(EMU_System().spotMarker, 2);
  EXPECT_EQ(std::memcmp(m->bytes + 8, copy.bytes + 8, kEmuHeaderSize - 8), 0);
  EXPECT_EQ(target_.sent.back().code, 44);
}

// ---- Overlay and channels -----------------------------------------------------------------------------

TEST_F(RunControlTest, OverlayReadsNeedEmulationMemory) {
  std::uint8_t buffer[8] = {};
  const AddressValue a{0x100, 0x11100000};
  EXPECT_EQ(EMU_ReadOverlayMemory(buffer, &a, sizeof buffer), 10);
  // On failure the buffer is filled with 0xFF, so the caller never sees its old contents as if
  // they had been read.
  EXPECT_TRUE(std::all_of(buffer, buffer + 8, [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(target_.Sent(70).empty());
}

TEST_F(RunControlTest, ChannelDataIsBoundedByTheCallersBuffer) {
  EMU_SelectMessageEntry(0x20);
  target_.onMessage = [](EmuMessage& m) {
    if (m.Code() != 55) return;
    m.SetWord(kEmuPayload, 0x77);
    // The reply holds the result word, the length word and then the data, which is why the bytes
    // start at payload offset 8. The announced length must be cut to the 4 bytes of the caller's
    // buffer before anything is copied.
    m.SetWord(kEmuPayload + 4, 0xFFFFFFF0u);  // a length beyond everything
    for (int i = 0; i < 16; ++i) m.Payload()[8 + i] = static_cast<std::uint8_t>(i);
  };
  std::uint8_t reply[4] = {};
  std::uint32_t length = 0, result = 0;
  const std::uint8_t payload[3] = {1, 2, 3};
  EXPECT_EQ(EMU_ExchangeChannelData(reply, sizeof reply, 5, &length, payload, 3, &result, 9, 0), 1);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(result, 0x77u);
  EXPECT_EQ(reply[3], 3);
  const auto s = target_.Sent(55);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].w16, 3u);
  EXPECT_EQ(s[0].w20, 5u);
}

TEST_F(RunControlTest, DebugChannelReadsForOtherUsers) {
  EMU_SelectMessageEntry(0x20);
  std::uint32_t answerLength = 0;
  // The length is captured by reference, so the loop below changes what the hook answers without
  // setting it again.
  target_.onMessage = [&answerLength](EmuMessage& m) {
    if (m.Code() != 55) return;
    m.SetWord(kEmuPayload, 0);
    m.SetWord(kEmuPayload + 4, answerLength);
    for (std::uint32_t i = 0; i < answerLength; ++i) m.Payload()[8 + i] = static_cast<std::uint8_t>('a' + i);
  };
  struct Case {
    std::uint32_t length;
    int result;
  };
  for (const Case& c : {Case{3, 1}, Case{0, 0}}) {
    answerLength = c.length;
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(TERM_ReadDcc(buffer, sizeof buffer), c.result) << c.length;
    // The buffer starts as zeros and is longer than the answer, so it can be read as a string;
    // with length 0 it must still be empty.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer)), std::string("abc", c.length));
  }
  const auto s = target_.Sent(55);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0].w16, 0u);  // nothing to send
}

TEST_F(RunControlTest, ChannelDataIsRefusedWithoutAChannelOfTheBackEnd) {
  std::uint32_t length = 0, result = 0;
  // The entry with flag 0x20, which the channel tests above select, is not chosen here. The
  // refusal is -1, so it differs from an exchange that took place, and it comes before a message
  // is sent.
  EXPECT_EQ(EMU_ExchangeChannelData(nullptr, 0, 0, &length, nullptr, 0, &result, 0, 0), -1);
  EXPECT_TRUE(target_.Sent(55).empty());
}

}  // namespace

namespace {

// The successor of a step, which the GDB back-end runs to.
TEST_F(RunControlTest, StepSuccessorsFollowTheBranchRules) {
  Fetch();
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  // Only the cache is changed, since the successor is worked out on the host from the cached
  // registers. Equal values in r2 and r3 make beq branch and bne fall through.
  regs[2] = 5;
  regs[3] = 5;
  regs[31] = 0x2220;
  struct Case {
    std::uint32_t pc;
    std::uint32_t instruction;
    std::uint32_t successor;
  };
  // Branch offsets count from the next instruction. The br at 0x1004 holds -8, so it goes to
  // 0x1008 - 8 = 0x1000; the taken beq goes to 0x1004 + 8 = 0x100C. ret takes its target from r31.
  const Case cases[] = {
      {0x1000, 0x10800044, 0x1004},  // addi r2, r2, 1
      {0x1004, 0x003FFE06, 0x1000},  // br .-4
      {0x1000, 0x10C00226, 0x100C},  // beq r2, r3, +8 (taken)
      {0x1000, 0x10C0021E, 0x1004},  // bne r2, r3, +8 (not taken)
      {0x1000, 0xF800283A, 0x2220},  // ret
  };
  for (const Case& c : cases)
    EXPECT_EQ(EMU_NiosSuccessor(c.pc, c.instruction), c.successor) << std::hex << c.instruction;
}

}  // namespace

namespace {

// Emulation memory with overlays: the mapped part is read with message 70
// (run-length coded), the rest is filled with 0xFF and reported.
TEST_F(RunControlTest, AnOverlayReadSendsOneMessagePerMappedRange) {
  EMU_SelectMessageEntry(0x40);
  const AddressValue start{0x100, 0x21100000}, end{0x1FF, 0x21100000};
  ASSERT_EQ(MAP_ApplyRange(0, &start, &end, 0x6000, 0x2000, 0, 0), 1);
  target_.onMessage = [](EmuMessage& m) {
    if (m.Code() != 70) return;
    std::uint32_t n = m.Word(kEmuParam2);
    std::vector<std::uint8_t> r = {3, 1, 2, 3};  // three literal bytes
    // The mapped range has 256 bytes, so 253 are left after the literals and go out as runs of 127
    // and 126. A control byte with the top bit set repeats the next byte; without it, that many
    // literal bytes follow.
    n -= 3;
    while (n > 0) {  // then runs of 0xAB
      const std::uint32_t k = std::min<std::uint32_t>(n, 127);
      r.push_back(static_cast<std::uint8_t>(0x80 | k));
      r.push_back(0xAB);
      n -= k;
    }
    std::memcpy(m.Payload(), r.data(), r.size());
    m.SetReplyLength(static_cast<std::uint16_t>(r.size()));
  };
  std::vector<std::uint8_t> buffer(0x200, 0);
  // The read covers 0x80 to 0x27F and the mapped range is 0x100 to 0x1FF. Index 0 is address 0x80,
  // so the range fills the indexes 0x80 to 0x17F.
  const AddressValue a{0x80, 0x21100000};
  ASSERT_EQ(EMU_ReadOverlayMemory(buffer.data(), &a, 0x200), 1);
  const auto s = target_.Sent(70);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].w16, 0x100u);
  EXPECT_EQ(s[0].w24, 0x100u);
  EXPECT_EQ(buffer[0x7F], 0xFF);            // 0xFF before the range
  EXPECT_EQ(buffer[0x80], 1);               // the range's first bytes
  EXPECT_EQ(buffer[0x82], 3);
  EXPECT_EQ(buffer[0x83], 0xAB);
  EXPECT_EQ(buffer[0x17F], 0xAB);
  EXPECT_EQ(buffer[0x180], 0xFF);           // after the range
  std::uint32_t low = 0, high = 0;
  // The gaps before and after the range are reported as one span from the lowest to the highest
  // unreadable address, so the span also takes in the mapped bytes between them.
  EMU_OverlayUnreadable(&low, &high);
  EXPECT_EQ(low, 0x80u);
  EXPECT_EQ(high, 0x27Fu);
}

TEST_F(RunControlTest, AnOverlayReplyThatDoesNotGiveTheBytesIsRefused) {
  EMU_SelectMessageEntry(0x40);
  const AddressValue start{0x0, 0x21100000}, end{0xFF, 0x21100000};
  ASSERT_EQ(MAP_ApplyRange(0, &start, &end, 0x6000, 0x4000, 0, 0), 1);
  target_.onMessage = [](EmuMessage& m) {
    if (m.Code() != 70) return;
    m.Payload()[0] = 0x7F;  // 127 literal bytes announced, 2 given
    // The reply ends after the control byte and two data bytes. The decoder must stop at the
    // reply's length and not at the announced count, or it would take stale payload bytes for
    // memory.
    m.SetReplyLength(3);
  };
  std::vector<std::uint8_t> buffer(16, 0);
  const AddressValue a{0x0, 0x21100000};
  EXPECT_EQ(EMU_ReadOverlayMemory(buffer.data(), &a, 16), 10);
}

TEST_F(RunControlTest, FdxChannelMessagesCarryTheirFields) {
  EMU_SelectMessageEntry(0x20);
  target_.onMessage = [](EmuMessage& m) {
    if (m.Code() == 93) m.Payload()[0] = 0x5A;
  };
  const AddressValue buffer{0x4000, 0x21100000};
  std::uint8_t byte = 0;
  // The buffer address is sent in two parts, its offset in w16 and its access word in w24. The
  // byte the back-end puts into the payload comes back through the last argument.
  EXPECT_EQ(EMU_FdxChannelMessage(&buffer, 2, 0x10, 0x77, 0x88, 1, &byte), 1);
  EXPECT_EQ(byte, 0x5A);
  const auto s = target_.Sent(93);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].sub, 1);
  EXPECT_EQ(s[0].w16, 0x4000u);
  EXPECT_EQ(s[0].w20, 0u);
  EXPECT_EQ(s[0].w24, 0x21100000u);
  EXPECT_EQ(s[0].lengthWord, EMU_LengthWord(45, 0));
}

}  // namespace

namespace {

// Without frame information no caller frame can be shown: the registers
// stay the target's own.
TEST_F(RunControlTest, RegisterUpWithoutAFrameIsRefusedAndChangesNothing) {
  Fetch();
  std::uint32_t before[kRegContextWords];
  std::memcpy(before, EMU_RegisterContext(kRegCurrent), sizeof before);
  // No function is known at the PC, so there is nothing to work out a caller from. The refusal
  // must come before the context is touched, which the comparison of the whole context checks.
  EXPECT_EQ(Run("Register.Up"), "#emu_noframe");
  EXPECT_EQ(std::memcmp(before, EMU_RegisterContext(kRegCurrent), sizeof before), 0);
  EXPECT_EQ(Run("Register.Down"), "");
  target_.sent.clear();
  EMU_StartTarget(0);
  EXPECT_EQ(target_.regs[64], kPc);
}

}  // namespace

namespace {

// One caller level is known without frame information: the PC becomes the
// return address; the next start runs from the real registers again.
TEST_F(RunControlTest, RegisterUpShowsTheCallerAndGoRunsFromTheRealRegisters) {
  // At the first instruction of a function its frame is not built: the
  // caller continues at ra.
  symtest::AddFunction(kPc, kPc + 0x17, "f");
  // The return address has to be in place before the fetch, because the caller's PC is taken from
  // the cached r31.
  target_.regs[31] = 0x2000;
  Fetch();
  EXPECT_EQ(Run("Register.Up"), "");
  EXPECT_EQ(REG_FrameLevel(), 1);
  EXPECT_EQ(REG_FrameLevelText(), "1");
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], 0x2000u);
  // The level shown is the caller, and nothing tells where its own caller is, so a second step up
  // is refused.
  EXPECT_EQ(Run("Register.Up"), "#emu_noframe");
  std::uint32_t pcAtStart = 0;
  target_.onMessage = [&](EmuMessage& m) {
    if (m.Code() == 44) pcAtStart = target_.regs[64];
  };
  EMU_StartTarget(0);
  EXPECT_EQ(pcAtStart, kPc);
  // The start gives up the shown caller frame: the level returns to 0 and the target's own PC was
  // never overwritten.
  EXPECT_EQ(REG_FrameLevel(), 0);
}

// SkipLine and SkipFunc walk the line table from the PC.
TEST_F(RunControlTest, SkipLineAndSkipFuncWalkTheLineTable) {
  // Five lines of 8 bytes each from 0x1000 to 0x1027. The function covers the first three, up to
  // 0x1017, so the last two lie outside any function.
  for (std::uint32_t i = 0; i < 5; ++i) symtest::AddLine({kPc + 8 * i, kPc + 8 * i + 7, i + 1});
  symtest::AddFunction(kPc, kPc + 0x17, "f");
  target_.regs[64] = kPc + 4;  // inside the first line
  Fetch();
  struct Case {
    const char* command;
    std::uint32_t pc;
  };
  // The skips are counted from the target's PC 0x1004, not from the PC the case before left on
  // show: SkipLine 0 after SkipFunc 1 gives 0x1004 again. Two lines on is 0x1010. A count past the
  // table ends at its last line, 0x1020; back from the first line nothing moves. SkipFunc 1 goes
  // to 0x1018, just behind the function.
  const Case cases[] = {
      {"Register.SkipLine 2", kPc + 0x10},  {"Register.SkipLine -1", kPc + 4},
      {"Register.SkipLine 10", kPc + 0x20}, {"Register.SkipFunc 1", kPc + 0x18},
      {"Register.SkipLine 0", kPc + 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.command), "") << c.command;
    EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], c.pc) << c.command;
  }
  EXPECT_EQ(Run("Register.SkipLine 1"), "");
  // A skipped PC is marked with the level -1, which keeps it apart from the caller levels from 1
  // up and from 0, the target's own registers.
  EXPECT_EQ(REG_FrameLevel(), -1);
  EXPECT_EQ(REG_FrameLevelText(), "skipped");
  // A PC outside any function stays where it is.
  REG_FlushIfDirty();
  target_.regs[64] = kPc + 0x20;
  Fetch();
  EXPECT_EQ(Run("Register.SkipFunc -1"), "");
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], kPc + 0x20) << "outside any function nothing moves";
  std::uint32_t pcAtStart = 0;
  target_.onMessage = [&](EmuMessage& m) {
    if (m.Code() == 44) pcAtStart = target_.regs[64];
  };
  EMU_StartTarget(0);
  // The PC at the start is the one set in the target and not one of the skipped addresses shown
  // before.
  EXPECT_EQ(pcAtStart, kPc + 0x20);
}

}  // namespace

namespace {

// Without RTOS awareness a task has no register entries: status 14, and
// the registers are read again from the target.
TEST_F(RunControlTest, ATaskWithoutRegisterEntriesIsStatusFourteen) {
  Fetch();
  EXPECT_EQ(Run("Register.TASK 5"), EMU_StatusKey(14));
  // The failed command must not leave the set marked as a task's. The read below then makes the
  // cache valid again with the target's own PC.
  EXPECT_EQ(REG_TaskLoaded(), 0);
  EMU_ReadRegisters();
  EXPECT_TRUE(EMU_ContextValid(EMU_RegisterContext(kRegCurrent)));
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], kPc);
}

}  // namespace
