// The set-up of the target's trace modules: the STM settings and the
// registers INIT and RESET write, and the OCP watchpoint unit with its
// definitions on the shared comparators, its argument limits and the
// register image it programs.  The module registers lie in simulator
// memory, where the test reads what the commands wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/message.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emutracebases.h"
#include "tests/support/sim_debugger.h"
#include "tools/profile.h"
#include "trace/core/traceobj.h"
#include "trace/items/listitem.h"
#include "trace/ocp.h"
#include "trace/stm.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

// Both windows lie in simulator memory. The fixture fills 0x100 bytes from kStm and 0x1000 bytes
// from kOcp, so moving one base must keep the windows apart.
constexpr std::uint32_t kStm = 0x10003000;
constexpr std::uint32_t kOcp = 0x10004000;
// Fill pattern for the register windows. A register that still reads kUnset was not changed by a
// command, which is how the tests tell "written with 0" from "not written".
constexpr std::uint32_t kUnset = 0xDEADBEEFu;

// ASSERT_EQ leaves only Poke itself when the write fails: the failure is recorded, but the calling
// test goes on with its next line.
void Poke(std::uint32_t at, std::uint32_t value) {
  const AddressValue a{at, kAccessSD};
  ASSERT_EQ(EMU_WriteLong(&a, value), 1);
}

// Assembles the four bytes as little-endian, whatever byte order the target has. A failed read is
// reported with EXPECT_EQ, because ASSERT_EQ cannot be used in a function that returns a value;
// the buffer starts as zeros.
std::uint32_t Peek(std::uint32_t at) {
  const AddressValue a{at, kAccessSD};
  std::uint8_t b[4] = {};
  EXPECT_EQ(EMU_ReadMemoryUncached(&a, 4, b), 1);
  return LoadU32LE(b);
}

std::string MessageLine() {
  char text[300] = {};
  WIN_CopyMessageText(text, sizeof text);
  return text;
}

// Draws the windows and returns the text of window 0, one line per row, or an empty string when
// there is no window. Each cell's low byte is its character. Rows are bufferWidth cells apart,
// although only bufferWidth - bufferLeft of them are copied.
std::string WindowText() {
  WindowRecord* w = WIN_At(0);
  std::string t;
  if (!w) return t;
  WIN_DrawAll(1);
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      t += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    t += '\n';
  }
  return t;
}

// ---- Definitions on the shared comparators ---------------------------------------------------

OcpRequest Single(int kind, std::uint32_t address, std::uint32_t qualifier = 0) {
  OcpRequest q;
  q.kind = kind;
  q.hasAddress = true;
  q.first = address;
  q.qualifier = qualifier;
  q.text = "x";
  return q;
}

// Builds on Single and adds the second address. With kOcpFormTwo in place of the default form, the
// two values are separate addresses and not the ends of a range.
OcpRequest Range(int kind, std::uint32_t first, std::uint32_t last, std::uint8_t form = kOcpFormRange) {
  OcpRequest q = Single(kind, first);
  q.form = form;
  q.second = last;
  return q;
}

// Leaves hasAddress at its default and sets no address, so the request names an EMU input alone.
OcpRequest Emu(int kind, int input) {
  OcpRequest q;
  q.kind = kind;
  q.emu = input;
  q.text = "EMU";
  return q;
}

// The kinds that hold a definition, as a bit mask.
unsigned Defined(const OcpResources& r) {
  unsigned m = 0;
  for (int k = 0; k < kOcpKinds; ++k)
    if (!r.defs[static_cast<std::size_t>(k)].Empty()) m |= 1u << k;
  return m;
}

