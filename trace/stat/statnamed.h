// The named-event statistic: a protocol decoder delivers a sequence of
// events, each with a name and a time; the statistic treats the name as the
// running state and measures how long each name lasts.  Names compare by
// pointer: a source hands out the same pointer for the same name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "trace/core/traceobj.h"
#include "trace/stat/statctx.h"

struct ProtoAnalysisState;

// A source of named events: for event index i the event's name and its
// time, or null beyond the last event.
struct StatNamedEventSource {
  using EventFn = const char* (*)(void* context, std::int32_t index, std::int64_t* time);
  EventFn event = nullptr;
  void* context = nullptr;
  const char* At(std::int32_t index, std::int64_t* time) const { return event ? event(context, index, time) : nullptr; }
};

// The events of a decoded protocol: the events of the stage of its name
// function, named by that function (the list texts of the protocol engine).
StatNamedEventSource STAT_ProtocolEventSource(ProtoAnalysisState& state);

// The same events with names that stay: a decoder may write the text of
// every event into one buffer, so each text is kept once, and the same text
// is always the same pointer.  The names live as long as this object (the
// entries of a statistic point at them).
class StatProtocolNames {
 public:
  explicit StatProtocolNames(ProtoAnalysisState* state = nullptr) : state_(state) {}
  StatProtocolNames(const StatProtocolNames&) = delete;
  StatProtocolNames& operator=(const StatProtocolNames&) = delete;
  void Bind(ProtoAnalysisState* state) { state_ = state; }
  StatNamedEventSource Source();

 private:
  static const char* Event(void* context, std::int32_t index, std::int64_t* time);
  ProtoAnalysisState* state_ = nullptr;
  std::unordered_set<std::string> names_;
};

// One slice over the source's events from resumeIndex - (the trace's first
// record) on: 0 when the source is done (endRecord set) or the table is full
// (state 1), kStatSliceAgain (2048) when the slice's time was used up, or
// the error of the trace's search by time.
int STAT_SampleNamedEvents(TraceObject* object, StatContext& context, const StatNamedEventSource& source);
