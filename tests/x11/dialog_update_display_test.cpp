// Dialogs with an UPDATE command on a real X server: the core runs its main
// loop on a recording display, and the recorded requests are played to the
// display back end on Xvfb.  The UPDATE command runs when something asks for
// the dialog to be refreshed, not on every pass of the loop; the shipped
// radix dialog shows the box of the radix in force as chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "window/dlg.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class DialogUpdateDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The loop does not wait for the display's update period between passes.
    SCR_SetUpdatePeriod(0);
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    DebuggerDisplayTest::TearDown();
  }

  // Passes of the main loop (script steps, the window update, the input),
  // then the requests played on the server.
  void Loop(int passes) {
    for (int i = 0; i < passes; ++i) SYS_LoopStep();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  // A line typed into the command line and run (Return), as the display
  // reports it.
  static void Type(const std::string& line) {
    std::vector<std::uint16_t> words{0x6202, static_cast<std::uint16_t>(line.size()), 0, 1};
    for (std::size_t i = 0; i < line.size(); i += 2) {
      std::uint16_t w = static_cast<unsigned char>(line[i]);
      if (i + 1 < line.size()) w |= static_cast<std::uint16_t>(static_cast<unsigned char>(line[i + 1]) << 8);
      words.push_back(w);
    }
    Feed(words);
  }
  // The lines of the message log that hold the text.
  static int Logged(const std::string& text) {
    int n = 0;
    for (std::size_t i = 0; i < AREA_LineCount(0); ++i) n += AREA_LineText(0, i).find(text) != std::string::npos;
    return n;
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = tempDir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The pixels of an X window once two looks in a row agree.
  std::vector<unsigned long> Settled(Display* d, unsigned long window) {
    auto look = [&] {
      std::vector<unsigned long> pixels;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, window, &a)) return pixels;
      XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                AllPlanes, ZPixmap);
      if (!image) return pixels;
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y));
      XDestroyImage(image);
      return pixels;
    };
    std::vector<unsigned long> last = look();
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(100ms);
      std::vector<unsigned long> now = look();
      if (now == last) break;
      last = std::move(now);
    }
    return last;
  }

  std::size_t sent_ = 0;
};

// A dialog's UPDATE command, a block or a single command, runs once when
// the dialog opens and once for each later cause of a refresh (the redraw
// request of an expose, a typed command); passes of the loop in between
// leave it alone, and the loop is not kept busy by it.
TEST_F(DialogUpdateDisplayTest, UpdateRunsForEachRefreshAskedForAndNotOnEveryPass) {
  struct Case {
    const char* name;
    const char* update;
  };
  const std::vector<Case> cases = {
      {"block", "UPDATE\n(\n  PRINT 4711.\n)\n"},
      {"command", "UPDATE \"PRINT 4711.\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = Logged("4711");
    const int typed = Logged("815");
    const std::string path = Write(std::string(c.name) + ".dlg", std::string("A: CHECKBOX \"a\" \"\"\n") + c.update);
    ASSERT_EQ(CBF_Execute(("DIALOG " + path).c_str()), 1);
    DialogRecord* dialog = DLG_Current();
    ASSERT_NE(dialog, nullptr);
    WindowRecord* window = dialog->window;
    ASSERT_NE(window, nullptr);
    Loop(200);
    EXPECT_EQ(Logged("4711") - before, 1);
    EXPECT_FALSE(ZEV_HasScriptLevel());
    window->redraw |= kRedrawFull;
    Loop(100);
    EXPECT_EQ(Logged("4711") - before, 2);
    Type("PRINT 815.");
    Loop(100);
    EXPECT_EQ(Logged("815") - typed, 1);
    EXPECT_EQ(Logged("4711") - before, 3);
    ASSERT_EQ(CBF_Execute("DIALOG.END"), 1);
    Loop(2);
  }
}

// The indicator of a toggle: its dark pixels in the left, square part.
int IndicatorInk(Display* d, unsigned long window, int width, int height) {
  const int side = std::min(width, height);
  XImage* image =
      XGetImage(d, window, 0, 0, static_cast<unsigned>(side), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return -1;
  int n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < side; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 80;
    }
  XDestroyImage(image);
  return n;
}

struct Child {
  unsigned long window;
  int x, y, width, height;
};
void Children(Display* d, Window top, Window w, std::vector<Child>& out) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, children[i], top, 0, 0, &x, &y, &child);
    out.push_back(Child{children[i], x, y, a.width, a.height});
    Children(d, top, children[i], out);
  }
  if (children) XFree(children);
}

