// The timing-analyser compiler through the module tables of a test probe
// and a test integrator: the syntax and pass errors with their place, the
// trigger RAM and counters derived by hand for small programs, the probe's
// selector RAM, the integrator's DSEL image, and the life of a program
// (editor compile, default program, re-arming).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/diag.h"
#include "core/host/file.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/support/message_line.h"
#include "tests/trace_trigger/zhta_module.h"
#include "tools/edit.h"
#include "tools/help.h"
#include "tools/helpdb.h"
#include "trace/trigger/zhta.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

using namespace zhta;

class ZhtaTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
    CBF_SetRadixMode(16);
    ZhtaModuleReset();
    probe_ = ZhtaProbeTable();
    hv_ = ZhtaIntegratorTable();
    ZHTA_ZH_Reset(&probe_);
    ZHTA_HV_Reset(&hv_);
    ZhtaModuleReset();
  }

  // Compiles for the probe or the integrator as the editor does.
  bool Probe(const std::string& text) {
    WIN_ClearMessageLine();
    ZHTA_ZH_Reset(&probe_);
    ZhtaModule().ramDownloads = 0;
    return ZHTA_CompileText(false, text, "t.tap") != 0;
  }
  bool Integrator(const std::string& text) {
    WIN_ClearMessageLine();
    hv_ = ZhtaIntegratorTable();
    ZHTA_HV_Reset(&hv_);
    ZhtaModule().ramDownloads = 0;
    return ZHTA_CompileText(true, text, "t.tap") != 0;
  }
  static std::string Key() {
    const std::string key(WIN_MessageHelpKey());
    if (key == "##ZHTA_INTERNAL_ERROR") return key + " " + std::string(WIN_MessageArg(0));
    return key;
  }
  static std::vector<std::string> Warnings() {
    std::vector<std::string> keys;
    for (const TriggerWarning& w : ZHTA_Compiler().warnings) keys.push_back(w.key + " " + w.argument);
    return keys;
  }
  // Word w of level l of the last trigger RAM, as its 8 bytes.
  static std::vector<std::uint8_t> RamWord(int level, int w) {
    const std::vector<std::uint8_t>& ram = ZhtaModule().ram;
    const std::size_t at = static_cast<std::size_t>(1024 * level + 8 * w);
    return {ram.begin() + static_cast<long>(at), ram.begin() + static_cast<long>(at + 8)};
  }
  static bool DefaultProgramLoaded() {
    // "s.e": every word of level 0 samples (bits 12 and 13), the rest is zero.
    const std::vector<std::uint8_t>& ram = ZhtaModule().ram;
    if (ram.size() != kRamBytes) return false;
    for (std::size_t i = 0; i < kRamBytes; ++i) {
      const std::uint8_t expected = i < 1024 && i % 8 == 1 ? 0x30 : 0;
      if (ram[i] != expected) return false;
    }
    return true;
  }

  ZhExternalFunctionTable probe_{};
  HvExternalFunctionTable hv_{};
};

using Bytes = std::vector<std::uint8_t>;

}  // namespace

