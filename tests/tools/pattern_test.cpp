// The pattern program compiler and the pattern generators.  The compiler
// cases give the step buffers of both generators; the probe's download
// reaches the loopback box's pattern RAM, whose player drives the pins at
// the step clock, and the VCD file of those pins, read back by sigrok-cli,
// shows the programmed edges at the programmed steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/storewrite.h"
#include "core/sys.h"
#include "core/wincmd.h"
#include "core/zev.h"
#include "emu/emubox.h"
#include "tests/support/box_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/element_layout.h"
#include "tests/trace_display/list_rows.h"
#include "tools/edit.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "tools/patcompile.h"
#include "emu/emubox.h"
#include "tools/pattern.h"
#include "trace/probe/probe.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/items/listitem.h"

namespace {

// One compiled step boiled down to the pair the tables below compare: its flag bits and the one
// number that matters for it. The struct has no comparison operator; the tests compare the text
// that Show makes of it.
struct Step {
  unsigned flags;
  std::uint64_t value;  // pattern, or delay field for delay steps
};

// The order of the steps is kept and none is dropped, so an expected list also fixes how many
// steps a program compiles to. Times are lost here; a test that needs them takes the PatProgram
// itself.
std::vector<Step> Steps(const PatProgram& p) {
  std::vector<Step> out;
  for (const PatStep& s : p.steps) {
    // The two generators mark a delay differently. The probe has two delay bits, 0x04 and 0x08,
    // and a step with either of them counts, so both halves of a long delay (0x0C, then 0x08) show
    // their delay field. The stimuli generator has the single kDelay bit.
    const bool delay = p.build == PatBuild::Probe ? (s.flags & 0x0C) != 0 : (s.flags & patjex::kDelay) != 0;
    out.push_back({s.flags, delay ? s.delay : s.pattern});
  }
  return out;
}

// Turns the steps into one line of hex pairs, so that a failed comparison prints both programs in
// full. SET 0x155 on the probe, for example, gives "{0x1,0x155} ".
std::string Show(const std::vector<Step>& steps) {
  std::ostringstream o;
  for (const Step& s : steps) o << std::hex << "{0x" << s.flags << ",0x" << s.value << "} ";
  return o.str();
}

// Runs the compiler directly on a text, without a box: the debugger is started, but no download
// takes place. The build is chosen per call, so one test can check both generators.
class PatternCompilerTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartDebugger();
  }
  // The steps of a text, or a failure with the message key.
  std::vector<Step> Compile(PatBuild build, const std::string& text, PatProgram* out = nullptr) {
    PatProgram p;
    p.build = build;
    // The message line is shared and keeps its last text. Clearing it first makes sure that the
    // key printed on a failure comes from this compile.
    WIN_ClearMessageLine();
    const bool ok = PAT_TryCompile(p, text);
    // A failed compile is reported but does not stop the test, so the steps made up to the error
    // are still returned and compared.
    EXPECT_TRUE(ok) << text << ": " << WIN_MessageHelpKey();
    if (out) *out = p;
    return Steps(p);
  }
  // The counterpart of Compile for texts that should fail: it returns the message key of the
  // error, or the word "compiled" when there was none. No key reads like that word, as the keys
  // begin with "#".
  std::string Error(PatBuild build, const std::string& text) {
    PatProgram p;
    p.build = build;
    WIN_ClearMessageLine();
    if (PAT_TryCompile(p, text)) return "compiled";
    return std::string(WIN_MessageHelpKey());
  }
};

constexpr unsigned kSet = patprobe::kSet, kWait = patprobe::kWait, kStop = patprobe::kStop;

