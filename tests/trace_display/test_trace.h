// A trace object of the tests of the list window: records made on demand
// for any record range, with a timestamp per record, a settable state
// answer and read error, and counters of its calls.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/cbf.h"
#include "trace/core/tracemethod.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"

namespace listtest {

struct TestTrace {
  TraceObject object;
  int stateAnswer = 0;          // what the state callback answers
  int readError = 0;            // what the read callback answers (0: the record)
  std::int64_t timeStep = 128;  // timestamp of record n: n * timeStep (none when 0)
  int reads = 0;
  int states = 0;
  std::int32_t watched = TRACE_UNSET;  // reads of this record are counted apart
  int watchedReads = 0;

  explicit TestTrace(std::int32_t first = 0, std::int32_t last = 99) {
    ANA_InitObject(&object);
    object.own.first = first;
    object.own.last = last;
    object.stateFn = &State;
    object.readFn = &Read;
    object.backEndPointers[0] = this;
    object.hasTimestamps = 1;
    const std::int64_t count = std::int64_t{last} - first + 1;
    object.recordCount = static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX));
  }
  TestTrace(const TestTrace&) = delete;
  TestTrace& operator=(const TestTrace&) = delete;

  static TestTrace& Of(TraceObject* o) { return *static_cast<TestTrace*>(o->backEndPointers[0]); }
  static int State(TraceObject* o, const void*) {
    ++Of(o).states;
    return Of(o).stateAnswer;
  }
  static int Read(TraceObject* o, std::int32_t n, TraceRecord* out, std::uint32_t) {
    TestTrace& self = Of(o);
    ++self.reads;
    if (n == self.watched) ++self.watchedReads;
    if (self.readError) return self.readError;
    if (n < o->First() || n > o->Last()) return 0x55;
    TRACE_ClearRecord(*out);
    out->address = 0x1000u + 4u * static_cast<std::uint32_t>(n);  // wraps for far records
    out->timestamp = self.timeStep ? n * self.timeStep : kTraceTimeUnset;
    return 0;
  }
};

// Opens a list window of a kind as the code that opens it does (the find
// list, the lists of the context tracking) at the end of a command line
// without arguments; null when it was refused.
inline WindowRecord* OpenListOfKind(TraceListKind kind, const void* extra = nullptr, std::size_t length = 0) {
  struct Request {
    TraceListKind kind;
    const void* extra;
    std::size_t length;
    WindowRecord* window;
  } request{kind, extra, length, nullptr};
  TRACE_SelectDefaultObjects();
  CBF_SetParseText("");
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  CBF_TryCall(
      [](void* argument) {
        auto* r = static_cast<Request*>(argument);
        r->window = TRACE_OpenListWindow(r->kind, r->extra, r->length);
      },
      &request);
  CBF_SetExecutionMode(mode);
  return request.window;
}

}  // namespace listtest