TEST_F(ZhtaTest, DefaultProgramSamplesEverywhere) {
  ASSERT_TRUE(Probe(kZhtaDefaultProgram)) << Key();
  EXPECT_TRUE(DefaultProgramLoaded());
  EXPECT_EQ(ZhtaModule().counters, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // No selector: every table accepts every selector bit; modes stay 0.
  Bytes data(kProbeDataBytes, 0xFF);
  std::fill(data.begin() + 2048, data.end(), 0);
  EXPECT_EQ(ZhtaModule().probeData, data);
  // An empty text compiles to one level that samples too.
  ASSERT_TRUE(Probe("\n")) << Key();
  EXPECT_EQ(RamWord(0, 5), (Bytes{0, 0x30, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ZhtaTest, RestartBeforeALevelChangeHoldsTheRestartDeadTime) {
  ASSERT_TRUE(Probe("EVENTCOUNTER ev 10.\n"
                    "START: COUNTER.RESTART ev,GOTO L1\n"
                    "L1: COUNTER ev\n"
                    " SAMPLE IF ev\n"))
      << Key();
  // Level 0: restart (bit 3), counter on (bit 1), SAMPLE.ON (bit 13), next
  // level 1 (bit 26), the hold enabled (bit 15) with the larger of LV 2 and
  // CR 3 as a thermometer in byte 6.
  for (int w : {0, 1, 77, 127}) EXPECT_EQ(RamWord(0, w), (Bytes{0x0A, 0xA0, 0, 0x04, 0, 0, 0x07, 0})) << w;
  // Level 1 counts everywhere and samples where the counter is zero.
  for (int w : {0, 1, 2, 127})
    EXPECT_EQ(RamWord(1, w), (Bytes{0x03, static_cast<std::uint8_t>(0x20 | (w & 1 ? 0x10 : 0)), 0, 0x04, 0, 0, 0, 0}))
        << w;
  EXPECT_EQ(ZhtaModule().counters, (std::vector<std::uint32_t>{2, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ZhtaTest, LevelChangeToOtherMultiplexersHoldsMuxDeadTime) {
  ASSERT_TRUE(Probe("FLAGS f1\n"
                    "START: FLAG.ON f1,GOTO L1\n"
                    "L1: SAMPLE IF f1\n"))
      << Key();
  // The flag is multiplexer 0 of level 1 (select code 9); the jump there
  // takes MUXLV 4, the flag change F 4.
  EXPECT_EQ(RamWord(0, 0), (Bytes{0, 0xA0, 0, 0x94, 0, 0x10, 0x0F, 0}));
  for (int w : {0, 8, 9, 127})
    EXPECT_EQ(RamWord(1, w), (Bytes{0, static_cast<std::uint8_t>(0x20 | (w & 8 ? 0x10 : 0)), 0, 0x94, 0, 0, 0, 0}))
        << w;
}

TEST_F(ZhtaTest, ErrorsAtTheirPlaceAndTheDefaultProgramAfterwards) {
  struct Case {
    bool integrator;
    const char* text;
    const char* key;
    int line, column;
  };
  const Case cases[] = {
      {false, "s.e\n; no end", "##ZHTA_GetSymbol.4", 2, 9},
      {false, "s.e IF aa&bb\n", "##ZHTA_GetSymbol.7", 1, 10},
      {false, "s.e IF aa|bb\n", "##ZHTA_GetSymbol.5", 1, 10},
      {false, "s.e IF aa^bb\n", "##ZHTA_GetSymbol.6", 1, 10},
      {false, "s.e IF aa/bb\n", "##ZHTA_GetSymbol.8", 1, 10},
      {false, "s.e #\n", "##ZHTA_GetSymbol.3", 1, 5},
      {false, "EVENTCOUNTER\n", "##ZHTA_Mod_EveDec.1", 1, 13},
      {false, "TIMECOUNTER tt 0.ns\n", "##ZHTA_IsDeclType.3", 1, 16},
      {false, "EVENTCOUNTER SAMPLE\n", "##ZHTA_Mod_EveDec.3", 1, 14},
      {false, "EVENTCOUNTER aa 1\nEVENTCOUNTER aa 2\n", "##ZHTA_9P1.1", 2, 14},
      {false, "ADDRESS AB 0x100\n", "##ZHTA_Mod_Decls.3", 1, 1},
      {false, "SELECTORRANGE rr 0x100\n", "##ZHTA_Mod_Decls.4", 1, 1},
      {false, "s.e\nFLAGS ff\n", "##ZHTA_Mod_TrProg.1", 2, 1},
      {false, "s.e\nBUSA\n", "##ZHTA_Mod_TrProg.2", 2, 1},
      {false, "L1:\nL2:\nL3:\nL4:\nL5:\n", "##ZHTA_4P1.2", 5, 1},
      {false, "L1:\nL1:\n", "##ZHTA_4P1.1", 2, 1},
      {false, "L1:\nSTART:\n", "##ZHTA_Mod_Label.2", 2, 1},
      {false, "L1\n", "##ZHTA_Mod_Label.1", 1, 3},
      {false, "s.e,\n", "##ZHTA_Mod_Comlist.1", 1, 5},
      {false, "s.e IF\n", "##ZHTA_Mod_Comlist.2", 1, 7},
      {false, "s.e IF(xx)\n", "##ZHTA_Mod_Comlist.3", 1, 7},
      {false, "t.x\n", "##ZHTA_CommandTrigger.4", 1, 3},
      {false, "t\n", "##ZHTA_CommandTrigger.1", 1, 2},
      {false, "s.q\n", "##ZHTA_CommandSample.2", 1, 3},
      {false, "o.e\n", "##ZHTA_CommandOut.4", 1, 3},
      {false, "bus.b\n", "##ZHTA_CommandBus.4", 1, 5},
      {false, "break.a\n", "##ZHTA_CommandBreak.2", 1, 7},
      {false, "goto\n", "##ZHTA_CommandGoto.1", 1, 5},
      {false, "goto,xx\n", "##ZHTA_CommandGoto.2", 1, 5},
      {false, "FLAGS ff\nflag.x ff\n", "##ZHTA_CommandFlag.4", 2, 6},
      {false, "FLAGS ff\nflag.on\n", "##ZHTA_CommandFlag.5", 2, 8},
      {false, "EVENTCOUNTER ee\ncounter.x ee\n", "##ZHTA_CommandCounter.2", 2, 9},
      {false, "EVENTCOUNTER ee\ncounter.r\n", "##ZHTA_CommandCounter.3", 2, 10},
      {false, "CONTINUE\n", "##ZHTA_CommandContinue.1", 1, 1},
      {false, "goto L1\n", "##ZHTA_2P1.1", 2, 1},
      {false, "goto START\n", "##ZHTA_2P1.12", 2, 1},
      {false, "EVENTCOUNTER ee\ns.e IF (ee\n", "##ZHTA_Mod_T3.1", 2, 11},
      {false, "s.e IF qq\n", "##ZHTA_3P1.1", 1, 8},
      {false, "EVENTCOUNTER ee\ns.e IF ee.DT\n", "##ZHTA_Mod_T3.3", 2, 11},
      {false, "s.e IF ,\n", "##ZHTA_Mod_Comlist.3", 1, 7},
      {false, "s.e IF !,\n", "##ZHTA_Mod_T3.8", 1, 9},
      {false, "s.e IF I.CH10000\n", "##ZHTA_Mod_T3.12", 1, 8},
      {true, "s.e IF X.L1\n", "##ZHTA_Mod_T3.6", 1, 8},
      {false, "SELECTOR sel EXT.Q1 1\n", "##ZHTA_Mod_SelDec.11", 1, 18},
      {false, "SELECTOR sel EXT.L1 1 EXT.L1 0\ns.e IF sel\n", "##ZHTA_Mod_SelDec.0", 1, 27},
      {false, "SELECTOR sel SOC.S50 1\n", "##ZHTA_Mod_SelDec.12", 1, 18},
      {false, "SELECTOR sel I.CH10000.XH\n", "##ZHTA_Mod_SelDec.7", 1, 14},
      {true, "SELECTOR sel EXT.L1 1\n", "##ZHTA_Mod_SelDec.14", 1, 14},
      {true, "SELECTOR sel I.CH10000.QQ\n", "##ZHTA_Mod_SelDec.18", 1, 24},
      {false, "SELECTOR sel EXT.L1 2\n", "##ZHTA_IsDeclType.7", 1, 21},
      {true, "ADDRESS AB 0x100\nSELECTORRANGE rr 0x200\n", "##ZHTA_Mod_SelRangeDec.0", 2, 1},
      {true, "SELECTORRANGE rr 0x200\nADDRESS AB 0x100\n", "##ZHTA_Mod_AdrDec.0", 2, 1},
      {true, "ADDRESS QB 0x100\n", "##ZHTA_Mod_AdrDec.3", 1, 9},
      {false, "FLAGS f1 f2 f3\ns.e IF f1\nF.ON f1 f2 f3\n", "#ZHTA_2P1.14", 4, 1},
      {false, "EVENTCOUNTER c1\nEVENTCOUNTER c2\nEVENTCOUNTER c3\nEVENTCOUNTER c4\n"
              "C c1 c2 c3 c4\n",
       "#ZHTA_2P1.13", 6, 1},
      {false, "SELECTOR s1 EXT.L1 1\nSELECTOR s2 EXT.L2 1\nSELECTOR s3 EXT.L3 1\nSELECTOR s4 EXT.L4 1\n"
              "SELECTOR s5 EXT.L5 1\ns.e IF s1||s2||s3||s4||s5\n",
       "##ZHTA_17P1.3", 6, 24},
      {false, "FLAGS f1 f2\nf.on f1 f2\nL0: s.e IF f1||f2||BUSA||SYNC||__DUMMY_D\n", "##ZHTA_21P1.2", 3, 32},
  };
  for (const Case& c : cases) {
    ZhtaModule().ram.clear();
    const bool ok = c.integrator ? Integrator(c.text) : Probe(c.text);
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(Key(), c.key) << c.text;
    EXPECT_EQ(ZHTA_ErrorLine(), c.line) << c.text;
    EXPECT_EQ(ZHTA_ErrorColumn(), c.column) << c.text;
    // Nothing of the program reached the module: it holds the default program.
    EXPECT_TRUE(DefaultProgramLoaded()) << c.text;
  }
}

TEST_F(ZhtaTest, TimeCountersAreScaledPerModuleAndRate) {
  struct Case {
    bool integrator;
    int fast;
    const char* time;
    std::uint32_t sent;
  };
  // 128 units are 10 ns: 80 ns are 1024 units, 4 ns are 51 (rounded).
  const Case cases[] = {{false, 1, "80.ns", 8}, {false, 0, "80.ns", 4}, {true, 0, "80.ns", 20}, {true, 0, "4.0ns", 1}};
  for (const Case& c : cases) {
    ZhtaModule().settings[1] = c.fast;
    const std::string text = std::string("TIMECOUNTER tc ") + c.time + "\ns.e IF tc\nC tc\n";
    ASSERT_TRUE(c.integrator ? Integrator(text) : Probe(text)) << Key();
    ASSERT_EQ(ZhtaModule().counters.size(), 13u);
    EXPECT_EQ(ZhtaModule().counters[0], 1u) << c.time;  // TIMECOUNTER
    EXPECT_EQ(ZhtaModule().counters[3], c.sent) << c.time;
  }
  // The integrator keeps 51 units as 52.
  ASSERT_TRUE(Integrator("TIMECOUNTER tc 4.0ns\ns.e IF tc\nC tc\n")) << Key();
  EXPECT_EQ(ZHTA_State().record[1].counters[0].maximum, 52u);
  EXPECT_EQ(ZHTA_State().record[1].counters[0].kind, kKindTime);
  EXPECT_STREQ(ZHTA_State().record[1].counters[0].name, "TC");
}

TEST_F(ZhtaTest, AFailedCompileLeavesTheDefaultProgramAndDoesNotReArm) {
  ZhtaModule().isArmed = true;
  EXPECT_FALSE(Probe("s.e IF qq\n"));
  EXPECT_TRUE(DefaultProgramLoaded());
  EXPECT_EQ(ZhtaModule().switchedOff, 1);
  EXPECT_EQ(ZhtaModule().takenOver, 0);
  EXPECT_EQ(ZhtaModule().armed, 0);
  EXPECT_EQ(ZHTA_State().fileName[0], "");
  // A good one is taken over and armed again, its file name kept.
  EXPECT_TRUE(Probe("s.off\n"));
  EXPECT_EQ(ZhtaModule().takenOver, 1);
  EXPECT_EQ(ZhtaModule().armed, 1);
  EXPECT_EQ(ZHTA_State().fileName[0], "t.tap");
  EXPECT_FALSE(DefaultProgramLoaded());
}

TEST_F(ZhtaTest, ReProgramPassesTheModeToTheNameLookupsAndIsQuiet) {
  ZhtaModule().lookupModes.clear();
  ASSERT_TRUE(ZHTA_CompileText(false, "SELECTOR sel EXT.L1 1\n", "r.tap", true));
  ASSERT_FALSE(ZhtaModule().lookupModes.empty());
  for (int mode : ZhtaModule().lookupModes) EXPECT_EQ(mode, 3);
  // The unused selector warned, but quietly.
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0], "#ZHTA_2P1.2 SEL");
  EXPECT_FALSE(ZHTA_State().reprogram);
  ZhtaModule().lookupModes.clear();
  ASSERT_TRUE(ZHTA_CompileText(false, "SELECTOR sel EXT.L1 1\n", "r.tap"));
  for (int mode : ZhtaModule().lookupModes) EXPECT_EQ(mode, 2);
}

TEST_F(ZhtaTest, IntegratorWithoutComparatorsRefusesAddressDeclarations) {
  hv_ = ZhtaIntegratorTable();
  hv_.setComparator = nullptr;
  ZHTA_HV_Reset(&hv_);
  WIN_ClearMessageLine();
  EXPECT_FALSE(ZHTA_CompileText(true, "ADDRESS AB 0x100\n", "a.tap"));
  EXPECT_EQ(Key(), "##ZHTA_Mod_Decls.6");
}

TEST_F(ZhtaTest, ANullEntryOfAModuleTableIsAnInternalError) {
  struct Case {
    int entry;
    const char* key;
  };
  const Case probe[] = {{0, ".i1"}, {5, ".i6"}, {18, ".i19"}};
  for (const Case& c : probe) {
    ZhExternalFunctionTable t = ZhtaProbeTable();
    if (c.entry == 0) t.switchOff = nullptr;
    if (c.entry == 5) t.socTable = nullptr;
    if (c.entry == 18) t.writeProgramData = nullptr;
    WIN_ClearMessageLine();
    EXPECT_FALSE(CBF_TryCall([](void* p) { ZHTA_ZH_Reset(static_cast<ZhExternalFunctionTable*>(p)); }, &t));
    EXPECT_EQ(Key(), std::string("##ZHTA_INTERNAL_ERROR ##COMZHRN_Read_And_Check_ExternalFunctionTable") + c.key);
  }
  const Case integrator[] = {{0, ".i1"}, {23, ".i24"}, {25, ".i26"}, {26, ".i28"}};
  for (const Case& c : integrator) {
    HvExternalFunctionTable t = ZhtaIntegratorTable();
    if (c.entry == 0) t.switchOff = nullptr;
    if (c.entry == 23) t.deleteComparators = nullptr;
    if (c.entry == 25) t.addressClass = nullptr;
    if (c.entry == 26) t.programSelectorRanges = nullptr;
    WIN_ClearMessageLine();
    EXPECT_FALSE(CBF_TryCall([](void* p) { ZHTA_HV_Reset(static_cast<HvExternalFunctionTable*>(p)); }, &t));
    EXPECT_EQ(Key(), std::string("##ZHTA_INTERNAL_ERROR ##COMHV_Read_And_Check_ExternalFunctionTable") + c.key);
  }
}

TEST_F(ZhtaTest, ProbeSelectorOfOneTableAcceptsEverythingElsewhere) {
  ASSERT_TRUE(Probe("SELECTOR sel EXT.L1 1 EXT.L2 0\ns.e IF sel.DT\n")) << Key();
  const Bytes& data = ZhtaModule().probeData;
  ASSERT_EQ(data.size(), kProbeDataBytes);
  // Table 0: selector 0 where line 1 is high and line 2 low; the other
  // selector bits everywhere.
  for (int i = 0; i < 256; ++i) {
    const bool hit = (i & 2) && !(i & 4);
    EXPECT_EQ(data[static_cast<std::size_t>(i)], hit ? 0xFF : 0xFE) << i;
  }
  for (std::size_t i = 256; i < 2048; ++i) ASSERT_EQ(data[i], 0xFF) << i;
  // DT: mode 2, parameter 1.
  EXPECT_EQ(data[2048], 2);
  EXPECT_EQ(data[2056], 1);
  // The selector output is multiplexer 0 of the global instructions (select
  // code 1) and its bit is address bit 3.
  EXPECT_EQ(RamWord(0, 0), (Bytes{0, 0x20, 0, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(RamWord(0, 8), (Bytes{0, 0x30, 0, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(ZHTA_Record().mux[0][0], "SEL.DT");
}

TEST_F(ZhtaTest, ProbeWordSelectorsAcrossTables) {
  // WIDE spans lines 4..11: values that differ in one table are accepted.
  ASSERT_TRUE(Probe("SELECTOR sel WORD.WIDE 0x01 0x03\ns.e IF sel\n")) << Key();
  const Bytes& data = ZhtaModule().probeData;
  // Table 0 (lines 4..7 are bits 0..3 of the value): 0x1 or 0x3 in the upper nibble.
  for (int i = 0; i < 256; ++i) {
    const int nibble = i >> 4;
    EXPECT_EQ(data[static_cast<std::size_t>(i)] & 1, (nibble == 1 || nibble == 3) ? 1 : 0) << i;
  }
  // Table 1 (lines 8..11 bits 4..7): zero in the low nibble.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(data[256 + static_cast<std::size_t>(i)] & 1, (i & 0xF) == 0 ? 1 : 0) << i;
  // Values that differ in both tables are refused.
  EXPECT_FALSE(Probe("SELECTOR sel WORD.WIDE 0x01 0x10\ns.e IF sel\n"));
  EXPECT_EQ(Key(), "#ZHTA_ProgData.6");
  EXPECT_EQ(std::string(WIN_MessageArg(1)), "SEL");
}

TEST_F(ZhtaTest, IntegratorChannelSelectorsAndTheDselImage) {
  ZhtaModule().simpleLines = {0x10005, -1};
  ZhtaModule().simpleModes = {1};
  hv_ = ZhtaIntegratorTable();
  ZHTA_HV_Reset(&hv_);
  ZhtaModule().dselWrites = 0;
  // The combination before any part was generated (a fresh compiler) is
  // covered below; here a selector on channel 0x10001 with level XX.
  ASSERT_TRUE(ZHTA_CompileText(true, "SELECTOR sel I.CH10001.XX I.CH10006.RISING\ns.e IF sel\n", "d.tap")) << Key();
  ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent();
  ZHTA_HV_Generate_Transient_DSEL_BufferCont();
  ZHTA_HV_Combine_And_Write_DSELs();
  ASSERT_EQ(ZhtaModule().dselWrites, 5);
  Bytes image;
  for (int b = 0; b < 5; ++b) image.insert(image.end(), ZhtaModule().dselBanks[static_cast<std::size_t>(b)].begin(), ZhtaModule().dselBanks[static_cast<std::size_t>(b)].end());
  ASSERT_EQ(image.size(), kDselBytes);
  // Table 0 (channels 0..3): XX accepts every word.
  for (int w = 0; w < 256; ++w) EXPECT_EQ(image[3 * static_cast<std::size_t>(w)] & 1, 1) << w;
  // Table 1 (channels 4..7): channel 6 rising (code 1 at position 2).
  // Channel 5 (position 1) high now (XH, codes 1 and 3) is the simple trigger.
  for (int w = 0; w < 256; ++w) {
    const std::size_t at = 768 + 3 * static_cast<std::size_t>(w);
    EXPECT_EQ(image[at] & 1, ((w >> 4) & 3) == 1 ? 1 : 0) << w;
    EXPECT_EQ(image[at + 2] & 1, (w >> 2) & 1) << w;
    EXPECT_EQ(image[at + 1], 0) << w;
  }
  // Other tables accept every word for the selector and the simple trigger.
  for (int w = 0; w < 256; ++w) {
    const std::size_t at = 2 * 768 + 3 * static_cast<std::size_t>(w);
    EXPECT_EQ(image[at], 0xFF) << w;
    EXPECT_EQ(image[at + 2] & 1, 1) << w;
  }
}

TEST_F(ZhtaTest, CombiningBeforeAnyPartWarnsThriceAndSendsNoBits) {
  ZHTA_State().dselSelector.clear();
  ZHTA_State().dselSimple.clear();
  ZHTA_State().dselTransient.clear();
  ZhtaModule().dselWrites = 0;
  WIN_ClearMessageLine();
  ZHTA_HV_Combine_And_Write_DSELs();
  EXPECT_EQ(ZhtaModule().dselWrites, 5);
  for (const Bytes& bank : ZhtaModule().dselBanks)
    for (std::uint8_t b : bank) ASSERT_EQ(b, 0);
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#ZHTA_HV_Combine_And_Write_DSELs.5");
}

TEST_F(ZhtaTest, AddressBreaksBecomeComparatorsAndMultiplexerInputs) {
  ZhtaModule().sourceLines[0] = 525;  // AlphaBreak arrives on select code 13
  ASSERT_TRUE(Integrator("ADDRESS AB 0x100 0x200--0x2ff\nADDRESS AB 0x400\ns.e IF AB\nT.A IF EB\n")) << Key();
  // A second declaration warns and adds to the first.
  ASSERT_FALSE(Warnings().empty());
  EXPECT_EQ(Warnings()[0], "##ZHTA_9P1.2 AlphaBreak");
  ASSERT_EQ(ZhtaModule().comparators.size(), 3u);
  EXPECT_EQ(ZhtaModule().comparators[1].start, 0x200u);
  EXPECT_EQ(ZhtaModule().comparators[1].end, 0x2FFu);
  EXPECT_EQ(ZhtaModule().comparators[2].start, 0x400u);
  EXPECT_EQ(ZhtaModule().comparators[0].types & 32u, 32u);
  EXPECT_EQ(ZhtaModule().comparators[0].options & 1u, 1u);
  EXPECT_EQ(ZhtaModule().deleted, (std::vector<std::uint32_t>{32}));
  EXPECT_EQ(ZhtaModule().commits, 1);
  // AB takes multiplexer 0 (select code 13); EchoBreak has no source: the
  // constant false condition, with a warning that it was not declared.
  EXPECT_EQ(RamWord(0, 0)[3], 0xD0);
  EXPECT_EQ(RamWord(0, 8)[1] & 0x10, 0x10);
  EXPECT_EQ(RamWord(0, 0)[1] & 0x10, 0);
  for (int w = 0; w < 128; ++w) ASSERT_EQ(RamWord(0, w)[2] & 0x20, 0) << w;
  EXPECT_EQ(Warnings().back(), "##ZHTA_12P2.3 EchoBreak");
}

TEST_F(ZhtaTest, SelectorRangesAreProgrammedBetweenThePasses) {
  ZhtaModule().sourceLines[1] = 526;
  ASSERT_TRUE(Integrator("SELECTORRANGE r0 0x10\nSELECTORRANGE r1 0x100--0x1ff 0x300\ns.e IF r1\n")) << Key();
  // r0 is not used: dropped with a warning; r1 takes range slot 0.
  ASSERT_EQ(ZhtaModule().ranges.size(), 2u);
  EXPECT_EQ(ZhtaModule().ranges[0].start, 0x100u);
  EXPECT_EQ(ZhtaModule().ranges[0].end, 0x1FFu);
  EXPECT_EQ(ZhtaModule().ranges[0].code, 32u);
  EXPECT_EQ(ZhtaModule().ranges[1].start, 0x300u);
}

TEST_F(ZhtaTest, EditorChecksTheTextAsItIsTyped) {
  struct Case {
    bool integrator;
    const char* text;
    int ok;
  };
  const Case cases[] = {
      {false, "s.e IF ", 1},           // the condition is still to come
      {false, "SELECTOR sel EXT.", 1},  // the line name is still to come
      {false, "s.e\nL1: GOTO L1", 1},
      {false, "s.q\n", 0},
      {false, "L1: qq\n", 0},
      {false, "ADDRESS AB 0x100\n", 0},  // no address comparators on the probe
      {true, "ADDRESS AB 0x100\n", 1},
      {false, "s.e ; comment without end", 1},
  };
  for (const Case& c : cases) {
    WIN_ClearMessageLine();
    const int ok = c.integrator ? ZHTA_HV_EditorCheck(c.text) : ZHTA_ZH_EditorCheck(c.text);
    EXPECT_EQ(ok, c.ok) << c.text << " " << Key();
  }
  WIN_ClearMessageLine();
  EXPECT_EQ(ZHTA_ZH_EditorCheck("L1: qq\n"), 0);
  EXPECT_EQ(Key(), "##ZHTA_Mod_LocalsZ.1");
  // The check line variant appends the line end.
  EXPECT_EQ(ZHTA_ZH_EditorCheckLine("s.e IF"), 0);
  EXPECT_EQ(Key(), "##ZHTA_Mod_Comlist.2");
}

TEST_F(ZhtaTest, TriggerStateTextsOfTheLastCompile) {
  // Before any compile (the resets compiled only the default program, which
  // has no levels, counters or multiplexers): everything unused.
  ZHTA_State().record[0] = ZhtaProgramRecord{};
  ZHTA_State().record[1] = ZhtaProgramRecord{};
  bool dim = false;
  for (int l = 0; l < kMaxLevels; ++l) {
    dim = false;
    EXPECT_EQ(GetObjectTextLevel(l, &dim), std::to_string(l) + ": unused");
    EXPECT_TRUE(dim);
  }
  for (int k = 0; k < kCounterSlots; ++k) {
    dim = false;
    EXPECT_EQ(GetObjectTextCountername(k, &dim), "unused");
    EXPECT_TRUE(dim);
  }
  dim = false;
  EXPECT_EQ(GetObjectTextMuxassign(0, 0, &dim), "unused");
  EXPECT_EQ(GetObjectTextMuxassign(4, 0, &dim), "interror");
  ASSERT_TRUE(Probe("TIMECOUNTER tc 80.ns\nEVENTCOUNTER ev 12.\nFLAGS fl\nSELECTOR sel EXT.L1 1\n"
                    "START: C ev,F.ON fl IF sel.DT\n"
                    "L1: GOTO START IF tc&&ev||fl||BUSA\n"))
      << Key();
  dim = true;
  EXPECT_EQ(GetObjectTextLevel(0, &dim), "0: START");
  EXPECT_FALSE(dim);
  EXPECT_EQ(GetObjectTextLevel(1, &dim), "1: L1");
  EXPECT_EQ(GetObjectTextLevel(2, &dim), "2: unused");
  dim = false;
  EXPECT_EQ(GetObjectTextCountername(0, &dim), "TC");
  EXPECT_EQ(GetObjectTextCountertype(0, &dim), "TIME");
  EXPECT_EQ(GetObjectTextCountername(1, &dim), "EV");
  EXPECT_EQ(GetObjectTextCountervalue(1, &dim), "12.");
  EXPECT_EQ(GetObjectTextCountertype(1, &dim), "EVENT");
  EXPECT_FALSE(dim);
  EXPECT_EQ(GetObjectTextCountername(2, &dim), "unused");
  EXPECT_TRUE(dim);
  dim = false;
  EXPECT_EQ(GetObjectTextFlagname(0, &dim), "FL");
  EXPECT_EQ(GetObjectTextMuxassign(0, 0, &dim), "SEL.DT");
  EXPECT_EQ(GetObjectTextMuxassign(1, 0, &dim), "FL");
  EXPECT_EQ(GetObjectTextMuxassign(1, 1, &dim), "_BUSA");
  EXPECT_FALSE(dim);
  EXPECT_EQ(GetObjectTextMuxassign(1, 2, &dim), "unused");
  EXPECT_TRUE(dim);
}

TEST_F(ZhtaTest, DiagnosticOptionWritesTheTablesToFiles) {
  CoreTempDir dir;
  auto read = [&](const char* name) {
    std::ifstream in(dir / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string here = FILE_CurrentDir();
  FILE_SetCurrentDir(dir.path());
  DIAG_SetOptionWord(8);
  const bool probe = Probe("SELECTOR sel EXT.L9 1\ns.e IF sel\n");
  const Bytes probeData = ZhtaModule().probeData;
  const Bytes zhta = read("ZHTA");
  const Bytes zhta2 = read("ZHTA2");
  ZhtaModule().dselWrites = 0;
  const bool integrator = Integrator("SELECTOR sel I.CH10001.XH\ns.e IF sel\n");
  const int banks = ZhtaModule().dselWrites;
  const Bytes hvZhta2 = read("ZHTA2");
  DIAG_SetOptionWord(0);
  FILE_SetCurrentDir(here);
  ASSERT_TRUE(probe) << Key();
  ASSERT_TRUE(integrator) << Key();
  // "ZHTA": the trigger RAM as downloaded; "ZHTA2": the program record's
  // fields, then the probe's selector RAM.
  EXPECT_EQ(zhta.size(), kRamBytes);
  ASSERT_GT(zhta2.size(), kProbeDataBytes);
  EXPECT_EQ(std::string(zhta2.begin(), zhta2.begin() + 6), "ZH/HV:");
  EXPECT_EQ(Bytes(zhta2.end() - static_cast<long>(kProbeDataBytes), zhta2.end()), probeData);
  // In debug mode the integrator's DSEL image goes out at once, and to
  // "ZHTA2": for the default program of the reset and for the program.
  EXPECT_EQ(banks, 10);
  ASSERT_GT(hvZhta2.size(), kDselBytes);
  Bytes image;
  for (const Bytes& bank : ZhtaModule().dselBanks) image.insert(image.end(), bank.begin(), bank.end());
  EXPECT_EQ(Bytes(hvZhta2.end() - static_cast<long>(kDselBytes), hvZhta2.end()), image);
}

TEST_F(ZhtaTest, HelpKeysFollowTheTargetOfTheEdit) {
  auto prefixes = [] {
    std::set<std::string> seen;
    for (const CommandEntry* row = ZHTA_HelpTable(); row->flags != 0; ++row) seen.insert(std::string(row->helpKey, 9));
    return seen;
  };
  ZHTA_HV_EditorCheck("s.e\n");
  EXPECT_EQ(prefixes(), (std::set<std::string>{"__HV_PRG_"}));
  ZHTA_ZH_EditorCheck("s.e\n");
  EXPECT_EQ(prefixes(), (std::set<std::string>{"__ZH_PRG_"}));
  // The rows the probe cannot use are locked in its editor.
  const CommandEntry* top = ZHTA_EditorKind(false).keywords;
  const CommandEntry* decls = CBF_ValueTable(top[0].value);
  auto locked = [&](const char* name) {
    for (const CommandEntry* row = decls; row->flags != 0; ++row)
      if (std::string(row->shortName) == name) return (row->flags & kCmdLocked) != 0;
    return false;
  };
  EXPECT_TRUE(locked("ADDRESS"));
  EXPECT_TRUE(locked("SELECTORRANGE"));
  ZHTA_HV_EditorCheck("s.e\n");
  EXPECT_FALSE(locked("ADDRESS"));
  EXPECT_FALSE(locked("SELECTORRANGE"));
}

TEST_F(ZhtaTest, SpellingsThatMeanTheSame) {
  struct Case {
    bool integrator;
    int radix;
    const char* a;
    const char* b;
  };
  const Case cases[] = {
      // Defaults of the operations.
      {false, 16, "SAMPLE\n", "SAMPLE.ENABLE\n"},
      {false, 16, "BREAK\n", "BREAK.TRACE\n"},
      {false, 16, "BUS\n", "BUS.A\n"},
      {false, 16, "EVENTCOUNTER ev\nC ev IF ev\n", "EVCNT ev\nCOUNTER.INCREMENT ev IF ev\n"},
      {false, 16, "FLAGS fl\nF.ON fl IF fl\n", "FLAGS fl\nFLAG.TRUE fl IF fl\n"},
      {false, 16, "FLAGS fl\nF.T fl IF fl\n", "FLAGS fl\nF.TOGGLE fl IF fl\n"},
      // TRUE and FALSE in a condition.
      {false, 16, "O.A IF TRUE\n", "O.A\n"},
      {false, 16, "O.A IF FALSE\n", "\n"},
      // The colon forms of the Classic radix, and "N:".
      {false, 0, "O.A IF BUSA:A:N:SYNC\n", "O.A IF BUSA&&!SYNC\n"},
      {false, 0, "O.A IF BUSA:O:SYNC:X:BUSA\n", "O.A IF BUSA||SYNC^^BUSA\n"},
      // Commas may be left out before a command.
      {false, 16, "O.A O.B IF SYNC\n", "O.A,O.B IF SYNC\n"},
      // A comment may end any line.
      {false, 16, "O.A IF SYNC ; the sync line\n", "O.A IF SYNC\n"},
      // Declaration keywords and their long forms.
      {true, 16, "ADDR AB 0x100\nO.A IF AB\n", "ADDRESS ALPHABREAK 0x100\nO.A IF ALPHABREAK\n"},
      {false, 16, "TIME tc 80.ns\nC tc IF tc\n", "TICNT tc 80.ns\nC tc IF tc\n"},
      {false, 16, "EXTERN ex 5.\nC ex IF ex\n", "EXTERNSYNCCOUNTER ex 5.\nC ex IF ex\n"},
      // Integrator levels: 1 and HIGH are XH, RISING LH.
      {true, 16, "SELECTOR sel I.CH10001.1\ns.e IF sel\n", "SELECTOR sel I.CH10001.XH\ns.e IF sel\n"},
      {true, 16, "SELECTOR sel I.CH10001.RISING\ns.e IF sel\n", "SELECTOR sel I.CH10001.LH\ns.e IF sel\n"},
  };
  for (const Case& c : cases) {
    CBF_SetRadixMode(static_cast<std::uint8_t>(c.radix));
    ASSERT_TRUE(c.integrator ? Integrator(c.a) : Probe(c.a)) << c.a << Key();
    const Bytes ramA = ZhtaModule().ram;
    const Bytes dselA = ZHTA_State().dselSelector;
    ASSERT_TRUE(c.integrator ? Integrator(c.b) : Probe(c.b)) << c.b << Key();
    EXPECT_EQ(ramA, ZhtaModule().ram) << c.a << "/" << c.b;
    if (c.integrator) {
      EXPECT_EQ(dselA, ZHTA_State().dselSelector) << c.a << "/" << c.b;
    }
  }
}

namespace {

// What the softkeys show where the typed text ends: the label of each row
// (blanks trimmed) and whether it is locked ("-" in front).
std::vector<std::string> Softkeys() {
  std::vector<std::string> keys;
  const CommandEntry* table = CBF_TopLevel().table;
  for (int i = 0; table && table[i].flags != 0; ++i) {
    std::string label = table[i].label ? table[i].label : "";
    while (!label.empty() && label.front() == ' ') label.erase(label.begin());
    while (!label.empty() && label.back() == ' ') label.pop_back();
    keys.push_back(((table[i].flags & kCmdLocked) ? "-" : "") + label);
  }
  return keys;
}

}  // namespace

TEST_F(ZhtaTest, TheTypedTextEndsAtTheSoftkeysOfWhatMayFollow) {
  using Keys = std::vector<std::string>;
  const Keys commands = {"BREAK.", "Bus.", "CONTinue", "Counter.", "Flag.", "GOTO", "OUT.", "Sample.", "Trigger."};
  Keys afterCommand = {"IF", "<return>", "<komma>"};
  afterCommand.insert(afterCommand.end(), commands.begin(), commands.end());
  struct Case {
    bool integrator;
    const char* text;
    Keys keys;
  };
  const Case cases[] = {
      {false, "", {"decl", "glob inst", "loc instr"}},
      {false, "t.", {"A", "PATTERN", "TORVIX", "PULSE", "TRCNT"}},
      {false, "s.e ", afterCommand},
      {false, "L1:", commands},
      {false, "s.e IF ", {"operator", "usernames", "general", "intertrigger"}},
      {false, "s.e IF BUS", {"operator", "usernames", "general", "intertrigger"}},
      {false, "s.e IF BUSA ", {"&&", "^^", "||", ")", "-:A:", "-:X:", "-:O:", "<return>"}},
      {false, "SELECTOR sel ", {"eXt", "-Group", "-Integrator", "Soc", "Word"}},
      {true, "SELECTOR sel ", {"-eXt", "-Group", "Integrator", "-Soc", "Word"}},
      {true, "SELECTOR sel I.CH10000.",
       {"DOUBLE", "EDGE", "HH", "HL", "HX", "LH", "LL", "LX", "XH", "XL", "XX"}},
      {false, "FLAGS fl\nSELECTOR sel EXT.L1 1\ns.e IF sel.", {"DF", "DS", "DT", "FG", "GF", "GT", "S", "TF", "TG"}},
      {false, "TICNT tc ", {"<integer>", "<range>"}},
      {false, "F.", {"FALSE", "OFF", "ON", "TOGGLE", "TRUE"}},
      {false, "GOTO ", {"<name>", "START"}},
  };
  for (const Case& c : cases) {
    const int ok = c.integrator ? ZHTA_HV_EditorCheck(c.text) : ZHTA_ZH_EditorCheck(c.text);
    EXPECT_EQ(ok, 1) << c.text << " " << Key();
    EXPECT_EQ(Softkeys(), c.keys) << c.text;
  }
}

namespace {

// The level that the editor's pass left for the word at an offset of the
// typed text, the first one there; null when there is none.
const ParseLevel* PostedAt(std::size_t start) {
  for (int i = 1; i <= CBF_ParseDepth(); ++i) {
    const ParseLevel& level = CBF_ParseLevelAt(i);
    if (level.accepted && level.start == start) return &level;
  }
  return nullptr;
}

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

TEST_F(ZhtaTest, EveryWordTypedIsPostedWithItsRowHelpAndEnd) {
  struct Case {
    bool integrator;
    const char* text;
    const char* word;   // its first occurrence in the text
    const char* label;  // of the row posted for it
    const char* help;   // the row's help key ("" none)
    std::size_t end;    // where its level ends
    int radix = 16;
  };
  const Case cases[] = {
      // Declarations: the short keywords post the declaration's row, the
      // help key with the prefix of the target; a break name ends on its
      // last character, a value behind it.
      {true, "ADDR AB 0x100,0x200 ", "ADDR", "ADDRESS", "__HV_PRG__ADDRESS", 4},
      {true, "ADDR AB 0x100,0x200 ", "AB", "AlphaBreak", "__HV_PRG_Other_Events", 6},
      {true, "ADDR AB 0x100,0x200 ", "0x100", "<address>", "", 13},
      {true, "ADDR AB 0x100,0x200 ", ",", "<komma>", "", 14},
      {true, "ADDR AB 0x100,0x200 ", "0x200", "<address>", "", 19},
      {true, "SELECTORRANGE sr 0x100--0x1FF ", "SELECTORRANGE", "SELECTORRANGE", "__HV_PRG__SELECTORRANGE", 13},
      {true, "SELECTORRANGE sr 0x100--0x1FF ", "sr", "<name>", "", 16},
      {false, "EVENT ev 10 ", "EVENT", "EVCNT", "__ZH_PRG__EVENTCOUNTER", 5},
      {false, "EVENT ev 10 ", "ev", "<name>", "", 8},
      {false, "EVENT ev 10 ", "10", "<integer>", "", 11},
      {false, "TIME tc 80.ns ", "TIME", "TICNT", "__ZH_PRG__TIMECOUNTER", 4},
      {false, "TIME tc 80.ns ", "80.ns", "<integer>", "", 13},
      {false, "EXTERN ex 5. ", "EXTERN", "EXSYCNT", "__ZH_PRG__EXTERNSYNCCOUNTER", 6},
      {false, "FLAGS f1,f2 ", "FLAGS", "FLAGS", "__ZH_PRG__FLAGS", 5},
      {false, "FLAGS f1,f2 ", ",", "<komma>", "", 9},
      {false, "FLAGS f1,f2 ", "f2", "<name>", "", 11},
      // Selectors: the input kind and the integrator's level end on their
      // last character; a synonym of a level posts the level's row.
      {false, "SELECTOR sel EXT.L1 7 ", "SELECTOR", "SELECTOR", "__ZH_PRG__SELECTOR", 8},
      {false, "SELECTOR sel EXT.L1 7 ", "EXT", "eXt", "__ZH_PRG_Channels_X", 15},
      {false, "SELECTOR sel EXT.L1 7 ", "L1", "L1", "", 19},
      {true, "SELECTOR sel I.CH10001.HIGH ", "CH10001", "CH10001", "", 22},
      {false, "SELECTOR sel EXT.L1 7 ", " 7", "<space>", "", 20},
      {false, "SELECTOR sel EXT.L1 7 ", "7", "<integer>", "", 21},
      {true, "SELECTOR sel I.CH10001.HIGH ", "I", "Integrator", "__HV_PRG_Channels_I", 13},
      {true, "SELECTOR sel I.CH10001.HIGH ", "HIGH", "XH", "__HV_PRG_Mode_XH", 26},
      {true, "SELECTOR sel I.CH10001.LH ", "LH", "LH", "__HV_PRG_Mode_LH", 24},
      // Commands: the short keywords post the command's row, the short
      // operations the operation's.
      {false, " B.A ", "B", "Bus.", "__ZH_PRG__B", 2},
      {true, " B.A ", "B", "Bus.", "__HV_PRG__B", 2},
      {false, " B.A ", "A", "A", "__ZH_PRG__B", 4},
      {false, " C.R ev ", "C", "Counter.", "__ZH_PRG__C", 2},
      {false, " C.R ev ", "R", "RESTART", "__ZH_PRG__C", 4},
      {false, " C.R ev ", "ev", "<name>", "", 7},
      {false, " COUNT ev ", "COUNT", "Counter.", "__ZH_PRG__C", 6},
      {false, " F.T fl ", "F", "Flag.", "__ZH_PRG__F", 2},
      {false, " F.T fl ", "T", "TOGGLE", "__ZH_PRG__F", 4},
      {false, " T.P ", "T", "Trigger.", "__ZH_PRG__T", 2},
      {false, " T.P ", "P", "PULSE", "__ZH_PRG__T", 4},
      {false, " S.E, O.A, BREAK, CONT ", " ", "<space>", "", 1},
      {false, " S.E, O.A, BREAK, CONT ", "S", "Sample.", "__ZH_PRG__S", 2},
      {false, " S.E, O.A, BREAK, CONT ", "E", "ENABLE", "__ZH_PRG__S", 4},
      // A comma takes the blank behind it along.
      {false, " S.E, O.A, BREAK, CONT ", ",", "<komma>", "", 6},
      {false, " S.E, O.A, BREAK, CONT ", "O", "OUT.", "__ZH_PRG__O", 7},
      {false, " S.E, O.A, BREAK, CONT ", "BREAK", "BREAK.", "__ZH_PRG__BREAK", 16},
      {false, " S.E, O.A, BREAK, CONT ", "CONT", "CONTinue", "__ZH_PRG__CONT", 22},
      // Labels: the name, its colon and a jump target.
      {false, "L1: GOTO START ", "L1", "<name>", "__ZH_PRG_Label", 2},
      {false, "L1: GOTO START ", ":", "label", "__ZH_PRG_Label", 3},
      {false, "L1: GOTO START ", "GOTO", "GOTO", "__ZH_PRG__GOTO", 8},
      {false, "L1: GOTO START ", "START", "START", "__ZH_PRG_Startlevel", 14},
      // Conditions: break names, qualifiers and macro names end on their
      // last character.
      {false, " O.A IF (AB&&!f1)||BUSA ", "IF", "IF", "__ZH_PRG_If", 7},
      {false, " O.A IF (AB&&!f1)||BUSA ", " (", "<cond>", "__ZH_PRG_If", 8},
      {false, " O.A IF (AB&&!f1)||BUSA ", "(", "(", "__ZH_PRG_Conditions", 9},
      {false, " O.A IF (AB&&!f1)||BUSA ", "AB", "AlphaBreak", "__ZH_PRG_Other_Events", 10},
      {false, " O.A IF (AB&&!f1)||BUSA ", "&&", "&&", "__ZH_PRG_Conditions", 13},
      {false, " O.A IF (AB&&!f1)||BUSA ", "!", "!", "__ZH_PRG_Conditions", 14},
      {false, " O.A IF (AB&&!f1)||BUSA ", "f1", "usernames", "__ZH_PRG_Conditions", 16},
      {false, " O.A IF (AB&&!f1)||BUSA ", ")", ")", "__ZH_PRG_Conditions", 17},
      {false, " O.A IF (AB&&!f1)||BUSA ", "||", "||", "__ZH_PRG_Conditions", 19},
      {false, " O.A IF (AB&&!f1)||BUSA ", "BUSA", "BUSA", "__ZH_PRG_Other_Events", 22},
      {true, " O.A IF TRUE ", "TRUE", "TRUE", "__HV_PRG_Other_Events", 11},
      {false, " O.A IF sel.DT ", "DT", "DT", "__ZH_PRG_Mode_DT", 13},
      // The colon forms of the Classic radix post their own rows.
      {false, " O.A IF N:BUSA:A:SYNC ", "N:", "N:", "__ZH_PRG_Conditions", 10, 0},
      {false, " O.A IF N:BUSA:A:SYNC ", ":A:", ":A:", "__ZH_PRG_Conditions", 17, 0},
      // A comment start and the "/" of options post the "/" row.
      {false, " O.A ; a note", ";", "/", "", 6},
      {true, "ADDRESS AB 0x100 /", "/", "/", "", 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.integrator ? "integrator: " : "probe: ") + c.text + " at " + c.word);
    CBF_SetRadixMode(static_cast<std::uint8_t>(c.radix));
    WIN_ClearMessageLine();
    EXPECT_EQ(c.integrator ? ZHTA_HV_EditorCheck(c.text) : ZHTA_ZH_EditorCheck(c.text), 1) << Key();
    const std::size_t at = std::string(c.text).find(c.word);
    ASSERT_NE(at, std::string::npos);
    const ParseLevel* level = PostedAt(at);
    if (!level) {
      ADD_FAILURE() << "no level for the word";
      continue;
    }
    EXPECT_EQ(Trimmed(level->accepted->label), c.label);
    EXPECT_EQ(std::string(level->accepted->helpKey ? level->accepted->helpKey : ""), c.help);
    EXPECT_EQ(level->end, static_cast<int>(c.end));
  }
}

TEST_F(ZhtaTest, AnAddressDeclarationLocksSelectorRangesAndTheReverse) {
  // The declarations offered where the typed text ends (a new line).
  auto offered = [](const char* text) {
    ZHTA_HV_EditorCheck(text);
    const CommandEntry* top = CBF_TopLevel().table;
    EXPECT_EQ(top, ZHTA_SoftkeyTable(ZhtaKeys::Top)) << text;
    std::vector<std::string> keys;
    for (const CommandEntry* row = CBF_ValueTable(top[0].value); row->flags != 0; ++row)
      keys.push_back(((row->flags & kCmdLocked) ? "-" : "") + std::string(row->label));
    return keys;
  };
  using Keys = std::vector<std::string>;
  EXPECT_EQ(offered("ADDRESS AB 0x100\n"),
            (Keys{"ADDRESS", "EVCNT", "EXSYCNT", "FLAGS", "SELECTOR", "-SELECTORRANGE", "TICNT"}));
  EXPECT_EQ(offered("ADDR BB 0x100\n"),
            (Keys{"ADDRESS", "EVCNT", "EXSYCNT", "FLAGS", "SELECTOR", "-SELECTORRANGE", "TICNT"}));
  EXPECT_EQ(offered("SELECTORRANGE sr 0x100--0x1FF\n"),
            (Keys{"-ADDRESS", "EVCNT", "EXSYCNT", "FLAGS", "SELECTOR", "SELECTORRANGE", "TICNT"}));
  // A text without either offers both again.
  EXPECT_EQ(offered("TICNT tc 80.ns\n"),
            (Keys{"ADDRESS", "EVCNT", "EXSYCNT", "FLAGS", "SELECTOR", "SELECTORRANGE", "TICNT"}));
}

TEST_F(ZhtaTest, AWordWithoutARowIsAnInternalError) {
  // A line name that the module's list does not show is a good name: its
  // level has no row and nothing is raised.
  WIN_ClearMessageLine();
  EXPECT_EQ(ZHTA_ZH_EditorCheck("SELECTOR sel EXT.L2 7 "), 1) << Key();
  EXPECT_EQ(Key(), "");
  bool levelOfTheName = false;
  for (int i = 1; i <= CBF_ParseDepth(); ++i) {
    const ParseLevel& level = CBF_ParseLevelAt(i);
    if (level.start == 17) {
      levelOfTheName = true;
      EXPECT_EQ(level.accepted, nullptr);
      EXPECT_EQ(level.end, 19);
    }
  }
  EXPECT_TRUE(levelOfTheName);
  // A token that no table offers.
  WIN_ClearMessageLine();
  EXPECT_EQ(CBF_TryCall([](void*) { ZHTA_EntryPost(kMinus); }, nullptr), 0);
  EXPECT_EQ(Key(), "##ZHTA_INTERNAL_ERROR ##ZHTA_EntryPost.i5");
}

TEST_F(ZhtaTest, NoTextBeingTypedMeetsAWordWithoutARow) {
  // Every prefix of the programs, as the editor checks it while they are
  // typed: an error of the language may come, an internal one never.
  const struct {
    bool integrator;
    const char* text;
  } programs[] = {
      {true, "ADDR AB 0x100,0x200 /Onchip\nEVENT ev 3.--10.\nTIME tc 80.ns\nEXTERN ex 5.\nFLAGS f1,f2\n"
             "SELECTOR sel I.CH10001.HIGH I.CH10000.LH\nSTART: C.R ev, T.P, F.T f1 IF (AB&&!f1)||sel\n"
             "L1: S.E, O.A, BREAK, CONT ; note\n B.A GOTO START IF TRUE^^BUSA\n"},
      {true, "SELECTORRANGE sr 0x100--0x1FF\nO.A IF sr\n"},
      {false, "SELECTOR sel EXT.L1 7 SOC.S33 0 WORD.WD 0x3\nFLAGS fl\nL1: F.ON fl IF sel.DT&&!fl\n"
              " COUNT fl IF sel.S||SYNC // more\nL2: GOTO L1\n"},
  };
  for (const auto& p : programs) {
    const std::string text = p.text;
    for (std::size_t n = 0; n <= text.size(); ++n) {
      WIN_ClearMessageLine();
      const std::string typed = text.substr(0, n);
      if (p.integrator)
        ZHTA_HV_EditorCheck(typed.c_str());
      else
        ZHTA_ZH_EditorCheck(typed.c_str());
      EXPECT_EQ(Key().find("INTERNAL"), std::string::npos) << typed << ": " << Key();
    }
  }
}

// The message line shows the text of the key (a warning's names its
// argument).  A command that the grammar joins only with a comma (CONTINUE,
// GOTO) ends the command list before it.
TEST_F(ZhtaTest, MessageLineShowsTheTexts) {
  // With the built help database, whose texts the messages show.
  FILE_Init();
  HLP_Init();
  ASSERT_EQ(HLP_State(), kHelpContainer);
  struct Case {
    const char* text;
    bool compiles;
    const char* shown;
  };
  const Case cases[] = {
      {"L1: BREAK CONT\n", false,
       "end of line expected after the command list (a comma must stand before CONTINUE and GOTO)"},
      {"L1: BREAK OUT.A, CONT\n", true, ""},
      {"s.e IF aa|bb\n", false, "a single bar: write || for OR"},
      {"goto L1\n", false, "GOTO target L1 is never defined as a label"},
      {"s.e\nFLAGS FF\n", false, "declaration after the instructions"},
      {"EVENTCOUNTER EE 10.\nCOUNTER EE\n", true, "Warning: event counter EE is counted but never tested"},
      {"FLAGS FF\ns.e IF FF\n", true, "Warning: flag FF is tested but never set"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Probe(c.text), c.compiles) << c.text << Key();
    EXPECT_EQ(msgline::Text(), c.shown) << c.text;
  }
}

// The back-ends' Program commands open the editor of their target: without
// a stored program on the default name with flags 0x50f, after a good
// compile on its file with 0x70f; the editor's text is checked for that
// target (its ADDRESS row locked on the probe only).
TEST_F(ZhtaTest, ProgramOpensTheEditorOfItsTarget) {
  for (const bool integrator : {false, true}) {
    SCOPED_TRACE(integrator ? "integrator" : "probe");
    // As a command without arguments runs it.
    const auto open = [&] {
      CbfExecutingScope executing;
      const int mode = CBF_ExecutionMode();
      CBF_SetExecutionMode(kCbfExecute);
      CBF_BeginNestedParse();
      CBF_SetParseText("");
      if (integrator) {
        ZHTA_HV_OpenEditor(&hv_);
      } else {
        ZHTA_ZH_OpenEditor(&probe_);
      }
      CBF_EndNestedParse();
      CBF_SetExecutionMode(mode);
      return WIN_Current();
    };
    WindowRecord* window = nullptr;
    try {
      window = open();
    } catch (const TrapJump& trap) {
      FAIL() << trap.key << " " << WIN_MessageHelpKey() << " " << msgline::Text();
    }
    ASSERT_NE(window, nullptr);
    const FileKind* kind = EDIT_WindowKind(window);
    ASSERT_EQ(kind, &ZHTA_EditorKind(integrator));
    EXPECT_EQ(kind->kindWord, 0x50fu);
    std::string text, file;
    ASSERT_TRUE(EDIT_GetWindowText(window, text, file));
    EXPECT_NE(file.find("kvn.tap"), std::string::npos) << file;
    WIN_Close(*window);

    const std::string program = dir_.path() + "/t.tap";
    ASSERT_TRUE(integrator ? Integrator("s.e\n") : Probe("s.e\n")) << Key();
    ZHTA_State().fileName[integrator ? 1 : 0] = program;
    window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(EDIT_WindowKind(window)->kindWord, 0x70fu);
    ASSERT_TRUE(EDIT_GetWindowText(window, text, file));
    EXPECT_EQ(file, program);
    // The target's check: an ADDRESS declaration needs the integrator.
    WIN_ClearMessageLine();
    EDIT_CheckLine(*window, "ADDRESS AB 0x100");
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), integrator ? "" : "##ZHTA_Mod_Decls.3");
    WIN_Close(*window);
    ZHTA_State().fileName[integrator ? 1 : 0].clear();
  }
}
