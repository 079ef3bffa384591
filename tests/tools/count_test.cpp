// The event counter against the loopback box emulator's counter: gate
// encoding and display factors, the messages of a measurement, the hold and
// run of an edge count, COUNT.GO on the message line, the script functions,
// the settings lines, the time-base synchronisation, and the lock without
// counter hardware.  The state window's top line is checked as text here and
// on the screen by the display tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/os.h"
#include "core/par.h"
#include "core/zevfunc.h"
#include "drivers/linkint.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "tests/support/box_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/element_layout.h"
#include "tools/count.h"
#include "tools/jex.h"
#include "tools/profwin.h"
#include "window/chart.h"
#include "window/windef.h"
#include "tools/zov.h"
#include "window/scrproto.h"
#include "window/win.h"

namespace {

constexpr std::int64_t kMs = kCountTicksPerMs;

// The message line's text.
std::string MessageText() {
  char text[256] = {};
  WIN_CopyMessageText(text, sizeof text);
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Calls a script function of a device table by name.
std::uint64_t CallFunction(const ScriptFunctionEntry* table, const char* name) {
  for (const ScriptFunctionEntry* row = table; row->name[0] != '\0'; ++row) {
    if (std::strcmp(row->name, name) != 0) continue;
    EXPECT_NE(row->handler, nullptr) << name;
    EXPECT_EQ(row->resultType, static_cast<std::uint32_t>(kParTHex)) << name;
    if (!row->handler) return ~0ull;
    std::uint64_t result = 0;
    row->handler(&result, nullptr);
    return result;
  }
  ADD_FAILURE() << "no row " << name;
  return ~0ull;
}

class CountTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    ZOV_RegisterDevice();
    COUNT_Register();
    DEV_ClearTorvixHook();
    {
      auto lock = box_.Lock();
      box_.counter = LinkBoxEmulator::Counter{};
      box_.counter.on = true;
    }
    COUNT_Reset(CounterInstance::Zov);
    ASSERT_TRUE(COUNT_Present());
    // The BNC output is shared by the instances and outlives their resets.
    if (COUNT_BncOutput()) {
      ASSERT_EQ(Zov("COUNT.OUT OFF"), "");
    }
    Clear();
  }
  void TearDown() override {
    DEV_ClearTorvixHook();
    BoxEmulatorTest::TearDown();
  }
  // Runs the line on the ZOV; the help key of the message it left.
  std::string Zov(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Zov());
    CBF_Execute(line.c_str());
    return std::string(WIN_MessageHelpKey());
  }
  // The same typed by the user (state messages show only then).
  std::string Typed(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Zov());
    CBF_ExecuteAsTyped(("ZOV::" + line).c_str());
    return std::string(WIN_MessageHelpKey());
  }
  LinkBoxEmulator::Counter Box() {
    auto lock = box_.Lock();
    return box_.counter;
  }
  void Clear() {
    auto lock = box_.Lock();
    box_.counter.codes.clear();
    box_.counter.waitFlags.clear();
  }
  CounterState& S() { return COUNT_State(CounterInstance::Zov); }
};

// Gate time, mode and input prescale decide the hardware gate, the gate
// choice of the window's buttons and the display factor.
TEST_F(CountTest, GateAndFactorTable) {
  struct Case {
    const char* mode;
    const char* gate;
    std::uintptr_t prescale;  // the module-bus hook's (0: none installed)
    std::int64_t ticks;
    int choice, factor, shown;
    bool inexact, fine;
    int mantissa, gatePrescale;
  };
  const Case cases[] = {
      {"F", "0.", 0, 10 * kMs, 2, 200, 200, false, false, 25000, 2},   // endless becomes 10 ms
      {"F", "3ms", 0, 3 * kMs, 0, 666, 666, true, false, 7500, 2},
      {"F", "0.1s", 0, 100 * kMs, 3, 20, 20, false, false, 25000, 20},
      {"F", "1.0s", 0, 1000 * kMs, 4, 2000, 2000, false, true, 25000, 200},
      {"F", "10.s", 0, 10000 * kMs, 5, 200, 200, false, true, 25000, 2000},
      {"F", "0.01s", 16, 10 * kMs, 2, 200, 3200, false, false, 25000, 2},
      {"P", "0.1s", 8, 100 * kMs, 3, 100, 12, true, false, 25000, 20},
      {"PH", "0.1s", 1, 100 * kMs, 3, 100, 100, false, false, 25000, 20},
      {"EH", "0.1s", 8, 100 * kMs, 3, 1, 8, false, false, 25000, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.gate);
    if (c.prescale) DEV_SetTorvixHook([](std::uintptr_t) {}, c.prescale, "  PIN    ");
    else DEV_ClearTorvixHook();
    ASSERT_EQ(Zov(std::string("COUNT.GATE ") + c.gate), "");
    ASSERT_EQ(Zov(std::string("COUNT.MODE ") + c.mode), "");
    EXPECT_EQ(S().gate, c.ticks);
    EXPECT_EQ(S().gateChoice, c.choice);
    EXPECT_EQ(S().factor, c.factor);
    EXPECT_EQ(S().gateMantissa, c.mantissa);
    EXPECT_EQ(S().gatePrescale, c.gatePrescale);
    EXPECT_EQ(S().fine, c.fine ? 0xFFFF : 0);
    EXPECT_EQ(COUNT_GetFactor(CounterInstance::Zov), c.shown);
    EXPECT_EQ(S().inexact != 0, c.inexact);
    const std::string factor = COUNT_TopLine(CounterInstance::Zov).factor;
    EXPECT_EQ(factor, "(*" + std::to_string(c.shown) + (c.inexact ? "?" : "") + ")");
    ASSERT_EQ(Zov("COUNT.MODE F"), "");  // back to a gated mode
  }
}

// A factor of 100000 or more shows only its lowest five digits.
TEST_F(CountTest, LargeFactorShowsItsLowestDigits) {
  ASSERT_EQ(Zov("COUNT.GATE 16us"), "");
  ASSERT_EQ(Zov("COUNT.MODE F"), "");
  EXPECT_EQ(COUNT_GetFactor(CounterInstance::Zov), 125000);
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Zov).factor, "(*25000)");
  EXPECT_EQ(S().gateMantissa, 40);
  EXPECT_EQ(S().gatePrescale, 2);
}

