// The focus line window of the integrator on a real X server, fed by the
// loopback box: the emulated module answers the sample-point scan with
// scripted channel levels, the window shows each item's classes over the
// scan span in its row (a safe low in one colour, a safe high in another,
// the sample point marked), and deleting the items one by one leaves an
// empty window without the input focus.  Screenshots are kept in the build
// directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "drivers/link.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "tests/support/box_emulator.h"
#include "tests/support/integrator_emulator_scan.h"
#include "tests/support/link_session.h"
#include "tests/support/screen_recorder.h"
#include "tests/x11/debugger_display.h"
#include "tests/x11/xvfb_harness.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslascan.h"
#include "trace/items/itemops.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"
#include "trace/methods/focuswin.h"
#include "window/chart.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

// Xlib last: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace x11test;
using namespace std::chrono_literals;

void NoPause(std::uint32_t) {}

class FocusWindowDisplayTest : public DebuggerDisplayTest {
 protected:
  void SetUp() override {
    DebuggerDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(box_.Start());
    ASSERT_EQ(linktest::ConnectEthernet(dir_.path(), box_.port()), "");
    started_ = true;
    EMU_SelectMessageEntry(0x20);
    EMU_System().systemState = kSysUp;
    // No configurations of its own: the module keeps what it has.
    char path[kPathBuffer] = {};
    FILE_ExpandSystemPath(path, "fcc.kvn");
    linktest::WriteBytes(path, linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000}), {}));
    {
      auto lock = box_.Lock();
      box_.integrator.present = true;
      box_.integrator.clockMHz = {100, 0};  // a quarter period of 10 steps
    }
    ANA_Hardware().integrator = 1;
    HSLA_Reset(0);
    HSLA_RegisterFocusOwner();
    HSLA_SetScanPause(&NoPause);
    HSLA_Settings().mode[0] = kHslaStatePll;
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
      HSLA_SetScanPause(nullptr);
      ANA_Hardware().integrator = 0;
      ANA_Hardware().focus = false;
      ANA_UpdateAnalyzerCommands();
      {
        auto lock = box_.Lock();
        box_.integrator.beforeLevels = nullptr;
      }
      if (LINK_Started()) linktest::TorvixStop();
      box_.Stop();
    }
    DebuggerDisplayTest::TearDown();
  }
  void Play() {
    WIN_DrawAll(1);
    WIN_RedrawPass();
    const auto& requests = ScreenRecorder::Requests();
    for (; sent_ < requests.size(); ++sent_) ASSERT_TRUE(player_.Send(requests[sent_].stream));
  }

  // The chart body as the server shows it, once two looks agree.
  struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;  // by row
    unsigned long At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  };
  Pixels Grab(const Player::WindowInfo& info, int leftColumns, int topLines) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(server_.display().c_str()), &XCloseDisplay);
    Pixels last;
    for (int attempt = 0; attempt < 30 && d; ++attempt) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d.get(), info.pane, &a)) break;
      Pixels c;
      const int left = leftColumns * info.cellWidth, top = topLines * info.cellHeight;
      c.width = a.width - left;
      c.height = a.height - top;
      if (c.width <= 0 || c.height <= 0) break;
      XImage* image = XGetImage(d.get(), info.pane, left, top, static_cast<unsigned>(c.width),
                                static_cast<unsigned>(c.height), AllPlanes, ZPixmap);
      if (!image) break;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) c.pixels.push_back(XGetPixel(image, x, y));
      XDestroyImage(image);
      if (attempt > 0 && c.pixels == last.pixels) return c;
      last = std::move(c);
      std::this_thread::sleep_for(100ms);
    }
    return last;
  }

  static WindowRecord* Focus(int kind) {
    for (int i = 0; i < WIN_Count(); ++i)
      if (FocusWindowState* s = FOCUS_State(*WIN_At(i)); s && s->kind == kind) return WIN_At(i);
    return nullptr;
  }
  // The characters of the window's buffer at a line and column.
  static std::string CellText(const WindowRecord& w, int line, int column, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(w.cells[static_cast<std::size_t>(line * w.bufferWidth + column + i)] & 0xFF);
    return text;
  }

  LinkBoxEmulator box_;
  bool started_ = false;
  std::size_t sent_ = 0;
};

