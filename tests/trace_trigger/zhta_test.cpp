// The timing-analyser compiler through the module tables of a test probe
// and a test integrator: the syntax and pass errors with their place, the
// trigger RAM and counters derived by hand for small programs, the probe's
// selector RAM, the integrator's DSEL image, and the life of a program
// (editor compile, default program, re-arming).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/message.h"
#include "tests/support/core_fixture.h"
#include "tests/trace_trigger/zhta_module.h"
#include "trace/trigger/zhta.h"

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
