// Breakpoints: the table, planning onto software breakpoints and on-chip
// comparators, insertion into the target and removal, the map, and FLAG
// memory, against a recording back-end that answers the breakpoint, debug
// module and FLAG messages as the debug hardware does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/trap.h"
#include "core/wincmd.h"
#include "cpu/mmu.h"
#include "core/host/diag.h"
#include "symbols/emusym.h"
#include "views/emurange.h"
#include "emu/emusystem.h"
#include "emu/emuvalue.h"
#include "trace/trigger.h"
#include "window/win.h"
#include "window/windef.h"
#include "emu/emubox.h"
#include "emu/emubpmap.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emunios.h"
#include "core/host/file.h"
#include "flash/flash.h"
#include "emu/emuflag.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emustatus.h"
#include "tests/support/run_fixture.h"
#include "emu/map.h"
#include "emu/marks.h"
#include "window/winout.h"
#include "tests/support/sym_program.h"

namespace {

constexpr AccessWord kP = 0x11000000;  // SP:
constexpr AccessWord kD = 0x21000000;  // SD:

// The debug hardware's part beside the run-control target: batches of
// software breakpoints (64), the comparator block (66/0), the debug
// configuration (65/3) and the FLAG memory (70 read, 71 write).
struct BreakHardware {
  std::vector<std::pair<int, int>> batches;  // kind, entries
  std::vector<std::uint32_t> failAddresses;  // batch entries answered with status 0
  // One copy of the 320-byte payload for each comparator block message, in order of arrival. The
  // tests use the number of entries to see whether a block was sent at all, and the contents to
  // see what it held.
  std::vector<std::vector<std::uint8_t>> blocks;
  // Sparse: an address without an entry reads as 0. Tests also fill this map directly, which
  // bypasses the message path and leaves flagWrites alone.
  std::map<std::uint32_t, std::uint8_t> flags;
  // Counts write messages, not bytes, so one message that covers 0x1000 addresses adds 1.
  int flagWrites = 0;
  std::uint32_t configWord67 = 0;
};
// The back-end is registered as a plain function pointer and gets no fixture argument, so it finds
// the running test's state through these two pointers. They are set in SetUp and cleared in
// TearDown.
BreakHardware* g_hw = nullptr;
RunTarget* g_target = nullptr;

// Answers the breakpoint, comparator, debug configuration and FLAG messages from hw and the target
// memory, and hands every other code to RunTarget::Execute. Tests can therefore mix these messages
// with ordinary register, memory and run traffic.
int Execute(EmuMessage& m, std::uint32_t lengthWord, std::int32_t header) {
  BreakHardware& hw = *g_hw;
  std::vector<std::uint8_t>& memory = g_target->memory;
  switch (m.Code()) {
    case 64: {
      const int kind = m.Sub();
      const int n = m.bytes[16];
      // Recorded before the entries are worked through, so a batch with failing entries still
      // shows up with its full count.
      hw.batches.emplace_back(kind, n);
      for (int i = 0; i < n; ++i) {
        // An entry takes 28 bytes: the length at 0, the status at 1, the address at 4, the code to
        // insert at 20 and the saved code at 24.
        std::uint8_t* e = m.Payload() + 28 * i;
        // The modulo keeps the start index inside the memory array. The failure list below is
        // compared with the address as sent, before this wrap.
        const std::uint32_t address = LoadU32LE(e + 4) % RunTarget::kMemorySize;
        const int length = e[0];
        e[1] = std::find(hw.failAddresses.begin(), hw.failAddresses.end(), LoadU32LE(e + 4)) != hw.failAddresses.end()
                   ? 0
                   : 1;
        // Kinds 1 and 2 return the present memory contents in the entry. For kind 2 this has to
        // come before the next line, or the entry would save the break instruction instead of the
        // program's code.
        if (kind == 1 || kind == 2) std::memcpy(e + 24, &memory[address], static_cast<std::size_t>(length));
        if (kind == 2 && e[1] == 1) std::memcpy(&memory[address], e + 20, static_cast<std::size_t>(length));
        // Kind 3 is the way back: the code saved in the entry returns to memory. An entry with
        // status 0 leaves memory untouched.
        if (kind == 3 && e[1] == 1) std::memcpy(&memory[address], e + 24, static_cast<std::size_t>(length));
      }
      // The message as a whole succeeds even when entries failed. A failure is visible only in the
      // status byte of the entry concerned.
      m.SetStatus(1);
      return 16;
    }
    case 66:
      // Only sub-code 0 carries the comparator block. The other sub-codes of 66 belong to the
      // run-control target.
      if (m.Sub() != 0) return RunTarget::Execute(m, lengthWord, header);
      // The block is five groups of 64 bytes. The tests read instruction addresses from group 0
      // and their controls from group 3, and data addresses from group 1 and their controls from
      // group 4.
      hw.blocks.emplace_back(m.Payload(), m.Payload() + 320);
      m.SetStatus(1);
      return 16;
    case 65:
      std::memset(m.Payload(), 0, 32);
      StoreU32LE(m.Payload() + 8, hw.configWord67);
      m.SetStatus(1);
      return 16;
    case 70: {
      // Run-length literal groups of at most 127 bytes.
      const std::uint32_t start = m.Word(16);
      const std::uint32_t count = m.Word(24);
      std::uint8_t* out = m.Payload();
      std::size_t at = 0;
      // Each group is a length byte followed by that many flag bytes. A read of 300 flags gives
      // groups of 127, 127 and 46, which makes 303 reply bytes.
      for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min<std::uint32_t>(127, count - done);
        out[at++] = static_cast<std::uint8_t>(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          // Looked up with find rather than the index operator, so a read adds no entries to the
          // map. Tests copy the map and check it for missing addresses.
          auto it = hw.flags.find(start + done + i);
          out[at++] = it == hw.flags.end() ? 0 : it->second;
        }
        done += n;
      }
      // The reply length includes the length bytes of the groups, so it is larger than the number
      // of flags asked for.
      m.SetReplyLength(static_cast<std::uint16_t>(at));
      m.SetStatus(1);
      return 16;
    }
    case 71: {
      ++hw.flagWrites;
      const std::uint32_t start = m.Word(16);
      const std::uint32_t count = m.Word(24);
      const std::uint8_t value = m.Payload()[0];
      const std::uint8_t mask = m.Payload()[1];
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t& f = hw.flags[start + i];
        // Bits outside the mask keep their value: with f = 3, value 0 and mask 2 the result is 1,
        // so the write bit goes and the read bit stays.
        f = static_cast<std::uint8_t>((f & ~mask) | (value & mask));
      }
      m.SetStatus(1);
      return 16;
    }
    default:
      return RunTarget::Execute(m, lengthWord, header);
  }
}

// A hook that accepts every plan (the table tests do not care how entries
// are realised).
int AcceptAll(BreakpointTable&, int, int*) { return 1; }

// Results of the planning hook for phase 0 in call order. The vector outlives a single test, so
// SetUp empties it, and a test clears it again before the one call it wants to observe.
std::vector<int> g_hookResults;
// Puts a recorder around the real comparator planner. Arguments and result pass through unchanged,
// so planning behaves as it does without the recorder.
int RecordingOnchip(BreakpointTable& list, int phase, int* mode) {
  const int r = EMU_PlanOnchipComparators(list, phase, mode);
  if (phase == 0) g_hookResults.push_back(r);
  return r;
}

// Base of the breakpoint tests. It puts the recording hardware in front of the run-control target
// and offers short ways to set entries, list the used ones and start the target. Tests choose the
// planning hooks themselves, since the hooks decide whether an entry ends up in software, on a
// comparator or nowhere.
class BreakTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // Both pointers have to be in place before the back-end is registered, because Execute
    // dereferences them without a check.
    g_hw = &hw_;
    g_target = &target_;
    // Both back-ends get the same function, so the recorded traffic looks the same whichever of
    // the two carries a message.
    EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &Execute);
    EMU_RegisterBackEnd(EmuBackEnd::SecondController, &Execute);
    target_.regs[64] = 0x8000;  // the PC lies away from the breakpoints
    Fetch();
    g_hookResults.clear();
  }
  void TearDown() override {
    g_hw = nullptr;
    g_target = nullptr;
    RunTest::TearDown();
  }

  // Sets one breakpoint with the same access word at both ends. Without kBpArgNoPlan in the
  // options the planner runs at once, so a test can check the plan result right after the call.
  // With it, entries collect until EMU_PlanBreakpoints.
  static void Set(std::uint32_t start, std::uint32_t end, std::uint32_t types, std::uint32_t options = 0,
                  AccessWord access = kP) {
    BreakpointSetArgs a;
    a.start = AddressValue{start, access};
    a.end = AddressValue{end, access};
    // A breakpoint on one address is passed without an end, not as a range of length one.
    a.hasEnd = end != start;
    a.types = types;
    a.options = options;
    EMU_SetBreakpoint(a);
  }
  // Start and end of the entries in use. A state of 0 marks a free slot that remains in the table
  // after a deletion, so the table's own size says nothing about the number of breakpoints.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> Used() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const BreakpointEntry& e : EMU_Breakpoints())
      if (e.state != 0) out.emplace_back(e.start.offset, e.end.offset);
    // Sorted so that the comparisons do not depend on which slot an entry landed in.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The ten characters of the breakpoint marks column for one byte (trailing blanks dropped).
  static std::string Column(const AddressValue& a) {
    char text[16] = {};
    // Output goes to the local buffer until WIN_ResetOutput. The buffer holds 16 zeroed bytes for
    // the 10 columns, so the text stays terminated.
    WIN_OutputToBuffer(text, 10);
    DATA_PrintBreakpointMarks(a, nullptr, 1);
    WIN_ResetOutput();
    std::string t(text);
    // If the column is entirely blank, find_last_not_of gives npos, npos + 1 wraps to 0, and the
    // whole string is erased.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
  }
  // Installs the accepting function in the first hook only and leaves the other two empty, so a
  // table test gets a successful plan whatever it sets.
  static void AcceptingHooks() { EMU_FixBreakpointHooks(BreakpointHooks{&AcceptAll, nullptr, nullptr}); }
  // Reads the target memory directly and sends no message. Unlike the batch handler it does not
  // wrap the address, so the four bytes have to lie inside the memory.
  std::uint32_t Word(std::uint32_t address) const { return LoadU32LE(&target_.memory[address]); }
  // Brings the breakpoints into the target and starts it, then marks it stopped again by hand. The
  // removal of software breakpoints is deliberately not part of this, so the inserted code can be
  // inspected afterwards. If the update throws, the target has not been marked stopped here.
  void Go() {
    EMU_UpdateBreakpointsInTarget(0);
    target_.running = false;
    EMU_System().runState = 0;
  }

  BreakHardware hw_;
};

// ---- Table ---------------------------------------------------------------------------------------

TEST_F(BreakTest, DeletingTheMiddleOfARangeLeavesTwoEntries) {
  AcceptingHooks();
  Set(0x100, 0x1FF, kBpProgram);
  const AddressValue s{0x140, kP};
  const AddressValue e{0x17F, kP};
  // Both ends of the deleted range are inclusive: what remains of 0x100--0x1FF ends at 0x140 - 1 =
  // 0x13F and resumes at 0x17F + 1 = 0x180.
  EMU_DeleteBreakpoint(s, &e, kBpProgram, 0);
  EXPECT_EQ(Used(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x100, 0x13F}, {0x180, 0x1FF}}));
}