// The shipped dialog (DIALOG without a file) offers the radix of numbers
// typed without a prefix: the box of the radix in force is drawn chosen
// when it opens, and follows a radix typed as a command while it is open.
TEST_F(DialogUpdateDisplayTest, TheRadixDialogShowsTheRadixInForce) {
  std::filesystem::copy_file(KVN_SOURCE_DIR "/sys/kvn.dlg", systemDir_ + "/kvn.dlg",
                             std::filesystem::copy_options::overwrite_existing);
  FILE_Init();  // the system directory, where DIALOG finds its default file
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  struct Case {
    const char* radix;
    int mode;
    int chosen;  // of the boxes Hexadecimal, Decimal, Classic
  };
  const std::vector<Case> cases = {{"RADIX Decimal", 10, 1}, {"RADIX Classic", 0, 2}, {"RADIX Hex", 16, 0}};
  const char* const labels[3] = {"RADIX.HEX", "RADIX.DECIMAL", "RADIX.CLASSIC"};
  // Each case opens the dialog anew, then (second look) changes the radix
  // by a command while it stays open: a refresh follows it.
  for (int look = 0; look < 2; ++look) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.radix) + (look ? " while open" : " before opening"));
      if (look == 0) {
        ASSERT_EQ(CBF_Execute(c.radix), 1);
        ASSERT_EQ(CBF_Execute("DIALOG"), 1) << WIN_MessageHelpKey() << " " << WIN_GetSearchItem();
      } else {
        Type(c.radix);
      }
      Loop(20);
      EXPECT_EQ(static_cast<int>(CBF_RadixMode()), c.mode);
      DialogRecord* dialog = DLG_Current();
      ASSERT_NE(dialog, nullptr);
      ASSERT_NE(dialog->window, nullptr);
      for (int i = 0; i < 3; ++i) {
        const DialogElement* box = DLG_FindElement(labels[i]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->checked, i == c.chosen ? 1 : 0) << labels[i];
      }
      // On the screen: the three boxes stand in a column; the chosen one
      // has the filled indicator.
      const Player::WindowInfo info = player_.Window(dialog->window->number);
      ASSERT_NE(info.shell, 0u);
      Settled(d.get(), info.shell);
      std::vector<Child> all, column;
      Children(d.get(), info.shell, info.shell, all);
      std::sort(all.begin(), all.end(),
                [](const Child& a, const Child& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
      for (std::size_t i = 0; i + 3 <= all.size() && column.empty(); ++i) {
        bool same = all[i].height < 40 && all[i].height >= 10;
        for (std::size_t k = 1; k < 3 && same; ++k)
          same = all[i + k].x == all[i].x && all[i + k].width == all[i].width &&
                 all[i + k].height == all[i].height && all[i + k].y > all[i + k - 1].y;
        if (same) column.assign(all.begin() + static_cast<std::ptrdiff_t>(i), all.begin() + static_cast<std::ptrdiff_t>(i + 3));
      }
      ASSERT_EQ(column.size(), 3u);
      std::vector<int> ink;
      for (const Child& k : column) ink.push_back(IndicatorInk(d.get(), k.window, k.width, k.height));
      for (int i = 0; i < 3; ++i) {
        if (i == c.chosen) continue;
        EXPECT_GT(ink[static_cast<std::size_t>(c.chosen)], ink[static_cast<std::size_t>(i)] + 20)
            << ::testing::PrintToString(ink);
      }
      if (look == 0) {
        ASSERT_EQ(CBF_Execute("DIALOG.END"), 1);
        Loop(2);
      }
    }
    if (look == 0) {
      ASSERT_EQ(CBF_Execute("DIALOG"), 1);
    }
  }
  Screenshot("x11_radix_dialog.png");
}

}  // namespace
