// Status polling (the status block in its fixed and tagged forms, the poll
// schedule, start and stop detection, the hardware's texts), the stop
// evaluation, the debugger's state line, core selection, RESet and the
// query functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/message.h"
#include "core/host/os.h"
#include "core/host/diag.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emusysfunc.h"
#include "tests/support/run_fixture.h"
#include "emu/verlist.h"
#include "window/winout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks how the debugger follows its target by scripting the target's answers. A test sets
// registers, status codes or whole poll replies in target_, calls the EMU functions, and compares
// the shared state, the message line and the messages recorded by Sent(). The usual order is
// Fetch, EMU_StartTarget, target_.running set to false, then a poll or EMU_WaitForStop that
// notices the stop. Message 2 is the poll, 30 the register read, 45 the break and 66 the trace
// control word. Mode, hardware status and back-end registrations live outside the fixture object,
// so loops put them back between rounds.
class PollTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // Register 64 is the program counter. The breakpoint tests place their entries at this same
    // 0x1000, so a stop without further setup is a hit.
    target_.regs[64] = 0x1000;
  }
  static std::string StateText() {
    std::string t = EMU_StateText(nullptr);
    // Strips the padding of the state field. A text of blanks alone becomes empty, because npos +
    // 1 wraps to 0 and the erase starts at the beginning.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
  static std::string MessageText() {
    char text[512] = {};
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // The queue modes, whose status replies are the scripted blocks.
  void QueueMode(std::initializer_list<Bytes> replies) {
    // The mode is selected before the replies are added. Replies are used in the order given, so a
    // test can script a sequence of polls.
    EMU_SelectMessageEntry(0x20);
    for (const Bytes& r : replies) target_.pollReplies.push_back(r);
  }
  // Counts since target_.sent was last cleared. Tests of the schedule clear it after the start, so
  // that earlier polls do not count.
  std::size_t Polls() const { return target_.Sent(2).size(); }
};

// ---- Tagged numbers and blocks -------------------------------------------------------------------

TEST_F(PollTest, TaggedNumbersHaveThreeForms) {
  struct Case {
    Bytes bytes;
    bool ok;
    std::uint32_t value;
    std::size_t next;
  };
  // A byte below 0xFF is the number itself. 0xFF announces a 16-bit little-endian number, so 20 01
  // is 0x0120 = 288 in three bytes. 0xFFFF in that place announces a 32-bit one, seven bytes in
  // all. Input that ends inside a form, or is empty, has to fail.
  const Case cases[] = {
      {{0x05}, true, 5, 1},
      {{0xFE}, true, 254, 1},
      {{0xFF, 0x20, 0x01}, true, 288, 3},
      {{0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}, true, 0x12345678, 7},
      {{0xFF, 0x20}, false, 0, 0},
      {{0xFF, 0xFF, 0xFF, 0x78}, false, 0, 0},
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::size_t at = 0;
    std::uint32_t v = 0;
    EXPECT_EQ(EMU_ReadTaggedNumber(c.bytes.data(), c.bytes.size(), &at, &v), c.ok);
    // After a failure the test makes no demand on the position or the value.
    if (!c.ok) continue;
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(at, c.next);
  }
}

// A tagged block: a state text entry of 288 bytes (length 255 0x0120), then
// a stop address entry that is found only when the length was taken right.
Bytes LongEntryBlock() {
  // 0xF7 marks the tagged form, 4 is the type of the state text entry, and the last three bytes
  // are its length.
  Bytes b = {0xF7, 4, 0xFF, 0x20, 0x01};
  Bytes text(288, 'x');
  std::memcpy(text.data(), "HALT-X", 6);
  // The zero ends the text after six characters. The filler behind it belongs to the entry but
  // must not show up in the state text.
  text[6] = 0;
  b.insert(b.end(), text.begin(), text.end());
  // Type 2 with length 4 holds the stop address 0x11223344 in little-endian order, and type 0
  // closes the block. A decoder that took the length too short would continue inside the filler
  // and miss this entry.
  b.insert(b.end(), {2, 4, 0x44, 0x33, 0x22, 0x11, 0});
  return b;
}

TEST_F(PollTest, ATaggedLengthOf255And0x0120Gives288Bytes) {
  // The entry starts after the 0xF7 byte and takes 1 + 3 + 288 bytes, so the stop address entry
  // begins at offset 293.
  QueueMode({LongEntryBlock()});
  EMU_PollStatus(0);
  ASSERT_EQ(Polls(), 1u);
  EXPECT_EQ(EMU_HardwareStatus().stateText, "HALT-X");
  EXPECT_TRUE(EMU_HardwareStatus().stopAddressValid);
  EXPECT_EQ(EMU_HardwareStatus().stopAddress, 0x11223344u);
  EXPECT_EQ(StateText(), "HALT-X");
}

TEST_F(PollTest, ATruncatedTaggedEntryEndsTheDecoding) {
  Bytes b = LongEntryBlock();
  // Five header bytes and 195 of the 288 text bytes remain. The stop address entry appended next
  // lies inside the length the text entry claims, so finding it would mean that the decoder had
  // resumed in the middle of an entry.
  b.resize(200);  // the 288-byte entry runs past the reply
  b.insert(b.end(), {2, 4, 1, 2, 3, 4, 0});
  EmuPollOutcome out = EMU_DecodeStatusBlock(b.data(), b.size());
  EXPECT_EQ(out.kind, EmuPollOutcome::Kind::None);
  EXPECT_FALSE(EMU_HardwareStatus().stopAddressValid);
  // The part of the text that did arrive is dropped too, although its terminating zero is among
  // the bytes kept.
  EXPECT_EQ(EMU_HardwareStatus().stateText, "");
}

TEST_F(PollTest, StatusBytesOfABlockAreShownAndFatalOnesTakeTheSystemDown) {
  // Tagged type 3: status bytes; 130 is fatal.
  QueueMode({{0xF7, 3, 1, 130, 0}});
  EMU_PollStatus(0);
  EXPECT_EQ(EMU_System().systemState, kSysDown);
  // The poll does not throw for the fatal status. It takes the system down and leaves the matching
  // key pending.
  EXPECT_STREQ(EMU_PendingKey(), EMU_StatusKey(130));
}

TEST_F(PollTest, StatusOf123IsLockedAndTheRunStateStays) {
  for (std::uint32_t mode : {0x20u, 0u}) {
    SCOPED_TRACE(mode);
    EMU_SelectMessageEntry(mode);
    // Cleared so that the "LOCKED" of the first mode cannot satisfy the check in the second.
    EMU_HardwareStatus().stateText.clear();
    Fetch();
    EMU_StartTarget(0);
    // Entries in target_.status are keyed by message number, so this makes the poll itself answer
    // 123.
    target_.status[2] = 123;
    EMU_PollStatus(0);
    EXPECT_EQ(EMU_HardwareStatus().stateText, "LOCKED");
    EXPECT_EQ(EMU_RunState(), 1);
    EXPECT_EQ(StateText(), "running (LOCKED)");
    // The locked answer has to go before the wait, whose polls must be able to see the target
    // stopped. The next round then starts from a stopped target.
    target_.status.erase(2);
    target_.running = false;
    EMU_WaitForStop(100);
  }
}

// Back-ends with a special state byte report a halted core or an unknown
// state as the hardware text, which the state line shows.
TEST_F(PollTest, TheSpecialStateByteGivesHaltedOrUnknown) {
  struct Case {
    std::uint8_t running, special;
    const char* text;
    const char* state;
  };
  // The state line puts the hardware text in brackets behind "running" while the core runs, and
  // shows it alone once the core has stopped.
  const Case cases[] = {
      {1, 1, "HALTED", "running (HALTED)"},
      {1, 7, "UNKNOWN", "running (UNKNOWN)"},
      {0, 1, "HALTED", "HALTED"},
  };
  // The executor of this test stands for such a back-end.
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &RunTarget::Execute);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The bit 0x400000 makes the special state byte count. The round after the loop selects the
    // same mode without it and expects no text from the same kind of block.
    EMU_SelectMessageEntry(0x400000 | kEmuModeSimulator);
    EMU_HardwareStatus().stateText.clear();
    Fetch();
    EXPECT_EQ(Raised([] { EMU_StartTarget(0); }), "");
    target_.pollReplies.clear();
    // The first byte is the run state and the fourth the special state: 1 gives "HALTED" and 7
    // "UNKNOWN".
    target_.pollReplies.push_back({c.running, 0, 0, c.special, 0, 0, 0, 0});
    EMU_PollStatus(0);
    EXPECT_EQ(EMU_HardwareStatus().stateText, c.text);
    EXPECT_EQ(EMU_RunState(), c.running);
    EXPECT_EQ(StateText(), c.state);
    target_.pollReplies.clear();
    target_.running = false;
    EMU_WaitForStop(100);
  }
  // Without the special-state flag the byte means nothing.
  EMU_SelectMessageEntry(kEmuModeSimulator);
  EMU_HardwareStatus().stateText.clear();
  Fetch();
  EMU_StartTarget(0);
  target_.pollReplies.push_back({1, 0, 0, 1, 0, 0, 0, 0});
  EMU_PollStatus(0);
  EXPECT_EQ(EMU_HardwareStatus().stateText, "");
  target_.pollReplies.clear();
  // Registering null takes the test's executor out again.
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, nullptr);
}