TEST_F(BreakTest, DeletingOneTypeKeepsTheOthersMarkedChanged) {
  AcceptingHooks();
  Set(0x100, 0x103, kBpRead | kBpWrite, 0, kD);
  const AddressValue s{0x100, kD};
  const AddressValue e{0x103, kD};
  // No planning run follows this deletion, so the state checked below is the one the deletion
  // itself left behind.
  EMU_DeleteBreakpoint(s, &e, kBpRead, kBpDelNoPlan);
  ASSERT_EQ(Used().size(), 1u);
  const auto it = std::find_if(EMU_Breakpoints().begin(), EMU_Breakpoints().end(),
                               [](const BreakpointEntry& x) { return x.state != 0; });
  EXPECT_EQ(it->types, kBpWrite);
  EXPECT_TRUE(it->state & kBpStateChanged);
}

TEST_F(BreakTest, OfTwoDuplicatesTheOneInTargetMemoryStays) {
  AcceptingHooks();
  // Planning is held back for both calls. Two identical entries can only be observed before the
  // planner runs, because the planner is what removes duplicates.
  Set(0x100, 0x100, kBpProgram, kBpArgNoPlan);
  Set(0x100, 0x100, kBpProgram, kBpArgNoPlan);
  ASSERT_EQ(Used().size(), 2u);
  // Set by hand to make the second slot the one the target already holds. Without a preference for
  // it, the planner could keep the first slot and lose the link to the inserted code.
  EMU_Breakpoints()[1].state |= kBpStateInTarget;
  const std::uint32_t kept = EMU_Breakpoints()[1].identifier;
  EMU_PlanBreakpoints(0);
  ASSERT_EQ(Used().size(), 1u);
  // The dropped duplicate leaves a free slot and the survivor does not move up, so index 1 still
  // names the same entry.
  EXPECT_EQ(EMU_Breakpoints()[0].state, 0);
  EXPECT_EQ(EMU_Breakpoints()[1].identifier, kept);
  EXPECT_EQ(EMU_PlanResult(), 0);
}

TEST_F(BreakTest, TemporaryEntriesGoAndSuspendedOnesComeBack) {
  AcceptingHooks();
  Set(0x100, 0x100, kBpProgram, kBpOptTemporary);
  Set(0x200, 0x200, kBpProgram);
  // Suspension sets the disable option on the used entries, the temporary one included. That is
  // why two drops are needed below: the first finds the temporary entry disabled and keeps it.
  EMU_SuspendAllBreakpoints();
  for (const BreakpointEntry& e : EMU_Breakpoints()) {
    if (e.state) {
      EXPECT_TRUE(e.options & kBpOptDisable);
    }
  }
  EMU_DropTemporaryBreakpoints(0);
  // The temporary one was disabled (suspended) and survives until the next drop.
  EXPECT_EQ(Used().size(), 2u);
  EMU_DropTemporaryBreakpoints(0);
  EXPECT_EQ(Used(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x200, 0x200}}));
  for (const BreakpointEntry& e : EMU_Breakpoints()) {
    if (e.state) {
      EXPECT_FALSE(e.options & kBpOptDisable);
    }
  }
}

TEST_F(BreakTest, ResetWhileRunningIsRefusedWithError6) {
  AcceptingHooks();
  Set(0x100, 0x100, kBpProgram);
  // Only the debugger's view is changed here. The table code decides by this state whether a reset
  // is allowed.
  EMU_System().runState = 1;
  EXPECT_EQ(Raised([] { EMU_ResetBreakpoints(); }), EMU_StatusKey(6));
  // The refused reset has removed nothing. The error comes before the table is touched.
  EXPECT_EQ(Used().size(), 1u);
  EMU_System().runState = 0;
  EMU_ResetBreakpoints();
  EXPECT_TRUE(Used().empty());
}

TEST_F(BreakTest, DeleteByIdentifierAndUnknownIdentifier) {
  AcceptingHooks();
  Set(0x100, 0x100, kBpProgram);
  const std::uint32_t id = EMU_LastBreakpointId();
  // An unknown identifier is reported by -1 instead of an error, and the table stays as it was.
  EXPECT_EQ(EMU_DeleteBreakpointById(id + 1000), -1);
  EXPECT_EQ(Used().size(), 1u);
  EXPECT_EQ(EMU_DeleteBreakpointById(id), 0);
  EXPECT_TRUE(Used().empty());
}

TEST_F(BreakTest, NamedKindWithAQualifierAndSpotType) {
  AcceptingHooks();
  // With a named kind such as Alpha, the access direction is not a type of its own: kBpRead moves
  // to the qualifiers and the type stays kBpAlpha.
  Set(0x100, 0x100, kBpAlpha | kBpRead, 0, kD);
  // kBpSpotType is a request passed among the types. The entry stores it as the option kBpOptSpot
  // and keeps only kBpProgram as its type.
  Set(0x200, 0x200, kBpProgram | kBpSpotType);
  for (const BreakpointEntry& e : EMU_Breakpoints()) {
    if (e.start.offset == 0x100) {
      EXPECT_EQ(e.types, kBpAlpha);
      EXPECT_EQ(e.qualifiers, kBpRead);
      // Only bits 16 to 23 are compared, the part of the map word that holds the marks. The types
      // are in the low half.
      EXPECT_EQ(EMU_BreakpointMapWord(e) & 0xFF0000u, 0x440000u);
    }
    if (e.start.offset == 0x200) {
      EXPECT_EQ(e.types, kBpProgram);
      EXPECT_TRUE(e.options & kBpOptSpot);
    }
  }
}

TEST_F(BreakTest, StepExitsAreCollectedOnceAndTheFirstIsTheFallback) {
  EMU_CollectStepExit(0x100, kP);
  EMU_CollectStepExit(0x200, kP);
  // The repeated 0x100 is not added again, so the list has two addresses after three calls.
  EMU_CollectStepExit(0x100, kP);
  EXPECT_EQ(EMU_StepExitList().size(), 2u);
  EXPECT_EQ(EMU_StepFallbackAddress().offset, 0x100u);
  // These 2000 addresses are all different, from 0x1000 to 0x2F3C, so duplicates cannot keep the
  // list short. What stops it is the limit kStepExitMax; further exits are dropped without an
  // error.
  for (std::uint32_t i = 0; i < 2000; ++i) EMU_CollectStepExit(0x1000 + 4 * i, kP);
  EXPECT_EQ(EMU_StepExitList().size(), kStepExitMax);
}

// ---- Map -------------------------------------------------------------------------------------------

TEST_F(BreakTest, TheMapSplitsOverlapsAndOrsTheirWords) {
  AcceptingHooks();
  EXPECT_EQ(EMU_FindBreakpoint(AddressValue{0x100, kP}), nullptr);
  EXPECT_EQ(EMU_GetBreakpointAt(AddressValue{0x100, kP}), 0u);
  // A program entry on one byte and a read range over 0xFC--0x103 overlap although their access
  // words differ. The map has to merge them by address.
  Set(0x100, 0x100, kBpProgram, kBpOptOnchip);
  Set(0xFC, 0x103, kBpRead, 0, kD);
  std::uint32_t words[8] = {};
  // Fills one word per byte, so words[4] stands for 0xFC + 4 = 0x100. The address exists only as a
  // temporary of this statement, which is long enough for the call.
  EMU_GetBreakpointMap(words, std::data({AddressValue{0xFC, kD}}), 8, 0);
  EXPECT_EQ(words[0] & 0xFFFF, kBpRead);
  EXPECT_EQ(words[4] & 0xFFFF, kBpRead | kBpProgram);
  EXPECT_EQ(words[5] & 0xFFFF, kBpRead);
  // The 0x20 bytes from 0xF0 reach to 0x10F and cover both entries, so their types are combined
  // even though 0xF0 itself has no breakpoint.
  EXPECT_EQ(EMU_GetBreakpointFlags(AddressValue{0xF0, kD}, 0x20), kBpRead | kBpProgram);
  // Mode 2 keeps only the marks.
  EMU_GetBreakpointMap(words, std::data({AddressValue{0xFC, kD}}), 8, 2);
  EXPECT_EQ(words[4] & 0xFFFF, 0u);
  EXPECT_NE(words[4], 0u);
  // Filled with ones beforehand, to show that the call writes zeros where there is no breakpoint
  // and does not just leave the array alone.
  std::uint32_t none[4] = {1, 1, 1, 1};
  EMU_GetBreakpointMap(none, std::data({AddressValue{0x400, kD}}), 4, 0);
  EXPECT_EQ(std::vector<std::uint32_t>(none, none + 4), std::vector<std::uint32_t>(4, 0));
}

TEST_F(BreakTest, ADisabledBreakpointShowsItsMarksAndItsWholeWordApart) {
  AcceptingHooks();
  Set(0x100, 0x100, kBpProgram, kBpOptDisable);
  std::uint32_t set = 0;
  std::uint32_t disabled = 0;
  // The first result gets the marks alone, 0x220000, and the second the marks with the type bit in
  // the low half, 0x220001. A caller that tests the types in the first word therefore does not
  // take a disabled breakpoint for an active one.
  EMU_GetBreakpointMarksAt(std::data({AddressValue{0x100, kP}}), &set, &disabled);
  EXPECT_EQ(set, 0x220000u);
  EXPECT_EQ(disabled, 0x220001u);
}

TEST_F(BreakTest, TheMarksColumnShowsProgramAndRead) {
  AcceptingHooks();
  Set(0x100, 0x100, kBpProgram, kBpOptOnchip);
  Set(0x100, 0x100, kBpRead, 0, kD);
  std::uint32_t words[1] = {};
  EMU_GetBreakpointMap(words, std::data({AddressValue{0x100, kP}}), 1, 0);
  EXPECT_EQ(words[0] & 0xFC19u, kBpProgram | kBpRead);
  // Each mark has its fixed place among the ten columns: R in column 8 and P in column 9, counted
  // from 0. Below, SPOT fills columns 0 to 3 and A stands in column 4.
  EXPECT_EQ(Column(AddressValue{0x100, kP}), "        RP");
  Set(0x200, 0x200, kBpProgram | kBpSpotType, kBpOptOnchip);
  EXPECT_EQ(Column(AddressValue{0x200, kP}), "SPOT     P");
  Set(0x300, 0x300, kBpAlpha, kBpOptOnchip, kD);
  EXPECT_EQ(Column(AddressValue{0x300, kD}), "    A");
  // Asks about a range of 4 bytes rather than one address: 1 where a breakpoint lies in it, 0
  // where there is none.
  EXPECT_EQ(DATA_GetRangeBreakpointClass(AddressValue{0x100, kP}, 4), 1);
  EXPECT_EQ(DATA_GetRangeBreakpointClass(AddressValue{0x400, kP}, 4), 0);
}

// ---- Planning with the comparators of the debug module ------------------------------------------------

class OnchipTest : public BreakTest {
 protected:
  // Writes the comparator counts straight into the debugger's register image, so no configuration
  // message is needed. The top byte is the number of instruction comparators and the next one the
  // number of data comparators, as 0x04030000 giving 4 and 3 shows further down. The recording
  // hook replaces the accepting one, so the real planner works against these limits.
  void SetUp() override {
    BreakTest::SetUp();
    // Two instruction and two data comparators.
    EMU_RegisterContext(kRegCurrent)[67] = 0x02020000u;
    EMU_FixBreakpointHooks(BreakpointHooks{&RecordingOnchip, nullptr, nullptr});
  }
};

