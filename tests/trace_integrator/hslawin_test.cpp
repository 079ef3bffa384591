// The integrator's state window and DSEL selection window against the
// emulated module: the form each opening gives, which elements the rules
// of the pod groups dim or hide, the texts of the sample points and the
// fill bar, the commands of the selection lists (and the selection after
// them), and the script functions of the DSEL selection and the analog
// inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/softfloat.h"
#include "core/zev.h"
#include "core/zevfunc.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_integrator/integrator_fixture.h"
#include "trace/integrator/hslaint.h"
#include "trace/integrator/hslawin.h"
#include "trace/items/channels.h"
#include "trace/pod/pod.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

using hslalive::C;
using hslalive::R;

class HslaWindowTest : public IntegratorTest {
 protected:
  void SetUp() override {
    IntegratorTest::SetUp();
    if (HasFatalFailure()) return;
    Module(false);
    WIN_SetDisplayMaximum(200, 80, 1, 1);
    WIN_SetScreenSize(200, 80);
  }
  static std::string Run(const std::string& line) { return simtest::Run(line); }

  // The topmost window that shows elements.
  static WindowRecord* Window() {
    for (int i = 0; i < WIN_Count(); ++i)
      if (WindowRecord* w = WIN_At(i); w && w->geometry.elements) return w;
    return nullptr;
  }
  // The element with that label (or the handled element at a place) among
  // those the window shows now.
  static const ElementEntry* Labelled(WindowRecord& w, const std::string& label, int row = -1) {
    WIN_DrawAll(1);
    for (const ElementEntry* e = w.geometry.elements; e->enable; ++e) {
      if (!(e->enable & w.geometry.elementMask)) continue;
      const char* l = WIN_ElementLabel(*e);
      if (l && label == l && (row < 0 || e->row == row)) return e;
    }
    return nullptr;
  }
  static const ElementEntry* At(WindowRecord& w, int row, int column) {
    WIN_DrawAll(1);
    for (const ElementEntry* e = w.geometry.elements; e->enable; ++e)
      if ((e->enable & w.geometry.elementMask) && e->row == row && e->column == column && e->value) return e;
    return nullptr;
  }
  static int Shows(const ElementEntry& e) {
    ElementValueArgs args;
    args.call = ElementCall::State;
    return e.value(e, args);
  }
  static std::string Text(const ElementEntry& e) {
    int state = 0;
    return WIN_ElementValueText(e, 256, &state, true);
  }
  static std::pair<int, int> Meter(const ElementEntry& e) {
    ElementValueArgs args;
    args.call = ElementCall::Meter;
    e.value(e, args);
    return {args.first, args.second};
  }
  // The command the element issues with that input.
  static std::string Issued(const ElementEntry& e, const char* typed = "") {
    ElementValueArgs args;
    args.call = ElementCall::Command;
    std::string command;
    args.command = &command;
    args.text = typed;
    return e.value(e, args) ? command : std::string("(none)");
  }
  // The value of an expression, or the key of its error.
  static std::string Eval(const std::string& expression) {
    WIN_ClearMessageLine();
    if (!CBF_Execute(("EVAL " + expression).c_str())) return std::string(WIN_MessageHelpKey());
    std::uint64_t value = 0;
    ZEV_GetEvalValue(&value);
    return std::to_string(static_cast<std::int64_t>(value));
  }
  static std::string MessageText() {
    char text[512] = {};
    WIN_CopyMessageText(text, sizeof text - 1);
    return text;
  }
};

