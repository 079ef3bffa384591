// The stimuli generator tool against the loopback box emulator, whose
// stimuli module (tests/support/box_emulator_jex.cpp) answers the tool
// messages on link channel 3 and records them: levels and modes sent whole,
// STOre lines, PLD files read from Intel HEX (made by objcopy where it is
// installed), the pulse generator's limits and its settings message, the
// analog channels, the state line and the script functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "core/par.h"
#include "core/sys.h"
#include "core/uiint.h"
#include "core/zev.h"
#include "tests/support/box_fixture.h"
#include "tests/support/kvn_test.h"
#include "tools/count.h"
#include "tools/jex.h"
#include "tools/profwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/scr.h"

namespace {

std::uint64_t g_value = 0;

int EvalCommand(std::uintptr_t) {
  PAR_Evaluate(CBF_ParseText() + CBF_ParseCursor(), 0);
  g_value = PAR_Result().I();
  return 1;
}

CommandEntry g_evalTable[] = {
    {kCmdCommand, "X", nullptr, "    X    ", 0, &EvalCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// An Intel HEX record in upper case.
std::string Record(unsigned type, unsigned address, const std::vector<std::uint8_t>& data, int sumDelta = 0) {
  char text[16];
  std::string r = ":";
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(text, sizeof text, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
  r += text;
  for (std::uint8_t b : data) {
    std::snprintf(text, sizeof text, "%02X", b);
    r += text;
    sum += b;
  }
  std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF) + sumDelta) & 0xFF);
  return r + text;
}

const std::string kEnd = ":00000001FF\n";

class JexTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.boxInfo = {1, 17, 255};
    }
    JEX_RegisterDevice();
    JEX_Init();
    ASSERT_EQ(JEX_State().present, 1);
    Clear();
  }
  // Runs the line on the stimuli generator; the help key of its message.
  std::string Jex(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Jex());
    JEX_BeforeCommand();
    CBF_Execute(line.c_str());
    return std::string(WIN_MessageHelpKey());
  }
  // Evaluates an expression with the tool current: its value, or the key.
  std::string Eval(const std::string& expression) {
    CommandEntry* root = DEV_Jex()->rootTable;
    DEV_Jex()->rootTable = g_evalTable;
    CBF_NoteTableChange();
    JEX_BeforeCommand();
    WIN_ClearMessageLine();
    g_value = 0;
    const int ok = CBF_Execute(("S::X " + expression).c_str());
    DEV_Jex()->rootTable = root;
    CBF_NoteTableChange();
    if (ok != 1) return std::string(WIN_MessageHelpKey());
    char text[40];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(g_value));
    return text;
  }
  void Clear() {
    auto lock = box_.Lock();
    box_.stimuli.messages.clear();
  }
  std::vector<std::vector<std::uint8_t>> Sent(std::uint8_t code) {
    auto lock = box_.Lock();
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& m : box_.stimuli.messages)
      if (m[8] == code) out.push_back(m);
    return out;
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ / name;
    WriteFile(path, text);
    return path;
  }
  // Runs a script to its end.
  void Do(const std::string& path) {
    ASSERT_EQ(Jex("DO " + path), "");
    for (int i = 0; i < 100000 && ZEV_IsRunning(); ++i) SYS_RunStep();
    EXPECT_FALSE(ZEV_IsRunning());
  }
  std::string Message() const {
    char text[256] = {};
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
};