TEST_F(FocusWindowDisplayTest, TheLineWindowShowsTheScannedClassesAndDeletingEveryItemLeavesItEmpty) {
  // Channel 0 low until step 20, then high; channel 1 high until step 15,
  // then low; channel 2 always high.
  IntegratorScanScript script;
  script.Pulse(0, 20, 37);
  script.Pulse(1, 0, 15);
  script.Pulse(2, 0, 37);
  {
    auto lock = box_.Lock();
    script.Install(box_.integrator);
  }
  HSLA_TestFocus(0);
  ASSERT_TRUE(HSLA_ScanTables().scanned);

  WinPendingDefinition& pending = WIN_PendingDefinition();
  pending.x = 0;
  pending.y = 100;
  pending.width = 24 + 80;
  pending.height = 2 + 6;
  WIN_SetDefiningCommand("I.ShowFocus", "");
  ASSERT_NE(FOCUS_OpenItems(HSLA_CurrentObject(), kFocusLine,
                            {FOCUS_ChannelItem(0, "A.0"), FOCUS_ChannelItem(1, "A.1"), FOCUS_ChannelItem(2, "A.2")}),
            0);
  WindowRecord* w = nullptr;
  for (int i = 0; i < WIN_Count() && !w; ++i)
    if (FOCUS_State(*WIN_At(i))) w = WIN_At(i);
  ASSERT_NE(w, nullptr);
  Play();
  Screenshot("x11_focus_line_window.png");
  const FocusWindowState& s = *FOCUS_State(*w);
  ASSERT_EQ(s.count, 3);
  // The corner: the measured clock of the scan, and the window's kind.
  EXPECT_EQ(CellText(*w, 1, 0, 10), "f=100.0MHz");
  EXPECT_EQ(CellText(*w, 2, 19, 4), "line");

  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  const int sx = info.cellWidth / CHART_CellWidth(*w), sy = info.cellHeight / CHART_CellHeight(*w);
  ASSERT_GE(sx, 1);
  ASSERT_GE(sy, 1);
  const int coreWidth = CHART_BodyPixelWidth(*w);
  const Pixels c = Grab(info, 24, 2);
  ASSERT_GE(c.width, coreWidth * sx);

  // Each row, in its middle pixel row: the colour of every pixel column
  // of the scan span follows the class of the step it shows; the columns
  // of the sample point carry its mark and are left out.
  const int H = CHART_CellHeight(*w);
  std::map<int, std::set<unsigned long>> colours;  // by class
  std::vector<TraceRecordSlot> slots(2);
  int compared = 0;
  for (int item = 0; item < 3; ++item) {
    const int y = (item * H + H / 2) * sy;
    const int mark = FOCUS_TimeToPixel(s, HSLA_FocusSamplePoint(item));
    for (int x = 0; x < coreWidth; ++x) {
      const std::int32_t t = FOCUS_PixelToTime(s, x);
      if (t < kHslaScanFirstPs || t > kHslaScanLastPs || x == mark) continue;
      HSLA_FocusRecords(t, &slots[0].record, &slots[1].record, nullptr, nullptr);
      const auto* level = reinterpret_cast<const std::uint8_t*>(&slots[0].record);
      const auto* unsure = reinterpret_cast<const std::uint8_t*>(&slots[1].record);
      const int cls = (unsure[64] >> item) & 1 ? 2 : (level[64] >> item) & 1;
      colours[cls].insert(c.At(x * sx, y));
      ++compared;
    }
  }
  EXPECT_GT(compared, 3 * coreWidth / 2);
  // Safe low, safe high and the slice before the first step (not sampled,
  // drawn as changing): one colour each, three different colours.
  ASSERT_EQ(colours[0].size(), 1u);
  ASSERT_EQ(colours[1].size(), 1u);
  ASSERT_EQ(colours[2].size(), 1u);
  EXPECT_NE(*colours[0].begin(), *colours[1].begin());
  EXPECT_NE(*colours[2].begin(), *colours[0].begin());
  EXPECT_NE(*colours[2].begin(), *colours[1].begin());

  // Deleting every item: the rows go, the window stays, empty and without
  // the input focus.
  WIN_SetInputFocus(*w);
  for (int n = 3; n > 0; --n) {
    FOCUS_SelectChannel(*w, 1);
    EXPECT_EQ(w->elementCommand(*w, 16), 1);  // the delete event
    EXPECT_EQ(FOCUS_State(*w)->count, n - 1);
  }
  Play();
  Screenshot("x11_focus_line_window_empty.png");
  EXPECT_NE(WIN_FocusWindow(), w);
  const Pixels empty = Grab(info, 24, 2);
  ASSERT_GE(empty.width, coreWidth * sx);
  std::set<unsigned long> seen;
  for (int y = 0; y < 3 * H * sy; ++y)
    for (int x = 0; x < coreWidth * sx; ++x) seen.insert(empty.At(x, y));
  EXPECT_EQ(seen.size(), 1u);
}

