// The CTS list on a real X server: the debugger replays the QEMU run of the
// -O0 statistic program (tests/trace_stat/fixtures/stat_O0) on the built-in
// simulator's session, main-loop passes draw the windows, and the recorded
// requests are played to the display back end on Xvfb.  "CTS.List" leaves
// its working state and shows the end of the run: the source lines of
// stat.c with the values of their variables (a screenshot is kept in the
// build directory).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/sys.h"
#include "emu/emucore.h"
#include "emu/emukez.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "cpu/cputarget.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace/cts_replay_fixture.h"
#include "tests/trace_stat/recording.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/core/tracemethod.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/display/listwin.h"
#include "views/loadrows.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;


class CtsListDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    started_ = true;
    OS_SetClockHooks(simtest::TickingClock());
    simtest::SelectSimulator();
    EMU_ApplyKezMode();
    EMU_System().systemState = kSysDown;
    LOAD_RegisterCommands();
    SYM_Init();
    ASSERT_EQ(Run("SYStem.Up"), "");
    // The sources beside the program.
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path("stat_O0.elf") + " /StripPATH /SOURCEPATH " +
                  statrecording::Path("")),
              "");
    pcs_ = statrecording::Pcs("stat_O0");
    ASSERT_FALSE(pcs_.empty());
    FLOW_RegisterCacheServices();
    ANA_ResetCodeLines();
    DIS_ResetCache();
    CTS_RegisterServices();
    trace_ = std::make_unique<ctsreplay::FlowTrace>(pcs_);
    ctsreplay::SetTargetRegisters(pcs_.front());
    std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
    std::fill(context, context + kRegImageWords, 0u);
    context[kCtsPcWord] = pcs_.front();
    context[kRegWordValid] = 1;
    ANA_TakeStartSnapshot(&trace_->object, 1);
    CtsOptions& o = CTS_Options();
    o.useMemory = o.useConst = o.useVm = o.useCache = 0;
    o.incremental = 0;
    CTS_ForcedShift() = 4;
    savedObject_ = TRACE_CurrentObject;
    TRACE_CurrentObject = &trace_->object;
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      CTS_Reset();
      CTS_State().active = false;
      CTS_ReleaseAll();
      CTS_TraceObject() = nullptr;
      CTS_ForcedShift() = 0;
      CTS_ContextNumber = -1;
      TRACE_CurrentObject = savedObject_;
      trace_.reset();
      simtest::ReleaseSimulator();
      SYM_Init();
    }
    DebuggerDisplayTest::TearDown();
  }

  static std::string Run(const std::string& line) { return simtest::Run(line); }

  void Pass() {
    SYS_UpdateWindows(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }
  void Passes(int n) {
    for (int i = 0; i < n; ++i) Pass();
  }
  // The state field as the requests set it (the first field of the state
  // line in this configuration).
  static std::string StateField() {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    const auto it = decoder.statusFields.find(1);
    return it == decoder.statusFields.end() ? std::string("?") : it->second.second;
  }
  static std::vector<std::uint8_t> StateFieldRequest(const std::string& text) {
    std::vector<std::uint8_t> s{21, 1, 0};
    s.insert(s.end(), text.begin(), text.end());
    s.push_back(0);
    s.push_back(13);
    return s;
  }
  std::vector<unsigned long> Settled(unsigned long window) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    if (!d) return {};
    auto look = [&] {
      std::vector<unsigned long> pixels;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d.get(), window, &a)) return pixels;
      XImage* image = XGetImage(d.get(), window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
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

  // The rows of a window as the requests drew them.
  static std::vector<std::string> Rows(int window, int count) {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    std::vector<std::string> rows;
    for (int line = 0; line < count; ++line) rows.push_back(decoder.RowText(window, line));
    return rows;
  }

  bool started_ = false;
  std::size_t sent_ = 0;
  std::vector<std::uint32_t> pcs_;
  std::unique_ptr<ctsreplay::FlowTrace> trace_;
  TraceObject* savedObject_ = nullptr;
};


bool Holds(const std::vector<std::string>& rows, const std::string& text) {
  for (const std::string& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(CtsListDisplayTest, TheListLeavesWorkingAndShowsTheTreeOfTheRun) {
  ASSERT_EQ(Run("WinPOS 0. 0. 100. 40."), "");
  ASSERT_EQ(Run("CTS.List"), "");
  WindowRecord* list = WIN_At(0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->draw, &TRACE_ListDraw);
  // Passes until the tree is drawn: the analysis and the collection of the
  // shown intervals take their slices of the main loop.
  std::vector<std::string> rows;
  for (int i = 0; i < 200 && !Holds(rows, "  return total;"); ++i) {
    Pass();
    rows = Rows(list->number, 40);
  }
  std::string shown;
  for (const std::string& row : rows) shown += row + "\n";
  ASSERT_TRUE(Holds(rows, "  return total;")) << shown;
  Passes(2);
  rows = Rows(list->number, 40);
  EXPECT_FALSE(Holds(rows, "WORKING"));
  EXPECT_FALSE(Holds(rows, "BUSY"));
  EXPECT_TRUE(Holds(rows, "record")) << "the status field titles the record column";
  // The list opens at the end of the run: fill()'s loop with the values of
  // its variables at its lines, and the end of main.
  EXPECT_TRUE(Holds(rows, "for (int i = 0; i < 16; i++) squares[i] = i * i;"));
  EXPECT_TRUE(Holds(rows, "squares = (0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225)"));
  EXPECT_TRUE(Holds(rows, "i = 16"));
  EXPECT_TRUE(Holds(rows, "total = -52"));
  const unsigned long pane = player_.Window(list->number).pane;
  ASSERT_NE(pane, 0u) << "the list is on the screen";
  const std::vector<unsigned long> pixels = Settled(pane);
  ASSERT_FALSE(pixels.empty());
  // Text on a background: more than one colour in the pane.
  EXPECT_NE(std::count(pixels.begin(), pixels.end(), pixels.front()), static_cast<std::ptrdiff_t>(pixels.size()));
  Screenshot("x11_cts_list.png");
}

}  // namespace