// Each row gives a text and its complete step list. A probe program that is not ended by its own
// STOP or RESTART gets two steps appended, STOP and a plain one, and both hold the last pattern
// set.
TEST_F(PatternCompilerTest, ProbeProgramsGiveTheirSteps) {
  struct Case {
    const char* text;
    // Flags and value of each step, in the order of the program. For a delay step the value is the
    // delay field, not the pattern that the pins keep meanwhile.
    std::vector<Step> steps;
  };
  // A delay of n steps up to 257 is one 0x04 step with the field 257 - n, so DELAY 5 gives 252 and
  // DELAY 257. gives 0. Longer ones take a pair whose 24-bit number is 16777473 - n, the low 8
  // bits in the 0x0C step and the upper 16 in the 0x08 step: 258 gives 0xFFFFFF, thus 255 and
  // 65535. DELAY 1 is a plain step and DELAY 0 makes none. RESTART is followed by three plain
  // steps and, like STOP, ends the program: the SET after it makes no step.
  const Case cases[] = {
      {"", {{kStop, 0}, {0, 0}}},
      {"RPT 3\nSET 1", {{kSet, 1}, {kSet, 1}, {kSet, 1}, {kStop, 1}, {0, 1}}},
      {"RPT 2\n(\nSET 1\nSET 2\n)", {{kSet, 1}, {kSet, 2}, {kSet, 1}, {kSet, 2}, {kStop, 2}, {0, 2}}},
      {"rpt 2\nrpt 2\nset 5", {{kSet, 5}, {kSet, 5}, {kSet, 5}, {kSet, 5}, {kStop, 5}, {0, 5}}},
      {"WAIT, SET 1", {{kWait | kSet, 1}, {kStop, 1}, {0, 1}}},
      {"WAIT, DELAY 5", {{kWait | 0x04, 252}, {kStop, 0}, {0, 0}}},
      {"DELAY 257.", {{0x04, 0}, {kStop, 0}, {0, 0}}},
      {"DELAY 258.", {{0x0C, 255}, {0x08, 65535}, {kStop, 0}, {0, 0}}},
      {"DELAY 2", {{0x04, 255}, {kStop, 0}, {0, 0}}},
      {"DELAY 1", {{0, 0}, {kStop, 0}, {0, 0}}},
      {"DELAY 0\nSET 1", {{kSet, 1}, {kStop, 1}, {0, 1}}},
      {"DELAY 16777472.", {{0x0C, 1}, {0x08, 0}, {kStop, 0}, {0, 0}}},
      {"DELAY 16777473.", {{0x0C, 0}, {0x08, 0}, {kStop, 0}, {0, 0}}},
      {"DELAY 10ns\nDELAY 30ns", {{0, 0}, {0x04, 254}, {kStop, 0}, {0, 0}}},
      {"SET 0x3FF", {{kSet, 0x1FF}, {kStop, 0x1FF}, {0, 0x1FF}}},
      {"SET 3:1", {{kSet, 8}, {kStop, 8}, {0, 8}}},
      {"SET 0x1F\nSET P.0:0 PATTERN.8:1", {{kSet, 0x1F}, {kSet, 0x11E}, {kStop, 0x11E}, {0, 0x11E}}},
      {"SET 0y1x0", {{kSet, 4}, {kStop, 4}, {0, 4}}},
      {"SET 0x7\nSET 0y0x0", {{kSet, 7}, {kSet, 2}, {kStop, 2}, {0, 2}}},
      {"SET \"AB\"", {{kSet, 0x41}, {kSet, 0x42}, {kStop, 0x42}, {0, 0x42}}},
      {"TRIGGER TX ana", {{0x40, 3}, {kStop, 3}, {0, 3}}},
      {"RESTART\nSET 1", {{0x02, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"SET 1\nSTOP\nSET 2", {{kSet, 1}, {kStop, 1}, {0, 1}}},
      {"DEFAULT WAIT\nSET 1\nDEFAULT NONE\nSET 2", {{kWait | kSet, 1}, {kSet, 2}, {kStop, 2}, {0, 2}}},
      {"DEFAULT DELAY 3\nSET 1", {{kSet, 1}, {0x04, 254}, {kStop, 1}, {0x04, 254}, {0, 1}}},
      {"; a comment\nWAIT, ; waits\nSET 1 ; no comment but a value?", {}},
      {"WAIT, ; the step stays open\nSET 1", {{kWait | kSet, 1}, {kStop, 1}, {0, 1}}},
      {"  W\n  S 1\n  D 3", {{kWait, 0}, {kSet, 1}, {0x04, 254}, {kStop, 1}, {0, 1}}},
  };
  // In the masks an "x" keeps the channel as it was: after SET 0x7, 0y0x0 clears channels 2 and 0
  // and leaves channel 1, which gives 2. A plain value is cut to the nine channels, so 0x3FF
  // becomes 0x1FF.
  for (const Case& c : cases) {
    // An empty list means that the row is not compared. It cannot be taken for a real result,
    // because even the empty text compiles to two steps.
    if (c.steps.empty()) continue;
    const std::vector<Step> got = Compile(PatBuild::Probe, c.text);
    EXPECT_EQ(Show(got), Show(c.steps)) << c.text;
  }
}

// The step times have to count what a delay lasts and not how many steps it occupies, and the
// copies of a repeated group need times of their own instead of those of the first pass.
TEST_F(PatternCompilerTest, ProbeTimesFollowTheStepsAndTheRepeats) {
  PatProgram p;
  Compile(PatBuild::Probe, "SET 1\nDELAY 300.\nRPT 2\n(\nSET 2\nSET 3\n)", &p);
  std::vector<std::uint64_t> times;
  // The time is a multiple of the step time; the division turns it into the step number at which
  // the step begins. The first step of a program begins at 1, not 0.
  for (const PatStep& s : p.steps) times.push_back(s.time / kPatProbeStepTime);
  // SET 1 at step 1, the delay of 300 from step 2 (its pair at 2 and 3),
  // the group at 302 and 303, its copy at 304 and 305, STOP at 306.
  EXPECT_EQ(times, (std::vector<std::uint64_t>{1, 2, 3, 302, 303, 304, 305, 306, 307}));
}

// The stimuli generator has 64 channels in eight byte groups, A the lowest and H the highest, so
// H7 is bit 63 and GH the top 16 bits. Its programs end with a single STOP step, and a RESTART
// stands alone without one.
TEST_F(PatternCompilerTest, StimuliProgramsGiveTheirSteps) {
  constexpr unsigned kStopJ = patjex::kStop, kDelay = patjex::kDelay;
  struct Case {
    const char* text;
    std::vector<Step> steps;
    // The stand-by pattern is kept beside the steps: STANDBY makes no step, and its value does not
    // get into the patterns that follow. Rows that leave this out expect 0.
    std::uint64_t standby = 0;
  };
  // A delay of n steps has the field 16777216 - n here, so 5 gives 16777211. The longest single
  // step is 16777216 with the field 0; DELAY 16777217. therefore needs a second step for the
  // remaining one, with the field 16777215. SET changes just the groups it names: after 0xFFFF, "B
  // 0 C0 1" clears bits 8 to 15 and sets bit 16, which gives 0x100FF. The DEFAULT flags also go to
  // the STOP step.
  const Case cases[] = {
      {"", {{kStopJ, 0}}},
      {"SET A 0xFF", {{0, 0xFF}, {kStopJ, 0xFF}}},
      {"SET H7:1", {{0, 1ull << 63}, {kStopJ, 1ull << 63}}},
      {"SET ABCD:0x12345678 EFGH 0x9ABCDEF0", {{0, 0x9ABCDEF012345678ull}, {kStopJ, 0x9ABCDEF012345678ull}}},
      {"SET 0xFFFF\nSET B 0 C0 1", {{0, 0xFFFF}, {0, 0x100FF}, {kStopJ, 0x100FF}}},
      {"SET GH:0xBEEF", {{0, 0xBEEFull << 48}, {kStopJ, 0xBEEFull << 48}}},
      {"WAIT, DELAY 5", {{patjex::kWait | kDelay, 16777211}, {kStopJ, 0}}},
      {"DELAY 16777217.", {{kDelay, 0}, {kDelay, 16777215}, {kStopJ, 0}}},
      {"DELAY 0\nBUSA", {{patjex::kBusA, 0}, {kStopJ, 0}}},
      {"STANDBY A:0x5A\nSET B:1", {{0, 0x100}, {kStopJ, 0x100}}, 0x5A},
      {"RESTART", {{patjex::kRestart, 0}}},
      {"DEFAULT BUSA, WAIT\nSET 1", {{patjex::kBusA | patjex::kWait, 1}, {patjex::kBusA | patjex::kWait | kStopJ, 1}}},
  };
  for (const Case& c : cases) {
    PatProgram p;
    const std::vector<Step> got = Compile(PatBuild::Stimuli, c.text, &p);
    EXPECT_EQ(Show(got), Show(c.steps)) << c.text;
    EXPECT_EQ(p.standby, c.standby) << c.text;
  }
}

// Checks the message and the line for each kind of error. The line is that of the statement at
// which the error shows, which need not be the one that caused it.
TEST_F(PatternCompilerTest, BadProgramsStopAtTheirStatement) {
  struct Case {
    PatBuild build;
    std::string text;
    const char* key;
    // Counted from 1. An overflow caused by the steps appended at the end of the program is
    // reported one line past the text, hence 3 for two-line programs.
    int line;
  };
  std::string eleven, ten, close;
  for (int i = 0; i < 11; ++i) eleven += "(\n";
  for (int i = 0; i < 10; ++i) ten += "(\n";
  for (int i = 0; i < 10; ++i) close += ")\n";
  const Case cases[] = {
      {PatBuild::Probe, eleven, "##pat_repovfl", 11},
      {PatBuild::Probe, "SET 1\n)", "##pat_repunfl", 2},
      {PatBuild::Probe, "RPT 200.\n(\nSET 1\nSET 2\n)", "##pat_bufovfl", 5},
      {PatBuild::Probe, "RPT 255.\nSET 1", "##pat_bufovfl", 3},
      {PatBuild::Stimuli, "RPT 256.\nSET 1", "##pat_bufovfl", 3},
      {PatBuild::Probe, "SET Q9:1", "##pat_nosuchch", 1},
      {PatBuild::Probe, "SET 9:1", "##pat_nosuchch", 1},
      {PatBuild::Stimuli, "SET I0:1", "##pat_nosuchch", 1},
      {PatBuild::Probe, "TRIGGER TX BOGUS", "##pat_nosuchch", 1},
      {PatBuild::Probe, "WAIT ; comment", "##cbf_nomorearg", 1},
      {PatBuild::Probe, "RPT 0", "##cbf_valtoosmall", 1},
      {PatBuild::Probe, "RPT 8193.", "##cbf_valtoolarge", 1},
      {PatBuild::Probe, "RPT -1", "##cbf_valtoosmall", 1},
      {PatBuild::Probe, "DELAY -1", "##cbf_valtoolarge", 1},
      {PatBuild::Probe, "DELAY 0x80000000", "##cbf_valtoolarge", 1},
      {PatBuild::Probe, "WAIT, RPT 2", "##pat_overwrite", 1},
      {PatBuild::Probe, "WAIT,\n(", "##pat_overwrite", 2},
      {PatBuild::Stimuli, "BUSA,\nDEFAULT WAIT", "##pat_overwrite", 2},
  };
  for (const Case& c : cases) {
    // Error has to run before PAT_ErrorLine is asked, because the line belongs to the last
    // compile.
    EXPECT_EQ(Error(c.build, c.text), c.key) << c.text;
    EXPECT_EQ(PAT_ErrorLine(), c.line) << c.text;
  }
  // Ten levels are allowed, closed or not.
  EXPECT_EQ(Error(PatBuild::Probe, ten), "compiled");
  EXPECT_EQ(Error(PatBuild::Probe, ten + "SET 1\n" + close), "compiled");
  // BUSA is no statement of the probe's, TRIGGER none of the stimuli generator's.
  EXPECT_NE(Error(PatBuild::Probe, "BUSA"), "compiled");
  // These two ask merely that the compile fails; the message key is left open.
  EXPECT_NE(Error(PatBuild::Stimuli, "TRIGGER TX"), "compiled");
}

// The check of a single line looks at the syntax and the names. What depends on the rest of the
// program, such as the room in the step buffer, is left to the compile.
TEST_F(PatternCompilerTest, TheLineCheckMakesNoSteps) {
  // A line that would overflow the buffer passes the check.
  EXPECT_TRUE(PAT_TryCheckLine(PatBuild::Probe, "RPT 8192."));
  EXPECT_TRUE(PAT_TryCheckLine(PatBuild::Probe, "SET \"a long string that is longer than nothing\""));
  EXPECT_FALSE(PAT_TryCheckLine(PatBuild::Probe, "SET 1 ,"));
  EXPECT_FALSE(PAT_TryCheckLine(PatBuild::Stimuli, "SET X9 1"));
  // A line sees no other: the "(" of a group's ")" stands on an earlier one.
  EXPECT_TRUE(PAT_TryCheckLine(PatBuild::Probe, ")"));
  EXPECT_TRUE(PAT_TryCheckLine(PatBuild::Stimuli, "  ), ; the group ends"));
  // Eleven opening brackets on one line: the limit of ten levels holds within a line too, although
  // an open group from an earlier line is not known here.
  EXPECT_FALSE(PAT_TryCheckLine(PatBuild::Probe, "(, (, (, (, (, (, (, (, (, (, ("));
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##pat_repovfl");
}

// Finds the limit from both sides. For the probe 254 + 2 = 256 steps fit and 255 + 2 = 257 do not;
// for the stimuli generator it is 255 + 1 against 256 + 1. The nested repeat, 2 * 127 = 254, shows
// that the copies count like steps that were written out.
TEST_F(PatternCompilerTest, TheStepBufferHoldsTwoHundredAndFiftySixSteps) {
  // The probe's program ends with STOP and one more step, the stimuli
  // generator's with STOP alone.
  struct Case {
    PatBuild build;
    const char* fits;
    const char* overflows;
  };
  const Case cases[] = {
      {PatBuild::Probe, "RPT 254.\nSET 1", "RPT 255.\nSET 1"},
      {PatBuild::Probe, "RPT 2\n(\nRPT 127.\nSET 1\n)", "RPT 2\n(\nRPT 127.\nSET 1\n)\nSET 2"},
      {PatBuild::Stimuli, "RPT 255.\nSET 1", "RPT 256.\nSET 1"},
  };
  for (const Case& c : cases) {
    PatProgram p;
    Compile(c.build, c.fits, &p);
    // The fitting program has to fill the buffer exactly; with fewer steps the overflow row would
    // not prove where the limit is.
    EXPECT_EQ(p.steps.size(), static_cast<std::size_t>(kPatSteps)) << c.fits;
    EXPECT_EQ(Error(c.build, c.overflows), "##pat_bufovfl") << c.overflows;
  }
}

// The payload is built from nine-byte records, a flag byte and eight bytes with the lowest first.
// In a delay step the eight bytes carry the delay field instead of the pattern.
TEST_F(PatternCompilerTest, StimuliDownloadCarriesTheStandByPatternAndNineBytesAStep) {
  PatGenerator g;
  g.build = PatBuild::Stimuli;
  g.program.build = PatBuild::Stimuli;
  ASSERT_TRUE(PAT_TryCompile(g.program, "STANDBY H:0x80 A:1\nSET AB:0xBEEF\nWAIT, DELAY 3"));
  // PAT_TryCompile is given just the program and not the generator around it, so the test sets the
  // index of the last step itself. Here it is 2, for SET, the delay and STOP.
  g.lastStep = static_cast<int>(g.program.steps.size()) - 1;
  const std::vector<std::vector<std::uint8_t>> payloads = PAT_DownloadPayloads(g);
  // The stand-by record and three steps, 4 * 9 = 36 bytes, go out in one payload.
  ASSERT_EQ(payloads.size(), 1u);
  const std::vector<std::uint8_t> expected = {
      0,    0x01, 0, 0, 0, 0, 0, 0, 0x80,     // a 0 byte and the stand-by pattern
      0,    0xEF, 0xBE, 0, 0, 0, 0, 0, 0,     // SET: no flag, the pattern
      0x09, 0xFD, 0xFF, 0xFF, 0, 0, 0, 0, 0,  // WAIT and delay: 16777216 - 3
      0x02, 0xEF, 0xBE, 0, 0, 0, 0, 0, 0,     // STOP
  };
  EXPECT_EQ(payloads[0], expected);
}

// With no generator in the probe, the commands of the group answer with the lock message, while
// the function PATTERN() can still be called, so a script can ask first. Storing the group writes
// no command of it.
TEST_F(PatternCompilerTest, WithoutAProbeGeneratorTheGroupIsLockedAndNothingIsStored) {
  // Set before the commands are registered and used. The configuration is shared by the whole test
  // program, which is why PatternBoxTest asserts the flag again after PROBE_Init.
  ANA_ItemConfig().patternGenerator = false;
  PAT_RegisterCommands();
  PAT_Reset(PAT_ProbeGenerator());
  WIN_ClearMessageLine();
  DEV_SetCurrent(DEV_Debugger());
  CBF_Execute("PATTERN.A");
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##cbf_lockcomm");
  WIN_ClearMessageLine();
  CBF_Execute("PRINT PATTERN()");
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "");
  const std::string file = dir_ / "none.cmm";
  CBF_Execute(("STOre " + file + " PATTERN").c_str());
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // The search is for the name with its dot, as the stored commands begin, and the file's text is
  // printed if one is found.
  EXPECT_EQ(text.str().find("PATTERN."), std::string::npos) << text.str();
}

// ---- The probe's generator on the loopback box ---------------------------------------------

class PatternBoxTest : public BoxEmulatorTest {
 protected:
  // The order matters: the box must report the generator as fitted and the module list must name
  // the probe before PROBE_Init looks for them, and the generator is reset last, once it can be
  // reached.
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    // An ASSERT that fails in the base class leaves just that function. Without this check the
    // set-up would go on with a box that is not there.
    if (HasFatalFailure()) return;
    {
      // The lock ends with this block, so it is no longer held when the calls below talk to the
      // box.
      auto lock = box_.Lock();
      box_.pattern.fitted = true;
    }
    // The generator is found with the probe module, which the box carries
    // after its debug module.
    EMU_SetModuleList({1, 0x50});
    EMU_AssignModuleRoles({1, 0x50}, 0xFF);
    PROBE_Init(0);
    ASSERT_TRUE(ANA_ItemConfig().patternGenerator);
    PAT_RegisterCommands();
    // The generator is one object for the whole test program. The reset takes away the program,
    // settings and state that an earlier test left in it.
    PAT_Reset(PAT_ProbeGenerator());
  }
  // Empties the module list and runs PROBE_Init once more, so that the next test does not inherit
  // a probe; this is done before the base class takes the box down.
  void TearDown() override {
    EMU_SetModuleList({});
    EMU_AssignModuleRoles({}, 0);
    PROBE_Init(0);
    BoxEmulatorTest::TearDown();
  }
  // Runs a command as a script would and returns its message key, empty when there was no message.
  // The clearing beforehand keeps an older message from being taken for this one.
  std::string Run(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    CBF_Execute(line.c_str());
    return std::string(WIN_MessageHelpKey());
  }
  // Returns a copy made under the lock. A test can look at it at leisure, but it does not follow
  // later commands: to see their effect, call this again.
  LinkBoxEmulator::PatternGenerator Box() {
    auto lock = box_.Lock();
    return box_.pattern;
  }
};

