// The small fields of the status lines of the statistic windows: the
// 12-character state field of the analysed trace, the waiting state while
// the trace cannot be read, the analysed record range, the error state of
// an analysis and frequencies aligned on their decimal point.  The windows
// place them; each prints at the output cursor unless told otherwise.
#pragma once

#include <cstdint>

struct StatContext;
struct TraceObject;
struct WindowRecord;

// Set while the sampling performance analyser has taken over the trace;
// every statistic window then shows "    perf    ".
std::uint8_t& PERF_UsesTrace();

// The error figures of a trace object behind its state field: its error
// states (the bits 0x1C count), the error count (bit 30: hard errors) and
// the count of FIFO-full events.
struct StatTraceErrors {
  std::uint32_t states = 0;
  std::uint32_t errorCount = 0;
  std::uint32_t fifoFullCount = 0;
};
inline constexpr std::uint32_t kStatTraceErrorStates = 0x1C;
inline constexpr std::uint32_t kStatHardErrors = 0x40000000u;

// The text of the state field, the first that applies: "    perf    ",
// "  CTS BUSY  ", "  OVERFLOW  " (overflowState > 0), "  MISALIGN  " (< 0),
// " HARDERRORS ", "   ERRORS   ", "  FIFOFULL  "; null for the blank field.
const char* STAT_ObjectStateText(bool perf, bool ctsBusy, int overflowState, const StatTraceErrors& errors);
// The error figures of a trace object behind its state field.
StatTraceErrors STAT_TraceErrorsOf(const TraceObject* object);
// Prints the state field of a trace object (12 cells).
void STAT_DrawObjectState(const TraceObject* object, bool ctsBusy, int overflowState);
// The warning at the end of a collection over the trace: "!!Flowerrors"
// when the object reports flow errors, else "!!Fifofulls" when it reports
// FIFO overflows; nothing otherwise.
void STAT_WarnTraceErrors(const TraceObject* object);

// 0 when the trace object can be read (the window's state then follows the
// object); -1 when it cannot: the window is emptied and shows only the
// waiting field in its heading at header line `line`, ending 1 cell before
// the right edge of the visible heading (moved by columnOffset): blanks for a
// source, "    no file " for a file.
int STAT_CheckDataReady(TraceObject* object, WindowRecord& window, int columnOffset, int line = 0);

// The analysed record range: nothing but 42 cells of cursor movement when it
// is the trace object's whole range, else "range: " first ".." last.
void STAT_DrawRange(const StatContext& context);

// The error state of a context: "function overflow", "stack overflow",
// "stack underflow" or "task overflow" with " at " and the record (with the
// decimal mark), "memory overflow", "streaming is off" or "alignment of trace
// data failed"; nothing in state 0.  Returns whether it printed.
bool STAT_DrawErrorState(const StatContext& context);

// A frequency in Hz in a 15-cell field, its decimal point on the fifth cell.
void STAT_DrawFrequency(std::uint64_t hertz);

// The separator line of the cycle window: line characters with crossings at
// the cells 15, 31, 47 and 63; the cursor then goes to the next line.
void STAT_DrawSeparatorLine();