TEST_F(OnchipTest, ARangeThatNeedsTooManyComparatorsIsNarrowedWithConvert) {
  EMU_SetOnchipConvert(true);
  // Read and write on the same address share one data comparator, as the combined control word
  // below shows. That leaves a single comparator for the range that follows.
  Set(0x100, 0x100, kBpRead, 0, kD);
  Set(0x100, 0x100, kBpWrite, 0, kD);
  // Drops the results of the first two calls, so the list compared below belongs to the range
  // alone.
  g_hookResults.clear();
  Set(0x200, 0x203, kBpRead, 0, kD);
  // The first phase 0 call answers 2: a range was narrowed and the plan has to be made again. The
  // second call finds that everything fits and answers 1.
  EXPECT_EQ(g_hookResults, (std::vector<int>{2, 1}));
  EXPECT_EQ(EMU_PlanResult(), 0);
  Go();
  ASSERT_FALSE(hw_.blocks.empty());
  const std::vector<std::uint8_t>& b = hw_.blocks.back();
  // Reads word number index of a 64-byte group of the block.
  auto word = [&](int group, int index) { return LoadU32LE(&b[static_cast<std::size_t>(64 * group + 4 * index)]); };
  // Keyed by address, so the comparison does not depend on which comparator the planner chose. A
  // control word of 0 means the comparator is unused and is left out.
  std::map<std::uint32_t, std::uint32_t> controls;  // address -> control
  for (int i = 0; i < 8; ++i)
    if (word(4, i) != 0) controls[word(1, i)] = word(4, i);
  EXPECT_EQ(controls, (std::map<std::uint32_t, std::uint32_t>{{0x100, 0x3B00000u | 0x8000000u},    // read or write, stop
                                                              {0x200, 0x3300000u | 0x8000000u}}));  // the narrowed range
}

TEST_F(OnchipTest, WithoutConvertTheRangeCannotBeRealised) {
  // CONVert is on after the reset of all components.
  EMU_SetOnchipConvert(false);
  // The single address takes one of the two data comparators, and the range cannot be done with
  // the one that is left. As narrowing is off, the plan ends with -7.
  Set(0x100, 0x100, kBpRead, 0, kD);
  Set(0x200, 0x203, kBpRead, 0, kD);
  EXPECT_EQ(EMU_PlanResult(), -7);
  EXPECT_EQ(Key(), "#emu_nconvaonchip");
  // A negative plan result blocks the start as well, so the target never runs with a breakpoint
  // set that was not realised.
  EXPECT_EQ(Raised([this] { Go(); }), "#emu_bpinvalid");
}

TEST_F(OnchipTest, ElevenExclusionGroupsAreTooMany) {
  // Eleven different combinations of types over one and the same range. Because the types differ,
  // the entries do not count as duplicates and each forms its own exclusion group.
  const std::uint32_t types[] = {kBpRead, kBpWrite, kBpRead | kBpWrite, kBpAlpha, kBpBeta, kBpCharly,
                                 kBpDelta, kBpEcho, kBpAlpha | kBpBeta, kBpAlpha | kBpCharly, kBpAlpha | kBpDelta};
  for (std::uint32_t t : types) Set(0x100, 0x1FF, t, kBpOptExclude | kBpOptOnchip | kBpArgNoPlan, kD);
  EMU_PlanBreakpoints(0);
  EXPECT_EQ(EMU_PlanResult(), -2);
  EXPECT_EQ(Key(), "#emu_toomonchip");
}

TEST_F(OnchipTest, ASoftRangeIsRefused) {
  // A software breakpoint replaces one instruction, so a range of program addresses cannot be
  // realised with the SOFT option.
  Set(0x100, 0x1FF, kBpProgram, kBpOptSoft);
  EXPECT_EQ(EMU_PlanResult(), -1);
  EXPECT_EQ(Key(), "#emu_norsoft");
}

// Each case is refused by the planner for a different reason. The reset before each case removes
// the entry refused in the previous one, which would otherwise spoil the next plan too.
TEST_F(OnchipTest, PlanningRefusalsShowTheirKeys) {
  struct Case {
    const char* key;
    std::uint32_t types;
    std::uint32_t options;
    std::uint8_t cpuAccess;
  };
  const Case cases[] = {
      {"#emu_nohard", kBpRead, kBpOptHard, kCpuAccessDenied},                        // no flag memory, no comparators
      {"#emu_nocsoft", kBpProgram, kBpOptSoft | kBpOptTraceOn, kCpuAccessDenied},   // an action a software breakpoint cannot do
      {"#emu_nonstop", kBpProgram, kBpOptOnchip, kCpuAccessNonstop},                // a stop breakpoint in non-stop mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The reset runs under the denied setting, and the case's own setting is applied only
    // afterwards, for the planning of the new entry.
    EMU_System().cpuAccess = kCpuAccessDenied;
    EMU_ResetBreakpoints();
    EMU_System().cpuAccess = c.cpuAccess;
    Set(0x100, 0x100, c.types, c.options, (c.types & kBpProgram) ? kP : kD);
    EXPECT_EQ(Key(), c.key);
    EXPECT_LT(EMU_PlanResult(), 0);
    // The go refuses while the plan result is negative.
    if (c.cpuAccess != kCpuAccessNonstop) {
      EXPECT_EQ(Raised([] { EMU_UpdateBreakpointsInTarget(0); }), "#emu_bpinvalid");
    }
  }
  EMU_System().cpuAccess = kCpuAccessDenied;
}

// An instruction comparator can neither switch the trace on its own nor compare data. Each option
// has its own negative result, which tells the two refusals apart.
TEST_F(OnchipTest, ProgramComparatorRefusals) {
  struct Case {
    std::uint32_t options;
    int result;
  };
  for (const Case& c : {Case{kBpOptTraceEnable, -5}, Case{kBpOptData, -3}}) {
    SCOPED_TRACE(c.result);
    EMU_ResetBreakpoints();
    BreakpointDataCondition d;
    d.width = 4;
    // A term of kind 0 is a single value. The third field holds the bits to ignore, so 0 here
    // compares all bits of the value 5.
    d.terms.push_back({0, 5, 0});
    BreakpointSetArgs a;
    a.start = AddressValue{0x100, kP};
    a.types = kBpProgram;
    // The condition is attached in both passes, but only the second one sets kBpOptData. In the
    // first, kBpOptTraceEnable is the reason for the refusal.
    a.options = c.options | kBpOptOnchip;
    a.data = &d;
    EMU_SetBreakpoint(a);
    EXPECT_EQ(EMU_PlanResult(), c.result);
  }
}

TEST_F(OnchipTest, NothingIsSentWhenNoComparatorWasEverUsed) {
  // An unused comparator block costs no message. The block goes out once a comparator is in use,
  // and once more with zeros after the last one is gone, because otherwise the hardware would keep
  // stopping at the old address.
  Go();
  EXPECT_TRUE(hw_.blocks.empty());
  Set(0x100, 0x100, kBpProgram, kBpOptOnchip);
  Go();
  ASSERT_EQ(hw_.blocks.size(), 1u);
  EXPECT_EQ(LoadU32LE(&hw_.blocks[0][0]), 0x100u);
  EXPECT_EQ(LoadU32LE(&hw_.blocks[0][64 * 3]), 0x300000u | 0x8000000u);
  EMU_ResetBreakpoints();
  Go();
  ASSERT_EQ(hw_.blocks.size(), 2u);
  // Clearing is done by sending a complete block of zeros, so all 320 bytes have to be 0.
  EXPECT_EQ(hw_.blocks[1], std::vector<std::uint8_t>(320, 0));
}

TEST_F(OnchipTest, TheDebugConfigurationGivesTheComparatorCounts) {
  hw_.configWord67 = 0x04030000u;
  // Zeroed first, so the counts 4 and 3 can come only from the answer to the configuration message
  // and not from what SetUp left in the register image.
  EMU_RegisterContext(kRegCurrent)[67] = 0;
  ASSERT_EQ(EMU_ReadDebugConfiguration(), 1);
  EXPECT_EQ(EMU_InstructionComparatorCount(), 4);
  EXPECT_EQ(EMU_DataComparatorCount(), 3);
}

// ---- Software breakpoints in the target -------------------------------------------------------------------

TEST_F(BreakTest, ThreeHundredBreakpointsGoOutInBatchesOf255And45) {
  // With this message entry, software breakpoints travel in batches (code 64). The duplicate test
  // further down does not select it and finds single memory writes (code 11) instead.
  EMU_SelectMessageEntry(0x20);
  // Without hooks no comparator planner is involved, and program breakpoints are realised in
  // software.
  EMU_FixBreakpointHooks(BreakpointHooks{});
  for (std::uint32_t i = 0; i < 300; ++i) Set(0x1000 + 4 * i, 0x1000 + 4 * i, kBpProgram, kBpArgNoPlan);
  // Each address gets its own word, so a restore that mixed up two entries would be noticed. The
  // words are in place before planning, because the kind 1 batch already reads the code.
  for (std::uint32_t i = 0; i < 300; ++i) StoreU32LE(&target_.memory[0x1000 + 4 * i], 0x1000000u + i);
  EMU_PlanBreakpoints(0);
  EXPECT_EQ(EMU_PlanResult(), 0);
  // The number of entries is a single byte of the message, so a batch holds at most 255 and the
  // remaining 45 need a second one. Planning sends kind 1, which reads the code but inserts
  // nothing.
  EXPECT_EQ(hw_.batches, (std::vector<std::pair<int, int>>{{1, 255}, {1, 45}}));
  hw_.batches.clear();
  Go();
  EXPECT_EQ(hw_.batches, (std::vector<std::pair<int, int>>{{2, 255}, {2, 45}}));
  EXPECT_EQ(Word(0x1000), kNiosBreakInstruction);
  EXPECT_EQ(Word(0x1000 + 4 * 299), kNiosBreakInstruction);
  hw_.batches.clear();
  // The removal uses the same split with kind 3, and afterwards each of the 300 words has its own
  // contents back.
  EMU_RemoveSoftwareBreakpoints(0);
  EXPECT_EQ(hw_.batches, (std::vector<std::pair<int, int>>{{3, 255}, {3, 45}}));
  for (std::uint32_t i = 0; i < 300; ++i) ASSERT_EQ(Word(0x1000 + 4 * i), 0x1000000u + i) << i;
}

TEST_F(BreakTest, BatchesFitTheLinksPayloadLimit) {
  EMU_SelectMessageEntry(0x20);
  EMU_FixBreakpointHooks(BreakpointHooks{});
  // An entry takes 28 bytes and 4096 / 28 = 146.3, so 146 entries fit. Then 300 splits into 146,
  // 146 and 8, and the payload limit decides before the one-byte count does.
  EMU_SetPayloadLimit(4096);
  for (std::uint32_t i = 0; i < 300; ++i) Set(0x1000 + 4 * i, 0x1000 + 4 * i, kBpProgram, kBpArgNoPlan);
  EMU_PlanBreakpoints(0);
  EXPECT_EQ(hw_.batches, (std::vector<std::pair<int, int>>{{1, 146}, {1, 146}, {1, 8}}));
}

TEST_F(BreakTest, TwoBreakpointsAtOneAddressAreInsertedOnceAndRemovalRestoresTheCode) {
  EMU_FixBreakpointHooks(BreakpointHooks{});
  StoreU32LE(&target_.memory[0x100], 0x12345678u);
  Set(0x100, 0x100, kBpProgram);
  Set(0x100, 0x100, kBpProgram, kBpOptDisableHit);  // not a duplicate: other options
  ASSERT_EQ(Used().size(), 2u);
  // Forgets the traffic of the two Set calls, so only writes made by the start are counted.
  target_.sent.clear();
  Go();
  EXPECT_EQ(Word(0x100), kNiosBreakInstruction);
  int writes = 0;
  for (const RunSent& s : target_.Sent(11))
    if (s.w16 == 0x100 && s.w144 == kNiosBreakInstruction) ++writes;
  // A second insertion would read the break instruction as the code to save, and the removal would
  // then put the break instruction back instead of the program.
  EXPECT_EQ(writes, 1);
  // A memory read of the stopped target sees the program's code again.
  EMU_RemoveSoftwareBreakpoints(0);
  EXPECT_EQ(Word(0x100), 0x12345678u);
  // After the removal neither entry may still claim to be in the target, or the next start would
  // skip its insertion.
  for (const BreakpointEntry& e : EMU_Breakpoints()) EXPECT_FALSE(e.state & kBpStateInTarget);
}