TEST_F(PollTest, TheThermalWarningIsShownOncePerOverload) {
  // Type 17 carries one byte, 1 for an overload and 0 for none.
  QueueMode({{0xF7, 17, 1, 1, 0}});
  EMU_PollStatus(0);
  EXPECT_EQ(MessageText(), "THERMAL OVERLOAD: Close all Glimscope instances.");
  EXPECT_EQ(StateText(), "THERMAL OVERLOAD");
  ASSERT_FALSE(DIAG_OutputLines().empty());
  EXPECT_EQ(DIAG_OutputLines().back(), "Please give the debugger a minute to cool down.");
  // The message line is emptied so that a warning repeated by the next poll would be noticed.
  WIN_ClearMessageLine();
  EMU_PollStatus(0);
  EXPECT_EQ(MessageText(), "");
  // The 0 ends the overload and the 1 after it begins a new one, which has to warn again. Without
  // the poll in between, the second 1 would count as the same overload.
  target_.pollReplies = {{0xF7, 17, 1, 0, 0}, {0xF7, 17, 1, 1, 0}};
  EMU_PollStatus(0);
  EXPECT_NE(StateText(), "THERMAL OVERLOAD");
  EMU_PollStatus(0);
  EXPECT_EQ(MessageText(), "THERMAL OVERLOAD: Close all Glimscope instances.");
}