// Places each row's requests in order into fresh resources, then checks which definitions survive,
// what the two comparators hold and which control word results. The rows are written so that
// sharing, moving, linking and removal each decide at least one outcome.
TEST(OcpDefinitions, ConflictsOnTheSharedComparators) {
  struct Case {
    const char* what;
    std::vector<OcpRequest> requests;
    // Result of the last placement only. A removal by an earlier request of the row would show up
    // in the defined mask, not here.
    bool lastRemoved;
    unsigned defined;
    std::uint32_t c1, c2;
    // Expected control word. The trigger output bits follow the comparator used: output 0 has
    // 0x40000 for the first, 0x80000 for the second and 0x10000 for a range; output 1 has 0x400000
    // and 0x800000, and 0xC00000 when it uses two addresses.
    std::uint32_t control;
  };
  // Masks in the form Defined returns, one bit per kind, so a row can state its survivors as te |
  // to0.
  const unsigned te = 1u << kOcpTraceEnable, to0 = 1u << kOcpTriggerOut0, to1 = 1u << kOcpTriggerOut1;
  const unsigned ton = 1u << kOcpTraceOn, toff = 1u << kOcpTraceOff, eton = 1u << kOcpEventTraceOn;
  const unsigned etoff = 1u << kOcpEventTraceOff;
  // Traced example, the row with both comparators taken: trace on puts 0x40 in the first and trace
  // off 0x80 in the second. Trigger output 0 at 0xC0 finds neither free nor equal, so trace on is
  // removed and 0xC0 replaces 0x40. That leaves toff | to0 and the word 3 | 8 | 0x40000.
  const std::vector<Case> cases = {
      {"a range on trigger output 0 with other ends removes the trace-enable range",
       {Range(kOcpTraceEnable, 0x100, 0x13F), Range(kOcpTriggerOut0, 0x200, 0x23F)}, true, to0, 0x200, 0x23F,
       3 | 0x10000},
      {"the same range and qualifier keep it",
       {Range(kOcpTraceEnable, 0x100, 0x13F), Range(kOcpTriggerOut0, 0x100, 0x13F)}, false, te | to0, 0x100, 0x13F,
       2 | 0x10000},
      {"trace on and off single addresses take comparators 1 and 2",
       {Single(kOcpTraceOn, 0x40), Single(kOcpTraceOff, 0x80)}, false, ton | toff, 0x40, 0x80, 3 | 4 | 8},
      {"a single address without a role takes the free comparator",
       {Single(kOcpTraceOn, 0x40), Single(kOcpTriggerOut1, 0x90)}, false, ton | to1, 0x40, 0x90, 3 | 4 | 0x800000},
      {"a single address that holds a comparator's value shares it",
       {Single(kOcpTraceOn, 0x40), Single(kOcpTraceOff, 0x80), Single(kOcpTriggerOut0, 0x80)}, false,
       ton | toff | to0, 0x40, 0x80, 3 | 4 | 8 | 0x80000},
      {"with both comparators taken a new address removes the first",
       {Single(kOcpTraceOn, 0x40), Single(kOcpTraceOff, 0x80), Single(kOcpTriggerOut0, 0xC0)}, true, toff | to0, 0xC0,
       0x80, 3 | 8 | 0x40000},
      {"a definition without a role moves to the comparator that holds its address",
       {Single(kOcpTriggerOut0, 0x40), Single(kOcpTraceOff, 0x40), Single(kOcpTraceOn, 0x70)}, false,
       to0 | toff | ton, 0x70, 0x40, 3 | 4 | 8 | 0x80000},
      {"another qualifier removes the definitions that use the qualifier",
       {Single(kOcpTraceOn, 0x40), Single(kOcpTraceOff, 0x80, 0x0A)}, true, toff, 0x40, 0x80, 3 | 8},
      {"two addresses take both comparators",
       {Single(kOcpTraceOn, 0x40), Range(kOcpTriggerOut1, 0x10, 0x20, kOcpFormTwo)}, true, to1, 0x10, 0x20,
       3 | 0xC00000},
      {"an event trace range drives trigger output 0 as well",
       {Range(kOcpEventTraceOn, 0x100, 0x1FF)}, false, eton | to0, 0x100, 0x1FF, 3 | 0x40 | 0x10000},
      {"an event trace single address drives trigger output 1, which held a definition",
       {Single(kOcpTriggerOut1, 0x44), Single(kOcpEventTraceOff, 0x44)}, true, etoff | to1, 0x44, 0, 3 | 0x80 | 0x400000},
      {"a trace-on range drives trigger output 0 and is linked",
       {Range(kOcpTraceOn, 0x100, 0x1FF)}, false, ton | to0, 0x100, 0x1FF, 3 | 0x10 | 0x10000},
      {"an EMU input marks the definition linked without a comparator",
       {Single(kOcpTraceOff, 0x80), Emu(kOcpTraceOn, 0)}, false, ton | toff, 0, 0x80, 3 | 8 | 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New resources for each row, since definitions left by one row would conflict with the next.
    OcpResources r;
    bool removed = false;
    // Each pass overwrites removed, so after the loop it tells about the last request alone.
    for (const OcpRequest& q : c.requests) removed = OCP_PlaceDefinition(r, q);
    EXPECT_EQ(removed, c.lastRemoved);
    EXPECT_EQ(Defined(r), c.defined);
    EXPECT_EQ(r.comparator[0], c.c1);
    EXPECT_EQ(r.comparator[1], c.c2);
    EXPECT_EQ(OCP_ControlWord(r), c.control);
  }
}

// A request without an address deletes the definition of its kind but still stores its qualifier.
// It returns false because true stands for a conflicting definition that was removed, not for one
// cleared on request.
TEST(OcpDefinitions, NoAddressClearsTheDefinitionAndSetsTheQualifier) {
  OcpResources r;
  OCP_PlaceDefinition(r, Single(kOcpTraceOn, 0x40));
  OcpRequest none;
  none.kind = kOcpTraceOn;
  none.qualifier = 0x0B;
  EXPECT_FALSE(OCP_PlaceDefinition(r, none));
  EXPECT_EQ(Defined(r), 0u);
  EXPECT_EQ(r.qualifier, 0x0Bu);
  // An out-of-table kind and an overlong text are refused or cut.
  OcpRequest bad = Single(kOcpKinds, 0x40);
  EXPECT_FALSE(OCP_PlaceDefinition(r, bad));
  OcpRequest longText = Single(kOcpTraceOn, 0x40, 0x0B);
  // The text is cut to kOcpTextMax characters and the definition is still placed. The request
  // carries qualifier 0x0B, the one already stored.
  longText.text.assign(1000, 'a');
  OCP_PlaceDefinition(r, longText);
  EXPECT_EQ(r.defs[kOcpTraceOn].text.size(), kOcpTextMax);
}

// ---- STM on the simulator ------------------------------------------------------------------

class TraceModuleTest : public SimDebuggerTest {
 protected:
  // Brings the system up first and then fills both register windows with kUnset, so every test
  // starts with registers that show whether they were written.
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    for (std::uint32_t a = kStm; a < kStm + 0x100; a += 4) Poke(a, kUnset);
    for (std::uint32_t a = kOcp; a < kOcp + 0x1000; a += 4) Poke(a, kUnset);
  }
  // A unit that identifies itself, is unlocked and has revision 0x21.
  static void GoodOcpUnit() {
    // The low byte holds the revision as two hex digits: 0x21 appears as "Rev 2.1" in the state
    // window.
    Poke(kOcp, 0x21);
    Poke(kOcp + 0xFB4, 0);
    Poke(kOcp + 0xFE0, 0x20);
    Poke(kOcp + 0xFE4, 0x71);
    Poke(kOcp + 0xFE8, 0x09);
  }
};