TEST_F(BreakTest, AFailedInsertionIsError15AndAFailedRemovalError42) {
  EMU_SelectMessageEntry(0x20);
  EMU_FixBreakpointHooks(BreakpointHooks{});
  Set(0x100, 0x100, kBpProgram);
  Set(0x200, 0x200, kBpProgram);
  // Set only after both entries were planned, so the plan is valid and the failure strikes at the
  // insertion itself.
  hw_.failAddresses = {0x200};
  EXPECT_EQ(Raised([this] { Go(); }), EMU_StatusKey(15));
  EXPECT_EQ(EMU_FailingAddress().offset, 0x200u);
  hw_.failAddresses.clear();
  // Cleans up after the abandoned start. With the failure list empty, the following start succeeds
  // and both breakpoints are in the target.
  EMU_RemoveSoftwareBreakpoints(0);
  Go();
  hw_.failAddresses = {0x100};
  EMU_RemoveSoftwareBreakpoints(0);  // shown, and the removal goes on
  EXPECT_EQ(Key(), EMU_StatusKey(42));
  // The failed entry at 0x100 does not stop the removal: 0x200 has its original contents, 0,
  // again.
  EXPECT_EQ(Word(0x200), 0u);
}

TEST_F(BreakTest, AFailingPlacementFallsBackToAnOnchipComparator) {
  EMU_SelectMessageEntry(0x20);
  EMU_FixBreakpointHooks(BreakpointHooks{&AcceptAll, nullptr, nullptr});
  // The placement of a software breakpoint is tried during planning, so this address fails before
  // any start, and the planner can still choose another way.
  hw_.failAddresses = {0x300};
  Set(0x300, 0x300, kBpProgram);
  EXPECT_EQ(EMU_PlanResult(), 0);
  const auto it = std::find_if(EMU_Breakpoints().begin(), EMU_Breakpoints().end(),
                               [](const BreakpointEntry& x) { return x.state != 0; });
  // Fallback is recorded beside Onchip, which distinguishes this entry from one that was put on a
  // comparator by request.
  EXPECT_TRUE(it->state & kBpStateOnchip);
  EXPECT_TRUE(it->state & kBpStateFallback);
  // With SOFT asked for explicitly the run fails.
  EMU_ResetBreakpoints();
  Set(0x300, 0x300, kBpProgram, kBpOptSoft);
  // An explicit SOFT request is binding: the accepting on-chip hook is available here too, but it
  // is not used as a way out.
  EXPECT_LT(EMU_PlanResult(), 0);
}

TEST_F(BreakTest, AChangeWhileRunningThatMayNotStopTheTargetIsUndone) {
  EMU_FixBreakpointHooks(BreakpointHooks{});
  Set(0x100, 0x100, kBpProgram);
  // Called directly instead of through Go, because Go would mark the target stopped again and this
  // test needs it running.
  EMU_UpdateBreakpointsInTarget(0);
  ASSERT_EQ(EMU_RunState(), 1);
  // The processor may neither be stopped for the change nor be accessed while it runs, so the new
  // breakpoint has no way into the target.
  EMU_System().cpuAccess = kCpuAccessDenied;
  EMU_System().memAccessDenied = true;
  Set(0x200, 0x200, kBpProgram);
  EXPECT_EQ(Key(), EMU_StatusKey(6));
  // The entry is taken out of the table again, so the table keeps matching what the running target
  // really contains.
  EXPECT_EQ(Used(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x100, 0x100}}));
  EXPECT_EQ(Word(0x200), 0u);
  EXPECT_EQ(EMU_RunState(), 1);
}

TEST_F(BreakTest, AChangeWhileRunningStopsTheTargetOnceWhenThatIsAllowed) {
  EMU_FixBreakpointHooks(BreakpointHooks{});
  // Original code at the new address. It has to survive the insertion made during the short stop
  // and come back at the end.
  StoreU32LE(&target_.memory[0x200], 0xCAFEF00Du);
  EMU_UpdateBreakpointsInTarget(0);
  ASSERT_EQ(EMU_RunState(), 1);
  EMU_System().cpuAccess = kCpuAccessEnable;
  // Cleared so that the codes examined below come from the Set call alone.
  target_.sent.clear();
  Set(0x200, 0x200, kBpProgram);
  EXPECT_EQ(EMU_PlanResult(), 0);
  EXPECT_EQ(Word(0x200), kNiosBreakInstruction);
  const std::vector<std::uint8_t> codes = target_.Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), 45), codes.end());  // stopped
  // The start has to be the last message. Anything sent after it would reach a target that is
  // running again.
  EXPECT_EQ(codes.back(), 44);  // and started again
  EXPECT_EQ(EMU_RunState(), 1);  // and started again
  // At the stop the program's code comes back.
  target_.running = false;
  EMU_System().runState = 0;
  EMU_RemoveSoftwareBreakpoints(0);
  EXPECT_EQ(Word(0x200), 0xCAFEF00Du);
}

TEST_F(BreakTest, SimulatorComparatorsNumberTheirEntriesAndReportHits) {
  // Puts the simulator's own planner in the on-chip hook. It numbers the entries it accepts, and
  // the hit function answers with that number, or 0 for no hit.
  EMU_FixBreakpointHooks(BreakpointHooks{&EMU_PlanSimulatorComparators, nullptr, nullptr});
  Set(0x100, 0x10F, kBpWrite, 0, kD);
  EXPECT_EQ(EMU_PlanResult(), 0);
  EXPECT_EQ(EMU_SimulatorBreakpointHit(0x103, 0, 4, kBpWrite), 1);
  // The trigger offset is the start of the entry that was hit, 0x100, and not the accessed address
  // 0x103.
  EXPECT_EQ(EMU_TriggerOffset().offset, 0x100u);
  EXPECT_EQ(EMU_SimulatorBreakpointHit(0x103, 0, 4, kBpRead), 0);
  EXPECT_EQ(EMU_SimulatorBreakpointHit(0x200, 0, 4, kBpWrite), 0);
  // Ten more single addresses join the write range that is still in the table, which makes eleven
  // and one more than the planner takes.
  for (std::uint32_t i = 0; i < 10; ++i) Set(0x1000 + 16 * i, 0x1000 + 16 * i, kBpRead, kBpArgNoPlan, kD);
  EMU_PlanBreakpoints(0);
  EXPECT_EQ(EMU_PlanResult(), -2);  // eleven entries
}

// Breakpoints shared with a pager in the target. The debugger publishes its software breakpoints
// in a table whose place comes from a header at 0x3000, so that the pager can take account of them
// when it loads other code. The table starts at 0x4000.
class PagerTest : public BreakTest {
 protected:
  void SetUp() override {
    BreakTest::SetUp();
    EMU_FixBreakpointHooks(BreakpointHooks{});
    // The header has to be valid in target memory before the mode is switched on, and its address
    // is set in between.
    Header(8);
    EMU_PagerHeader().address = AddressValue{0x3000, kD};
    EMU_SetPagerMode(true);
  }
  void Header(std::uint32_t slots) {
    // The five header words: the table address, the number of slots, a word of 0, the generation
    // counter at offset 12, and a fixed last word. The tests raise the counter when they play the
    // pager's part.
    const std::uint32_t words[5] = {0x4000, slots, 0, 1, 0x50323054u};
    for (int i = 0; i < 5; ++i) StoreU32LE(&target_.memory[0x3000 + 4 * static_cast<std::size_t>(i)], words[i]);
  }
  // The slot states and addresses of the table in target memory.
  std::vector<std::pair<int, std::uint32_t>> Table() const {
    std::vector<std::pair<int, std::uint32_t>> out;
    // A slot takes 20 bytes: the state at 0, the code length at 1, the address at 8, the inserted
    // code at 12 and the original code at 16. A state of 0 ends the table.
    for (std::size_t at = 0x4000; target_.memory[at] != 0; at += 20)
      out.emplace_back(target_.memory[at], LoadU32LE(&target_.memory[at + 8]));
    return out;
  }
  // The counterpart of Go: it marks the target stopped and removes the software breakpoints, as
  // happens at a real stop.
  void Stop() {
    target_.running = false;
    EMU_System().runState = 0;
    EMU_RemoveSoftwareBreakpoints(0);
  }
};

TEST_F(PagerTest, TheTableFollowsTheSoftwareBreakpoints) {
  Set(0x100, 0x100, kBpProgram);
  Set(0x104, 0x104, kBpProgram);
  Go();
  // Slots written for the first time carry state 3. From the next start on they carry 2, and a
  // deleted breakpoint turns its slot to 4.
  EXPECT_EQ(Table(), (std::vector<std::pair<int, std::uint32_t>>{{3, 0x100}, {3, 0x104}}));
  EXPECT_EQ(target_.memory[0x4000 + 1], 4);                           // code length
  EXPECT_EQ(LoadU32LE(&target_.memory[0x4000 + 12]), kNiosBreakInstruction);
  Stop();
  Go();
  EXPECT_EQ(Table(), (std::vector<std::pair<int, std::uint32_t>>{{2, 0x100}, {2, 0x104}}));
  Stop();
  const AddressValue gone{0x100, kP};
  // A null end pointer deletes at the one address only.
  EMU_DeleteBreakpoint(gone, nullptr, kBpProgram, 0);
  Go();
  // The deleted breakpoint keeps its slot, so 0x104 stays in the second place.
  EXPECT_EQ(Table(), (std::vector<std::pair<int, std::uint32_t>>{{4, 0x100}, {2, 0x104}}));
}

TEST_F(PagerTest, AFullTableAbandonsTheGo) {
  Header(2);  // one usable slot
  Set(0x100, 0x100, kBpProgram);
  Set(0x104, 0x104, kBpProgram);
  EXPECT_NE(Raised([this] { Go(); }), "");
  // The start is given up as a whole, although the first breakpoint alone would have found a slot.
  EXPECT_EQ(EMU_RunState(), 0);
}

// ---- The software-only hook of the GDB back-end -----------------------------------------------------------

TEST_F(BreakTest, TheGdbHookTakesProgramBreakpointsOnly) {
  // The second hook takes over the realisation. It only collects requests, so the checks below
  // look at its count and not at the target memory.
  EMU_FixBreakpointHooks(BreakpointHooks{nullptr, &EMU_PlanSoftwareOnly, nullptr});
  Set(0x100, 0x100, kBpProgram);
  Set(0x100, 0x100, kBpProgram, kBpOptDisableHit);
  Set(0x104, 0x104, kBpProgram);
  EXPECT_EQ(EMU_PlanResult(), 0);
  // Three entries, but the two at 0x100 share one request, so only 0x100 and 0x104 are counted.
  EXPECT_EQ(EMU_SoftwareRequestCount(), 2);
  // No memory was written by the debugger itself.
  EXPECT_TRUE(target_.Sent(11).empty());
  Set(0x200, 0x2FF, kBpProgram, kBpOptSoft);
  EXPECT_EQ(Key(), "#emu_norsoft");
}

// ---- Comparator value conversion --------------------------------------------------------------------------

