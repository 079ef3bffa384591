// The port state window and the async window against the emulated module:
// what their cells show of the set-up and the state, the command each
// element issues, and the set-up after that command has run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "emu/emubox.h"
#include "tests/support/box_fixture.h"
#include "tests/support/sim_debugger.h"
#include "trace/port/portrec.h"
#include "trace/port/portsetup.h"
#include "window/win.h"
#include "window/winelem.h"

namespace {

class PortWindowTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    EMU_SetModuleList({1, 7});
    PORT_Reset();
    ASSERT_EQ(Run("PORT.RESet"), "");
  }
  void TearDown() override {
    EMU_SetModuleList({});
    BoxEmulatorTest::TearDown();
  }
  static std::string Run(const std::string& line) { return simtest::Run(line); }

  // The rows of the window's cells as text.
  static std::vector<std::string> Rows(WindowRecord& w) {
    WIN_DrawAll(1);
    std::vector<std::string> rows;
    for (int y = 0; y < w.bufferHeight - w.bufferTop; ++y) {
      std::string row;
      for (int x = 0; x < w.bufferWidth - w.bufferLeft; ++x)
        row += static_cast<char>(w.Body()[static_cast<std::ptrdiff_t>(y) * w.bufferWidth + x] & 0xFF);
      rows.push_back(row);
    }
    return rows;
  }
  // The element at a row and column of the form.
  static const ElementEntry* At(WindowRecord& w, int row, int column) {
    for (const ElementEntry* e = w.geometry.elements; e->enable; ++e)
      if (e->row == row && e->column == column && e->value) return e;
    return nullptr;
  }
  static int State(const ElementEntry& e) {
    ElementValueArgs args;
    args.call = ElementCall::State;
    return e.value(e, args);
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
};