// Walks through the stages of availability: locked with neither base nor analyzer, partly open
// with an analyzer, wider with an SDTI base and complete for the tested commands with an STM base.
TEST_F(TraceModuleTest, WithoutABaseTheStmGroupIsLockedAndItsPortCommandsHidden) {
  ASSERT_EQ(Run("STM.RESET"), "##cbf_lockcomm");
  // A configured analyzer unlocks the group; the port commands stay hidden.
  STM_AnalyzerState().configured = true;
  // The test changed the analyzer state directly, not through a command, so the presence of the
  // group has to be worked out again here.
  STM_UpdatePresence();
  for (const char* line : {"STM.PORTMODE Gated", "STM.PORTSIZE 2", "STM.OCPAUTOIDLE ON", "STM.SWMASTERS 0xF",
                           "STM.HWMASTERS 0xF"})
    EXPECT_EQ(Run(line), "##cbf_invcomm") << line;
  EXPECT_EQ(Run("STM.PATTERN 5"), "");
  EXPECT_EQ(Run("STM.RESET"), "");
  EXPECT_EQ(Run("STM.INIT"), "");
  // RESET and INIT were accepted, yet without a base they must not write to the module, so all 64
  // words still hold the pattern.
  for (std::uint32_t a = kStm; a < kStm + 0x100; a += 4) EXPECT_EQ(Peek(a), kUnset);
  // An SDTI base shows all but the hardware masters and the STM-only modes.
  ASSERT_EQ(Run("SYStem.CONFIG SDTIBASE 0x10003000"), "");
  EXPECT_EQ(Run("STM.SWMASTERS 0xF"), "");
  EXPECT_EQ(Run("STM.HWMASTERS 0xF"), "##cbf_invcomm");
  EXPECT_EQ(Run("STM.PORTMODE 1/10"), "");
  EXPECT_EQ(Run("STM.PORTMODE AutoIdle"), "##cbf_invcomm");
  // The SDTI base stays configured. Adding the STM base is what makes AutoIdle acceptable.
  ASSERT_EQ(Run("SYStem.CONFIG TISTMBASE 0x10003000"), "");
  EXPECT_EQ(Run("STM.PORTMODE AutoIdle"), "");
  EXPECT_EQ(STM_Settings().portMode, 3);
}

