// The remote-API server on the built-in simulator ("KEZ=SIM"): debug-API
// messages from the input queue run the real run control, registers,
// breakpoints and memory of the debugger against a simulated NIOS II core.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/os.h"
#include "emu/simcore.h"
#include "drivers/rapi.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emukez.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "symbols/emusym.h"
#include "emu/emusys.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "emu/map.h"
#include "window/wininput.h"
#include "tests/support/sym_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

// addi r2, r2, 1 (three times), then a branch to itself.
const char kProgram[] = "Data.Set P:0x100 %Long 0x10800044 0x10800044 0x10800044 0x003FFF06";

struct Reply {
  std::uint8_t id = 0;
  std::uint8_t status = 0xEE;
  Bytes data;
};

class RapiSimTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
  }
  void Up() {
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run(kProgram), "");
    ASSERT_EQ(Run("Register.Set PC 0x100"), "");
    ASSERT_EQ(Run("Register.Set R2 0"), "");
  }
  // Queues one message (n bytes from the command word on) and serves it as
  // client 0; the reply it sent.
  static Reply Ask(int n, std::uint8_t command, const Words& args) {
    static std::uint8_t id = 0;
    ++id;
    Words words = {static_cast<std::uint16_t>((id << 8) | command)};
    words.insert(words.end(), args.begin(), args.end());
    SlotRecorder::Clear();
    Feed(Remote('t', n, words));
    SYS_NextInputWord();
    RAPI_Server(0);
    Reply r;
    const Words replies = RemoteReplies();
    EXPECT_EQ(replies.size(), 1u) << "command " << int(command);
    if (replies.size() != 1) return r;
    r.id = static_cast<std::uint8_t>(replies[0] >> 8);
    r.status = static_cast<std::uint8_t>(replies[0]);
    r.data = RemoteReplyData()[0];
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(SYS_PendingInputWords(), 0) << "command " << int(command);
    return r;
  }
  // Whole messages: n is counted from the arguments.
  static Reply Ask(std::uint8_t command, const Words& args) {
    return Ask(static_cast<int>(2 + 2 * args.size()), command, args);
  }
  static const std::uint32_t* Regs() { return EMU_RegisterContext(kRegCurrent); }
  static void PollUntilStopped() {
    for (int i = 0; i < 20 && EMU_RunState() != 0; ++i) EMU_PollStatus(0);
  }
  static std::uint8_t TargetState() {
    const Reply r = Ask(16, {});
    return r.data.size() == 1 ? r.data[0] : 0xEE;
  }
  static Words Lo(std::uint32_t v) { return {static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v >> 16)}; }
  // Arguments of the memory and breakpoint commands: L(3), W(5), W(6).
  static Words At(std::uint32_t address, std::uint16_t access, std::uint16_t length) {
    return {static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(address >> 16), access, length};
  }
  static std::uint32_t SimWord(std::uint32_t address) {
    std::uint32_t word = 0;
    EXPECT_EQ(SIMUL_BusRead(0, address, 4, 0, &word), 1);
    return word;
  }
};

TEST_F(RapiSimTest, TargetStateFollowsTheSystemAndTheRun) {
  EXPECT_EQ(TargetState(), 0);  // system down
  Up();
  EXPECT_EQ(TargetState(), 1);  // stopped
  ASSERT_EQ(Ask(80, {}).status, 0);
  EXPECT_EQ(TargetState(), 2);  // running
  ASSERT_EQ(EMU_Break(0), 1);
  PollUntilStopped();
  EXPECT_EQ(TargetState(), 1);
}

TEST_F(RapiSimTest, ProcessorNameCodeAndByteOrder) {
  Up();
  const Reply r = Ask(19, {});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.data.size(), 22u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data())), "NiosII");
  EXPECT_EQ(r.data[15], 0);                         // the name is always terminated
  EXPECT_EQ(LoadU16LE(r.data.data() + 16), 0);      // CPU 0
  EXPECT_EQ(LoadU16LE(r.data.data() + 18), 0);
  EXPECT_EQ(LoadU16LE(r.data.data() + 20), 1);      // little endian
}

