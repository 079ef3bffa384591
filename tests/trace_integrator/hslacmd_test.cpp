// The INTEGRATOR commands against the emulated module of the loopback box,
// on both interface generations: what the setting lines leave in the
// settings and in the setup block the module receives, the keys of the
// lines that refuse their argument (and change nothing), and a STOre block
// that makes the same setup block again after I.RESET.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/sys.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "trace/analyzer/disconfig.h"
#include "trace/trigger/zhta.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_integrator/integrator_fixture.h"
#include "tools/store.h"
#include "trace/core/tracemethod.h"
#include "trace/integrator/hslacmd.h"

namespace {

class HslaCommandTest : public IntegratorTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    IntegratorTest::SetUp();
    if (HasFatalFailure()) return;
    Module(GetParam());
  }
  static std::string Run(const std::string& line) { return simtest::Run(line); }
  std::vector<std::uint8_t> LastBlock() {
    auto lock = box_.Lock();
    const IntegratorEmulator::Entry* e = box_.integrator.Last(kHslaMsgSetup);
    return e ? e->payload : std::vector<std::uint8_t>{};
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The value of an expression, or the key of its error.
  static std::string Eval(const std::string& expression) {
    WIN_ClearMessageLine();
    if (!CBF_Execute(("EVAL " + expression).c_str())) return std::string(WIN_MessageHelpKey());
    std::uint64_t value = 0;
    ZEV_GetEvalValue(&value);
    return std::to_string(value);
  }
  // The I.* lines of a STOre of the integrator.
  std::vector<std::string> Store(const std::string& path) {
    EXPECT_EQ(Run("STOre " + path + " ND INTEGRATOR"), "");
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line[0] == ' ') line.erase(0, 1);
      if (line.rfind("I.", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, HslaCommandTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Newer" : "Classic"; });

// The group and its STOre item follow the detection; while the integrator
// is the trace method the Trace group reaches the same table (with METHOD,
// which the group reached by its own name has not).
TEST_P(HslaCommandTest, TheGroupFollowsTheDetectionAndServesAsTheMethodsTable) {
  EXPECT_EQ(Run("I.MODE STACK"), "");
  EXPECT_EQ(HSLA_Settings().stack, 1);
  EXPECT_EQ(Run("I.METHOD Analyzer"), "##cbf_invcomm");
  TRACE_UpdateMethods();
  ASSERT_EQ(Run("Trace.METHOD Integrator"), "");
  ASSERT_EQ(Run("Trace.Mode FIFO"), "");
  EXPECT_EQ(HSLA_Settings().stack, 0);
  EXPECT_EQ(Run("Trace.state"), "");
  ASSERT_EQ(Run("Trace.ABCDEF.SAMPLE 1ns"), "");
  EXPECT_EQ(HSLA_Settings().samplePoint[0], 16);
  const CommandEntry* store = CBF_FindByName(COM_DebuggerStoreTable, "INTEGRATOR");
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->flags & kCmdDisabled);
  ANA_Hardware().integrator = 0;
  HSLA_Reset(0);
  EXPECT_TRUE(store->flags & kCmdDisabled);
  EXPECT_NE(Run("I.MODE STACK"), "");
  EXPECT_EQ(HSLA_Settings().stack, 0);
}

// Each case runs its lines on a module fresh from the reset; `check`
// looks at the settings and `fields` at the last setup block sent.
TEST_P(HslaCommandTest, SettingLinesAndTheirRefusals) {
  struct Field {
    std::size_t offset;
    int width;
    std::uint32_t value;
  };
  struct Case {
    std::vector<std::string> lines;
    std::string key;  // of the last line
    std::function<bool(const HslaSettings&)> check;
    std::vector<Field> fields;
  };
  const auto point = [](int side, int v) {
    return [side, v](const HslaSettings& s) { return s.samplePoint[static_cast<std::size_t>(side)] == v; };
  };
  const std::vector<Case> cases = {
      {{"I.ABCDEF.SAMPLE 0"}, "", point(0, 12), {}},
      {{"I.ABCDEF.SAMPLE -3ns"}, "", point(0, 0), {}},
      {{"I.ABCDEF.SAMPLE 6ns"}, "", point(0, 36), {}},
      {{"I.JKLMNO.SAMPLE 1ns"}, "", point(1, 16), {}},
      {{"I.ABCDEF.SAMPLE 6.2ns"}, "##cbf_valtoolarge", point(0, 12), {}},
      {{"I.ABCDEF.SAMPLE -3.5ns"}, "##cbf_valtoosmall", point(0, 12), {}},
      {{"I.SIZE 12800.", "I.TDELAY 50%"}, "",
       [](const HslaSettings& s) { return s.tdelayMode == 50; }, {{68, 4, 640}}},
      {{"I.SIZE 12800.", "I.TDELAY 25%"}, "",
       [](const HslaSettings& s) { return s.tdelayMode == 25; }, {{68, 4, 320}}},
      {{"I.SIZE 12800.", "I.TDELAY 25%", "I.TDELAY DEFAULT"}, "",
       [](const HslaSettings& s) { return s.tdelayMode == kHslaDelayDefault; }, {{68, 4, 640}}},
      {{"I.TDELAY 1001%"}, "##cbf_serror",
       [](const HslaSettings& s) { return s.tdelayMode == kHslaDelayDefault; }, {}},
      {{"I.TPREDELAY 1000%"}, "", [](const HslaSettings& s) { return s.tpredelayMode == 1000; }, {}},
      {{"I.TPREDELAY 1us"}, "",
       [](const HslaSettings& s) { return s.tpredelayMode == kHslaDelayTime && s.tpredelayTime == 12800; }, {}},
      {{"I.TWIDTH -1"}, "##cbf_valtoosmall", [](const HslaSettings& s) { return s.twidth == 0; }, {}},
      {{"I.TWIDTH 64001"}, "##cbf_valtoolarge", [](const HslaSettings& s) { return s.twidth == 0; }, {}},
      {{"I.TCOUNT 7."}, "", [](const HslaSettings& s) { return s.tcount == 7; }, {}},
      {{"I.MODE STACK"}, "", [](const HslaSettings& s) { return s.stack == 1; }, {{1, 1, 2}}},
      {{"I.MODE FLOWTRACE", "I.MODE BUSTRACE"}, "", [](const HslaSettings& s) { return s.flowTrace == 0; }, {}},
      // JKLMNO takes StatePLL only while ABCDEF clocks through a PLL.
      {{"I.JKLMNO.STATEPLL"}, "", [](const HslaSettings& s) { return s.mode[1] == kHsla250Mhz; }, {}},
      {{"I.ABCDEF STATEPLL", "I.JKLMNO STATEPLL"}, "",
       [](const HslaSettings& s) { return s.mode[0] == kHslaStatePll && s.mode[1] == kHslaStatePll; }, {}},
      // Leaving the PLL modes takes JKLMNO back to 250MHZ.
      {{"I.ABCDEF STATEPLL", "I.JKLMNO STATEPLL", "I.ABCDEF 500MHZ"}, "",
       [](const HslaSettings& s) { return s.mode[0] == kHsla500Mhz && s.mode[1] == kHsla250Mhz; }, {}},
      // DDR only in StatePLL; State turns it into Rising.
      {{"I.ABCDEF.DDR"}, "", [](const HslaSettings& s) { return s.edge[0] == kHslaRising; }, {}},
      {{"I.ABCDEF STATEPLL", "I.ABCDEF DDR"}, "", [](const HslaSettings& s) { return s.edge[0] == kHslaDdr; }, {}},
      {{"I.ABCDEF STATEPLL", "I.ABCDEF DDR", "I.ABCDEF STATE"}, "",
       [](const HslaSettings& s) { return s.mode[0] == kHslaState && s.edge[0] == kHslaRising; }, {}},
      {{"I.ABCDEF FALLING", "I.ABCDEF CLKB"}, "",
       [](const HslaSettings& s) { return s.edge[0] == kHslaFalling && s.clock[0] == kHslaClockB; }, {}},
      {{"I.TSELECT PROGRAM ON"}, "",
       [](const HslaSettings& s) { return s.tselProgram && !s.tselTsync && !s.tselBusA; }, {{30, 1, 0xF7}}},
      {{"I.TSELECT PROGRAM ON", "I.TSELECT TSYNC ON"}, "",
       [](const HslaSettings& s) { return !s.tselProgram && s.tselTsync; }, {}},
      {{"I.TSELECT TSYNC OFF", "I.TSELECT BUSA ON", "I.TOUT BUSA ON"}, "",
       [](const HslaSettings& s) { return s.tselBusA && s.toutBusA; }, {{28, 1, 1}, {30, 1, 0xEF}, {31, 1, 1}}},
      {{"I.AUTOARM OFF", "I.SELFARM ON"}, "", [](const HslaSettings& s) { return s.autoArm == 0 && s.selfArm == 1; }, {}},
  };
  for (const Case& c : cases) {
    Module(GetParam());
    std::string key;
    for (const std::string& line : c.lines) key = Run(line);
    const std::string what = c.lines.back();
    EXPECT_EQ(key, c.key) << what;
    EXPECT_TRUE(c.check(HSLA_Settings())) << what;
    const std::vector<std::uint8_t> block = LastBlock();
    for (const Field& f : c.fields) {
      ASSERT_GE(block.size(), f.offset + static_cast<std::size_t>(f.width)) << what;
      const std::uint32_t v = f.width == 4 ? LoadU32LE(&block[f.offset]) : block[f.offset];
      EXPECT_EQ(v, f.value) << what << " at " << f.offset;
    }
  }
}

// SIZE: above the capacity a warning and the capacity; the newer interface
// counts in multiples of 8.
TEST_P(HslaCommandTest, SizeAboveTheCapacityWarnsAndTakesIt) {
  const std::int32_t depth = HSLA_Settings().depth;
  EXPECT_EQ(Run("I.SIZE 99999999."), "");
  EXPECT_EQ(Warned(), "#CBF_VALTRUNC");
  EXPECT_EQ(HSLA_Settings().size, depth);
  EXPECT_EQ(Run("I.SIZE 1003."), "");
  EXPECT_EQ(HSLA_Settings().size, GetParam() ? 1000 : 1003);
  EXPECT_EQ(Run("I.SIZE 0"), "");
  EXPECT_EQ(HSLA_Settings().size, depth);
}

TEST_P(HslaCommandTest, StoreWithDefaultDelaysReplaysToTheSameBlock) {
  ASSERT_EQ(Run("I.MODE STACK"), "");
  ASSERT_EQ(Run("I.SIZE 12800."), "");
  ASSERT_EQ(Run("I.TWIDTH 1280."), "");
  ASSERT_EQ(Run("I.TCOUNT 3."), "");
  ASSERT_EQ(Run("I.TOUT BUSA ON"), "");
  const std::vector<std::uint8_t> before = LastBlock();
  const std::vector<std::string> lines = Store(dir_ / "i.cmm");
  const std::vector<std::string> expected = {
      "I.RESET",          "I.MODE STACK",      "I.AUTOARM ON",         "I.AUTOINIT OFF",
      "I.SELFARM OFF",    "I.SIZE 12800.",     "I.CSELECT",            "I.TPREDELAY DEFAULT",
      "I.TWIDTH 1280.",    "I.TCOUNT 3.",       "I.TDELAY DEFAULT",     "I.TSYNC.SELECT",
      "I.TSELECT TSYNC ON", "I.TSELECT BUSA OFF", "I.TSELECT PROGRAM OFF", "I.TOUT BUSA ON"};
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string line = lines[k];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_EQ(line, expected[k]) << k;
  }
  Module(GetParam());
  ASSERT_NE(LastBlock(), before);
  EXPECT_EQ(Run("DO " + (dir_ / "i.cmm")), "");
  for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
  EXPECT_EQ(LastBlock(), before);
  EXPECT_EQ(HSLA_Settings().twidth, 1280);
}

// Every form of the delays, the count channel and a TSYNC list come back
// from a STOre block as they were.
TEST_P(HslaCommandTest, StoredDelayFormsReplayAsTheyWere) {
  const char* const forms[] = {"30%", "1us", "DEFAULT"};
  for (const char* form : forms) {
    Module(GetParam());
    ASSERT_EQ(Run("I.SIZE 12800."), "");
    ASSERT_EQ(Run(std::string("I.TPREDELAY ") + form), "") << form;
    ASSERT_EQ(Run(std::string("I.TDELAY ") + form), "") << form;
    ASSERT_EQ(Run("I.CSELECT I.B2"), "");
    ASSERT_EQ(Run("I.TSYNC.SELECT I.A1 FALLING I.D4 HIGH"), "");
    const HslaSettings before = HSLA_Settings();
    const std::vector<std::uint8_t> block = LastBlock();
    Store(dir_ / "d.cmm");
    Module(GetParam());
    EXPECT_EQ(Run("DO " + (dir_ / "d.cmm")), "") << form;
    for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
    const HslaSettings& after = HSLA_Settings();
    EXPECT_EQ(after.tpredelayMode, before.tpredelayMode) << form;
    EXPECT_EQ(after.tpredelayTime, before.tpredelayTime) << form;
    EXPECT_EQ(after.tdelayMode, before.tdelayMode) << form;
    EXPECT_EQ(after.tdelayTime, before.tdelayTime) << form;
    EXPECT_EQ(after.cselChannel, kHslaChannelBit + 18) << form;
    EXPECT_EQ(after.tsyncList, before.tsyncList) << form;
    EXPECT_EQ(after.tsyncCond, before.tsyncCond) << form;
    EXPECT_EQ(LastBlock(), block) << form;
  }
}

// The signal lists of TSYNC and DSEL: a channel named again takes its last
// condition; SIMPLE also resets the trigger timing; STOre writes the list.
TEST_P(HslaCommandTest, SignalListsWithConditions) {
  const auto list = [](const auto& channels, const auto& conditions) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (std::size_t k = 0; k < conditions.size() && channels[k] != -1; ++k) out.emplace_back(channels[k], conditions[k]);
    return out;
  };
  using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
  ASSERT_EQ(Run("I.TSELECT PROGRAM ON"), "");
  ASSERT_EQ(Run("I.TSYNC.SELECT I.A0 HIGH I.B3 RISING I.A0 LOW"), "");
  const HslaSettings& s = HSLA_Settings();
  EXPECT_EQ(list(s.tsyncList, s.tsyncCond),
            (Pairs{{kHslaChannelBit + 19, kHslaRisingCond}, {kHslaChannelBit + 0, kHslaLow}}));
  EXPECT_TRUE(s.tselTsync);
  EXPECT_FALSE(s.tselProgram);
  ASSERT_EQ(Run("I.DIALOGDSEL.SELECT I.J1 FALLING"), "");
  EXPECT_EQ(list(s.dselList, s.dselCond), (Pairs{{kHslaChannelBit + 16 * 8 + 1, kHslaFallingCond}}));
  const std::vector<std::string> lines = Store(dir_ / "s.cmm");
  const auto sync = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("I.TSYNC", 0) == 0; });
  ASSERT_NE(sync, lines.end());
  std::string upper = *sync;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  EXPECT_EQ(upper, "I.TSYNC.SELECT I.B3 RISING I.A0 LOW");
  ASSERT_EQ(Run("I.TDELAY 10%"), "");
  ASSERT_EQ(Run("I.TWIDTH 100."), "");
  ASSERT_EQ(Run("I.TSELECT BUSA ON"), "");
  ASSERT_EQ(Run("I.TSYNC.SIMPLE I.C2 HIGH"), "");
  EXPECT_EQ(list(s.tsyncList, s.tsyncCond), (Pairs{{kHslaChannelBit + 34, kHslaHigh}}));
  EXPECT_EQ(s.tdelayMode, kHslaDelayDefault);
  EXPECT_EQ(s.twidth, 0);
  EXPECT_FALSE(s.tselBusA);
  // A value with don't-care bits: bit i for the i-th channel listed.
  ASSERT_EQ(Run("I.DIALOGDSEL.SELECT I.A0 I.A1 I.A2 0y1x0"), "");
  EXPECT_EQ(list(s.dselList, s.dselCond), (Pairs{{kHslaChannelBit + 0, kHslaLow}, {kHslaChannelBit + 2, kHslaHigh}}));
  // A word that is no condition refuses the line and keeps the list.
  EXPECT_NE(Run("I.TSYNC.SELECT I.A1 SOMETIMES"), "");
  EXPECT_EQ(list(s.tsyncList, s.tsyncCond), (Pairs{{kHslaChannelBit + 34, kHslaHigh}}));
  ASSERT_EQ(Run("I.CSELECT I.A5"), "");
  EXPECT_EQ(s.cselChannel, kHslaChannelBit + 5);
  ASSERT_EQ(Run("I.CSELECT"), "");
  EXPECT_EQ(s.cselChannel, -1);
}