TEST_F(JexTest, SetSendsTheLevelsWholeAndStoreWritesOneLinePerGroup) {
  EXPECT_EQ(Jex("SET A 0xFF"), "");
  const auto modes = Sent(4);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0].size(), 34u);
  EXPECT_EQ(LoadU32LE(&modes[0][24]), 0xFFu);  // the 64 output levels, A lowest
  EXPECT_EQ(modes[0][18], 0xFF);              // every group in mode IN
  EXPECT_EQ(modes[0][20], 255);               // no counter pin

  const std::string path = dir_ / "jex.cmm";
  EXPECT_EQ(Jex("STOre " + path + " SET"), "");
  const std::vector<std::string> lines = Lines(ReadText(path));
  std::vector<std::string> sets;
  for (const std::string& l : lines)
    if (l.rfind(" SET ", 0) == 0) sets.push_back(l);
  EXPECT_EQ(sets, (std::vector<std::string>{" SET A  -1", " SET B  0", " SET C  0", " SET D  0", " SET E  0",
                                            " SET F  0", " SET G  0", " SET H  0"}));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " ENDDO");

  // A group of mixed levels is written pin by pin, and the script sets
  // the same levels again.
  EXPECT_EQ(Jex("SET B 0x05"), "");
  EXPECT_EQ(Jex("SET H7 ON"), "");
  EXPECT_EQ(Jex("STOre " + path + " SET"), "");
  const std::string text = ReadText(path);
  EXPECT_NE(text.find(" SET B0 -1\n SET B1 0\n SET B2 -1\n SET B3 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" SET H7 -1\n"), std::string::npos) << text;
  const std::uint64_t before = JEX_State().levels;
  EXPECT_EQ(before, 0x80000000000005FFull);
  EXPECT_EQ(Jex("SET ABCDEFGH 0"), "");
  EXPECT_EQ(JEX_State().levels, 0u);
  Do(path);
  EXPECT_EQ(JEX_State().levels, before);
}

TEST_F(JexTest, ModesSetTheirLanesAndAreStored) {
  struct Case {
    const char* line;
    std::uint8_t a, b, c, d;
  };
  const Case cases[] = {
      {"MODE A OUT", 0xFE, 0x00, 0x00, 0x00},     {"MODE CD OUTENABLE", 0xF2, 0x0C, 0x00, 0x00},
      {"MODE E INFALL", 0xF2, 0x1C, 0x10, 0x00},  {"MODE F INCFALL", 0xF2, 0x3C, 0x30, 0x20},
      {"MODE EFGH IN", 0xF2, 0x0C, 0x00, 0x00},   {"MODE ABCDEFGH ICR", 0xFF, 0xFF, 0x00, 0xFF},
  };
  for (const Case& c : cases) {
    Clear();
    ASSERT_EQ(Jex(c.line), "") << c.line;
    const JexState& s = JEX_State();
    EXPECT_EQ(s.modeA, c.a) << c.line;
    EXPECT_EQ(s.modeB, c.b) << c.line;
    EXPECT_EQ(s.edgeC, c.c) << c.line;
    EXPECT_EQ(s.edgeD, c.d) << c.line;
    const auto sent = Sent(4);
    ASSERT_EQ(sent.size(), 1u) << c.line;
    EXPECT_EQ(sent[0][22], c.a & c.b) << c.line;  // the wait mask
    EXPECT_EQ(sent[0][32], c.c) << c.line;
  }
  // A single pin has no mode of its own.
  EXPECT_EQ(Jex("MODE A3 OUT"), "##jex_notbits");

  EXPECT_EQ(Jex("MODE ABCDEFGH IN"), "");
  EXPECT_EQ(Jex("MODE B O"), "");
  EXPECT_EQ(Jex("MODE G INRISE"), "");
  const std::string path = dir_ / "mode.cmm";
  EXPECT_EQ(Jex("STOre " + path + " MODE"), "");
  const std::string text = ReadText(path);
  EXPECT_NE(text.find(" MODE A IN\n MODE B OUT\n MODE C IN\n MODE D IN\n MODE E IN\n MODE F IN\n MODE G INRISE\n"
                      " MODE H IN\n"),
            std::string::npos)
      << text;
}

TEST_F(JexTest, StateLineAndGetShowThePinsTheModuleReadsBack) {
  {
    auto lock = box_.Lock();
    box_.stimuli.outside = 0x81;  // A7 and A0 high outside
    box_.stimuli.connection = 1;
  }
  EXPECT_EQ(Jex("MODE B OUT"), "");
  EXPECT_EQ(Jex("SET B 0x5A"), "");
  EXPECT_EQ(Jex("MODE C INRISE"), "");
  JEX_BeforeCommand();
  const std::string line = JEX_StateText();
  ASSERT_EQ(line.size(), 72u);
  EXPECT_EQ(line.substr(0, 8), "7......0");
  EXPECT_EQ(line.substr(8, 8), ".6.43.1.");
  EXPECT_EQ(line.substr(16, 8), "--wait--");
  EXPECT_EQ(line.substr(24, 8), "........");
  EXPECT_EQ(line.substr(64), "CON HIGH");

  EXPECT_EQ(Jex("NAME.Set B data"), "");
  EXPECT_EQ(Jex("GET DATA"), "");
  EXPECT_EQ(Message(), "POD DATA = 0x5A");
  EXPECT_EQ(Jex("GET A0"), "");
  EXPECT_EQ(Message(), "POD A0 = 0x1");

  // The before-command hook makes the next command read the state again.
  const std::size_t reads = Sent(5).size();
  JEX_StateText();
  EXPECT_EQ(Sent(5).size(), reads);
  JEX_BeforeCommand();
  JEX_StateText();
  EXPECT_EQ(Sent(5).size(), reads + 1);
}

TEST_F(JexTest, ScriptFunctionsAnswerFromTheModule) {
  {
    auto lock = box_.Lock();
    box_.stimuli.outside = 0x3C00;
    box_.stimuli.levelState = 2;
    box_.stimuli.inputCodes[3] = 0x80;
  }
  EXPECT_EQ(Jex("MODE D INRISE"), "");
  struct Case {
    const char* expression;
    const char* value;
  };
  const Case cases[] = {
      {"POD(B)", "0x3C"},          {"POD(B2)", "0x1"},     {"POD(B1)", "0x0"},
      {"POD(AB)", "0x3C00"},       {"TRIGGER(D)", "0xFF"}, {"TRIGGER(C)", "0x0"},
      {"LEVEL()", "0x0"},          {"CON()", "0x0"},        {"VERSION.BUILD()", "0x4559"},
      {"POD(X9)", "##JEX_NOSPOD"}, {"IN(A0)", "##JEX_NOSPOD"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
  // IN() in volts: code 128 is 128 * 10 / 514 V.
  CommandEntry* root = DEV_Jex()->rootTable;
  DEV_Jex()->rootTable = g_evalTable;
  CBF_NoteTableChange();
  ASSERT_EQ(CBF_Execute("S::X IN(I3)"), 1);
  DEV_Jex()->rootTable = root;
  CBF_NoteTableChange();
  ASSERT_EQ(PAR_Result().type, kParFloat);
  EXPECT_EQ(Sent(7).back()[16], 3);
  EXPECT_EQ(JEX_ReadInputMillivolts(3), (128 * 10000 + 257) / 514);
}

TEST_F(JexTest, PldFilesAreReadStrictlyAndSentInBlocks) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
  };
  const std::vector<std::uint8_t> data = {0x12, 0x34, 0x56};
  const Case cases[] = {
      {"only the end record", kEnd, ""},
      {"a damaged sum", Record(0, 0, data, 1) + kEnd, "!!wrong checksum"},
      {"lower-case digits", ":03000000123456" + std::string("5f\n") + kEnd, "!!illegal file"},
      {"a bad start", "#03000000\n" + kEnd, "!!illegal file"},
      {"data past the image", Record(0, 0x40, data) + kEnd, "!!illegal file"},
      {"a cut record", ":0300000012", "!!illegal file"},
  };
  for (const Case& c : cases) {
    Clear();
    const std::string path = Write("case.hex", c.text);
    EXPECT_EQ(Jex("PLDLOAD " + path), c.key) << c.name;
    EXPECT_TRUE(Sent(12).empty()) << c.name;
  }
  EXPECT_EQ(Jex("PLDLOAD " + dir_ / "missing.hex"), "#FILE_ERRNFD");
  // Comments, line ends and the end-of-file character are passed over.
  Clear();
  const std::string text = "$ comment\r\n comment\n" + Record(0, 2, data) + "\r\n" + kEnd + "\x1A" + "garbage";
  EXPECT_EQ(Jex("PLDLOAD " + Write("ok.hex", text)), "");
  const auto blocks = Sent(12);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0][9], 1);  // the only block is the first
  EXPECT_EQ(blocks[0].size(), 144u + 5);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.stimuli.pld, (std::vector<std::uint8_t>{0, 0, 0x12, 0x34, 0x56}));
}

