// Source lines of a list window on a real X server: keywords and brackets
// in their colours, and with extended line records the characters outside
// the current statement's columns dimmed.  The cells sent to the display
// carry the attributes, and the pixels drawn for them differ in colour.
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
#include "symbols/symsource.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symsrcline.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sym_program.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "views/dislist.h"
#include "window/scr.h"
#include "window/srccolour.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

constexpr const char* kSource =
    "int total(int count) {\n"           // 1
    "  int sum = 0;\n"                   // 2
    "  while (count) { sum += count; }\n"  // 3
    "  return sum;\n"                    // 4
    "}\n";                               // 5

class SourceLineDisplayTest : public DebuggerDisplayTest {
 protected:
  void TearDown() override {
    SYMLOAD_EnableColumns(false);
    symtest::Clear();
    DebuggerDisplayTest::TearDown();
  }
  void Show(const std::string& name) {
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
    Screenshot(name);
  }
  std::size_t sent_ = 0;
};

// The most frequent colour of the pixels of a cell rectangle that is not
// its background (the first pixel of its top row is background: the font
// leaves the cell's top line empty).
unsigned long InkOf(Display* d, unsigned long pane, int x, int y, int width, int height) {
  XImage* image = XGetImage(d, pane, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  if (!image) return 0;
  std::map<unsigned long, int> count;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) ++count[XGetPixel(image, i, j)];
  XDestroyImage(image);
  std::vector<std::pair<int, unsigned long>> byCount;
  for (const auto& [pixel, n] : count) byCount.emplace_back(n, pixel);
  std::sort(byCount.rbegin(), byCount.rend());
  return byCount.size() > 1 ? byCount[1].second : byCount[0].second;
}

TEST_F(SourceLineDisplayTest, KeywordsAreColouredAndColumnsOutsideTheStatementDimmed) {
  symtest::SetSourceText("total.c", kSource);
  SYMLOAD_EnableColumns(true);
  symtest::AddLine({0x1000, 0x1007, 2});
  symtest::AddLine({0x1008, 0x100F, 3});
  symtest::AddLine({0x1010, 0x1017, 4});
  symtest::AddFunction(0x1000, 0x101F, "total");
  // The statement "sum += count;" of line 3 (columns 19..31); the other
  // records show their whole line.
  for (const LineRecord* r : SYM_Indexes().line.entries) {
    auto* record = static_cast<LineRecordColumns*>(const_cast<LineRecord*>(r));  // the extended form
    record->firstColumn = r->firstLine == 3 ? 19 : 1;
    record->lastColumn = r->firstLine == 3 ? 31 : 0xFFFF;
  }
  ASSERT_EQ(CBF_Execute("B::Data.ListHll 0x1000"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  ASSERT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  // The drawn cells: the text and the attribute of each word.
  int whileLine = -1, returnLine = -1;
  for (int line = 0; line < 40; ++line) {
    const std::string row = decoder.RowText(w->number, line);
    if (row.find("while (count)") != std::string::npos) whileLine = line;
    if (row.find("return sum;") != std::string::npos) returnLine = line;
  }
  ASSERT_GE(whileLine, 0);
  ASSERT_GE(returnLine, 0);
  const std::string whileRow = decoder.RowText(w->number, whileLine);
  const std::string returnRow = decoder.RowText(w->number, returnLine);
  auto attribute = [&](int line, const std::string& row, const char* word) {
    const std::size_t at = row.find(word);
    EXPECT_NE(at, std::string::npos) << word;
    return decoder.Cell(w->number, static_cast<int>(at), line) & 0xFF00u;
  };
  const WinSourceColours& colours = WIN_SourceColours();
  EXPECT_EQ(attribute(returnLine, returnRow, "return"), colours.keyword[0]);
  EXPECT_EQ(attribute(returnLine, returnRow, "sum"), kSrcAttrText);
  EXPECT_EQ(attribute(whileLine, whileRow, "while"), colours.dimmed);  // outside the statement
  EXPECT_EQ(attribute(whileLine, whileRow, "sum +="), kSrcAttrText);
  EXPECT_EQ(attribute(whileLine, whileRow, "; }"), kSrcAttrText);
  EXPECT_EQ(attribute(whileLine, whileRow, " }"), colours.dimmed);
  Show("x11_source_lines.png");

  // The pixels: the keyword's ink, the plain text's ink and the dimmed ink
  // are three different colours.
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  auto ink = [&](int line, const std::string& row, const char* word) {
    const std::size_t at = row.find(word);
    return InkOf(d.get(), info.pane, static_cast<int>(at) * info.cellWidth, line * info.cellHeight,
                 static_cast<int>(std::strlen(word)) * info.cellWidth, info.cellHeight);
  };
  const unsigned long keyword = ink(returnLine, returnRow, "return");
  const unsigned long plain = ink(returnLine, returnRow, "sum");
  const unsigned long dimmed = ink(whileLine, whileRow, "while");
  EXPECT_NE(keyword, plain);
  EXPECT_NE(dimmed, plain);
  EXPECT_NE(dimmed, keyword);
  EXPECT_EQ(ink(whileLine, whileRow, "count;"), plain);
}

}  // namespace
