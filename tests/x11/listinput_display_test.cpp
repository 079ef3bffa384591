// Trace lists on a real X server: the debugger works on the built-in
// simulator, main-loop passes draw the windows, and the recorded requests
// are played to the display back end on Xvfb.  What is checked is what the
// display was sent (the cells of the windows and the state field of the
// status line); screenshots are kept in the build directory.
//
// - The example program of sys/example (demo.elf) recorded by the Analyzer
//   from main on (its first 400 bus cycles) and processed by context
//   tracking: a press on a fetch row of one of two lists moves the CTS
//   position to the row's record (the state field reads "CTS (<record>.)"),
//   the other list and a timing chart opened with /Track follow it, and the
//   list pressed keeps its rows where they were.
// - Two protocol lists of the recording decoder (tests/trace/plugins/) over
//   a trace file of sampled channels written by the test writer: More on
//   the toolbar of one steps the level it shows, and the other shows its
//   rows as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "core/sys.h"
#include "core/uiint.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "simul/simrec.h"
#include "symbols/load.h"
#include "symbols/symlife.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace_core/trace_writer.h"
#include "tests/trace_display/fetch_trace.h"
#include "tests/x11/debugger_display.h"
#include "trace/cts.h"
#include "trace/display/listwin.h"
#include "trace/methods/anasim.h"
#include "views/loadrows.h"
#include "window/menu.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

