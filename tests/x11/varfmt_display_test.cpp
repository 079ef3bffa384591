// Formatted values in a window on a real X server: a window whose lines
// are expression lines of the value formatter over tests/hll/fixtures/cn.elf
// in the memory image.  The text of the lines and the colours of a normal
// value, of an error text in place and of a changed value are checked on
// the screen.  A screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "emu/emumem.h"
#include "hll/hll.h"
#include "hll/hlleval.h"
#include "hll/hllvalue.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "symbols/load.h"
#include "emu/map.h"
#include "views/loadrows.h"
#include "views/varfmt.h"
#include "views/varformat.h"
#include "window/win.h"
#include "window/scr.h"
#include "window/windef.h"
#include "window/winout.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

const char* const kLines[] = {"c_point", "*(int*)0x1001FF00", "c_int"};

HllContext* g_context = nullptr;

int DrawValues(WindowRecord&) {
  WIN_SelectArea(kAreaBody);
  int line = 0;
  for (const char* text : kLines) {
    WIN_GoTo(0, line);
    VarFormatterState& f = VAR_Formatter();
    f.attributes = &VAR_WindowAttributes;
    f.attributeIndex = 0;
    std::strncpy(g_context->text, text, sizeof g_context->text - 1);
    HLL_Try([&] {
      HLL_ExprEval();
      VAR_FormatExprLine(text, g_context->result, 0);
    });
    WIN_ClearToEol(' ');
    ++line;
  }
  WIN_GoTo(0, line);
  WIN_ClearRest();
  return 1;
}

// The most frequent colour of a cell rectangle (the paper) and the most
// frequent other one (the ink).
std::pair<unsigned long, unsigned long> Colours(Display* d, unsigned long pane, int x, int y, int width, int height) {
  XImage* image = XGetImage(d, pane, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (!image) return {0, 0};
  std::map<unsigned long, int> count;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) ++count[XGetPixel(image, i, j)];
  XDestroyImage(image);
  std::vector<std::pair<int, unsigned long>> byCount;
  for (const auto& [pixel, n] : count) byCount.emplace_back(n, pixel);
  std::sort(byCount.rbegin(), byCount.rend());
  return {byCount[0].second, byCount.size() > 1 ? byCount[1].second : byCount[0].second};
}

class VarFmtDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped()) return;
    g_context = &context_;
    HLL_CurrentContext = &context_;
    ASSERT_EQ(HLL_ExprContextInit(), 1);
    HLL_SetAccessMode(kHllFullAccess);
    saved_ = VAR_CurrentFormat;
  }
  void TearDown() override {
    if (g_context) {
      VAR_CurrentFormat = saved_;
      VAR_Formatter() = VarFormatterState{};
      HLL_ExprContextFree();
      HLL_CurrentContext = nullptr;
      g_context = nullptr;
      SYM_Init();
    }
    DebuggerDisplayTest::TearDown();
  }
  void Play() {
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
  }

  HllContext context_;
  VarFormat saved_;
  std::size_t sent_ = 0;
};

TEST_F(VarFmtDisplayTest, ValuesErrorsAndChangesInTheirColours) {
  const std::string elf = std::string(KVN_SOURCE_DIR) + "/tests/hll/fixtures/cn.elf";
  LOAD_RegisterCommands();
  ASSERT_EQ(CBF_Execute(("B::Data.LOAD.Elf " + elf).c_str()), 1);
  ASSERT_NE(SYM_ResolveSymbolPath("c_point"), nullptr);
  const AddressValue from{0x1001FF00, 0};
  const AddressValue to{0x1001FFFF, 0};
  ASSERT_EQ(MAP_ApplyRange(0, &from, &to, kMapDenyAccess, kMapDenyAccess, 0, 0), 1);
  VarFormat f;
  f.name = 1;
  f.spotlight = 1;
  VAR_NormalizeFormat(f);
  VAR_CurrentFormat = f;

  WIN_SetDefiningCommand("Var.View", "");
  WindowRecord* w = WIN_Define(kDefTextPane, 0, 0, 0, 0, 0);
  ASSERT_NE(w, nullptr);
  w->draw = &DrawValues;
  w->contentWidth = 60;
  w->contentHeight = 3;
  WIN_Open();
  WIN_DrawAll(1);
  WIN_RedrawPass();

  // The value of c_int changes: drawn again, it is marked as changed.
  const AddressValue at{SYM_ResolveSymbolPath("c_int")->start, 0x21100000u};
  const std::uint8_t one[] = {1, 0, 0, 0};
  ASSERT_EQ(EMU_WriteMemory(&at, 4, 1, one, 0), 1);
  w->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  ASSERT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  const std::string point = decoder.RowText(w->number, 0);
  const std::string error = decoder.RowText(w->number, 1);
  const std::string changed = decoder.RowText(w->number, 2);
  EXPECT_NE(point.find("c_point = (x = 10, y = -20)"), std::string::npos) << point;
  EXPECT_NE(error.find("*(int*)0x1001FF00 = ERROR:INVALID"), std::string::npos) << error;
  EXPECT_NE(changed.find("c_int = 1"), std::string::npos) << changed;

  Play();
  Screenshot("x11_var_values.png");
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  auto colours = [&](int line, std::size_t column, int cells) {
    return Colours(d.get(), info.pane, static_cast<int>(column) * info.cellWidth, line * info.cellHeight,
                   cells * info.cellWidth, info.cellHeight);
  };
  const auto normal = colours(0, point.find("10"), 2);
  const auto failed = colours(1, error.find("ERROR"), 5);
  const auto fresh = colours(2, changed.find("= 1") + 2, 1);
  const auto name = colours(2, changed.find("c_int"), 5);
  // The error text and the changed value stand out from normal values.
  EXPECT_NE(failed, normal);
  EXPECT_NE(fresh, name);
  EXPECT_NE(fresh, failed);
}

}  // namespace
