// The argument histories of the real program on X (Xvfb, the shipped
// configuration on the built-in simulator, no window manager), worked with
// xdotool as a user works them.
//
// Lines typed into the command line that ran give their addresses, file
// names and HLL expressions to the histories of their value items; a line
// that failed and the lines of a script run by a typed DO give nothing.
// With a command typed up to its argument, a click on the softkey of the
// value item puts the newest entry into the command line, each further
// click the next older one: the text is read from the command line's
// cells through the glyphs of its font.  The Data.dump dialog's address
// field then proposes the addresses and ranges typed and the two groups
// that the start-up script made, in that order: each proposal is chosen
// from the field's list and read back through the selection of its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class ArgumentHistoryProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ofstream(dir_ + "/inner.cmm") << "Data.dump 0x5000\nVar.View 7+8\n";
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "SYStem.Up\n"
           << "GROUP.Create \"alpha\" 0x1000--0x10ff\n"
           << "GROUP.Create \"beta\" 0x3000--0x30ff\n"
           // Program lines fill no history.
           << "Data.dump 0x6000\n";
    return ScriptArguments(script.str());
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    holder_ = HolderOf(main_);
    ASSERT_NE(holder_, 0u);
    std::string chars;
    for (char c = '!'; c <= '~'; ++c) chars.push_back(c);
    glyphs_ = FontGlyphs("kvn-lsys-16", chars);
    ASSERT_FALSE(glyphs_.masks.empty());
  }

  // The holder of the softkeys: the window with fifty of them among its children.
  unsigned long HolderOf(unsigned long w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), w, &root, &parent, &children, &n)) return 0;
    unsigned long found = n >= 50 ? w : 0;
    for (unsigned int i = 0; i < n && !found; ++i) found = HolderOf(children[i]);
    if (children) XFree(children);
    return found;
  }
  // The shown softkeys left to right (the narrow viewable children on the
  // holder's lowest line) and the command line (its topmost wide child).
  std::vector<unsigned long> ShownKeys(unsigned long* line = nullptr) {
    std::vector<std::pair<int, unsigned long>> keys;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    XSync(display(), False);
    if (!XQueryTree(display(), holder_, &root, &parent, &children, &n)) return {};
    XWindowAttributes whole{};
    XGetWindowAttributes(display(), holder_, &whole);
    int lowest = -1, top = 0;
    unsigned long wide = 0;
    std::vector<std::pair<XWindowAttributes, Window>> shown;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display(), children[i], &a) || a.map_state != IsViewable) continue;
      if (a.width < whole.width / 2) {
        shown.push_back({a, children[i]});
        lowest = std::max(lowest, a.y);
      } else if (!wide || a.y < top) {
        wide = children[i];
        top = a.y;
      }
    }
    if (children) XFree(children);
    for (const auto& [a, child] : shown)
      if (a.y == lowest) keys.push_back({a.x, child});
    std::sort(keys.begin(), keys.end());
    std::vector<unsigned long> out;
    for (const auto& k : keys) out.push_back(k.second);
    if (line) *line = wide;
    return out;
  }

  // The text of the command line: the picture of its text widget (the
  // largest window in its frame) read cell by cell, at the place of the
  // cell grid that reads as the most characters (the frame's shadow lines
  // read as underscores where the grid meets them).
  std::string CommandLineText() {
    unsigned long frame = 0;
    ShownKeys(&frame);
    const unsigned long text = frame ? CellArea(frame) : 0;
    if (!text) return "?";
    const Image whole = Capture(text);
    std::string best;
    int bestScore = -(1 << 20);
    for (int y0 = 0; y0 + glyphs_.cellHeight <= whole.height; ++y0) {
      for (int x0 = 0; x0 < glyphs_.cellWidth + 8 && x0 < whole.width; ++x0) {
        Image cut;
        cut.width = (whole.width - x0) / glyphs_.cellWidth * glyphs_.cellWidth;
        cut.height = glyphs_.cellHeight;
        for (int y = 0; y < cut.height; ++y)
          for (int x = 0; x < cut.width; ++x) cut.pixels.push_back(whole.At(x0 + x, y0 + y));
        const std::vector<std::string> lines = TextOfCells(cut, glyphs_);
        const std::string t = lines.empty() ? std::string() : lines.front();
        const auto count = [&](char c) { return static_cast<int>(std::count(t.begin(), t.end(), c)); };
        const int unknown = count('?'), rules = count('_');
        const int known = static_cast<int>(t.size()) - count(' ') - unknown - rules;
        const int score = 4 * known - 4 * unknown - rules;
        if (score > bestScore) {
          bestScore = score;
          best = t;
        }
      }
    }
    return best;
  }
  // Waits until the command line reads the text (10 s at most); the text
  // last read.  The command line with the keyboard blinks its text cursor:
  // the text reads whole while the cursor is off.
  // Trailing blanks do not show.
  std::string WaitForCommandLine(std::string wanted) {
    while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
    std::string text;
    for (int i = 0; i < 100; ++i) {
      text = CommandLineText();
      if (text == wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    return text;
  }

  // A text as the command line shows it: without its trailing blanks.
  static std::string Shown(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  void Click(unsigned long window) {
    const Geometry g = WindowGeometry(window);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2), "click",
                         "1"}));
  }
  // Empties the command line and types the text (without Return).
  void Retype(const std::string& text) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    ASSERT_EQ(WaitForCommandLine(""), Shown(""));
    ASSERT_TRUE(Xdotool({"type", "--delay", "30", text}));
    ASSERT_EQ(WaitForCommandLine(text), Shown(text));
  }

  unsigned long holder_ = 0;
  Glyphs glyphs_;
};