TEST(BreakTermTest, RangesBecomeValueAndMask) {
  struct Case {
    std::uint64_t a, b;
    bool allow;
    int result;
  };
  // The range 0x1000--0x1FFF is an aligned block and can be written as value and mask. The range
  // 0x1000--0x1800 cannot: it is refused with -8, or widened to 0x1FFF when widening is allowed.
  const Case cases[] = {{0x1000, 0x1FFF, false, 1}, {0x1000, 0x1800, false, -8}, {0x1000, 0x1800, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    BreakpointDataCondition r;
    r.terms.push_back({1, c.a, c.b});
    std::uint64_t value = 0;
    std::uint32_t lanes = 0;
    int result = EMU_ConvertTerm(r, 0, c.allow, 1, 0, 0, &value, &lanes);
    EXPECT_EQ(result, c.result);
    // Result 2 means that the term was changed but nothing was converted yet. The caller has to
    // call again, and the second call then delivers value and mask.
    if (result == 2) {
      EXPECT_EQ(r.terms[0].b, 0x1FFFu);  // widened to the aligned block
      result = EMU_ConvertTerm(r, 0, c.allow, 1, 0, 0, &value, &lanes);
    }
    if (result == 1) {
      EXPECT_EQ(value, 0x1000u);
      // A set bit means that this part is ignored: the low 12 bits may take any value, which
      // covers 0x1000 to 0x1FFF.
      EXPECT_EQ(lanes, 0xFFFu);
    }
  }
}

TEST(BreakTermTest, HalfALaneIsRefusedOrWidened) {
  for (bool allow : {false, true}) {
    BreakpointDataCondition r;
    // The value 0x12 with its low 4 bits ignored. With 8 bits to a lane that is half a lane, which
    // the comparison cannot express.
    r.terms.push_back({0, 0x12, 0x0F});
    std::uint64_t value = 0;
    std::uint32_t lanes = 0;
    EXPECT_EQ(EMU_ConvertTerm(r, 0, allow, 8, 0, 0, &value, &lanes), allow ? 2 : -8);
    if (!allow) continue;
    EXPECT_EQ(EMU_ConvertTerm(r, 0, allow, 8, 0, 0, &value, &lanes), 1);
    // Widening ignores the whole first lane: its bit in lanes is set and its part of the value
    // becomes 0, so nothing of 0x12 is left to compare.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(lanes, 0x1u);
  }
}

TEST(BreakTermTest, AByteValueMovesToItsLaneOfTheBus) {
  for (int little : {1, 0}) {
    // The byte order is global state, so the last line of the test sets it back to little endian
    // for the tests that follow.
    EMU_CoreState().targetLittleEndian = static_cast<std::uint8_t>(little);
    BreakpointDataCondition r;
    r.width = 1;
    r.terms.push_back({0, 0x5A, 0});
    std::uint64_t value = 0;
    std::uint32_t lanes = 0;
    ASSERT_EQ(EMU_ConvertTerm(r, 0, false, 8, 32, 0x101, &value, &lanes), 1);
    // Address 0x101 is byte 1 of a 32-bit bus. In little endian that is bits 8 to 15, giving
    // 0x5A00, and in big endian bits 16 to 23, giving 0x5A0000. The lane mask leaves just that
    // byte compared: 0xD has bit 1 clear and 0xB has bit 2 clear.
    EXPECT_EQ(value, little ? 0x5A00u : 0x5A0000u);
    EXPECT_EQ(lanes & 0xF, little ? 0xDu : 0xBu);
  }
  EMU_CoreState().targetLittleEndian = 1;
}

TEST(BreakTermTest, BoundsOfARangeStartingAtZero) {
  BreakpointDataCondition r;
  r.terms.push_back({1, 0, 10});
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::uint32_t lanes = 0;
  int flags = 0;
  ASSERT_EQ(EMU_ConvertTermToBounds(r, 0, 8, 0, 0, &lo, &hi, &lanes, &flags), 1);
  EXPECT_EQ(flags, 1);
  // The bounds are exclusive. For the range 0 to 10 the upper one is 11, and the lower one would
  // be 0 - 1, which wraps to all ones. The flags value 1 comes with this case, so that the lower
  // bound is not taken literally.
  EXPECT_EQ(lo, ~0ull);
  EXPECT_EQ(hi, 11u);
  bool exact = false;
  EXPECT_EQ(EMU_RangeMask(0x1000, 0x1FFF, &exact), 0xFFFu);
  EXPECT_TRUE(exact);
  // The highest bit in which 0x1000 and 0x1800 differ is 0x800, so the mask covers it and all bits
  // below: 0xFFF. This takes in more than the range, hence exact is false.
  EXPECT_EQ(EMU_RangeMask(0x1000, 0x1800, &exact), 0xFFFu);
  EXPECT_FALSE(exact);
}

// ---- Flag memory ----------------------------------------------------------------------------------------

class FlagTest : public BreakTest {
 protected:
  void SetUp() override {
    BreakTest::SetUp();
    // Selects the message entry under which the FLAG memory is available; without it the FLAG
    // commands are locked. The map below then gives addresses 0 to 0xFFFF read and write flags,
    // and the tests of this group place their hardware breakpoints inside that area.
    EMU_SelectMessageEntry(0x40);
    EMU_FixBreakpointHooks(BreakpointHooks{&AcceptAll, nullptr, nullptr});
    const AddressValue s{0, 0};
    const AddressValue e{0xFFFF, 0};
    MAP_ApplyRange(0, &s, &e, kMapReadFlag | kMapWriteFlag, kMapReadFlag | kMapWriteFlag, 0, 0);
  }
  int Records() const {
    // Adds up the record counts of the messages instead of counting the messages, since one
    // message can carry several records.
    int n = 0;
    for (const RunSent& s : target_.Sent(21)) n += static_cast<int>(s.w20);
    return n;
  }
};

TEST_F(FlagTest, FourKindsTakeTheFourCodesAndAFifthIsTooMany) {
  Set(0x100, 0x10F, kBpRead, kBpOptHard, kD);
  Set(0x200, 0x20F, kBpWrite, kBpOptHard, kD);
  Set(0x300, 0x30F, kBpAlpha, 0, kD);
  Set(0x400, 0x40F, kBpBeta, 0, kD);
  EXPECT_EQ(EMU_PlanResult(), 0);
  std::vector<int> codes;
  for (int k = 0; k < 4; ++k) codes.push_back(EMU_FlagMemoryCode(k));
  // Each kind of breakpoint takes one bit of a four-bit code, in the order in which the kinds were
  // set. That is why a fifth kind cannot be represented.
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 4, 8}));
  EXPECT_GT(Records(), 0);
  Set(0x500, 0x50F, kBpCharly, 0, kD);
  EXPECT_EQ(Key(), "#emu_toomanybpt");
  EXPECT_LT(EMU_PlanResult(), 0);
}

TEST_F(FlagTest, AnUnchangedTableSendsNoRecords) {
  Set(0x100, 0x10F, kBpRead, kBpOptHard, kD);
  // Remembered because the Set call has already sent its records. The check compares the
  // difference, not an absolute number.
  const int before = Records();
  EMU_CheckBreakpoints();
  EXPECT_EQ(Records(), before);
}

TEST_F(FlagTest, SaveAndLoadRoundTrip) {
  CoreTempDir dir;
  const std::string file = dir / "flags.fdt";
  // The values 0, 1, 2 repeat, so no two neighbouring bytes are equal and each of the 0x30 bytes
  // forms a run of its own.
  for (std::uint32_t i = 0; i < 0x30; ++i) hw_.flags[0x1000 + i] = static_cast<std::uint8_t>(i % 3);
  hw_.flags[0x2000] = 2;
  ASSERT_EQ(Run("FLAG.SAVE " + file + " P:0x1000--0x102F"), "");
  ASSERT_EQ(Run("FLAG.SAVE " + file + ".2 P:0x2000"), "");
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file header of 32 bytes, one record header of 16 and the 0x30 flag bytes: 96 bytes in all.
  ASSERT_EQ(bytes.size(), 32u + 16 + 0x30);
  EXPECT_EQ(std::string(bytes.data(), 17), "korvane flag data");
  EXPECT_EQ(bytes[30], 0x1A);
  const std::map<std::uint32_t, std::uint8_t> saved = hw_.flags;
  hw_.flags.clear();
  hw_.flagWrites = 0;
  ASSERT_EQ(Run("FLAG.LOAD " + file), "");
  // Loaded with /Accumulate, so the marks from the first file have to be still there when the
  // comparison below runs.
  ASSERT_EQ(Run("FLAG.LOAD " + file + ".2 /Accumulate"), "");
  for (const auto& [address, value] : saved)
    EXPECT_EQ(hw_.flags[address], value) << std::hex << address;
  // One message per run of equal bytes: 0x30 alternating bytes and one more.
  EXPECT_EQ(hw_.flagWrites, 0x30 + 1);
}

TEST_F(FlagTest, LoadRefusesAnotherMagicAndARecordPastTheFile) {
  CoreTempDir dir;
  const std::string bad = dir / "bad.fdt";
  // Exactly as long as a file header, so the refusal comes from its contents and not from a file
  // that is too short.
  std::ofstream(bad, std::ios::binary) << std::string(32, 'x');
  EXPECT_EQ(Run("FLAG.LOAD " + bad), "#ana_invmagic");
  // A header that claims more bytes than the file holds.
  const std::string shortFile = dir / "short.fdt";
  {
    // Builds a valid file header: the text padded with blanks to 30 bytes, then 0x1A and a zero
    // byte. The record header that follows has the start address at 0 and the length at 8, both
    // little endian.
    std::string magic = "korvane flag data";
    magic.resize(30, ' ');
    magic += '\x1A';
    magic += '\0';
    std::string header(16, '\0');
    header[8] = '\x00';
    header[9] = '\x10';  // 0x1000 bytes
    std::ofstream(shortFile, std::ios::binary) << magic << header << "abc";
  }
  hw_.flagWrites = 0;
  EXPECT_NE(Run("FLAG.LOAD " + shortFile), "");
  // The length is checked against the file before the first write, so a damaged file leaves the
  // FLAG memory as it was.
  EXPECT_EQ(hw_.flagWrites, 0);
  // A record that runs past the end of the 32-bit address space.
  const std::string wrapFile = dir / "wrap.fdt";
  {
    std::string magic = "korvane flag data";
    magic.resize(30, ' ');
    magic += '\x1A';
    magic += '\0';
    std::string header(16, '\0');
    // The last address would be 0xFFFFFFF8 + 15, which is past 0xFFFFFFFF. Without the refusal the
    // marks would continue at address 0.
    const std::uint8_t start[4] = {0xF8, 0xFF, 0xFF, 0xFF};  // 0xFFFFFFF8, 16 bytes
    std::memcpy(header.data(), start, 4);
    header[8] = 16;
    std::ofstream(wrapFile, std::ios::binary) << magic << header << std::string(16, '\1');
  }
  EXPECT_NE(Run("FLAG.LOAD " + wrapFile), "");
  EXPECT_EQ(hw_.flagWrites, 0);
}

TEST_F(FlagTest, WritesGoToTheTranslatedAddressAndStopWhereNoneExists) {
  MMU_State().translationOn = true;
  ASSERT_EQ(Run("FLAG.Set P:0x1000--0x10FF /Flag Read"), "");
  // With translation on but no protection, an address without a table entry stands for itself, so
  // the marks appear at the same addresses.
  EXPECT_EQ(hw_.flagWrites, 1);
  EXPECT_EQ(hw_.flags[0x10FF], 1);
  // Without a table entry no address translates: nothing is written and
  // the command fails with the status of the missing translation.
  MMU_State().protection = true;
  EXPECT_NE(Run("FLAG.Set P:0x2000--0x20FF /Flag Read"), "");
  EXPECT_EQ(hw_.flagWrites, 1);
  // Asked with count, because the index operator would create the entry whose absence is being
  // checked.
  EXPECT_EQ(hw_.flags.count(0x2000), 0u);
}