// I.GET reads the levels of a stopped module only; names it does not know
// and a missing module raise the channel key.
TEST_P(HslaCommandTest, ScriptFunctionsOfLevelsAndAnalogSlots) {
  {
    auto lock = box_.Lock();
    box_.integrator.levels.fill(0);
    // The reply holds two bytes of the extra word, then the channels from
    // 0 on: channel 34 (pod C, line 2) is bit 2 of byte 2 + 4.
    box_.integrator.levels[6] = 0x04;
  }
  EXPECT_EQ(Eval("I.GET(I.C2)"), "1");
  EXPECT_EQ(Eval("I.GET(I.C3)"), "0");
  EXPECT_EQ(Eval("I.GET(I.NOSUCH)"), "##ANA_NOSCHAN");
  EXPECT_EQ(Eval("INTEGRATOR()"), "1");
  ASSERT_EQ(Run("I.ARM"), "");
  EXPECT_EQ(HSLA_BaseState(), kHslaArm);
  EXPECT_EQ(Eval("I.GET(I.C2)"), "#ANA_NOTREAD");
  ASSERT_EQ(Run("I.OFF"), "");
  EXPECT_EQ(Eval("I.GET(I.C2)"), "1");
  HSLA_Settings().analogPresent = 0x0005;
  HSLA_Settings().analogEnabled[0] = 0xAA;
  HSLA_Settings().analogEnabled[1] = 0xAA;  // enabled but not present
  HSLA_Settings().analogEnabled[2] = 0xCC;
  EXPECT_EQ(Eval("I.ANALOG()"), "1");
  ANA_Hardware().integrator = 0;
  HSLA_Reset(0);
  EXPECT_EQ(Eval("INTEGRATOR()"), "0");
  EXPECT_EQ(Eval("I.GET(I.C2)"), "##ANA_NOSCHAN");
}

