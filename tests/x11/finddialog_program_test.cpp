// The "Trace Find" dialog of the real program on X (Xvfb, no window
// manager): on the built-in simulator a small program
// (tests/x11/fixtures/finddlg/: main() writes the bytes 0 to 7 into flag)
// runs while the analyzer records its bus cycles, and a trace list shows
// them.  The list toolbar's Find... button opens the dialog; the test
// clicks the search kinds, types into the fields of their pages and
// presses the buttons as a user does.
//
// - The Cycle page with the address main builds "sYmbol main", with the
//   data 5 and the width B "Address main Data.B 5": Find First and Find
//   Next run them as "<trace>.Find , ..." lines of the list window, which
//   the command log that the start-up script opens shows exactly, without
//   a blank at their end; Find Next pressed again continues the search
//   ("<trace>.Find").
// - The Signal page with the channel x builds "APPEAR x 1" for Rising and
//   "APPEAR x 1 NOT WITHIN 10. NOT x 1" for a long high pulse of width
//   10.; the simulator has no analyzer channels, so these searches fail,
//   and the Expert page (which shows the condition built) is read instead,
//   through the selection of its field.
// - After Clear the four Find buttons show grey labels, Clear and Cancel
//   black ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

const std::string kListTitle = "B::Trace.List Address CYcle Data";
const std::string kFixture = std::string(KVN_SOURCE_DIR) + "/tests/x11/fixtures/finddlg/p.elf";

class FindDialogProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ifstream in(kFixture, std::ios::binary);
    std::ofstream(dir_ + "/p.elf", std::ios::binary) << in.rdbuf();
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "LOG.OPEN " << dir_ << "/run.log\n"
           << "SYStem.Up\n"
           << "Data.LOAD.Elf p.elf\n"
           << "Analyzer.SIZE 4096.\n"
           << "Analyzer.Mode Stack\n"
           << "Analyzer.Init\n"
           << "Analyzer.Arm\n"
           << "Go\n"
           << "WAIT !STATE.RUN() 10.s\n"
           << "WinPOS 0. 14. 100. 12.\n"
           << kListTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  // The rows of the dialog's controls (the windows without children),
  // top to bottom, each left to right, once the row counts are as wanted
  // (10 s at most; the last rows seen else).
  using Rows = std::vector<std::vector<unsigned long>>;
  Rows ControlRows(const std::vector<std::size_t>& wanted) {
    Rows rows;
    for (int i = 0; i < 100; ++i) {
      std::vector<std::pair<unsigned long, Geometry>> found;
      for (const unsigned long w : Descendants(dialog_)) {
        const Geometry g = WindowGeometry(w);
        if (g.width < 8 || g.height < 8 || !Descendants(w).empty()) continue;
        found.emplace_back(w, g);
      }
      std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second.y != b.second.y ? a.second.y < b.second.y : a.second.x < b.second.x;
      });
      rows.clear();
      int rowY = -1000, rowHeight = 0;
      for (const auto& [w, g] : found) {
        if (rows.empty() || g.y > rowY + rowHeight / 2) {
          rows.emplace_back();
          rowY = g.y;
          rowHeight = g.height;
        }
        rows.back().push_back(w);
      }
      std::vector<std::size_t> counts;
      for (const auto& r : rows) counts.push_back(r.size());
      if (counts == wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    return rows;
  }
  static std::string Counts(const Rows& rows) {
    std::string s;
    for (const auto& r : rows) s += " " + std::to_string(r.size());
    return s;
  }

  void Click(unsigned long window) {
    const Geometry g = WindowGeometry(window);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2), "click",
                         "1"}));
  }
  // Types a text into an edit field (whose text it replaces).
  void TypeInto(unsigned long field, const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(Click(field));
    ASSERT_TRUE(Xdotool({"key", "End"}));
    ASSERT_TRUE(Xdotool({"key", "shift+Home"}));
    ASSERT_TRUE(Xdotool({"key", "BackSpace"}));
    ASSERT_TRUE(Xdotool({"type", "--delay", "30", text}));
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

  // The search lines of the command log (prompt and all), from line `from` on.
  std::vector<std::string> FindLines(std::size_t from = 0) const {
    std::vector<std::string> lines;
    const std::vector<std::string> log = LinesOfLog(dir_ + "/run.log");
    static const std::regex find(R"(^B::\w+\.Find\b.*)");
    for (std::size_t i = from; i < log.size(); ++i)
      if (std::regex_match(log[i], find)) lines.push_back(log[i]);
    return lines;
  }
  // Waits until the log holds `count` search lines (20 s at most).
  std::vector<std::string> WaitForFindLines(std::size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
      lines = FindLines();
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(100ms);
    }
    return lines;
  }

  // Chooses the entry of a pull-down's menu (the pull-down clicked): the n-th entry that shows a
  // text (an empty choice shows none).
  void Choose(unsigned long pullDown, std::size_t n) {
    const std::vector<unsigned long> before = Popups(display());
    ASSERT_NO_FATAL_FAILURE(Click(pullDown));
    unsigned long menu = 0;
    for (int i = 0; i < 100 && !menu; ++i) {
      for (const unsigned long p : Popups(display()))
        if (std::find(before.begin(), before.end(), p) == before.end()) menu = p;
      if (!menu) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(menu, 0u) << "the pull-down shows no menu";
    const std::vector<int> entries = Entries(menu);
    ASSERT_GT(entries.size(), n);
    const Geometry g = WindowGeometry(menu);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + entries[n]), "click",
                         "1"}));
  }

  unsigned long dialog_ = 0;
};