TEST_F(JexTest, PldImageOfObjcopyGoesOutInBlocksOf4096) {
  if (std::system("objcopy --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy is not installed";
  std::vector<std::uint8_t> image(9000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  const std::string bin = dir_ / "pld.bin";
  WriteFile(bin, std::string(image.begin(), image.end()));
  const std::string hex = dir_ / "pld.hex";
  ASSERT_EQ(std::system(("objcopy -I binary -O ihex " + bin + " " + hex).c_str()), 0);
  Clear();
  EXPECT_EQ(Jex("PLDLOAD " + hex), "");
  std::vector<int> subs, offsets, counts;
  for (const auto& b : Sent(12)) {
    subs.push_back(b[9]);
    offsets.push_back(static_cast<int>(LoadU32LE(&b[16])));
    counts.push_back(static_cast<int>(LoadU32LE(&b[24])));
  }
  EXPECT_EQ(subs, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(offsets, (std::vector<int>{0, 4096, 8192}));
  EXPECT_EQ(counts, (std::vector<int>{4096, 4096, 808}));
  auto lock = box_.Lock();
  EXPECT_EQ(box_.stimuli.pld, image);
}

TEST_F(JexTest, ExtendedAddressRecordsPlaceTheData) {
  // Type 4 sets the upper address; the image ends at the highest byte.
  std::string text = Record(4, 0, {0x00, 0x01}) + Record(0, 0x0010, {0xAB, 0xCD}) + kEnd;
  text += std::string(2 * 0x10012, ' ').replace(0, 1, "$") + "\n";  // room for the image
  Clear();
  EXPECT_EQ(Jex("PLDLOAD " + Write("ext.hex", text)), "");
  std::vector<int> counts;
  for (const auto& b : Sent(12)) counts.push_back(static_cast<int>(LoadU32LE(&b[24])));
  std::vector<int> expect(16, 4096);
  expect.push_back(0x12);
  EXPECT_EQ(counts, expect);
  auto lock = box_.Lock();
  ASSERT_EQ(box_.stimuli.pld.size(), 0x10012u);
  EXPECT_EQ(box_.stimuli.pld[0x10010], 0xAB);
  EXPECT_EQ(box_.stimuli.pld[0x10011], 0xCD);
  EXPECT_EQ(box_.stimuli.pld[0x1000F], 0);
}

TEST_F(JexTest, PldLoadErrorOfTheModuleStopsTheTransfer) {
  {
    auto lock = box_.Lock();
    box_.stimuli.pldStatus = 0x22;
  }
  std::string text;
  for (unsigned a = 0; a < 0x2000; a += 16) text += Record(0, a, std::vector<std::uint8_t>(16, 0xA5));
  text += kEnd;
  EXPECT_EQ(Jex("PLDLOAD " + Write("big.hex", text)), "!!JEX PLD load error");
  EXPECT_EQ(Sent(12).size(), 1u);
}

TEST_F(JexTest, PulseLimitsAndSettingsMessage) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"PULSE.Width 6.5535ms", ""},                  // 1280 x 65535 units
      {"PULSE.Width 6.5536ms", "##cbf_valtoolarge"},  // one step more
      {"PULSE.Width 50ns", "##cbf_valtoosmall"},
      {"PULSE.PERiod 6.5535ms", ""},                 // equal to the width
      {"PULSE.PERiod 6.5534ms", "##cbf_valtoosmall"},
  };
  for (const Case& c : cases) EXPECT_EQ(Jex(c.line), c.key) << c.line;
  EXPECT_EQ(JEX_State().width, 1280 * 65535);

  EXPECT_EQ(Jex("PULSE.RESet"), "");
  EXPECT_EQ(Jex("PULSE.SELect C2"), "");
  Clear();
  EXPECT_EQ(Jex("PULSE.Pulse 1us 100ms +"), "");
  const auto pulse = Sent(8);
  ASSERT_EQ(pulse.size(), 1u);
  EXPECT_EQ(LoadU16LE(&pulse[0][16]), 5);       // 1 us in 2560-unit steps
  EXPECT_EQ(LoadU16LE(&pulse[0][18]), 2);
  EXPECT_EQ(pulse[0][20], 1);                   // periodic
  EXPECT_EQ(LoadU16LE(&pulse[0][24]), 62500);   // 500000 steps halved, then twice more
  EXPECT_EQ(LoadU16LE(&pulse[0][26]), 8);
  EXPECT_EQ(pulse[0][28], 8 * (7 - 2) + 2);     // groups in reverse order
  EXPECT_TRUE((JEX_State().levels >> 18) & 1);  // "+" sets the pin's level
  EXPECT_FALSE(JEX_State().negative);

  const std::string path = dir_ / "pulse.cmm";
  EXPECT_EQ(Jex("STOre " + path + " PULSE"), "");
  std::string text = ReadText(path);
  EXPECT_NE(text.find(" PULSE.RESET\n PULSE.PULSE 1.000us 100.000ms +\n PULSE.SELECT C2\n"), std::string::npos) << text;
  // Without a pin no PULSE.SELECT line; the script restores the settings.
  EXPECT_EQ(Jex("PULSE.SELect"), "");
  EXPECT_EQ(Jex("STOre " + path + " PULSE"), "");
  text = ReadText(path);
  EXPECT_EQ(text.find("PULSE.SELECT"), std::string::npos) << text;
  EXPECT_EQ(Jex("PULSE.RESet"), "");
  Do(path);
  EXPECT_TRUE(JEX_State().periodic);
  EXPECT_EQ(JEX_State().period, 1280000000);
  EXPECT_EQ(JEX_State().width, 12800);

  // Single pulses only without the periodic mode.
  Clear();
  EXPECT_EQ(Jex("PULSE.Single 3"), "");
  EXPECT_TRUE(Sent(9).empty());
  EXPECT_EQ(Jex("PULSE.PERiod OFF"), "");
  EXPECT_EQ(Jex("PULSE.Single 3"), "");
  EXPECT_FALSE(JEX_State().periodic);
  EXPECT_EQ(Sent(9).size(), 3u);
}

TEST_F(JexTest, AnalogOutputsInVolts) {
  struct Case {
    const char* line;
    const char* key;
    int code;  // sent, -1 none
  };
  const Case cases[] = {
      {"OUT.Set O1 2.5", "", 129},
      {"OUT.Set O2 4.99", "", 255},  // 256 is taken as 255
      {"OUT.Set O3 5.0", "##cbf_valtoolarge", -1},
      {"OUT.Set O0 3", "", -1},       // an integer is no voltage
  };
  for (const Case& c : cases) {
    Clear();
    EXPECT_EQ(Jex(c.line), c.key) << c.line;
    const auto sent = Sent(6);
    if (c.code < 0) {
      EXPECT_TRUE(sent.empty()) << c.line;
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.line;
      EXPECT_EQ(sent[0][17], c.code) << c.line;
    }
  }
  EXPECT_EQ(Jex("OUT.Set I0 1.0"), "##cbf_invcomm");  // an input is no output
  EXPECT_EQ(Jex("IN.Mode I2 PDIFF"), "");
  EXPECT_EQ(Sent(7).back()[17], 3);
}

TEST_F(JexTest, AttachAndDetachAreAnnouncedByThePoll) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 255};
  }
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  FakeClock::AdvanceMs(1500);
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  EXPECT_EQ(JEX_State().present, 0);
  EXPECT_EQ(Message(), "STIMULI GENERATOR detached");
  // Absent: the settings are kept, nothing is sent, the state line is empty.
  Clear();
  EXPECT_EQ(Jex("SET C 0x33"), "");
  EXPECT_TRUE(Sent(4).empty());
  EXPECT_EQ(JEX_StateText(), std::string(72, ' '));
  EXPECT_EQ(Jex("GET C"), "##JEX_NOSPOD");
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 28, 255};
  }
  FakeClock::AdvanceMs(1500);
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  EXPECT_EQ(JEX_State().present, 1);
  EXPECT_TRUE(JEX_State().unit);
  EXPECT_EQ(Message(), "STIMULI GENERATOR attached");
  // The kept levels go out once the module is there, and the unit starts.
  const auto modes = Sent(4);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.back()[26], 0x33);
  EXPECT_EQ(Sent(1).size(), 1u);
}