// A back-end that fails every poll in the same way (a server that times
// out) shows its error once, not at every poll; a poll that succeeds ends
// the failure, and the next one is shown again.
TEST_F(PollTest, APollFailureThatRepeatsIsShownOnce) {
  for (std::uint32_t mode : {0x20u, 0u}) {
    SCOPED_TRACE(mode);
    EMU_SelectMessageEntry(mode);
    Fetch();
    EMU_StartTarget(0);
    // Status 16 makes the poll fail in the same way until the entry is erased.
    target_.status[2] = 16;
    EMU_PollStatus(0);
    // The wording is not fixed here. The first text is kept and compared with the one shown after
    // the failure returns.
    const std::string shown = MessageText();
    EXPECT_NE(shown, "");
    WIN_ClearMessageLine();
    for (int i = 0; i < 5; ++i) EMU_PollStatus(0);
    EXPECT_EQ(MessageText(), "");
    target_.status.erase(2);
    // This poll succeeds and so ends the failure. Without it the next error would still be a
    // repetition and stay hidden.
    EMU_PollStatus(0);
    target_.status[2] = 16;
    EMU_PollStatus(0);
    EXPECT_EQ(MessageText(), shown);
    target_.status.erase(2);
    target_.running = false;
    EMU_WaitForStop(100);
    WIN_ClearMessageLine();
  }
}

TEST_F(PollTest, TheFixedFormCarriesTheStopAddressAndTheStateText) {
  // Running, presence bits: stop address, status list, state text.
  QueueMode({{0x03, 0, 0x10, 0x07, 0x78, 0x56, 0x34, 0x12, 1, 0, 'A', 'B', 'C', 0}});
  // The presence byte 0x07 announces all three parts. The address bytes 78 56 34 12 are
  // little-endian for 0x12345678, and the text ends at its zero.
  EMU_PollStatus(0);
  EXPECT_EQ(EMU_HardwareStatus().stopAddress, 0x12345678u);
  EXPECT_EQ(EMU_HardwareStatus().stateText, "ABC");
  EXPECT_EQ(EMU_HardwareStatus().flagWord & 0x10u, 0x10u);
  EXPECT_TRUE(EMU_StateBit(1));
  EXPECT_EQ(EMU_RunState(), 1);  // a start that the poll saw
}

// ---- The hardware's text lines -------------------------------------------------------------------

TEST_F(PollTest, HardwareTextLinesAreLiteralTexts) {
  // The first byte of a line chooses its destination: 0xA0 the monitor text of slot 0, 0xC0 the
  // message line, 0xB0 the output area. The literals are split because a hex escape takes in all
  // hex digits that follow, and the "a" of "area" would become part of it. The percent signs and
  // the "##" must come through unchanged, neither formatted nor looked up as a key.
  const std::string lines = "\xA0" "slot zero\n\xC0" "warn %s %n ##cbf_x\n\xB0" "area line\n";
  EMU_ShowMonitorLines(lines.c_str(), lines.size(), false);
  EXPECT_EQ(EMU_HardwareStatus().monitorText[0], "slot zero");
  EXPECT_NE(MessageText().find("warn %s %n ##cbf_x"), std::string::npos) << MessageText();
  ASSERT_FALSE(DIAG_OutputLines().empty());
  EXPECT_EQ(DIAG_OutputLines().back(), "area line");
  // A line without a routing byte goes to the area, or is shown as an error.
  const std::string plain = "plain %d";
  // With true as the last argument, the unrouted line is shown as an error. It also has no newline
  // at its end and must still be taken as a full line.
  EMU_ShowMonitorLines(plain.c_str(), plain.size(), true);
  EXPECT_EQ(MessageText(), "plain %d");
}

TEST_F(PollTest, AParseErrorLineAbandonsTheCommand) {
  const std::string line = "\xE1" "bad %x";
  // The routing byte 0xE1 raises an error after the text is shown, so the user can still read why
  // the command ended.
  EXPECT_NE(Raised([&] { EMU_ShowMonitorLines(line.c_str(), line.size(), false); }), "");
  EXPECT_EQ(MessageText(), "bad %x");
}