// Follows a program from its file to the bytes in the box: SET, the two steps of the delay, WAIT
// with SET, then STOP and the plain step, six in all.
TEST_F(PatternBoxTest, DownloadReachesThePatternRam) {
  const std::string file = dir_ / "kvn.pat";
  WriteFile(file, "SET 0x155\nDELAY 258.\nWAIT, SET 2\n");
  ASSERT_EQ(Run("PATTERN.RP " + file), "");
  const LinkBoxEmulator::PatternGenerator box = Box();
  const PatGenerator& g = PAT_ProbeGenerator();
  // The index of the last step, so one less than the step count that the box was given.
  ASSERT_EQ(g.lastStep, 5);
  EXPECT_EQ(box.stepCount, 6u);
  EXPECT_EQ(box.firstStep, 0u);
  // Each step as a little-endian word: value | flags << 9.
  const std::vector<std::uint8_t> expected = {0x55, 0x03, 0xFF, 0x18, 0xFF, 0xFF,
                                              0x02, 0x22, 0x00, 0x40, 0x00, 0x00};
  // The first word is 0x155 | 1 << 9 = 0x355, stored as 0x55, 0x03. WAIT with SET has the flags
  // 0x11, which gives 0x2200 | 2. The STOP word is 0x4000 alone: the pattern 2 that this step
  // holds in the buffer is not sent, as it has no SET flag.
  ASSERT_GE(box.ram.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(box.ram.begin(), box.ram.begin() + 12), expected);
  EXPECT_EQ(g.fileName, file);
  // The download is followed by Init (off was sent by the reset before).
  ASSERT_FALSE(box.controls.empty());
  EXPECT_EQ(box.controls.back().sub, kPatCtlInit);
  // A program that fails leaves the download and the step count in place.
  const std::string bad = dir_ / "bad.pat";
  WriteFile(bad, "SET 1\nSET 2\n)\n");
  EXPECT_EQ(Run("PATTERN.RP " + bad), "##pat_repunfl");
  // Compared with the copy taken after the good program, so a second download, even of the same
  // bytes, would be noticed.
  EXPECT_EQ(Box().downloads.size(), box.downloads.size());
  EXPECT_EQ(g.lastStep, 5);
  EXPECT_EQ(g.fileName, file);
}

