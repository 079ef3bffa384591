// Trigger programs of the trace analyzer compiled in full and downloaded to
// the analyzer model of the loopback box emulator (a QORN trace unit): the
// images and descriptors it receives are compared word for word with the
// ones derived by hand from the tables of the RAM word, the descriptor, the
// multiplexer inputs and the lane maps, on 4- and 8-level trigger hardware.
// Then the multiplexer assignment: operands keep their multiplexer, and an
// eleventh operand fails in pass 2 with nothing downloaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/message.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/trace_trigger/fana_golden.h"
#include "trace/methods/anahw.h"
#include "trace/trigger.h"
#include "trace/trigger/fana.h"
#include "trace/trigger/fanaimage.h"
#include "trace/trigger/fanapass2.h"

namespace {

using fanagolden::Bytes;
using fanagolden::LevelWords;
constexpr std::uint32_t kPreset = fanagolden::kPreset;
constexpr std::uint32_t kRun = 64;  // _RUNFOR on multiplexer 2

// A descriptor of zeros with the given bytes and control bytes.
Bytes WithControl(bool sampling, bool breakTrace, std::vector<std::pair<int, int>> bytes = {}) {
  Bytes d(56, 0);
  for (const auto& [at, v] : bytes) d[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v);
  const int noTrace = breakTrace ? 0 : 0x10;
  d[16] = static_cast<std::uint8_t>((sampling ? 0 : 4) + noTrace);
  d[17] = static_cast<std::uint8_t>((sampling ? 0xEB : 0xEF) + noTrace);
  return d;
}

class FanaPass2Test : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
    }
    ANA_Hardware().hardwareAnalyzer = true;
    FANA_InstallPass2();
    Levels(8);
  }
  static void Levels(int levels) { ANA_Hardware().triggerRevision = levels == 8 ? 4 : 3; }
  // Compiles the text; "" when it compiled, else the key and its place.
  std::string Compile(const std::string& text) {
    WIN_ClearMessageLine();
    if (FANA_TryCompileText(text)) return "";
    return std::string(WIN_MessageHelpKey()) + " " + std::to_string(FANA_ErrorLine()) + ":" +
           std::to_string(FANA_ErrorColumn());
  }
  Bytes Image() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerImage;
  }
  Bytes Descriptor() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerDescriptor;
  }
  int Images() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerImages;
  }
};

struct Golden {
  const char* what;
  const char* text;
  bool eightOnly;
  std::vector<LevelWords> levels;
  Bytes descriptor;
};

