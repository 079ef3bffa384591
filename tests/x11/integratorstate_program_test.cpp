// The integrator's state window and its DSEL selection window in the real
// program on Xvfb, against the integrator module of the loopback box (the
// classic interface): after SYStem.Up, I.state with nothing selected shows
// the simple form, 64 columns wide, with the state radios, the
// commands and both pod groups where the form puts them; the labels of the
// JKLMNO mode radios are drawn black until I.ABCDEF 500MHZ, after which
// those of all JKLMNO controls are grey and the ABCDEF modes stay black.
// I.DIALOGDSEL with an ".XL" and an ".LH" channel opens the DSEL window,
// whose list of selected entries shows the two channels LOW and RISING.
// I.TVIEW with a TSYNC list shows it in the advanced form, 103 columns
// wide, and the PROGRAM source puts the program part in its place while
// the window is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "drivers/link.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class IntegratorStateProgramTest : public ProgramDisplayTest {
 protected:
  void SetUp() override {
    if (!box_.Start()) GTEST_FAIL() << "no loopback box";
    {
      auto lock = box_.Lock();
      box_.controller.running = 0;
      box_.boxInfo = box_.analyzer.Fit({21, 82});
      box_.integrator.present = true;
      box_.integrator.newInterface = false;
      box_.integrator.depth = 0x80000;
    }
    ProgramDisplayTest::SetUp();
  }
  void TearDown() override {
    ProgramDisplayTest::TearDown();
    box_.Stop();
  }
  std::vector<std::string> ProgramArguments() override {
    linktest::WriteBytes(dir_ + "/fcc.kvn",
                         linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100}),
                                                linktest::FpgaCodes()));
    const std::string config = dir_ + "/cfg.kvn";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(config.c_str(), "w"), &std::fclose);
    if (f)
      std::fprintf(f.get(), "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT=%u\n",
                   static_cast<unsigned>(box_.port()));
    std::ostringstream script;
    script << "LOG.OPEN " << dir_ << "/run.log\n"
           << "SYStem.Up\n"
           << "I.state\n";
    const std::string path = dir_ + "/t.cmm";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> s(std::fopen(path.c_str(), "w"), &std::fclose);
    if (s) std::fputs(script.str().c_str(), s.get());
    return {"-c", config + "," + path};
  }
  x11test::EnvList ProgramEnvironment() override { return {{"KVNSYSFCC", dir_}}; }

  // The controls of the form right of its row labels, in visual rows (top
  // to bottom, each left to right): the rows are not all of one height.
  static std::vector<std::vector<const Control*>> VisualRows(const std::vector<Control>& controls) {
    int left = 1 << 20;
    for (const Control& c : controls)
      if (c.at.width > 40) left = std::min(left, c.at.x);
    // The labels of the rows stand left of the first column of controls.
    int firstColumn = 1 << 20;
    for (const Control& c : controls)
      if (c.at.x > left + 20) firstColumn = std::min(firstColumn, c.at.x);
    std::vector<std::vector<const Control*>> rows;
    for (const Control& c : controls) {
      if (c.at.x < firstColumn - 3) continue;
      if (rows.empty() || std::abs(rows.back().front()->at.y - c.at.y) > 3) rows.emplace_back();
      rows.back().push_back(&c);
    }
    for (auto& r : rows)
      std::sort(r.begin(), r.end(), [](const Control* a, const Control* b) { return a->at.x < b->at.x; });
    return rows;
  }
  // The text of an edit field, through the selection a triple click makes.
  std::string FieldText(unsigned long field) {
    const Geometry g = WindowGeometry(field);
    std::this_thread::sleep_for(800ms);  // no multiple click with an earlier one
    EXPECT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2)}));
    EXPECT_TRUE(Xdotool({"click", "--repeat", "3", "--delay", "60", "1"}));
    for (int i = 0; i < 50; ++i) {
      const x11test::ToolResult r =
          x11test::RunTool({"timeout", "10", "xclip", "-o", "-selection", "primary"}, server_.display());
      if (r.code == 0 && !r.output.empty()) return r.output;
      std::this_thread::sleep_for(100ms);
    }
    return "";
  }
  // Whether a control's label (right of its indicator, inside its right
  // edge, which the capture may take from outside the form) is drawn in
  // solid black, as an active control's is; an inactive one's is etched in
  // greys, or stippled where it has an icon: no two black pixels side by
  // side.  Waits up to 10 s for the wanted look.
  bool LabelInk(unsigned long control, bool black) {
    bool now = !black;
    for (int i = 0; i < 100 && now != black; ++i) {
      if (i) std::this_thread::sleep_for(100ms);
      const Image image = Capture(control);
      now = false;
      for (int y = 2; y < image.height - 2 && !now; ++y)
        for (int x = kIndicator; x + 1 < image.width - 4 && !now; ++x)
          now = Luminance(image.At(x, y)) < 40 && Luminance(image.At(x + 1, y)) < 40;
    }
    return now;
  }
  // The pixels of a radio's diamond and its focus frame.
  static constexpr int kIndicator = 22;
  std::string Logged(const std::string& pattern) const { return WaitForLogLine(dir_ + "/run.log", pattern); }
  // Types a command into the main window's command line.
  void Command(const std::string& line) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    TypeLine(line);
  }

  LinkBoxEmulator box_;
  std::vector<Control> advanced_;
};