// A gate below 400 ns encodes to mantissa 0: a period measurement then runs
// continuously, and its values come from completed readings only.
TEST_F(CountTest, ShortGateRunsPeriodContinuously) {
  ASSERT_EQ(Zov("COUNT.GATE 300ns"), "");
  ASSERT_EQ(Zov("COUNT.MODE P"), "");
  EXPECT_EQ(S().gateMantissa, 0);
  EXPECT_TRUE(COUNT_IsContinuous(CounterInstance::Zov));
  EXPECT_TRUE(Box().codes.empty());  // nothing is started
  {
    auto lock = box_.Lock();
    box_.counter.complete = false;
    box_.counter.count = 41;
  }
  EXPECT_EQ(CallFunction(DEV_ZovFunctions, "COUNT.VALUE"), 0u);  // gate choice is not endless
  std::uint32_t stamp = 0;
  EXPECT_EQ(COUNT_GetSample(CounterInstance::Zov, &stamp), 0);
  {
    auto lock = box_.Lock();
    box_.counter.complete = true;
  }
  EXPECT_EQ(COUNT_GetSample(CounterInstance::Zov, &stamp), 4100);
  EXPECT_GT(stamp, 0u);
  EXPECT_EQ(Box().waitFlags, (std::vector<std::uint8_t>{1, 1}));
  const CounterReading r = COUNT_Reading(CounterInstance::Zov);
  EXPECT_TRUE(r.valid && r.plottable && !r.events);
  EXPECT_EQ(r.value, 4100);
}

// COUNT.GO: one gated measurement with its start and its read, the result
// on the message line; the script functions read its snapshot.
TEST_F(CountTest, GoMeasuresOnceAndTheFunctionsReadTheResult) {
  EXPECT_EQ(CallFunction(DEV_ZovFunctions, "COUNT.VALUE"), 0u);  // nothing measured yet
  EXPECT_EQ(CallFunction(DEV_ZovFunctions, "COUNT.LEVEL"), 0u);
  ASSERT_EQ(Zov("COUNT.OUT ON"), "");
  ASSERT_EQ(Zov("COUNT.GATE 10ms"), "");
  {
    auto lock = box_.Lock();
    box_.counter.count = 1234;
    box_.counter.level = 1;
  }
  Clear();
  ASSERT_EQ(Zov("COUNT.GO"), "");
  EXPECT_EQ(MessageText(), "         246800.");
  const LinkBoxEmulator::Counter b = Box();
  EXPECT_EQ(b.codes, (std::vector<std::uint8_t>{5, 4}));
  EXPECT_EQ(b.mode, kCountFrequency);
  EXPECT_EQ(b.bnc, 1);
  EXPECT_EQ(b.mantissa, 25000);
  EXPECT_EQ(b.prescale, 2);
  EXPECT_EQ(CallFunction(DEV_ZovFunctions, "COUNT.VALUE"), 246800u);
  EXPECT_EQ(CallFunction(DEV_ZovFunctions, "COUNT.LEVEL"), 1u);
  ASSERT_EQ(Zov("COUNT.OUT OFF"), "");
}

// Hold and release of an edge count: only the hold and run messages pass
// between an event mode and EVENTHOLD; another event mode restarts at 0.
TEST_F(CountTest, EventHoldKeepsTheCountAndAnotherModeRestarts) {
  struct Step {
    const char* mode;
    std::vector<std::uint8_t> codes;
  };
  const Step steps[] = {
      {"EH", {5, 7}},       // start and run
      {"EHO", {8}},         // hold only
      {"EH", {7}},          // run only: the count goes on
      {"EHO", {8}},
      {"EL", {5, 7}},       // another polarity: a new count
  };
  for (const Step& s : steps) {
    Clear();
    ASSERT_EQ(Typed(std::string("COUNT.MODE ") + s.mode), "") << s.mode;
    EXPECT_EQ(Box().codes, s.codes) << s.mode;
  }
  EXPECT_EQ(S().mode, kCountEventLow);
  EXPECT_EQ(MessageText(), "mode: EVENTLOW");
  {
    auto lock = box_.Lock();
    box_.counter.eventStep = 7;
  }
  ASSERT_EQ(Zov("COUNT.GO"), "");
  EXPECT_EQ(MessageText(), "              7.");
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Zov).unit, "evt -_");
}

// The settings of the instance as command lines, in the order they are read
// back; with the BNC output on and a 3 ms gate.
TEST_F(CountTest, StoreWritesTheSettings) {
  ASSERT_EQ(Zov("COUNT.GATE 3ms"), "");
  ASSERT_EQ(Zov("COUNT.MODE PH"), "");
  ASSERT_EQ(Typed("COUNT.AUTOINIT"), "");  // toggles on
  EXPECT_EQ(MessageText(), "autoinit is ON");
  const std::string path = dir_ / "count.cmm";
  ASSERT_EQ(Zov("STOre " + path + " NODATE Count"), "");
  const std::vector<std::string> lines = FileLines(path);
  const std::vector<std::string> expected = {" ZOV::", " ", " COUNT.AUTOINIT ON", " COUNT.OUT OFF",
                                             " COUNT.GATE    3.000ms", " COUNT.MODE PULSHIGH", " ", " B::",
                                             " ", " ENDDO"};
  EXPECT_EQ(lines, expected);
}

// Message 11 with the module mask from the box identification, at most once
// per 100 s; its answer sets the host's time base.
TEST_F(CountTest, TimebaseIsSynchronisedOncePerHundredSeconds) {
  {
    auto lock = box_.Lock();
    box_.counter.boxTime = 0;
  }
  COUNT_SyncTimebase();
  COUNT_SyncTimebase();
  int requests = 0;
  for (std::uint8_t c : Box().codes) requests += c == 11;
  EXPECT_LE(requests, 1);
}

// The open state window drives the measurement: each periodic pass starts
// the next gated measurement once the previous one was collected, and the
// top line shows it with its unit, input, factor and new-value marker.
TEST_F(CountTest, StateWindowMeasuresContinuously) {
  ASSERT_EQ(Zov("COUNT.GATE 0."), "");
  ASSERT_EQ(Zov("COUNT.MODE F"), "");
  {
    auto lock = box_.Lock();
    box_.counter.count = 1234;
  }
  ASSERT_EQ(Zov("COUNT.VIEW"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->update, nullptr);
  ExpectControlsApart(w->geometry.elements, w->geometry.elementMask, 77, "state window");
  EXPECT_EQ(w->geometry.elementMask, 3u);
  Clear();
  for (int i = 0; i < 6; ++i) {
    w->update(*w);
    w->draw(*w);
  }
  int starts = 0;
  for (std::uint8_t c : Box().codes) starts += c == 5;
  EXPECT_GE(starts, 2);
  const CounterTopLine t = COUNT_TopLine(CounterInstance::Zov);
  EXPECT_EQ(t.value, "         246.800");
  EXPECT_EQ(t.unit, "KHz   ");
  EXPECT_EQ(t.input, "TORVIX  ");
  EXPECT_EQ(t.factor, "(*200)");
  EXPECT_EQ(t.level, "");  // the input toggles
  // No edges: the value 0 and the level instead.
  {
    auto lock = box_.Lock();
    box_.counter.count = 0;
    box_.counter.level = 1;
  }
  for (int i = 0; i < 4; ++i) {
    w->update(*w);
    w->draw(*w);
  }
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Zov).level, "HIGH");
  // Another component taking the module bus restarts the measurement at the
  // next draw.
  DEV_SetTorvixHook([](std::uintptr_t) {}, 4, "  PIN7   ");
  w->draw(*w);
  EXPECT_EQ(S().displayState, 2);
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Zov).input, "PIN7   ");
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Zov).factor, "(*800)");
}