// I.state opens the simple form unless a trigger option is in use, I.TVIEW
// the advanced one; the fold button switches between them and keeps the
// form asked for.
TEST_F(HslaWindowTest, TheFormFollowsTheTriggerOptionsAndTheFoldButton) {
  struct Case {
    const char* setup;
    const char* open;
    int columns, lines;
  };
  const Case cases[] = {
      {"I.RESet", "I.state", 64, 17},
      {"I.RESet", "I.TVIEW", 103, 22},
      {"I.TSYNC.SELect i.a0 HIGH", "I.state", 103, 22},
      {"I.TSelect BusA ON", "I.state", 103, 22},
      {"I.TSelect Program ON", "I.state", 103, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " / " + c.open);
    ASSERT_EQ(Run("WinCLEAR"), "");
    ASSERT_EQ(Run("I.RESet"), "");
    ASSERT_EQ(Run(c.setup), "");
    ASSERT_EQ(Run(c.open), "");
    WindowRecord* w = Window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title, std::string("Integrator"));
    EXPECT_EQ(w->requestedWidth, c.columns);
    EXPECT_EQ(w->requestedHeight, c.lines);
    EXPECT_EQ(HSLA_StateAdvanced(), c.columns == 103);
  }
  // With a TSYNC list the fold button still gives the simple form.
  ASSERT_EQ(Run("WinCLEAR"), "");
  ASSERT_EQ(Run("I.TSYNC.SELect i.a0 HIGH"), "");
  ASSERT_EQ(Run("I.state"), "");
  const ElementEntry* fold = Labelled(*Window(), "[:advup]advanced");
  ASSERT_NE(fold, nullptr);
  const std::string command = Issued(*fold);
  EXPECT_EQ(command, "I.STATE");
  ASSERT_EQ(Run(command), "");
  EXPECT_FALSE(HSLA_StateAdvanced());
  EXPECT_EQ(Window()->requestedWidth, 64);
  // The program source shows the program part instead of the TSYNC part.
  EXPECT_EQ(Run("I.TSelect Program ON"), "");
  ASSERT_EQ(Run("I.TVIEW"), "");
  WindowRecord* w = Window();
  EXPECT_EQ(w->geometry.elementMask & 0x0F, 11u);
  EXPECT_NE(Labelled(*w, "   integrator program file"), nullptr);
  EXPECT_EQ(Labelled(*w, "\tavailable     TSYNC  selected"), nullptr);
  ASSERT_EQ(Run("I.TSelect TSYNC ON"), "");
  EXPECT_NE(Labelled(*w, "\tavailable     TSYNC  selected"), nullptr) << "the next redraw";
  EXPECT_EQ(w->geometry.elementMask & 0x0F, 7u);
}

// The rules of the pod groups: which mode, clock and edge controls are
// inactive, and which SAMPLE fields are shown, by the modes and edges set.
TEST_F(HslaWindowTest, TheRulesDimTheControlsAndHideTheSampleFields) {
  struct Case {
    std::vector<const char*> setup;
    bool abcClock, abcDdr;          // CLKA/CLKB/Falling/Rising, DDR active
    bool jklMode, jklPll, jklClock; // 250MHZ/State, StatePLL, CLKJ../Rising active
    bool abcSample, jklSample;      // SAMPLE fields shown
  };
  const Case cases[] = {
      {{"I.ABCDEF 250MHZ"}, false, false, true, false, false, false, false},
      {{"I.ABCDEF 500MHZ"}, false, false, false, false, false, false, false},
      {{"I.ABCDEF F500MHZ"}, false, false, false, false, false, false, false},
      {{"I.ABCDEF 2GHZ"}, false, false, false, false, false, false, false},
      {{"I.ABCDEF STATE"}, true, false, true, false, false, false, false},
      {{"I.ABCDEF STATE", "I.JKLMNO STATE"}, true, false, true, false, true, false, false},
      {{"I.ABCDEF SPLL"}, true, true, true, true, false, true, false},
      {{"I.ABCDEF SPLL", "I.JKLMNO SPLL"}, true, true, true, true, true, true, true},
      {{"I.ABCDEF SPLL", "I.JKLMNO SPLL", "I.ABCDEF DDR"}, true, true, false, false, false, true, false},
      {{"I.ABCDEF SPLLB"}, true, false, false, false, false, true, false},
  };
  ASSERT_EQ(Run("I.TVIEW"), "");
  WindowRecord* w = Window();
  ASSERT_NE(w, nullptr);
  const auto active = [&](const char* label, int row) {
    const ElementEntry* e = Labelled(*w, label, row);
    EXPECT_NE(e, nullptr) << label << " row " << row;
    return e && !(Shows(*e) & 2);
  };
  for (const Case& c : cases) {
    std::string name;
    for (const char* line : c.setup) name += std::string(line) + "; ";
    SCOPED_TRACE(name);
    ASSERT_EQ(Run("I.RESet"), "");
    for (const char* line : c.setup) ASSERT_EQ(Run(line), "") << line;
    for (const char* label : {"  CLKA   ", "  CLKB   ", "[:FALLINGEDGE]Falling ", "[:RISINGEDGE]Rising  "})
      EXPECT_EQ(active(label, 8), c.abcClock) << label;
    EXPECT_EQ(active("[:BOTHEDGE]DDR  ", 8), c.abcDdr);
    EXPECT_EQ(active(" 250MHZ  ", 9), c.jklMode);
    EXPECT_EQ(active("  State  ", 9), c.jklMode);
    EXPECT_EQ(active("StatePLL ", 9), c.jklPll);
    for (const char* label : {"  CLKJ   ", "  CLKK   ", "[:FALLINGEDGE]Falling ", "[:RISINGEDGE]Rising  "})
      EXPECT_EQ(active(label, 10), c.jklClock) << label;
    EXPECT_EQ(At(*w, 6, 52) != nullptr, c.abcSample);
    EXPECT_EQ(At(*w, 9, 52) != nullptr, c.jklSample);
    // ShowFocus: in the PLL modes only.
    EXPECT_EQ(active("[:SHARNV]ShowFocus", 13), c.abcSample);
    // The ABCDEF modes are always to choose.
    EXPECT_TRUE(active("Fixed500MHZ", 6));
  }
}