TEST_F(TraceModuleTest, SettingsAndTheRulesThatFollowEveryChange) {
  ASSERT_EQ(Run("SYStem.CONFIG TISTMBASE 0x10003000"), "");
  TraceObject analyzer;
  std::vector<int> widths;
  // The width hook has no captures and cannot name the local vector. A static pointer is reachable
  // without a capture and leads it there.
  static std::vector<int>* seen = nullptr;
  seen = &widths;
  STM_AnalyzerState().object = &analyzer;
  STM_AnalyzerState().setPortWidth = [](int w) { seen->push_back(w); };
  ASSERT_EQ(Run("STM.PORTSIZE 2"), "");
  // One command calls the hook twice, first with the requested 2 and then with 4, and 4 is what
  // the settings keep.
  EXPECT_EQ(widths, (std::vector<int>{2, 4}));
  EXPECT_EQ(STM_Settings().portSize, 4);
  EXPECT_EQ(analyzer.hasTimestamps, 1);
  ASSERT_EQ(Run("STM.TIMESTAMPS ON"), "");
  EXPECT_EQ(analyzer.hasTimestamps, 2);
  ASSERT_EQ(Run("STM.OFF"), "");
  EXPECT_TRUE(STM_Settings().on);  // the change sets it on again
  ASSERT_EQ(Run("STM.PATTERN 0x55"), "");
  EXPECT_EQ(STM_Settings().pattern, 0x55);
  ASSERT_EQ(Run("STM.PATTERN"), "");
  // Without an argument the pattern becomes -1, which cannot be confused with pattern 0. The idle
  // count below goes to 0 instead, and the software masters go to all 16 bits.
  EXPECT_EQ(STM_Settings().pattern, -1);
  ASSERT_EQ(Run("STM.IDLECOUNT"), "");
  EXPECT_EQ(STM_Settings().idleCount, 0);
  ASSERT_EQ(Run("STM.SYNCTIME 2.ms"), "");
  // The time is kept in units of 78.125 ps, which is 12800 per microsecond: 2 ms is 2000
  // microseconds, and 2000 * 12800 = 25600000.
  EXPECT_EQ(STM_Settings().syncTime, 25600000);
  ASSERT_EQ(Run("STM.SWMASTERS"), "");
  EXPECT_EQ(STM_Settings().swMasters, 0xFFFFu);
  ASSERT_EQ(Run("STM.HWMASTERS 0x3"), "");
  EXPECT_EQ(STM_Settings().hwMasters, 3u);
  ASSERT_EQ(Run("STM.PORTMODE 1/8"), "##cbf_invcomm");  // SDTI dividers only
  ASSERT_EQ(Run("STM.PORTMODE FullRate"), "");
  EXPECT_EQ(STM_Settings().portRate, 1);
  // The analyzer state refers to the local object and, through the hook, to the local vector. It
  // is set back to defaults before both go out of scope.
  STM_AnalyzerState() = StmAnalyzer{};
}

