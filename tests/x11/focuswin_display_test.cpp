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
#include "core/wincmd.h"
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
#include "trace/analyzer/anacontrol.h"
#include "trace/pod/pod.h"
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


// The pixel row of a threshold step in an eye window of that height.
int StepRow(int height, int step) { return height - 1 - step * (height - 1) / (kFocusThresholdSteps - 1); }

// An eye window on the analyzer's data-eye scan: input 0 changes at the
// threshold steps 20 to 45 at the points 18 to 21 and is stable elsewhere.
// Every pixel of the scan span shows that scan: the transitions in the eye's
// colour, the rest in the background, the threshold of 1.6 V as a line at
// step 32, the sample point as a column.
TEST_F(FocusWindowDisplayTest, TheAnalyzerEyeWindowDrawsItsScanAndThreshold) {
  InputCalibration& c = ANA_Calibration();
  const InputCalibration savedCalibration = c;
  const AnalyzerThresholds savedThresholds = ANA_Thresholds();
  c.step = 100;
  c.points = 40;
  c.centre = 20;
  c.delay[0] = 5;
  c.dataScan.assign(std::size_t{kScanSteps} * kCalibrationChannels * kCalibrationPoints, 0x10);
  for (int row = 20; row <= 45; ++row)
    for (int point = 18; point <= 21; ++point)
      c.dataScan[(static_cast<std::size_t>(row) * kCalibrationChannels) * kCalibrationPoints + static_cast<std::size_t>(point)] = 0x01;
  MATH_ParseFloat("1.6", &ANA_Thresholds().threshold1);

  WinPendingDefinition& pending = WIN_PendingDefinition();
  pending.x = 0;
  pending.y = 100;
  pending.width = 16 + 60;
  pending.height = 3 + 16;
  WIN_SetDefiningCommand("Analyzer.ShowFocusEye", "");
  FocusItem input = FOCUS_ChannelItem(0, "IN0");
  input.pin = 0;
  ASSERT_NE(FOCUS_OpenItems(nullptr, kFocusDataEye, {input}), 0);
  WindowRecord* w = Focus(kFocusDataEye);
  ASSERT_NE(w, nullptr);
  Play();
  Screenshot("x11_focus_analyzer_eye.png");
  const FocusWindowState& s = *FOCUS_State(*w);
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  const int sx = info.cellWidth / CHART_CellWidth(*w), sy = info.cellHeight / CHART_CellHeight(*w);
  const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
  ASSERT_GE(height, kFocusThresholdSteps);
  const Pixels shown = Grab(info, 16, 2);
  ASSERT_GE(shown.width, width * sx);
  ASSERT_GE(shown.height, height * sy);

  // The transitions the scan gives each pixel column, by pixel row.
  std::vector<TraceRecordSlot> edges(kFocusThresholdSteps);
  const int mark = FOCUS_TimeToPixel(s, ANA_ChannelDelay(0));
  const int threshold = StepRow(height, 32);
  std::set<unsigned long> eye, line, background;
  int transitions = 0;
  for (int x = 0; x < width; ++x) {
    if (x == mark) continue;
    std::set<int> rows;
    const std::int32_t t = FOCUS_PixelToTime(s, x);
    if (t >= s.first && t <= s.last) {
      for (auto& e : edges) e = TraceRecordSlot{};
      FOCUS_AnalyzerOwner().eye(&input, 1, t, false, &edges[0].record);
      for (int step = 0; step < kFocusThresholdSteps; ++step)
        if (reinterpret_cast<const std::uint8_t*>(&edges[static_cast<std::size_t>(step)].record)[64] & 1)
          rows.insert(StepRow(height, step));
    }
    for (int y = 0; y < height; ++y) {
      const unsigned long pixel = shown.At(x * sx, y * sy);
      if (rows.count(y)) {
        eye.insert(pixel);
        ++transitions;
      } else if (y == threshold) {
        line.insert(pixel);
      } else {
        background.insert(pixel);
      }
    }
  }
  // Four points of 100 ps, each some pixels wide, over 26 steps.
  EXPECT_GT(transitions, 4 * 26);
  ASSERT_EQ(eye.size(), 1u);
  ASSERT_EQ(line.size(), 1u);
  ASSERT_EQ(background.size(), 1u);
  EXPECT_NE(*eye.begin(), *background.begin());
  EXPECT_NE(*line.begin(), *background.begin());
  EXPECT_NE(*line.begin(), *eye.begin());
  // The sample point's column stands out over the whole height.
  ASSERT_GE(mark, 0);
  ASSERT_LT(mark, width);
  EXPECT_NE(shown.At(mark * sx, 5 * sy), *background.begin());
  EXPECT_EQ(CellText(*w, 2, 12, 3), "eye");
  ANA_Thresholds() = savedThresholds;
  c = savedCalibration;
}