// ---- Schedule ----------------------------------------------------------------------------------------

TEST_F(PollTest, APeriodOfZeroPollsEveryPass) {
  Fetch();
  EMU_StartTarget(0);
  target_.sent.clear();
  EMU_SetPollPeriod(0);
  // The clock does not move between the passes, so three polls show that a zero period ignores the
  // time.
  for (int i = 0; i < 3; ++i) EMU_PollIfDue();
  EXPECT_EQ(Polls(), 3u);
}

TEST_F(PollTest, AForcedTimePollsEveryPassUntilItHasPassed) {
  Fetch();
  EMU_StartTarget(0);
  EMU_SetPollPeriod(1000);
  // This pass uses up any poll that is already due. With a period of 1000 ms, the polls counted
  // below can then come only from the forced time.
  EMU_PollIfDue();
  target_.sent.clear();
  EMU_SchedulePoll(10);
  for (int i = 0; i < 3; ++i) EMU_PollIfDue();
  EXPECT_EQ(Polls(), 3u);
  FakeClock::AdvanceMs(11);
  EMU_PollIfDue();  // the pass that sees the time passed still polls
  target_.sent.clear();
  // The period of 1000 ms rules again, and only 11 ms have gone by, so no poll is due.
  for (int i = 0; i < 3; ++i) EMU_PollIfDue();
  EXPECT_EQ(Polls(), 0u);
}

TEST_F(PollTest, AGdbServerIsNotPolledAtEveryPass) {
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, &RunTarget::Execute);
  EMU_SelectMessageEntry(kEmuModeGdb);
  // Zero means every pass for other back-ends, but here it falls back to the slow period: five
  // passes give one poll, and the second comes once kEmuSlowPollPeriod has passed. Three
  // continuous passes then bring the total to 5.
  EMU_SetPollPeriod(0);
  for (int i = 0; i < 5; ++i) EMU_PollIfDue();
  EXPECT_EQ(Polls(), 1u);
  FakeClock::AdvanceMs(kEmuSlowPollPeriod);
  EMU_PollIfDue();
  EXPECT_EQ(Polls(), 2u);
  // Asked for explicitly, continuous polling stays possible.
  EMU_SetPollPeriod(kEmuPollContinuous);
  for (int i = 0; i < 3; ++i) EMU_PollIfDue();
  EXPECT_EQ(Polls(), 5u);
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
}

// ---- Stop evaluation ------------------------------------------------------------------------------

TEST_F(PollTest, AStopAtABreakpointShowsInTheStateLineUntilTheNextStart) {
  BreakpointEntry e;
  // Start and end are equal, so the breakpoint covers the one address that the program counter
  // holds.
  e.start = e.end = AddressValue{0x1000, 0x11100000};
  e.types = kBpProgram;
  e.state = kBpStateSoft;
  EMU_Breakpoints().push_back(e);
  Fetch();
  EMU_StartTarget(0);
  target_.running = false;
  // A result of 1 reports the stop that this poll detected.
  EXPECT_EQ(EMU_PollStatus(0), 1);
  EXPECT_EQ(StateText(), "stopped at breakpoint");
  EMU_StartTarget(0);
  EXPECT_EQ(StateText(), "running");
}