std::vector<Golden> Programs() {
  auto both = [](std::uint32_t a, std::uint32_t m1, std::uint32_t m2) { return (a & m1) && (a & m2); };
  return {
      {"the empty program", "\n \n\n", false, {}, WithControl(false, false)},
      // SAMPLE while the target runs.
      {"s.e", "s.e\n", false,
       {[](std::uint32_t a) { return kPreset | ((a & kRun) ? 1u : 0u); }},
       WithControl(true, false, {{6 + 2, 1}})},
      // EXTA (_TRIGINPUT0) through pre-multiplexer 5 (code 0) onto
      // multiplexer 7 (its output _FMUX5, selection 1, address bit 11).
      {"SAMPLE IF EXTA", "SAMPLE IF EXTA\n", false,
       {[both](std::uint32_t a) { return kPreset | (both(a, 2048, kRun) ? 1u : 0u); }},
       WithControl(true, false, {{5, 0}, {6 + 7, 1}, {6 + 2, 1}})},
      // An event whose breakpoint kind has no unit (and no ADDRESS
      // declaration) is FALSE.
      {"SAMPLE IF an event without a unit", "SAMPLE IF AlphaBreak\n", false, {},
       WithControl(true, false, {{6 + 2, 1}})},
      // TRIGGER.A and GOTO between two levels: EXTB on pre-multiplexer 5
      // (code 1) and multiplexer 7; EXTA then on pre-multiplexer 4 (index
      // 10, selection 2), whose output _FMUX4 goes to multiplexer 6
      // (selection 0, address bit 10).
      {"TRIGGER.A with GOTO between two levels",
       "START:\n TRIGGER.A GOTO L2 IF EXTB\nL2:\n GOTO START IF EXTA\n", false,
       {[both](std::uint32_t a) { return both(a, 2048, kRun) ? kPreset | 2u | 1u << 24 : kPreset; },
        [both](std::uint32_t a) { return both(a, 1024, kRun) ? kPreset : kPreset | 1u << 24; }},
       WithControl(false, false, {{5, 1}, {4, 2}, {6 + 7, 1}, {6 + 6, 0}, {6 + 2, 1}})},
      // A counter with a range takes slots 3 (10) and 2 (21): counted
      // where EXTA is set; true while slot 3 has reached its value and slot
      // 2 not (_ZERO3 on multiplexer 8, selection 1, bit 12; _ZERO2 on
      // multiplexer 6, selection 2, bit 10).
      {"a counter with a range", "EVENT C1 10.--20.\n COUNTER C1 IF EXTA\n SAMPLE IF C1\n", false,
       {[both](std::uint32_t a) {
         std::uint32_t w = kPreset;
         if (both(a, 2048, kRun)) w |= 1u << 18 | 1u << 16;
         if ((a & 4096) && !(a & 1024) && (a & kRun)) w |= 1;
         return w;
       }},
       WithControl(true, false, {{5, 0}, {6 + 7, 1}, {6 + 2, 1}, {6 + 8, 1}, {6 + 6, 2}, {40, 21},
                                                {44, 10}})},
      // DATA of width W given as a bit mask with byte 1 all don't-care:
      // comparator 0 on multiplexer 0 (_DSEL, selection 4, bit 4), lane
      // flags 0x5A.
      {"DATA of width W as a bit mask", "DATA.W D1 0yxxxxxxxx00110100\n SAMPLE IF D1\n", true,
       {[both](std::uint32_t a) { return kPreset | (both(a, 16, kRun) ? 1u : 0u); }},
       WithControl(true, false,
                                  {{6 + 0, 4}, {6 + 2, 1}, {18, 1}, {19, 0x5A}, {20, 0x34}, {22, 0x34}})},
      // MARK without SAMPLE samples everywhere.
      {"MARK without SAMPLE", "MARK.A IF EXTA\n", false,
       {[both](std::uint32_t a) { return kPreset | 1u | (both(a, 2048, kRun) ? 1u << 9 : 0u); }},
       WithControl(true, false, {{5, 0}, {6 + 7, 1}, {6 + 2, 1}})},
  };
}

TEST_F(FanaPass2Test, SmallProgramsGiveTheirGoldenImages) {
  for (const int levels : {4, 8}) {
    for (const Golden& g : Programs()) {
      if (g.eightOnly && levels == 4) continue;
      SCOPED_TRACE(testing::Message() << g.what << " on " << levels << " levels");
      Levels(levels);
      FANA_ForgetDownloadedLevels();
      ASSERT_EQ(Compile(g.text), "");
      const Bytes image = Image();
      // The first download sends every allocated level.
      ASSERT_EQ(image.size(), static_cast<std::size_t>(levels) * 0x10000);
      EXPECT_EQ(fanagolden::FirstMismatch(image, g.levels), "");
      EXPECT_EQ(Descriptor(), g.descriptor);
    }
  }
}

TEST_F(FanaPass2Test, TheProgramInformationNamesLevelsAndCounters) {
  ASSERT_EQ(Compile("EVENT C1 10.--20.\nTIME TC 1.us\nL1:\n COUNTER C1 IF TC\n GOTO START\nSTART:\n"
                    " SAMPLE IF C1\n GOTO L1\n"),
            "");
  const TriggerProgramInfo& info = ANA_TriggerProgramInfo();
  EXPECT_TRUE(info.known);
  EXPECT_EQ(info.startLevel, 1);
  ASSERT_NE(info.levelNames[0], nullptr);
  EXPECT_STREQ(info.levelNames[0], "L1");
  ASSERT_NE(info.levelNames[1], nullptr);
  EXPECT_STREQ(info.levelNames[1], "START");
  EXPECT_EQ(info.levelNames[2], nullptr);
  ASSERT_NE(info.counters[3].name, nullptr);
  EXPECT_STREQ(info.counters[3].name, "C1");
  EXPECT_EQ(info.counters[3].kind, 304);
  EXPECT_TRUE(info.counters[3].pair);
  EXPECT_EQ(info.counters[3].partner, 2);
  EXPECT_EQ(info.counters[2].reload, 21u);
  ASSERT_NE(info.counters[1].name, nullptr);
  EXPECT_STREQ(info.counters[1].name, "TC");
  EXPECT_EQ(info.counters[1].kind, 375);
  EXPECT_EQ(info.counters[0].name, nullptr);
  // The time counter is never controlled: it counts in every word; the
  // event counter only where TC has reached its value.
  const Bytes image = Image();
  const std::uint32_t first = LoadU32LE(image.data());
  EXPECT_TRUE(first & 1u << 30);
  EXPECT_FALSE(first & 1u << 18);
}