// The integrator's eye windows have no eye data of the scan: they show the
// sample point and the threshold of the item's pod, which follows POD.Level.
TEST_F(FocusWindowDisplayTest, TheIntegratorEyeWindowMarksThePodThreshold) {
  WinPendingDefinition& pending = WIN_PendingDefinition();
  pending.x = 0;
  pending.y = 100;
  pending.width = 16 + 60;
  pending.height = 3 + 16;
  WIN_SetDefiningCommand("I.ShowFocusEye", "");
  ASSERT_NE(FOCUS_OpenItems(HSLA_CurrentObject(), kFocusDataEye, {FOCUS_ChannelItem(3, "A.3")}), 0);
  WindowRecord* w = Focus(kFocusDataEye);
  ASSERT_NE(w, nullptr);
  Play();
  const Player::WindowInfo info = player_.Window(w->number);
  ASSERT_NE(info.pane, 0u);
  struct Case {
    std::uint32_t threshold;  // of pod A, 25 mV units
    int step;
  };
  for (const Case& c : {Case{64, 32}, Case{100, 50}}) {
    SCOPED_TRACE(c.step);
    POD_Setup(0x10).threshold = c.threshold;
    w->redraw |= kRedrawFull;
    Play();
    const int sx = info.cellWidth / CHART_CellWidth(*w), sy = info.cellHeight / CHART_CellHeight(*w);
    const int width = CHART_BodyPixelWidth(*w), height = CHART_BodyPixelHeight(*w);
    const Pixels shown = Grab(info, 16, 2);
    ASSERT_GE(shown.height, height * sy);
    const int mark = FOCUS_TimeToPixel(*FOCUS_State(*w), HSLA_FocusSamplePoint(3));
    std::map<int, std::set<unsigned long>> byRow;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (x != mark) byRow[y == StepRow(height, c.step) ? 1 : 0].insert(shown.At(x * sx, y * sy));
    ASSERT_EQ(byRow[0].size(), 1u);
    ASSERT_EQ(byRow[1].size(), 1u);
    EXPECT_NE(*byRow[0].begin(), *byRow[1].begin());
  }
  Screenshot("x11_focus_integrator_eye_threshold.png");
  POD_Setup(0x10).threshold = kPodDefaultLevel;
}

