// The named-event statistic.
#include "trace/stat/statnamed.h"

#include <algorithm>
#include <cstring>

#include "core/host/os.h"
#include "trace/analyzer/protoengine.h"
#include "trace/items/proto.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statevent.h"
#include "trace/stat/statitem.h"

namespace {

constexpr std::uint32_t kSliceMs = 100;
// The clock is read only on every 1024th event, so a slice can run past kSliceMs by the time of up
// to 1023 events.
constexpr std::int32_t kClockEvery = 1024;
constexpr std::uint32_t kSearchMask = 0x2103;

std::int32_t FirstRecordOf(const TraceObject* object) {
  return object && object->firstCell ? *object->firstCell : 0;
}

// The list texts of the decoder's name stage, by event number.
const char* ProtocolEvent(void* context, std::int32_t index, std::int64_t* time) {
  auto* state = static_cast<ProtoAnalysisState*>(context);
  return state ? PROTO_GetListText(*state, index, time) : nullptr;
}

}  // namespace

StatNamedEventSource STAT_ProtocolEventSource(ProtoAnalysisState& state) {
  StatNamedEventSource source;
  source.event = &ProtocolEvent;
  source.context = &state;
  return source;
}

// The source holds a bare pointer to this object, so the object must stay alive and in place while
// the source is used.
StatNamedEventSource StatProtocolNames::Source() {
  StatNamedEventSource source;
  source.event = &StatProtocolNames::Event;
  source.context = this;
  return source;
}

const char* StatProtocolNames::Event(void* context, std::int32_t index, std::int64_t* time) {
  auto* self = static_cast<StatProtocolNames*>(context);
  if (!self || !self->state_) return nullptr;
  ProtoAnalysisState& state = *self->state_;
  const char* text = PROTO_GetListText(state, index, time);
  if (!text) {
    // An event that its decoder leaves without a name does not end the
    // events: it gets the empty name.
    const int stage = state.name.level & 0x0F;
    const void* event = state.name.fn ? PROTO_Event(state, stage, index) : nullptr;
    if (!event) return nullptr;
    // An event starts with its time; the copy by bytes asks nothing of its alignment.
    if (time) std::memcpy(time, event, sizeof *time);
    text = "";
  }
  // Rehashing an unordered_set moves no elements, so pointers handed out earlier stay valid as
  // names are added.
  return self->names_.emplace(text).first->c_str();
}

int STAT_SampleNamedEvents(TraceObject* object, StatContext& c, const StatNamedEventSource& source) {
  if (!object || !object->firstCell || !object->lastCell) return 0;
  const std::uint32_t deadline = OS_GetTimeMs() + kSliceMs;
  const std::int32_t first = FirstRecordOf(object);
  // resumeIndex is kept as first + i. With first -5000, a resumeIndex of -4990 continues at event
  // 10; a value before the first record starts at event 0.
  std::int32_t i = std::max(0, c.resumeIndex - first);
  for (std::int32_t walked = 0;; ++i) {
    // Checked before event i is fetched, so the next slice starts with that same event and none is
    // skipped or counted twice. At least 1023 events pass before the first check, so every slice
    // makes progress.
    if (++walked % kClockEvery == 0 && OS_TimeoutReached(deadline)) {
      std::int32_t found = 0;
      if (const int rc = ANA_FindRecordByTime(object, c.sourceTime, &found, kSearchMask); rc != 0) return rc;
      c.resumeIndex = first + i;
      c.lastFoundRecord = found;
      return kStatSliceAgain;
    }
    std::int64_t time = 0;
    const char* name = source.At(i, &time);
    if (!name) {
      // sourceTime still holds the time of the last event delivered, so endRecord is the record
      // found for that time.
      std::int32_t found = 0;
      if (const int rc = ANA_FindRecordByTime(object, c.sourceTime, &found, kSearchMask); rc != 0) {
        c.resumeIndex = first + i;
        return rc;
      }
      c.endRecord = found;
      c.resumeIndex = first + i;
      return 0;
    }
    c.sourceTime = time;
    c.currentRecord = first + i;
    // The analysis has come as far as this event (the analysed time and
    // the closing of the last interval count from it).
    c.currentTime = time;
    ++c.processedCount;
    StatEntry* e = STAT_FindOrAddNamedEntry(c, name);
    StatEntry* running = c.currentEntries[0];
    // A repeated name extends the running interval. Without a time conversion, A at 10, A at 20
    // and B at 50 book a single interval of 40 for A.
    if (e == running) continue;
    std::int32_t r = 0;
    if (const int rc = ANA_FindRecordByTime(object, c.sourceTime, &r, kSearchMask); rc != 0) {
      c.resumeIndex = first + i;
      return rc;
    }
    if (!e) {
      c.state = kStatStateFull;
      c.overflowRecord = r;
      c.resumeIndex = first + i;
      return 0;
    }
    // The record number goes above the low 16 bits, which stay 0: record 3 becomes 0x30000.
    const TracePosition position = static_cast<TracePosition>(r) << 16;
    std::int64_t t = c.sourceTime;
    // When the conversion fails, no time is booked and no event is stored, but the name still
    // becomes the running one below.
    const bool accounted = !c.timeConvert || c.timeConvert(c, position, &t) == 0;
    if (accounted) {
      if (running) {
        const std::int64_t d = t - c.lastSwitchTime[0];
        running->sumTime += d;
        running->totalTime += d;
        running->minTime = std::min(running->minTime, d);
        // Of equally long intervals the first keeps maxPosition, which marks where the interval
        // ended, not where it began.
        if (d > running->maxTime) {
          running->maxTime = d;
          running->maxPosition = position;
        }
        running->lastPosition = position;
        ++running->count;
        if (r == first) ++running->openStartCount;
      }
      // Set for the first name too: it has no predecessor to book, but its own interval starts
      // here.
      c.lastSwitchTime[0] = t;
      if (!c.eventIndex.empty() || c.eventIndexCapacity > 0) {
        StatEvent* event = STAT_AppendEvent(c, c.sourceTime, position, (kStatCores - 1) * sizeof(std::int32_t));
        if (!event) {
          c.state = kStatStateNoMemory;
          return 0;
        }
        event->eventFlags = 0;
        event->second = 0;
        event->entry = e->index;
        // The event's entry field covers core 0, so slot k - 1 holds the running entry of core k,
        // or -1 when that core has none.
        std::int32_t* others = event->CoreEntries();
        for (int k = 1; k < kStatCores; ++k)
          others[k - 1] = c.currentEntries[static_cast<std::size_t>(k)] ? c.currentEntries[static_cast<std::size_t>(k)]->index : -1;
      }
    }
    c.currentEntries[0] = e;
  }
}