TEST_F(FanaPass2Test, AShorterProgramOverwritesTheLevelsOfALongerOne) {
  ASSERT_EQ(Compile("LA:\n s\nLB:\n s\nLC:\n s\nLD:\n s\nLE:\n s\n"), "");
  ASSERT_EQ(Compile("LA:\n s\nLB:\n s\nLC:\n s\nLD:\n s\nLE:\n s\n"), "");
  EXPECT_EQ(Image().size(), 5u * 0x10000);
  ASSERT_EQ(Compile("LA:\n s\nLB:\n s\nLC:\n s\n"), "");
  auto level = [](std::uint32_t n) {
    return [n](std::uint32_t a) { return (kPreset | n << 24) | ((a & kRun) ? 1u : 0u); };
  };
  EXPECT_EQ(fanagolden::FirstMismatch(Image(), {level(0), level(1), level(2)}), "");
  EXPECT_EQ(Image().size(), 5u * 0x10000);
}

TEST_F(FanaPass2Test, AnOperandKeepsItsMultiplexerInEveryLevel) {
  ASSERT_EQ(Compile("START:\n SAMPLE IF EXTA\n GOTO L2 IF TRIGGER\nL2:\n MARK.B IF EXTA&&!TRIGGER\n GOTO START\n"), "");
  const FanaMuxTables& mux = FANA_Pass1().mux;
  int owners = 0;
  for (int d = 0; d < fana::kMuxes; ++d) owners += mux.operand[d] != 0;
  EXPECT_EQ(owners, 3);  // EXTA, _RUNFOR, TRIGGER
  EXPECT_EQ(mux.operand[7], fana::kLineTrigInput0);
  const Bytes image = Image();
  // Level 1: MARK.B where EXTA (bit 11) and not TRIGGER (_TRIGGER on
  // multiplexer 4, bit 8), while running.
  for (std::uint32_t a = 0; a < 0x4000; ++a) {
    const std::uint32_t w = LoadU32LE(image.data() + 4 * (0x4000 + a));
    const bool mark = (a & 2048) && !(a & 256) && (a & kRun);
    ASSERT_EQ((w >> 10) & 1, mark ? 1u : 0u) << a;
    ASSERT_EQ((w >> 24) & 7, (a & kRun) ? 0u : 1u) << a;
  }
}

TEST_F(FanaPass2Test, TheEleventhMultiplexerOperandFailsInPassTwo) {
  ASSERT_EQ(Compile("s\n"), "");
  const int images = Images();
  for (const int levels : {4, 8}) {
    SCOPED_TRACE(levels);
    Levels(levels);
    EXPECT_EQ(Compile("START:\n SAMPLE IF _TVALID||_BREAK3||_SWTRIGGER||_FMUX5||_BREAK2\nL2:\n"
                      " SAMPLE IF _TRIGGER||_FMUX3||_BREAK0||_DSEL\nL3:\n SAMPLE IF _TREXT\n"),
              "##FANA_12P2.2 6:12");
    // Level 3 alone fits.
    EXPECT_EQ(Compile("START:\n SAMPLE IF _TREXT\n"), "");
  }
  EXPECT_EQ(Images(), images + 2);
  // A pre-multiplexer input needs a pre-multiplexer and a multiplexer for
  // its output.
  EXPECT_EQ(Compile(" SAMPLE IF _TVALID||_BREAK3||_SWTRIGGER||_FMUX5||_BREAK2||_TRIGGER||_FMUX3||_BREAK0||_DSEL\n"
                    " SAMPLE IF EXTA\n"),
            "##FANA_12P2.2 2:12");
}