TEST_F(PollTest, ACountBreakpointStopsOnItsThirdHitOnly) {
  BreakpointEntry e;
  e.start = e.end = AddressValue{0x1000, 0x11100000};
  e.types = kBpProgram;
  e.state = kBpStateSoft;
  e.options = kBpOptCount;
  e.countLimit = 3;
  EMU_Breakpoints().push_back(e);
  Fetch();
  std::vector<int> results;
  for (int hit = 0; hit < 3; ++hit) {
    // Forgets the previous hit but not the breakpoint's own counter, which has to survive from hit
    // to hit to reach the limit.
    EMU_ResetStopEvaluation();
    EXPECT_EQ(EMU_FindHitAtPc(0, 0), 1);
    results.push_back(EMU_EvaluateStop());
  }
  // 0 lets the target go on and 1 lets the stop stand. The third hit reaches the limit of 3 and
  // sets the counter back to 0, so counting begins anew.
  EXPECT_EQ(results, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(EMU_Breakpoints()[0].count, 0u);
}

TEST_F(PollTest, TheCommandBlockOfTheHitBreakpointRunsAfterTheStop) {
  BreakpointEntry e;
  e.start = e.end = AddressValue{0x1000, 0x11100000};
  e.types = kBpProgram;
  e.state = kBpStateSoft;
  e.options = kBpOptCommand;
  e.commands = "Register.Set R3 0x77";
  EMU_Breakpoints().push_back(e);
  Fetch();
  EMU_StartTarget(0);
  target_.running = false;
  EXPECT_EQ(EMU_PollStatus(0), 1);
  // The poll only notes which breakpoint has commands to run. Register 3 is still 0 here and
  // changes once the two hooks have been called.
  EXPECT_NE(EMU_StopEvaluation().commandIndex, -1);
  EXPECT_EQ(target_.regs[3], 0u);
  EMU_PreRedrawHook();
  EMU_IdleHook(1);
  EXPECT_EQ(target_.regs[3], 0x77u);
  EXPECT_EQ(EMU_StopEvaluation().commandIndex, -1);
  EXPECT_EQ(EMU_DeviceState().runPending, 0u);
  EXPECT_EQ(StateText(), "going");  // until ten idle steps have passed
  // Eleven steps take the state past the ten during which it still reads "going".
  for (int i = 0; i < 11; ++i) EMU_IdleHook(1);
  EXPECT_EQ(StateText(), "stopped at breakpoint");
}

TEST_F(PollTest, ARequestedStopStandsWhateverTheBreakpointSays) {
  EmuStopEvaluation& e = EMU_StopEvaluation();
  e.stopRequested = true;
  e.commandIndex = 3;
  EXPECT_EQ(EMU_EvaluateStop(), 1);
  // The request is used up by one evaluation, and the command index is dropped with it, so no
  // breakpoint commands follow a stop that was asked for.
  EXPECT_FALSE(e.stopRequested);
  EXPECT_EQ(e.commandIndex, -1);
}

// The service is registered as plain function pointers without a context argument, so its answers
// and its call counter have to be globals.
bool g_serviceServes = false;
int g_serviceCalls = 0;
bool ServeStop() {
  ++g_serviceCalls;
  return g_serviceServes;
}
int g_breakAnswer = 0;
int TakeBreak() { return g_breakAnswer; }

TEST_F(PollTest, AStopServiceThatServedACallLetsTheTargetGoOn) {
  struct Case {
    bool serves;
    bool requested;
    bool step;
    int result;
  };
  const Case cases[] = {
      {false, false, false, 1},
      {true, false, false, 0},
      {true, true, false, 1},  // a requested stop stands
      {true, false, true, 1},  // so does the end of a step
  };
  EMU_RegisterStopService(&ServeStop, &TakeBreak);
  // The second registration of the same pair must have no effect. Otherwise the service would be
  // called twice per stop and the count of 1 checked below would fail.
  EMU_RegisterStopService(&ServeStop, &TakeBreak);  // once only
  for (const Case& c : cases) {
    // The reset comes before the flags of the case are set, because the evaluation is shared and
    // would carry flags over from the previous case.
    EMU_ResetStopEvaluation();
    EmuStopEvaluation& e = EMU_StopEvaluation();
    e.stopRequested = c.requested;
    e.stepFlag = c.step;
    g_serviceServes = c.serves;
    g_serviceCalls = 0;
    EXPECT_EQ(EMU_EvaluateStop(), c.result) << c.serves << c.requested << c.step;
    // The service is asked even when its answer cannot change the result, as with a requested stop
    // or a step.
    EXPECT_EQ(g_serviceCalls, 1);
  }
}

TEST_F(PollTest, AStopServiceTakesABreak) {
  EMU_RegisterStopService(&ServeStop, &TakeBreak);
  Fetch();
  EMU_StartTarget(0);
  g_breakAnswer = 1;
  // Break messages are counted relative to this value. While the service takes the break none is
  // added, and once it declines, exactly one goes to the target. EMU_Break returns 1 both ways.
  const std::size_t before = target_.Sent(45).size();
  EXPECT_EQ(EMU_Break(0), 1);
  EXPECT_EQ(target_.Sent(45).size(), before);  // no break message
  g_breakAnswer = 0;
  EXPECT_EQ(EMU_Break(0), 1);
  EXPECT_EQ(target_.Sent(45).size(), before + 1);
}

// ---- State line ---------------------------------------------------------------------------------------

TEST_F(PollTest, TheStateLineFields) {
  std::vector<EmuStateField> fields;
  EMU_StateLineFields(fields);
  ASSERT_GE(fields.size(), 6u);
  // Checked from the end of the list: the last field is the system state and the one before it the
  // debug mode.
  EXPECT_EQ(fields[fields.size() - 2].text, "MIX ");
  EXPECT_EQ(fields.back().text, "UP");
  EXPECT_EQ(fields[0].width, 24);
  EMU_System().systemState = kSysDown;
  EXPECT_EQ(StateText(), "system down");
  EMU_StateLineFields(fields);
  EXPECT_EQ(fields.back().text, "R ");
  // The system goes up again first, so that the overload is tested on a running system and not
  // behind "system down".
  EMU_System().systemState = kSysUp;
  EMU_HardwareStatus().thermalOverload = true;
  int attribute = 0;
  EMU_StateText(&attribute);
  EXPECT_EQ(StateText(), "THERMAL OVERLOAD");
  EXPECT_EQ(attribute, 1);
}

TEST_F(PollTest, RegistersAreValidOnlyWhileTheTargetIsStopped) {
  Fetch();
  EXPECT_EQ(EMU_CheckRegistersValid(), 1);
  EMU_StartTarget(0);
  EXPECT_NE(EMU_CheckRegistersValid(), 1);
}

std::string PcField() {
  std::vector<char> buffer(256, 0);
  // Window output goes into this buffer until WIN_ResetOutput. The reset must come before the
  // return, because the buffer is destroyed there and later output would be written to freed
  // memory.
  WIN_OutputToBuffer(buffer.data(), static_cast<int>(buffer.size()));
  WIN_GoTo(0, 0);
  EMU_StateLinePcField();
  WIN_ResetOutput();
  return std::string(buffer.data());
}

// The PC field of the state line: the program counter as an address field,
// and the level of a register set changed for viewing.
TEST_F(PollTest, ThePcFieldShowsTheProgramCounter) {
  target_.regs[64] = 0x10000124;
  Fetch();
  const std::string field = PcField();
  EXPECT_NE(field.find("10000124"), std::string::npos) << field;
  EXPECT_EQ(field.find("("), std::string::npos) << field;
  // Moves the program counter for viewing only, which the field marks with "(skipped)". The start
  // puts the real registers back, and a running target has an empty field.
  EXPECT_EQ(Run("Register.GOTO 0x2000"), "");
  EMU_ReadRegisters();
  const std::string skipped = PcField();
  EXPECT_NE(skipped.find("00002000"), std::string::npos) << skipped;
  EXPECT_NE(skipped.find(" (skipped)"), std::string::npos) << skipped;
  EMU_StartTarget(0);  // the real registers go back first
  EXPECT_EQ(PcField(), "");
}

// ---- Cores ------------------------------------------------------------------------------------------------

TEST_F(PollTest, CoreIsLockedWithOneCoreAndChecksItsRangeWithSeveral) {
  EXPECT_EQ(Run("CORE 1"), "##cbf_lockcomm");
  // With two cores the valid numbers are 0 and 1. Both 2 and -1 are refused, and the selection
  // stays at 0.
  EMU_SetCoreCount(2);
  EXPECT_EQ(Run("CORE 2"), "##cbf_valtoolarge");
  EXPECT_EQ(Run("CORE -1"), "##cbf_valtoosmall");
  EXPECT_EQ(EMU_CoreSelection().currentCore, 0);
  Fetch();
  // Cleared so that a register read found afterwards belongs to the switch to core 1 and not to
  // the Fetch above.
  target_.sent.clear();
  EXPECT_EQ(Run("CORE 1"), "");
  EXPECT_EQ(EMU_CoreSelection().currentCore, 1);
  EXPECT_EQ(Value("CORE()"), 1u);
  EXPECT_EQ(Value("CORENUMBER()"), 2u);
  // The registers of the new core were read, with its number in the message.
  ASSERT_FALSE(target_.Sent(30).empty());
  EXPECT_EQ(target_.Sent(30).back().core, 1);
  std::vector<EmuStateField> fields;
  EMU_StateLineFields(fields);
  EXPECT_EQ(fields[0].text, "1");
  // Without a number the command moves to the next core, and from core 1 of two it wraps to 0.
  EXPECT_EQ(Run("CORE"), "");  // cycles
  EXPECT_EQ(EMU_CoreSelection().currentCore, 0);
  EXPECT_EQ(Run("RESet"), "");
  EXPECT_EQ(Value("CORE()"), 0u);
}

TEST_F(PollTest, CoreAddAndRemoveKeepTheThreadMask) {
  EMU_SetCoreCount(2);
  EXPECT_EQ(Run("CORE.ADD 3"), "");
  EXPECT_EQ(Run("CORE.ADD 9"), "");
  // Thread 3 sets bit 3, which is 0x08. Number 9 is accepted without an error but leaves the mask
  // as it was.
  EXPECT_EQ(EMU_CoreSelection().threadMask, 0x08);
  EXPECT_EQ(Run("CORE.RM 3"), "");
  EXPECT_EQ(EMU_CoreSelection().threadMask, 0);
}

TEST_F(PollTest, ThePopupListsTheCores) {
  EMU_SetCoreCount(3);
  EmuPopupList list;
  ASSERT_EQ(EMU_CorePopup(1, &list), 1);
  EXPECT_EQ(list.title, "Cores");
  // Three cores and a closing entry whose flags are 0. The flags of the first core are 12 with
  // 0x20 added, which sets it apart from the others.
  ASSERT_EQ(list.entries.size(), 4u);
  EXPECT_EQ(list.entries[0].flags, 44u);
  EXPECT_EQ(list.entries[1].flags, 12u);
  EXPECT_EQ(list.entries[2].label, "2");
  EXPECT_EQ(list.entries[3].flags, 0u);
}

// ---- Functions -----------------------------------------------------------------------------------------

TEST_F(PollTest, SystemAndCpuFunctions) {
  EXPECT_EQ(Text("CPUFAMILY()"), "NIOS");
  EXPECT_EQ(Value("SYSTEM.LITTLEENDIAN()"), 1u);
  EXPECT_EQ(Value("SYSTEM.BIGENDIAN()"), 0u);
  EXPECT_EQ(Text("DEBUGMODE()"), "MIX");
  EXPECT_EQ(Value("SIMULATOR()"), 0u);
  EXPECT_EQ(Value("ADDRESS.PROGRAM(P:0x10)"), 1u);
  EXPECT_EQ(Value("ADDRESS.DATA(P:0x10)"), 0u);
  EXPECT_EQ(Value("ADDRESS.OFFSET(D:0x1234)"), 0x1234u);
  EXPECT_EQ(Value("ADDRESS.SPACE(UD:0x10)"), 1u);
  EXPECT_EQ(Value("FPUCR(ANY)"), 0u);
  EXPECT_EQ(Value("CORENUMBER()"), 1u);
  EXPECT_EQ(Text("VERSION.SERIAL.PREPRO()"), "");
  EMU_IdCodes() = {0x1, 0x2, 0x3};
  EXPECT_EQ(Value("IDCODENUMBER()"), 3u);
  // The index counts from 0, so 2 gives the third code. An index past the end gives 0 and no
  // error.
  EXPECT_EQ(Value("IDCODE(2)"), 3u);
  EXPECT_EQ(Value("IDCODE(5)"), 0u);
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, &RunTarget::Execute);
  EMU_SelectMessageEntry(kEmuModeGdb);
  EXPECT_EQ(Value("INTERFACE.GDB()"), 1u);
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
}

