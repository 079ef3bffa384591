// The performance analyser's engine on the simulator: the mode and method
// switch, the command locks, RESet, the entry table and its filling, the
// lookup of samples, the gate's conversion and the pacing of samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "emu/emucmd.h"
#include "emu/emufeature.h"
#include "emu/emusys.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "tests/support/fib_program.h"
#include "tests/support/load_fixture.h"
#include "trace/methods/anahw.h"
#include "trace/perf/perf.h"
#include "symbols/symbuild.h"
#include "trace/stat/statstatus.h"

namespace {

// The command rows need a handler of this type; the tests in this file look at the rows' lock
// flag, so it does nothing.
int Handler(std::uintptr_t) { return 0; }

// Keyword tables shaped like those of the PERF commands.
CommandEntry g_perf[] = {
    {kCmdCommand, "TP", "TOPROGRAM", "ToProgram", 1, &Handler, nullptr},
    {kCmdCommand, "AA", "ANYACCESS", "AnyAccess", 0, &Handler, nullptr},
    {kCmdCommand, "PF", "PREFETCH", "PreFetch ", 0, &Handler, nullptr},
    {kCmdCommand, "E", "ENTRY", "  Entry  ", 0, &Handler, nullptr},
    {kCmdCommand, "SCAN", nullptr, "  SCAN   ", 0, &Handler, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
// A row whose flags are zero ends each of these tables, and the loop in Locked() relies on it.
CommandEntry g_modes[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, nullptr},
    {kCmdKeyword, "F", "FUNCTION", "Function ", 0x12, nullptr, nullptr},
    {kCmdKeyword, "LV", "LEVEL", "  LeVel  ", 0x02, nullptr, nullptr},
    {kCmdKeyword, "FLAG", "FLAGS", "  FLAGs  ", 0x03, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
// PCSNOOP and STOPANDGO carry the same value 2, and the lock test expects them to be locked and
// unlocked together.
CommandEntry g_methods[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, nullptr},
    {kCmdKeyword, "H", "HARDWARE", "Hardware ", 0, nullptr, nullptr},
    {kCmdKeyword, "BS", "BUSSNOOP", "BusSnoop ", 1, nullptr, nullptr},
    {kCmdKeyword, "PCS", "PCSNOOP", nullptr, 2, nullptr, nullptr},
    {kCmdKeyword, "SAG", "STOPANDGO", "StopAndGo", 2, nullptr, nullptr},
    {kCmdKeyword, "T", "TRACE", "  Trace  ", 3, nullptr, nullptr},
    {kCmdKeyword, "S", "SNOOP", "  Snoop  ", 4, nullptr, nullptr},
    {kCmdKeyword, "COMM", "DCC", "   DCC   ", 5, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
CommandEntry g_sorts[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, nullptr},
    {kCmdKeyword, "OFF", nullptr, "   OFF   ", 0, nullptr, nullptr},
    {kCmdKeyword, "A", "ADDRESS", " Address ", 2, nullptr, nullptr},
    {kCmdKeyword, "Y", "SYMBOL", " sYmbol  ", 1, nullptr, nullptr},
    {kCmdKeyword, "R", "RATIO", "  Ratio  ", 4, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
// PERF_Reset sets the locks of these rows, whereas the lock test reads the other tables after
// PERF_UpdateCommandLocks.
CommandEntry g_items[] = {
    {kCmdKeyword, "AV", "AVERAGE", nullptr, 1, nullptr, nullptr},
    {kCmdKeyword, "R", "RATIO", nullptr, 2, nullptr, nullptr},
    {kCmdKeyword, "BREAK", nullptr, nullptr, 3, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};

// Finds a row by its short or long name, compared exactly and with case, and tells whether its
// lock bit is set. Either name may be null, so each is tested before the comparison.
bool Locked(CommandEntry* table, const char* name) {
  for (CommandEntry* r = table; r->flags; ++r)
    if ((r->shortName && std::strcmp(r->shortName, name) == 0) || (r->longName && std::strcmp(r->longName, name) == 0))
      return (r->flags & kCmdLocked) != 0;
  // A name that is in no row fails the test here. The false returned below would otherwise let an
  // EXPECT_FALSE with a misspelt name pass.
  ADD_FAILURE() << name;
  return false;
}

// Entries and samples built with this share one access word, so a lookup differs by offset alone.
// The test with two spaces builds its addresses by hand because it needs other low bits in that
// word.
AddressValue P(std::uint32_t offset) { return AddressValue{offset, kPerfDefaultAccess}; }

}  // namespace

// Drives the engine without running the target: a test sets mode and method, feeds samples through
// PERF_CountSample and closes a gate with PERF_ConvertGate followed by PERF_Accumulate. Results
// are therefore exact numbers and do not depend on the host's speed. Settings, state and command
// tables are global, so SetUp and TearDown have to bring them back to a known start.
class PerfTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    SYM_Init();
    Up();
    EMU_SetFeatureFlags(0);
    // With alignment 1 and prefetch 0 the programmed ranges equal the symbol ranges; the PreFetch
    // test sets its own values.
    EMU_Setup().alignment = 1;
    EMU_Setup().prefetch = 0;
    // The tables have to be known before PERF_Reset, which already sets locks in the item table.
    PERF_SetCommandTables({g_perf, g_modes, g_methods, g_sorts, g_items});
    // RESet keeps some settings, snoopSize for one, so the whole structure is replaced first;
    // otherwise a value from an earlier test would survive.
    PERF_Settings() = PerfSettings{};
    PERF_Reset();
  }
  void TearDown() override {
    // Switching to OFF frees the analyser's state, so the next test starts without entries or
    // counters.
    PERF_SetModeAndMethod(PerfMode::Off, PerfMethod::StopAndGo);
    // Detaches the engine from this file's tables, so that later lock updates do not write into
    // them.
    PERF_SetCommandTables({});
    EMU_SetFeatureFlags(0);
    EMU_Setup().alignment = 1;
    EMU_Setup().prefetch = 0;
    SYM_Init();
    LoadTest::TearDown();
  }
  // Needs a mode other than OFF: in OFF PERF_GetState returns null, and this dereferences it
  // unchecked.
  static PerfState& St() { return *PERF_GetState(); }
  // The index is a slot of the table, not a row on the screen; displayOrder maps rows to slots.
  // Slot 0 is "(other)", so the first symbol or segment of a freshly built table is in slot 1.
  static PerfEntry& E(int i) { return St().entries[static_cast<std::size_t>(i)]; }
  static std::string Name(int i) { return E(i).displayName; }
  // Defines functions by name and by first and last address, both inclusive. A failing ASSERT
  // leaves just this helper, and the calling test goes on.
  void Functions(const std::vector<std::pair<std::string, std::pair<std::uint32_t, std::uint32_t>>>& fs) {
    for (const auto& [name, range] : fs) {
      char line[128];
      std::snprintf(line, sizeof line, "sYmbol.NEW.Function %s 0x%X--0x%X", name.c_str(), range.first, range.second);
      ASSERT_EQ(Run(line), "") << line;
    }
  }
  // Sets the inclusive address range that the entries are taken from. An existing table does not
  // change by this; the new range counts from the next mode switch or PERF_Rebuild.
  static void Range(std::uint32_t from, std::uint32_t to) {
    PERF_Settings().rangeStart = P(from);
    PERF_Settings().rangeEnd = P(to);
  }
};

TEST_F(PerfTest, MethodIsCorrectedForTheMode) {
  // The mode is always kept as asked, and the method gives way when the two do not fit. DCC shows
  // that this depends on the mode: TASK keeps it, while FUNCTION replaces it by Trace or, without
  // an analyzer, by StopAndGo.
  struct Case {
    PerfMode mode;
    PerfMethod asked;
    PerfMethod taken;
  };
  // The simulator reads the program counter while it runs; no analyzer is fitted.
  const Case cases[] = {
      {PerfMode::Level, PerfMethod::StopAndGo, PerfMethod::Snoop},
      {PerfMode::Function, PerfMethod::Dcc, ANA_Present() ? PerfMethod::Trace : PerfMethod::StopAndGo},
      {PerfMode::Distribution, PerfMethod::BusSnoop, PerfMethod::Snoop},
      {PerfMode::VarState, PerfMethod::Hardware, PerfMethod::Snoop},
      {PerfMode::Tree, PerfMethod::Hardware, PerfMethod::BusSnoop},
      {PerfMode::Function, PerfMethod::Snoop, PerfMethod::Snoop},
      {PerfMode::Program, PerfMethod::StopAndGo, PerfMethod::StopAndGo},
      {PerfMode::Task, PerfMethod::Dcc, PerfMethod::Dcc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    PERF_SetModeAndMethod(c.mode, c.asked);
    EXPECT_EQ(PERF_Settings().method, c.taken);
    EXPECT_EQ(PERF_Settings().mode, c.mode);
    ASSERT_NE(PERF_GetState(), nullptr);
  }
  // The last case left TASK with DCC, which does not read the trace.
  EXPECT_EQ(PERF_UsesTrace(), 0);
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::Trace);
  EXPECT_EQ(PERF_UsesTrace(), 1);
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::BusSnoop);
  EXPECT_EQ(PERF_UsesTrace(), 1);  // no bus snooper: the trace is used
  // The same mode and method are set again after the flag changes, so that the choice between
  // snooper and trace is made with the new hardware.
  EMU_SetFeatureFlags(kPerfFeatureBusSnooper);
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::BusSnoop);
  EXPECT_EQ(PERF_UsesTrace(), 0);
}

TEST_F(PerfTest, OffFreesTheStateAndInitBringsThePreviousModeBack) {
  PERF_SetModeAndMethod(PerfMode::S1000, PerfMethod::StopAndGo);
  ASSERT_NE(PERF_GetState(), nullptr);
  // A mark in the old state: it has to be gone after OFF and back, which shows that the state was
  // built anew and not just hidden.
  St().counters[1] = 5;
  // Passing the current method changes the mode alone, and the mode being left is remembered in
  // previousMode.
  PERF_SetModeAndMethod(PerfMode::Off, PERF_Settings().method);
  EXPECT_EQ(PERF_GetState(), nullptr);
  EXPECT_EQ(PERF_Settings().previousMode, PerfMode::S1000);
  EXPECT_EQ(PERF_Settings().modeClass, 0);
  // PERF.Init in mode OFF.
  PERF_SetModeAndMethod(PERF_Settings().previousMode, PERF_Settings().method);
  ASSERT_NE(PERF_GetState(), nullptr);
  EXPECT_EQ(PERF_Settings().mode, PerfMode::S1000);
  EXPECT_EQ(St().counters[1], 0);
  EXPECT_EQ(St().totalSamples, 0);
}

// Goes through the stages OFF, a symbol mode, a value mode, non-stop access and a bus snooper. The
// locks are worked out again at each stage, so a row locked in one can be free in the next, as
// ADDRESS is in FUNCTION and then in DISTRIBUTION.
TEST_F(PerfTest, CommandLocksFollowModeMethodAndHardware) {
  PERF_UpdateCommandLocks();
  // Always: FLAGS, Hardware and Entry; LEVEL while no levels are reported;
  // BusSnoop without a bus snooper.
  EXPECT_TRUE(Locked(g_modes, "FLAGS"));
  EXPECT_TRUE(Locked(g_modes, "LEVEL"));
  EXPECT_FALSE(Locked(g_modes, "FUNCTION"));
  EXPECT_TRUE(Locked(g_methods, "HARDWARE"));
  EXPECT_TRUE(Locked(g_methods, "BUSSNOOP"));
  EXPECT_FALSE(Locked(g_methods, "STOPANDGO"));
  EXPECT_FALSE(Locked(g_methods, "PCSNOOP"));
  EXPECT_FALSE(Locked(g_methods, "DCC"));
  EXPECT_TRUE(Locked(g_perf, "E"));
  // OFF: nothing but those.
  EXPECT_FALSE(Locked(g_perf, "TP"));
  EXPECT_FALSE(Locked(g_perf, "SCAN"));
  EXPECT_FALSE(Locked(g_sorts, "ADDRESS"));

  // FUNCTION locks the sort orders ADDRESS and SYMBOL but leaves RATIO and OFF free.
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  PERF_UpdateCommandLocks();
  EXPECT_TRUE(Locked(g_sorts, "ADDRESS"));
  EXPECT_TRUE(Locked(g_sorts, "SYMBOL"));
  EXPECT_FALSE(Locked(g_sorts, "RATIO"));
  EXPECT_FALSE(Locked(g_sorts, "OFF"));
  EXPECT_FALSE(Locked(g_perf, "TP"));
  EXPECT_TRUE(Locked(g_perf, "PF"));   // the method is above BusSnoop
  EXPECT_TRUE(Locked(g_perf, "AA"));   // not Hardware
  EXPECT_FALSE(Locked(g_perf, "SCAN"));

  // The entries are now values instead of address ranges: sorting by ADDRESS is free again, while
  // ToProgram and SCAN are locked.
  PERF_SetModeAndMethod(PerfMode::Distribution, PerfMethod::Snoop);
  PERF_UpdateCommandLocks();
  EXPECT_FALSE(Locked(g_sorts, "ADDRESS"));
  EXPECT_TRUE(Locked(g_perf, "TP"));
  EXPECT_TRUE(Locked(g_perf, "SCAN"));
  EXPECT_TRUE(Locked(g_methods, "BUSSNOOP"));

  // Non-stop run mode locks StopAndGo.
  EMU_System().cpuAccess = kCpuAccessNonstop;
  PERF_UpdateCommandLocks();
  EXPECT_TRUE(Locked(g_methods, "STOPANDGO"));
  EXPECT_TRUE(Locked(g_methods, "PCSNOOP"));
  // Put back by hand, because this fixture's TearDown does not touch cpuAccess.
  EMU_System().cpuAccess = kCpuAccessEnable;

  // A bus snooper unlocks BusSnoop, but not in value modes.
  EMU_SetFeatureFlags(kPerfFeatureBusSnooper);
  // The mode is still DISTRIBUTION here, so the snooper flag alone does not free the row; the
  // switch to FUNCTION below does.
  PERF_UpdateCommandLocks();
  EXPECT_TRUE(Locked(g_methods, "BUSSNOOP"));
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::BusSnoop);
  PERF_UpdateCommandLocks();
  EXPECT_FALSE(Locked(g_methods, "BUSSNOOP"));
  EXPECT_FALSE(Locked(g_perf, "PF"));

  // RESet locks the list items, BREAK without snooping through the analyzer.
  PERF_Reset();
  EXPECT_TRUE(Locked(g_items, "AVERAGE"));
  EXPECT_FALSE(Locked(g_items, "RATIO"));
  EXPECT_TRUE(Locked(g_items, "BREAK"));
  // This replaces the flags instead of adding to them, so the bus snooper is gone and BREAK is
  // freed by the snoop trace alone.
  EMU_SetFeatureFlags(kPerfFeatureSnoopTrace);
  PERF_Reset();
  EXPECT_FALSE(Locked(g_items, "BREAK"));
}

TEST_F(PerfTest, ResetChoosesTheMethodByTheHardwarePresent) {
  EMU_SetFeatureFlags(kPerfFeatureBusSnooper);
  // These values differ from what RESet should leave, so each check below shows a real change or,
  // for snoopSize, that the value was kept.
  PERF_Settings().gate = 5;
  PERF_Settings().sort = PerfSortOrder::Ratio;
  PERF_Settings().preFetch = 0;
  PERF_Settings().snoopSize = 4;
  PERF_Reset();
  EXPECT_EQ(PERF_Settings().method, PerfMethod::BusSnoop);
  EXPECT_EQ(PERF_Settings().mode, PerfMode::Off);
  EXPECT_EQ(PERF_Settings().gate, 1000u);
  EXPECT_EQ(PERF_Settings().sort, PerfSortOrder::Off);
  EXPECT_EQ(PERF_Settings().preFetch, 1);
  EXPECT_EQ(PERF_Settings().entrySize, 12u);
  // After RESet the range is open to the top of the 32-bit address space.
  EXPECT_EQ(PERF_Settings().rangeEnd.offset, 0xffffffffu);
  EXPECT_EQ(PERF_Settings().rangeEnd.access, kPerfDefaultAccess);
  EXPECT_EQ(PERF_Settings().snoopSize, 4);  // kept by RESet
  // Without a snooper: the simulator can snoop the program counter.
  EMU_SetFeatureFlags(0);
  PERF_Reset();
  EXPECT_EQ(PERF_Settings().method, PerfMethod::Snoop);
}

TEST_F(PerfTest, TableGrowsByDoublingAndStopsAtItsLimits) {
  // 0x400 bytes in segments of 0x10 give 64 entries; "(other)" makes 65, one more than 64 slots
  // hold, so the table doubles to 128.
  Range(0, 0x3ff);
  PERF_SetModeAndMethod(PerfMode::S10, PerfMethod::StopAndGo);
  PerfState& st = St();
  ASSERT_EQ(st.count, 65);  // "(other)" and 64 segments: grown once
  EXPECT_EQ(st.capacity, 128);
  EXPECT_EQ(st.limit, 128);
  for (int i = 1; i < 65; ++i) {
    ASSERT_EQ(E(i).start, static_cast<std::uint32_t>((i - 1) * 0x10)) << i;
    ASSERT_EQ(st.displayOrder[static_cast<std::size_t>(i)], i);
  }
  EXPECT_STREQ(E(0).displayName, "(other)");
  // The limit follows the request exactly, here down to 65, whereas the capacity had been rounded
  // up by doubling.
  EXPECT_EQ(PERF_GrowEntries(65), 1);
  EXPECT_EQ(st.limit, 65);
  EXPECT_EQ(PERF_GrowEntries(kPerfMaxSlots), 1);
  EXPECT_EQ(st.capacity, kPerfMaxSlots);
  EXPECT_EQ(E(64).start, 0x3f0u);  // kept over the growth
  // One slot above the maximum is refused with 0, and the table stays as it was.
  EXPECT_EQ(PERF_GrowEntries(kPerfMaxSlots + 1), 0);
  EXPECT_EQ(st.capacity, kPerfMaxSlots);

  // The whole address space in S10: the table fills up to its maximum, the
  // rest stays for the scrolling.
  Range(0, 0xffffffffu);
  PERF_Rebuild();
  EXPECT_EQ(St().count, kPerfMaxSlots);
  // 2^32 bytes in segments of 0x10 are 2^28, that is 0x10000000 segments. Slot 0 is "(other)", so
  // segments 0 to kPerfMaxSlots - 2 are loaded and the scan goes on with number kPerfMaxSlots - 1.
  EXPECT_EQ(St().scanTotal, 0x10000000);
  EXPECT_EQ(St().scanNext, kPerfMaxSlots - 1);

  // With the bus snooper at most 16384 slots.
  EMU_SetFeatureFlags(kPerfFeatureBusSnooper);
  // Going through OFF frees the large table, so the next one is built from the start under the
  // snooper's smaller maximum.
  PERF_SetModeAndMethod(PerfMode::Off, PerfMethod::BusSnoop);
  PERF_SetModeAndMethod(PerfMode::S10, PerfMethod::BusSnoop);
  EXPECT_EQ(St().count, kPerfMaxSnooperSlots);
  EXPECT_EQ(PERF_GrowEntries(kPerfMaxSnooperSlots + 1), 0);
}

TEST_F(PerfTest, SymbolModesBuildTheirEntries) {
  Functions({{"alpha", {0x1000, 0x10ff}}, {"beta", {0x1100, 0x11ff}}, {"gamma", {0x1200, 0x127f}},
             {"delta", {0x2000, 0x20ff}}});
  // The range ends at 0x1fff and leaves out delta at 0x2000: three functions and "(other)" make a
  // count of 4.
  Range(0x1000, 0x1fff);
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  ASSERT_EQ(St().count, 4);
  EXPECT_EQ(Name(0), "(other)");
  EXPECT_EQ(Name(1), "alpha");
  EXPECT_EQ(Name(3), "gamma");
  EXPECT_EQ(E(3).programmedStart, 0x1200u);
  EXPECT_EQ(E(3).programmedEnd, 0x127fu);
  // scanTotal counts the three symbols without "(other)", while programmed below includes it. All
  // of them fit, so no scan is needed.
  EXPECT_EQ(St().scanTotal, 3);
  EXPECT_EQ(PERF_Settings().scan, 0);
  EXPECT_EQ(St().programmed, 4);

  // Labels: each up to the next one.
  SYM_Init();
  ASSERT_EQ(Run("sYmbol.NEW.Label first 0x100"), "");
  ASSERT_EQ(Run("sYmbol.NEW.Label second 0x180"), "");
  Range(0, 0xffffffffu);
  PERF_SetModeAndMethod(PerfMode::Label, PerfMethod::StopAndGo);
  ASSERT_GE(St().count, 2);
  // A label has no length of its own: its entry is named after both labels and ends one byte
  // before the second, at 0x180 - 1 = 0x17f.
  EXPECT_EQ(Name(1), "first--second");
  EXPECT_EQ(E(1).start, 0x100u);
  EXPECT_EQ(E(1).end, 0x17fu);

  // Segments of 0x100 bytes.
  Range(0, 0x2ff);
  PERF_SetModeAndMethod(PerfMode::S100, PerfMethod::StopAndGo);
  ASSERT_EQ(St().count, 4);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(E(i).start, static_cast<std::uint32_t>((i - 1) * 0x100));
    EXPECT_EQ(E(i).end, static_cast<std::uint32_t>((i - 1) * 0x100 + 0xff));
  }
  EXPECT_EQ(St().scanTotal, 3);
}