TEST_F(JexTest, CounterPinTakesTheModuleBusHook) {
  auto select = [](int pin) {
    return CBF_TryCall([](void* p) { JEX_SelectCounterPin(*static_cast<int*>(p)); }, &pin);
  };
  EXPECT_EQ(Jex("NAME.Set C5 strobe"), "");
  ASSERT_EQ(select(21), 1);  // C5
  EXPECT_EQ(JEX_State().counterPin, 21);
  EXPECT_STREQ(DEV_TorvixLabel(), " STROBE  ");  // the label: the name centred in nine
  auto modes = Sent(4);
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.back()[20], 21);
  EXPECT_EQ(modes.back()[23], 21);
  // Another user of the module bus takes the hook: the pin is released.
  Clear();
  DEV_ClearTorvixHook();
  EXPECT_EQ(JEX_State().counterPin, kJexNoCounterPin);
  modes = Sent(4);
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0][20], 255);
  // Only the 64 digital pins, and only group A on the small module.
  EXPECT_EQ(select(64), 0);
  JEX_State().variant = true;
  EXPECT_EQ(select(8), 0);
  EXPECT_EQ(select(7), 1);
  JEX_State().variant = false;
  // The reset gives the hook back.
  EXPECT_EQ(Jex("RESet"), "");
  EXPECT_EQ(JEX_State().counterPin, kJexNoCounterPin);
  EXPECT_STREQ(DEV_TorvixLabel(), " TORVIX  ");
}

TEST_F(JexTest, PinIndicatorOfTheSmallModule) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 16, 255};
  }
  JEX_Init();
  ASSERT_TRUE(JEX_State().variant);
  Clear();
  EXPECT_EQ(Jex("SET B3 ON"), "");
  auto marks = Sent(3);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0][16], 247);  // bit 3
  EXPECT_EQ(marks[0][17], 253);  // group B
  // After the command the indicator is due, the next poll clears it.
  JEX_Poll(0);
  JEX_Poll(0);
  marks = Sent(3);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1][16], 255);
  EXPECT_EQ(marks[1][17], 255);
  // The small module has no pulse generator and no analog channels.
  Clear();
  EXPECT_EQ(Jex("PULSE.Width 2us"), "");
  EXPECT_EQ(Jex("OUT.Set O0 1.0"), "");
  EXPECT_TRUE(Sent(8).empty());
  EXPECT_TRUE(Sent(6).empty());
}

TEST_F(JexTest, PatternGeneratorOfTheUnitSpeaksOnTheToolsChannel) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 28, 255};
  }
  JEX_Init();
  ASSERT_TRUE(JEX_State().unit);
  Clear();
  const std::string file = dir_ / "kvn.pat";
  WriteFile(file, "SET A 0x81\nSET A0 0\nSTOP\n");
  EXPECT_EQ(Jex("Pattern.RP " + file), "");
  const auto downloads = Sent(62);
  ASSERT_FALSE(downloads.empty());
  EXPECT_FALSE(Sent(60).empty());  // the control messages
  // The settings script of the tool carries the pattern generator's lines.
  const std::string path = dir_ / "pat.cmm";
  EXPECT_EQ(Jex("STOre " + path + " PATTERN"), "");
  EXPECT_NE(ReadText(path).find(" PATTERN."), std::string::npos) << ReadText(path);

  // A module without the pattern generator locks the group once the poll
  // sees it attached.
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 255};
  }
  FakeClock::AdvanceMs(1500);
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 17, 255};
  }
  FakeClock::AdvanceMs(1500);
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  ASSERT_EQ(JEX_State().present, 1);
  EXPECT_EQ(Jex("Pattern.RP " + file), "##cbf_lockcomm");
  // The unit unlocks it again.
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 255};
  }
  FakeClock::AdvanceMs(1500);
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 28, 255};
  }
  FakeClock::AdvanceMs(1500);
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  EXPECT_EQ(Jex("Pattern.RP " + file), "");
}