TEST_F(TraceModuleTest, InitAndResetWriteTheModuleRegisters) {
  struct Case {
    const char* what;
    const char* baseRow;
    // Words expected at offsets 0x10, 0x24 and 0x28. kUnset means the commands must leave that
    // register alone, as with 0x28 under an SDTI base.
    std::uint32_t r10, r24, r28;
  };
  for (const Case& c : {Case{"STM", "TISTMBASE", 2, 0, 0}, Case{"SDTI", "SDTIBASE", 2, 0, kUnset}}) {
    SCOPED_TRACE(c.what);
    // Filled again for each round, because the values the STM round wrote would otherwise pass as
    // writes of the SDTI round.
    for (std::uint32_t a = kStm; a < kStm + 0x100; a += 4) Poke(a, kUnset);
    // A configuration row without an address clears that base. Both are cleared so that exactly
    // one is set when RESET runs.
    ASSERT_EQ(Run("SYStem.CONFIG TISTMBASE"), "");
    ASSERT_EQ(Run("SYStem.CONFIG SDTIBASE"), "");
    ASSERT_EQ(Run(std::string("SYStem.CONFIG ") + c.baseRow + " 0x10003000"), "");
    ASSERT_EQ(Run("STM.RESET"), "");
    EXPECT_EQ(Peek(kStm + 0x10), c.r10);
    // RESET writes 0x10 but not 0x24. Checking this before INIT keeps the effects of the two
    // commands apart.
    EXPECT_EQ(Peek(kStm + 0x24), kUnset);
    ASSERT_EQ(Run("STM.INIT"), "");
    EXPECT_EQ(Peek(kStm + 0x24), c.r24);
    EXPECT_EQ(Peek(kStm + 0x28), c.r28);
    EXPECT_EQ(Peek(kStm + 0x00), kUnset);
  }
  // The state window shows the revision that every settings change sets.
  ASSERT_EQ(Run("STM.state"), "");
  const std::string shown = WindowText();
  EXPECT_NE(shown.find("Rev 0.1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("configuration"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1/1"), std::string::npos) << shown;
}

// At namespace scope so that the message hook, a lambda without captures, can count in it.
int g_messages = 0;

// With the system down the commands only change the settings: no message
// reaches the debug hardware.
TEST_F(TraceModuleTest, WithTheSystemDownNoRegisterIsTouched) {
  ASSERT_EQ(Run("SYStem.CONFIG TISTMBASE 0x10003000"), "");
  ASSERT_EQ(Run("SYStem.CONFIG TIOCPBASE 0x10004000"), "");
  GoodOcpUnit();
  ASSERT_EQ(Run("SYStem.Down"), "");
  // Set to zero after the set-up and SYStem.Down, whose own messages must not count.
  g_messages = 0;
  EMU_SetNewMessageHook([] { ++g_messages; });
  for (const char* line : {"STM.RESET", "STM.INIT", "OCP.RESET", "OCP.ON", "OCP.TB 07", "OCP.TON 0x100", "OCP.INIT"})
    EXPECT_EQ(Run(line), "") << line;
  // Replaces the counting hook before the checks, so g_messages covers just the commands of the
  // loop and later tests do not run the counter.
  EMU_SetNewMessageHook(&COM_SampleLinkProfile);
  EXPECT_EQ(g_messages, 0);
  // Each digit of OCP.TB names one byte lane: "07" gives 1 << 0 | 1 << 7 = 0x81.
  EXPECT_EQ(OCP_Settings().traceBytes, 0x81);
  // Comparators hold word addresses: 0x100 / 4 = 0x40.
  EXPECT_EQ(OCP_Settings().resources.comparator[0], 0x40u);
  // The image follows the settings even while nothing is written. Its low byte is the lane mask
  // 0x81 beside 0x200, the same shape as the 0x2FF that RESET leaves at offset 0x40 with the
  // system up.
  EXPECT_EQ(OCP_RegisterImage()[12], 0x281u);
}

// ---- OCP on the simulator ------------------------------------------------------------------------