// The start of a range moves up by the prefetch of 8 and its end stays: 0x100 becomes 0x108. The
// small function is just 8 bytes long, so its start would move to 0x208, past its end at 0x207,
// and nothing is left to program.
TEST_F(PerfTest, PreFetchTrimsTheProgrammedRangesOfBusSnoop) {
  Functions({{"whole", {0x100, 0x11f}}, {"small", {0x200, 0x207}}});
  EMU_Setup().alignment = 4;
  EMU_Setup().prefetch = 8;
  EMU_SetFeatureFlags(kPerfFeatureBusSnooper);
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::BusSnoop);
  ASSERT_EQ(St().count, 3);
  EXPECT_EQ(E(1).programmedStart, 0x108u);
  EXPECT_EQ(E(1).programmedEnd, 0x11fu);
  EXPECT_EQ(E(2).programmedStart, kPerfNotProgrammed);
  EXPECT_FALSE(E(2).HasRange());
  EXPECT_EQ(St().programmed, 2);  // the unprogrammed one is dropped from the address order
  // Without PreFetch the range is programmed as it is.
  PERF_Settings().preFetch = 0;
  PERF_Rebuild();
  EXPECT_EQ(E(1).programmedStart, 0x100u);
  EXPECT_EQ(E(2).programmedEnd, 0x207u);
  // StopAndGo never trims.
  PERF_Settings().preFetch = 1;
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  EXPECT_EQ(E(1).programmedStart, 0x100u);
}

