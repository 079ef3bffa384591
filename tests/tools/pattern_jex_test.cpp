// The stimuli generator's pattern generator beside the probe's: a program
// editor compiles into the generator it was opened for, and the loopback
// box's stimuli module receives the download's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/message.h"
#include "tests/support/box_fixture.h"
#include "tools/edit.h"
#include "tools/jex.h"
#include "tools/pattern.h"
#include "trace/items/listitem.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

class PatternJexTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.pattern.fitted = true;
      box_.boxInfo = {1, 28, 255};  // the stimuli module with its unit
    }
    ANA_ItemConfig().patternGenerator = true;
    PAT_RegisterCommands();
    PAT_Reset(PAT_ProbeGenerator());
    JEX_RegisterDevice();
    JEX_Init();
    ASSERT_TRUE(JEX_State().unit);
  }
  void TearDown() override {
    ANA_ItemConfig().patternGenerator = false;
    BoxEmulatorTest::TearDown();
  }
  std::string Run(SystemDevice* device, const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(device);
    if (device == DEV_Jex()) JEX_BeforeCommand();
    CBF_Execute(line.c_str());
    return std::string(WIN_MessageHelpKey());
  }
  // The editor window that the last command opened.
  WindowRecord* Editor(int before) {
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* w = WIN_At(i); w && EDIT_CheckLine(*w, "RPT 0") == 0) return w;
    ADD_FAILURE() << "no program window among " << WIN_Count() << " (" << before << " before)";
    return nullptr;
  }
  std::vector<std::vector<std::uint8_t>> StimuliDownloads() {
    auto lock = box_.Lock();
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& m : box_.stimuli.messages)
      if (m.size() > 8 && m[8] == kPatMsgDownload) out.push_back(m);
    return out;
  }
  std::size_t ProbeDownloads() {
    auto lock = box_.Lock();
    return box_.pattern.downloads.size();
  }
};

TEST_F(PatternJexTest, TheToolsEditorCompilesIntoTheToolsGenerator) {
  const int before = WIN_Count();
  ASSERT_EQ(Run(DEV_Jex(), "P.P " + (dir_ / "pins.pat")), "");
  WindowRecord* w = Editor(before);
  ASSERT_NE(w, nullptr);
  // The debugger's group runs in between.
  ASSERT_EQ(Run(DEV_Debugger(), "PATTERN.TM F"), "");
  // The window checks the lines of the tool's language still.
  EXPECT_EQ(EDIT_CheckLine(*w, "SET A0 1 H 0x80"), 1);
  EXPECT_EQ(EDIT_CheckLine(*w, "TRIGGER TX"), 0);
  const std::size_t probe = ProbeDownloads();
  const std::size_t stimuli = StimuliDownloads().size();
  EDIT_SetText(*w, "STANDBY B:0x3C\nSET A 0x81 H7:1\n");
  ASSERT_EQ(EDIT_Compile(*w), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(PAT_JexGenerator().lastStep, 1);  // SET and STOP
  EXPECT_EQ(PAT_JexGenerator().state, kPatArmed);
  EXPECT_EQ(PAT_ProbeGenerator().lastStep, -1);
  EXPECT_EQ(ProbeDownloads(), probe);
  // The module received the stand-by pattern and nine bytes a step.
  const auto downloads = StimuliDownloads();
  ASSERT_EQ(downloads.size(), stimuli + 1);
  const std::vector<std::uint8_t>& m = downloads.back();
  EXPECT_EQ(LoadU32LE(&m[16]), 0u);
  EXPECT_EQ(LoadU32LE(&m[24]), 2u);
  const std::vector<std::uint8_t> expected = {
      0,    0, 0x3C, 0, 0, 0, 0, 0, 0,     // a 0 byte and the stand-by pattern
      0,    0x81, 0, 0, 0, 0, 0, 0, 0x80,  // SET
      0x02, 0x81, 0, 0, 0, 0, 0, 0, 0x80,  // STOP
  };
  ASSERT_EQ(m.size(), 144 + expected.size());
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 144, m.end()), expected);
  WIN_Close(*w);
}

TEST_F(PatternJexTest, TheDebuggersEditorCompilesIntoTheProbesGenerator) {
  const int before = WIN_Count();
  ASSERT_EQ(Run(DEV_Debugger(), "PATTERN.P " + (dir_ / "probe.pat")), "");
  WindowRecord* w = Editor(before);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Run(DEV_Jex(), "P.TM F"), "");
  EXPECT_EQ(EDIT_CheckLine(*w, "TRIGGER TX"), 1);
  EXPECT_EQ(EDIT_CheckLine(*w, "BUSA"), 0);
  const std::size_t stimuli = StimuliDownloads().size();
  EDIT_SetText(*w, "SET 0x155\n");
  ASSERT_EQ(EDIT_Compile(*w), 1) << WIN_MessageHelpKey();
  EXPECT_EQ(PAT_ProbeGenerator().lastStep, 2);  // SET, STOP and one more
  EXPECT_EQ(PAT_JexGenerator().lastStep, -1);
  EXPECT_EQ(StimuliDownloads().size(), stimuli);
  auto lock = box_.Lock();
  EXPECT_EQ(box_.pattern.stepCount, 3u);
  WIN_Close(*w);
}