TEST_F(PollTest, PhysicalAddressesWithoutAnMmuAreTheLogicalOnes) {
  ASSERT_TRUE(Eval("MMU.PHYSICAL(D:0x2000)"));
  EXPECT_EQ(Value("ADDRESS.OFFSET(MMU.PHYSICAL(D:0x2000))"), 0x2000u);
}

// ---- Device hooks --------------------------------------------------------------------------------------

TEST_F(PollTest, TheTraceControlWordIsSentOnlyWhenItChanges) {
  target_.sent.clear();
  const int on = EMU_TraceControlOn();
  EXPECT_EQ(on & 0x40, 0x40);
  EXPECT_EQ(EMU_TraceControlOn(), on);
  // The second call returned the same word without sending it, so there is one message for two
  // calls.
  ASSERT_EQ(target_.Sent(66).size(), 1u);
  EXPECT_EQ(target_.Sent(66)[0].sub, 2);
  EXPECT_EQ(target_.Sent(66)[0].w144, static_cast<std::uint32_t>(on));
  EXPECT_EQ(target_.Sent(66)[0].lengthWord, EMU_LengthWord(148, 32));
  // A refused word is not remembered: the next call sends again.
  target_.status[66] = 16;
  EXPECT_EQ(EMU_TraceControlOff(), 15);
  target_.status.erase(66);
  EXPECT_EQ(EMU_TraceControlOff() & 0x40, 0);
  // Three messages in all: the word for on, the refused word for off, and the same word sent again
  // after the refusal. Had the refused word been remembered, the last call would have sent nothing
  // and the target would have kept the old setting.
  EXPECT_EQ(target_.Sent(66).size(), 3u);
}