TEST_F(IntegratorStateProgramTest, ShowsTheSimpleFormDimsJklmnoIn500MhzAndTheDselSelection) {
  ASSERT_TRUE(WindowNamed("Integrator", 90s)) << ::testing::PrintToString(Titles(std::regex(".*")))
                                               << Joined(LinesOfLog(dir_ + "/run.log")) << program_.Stop();
  const unsigned long window = WindowId("Integrator");
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(1s);
  const std::vector<Control> opened = Controls(window);
  const std::vector<std::vector<const Control*>> rows = VisualRows(opened);
  std::vector<std::size_t> counts;
  for (const auto& r : rows) counts.push_back(r.size());
  // The state radios and the command buttons first, then further down the
  // pods A to F in three rows (modes, modes, clocks and edges) and J to O in
  // two (modes, clocks and edges).
  ASSERT_GE(rows.size(), 12u) << ::testing::PrintToString(counts);
  EXPECT_EQ(rows[0].size(), 5u) << "the state radios";
  EXPECT_EQ(rows[1].size(), 5u) << "RESet, Init, SnapShot, List, Timing";
  const std::vector<std::size_t> pods = {3, 3, 5, 3, 4};
  std::size_t first = 0;
  while (first + pods.size() <= counts.size() &&
         !std::equal(pods.begin(), pods.end(), counts.begin() + static_cast<std::ptrdiff_t>(first)))
    ++first;
  ASSERT_LE(first + pods.size(), counts.size()) << ::testing::PrintToString(counts);
  std::vector<const Control*> abcdef, jklmno;
  for (std::size_t k = 0; k < 2; ++k) abcdef.insert(abcdef.end(), rows[first + k].begin(), rows[first + k].end());
  for (std::size_t k = 3; k < 5; ++k) jklmno.insert(jklmno.end(), rows[first + k].begin(), rows[first + k].end());
  // The simple form: 64 columns wide (a column from the state radios, 11
  // columns apart).
  const double column = (rows[0][1]->at.x - rows[0][0]->at.x) / 11.0;
  const Geometry g = WindowGeometry(window);
  EXPECT_NEAR(g.width / column, 64.0, 3.0) << g.width << " / " << column;
  // In 250MHZ JKLMNO's 250MHZ and State are to choose, StatePLL and the
  // clocks and edges not.
  EXPECT_TRUE(LabelInk(jklmno[0]->window, true)) << "JKLMNO 250MHZ";
  EXPECT_TRUE(LabelInk(jklmno[1]->window, true)) << "JKLMNO State";
  for (std::size_t k = 2; k < jklmno.size(); ++k) EXPECT_FALSE(LabelInk(jklmno[k]->window, false)) << k;
  Screenshot("x11_integratorstate_250mhz.png");

  // 500MHZ: every JKLMNO control grey, the ABCDEF modes black.
  Command("I.ABCDEF 500MHZ");
  ASSERT_NE(Logged("^B::I\\.ABCDEF 500MHZ$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  for (std::size_t k = 0; k < jklmno.size(); ++k) EXPECT_FALSE(LabelInk(jklmno[k]->window, false)) << k;
  for (std::size_t k = 0; k < abcdef.size(); ++k) EXPECT_TRUE(LabelInk(abcdef[k]->window, true)) << k;
  Screenshot("x11_integratorstate_500mhz.png");

  // The DSEL selection made from a text of channel modes.
  Command("PRINT I.DIALOGDSEL(i.a0.XL i.b1.LH)");
  ASSERT_TRUE(WindowNamed("Integrator DSEL", 30s)) << Joined(LinesOfLog(dir_ + "/run.log"));
  const unsigned long dsel = WindowId("Integrator DSEL");
  std::this_thread::sleep_for(1s);
  const std::vector<Control> fields = Controls(dsel);
  // The two lists side by side below the header, the first row of two
  // wide controls: available, then selected.
  std::vector<const Control*> top;
  for (const Control& c : fields) {
    if (c.at.width < 100) continue;
    if (!top.empty() && std::abs(c.at.y - top.front()->at.y) > 3) {
      if (top.size() >= 2) break;
      top.clear();
    }
    top.push_back(&c);
  }
  ASSERT_GE(top.size(), 2u);
  EXPECT_EQ(FieldText(top[1]->window), "i.A0 LOW,i.B1 RISING");
  EXPECT_EQ(FieldText(top[0]->window).rfind("i.A1,i.A2,", 0), 0u);
  Screenshot("x11_integratorstate_dsel.png");

  // The advanced form with a TSYNC list: its selected list shows it; the
  // program source then shows the program part in its place, the window
  // described to the display again.
  Command("WinCLEAR");
  Command("I.TSYNC.SELect i.a0 HIGH i.b2 RISING");
  Command("I.TVIEW");
  ASSERT_NE(Logged("^B::I\\.TVIEW$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  ASSERT_TRUE(WindowNamed("Integrator", 30s));
  const unsigned long tview = WindowId("Integrator");
  EXPECT_NEAR(WindowGeometry(tview).width / column, 103.0, 4.0);
  // The first row of two lists in the part right of the simple form: the
  // available and the selected channels (none when the program part
  // shows).
  const auto lists = [&] {
    std::this_thread::sleep_for(1s);
    advanced_ = Controls(tview);
    std::vector<const Control*> row;
    for (const Control& c : advanced_) {
      // Lists are 18 columns wide (the arrows' fields 12), from column 64 on.
      if (c.at.width < 15 * column || c.at.x < rows[0][0]->at.x + 55 * column - 4) continue;
      if (!row.empty() && std::abs(c.at.y - row.front()->at.y) > 3) {
        if (row.size() >= 2) break;
        row.clear();
      }
      row.push_back(&c);
    }
    if (row.size() < 2) row.clear();
    return row;
  };
  const std::vector<const Control*> tsync = lists();
  ASSERT_GE(tsync.size(), 2u);
  EXPECT_EQ(FieldText(tsync[1]->window), "i.A0 HIGH,i.B2 RISING");
  Screenshot("x11_integratorstate_tsync.png");
  Command("I.TSelect Program ON");
  ASSERT_NE(Logged("^B::I\\.TSelect Program ON$"), "") << Joined(LinesOfLog(dir_ + "/run.log"));
  EXPECT_TRUE(lists().empty()) << "the TSYNC part gave way to the program part";
  EXPECT_EQ(WindowId("Integrator"), tview);
  Screenshot("x11_integratorstate_program.png");
}

}  // namespace
