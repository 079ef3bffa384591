// The status line of the trace windows (record, distance to REF, time to the
// zero point, file name), the fixed-width record-number field, the texts of
// trace positions and the state field of a trace window.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/host/file.h"
#include "core/host/fmt.h"
#include "trace/core/tracemethod.h"
#include "trace/display/listwin.h"
#include "trace/eta.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// The status line drops the REF part once the text reaches this far from
// the right edge of the window.
constexpr int kRefMargin = 17;

bool TimeSet(const std::int64_t* time) { return time && !TRACE_TimeIsUnset(*time); }

// a - b of times (and energies) read from a trace: any two values of a
// loaded file give a result, wrapping instead of overflowing.
std::int64_t Difference(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// The width the status text has room for: the window the user points in.
int StatusWidth() {
  if (const WindowRecord* w = WIN_FocusWindow()) return w->geometry.width;
  if (const WindowRecord* w = WIN_Current()) return w->geometry.width;
  return WIN_ScreenColumns();
}

void PrintSignedDifference(std::int64_t value) {
  if (value > 0) WIN_PutChar('+');
  WIN_PrintTimeTrim(value);
}

// The name of the open file without its directories.
std::string FileBaseName(const TraceObject* object) {
  const BufferedFile* file = object->File();
  if (!file) return {};
  const char* name = FILE_GetBaseName(file);
  return name ? name : "";
}

// The method index that serves objects of a kind; -1 for the kinds whose
// method has no refresh and poll routines.
int MethodOfKind(TraceKind kind) {
  switch (static_cast<std::uint32_t>(kind) & 0xF) {
    case 0: return kTraceMethodAnalyzer;
    case 2: return kTraceMethodSnooper;
    case 3: return kTraceMethodLogger;
    case 5: return kTraceMethodIntegrator;
    case 6: return kTraceMethodProbe;
    case 7: return kTraceMethodFdx;
    case 8: return kTraceMethodArt;
    case 9: return kTraceMethodLa;
    default: return -1;  // the port and jaxtel probes register no method of their own
  }
}

// The record, then the instruction index (when there is one) after the
// separator, and a final dot.
std::string PositionText(TracePosition position, const char* separator) {
  std::string out = std::to_string(position >> 16);
  if (const int index = static_cast<int>(position & 0xFFFF); index != 0) {
    out += separator;
    out += std::to_string(index & 0x7FFF);
  }
  out += '.';
  return out;
}

}  // namespace

std::string TRACE_FormatRecordNumber(std::int32_t record, int width) {
  width = std::clamp(width, 2, 16);
  if (record == 0) {
    const char* zeros = width <= 9 ? "T0000000000" : "T000000000000000";
    return std::string(zeros, static_cast<std::size_t>(width));
  }
  const std::int64_t magnitude = record < 0 ? -std::int64_t{record} : std::int64_t{record};
  char digits[24];
  std::snprintf(digits, sizeof digits, width <= 9 ? "%010lld" : "%020lld", static_cast<long long>(magnitude));
  const std::string all(digits);
  std::string out(1, record < 0 ? '-' : '+');
  out += all.substr(all.size() - static_cast<std::size_t>(width - 1));
  return out;
}

void TRACE_StatusLineText(std::int32_t record, TraceObject* object, const std::int64_t* time, int mode) {
  if (!object) return;
  ANA_UpdateTimeRefs(object, kTraceReadTimeRef);
  WIN_PutString("C-T: ");
  if (record != TRACE_UNSET) {
    WIN_PutTextView(TRACE_FormatRecordNumber(record, TRACE_RecordNumberWidth(object)));
    WIN_PutString("  ");
  }
  const std::int64_t trigger = object->zeroTime ? *object->zeroTime : kTraceTimeUnset;
  if (TimeSet(time) && !TRACE_TimeIsUnset(trigger)) WIN_PrintTimeTrim(Difference(*time, trigger));

  const std::int32_t ref = object->refCell ? object->Ref() : TRACE_UNSET;
  if (WIN_Cursor().column < StatusWidth() - kRefMargin && ref != TRACE_UNSET) {
    WIN_PutString("  |  C-R: ");
    if (record != TRACE_UNSET) {
      const std::int64_t distance = std::int64_t{record} - ref;
      if (distance > 0) WIN_PutChar('+');
      WIN_PutTextView(std::to_string(distance));
    }
    WIN_PutString(".  ");
    const std::int64_t refTime = object->refTime ? *object->refTime : kTraceTimeUnset;
    if (TimeSet(time) && !TRACE_TimeIsUnset(refTime)) {
      PrintSignedDifference(Difference(*time, refTime));
      if (mode == 1) {
        std::int64_t atRef = 0, atTime = 0;
        if (ETA_GetAnalogValues(refTime, &atRef, nullptr) == 0 && ETA_GetAnalogValues(*time, &atTime, nullptr) == 0) {
          std::int64_t energy = Difference(atTime, atRef);
          std::int64_t span = Difference(*time, refTime);
          WIN_PutString("  ");
          WIN_PrintEnergy(energy);
          // Mean power: both differences halved until the energy fits, so
          // that the product below stays within 64 bits.
          while (energy > 0x20000000 || energy < -0x20000000) {
            energy /= 2;
            span /= 2;
          }
          if (span != 0) {
            WIN_PutString("  ");
            WIN_PrintPower(energy * 12800000000LL / span);
          }
        }
      }
    }
  }
  if (TimeSet(time)) {
    WIN_PutString("  |  C-Z: ");
    const std::int64_t zero = TRACE_DisplayZeroTime(object);
    PrintSignedDifference(Difference(*time, zero));
  }
  if (object->role != kTraceRoleSource) {
    WIN_PutString("  |  file: ");
    WIN_PutTextView(FileBaseName(object));
  }
}

