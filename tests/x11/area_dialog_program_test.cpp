// DIALOG.AREA in the real program on X (Xvfb, no window manager): the
// start-up script prints two lines into the message area A000 and shows a
// dialog of an edit field and two buttons in it, and the same dialog once
// more in an area that does not exist.  The controls stand above the
// window's pane; the pane's cells, read through the glyphs of the window
// font, end with the area's lines; PRINT lines that come later show at the
// bottom and push the older ones up out of the pane; a button runs its PRINT.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

constexpr int kPaneLines = 8;
constexpr int kLater = 10;

std::string Later(int n) { return "later " + std::string(n < 10 ? "0" : "") + std::to_string(n); }

class AreaDialogProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    for (const char* header : {"Area dialog", "Unknown area"}) {
      std::ofstream(dir_ + "/" + header[0] + ".dlg")
          << "HEADER \"" << header << "\"\n"
          << "POS 1. 0. 20. 1.\n"
          << "NAME: EDIT \"typed\" \"\"\n"
          << "POS 1. 1. 10. 1.\n"
          << "BUTTON \"Hello\" \"PRINT \"\"hello from the button\"\"\"\n"
          << "POS 12. 1. 10. 1.\n"
          << "BUTTON \"Bye\" \"PRINT \"\"bye\"\"\"\n";
    }
    std::ofstream more(dir_ + "/more.cmm");
    for (int n = 1; n <= kLater; ++n) more << "PRINT \"" << Later(n) << "\"\n";
    // Both windows below the main window, whose command line takes the
    // typed lines.
    auto show = [&](int line, const char* area, char file) {
      return "WinPOS 0. " + std::to_string(line) + ". 80. " + std::to_string(kPaneLines) + ".\nDIALOG.AREA " + area +
             " \"" + dir_ + "/" + file + ".dlg\"\n";
    };
    return ScriptArguments("PRINT \"first line\"\nPRINT \"second line\"\n" + show(14, "A000", 'A') +
                           show(32, "NOSUCH", 'U'));
  }
  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
  }

  // The pane's lines once their last ones are the wanted lines, bottom up.
  static bool EndsWith(const std::vector<std::string>& text, const std::vector<std::string>& wanted) {
    if (text.size() != static_cast<std::size_t>(kPaneLines)) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (text[text.size() - 1 - i] != wanted[i]) return false;
    return true;
  }
  std::vector<std::string> WaitForBottom(unsigned long pane, const std::vector<std::string>& wanted,
                                         std::chrono::milliseconds timeout = 30s) {
    return WaitForCellText(
        pane, glyphs_, [&](const std::vector<std::string>& text) { return EndsWith(text, wanted); }, timeout);
  }

  // The controls of a window: its viewable windows without children above
  // the pane, top to bottom and left to right.
  std::vector<Geometry> Controls(unsigned long window, const Geometry& pane) {
    std::vector<Geometry> out;
    for (const unsigned long w : Descendants(window)) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(display(), w, &root, &parent, &children, &n)) continue;
      if (children) XFree(children);
      const Geometry g = WindowGeometry(w);
      if (n == 0 && g.y + g.height <= pane.y && g.width > 10 && g.height > 10) out.push_back(g);
    }
    std::sort(out.begin(), out.end(), [](const Geometry& a, const Geometry& b) {
      return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return out;
  }

  Glyphs glyphs_;
};

TEST_F(AreaDialogProgramTest, TheDialogStandsAboveTheAreaLinesWhichFollowPrintAndTheButtons) {
  ASSERT_TRUE(WindowNamed("Area dialog", 90s)) << program_.Stop();
  ASSERT_TRUE(WindowNamed("Unknown area")) << program_.Stop();
  const unsigned long window = WindowId("Area dialog");
  const unsigned long pane = WaitForWholeCellArea(window, glyphs_);
  ASSERT_NE(pane, 0u);
  std::vector<std::string> text = WaitForBottom(pane, {"second line", "first line"});
  ASSERT_EQ(text.size(), static_cast<std::size_t>(kPaneLines)) << Joined(text);
  EXPECT_EQ(text[kPaneLines - 1], "second line") << Joined(text);
  EXPECT_EQ(text[kPaneLines - 2], "first line") << Joined(text);

  // Above the pane: the field on the first line, the two buttons side by
  // side on the line below.
  const Geometry paneAt = WindowGeometry(pane);
  const std::vector<Geometry> controls = Controls(window, paneAt);
  ASSERT_EQ(controls.size(), 3u);
  const Geometry& field = controls[0];
  const Geometry& hello = controls[1];
  const Geometry& bye = controls[2];
  EXPECT_LE(field.y + field.height, hello.y);
  EXPECT_EQ(field.x, hello.x);
  EXPECT_EQ(hello.y, bye.y);
  EXPECT_LT(hello.x + hello.width, bye.x);
  EXPECT_GT(field.width, hello.width);

  // Lines printed later come in at the bottom and push the older ones up:
  // the first lines leave the pane.
  // Keys typed before the core first waits for input are dropped: the line
  // is typed again (the script prints the same lines again) until they come.
  std::vector<std::string> wanted;
  for (int n = kLater; n > kLater - kPaneLines; --n) wanted.push_back(Later(n));
  for (int attempt = 0; attempt < 3 && !EndsWith(text, wanted); ++attempt) {
    PointAtCommandArea();
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    TypeLine("DO \"" + dir_ + "/more.cmm\"");
    text = WaitForBottom(pane, wanted, 10s);
  }
  for (int i = 0; i < kPaneLines; ++i)
    EXPECT_EQ(text[static_cast<std::size_t>(i)], Later(kLater - kPaneLines + 1 + i)) << Joined(text);

  // A button runs its command: its line comes in the same way.
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(hello.x + hello.width / 2),
                       std::to_string(hello.y + hello.height / 2), "click", "1"}));
  text = WaitForBottom(pane, {"hello from the button", Later(kLater)});
  EXPECT_EQ(text[kPaneLines - 1], "hello from the button") << Joined(text);
  EXPECT_EQ(text[kPaneLines - 2], Later(kLater)) << Joined(text);
  Screenshot("x11_area_dialog.png");

  // The dialog of the area that does not exist shows the first area, A000.
  const unsigned long unknown = WindowId("Unknown area");
  const unsigned long unknownPane = WaitForWholeCellArea(unknown, glyphs_);
  ASSERT_NE(unknownPane, 0u);
  text = WaitForBottom(unknownPane, {"hello from the button", Later(kLater)});
  EXPECT_EQ(text[kPaneLines - 1], "hello from the button") << Joined(text);
}

}  // namespace