TEST_F(JexTest, CountSelectTakesAPinOfTheTool) {
  {
    auto lock = box_.Lock();
    box_.counter = LinkBoxEmulator::Counter{};
    box_.counter.on = true;
  }
  COUNT_Reset(CounterInstance::Jex);
  ASSERT_TRUE(COUNT_Present());
  Clear();
  EXPECT_EQ(Jex("COUNT.Select A3"), "");
  EXPECT_EQ(JEX_State().counterPin, 3);
  EXPECT_STREQ(DEV_TorvixLabel(), "   A3    ");
  ASSERT_FALSE(Sent(4).empty());
  EXPECT_EQ(Sent(4).back()[20], 3);
  const std::string path = dir_ / "count.cmm";
  EXPECT_EQ(Jex("STOre " + path + " COUNT"), "");
  EXPECT_NE(ReadText(path).find(" COUNT.SELECT A3\n"), std::string::npos) << ReadText(path);
  EXPECT_EQ(Jex("COUNT.Select I0"), "##cbf_invcomm");
  EXPECT_EQ(Jex("COUNT.Select"), "");
  EXPECT_EQ(JEX_State().counterPin, kJexNoCounterPin);
  EXPECT_STREQ(DEV_TorvixLabel(), " TORVIX  ");
  EXPECT_EQ(Jex("STOre " + path + " COUNT"), "");
  EXPECT_EQ(ReadText(path).find("COUNT.SELECT"), std::string::npos) << ReadText(path);
}

TEST_F(JexTest, ViewsShowVoltsModesAndNames) {
  {
    auto lock = box_.Lock();
    box_.stimuli.inputCodes[0] = 0;
    box_.stimuli.inputCodes[1] = 128;
    box_.stimuli.inputCodes[7] = 255;
  }
  EXPECT_EQ(Jex("IN.Mode I1 DIFF"), "");
  EXPECT_EQ(Jex("IN.Mode I7 PDIFF"), "");
  Clear();
  const std::vector<std::string> in = JEX_InputViewLines();
  ASSERT_EQ(in.size(), 9u);
  EXPECT_EQ(in[0], std::string(25, ' ') + "|    |    |    |    |    |    |    |    |    |    |");
  EXPECT_EQ(in[1], "   I0     0.000V         ");
  EXPECT_EQ(in[2], "   I1     2.490V (diff)  " + std::string(24, '#'));
  EXPECT_EQ(in[8], "   I7     4.961V (pdiff) " + std::string(49, '#'));
  EXPECT_EQ(Sent(7).size(), 8u);  // every input read once
  // The outputs show the codes that were sent.
  EXPECT_EQ(Jex("OUT.Set O2 2.5"), "");
  const std::vector<std::string> out = JEX_OutputViewLines();
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[1], "   O0     0.000V  ");
  EXPECT_EQ(out[3], "   O2     2.509V  " + std::string(25, '#'));
  // Names: the default name in nine columns, then the user's.
  EXPECT_EQ(Jex("NAME.Set D4 Reset_Line_Long"), "");
  const std::vector<std::string> names = JEX_NameListLines();
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kJexPinCount));
  EXPECT_EQ(names[28], "D4       RESET_LIN");
  EXPECT_EQ(names[kJexAllPins], "ABCDEFGH ");
  EXPECT_EQ(Jex("NAME.RESet D4"), "");
  EXPECT_EQ(JEX_NameListLines()[28], "D4       ");
  // The commands open the windows.
  for (const char* line : {"IN", "OUT.VIEW", "NAME"}) EXPECT_EQ(Jex(line), "") << line;
}

// What an element of a dialog shows and the command line it runs.
struct Dialog {
  JexDialog which;
  const ElementEntry* Find(int number) const {
    for (const ElementEntry& e : JEX_DialogElements(which))
      if (e.enable && e.number == number && e.value) return &e;
    return nullptr;
  }
  std::string Text(int number) const {
    const ElementEntry* e = Find(number);
    if (!e) return "(none)";
    char buffer[64] = {};
    ElementValueArgs a;
    a.call = ElementCall::Text;
    a.buffer = buffer;
    a.capacity = sizeof buffer;
    const int n = e->value(*e, a);
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
  }
  int State(int number) const {
    const ElementEntry* e = Find(number);
    if (!e) return -1;
    ElementValueArgs a;
    return e->value(*e, a);
  }
  // The state the window system sends the display for the element (bit 0
  // the mark of a radio or check box).
  int Shown(int number) const {
    const ElementEntry* e = Find(number);
    return e ? WIN_ElementState(*e) & 0xFF : -1;
  }
  std::string Command(int number, const char* typed = "") const {
    const ElementEntry* e = Find(number);
    if (!e) return "(none)";
    std::string command;
    ElementValueArgs a;
    a.call = ElementCall::Command;
    a.command = &command;
    a.text = typed;
    return e->value(*e, a) ? command : "(nothing)";
  }
};