TEST_F(RapiSimTest, RegistersAreWrittenInTheCoreAndReadBack) {
  Up();
  // r2 and r3 (bits 2 and 3 of W(3)) and r17 (bit 1 of W(4)).
  Words args = {0x000C, 0x0002, 0, 0};
  for (std::uint32_t v : {0x11111111u, 0x22222222u, 0x17171717u})
    for (std::uint16_t w : Lo(v)) args.push_back(w);
  ASSERT_EQ(Ask(33, args).status, 0);
  EXPECT_EQ(SIMCORE_State().registers[2], 0x11111111u);
  EXPECT_EQ(SIMCORE_State().registers[3], 0x22222222u);
  EXPECT_EQ(SIMCORE_State().registers[17], 0x17171717u);
  const Reply r = Ask(32, {0x000C, 0x0002, 0, 0});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data, (Bytes{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x17, 0x17, 0x17, 0x17}));
  // Fewer values than selected registers: refused, nothing written.
  EXPECT_EQ(Ask(33, {0x0010, 0, 0, 0, 0x4444}).status, kRapiStatusUnsupported);
  EXPECT_NE(SIMCORE_State().registers[4], 0x4444u);
}

TEST_F(RapiSimTest, ARegisterWriteThatFailsReportsItsStatus) {
  ASSERT_EQ(Run("SYStem.Up"), "");
  ASSERT_EQ(Run("SYStem.Down"), "");
  Words args = {0x0004, 0, 0, 0};
  for (std::uint16_t w : Lo(5)) args.push_back(w);
  const Reply r = Ask(33, args);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, kRapiStatusUnsupported);
}

TEST_F(RapiSimTest, ABreakpointSetRemotelyStopsTheGo) {
  Up();
  // A program breakpoint (type byte 1 in W(5) bits 8-15) on P:0x108.
  ASSERT_EQ(Ask(65, At(0x108, 0x0101, 1)).status, 0);
  const Reply flags = Ask(64, At(0x104, 0x0001, 8));
  ASSERT_EQ(flags.status, 0);
  ASSERT_EQ(flags.data.size(), 16u);
  for (int byte = 0; byte < 8; ++byte)
    EXPECT_EQ(LoadU16LE(flags.data.data() + 2 * byte) & kBpProgram, byte == 4 ? kBpProgram : 0u) << byte;

  const Reply list = Ask(100, {0});
  ASSERT_EQ(list.status, 0);
  ASSERT_EQ(list.data.size(), 2u + 13u + 4u);
  EXPECT_EQ(LoadU16LE(list.data.data()), 1);
  EXPECT_EQ(LoadU32LE(list.data.data() + 2), 0x108u);
  EXPECT_EQ(list.data[6], kBpProgram);
  EXPECT_EQ(std::string(list.data.end() - 4, list.data.end()), "ABCD");

  ASSERT_EQ(Ask(80, {}).status, 0);
  PollUntilStopped();
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Regs()[kRegWordPc], 0x108u);
  EXPECT_EQ(Regs()[2], 2u);
  const Reply pc = Ask(34, {});
  EXPECT_EQ(LoadU32LE(pc.data.data()), 0x108u);

  // Deleting it lets the next go run on.
  ASSERT_EQ(Ask(66, At(0x108, 0x0101, 1)).status, 0);
  EXPECT_EQ(LoadU16LE(Ask(100, {0}).data.data()), 0);
}

TEST_F(RapiSimTest, StepsFollowTheStepMode) {
  Up();
  // 84 with bit 7: one assembler step (mode bits 0).
  ASSERT_EQ(Ask(84, {0x0080}).status, 0);
  EXPECT_EQ(EMU_RunState(), 0);
  EXPECT_EQ(Regs()[kRegWordPc], 0x104u);
  EXPECT_EQ(SIMCORE_State().registers[2], 1u);
  // 83: bits 1 -> HLL, 2 -> MIX, else ASM.
  ASSERT_EQ(Ask(83, {1}).status, 0);
  EXPECT_EQ(EMU_DebugMode(), kDebugHll);
  ASSERT_EQ(Ask(83, {2}).status, 0);
  EXPECT_EQ(EMU_DebugMode(), kDebugMix);
  ASSERT_EQ(Ask(83, {3}).status, 0);
  EXPECT_EQ(EMU_DebugMode(), kDebugAsm);
  // 84 without bit 7 is a go.
  ASSERT_EQ(Ask(84, {0}).status, 0);
  EXPECT_NE(EMU_RunState(), 0);
  ASSERT_EQ(EMU_Break(0), 1);
  PollUntilStopped();
}

TEST_F(RapiSimTest, AGoWhileRunningAnswersTheErrorAndTheNextRequestIsServed) {
  Up();
  ASSERT_EQ(Ask(80, {}).status, 0);
  const Reply again = Ask(80, {});
  EXPECT_EQ(again.status, 2);  // running
  EXPECT_EQ(TargetState(), 2);
  ASSERT_EQ(EMU_Break(0), 1);
  PollUntilStopped();
}