// The short form: state, commands, used, rate, mode, enable, the selection
// with its mux count and the control channel, each where the form puts it.
TEST_F(PortWindowTest, TheShortFormShowsTheSetUpInItsRows) {
  ASSERT_EQ(Run("PORT.OFF"), "");
  ASSERT_EQ(Run("PORT.Rate 10000000."), "");
  ASSERT_EQ(Run("PORT.SELect p.33 p.70"), "");
  ASSERT_EQ(Run("PORT.CSELect p.5"), "");
  ASSERT_EQ(Run("PORT.state"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> rows = Rows(*w);
  ASSERT_GE(rows.size(), 12u);
  struct Shown {
    int row;
    const char* text;
  };
  for (const Shown& s : std::initializer_list<Shown>{
           {0, "state"}, {0, "SLAVE"}, {0, "OFF"}, {0, "Arm"}, {0, "TRIGGER"}, {0, "Break"},
           {1, "RESet"}, {1, "Init"}, {1, "SnapShot"}, {1, "Timing"}, {1, "Get"}, {1, "NAME"},
           {2, "AutoArm"}, {2, "SelfArm"}, {3, "used"}, {3, "65535."}, {4, "Rate"}, {4, "0.100us"},
           {4, "10000000."}, {4, "Fix"}, {4, "Transient"}, {5, "Fifo"}, {5, "Stack"}, {5, "100MHZ"},
           {5, "LATCH"}, {6, "ALways"}, {6, "Running"}, {7, "p.33 p.70"}, {7, "mux: 2"}, {10, "p.5"},
           {11, "advanced"}})
    EXPECT_NE(rows[static_cast<std::size_t>(s.row)].find(s.text), std::string::npos)
        << s.text << " in row " << s.row << ": " << rows[static_cast<std::size_t>(s.row)];
  // The long form's rows stay hidden.
  for (const std::string& row : rows) EXPECT_EQ(row.find("TPreDelay"), std::string::npos) << row;
  // The state radio of OFF is the chosen one, the Fix radio too.
  EXPECT_EQ(State(*At(*w, 0, 22)) & 1, 1);
  EXPECT_EQ(State(*At(*w, 0, 10)) & 1, 0);
  EXPECT_EQ(State(*At(*w, 4, 34)) & 1, 1);
}

// In SLAVE state the settings that only the stand-alone analyzer uses are
// shown inactive.
TEST_F(PortWindowTest, SlaveStateShowsTheStandaloneSettingsInactive) {
  ASSERT_EQ(Run("PORT.state"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Rows(*w);
  struct Place {
    int row, column;
  };
  const Place standalone[] = {{4, 34}, {4, 46}, {4, 58}, {6, 10}, {6, 22}, {5, 34}};
  for (const Place& p : standalone) {
    const ElementEntry* e = At(*w, p.row, p.column);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(WIN_ElementLabelDisabled(*e) || (State(*e) & 2)) << p.row << "," << p.column;
  }
  ASSERT_EQ(Run("PORT.OFF"), "");
  Rows(*w);
  for (const Place& p : standalone) {
    const ElementEntry* e = At(*w, p.row, p.column);
    EXPECT_FALSE(WIN_ElementLabelDisabled(*e) || (State(*e) & 2)) << p.row << "," << p.column;
  }
}

// A click, or a value typed into a field, issues its PORT command; run, the
// command changes the set-up as typed.
TEST_F(PortWindowTest, EachElementIssuesItsCommand) {
  ASSERT_EQ(Run("PORT.OFF"), "");
  ASSERT_EQ(Run("PORT.SELect p.33 p.70"), "");
  ASSERT_EQ(Run("PORT.TV"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  struct Click {
    int row, column;
    const char* typed;
    std::string command;
    bool (*holds)();
  };
  const std::vector<Click> clicks = {
      {0, 34, "", "P.A", [] { return (PORT_Setup().state & 0x0F) == kPortArm; }},
      {0, 22, "", "P.OFF", [] { return (PORT_Setup().state & 0x0F) == kPortOff; }},
      {2, 10, "", "P.AA OFF", [] { return PORT_Setup().autoArm == 0; }},
      {2, 22, "", "P.SA ON", [] { return PORT_Setup().selfArm == 1; }},
      {3, 40, "1000.", "P.SIZE 1000.", [] { return PORT_Setup().size == 1000; }},
      {4, 21, "5000000.", "P.R 5000000.", [] { return PORT_Setup().rate == 5000000u; }},
      {4, 46, "", "P.R M", [] { return PORT_Setup().rateMode == PortRateMode::Mux; }},
      {5, 22, "", "P.M.S", [] { return PORT_Setup().stack == 1; }},
      {5, 34, "", "P.M.100MHZ ON", [] { return PORT_Setup().mhz100 == 1; }},
      {5, 34, "", "P.M.100MHZ OFF", [] { return PORT_Setup().mhz100 == 0; }},
      {6, 22, "", "P.E R", [] { return PORT_Setup().enable == PortEnable::Running; }},
      {9, 10, "p.40", "P.SEL p.33 p.70 p.40", [] { return PORT_Setup().selected.size() == 3; }},
      {9, 30, "p.33", "P.SEL p.70 p.40", [] { return PORT_Setup().selected == std::vector<std::int32_t>{70, 40}; }},
      {10, 10, "p.40", "P.CSEL p.40", [] { return PORT_Setup().controlChannel == 40; }},
      {9, 50, "", "P.SEL", [] { return PORT_Setup().selected.empty(); }},
      {12, 10, "25%", "P.TPD 25%", [] { return PORT_Setup().preDelay.mode == 25; }},
      {12, 32, "4.", "P.TC 4.", [] { return PORT_Setup().triggerCount == 4; }},
      {13, 10, "1us", "P.TW 1us", [] { return PORT_Setup().triggerWidth == 12800; }},
      {13, 32, "DEFAULT", "P.TD DEFAULT", [] { return PORT_Setup().delay.mode == kPortDelayDefault; }},
      {14, 22, "", "P.TO BA ON", [] { return PORT_Setup().triggerOut[0] == 1; }},
      {15, 24, "", "P.TS ASYNC ON", [] { return PORT_Setup().select(PortTriggerSource::Async) == 1; }},
      {18, 26, "p.3", "P.TSYNC.SEL p.3 LOW", [] { return PORT_Setup().sync.size() == 1; }},
      {19, 56, "p.34", "P.TSYNC.SEL p.3 LOW p.34 RISING",
       [] { return PORT_Setup().sync.size() == 2 && PORT_Setup().sync[1].condition == PortCondition::Rising; }},
      {18, 56, "p.3", "P.TSYNC.SEL p.34 RISING p.3 HIGH",
       [] { return PORT_Setup().sync.size() == 2 && PORT_Setup().sync[1].condition == PortCondition::High; }},
      {20, 26, "p.34", "P.TSYNC.SEL p.3 HIGH", [] { return PORT_Setup().sync.size() == 1; }},
      {20, 40, "", "PORT.TSYNC.SEL", [] { return PORT_Setup().sync.empty(); }},
  };
  for (const Click& c : clicks) {
    const ElementEntry* e = At(*w, c.row, c.column);
    ASSERT_NE(e, nullptr) << c.command;
    const std::string command = Issued(*e, c.typed);
    EXPECT_EQ(command, c.command);
    ASSERT_EQ(Run(command), "") << command;
    EXPECT_TRUE(c.holds()) << command;
  }
}

// The async window: a click on the button of a bit's present value makes
// the bit don't-care, the other button sets it.
TEST_F(PortWindowTest, TheAsyncWindowSetsPatternBits) {
  ASSERT_EQ(Run("PORT.ASYNC.Data 0y0000000x"), "");
  ASSERT_EQ(Run("PORT.ASYNC.state"), "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> rows = Rows(*w);
  EXPECT_NE(rows[1].find("GLITCH"), std::string::npos);
  EXPECT_NE(rows[5].find("data"), std::string::npos);
  // Data bit 0 sits in the last column (rows 5 and 6 at column 59).
  const ElementEntry* zero = At(*w, 5, 59);
  const ElementEntry* one = At(*w, 6, 59);
  ASSERT_NE(zero, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(State(*zero) & 1, 0);  // don't-care: neither is chosen
  EXPECT_EQ(Issued(*one), "P.ASYNC.D 0y00000001");
  ASSERT_EQ(Run(Issued(*one)), "");
  EXPECT_EQ(State(*one) & 1, 1);
  // Its own value again: don't-care.
  EXPECT_EQ(Issued(*one), "P.ASYNC.D 0y0000000x");
  // Bit 7 of the clock, set to 0 from don't-care.
  const ElementEntry* clock7 = At(*w, 3, 10);
  ASSERT_NE(clock7, nullptr);
  EXPECT_EQ(Issued(*clock7), "P.ASYNC.C 0y0xxxxxxx");
  const ElementEntry* glitch = At(*w, 1, 46);
  ASSERT_NE(glitch, nullptr);
  EXPECT_EQ(Issued(*glitch), "P.ASYNC.M GLITCH");
  ASSERT_EQ(Run(Issued(*glitch)), "");
  EXPECT_EQ(PORT_Setup().asyncMode, PortAsyncMode::Glitch);
}

}  // namespace