TEST_F(JexTest, DialogElementsShowTheSettingsAndRunTheirCommands) {
  const Dialog mode{JexDialog::Mode}, set{JexDialog::Set}, get{JexDialog::Get}, pulse{JexDialog::Pulse};
  // Mode: a radio per group and mode; the one of the group's mode is set.
  EXPECT_EQ(mode.Command(300 + 4), "MODE C IF");
  EXPECT_EQ(mode.Command(800 + 6), "MODE H ICF");
  EXPECT_EQ(Jex(mode.Command(300 + 4)), "");
  EXPECT_EQ(mode.State(300 + 4), 1);
  EXPECT_EQ(mode.State(300 + 1), 0);
  EXPECT_EQ(mode.State(100 + 1), 1);  // A is still IN
  // The display marks only the radio of each group's mode.
  for (const auto& [number, marked] : {std::pair{300 + 4, 1}, {300 + 1, 0}, {100 + 1, 1}, {100 + 4, 0}})
    EXPECT_EQ(mode.Shown(number) & 1, marked) << number;
  // Set: the wanted levels of a group, its pins and the words.
  EXPECT_EQ(set.Command(1001, "0x5A"), "S B 0x5A");
  EXPECT_EQ(Jex(set.Command(1001, "0x5A")), "");
  EXPECT_EQ(set.Text(1001), "0x5A");
  EXPECT_EQ(set.Text(1100), "0x5A00");  // AB
  EXPECT_EQ(set.Text(1106), "0x0000000000005A00");
  EXPECT_EQ(set.State(2000 + 9), 1);  // B1
  EXPECT_EQ(set.Command(2000 + 9), "S B1 OFF");
  EXPECT_EQ(set.Command(2000 + 8), "S B0 ON");
  EXPECT_EQ(set.Command(1104, "1"), "S ABCD 1");
  // Get: the levels the pins read back, read on each redraw.
  {
    auto lock = box_.Lock();
    box_.stimuli.outside = 0xC3;
  }
  EXPECT_EQ(Jex("MODE B OUT"), "");
  JEX_BeforeCommand();
  ASSERT_TRUE(JEX_ReadState());
  EXPECT_EQ(get.Text(1000), "0xC3");
  EXPECT_EQ(get.Text(1001), "0x5A");
  EXPECT_EQ(get.State(2000 + 7), 1);
  EXPECT_EQ(get.Command(1000, "1"), "(nothing)");
  // PULSE: the pin, the width and the period, the polarity and period radios.
  EXPECT_EQ(Jex("PULSE.SELect E1"), "");
  EXPECT_EQ(Jex("PULSE.Pulse 2us 1ms -"), "");
  EXPECT_EQ(pulse.Text(1), "E1");
  EXPECT_EQ(pulse.Text(5), "2.000us");
  EXPECT_EQ(pulse.Text(8), "1.000ms");
  EXPECT_EQ(pulse.State(4), 1);  // "-"
  EXPECT_EQ(pulse.State(7), 1);  // periodic
  for (const auto& [number, marked] : {std::pair{3, 0}, {4, 1}, {6, 0}, {7, 1}})
    EXPECT_EQ(pulse.Shown(number) & 1, marked) << "pulse radio " << number;
  // The pins' check boxes show the wanted levels.
  EXPECT_EQ(set.Shown(2000 + 9) & 1, 1);
  EXPECT_EQ(set.Shown(2000 + 8) & 1, 0);
  for (int n = 1; n <= 8; ++n) {
    const std::string line = pulse.Command(n, n == 1 ? "E2" : n == 5 ? "3us" : n == 8 ? "2ms" : "");
    EXPECT_EQ(Jex(line), "") << line;
  }
  EXPECT_EQ(JEX_State().pulsePin, 8 * 4 + 2);
  EXPECT_EQ(JEX_State().width, 3 * 12800);
  EXPECT_EQ(JEX_State().period, 2 * 12800000);
  // The commands without arguments open the windows.
  for (const char* line : {"MODE", "SET", "GET", "PULSE"}) EXPECT_EQ(Jex(line), "") << line;
}

TEST_F(JexTest, ABoxWithoutTheModuleSeesNoTrafficWhileIdle) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 255};
  }
  JEX_Init();
  ASSERT_EQ(JEX_State().present, 0);
  DEV_SetCurrent(DEV_Debugger());
  DEV_SetCommandLineDevice(DEV_Debugger());
  auto messages = [this] {
    auto lock = box_.Lock();
    return box_.messages;
  };
  const int before = messages();
  for (int round = 0; round < 3; ++round) {
    FakeClock::AdvanceMs(1500);
    for (int i = 0; i < 11; ++i) JEX_Poll(0);
  }
  EXPECT_EQ(messages(), before);
  // In use, the tool looks for its module.
  DEV_SetCurrent(DEV_Jex());
  FakeClock::AdvanceMs(1500);
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  EXPECT_GT(messages(), before);
}

}  // namespace

namespace {

// IN.PROfile plots the millivolts of the named inputs; a number after the
// pins is the interval.
TEST_F(JexTest, InputProfileSamplesTheNamedInputs) {
  {
    auto lock = box_.Lock();
    box_.stimuli.inputCodes[1] = 128;
    box_.stimuli.inputCodes[7] = 255;
  }
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  ASSERT_EQ(Jex("IN.PROfile I1 I7 1s"), "");
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  ProfileWindow* p = PROF_State(w);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->channels, 2);
  FakeClock::AdvanceMs(1001);
  WIN_DrawAll(1);
  ASSERT_EQ(p->write, 1);
  EXPECT_EQ(static_cast<int>(p->values[0][0]), JEX_ReadInputMillivolts(1));
  EXPECT_EQ(static_cast<int>(p->values[1][0]), JEX_ReadInputMillivolts(7));
  EXPECT_GT(JEX_ReadInputMillivolts(7), JEX_ReadInputMillivolts(1));
  WIN_Close(w);
  EXPECT_EQ(Jex("IN.PROfile X9"), "##cbf_invcomm");
  EXPECT_EQ(WIN_Count(), 0);
}

}  // namespace

// The window that the command opened, by its name.
WindowRecord* Opened(const char* name) {
  for (int i = 0; WindowRecord* w = WIN_At(i); ++i)
    if (w->name == name) return w;
  return nullptr;
}

// Hands the window a pointer event at a cell of its body.
void PointAt(WindowRecord& w, int state, int column, int line) {
  const int cw = std::max(w.cellWidth, 1), ch = std::max(w.cellHeight, 1);
  UiPointerEvent(w, state, (w.geometry.shownLeft + column) * cw + cw / 2, (w.geometry.shownTop + line) * ch + ch / 2);
}

