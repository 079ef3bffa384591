// The PROBE and PULSE commands against the probe module of the loopback
// box emulator: the settings the command lines make and refuse, the
// configuration block a STOre block makes again after P.RESet, the pulse
// generator's messages, the trigger memory of PLOAD and of a timing
// program, and the script functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "core/sys.h"
#include "core/zev.h"
#include "emu/emubox.h"
#include "tests/support/box_fixture.h"
#include "tests/support/element_layout.h"
#include "tests/support/sim_debugger.h"
#include "trace/probe/probe.h"
#include "trace/probe/probecmd.h"
#include "trace/core/tracemethod.h"
#include "trace/items/channels.h"
#include "trace/probe/probepulse.h"
#include "trace/probe/probewin.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

constexpr std::int64_t kUs = 12800;

class ProbeCommandTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    Module(262144, true, false);
  }
  void TearDown() override {
    EMU_SetModuleList({});
    EMU_AssignModuleRoles({}, 0);
    BoxEmulatorTest::TearDown();
  }
  void Module(std::uint32_t records, bool large, bool soc, std::vector<std::uint8_t> types = {1, 0x50}) {
    {
      auto lock = box_.Lock();
      box_.probe.records = records;
      box_.probe.largeBit = large;
      box_.probe.soc = soc;
      box_.probe.Resize();
      box_.probe.log.clear();
    }
    EMU_SetModuleList(types);
    EMU_AssignModuleRoles(types, 0xFF);
    PROBE_Init(0);
    ClearLog();
  }
  static std::string Run(const std::string& line) { return simtest::Run(line); }
  // The value of an expression, or the key of its error.
  static std::string Eval(const std::string& expression) {
    WIN_ClearMessageLine();
    if (!CBF_Execute(("EVAL " + expression).c_str())) return std::string(WIN_MessageHelpKey());
    std::uint64_t value = 0;
    ZEV_GetEvalValue(&value);
    return std::to_string(value);
  }
  void ClearLog() {
    auto lock = box_.Lock();
    box_.probe.log.clear();
  }
  std::vector<ProbeEmulator::Entry> Sent(std::uint8_t code) {
    auto lock = box_.Lock();
    std::vector<ProbeEmulator::Entry> out;
    for (const ProbeEmulator::Entry& e : box_.probe.log)
      if (e.code == code) out.push_back(e);
    return out;
  }
  std::vector<std::uint8_t> LastBlock() {
    auto lock = box_.Lock();
    return box_.probe.LastPayload(kProbeMsgSetup);
  }
  // Bytes 16 to 23 of a pulse message.
  static std::vector<std::uint8_t> PulseFields(const ProbeEmulator::Entry& e) {
    std::vector<std::uint8_t> b(8);
    StoreU32LE(b.data(), e.words[0]);
    StoreU32LE(b.data() + 4, e.words[1]);
    return b;
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The P.* lines of a STOre of the probe.
  std::vector<std::string> Store(const std::string& path, const char* item = "PROBE") {
    EXPECT_EQ(Run("STOre " + path + " ND " + item), "");
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == ' ') line.erase(0, 1);
      if (line.rfind("P.", 0) == 0 || line.rfind("PULSE.", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  void RunScript(const std::string& path) {
    ASSERT_EQ(Run("DO " + path), "");
    for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
    ASSERT_FALSE(ZEV_IsRunning());
  }
};

// What the setting commands leave in the set-up, and the keys of those
// that refuse their argument (which change nothing).
TEST_F(ProbeCommandTest, SettingsTakeTheirArgumentsAndRefuseThoseOutsideTheirLimits) {
  ASSERT_EQ(Run("P.Rate 40ns"), "");
  EXPECT_EQ(PROBE_Setup().rate, 25000000);
  EXPECT_EQ(PROBE_Setup().clockMode, ProbeClockMode::Fix);
  EXPECT_EQ(PROBE_Setup().samplePeriod, 512);

  struct Refusal {
    const char* line;
    const char* key;
  };
  const Refusal refusals[] = {
      {"P.Rate 0.", "##cbf_valtoosmall"},
      {"P.Rate 200MHz", "##cbf_valtoolarge"},
      {"P.Rate 0ns", "##cbf_serror"},
      {"P.TWidth 64001.", "##cbf_valtoolarge"},
      {"P.TPreDelay 101%", "##cbf_valtoolarge"},
      {"P.ASYNC.Data 0x100", "##cbf_valtoolarge"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(Run(r.line), r.key) << r.line;
    EXPECT_EQ(PROBE_Setup().rate, 25000000) << r.line;
    EXPECT_EQ(PROBE_Setup().triggerWidth, 0) << r.line;
    EXPECT_EQ(PROBE_Setup().preDelay.mode, kProbeDelayDefault) << r.line;
    EXPECT_EQ(PROBE_Setup().asyncData.mask, 255) << r.line;
  }

  // SIZE: 0 takes the capacity, more than it is cut to it.
  ASSERT_EQ(Run("P.SIZE 1000."), "");
  EXPECT_EQ(PROBE_Setup().size, 1000);
  ASSERT_EQ(Run("P.SIZE 0."), "");
  EXPECT_EQ(PROBE_Setup().size, 262143);
  ASSERT_EQ(Run("P.SIZE 1000."), "");
  ASSERT_EQ(Run("P.SIZE 300000."), "");
  EXPECT_EQ(PROBE_Setup().size, 262143);

  // The same channel twice in TSYNC.SELect: the last condition counts.
  ASSERT_EQ(Run("P.TSYNC.SELect x.3 HIGH x.5 LOW x.3 FALLING"), "");
  ASSERT_EQ(PROBE_Setup().sync.size(), 2u);
  EXPECT_EQ(PROBE_Setup().sync[0].channel, 5);
  EXPECT_EQ(PROBE_Setup().sync[1].channel, 3);
  EXPECT_EQ(PROBE_Setup().sync[1].condition, ProbeCondition::Falling);
  EXPECT_EQ(PROBE_Setup().source(ProbeTriggerSource::Tsync), 1);

  // PROGRAM ON switches the other sources off; TSYNC ON switches PROGRAM off.
  ASSERT_EQ(Run("P.TSelect ASYNC ON"), "");
  ASSERT_EQ(Run("P.TSelect PROGRAM ON"), "");
  EXPECT_EQ(PROBE_Setup().triggerSelect, (std::array<std::uint8_t, 5>{0, 0, 0, 0, 1}));
  ASSERT_EQ(Run("P.TSelect TSYNC ON"), "");
  EXPECT_EQ(PROBE_Setup().triggerSelect, (std::array<std::uint8_t, 5>{1, 0, 0, 0, 0}));

  ASSERT_EQ(Run("P.TOut E -"), "");
  EXPECT_EQ(PROBE_Setup().out(ProbeTriggerOut::E), kProbeOutNegative);
  // Through the Trace group while the probe is the trace method (the
  // method list as run control updates it); reached directly the group
  // has no METHOD row.
  TRACE_UpdateMethods();
  ASSERT_EQ(Run("Trace.METHOD Probe"), "");
  ASSERT_EQ(Run("Trace.Mode STACK"), "");
  EXPECT_EQ(PROBE_Setup().stack, 1);
  EXPECT_EQ(Run("P.METHOD Analyzer"), "##cbf_invcomm");

  ASSERT_EQ(Run("P.SyncClock WORD 0y01x1 FALLING"), "");
  EXPECT_EQ(PROBE_Setup().wordValue, 0x5);
  EXPECT_EQ(PROBE_Setup().wordMask, 0x2);
  EXPECT_EQ(PROBE_Setup().wordEdge, ProbeEdge::Falling);
}

// The state commands and arming options: what each line leaves in the
// state and the flags, in one run; a line with more than it takes changes
// nothing.  TRIGGER and Break stand between Arm and Init in the group.
TEST_F(ProbeCommandTest, StateCommandsAndArmingOptionsSetTheStateAndFlags) {
  struct Step {
    const char* line;
    const char* key;
    std::uint8_t state, autoArm, selfArm, autoInit;
  };
  const Step steps[] = {
      {"P.DIS", "", kProbeDisable, 1, 0, 1},
      {"P.A", "", kProbeArm, 1, 0, 1},
      {"P.SA ON", "", kProbeArm, 1, 1, 1},
      {"P.OFF", "", kProbeOff, 1, 0, 1},
      {"P.AA OFF", "", kProbeOff, 0, 0, 1},
      {"P.AA", "", kProbeOff, 0, 0, 1},
      {"P.AUTOINIT OFF", "", kProbeOff, 0, 0, 0},
      {"P.ATEST ON", "", kProbeOff, 0, 1, 0},
      {"P.I", "", kProbeOff, 0, 0, 0},
      {"P.AutoArm ON", "", kProbeOff, 1, 0, 0},
      {"P.SA maybe", "##cbf_onlyonoff", kProbeOff, 1, 0, 0},
      {"P.OFF 1.", "##cbf_nomorearg", kProbeOff, 1, 0, 0},
      {"P.DIS", "", kProbeDisable, 1, 0, 0},
      {"P.RES", "", kProbeOff, 1, 0, 1},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Run(step.line), step.key) << step.line;
    EXPECT_EQ(PROBE_StateByte() & 0x0F, step.state) << step.line;
    EXPECT_EQ(PROBE_Setup().autoArm, step.autoArm) << step.line;
    EXPECT_EQ(PROBE_Setup().selfArm, step.selfArm) << step.line;
    EXPECT_EQ(PROBE_Setup().autoInit, step.autoInit) << step.line;
  }

  std::vector<std::string> names;
  for (const CommandEntry* row = PROBE_CommandTable(); row->flags; ++row)
    if (row->shortName) names.emplace_back(row->shortName);
  const auto at = std::find(names.begin(), names.end(), "DIS");
  ASSERT_NE(at, names.end());
  const std::vector<std::string> expected = {"DIS", "OFF", "A",  "TRIGGER", "B",  "I",
                                             "SS",  "TEST", "AA", "AI",      "SA", "ATEST"};
  EXPECT_EQ(std::vector<std::string>(at, at + std::min<std::ptrdiff_t>(names.end() - at, 12)), expected);
}

// A delay is digits directly followed by "%" (at most 100), DEFAULT or a
// time; a refused one and an empty line leave it as it was.
TEST_F(ProbeCommandTest, DelaysTakeAPercentageDefaultOrATime) {
  struct Case {
    const char* line;
    const char* key;
    ProbeDelay delay;
  };
  const ProbeDelay kept = {7, 0};
  const Case cases[] = {
      {"P.TDelay 30%", "", {30, 0}},
      {"P.TDelay 100%", "", {100, 0}},
      {"P.TDelay DEFAULT", "", {kProbeDelayDefault, 0}},
      {"P.TDelay 2us", "", {kProbeDelayTime, 2 * kUs}},
      {"P.TDelay", "", kept},
      {"P.TDelay 101%", "##cbf_valtoolarge", kept},
      {"P.TDelay -1us", "##cbf_valtoosmall", kept},
      {"P.TDelay 300s", "##cbf_valtoolarge", kept},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("P.TDelay 7%"), "");
    EXPECT_EQ(Run(c.line), c.key) << c.line;
    EXPECT_EQ(PROBE_Setup().delay, c.delay) << c.line;
  }
  ASSERT_EQ(Run("P.TPreDelay 3us"), "");
  EXPECT_EQ(PROBE_Setup().preDelay, (ProbeDelay{kProbeDelayTime, 3 * kUs}));
  EXPECT_EQ(PROBE_Setup().delay, kept);
  ASSERT_EQ(Run("P.TCount 9."), "");
  ASSERT_EQ(Run("P.TWidth 1us"), "");
  EXPECT_EQ(PROBE_Setup().triggerCount, 9);
  EXPECT_EQ(PROBE_Setup().triggerWidth, kUs);
}

// A STOre block run after P.RESet makes the same set-up and configuration
// block; the delays are written in the forms they were given in.
TEST_F(ProbeCommandTest, StoreAfterResetGivesTheSameConfigurationBlock) {
  const std::string path = dir_ / "probe.cmm";
  const std::vector<std::string> commands = {
      "P.AutoArm OFF",        "P.SelfArm ON",         "P.Mode STACK",          "P.Mode 50MHZ",
      "P.Rate 10MHz",         "P.SIZE 4000.",         "P.SyncClock SCLK1 RISING",
      "P.SyncClock WORD 0y1x0x BOTH", "P.CSELect x.4",   "P.TPreDelay 30%",       "P.TDelay DEFAULT",
      "P.TWidth 2560.",       "P.TCount 7.",          "P.TSYNC.SELect x.1 RISING x.2 LOW",
      "P.TSelect ASYNC ON",   "P.TOut A -",           "P.TOut F ON",           "P.TOut BUSA ON",
      "P.ASYNC.Mode SHORTER", "P.ASYNC.Time 3us",     "P.ASYNC.Data 0y1x0x1x0x", "P.ASYNC.DataPOL -",
      "P.ASYNC.Clock 0y11110000", "P.ASYNC.ClockPOL +"};
  for (const std::string& line : commands) ASSERT_EQ(Run(line), "") << line;
  const std::vector<std::uint8_t> before = LastBlock();
  ASSERT_FALSE(before.empty());
  const ProbeSetup setup = PROBE_Setup();
  const std::vector<std::string> stored = Store(path);
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.front(), "P.RESET");
  EXPECT_TRUE(Has(stored, "P.TPREDELAY 30%"));
  EXPECT_TRUE(Has(stored, "P.TDELAY DEFAULT"));
  EXPECT_TRUE(Has(stored, "P.TSYNC.SELECT x.1 RISING x.2 LOW"));
  EXPECT_TRUE(Has(stored, "P.MODE 50MHZ"));
  EXPECT_TRUE(Has(stored, "P.TOUT A -"));

  ASSERT_EQ(Run("P.RESet"), "");
  ASSERT_NE(LastBlock(), before);
  RunScript(path);
  EXPECT_EQ(LastBlock(), before);
  const ProbeSetup& again = PROBE_Setup();
  EXPECT_EQ(again.rate, setup.rate);
  EXPECT_EQ(again.size, setup.size);
  EXPECT_EQ(again.preDelay.mode, 30);
  EXPECT_EQ(again.triggerSelect, setup.triggerSelect);
  EXPECT_EQ(again.triggerOut, setup.triggerOut);
  EXPECT_EQ(again.clockSelect, 4);
  EXPECT_EQ(again.autoArm, 0);
  EXPECT_EQ(again.selfArm, 1);
}

