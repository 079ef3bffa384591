// The disassembly list window on a real X server: "Data.List" over a small
// program on the memory image, with the execution bar on the program
// counter line; moving the program counter moves the bar.  Screenshots are
// kept in the build directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "tests/support/core_fixture.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "emu/map.h"
#include "views/dislist.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

class ListDisplayTest : public DebuggerDisplayTest {
 protected:
  // Sends the recorded requests to the player and keeps a screenshot.
  void Show(const std::string& name) {
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
    std::this_thread::sleep_for(300ms);
    Screenshot(name);
  }

  std::size_t sent_ = 0;
};

TEST_F(ListDisplayTest, DataListShowsTheExecutionBarAndAStepMovesIt) {
  std::vector<std::uint8_t> code;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t w = i % 3 == 0 ? 0x10800144u : i % 3 == 1 ? 0x20C00217u : 0x0001883Au;
    for (int b = 0; b < 4; ++b) code.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  const AddressValue at{0x10000000, 0x11100000u};
  ASSERT_EQ(EMU_WriteMemory(&at, static_cast<std::uint32_t>(code.size()), 1, code.data(), 0), 1);
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
  regs[kRegWordPc] = 0x10000100;
  ASSERT_EQ(CBF_Execute("B::Data.List"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  const DisListState& d = DIS_ListState(*w);
  ASSERT_GE(d.barLine, 0);
  EXPECT_EQ(d.lines[d.barLine].offset, 0x10000100u);
  EXPECT_GE(w->highlight.markFirst, 0);

  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  EXPECT_TRUE(decoder.Errors().empty()) << decoder.Errors().front();
  std::string screen;
  for (int line = 0; line < 60; ++line) screen += decoder.RowText(w->number, line) + "\n";
  EXPECT_NE(screen.find("addi      r2,r2,0x5"), std::string::npos) << screen;
  EXPECT_NE(screen.find("10000100"), std::string::npos) << screen;
  Show("x11_list_window.png");
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);

  // A single step: the program counter moves on by one instruction.
  const int barBefore = d.barLine;
  regs[kRegWordPc] = 0x10000104;
  w->redraw |= kRedrawFull;
  WIN_DrawAll(1);
  WIN_RedrawPass();
  EXPECT_EQ(d.barLine, barBefore + 1);
  Show("x11_list_window_step.png");
}

// The colours of the pixels of a cell rectangle of a pane: the most
// frequent one (the background) and the most frequent other one (the text).
std::pair<unsigned long, unsigned long> CellColours(Display* d, unsigned long pane, int x, int y, int width,
                                                    int height) {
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

// The luminance of a pixel of the default visual, 0 to 255.
int PixelLuminance(Display* d, unsigned long pixel) {
  XColor c{};
  c.pixel = pixel;
  XQueryColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
  return (299 * (c.red >> 8) + 587 * (c.green >> 8) + 114 * (c.blue >> 8)) / 1000;
}

// The code column stays readable on the execution bar: its text keeps a
// clear distance in brightness from the bar, as on the lines off the bar.
TEST_F(ListDisplayTest, CodeColumnIsReadableOnTheExecutionBar) {
  const std::uint32_t words[] = {0x10800144u, 0x20C00217u, 0x0001883Au, 0x10800144u};
  std::vector<std::uint8_t> code;
  for (std::uint32_t w : words)
    for (int b = 0; b < 4; ++b) code.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  const AddressValue at{0x10000100, 0x11100000u};
  ASSERT_EQ(EMU_WriteMemory(&at, static_cast<std::uint32_t>(code.size()), 1, code.data(), 0), 1);
  std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
  regs[kRegWordPc] = 0x10000104;
  ASSERT_EQ(CBF_Execute("B::Data.List 0x10000100"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  Show("x11_list_code_column.png");
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  // The distance in brightness between the code column's text and its
  // background on the line of the word.
  auto contrast = [&](const char* hex) {
    for (int line = 0; line < 60; ++line) {
      const std::size_t column = decoder.RowText(w->number, line).find(hex);
      if (column == std::string::npos) continue;
      const auto [paper, ink] = CellColours(d.get(), info.pane, static_cast<int>(column) * info.cellWidth,
                                            line * info.cellHeight, 8 * info.cellWidth, info.cellHeight);
      return std::abs(PixelLuminance(d.get(), paper) - PixelLuminance(d.get(), ink));
    }
    ADD_FAILURE() << hex << " not shown";
    return 0;
  };
  EXPECT_GE(contrast("10800144"), 64);  // off the bar
  EXPECT_GE(contrast("20C00217"), 64);  // on the bar (the program counter)
}

// Bytes below the blank and above the tilde show as the substitute dot in
// the ASCII column of a dump, not as the font's line-drawing glyphs.
TEST_F(ListDisplayTest, DumpShowsControlBytesAsDots) {
  const std::uint8_t bytes[] = {0x01, '.', 0x1F, '.', 0x7F, '.', 0xE4, '.', 'A', 'B', 'C', 'D', 0x0A, 0x0D, 0x09, 0x00};
  const AddressValue at{0x1000, 0x11100000u};
  ASSERT_EQ(EMU_WriteMemory(&at, sizeof bytes, 1, bytes, 0), 1);
  ASSERT_EQ(CBF_Execute("B::Data.dump 0x1000"), 1);
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  WIN_RedrawPass();
  ScreenDecoder decoder;
  for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
  Show("x11_dump_ascii.png");
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  // The line of the bytes and the column where their ASCII cells begin.
  int line = -1;
  std::size_t first = std::string::npos;
  for (int l = 0; l < 60 && first == std::string::npos; ++l) {
    const std::string row = decoder.RowText(w->number, l);
    const std::size_t hex = row.find("44434241");
    if (hex == std::string::npos || row.find("ABCD", hex) == std::string::npos) continue;
    line = l;
    first = row.find("ABCD", hex) - 8;
  }
  ASSERT_GE(line, 0);
  std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
  ASSERT_TRUE(d);
  auto cell = [&](std::size_t column) {
    XImage* image = XGetImage(d.get(), info.pane, static_cast<int>(column) * info.cellWidth, line * info.cellHeight,
                              static_cast<unsigned>(info.cellWidth), static_cast<unsigned>(info.cellHeight), AllPlanes,
                              ZPixmap);
    std::vector<unsigned long> pixels;
    if (!image) return pixels;
    for (int y = 0; y < info.cellHeight; ++y)
      for (int x = 0; x < info.cellWidth; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
  };
  const std::vector<unsigned long> dot = cell(first + 1);
  ASSERT_FALSE(dot.empty());
  for (std::size_t i : {0u, 2u, 4u, 6u, 12u, 13u, 14u, 15u}) EXPECT_EQ(cell(first + i), dot) << "byte " << i;
  EXPECT_NE(cell(first + 8), dot);  // "A"
}

}  // namespace