// In the output view a drag that starts at the end of an output's bar sets
// the output as the pointer moves, to the code whose bar ends there; a
// press elsewhere only selects.  Line 0 is the scale, the bars start in
// column 18.
TEST_F(JexTest, OutputViewDragSetsTheOutputUnderThePointer) {
  ASSERT_EQ(Jex("OUT.Set O2 2.5"), "");  // code 129: a bar of 25 cells
  ASSERT_EQ(Jex("OUT.VIEW"), "");
  WindowRecord* w = Opened("_jex_out");
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  struct Case {
    int line, press;          // where the button goes down
    std::vector<int> moves;   // the columns it moves to, on the same line
    std::vector<int> codes;   // the codes sent (channel of the line)
  };
  const Case cases[] = {
      {3, 18 + 25, {18 + 10, 18 + 50, 18 + 90, 0}, {52, 255, 0}},  // O2 from its value: 10 cells, full, beyond, none
      {1, 18, {18 + 1, 18 + 1, 18 + 2}, {6, 11}},                    // O0 at 0: a move within the cell sends once
      {2, 19, {18 + 5}, {26}},                                        // one cell beside the value still takes hold
      {4, 18 + 20, {18 + 30}, {}},                                    // O3 pressed away from its value: selected only
      {0, 18, {18 + 30}, {}},                                         // the scale
  };
  for (const Case& c : cases) {
    Clear();
    PointAt(*w, 2, c.press, c.line);
    for (int column : c.moves) PointAt(*w, 8, column, c.line);
    PointAt(*w, 3, c.moves.back(), c.line);
    std::vector<int> codes;
    for (const auto& m : Sent(6)) {
      EXPECT_EQ(m[16], c.line - 1) << "line " << c.line;
      codes.push_back(m[17]);
    }
    EXPECT_EQ(codes, c.codes) << "line " << c.line << " pressed at " << c.press;
  }
  // The module holds the last code and the view shows it as volts and bar.
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.stimuli.outputCodes[2], 0);
    EXPECT_EQ(box_.stimuli.outputCodes[1], 26);
  }
  WIN_DrawAll(1);
  WIN_RedrawPass();
  const std::vector<std::string> out = JEX_OutputViewLines();
  EXPECT_EQ(out[1], "   O0     0.214V  " + std::string(2, '#'));
  EXPECT_EQ(out[2], "   O1     0.505V  " + std::string(5, '#'));
  EXPECT_EQ(out[3], "   O2     0.000V  ");
  // A motion with the button up sets nothing.
  Clear();
  PointAt(*w, 8, 18 + 40, 2);
  EXPECT_TRUE(Sent(6).empty());
}

// A double click on an output or on a pin name presets the command line
// with the command that sets it.
TEST_F(JexTest, DoubleClickPresetsTheCommandLine) {
  struct Case {
    const char* command;
    const char* window;
    int line;
    const char* typed;  // "" nothing
  };
  const Case cases[] = {
      {"OUT.VIEW", "_jex_out", 1, "OUT.S O0 "},
      {"OUT.VIEW", "_jex_out", 4, "OUT.S O3 "},
      {"OUT.VIEW", "_jex_out", 0, ""},  // the scale
      {"NAME.LIST", "_jex_names", 0, "NAME.S A0 "},
      {"NAME.LIST", "_jex_names", 28, "NAME.S D4 "},
      {"NAME.LIST", "_jex_names", kJexAllPins, "NAME.S ABCDEFGH "},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Jex(c.command), "") << c.command;
    WindowRecord* w = Opened(c.window);
    ASSERT_NE(w, nullptr) << c.window;
    WIN_DrawAll(1);
    WIN_RedrawPass();
    // Lines below the window are scrolled up to the top line.
    const int seen = std::max(w->geometry.height - w->geometry.shownTop, 1);
    w->geometry.scrollLine = c.line < seen ? 0 : c.line;
    const int at = c.line - w->geometry.scrollLine;
    CBF_SetTypedText("", -1);
    PointAt(*w, 2, 3, at);
    PointAt(*w, 3, 3, at);
    PointAt(*w, 4, 3, at);
    PointAt(*w, 3, 3, at);
    EXPECT_EQ(CBF_TypedText(), c.typed) << c.window << " line " << c.line;
  }
  // A single click presets nothing.
  ASSERT_EQ(Jex("NAME.LIST"), "");
  WindowRecord* w = Opened("_jex_names");
  ASSERT_NE(w, nullptr);
  CBF_SetTypedText("", -1);
  PointAt(*w, 2, 3, 5);
  PointAt(*w, 3, 3, 5);
  EXPECT_EQ(CBF_TypedText(), "");
}

namespace {

// The stimuli generator's COUNT.PROfile plots its own counter: the tool's
// instance counts events while the debugger's stays in FREQUENCY mode, and
// the window's Setup button opens the tool's counter state window.
TEST_F(JexTest, CounterProfileSamplesTheToolsCounter) {
  {
    auto lock = box_.Lock();
    box_.counter = LinkBoxEmulator::Counter{};
    box_.counter.on = true;
    box_.counter.eventStep = 37;
    box_.counter.stampStep = 1000000;  // one second a reading
  }
  COUNT_Reset(CounterInstance::Jex);
  ASSERT_TRUE(COUNT_Present());
  COUNT_Reset(CounterInstance::Debugger);
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  ASSERT_EQ(Jex("COUNT.MODE EH"), "");
  ASSERT_EQ(Jex("COUNT.PROfile 1s"), "");
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  ProfileWindow* p = PROF_State(w);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->header, "events/sec");
  for (int i = 0; i < 4; ++i) {
    FakeClock::AdvanceMs(1001);
    WIN_DrawAll(1);
  }
  EXPECT_FALSE(WIN_InvalidMark(w));
  EXPECT_EQ(p->plot[0][1022], 37 * COUNT_GetFactor(CounterInstance::Jex) * 256);
  EXPECT_FALSE(COUNT_IsContinuous(CounterInstance::Debugger));