// The pulse generator's messages for the command lines, and what the
// settings read back as after them.
TEST_F(ProbeCommandTest, PulseCommandsSendTheirEncodingsAndSinglePulses) {
  struct Case {
    const char* line;
    std::vector<std::uint8_t> fields;  // bytes 16 to 23 of message 70
    const char* state;                 // the message line after it
  };
  const Case cases[] = {
      {"PULSE.RESet", {0x64, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x20}, "width:"},
      // 1 ms at 100 MHz: prescaler 10, count 10000, prescaled.
      {"PULSE.Width 1ms", {0x10, 0x27, 0xFF, 0xFF, 0x09, 0x00, 0x10, 0x20}, "width:"},
      // SYM with a period of 1 us: the width reads back as half of it.
      {"PULSE.Pulse 1us 1us SYM", {0x00, 0x19, 0x31, 0x00, 0x00, 0x00, 0x0A, 0x40}, " period:"},
      {"PULSE.BusA ON", {0x00, 0x19, 0x31, 0x00, 0x00, 0x00, 0x0E, 0x40}, " period:"},
      {"PULSE.PERiod OFF", {0x00, 0x19, 0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x40}, "width:"},
      {"PULSE.Pulse +", {0x32, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x04, 0x00}, "pol: +"},
  };
  for (const Case& c : cases) {
    ClearLog();
    ASSERT_EQ(Run(c.line), "") << c.line;
    const std::vector<ProbeEmulator::Entry> sent = Sent(kPulseSetupCode);
    ASSERT_EQ(sent.size(), 1u) << c.line;
    EXPECT_EQ(PulseFields(sent[0]), c.fields) << c.line;
    EXPECT_NE(PULSE_StateText().find(c.state), std::string::npos) << c.line << ": " << PULSE_StateText();
  }
  ASSERT_EQ(Run("PULSE.Pulse 1us 1us SYM"), "");
  EXPECT_EQ(PROBE_PulseSetup().width, kUs / 2);
  EXPECT_EQ(PROBE_PulseSetup().period, kUs);

  // Single pulses only while not periodic, each with the fields of 70.
  ClearLog();
  ASSERT_EQ(Run("PULSE.Single 3."), "");
  EXPECT_TRUE(Sent(kPulseSingleCode).empty());
  ASSERT_EQ(Run("PULSE.Pulse 2us OFF -"), "");
  ClearLog();
  ASSERT_EQ(Run("PULSE.Single 3."), "");
  const std::vector<ProbeEmulator::Entry> singles = Sent(kPulseSingleCode);
  ASSERT_EQ(singles.size(), 3u);
  for (const ProbeEmulator::Entry& e : singles)
    EXPECT_EQ(PulseFields(e), (std::vector<std::uint8_t>{0xC8, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x04, 0x20}));

  // STOre and replay give the same settings.
  const std::string path = dir_ / "pulse.cmm";
  const std::vector<std::string> stored = Store(path, "PULSEP");
  ASSERT_GE(stored.size(), 3u);
  EXPECT_EQ(stored[0], "PULSE.RESET");
  EXPECT_EQ(stored.back(), "PULSE.BUSA ON");
  const ProbePulseSetup before = PROBE_PulseSetup();
  ASSERT_EQ(Run("PULSE.RESet"), "");
  RunScript(path);
  EXPECT_EQ(PROBE_PulseSetup().width, before.width);
  EXPECT_EQ(PROBE_PulseSetup().polarity, before.polarity);
  EXPECT_EQ(PROBE_PulseSetup().busA, 1);

  // STOre DEFAULT writes the pulse generator, then the probe, among the
  // analyzer back-ends.
  const std::vector<std::string> all = Store(dir_ / "default.cmm", "DEFAULT");
  const auto pulse = std::find(all.begin(), all.end(), "PULSE.RESET");
  const auto probe = std::find(all.begin(), all.end(), "P.RESET");
  ASSERT_NE(pulse, all.end());
  ASSERT_NE(probe, all.end());
  EXPECT_LT(pulse - all.begin(), probe - all.begin());
}