TEST_F(ArgumentHistoryProgramTest, ValueItemSoftkeysAndTheDumpDialogOfferWhatWasTyped) {
  if (!x11test::ToolExists("xclip")) GTEST_SKIP() << "no xclip";
  // The start-up script has run once its dump window is there.
  ASSERT_TRUE(WindowNamed("B::Data.dump 0x6000", 60s)) << program_.Stop();
  struct Line {
    const char* text;
    const char* window;  // the window the line opens
  };
  const Line lines[] = {
      {"Data.dump 0x1000", "B::Data.dump 0x1000"},
      {"Data.dump 0x2000--0x20ff", "B::Data.dump 0x2000--0x20ff"},
      {"Var.View 3+4", "B::Var.View 3+4"},
      // The script's lines are program lines.
      {"DO inner.cmm", "B::Var.View 7+8"},
      {"Data.dump 0x4000", "B::Data.dump 0x4000"},
      {"Var.View 5*6", "B::Var.View 5*6"},
      // A line that fails gives nothing.
      {"Data.dump 0x7000 /NoSuchOption", nullptr},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    TypeLine(l.text);
    if (l.window) {
      ASSERT_TRUE(WindowNamed(l.window)) << program_.Stop();
    }
  }

  // The presses of a value item's softkey on a command typed up to its
  // argument: the entries of its history, newest first.
  struct Presses {
    const char* typed;
    int key;  // the item's softkey on the argument's row
    std::vector<std::string> inserted;
  };
  // Data.dump's address row: [ok], <range>, <address>, options; Var.View's
  // row: [ok], %format, <var>, options.  Past the oldest entry the newest
  // comes again.
  const Presses presses[] = {
      {"Data.dump ", 2, {"0x4000", "inner.cmm", "0x1000", "0x4000"}},
      {"Data.dump ", 1, {"0x2000--0x20ff", "0x2000--0x20ff"}},
      {"Var.View ", 2, {"5*6", "3+4", "5*6"}},
  };
  for (const Presses& p : presses) {
    SCOPED_TRACE(p.typed);
    ASSERT_NO_FATAL_FAILURE(Retype(p.typed));
    std::vector<unsigned long> keys = ShownKeys();
    ASSERT_GT(keys.size(), static_cast<std::size_t>(p.key));
    for (const std::string& text : p.inserted) {
      ASSERT_NO_FATAL_FAILURE(Click(keys[static_cast<std::size_t>(p.key)]));
      const std::string wanted = p.typed + text;
      EXPECT_EQ(WaitForCommandLine(wanted), Shown(wanted));
      PointAtCommandArea();
    }
  }
  Screenshot("x11_arghistory_softkey.png");

  // Data.dump without an address opens its dialog; the address field's
  // list holds the addresses typed (file names among them), then the
  // ranges, then the groups in double quotes.
  ASSERT_NO_FATAL_FAILURE(Retype("Data.dump"));
  ASSERT_TRUE(Xdotool({"key", "Return"}));
  ASSERT_TRUE(WindowNamed("Data.dump")) << program_.Stop();
  const unsigned long dialog = WindowId("Data.dump");
  const std::vector<std::string> proposals = {"0x4000", "inner.cmm", "0x1000", "0x2000--0x20ff", "\"alpha\"",
                                              "\"beta\""};
  for (std::size_t n = 0; n < proposals.size(); ++n) {
    SCOPED_TRACE(proposals[n]);
    // The first row of controls: the field's text, its arrow, [:symbols], HLL.
    std::vector<std::pair<Geometry, unsigned long>> top;
    for (int i = 0; i < 100 && top.size() < 4; ++i) {
      top.clear();
      int rowY = 1 << 20;
      for (const unsigned long w : Descendants(dialog)) {
        const Geometry g = WindowGeometry(w);
        if (g.width < 8 || g.height < 8 || !Descendants(w).empty()) continue;
        if (g.y < rowY - g.height / 2) {
          top.clear();
          rowY = g.y;
        }
        if (g.y <= rowY + g.height / 2) top.emplace_back(g, w);
      }
      std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first.x < b.first.x; });
      if (top.size() < 4) std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(top.size(), 4u);
    const unsigned long field = top[0].second, arrow = top[1].second;
    const std::vector<unsigned long> before = Popups(display());
    ASSERT_NO_FATAL_FAILURE(Click(arrow));
    unsigned long menu = 0;
    for (int i = 0; i < 100 && !menu; ++i) {
      for (const unsigned long p : Popups(display()))
        if (std::find(before.begin(), before.end(), p) == before.end()) menu = p;
      if (!menu) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(menu, 0u) << "the address field shows no list";
    const std::vector<int> entries = Entries(menu);
    ASSERT_EQ(entries.size(), proposals.size());
    if (n == 0) Screenshot("x11_arghistory_proposals.png");
    const Geometry m = WindowGeometry(menu);
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(m.x + m.width / 2), std::to_string(m.y + entries[n]), "click",
                         "1"}));
    // The chosen proposal is the field's text: its selection after a triple click.
    const Geometry f = WindowGeometry(field);
    std::string text;
    for (int i = 0; i < 50 && text != proposals[n]; ++i) {
      ASSERT_TRUE(Xdotool({"mousemove", std::to_string(f.x + f.width / 2), std::to_string(f.y + f.height / 2)}));
      ASSERT_TRUE(Xdotool({"click", "--repeat", "3", "--delay", "60", "1"}));
      const x11test::ToolResult r =
          x11test::RunTool({"timeout", "10", "xclip", "-o", "-selection", "primary"}, server_.display());
      text = r.code == 0 ? r.output : "";
      if (text != proposals[n]) std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(text, proposals[n]);
  }
}

}  // namespace