// Without a unit for its breakpoint kind an event is FALSE; the warning
// names it when it has no ADDRESS declaration either.  With the diagnostic
// option word 0x22 lists act whether the target runs or not.
TEST_F(FanaPass2Test, EventsWithoutAUnitAndTheRunLine) {
  ASSERT_EQ(Compile("SAMPLE IF AlphaBreak||BetaBreak\n"), "");
  std::vector<std::string> warned;
  for (const TriggerWarning& w : FANA_Compiler().warnings)
    if (w.key == "##FANA_12P2.4") warned.push_back(w.argument);
  EXPECT_EQ(warned, (std::vector<std::string>{"AlphaBreak", "BetaBreak"}));
  EXPECT_EQ(fanagolden::FirstMismatch(Image(), {}), "");
  // The option word 0x22 has bit value 2 as well: the tables go to "TM"
  // and "TM2" in the current directory.
  const std::string here = FILE_CurrentDir();
  FILE_SetCurrentDir(dir_.path());
  DIAG_SetOptionWord(0x22);
  const std::string result = Compile("s\n TRIGGER.A IF EXTA\n");
  DIAG_SetOptionWord(0);
  FILE_SetCurrentDir(here);
  ASSERT_EQ(result, "");
  EXPECT_EQ(fanagolden::FirstMismatch(
                Image(), {[](std::uint32_t a) { return kPreset | 1u | ((a & 2048) ? 2u : 0u); }}),
            "");
  const Bytes d = WithControl(true, false, {{5, 0}, {6 + 7, 1}});
  EXPECT_EQ(Descriptor(), d);
  auto read = [&](const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read("TM2"), Image());
  // The selectors, 0xFF where not used, then descriptor bytes 16 to 55.
  Bytes tm(16, 0xFF);
  tm[5] = 0;
  tm[6 + 7] = 1;
  tm.insert(tm.end(), d.begin() + 16, d.end());
  EXPECT_EQ(read("TM"), tm);
}

// The bit of each command and option, where its condition holds (_ST0 and
// the run line) and only there; the active-low outputs are cleared.
TEST_F(FanaPass2Test, EachCommandSetsItsBit) {
  struct Case {
    const char* command;
    std::uint32_t set, cleared;
  };
  const Case cases[] = {
      {"SAMPLE", 1u << 0, 0},           {"SAMPLE.ENABLE", 1u << 0, 0},      {"TRIGGER.A", 1u << 1, 0},
      {"BREAK.PROGRAM", 1u << 1, 0},    {"TRIGGER.FSTOP", 1u << 2, 0},      {"TRIGGER.TRCNT", 1u << 5, 0},
      {"TRIGGER.PULSEHIGH", 1u << 6, 0}, {"TRIGGER.TETRIG", 1u << 7, 0},    {"OUT.A", 0, 1u << 8},
      {"MARK.A", 1u << 9, 0},           {"MARK.B", 1u << 10, 0},            {"MARK.C", 1u << 11, 0},
      {"TRIGGER.P", 1u << 14, 0},       {"TRIGGER.PULSE", 1u << 14, 0},     {"BREAK.TRACE", 1u << 15, 0},
      {"BUS.A", 0, 1u << 20},           {"BUS.B", 0, 1u << 21},             {"BUS.C", 0, 1u << 22},
      {"BUS.D", 0, 1u << 23},           {"COUNTER EV", 1u << 18, 0},        {"COUNTER.R EV", 1u << 17, 0},
      {"COUNTER.E TI", 1u << 30, 0},    {"COUNTER.RESTART TI", 1u << 29, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string command = c.command;
    ASSERT_EQ(Compile("EVENT EV 5.\nTIME TI 1.us\n " + command + " IF _ST0\n SAMPLE IF EV||TI\n"), "");
    const Bytes image = Image();
    const std::uint32_t off = LoadU32LE(image.data() + 4 * kRun);
    const std::uint32_t on = LoadU32LE(image.data() + 4 * (kRun | 1));
    EXPECT_EQ(on & ~off, c.set);
    EXPECT_EQ(off & ~on, c.cleared);
  }
  // Two GOTOs in one list: the warning, and the later target.
  ASSERT_EQ(Compile("LA:\n GOTO LB GOTO LC IF _ST0\nLB:\n GOTO LA\nLC:\n GOTO LA\n"), "");
  bool warned = false;
  for (const TriggerWarning& w : FANA_Compiler().warnings) warned |= w.key == "##FANA_7P2.1";
  EXPECT_TRUE(warned);
  EXPECT_EQ(LoadU32LE(Image().data() + 4 * (kRun | 1)) >> 24 & 7, 2u);
}

}  // namespace