TEST_F(PerfTest, FindEntryByAddressAndBySpace) {
  Functions({{"low", {0x1000, 0x10ff}}, {"mid", {0x2000, 0x2003}}, {"high", {0x3000, 0x3fff}}});
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  struct Case {
    std::uint32_t address;
    const char* entry;  // null: none
  };
  // The addresses lie on the first and last byte of the ranges, just outside them and in the gaps,
  // as both ends belong to a range.
  const Case cases[] = {{0x0fff, nullptr}, {0x1000, "low"},    {0x10ff, "low"}, {0x1100, nullptr},
                        {0x2003, "mid"},   {0x2004, nullptr},  {0x3000, "high"}, {0x3fff, "high"},
                        {0x4000, nullptr}, {0xffffffff, nullptr}, {0, nullptr}};
  for (const Case& c : cases) {
    // An address in no range gives -1 and not slot 0; booking it under "(other)" is left to
    // PERF_CountSample.
    const int i = PERF_FindEntry(P(c.address), false);
    if (!c.entry)
      EXPECT_EQ(i, -1) << std::hex << c.address;
    else
      EXPECT_EQ(i >= 0 ? Name(i) : "", c.entry) << std::hex << c.address;
  }
  // Equal addresses in two spaces (the space id in the access word's low bits).
  PERF_Settings().mmuSpaces = 1;
  SYMLOAD_SetSpaceQualified(true);
  PERF_SetModeAndMethod(PerfMode::Program, PerfMethod::StopAndGo);
  PerfState& st = St();
  // The entries are filled by hand: make room, set up the slots, set the count including
  // "(other)", then commit. PERF_CommitRanges comes last because it puts the finished entries in
  // address order.
  ASSERT_EQ(PERF_GrowEntries(3), 1);
  PERF_SetupEntry(1, AddressValue{0x5000, kPerfDefaultAccess | 7}, AddressValue{0x50ff, kPerfDefaultAccess | 7}, "seven", "");
  PERF_SetupEntry(2, AddressValue{0x5000, kPerfDefaultAccess | 3}, AddressValue{0x50ff, kPerfDefaultAccess | 3}, "three", "");
  st.count = 3;
  PERF_CommitRanges();
  EXPECT_EQ(st.addressOrder[1], 2);  // space 3 before space 7
  const int i7 = PERF_FindEntry(AddressValue{0x5010, kPerfDefaultAccess | 7}, true);
  const int i3 = PERF_FindEntry(AddressValue{0x5010, kPerfDefaultAccess | 3}, true);
  // Space 5 lies between the two entries' spaces and the offset matches both, so a lookup that
  // ignored the space would wrongly find one.
  const int i5 = PERF_FindEntry(AddressValue{0x5010, kPerfDefaultAccess | 5}, true);
  EXPECT_EQ(i7 >= 0 ? Name(i7) : "", "seven");
  EXPECT_EQ(i3 >= 0 ? Name(i3) : "", "three");
  EXPECT_EQ(i5, -1);
  // The space flag belongs to the symbol side and is switched off here, as this fixture's TearDown
  // does not name it.
  SYMLOAD_SetSpaceQualified(false);
}

