// The windows of the channel names in the real program on X (Xvfb, no
// window manager), started with the shipped configuration (the built-in
// simulator, whose port analyzer gives the channels "p.0" and up).  The start-up script opens the command log and
// the name list (NAME.LIST); what the list shows is read from the picture
// of its cell area through the glyphs of the window font, what the
// dialog's buttons show from their pixels (a disabled button draws its
// label grey), and the text of the dialog's name field from the selection
// that a triple click in it makes.
//
// - The name list shows its header: "pin" over the fixed left part, then
//   "name", "pol" and "configuration", then a row per port channel in
//   order, each named as its pin, with polarity "+" and the rate mode.  Its toolbar's
//   "Word..." runs NAME.WORD, which opens the "Define Word/Group" dialog.
// - The dialog of a new word holds "w." in its name field; its Ok, Create
//   and Delete stay disabled while the field holds only the prefix and its
//   dot (as "w." or "W."), and are enabled with a name behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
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

constexpr int kColumns = 80;
constexpr int kLines = 8;
const std::string kListTitle = "B::NAME.LIST";
const std::string kDialogTitle = "Define Word/Group";

class NameWindowProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "LOG.OPEN " << dir_ << "/run.log\n"
           << "SYStem.Up\n"
           << "WinPOS 0. 14. " << kColumns << ". " << kLines << ".\n"
           << kListTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }

  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(WindowNamed(kListTitle, 60s)) << program_.Stop();
    list_ = WindowId(kListTitle);
    ASSERT_NE(list_, 0u);
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
    area_ = WaitForWholeCellArea(list_, glyphs_);
    ASSERT_NE(area_, 0u) << "no cell area of the name list";
  }

  std::vector<std::string> WaitForText(const std::function<bool(const std::vector<std::string>&)>& check) {
    return WaitForCellText(area_, glyphs_, check);
  }

  std::vector<std::string> Log() const { return LinesOfLog(dir_ + "/run.log"); }
  std::string Logged(const std::string& pattern) const { return WaitForLogLine(dir_ + "/run.log", pattern); }

  // Opens the definition dialog with the list's "Word..." button (the
  // third of Delete, Store..., Word..., Group..., Pods...).
  void OpenDefineDialog() {
    const std::vector<unsigned long> buttons = ToolbarButtons(list_, 4 * glyphs_.cellWidth, 20 * glyphs_.cellWidth,
                                                              glyphs_.cellHeight, 3 * glyphs_.cellHeight);
    ASSERT_EQ(buttons.size(), 5u) << "toolbar buttons of the name list";
    Press(buttons[2]);
    EXPECT_NE(Logged(R"(NAME\.WORD\s*$)"), "") << Joined(Log());
    ASSERT_TRUE(WindowNamed(kDialogTitle)) << program_.Stop();
    dialog_ = WindowId(kDialogTitle);
    ASSERT_NE(dialog_, 0u);
  }

  // The controls of the dialog (its leaf windows of some size) in rows,
  // top to bottom, each row left to right.
  std::vector<std::vector<unsigned long>> ControlRows(std::size_t wanted) {
    std::vector<unsigned long> controls;
    for (int i = 0; i < 100; ++i) {
      controls.clear();
      for (const unsigned long w : Descendants(dialog_)) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display(), w, &a) || a.width < 20 || a.height < 10) continue;
        if (!Descendants(w).empty()) continue;
        controls.push_back(w);
      }
      if (controls.size() >= wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    std::vector<std::pair<Geometry, unsigned long>> placed;
    for (const unsigned long w : controls) placed.emplace_back(WindowGeometry(w), w);
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
      return a.first.y != b.first.y ? a.first.y < b.first.y : a.first.x < b.first.x;
    });
    std::vector<std::vector<unsigned long>> rows;
    int top = -1000, height = 0;
    for (const auto& [g, w] : placed) {
      if (rows.empty() || g.y > top + height / 2) {
        rows.emplace_back();
        top = g.y;
        height = g.height;
      }
      rows.back().push_back(w);
    }
    for (auto& row : rows)
      std::sort(row.begin(), row.end(), [&](unsigned long a, unsigned long b) {
        return WindowGeometry(a).x < WindowGeometry(b).x;
      });
    return rows;
  }

  // Whether a control's label is drawn in black (an enabled control; a
  // disabled one shows it grey), waiting up to 10 s for the wanted look.
  // Only the middle of the control counts, where the label stands: the
  // edges may carry a dark frame.
  bool LabelBlack(unsigned long control, bool wanted) {
    bool black = !wanted;
    for (int i = 0; i < 100 && black != wanted; ++i) {
      if (i) std::this_thread::sleep_for(100ms);
      const Geometry g = WindowGeometry(control);
      const Image image = Capture(control, g.width / 4, g.height / 4, g.width / 2, g.height / 2);
      black = std::any_of(image.pixels.begin(), image.pixels.end(), [](unsigned long p) { return Luminance(p) < 40; });
    }
    return black;
  }

  // The text of a text field: a triple click selects its line, which the
  // selection then hands out.
  std::string FieldText(unsigned long field) {
    const Geometry g = WindowGeometry(field);
    EXPECT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2)}));
    EXPECT_TRUE(Xdotool({"click", "--repeat", "3", "--delay", "60", "1"}));
    std::string text;
    for (int i = 0; i < 50; ++i) {
      const x11test::ToolResult r =
          x11test::RunTool({"timeout", "10", "xclip", "-o", "-selection", "primary"}, server_.display());
      if (r.code == 0 && !r.output.empty()) {
        text = r.output;
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
    // The selection goes with a single click at the field's right end once
    // the time of a multiple click has passed (a key alone keeps it, and
    // typed text would replace it); the cursor then stands behind the text.
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(Xdotool({"mousemove", std::to_string(g.x + g.width - 4), std::to_string(g.y + g.height / 2), "click",
                         "1"}));
    EXPECT_TRUE(Xdotool({"key", "End"}));
    return text;
  }

  unsigned long list_ = 0, area_ = 0, dialog_ = 0;
  Glyphs glyphs_;
};