// Every button of the window sends a command that the tool takes, and the
// buttons then show the state it made (the gate buttons are disabled in the
// event modes, where a press sends nothing).  The states are those the
// window system sends to the display.
TEST_F(CountTest, TheWindowsButtonsRunTheirCommands) {
  ASSERT_EQ(Zov("COUNT.VIEW"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  const auto stateKind = [](const ElementEntry& e) { return WIN_ElementStateKind(e, SCR_DriverLevel()); };
  // Presses every button whose label has the text (all: empty); the presses
  // that sent a command.
  const auto press = [&](const std::string& part) {
    std::vector<std::string> sent;
    for (const ElementEntry* e = w->geometry.elements; e->enable != 0; ++e) {
      const int kind = stateKind(*e);
      if (!e->value || kind < 1 || kind > 3) continue;
      if (std::string(WIN_ElementLabel(*e)).find(part) == std::string::npos) continue;
      bool run = false;
      const std::string command = WIN_BuildElementCommand(*e, "", &run);
      if (!run) continue;
      sent.push_back(command);
      // The ZOV's group has no PROfile: the command processor refuses it.
      EXPECT_EQ(Zov(command), command == "Count.PROfile" ? "##cbf_invcomm" : "") << command;
      if (kind == 2) {
        EXPECT_EQ(WIN_ElementState(*e) & 1, 1) << command << " is not marked";
      }
    }
    return sent;
  };
  // One radio button of each box is marked: the current mode and gate.
  const auto marked = [&] {
    std::vector<std::string> labels;
    for (const ElementEntry* e = w->geometry.elements; e->enable != 0; ++e)
      if (stateKind(*e) == 2 && (WIN_ElementState(*e) & 1)) labels.push_back(WIN_ElementLabel(*e));
    return labels;
  };
  EXPECT_EQ(marked(), (std::vector<std::string>{"Frequency", "  0.1 s  "}));
  EXPECT_EQ(press(" s "), (std::vector<std::string>{"C.G 0.01s", "C.G 0.1s", "C.G 1.0s", "C.G 10.s"}));
  EXPECT_EQ(press("PROfile"), std::vector<std::string>{});  // not measuring continuously
  ASSERT_EQ(Zov("C.M.P"), "");
  EXPECT_EQ(press("endless"), (std::vector<std::string>{"C.G 0."}));
  EXPECT_TRUE(COUNT_IsContinuous(CounterInstance::Zov));
  ASSERT_EQ(Zov("C.M.F"), "");
  EXPECT_EQ(S().gate, 10 * kMs);  // an endless frequency gate is 10 ms
  EXPECT_EQ(press("").size(), 7u + 3u + 1u);  // the modes, init, autoinit, out and the profile
  // An event mode disables the gate buttons and enables the PROfile button.
  ASSERT_EQ(Zov("C.M.EH"), "");
  EXPECT_EQ(S().mode, kCountEventHigh);
  EXPECT_EQ(marked(), (std::vector<std::string>{"EventHigh", "  0.01 s "}));  // and shown disabled
  int gates = 0;
  for (const ElementEntry* e = w->geometry.elements; e->enable != 0; ++e) {
    const std::string label = WIN_ElementLabel(*e);
    if (stateKind(*e) == 2 && (label.find(" s ") != std::string::npos || label == " endless ")) {
      ++gates;
      EXPECT_EQ(WIN_ElementState(*e) & 2, 2) << label;
    }
    if (label.find("PROfile") != std::string::npos) {
      EXPECT_EQ(WIN_ElementState(*e) & 2, 0) << label;
    }
  }
  EXPECT_EQ(gates, 5);
  ASSERT_EQ(Zov("C.M.F"), "");
  for (const ElementEntry* e = w->geometry.elements; e->enable != 0; ++e) {
    if (std::string(WIN_ElementLabel(*e)).find("PROfile") != std::string::npos) {
      EXPECT_EQ(WIN_ElementState(*e) & 2, 2) << "PROfile while not counting continuously";
    }
  }
}

// Bad arguments are the command processor's; a bad mode keyword changes
// nothing.
TEST_F(CountTest, BadArgumentsChangeNothing) {
  ASSERT_EQ(Zov("COUNT.MODE P"), "");
  EXPECT_EQ(Zov("COUNT.MODE XYZ"), "##cbf_invcomm");
  EXPECT_EQ(S().mode, kCountPeriod);
  EXPECT_NE(Zov("COUNT.GATE 3ms 4ms"), "");
  EXPECT_EQ(S().gate, 100 * kMs);
  EXPECT_EQ(Zov("COUNT.SELECT"), "");  // the ZOV has no inputs
  EXPECT_EQ(Zov("COUNT.PROfile"), "##cbf_invcomm");  // not in the ZOV's group
}

// The decimal point of the shown value follows its digits: one to three in
// front of it, four while it grows out of a unit; three decimals for a
// frequency measured over a second or more.
TEST(CountDisplay, ValueTextAndUnit) {
  struct Case {
    std::uint8_t mode;
    std::int64_t value;
    std::int32_t shiftBefore;
    bool fine;
    const char* text;
    std::int32_t shift;
    const char* unit;
  };
  const Case cases[] = {
      {kCountFrequency, 999, 0, false, "            999.", 0, "Hz    "},
      {kCountFrequency, 1000, 0, false, "           1000.", 0, "Hz    "},
      {kCountFrequency, 10000, 0, false, "          10.000", 3, "KHz   "},
      {kCountFrequency, 999, 3, false, "            999.", 0, "Hz    "},
      {kCountFrequency, 1000, 3, false, "          1.000", 3, "KHz   "},
      {kCountFrequency, 5, 0, true, "           0.005", 3, "Hz    "},
      {kCountFrequency, 0, 0, false, "              0.", 0, "Hz    "},
      {kCountPeriod, 1234567, 0, false, "          1.234567", 6, "ms    "},
      {kCountPulsLow, 12345, 0, false, "          12.345", 3, "us -_-"},
  };
  DEV_ClearTorvixHook();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CounterState& s = COUNT_State(CounterInstance::Jex);
    s = CounterState{};
    s.mode = c.mode;
    s.factor = 1;
    s.fine = c.fine ? 0xFFFF : 0;
    s.value = c.value;
    s.decimalShift = c.shiftBefore;
    s.displayState = 1;
    const std::string text = COUNT_FormatValue(CounterInstance::Jex);
    EXPECT_EQ(s.decimalShift, c.shift);
    EXPECT_EQ(text.substr(text.find_first_not_of(' ')),
              std::string(c.text).substr(std::string(c.text).find_first_not_of(' ')));
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(COUNT_UnitText(s.mode, s.decimalShift, s.fine != 0), std::string(c.unit));
  }
  COUNT_State(CounterInstance::Jex) = CounterState{};
}

// Without a link there is no counter: every COUNT sub-command is locked and
// the writer writes nothing.
class CountAbsentTest : public CoreTest {};

TEST_F(CountAbsentTest, EverySubCommandIsLocked) {
  StartDebugger();
  ZOV_RegisterDevice();
  COUNT_Register();
  COUNT_Reset(CounterInstance::Zov);
  ASSERT_FALSE(COUNT_Present());
  DEV_SetCurrent(DEV_Zov());
  for (const char* line : {"COUNT.MODE F", "COUNT.GO", "COUNT.VIEW", "COUNT.SELECT", "COUNT.RESet", "C.G 1s"}) {
    WIN_ClearMessageLine();
    CBF_Execute(line);
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##cbf_lockcomm") << line;
  }
  const std::string path = dir_ / "none.cmm";
  WIN_ClearMessageLine();
  CBF_Execute(("STOre " + path + " NODATE Count").c_str());
  EXPECT_EQ(FileLines(path), (std::vector<std::string>{" ZOV::", " ", " B::", " ", " ENDDO"}));
}

}  // namespace