// A program's selector ranges become the address selectors of the
// debug-hardware layer, whose four tables reach the module as request 42;
// its address breaks become breakpoints of their kind, those of the
// program before deleted, the user's own left alone.  A program compiled
// from its file stays loaded.
TEST_P(HslaCommandTest, ProgramsPlaceTheirSelectorRangesAndAddressBreaks) {
  const std::string ranges = Write("r.tap", "SELECTORRANGE r1 0x100--0x1ff 0x300\ns.e IF r1\n");
  ASSERT_EQ(Run("I.ReProgram " + ranges), "");
  // The program stays loaded with its file name; without a file the
  // default program replaces it.
  EXPECT_EQ(ZHTA_State().fileName[1], ranges);
  const SelectorTables& t = EMU_SelectorTables();
  EXPECT_EQ(t.slotsUsed, 2);
  EXPECT_EQ(EMU_SelectorIndexOfKind(32), 0);
  const std::vector<Entry> sent = Sent(kHslaMsgSelectorRanges);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].length, 8848u);
  std::vector<std::uint8_t> tables(t.high.begin(), t.high.end());
  tables.insert(tables.end(), t.middle.begin(), t.middle.end());
  tables.insert(tables.end(), t.low.begin(), t.low.end());
  tables.insert(tables.end(), t.selectors.begin(), t.selectors.end());
  EXPECT_EQ(sent[0].payload, tables);

  const auto breakpoints = [] {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;  // start, types
    for (const BreakpointEntry& e : EMU_Breakpoints())
      if (e.state != 0) out.emplace_back(e.start.offset, e.types & (kBpAlpha | kBpBeta | kBpProgram));
    std::sort(out.begin(), out.end());
    return out;
  };
  ASSERT_EQ(Run("Break.Set 0x2000 /Beta"), "");
  ASSERT_EQ(Run("I.ReProgram " + Write("a.tap", "ADDRESS AB 0x1000 0x1100\ns.e IF AB\n")), "");
  EXPECT_EQ(breakpoints(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                               {0x1000, kBpAlpha}, {0x1100, kBpAlpha}, {0x2000, kBpBeta}}));
  ASSERT_EQ(Run("I.ReProgram " + Write("b.tap", "ADDRESS AB 0x1200\ns.e IF AB\n")), "");
  EXPECT_EQ(breakpoints(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                               {0x1200, kBpAlpha}, {0x2000, kBpBeta}}));
  ASSERT_EQ(Run("I.ReProgram"), "");
  EXPECT_EQ(ZHTA_State().fileName[1], "");
}