TEST_F(NameWindowProgramTest, TheListShowsItsColumnsAndItsWordButtonOpensTheDefinitionDialog) {
  const std::vector<std::string> text = WaitForText([](const std::vector<std::string>& t) {
    return !t.empty() && t[0].find("configuration") != std::string::npos;
  });
  Screenshot("x11_namelist.png");
  ASSERT_FALSE(text.empty());
  const std::string& header = text[0];
  const std::size_t pin = header.find("pin"), name = header.find("name"), pol = header.find("pol"),
                    configuration = header.find("configuration");
  // "         pin" in the 13 columns of the left part, its separator after it.
  EXPECT_EQ(pin, 9u) << Joined(text);
  ASSERT_NE(name, std::string::npos) << Joined(text);
  EXPECT_GE(name, 13u) << Joined(text);
  // "name" in 12 columns, then the separator: "pol" one column further.
  EXPECT_EQ(pol, name + 13) << Joined(text);
  EXPECT_EQ(configuration, pol + 4) << Joined(text);
  // The port channels in order, each in its columns: pin, name, "+", the rate mode.
  ASSERT_GE(text.size(), 4u) << Joined(text);
  for (std::size_t l = 1; l < text.size(); ++l) {
    if (text[l].find_first_not_of(" ?") == std::string::npos) continue;  // below the last row
    const std::string channel = "p." + std::to_string(l - 1);
    EXPECT_EQ(text[l].find(channel), pin - (channel.size() - 3)) << "line " << l << ":\n" << Joined(text);
    EXPECT_NE(text[l].find(channel, name), std::string::npos) << "line " << l << ":\n" << Joined(text);
    EXPECT_EQ(text[l].substr(pol, 3), " + ") << "line " << l << ":\n" << Joined(text);
    EXPECT_EQ(text[l].find("Transient"), configuration + 1) << "line " << l << ":\n" << Joined(text);
  }

  ASSERT_NO_FATAL_FAILURE(OpenDefineDialog());
}

TEST_F(NameWindowProgramTest, TheDefinitionDialogWaitsForANameBehindThePrefix) {
  ASSERT_NO_FATAL_FAILURE(OpenDefineDialog());
  // The buttons Ok, Create, Delete and Cancel in the bottom row.
  const std::vector<std::vector<unsigned long>> rows = ControlRows(9);
  ASSERT_GE(rows.size(), 3u);
  const std::vector<unsigned long>& bottom = rows.back();
  ASSERT_EQ(bottom.size(), 4u) << "buttons of the bottom row";
  // The name field: the widest control of a text line's height.
  unsigned long field = 0;
  int widest = 0;
  for (const auto& row : rows)
    for (const unsigned long w : row) {
      const Geometry g = WindowGeometry(w);
      if (g.height <= 2 * glyphs_.cellHeight && g.width > widest) widest = g.width, field = w;
    }
  ASSERT_NE(field, 0u);
  const unsigned long ok = bottom[0], create = bottom[1], remove = bottom[2], cancel = bottom[3];
  Screenshot("x11_namedefine_new.png");

  EXPECT_EQ(FieldText(field), "w.");
  for (const unsigned long b : {ok, create, remove}) EXPECT_FALSE(LabelBlack(b, false));
  EXPECT_TRUE(LabelBlack(cancel, true));

  // "W." in the field (the letter typed over the selected "w", so that the
  // field never holds a text without the prefix): still nothing behind it.
  ASSERT_TRUE(Xdotool({"key", "Home", "shift+Right"}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", "W"}));
  EXPECT_EQ(FieldText(field), "W.");
  for (const unsigned long b : {ok, create, remove}) EXPECT_FALSE(LabelBlack(b, false));
  Screenshot("x11_namedefine_prefix.png");

  // A name behind it enables the three; without it they go grey again.
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", "DATA"}));
  for (const unsigned long b : {ok, create, remove}) EXPECT_TRUE(LabelBlack(b, true));
  EXPECT_EQ(FieldText(field), "W.DATA");
  Screenshot("x11_namedefine_named.png");
  ASSERT_TRUE(Xdotool({"key", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace"}));
  EXPECT_EQ(FieldText(field), "W.");
  for (const unsigned long b : {ok, create, remove}) EXPECT_FALSE(LabelBlack(b, false));
}

}  // namespace
