// A Var.TREE window on a real X server: the tree of tests/hll/fixtures/cn.elf
// with its module "cn" opened shows the module names and the variables with
// their values; the rows reach the screen, equal letters are painted alike,
// the tree markers are painted and the cells past the text stay blank.  A
// screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "symbols/symlist.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/loadrows.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "views/vartree.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class VarTreeDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped()) return;
    saved_ = VAR_CurrentFormat;
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      VAR_CurrentFormat = saved_;
      VAR_Formatter() = VarFormatterState{};
      SYM_Init();
    }
    DebuggerDisplayTest::TearDown();
  }
  void Play() {
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
  }

  VarFormat saved_;
  bool started_ = false;
  std::size_t sent_ = 0;
};

std::vector<unsigned long> CellPixels(Display* d, unsigned long pane, int column, int line, int width, int height) {
  std::vector<unsigned long> out;
  XImage* image = XGetImage(d, pane, column * width, line * height, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return out;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) out.push_back(XGetPixel(image, i, j));
  XDestroyImage(image);
  return out;
}

TEST_F(VarTreeDisplayTest, OpenedModuleShowsItsVariablesOnTheScreen) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_EQ(CBF_Execute("B::WINPOS 0 0 70 12"), 1);
  ASSERT_EQ(CBF_Execute("B::Var.TREE"), 1);
  WindowRecord* w = WIN_At(0);
  VarTreeWindow* t = VAR_TreeWindowOf(w);
  ASSERT_NE(t, nullptr);
  WIN_DrawAll(1);
  ASSERT_EQ(SYMLIST_ExpandItems(t->model, 1, 0), 1);
  w->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  ASSERT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  const std::string module = decoder.RowText(w->number, 1);
  const std::string array = decoder.RowText(w->number, 2);
  const std::string character = decoder.RowText(w->number, 7);
  EXPECT_EQ(module.find("cn"), 4u) << module;
  EXPECT_NE(array.find("c_array = (1, 2, 3, 4, 5)"), std::string::npos) << array;
  EXPECT_NE(character.find("c_char = 65"), std::string::npos) << character;

  Play();
  Screenshot("x11_var_tree.png");
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  const auto cell = [&](std::size_t column, int line) {
    return CellPixels(d.get(), info.pane, static_cast<int>(column), line, info.cellWidth, info.cellHeight);
  };
  // The paper: the most frequent colour of the pane.
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d.get(), info.pane, &a));
  XImage* image = XGetImage(d.get(), info.pane, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  std::map<unsigned long, int> count;
  for (int j = 0; j < a.height; ++j)
    for (int i = 0; i < a.width; ++i) ++count[XGetPixel(image, i, j)];
  XDestroyImage(image);
  unsigned long paper = 0;
  int most = 0;
  for (const auto& [pixel, n] : count)
    if (n > most) most = n, paper = pixel;
  const auto inked = [&](const std::vector<unsigned long>& c) {
    for (unsigned long p : c)
      if (p != paper) return true;
    return false;
  };

  const std::size_t name = array.find("c_array");
  const std::size_t other = character.find("c_char");
  ASSERT_NE(name, std::string::npos);
  ASSERT_NE(other, std::string::npos);
  for (std::size_t k = 0; k < 7; ++k) EXPECT_TRUE(inked(cell(name + k, 2))) << "column " << name + k;
  // The same letters of two variables look the same ("c_" and the 'a'),
  // different ones do not.
  EXPECT_EQ(cell(name, 2), cell(other, 7));
  EXPECT_EQ(cell(name + 2, 2), cell(other + 4, 7));
  EXPECT_NE(cell(name + 2, 2), cell(other + 3, 7));
  // The markers of the opened module and of the structured value are
  // painted; the module's name is painted in its own colour.
  EXPECT_TRUE(inked(cell(2, 1)));
  EXPECT_TRUE(inked(cell(name - 2, 2)));
  EXPECT_TRUE(inked(cell(4, 1)));
  EXPECT_NE(cell(4, 1), cell(name, 2));
  // Past the text the row stays blank.
  EXPECT_FALSE(inked(cell(character.find_last_not_of(' ') + 2, 7)));
}

}  // namespace
