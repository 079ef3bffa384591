// The task-switch lines of the trace list over a real recording: the
// round-robin kernel rr.elf on the built-in simulator under its ORTI
// description, its bus cycles recorded by the analyzer once its tasks run.
// Every write of current_task that the recording holds is a switch line
// "--- TASK = name ---" between its record and the one before; the record
// column of that line, and only of that line, carries the marker attribute
// and the switch tag in every cell, in the list window and in the window
// that WinPrint prints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/host/file.h"
#include "emu/emurun.h"
#include "rtos/tasktrace.h"
#include "simul/simrec.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/load_fixture.h"
#include "tools/prt.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasim.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::int32_t kRecords = 3000;

class SwitchMarkRecordingTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    WIN_SetDisplayMaximum(200, 100, 8, 16);
    WIN_SetScreenSize(200, 100);
    ANA_RegisterSimulatorLayers();
    Up();
    symbols_ = rr::Symbols();
    gdb_ = rr::Gdb();
    ASSERT_EQ(gdb_.tcbs.size(), 3u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + rr::kPrograms + "rr.elf"), "") << Message();
    ASSERT_EQ(Run("TASK.ORTI " + std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/rr.orti"), "") << Message();
    // The kernel has made its tasks once work() is reached; from there on
    // the analyzer records until its buffer is full.
    ASSERT_EQ(Run("Break.Set " + Hex(symbols_["work"])), "") << Message();
    ASSERT_EQ(Run("Go"), "") << Message();
    ASSERT_NO_FATAL_FAILURE(WaitForStop());
    ASSERT_EQ(Run("Break.Delete /ALL"), "") << Message();
    for (const std::string& line : {"Analyzer.SIZE " + std::to_string(kRecords) + ".", std::string("Analyzer.Mode Stack"),
                                    std::string("Analyzer.Init"), std::string("Analyzer.Arm"), std::string("Go")})
      ASSERT_EQ(Run(line), "") << line << ": " << Message();
    auto recorded = [] {
      std::int32_t count = 0;
      SIMUL_BusTraceState(&count, nullptr);
      return count;
    };
    // The ring ends a recording when the next cycles do not fit.
    for (int i = 0; i < 400 && recorded() < kRecords && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_GT(recorded(), kRecords - 16);
    if (EMU_RunState() != 0) {
      ASSERT_EQ(Run("Break"), "");
    }
    ASSERT_NO_FATAL_FAILURE(WaitForStop());
    if (ANA_StateValue() == 1) {
      ASSERT_EQ(Run("Analyzer.OFF"), "");
    }
    switches_ = Writes(symbols_["current_task"]);
    ASSERT_GE(switches_.size(), 3u) << "the recording holds task switches";
  }
  void TearDown() override {
    while (WIN_Count() > 0) WIN_Close(*WIN_At(0));
    Run("TASK.RESET");
    ANA_RegisterSimulatorLayers();
    LoadTest::TearDown();
  }
  static void WaitForStop() {
    for (int i = 0; i < 200 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    ASSERT_EQ(EMU_RunState(), 0);
  }
  static std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }

  // The records of the recording that write the variable, with the value.
  static std::vector<std::pair<std::int32_t, std::uint32_t>> Writes(std::uint32_t address) {
    std::vector<std::pair<std::int32_t, std::uint32_t>> out;
    TraceSource& o = ANA_Source();
    EXPECT_NE(o.stateFn(&o, nullptr), -1);
    for (std::int32_t n = *o.firstCell; n <= *o.lastCell; ++n) {
      TraceRecord r;
      TRACE_ClearRecord(r);
      if (o.readFn(&o, n, &r, kTraceReadAll) != 0) continue;
      if ((r.flags & 0x41) != 0x41 || r.logicalAddress.offset != address) continue;
      out.emplace_back(n, static_cast<std::uint32_t>(r.data[0] | r.data[1] << 8 | r.data[2] << 16 | r.data[3] << 24));
    }
    return out;
  }

  std::string TaskName(std::uint32_t tcb) const {
    for (const rr::Tcb& t : gdb_.tcbs)
      if (t.address == tcb) return t.name;
    return "?";
  }

  // Draws every window until none asks for another pass.
  static void Draw() {
    for (int k = 0; k < 200; ++k) {
      WIN_SetDrawIncomplete(false);
      WIN_DrawPass();
      if (!WIN_DrawIncomplete()) break;
    }
    EXPECT_FALSE(WIN_DrawIncomplete());
  }

  // A body line of a window as drawn: the cells of its record column and
  // the text of its body.
  struct Line {
    std::vector<std::uint32_t> left;
    std::string body;
  };
  static std::vector<Line> Lines(const WindowRecord& w) {
    std::vector<Line> lines;
    const int rows = std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
    for (int l = 0; l < rows; ++l) {
      Line line;
      const std::uint32_t* row = &w.cells[static_cast<std::size_t>(w.bufferTop + l) * w.bufferWidth];
      for (int c = w.bufferLeft - w.headerColumns; c < w.bufferLeft; ++c) line.left.push_back(row[c]);
      for (int c = w.bufferLeft; c < w.bufferWidth; ++c) {
        const char ch = static_cast<char>(row[c] & 0xFF);
        line.body.push_back(ch >= 0x20 && ch < 0x7F ? ch : ' ');
      }
      lines.push_back(line);
    }
    return lines;
  }
  // Whether every cell of the record column has the marker attribute and
  // the switch tag; whether none has the tag.
  static bool Marked(const Line& line) {
    for (std::uint32_t cell : line.left)
      if ((cell >> 24) != kTaskSwitchTag || (cell & 0xFFFF00u) != kTaskSwitchMarkAttribute) return false;
    return !line.left.empty();
  }
  static bool Untagged(const Line& line) {
    for (std::uint32_t cell : line.left)
      if ((cell >> 24) == kTaskSwitchTag) return false;
    return true;
  }
  // The record number a line shows in its record column, -1 none.
  static std::int32_t RecordOf(const Line& line) {
    std::string text;
    for (std::uint32_t cell : line.left) {
      const char ch = static_cast<char>(cell & 0xFF);
      if (ch != ' ' && ch >= 0x20 && ch < 0x7F) text.push_back(ch);
    }
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return -1;
    return std::stoi(text);
  }
  // The switch line a body shows ("--- TASK = producer ---"), empty none.
  static std::string SwitchText(const std::string& body) {
    const std::size_t at = body.find("--- TASK = ");
    if (at == std::string::npos) return {};
    const std::size_t end = body.find(" ---", at + 11);
    return end == std::string::npos ? body.substr(at) : body.substr(at, end + 4 - at);
  }

  // Checks the lines of a list that starts one record before a switch
  // (first, an index of the writes): the marked lines are the switch lines,
  // in the order of the writes, each naming the task written; the others
  // carry no tag.  The number of switches seen.
  std::size_t CheckLines(const std::vector<Line>& lines, const std::string& where, std::size_t first = 0) const {
    std::size_t seen = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const std::string text = SwitchText(lines[l].body);
      if (text.empty()) {
        EXPECT_TRUE(Untagged(lines[l])) << where << " line " << l << ": " << lines[l].body;
        continue;
      }
      EXPECT_TRUE(Marked(lines[l])) << where << " line " << l << ": " << text;
      // The record column keeps its separator at the end.
      EXPECT_EQ(lines[l].left.back() & 0xFF, 0x10u) << where << " line " << l;
      if (first + seen < switches_.size()) {
        EXPECT_EQ(text, "--- TASK = " + TaskName(switches_[first + seen].second) + " ---") << where << " line " << l;
      }
      ++seen;
    }
    return seen;
  }

  std::map<std::string, std::uint32_t> symbols_;
  rr::GdbView gdb_;
  std::vector<std::pair<std::int32_t, std::uint32_t>> switches_;
};