TEST_F(TraceModuleTest, OcpProgramsItsRegistersFromTheSettings) {
  ASSERT_EQ(Run("SYStem.CONFIG TIOCPBASE 0x10004000"), "");
  GoodOcpUnit();
  ASSERT_EQ(Run("OCP.RESET"), "");
  // Off: claimed, programmed and released; the revision is forgotten.
  EXPECT_EQ(Peek(kOcp + 0x24), 0u);
  EXPECT_EQ(Peek(kOcp + 0x40), 0x2FFu);
  EXPECT_EQ(OCP_Settings().revision, 0u);
  ASSERT_EQ(Run("OCP.DP L4_3G"), "");
  ASSERT_EQ(Run("OCP.TI DSP"), "");
  ASSERT_EQ(Run("OCP.TDMAC 1--3 40."), "");
  ASSERT_EQ(Run("OCP.TRI MRT MRSEC"), "");
  ASSERT_EQ(Run("OCP.TON 0x100 MC WRITE MRT DMA"), "");
  ASSERT_EQ(Run("OCP.ETW 7."), "");
  ASSERT_EQ(Run("OCP.TBE OFF"), "");
  ASSERT_EQ(Run("OCP.AUTOIDLE ON"), "");
  // Unlike RESET, which ends with 0 at offset 0x24, OCP.ON keeps the unit claimed and reads its
  // revision into the settings.
  ASSERT_EQ(Run("OCP.ON"), "");
  EXPECT_EQ(OCP_Settings().revision, 0x21u);
  // The qualifier part that OCP.TON contributes: 1 + 8 + 0x8000 + 0x10000 = 0x18009. With the two
  // further bits expected at offset 0x3C the whole word is 0x38089.
  const std::uint32_t qualifier = 1 | 8 | (2u << 14) | (1u << 16);
  struct Reg {
    std::uint32_t offset, value;
  };
  // Values that can be derived: address 0x100 is stored as word address 0x40 at 0x28, channels 1
  // to 3 give 2 + 4 + 8 = 0xE at 0x38, and the window 7 is stored as it is at 0x4C.
  for (const Reg& r : {Reg{0x10, 1}, Reg{0x24, 2u | 0xA0000000u}, Reg{0x28, 0x40}, Reg{0x2C, 0}, Reg{0x30, 0},
                       Reg{0x34, 0x30000}, Reg{0x38, 0xE}, Reg{0x3C, qualifier | (1u << 17) | (1u << 7)},
                       Reg{0x40, 0x3FF}, Reg{0x44, 3 | 4}, Reg{0x48, 0}, Reg{0x4C, 7}}) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(Peek(kOcp + r.offset), r.value);
  }
  // The decoder gets one name for each selected initiator, two for DSP, followed by an entry for
  // the others.
  EXPECT_EQ(OCP_DecoderTables().initiatorNames, (std::vector<std::string>{"DSP0", "DSP1", "\b<other>"}));
  // The state window: the definition's text, and an edited text runs as the command.
  ASSERT_EQ(Run("OCP.state"), "");
  const std::string shown = WindowText();
  for (const char* text : {"0x100 MC WRITE MRT DMA", "DSP", "L4_3G", "Rev 2.1", "TriggerOut1"})
    EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  std::string command;
  // The element table ends at the entry whose enable is null.
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
    // The null checks must come before the comparison, since a std::string may not be built from a
    // null pointer. The command text ends in a blank because the edited text is appended to it
    // directly.
    if (!e->value || !e->command || std::string(e->command) != "OCP.TOFF " || e->kind != 5) continue;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.command = &command;
    args.text = "0x200";
    // Returns 1 when it has put a command into args.command; the button below returns 0 and leaves
    // the string empty.
    ASSERT_EQ(e->value(*e, args), 1);
  }
  EXPECT_EQ(command, "OCP.TOFF 0x200");
  // The "..." button offers the definition for editing and runs nothing.
  int edits = 0;
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
    if (!e->value || !e->command || std::string(e->command) != "OCP.TON " || e->kind != 3) continue;
    if (!e->entry || std::string(e->entry->label) != "...") continue;
    std::string none;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.command = &none;
    EXPECT_EQ(e->value(*e, args), 0);
    EXPECT_EQ(none, "");
    ++edits;
  }
  // Proves that the loop met exactly one such button. Without a match its inner checks would not
  // run and the test would pass unnoticed.
  EXPECT_EQ(edits, 1);
  ASSERT_EQ(Run(command), "");
  // The command built by the window, not one typed in the test, reaches the second comparator:
  // 0x200 / 4 = 0x80.
  EXPECT_EQ(Peek(kOcp + 0x2C), 0x80u);
}

