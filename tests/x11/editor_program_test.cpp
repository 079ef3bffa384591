// The real program's text editor (Xvfb, the shipped configuration): EDIT
// opens a script in an editor window, a line typed into its text field is
// written by the Save button beside a backup of the old file, and a change
// that another process makes to the file is noticed when the window is
// entered again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/program_display.h"
#include "tests/x11/xvfb_harness.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The text with its line ends shown.
std::string Shown(std::string text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
  return text;
}

class EditorProgramTest : public ProgramDisplayTest {
 protected:
  // Waits until the file holds the text (about 10 s).
  static bool FileHolds(const std::string& path, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (Read(path) == text) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  bool Click(unsigned long window, int x, int y) {
    const Geometry g = WindowGeometry(window);
    return Xdotool({"mousemove", std::to_string(g.x + x), std::to_string(g.y + y), "click", "1"});
  }
  // The leftmost viewable button of the window's button row (the first
  // window with six or more children).
  unsigned long FirstSoftkey(unsigned long shell) {
    std::function<Window(Window)> holder = [&](Window w) -> Window {
      Window r = 0, p = 0, *c = nullptr;
      unsigned int k = 0;
      if (!XQueryTree(display(), w, &r, &p, &c, &k)) return 0;
      Window found = k >= 6 ? w : 0;
      for (unsigned int i = 0; i < k && !found; ++i) found = holder(c[i]);
      if (c) XFree(c);
      return found;
    };
    const Window row = holder(shell);
    if (!row) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display(), row, &root, &parent, &children, &n)) return 0;
    Window first = 0;
    int firstX = 0;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display(), children[i], &a) && a.map_state == IsViewable && a.width > 4 &&
          (!first || a.x < firstX)) {
        first = children[i];
        firstX = a.x;
      }
    }
    if (children) XFree(children);
    return first;
  }
  bool QuestionBoxShown() {
    return RunTool({"timeout", "10", "xdotool", "search", "--onlyvisible", "--classname", "notice_popup"},
                   server_.display()).code == 0;
  }
  unsigned long QuestionBox() {
    for (int i = 0; i < 100; ++i) {
      const ToolResult r =
          RunTool({"timeout", "10", "xdotool", "search", "--onlyvisible", "--classname", "notice_popup"}, server_.display());
      if (r.code == 0) {
        const unsigned long box = std::strtoul(r.output.c_str(), nullptr, 10);
        XWindowAttributes a{};
        if (box && XGetWindowAttributes(display(), box, &a) && a.map_state == IsViewable && a.width > 50) return box;
      }
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }
};

TEST_F(EditorProgramTest, ATypedLineIsSavedWithABackupAndAChangeOnDiskIsAsked) {
  const std::string file = dir_ + "/t.cmm";
  std::ofstream(file, std::ios::binary) << "PRINT 1\n";
  const std::string title = "B::EDIT " + file;
  ASSERT_TRUE(OpenByTyping({"EDIT " + file}, title));
  const unsigned long editor = WindowId(title);
  ASSERT_NE(editor, 0u);
  const Geometry g = WindowGeometry(editor);

  // A line typed at the end of the text (the text field lies between the
  // status line and the horizontal scroll bar).
  const int textY = g.height * 6 / 10;
  ASSERT_TRUE(Click(editor, g.width / 3, textY));
  ASSERT_TRUE(Xdotool({"key", "ctrl+End"}));
  ASSERT_TRUE(Xdotool({"type", "--delay", "40", "PRINT 2"}));
  ASSERT_TRUE(Xdotool({"key", "Return"}));

  // Save: the new text in the file, the old one in the backup.
  const unsigned long save = FirstSoftkey(editor);
  ASSERT_NE(save, 0u);
  const Geometry s = WindowGeometry(save);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(s.x + s.width / 2), std::to_string(s.y + s.height / 2), "click", "1"}));
  EXPECT_TRUE(FileHolds(file, "PRINT 1\nPRINT 2\n")) << Shown(Read(file));
  EXPECT_EQ(Read(dir_ + "/t.bak"), "PRINT 1\n");

  // Another process changes the file; entering the window again asks.
  std::this_thread::sleep_for(1100ms);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "PRINT 9\n";
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() + 2s);
  PointAtCommandArea();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Click(editor, g.width / 3, textY));
  const unsigned long box = QuestionBox();
  ASSERT_NE(box, 0u) << "no question";
  Screenshot("editor_changed_on_disk.png");
  // Yes (the first of Yes, No and Cancel) reloads the file: saving it
  // again keeps the other process's text.
  const Geometry b = WindowGeometry(box);
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(b.x + b.width / 10), std::to_string(b.y + b.height - 32), "click", "1"}));
  for (int i = 0; i < 50 && QuestionBoxShown(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(QuestionBoxShown());
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Read(file), "PRINT 9\n");
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(s.x + s.width / 2), std::to_string(s.y + s.height / 2), "click", "1"}));
  EXPECT_TRUE(FileHolds(file, "PRINT 9\n")) << Shown(Read(file));
}

}  // namespace