TEST_F(BreakTest, WithoutFlagMemoryTheFlagGroupIsLocked) {
  // The lock depends on the selected message entry, so the same command is refused here and
  // accepted after the entry with FLAG memory is chosen.
  EXPECT_EQ(Run("FLAG.Init"), "##cbf_lockcomm");
  EMU_SelectMessageEntry(0x40);
  EXPECT_EQ(Run("FLAG.Init"), "");
}

TEST_F(FlagTest, ARangeListClearsTheWriteOrTheReadBit) {
  hw_.flags[0x100] = 3;
  hw_.flags[0x200] = 3;
  const std::vector<std::pair<AddressValue, AddressValue>> list = {{{0x100, kP}, {0x100, kP}}, {{0x200, kP}, {0x200, kP}}};
  // First argument 1 clears the write bit, turning 3 into 1, and 0 clears the read bit, turning 1
  // into 0. The size 256 is refused with -1 in the last call.
  EXPECT_EQ(FLAG_SetRangeList(1, 512, list), 0);
  EXPECT_EQ(hw_.flags[0x100], 1);
  EXPECT_EQ(hw_.flags[0x200], 1);
  EXPECT_EQ(FLAG_SetRangeList(0, 512, list), 0);
  EXPECT_EQ(hw_.flags[0x100], 0);
  EXPECT_EQ(FLAG_SetRangeList(0, 256, list), -1);
}

TEST_F(FlagTest, SetAndDeleteWithTheFlagChoice) {
  ASSERT_EQ(Run("FLAG.Set P:0x1000--0x1FFF /Flag Write"), "");
  // The range of 0x1000 bytes with one value goes out as a single message.
  EXPECT_EQ(hw_.flagWrites, 1);
  EXPECT_EQ(hw_.flags[0x1000], 2);
  EXPECT_EQ(hw_.flags[0x1FFF], 2);
  ASSERT_EQ(Run("FLAG.Delete P:0x1000"), "");
  // Without a range the deletion touches one byte only, so the neighbour at 0x1001 keeps its mark.
  EXPECT_EQ(hw_.flags[0x1000], 0);
  EXPECT_EQ(hw_.flags[0x1001], 2);
}

TEST_F(BreakTest, TheBreakInstructionIsInTheTargetsByteOrder) {
  for (int little : {1, 0}) {
    EMU_CoreState().targetLittleEndian = static_cast<std::uint8_t>(little);
    BreakpointEntry e;
    EMU_LoadBreakpointCode(e);
    EXPECT_EQ(e.codeLength, 4);
    // The code is stored as the bytes the target will see, so it reverses with the byte order.
    // EMU_BreakCodeValue turns it back into the same instruction word in either case.
    const std::vector<std::uint8_t> bytes(e.breakCode, e.breakCode + 4);
    EXPECT_EQ(bytes, little ? (std::vector<std::uint8_t>{0x3A, 0xA0, 0x3D, 0x00})
                            : (std::vector<std::uint8_t>{0x00, 0x3D, 0xA0, 0x3A}));
    EXPECT_EQ(EMU_BreakCodeValue(e), kNiosBreakInstruction);
  }
  EMU_CoreState().targetLittleEndian = 1;
}

// ---- Steps from flash -----------------------------------------------------------------------------------------

TEST_F(BreakTest, AStepFromFlashRunsACopyInTheWorkArea) {
  EXPECT_EQ(Raised([] { EMU_StepFromFlashCopy(); }), "#flash_notset");
  // The area is 0x18 bytes long, room for six instructions. The tail that must stay free limits
  // how many copies are placed before the area is used from its start again.
  FLASH_WorkArea() = FlashWorkArea{0x6000, 0x18};
  // A recognisable word that belongs to the target's own contents. It has to be back after the
  // copy is undone.
  StoreU32LE(&target_.memory[0x6000], 0xAAAAAAAAu);
  StoreU32LE(&target_.memory[0x100], 0x10800044u);  // addi r2, r2, 1
  target_.regs[64] = 0x100;
  Fetch();
  ASSERT_EQ(EMU_StepFromFlashCopy(), 1);
  EXPECT_EQ(Word(0x6000), 0x10800044u);
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x6000u);
  EXPECT_EQ(EMU_FlashCopyOrigin(0), 0x100u);
  // The step ran the copy: back to the instruction after the original.
  EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, 0x6004);
  EMU_UndoFlashCopy();
  // The program counter is carried back by its distance from the copy: 0x6004 - 0x6000 + 0x100 =
  // 0x104.
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x104u);
  EXPECT_EQ(Word(0x6000), 0xAAAAAAAAu);
  // A branch is evaluated here; a no-operation runs in the area.
  StoreU32LE(&target_.memory[0x104], 0x00000106u);  // br +4
  ASSERT_EQ(EMU_StepFromFlashCopy(), 1);
  // The branch itself is not copied, because a relative branch would lead somewhere else from the
  // work area. The step runs a no-operation in the second place of the area, and the branch target
  // is applied when the copy is undone.
  EXPECT_EQ(Word(0x6004), 0x0001883Au);
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x6004u);
  EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, 0x6008);
  EMU_UndoFlashCopy();
  // The branch at 0x104 counts from the following instruction: 0x104 + 4 + 4 = 0x10C.
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x10Cu);
  // A copy that would end within 16 bytes of the area's end starts over at 0.
  EMU_SetRegister(kRegCurrent, kRegNumberPp, 0xFFFFFFFFu, 0x100);
  ASSERT_EQ(EMU_StepFromFlashCopy(), 1);
  // The third copy would go to 0x6008 and end at 0x600C, which leaves 12 of the 0x18 bytes. The
  // second ended at 0x6008 and left exactly 16, so it was still allowed.
  EXPECT_EQ(EMU_RegisterImage().regs[kRegWordPc], 0x6000u);
}

// ---- Address selectors -------------------------------------------------------------------------------------

TEST(SelectorTest, RangeSlotsAndSelectorBits) {
  struct Case {
    std::uint32_t start, end;
    int slots;
  };
  // Within one 2 KB block one slot; across a 2 KB boundary two; open on one side one.
  for (const Case& c : {Case{0x7F0, 0x810, 2}, Case{0x800, 0x8FF, 1}, Case{0x1000, 0xFFFFFFFFu, 1}}) {
    AddressSelector s;
    s.start = c.start;
    s.end = c.end;
    s.kind = 32;
    // The slots are counted per compilation, so each case starts from an empty set of tables.
    ASSERT_EQ(EMU_CompileAddressSelectors({s}, 'A'), 1);
    EXPECT_EQ(EMU_SelectorTables().slotsUsed, c.slots) << std::hex << c.start;
  }
  // A write-only selector of kind 64 in slot 0: its bit is set only for the
  // codes with range result 1 and the write direction.
  AddressSelector w;
  w.start = 0x800;
  w.end = 0x8FF;
  w.kind = 64;
  w.access = 16;
  ASSERT_EQ(EMU_CompileAddressSelectors({w}, 'A'), 1);
  const SelectorTables& t = EMU_SelectorTables();
  EXPECT_EQ(EMU_SelectorIndexOfKind(64), 0);
  // In the index of the selector table, bit 8 stands for a write and the low bits for the range
  // result. So 0x101 is a write inside the range, 0x001 a read inside it and 0x100 a write outside
  // it.
  EXPECT_EQ(t.selectors[0x101] & 1, 1);
  EXPECT_EQ(t.selectors[0x001] & 1, 0);
  EXPECT_EQ(t.selectors[0x100] & 1, 0);
  EXPECT_EQ(t.selectors[0x100] & 0xFE, 0xFE);  // unused kind entries are set everywhere
  // Bits 3-10 of 0x800..0x8FF: all lanes of the first 32 words, none after.
  EXPECT_EQ(t.low[0], 0xFF);
  // The range has 256 bytes and each table step stands for 8 of them, so steps 0 to 31 are filled
  // and step 32 is the first one outside.
  EXPECT_EQ(t.low[2 * 31], 0xFF);
  EXPECT_EQ(t.low[2 * 32], 0x00);
  // Nine selectors are too many; other kinds are skipped.
  std::vector<AddressSelector> many(9, w);
  EXPECT_EQ(EMU_CompileAddressSelectors(many, 'A'), -2);
  AddressSelector odd = w;
  odd.kind = 1024;
  // Selectors of a kind the tables do not serve are left out before the limit is applied, so nine
  // of them still compile.
  EXPECT_EQ(EMU_CompileAddressSelectors(std::vector<AddressSelector>(9, odd), 'A'), 1);
}

// ---- System files ----------------------------------------------------------------------------------------

TEST_F(BreakTest, SystemFileHeaders) {
  // Writes a header of 112 bytes for each case and has it checked. Result 0 accepts the file, -1
  // stands for a wrong magic or stored name, -2 for a missing marker, and -3 for a version or file
  // that does not fit.
  CoreTempDir dir;
  struct Case {
    const char* name;
    const char* magic;
    std::uint8_t format;
    const char* storedName;
    std::uint32_t version;
    int result;
    std::uint8_t module = kModuleNone;  // at position 0 of the box
    bool marker = false;                // "EmuVOJ" of the newer interface
  };
  const Case cases[] = {
      {"fccnios.kvn", "korvane", 6, "fccnios.kvn", 1, 0},
      {"fccnios.kvn", "korvane", 6, "fccnios.kvn", 1, -2, 0x27, false},  // the newer interface needs the marker
      {"fccnios.kvn", "korvane", 6, "fccnios.kvn", 1, 0, 0x27, true},
      {"fccnios.kvn", "korvane", 6, "fccnios.kvn", 1, 0, 0x26, false},
      {"fccnios.kvn", "korvane", 6, "fccnios.kvn", 2, -3},
      {"fccarm.kvn", "korvane", 6, "fccarm.kvn", 1, -3},
      {"fccnios.kvn", "korvane", 5, "someother.kvn", 1, 0},  // format 5: the stored name is not checked
      {"fccnios.kvn", "korvane", 6, "someother.kvn", 1, -1},
      {"fccnios.kvn", "kovrane", 6, "fccnios.kvn", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.storedName + " " + std::to_string(c.version));
    std::vector<std::uint8_t> header(112, 0);
    // The header is zeroed beforehand, so copying the seven letters without their terminator is
    // enough. The fields used are the magic at 0, the name at 32, the version at 48, the format at
    // 57 and the marker at 104.
    std::memcpy(header.data(), c.magic, 7);
    std::memcpy(header.data() + 32, c.storedName, std::strlen(c.storedName));
    StoreU32LE(header.data() + 48, c.version);
    header[57] = c.format;
    if (c.marker) std::memcpy(header.data() + 104, "EmuVOJ", 7);
    // Set for each case, since the module list is kept globally and decides whether the marker is
    // required.
    EMU_SetModuleList({c.module});
    const std::string path = dir / c.name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), 112);
    BufferedFile* f = FILE_Open(path.c_str(), kFileRead);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(EMU_CheckSystemFileHeader(f), c.result);
    EXPECT_EQ(FILE_Tell(f), 0u);  // the position is restored
    FILE_Close(f);
  }
}

// ---- FLAG list windows and STOre ------------------------------------------------------------------------

