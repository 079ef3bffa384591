// The FLASH.CFI dialog of the real program on X (Xvfb, the shipped
// configuration): FLASH.CFI typed without arguments opens it; the unit,
// the start and the width typed into its fields compose "FLASH.CFI 2. 0x0
// Word", which "To Clipboard" puts on the clipboard; under a hexadecimal
// radix the unit 12 shows the warning that it was read as a hexadecimal
// number, and nothing is composed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// The message line of the main window: the lowest of the widest viewable
// children of the command area (the window with the softkeys among its
// children).
Window MessageLineOf(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  if (n >= 50) {
    int bottom = -1, widest = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      if (a.width > widest || (a.width == widest && a.y > bottom)) {
        found = children[i];
        widest = a.width;
        bottom = a.y;
      }
    }
  }
  for (unsigned int i = 0; i < n && !found; ++i) found = MessageLineOf(d, children[i]);
  if (children) XFree(children);
  return found;
}

class CfiDialogProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "LOG.OPEN " << dir_ << "/run.log\n";
    return ScriptArguments(script.str());
  }

  struct Child {
    Window window = 0;
    Geometry g;
  };
  // The dialog's controls (viewable windows without children of a usable
  // size), top to bottom and left to right.
  std::vector<Child> Controls(unsigned long dialog, std::size_t wanted) {
    std::vector<Child> found;
    for (int i = 0; i < 100; ++i) {
      found.clear();
      for (const unsigned long w : Descendants(dialog)) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display(), w, &a) || a.map_state != IsViewable) continue;
        const Geometry g = WindowGeometry(w);
        if (g.width < 12 || g.height < 12 || !Descendants(w).empty()) continue;
        found.push_back({w, g});
      }
      if (found.size() >= wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    std::sort(found.begin(), found.end(), [](const Child& a, const Child& b) {
      return a.g.y / 8 != b.g.y / 8 ? a.g.y < b.g.y : a.g.x < b.g.x;
    });
    return found;
  }
  void Click(const Child& c) {
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(c.g.x + c.g.width / 2), std::to_string(c.g.y + c.g.height / 2),
                         "click", "1"}));
  }
  void TypeInto(const Child& c, const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(Click(c));
    ASSERT_TRUE(Xdotool({"key", "End"}));
    ASSERT_TRUE(Xdotool({"key", "shift+Home"}));
    ASSERT_TRUE(Xdotool({"key", "BackSpace"}));
    ASSERT_TRUE(Xdotool({"type", "--delay", "30", text}));
    ASSERT_TRUE(Xdotool({"key", "Tab"}));
  }
  std::string Clipboard(const std::string& wanted) {
    std::string last;
    for (int i = 0; i < 50; ++i) {
      const x11test::ToolResult r =
          x11test::RunTool({"timeout", "10", "xclip", "-o", "-selection", "clipboard"}, server_.display());
      if (r.code == 0) {
        last = r.output;
        // The clipboard's text ends with the zero of its last (empty) piece.
        while (!last.empty() && last.back() == '\0') last.pop_back();
      }
      if (last == wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    return last;
  }
  // Pixels of a control that differ from its most common pixel.
  int Ink(const Child& c) {
    const Image image = Capture(c.window);
    std::map<unsigned long, int> counts;
    for (unsigned long p : image.pixels) ++counts[p];
    int paper = 0;
    for (const auto& [pixel, n] : counts) paper = std::max(paper, n);
    return static_cast<int>(image.pixels.size()) - paper;
  }
};

TEST_F(CfiDialogProgramTest, FieldsComposeTheLineOnTheClipboard) {
  PointAtCommandArea();
  TypeLine("FLASH.CFI");
  ASSERT_TRUE(WindowNamed("FLASH.CFI")) << program_.Stop();
  const unsigned long dialog = WindowId("FLASH.CFI");
  // The group titles and labels on the left, the fields (start, width,
  // unit, code, data, buffer) on the right, the three buttons at the bottom.
  const std::vector<Child> controls = Controls(dialog, 18);
  ASSERT_GE(controls.size(), 18u);
  const int left = controls[0].g.x;
  std::vector<Child> fields;
  for (std::size_t i = 0; i + 3 < controls.size(); ++i)
    if (controls[i].g.x > left + controls[1].g.width / 2) fields.push_back(controls[i]);
  ASSERT_EQ(fields.size(), 6u);
  const Child& start = fields[0];
  const Child& unit = fields[2];
  const Child& clip = controls[controls.size() - 2];
  const int emptyUnit = Ink(unit);
  ASSERT_NO_FATAL_FAILURE(TypeInto(start, "0x0"));
  ASSERT_NO_FATAL_FAILURE(TypeInto(unit, "2."));
  // The width through the dialog's own command, as a script would set it.
  PointAtCommandArea();
  TypeLine("DIALOG.Set WIDTH \"Word\"");
  ASSERT_NO_FATAL_FAILURE(Click(clip));
  EXPECT_EQ(Clipboard("FLASH.CFI 2. 0x0 Word"), "FLASH.CFI 2. 0x0 Word");
  // The fields show what was typed.
  EXPECT_GT(Ink(unit), emptyUnit);
  EXPECT_GT(Ink(start), 0);
  Screenshot("x11_cfi_dialog.png");

  // Unit 12 without a point under a hexadecimal radix: the warning, and the
  // clipboard keeps the last line.
  PointAtCommandArea();
  TypeLine("RADIX Hex");
  ASSERT_NO_FATAL_FAILURE(TypeInto(unit, "12"));
  const Window message = MessageLineOf(display(), main_);
  ASSERT_NE(message, 0u);
  const Image before = Capture(message);
  ASSERT_NO_FATAL_FAILURE(Click(clip));
  bool shown = false;
  for (int i = 0; i < 50 && !(shown = !(Capture(message) == before)); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(shown) << "the message line did not change";
  EXPECT_EQ(Clipboard("FLASH.CFI 2. 0x0 Word"), "FLASH.CFI 2. 0x0 Word");
  Screenshot("x11_cfi_dialog_hex.png");
}

}  // namespace