TEST_F(PerfTest, FindEntryAgreesWithALinearSearchOverManyEntries) {
  PERF_SetModeAndMethod(PerfMode::Program, PerfMethod::StopAndGo);
  PerfState& st = St();
  constexpr int kEntries = 5000;
  ASSERT_EQ(PERF_GrowEntries(kEntries + 1), 1);
  // Ranges of 8 bytes with gaps of 8, entered in a scrambled order.
  for (int i = 1; i <= kEntries; ++i) {
    // 7919 has no common factor with 5000, so i * 7919 modulo 5000 takes every value from 0 to
    // 4999 once: i = 1 gives 2919, i = 5000 gives 0. No two entries share a range.
    const std::uint32_t k = static_cast<std::uint32_t>((i * 7919) % kEntries);
    PERF_SetupEntry(i, P(0x100000 + 16 * k), P(0x100000 + 16 * k + 7), "r", "");
  }
  st.count = kEntries + 1;
  PERF_CommitRanges();
  ASSERT_EQ(st.programmed, kEntries + 1);
  // Starts 16 bytes below the first range and runs past the last one. The step of 3 has no common
  // factor with the spacing of 16, so in time every offset within a range and its gap is tried.
  for (std::uint32_t a = 0x100000 - 16; a < 0x100000 + 16 * kEntries + 16; a += 3) {
    // The ranges do not overlap, so the first match is the sole possible answer, and the slot
    // numbers can be compared directly.
    int want = -1;
    for (int i = 1; i <= kEntries && want < 0; ++i)
      if (E(i).start <= a && a <= E(i).end) want = i;
    ASSERT_EQ(PERF_FindEntry(P(a), false), want) << std::hex << a;
  }
}