// An address break or selector range of a program reaches its level on a
// multiplexer whose source is the trigger event of its kind (Alpha 513 to
// Echo 517, select code = event - 512): the level samples in the words
// where that multiplexer's output (word address bit 3) is set.  The
// selector-range slots above Echo have no event and are never true.
TEST_P(HslaCommandTest, AddressBreaksAndSelectorRangesReachTheLevelOnTheEventOfTheirKind) {
  struct Case {
    const char* program;
    int code;  // select code of multiplexer 0; -1: no multiplexer, never sampled
  };
  const Case cases[] = {
      {"ADDRESS AB 0x1000\ns.e IF AB\n", 1},
      {"ADDRESS DB 0x1000--0x10ff\ns.e IF DB\n", 4},
      {"ADDRESS EB 0x1000\ns.e IF EB\n", 5},
      {"SELECTORRANGE r1 0x100--0x1ff\ns.e IF r1\n", 1},
      {"SELECTORRANGE r1 0x100\nSELECTORRANGE r2 0x200\ns.e IF r1\ns.on IF r2\n", 1},
  };
  for (const Case& c : cases) {
    ClearLog();
    ASSERT_EQ(Run("I.ReProgram " + Write("p.tap", c.program)), "") << c.program;
    const std::vector<Entry> ram = Sent(kHslaMsgTriggerRam);
    ASSERT_FALSE(ram.empty()) << c.program;
    const std::vector<std::uint8_t>& image = ram.back().payload;
    ASSERT_EQ(image.size(), 4096u) << c.program;
    const auto word = [&](int n) { return LoadU64LE(image.data() + 8 * n); };
    constexpr std::uint64_t kSample = 1ull << 12;
    // Word 0: multiplexer 0 low; word 8: multiplexer 0 high.
    EXPECT_EQ((word(0) >> 28) & 0xF, static_cast<std::uint64_t>(c.code < 0 ? 0 : c.code)) << c.program;
    EXPECT_EQ(word(0) & kSample, 0u) << c.program;
    EXPECT_EQ(word(8) & kSample, c.code < 0 ? 0u : kSample) << c.program;
  }
  // The second range takes the second multiplexer on Beta's event.
  {
    const std::vector<std::uint8_t> image = Sent(kHslaMsgTriggerRam).back().payload;
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ((LoadU64LE(image.data()) >> 32) & 0xF, 2u);
  }
  // The selector-range slots above Echo (types 1024 to 4096) have none.
  const HvExternalFunctionTable& table = HSLA_CompilerTable();
  for (int slot = 0; slot < 8; ++slot) {
    int line = 0;
    table.sourceLine(32 << slot, &line);
    EXPECT_EQ(line, slot < 5 ? 513 + slot : -1) << slot;
  }
  ASSERT_EQ(Run("I.ReProgram"), "");
}

// FLOWTRACE is offered only while the bus-cycle decoding runs in flow
// mode; without it the group goes back to BusTrace.
TEST_P(HslaCommandTest, FlowTraceNeedsTheFlowModeOfTheBusCycleDecoding) {
  const int flowMode = DISCONFIG_Setup().flowMode;
  DISCONFIG_Setup().flowMode = 0;
  EXPECT_EQ(Run("I.MODE FLOWTRACE"), "##cbf_lockcomm");
  EXPECT_EQ(HSLA_Settings().flowTrace, 0);
  DISCONFIG_Setup().flowMode = 1;
  EXPECT_EQ(Run("I.MODE FLOWTRACE"), "");
  EXPECT_EQ(HSLA_Settings().flowTrace, 1);
  DISCONFIG_Setup().flowMode = 0;
  EXPECT_EQ(Run("I.MODE STACK"), "");
  EXPECT_EQ(HSLA_Settings().flowTrace, 0);
  DISCONFIG_Setup().flowMode = flowMode;
}

}  // namespace
