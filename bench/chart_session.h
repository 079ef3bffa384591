// The chart windows that chart benchmarks draw: the window system over a
// display of the bench, a graphic window defined and opened there, and the
// trace objects held in memory behind them.
#pragma once

#include <cstdint>

#include "core/dev.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "window/win.h"
#include "window/windef.h"

// The window system over a display of columns x lines cells of 8 x 16
// pixels, the debugger the current device.
inline void BENCH_InitChartScreen(int columns, int lines) {
  WIN_Init();
  WIN_SetDisplayMaximum(columns, lines, 8, 16);
  WIN_SetScreenSize(columns, lines);
  DEV_SetCurrent(DEV_Debugger());
}

// A graphic window of the flags defined by the command and opened: a name
// column of nameColumns cells and one header line beside a chart area of
// areaColumns x areaRows cells of 8 x 16 pixels; null when it cannot be
// defined.
inline WindowRecord* BENCH_OpenGraphicWindow(const char* command, std::uint32_t flags, int nameColumns,
                                             int areaColumns, int areaRows) {
  WIN_SetDefiningCommand(command, "");
  WindowRecord* w = WIN_Define(flags, nameColumns, 2, nameColumns, 1, 0);
  if (!w) return nullptr;
  WIN_PendingDefinition().width = nameColumns + areaColumns;
  WIN_PendingDefinition().height = 1 + areaRows;
  WIN_Open();
  w->stepX = 8;
  w->stepY = 16;
  return w;
}

// A trace object of records 0 .. count - 1 with timestamps; its reads go to
// read with the owner in backEndPointers[0].
inline void BENCH_InitRecordObject(TraceObject& object, void* owner, std::int32_t count, TraceReadFn read) {
  ANA_InitObject(&object);
  object.own.first = 0;
  object.own.last = count - 1;
  object.recordCount = count;
  object.hasTimestamps = 1;
  object.readFn = read;
  object.stateFn = [](TraceObject*, const void*) { return 0; };
  object.backEndPointers[0] = owner;
}

// A trace held in memory for a chart: its object, the slot that the chart's
// state points at and the reads counted.  The slot points into the object:
// no copies.
struct BENCH_MemoryTrace {
  TraceObject object;
  TraceObject* slot = &object;
  std::int64_t reads = 0;

  BENCH_MemoryTrace() = default;
  BENCH_MemoryTrace(const BENCH_MemoryTrace&) = delete;
  BENCH_MemoryTrace& operator=(const BENCH_MemoryTrace&) = delete;
};

// Draw passes of a chart until every column is drawn: 2, or what ended them
// (-2 after 1000 passes); the passes are counted in *passes when given.
inline int BENCH_DrawAll(WindowRecord& w, std::int64_t* passes = nullptr) {
  for (int pass = 0; pass < 1000; ++pass) {
    const int result = CHART_DrawWindow(w);
    if (passes) ++*passes;
    if (result != 1 && result != 3) return result;
  }
  return -2;
}