TEST_F(PerfTest, GateConversionCreditsTimeAndRatios) {
  Functions({{"a", {0x1000, 0x1fff}}, {"b", {0x2000, 0x2fff}}});
  PERF_SetModeAndMethod(PerfMode::Function, PerfMethod::StopAndGo);
  PerfState& st = St();
  ASSERT_EQ(st.count, 3);
  // The first gate: new entries discard it.
  PERF_CountSample(P(0x1000));
  PERF_ConvertGate(1000, false);
  PERF_Accumulate();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(E(i).state, kPerfMeasured);
    EXPECT_EQ(E(i).hits, 0);
    EXPECT_EQ(E(i).watchTime, 0);
  }
  // A gate of 1 s with 30 samples in a, 10 in b, 0 in "(other)" (one outside both counts there).
  for (int k = 0; k < 30; ++k) PERF_CountSample(P(0x1004));
  for (int k = 0; k < 9; ++k) PERF_CountSample(P(0x2ffc));
  PERF_CountSample(P(0x9000));
  EXPECT_EQ(st.counters[0], 1);
  PERF_ConvertGate(1000, false);
  EXPECT_EQ(E(1).gateSamples, 30);
  EXPECT_EQ(E(1).gateCredit, 30 * 25000);  // 1000 ms over 40 samples
  PERF_Accumulate();
  EXPECT_EQ(st.gateSamples, 40);
  EXPECT_EQ(st.gateMicros, 1000000);
  EXPECT_EQ(st.totalSamples, 40);
  EXPECT_EQ(E(1).hits, 30);
  // Watch time is kept in microseconds times 12800. One second is 12,800,000,000, more than 32
  // bits hold, hence the LL.
  EXPECT_EQ(E(1).watchTime, 1000000LL * 12800);
  // Ratios are in thousandths of a percent: 30 of 40 samples are 75000, 9 of 40 are 22500 and 1 of
  // 40 is 2500.
  EXPECT_EQ(E(1).dratio, 75000);
  EXPECT_EQ(E(2).dratio, 22500);
  EXPECT_EQ(E(0).dratio, 2500);
  EXPECT_EQ(E(1).ratio, 75000);
  EXPECT_EQ(E(2).ratio, 22500);
  // TIME = HITS x WATCHTIME / total samples (+ 2^m - 1).
  EXPECT_EQ(E(1).time, 30LL * 1000000 * 12800 / 40);
  // The average within the gate is in microseconds per hit: 30 * 25000 credited over 30 hits.
  EXPECT_EQ(E(1).daverage, 25000);
  EXPECT_EQ(E(1).average, E(1).time / 30);
  // A gate without samples credits nothing; ratios stay TIME over WATCHTIME.
  PERF_ConvertGate(500, false);
  PERF_Accumulate();
  EXPECT_EQ(E(1).gateCredit, 0);
  EXPECT_EQ(E(1).dratio, 0);
  // The total ratio can stay at 75000 only if the empty gate adds its 500 ms neither to the time
  // nor to the watch time; the ratio of the gate itself drops to 0.
  EXPECT_EQ(E(1).ratio, 75000);
  // An entry set up again in the gate is new: no values until the next gate ends.
  PERF_SetupEntry(2, P(0x2000), P(0x2fff), "b", "");
  for (int k = 0; k < 4; ++k) PERF_CountSample(P(0x2000));
  PERF_ConvertGate(1000, false);
  PERF_Accumulate();
  EXPECT_EQ(E(2).hits, 0);
  EXPECT_EQ(E(2).state, kPerfMeasured);
}