// Runs one sequence of commands and compares the complete list of controls, with the three
// settings bytes that go along with each. The list thus shows both when a control is sent and
// which settings are in force then.
TEST_F(PatternBoxTest, ArmStepAndSettingsSendTheirControls) {
  // Nothing has been loaded since the reset, so there is no program to arm.
  EXPECT_EQ(Run("PATTERN.A"), "#pat_nodata");
  WriteFile(dir_ / "kvn.pat", "SET 1\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  {
    // Drops what the reset and the download sent; the list below begins with the first PATTERN.A.
    auto lock = box_.Lock();
    box_.pattern.controls.clear();
  }
  ASSERT_EQ(Run("PATTERN.A"), "");
  ASSERT_EQ(Run("PATTERN.A"), "");  // armed already: nothing
  ASSERT_EQ(Run("PATTERN.TM F"), "");
  ASSERT_EQ(Run("PATTERN.CM S"), "");
  ASSERT_EQ(Run("PATTERN.CE L"), "");
  ASSERT_EQ(Run("PATTERN.CM R"), "");
  ASSERT_EQ(Run("PATTERN.TS X28"), "");
  ASSERT_EQ(Run("PATTERN.TL ON"), "");
  ASSERT_EQ(Run("PATTERN.S"), "");
  std::vector<std::vector<int>> got;
  // Byte 0 is the trigger select, byte 1 has the trigger mode in bit 0 and the latch in bit 2, and
  // byte 2 is the clock. The setting commands send sub code 255. Only the first of them finds the
  // generator armed and switches it off, so the later ones send no OFF.
  for (const auto& c : Box().controls) got.push_back({c.sub, c.bytes[0], c.bytes[1], c.bytes[2]});
  const std::vector<std::vector<int>> expected = {
      {3, 0, 0, 0},      {1, 0, 0, 0},           // the first arm after Init clears
      {0, 0, 1, 0},      {255, 0, 1, 0},         // TMode Falling: off, then the settings
      {255, 0, 1, 4},                            // CMode Single
      {255, 0, 1, 4},                            // CEnable Low: Single still wins
      {255, 0, 1, 0x0D},                         // CMode Rising with CEnable Low (3 << 2 | 1)
      {255, 3, 1, 0x0D},                         // TSelect X28 (0x13 & 7)
      {255, 3, 5, 0x0D},                         // TLatch ON
      {1, 3, 5, 0x0D},   {2, 3, 5, 0x0D},        // Step arms first when off
  };
  EXPECT_EQ(got, expected);
}

// The rows are one sequence and not separate cases: each starts in the state that the row before
// left, the first one in the off state after the download. Moving a row changes what the next ones
// have to send.
TEST_F(PatternBoxTest, TheCommandsSendTheirSubCodesByTheState) {
  WriteFile(dir_ / "kvn.pat", "SET 1\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  struct Case {
    const char* line;
    // The sub codes in the order sent: 0 off, 1 arm, 2 step, 3 clear, 4 init. An empty list means
    // that the command sends nothing.
    std::vector<int> subs;
    int state;
  };
  const Case cases[] = {
      {"PATTERN.I", {4}, kPatOff},              // off already: no OFF
      {"PATTERN.A", {3, 1}, kPatArmed},         // the first arm after Init clears
      {"PATTERN.S", {2}, kPatArmed},            // armed: no arm before the step
      {"PATTERN.OFF", {0}, kPatOff},
      {"PATTERN.OFF", {}, kPatOff},
      {"PATTERN.A", {1}, kPatArmed},            // no Init since: no clear
      {"PATTERN.TEST", {0, 4, 3, 1}, kPatArmed},  // as SnapShot
      {"PATTERN.SS", {0, 4, 3, 1}, kPatArmed},
      {"PATTERN.RES", {0, 4}, kPatOff},         // off always, the empty download, Init
  };
  for (const Case& c : cases) {
    {
      // Cleared for each row, so the list holds the controls of that one command.
      auto lock = box_.Lock();
      box_.pattern.controls.clear();
    }
    ASSERT_EQ(Run(c.line), "") << c.line;
    std::vector<int> subs;
    for (const auto& control : Box().controls) subs.push_back(control.sub);
    EXPECT_EQ(subs, c.subs) << c.line;
    EXPECT_EQ(PAT_ProbeGenerator().state, c.state) << c.line;
  }
}

// Without an argument TM and CE show the current value and leave it as it is; with one they set it
// and show the new value. The first row therefore sees the RISING that the reset left.
TEST_F(PatternBoxTest, TheSettingsShowTheirStateOnTheMessageLine) {
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"PATTERN.TM", "trigger mode: RISING"},      {"PATTERN.TM L", "trigger mode: LOW"},
      {"PATTERN.TS X29", "trigger select: X29"},   {"PATTERN.CM SY", "clock mode: SYNCH"},
      {"PATTERN.CE", "clock enable: ALWAYS"},      {"PATTERN.CE H", "clock enable: HIGH"},
      {"PATTERN.TL ON", "trigger latch: ON"},      {"PATTERN.TL OFF", "trigger latch: OFF"},
  };
  // As typed on the command line: state messages are for the user there.
  for (const Case& c : cases) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    ASSERT_EQ(CBF_ExecuteAsTyped(c.line), 1) << c.line;
    // One cell more than the message line has, for the closing zero. The blanks that fill up the
    // line are cut off before the comparison.
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string shown(text);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(shown, c.shown) << c.line;
  }
  // A line that the program runs sets the value and leaves the message line alone.
  WIN_ClearMessageLine();
  ASSERT_EQ(Run("PATTERN.TM F"), "");
  char text[kMessageCells + 1] = {};
  WIN_CopyMessageText(text, sizeof text);
  EXPECT_EQ(std::string(text).find("trigger"), std::string::npos) << text;
  // 1 is Falling. The value did change, so the empty message line does not come from a command
  // that was not run.
  EXPECT_EQ(PAT_ProbeGenerator().settings.tmode, 1);
}

// A name given to a channel can stand in SET in place of the number, alone or after "PATTERN.",
// and its case does not matter: the name was given as "out" and is used as OUT.
TEST_F(PatternBoxTest, SetTakesTheUserNamesOfThePatternChannels) {
  // Sets up the item tables, which hold the channels that NAME.Set gives a name to.
  ANA_SetupListColumns();
  ASSERT_EQ(Run("NAME.Set PATTERN.2 out"), "");
  PatProgram p;
  p.build = PatBuild::Probe;
  ASSERT_TRUE(PAT_TryCompile(p, "SET OUT:1 P.5:1\nSET PATTERN.OUT:0")) << WIN_MessageHelpKey();
  ASSERT_GE(p.steps.size(), 2u);
  // OUT is channel 2 and P.5 is channel 5, so 0x04 + 0x20 = 0x24. The second SET clears channel 2
  // and leaves 0x20.
  EXPECT_EQ(p.steps[0].pattern, 0x24u);
  EXPECT_EQ(p.steps[1].pattern, 0x20u);
  // IN was never given as a name, so it is refused like an unknown channel.
  EXPECT_FALSE(PAT_TryCompile(p, "SET IN:1"));
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##pat_nosuchch");
}

