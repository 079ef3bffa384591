// The task-switch lines of a trace list on a real X server: the round-robin
// kernel rr.elf on the built-in simulator under its ORTI description, its
// bus cycles recorded by the analyzer once its tasks run, and a Trace.List
// window from the record before the first write of current_task on.  In the
// picture of the window the record column of the switch line "--- TASK =
// name ---" has the background of the marker attribute in every pixel of
// its blank cells, and the record rows around it the background of the
// record column.  The screenshot is kept in the build directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/sys.h"
#include "emu/emurun.h"
#include "simul/simrec.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/x11/debugger_display.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr std::int32_t kRecords = 2000;
// The palette entries of the backgrounds: of the marker attribute (style
// 0x02) and of the record column (style 0xC4).
constexpr int kMarkerBackground = 7;
constexpr int kRecordColumnBackground = 2;

class SwitchMarkDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseSimulator();
    started_ = true;
    LOAD_RegisterCommands();
    SYM_Init();
    ANA_RegisterSimulatorLayers();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ASSERT_EQ(Run("Data.LOAD.Elf " + rr::kPrograms + "rr.elf"), "");
    ASSERT_EQ(Run("TASK.ORTI " + std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/rr.orti"), "");
    symbols_ = rr::Symbols();
    char line[48];
    std::snprintf(line, sizeof line, "Break.Set 0x%X", symbols_["work"]);
    ASSERT_EQ(Run(line), "");
    ASSERT_EQ(Run("Go"), "");
    ASSERT_NO_FATAL_FAILURE(WaitForStop());
    ASSERT_EQ(Run("Break.Delete /ALL"), "");
    for (const std::string& command : {"Analyzer.SIZE " + std::to_string(kRecords) + ".",
                                       std::string("Analyzer.Mode Stack"), std::string("Analyzer.Init"),
                                       std::string("Analyzer.Arm"), std::string("Go")})
      ASSERT_EQ(Run(command), "") << command;
    auto recorded = [] {
      std::int32_t count = 0;
      SIMUL_BusTraceState(&count, nullptr);
      return count;
    };
    for (int i = 0; i < 400 && recorded() < kRecords && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_GT(recorded(), kRecords - 16);
    if (EMU_RunState() != 0) {
      ASSERT_EQ(Run("Break"), "");
    }
    ASSERT_NO_FATAL_FAILURE(WaitForStop());
    if (ANA_StateValue() == 1) {
      ASSERT_EQ(Run("Analyzer.OFF"), "");
    }
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      Run("TASK.RESET");
      SYM_Init();
      simtest::ReleaseSimulator();
    }
    DebuggerDisplayTest::TearDown();
  }

  static std::string Run(const std::string& line) { return simtest::Run(line); }
  static void WaitForStop() {
    for (int i = 0; i < 400 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
  }

  // The first record that writes the variable.
  static std::int32_t FirstWrite(std::uint32_t address) {
    TraceSource& o = ANA_Source();
    EXPECT_NE(o.stateFn(&o, nullptr), -1);
    for (std::int32_t n = *o.firstCell; n <= *o.lastCell; ++n) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      if (o.readFn(&o, n, &r, kTraceReadAll) != 0) continue;
      if ((r.flags & 0x41) == 0x41 && r.logicalAddress.offset == address) return n;
    }
    return TRACE_UNSET;
  }

  // Main-loop passes until no window is left incomplete; the requests go
  // to the display.
  void Draw() {
    for (int k = 0; k < 100; ++k) {
      WIN_SetDrawIncomplete(false);
      SYS_UpdateWindows(1);
      WIN_RedrawPass();
      if (!WIN_DrawIncomplete()) break;
    }
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  // The lines of a window as the display was sent them (the header first).
  static std::vector<std::string> Lines(const WindowRecord& w) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::vector<std::string> lines;
    for (int l = 0; l < w.geometry.height; ++l) lines.push_back(decoder.RowText(w.number, l));
    return lines;
  }

  // The pixels of a cell of the window's pane once at least the share
  // (in percent) of them is the wanted pixel, or as they are after about
  // five seconds.
  std::vector<unsigned long> CellPixels(unsigned long pane, int column, int line, int width, int height,
                                        unsigned long wanted, int share) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    std::vector<unsigned long> pixels;
    if (!d) return pixels;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      pixels.clear();
      XImage* image = XGetImage(d.get(), pane, column * width, line * height, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), AllPlanes, ZPixmap);
      if (!image) return pixels;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
      XDestroyImage(image);
      if (std::count(pixels.begin(), pixels.end(), wanted) * 100 >= static_cast<std::ptrdiff_t>(pixels.size()) * share)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return pixels;
  }

  bool started_ = false;
  std::size_t sent_ = 0;
  std::map<std::string, std::uint32_t> symbols_;
};

TEST_F(SwitchMarkDisplayTest, TheRecordColumnOfASwitchLineShowsTheMarkerBackground) {
  const std::int32_t write = FirstWrite(symbols_["current_task"]);
  ASSERT_NE(write, TRACE_UNSET) << "the recording holds a task switch";
  ASSERT_EQ(Run("WinPOS 0. 0. 100. 12. , , tl"), "");
  ASSERT_EQ(Run("Trace.List (" + std::to_string(write - 1) + ".)--(" + std::to_string(write + 8) +
                ".) Address List.TASK"),
            "");
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  ASSERT_NO_FATAL_FAILURE(Draw());
  const std::vector<std::string> lines = Lines(*w);
  int at = -1;
  for (std::size_t l = 0; l < lines.size(); ++l)
    if (lines[l].find("--- TASK = ") != std::string::npos) at = static_cast<int>(l);
  std::string shown;
  for (const std::string& l : lines) shown += l + "\n";
  ASSERT_GT(at, 0) << shown;

  const x11test::Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  ASSERT_GT(info.cellWidth, 0);
  ASSERT_GT(info.cellHeight, 0);
  const unsigned long marker = player_.PaletteEntry(kMarkerBackground);
  const unsigned long column = player_.PaletteEntry(kRecordColumnBackground);
  ASSERT_NE(marker, column) << "the two backgrounds can be told apart";
  // The blank cells of the record column (all but its separator) on the
  // switch line: the marker background in every pixel.
  for (int c = 0; c + 1 < w->headerColumns; ++c) {
    const std::vector<unsigned long> pixels =
        CellPixels(info.pane, c, at, info.cellWidth, info.cellHeight, marker, 100);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), marker), static_cast<std::ptrdiff_t>(pixels.size()))
        << "column " << c;
  }
  // The record rows around it: the record column's own background, no
  // pixel of the marker's.
  for (const int line : {at - 1, at + 1}) {
    const std::vector<unsigned long> pixels =
        CellPixels(info.pane, 0, line, info.cellWidth, info.cellHeight, column, 51);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), marker), 0) << "line " << line;
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), column), static_cast<std::ptrdiff_t>(pixels.size() / 2))
        << "line " << line;
  }
  Screenshot("x11_switch_mark.png");
}

}  // namespace