// The SAMPLE fields show the offset from the unshifted point in ns, and a
// value typed into them sets the sample point.
TEST_F(HslaWindowTest, TheSampleFieldsShowTheOffsetInNanoseconds) {
  ASSERT_EQ(Run("I.ABCDEF SPLL"), "");
  ASSERT_EQ(Run("I.JKLMNO SPLL"), "");
  ASSERT_EQ(Run("I.state"), "");
  WindowRecord* w = Window();
  ASSERT_NE(w, nullptr);
  // The sample points (12 unshifted, steps of 250 ps) and the texts.
  struct Case {
    int abc, jkl;
    const char* abcText;
    const char* jklText;
  };
  const Case cases[] = {
      {12, 12, "+0.000", "+0.000"}, {13, 11, "+0.250", "-0.250"}, {0, 36, "-3.000", "+6.000"},
      {36, 0, "+6.000", "-3.000"},  {16, 8, "+1.000", "-1.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.abc) + "/" + std::to_string(c.jkl));
    HSLA_Settings().samplePoint = {static_cast<std::uint8_t>(c.abc), static_cast<std::uint8_t>(c.jkl)};
    const ElementEntry* abc = At(*w, 6, 52);
    const ElementEntry* jkl = At(*w, 9, 52);
    ASSERT_NE(abc, nullptr);
    ASSERT_NE(jkl, nullptr);
    EXPECT_EQ(Text(*abc), c.abcText);
    EXPECT_EQ(Text(*jkl), c.jklText);
  }
  const ElementEntry* abc = At(*w, 6, 52);
  EXPECT_EQ(Issued(*abc, "1ns"), "I.ABCDEF.SAMPLE 1ns");
  ASSERT_EQ(Run(Issued(*abc, "1ns")), "");
  EXPECT_EQ(HSLA_Settings().samplePoint[0], 16);
}

// The fill bar counts the records of the source against the size: at
// least 1 with any record, 199 until the size is full; nothing in DISABLE.
TEST_F(HslaWindowTest, TheFillBarShows199UntilTheSizeIsFull) {
  ASSERT_EQ(Run("I.SIZE 1000."), "");
  ASSERT_EQ(Run("I.state"), "");
  WindowRecord* w = Window();
  ASSERT_NE(w, nullptr);
  struct Case {
    std::int32_t records;
    int bar;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{500, 100}, Case{999, 199}, Case{1000, 200}}) {
    SCOPED_TRACE(c.records);
    HSLA_Cells().first = -c.records;
    HSLA_Cells().last = -1;
    R().uploadDone = true;
    const ElementEntry* bar = At(*w, 3, 9);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Meter(*bar).second, c.bar);
    const ElementEntry* used = At(*w, 3, 20);
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(Text(*used), std::to_string(c.records) + ".");
  }
  const ElementEntry* size = At(*w, 3, 34);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(Text(*size), "1000.");
  // DISABLE hides the bar and the used count.
  ASSERT_EQ(Run("I.DISable"), "");
  EXPECT_EQ(At(*w, 3, 9), nullptr);
  EXPECT_EQ(At(*w, 3, 20), nullptr);
}