// Without a probe the groups are locked and nothing goes to the box.
TEST_F(ProbeCommandTest, WithoutAProbeTheGroupsAreLockedAndTheFunctionsSayNo) {
  Module(65536, false, false, {1, 12});
  ASSERT_EQ(PROBE_StateByte(), kProbeAbsent);
  EXPECT_EQ(Run("PULSE.Width 1ms"), "##cbf_lockcomm");
  EXPECT_EQ(Run("P.Rate 40ns"), "##cbf_lockcomm");
  EXPECT_TRUE(Sent(kPulseSetupCode).empty());
  struct Case {
    const char* expression;
    const char* value;
  };
  for (const Case& c : {Case{"PROBE()", "0"}, Case{"ZARNHOLLOW()", "0"}, Case{"PROBE.STATE()", "0"},
                        Case{"PROBE.RECORDS()", "0"}, Case{"PROBE.GET(x.0)", "##ANA_NOSCHAN"}})
    EXPECT_EQ(Eval(c.expression), c.value) << c.expression;

  Module(262144, true, false);
  for (const Case& c : {Case{"PROBE()", "1"}, Case{"ZARNHOLLOW()", "1"}, Case{"PROBE.STATE()", "4"},
                        Case{"PROBE.MAXSIZE()", "262143"}, Case{"PROBE.GET(nosuchname)", "##ANA_NOSCHAN"}})
    EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
  ASSERT_EQ(Run("P.Mode 400MHZ"), "");
  EXPECT_EQ(Eval("PROBE.MAXSIZE()"), "1048572");
}