TEST_F(PerfTest, ConversionSumsDoNotOverflow) {
  PERF_SetModeAndMethod(PerfMode::Program, PerfMethod::StopAndGo);
  PerfState& st = St();
  ASSERT_EQ(PERF_GrowEntries(4), 1);
  for (int i = 1; i < 4; ++i) PERF_SetupEntry(i, P(0x1000u * i), P(0x1000u * i + 0xfff), "r", "");
  st.count = 4;
  PERF_CommitRanges();
  // The entries are declared measured by hand; as new ones they would have this first gate
  // discarded.
  for (int i = 0; i < 4; ++i) E(i).state = kPerfMeasured;
  // Counters of the snooper's full width: their sum passes 32 bits.
  for (int i = 0; i < 4; ++i) st.counters[static_cast<std::size_t>(i)] = 0x7fffffff;
  // The sum is 4 * 0x7fffffff = 8589934588. 2000000 * 2^32 divided by it truncates to 1000000, and
  // that times 0x7fffffff, shifted right by 32, gives 499999.
  PERF_ConvertGate(2000, true);
  // (2 s x 2^32 / sum) x counter >> 32 truncates just below a quarter.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(E(i).gateCredit, 499999) << i;
  PERF_Accumulate();
  // The gate's time is the sum of the credits, 4 * 499999, and not the 2000000 microseconds passed
  // in. The ratios thus still come out at exactly a quarter.
  EXPECT_EQ(st.gateMicros, 1999996);
  EXPECT_EQ(E(1).dratio, 25000);
}

TEST_F(PerfTest, ValueModesAddOneEntryPerValue) {
  PERF_SetModeAndMethod(PerfMode::Distribution, PerfMethod::Snoop);
  ASSERT_EQ(St().count, 1);
  // The offset holds the sampled value. A value seen for the first time gets its own entry and is
  // counted there at once, so 3, 5, 3 leaves counts of 2 and 1 and nothing under "(other)".
  for (const std::uint32_t v : {3u, 5u, 3u}) PERF_CountSample(AddressValue{v, 1});
  ASSERT_EQ(St().count, 3);
  EXPECT_EQ(Name(1), "0x3");
  EXPECT_EQ(Name(2), "0x5");
  EXPECT_EQ(St().counters[1], 2);
  EXPECT_EQ(St().counters[2], 1);
  EXPECT_EQ(St().counters[0], 0);
  EXPECT_EQ(St().scanTotal, 3);
}

