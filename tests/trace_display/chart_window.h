// A chart window for the tests of the time axis and the searches: a window
// record with a chart area of the given cells (cell 8 x 16 pixels, a name
// column and header lines in front), its chart state over a trace whose
// records have the timestamps a test gives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "tests/support/kvn_test.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winsel.h"

namespace FakeClock {
void AdvanceMs(std::uint64_t milliseconds);
}  // namespace FakeClock

namespace charttest {

// The window system over a screen of 300 x 60 cells of 8 x 16 pixels.
inline void InitScreen() {
  WIN_Init();
  WIN_SetDisplayMaximum(300, 60, 8, 16);
  WIN_SetScreenSize(300, 60);
}

// A trace object of count records from first with timestamps; its reads go
// to read with the owner in backEndPointers[0].
inline void InitRecordObject(TraceObject& object, void* owner, std::int32_t count, TraceReadFn read,
                             std::int32_t first = 0) {
  ANA_InitObject(&object);
  object.own.first = first;
  object.own.last = first + count - 1;
  object.recordCount = count;
  object.hasTimestamps = 1;
  object.readFn = read;
  object.stateFn = [](TraceObject*, const void*) { return 0; };
  object.backEndPointers[0] = owner;
}

// Closes a chart window of DefineGraphicWindow with its chart state (none:
// nothing to do).
inline void CloseChartWindow(WindowRecord*& window) {
  if (!window) return;
  CHART_ReleaseState(*window);
  WIN_Close(*window);
  window = nullptr;
}

// The reads of a test trace, counted, and the faults they meet when a test
// asks: a read error at one record, a step of the clock at another.
struct ReadFaults {
  std::int32_t errorRecord = -1;
  int errorCode = 0;
  int errorsLeft = 0;             // failing reads of errorRecord (-1: all)
  std::int32_t clockRecord = -1;  // reading it moves the clock on by 150 ms
  std::int64_t reads = 0;

  // A read of record n of records 0 .. count - 1: 0x55 outside them, the
  // error while record n fails, else 0 (the record is to be read).
  int Meet(std::int32_t n, std::int32_t count) {
    ++reads;
    if (n < 0 || n >= count) return 0x55;
    if (n == clockRecord) {
      clockRecord = -1;
      FakeClock::AdvanceMs(150);
    }
    if (n == errorRecord && errorsLeft != 0) {
      if (errorsLeft > 0) --errorsLeft;
      return errorCode;
    }
    return 0;
  }
};

// A graphic chart window drawn by the chart's draw pass (null when it cannot
// be defined): a name column of nameColumns cells and topLines lines above
// a chart area of columns x rows cells of 8 x 16 pixels.
inline WindowRecord* DefineGraphicWindow(std::uint32_t flags, int nameColumns, int topLines, int columns,
                                         int rows) {
  WindowRecord* window = WIN_Define(flags, nameColumns, topLines, nameColumns, 2, 0);
  if (!window) return nullptr;
  window->draw = &CHART_DrawWindow;
  window->geometry.width = static_cast<std::int16_t>(nameColumns + columns);
  window->geometry.height = static_cast<std::int16_t>(topLines - 1 + rows);
  window->geometry.shownLeft = static_cast<std::int16_t>(nameColumns);
  window->geometry.shownTop = static_cast<std::int16_t>(topLines - 1);
  window->stepX = 8;
  window->stepY = 16;
  return window;
}

// Records first .. first + n - 1 with the given timestamps.
struct StampTrace {
  TraceObject object;
  std::vector<std::int64_t> stamps;
  // Control bytes 0 and 1 of records (record, kind, flags).
  std::vector<std::array<std::int32_t, 3>> controls;
  int readError = 0;
  int reads = 0;

  explicit StampTrace(std::vector<std::int64_t> times, std::int32_t first = 0) : stamps(std::move(times)) {
    InitRecordObject(object, this, static_cast<std::int32_t>(stamps.size()), &Read, first);
  }
  StampTrace(const StampTrace&) = delete;
  StampTrace& operator=(const StampTrace&) = delete;

  // Records first .. first + count - 1 at step x their number.
  static std::vector<std::int64_t> Evenly(std::int32_t first, std::int32_t count, std::int64_t step) {
    std::vector<std::int64_t> t;
    for (std::int32_t i = 0; i < count; ++i) t.push_back((first + i) * step);
    return t;
  }

  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    auto& self = *static_cast<StampTrace*>(o->backEndPointers[0]);
    ++self.reads;
    if (self.readError) return self.readError;
    if (n < o->First() || n > o->Last()) return 0x55;
    TRACE_ClearRecord(*out);
    out->address = static_cast<std::uint32_t>(n);
    out->timestamp = self.stamps[static_cast<std::size_t>(n - o->First())];
    for (const auto& c : self.controls)
      if (c[0] == n) {
        out->control[0] = static_cast<std::uint8_t>(c[1]);
        out->control[1] = static_cast<std::uint8_t>(c[2]);
      }
    return 0;
  }
};

class ChartWindowTest : public KvnTest {
 protected:
  static constexpr int kNameColumns = 17;
  static constexpr int kHeaderLines = 2;

  void SetUp() override {
    KvnTest::SetUp();
    record_ = WIN_CreateRecord();
    ASSERT_NE(record_, nullptr);
  }
  void TearDown() override {
    WIN_ClearInputFocus();
    WIN_SetCurrent(nullptr);
    if (record_) {
      CHART_ReleaseState(*record_);
      WIN_DestroyRecord(record_);
    }
    KvnTest::TearDown();
  }

  // The chart window over a trace: a chart area of columns x rows cells;
  // timestampMode 1 (times) or 0 (record positions).
  ChartWindowState& Open(TraceObject& object, int columns = 40, int rows = 4, int timestampMode = 1) {
    object_ = &object;
    record_->geometry.width = static_cast<std::int16_t>(kNameColumns + columns);
    record_->geometry.height = static_cast<std::int16_t>(kHeaderLines + rows);
    record_->geometry.shownLeft = kNameColumns;
    record_->geometry.shownTop = kHeaderLines;
    record_->bufferWidth = record_->geometry.width;
    record_->bufferHeight = record_->geometry.height;
    record_->bufferLeft = kNameColumns;
    record_->bufferTop = kHeaderLines;
    record_->stepX = 8;
    record_->stepY = 16;
    ChartWindowState& s = CHART_CreateState(*record_);
    s.traceSlot = &object_;
    s.timestampMode = timestampMode;
    s.view.headerLines = kHeaderLines;
    s.view.nameColumns = kNameColumns;
    SetScale(s, 0);
    WIN_SetCurrent(record_);
    return s;
  }

  static void SetScale(ChartWindowState& s, std::int32_t code) {
    s.view.scaleCode = code;
    s.view.perPixel16 = CHART_ZoomFactor(code);
  }

  static std::string Message() {
    char text[kMessageCells + 1] = {};
    WIN_CopyMessageText(text, sizeof text);
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // A record of the window list (the input focus goes only to those).
  WindowRecord* record_ = nullptr;
  WindowRecord& Win() { return *record_; }
  TraceObject* object_ = nullptr;
};

}  // namespace charttest