TEST_F(PatternJexTest, TheToolsStatusPollSetsTheStateAndTheTicker) {
  WriteFile(dir_ / "kvn.pat", "SET A 1\n");
  ASSERT_EQ(Run(DEV_Jex(), "P.RP " + (dir_ / "kvn.pat")), "");
  PatGenerator& g = PAT_JexGenerator();
  // Off, a status of the module changes nothing.
  {
    auto lock = box_.Lock();
    box_.stimuli.patternStatus = 0x05;
  }
  PAT_Poll(g, 0);
  EXPECT_EQ(g.state, kPatOff);
  ASSERT_EQ(Run(DEV_Jex(), "P.SS"), "");
  ASSERT_EQ(g.state, kPatArmed);
  struct Case {
    std::uint8_t status;
    int state;
    const char* ticker;  // after the poll: one shift each 500 ms
  };
  const Case cases[] = {
      {0x04, kPatArmed, ".........."},     {0x05, kPatWaiting, ".........."},
      {0x10, kPatTriggered, ".........5"}, {0x16, kPatStopped, "........55"},
      {0x14, kPatArmed, ".......555"},
  };
  std::int64_t now = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.status));
    {
      auto lock = box_.Lock();
      box_.stimuli.patternStatus = c.status;
    }
    PAT_Poll(g, now);
    EXPECT_EQ(g.state, c.state);
    // Blanks as dots, the status mark as 5.
    std::string shown;
    for (char t : g.ticker) shown += t == 5 ? '5' : t == ' ' ? '.' : '?';
    EXPECT_EQ(shown, c.ticker);
    // A poll within the 500 ms does not shift.
    PAT_Poll(g, now + 499);
    now += 500;
  }
  ASSERT_EQ(Run(DEV_Jex(), "P.OFF"), "");
  PAT_Poll(g, now);
  EXPECT_EQ(std::string(g.ticker.begin(), g.ticker.end()), std::string(10, ' '));
}

TEST_F(PatternJexTest, TheToolsControlsCarryTheSettingsWithoutSwitchingOff) {
  WriteFile(dir_ / "kvn.pat", "SET A 1\n");
  ASSERT_EQ(Run(DEV_Jex(), "P.RP " + (dir_ / "kvn.pat")), "");
  {
    auto lock = box_.Lock();
    box_.stimuli.messages.clear();
  }
  for (const char* line : {"P.A", "P.TM F", "P.TS H5", "P.TL ON", "P.CM R", "P.CE L", "P.OFF", "P.S"})
    ASSERT_EQ(Run(DEV_Jex(), line), "") << line;
  std::vector<std::vector<int>> got;
  {
    auto lock = box_.Lock();
    for (const auto& m : box_.stimuli.messages)
      if (m[8] == kPatMsgControl) got.push_back({m[9], m[16], m[17], m[18], m[19]});
  }
  const std::vector<std::vector<int>> expected = {
      {3, 0x00, 0x34, 0, 0},    // clear after Init, still off: CEnable ALways (2 << 3), 0x20 and 0x04
      {1, 0x80, 0x30, 0, 0},    // armed
      {255, 0x98, 0x30, 0, 0},  // TMode Falling (3 << 3), armed still
      {255, 0xD9, 0x30, 0, 0},  // TSelect H5: 0x11 & 7, 0x10 << 2
      {255, 0xF9, 0x30, 0, 0},  // TLatch ON (1 << 5)
      {255, 0xF9, 0x32, 0, 0},  // CMode Rising (2)
      {255, 0xF9, 0x2A, 0, 0},  // CEnable Low (1 << 3)
      {0, 0x79, 0x2E, 0, 0},    // OFF
      {1, 0xF9, 0x2A, 0, 0},    // Step arms first
      {2, 0xF9, 0x2A, 0, 0},
  };
  EXPECT_EQ(got, expected);
}

TEST_F(PatternJexTest, TheToolsStateWindowSendsTheShortForm) {
  WriteFile(dir_ / "kvn.pat", "SET A 1\nDELAY 100ns\n");
  ASSERT_EQ(Run(DEV_Jex(), "P.RP " + (dir_ / "kvn.pat")), "");
  ASSERT_EQ(Run(DEV_Jex(), "P"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->geometry.elements, nullptr);
  // Each element with a value: its command, or its text.
  const auto call = [](const ElementEntry& e, ElementCall what, const char* text = "") {
    std::string command;
    char buffer[256] = {};
    ElementValueArgs args;
    args.call = what;
    args.text = text;
    args.command = &command;
    args.buffer = buffer;
    args.capacity = sizeof buffer;
    const int n = e.value(e, args);
    if (what == ElementCall::Command) return n ? command : std::string();
    return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
  };
  std::vector<std::string> commands, texts;
  bool timing = false;
  for (const ElementEntry* e = w->geometry.elements; e->enable; ++e) {
    if (!e->value) continue;
    const char* label = WIN_ElementLabel(*e);
    if (label && std::string(label) == "[:ATIMING]Timing") timing = true;
    const std::string c = call(*e, ElementCall::Command, "other.pat");
    if (!c.empty()) commands.push_back(c);
    if (e->number >= 7 && e->number <= 9) texts.push_back(call(*e, ElementCall::Text));
  }
  EXPECT_FALSE(timing);  // the probe's alone
  for (const char* c : {"P.TS H4", "P.TS RESTART", "P.TM R", "P.TL", "P.CE AL", "P.CM S", "P.RP other.pat", "P.P",
                        "P.P *", "P.RES", "P.I", "P.SS", "P.S", "P.OFF", "P.A"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end()) << c;
  for (const std::string& c : commands) EXPECT_EQ(c.rfind("P.", 0), 0u) << c;
  // SET, the five delay steps of 100 ns in one and STOP: 7 steps of 20 ns.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "3.");
  EXPECT_NE(texts[1].find("140"), std::string::npos) << texts[1];
  EXPECT_EQ(texts[2], "7.");
  WIN_Close(*w);
}

}  // namespace