TEST_F(PollTest, TheVersionListNamesTheDebuggerAndItsBackEnd) {
  EMU_HardwareListHook(-4);
  ASSERT_FALSE(COM_ListLines().empty());
  EXPECT_NE(COM_ListLines().back().find("Apr 23 2009   Debugger"), std::string::npos) << COM_ListLines().back();
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, &RunTarget::Execute);
  EMU_SelectMessageEntry(kEmuModeGdb);
  EMU_HardwareListHook(-3);
  EXPECT_EQ(COM_ListLines().back(), "GDB Interface");
  EMU_RegisterBackEnd(EmuBackEnd::GdbRemote, nullptr);
  EXPECT_EQ(EMU_HardwareListHook(1), 1);
  EXPECT_EQ(EMU_HardwareListHook(2), 0);
}

// The hardware lines of a debug interface: the model, the passive mode in
// the detailed form, the cable and the trace module.
TEST_F(PollTest, TheHardwareListDescribesTheDebugInterface) {
  struct Case {
    std::uint32_t flags;
    int kind;
    int model;
    std::uint32_t cableId, cableVersion;
    std::string cableName;
    std::vector<std::string> lines;
  };
  // The kind -3 asks for the short form and -2 for the detailed one. A cable name, when present,
  // replaces the text made from the cable id and adds serial and module. The last case has a model
  // and a cable id without names of their own, which fall back to general texts, with the version
  // 5 still shown as "V5".
  const Case cases[] = {
      {0x20, -3, 2, 3, 4, "", {"Vendrimast Interface", "ARM Debug Cable V3a"}},
      {0x100, -2, 0, 1, 2, "", {"Debug Interface", "   FPGA: EPF8282", "   Mode: passive", "OCDS Uni-Dir Debug Cable V2"}},
      {0x20, -3, 4, 0, 0, "", {"Vendrimast Ethernet"}},
      {0x20 | 0x8000, -2, 4, 0, 0, "", {"Ombrelquin", "   -----------------------------------", "Ombrelquin-II"}},
      {0x20, -2, 6, 0, 0, "Nexus Cable", {"Vendrimast-II", "Nexus Cable (C12345_345, mod.2)"}},
      {0x20, -3, 42, 9, 5, "", {"Debug Device", "Debug Cable V5"}},
  };
  for (const Case& c : cases) {
    EMU_SelectMessageEntry(c.flags);
    EmuHardwareFacts& f = EMU_HardwareFacts();
    f.interfaceModel = c.model;
    f.cableId = c.cableId;
    f.cableVersion = c.cableVersion;
    f.cableName = c.cableName;
    f.cableSerial = "C12345";
    f.cableModule = 2;
    // The list is emptied for each case because the whole list is compared, including the number
    // and order of its lines.
    COM_ClearListLines();
    EMU_HardwareListHook(c.kind);
    EXPECT_EQ(COM_ListLines(), c.lines) << c.model;
  }
  // A reported core mask comes first; the analyzer follows every back end.
  EMU_HardwareFacts().useMask = 0x3;
  EMU_HardwareFacts().analyzerDepthKiB = 256;
  COM_ClearListLines();
  EMU_HardwareListHook(-3);
  ASSERT_GE(COM_ListLines().size(), 2u);
  EXPECT_EQ(COM_ListLines().front(), "   UseMask: 0x0003");
  EXPECT_EQ(COM_ListLines().back(), "ICD Glandover 256K");
}