// A line window of six items that shows three rows: the scroll moves the
// rows; a click on an item's edge cell selects that edge and moves the
// sample point of its group by one step, a double click on the item alone
// resets it; a drag in the time area shows its two marker columns, and the
// release on a row sets that row's sample point to the step pressed and
// clears the markers.
TEST_F(FocusWindowDisplayTest, TheLineWindowScrollsItsRowsAndMovesSamplePointsByEdgesAndDrags) {
  IntegratorScanScript script;
  script.Pulse(0, 20, 37);
  {
    auto lock = box_.Lock();
    script.Install(box_.integrator);
  }
  HSLA_TestFocus(0);
  ASSERT_TRUE(HSLA_ScanTables().scanned);
  // The moves run the integrator's SAMPLE commands.
  DEV_SetCurrent(DEV_Debugger());
  WinPendingDefinition& pending = WIN_PendingDefinition();
  pending.x = 0;
  pending.y = 100;
  pending.width = 24 + 80;
  pending.height = 2 + 3;
  WIN_SetDefiningCommand("I.ShowFocus", "");
  std::vector<FocusItem> items;
  for (int i = 0; i < 6; ++i) items.push_back(FOCUS_ChannelItem(i, ("A." + std::to_string(i)).c_str()));
  ASSERT_NE(FOCUS_OpenItems(HSLA_CurrentObject(), kFocusLine, items), 0);
  WindowRecord* w = Focus(kFocusLine);
  ASSERT_NE(w, nullptr);
  Play();
  FocusWindowState& s = *FOCUS_State(*w);
  const int visible = FOCUS_VisibleItems(*w);
  ASSERT_GE(visible, 1);
  ASSERT_LT(visible, 6);
  // The left header: the edge cells and each row's name.
  auto rowText = [&](int row) {
    std::string text;
    for (int i = 0; i < 24; ++i)
      text += static_cast<char>(w->cells[static_cast<std::size_t>((w->bufferTop + row) * w->bufferWidth + i)] & 0xFF);
    return text;
  };
  EXPECT_EQ(rowText(0).front(), '<');
  EXPECT_EQ(rowText(0).back(), '>');
  EXPECT_NE(rowText(0).find("A.0"), std::string::npos) << rowText(0);

  struct Scroll {
    std::int32_t lines;
    int top;
  };
  for (const Scroll& step : {Scroll{2, 2}, Scroll{100, 6 - visible}, Scroll{-1, 5 - visible}, Scroll{kScrollToStart, 0}}) {
    SCOPED_TRACE(step.lines);
    WIN_ScrollRequest().lineStep = step.lines;
    ASSERT_EQ(w->scroll(*w), 1);
    EXPECT_EQ(s.top, step.top);
    Play();
    EXPECT_NE(rowText(0).find("A." + std::to_string(step.top)), std::string::npos) << rowText(0);
  }
  WIN_ScrollRequest().lineStep = 1;
  w->scroll(*w);
  ASSERT_EQ(s.top, 1);

  // Edge cells of the first row shown (item 1): tags 1 (left) and 2 (right).
  WinPointer& pointer = WIN_Pointer();
  auto pointAtEdge = [&](int row, std::uint32_t tag) {
    pointer = WinPointer{};
    pointer.line = row;
    pointer.cell = tag << 24;
  };
  auto samplePoint = [] { return HSLA_Settings().samplePoint[0]; };
  ASSERT_EQ(samplePoint(), kHslaSamplePointNone);
  struct Click {
    std::uint32_t tag;  // 0: the name
    int code;
    int handled;
    int edge;
    int point;
  };
  const Click clicks[] = {
      {1, 104, 1, 1, 12}, {1, 101, 1, 1, 11}, {1, 101, 1, 1, 10}, {2, 104, 1, 2, 10}, {2, 101, 1, 2, 11},
      {0, 104, 1, 0, 11}, {0, 101, 0, 0, 11}, {0, 108, 1, 0, 12},
  };
  for (const Click& click : clicks) {
    SCOPED_TRACE(std::to_string(click.tag) + " " + std::to_string(click.code));
    pointAtEdge(0, click.tag);
    WIN_ClearMessageLine();
    EXPECT_EQ(w->elementCommand(*w, click.code), click.handled);
    EXPECT_EQ(std::string(WIN_MessageHelpKey()), "");
    EXPECT_EQ(s.selected, 1);
    EXPECT_EQ(s.edge, click.edge);
    EXPECT_EQ(samplePoint(), click.point);
  }

  // A drag from the column of step 30 to the column of step 5.
  const int stepX = std::max<int>(w->stepX, 1);
  auto columnOfStep = [&](int step) { return FOCUS_TimeToPixel(s, step * kHslaStepPs - 3000) + 1; };
  auto pointAt = [&](int x, int row) {
    pointer = WinPointer{};
    pointer.column = x / stepX;
    pointer.subX = (x % stepX) * std::max(w->cellWidth, 1) / stepX;
    pointer.line = row;
  };
  const int from = columnOfStep(30), to = columnOfStep(5);
  pointAt(from, 1);
  const int pressX = WIN_PointPixelX(*w);
  ASSERT_EQ(w->elementCommand(*w, 2), 1);
  const int pressed = s.pressStep;
  EXPECT_NEAR(pressed, 30, 1);
  EXPECT_EQ(s.selected, 2);
  pointAt(to, 1);
  ASSERT_EQ(w->elementCommand(*w, 8), 1);
  EXPECT_EQ(s.markers[0], pressX);
  EXPECT_EQ(s.markers[1], WIN_PointPixelX(*w));
  Play();
  Screenshot("x11_focus_line_drag.png");
  const Player::WindowInfo info = player_.Window(w->number);
  const int sx = info.cellWidth / CHART_CellWidth(*w), sy = info.cellHeight / CHART_CellHeight(*w);
  const int height = CHART_BodyPixelHeight(*w);
  const int H = CHART_CellHeight(*w);
  const Pixels dragging = Grab(info, 24, 2);
  ASSERT_GE(dragging.height, height * sy);
  // The marker columns cross the rows; in the gaps between them they are
  // one colour, unlike the background beside them.
  std::set<unsigned long> markerColours;
  for (const int x : {s.markers[0], s.markers[1]})
    for (int y = 0; y < height; ++y)
      if (y % H < 2 || y % H >= H - 2) markerColours.insert(dragging.At(x * sx, y * sy));
  EXPECT_EQ(markerColours.size(), 1u);
  const unsigned long gap = dragging.At((pressX + 3) * sx, (H - 1) * sy);
  EXPECT_EQ(markerColours.count(gap), 0u);
  // The release on the second row shown (item 2) takes the step pressed and
  // ends the drag: the marker columns are gone.
  pointAt(to, 1);
  ASSERT_EQ(w->elementCommand(*w, 3), 1);
  EXPECT_EQ(samplePoint(), pressed);
  EXPECT_EQ(s.markers[0], -1);
  EXPECT_EQ(s.markers[1], -1);
  Play();
  const Pixels after = Grab(info, 24, 2);
  EXPECT_EQ(after.At(pressX * sx, (H - 1) * sy), gap);
}
}  // namespace