// The arrow fields of both selection lists build the whole new list with
// the chosen channel and condition, change an entry of the list in place,
// take one out or clear the list; a line typed into a list is a new list.
TEST_F(HslaWindowTest, TheSelectionListsIssueTheWholeListAndShowIt) {
  struct Case {
    bool dsel;
    const char* first;    // the selection before
    int condition;        // -1 remove, -2 typed
    const char* choice;
    const char* command;  // what the list issues
    const char* selected; // what the list of selected entries shows then
  };
  const Case cases[] = {
      {false, "", 0, "i.a0", "I.TSYNC.SEL i.a0 LOW", "i.A0 LOW"},
      {false, "i.a0 LOW", 3, "i.b1", "I.TSYNC.SEL i.A0 LOW i.b1 RISING", "i.A0 LOW,i.B1 RISING"},
      {false, "i.a0 LOW i.b1 RISING", 1, "i.a0 LOW", "I.TSYNC.SEL i.A0 HIGH i.B1 RISING", "i.A0 HIGH,i.B1 RISING"},
      {false, "i.a0 LOW i.b1 RISING", -1, "i.a0 LOW", "I.TSYNC.SEL i.B1 RISING", "i.B1 RISING"},
      {true, "", 2, "i.c3", "I.DIALOGDSEL.SEL i.c3 FALLING", "i.C3 FALLING"},
      {true, "i.c3 FALLING", 3, "i.c3,i.c4", "I.DIALOGDSEL.SEL i.C3 RISING i.c4 RISING", "i.C3 RISING,i.C4 RISING"},
      {true, "i.c3 FALLING", -2, "i.a1 HIGH,i.a2 . RISING", "I.DIALOGDSEL.SEL i.a1 HIGH i.a2 RISING",
       "i.A1 HIGH,i.A2 RISING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.choice);
    const std::string prefix = c.dsel ? "I.DIALOGDSEL.SEL" : "I.TSYNC.SEL";
    ASSERT_EQ(Run(prefix + " " + c.first), "");
    const std::string command = c.condition == -2 ? HSLA_TypedSelectionCommand(c.dsel, c.choice)
                                                  : HSLA_SelectionCommand(c.dsel, c.choice, c.condition);
    EXPECT_EQ(command, c.command);
    ASSERT_EQ(Run(command), "");
    EXPECT_EQ(c.dsel ? C().dselNames : C().tsyncNames, c.selected);
  }
  // The DSEL window: the two lists, and the arrows issuing through the
  // list functions.
  ASSERT_EQ(Run("I.DIALOGDSEL.SEL i.a1 HIGH"), "");
  ASSERT_EQ(Run("I.DIALOGDSEL_VIEW"), "");
  WindowRecord* w = Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->requestedWidth, 50);
  EXPECT_EQ(w->requestedHeight, 15);
  const ElementEntry* selected = At(*w, 1, 24);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(Text(*selected), "i.A1 HIGH");
  const ElementEntry* available = At(*w, 1, 0);
  ASSERT_NE(available, nullptr);
  EXPECT_EQ(Text(*available).rfind("i.A0,i.A2,", 0), 0u) << Text(*available).substr(0, 40);
  const ElementEntry* rising = At(*w, 4, 28);
  ASSERT_NE(rising, nullptr);
  EXPECT_EQ(Issued(*rising, "i.A0"), "I.DIALOGDSEL.SEL i.A1 HIGH i.A0 RISING");
  const ElementEntry* all = Labelled(*w, "<- all");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(Issued(*all), "I.DIALOGDSEL.SEL");
}

// A click in a chart on a channel of the integrator: its condition as the
// whole TSYNC list ("No Trigger" empties it), or the count channel.
TEST_F(HslaWindowTest, AChartClickSetsTheTriggerOrTheCountChannel) {
  const ListItem* item = NAME_Lookup("I.B3");
  ASSERT_NE(item, nullptr);
  const auto bit = static_cast<std::int32_t>(item->channel);
  ASSERT_EQ(Run("I.TSYNC.SELect i.a0 HIGH"), "");
  EXPECT_EQ(HSLA_SelectFromChartCommand(bit, 2), "I.TSYNC.SIMPLE i.B3 FALLING");
  ASSERT_EQ(HSLA_SelectFromChart(bit, 2), 1);
  EXPECT_EQ(C().tsyncNames, "i.B3 FALLING");
  ASSERT_EQ(HSLA_SelectFromChart(bit, 4), 1);
  EXPECT_EQ(C().tsyncNames, "");
  ASSERT_EQ(HSLA_CountFromChart(bit), 1);
  EXPECT_EQ(HSLA_Settings().cselChannel, bit);
}