namespace {

// The debugger's instance: its inputs decide the module-bus hook's label and
// prescale; COUNT.SELECT with the current input changes nothing, and
// TrBus.COUNTER switches the BNC output that all instances share.
class CountDebuggerTest : public CountTest {
 protected:
  std::string Debugger(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Debugger());
    CBF_ExecuteAsTyped(("B::" + line).c_str());
    return std::string(WIN_MessageHelpKey());
  }
};

TEST_F(CountDebuggerTest, InputSelectionAndTheBncOutput) {
  COUNT_Reset(CounterInstance::Debugger);
  if (!COUNT_Present()) GTEST_SKIP() << "the debugger's system mode has no counter";
  const bool emulator = (EMU_ModeFlags() & 0x40) != 0;
  EXPECT_EQ(COUNT_State(CounterInstance::Debugger).input, emulator ? 1 : 0);
  if (emulator) GTEST_SKIP() << "emulator-class inputs";
  EXPECT_STREQ(DEV_TorvixLabel(), " TORVIX  ");
  EXPECT_EQ(DEV_TorvixValue(), 8u);
  ASSERT_EQ(Debugger("COUNT.SELECT"), "");
  EXPECT_EQ(MessageText(), "select: TORVIX");
  ASSERT_EQ(Debugger("COUNT.GATE 10ms"), "");
  ASSERT_EQ(Debugger("COUNT.MODE F"), "");
  ASSERT_EQ(Debugger("COUNT.SELECT CLOCK"), "");
  EXPECT_EQ(MessageText(), "select: CLOCK");
  EXPECT_STREQ(DEV_TorvixLabel(), "  CLOCK  ");
  EXPECT_EQ(COUNT_GetFactor(CounterInstance::Debugger), 1600);
  // The same input again: no new configuration.
  COUNT_State(CounterInstance::Debugger).repaint = 0;
  ASSERT_EQ(Debugger("COUNT.SELECT CLOCK"), "");
  EXPECT_EQ(COUNT_State(CounterInstance::Debugger).repaint, 0);
  // Another component taking the bus gives the counter its default input.
  DEV_SetTorvixHook([](std::uintptr_t) {}, 1, "  PIN    ");
  EXPECT_EQ(COUNT_State(CounterInstance::Debugger).input, 0);

  ASSERT_EQ(Debugger("TrBus.COUNTER ON"), "");
  EXPECT_EQ(MessageText(), "BNC is COUNTER");
  EXPECT_TRUE(COUNT_BncOutput());
  ASSERT_EQ(Debugger("COUNT.OUT"), "");  // toggles
  EXPECT_EQ(MessageText(), "BNC is TRIGGER");
  EXPECT_FALSE(COUNT_BncOutput());
  // The debugger's script functions.
  EXPECT_EQ(CallFunction(DEV_Debugger()->serviceTable, "COUNT.LEVEL"), 0u);
  // Its state window: the input box of the system, laid out apart in both
  // of the window's flag words.
  ASSERT_EQ(Debugger("COUNT.VIEW"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry.elementMask, 7u);
  for (std::uint32_t mask : {7u, 11u}) ExpectControlsApart(w->geometry.elements, mask, 77, "debugger's state window");
  int inputs = 0;
  for (const ElementEntry* e = w->geometry.elements; e->enable != 0; ++e)
    if ((e->enable & 7u) && WIN_ElementStateKind(*e, SCR_DriverLevel()) == 2 &&
        std::strstr(WIN_ElementLabel(*e), "CLOCK")) {
      ++inputs;
      EXPECT_EQ(WIN_ElementState(*e) & 1, 0) << "the input is TORVIX";
    }
  EXPECT_EQ(inputs, 1);  // " TORVIX  " and "  CLOCK  ": the clock once
}

// Before the target starts, a running edge count with AUTOINIT starts again
// at 0; without AUTOINIT, or in a gated mode, nothing is sent.
TEST_F(CountDebuggerTest, GoRestartsARunningCountWithAutoInit) {
  COUNT_Reset(CounterInstance::Debugger);
  if (!COUNT_Present()) GTEST_SKIP() << "the debugger's system mode has no counter";
  struct Case {
    const char* mode;
    bool autoinit;
    std::vector<std::uint8_t> codes;
  };
  for (const Case& c : {Case{"EH", true, {5, 7}}, Case{"EH", false, {}}, Case{"F", true, {}}}) {
    ASSERT_EQ(Debugger(std::string("COUNT.MODE ") + c.mode), "");
    COUNT_State(CounterInstance::Debugger).autoinit = c.autoinit ? 1 : 0;
    Clear();
    COUNT_OnGo();
    EXPECT_EQ(Box().codes, c.codes) << c.mode << " " << c.autoinit;
  }
  // What the profile window reads: a frequency is not plotted.
  const CounterReading r = COUNT_Reading(CounterInstance::Debugger);
  EXPECT_FALSE(r.plottable);
  EXPECT_FALSE(r.events);
}

}  // namespace