class FlagWindowTest : public FlagTest {
 protected:
  // Adds a screen and two functions to the FLAG set-up. The screen is wide and tall enough for
  // whole list lines, and main has 32 bytes, which makes the percentages in the function list easy
  // to check.
  void SetUp() override {
    FlagTest::SetUp();
    WIN_Init();
    WIN_SetDisplayMaximum(160, 60, 8, 16);
    WIN_SetScreenSize(160, 60);
    symtest::AddFunction(0x1000, 0x101F, "main");
    symtest::AddFunction(0x1020, 0x10FF, "helper");
  }
  // Writes marks into the emulated hardware, with last included. It replaces the byte, so later
  // calls override earlier ones where they overlap. Bit 0 is read and bit 1 is write.
  void Marks(std::uint32_t first, std::uint32_t last, std::uint8_t value) {
    for (std::uint32_t a = first; a <= last; ++a) hw_.flags[a] = value;
  }
  static WindowRecord& Top() { return *WIN_At(0); }
  static std::vector<RangeLine> Lines() {
    std::size_t n = 0;
    // The lines belong to the window and change with the next draw or scroll. They are copied into
    // a vector so that a test can compare them later.
    const RangeLine* lines = EMU_RangeWindowLines(Top(), &n);
    return std::vector<RangeLine>(lines, lines + n);
  }
  // The text of a body line: control characters as '.', trailing blanks dropped.
  static std::string BodyLine(int line) {
    WindowRecord& w = Top();
    // A row is bufferWidth cells long even where the window shows fewer. The low 8 bits of a cell
    // are its character.
    const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(line) * w.bufferWidth;
    std::string text;
    for (int i = 0; i < std::min<int>(w.contentWidth, w.bufferWidth - w.bufferLeft); ++i) {
      const auto c = static_cast<unsigned char>(row[i] & 0xFF);
      text += (c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  static void Scroll(std::int32_t lines) {
    // The distance is passed through the global scroll request, and the draw afterwards computes
    // the lines for the new position.
    WIN_ScrollRequest().lineStep = lines;
    EMU_RangeWindowScroll(Top());
    WIN_DrawAll(1);
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

struct Run3 {
  std::uint64_t start, end;
  std::uint32_t mark;
  bool operator==(const Run3&) const = default;
};
// Reduces the window's lines to what the tests compare. Lines that are not finished runs are
// skipped, and the mark is cut down to the read bit 0x100 and the write bit 0x200.
std::vector<Run3> Runs(const std::vector<RangeLine>& lines) {
  std::vector<Run3> out;
  for (const RangeLine& l : lines)
    if (l.state == kRangeLineRun) out.push_back({l.start, l.end, l.mark & 0x300});
  return out;
}

TEST_F(FlagWindowTest, ListShowsOneLinePerRunWithItsMarksAndSymbol) {
  Marks(0x1000, 0x100F, 2);
  Marks(0x1010, 0x101F, 1);
  Marks(0x1FF0, 0x2010, 3);  // across a 4 KB block boundary: still one run
  // Wide enough for the symbols' scoped names ("\\Global\\main+0x10").
  WIN_PendingDefinition().width = 100;
  ASSERT_EQ(Run("FLAG.List P:0x1000--0x2FFF"), "");
  WIN_DrawAll(1);
  // The stretches without marks are runs as well, so the list covers the range from 0x1000 to
  // 0x2FFF without a gap.
  EXPECT_EQ(Runs(Lines()), (std::vector<Run3>{{0x1000, 0x100F, 0x200},
                                              {0x1010, 0x101F, 0x100},
                                              {0x1020, 0x1FEF, 0},
                                              {0x1FF0, 0x2010, 0x300},
                                              {0x2011, 0x2FFF, 0}}));
  const std::string first = BodyLine(0);
  EXPECT_NE(first.find("WRITE"), std::string::npos) << first;
  EXPECT_NE(first.find("main"), std::string::npos) << first;
  EXPECT_NE(BodyLine(1).find(" READ"), std::string::npos) << BodyLine(1);
  EXPECT_NE(BodyLine(1).find("main+0x10"), std::string::npos) << BodyLine(1);
  EXPECT_NE(BodyLine(3).find("WRITE READ"), std::string::npos) << BodyLine(3);
  EXPECT_EQ(BodyLine(5), "");  // beyond the range
}

TEST_F(FlagWindowTest, ScrollingMovesOverTheRunsBothWays) {
  // Eight blocks of 0x100 bytes with marks 0 and 1 in turn. Equal neighbours would merge into one
  // run and the list would have fewer than eight lines.
  for (std::uint32_t k = 0; k < 8; ++k) Marks(0x1000 + 0x100 * k, 0x10FF + 0x100 * k, static_cast<std::uint8_t>(k & 1));
  ASSERT_EQ(Run("FLAG.List P:0x1000--0x17FF"), "");
  WIN_DrawAll(1);
  const std::vector<Run3> all = Runs(Lines());
  ASSERT_EQ(all.size(), 8u);
  Scroll(3);
  // Three runs of 0x100 bytes further on, so the first line starts at 0x1300. Going back two lines
  // then leads to 0x1100.
  EXPECT_EQ(Lines().front().start, 0x1300u);
  // Back up: the lines above are computed backwards and match the forward ones.
  Scroll(-2);
  EXPECT_EQ(Lines().front().start, 0x1100u);
  EXPECT_EQ(Runs(Lines()), std::vector<Run3>(all.begin() + 1, all.end()));
  // To the end and back to the start.
  Scroll(0x10000000);
  // The step is far larger than the list. It is limited to the end, so the last run remains
  // visible instead of an empty window.
  std::vector<Run3> tail = Runs(Lines());
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.back(), all.back());
  Scroll(-0x10000000);
  EXPECT_EQ(Runs(Lines()), all);
}

TEST_F(FlagWindowTest, AHugeRangeIsComputedOverSeveralPasses) {
  ASSERT_EQ(Run("FLAG.List"), "");
  WindowRecord& w = Top();
  EXPECT_EQ(EMU_RangeWindowDraw(w), 4);  // not done within one pass
  // The lines not computed yet show 0x1A in place of the marks.
  const std::vector<std::uint32_t> body(w.Body(), w.Body() + static_cast<std::ptrdiff_t>(w.bufferWidth) * 4);
  // This character tells a line that is still to be computed from a run without marks.
  EXPECT_NE(std::find_if(body.begin(), body.end(), [](std::uint32_t c) { return (c & 0xFF) == 0x1A; }), body.end());
  // Later passes go on where the first one stopped.
  std::size_t before = 0;
  EMU_RangeWindowLines(w, &before);
  EMU_RangeWindowDraw(w);
  std::size_t after = 0;
  EMU_RangeWindowLines(w, &after);
  // At least as many as before: a pass may add lines, but it must not throw away those already
  // found.
  EXPECT_GE(after, before);
}

TEST_F(FlagWindowTest, ListFuncCountsTheMarkedShareOfEachFunction) {
  // The order of these two calls matters, because the second overwrites part of the first with 3.
  // In the end 16 of main's 32 bytes are read (50%) and 8 are written (25%).
  Marks(0x1000, 0x100F, 1);  // half of main read
  Marks(0x1000, 0x1007, 3);  // a quarter of main also written
  ASSERT_EQ(Run("FLAG.ListFunc P:0x1000--0x10FF"), "");
  WIN_DrawAll(1);
  // The functions follow their module (which stands for no range of its own).
  const std::string moduleLine = BodyLine(0);
  const std::string mainLine = BodyLine(1);
  const std::string helperLine = BodyLine(2);
  EXPECT_NE(moduleLine.find("none"), std::string::npos) << moduleLine;
  EXPECT_NE(moduleLine.find("Global"), std::string::npos) << moduleLine;
  EXPECT_NE(mainLine.find("main"), std::string::npos) << mainLine;
  EXPECT_NE(mainLine.find("50.000%"), std::string::npos) << mainLine;
  EXPECT_NE(mainLine.find("25.000%"), std::string::npos) << mainLine;
  EXPECT_NE(helperLine.find("helper"), std::string::npos) << helperLine;
  EXPECT_EQ(BodyLine(3).find("P:"), std::string::npos) << BodyLine(3);
  // Line records follow their function.
  symtest::AddLine({0x1000, 0x1007, 12});
  ASSERT_EQ(Run("FLAG.ListLine P:0x1000--0x10FF"), "");
  WIN_DrawAll(1);
  EXPECT_NE(BodyLine(1).find("main"), std::string::npos) << BodyLine(1);
  EXPECT_NE(BodyLine(2).find("\\12"), std::string::npos) << BodyLine(2);
  EXPECT_NE(BodyLine(2).find("--12"), std::string::npos) << BodyLine(2);
  EXPECT_NE(BodyLine(2).find("100.000%"), std::string::npos) << BodyLine(2);
  for (const char* command : {"FLAG.ListModule", "FLAG.ListVar"}) {
    ASSERT_EQ(Run(command), "") << command;
    WIN_DrawAll(1);
    EXPECT_EQ(BodyLine(0).find("P:"), std::string::npos) << command;
  }
}

// The module list is a tree: a press on a module's box arms the toggle,
// the release (event 102) opens the module, and its functions follow with
// their counts; closing it drops a selection inside it.
TEST_F(FlagWindowTest, ModuleListOpensAndClosesItsTreeOnTheBox) {
  Marks(0x1000, 0x100F, 1);
  // The whole address space: the module of the test program has no range
  // of its own (a range would filter it out).
  WIN_PendingDefinition().height = 10;
  ASSERT_EQ(Run("FLAG.ListModule"), "");
  WIN_DrawAll(1);
  EXPECT_NE(BodyLine(0).find("+'Global"), std::string::npos) << BodyLine(0);
  EXPECT_EQ(BodyLine(1), "");
  WindowRecord& w = Top();
  // Event 102 without a press on a box does nothing.
  EXPECT_EQ(EMU_RangeListEvent(w, 102), 0);
  // Puts the pointer on a line, tells the window which cell lies under it and sends the press
  // event. The low byte of the cell is the character: 0x2B is the plus of a closed box and 0x2D
  // the minus of an open one.
  const auto press = [&](int line, std::uint32_t cell) {
    WIN_Pointer().line = line;
    WIN_Pointer().contentLine = line;
    WIN_Pointer().cell = cell;
    return EMU_RangeListEvent(w, 2);
  };
  ASSERT_EQ(press(0, 0x0300562B), 1);
  EXPECT_EQ(EMU_RangeListEvent(w, 102), 1);
  WIN_DrawAll(1);
  EXPECT_NE(BodyLine(0).find("-'Global"), std::string::npos) << BodyLine(0);
  EXPECT_NE(BodyLine(1).find("+'main"), std::string::npos) << BodyLine(1);
  EXPECT_NE(BodyLine(1).find("50.000%"), std::string::npos) << BodyLine(1);
  EXPECT_NE(BodyLine(2).find("+'helper"), std::string::npos) << BodyLine(2);
  // A press on the text selects the line; the release toggles nothing.
  ASSERT_EQ(press(2, 0x6568), 1);
  EXPECT_EQ(EMU_RangeListEvent(w, 102), 0);
  // The selection takes the start address of the pressed line, which is where helper begins.
  EXPECT_EQ(EMU_Selection().address.offset, 0x1020u);
  // The function opens to its lines (none here) and closes again.
  ASSERT_EQ(press(1, 0x0300562B), 1);
  EXPECT_EQ(EMU_RangeListEvent(w, 102), 1);
  WIN_DrawAll(1);
  EXPECT_NE(BodyLine(1).find("-'main"), std::string::npos) << BodyLine(1);
  // With no line records under main, opening it inserts nothing and helper stays directly below.
  EXPECT_NE(BodyLine(2).find("+'helper"), std::string::npos) << BodyLine(2);
  ASSERT_EQ(press(0, 0x0300562D), 1);
  EXPECT_EQ(EMU_RangeListEvent(w, 102), 1);
  WIN_DrawAll(1);
  EXPECT_NE(BodyLine(0).find("+'Global"), std::string::npos) << BodyLine(0);
  // Closing the module hides the functions whatever their own state was, although main was still
  // open.
  EXPECT_EQ(BodyLine(1), "");
  // The selected helper line went with the module: track has nothing.
  EXPECT_EQ(EMU_RangeListEvent(w, 100), 0);
}

TEST_F(FlagWindowTest, DoubleClickOpensTheListWithTheFilterOfTheWindow) {
  Marks(0x1000, 0x100F, 2);
  ASSERT_EQ(Run("FLAG.List P:0x1000--0x1FFF /Flag Write"), "");
  WIN_DrawAll(1);
  WIN_Pointer().line = 0;
  WIN_Pointer().contentLine = 0;
  EXPECT_EQ(EMU_RangeWindowEvent(Top(), 2), 1);
  // The press selects the start of the run on the line under the pointer.
  EXPECT_EQ(EMU_Selection().address.offset, 0x1000u);
  // Track: the selection becomes the track addresses.
  EXPECT_EQ(EMU_RangeWindowEvent(Top(), 100), 1);
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, 0x1000u);
}

TEST_F(FlagWindowTest, StoreWritesOneSetLinePerMarkedRun) {
  CoreTempDir dir;
  const std::string empty = dir / "empty.cmm";
  // With no marks set, the stored script consists of the reset without any set line, so running it
  // still gives an empty FLAG memory.
  ASSERT_EQ(Run("STOre " + empty + " FLAG"), "");
  std::string text = ReadFile(empty);
  EXPECT_NE(text.find("FLAG.RESET"), std::string::npos) << text;
  EXPECT_EQ(text.find("F.S "), std::string::npos) << text;
  // The first two areas touch but have different marks, so they become two lines. The third is a
  // single byte and is written as one address.
  Marks(0x1000, 0x10FF, 2);
  Marks(0x1100, 0x11FF, 3);
  Marks(0x2000, 0x2000, 1);
  const std::string file = dir / "flags.cmm";
  ASSERT_EQ(Run("STOre " + file + " FLAG"), "");
  text = ReadFile(file);
  std::vector<std::string> sets;
  for (std::size_t at = text.find("F.S "); at != std::string::npos; at = text.find("F.S ", at + 1))
    sets.push_back(text.substr(at, text.find('\n', at) - at));
  ASSERT_EQ(sets.size(), 3u) << text;
  EXPECT_NE(sets[0].find("1000--"), std::string::npos) << sets[0];
  EXPECT_NE(sets[0].find("10FF /FLAG WRITE"), std::string::npos) << sets[0];
  EXPECT_NE(sets[1].find("11FF /FLAG READ WRITE"), std::string::npos) << sets[1];
  EXPECT_NE(sets[2].find("2000 /FLAG READ"), std::string::npos) << sets[2];
  // The lines set the same marks again.
  const std::map<std::uint32_t, std::uint8_t> before = hw_.flags;
  // Emptied so that the marks compared below can come only from the stored lines.
  hw_.flags.clear();
  for (const std::string& line : sets) ASSERT_EQ(Run(line), "") << line;
  for (const auto& [address, value] : before)
    if (value) {
      EXPECT_EQ(hw_.flags[address], value) << std::hex << address;
    }
}

// ---- Trigger programs follow the flag memory codes ---------------------------------------------------------

void FailingRebuild() { throw TrapJump{TrapJump::Kind::Error, "#ana_trigerr"}; }

TEST_F(FlagTest, ChangedCodesRebuildTheTriggerProgram) {
  // The first hardware breakpoint gives its kind a flag code. Trigger programs refer to these
  // codes, so they have to be rebuilt whenever the codes change.
  Set(0x100, 0x10F, kBpRead, kBpOptHard, kD);
  EXPECT_EQ(ANA_TriggerRebuildCount(), 1);
  EMU_CheckBreakpoints();
  EXPECT_EQ(ANA_TriggerRebuildCount(), 1);  // nothing changed
  ANA_SetTriggerRebuildHook(&FailingRebuild);
  Set(0x200, 0x20F, kBpWrite, kBpOptHard, kD);
  // The failed rebuild is counted as well. Its error does not leave the Set call; it makes the
  // plan fail and appears as the message.
  EXPECT_EQ(ANA_TriggerRebuildCount(), 2);
  EXPECT_LT(EMU_PlanResult(), 0);
  EXPECT_EQ(Key(), "#ana_trigerr");
  EXPECT_EQ(EMU_FlagMemoryCode(0), 0);  // the codes are forgotten
  // The hook is global. It is removed here so that the next check can succeed and later tests do
  // not meet the failing function.
  ANA_SetTriggerRebuildHook(nullptr);
  EMU_CheckBreakpoints();
  EXPECT_EQ(EMU_PlanResult(), 0);
  EXPECT_EQ(ANA_TriggerRebuildCount(), 3);  // forgotten codes count as changed
}

// ---- Breakpoints on symbol records -------------------------------------------------------------------------

TEST_F(BreakTest, SymbolEntriesSetAndDeleteOverTheirRange) {
  AcceptingHooks();
  const SymbolRecord function{.start = 0x100, .end = 0x1FF, .access = kP, .kind = 2};
  // With kBpEntryRange the breakpoint covers the record's whole range, while the value 256 in the
  // next call takes only its start address.
  EMU_SetBreakpointEntry(kBpAlpha, kBpEntryRange, function);
  EMU_SetBreakpointEntry(kBpBeta, 256, function);
  EXPECT_EQ(Used(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x100, 0x100}, {0x100, 0x1FF}}));
  // The deleted range also covers 0x100, but the Beta entry there is of another type and stays.
  EMU_DeleteBreakpointEntry(kBpAlpha, kBpEntryRange, function);
  EXPECT_EQ(Used(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x100, 0x100}}));
  EMU_DeleteBreakpointEntry(kBpBeta, 256, function);
  EXPECT_TRUE(Used().empty());
}