int TRACE_StatusLine(TraceObject* object, std::int32_t record, const std::int64_t* time, int mode) {
  if (!object || !object->stateFn || object->stateFn(object, nullptr) == -1) return 0;
  std::int64_t recordTime = kTraceTimeUnset;
  if (record != TRACE_UNSET && record >= object->First() && record <= object->Last()) {
    TraceRecord r;
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, record, &r, 0x1FF); rc != 0) return rc;
    recordTime = r.timestamp;
  }
  if (!time && !TRACE_TimeIsUnset(recordTime)) time = &recordTime;
  TRACE_StatusLineText(record, object, time, mode);
  return 0;
}

void TRACE_ListStatusLine(WindowRecord& window) {
  TraceWindowState* state = TRACE_ListState(window);
  if (!state) return;
  TraceObject* object = state->Object();
  const TracePointedRow& pointed = TRACE_PointedRow();
  // The time of the pointed line belongs to the cursor record only.
  const std::int64_t* time =
      pointed.record == state->cursorRecord && !TRACE_TimeIsUnset(pointed.time) ? &pointed.time : nullptr;
  const int mode = state->energySlot && *state->energySlot ? 1 : 0;
  TRACE_StatusLine(object, state->cursorRecord, time, mode);
}

std::string TRACE_FormatPosition(TracePosition position) { return PositionText(position, ". "); }
std::string TRACE_FormatPositionShort(TracePosition position) { return PositionText(position, "."); }

void TRACE_PrintPosition(TracePosition position) { WIN_PutTextView(TRACE_FormatPositionShort(position)); }

// The state word of a window shows in its progress field: -1 (a live trace)
// is the hidden field, -2 (a loaded file) the running field with its text.
void TRACE_SetWindowState(WindowRecord& window, const TraceObject* object) {
  if (!object || object->role == kTraceRoleSource) {
    window.screen.progress = -1;
    window.screen.progressText.clear();
    TRACE_ShowFillGauge(window, object);
    return;
  }
  window.screen.progress = -2;
  window.screen.progressText = object->role == kTraceRoleFile ? "FILE" : "LOAD";
}

bool TRACE_ShowFillGauge(WindowRecord& window, const TraceObject* object) {
  TraceFillGauge gauge;
  if (!object || object->role != kTraceRoleSource || !TRACE_MethodFillGauge(object, &gauge)) return false;
  char records[16];
  FMT_DecDot(records, gauge.records);
  window.screen.progress = std::clamp(gauge.bar, 0, 200);
  window.screen.progressText = records;
  return true;
}

void TRACE_SetWindowProgress(WindowRecord& window, const char* text, int value) {
  window.screen.progress = std::clamp(value, 0, 200);
  window.screen.progressText = text ? std::string(text).substr(0, 16) : std::string();
}

void TRACE_RequestMethodRefresh(TraceObject* object) {
  if (!object) return;
  if (const int method = MethodOfKind(object->kind); method >= 0)
    if (const TraceMethodHooks* h = TRACE_MethodHooks(method); h && h->refresh) h->refresh();
}

void TRACE_PollMethod(TraceObject* object) {
  if (!object) return;
  if (const int method = MethodOfKind(object->kind); method >= 0)
    if (const TraceMethodHooks* h = TRACE_MethodHooks(method); h && h->periodic) h->periodic();
}