namespace {

// COUNT.PROfile plots the counter's rate while it counts events; in
// FREQUENCY mode the counter measures no running total: the window shows its
// invalid mark and plots nothing.
TEST_F(CountDebuggerTest, ProfileWindowPlotsTheEventRateOnly) {
  COUNT_Reset(CounterInstance::Debugger);
  if (!COUNT_Present()) GTEST_SKIP() << "the debugger's system mode has no counter";
  {
    auto lock = box_.Lock();
    box_.counter.eventStep = 37;
    box_.counter.stampStep = 1000000;  // one second a reading
  }
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  ASSERT_EQ(Debugger("COUNT.MODE EH"), "");
  ASSERT_EQ(Debugger("COUNT.PROfile 1s"), "");
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  ProfileWindow* p = PROF_State(w);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 5; ++i) {
    FakeClock::AdvanceMs(1001);
    WIN_DrawAll(1);
  }
  EXPECT_FALSE(WIN_InvalidMark(w));
  // 37 counts a second, each one prescaled input event of the counter.
  EXPECT_EQ(p->plot[0][1022], 37 * COUNT_GetFactor(CounterInstance::Debugger) * 256) << COUNT_GetFactor(CounterInstance::Debugger);
  ASSERT_EQ(Debugger("COUNT.MODE F"), "");
  for (int i = 0; i < 3; ++i) {
    FakeClock::AdvanceMs(1001);
    WIN_DrawAll(1);
  }
  EXPECT_TRUE(WIN_InvalidMark(w));
  for (int x = 0; x < CHART_BodyPixelWidth(w); ++x)
    for (int y = 0; y < CHART_BodyPixelHeight(w); ++y) ASSERT_FALSE(CHART_PixelSet(w, x, y, 0)) << x << "," << y;
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
}

}  // namespace

namespace {

// Whether a counter is there: a box on Ethernet of controller kind 3 has
// none, and the debugger's instance has none on the systems that lack the
// counter (the simulator, the GDB back-end); without a counter no message
// reaches the box.
TEST_F(CountDebuggerTest, PresenceFollowsTheBoxKindAndTheSystem) {
  const std::uint32_t flags = EMU_ModeFlags();
  struct Case {
    const char* name;
    std::uint8_t connectAnswer;
    std::uint32_t modeFlags;
    bool zov, debugger;
  };
  for (const Case& c : {Case{"kind 1", 0x53, flags, true, true}, Case{"kind 3", 0x43, flags, false, false},
                        Case{"simulator", 0x53, kEmuModeSimulator, true, false},
                        Case{"GDB back-end", 0x53, kEmuModeGdb, true, false}}) {
    linktest::TorvixStop();
    box_.connectAnswer = c.connectAnswer;
    ASSERT_EQ(linktest::ConnectEthernet(dir_.path(), box_.port()), "") << c.name;
    EMU_SelectMessageEntry(c.modeFlags);
    Clear();
    COUNT_Reset(CounterInstance::Zov);
    EXPECT_EQ(COUNT_Present(), c.zov) << c.name;
    COUNT_Reset(CounterInstance::Debugger);
    EXPECT_EQ(COUNT_Present(), c.debugger) << c.name;
    if (!c.zov) {
      EXPECT_TRUE(Box().codes.empty()) << c.name;
    }
    EMU_SelectMessageEntry(flags);
  }
  box_.connectAnswer = 0x53;
}

// On the parallel-port adapter only a box of protocol generation 2 (its
// identification record begins with '<') has a counter.
TEST_F(CountDebuggerTest, ParallelPortNeedsTheSecondProtocolGeneration) {
  LinkState& l = LINK_State();
  const int kind = l.connectionKind;
  std::uint8_t info[kLinkBoxInfoSize] = {};
  for (const auto& [record, present] :
       {std::pair{std::vector<std::uint8_t>{1, 255}, false}, std::pair{std::vector<std::uint8_t>{'<', 1, 255}, true}}) {
    {
      auto lock = box_.Lock();
      box_.boxInfo = record;
    }
    LINK_GetBoxInfo(info);
    l.connectionKind = 2;  // the second parallel port
    COUNT_Reset(CounterInstance::Zov);
    EXPECT_EQ(COUNT_Present(), present) << record[0];
    l.connectionKind = kind;
    COUNT_Reset(CounterInstance::Zov);
    EXPECT_TRUE(COUNT_Present()) << record[0];
  }
  auto lock = box_.Lock();
  box_.boxInfo = {1, 255};
}

// On systems without emulator-class inputs the counter counts the clock
// that the polling settings select: each selection sends them with the
// input (byte 30) and the input limited to 2 (byte 35).
TEST_F(CountDebuggerTest, OtherSystemsSendTheCounterClockInThePollingSettings) {
  const std::uint32_t flags = EMU_ModeFlags();
  EMU_SelectMessageEntry(0x20);  // a debug controller that takes polling settings
  const auto polls = [this] {
    auto lock = box_.Lock();
    std::vector<std::pair<int, int>> clocks;
    for (const auto& m : box_.controller.pollingSettings) clocks.emplace_back(m[30], m[35]);
    box_.controller.pollingSettings.clear();
    return clocks;
  };
  using Clocks = std::vector<std::pair<int, int>>;
  COUNT_Reset(CounterInstance::Debugger);
  ASSERT_TRUE(COUNT_Present());
  EXPECT_EQ(polls(), (Clocks{{0, 0}}));  // the default input
  ASSERT_EQ(Debugger("COUNT.SELECT CLOCK"), "");
  EXPECT_EQ(polls(), (Clocks{{0, 0}, {1, 1}}));  // the old input released, the new one
  EXPECT_EQ(COUNT_State(CounterInstance::Debugger).input, 1);
  ASSERT_EQ(Debugger("COUNT.SELECT CLOCK"), "");
  EXPECT_EQ(polls(), Clocks{});  // the current input: nothing sent
  // Another component taking the module bus: back to TORVIX, restarted.
  COUNT_State(CounterInstance::Debugger).repaint = 0;
  DEV_SetTorvixHook([](std::uintptr_t) {}, 1, "  PIN    ");
  EXPECT_EQ(polls(), (Clocks{{0, 0}}));
  EXPECT_EQ(COUNT_State(CounterInstance::Debugger).input, 0);
  EXPECT_EQ(COUNT_State(CounterInstance::Debugger).repaint, 1);
  // Systems whose debug hardware takes no polling settings get none.
  EMU_SelectMessageEntry(0);
  ASSERT_EQ(Debugger("COUNT.SELECT CLOCK"), "");
  EXPECT_EQ(polls(), Clocks{});
  EXPECT_EQ(EMU_CounterClock().input, 1);
  EMU_SelectMessageEntry(flags);
}

}  // namespace