// ---- The pager replaced the code under a breakpoint ---------------------------------------------------------

TEST_F(PagerTest, AChangedHeaderReadsTheTableBackBeforeTheRemoval) {
  StoreU32LE(&target_.memory[0x100], 0x11111111u);
  Set(0x100, 0x100, kBpProgram);
  Go();
  ASSERT_EQ(Word(0x100), kNiosBreakInstruction);
  // The pager loads another page at 0x100 (its own code under the
  // breakpoint), records that code in the slot and counts a new generation.
  StoreU32LE(&target_.memory[0x4000 + 16], 0x22222222u);
  StoreU32LE(&target_.memory[0x3000 + 12], 2);
  Stop();
  // Putting back 0x11111111 would have destroyed the page loaded in the meantime. The raised
  // counter makes the debugger fetch the saved code from the table first.
  EXPECT_EQ(Word(0x100), 0x22222222u);
  // An unchanged header leaves the saved code as it is.
  Go();
  // Changed without raising the counter. The debugger does not read the table again, so this value
  // must not reach the program.
  StoreU32LE(&target_.memory[0x4000 + 16], 0x33333333u);
  Stop();
  EXPECT_EQ(Word(0x100), 0x22222222u);
}

TEST_F(PagerTest, AMovedTableIsWrittenAgainAtItsNewPlace) {
  Set(0x100, 0x100, kBpProgram);
  Go();
  // The first start writes state 3 and the second one state 2. Only after the second do the table
  // bytes stay the same from one start to the next, which is the case to be tested.
  Stop();
  Go();
  ASSERT_EQ(Table(), (std::vector<std::pair<int, std::uint32_t>>{{2, 0x100}}));
  // While the target runs, the pager moves its table (copying it) and
  // counts a new generation; the debugger sees that at the stop.
  std::memcpy(&target_.memory[0x5000], &target_.memory[0x4000], 40);
  StoreU32LE(&target_.memory[0x3000], 0x5000);
  StoreU32LE(&target_.memory[0x3000 + 12], 2);
  Stop();
  // The next go writes the table to the new place, although its bytes are
  // the ones written last.
  target_.sent.clear();
  Go();
  const std::vector<RunSent> writes = target_.Sent(11);
  // A comparison with the bytes written last would find no difference and skip the write. The new
  // table address has to be enough to force it.
  EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const RunSent& w) { return w.w16 == 0x5000; }));
}

// ---- Attach ------------------------------------------------------------------------------------------------

TEST_F(BreakTest, AttachReadsTheDebugConfigurationAndForcesTheComparatorBlock) {
  hw_.configWord67 = 0x04020000;  // four instruction, two data comparators
  EMU_AttachSteps();
  EXPECT_EQ(EMU_InstructionComparatorCount(), 4);
  EXPECT_EQ(EMU_DataComparatorCount(), 2);
  // The value -1 stands for an unknown state: comparators may have been left set in the target
  // before the attach, so a block has to be sent even if it is empty.
  EXPECT_EQ(EMU_ComparatorsSent(), -1);
  // The first plan after it sends the block even without comparators in use.
  EMU_FixBreakpointHooks(BreakpointHooks{&RecordingOnchip, nullptr, nullptr});
  // Taken before the plan, so the check counts only the block sent by the two calls below.
  const std::size_t blocks = hw_.blocks.size();
  EMU_CheckBreakpoints();
  EMU_ApplyOnchipPlan();
  EXPECT_EQ(hw_.blocks.size(), blocks + 1);
}

// ---- Address selector tables for diagnosis -----------------------------------------------------------------

TEST_F(BreakTest, DiagnosticOptionWritesTheSelectorTables) {
  CoreTempDir dir;
  // The tables are written to the current directory, so it is moved to the temporary one.
  FILE_SetCurrentDir(dir.path());
  const std::string file = dir / "ZHTA3";
  AddressSelector s;
  s.start = 0x800;
  s.end = 0x8FF;
  s.kind = 32;
  ASSERT_EQ(EMU_CompileAddressSelectors({s}, 'A'), 1);
  // With the option word at its start value the same compilation leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(file));
  DIAG_SetOptionWord(0x8);
  ASSERT_EQ(EMU_CompileAddressSelectors({s}, 'A'), 1);
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const SelectorTables& t = EMU_SelectorTables();
  // The file is the four tables one after the other without any header, so its size is the sum of
  // theirs.
  ASSERT_EQ(bytes.size(), t.high.size() + t.middle.size() + t.low.size() + t.selectors.size());
  // The tables in order: the selector bits come last.
  EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - t.selectors.size(), t.selectors.data(), t.selectors.size()), 0);
  EXPECT_EQ(std::memcmp(bytes.data(), t.high.data(), t.high.size()), 0);
}

// ---- The Break command --------------------------------------------------------------------------------------

TEST_F(BreakTest, BreakSetRefusesACommandLineLongerThanTheLineBuffer) {
  AcceptingHooks();
  // Longer than the command line buffer accepts. The command is refused as a whole, and no
  // breakpoint with a shortened line is entered.
  const std::string longLine(300, 'x');
  EXPECT_EQ(Run("Break.Set P:0x100 /CMD \"" + longLine + "\""), "##cbf_valtoolarge");
  EXPECT_TRUE(Used().empty());
  EXPECT_EQ(Run("Break.Set P:0x100 /CMD \"PRINT 1\""), "");
  ASSERT_EQ(Used().size(), 1u);
  EXPECT_EQ(Run("Break.Delete P:0x100"), "");
  EXPECT_TRUE(Used().empty());
}

}  // namespace