// ---- Reset ----------------------------------------------------------------------------------------------

TEST_F(PollTest, ResetDeletesTheBreakpointsAndSetsTheDebugModeToMix) {
  EMU_Breakpoints().push_back(BreakpointEntry{});
  // 2 is a mode other than MIX, which is 1, so the check afterwards shows that the reset really
  // changed it.
  EMU_DeviceState().debugMode = 2;
  EXPECT_EQ(Run("RESet"), "");
  EXPECT_TRUE(EMU_Breakpoints().empty());
  EXPECT_EQ(EMU_DeviceState().debugMode, 1u);
}

TEST_F(PollTest, ASelftestWhoseSystemFileFailsKeepsTheProgramRunning) {
  WriteFile(systemDir_ + "/fccnios.kvn", std::string(200, 'z'));
  // Starts from a debug hardware mode, so that the change to the memory image is visible in the
  // mode flags.
  EMU_SelectMessageEntry(0x20);
  EXPECT_NO_THROW(Run("SELFTEST"));
  // The memory image answers instead of the debug hardware.
  EXPECT_EQ(EMU_ModeFlags(), kEmuModeNoController);
  EXPECT_NE(MessageText(), "");
}

}  // namespace

namespace {

// A register read that the back-end refuses is not repeated at every pass.
TEST_F(PollTest, ARefusedRegisterReadIsNotRepeatedEveryPass) {
  // Makes the registers stale, so that the hook has something to read. The refused read leaves
  // them stale, yet the four passes after it must not send the message again.
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
  target_.status[30] = 16;
  EMU_SetPollPeriod(1000);
  for (int i = 0; i < 5; ++i) EMU_PreRedrawHook();
  EXPECT_EQ(target_.Sent(30).size(), 1u);
  // The next run makes them stale again: the stop reads them.
  target_.status.erase(30);
  EMU_StartTarget(0);
  // The stop that follows reads the registers, now without the refusal, and the context becomes
  // valid again.
  target_.running = false;
  EMU_WaitForStop(100);
  EXPECT_TRUE(EMU_ContextValid(EMU_RegisterContext(kRegCurrent)));
}

}  // namespace

namespace {

TEST_F(PollTest, ErrorAddressIsTheAddressOfTheLastFailedAccess) {
  target_.status[10] = 16;
  std::uint32_t v = 0;
  // The second member is the access class. It has to be kept along with the offset, since
  // ADDRESS.DATA is asked about the recorded address below.
  const AddressValue a{0x1234, 0x21100000};
  EXPECT_NE(EMU_ReadLong(&a, &v), 1);
  // The refusal is lifted before the functions are evaluated. The recorded address has to outlast
  // the failed call.
  target_.status.erase(10);
  EXPECT_EQ(Value("ADDRESS.OFFSET(ERROR.ADDRESS())"), 0x1234u);
  EXPECT_EQ(Value("ADDRESS.DATA(ERROR.ADDRESS())"), 1u);
}

}  // namespace