TEST_F(TraceModuleTest, OcpArgumentsAndTheirLimits) {
  ASSERT_EQ(Run("SYStem.CONFIG TIOCPBASE 0x10004000"), "");
  ASSERT_EQ(Run("OCP.RESET"), "");
  EXPECT_EQ(ANA_ItemConfig().dataBusBytes, 8);  // the list items of the 64-bit bus trace
  struct Case {
    const char* line;
    // Expected error text, empty when the line is accepted. The lanes value below counts only for
    // accepted OCP.TB lines.
    const char* error;
    std::uint8_t lanes;
  };
  for (const Case& c : {Case{"OCP.TB ALL", "", 0xFF}, Case{"OCP.TB 07", "", 0x81}, Case{"OCP.TB", "", 0},
                        Case{"OCP.TB 8", "##cbf_serror", 0}, Case{"OCP.TB 0a", "##cbf_serror", 0},
                        Case{"OCP.TB 012345670", "##cbf_toolongspec", 0}}) {
    SCOPED_TRACE(c.line);
    // Gives every row the known mask 0x02. A refused line must leave it whole, so "0a" may not
    // store lane 0 before it fails on the second character.
    ASSERT_EQ(Run("OCP.TB 1"), "");
    EXPECT_EQ(Run(c.line), c.error);
    EXPECT_EQ(OCP_Settings().traceBytes, c.error[0] ? 0x02 : c.lanes);
  }
  // The limits lie one past the last valid value, such as 256 for the 8-bit event window and 64
  // for the initiators. A range is refused for its end even though 60 is valid.
  for (const Case& c : {Case{"OCP.ETW 256.", "##cbf_valtoolarge", 0}, Case{"OCP.ETW -1", "##cbf_valtoosmall", 0},
                        Case{"OCP.TI 64.", "##cbf_valtoolarge", 0}, Case{"OCP.TDMAC 60.--64.", "##cbf_valtoolarge", 0},
                        Case{"OCP.TON 0x100 MC 8.", "##cbf_valtoolarge", 0},
                        Case{"OCP.TON 0x100 MAS 16.", "##cbf_valtoolarge", 0},
                        Case{"OCP.TE 0x100", "##cbf_serror", 0}, Case{"OCP.TO0 EMU0", "##sym_notfnd", 0},
                        Case{"OCP.TON 0x100 0x200 NOSUCH", "##cbf_invkeyw", 0}})
    EXPECT_EQ(Run(c.line), c.error) << c.line;
  ASSERT_EQ(Run("OCP.TI DSP"), "");
  EXPECT_EQ(OCP_Settings().initiators[0], 0u);
  // The 64 initiators are spread over two words of 32 bits. DSP selects bits 16 and 17 of the
  // second word, which are initiators 48 and 49.
  EXPECT_EQ(OCP_Settings().initiators[1], 0x30000u);
  ASSERT_EQ(Run("OCP.TI SDMA_WR1 SDMA_RD 3."), "");
  // Names and numbers add up within one command: 3. sets bit 3 (0x8) and the two SDMA names give
  // 0xBC0000. The command replaces the earlier selection, so the DSP bits are gone from the second
  // word.
  EXPECT_EQ(OCP_Settings().initiators[0], 0xBC0008u);
  EXPECT_EQ(OCP_Settings().initiators[1], 0u);
  // No argument selects all initiators, whereas OCP.TB without one selects no lane.
  ASSERT_EQ(Run("OCP.TI"), "");
  EXPECT_EQ(OCP_Settings().initiators[0], 0xFFFFFFFFu);
  EXPECT_EQ(OCP_Settings().initiators[1], 0xFFFFFFFFu);
  ASSERT_EQ(Run("OCP.DMAP ON"), "");
  // Trace and DMA profiling exclude each other: switching one on switches the other off, checked
  // in both directions.
  ASSERT_EQ(Run("OCP.TRACE ON"), "");
  EXPECT_TRUE(OCP_Settings().trace);
  EXPECT_FALSE(OCP_Settings().dmaProfiling);
  ASSERT_EQ(Run("OCP.DMAP ON"), "");
  EXPECT_FALSE(OCP_Settings().trace);
  // A conflicting definition is removed with the warning.
  ASSERT_EQ(Run("OCP.TE 0x1000--0x10FF"), "");
  // Cleared so that the warning found below can only come from the next command.
  WIN_ClearMessageLine();
  ASSERT_EQ(Run("OCP.TO0 0x2000--0x20FF"), "");
  EXPECT_NE(MessageLine().find("existing watchpoint definition removed"), std::string::npos) << MessageLine();
  EXPECT_TRUE(OCP_Settings().resources.defs[kOcpTraceEnable].Empty());
}