  ASSERT_NE(w.buttonTable, nullptr);
  EXPECT_STREQ(w.buttonTable[0].label, "[:compound]Setup...");
  WIN_SetCurrent(&w);
  PROF_Button(w, ProfileButton::Setup);
  ASSERT_EQ(WIN_Count(), 2);
  WindowRecord* state = WIN_At(0) == &w ? WIN_At(1) : WIN_At(0);
  EXPECT_EQ(state->device, DEV_Jex());
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
}

}  // namespace

namespace {

// The softkeys of the command line as the typed text leaves them.
std::vector<std::string> SoftkeyLabels(int count) {
  std::vector<SoftkeySlot> keys(static_cast<std::size_t>(count));
  CBF_BuildSoftkeys(CBF_TopLevel(), keys.data(), count);
  std::vector<std::string> labels;
  for (const SoftkeySlot& k : keys) labels.emplace_back(CBF_SoftkeyLabel(k));
  return labels;
}

// A digital pin argument offers a folder per group and one of the words on
// the softkeys; a folder holds its group and the group's pins, named pins
// by their names.
TEST_F(JexTest, PinArgumentsOfferAFolderPerGroup) {
  ASSERT_EQ(Jex("NAME.Set C5 strobe"), "");
  DEV_SetCommandLineDevice(DEV_Jex());
  CBF_ResetCommandLine();
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  // While the line is typed nothing opens; the keys offer the folders.
  for (const char* typed : {"SET ", "MODE ", "GET ", "PULSE.SELect ", "NAME.RESet ", "COUNT.Select "}) {
    CBF_SetTypedText(typed, -1);
    CBF_PreviewTypedLine();
    EXPECT_EQ(WIN_Count(), 0) << typed;
    EXPECT_EQ(SoftkeyLabels(12)[0], "    a    ") << typed;
  }
  EXPECT_NE(JEX_Pins()[21].userName[0], '\0');  // NAME.RESet was only typed
  CBF_SetTypedText("SET ", -1);
  CBF_PreviewTypedLine();
  std::vector<std::string> top = SoftkeyLabels(12);
  top.resize(9);
  EXPECT_EQ(top, (std::vector<std::string>{"    a    ", "    b    ", "    c    ", "    d    ", "    e    ",
                                            "    f    ", "    g    ", "    h    ", "  words  "}));
  std::vector<SoftkeySlot> keys(12);
  CBF_BuildSoftkeys(CBF_TopLevel(), keys.data(), 12);
  CBF_PressSoftkey(keys[2]);
  std::vector<std::string> group = SoftkeyLabels(12);
  group.resize(9);
  EXPECT_EQ(group, (std::vector<std::string>{"    C    ", "   C0    ", "   C1    ", "   C2    ", "   C3    ",
                                              "   C4    ", " STROBE  ", "   C6    ", "   C7    "}));
  CBF_SetTypedText("SET ", -1);
  CBF_PreviewTypedLine();
  CBF_BuildSoftkeys(CBF_TopLevel(), keys.data(), 12);
  CBF_PressSoftkey(keys[8]);
  std::vector<std::string> words = SoftkeyLabels(12);
  words.resize(7);
  EXPECT_EQ(words, (std::vector<std::string>{"   AB    ", "   CD    ", "   EF    ", "   GH    ", "  ABCD   ",
                                              "  EFGH   ", "ABCDEFGH "}));
  CBF_SetTypedText("", -1);
  DEV_SetCommandLineDevice(DEV_Debugger());
  CBF_ResetCommandLine();
  // Every pin is found inside its folder, by its default name or its
  // user's name.
  EXPECT_EQ(Jex("SET STROBE ON"), "");
  EXPECT_EQ(Jex("SET EF 0x1234"), "");
  EXPECT_EQ(Jex("SET H 0x80"), "");
  EXPECT_EQ(JEX_State().levels, 0x8000123400200000ull);
  EXPECT_EQ(Jex("SET X9 1"), "##cbf_invcomm");
}

// The counter window's pin field shows the label of the tool's counter pin
// and is greyed while the module is absent.
TEST_F(JexTest, CounterWindowShowsTheCounterPinsLabel) {
  ASSERT_EQ(COUNT_OpenStateWindow(CounterInstance::Jex), 1);
  WindowRecord* w = nullptr;
  for (int i = 0; WindowRecord* at = WIN_At(i); ++i) w = at;
  ASSERT_NE(w, nullptr);
  const ElementEntry* field = nullptr;
  for (const ElementEntry* e = w->geometry.elements; e && e->enable; ++e)
    if (e->number % 1000 == 60 && e->value) field = e;
  ASSERT_NE(field, nullptr);
  auto shown = [field](int* state) {
    char buffer[64] = {};
    ElementValueArgs a;
    a.call = ElementCall::Text;
    a.buffer = buffer;
    a.capacity = sizeof buffer;
    const int n = field->value(*field, a);
    *state = a.state;
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
  };
  auto command = [field](const char* typed) {
    std::string line;
    ElementValueArgs a;
    a.call = ElementCall::Command;
    a.command = &line;
    a.text = typed;
    return field->value(*field, a) ? line : "(nothing)";
  };
  int state = -1;
  EXPECT_EQ(shown(&state), "");
  EXPECT_EQ(state, 0);
  ASSERT_EQ(Jex("NAME.Set C5 strobe"), "");
  ASSERT_EQ(Jex("COUNT.Select C5"), "");
  EXPECT_EQ(shown(&state), "STROBE");
  EXPECT_EQ(command("A2"), "C.S A2");
  // Without the module the field is greyed and runs nothing.
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 255};
  }
  FakeClock::AdvanceMs(1500);
  for (int i = 0; i < 11; ++i) JEX_Poll(0);
  ASSERT_EQ(JEX_State().present, 0);
  EXPECT_EQ(shown(&state), "STROBE");
  EXPECT_EQ(state, 2);
  EXPECT_EQ(command("A2"), "(nothing)");
  WIN_Close(*w);
}

}  // namespace