TEST_F(RapiSimTest, OneBreakpointBySpecAndDeletedByItsNumber) {
  Up();
  // Flags 1: a program breakpoint; L(10) address, access code 1, range 0.
  Words args = {0x0001, 0, 0, 0, 0, 0, 0};
  for (std::uint16_t w : Lo(0x10C)) args.push_back(w);
  args.push_back(1);
  for (std::uint16_t w : Lo(0)) args.push_back(w);
  const Reply set = Ask(67, args);
  ASSERT_EQ(set.status, 0);
  ASSERT_EQ(set.data.size(), 4u);
  const std::uint32_t number = LoadU32LE(set.data.data());
  ASSERT_EQ(EMU_Breakpoints().size() >= 1, true);
  EXPECT_NE(EMU_FindEnabledBreakpoint(AddressValue{0x10C, EMU_CoreState().programAccessDefault}, kBpProgram),
            nullptr);

  // A write breakpoint on a data range (flags 4, range 3).
  args = {0x0004, 0, 0, 0, 0, 0, 0};
  for (std::uint16_t w : Lo(0x2000)) args.push_back(w);
  args.push_back(0);
  for (std::uint16_t w : Lo(3)) args.push_back(w);
  ASSERT_EQ(Ask(67, args).status, 0);
  const Reply list = Ask(100, {0});
  ASSERT_EQ(LoadU16LE(list.data.data()), 2);

  Words del = {0x8000};
  for (std::uint16_t w : Lo(number)) del.push_back(w);
  EXPECT_EQ(Ask(67, del).status, 0);
  EXPECT_EQ(Ask(67, del).status, 6);  // gone already
  EXPECT_EQ(LoadU16LE(Ask(100, {0}).data.data()), 1);
}

TEST_F(RapiSimTest, TheBreakpointListStopsPast999BytesAndStillEndsWithItsMarker) {
  Up();
  for (std::uint32_t i = 0; i < 80; ++i) {
    BreakpointSetArgs a;
    a.start = AddressValue{0x3000 + 8 * i, EMU_CoreState().dataAccessDefault};
    a.types = kBpWrite;
    a.options = kBpArgNoPlan;
    EMU_SetBreakpoint(a);
  }
  const Reply list = Ask(100, {0});
  ASSERT_EQ(list.status, 0);
  // 77 entries take the list from 990 to 1003 bytes.
  EXPECT_EQ(LoadU16LE(list.data.data()), 77);
  ASSERT_EQ(list.data.size(), 2u + 77u * 13u + 4u);
  EXPECT_EQ(std::string(list.data.end() - 4, list.data.end()), "ABCD");
}

TEST_F(RapiSimTest, AnAccessListReadsAndWritesMemoryAndRegisters) {
  Up();
  ASSERT_EQ(Run("Register.Set R5 0x55667788"), "");
  Words args;
  // Entry 1: write 4 bytes at D:0x2000 (flags 2).
  args.push_back(0x0002);
  for (std::uint16_t w : Lo(0x2000)) args.push_back(w);
  args.push_back(0);                   // access code: data
  for (std::uint16_t w : Lo(4)) args.push_back(w);  // options: width 4
  args.push_back(4);
  args.push_back(0x2211);
  args.push_back(0x4433);
  // Entry 2: read 3 bytes back (flags 1), odd length padded.
  args.push_back(0x0001);
  for (std::uint16_t w : Lo(0x2000)) args.push_back(w);
  args.push_back(0);
  for (std::uint16_t w : Lo(0)) args.push_back(w);
  args.push_back(3);
  // Entry 3: read register r5 (flags 1 | 0x2000, code 0xFFFF, address 5 * 4).
  args.push_back(0x2001);
  for (std::uint16_t w : Lo(20)) args.push_back(w);
  args.push_back(0xFFFF);
  for (std::uint16_t w : Lo(0)) args.push_back(w);
  args.push_back(4);
  // Entry 4: a register read from the PC (64) on, which passes register 64.
  args.push_back(0x2001);
  for (std::uint16_t w : Lo(64 * 4)) args.push_back(w);
  args.push_back(0xFFFF);
  for (std::uint16_t w : Lo(0)) args.push_back(w);
  args.push_back(8);
  // Entry 5: an operation of no kind (flags 4): skipped without output.
  args.push_back(0x0004);
  for (std::uint16_t w : Lo(0x2000)) args.push_back(w);
  args.push_back(0);
  for (std::uint16_t w : Lo(0)) args.push_back(w);
  args.push_back(4);
  args.push_back(0);  // end of the list

  const Reply r = Ask(51, args);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(SimWord(0x2000), 0x44332211u);
  const Bytes expected = {
      0, 0, 4, 0,                                   // write
      0, 0, 3, 0, 0x11, 0x22, 0x33, 0,              // read, padded
      0, 0, 4, 0, 0x88, 0x77, 0x66, 0x55,           // r5
      37, 0, 8, 0, 0x00, 0x01, 0, 0, 0, 0, 0, 0,    // the PC, then 37 and zeros
  };
  EXPECT_EQ(r.data, expected);
}

