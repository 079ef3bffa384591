// The function list on a real X server: "sYmbol.List.Function" over cn.elf
// shows each function's address range in the fixed left area, then its
// path, storage class and type, scope and location in columns.  The cells
// sent to the display carry the texts and attributes at their columns, and
// the pixels drawn for them are the colours of those attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "symbols/load.h"
#include "symbols/symdisplay.h"
#include "symbols/symlife.h"
#include "symbols/symwin.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class FunctionListDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped()) return;
    LOAD_RegisterCommands();
    SYM_Init();
  }
  void TearDown() override {
    SYM_Init();
    DebuggerDisplayTest::TearDown();
  }
  void Show(const std::string& name) {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) {
      decoder_.Apply(requests[sent_].stream);
      ASSERT_TRUE(player_.Send(requests[sent_].stream));
    }
    ASSERT_TRUE(decoder_.Errors().empty()) << decoder_.Errors().front();
    std::this_thread::sleep_for(300ms);
    Screenshot(name);
  }

  ScreenDecoder decoder_;
  std::size_t sent_ = 0;
};

std::vector<unsigned long> CellPixels(Display* d, unsigned long pane, int column, int line, int width, int height) {
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(d, pane, column * width, line * height, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// The most frequent colour of the pixels (the paper) and the most frequent
// other one (the ink).
std::pair<unsigned long, unsigned long> Colours(const std::vector<unsigned long>& pixels) {
  std::map<unsigned long, int> count;
  for (unsigned long p : pixels) ++count[p];
  std::vector<std::pair<int, unsigned long>> byCount;
  for (const auto& [pixel, n] : count) byCount.emplace_back(n, pixel);
  std::sort(byCount.rbegin(), byCount.rend());
  if (byCount.empty()) return {0, 0};
  return {byCount[0].second, byCount.size() > 1 ? byCount[1].second : byCount[0].second};
}

TEST_F(FunctionListDisplayTest, ColumnsShowTextsInTheirAttributes) {
  const std::string program = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + program + " /NoCODE").c_str()), 1);
  WIN_PendingDefinition().width = 120;
  WIN_PendingDefinition().height = 8;
  ASSERT_EQ(CBF_Execute("B::sYmbol.List.Function"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  Show("x11_symbol_function_list.png");

  // Find the line of add_one.
  int line = -1;
  std::size_t at = std::string::npos;
  for (int i = 0; i < 8 && line < 0; ++i) {
    const std::string row = decoder_.RowText(w->number, i);
    at = row.find("\\cn\\add_one");
    if (at != std::string::npos) line = i;
  }
  ASSERT_GE(line, 0) << decoder_.RowText(w->number, 0) << "\n" << decoder_.RowText(w->number, 1);
  const std::string row = decoder_.RowText(w->number, line);
  const int name = static_cast<int>(at);
  const int left = SYM_AddressColumnWidthOfRange() + 1;
  // The left area: the range in the body attribute, ended by the separator.
  EXPECT_NE(row.find("1000001C--10000043"), std::string::npos) << row;
  EXPECT_EQ(name, left) << row;
  EXPECT_EQ(decoder_.Cell(w->number, left - 1, line) & 0xFF, 0x10u);
  EXPECT_EQ((decoder_.Cell(w->number, 2, line) >> 8) & 0xFF, 0xC4u);
  // The name in the plain attribute; the separator cell at the end of the
  // symbol column; the storage class and type in the filler attribute.
  EXPECT_EQ((decoder_.Cell(w->number, name, line) >> 8) & 0xFF, 0u);
  const int type = left + SYM_DisplaySettings().symbolWidth;
  EXPECT_EQ(decoder_.Cell(w->number, type, line) & 0xFFFF, 0x7E10u);
  EXPECT_EQ(decoder_.Cell(w->number, type + 1, line) & 0xFFFF, 0x7E00u | '(');
  EXPECT_EQ(row.substr(static_cast<std::size_t>(type + 1), 15), "(static int ())");
  const int scope = type + 1 + SYM_DisplaySettings().typeWidth + 1;
  EXPECT_EQ(row.substr(static_cast<std::size_t>(scope), 6), "module");
  EXPECT_EQ(row.substr(static_cast<std::size_t>(scope + 7), 8), "static  ");

  // The pixels: the name in the text ink, the type in another ink on the
  // same paper, the address text drawn on that paper too.
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  const auto cells = [&](int first, int count) {
    std::vector<unsigned long> all;
    for (int c = first; c < first + count; ++c) {
      const std::vector<unsigned long> one = CellPixels(d.get(), info.pane, c, line, info.cellWidth, info.cellHeight);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  };
  const auto [namePaper, nameInk] = Colours(cells(name + 4, 7));
  const auto [typePaper, typeInk] = Colours(cells(type + 1, 10));
  const auto [addressPaper, addressInk] = Colours(cells(2, 8));
  EXPECT_EQ(nameInk, player_.PaletteEntry(0));
  EXPECT_NE(typeInk, nameInk);
  EXPECT_EQ(typePaper, namePaper);
  EXPECT_EQ(addressPaper, namePaper);
  EXPECT_NE(addressInk, addressPaper);
}

}  // namespace