TEST_F(PerfTest, PacingAdaptsTheIntervalAndJittersByAQuarter) {
  PERF_AdaptInterval(300, 3);
  EXPECT_EQ(PERF_Settings().sampleInterval, 200);
  PERF_AdaptInterval(300, 1);
  EXPECT_EQ(PERF_Settings().sampleInterval, 40000);
  PERF_AdaptInterval(6, 3);
  EXPECT_EQ(PERF_Settings().sampleInterval, 10);
  // Both start beyond any possible deviation, so the first round replaces them.
  std::int64_t low = 1 << 30, high = -(1 << 30);
  for (int k = 0; k < 2000; ++k) {
    // The difference is taken unsigned and then read as signed, which stays right if the
    // millisecond or microsecond count wraps. Less the nominal 4000 it leaves the jitter, at most
    // 1000 either way.
    const std::int64_t d = static_cast<std::int32_t>(PERF_NextSampleDue(1000000, 4000) - 1000000u) - 4000;
    low = std::min(low, d);
    high = std::max(high, d);
  }
  EXPECT_GE(low, -1000);
  EXPECT_LE(high, 1000);
  EXPECT_LT(low, -500);  // both signs occur
  EXPECT_GT(high, 500);
}

TEST_F(PerfTest, ScrollingReloadsTheShownRowsOfAFullTable) {
  PERF_SetModeAndMethod(PerfMode::S10, PerfMethod::StopAndGo);
  Range(0, 0xffffffffu);
  PERF_Rebuild();
  PerfState& st = St();
  // Scrolling by reloading matters when there are more symbols than slots, so the table has to be
  // full.
  ASSERT_EQ(st.count, st.limit);
  const int limit = st.limit;
  PERF_ScrollEntries(3);
  EXPECT_EQ(st.windowFirst, 3);
  // The last position shows the symbol window first + limit - 2.
  const int last = st.displayOrder[static_cast<std::size_t>(limit - 1)];
  EXPECT_EQ(E(last).state, kPerfShownOnly);
  EXPECT_EQ(E(last).shownRange[0], static_cast<std::uint32_t>((3 + limit - 2) * 0x10));
  PERF_ScrollEntries(-2);
  EXPECT_EQ(st.windowFirst, 1);
  EXPECT_EQ(E(st.displayOrder[1]).shownRange[0], 0x10u);
  // Scrolled rows merely show their range until this call programs them. After it they are new
  // entries and samples find them: 0x15 lies in the segment that starts at 0x10.
  PERF_ProgramShownRows();
  EXPECT_EQ(E(st.displayOrder[1]).state, kPerfNew);
  EXPECT_EQ(E(st.displayOrder[1]).programmedStart, 0x10u);
  EXPECT_EQ(PERF_FindEntry(P(0x15), false), st.displayOrder[1]);
  // A jump of more than the table.
  PERF_ScrollEntries(limit * 2);
  // From 1, a jump by limit * 2 ends at limit * 2, one less than the plain sum.
  EXPECT_EQ(st.windowFirst, 1 + limit * 2 - 1);
  EXPECT_EQ(E(st.displayOrder[1]).shownRange[0], static_cast<std::uint32_t>(st.windowFirst * 0x10));
  // The position counts all segments, whatever the window shows: 0x1234 / 0x10 is segment 0x123,
  // plus 1 for "(other)".
  EXPECT_EQ(PERF_EntryPosition(P(0x1234)), 0x123 + 1);
}

TEST_F(PerfTest, TheScanReplacesTheLowerHalfByTheNextSymbols) {
  PERF_Settings().sort = PerfSortOrder::Ratio;
  PERF_SetModeAndMethod(PerfMode::S10, PerfMethod::StopAndGo);
  PerfState& st = St();
  ASSERT_EQ(st.count, kPerfMaxSlots);
  ASSERT_EQ(PERF_Settings().scan, 1);  // 2^28 segments do not fit
  // Read before the step, because PERF_ScanStep moves scanNext on.
  const int next = st.scanNext;
  // Two gates: the first makes the entries measured, the second gives them WATCHTIME.
  PERF_CountSample(P(0x20));
  PERF_ConvertGate(100, false);
  PERF_Accumulate();
  PERF_CountSample(P(0x20));
  PERF_ConvertGate(100, false);
  PERF_Accumulate();
  ASSERT_GT(E(st.limit - 1).watchTime, 0);
  PERF_ScanStep();
  // The last rows of the display order took the next segments.
  const PerfEntry& last = E(st.displayOrder[static_cast<std::size_t>(st.limit - 1)]);
  // The bottom row gets the first of the new segments, the one scanNext pointed to.
  EXPECT_EQ(last.start, static_cast<std::uint32_t>(next) * 0x10);
  EXPECT_EQ(last.state, kPerfNew);
  EXPECT_GT(st.scanNext, next);
  EXPECT_EQ(PERF_FindEntry(P(static_cast<std::uint32_t>(next) * 0x10 + 3), false),
            st.displayOrder[static_cast<std::size_t>(st.limit - 1)]);
  // The row of a replaced segment finds nothing any more ("(other)" takes it).
  EXPECT_EQ(PERF_FindEntry(P(static_cast<std::uint32_t>(st.limit - 2) * 0x10), false), -1);
}