TEST_F(FindDialogProgramTest, ThePagesRunTheirSearchesAndClearGreysTheFindButtons) {
  ASSERT_TRUE(WindowNamed(kListTitle, 90s)) << program_.Stop();
  const unsigned long list = WindowId(kListTitle);
  XFontStruct* font = XLoadQueryFont(display(), "kvn-lsys-16");
  ASSERT_NE(font, nullptr);
  const int cellWidth = font->max_bounds.width, cellHeight = font->ascent + font->descent;
  XFreeFont(display(), font);
  // Setup, Goto, Find ...
  std::vector<unsigned long> buttons;
  for (int i = 0; i < 100 && buttons.size() < 3; ++i) {
    buttons = ToolbarButtons(list, 6 * cellWidth, 20 * cellWidth, cellHeight, 2 * cellHeight);
    if (buttons.size() < 3) std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(buttons.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(Click(buttons[2]));
  ASSERT_TRUE(WindowNamed("Trace Find")) << program_.Stop();
  dialog_ = WindowId("Trace Find");

  // The rows of the pages (a page shown anew gets new controls): the
  // kinds and directions first, the Find buttons last.
  const std::vector<std::size_t> expert = {7, 3, 6};      // the field (a drop-down) and its label
  const std::vector<std::size_t> cycle = {7, 4, 5, 6};    // address, [:symbols], HLL, label /
                                                          // cycle, label, data, width, label
  const std::vector<std::size_t> signal = {7, 6, 4, 4, 6};  // pin, level, width with labels /
                                                            // High Low Rising Falling / Shorter x2 Longer x2
  Rows rows = ControlRows(expert);
  Screenshot("x11_finddialog_expert.png");
  ASSERT_EQ(Counts(rows), " 7 3 6");
  auto show = [&](int kind, const std::vector<std::size_t>& wanted) {
    ASSERT_NO_FATAL_FAILURE(Click(rows[0][static_cast<std::size_t>(kind)]));
    rows = ControlRows(wanted);
    std::string counts;
    for (std::size_t n : wanted) counts += " " + std::to_string(n);
    ASSERT_EQ(Counts(rows), counts) << "kind " << kind;
  };
  auto press = [&](std::size_t button) { ASSERT_NO_FATAL_FAILURE(Click(rows.back()[button])); };

  ASSERT_NO_FATAL_FAILURE(show(1, cycle));
  Screenshot("x11_finddialog_cycle.png");
  ASSERT_NO_FATAL_FAILURE(TypeInto(rows[1][0], "main"));
  ASSERT_NO_FATAL_FAILURE(press(1));  // Find First
  std::vector<std::string> lines = WaitForFindLines(1);
  ASSERT_EQ(lines.size(), 1u) << Joined(LinesOfLog(dir_ + "/run.log"));
  const std::string prefix = lines[0].substr(0, lines[0].find(".Find"));
  EXPECT_EQ(lines[0], prefix + ".Find , sYmbol main");

  ASSERT_NO_FATAL_FAILURE(TypeInto(rows[2][2], "5"));
  ASSERT_NO_FATAL_FAILURE(Choose(rows[2][3], 0));  // B
  ASSERT_NO_FATAL_FAILURE(press(0));               // Find Next: a new search
  lines = WaitForFindLines(2);
  ASSERT_EQ(lines.size(), 2u) << Joined(LinesOfLog(dir_ + "/run.log"));
  EXPECT_EQ(lines[1], prefix + ".Find , Address main Data.B 5");
  ASSERT_NO_FATAL_FAILURE(press(0));  // Find Next: the search goes on
  lines = WaitForFindLines(3);
  ASSERT_EQ(lines.size(), 3u) << Joined(LinesOfLog(dir_ + "/run.log"));
  EXPECT_EQ(lines[2], prefix + ".Find");
  Screenshot("x11_finddialog_found.png");

  // The Signal page's condition, as the Expert page shows it.
  ASSERT_NO_FATAL_FAILURE(show(4, signal));
  ASSERT_NO_FATAL_FAILURE(Click(rows[2][2]));  // Rising
  ASSERT_NO_FATAL_FAILURE(TypeInto(rows[1][0], "x"));
  ASSERT_NO_FATAL_FAILURE(show(0, expert));
  EXPECT_EQ(FieldText(rows[1][0]), "APPEAR x 1 ");

  ASSERT_NO_FATAL_FAILURE(show(4, signal));
  ASSERT_NO_FATAL_FAILURE(Click(rows[3][2]));  // Longer (high pulse)
  // The width field takes input once the pulse is chosen.
  std::string built;
  for (int attempt = 0; attempt < 5 && built != "APPEAR x 1 NOT WITHIN 10. NOT x 1 "; ++attempt) {
    if (attempt) {
      ASSERT_NO_FATAL_FAILURE(show(4, signal));
    }
    ASSERT_NO_FATAL_FAILURE(TypeInto(rows[1][4], "10."));
    Screenshot("x11_finddialog_signal.png");
    ASSERT_NO_FATAL_FAILURE(show(0, expert));
    built = FieldText(rows[1][0]);
  }
  EXPECT_EQ(built, "APPEAR x 1 NOT WITHIN 10. NOT x 1 ");

  // Clear: nothing to search, the Find buttons go grey (Find Here is grey
  // already: the list has not had the input focus).
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_TRUE(LabelBlack(rows.back()[i], true)) << i;
  ASSERT_NO_FATAL_FAILURE(press(4));
  for (std::size_t i : {0u, 1u, 2u, 3u}) EXPECT_FALSE(LabelBlack(rows.back()[i], false)) << i;
  EXPECT_TRUE(LabelBlack(rows.back()[4], true));
  EXPECT_TRUE(LabelBlack(rows.back()[5], true));
  Screenshot("x11_finddialog_cleared.png");
  EXPECT_EQ(FindLines().size(), 3u);
}

}  // namespace