class ListInputDisplayTest : public DebuggerDisplayTest {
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
  }
  void TearDown() override {
    if (started_) {
      while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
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
  // Opens a window at the line of the screen, 150 columns by 14 lines.
  WindowRecord* Open(const std::string& command, int line) {
    EXPECT_EQ(Run("WinPOS 0. " + std::to_string(line) + ". 150. 14."), "");
    const int before = WIN_Count();
    EXPECT_EQ(Run(command), "") << command;
    if (WIN_Count() != before + 1) return nullptr;
    WindowRecord* w = WIN_At(0);
    Draw();
    return w;
  }

  static ScreenDecoder Decoded() {
    ScreenDecoder decoder;
    for (const auto& r : ScreenRecorder::Requests()) decoder.Apply(r.stream);
    return decoder;
  }
  // The lines of a window as the display shows them (the header line first).
  static std::vector<std::string> Lines(const WindowRecord& w) {
    const ScreenDecoder decoder = Decoded();
    std::vector<std::string> lines;
    for (int l = 0; l < w.geometry.height; ++l) lines.push_back(decoder.RowText(w.number, l));
    return lines;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  // The record a line starts with (signed decimal, the trigger record "T"
  // and zeros); TRACE_UNSET none.
  static std::int32_t RecordOn(const std::string& line) {
    static const std::regex numbered(R"(\s*([+-]\d+|T0+)\b.*)");
    std::smatch m;
    if (!std::regex_match(line, m, numbered)) return TRACE_UNSET;
    return m[1].str()[0] == 'T' ? 0 : std::stoi(m[1]);
  }
  static int LineOf(const std::vector<std::string>& lines, std::int32_t record) {
    for (std::size_t l = 0; l < lines.size(); ++l)
      if (RecordOn(lines[l]) == record) return static_cast<int>(l);
    return -1;
  }
  // A line that shows a fetch cycle whose next line is a fetch too (the
  // two have different times), from the line on; -1 none.
  static int FetchLine(const std::vector<std::string>& lines, int from) {
    auto fetch = [&](std::size_t l) {
      return RecordOn(lines[l]) != TRACE_UNSET && lines[l].find(" fetch ") != std::string::npos;
    };
    for (std::size_t l = static_cast<std::size_t>(std::max(from, 0)); l + 1 < lines.size(); ++l)
      if (fetch(l) && fetch(l + 1)) return static_cast<int>(l);
    return -1;
  }
  // A press of the left button on a line of the window, in its item area,
  // as the display reports it.
  static void Press(WindowRecord& w, int line) {
    const int x = 20 * std::max(w.cellWidth, 1) + 1;
    const int y = line * std::max(w.cellHeight, 1) + 1;
    UiPointerEvent(w, 2, x, y);
    UiPointerEvent(w, 3, x, y);
  }
  // The state field of the status line.
  static std::string StateField() {
    const ScreenDecoder decoder = Decoded();
    const auto it = decoder.statusFields.find(1);
    return it == decoder.statusFields.end() ? std::string("?") : it->second.second;
  }
  // The start of the state field while the CTS position is at the record.
  static std::string CtsField(std::int32_t record) { return "CTS (" + std::to_string(record) + ".) "; }
  // The record that the chart's cursor text names ("C-T: +0130 ..."), TRACE_UNSET none.
  static std::int32_t ChartCursor(const WindowRecord& chart) {
    static const std::regex cursorText(R"(.*C-T:\s*([+-]\d+|T0+).*)");
    for (const std::string& l : Lines(chart)) {
      std::smatch m;
      if (std::regex_match(l, m, cursorText)) return m[1].str()[0] == 'T' ? 0 : std::stoi(m[1]);
    }
    return TRACE_UNSET;
  }

  bool started_ = false;
  std::size_t sent_ = 0;
};

// ---- Pointing with context tracking ----------------------------------------------------------

class ListCursorDisplayTest : public ListInputDisplayTest {
 protected:
  void SetUp() override {
    ListInputDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string program = std::string(KVN_SOURCE_DIR) + "/sys/example/demo.elf";
    ASSERT_EQ(Run("Data.LOAD.Elf " + program), "");
    ASSERT_EQ(Run("Go main"), "");
    ASSERT_NO_FATAL_FAILURE(WaitForStop());
    for (const char* line : {"Analyzer.SIZE 400.", "Analyzer.Mode Stack", "Analyzer.Init", "Analyzer.Arm", "Go"})
      ASSERT_EQ(Run(line), "") << line;
    // The ring stops recording when it is full; the program runs on.
    auto recorded = [] {
      std::int32_t count = 0;
      SIMUL_BusTraceState(&count, nullptr);
      return count;
    };
    for (int i = 0; i < 400 && recorded() < 400; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(recorded(), 400);
    ASSERT_EQ(Run("Break"), "");
    ASSERT_NO_FATAL_FAILURE(WaitForStop());
    ASSERT_EQ(Run("CTS.PROCESS"), "");
    ASSERT_TRUE(CTS_Active());
  }
};

TEST_F(ListCursorDisplayTest, APressedRowIsTheCtsPositionAndTheTrackingWindowsFollowThePressedList) {
  WindowRecord* plain = Open("Trace.List 100. Address CYcle Data", 0);
  WindowRecord* tracking = Open("Trace.List 300. Address CYcle Data /Track", 15);
  WindowRecord* chart = Open("Trace.Timing Address /Track", 30);
  ASSERT_TRUE(plain && tracking && chart);

  // In the list that does not track.
  std::vector<std::string> plainLines = Lines(*plain);
  const int line = FetchLine(plainLines, 3);
  ASSERT_GT(line, 0) << Joined(plainLines);
  const std::int32_t record = RecordOn(plainLines[static_cast<std::size_t>(line)]);
  ASSERT_EQ(LineOf(Lines(*tracking), record), -1) << Joined(Lines(*tracking));
  Press(*plain, line);
  Draw();
  EXPECT_EQ(StateField().rfind(CtsField(record), 0), 0u) << StateField();
  EXPECT_GE(LineOf(Lines(*tracking), record), 0) << Joined(Lines(*tracking));
  EXPECT_EQ(ChartCursor(*chart), record) << Joined(Lines(*chart));
  EXPECT_EQ(Lines(*plain)[static_cast<std::size_t>(line)], plainLines[static_cast<std::size_t>(line)]);
  Screenshot("x11_listinput_cursor_plain.png");

  // In the list that tracks: its rows stay, the CTS position and the chart
  // go to its record, the other list stays.
  const std::vector<std::string> before = Lines(*tracking);
  const int pressed = FetchLine(before, LineOf(before, record) + 2);
  ASSERT_GT(pressed, 0) << Joined(before);
  const std::int32_t own = RecordOn(before[static_cast<std::size_t>(pressed)]);
  Press(*tracking, pressed);
  Draw();
  EXPECT_EQ(StateField().rfind(CtsField(own), 0), 0u) << StateField();
  EXPECT_EQ(ChartCursor(*chart), own) << Joined(Lines(*chart));
  const std::vector<std::string> after = Lines(*tracking);
  for (std::size_t l = 1; l < after.size(); ++l) EXPECT_EQ(RecordOn(after[l]), RecordOn(before[l])) << after[l];
  plainLines = Lines(*plain);
  EXPECT_EQ(LineOf(plainLines, record), line) << Joined(plainLines);
  Screenshot("x11_listinput_cursor_tracking.png");
}

// ---- More and Less of protocol lists -----------------------------------------------------------

const std::string kRecorder = std::string(KVN_BINARY_DIR) + "/tests/plugins/protorecorder.so";

class ProtocolListDisplayTest : public ListInputDisplayTest {
 protected:
  void SetUp() override {
    ListInputDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Data.0 of the fetches changes at every other record.
    std::vector<tracewriter::Fetch> fetches;
    for (std::uint32_t i = 0; i < 40; ++i)
      fetches.push_back({128 * (std::int64_t{i} + 1), 0x1000 + 4 * i, static_cast<std::uint8_t>((i / 2) % 2)});
    ASSERT_NE(fetchtrace::Load(dir_ / "channels.ad", 0, fetches), nullptr);
  }
  // The More (index 4) or Less (5) button on the window's toolbar.
  static void Button(WindowRecord& w, bool more) { ASSERT_EQ(MENU_PressWindowButton(w, more ? 4 : 5), 1); }
  // Whether the lines show the samples (stage 1) or only the edges (stage 2).
  static bool Samples(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find(" t=") != std::string::npos; });
  }
  static bool Edges(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& l) { return l.find("edge ") != std::string::npos; });
  }
};

TEST_F(ProtocolListDisplayTest, MoreOnOneProtocolListLeavesTheOthersLevel) {
  WindowRecord* first = Open("Trace.PROtocol.List " + kRecorder + " Data.0", 0);
  WindowRecord* second = Open("Trace.PROtocol.List " + kRecorder + " Data.0 , Data.1", 15);
  ASSERT_TRUE(first && second);
  ASSERT_NE(first, second);
  // Both start at the edges; Less on each steps it to the samples.
  for (WindowRecord* w : {first, second}) {
    const std::vector<std::string> lines = Lines(*w);
    ASSERT_TRUE(Edges(lines) && !Samples(lines)) << Joined(lines);
    Button(*w, false);
  }
  Draw();
  ASSERT_TRUE(Samples(Lines(*first))) << Joined(Lines(*first));
  const std::vector<std::string> shown = Lines(*second);
  ASSERT_TRUE(Samples(shown)) << Joined(shown);

  Button(*first, true);
  Draw();
  const std::vector<std::string> more = Lines(*first);
  EXPECT_TRUE(Edges(more) && !Samples(more)) << Joined(more);
  EXPECT_EQ(Joined(Lines(*second)), Joined(shown));
  Screenshot("x11_listinput_protocol_more.png");
}

}  // namespace