// Analyzer.ShowFocus without items: the pin table is empty, so the line
// window opens without rows and, with no scan of the analyzer, says so.
// An eye window of the integrator starts at "all"; the channel buttons
// step through its items and stop at "all" and at the last item.
TEST_F(FocusWindowDisplayTest, WindowsWithoutItemsAndTheChannelButtonsOfAnEyeWindow) {
  WinPendingDefinition& pending = WIN_PendingDefinition();
  pending.x = 0;
  pending.y = 100;
  pending.width = 24 + 40;
  pending.height = 3 + 4;
  DEV_SetCurrent(DEV_Debugger());
  // Analyzer hardware with the focus unit: the ShowFocus rows are open.
  ANA_Hardware().focus = true;
  ANA_UpdateAnalyzerCommands();
  const int done = CBF_Execute("Analyzer.ShowFocus");
  char message[120] = {};
  WIN_CopyMessageText(message, sizeof message);
  ASSERT_EQ(done, 1) << message << " " << WIN_MessageHelpKey();
  WindowRecord* line = Focus(kFocusLine);
  ASSERT_NE(line, nullptr);
  Play();
  Screenshot("x11_focus_analyzer_line.png");
  EXPECT_EQ(FOCUS_State(*line)->count, 0);
  EXPECT_EQ(CellText(*line, 1, 0, 13), " NOT SCANNED ");
  EXPECT_EQ(CellText(*line, 2, 19, 4), "line");
  WIN_Close(*line);

  WIN_SetDefiningCommand("I.ShowFocus", "");
  ASSERT_NE(FOCUS_OpenItems(HSLA_CurrentObject(), kFocusDataEye, {FOCUS_ChannelItem(3, "A.3"), FOCUS_ChannelItem(4, "A.4")}),
            0);
  WindowRecord* eye = Focus(kFocusDataEye);
  ASSERT_NE(eye, nullptr);
  struct Step {
    int direction;  // 0: none
    const char* shown;
  };
  for (const Step& step : std::vector<Step>{{0, "all"}, {-1, "all"}, {1, "A.3"}, {1, "A.4"}, {1, "A.4"}, {-1, "A.3"}, {-1, "all"}}) {
    SCOPED_TRACE(step.shown);
    if (step.direction) FOCUS_SelectChannel(*eye, step.direction);
    Play();
    EXPECT_EQ(CellText(*eye, 2, 0, 3), std::string(step.shown).substr(0, 3));
    EXPECT_EQ(CellText(*eye, 2, 12, 3), "eye");
  }
  Screenshot("x11_focus_integrator_eye.png");
}

}  // namespace