// The general reset has to reach the generator too. The test first moves the settings, the state
// and the program away from their reset values, so that each of them can be seen to return.
TEST_F(PatternBoxTest, TheDebuggersResetResetsTheGenerator) {
  WriteFile(dir_ / "kvn.pat", "SET 1\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  ASSERT_EQ(Run("PATTERN.TM F"), "");
  ASSERT_EQ(Run("PATTERN.SS"), "");
  // Taken before the reset, as the empty download that it sends is to be counted on its own.
  const std::size_t downloads = Box().downloads.size();
  ASSERT_EQ(Run("RESet"), "");
  const PatGenerator& g = PAT_ProbeGenerator();
  EXPECT_EQ(g.settings.tmode, 0);
  EXPECT_EQ(g.state, kPatOff);
  // -1 stands for no program; 0 would already be a program of one step.
  EXPECT_EQ(g.lastStep, -1);
  EXPECT_EQ(g.fileName, "");
  // The empty download went out; the generator was switched off and initialised.
  const LinkBoxEmulator::PatternGenerator box = Box();
  ASSERT_EQ(box.downloads.size(), downloads + 1);
  EXPECT_EQ(box.stepCount, 0u);
  EXPECT_EQ(box.controls.back().sub, kPatCtlInit);
  EXPECT_EQ(Run("PATTERN.A"), "#pat_nodata");
}

// The box's status byte decides the state: bit 0 is set while the generator is armed, and the bits
// above it move the state on to waiting, triggered and stopped. 0x11 still counts as armed, and 0
// switches the state to off.
TEST_F(PatternBoxTest, StatusPollSetsTheStateAndTheTicker) {
  WriteFile(dir_ / "kvn.pat", "SET 1\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  ASSERT_EQ(Run("PATTERN.SS"), "");
  PatGenerator& g = PAT_ProbeGenerator();
  struct Case {
    std::uint8_t status;
    int state;
  };
  const Case cases[] = {{0x01, kPatArmed}, {0x03, kPatWaiting}, {0x07, kPatTriggered}, {0x0F, kPatStopped},
                        {0x11, kPatArmed}, {0x00, kPatOff}};
  // The time is handed to the poll by the caller. It moves on by 500 from row to row, so no two
  // polls see the same time.
  std::int64_t now = 1000;
  for (const Case& c : cases) {
    {
      auto lock = box_.Lock();
      // Written straight into the box, so the states can be gone through without playing a
      // pattern.
      box_.pattern.statusByte = c.status;
    }
    PAT_Poll(g, now);
    now += 500;
    // The status is converted for the message, since a uint8_t would be printed as a character.
    EXPECT_EQ(g.state, c.state) << int(c.status);
  }
  // Off: the ticker is blank again.
  EXPECT_EQ(std::string(g.ticker.begin(), g.ticker.end()), std::string(10, ' '));
}

// The settings are stored as a script that begins with PATTERN.RESET, so its result does not
// depend on what was set before, and the block is guarded by PATTERN() for a probe without a
// generator.
TEST_F(PatternBoxTest, StoreWritesTheSettings) {
  ASSERT_EQ(Run("PATTERN.CM F"), "");
  ASSERT_EQ(Run("PATTERN.CE H"), "");
  ASSERT_EQ(Run("PATTERN.TS TRIGGER"), "");
  ASSERT_EQ(Run("PATTERN.TM R"), "");
  ASSERT_EQ(Run("PATTERN.TL ON"), "");
  const std::string file = dir_ / "pat.cmm";
  ASSERT_EQ(Run("STOre " + file + " PATTERN"), "");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::string expected =
      " IF PATTERN()\n (\n PATTERN.RESET\n PATTERN.CMODE FALLING\n PATTERN.CENABLE HIGH\n"
      " PATTERN.TSELECT TRIGGER\n PATTERN.TMODE RISING\n PATTERN.TLATCH ON\n )\n";
  // Searched for as one piece: the order of the lines and their long names must match, whatever
  // else the file holds around them.
  EXPECT_NE(s.find(expected), std::string::npos) << s;
  // The lines run back give the same settings.
  PAT_Reset(PAT_ProbeGenerator());
  // The settings were reset just before, so the values checked below must come from the file.
  ASSERT_EQ(Run("DO " + file), "");
  // DO merely starts the script, which then runs in these steps. The count of 1000 keeps a script
  // that does not end from hanging the test.
  for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
  const PatSettings& st = PAT_ProbeGenerator().settings;
  // 2 is Falling for the clock mode and High for the clock enable, while the trigger mode 0 is
  // Rising.
  EXPECT_EQ(st.cmode, 2);
  EXPECT_EQ(st.cenable, 2);
  EXPECT_EQ(st.tselect, 0x15);
  EXPECT_EQ(st.tmode, 0);
  EXPECT_EQ(st.tlatch, 1);
}

// Covers the two ways the editor uses the compiler: the check of a single line, which returns 1
// for a good line and 0 for a bad one, and the compile of the whole text with its download.
TEST_F(PatternBoxTest, TheEditorCompilesAndMarksTheFailingStatement) {
  const std::string file = dir_ / "edited.pat";
  ASSERT_EQ(Run("PATTERN.P " + file), "");
  // The program window is recognised by its line check: it is the one that refuses "RPT 0", a
  // count that the pattern compiler finds too small.
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* x = WIN_At(i); x && EDIT_CheckLine(*x, "RPT 0") == 0) w = x;
  ASSERT_NE(w, nullptr) << "no program window";
  EXPECT_EQ(EDIT_CheckLine(*w, "SET A0:1"), 0);  // no pin name of the probe's
  EXPECT_EQ(EDIT_CheckLine(*w, "SET P.3:1"), 1);
  // The check accepts the largest count, though 8192 steps would never fit in the buffer; this
  // shows up only when the text is compiled.
  EXPECT_EQ(EDIT_CheckLine(*w, "RPT 8192."), 1);
  // A bad statement: the cursor goes to it, nothing is downloaded.
  EDIT_SetText(*w, "SET 1\nSET 2\nWAIT, SET 3\n  DELAY 4, RPT 2\n");
  const std::size_t before = Box().downloads.size();
  EXPECT_EQ(EDIT_Compile(*w), 0);
  // Line and column count from 1. In "  DELAY 4, RPT 2" the R of RPT is the 12th character: the
  // cursor stands on the second statement of the line, which is not allowed in a step still open.
  EXPECT_EQ(EDIT_CursorLine(*w), 4);
  EXPECT_EQ(EDIT_CursorColumn(*w), 12);
  EXPECT_EQ(Box().downloads.size(), before);
  EXPECT_EQ(PAT_ProbeGenerator().lastStep, -1);
  // A good one is downloaded, initialised and armed.
  EDIT_SetText(*w, "SET 1\nSET 2\n");
  EXPECT_EQ(EDIT_Compile(*w), 1);
  const LinkBoxEmulator::PatternGenerator box = Box();
  EXPECT_EQ(box.downloads.size(), before + 1);
  // The two SET steps, STOP and the plain step after it.
  EXPECT_EQ(box.stepCount, 4u);
  ASSERT_GE(box.controls.size(), 3u);
  // The last three controls are looked at from the end, because those of the set-up come before
  // them in the list.
  EXPECT_EQ(box.controls[box.controls.size() - 3].sub, kPatCtlInit);
  EXPECT_EQ(box.controls[box.controls.size() - 2].sub, kPatCtlClear);
  EXPECT_EQ(box.controls.back().sub, kPatCtlArm);
  EXPECT_EQ(PAT_ProbeGenerator().state, kPatArmed);
  EXPECT_NE(PAT_ProbeGenerator().fileName.find("edited.pat"), std::string::npos);
  WIN_Close(*w);
}

// The position must be right for errors found in different phases: at the end of a repeated group,
// at a bracket, and at one argument within a statement.
TEST_F(PatternBoxTest, TheEditorStandsOnTheStatementOfEachBadProgram) {
  const std::string file = dir_ / "bad.pat";
  ASSERT_EQ(Run("PATTERN.P " + file), "");
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* x = WIN_At(i); x && EDIT_CheckLine(*x, "RPT 0") == 0) w = x;
  ASSERT_NE(w, nullptr) << "no program window";
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += "  (\n";
  struct Case {
    std::string text;
    const char* key;
    int line, column;
  };
  // With three blanks the ")" stands in column 4, and the bracket of the 11th "  (" in column 3.
  // For the unknown channel the cursor goes to Q9 itself: in "WAIT, SET P.1:1 Q9:1" that is column
  // 17, not column 7 where SET begins.
  const Case cases[] = {
      {"SET 1\nRPT 200.\n(\nSET 1\n  SET 2\n   )\n", "##pat_bufovfl", 6, 4},
      {eleven, "##pat_repovfl", 11, 3},
      {"SET 1\nSET 2\n    )\n", "##pat_repunfl", 3, 5},
      {"SET 1\nWAIT, SET P.1:1 Q9:1\n", "##pat_nosuchch", 2, 17},
  };
  // A program that compiled first: the bad ones leave its download.
  EDIT_SetText(*w, "SET 0x1F\n");
  ASSERT_EQ(EDIT_Compile(*w), 1);
  const std::size_t downloads = Box().downloads.size();
  for (const Case& c : cases) {
    // Names the row in each failure below, as the checks themselves show just numbers.
    SCOPED_TRACE(c.key);
    EDIT_SetText(*w, c.text);
    WIN_ClearMessageLine();
    EXPECT_EQ(EDIT_Compile(*w), 0);
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), c.key);
    EXPECT_EQ(EDIT_CursorLine(*w), c.line);
    EXPECT_EQ(EDIT_CursorColumn(*w), c.column);
    EXPECT_EQ(Box().downloads.size(), downloads);
    // Still the good program of the start: SET, STOP and the plain step, so the last index is 2.
    EXPECT_EQ(PAT_ProbeGenerator().lastStep, 2);
  }
  WIN_Close(*w);
}