TEST_F(RapiSimTest, AnAccessListThatRunsPastItsMessageIsRefusedUntouched) {
  Up();
  // A write entry whose 8 data bytes are not in the message.
  Words args = {0x0002};
  for (std::uint16_t w : Lo(0x2000)) args.push_back(w);
  args.push_back(0);
  for (std::uint16_t w : Lo(0)) args.push_back(w);
  args.push_back(8);
  args.push_back(0x1111);
  const Reply r = Ask(51, args);
  EXPECT_EQ(r.status, kRapiStatusUnsupported);
  EXPECT_EQ(SimWord(0x2000), 0u);
}

TEST_F(RapiSimTest, NextMappedRangeWalksThePoolRanges) {
  Up();
  const AddressValue s{0x4000, 0}, e{0x4FFF, 0}, s2{0x5000, 0}, e2{0x57FF, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &s, &e, 0, 0, 1, 1), 1);
  ASSERT_EQ(MAP_ApplyRange(0, &s2, &e2, kMapRam, kMapRam, 1, 1), 1);
  MAP_Compute(0);
  Reply r = Ask(22, Lo(0x100));
  ASSERT_EQ(r.data.size(), 12u);
  EXPECT_EQ(LoadU32LE(r.data.data()), 0x4000u);
  EXPECT_EQ(LoadU32LE(r.data.data() + 4), 0x57FFu);
  EXPECT_EQ(LoadU32LE(r.data.data() + 8), 0u);
  r = Ask(22, Lo(0x6000));
  EXPECT_EQ(LoadU32LE(r.data.data()), 0x6000u);
}

TEST_F(RapiSimTest, LinesOfAnAddressAndOfTheProgramCounter) {
  Up();
  symtest::AddLine({0x100, 0x107, 42});
  // The line and the name of its source file.
  const Bytes line42 = {42, 0, 0, 0, 't', 'e', 's', 't', '.', 'c', 0};
  Reply r = Ask(96, Lo(0x104));
  EXPECT_EQ(r.data, line42);
  r = Ask(97, {});
  EXPECT_EQ(r.data, line42);
  r = Ask(96, Lo(0x200));
  EXPECT_EQ(r.data, (Bytes{0, 0, 0, 0, 0}));
}

TEST_F(RapiSimTest, RegisteredClientsHearOfTheStartAndTheStop) {
  Up();
  // Client 0 asks for state notifications (W(3) bit 0).
  ASSERT_EQ(Ask(18, {1}).status, 0);
  ASSERT_EQ(Ask(65, At(0x108, 0x0101, 1)).status, 0);
  SlotRecorder::Clear();
  EMU_Go();
  PollUntilStopped();
  ASSERT_EQ(Regs()[kRegWordPc], 0x108u);
  int notices = 0;
  for (const auto& c : SlotRecorder::CallsOf(kSlotHost, 0x24)) {
    ASSERT_GE(c.args.size(), 2u);
    EXPECT_EQ(c.args[0], 0);  // client 0
    EXPECT_EQ(c.args[1], 0);  // value 0: the state changed
    ++notices;
  }
  EXPECT_EQ(notices, 2);  // the start and the stop
}

TEST_F(RapiSimTest, ResetApplyAndRunModeChecks) {
  Up();
  ASSERT_EQ(Run("Register.Set R7 0x77"), "");
  EXPECT_EQ(Ask(81, {}).status, 0);
  EXPECT_EQ(SIMCORE_State().registers[7], 0x77u);
  EXPECT_EQ(Ask(82, {}).status, 0);
  EMU_System().cpuAccess = kCpuAccessNonstop;
  EXPECT_NE(Ask(82, {}).status, 0);
  EMU_System().cpuAccess = kCpuAccessDenied;
  const Reply reset = Ask(17, {});
  EXPECT_EQ(reset.status, 0);
  EXPECT_EQ(EMU_System().systemState, kSysUp);
  EXPECT_TRUE(EMU_ContextValid(Regs()));
}

}  // namespace