// I.DIALOGDSEL makes the selection from the channel modes of its text and
// answers 0, or its failure code without changing the selection;
// I.DIALOGDSELGET gives the selection back in that form.
TEST_F(HslaWindowTest, DialogDselTakesTheChannelModesAndGivesThemBack) {
  struct Case {
    std::string text;
    const char* result;
    const char* selected;  // the selection after it
  };
  const Case cases[] = {
      {"i.a0.XL i.a1.LH", "0", "I.A0 LOW,I.A1 RISING"},
      {"\"i.b2.xh i.b3.hl\"", "0", "I.B2 HIGH,I.B3 FALLING"},
      {"\"\"", "-1", "I.B2 HIGH,I.B3 FALLING"},
      {"i.a0.EDGE", "-4", "I.B2 HIGH,I.B3 FALLING"},
      {"i.a0.XL i.a1.HH", "-4", "I.B2 HIGH,I.B3 FALLING"},
      {"i.a0.XX", "-4", "I.B2 HIGH,I.B3 FALLING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Eval("I.DIALOGDSEL(" + c.text + ")"), c.result);
    std::string shown;
    for (char ch : C().dselNames) shown += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(shown, c.selected);
  }
  // An unsupported mode is shown from where it stands.
  EXPECT_EQ(Eval("I.DIALOGDSEL(i.a0.XL i.a1.LX)"), "-4");
  EXPECT_NE(MessageText().find("not supported channelmode used : .LX"), std::string::npos) << MessageText();
  // A converted command longer than a command line: -6.
  std::string many;
  for (int k = 0; many.size() < 3000; ++k) many += "i.a" + std::to_string(k % 16) + ".LH ";
  EXPECT_EQ(Eval("I.DIALOGDSEL(" + many + ")"), "-6");
  // The window opened on the selection.
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->title, std::string("Integrator DSEL"));
  // Back as text, each name with its mode.
  ASSERT_EQ(Run("I.DIALOGDSEL.SEL i.a0 LOW i.a1 HIGH i.a2 FALLING i.a3 RISING"), "");
  EXPECT_EQ(Eval("I.DIALOGDSELGET()==\"i.A0.XL i.A1.XH i.A2.HL i.A3.LH \""), "1");
  ASSERT_EQ(Run("I.DIALOGDSEL.SEL"), "");
  EXPECT_EQ(Eval("I.DIALOGDSEL(\"i.A0.XL i.A1.XH i.A2.HL i.A3.LH \")"), "0");
  EXPECT_EQ(C().dselNames, "i.A0 LOW,i.A1 HIGH,i.A2 FALLING,i.A3 RISING");
}

// I.ADC.ENABLE and I.ADC.SHUNT read the ADC channel of the pod that the
// channel's bit selects; an unknown channel is refused.
TEST_F(HslaWindowTest, AdcFunctionsReadThePodsChannels) {
  POD_Setup(kPodIntegratorFirst + 0).adcEnable[5] = 1;
  POD_Setup(kPodIntegratorFirst + 0).adcValue[5] = MATH_FloatDiv(MATH_IntToFloat(10), MATH_IntToFloat(1));  // 0.1
  POD_Setup(kPodIntegratorFirst + 1).adcEnable[2] = 0;
  EXPECT_EQ(Eval("I.ADC.ENABLE(i.a5)"), "1");
  EXPECT_EQ(Eval("I.ADC.ENABLE(i.b2)"), "0");
  EXPECT_EQ(Eval("I.ADC.SHUNT(i.a5)>0.09&&I.ADC.SHUNT(i.a5)<0.11"), "1");
  EXPECT_EQ(Eval("I.ADC.SHUNT(i.b2)==0.0"), "1");
  EXPECT_EQ(Eval("I.ADC.ENABLE(i.nosuch)"), "##ANA_NOSCHAN");
  EXPECT_EQ(Eval("I.ADC.SHUNT(i.nosuch)"), "##ANA_NOSCHAN");
}

}  // namespace