namespace {

// The stimuli generator's instance: its state window selects the counter
// pin in a field that shows the selected pin, and takes no entry while the
// tool's module is not on the box.
class CountJexTest : public CountTest {
 protected:
  void SetUp() override {
    CountTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.boxInfo = {1, 17, 255};
    }
    JEX_RegisterDevice();
    JEX_Init();
    ASSERT_EQ(JEX_State().present, 1);
    ASSERT_TRUE(COUNT_Present());
  }
  void TearDown() override {
    {
      auto lock = box_.Lock();
      box_.boxInfo = {1, 255};
    }
    CountTest::TearDown();
  }
  std::string Jex(const std::string& line) {
    WIN_ClearMessageLine();
    DEV_SetCurrent(DEV_Jex());
    JEX_BeforeCommand();
    CBF_Execute(line.c_str());
    return std::string(WIN_MessageHelpKey());
  }
};

TEST_F(CountJexTest, PinFieldShowsThePinAndNeedsTheModule) {
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  ASSERT_EQ(Jex("COUNT.VIEW"), "");
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord* w = WIN_At(0);
  EXPECT_EQ(w->geometry.elementMask, 3u);
  ExpectControlsApart(w->geometry.elements, w->geometry.elementMask, 77, "stimuli generator's state window");
  // The field is the element that follows the box titled " Select".
  const ElementEntry* field = nullptr;
  for (const ElementEntry* e = w->geometry.elements; e->enable != 0; ++e)
    if (e->text && std::string(e->text) == " Select") field = e + 1;
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->kind, 5u);
  ASSERT_NE(field->value, nullptr);
  struct Shown {
    std::string text;
    int state;
  };
  const auto shown = [&] {
    Shown r{"", 0};
    r.text = WIN_ElementValueText(*field, 20, &r.state, false);
    return r;
  };
  const auto entry = [&](const char* typed, std::string* command) {
    bool run = false;
    *command = WIN_BuildElementCommand(*field, typed, &run);
    return run ? 1 : 0;
  };
  EXPECT_EQ(shown().text, "");  // no pin selected
  EXPECT_EQ(shown().state & 2, 0);
  ASSERT_EQ(Jex("COUNT.Select A3"), "");
  EXPECT_EQ(shown().text, "A3");
  std::string command;
  ASSERT_EQ(entry("B1", &command), 1);
  EXPECT_EQ(command, "C.S B1");
  ASSERT_EQ(Jex(command), "");
  EXPECT_EQ(JEX_State().counterPin, 9);
  EXPECT_EQ(shown().text, "B1");
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Jex).input, "B1    ");
  // The module goes away: the field is shown disabled and sends nothing.
  {
    auto lock = box_.Lock();
    box_.boxInfo = {1, 255};
  }
  for (int round = 0; round < 2 && JEX_State().present != 0; ++round) {
    FakeClock::AdvanceMs(1500);
    for (int i = 0; i < 11; ++i) JEX_Poll(0);
  }
  ASSERT_EQ(JEX_State().present, 0);
  EXPECT_EQ(shown().state & 2, 2);
  command.clear();
  EXPECT_EQ(entry("C2", &command), 0);
  EXPECT_EQ(command, "");
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
}

// Without counter hardware the COUNT group of every device that has one is
// locked, SELECT included, and so is the trigger bus's COUNTER row.
TEST_F(CountAbsentTest, EveryInstanceIsLocked) {
  StartDebugger();
  ZOV_RegisterDevice();
  JEX_RegisterDevice();
  COUNT_Register();
  for (CounterInstance i : {CounterInstance::Debugger, CounterInstance::Zov, CounterInstance::Jex}) COUNT_Reset(i);
  ASSERT_FALSE(COUNT_Present());
  const bool bnc = COUNT_BncOutput();
  for (const char* line : {"B::COUNT.MODE F", "B::COUNT.SELECT CLOCK", "B::COUNT.SELECT", "B::COUNT.PROfile",
                           "B::TrBus.COUNTER ON", "ZOV::COUNT.GATE 10ms", "JEX::COUNT.SELECT A3", "JEX::COUNT.VIEW",
                           "JEX::COUNT.OUT"}) {
    WIN_ClearMessageLine();
    CBF_ExecuteAsTyped(line);
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "##cbf_lockcomm") << line;
  }
  EXPECT_EQ(COUNT_BncOutput(), bnc);
  EXPECT_EQ(WIN_Count(), 0);
}

}  // namespace

namespace {

// The new-value marker stands for 200 ms after each collected value; a gate
// that no button offers shows in the Gate box's field, with the inexact
// factor on the top line.
TEST_F(CountTest, StateWindowMarksNewValuesAndShowsAVariableGate) {
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  ASSERT_EQ(Zov("COUNT.GATE 3ms"), "");
  ASSERT_EQ(Zov("COUNT.MODE F"), "");
  {
    auto lock = box_.Lock();
    box_.counter.count = 3;
  }
  ASSERT_EQ(Zov("COUNT.VIEW"), "");
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  const ElementEntry* field = nullptr;
  for (const ElementEntry* e = w.geometry.elements; e->enable != 0; ++e)
    if (e->text && std::string(e->text).find("variable") != std::string::npos) field = e + 1;
  ASSERT_NE(field, nullptr);
  const auto fieldText = [&] {
    int state = 0;
    std::string text = WIN_ElementValueText(*field, 20, &state, false);
    const std::size_t b = text.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : text.substr(b);
  };
  EXPECT_EQ(fieldText(), "3.000ms");
  for (int i = 0; i < 10 && COUNT_TopLine(CounterInstance::Zov).marker.empty(); ++i) {
    w.update(w);
    w.draw(w);
  }
  CounterTopLine t = COUNT_TopLine(CounterInstance::Zov);
  EXPECT_EQ(t.marker, "O");
  EXPECT_EQ(t.value, "           1998.");  // 3 edges * 666
  EXPECT_EQ(t.factor, "(*666?)");
  // No further value: the marker goes once its time has passed.
  {
    auto lock = box_.Lock();
    box_.counter.complete = false;
  }
  FakeClock::AdvanceMs(100);
  w.update(w);
  w.draw(w);
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Zov).marker, "O");
  FakeClock::AdvanceMs(150);
  w.redraw = 0;
  w.update(w);
  EXPECT_NE(w.redraw & kRedrawKeep, 0u);  // the poll asks for the repaint
  w.draw(w);
  t = COUNT_TopLine(CounterInstance::Zov);
  EXPECT_EQ(t.marker, "");
  EXPECT_EQ(t.value, "           1998.");  // the value stays
  // A gate of one of the buttons leaves the field empty.
  ASSERT_EQ(Zov("COUNT.GATE 10ms"), "");
  EXPECT_EQ(fieldText(), "");
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
}

}  // namespace