// Here GoodOcpUnit is not called, so the identification registers keep the fill pattern and the
// notices can be provoked one after the other.
TEST_F(TraceModuleTest, OcpOwnershipAndTheCoreSightNotices) {
  ASSERT_EQ(Run("SYStem.CONFIG TIOCPBASE 0x10004000"), "");
  ASSERT_EQ(Run("OCP.RESET"), "");
  // Revision and identification as the unit gives them, locked.
  Poke(kOcp, 0x10);
  Poke(kOcp + 0xFB4, 2);
  WIN_ClearMessageLine();
  // The unlock word is written, but plain memory does not react to it. The lock status stays 2 and
  // the notice follows.
  ASSERT_EQ(Run("OCP.ON"), "");
  EXPECT_NE(MessageLine().find("unlock not working"), std::string::npos) << MessageLine();
  EXPECT_EQ(Peek(kOcp + 0xFB0), 0xC5ACCE55u);
  ASSERT_EQ(Run("OCP.OFF"), "");
  Poke(kOcp + 0xFB4, 0);
  WIN_ClearMessageLine();
  // Now the lock status is 0, so the unlock notice no longer applies and the wrong identification
  // is reported.
  ASSERT_EQ(Run("OCP.ON"), "");
  EXPECT_NE(MessageLine().find("Identification register wrong"), std::string::npos) << MessageLine();
  // A debug port whose claim does not read back as owned.
  EXPECT_EQ(Run("OCP.DP 0x10000000"), "!!cannot get OCP ownership");
  // The refused claim does not block the group: a command that sets the debug port back to 0
  // succeeds right after it.
  EXPECT_EQ(Run("OCP.DP 0"), "");
  // With no base the group is locked after RESET.
  ASSERT_EQ(Run("SYStem.CONFIG TIOCPBASE"), "");
  EXPECT_EQ(Run("OCP.RESET"), "##cbf_lockcomm");
  ASSERT_EQ(Run("SYStem.CONFIG TIOCPBASE 0x10004000"), "");
  EXPECT_EQ(Run("OCP.RESET"), "");
}

}  // namespace

namespace {

// On a big-endian target the register word goes out with its most
// significant byte first.
TEST_F(TraceModuleTest, BigEndianTargetsGetTheWordSwapped) {
  ASSERT_EQ(Run("SYStem.Option Endianess Big"), "");
  ASSERT_EQ(EMU_IsLittleEndian(), 0);
  ASSERT_EQ(Run("SYStem.CONFIG TISTMBASE 0x10003000"), "");
  ASSERT_EQ(Run("STM.RESET"), "");
  const AddressValue a{kStm + 0x10, kAccessSD};
  std::uint8_t b[4] = {};
  // The bytes are read directly because Peek assembles little-endian: 00 00 00 02 would come back
  // from it as 0x02000000.
  ASSERT_EQ(EMU_ReadMemoryUncached(&a, 4, b), 1);
  EXPECT_EQ(LoadU32BE(b), 2u);
}

}  // namespace
