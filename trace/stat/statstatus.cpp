// The status fields of the statistic windows.
#include "trace/stat/statstatus.h"

#include <algorithm>
#include <cstring>

#include "core/host/fmt.h"
#include "core/host/state.h"
#include "core/message.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/flow/flowview.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statnest.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

std::uint8_t g_perfUsesTrace = 0;
void PerfReset() { g_perfUsesTrace = 0; }
KvnResetRegistration g_perfReset(PerfReset);

constexpr int kStateWidth = 12;

// The cell of the separator line and its crossings (the window font's line
// characters).
constexpr std::uint8_t kLineCharacter = 0x05;
constexpr std::uint8_t kCrossingCharacter = 0x12;

}  // namespace

// Returns the flag itself, so a write through the reference shows at the next
// STAT_DrawObjectState.
std::uint8_t& PERF_UsesTrace() { return g_perfUsesTrace; }

// The order of the tests is the priority of the states. Each text must stay exactly 12 characters
// long, because STAT_DrawObjectState prints kStateWidth cells of it.
const char* STAT_ObjectStateText(bool perf, bool ctsBusy, int overflowState, const StatTraceErrors& errors) {
  if (perf) return "    perf    ";
  if (ctsBusy) return "  CTS BUSY  ";
  if (overflowState > 0) return "  OVERFLOW  ";
  if (overflowState < 0) return "  MISALIGN  ";
  if (errors.states & kStatTraceErrorStates) {
    // Both counts matter only while one of the error state bits is set. An errorCount of
    // 0x40000003 gives the hard form, 3 the plain one, and FIFO-full events show only when
    // errorCount is 0.
    if (errors.errorCount != 0) return (errors.errorCount & kStatHardErrors) ? " HARDERRORS " : "   ERRORS   ";
    if (errors.fifoFullCount != 0) return "  FIFOFULL  ";
  }
  return nullptr;
}

StatTraceErrors STAT_TraceErrorsOf(const TraceObject* object) {
  if (!object) return StatTraceErrors{};
  const TraceErrorFigures f = ANA_ObjectErrorFigures(object);
  return StatTraceErrors{f.states, f.errorCount, f.fifoFullCount};
}

void STAT_WarnTraceErrors(const TraceObject* object) {
  const StatTraceErrors e = STAT_TraceErrorsOf(object);
  if (!(e.states & kStatTraceErrorStates)) return;
  if (e.errorCount != 0)
    WIN_Warning("!!Flowerrors");
  else if (e.fifoFullCount != 0)
    WIN_Warning("!!Fifofulls");
}

void STAT_DrawObjectState(const TraceObject* object, bool ctsBusy, int overflowState) {
  const char* text =
      STAT_ObjectStateText(PERF_UsesTrace() != 0, ctsBusy, overflowState, STAT_TraceErrorsOf(object));
  WIN_SetAttribute(text ? kAttrBodyMarked : kAttrBody);
  // The blank field is written out as well, so that it covers the text of an earlier state.
  WIN_PutText(text ? text : "            ", kStateWidth);
}

int STAT_CheckDataReady(TraceObject* object, WindowRecord& window, int columnOffset, int line) {
  // A null object or one without a state callback counts as not readable, as does a negative
  // answer.
  if (object && object->stateFn && object->stateFn(object, nullptr) >= 0) {
    TRACE_SetWindowState(window, object);
    return 0;
  }
  WIN_SetCurrent(&window);
  for (int area : {kAreaTopHeader, kAreaLeftHeader, kAreaBody}) {
    WIN_SelectArea(area);
    WIN_SetAttribute(kAttrPlain);
    WIN_ClearArea();
  }
  // The loop leaves the body selected, so the heading must be selected again before the cursor is
  // placed.
  WIN_SelectArea(kAreaTopHeader);
  const int visible = window.geometry.width - window.geometry.shownLeft;
  // 13 is the field's 12 cells plus the free one: with 80 visible cells and no scrolling the field
  // starts at 67 and ends at 78. The maximum keeps narrow windows from giving a negative column.
  const int column = std::max(window.geometry.scrollColumn + visible - 13 + columnOffset, 0);
  WIN_GoTo(column, line);
  WIN_SetAttribute(kAttrBody);
  WIN_PutText(object && object->role == kTraceRoleSource ? "            " : "    no file ", kStateWidth);
  return -1;
}

void STAT_DrawRange(const StatContext& context) {
  const TraceObject* o = context.Object();
  OutputCursor& c = WIN_Cursor();
  if (!o || (context.firstRecord == o->First() && context.lastRecord == o->Last())) {
    WIN_SetColumn(c.column + 42);
    return;
  }
  char b[16];
  WIN_PutString("range: ");
  // FMT_SignedDec fills b and returns the length; both are done before WIN_PutText reads b, so one
  // buffer serves both numbers.
  WIN_PutText(b, FMT_SignedDec(b, context.firstRecord));
  WIN_PutString("..");
  WIN_PutText(b, FMT_SignedDec(b, context.lastRecord));
}

bool STAT_DrawErrorState(const StatContext& context) {
  const char* text = nullptr;
  bool withRecord = true;
  switch (context.state) {
    case 0:
      return false;
    case 2:
      text = "stack overflow";
      break;
    case 3:
      text = "stack underflow";
      break;
    case 4:
      text = "task overflow";
      break;
    case kNestStateNoCode:
      text = "no code known";
      break;
    case kStatStateNoMemory:
      text = "memory overflow";
      withRecord = false;
      break;
    case 11:
      text = "streaming is off";
      withRecord = false;
      break;
    case -1:
      text = "alignment of trace data failed";
      withRecord = false;
      break;
    // State 1 and other numbers without a case land here and print the record too.
    default:
      text = "function overflow";
      break;
  }
  WIN_PutString(text);
  if (withRecord) {
    char b[16];
    WIN_PutString(" at ");
    WIN_PutText(b, FMT_DecDot(b, context.overflowRecord));
  }
  return true;
}

void STAT_DrawFrequency(std::uint64_t hertz) {
  char text[40] = {};
  const int n = FMT_Frequency(text, static_cast<std::uint32_t>(hertz), static_cast<std::uint32_t>(hertz >> 32));
  const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<std::size_t>(n)));
  const int pointAt = point ? static_cast<int>(point - text) : n;
  constexpr int kField = 15;
  constexpr int kPointCell = 4;
  // Indents the text until its point reaches cell 4: a point at index 2 gives an indent of 2.
  // Without a point the text's end takes its place, and longer whole parts start at cell 0.
  const int start = std::max(kPointCell - pointAt, 0);
  OutputCursor& c = WIN_Cursor();
  const int fieldStart = c.column;
  WIN_SetColumn(fieldStart + start);
  WIN_PutText(text, std::min(n, kField - start));
  // The cursor ends 15 cells on, however long the text was, so the next field keeps its column.
  WIN_SetColumn(fieldStart + kField);
}

void STAT_DrawSeparatorLine() {
  OutputCursor& c = WIN_Cursor();
  // c is the live cursor and moves with the output, so the line number is saved first.
  const int line = c.line;
  WIN_GoTo(0, line);
  WIN_ClearToEol(WIN_Cell(kLineCharacter, kAttrFiller));
  // The crossings overwrite cells of the finished line, so they must come after it.
  for (int column : {15, 31, 47, 63}) {
    WIN_GoTo(column, line);
    WIN_PutCell(WIN_Cell(kCrossingCharacter, kAttrFiller));
  }
  WIN_GoTo(0, line + 1);
}