namespace {

// Emulator-class systems select the debugger's input with message 22, its
// index as sub-code and its prescale; the input's label and prescale go to
// the module-bus hook and so to the display factor.  The old input is
// released first (index 0, prescale 1), the current input again sends
// nothing, and a failed selection is reported and restarts nothing.
TEST_F(CountDebuggerTest, EmulatorClassSystemsSelectTheInputWithMessage22) {
  const std::uint32_t flags = EMU_ModeFlags();
  EMU_SelectMessageEntry(0x40);
  using Inputs = std::vector<std::pair<std::uint8_t, std::uint8_t>>;
  const auto inputs = [this] {
    auto lock = box_.Lock();
    Inputs sent = box_.controller.counterInputs;
    box_.controller.counterInputs.clear();
    return sent;
  };
  inputs();
  COUNT_Reset(CounterInstance::Debugger);
  ASSERT_TRUE(COUNT_Present());
  EXPECT_EQ(inputs(), (Inputs{{1, 16}}));  // the default input: the core clock
  EXPECT_STREQ(DEV_TorvixLabel(), "CpuClock ");
  ASSERT_EQ(Debugger("COUNT.GATE 10ms"), "");
  ASSERT_EQ(Debugger("COUNT.MODE F"), "");
  EXPECT_EQ(COUNT_GetFactor(CounterInstance::Debugger), 200 * 16);
  ASSERT_EQ(Debugger("COUNT.SELECT"), "");
  EXPECT_EQ(MessageText(), "select: CPUCLOCK");
  struct Case {
    const char* keyword;
    std::uint8_t index, prescale;
    const char* label;
    const char* shown;
  };
  for (const Case& c : {Case{"T", 4, 1, " Trigger ", "select: TRIGGER"}, Case{"VCO", 8, 16, "   VCO   ", "select: VCO"},
                        Case{"BC", 2, 16, "BusClock ", "select: CLOCK"},
                        Case{"TORVIX", 0, 1, " TORVIX  ", "select: TORVIX"}}) {
    ASSERT_EQ(Debugger(std::string("COUNT.SELECT ") + c.keyword), "") << c.keyword;
    EXPECT_EQ(MessageText(), c.shown);
    EXPECT_EQ(inputs(), (Inputs{{0, 1}, {c.index, c.prescale}})) << c.keyword;
    EXPECT_EQ(COUNT_State(CounterInstance::Debugger).input, c.index);
    EXPECT_STREQ(DEV_TorvixLabel(), c.label);
    EXPECT_EQ(COUNT_GetFactor(CounterInstance::Debugger), 200 * c.prescale) << c.keyword;
  }
  ASSERT_EQ(Debugger("COUNT.SELECT T"), "");
  inputs();
  ASSERT_EQ(Debugger("COUNT.SELECT T"), "");
  EXPECT_EQ(inputs(), Inputs{});  // the current input
  // The state window's input box of emulator-class systems marks it.
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  ASSERT_EQ(Debugger("COUNT.VIEW"), "");
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  EXPECT_EQ(w.geometry.elementMask, 11u);
  std::vector<std::string> marked;
  for (const ElementEntry* e = w.geometry.elements; e->enable != 0; ++e)
    if ((e->enable & 11u) && WIN_ElementStateKind(*e, SCR_DriverLevel()) == 2 && (WIN_ElementState(*e) & 1))
      marked.push_back(WIN_ElementLabel(*e));
  EXPECT_EQ(marked, (std::vector<std::string>{"Frequency", "  0.01 s ", " Trigger "}));
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  // A failed selection: the error is shown and no measurement restarts.
  {
    auto lock = box_.Lock();
    box_.controller.counterInputStatus = 2;
  }
  COUNT_State(CounterInstance::Debugger).repaint = 0;
  EXPECT_EQ(Debugger("COUNT.SELECT EA").rfind("#emu_", 0), 0u);  // the controller's error
  EXPECT_EQ(inputs(), (Inputs{{0, 1}, {5, 1}}));
  EXPECT_EQ(COUNT_State(CounterInstance::Debugger).repaint, 0);
  {
    auto lock = box_.Lock();
    box_.controller.counterInputStatus = 1;
  }
  // Another component taking the module bus releases the input.
  DEV_SetTorvixHook([](std::uintptr_t) {}, 1, "  PIN    ");
  EXPECT_EQ(inputs(), (Inputs{{0, 1}}));
  EXPECT_EQ(COUNT_State(CounterInstance::Debugger).input, 0);
  DEV_ClearTorvixHook();
  EMU_SelectMessageEntry(flags);
}

}  // namespace

namespace {

// A period that does not complete: within a gate the state window shows no
// value but the input's level once the gate time has run out; with an
// endless gate COUNT.GO ends without a message and COUNT.VALUE() gives 0.
TEST_F(CountTest, PeriodWithoutCompletionShowsTheLevelOnly) {
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  ASSERT_EQ(Zov("COUNT.GATE 10ms"), "");
  ASSERT_EQ(Zov("COUNT.MODE P"), "");
  {
    auto lock = box_.Lock();
    box_.counter.complete = false;
    box_.counter.level = 1;
    box_.counter.count = 50;
  }
  ASSERT_EQ(Zov("COUNT.VIEW"), "");
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  w.draw(w);    // the window's first paint
  w.update(w);  // starts the measurement
  w.draw(w);
  FakeClock::AdvanceMs(5);
  w.update(w);
  w.draw(w);
  EXPECT_EQ(S().measureState, 2);  // still within the gate
  FakeClock::AdvanceMs(6);
  w.update(w);
  w.draw(w);
  EXPECT_EQ(S().displayState, 2);
  const CounterTopLine t = COUNT_TopLine(CounterInstance::Zov);
  EXPECT_EQ(t.value, "");
  EXPECT_EQ(t.level, "HIGH");
  EXPECT_EQ(t.unit, "ns    ");
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));

  ASSERT_EQ(Zov("COUNT.GATE 0."), "");
  EXPECT_TRUE(COUNT_IsContinuous(CounterInstance::Zov));
  WIN_ClearMessageLine();
  ASSERT_EQ(Zov("COUNT.GO"), "");
  EXPECT_EQ(MessageText(), "");
  EXPECT_EQ(CallFunction(DEV_ZovFunctions, "COUNT.VALUE"), 0u);
  {
    auto lock = box_.Lock();
    box_.counter.complete = true;
  }
  // A completed reading: 50 counts of 10 ns (the factor 100 of a period).
  EXPECT_EQ(CallFunction(DEV_ZovFunctions, "COUNT.VALUE"), 5000u);
}

}  // namespace