TEST_F(PerfTest, VarStateNamesItsValuesByTheVariablesType) {
  ASSERT_EQ(Run("sYmbol.NEW.Var level 0x10002000 short"), "");
  PERF_Settings().snoopAddress = AddressValue{0x10002000, 0};
  PERF_SetModeAndMethod(PerfMode::VarState, PerfMethod::Snoop);
  ASSERT_EQ(St().count, 1);
  PERF_GetState()->nextDeadline = 0xffffff;  // no gate closes; the stopped target takes no sample
  // The type and size of the variable at snoopAddress are looked up during an evaluation, so one
  // has to run before samples can be named.
  PERF_Evaluate();
  ASSERT_NE(PERF_Settings().valueType, nullptr);
  EXPECT_EQ(PERF_Settings().valueSize, 2u);
  // As a signed 16-bit value 0xfffe is 0xfffe - 0x10000 = -2.
  PERF_CountSample(AddressValue{0xfffe, 1});
  PERF_CountSample(AddressValue{7, 1});
  ASSERT_EQ(St().count, 3);
  EXPECT_EQ(Name(1), "-2");
  EXPECT_EQ(Name(2), "7");
  // Without a variable there: no type, hexadecimal names.
  PERF_Settings().snoopAddress = AddressValue{0x10003000, 0};
  // The rebuild drops the value entries, so the next value takes slot 1 again; the deadline is set
  // anew after it.
  PERF_Rebuild();
  PERF_GetState()->nextDeadline = 0xffffff;
  PERF_Evaluate();
  EXPECT_EQ(PERF_Settings().valueType, nullptr);
  EXPECT_EQ(PERF_Settings().valueSize, 0u);
  PERF_CountSample(AddressValue{0x1f, 1});
  EXPECT_EQ(Name(1), "0x1f");
}

TEST_F(PerfTest, LinesModulesAndFunctionModulePairs) {
  fibprog::AddSymbols();
  Range(0x10000000, 0x100000ff);
  PERF_SetModeAndMethod(PerfMode::Line, PerfMethod::StopAndGo);
  PerfState& st = St();
  ASSERT_EQ(st.count, 12) << Name(1);  // "(other)" and 11 line records
  const std::string name = Name(1);
  ASSERT_EQ(name.front(), '\\');
  // The name is a path whose last part is the line number, so the checks cut it at the last
  // backslash.
  EXPECT_EQ(name.substr(name.rfind('\\')), "\\5");
  EXPECT_EQ(E(1).start, 0x10000018u);
  EXPECT_EQ(E(1).end, 0x1000002Bu);
  EXPECT_EQ(Name(9).substr(Name(9).rfind('\\')), "\\15");
  const int i = PERF_FindEntry(P(0x10000050), false);
  ASSERT_GT(i, 0);
  EXPECT_EQ(Name(i).substr(Name(i).rfind('\\')), "\\8");
  EXPECT_EQ(PERF_EntryPosition(P(0x10000050)), 3 + 1);  // the fourth line record, below "(other)"

  // Modules: "\" and the module's name; the synthetic program's module
  // stands for a group and has no range: an entry without range (sort OFF),
  // none with a sort.
  Range(0, 0xffffffffu);
  PERF_SetModeAndMethod(PerfMode::Module, PerfMethod::StopAndGo);
  ASSERT_EQ(st.count, 2);
  EXPECT_EQ(Name(1), "\\Global");
  EXPECT_FALSE(E(1).HasRange());
  EXPECT_EQ(PERF_FindEntry(P(0x10000020), false), -1);
  PERF_Settings().sort = PerfSortOrder::Ratio;
  // The sort order acts on which entries are built, so the table is rebuilt after the change.
  PERF_Rebuild();
  EXPECT_EQ(st.count, 1);
  // Back to OFF before FUNCMOD, whose module entry has no range either and would not be kept with
  // a sort.
  PERF_Settings().sort = PerfSortOrder::Off;

  // FUNCMOD: the module first (it overlaps the range: no range of its own),
  // then the functions.
  PERF_SetModeAndMethod(PerfMode::FuncMod, PerfMethod::StopAndGo);
  ASSERT_EQ(st.count, 4);
  EXPECT_EQ(Name(1).front(), '\\');
  EXPECT_FALSE(E(1).HasRange());
  EXPECT_EQ(Name(2), "fib");
  EXPECT_EQ(Name(3), "run");
  EXPECT_EQ(st.scanFirst, 0);
  // The address lies in the module as well, but slot 1 has no range, so the function in slot 2
  // gets the sample.
  EXPECT_EQ(PERF_FindEntry(P(0x10000020), false), 2);
  EXPECT_EQ(PERF_EntryPosition(P(0x10000090)), 1 + 1 + 1);  // function index 1 after 1 module
}

TEST_F(PerfTest, TreeEntriesComeFromTheSymbolTree) {
  fibprog::AddSymbols();
  PERF_SetModeAndMethod(PerfMode::Tree, PerfMethod::Hardware);
  EXPECT_EQ(PERF_Settings().method, PerfMethod::BusSnoop);
  PerfState& st = St();
  // The list model has to be set up and filled first, since PERF_FillFromTree takes its entries
  // from the model's rows.
  SYMLIST_InitListModel(st.treeModel, kListModelTree);
  ASSERT_EQ(SYMLIST_FillModel(st.treeModel, &PERF_Settings().rangeStart, &PERF_Settings().rangeEnd), 1);
  ASSERT_GT(st.treeModel.Count(), 0);
  PERF_FillFromTree();
  EXPECT_EQ(st.treeFilled, 1);
  ASSERT_EQ(st.count, 1 + st.treeModel.Count());
  // Each row of the tree remembers the slot of its entry, which is one higher than the row because
  // of "(other)".
  for (int i = 0; i < st.treeModel.Count(); ++i)
    EXPECT_EQ(st.treeModel.items[static_cast<std::size_t>(i)].line, i + 1) << i;
  // Here scanTotal includes "(other)", unlike in FUNCTION, where three functions gave 3 with a
  // count of 4.
  EXPECT_EQ(st.scanTotal, st.count);
}