// PLOAD sends an Intel HEX image as the trigger memory, padded to 4096
// bytes; a file with a bad record sends nothing.
TEST_F(ProbeCommandTest, PloadSendsTheImagePaddedAndRefusesABadFile) {
  const std::string good = Write("good.hex", ":0400000001020304F2\n:01001000559A\n:00000001FF\n");
  ASSERT_EQ(Run("P.PLOAD " + good), "");
  std::vector<ProbeEmulator::Entry> sent = Sent(kProbeMsgTriggerRam);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].payload.size(), kProbeTriggerRamBytes);
  std::vector<std::uint8_t> want(kProbeTriggerRamBytes, 0);
  want[0] = 1, want[1] = 2, want[2] = 3, want[3] = 4, want[0x10] = 0x55;
  EXPECT_EQ(sent[0].payload, want);

  ClearLog();
  const std::string bad = Write("bad.hex", ":04000000010203G4F2\n");
  EXPECT_EQ(Run("P.PLOAD " + bad), "!!illegal file");
  EXPECT_TRUE(Sent(kProbeMsgTriggerRam).empty());
}

// P.ReProgram compiles a timing program with the probe's own name lookups
// and sends its trigger RAM and selector tables (the images worked out by
// hand for the compiler); a program with an error leaves the default
// program ("s.e": every word of level 0 samples) at the module.
TEST_F(ProbeCommandTest, ReProgramSendsTheCompiledImagesAndAnErrorTheDefaultProgram) {
  const std::string good = Write("sel.tap", "SELECTOR sel X.1 1 X.2 0\ns.e IF sel.DT\n");
  ClearLog();
  ASSERT_EQ(Run("P.ReProgram " + good), "");
  const std::vector<ProbeEmulator::Entry> rams = Sent(kProbeMsgTriggerRam);
  const std::vector<ProbeEmulator::Entry> data = Sent(kProbeMsgProgramData);
  ASSERT_FALSE(rams.empty());
  ASSERT_FALSE(data.empty());
  const std::vector<std::uint8_t>& ram = rams.back().payload;
  ASSERT_EQ(ram.size(), kProbeTriggerRamBytes);
  // The selector output is multiplexer 0 of the global instructions; its
  // bit is address bit 3.
  EXPECT_EQ(std::vector<std::uint8_t>(ram.begin(), ram.begin() + 8), (std::vector<std::uint8_t>{0, 0x20, 0, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(ram.begin() + 64, ram.begin() + 72),
            (std::vector<std::uint8_t>{0, 0x30, 0, 0x10, 0, 0, 0, 0}));
  const std::vector<std::uint8_t>& tables = data.back().payload;
  ASSERT_EQ(tables.size(), kProbeProgramDataBytes);
  // Table 0: selector 0 where x.1 is high and x.2 low, the others
  // everywhere; DT is mode 2 with parameter 1.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(tables[static_cast<std::size_t>(i)], (i & 2) && !(i & 4) ? 0xFF : 0xFE) << i;
  for (std::size_t i = 256; i < 2048; ++i) ASSERT_EQ(tables[i], 0xFF) << i;
  EXPECT_EQ(tables[2048], 2);
  EXPECT_EQ(tables[2056], 1);
  EXPECT_EQ(PROBE_Setup().triggerSelect, (std::array<std::uint8_t, 5>{0, 0, 0, 0, 1}));

  const std::string bad = Write("bad.tap", "SELECTOR sel X.1 1\ns.e IF nosuch\n");
  ClearLog();
  Run("P.ReProgram " + bad);
  const std::vector<ProbeEmulator::Entry> after = Sent(kProbeMsgTriggerRam);
  ASSERT_FALSE(after.empty());
  const std::vector<std::uint8_t>& fallback = after.back().payload;
  ASSERT_EQ(fallback.size(), kProbeTriggerRamBytes);
  for (std::size_t i = 0; i < fallback.size(); ++i)
    ASSERT_EQ(fallback[i], i < 1024 && i % 8 == 1 ? 0x30 : 0) << i;
}

// The marks the trace displays ask for: the trigger-sync condition of a
// single channel (5 for words and channels without one), the clock-select
// channel, the commands of the timing display's actions, and the default
// list columns (the direct channels the speed mode records).
TEST_F(ProbeCommandTest, DisplayHooksTellTheMarksOfAChannelAndTheDefaultColumns) {
  ASSERT_EQ(Run("P.TSYNC.SELect x.3 RISING x.7 LOW"), "");
  ASSERT_EQ(Run("P.CSELect x.4"), "");
  struct Case {
    const char* name;
    int condition;
    int clock;
  };
  for (const Case& c : {Case{"X.3", 3, 0}, Case{"X.7", 0, 0}, Case{"X.4", 5, 1}, Case{"X.5", 5, 0}}) {
    const ListItem* item = NAME_Lookup(c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(PROBE_TriggerCondition(*item), c.condition) << c.name;
    EXPECT_EQ(PROBE_IsClockSelect(static_cast<std::int32_t>(item->channel)), c.clock) << c.name;
  }
  EXPECT_EQ(PROBE_TimingTriggerCommand(5, 2), "P.TSYNC.SIMPLE x.5 FALLING");
  EXPECT_EQ(PROBE_TimingTriggerCommand(5, 4), "P.TSYNC.SIMPLE x.5");
  EXPECT_EQ(PROBE_TimingClockCommand(6), "P.CSELECT x.6");
  ASSERT_EQ(PROBE_TimingSetTrigger(5, 2), 1);
  ASSERT_EQ(PROBE_Setup().sync.size(), 1u);
  EXPECT_EQ(PROBE_Setup().sync[0].channel, 5);
  EXPECT_EQ(PROBE_Setup().sync[0].condition, ProbeCondition::Falling);

  std::vector<const ListItem*> items;
  EXPECT_EQ(PROBE_ListItems(items), 64);
  ASSERT_EQ(items.size(), 65u);
  EXPECT_EQ(items.back(), nullptr);
  EXPECT_EQ(items[10]->channel, 10);
  ASSERT_EQ(Run("P.Mode 400MHZ"), "");
  EXPECT_EQ(PROBE_ListItems(items), 16);
}

// The default list columns on an SOC module: the groups that hold a direct
// channel or a selected SOC input with all their members, the other words
// whose SOC inputs are all selected, the selected SOC inputs no group gave,
// then the named direct channels and the other direct channels, each once.
TEST_F(ProbeCommandTest, DefaultColumnsFollowTheGroupsWordsAndSelection) {
  Module(262144, true, true);
  ASSERT_TRUE(PROBE_Config().soc);
  PROBE_Setup().selected = {40, 102, 35};  // s.8, s.70, s.3
  PROBE_UpdateConfig();
  ASSERT_EQ(Run("NAME.Set X.3 clk"), "");
  const auto item = [](const char* name) {
    const ListItem* found = NAME_Lookup(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  const std::int32_t direct[] = {1, 2, -1}, selected[] = {35, 4, -1}, unselected[] = {35, 200, -1};
  ASSERT_TRUE(NAME_DefineWord("w.dir", direct));
  ASSERT_TRUE(NAME_DefineWord("w.sel", selected));
  ASSERT_TRUE(NAME_DefineWord("w.far", unselected));
  const ListItem* groupA[] = {item("X.5"), item("X.6"), nullptr};
  const ListItem* groupB[] = {item("S.70"), item("W.DIR"), nullptr};
  const ListItem* groupC[] = {item("S.150"), nullptr};
  ASSERT_TRUE(NAME_DefineGroup("g.a", groupA));
  ASSERT_TRUE(NAME_DefineGroup("g.b", groupB));
  ASSERT_TRUE(NAME_DefineGroup("g.c", groupC));

  std::vector<const ListItem*> want = {item("X.5"), item("X.6"), item("S.70"), item("W.DIR"), item("W.SEL"),
                                       item("S.8"),  item("S.3")};
  char name[40] = {};
  want.push_back(NAME_FindByBit(3, name));
  EXPECT_STREQ(name, "x.CLK");
  for (int n = 0; n < 32; ++n)
    if (n != 3 && n != 5 && n != 6) want.push_back(item(("X." + std::to_string(n)).c_str()));
  std::vector<const ListItem*> items;
  EXPECT_EQ(PROBE_ListItems(items), static_cast<int>(want.size()));
  want.push_back(nullptr);
  EXPECT_EQ(items, want);
  NAME_DeleteGroup(nullptr);
  NAME_DeleteWord(nullptr);
}

// The group markers of the state window's lists: a blank for a direct
// channel; for an SOC input of group g a blank, (g + 1) / 2 colons and a
// full stop for an even group.
TEST_F(ProbeCommandTest, GroupMarkersTellTheMultiplexerGroups) {
  Module(262144, true, true);
  struct Case {
    std::int32_t channel;
    const char* marker;
  };
  for (const Case& c : {Case{5, " "}, Case{40, " ."}, Case{72, " :"}, Case{96, " :."}, Case{128, " ::"},
                        Case{256, " ::::"}, Case{1055, " ::::::::::::::::"}})
    EXPECT_EQ(PROBE_GroupMarker(c.channel), c.marker) << c.channel;
  // In the list of the selection each name has its marker.
  PROBE_Setup().selected = {40, 96};
  PROBE_UpdateConfig();
  const auto name = [](std::int32_t channel) {
    char text[40] = {};
    NAME_FindByBit(channel, text);
    return std::string(text);
  };
  EXPECT_EQ(PROBE_Config().selectedNames, name(40) + " .," + name(96) + " :.");
}

// The group reaches the bus-cycle decoding (DisConfig) and the timing
// compiler's diagnostic commands, which its own rows do not name.
TEST_F(ProbeCommandTest, TheGroupReachesDisConfigAndTheCompilersCommands) {
  for (const char* line : {"P.DC.CYcle \"RD\" Read", "P.DC.RESet", "P.SET_ZHTA_DT_DEFAULTS", "P.DisConfig.RESet"})
    EXPECT_EQ(Run(line), "") << line;
}

// The state window: 64 x 17 cells with the set-up, 103 x 24 with the
// trigger part beside it, no control of a part past its columns or on
// another.  With PROGRAM triggering the program part shows the compiled
// program's counters and flags with what the last status leaves of them,
// and the program's level.
TEST_F(ProbeCommandTest, TheStateWindowShowsItsPartsSideBySide) {
  ASSERT_EQ(Run("P.state"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry.width, 64);
  EXPECT_EQ(w->geometry.height, 17);
  ExpectControlsApart(w->geometry.elements, 1 | 16, 64, "the set-up");
  ExpectControlsApart(w->geometry.elements, 1 | 2 | 4 | 16, 103, "the trigger-sync part");
  ExpectControlsApart(w->geometry.elements, 1 | 2 | 8 | 16, 103, "the program part");

  const std::string program = Write("count.tap", "EVENTCOUNTER ev 10.\nFLAGS f1\n"
                                                 "START: COUNTER.RESTART ev,FLAG.ON f1,GOTO L1\n"
                                                 "L1: COUNTER ev\n SAMPLE IF ev&&f1\n");
  ASSERT_EQ(Run("P.ReProgram " + program), "");
  {
    auto lock = box_.Lock();
    box_.probe.counters = {3, 0, 0, 0, 0, 0};
    box_.probe.programLevel = 64 | 0x10;  // level 1, flag 0 on
  }
  ASSERT_EQ(Run("P.TV"), "");
  w = WIN_At(0);
  EXPECT_EQ(w->geometry.width, 103);
  EXPECT_EQ(w->geometry.height, 24);
  WIN_DrawAll(1);
  std::vector<std::string> rows;
  for (int y = 0; y < w->bufferHeight - w->bufferTop; ++y) {
    std::string row;
    for (int x = 0; x < w->bufferWidth - w->bufferLeft; ++x)
      row += static_cast<char>(w->Body()[static_cast<std::ptrdiff_t>(y) * w->bufferWidth + x] & 0xFF);
    rows.push_back(row);
  }
  ASSERT_GE(rows.size(), 15u);
  const auto cell = [&rows](int row, int column, std::size_t n) {
    return rows[static_cast<std::size_t>(row)].substr(static_cast<std::size_t>(column), n);
  };
  // 10 events less the 3 counted; the flag on; level 1 is L1.
  EXPECT_EQ(cell(9, 64, 2), "EV");
  EXPECT_EQ(cell(9, 77, 2), "7.");
  EXPECT_EQ(cell(12, 64, 2), "F1");
  EXPECT_EQ(cell(12, 77, 2), "ON");
  EXPECT_EQ(cell(14, 64, 7), "  level");
  EXPECT_EQ(cell(14, 74, 2), "L1");
}

}  // namespace