TEST_F(SwitchMarkRecordingTest, TheSwitchLinesOfTheListWindowCarryTheMarkInTheirRecordColumn) {
  // A window from the record before each of the first switches on.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::int32_t from = switches_[i].first - 1;
    const std::int32_t to = switches_.back().first;
    SCOPED_TRACE(from);
    ASSERT_EQ(Run("WinPOS 0. 0. 120. 60."), "");
    ASSERT_EQ(Run("Trace.List (" + std::to_string(from) + ".)--(" + std::to_string(to) + ".) Address List.TASK"), "")
        << Message();
    WindowRecord* w = WIN_At(0);
    ASSERT_NE(w, nullptr);
    Draw();
    const std::vector<Line> lines = Lines(*w);
    ASSERT_GE(lines.size(), 50u);
    // The switch is the second line, below the record before it.
    EXPECT_EQ(RecordOf(lines[0]), from);
    EXPECT_EQ(SwitchText(lines[1].body), "--- TASK = " + TaskName(switches_[i].second) + " ---") << lines[1].body;
    EXPECT_EQ(RecordOf(lines[2]), from + 1);
    const std::size_t seen = CheckLines(lines, "window", i);
    // As many switch lines as the window shows records that write the
    // variable.
    std::size_t shown = 0;
    for (const Line& line : lines) {
      const std::int32_t record = RecordOf(line);
      for (const auto& [k, task] : switches_) shown += k == record ? 1 : 0;
    }
    EXPECT_EQ(seen, shown);
    WIN_Close(*w);
  }
}

TEST_F(SwitchMarkRecordingTest, TheSwitchLinesOfThePrintedListCarryTheMarkInTheirRecordColumn) {
  const std::int32_t from = switches_.front().first - 1;
  const std::int32_t to = switches_[2].first;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  FILE_UpdateCurrentDir();
  // WinPrint as the command runs it: the list is defined as the print's
  // window, drawn as the printer draws it, then printed and closed.
  WIN_PrintState() = 1;
  ASSERT_EQ(Run("Trace.List (" + std::to_string(from) + ".)--(" + std::to_string(to) + ".) Address List.TASK"), "")
      << Message();
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->kind, kWinKindPrint);
  int status = 0;
  for (int k = 0; k < 1000; ++k) {
    WIN_SetCurrent(w);
    status = w->draw(*w);
    if (status != 3 && status != 4) break;
  }
  const std::vector<Line> lines = Lines(*w);
  const std::size_t seen = CheckLines(lines, "print");
  EXPECT_GE(seen, 1u);
  PRT_FinishCommandOutput();
  // The printout shows the switch lines the window had.
  std::vector<std::string> printed;
  std::ifstream in(dir_ / "kvn.lst");
  for (std::string text; std::getline(in, text);)
    if (!SwitchText(text).empty()) printed.push_back(SwitchText(text));
  ASSERT_GE(printed.size(), seen);
  for (std::size_t i = 0; i < printed.size() && i < switches_.size(); ++i)
    EXPECT_EQ(printed[i], "--- TASK = " + TaskName(switches_[i].second) + " ---") << i;
  EXPECT_EQ(chdir(here), 0);
  FILE_UpdateCurrentDir();
}

}  // namespace