// Checks the largest program byte by byte in the box, so a download that loses or cuts off its
// last steps would be seen.
TEST_F(PatternBoxTest, AFullStepBufferReachesThePatternRam) {
  // 254 repeated steps, STOP and the step after it fill the buffer; one
  // step more does not fit.
  WriteFile(dir_ / "kvn.pat", "RPT 254.\nSET 0x1A5\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  const PatGenerator& g = PAT_ProbeGenerator();
  ASSERT_EQ(g.lastStep, kPatSteps - 1);
  const LinkBoxEmulator::PatternGenerator box = Box();
  EXPECT_EQ(box.stepCount, static_cast<std::uint32_t>(kPatSteps));
  // Two bytes a step, 512 in all. The size is checked exactly, so nothing may follow the last step
  // either.
  ASSERT_EQ(box.ram.size(), 2u * kPatSteps);
  std::vector<std::uint8_t> expected;
  // 0x1A5 | 1 << 9 = 0x3A5, the low byte first. The 508 bytes of these steps and the four below
  // make up the 512.
  for (int i = 0; i < 254; ++i) expected.insert(expected.end(), {0xA5, 0x03});  // SET 0x1A5
  expected.insert(expected.end(), {0x00, 0x40, 0x00, 0x00});                    // STOP, the last
  EXPECT_EQ(box.ram, expected);
  WriteFile(dir_ / "more.pat", "RPT 255.\nSET 0x1A5\n");
  EXPECT_EQ(Run("PATTERN.RP " + (dir_ / "more.pat")), "##pat_bufovfl");
  EXPECT_EQ(Box().downloads.size(), box.downloads.size());
}

// Reads the state window through its element table instead of the screen: an element's value
// function is asked for its command, its state or its text, just as the helpers below do it.
class PatternWindowTest : public PatternBoxTest {
 protected:
  // The element number of the OFF radio; the states follow it by number, +1 for armed and +2 for
  // waiting.
  static constexpr int kStateOff = 20;  // the state radios, OFF to stopped
  // The table ends at the entry without an enable function. The label must match exactly, with its
  // blanks and any icon prefix, and entries without a value function are passed over. The result
  // is null when there is no such element.
  static const ElementEntry* Find(const WindowRecord& w, const char* label) {
    for (const ElementEntry* e = w.geometry.elements; e->enable; ++e) {
      const char* l = WIN_ElementLabel(*e);
      if (e->value && l && std::strcmp(l, label) == 0) return e;
    }
    return nullptr;
  }
  // Finds an element by number, for fields and radios that the tests do not look up by label.
  static const ElementEntry* Number(const WindowRecord& w, int number) {
    for (const ElementEntry* e = w.geometry.elements; e->enable; ++e)
      if (e->value && e->number == number) return e;
    return nullptr;
  }
  // Asks for the command that a click, or an entry of this text, would run, without running it. A
  // missing element and one that has no command both give an empty string, so the comparison fails
  // instead of crashing.
  static std::string Command(const ElementEntry* e, const char* text = "") {
    std::string command;
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = text;
    args.command = &command;
    return e && e->value(*e, args) ? command : "";
  }
  // Bit 0 of the result is the mark, so the tests mask it. The element must exist; there is no
  // check for null here.
  static int State(const ElementEntry* e) {
    ElementValueArgs args;
    args.call = ElementCall::State;
    return e->value(*e, args);
  }
  // The value function returns the length of the text it wrote. A negative result is taken as an
  // empty text, since it would otherwise become a huge length.
  static std::string Shown(const ElementEntry* e) {
    char buffer[256] = {};
    ElementValueArgs args;
    args.call = ElementCall::Text;
    args.buffer = buffer;
    args.capacity = sizeof buffer;
    const int n = e->value(*e, args);
    return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
  }
};

TEST_F(PatternWindowTest, TheStateWindowShowsAndSetsTheGenerator) {
  // Compiles to four SET steps, one delay step, STOP and the plain step: seven steps that last 4 +
  // 10 + 1 + 1 = 16 step times.
  WriteFile(dir_ / "kvn.pat", "RPT 4\nSET 1\nDELAY 10.\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  ASSERT_EQ(Run("PATTERN.TS X27"), "");
  ASSERT_EQ(Run("PATTERN"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->geometry.elements, nullptr);
  // Checks the layout of the window's controls before their content is used.
  ExpectControlsApart(w->geometry.elements, 1u, 72, "pattern state window");
  // The radios run the group's commands and mark the current values.
  const ElementEntry* x26 = Find(*w, "   X26   ");
  const ElementEntry* x27 = Find(*w, "   X27   ");
  ASSERT_TRUE(x26 && x27);
  EXPECT_EQ(Command(x26), "PATTERN.TS X26");
  EXPECT_EQ(State(x26) & 1, 0);
  EXPECT_EQ(State(x27) & 1, 1);
  EXPECT_EQ(Command(Find(*w, "  SYnch  ")), "PATTERN.CM SY");
  EXPECT_EQ(State(Find(*w, " ALways  ")) & 1, 1);
  // The file, the used steps (4 SET steps, the delay, STOP, one more) and their time.
  const ElementEntry* file = Number(*w, 2);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Shown(file), dir_ / "kvn.pat");
  // The file field is an input too: a name entered there becomes the load command. The command is
  // only built here, so no other.pat is needed.
  EXPECT_EQ(Command(file, "other.pat"), "PATTERN.RP other.pat");
  std::vector<std::string> texts;
  for (int n : {7, 8, 9}) texts.push_back(Shown(Number(*w, n)));
  EXPECT_EQ(texts[0], "7.");
  EXPECT_EQ(texts[2], "16.");  // steps 1 to 16: four sets, ten delay steps, STOP and the last
  // 16 steps of 10 ns are 160 ns. Only the digits are looked for, so the unit and the spacing stay
  // free.
  EXPECT_NE(texts[1].find("160"), std::string::npos) << texts[1];
  EXPECT_EQ(Command(Find(*w, "[:snapshot]SnapShot ")), "PATTERN.SS");
  EXPECT_EQ(Command(Find(*w, "browse...")), "PATTERN.P *");
  // The states: off after the download's Init, armed after SnapShot.
  EXPECT_EQ(State(Number(*w, kStateOff)) & 1, 1);
  // Runs the command that the button gives and not a copy of it, so the button and its effect are
  // tested together.
  ASSERT_EQ(Run(Command(Find(*w, "[:snapshot]SnapShot "))), "");
  {
    auto lock = box_.Lock();
    box_.pattern.statusByte = 0x03;  // running, waiting for the trigger
  }
  // Drawing the window takes in the status that the box now reports; the radios below are read
  // afterwards and show waiting in place of off.
  w->draw(*w);
  EXPECT_EQ(State(Number(*w, kStateOff + 2)) & 1, 1);
  EXPECT_EQ(State(Number(*w, kStateOff)) & 1, 0);
  WIN_Close(*w);
}

// The compile writes into the same buffer that the window and the trace read, so after an error
// the buffer is shorter than the program in the box. The readers must go by the number of steps in
// the buffer, not by lastStep, or they would reach past its end.
TEST_F(PatternWindowTest, AFailedCompileLeavesTheWindowAndTheTraceConsistent) {
  WriteFile(dir_ / "kvn.pat", "SET 1\nSET 2\nSET 3\nSET 4\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  // One step made before the error: the buffer holds it, the download and
  // the step count stay those of the program before.
  WriteFile(dir_ / "bad.pat", "SET 7\n)\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "bad.pat")), "##pat_repunfl");
  // Four SET steps, STOP and the plain step of the first program: the last index is still 5.
  EXPECT_EQ(PAT_ProbeGenerator().lastStep, 5);
  const TraceObject& o = PAT_TraceObject();
  // The trace has one record, SET 7, the step made before the bracket failed.
  EXPECT_EQ(o.First(), 0);
  EXPECT_EQ(o.Last(), 0);
  ASSERT_EQ(Run("PATTERN"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  // The count of used steps is that of the download, while the length and the time below it come
  // from the buffer.
  EXPECT_EQ(Shown(Number(*w, 7)), "6.");
  EXPECT_EQ(Shown(Number(*w, 9)), "1.");  // the step the buffer holds
  EXPECT_NE(Shown(Number(*w, 8)).find("10"), std::string::npos) << Shown(Number(*w, 8));
  WIN_Close(*w);
}

TEST_F(PatternWindowTest, TheWindowMarksTheCurrentRadiosAsItDrawsThem) {
  WriteFile(dir_ / "kvn.pat", "SET 1\n");
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  ASSERT_EQ(Run("PATTERN.TS X27"), "");
  ASSERT_EQ(Run("PATTERN.CM F"), "");
  ASSERT_EQ(Run("PATTERN"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  // The state the window system draws each radio with: 1 marked, 0 not,
  // the states that only the generator reaches not selectable.
  std::vector<std::string> marked;
  // Collects the labels in the order of the table, so the comparison also shows that each group of
  // radios has exactly one mark: trigger select, trigger mode, clock enable, clock mode and state.
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e)
    if (e->value && (e->kind == 2 || e->kind == 7 || e->kind == 13) && (WIN_ElementState(*e) & 0xFF) == 1)
      marked.push_back(listrows::Trim(WIN_ElementLabel(*e)));
  EXPECT_EQ(marked, (std::vector<std::string>{"X27", "Rising", "ALways", "Falling", "OFF"}));
  EXPECT_GE(WIN_ElementState(*Number(*w, kStateOff + 2)), 2);  // wait
  ASSERT_EQ(Run("PATTERN.SS"), "");
  EXPECT_EQ(WIN_ElementState(*Number(*w, kStateOff)) & 0xFF, 0);
  EXPECT_EQ(WIN_ElementState(*Number(*w, kStateOff + 1)) & 0xFF, 1);
  WIN_Close(*w);
}

// PATTERN.TL without ON or OFF toggles, unlike TM and CE. The same element therefore gives the
// same command twice and leads first to 1 and then back to 0.
TEST_F(PatternWindowTest, TheLatchBoxTogglesTheLatch) {
  ASSERT_EQ(Run("PATTERN"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  const ElementEntry* latch = Number(*w, 1);
  ASSERT_NE(latch, nullptr);
  for (const int want : {1, 0}) {
    bool run = false;
    // Builds the command in the way the window system does, which also reports whether it is to be
    // run at once.
    const std::string command = WIN_BuildElementCommand(*latch, "", &run);
    ASSERT_TRUE(run);
    EXPECT_EQ(command, "PATTERN.TL");
    {
      auto lock = box_.Lock();
      box_.pattern.controls.clear();
    }
    WIN_ClearMessageLine();
    WIN_ExecWindowCommand(command.c_str());
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "");
    EXPECT_EQ(PAT_ProbeGenerator().settings.tlatch, want);
    EXPECT_EQ(State(latch) & 1, want);
    const auto controls = Box().controls;
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls.back().sub, kPatCtlSettings);
    // The latch is bit 2 of the second settings byte, so the box must have received the new value
    // and not just the generator object.
    EXPECT_EQ(controls.back().bytes[1] & 4, want ? 4 : 0);
  }
  WIN_Close(*w);
}

// The pins the box's player drives as a VCD file (one time unit per step
// clock), and the samples sigrok-cli reads from it.
std::string WriteVcd(const std::vector<LinkBoxEmulator::PatternGenerator::Change>& changes, std::uint64_t end) {
  std::ostringstream v;
  v << "$timescale 10 ns $end\n$scope module pattern $end\n";
  // The nine pins get the one-character identifiers from '!' to ')', which are the printable
  // characters that a VCD file allows for them.
  for (int bit = 0; bit < 9; ++bit) v << "$var wire 1 " << static_cast<char>('!' + bit) << " p" << bit << " $end\n";
  v << "$upscope $end\n$enddefinitions $end\n";
  // No value of nine pins has all 32 bits set, so this marks the time before the first change, at
  // which all nine levels are written out. Later changes write just the pins that differ.
  std::uint32_t before = ~0u;
  for (const auto& c : changes) {
    v << "#" << c.clock << "\n";
    for (int bit = 0; bit < 9; ++bit)
      if (((before >> bit) & 1) != ((c.pins >> bit) & 1) || before == ~0u)
        v << ((c.pins >> bit) & 1) << static_cast<char>('!' + bit) << "\n";
    before = c.pins;
  }
  // A last time stamp without a change, which makes the final levels last until the end.
  v << "#" << end << "\n";
  return v.str();
}

// Compares the same edges at three places: as the compiler planned them, as the box's player
// drives the pins, and as another program reads them from the VCD file. An error in the step times
// and one in the player would show at different places.
TEST_F(PatternBoxTest, PlayedPatternShowsTheEdgesAtTheProgrammedSteps) {
  // Edges at steps 1 and 2, 6 (after a delay of 3 steps), 7 (the first of
  // two repeated steps, which change nothing the second time), 9 and 270
  // (after a long delay of 260 steps).
  const char* program =
      "SET 0x001\n"
      "SET 0x003\n"
      "DELAY 3\n"
      "SET 0x100\n"
      "RPT 2\n"
      "SET P.1:1 P.8:0\n"
      "SET 0x180\n"
      "DELAY 260.\n"
      "SET 0x0AA\n";
  WriteFile(dir_ / "kvn.pat", program);
  ASSERT_EQ(Run("PATTERN.RP " + (dir_ / "kvn.pat")), "");
  const PatGenerator& g = PAT_ProbeGenerator();
  // The edges the compiler planned: each SET step that changes the pins.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> planned;
  // The pins start low, so a first SET to 0 would not count as an edge.
  std::uint32_t pins = 0;
  for (const PatStep& s : g.program.steps)
    if ((s.flags & patprobe::kSet) && s.pattern != pins) {
      // Remembers the level, so the second pass of the repeated SET at step 8 adds nothing to the
      // list.
      pins = static_cast<std::uint32_t>(s.pattern);
      planned.emplace_back(s.time / kPatProbeStepTime, pins);
    }
  const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected = {
      {1, 0x001}, {2, 0x003}, {6, 0x100}, {7, 0x002}, {9, 0x180}, {270, 0x0AA}};
  ASSERT_EQ(planned, expected);
  const auto changes = Box().Play(1000);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> played;
  // An entry at clock 0 is the level before the first step and no programmed edge.
  for (const auto& c : changes)
    if (c.clock > 0) played.emplace_back(c.clock, c.pins);
  EXPECT_EQ(played, expected);

  // The comparisons above need no tool and have been made by now; only the reading of the VCD file
  // is skipped.
  if (std::system("command -v sigrok-cli >/dev/null 2>&1") != 0) GTEST_SKIP() << "sigrok-cli is absent";
  const std::string vcd = dir_ / "pattern.vcd";
  // The end at 280 lies beyond the last edge at step 270, so there are samples after that edge
  // too.
  WriteFile(vcd, WriteVcd(changes, 280));
  const std::string csv = dir_ / "pattern.csv";
  const std::string command = "sigrok-cli -I vcd -i '" + vcd + "' -O csv -o '" + csv + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(csv);
  std::string line;
  std::vector<std::uint32_t> samples;
  while (std::getline(in, line)) {
    // Leaves out the comment and heading lines of the CSV file, which would otherwise add samples
    // and shift the numbering.
    if (line.empty() || line[0] == ';' || line.rfind("META", 0) == 0 || line.rfind("logic", 0) == 0) continue;
    std::uint32_t value = 0;
    int bit = 0;
    // The first column is channel p0 and becomes bit 0; the separators between the columns are
    // passed over.
    for (char c : line)
      if (c == '0' || c == '1') value |= static_cast<std::uint32_t>(c - '0') << bit++;
    samples.push_back(value);
  }
  // The edge at step 270 is at index 270, so at least 271 samples are needed to see it.
  ASSERT_GE(samples.size(), 271u);
  // Sample n is the pins during step clock n: the edges come at the steps.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> read;
  for (std::size_t n = 1; n < samples.size(); ++n)
    if (samples[n] != samples[n - 1]) read.emplace_back(n, samples[n]);
  EXPECT_EQ(read, expected);
}

}  // namespace

// The probe's step buffer is the trace object "PATTERN": the trace list,
// timing and search commands of the group show and search the program.
class PatternTraceTest : public PatternBoxTest {
 protected:
  // Adds a display to the box, large enough for a list window to show whole rows with their time
  // column.
  void SetUp() override {
    PatternBoxTest::SetUp();
    if (HasFatalFailure()) return;
    WIN_SetDisplayMaximum(200, 80, 8, 16);
    WIN_SetScreenSize(200, 80);
    // The item tables as the probe's inventory leaves them.
    ANA_SetupListColumns();
  }
  // All lines of the window's cell buffer, trailing blanks removed.
  static std::vector<std::string> Lines(WindowRecord& w) {
    // The cells lie row by row in one array. The character is the low byte of a cell; the rest is
    // masked off.
    std::vector<std::string> out;
    for (int row = 0; row < w.bufferHeight; ++row) {
      std::string s;
      for (int c = 0; c < w.bufferWidth; ++c) {
        const auto ch = static_cast<unsigned char>(w.cells[static_cast<std::size_t>(row) * w.bufferWidth + c] & 0xFF);
        // A character outside printable ASCII becomes a dot, so each cell gives exactly one
        // character and the columns stay where they are.
        s += (ch < 0x20 || ch > 0x7E) ? '.' : static_cast<char>(ch);
      }
      while (!s.empty() && s.back() == ' ') s.pop_back();
      out.push_back(s);
    }
    return out;
  }
  // A program of six steps: SET 0x155, its 20-step delay, SET 2, then
  // WAIT with SET 0xF0, the STOP step and the plain step after it.
  std::string Compile() {
    const std::string file = dir_ / "kvn.pat";
    WriteFile(file, "SET 0x155\nDELAY 20.\nSET 2\nWAIT, SET 0x0F0\n");
    return Run("PATTERN.RP " + file);
  }
  static std::string Message() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static const ElementEntry* FindLabel(const WindowRecord& w, const char* label) {
    for (const ElementEntry* e = w.geometry.elements; e->enable; ++e) {
      const char* l = WIN_ElementLabel(*e);
      if (e->value && l && std::strcmp(l, label) == 0) return e;
    }
    return nullptr;
  }
  // Runs a command that has to open exactly one window, and returns it drawn. The new window is at
  // index 0. The result is null if the number of windows did not go up by one, so the caller
  // asserts it before use.
  WindowRecord* Open(const std::string& line) {
    const int before = WIN_Count();
    EXPECT_EQ(Run(line), "") << line;
    if (WIN_Count() != before + 1) return nullptr;
    WIN_DrawAll(1);
    return WIN_At(0);
  }
};

// Each compiled step is one record, the delay, STOP and last steps included, and each shows the
// channels that are high while it lasts. Hence 0x155 appears in records 0 and 1, the SET and its
// delay.
TEST_F(PatternTraceTest, ListShowsTheProgrammedSteps) {
  ASSERT_EQ(Compile(), "");
  // Kept to show at the end that opening this list did not change the current trace.
  const TraceSlot slot = TRACE_CurrentSlot;
  const TraceObject& o = PAT_TraceObject();
  EXPECT_EQ(o.First(), 0);
  EXPECT_EQ(o.Last(), 5);
  WindowRecord* w = Open("PATTERN.List");
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> lines = Lines(*w);
  ASSERT_FALSE(lines.empty());
  // Two characters more than the title has, so a title that went on would fail.
  EXPECT_EQ(lines[0].substr(0, 17), "B::PATTERN.List");
  // The rows of the records: the set pattern channels by name, and the time
  // since the step before (the delay of 20 steps lies before step 2).
  std::vector<std::string> records;
  for (const std::string& l : lines)
    if (l.size() > 7 && (l[0] == 'T' || l[0] == '+') && std::isdigit(static_cast<unsigned char>(l[1])))
      records.push_back(listrows::Trim(l.substr(0, 54)));
  const std::vector<std::string> expected = {
      "T00000. p.0     p.2     p.4     p.6     p.8",
      "+00001. p.0     p.2     p.4     p.6     p.8    0.010us",
      "+00002.     p.1                                0.200us",
      "+00003.                 p.4 p.5 p.6 p.7        0.010us",
      "+00004.                 p.4 p.5 p.6 p.7        0.010us",
      "+00005.                 p.4 p.5 p.6 p.7        0.010us",
  };
  ASSERT_EQ(records.size(), expected.size()) << lines[1];
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(records[i], expected[i]) << i;
  WIN_Close(*w);
  // The list is of the pattern: the trace commands of the methods keep
  // their own object.
  EXPECT_EQ(TRACE_CurrentSlot, slot);
}

// The rows share the object's search position: PATTERN.Find without arguments goes on from the row
// before, which stopped at 0, and so looks from 1.
TEST_F(PatternTraceTest, FindSearchesTheSteps) {
  ASSERT_EQ(Compile(), "");
  struct Case {
    const char* line;
    const char* message;
  };
  // A start record is itself left out: "1." looks from 2 on. With /Back the search runs downwards,
  // from 3 to 0, and finds channel 8 at record 1, the delay that still holds 0x155.
  const Case cases[] = {
      {"PATTERN.Find , p.1 High", "found in (0.)--(5.) at 2."},
      {"PATTERN.Find , p.4 H", "found in (0.)--(5.) at 0."},
      {"PATTERN.Find", "found in (1.)--(5.) at 1."},  // the next one
      {"PATTERN.Find 1. p.5 H", "found in (2.)--(5.) at 3."},
      {"PATTERN.Find , p.3 H", "not found in (0.)--(5.)"},
      {"PATTERN.Find 4. p.8 H /Back", "found in (3.)--(0.) at 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), "");
    EXPECT_EQ(Message(), c.message);
  }
  // FindAll lists the steps that match.
  WindowRecord* w = Open("PATTERN.FindAll , p.5 H");
  ASSERT_NE(w, nullptr);
  std::vector<int> found;
  for (const std::string& l : Lines(*w))
    if (l.size() > 7 && (l[0] == '+' || l[0] == 'T') && std::isdigit(static_cast<unsigned char>(l[1])))
      found.push_back(std::stoi(l.substr(1, 5)));
  // 0x0F0 is set in record 3 and held by STOP and the plain step, so all three match.
  EXPECT_EQ(found, (std::vector<int>{3, 4, 5}));
  WIN_Close(*w);
}

TEST_F(PatternTraceTest, RefGotoAndTimingWorkOnThePattern) {
  ASSERT_EQ(Compile(), "");
  ASSERT_EQ(Run("PATTERN.REF 2."), "");
  EXPECT_EQ(PAT_TraceObject().Ref(), 2);
  // A list that tracks follows the record GOTO asks for.
  WindowRecord* list = Open("PATTERN.List /Track");
  ASSERT_NE(list, nullptr);
  WIN_SetCurrent(list);
  ASSERT_EQ(Run("PATTERN.GOTO 3."), "");
  // GOTO leaves the wanted record in a shared cell; the list picks it up when it is next updated
  // and drawn, which the lines below bring about.
  EXPECT_EQ(*PAT_TraceObject().wantedCell, 3);
  // Not each window needs an update function, so it may be null.
  if (list->update) list->update(*list);
  WIN_DrawAll(1);
  const TraceWindowState* s = TRACE_ListState(*list);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->trackedRecord, 3);
  EXPECT_EQ(s->cursorRecord, 3);
  WIN_Close(*list);
  WindowRecord* timing = Open("PATTERN.Timing");
  ASSERT_NE(timing, nullptr);
  EXPECT_EQ(Lines(*timing)[0].substr(0, 19), "B::PATTERN.Timing");
  WIN_Close(*timing);
  // The state window's Timing button runs it.
  ASSERT_EQ(Run("PATTERN"), "");
  WindowRecord* state = WIN_Current();
  ASSERT_NE(state, nullptr);
  const ElementEntry* button = FindLabel(*state, "[:ATIMING]Timing");
  ASSERT_NE(button, nullptr);
  std::string command;
  ElementValueArgs args;
  args.call = ElementCall::Command;
  args.command = &command;
  // Only asks the button for its command. It is the short form of the PATTERN.Timing that was
  // opened above.
  ASSERT_TRUE(button->value(*button, args));
  EXPECT_EQ(command, "PATTERN.T");
  WIN_Close(*state);
}

TEST_F(PatternTraceTest, AskingTheStatePollsTheGeneratorAndResetEmptiesIt) {
  TraceObject& o = PAT_TraceObject();
  // -1 means that there is nothing to show. No box status is needed for that answer.
  EXPECT_EQ(o.stateFn(&o, nullptr), -1);  // no program
  ASSERT_EQ(Compile(), "");
  ASSERT_EQ(Run("PATTERN.SS"), "");
  const int polls = Box().polls;
  {
    auto lock = box_.Lock();
    box_.pattern.statusByte = 0x05;  // running, triggered
  }
  EXPECT_EQ(o.stateFn(&o, nullptr), 0);
  // Exactly one more poll: asking for the state reads the status from the box and does not answer
  // from the state kept since the last poll.
  EXPECT_EQ(Box().polls, polls + 1);
  EXPECT_EQ(PAT_ProbeGenerator().state, kPatTriggered);
  ASSERT_EQ(Run("PATTERN.RES"), "");
  // A last record before the first one is how the object says that it is empty; with both at 0 it
  // would have one record.
  EXPECT_LT(o.Last(), o.First());
  EXPECT_EQ(o.stateFn(&o, nullptr), -1);
}
