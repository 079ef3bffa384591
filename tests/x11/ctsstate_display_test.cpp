// Context tracking on a real X server: the debugger replays the QEMU run of
// the stride program (tests/trace/fixtures/cts/stride.pcs) on the built-in
// simulator's session, a main-loop pass draws the windows, and the recorded
// requests are played to the display back end on Xvfb.  While CTS owns the
// state, the state field of the status line reads "CTS (" with the record
// of the CTS position, and its pixels are those of that text as the back
// end draws it; CTS.state shows ON, and OFF after CTS.OFF, and the field
// gives the target's state back.
#include <gtest/gtest.h>

#include <fstream>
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
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/core/tracemethod.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsstatewin.h"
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

const std::string kFixtures = std::string(KVN_SOURCE_DIR) + "/tests/trace/fixtures/cts/";

std::vector<std::uint32_t> StridePcs() {
  std::vector<std::uint32_t> pcs;
  std::ifstream in(kFixtures + "stride.pcs");
  for (std::string w; in >> w;) pcs.push_back(static_cast<std::uint32_t>(std::stoul(w, nullptr, 16)));
  return pcs;
}

class CtsStateDisplayTest : public DebuggerDisplayTest {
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
    ASSERT_EQ(Run("Data.LOAD.Elf " + kFixtures + "stride.elf"), "");
    pcs_ = StridePcs();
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

  bool started_ = false;
  std::size_t sent_ = 0;
  std::vector<std::uint32_t> pcs_;
  std::unique_ptr<ctsreplay::FlowTrace> trace_;
  TraceObject* savedObject_ = nullptr;
};

// The ON/OFF radio buttons of CTS.state: which one the state records that
// go to the display choose.
std::string Chosen(const ElementEntry* list) {
  std::string chosen;
  for (const ElementEntry* e = list; e->enable; ++e) {
    if (e->kind != 2 || !e->command || (std::string(e->command) != "CTS.ON" && std::string(e->command) != "CTS.OFF"))
      continue;
    if (WIN_ElementState(*e) & 1) chosen += e->command;
  }
  return chosen;
}

// A text element of a form (at its row and column in the form) and its
// text as the window system sends it to the display.
struct Element {
  const ElementEntry* entry = nullptr;
  std::string Text() const {
    int state = 0;
    return WIN_ElementValueText(*entry, 64, &state, false);
  }
};
Element TextAt(const ElementEntry* list, int row, int column) {
  for (const ElementEntry* e = list; e->enable; ++e)
    if (e->row == row && e->column == column && e->kind == 11) return Element{e};
  return {};
}
// The record window of an analysis, kept and put back.
struct RecordWindow {
  std::int32_t firstRecord, endRecord, windowStart, windowEnd;
};
RecordWindow Window(const CtsAnalysis& a) { return {a.firstRecord, a.endRecord, a.windowStart, a.windowEnd}; }
void Restore(CtsAnalysis& a, const RecordWindow& w) {
  a.firstRecord = w.firstRecord;
  a.endRecord = w.endRecord;
  a.windowStart = w.windowStart;
  a.windowEnd = w.windowEnd;
}

TEST_F(CtsStateDisplayTest, TheStatusLineAndTheStateFormFollowTheCtsState) {
  const std::int32_t record = trace_->object.recordCount - 20;
  ASSERT_GT(record, 100);
  const std::string text = "CTS (" + std::to_string(record) + ".)";
  const std::string field = text + std::string(24 - text.size(), ' ');
  Passes(2);
  const unsigned long state = player_.StatusField(1);
  ASSERT_NE(state, 0u);
  const std::string before = StateField();
  ASSERT_EQ(before.rfind("CTS", 0), std::string::npos) << before;

  ASSERT_EQ(Run("CTS.GOTO " + std::to_string(record) + "."), "");
  ASSERT_TRUE(CTS_State().active);
  ASSERT_EQ(Run("CTS.state"), "");
  WindowRecord* form = WIN_At(0);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->draw, &CTS_RefreshState);
  Passes(3);
  EXPECT_EQ(StateField(), field);
  const std::vector<unsigned long> shown = Settled(state);
  EXPECT_EQ(Chosen(form->geometry.elements), "CTS.ON");
  const unsigned long pane = player_.Window(form->number).pane;
  ASSERT_NE(pane, 0u) << "the form is on the screen";
  const std::vector<unsigned long> formOn = Settled(pane);
  // The field's pixels are those of the text drawn by itself, and not those
  // of another record.
  ASSERT_TRUE(player_.Send(StateFieldRequest("CTS (" + std::to_string(record + 1) + ".)")));
  const std::vector<unsigned long> other = Settled(state);
  ASSERT_TRUE(player_.Send(StateFieldRequest(field)));
  EXPECT_EQ(Settled(state), shown);
  EXPECT_NE(other, shown);
  Screenshot("x11_cts_state.png");

  // The share of the trace that a limited window covers, while a background
  // analysis works on: a window over 1.5 % of 25.6 million records.
  const Element shownField = TextAt(form->geometry.elements, 3, 31);
  ASSERT_NE(shownField.entry, nullptr);
  EXPECT_EQ(shownField.Text(), "");
  CtsAnalysis& a = *CTS_AnalysisCell();
  const RecordWindow saved = Window(a);
  a.firstRecord = 0;
  a.endRecord = 25'600'000;
  a.windowStart = 0;
  a.windowEnd = 384'000;
  CTS_BackgroundCell() = std::make_unique<CtsAnalysis>();
  CTS_BackgroundCell()->progress = -1;
  Passes(3);
  EXPECT_EQ(shownField.Text(), "shown: 1.500%");
  const std::vector<unsigned long> atOneAndAHalf = Settled(pane);
  Screenshot("x11_cts_shown.png");
  a.windowEnd = 12'800'000;
  Passes(3);
  EXPECT_EQ(shownField.Text(), "shown: 50%");
  EXPECT_NE(Settled(pane), atOneAndAHalf) << "the field shows the new share";
  CTS_BackgroundCell().reset();
  Restore(a, saved);

  ASSERT_EQ(Run("CTS.OFF"), "");
  Passes(3);
  EXPECT_EQ(Chosen(form->geometry.elements), "CTS.OFF");
  EXPECT_NE(Settled(pane), formOn) << "the radio buttons change";
  EXPECT_EQ(StateField().rfind("CTS", 0), std::string::npos) << StateField();
}

// CTS.CACHE.state: the SETS field of L2 shows the setting; a refused
// value leaves the field as it was, a value taken changes it on the screen.
TEST_F(CtsStateDisplayTest, TheCacheFormShowsTheSettingsOfTheUnits) {
  ASSERT_EQ(Run("CTS.CACHE.SETS L2 128."), "");
  ASSERT_EQ(Run("CTS.CACHE.state"), "");
  WindowRecord* form = WIN_At(0);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->draw, &CTS_RefreshCacheState);
  Passes(3);
  const unsigned long pane = player_.Window(form->number).pane;
  ASSERT_NE(pane, 0u);
  const std::vector<unsigned long> at128 = Settled(pane);
  Screenshot("x11_cts_cache_state.png");
  EXPECT_EQ(Run("CTS.CACHE.SETS L2 3."), "##cbf_serror");
  Passes(3);
  EXPECT_EQ(Settled(pane), at128) << "a refused value leaves the field";
  ASSERT_EQ(Run("CTS.CACHE.SETS L2 256."), "");
  Passes(3);
  EXPECT_NE(Settled(pane), at128) << "the field shows the new setting";
  ASSERT_EQ(Run("CTS.CACHE.RESet"), "");
}

}  // namespace