namespace {

// The counter's one-time initialisation fails: the adapter failure ends
// the program with exit code 2 and its text.  The initialisation is made
// once for the program run, by the first reset of a counter: the debugger
// starts in a fresh process on a box whose counter refuses it.
class CountInitTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(box_.Start());
    {
      auto lock = box_.Lock();
      box_.counter.on = true;
      box_.counter.initStatus = 2;
    }
    ASSERT_EQ(linktest::ConnectEthernet(dir_.path(), box_.port()), "");
  }
  void TearDown() override {
    if (LINK_Started()) linktest::TorvixStop();
    box_.Stop();
    CoreTest::TearDown();
  }
  LinkBoxEmulator box_;
};

TEST_F(CountInitTest, FailedInitEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int code = 0;
        try {
          StartDebugger();
          ZOV_RegisterDevice();
          COUNT_Register();
          COUNT_Reset(CounterInstance::Zov);
        } catch (const CoreExit& e) {
          code = e.code;
        }
        for (const std::string& line : CoreTest::Console()) std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        std::_Exit(code);
      },
      testing::ExitedWithCode(2), "Cannot access .*Adapter");
}

}  // namespace

namespace {

// A reset while the state window is open: the window's next draw applies
// the mode again, so that the reset's gate is encoded and its factor shown
// before the next measurement starts.
TEST_F(CountTest, ResetUnderAnOpenStateWindowMeasuresWithTheNewGate) {
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
  ASSERT_EQ(Zov("COUNT.GATE 10ms"), "");
  ASSERT_EQ(Zov("COUNT.MODE F"), "");
  ASSERT_EQ(Zov("COUNT.VIEW"), "");
  ASSERT_EQ(WIN_Count(), 1);
  WindowRecord& w = *WIN_At(0);
  for (int i = 0; i < 3; ++i) {
    w.update(w);
    w.draw(w);
  }
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Zov).factor, "(*200)");
  ASSERT_EQ(Zov("COUNT.RESet"), "");
  Clear();
  for (int i = 0; i < 3; ++i) {
    w.draw(w);
    w.update(w);
  }
  EXPECT_EQ(COUNT_TopLine(CounterInstance::Zov).factor, "(*20)");  // the 100 ms of a reset
  const LinkBoxEmulator::Counter b = Box();
  EXPECT_NE(std::count(b.codes.begin(), b.codes.end(), 5), 0);
  EXPECT_EQ(b.mantissa, 25000);
  EXPECT_EQ(b.prescale, 20);
  while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
}

}  // namespace

namespace {

// Gates the hardware cannot take are refused at the argument and leave the
// gate as it was: a negative one, and one longer than its gate words hold
// (25000 x 20000 x 200 ns at the most about 262 s).
TEST_F(CountTest, GateOutsideTheHardwaresRangeIsRefused) {
  ASSERT_EQ(Zov("COUNT.GATE 10ms"), "");
  struct Case {
    const char* gate;
    const char* key;
    std::int64_t ticks;
    int mantissa, prescale;
  };
  const Case cases[] = {
      {"-10ms", "##cbf_valtoosmall", 10 * kMs, 25000, 2},
      {"300.s", "##cbf_valtoolarge", 10 * kMs, 25000, 2},
      {"100000.s", "##cbf_valtoolarge", 10 * kMs, 25000, 2},
      {"250.s", "", 250000 * kMs, 62500, 20000},
      {"0.", "", 10 * kMs, 25000, 2},  // endless: 10 ms in FREQUENCY
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Zov(std::string("COUNT.GATE ") + c.gate), c.key) << c.gate;
    EXPECT_EQ(S().gate, c.ticks) << c.gate;
    EXPECT_EQ(S().gateMantissa, c.mantissa) << c.gate;
    EXPECT_EQ(S().gatePrescale, c.prescale) << c.gate;
  }
}

}  // namespace

namespace {

// The time-base synchronisation: message 11 with the module mask of the box
// identification (bit i for a "0" or one of '"', '#', '$', '%', '&' at
// position i, up to the first 0xFF), at most once in 100 s; the box's answer
// becomes the host's time base.
TEST_F(CountDebuggerTest, TimebaseSyncSendsTheModuleMaskOncePerHundredSeconds) {
  {
    auto lock = box_.Lock();
    box_.boxInfo = {'0', '1', '"', '#', 'A', '&', 255, '0'};
    box_.counter.boxTime = 123456;
  }
  std::uint8_t info[kLinkBoxInfoSize] = {};
  LINK_GetBoxInfo(info);
  COUNT_Reset(CounterInstance::Debugger);
  if (!COUNT_Present()) GTEST_SKIP() << "the debugger's system mode has no counter";
  const auto masks = [this] {
    auto lock = box_.Lock();
    std::vector<std::uint32_t> m = box_.counter.masks;
    box_.counter.masks.clear();
    return m;
  };
  FakeClock::AdvanceMs(100001);  // any earlier synchronisation is due again
  masks();
  COUNT_SyncTimebase();
  COUNT_SyncTimebase();
  EXPECT_EQ(masks(), std::vector<std::uint32_t>{0x2D});
  EXPECT_EQ(OS_GetTimebaseTicks() / (12800 * 1000), 123456u);
  FakeClock::AdvanceMs(99000);
  COUNT_SyncTimebase();
  EXPECT_EQ(masks(), std::vector<std::uint32_t>{});
  FakeClock::AdvanceMs(1001);
  COUNT_SyncTimebase();
  EXPECT_EQ(masks(), std::vector<std::uint32_t>{0x2D});
  auto lock = box_.Lock();
  box_.boxInfo = {1, 255};
}

}  // namespace
