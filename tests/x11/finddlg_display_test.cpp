// The "Find in Memory" dialog on a real X server: drawn through the display
// back end on Xvfb, its fields show the pattern and the range of the search,
// and they are empty again after "Clear".
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "views/datamem.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using FindDialogDisplayTest = DebuggerDisplayTest;

// Position is relative to the root window, not to the parent, so controls at different nesting
// depths can be compared by y.
struct Child {
  Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
};

// The viewable windows below w, depth first.
void Collect(Display* d, Window w, std::vector<Child>& out) {
  // Xlib allocates the children list on each call. Every level of the recursion holds its own list
  // until its loop ends and then frees it.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    // A window that is not viewable is skipped together with everything below it.
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
      int x = 0, y = 0;
      Window ignored = 0;
      XTranslateCoordinates(d, children[i], a.root, 0, 0, &x, &y, &ignored);
      out.push_back({children[i], x, y, a.width, a.height});
      Collect(d, children[i], out);
    }
  }
  if (children) XFree(children);
}

TEST_F(FindDialogDisplayTest, TheFieldsShowTheSearchUntilItIsCleared) {
  ASSERT_EQ(CBF_Execute("B::Data.Find D:0x1000--0x1FFF %Word 0x1234 0x5678 /nf"), 1);
  DATA_OpenFindDialog(nullptr, AddressValue{});
  WindowRecord* w = WIN_FindByOwner(0x464F4946u);
  ASSERT_NE(w, nullptr);
  // The recorder is cleared after sending, so the second call, after the search is cleared, plays
  // only the new drawing and not the first one again.
  const auto show = [&] {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    for (const auto& r : ScreenRecorder::Requests()) ASSERT_TRUE(player_.Send(r.stream));
    ScreenRecorder::Clear();
  };
  show();
  const unsigned long shell = player_.Window(w->number).shell;
  ASSERT_NE(shell, 0u);
  // The smart pointer closes this connection even when a failed assertion leaves the test early.
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  char* name = nullptr;
  if (XFetchName(d.get(), shell, &name) && name) {
    EXPECT_EQ(std::string(name), "Find in Memory");
    XFree(name);
  }
  // The controls: the two fields are the widest ones, "Data" above "Range".
  std::vector<Child> controls;
  // Collect appends, so the list is emptied before each try; 50 tries 100 ms apart give the
  // controls about 5 s to appear.
  for (int i = 0; i < 50; ++i) {
    controls.clear();
    Collect(d.get(), shell, controls);
    if (controls.size() >= 8) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(controls.size(), 8u);
  std::vector<Child> fields;
  for (const Child& c : controls)
    if (c.height < 60 && c.width > 200) fields.push_back(c);
  // Sorting by width and keeping two picks out the fields; the second sort, by y, then makes
  // fields[0] the upper one and fields[1] the lower.
  std::sort(fields.begin(), fields.end(), [](const Child& a, const Child& b) { return a.width > b.width; });
  ASSERT_GE(fields.size(), 2u);
  fields.resize(2);
  std::sort(fields.begin(), fields.end(), [](const Child& a, const Child& b) { return a.y < b.y; });
  // Counts the pixels that differ from the background, leaving out a 4 pixel margin on each side.
  // The background is the middle value of the sorted pixels: a colour that fills more than half
  // the area must sit there. A 300 by 24 field gives 292 * 16 = 4672 pixels, so entry 2336 is
  // taken. Without an image the result is -1, which keeps the first wait below going.
  const auto inkInside = [&](const Child& c) {
    XImage* image = XGetImage(d.get(), c.window, 4, 4, static_cast<unsigned>(c.width - 8),
                              static_cast<unsigned>(c.height - 8), AllPlanes, ZPixmap);
    if (!image) return -1;
    std::vector<unsigned long> pixels;
    for (int j = 0; j < c.height - 8; ++j)
      for (int i = 0; i < c.width - 8; ++i) pixels.push_back(XGetPixel(image, i, j));
    XDestroyImage(image);
    std::vector<unsigned long> sorted = pixels;
    std::sort(sorted.begin(), sorted.end());
    unsigned long paper = sorted[sorted.size() / 2];
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [&](unsigned long p) { return p != paper; }));
  };
  int dataInk = 0;
  int rangeInk = 0;
  for (int i = 0; i < 50 && (dataInk < 60 || rangeInk < 60); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dataInk = inkInside(fields[0]);
    rangeInk = inkInside(fields[1]);
  }
  // "%Word 0x1234 0x5678" and the range text are drawn.
  EXPECT_GE(dataInk, 60);
  EXPECT_GE(rangeInk, 60);
  Screenshot("x11_find_dialog.png");

  DATA_ClearFind();
  show();
  int after = dataInk;
  // The limit is a quarter of the ink measured before, in whole numbers: with 200 pixels of text
  // the wait ends at 49 or fewer.
  for (int i = 0; i < 50 && after >= dataInk / 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = inkInside(fields[0]);
  }
  EXPECT_LT(after, dataInk / 4) << "the data field still shows text";
}

}  // namespace
