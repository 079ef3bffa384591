/*
 * Serves trace records from memory through the state and read callbacks of a trace source. The
 * callbacks find their test source through g_current, which the constructor and Set point at the
 * latest one; a source that is not current has nothing to read. Set raises changed_, and State
 * reports it once. The decoder at the end walks the flow cache and keeps its position and value in
 * the state words, so a later call can carry on.
 */
#include "tests/support/flow_source.h"

#include <utility>

namespace {
FlowTestSource* g_current = nullptr;
}

FlowTestSource::FlowTestSource() {
  source_.kind = TraceKind::Onchip;
  source_.name = "FlowTest";
  source_.firstCell = &first_;
  source_.lastCell = &last_;
  source_.refCell = &ref_;
  ANA_InitObject(&source_);
  source_.stateFn = &State;
  source_.readFn = &Read;
  source_.hasTimestamps = 1;
  g_current = this;
}

FlowTestSource::~FlowTestSource() {
  // An older source going away must not detach a newer one.
  if (g_current == this) g_current = nullptr;
}

void FlowTestSource::Set(std::vector<FlowTestRecord> records, std::int32_t first) {
  records_ = std::move(records);
  first_ = first;
  // An empty list gives last = first - 1; three records from -3 give -1.
  last_ = first + static_cast<std::int32_t>(records_.size()) - 1;
  changed_ = true;
  g_current = this;
}

void FlowTestSource::SetFrames(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& frames,
                               std::int32_t first) {
  std::vector<FlowTestRecord> r(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    r[i].control = frames[i].first;
    r[i].payload = frames[i].second;
    r[i].time = static_cast<std::int64_t>(i);
  }
  Set(std::move(r), first);
}

void FlowTestSource::SetSamples(const std::vector<std::uint8_t>& samples, const std::vector<std::int64_t>& times,
                                std::int32_t first) {
  std::vector<FlowTestRecord> r(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    r[i].sample = samples[i];
    r[i].time = i < times.size() ? times[i] : static_cast<std::int64_t>(i) * 10;
  }
  Set(std::move(r), first);
}

TraceObject& FlowTestSource::MakeView(TraceStateFn state, TraceReadFn read) {
  view_ = TraceObject{};
  ANA_InitView(&view_, &source_, state, read);
  return view_;
}

int FlowTestSource::State(TraceObject* object, const void*) {
  FlowTestSource* self = g_current;
  if (!self || object != &self->source_) return -1;
  // This test comes before the one of changed_, so a change made while unreadable stays pending
  // and is reported later.
  if (self->unreadable_) return -1;
  if (!self->changed_) return 0;
  self->changed_ = false;
  ANA_RecordsChanged(&self->source_);
  return 1;
}

int FlowTestSource::Read(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t) {
  FlowTestSource* self = g_current;
  TRACE_ClearRecord(*out);
  if (!self || object != &self->source_) return 0;
  // Reads outside the records are counted too; they leave the cleared record.
  ++self->reads_;
  const std::int64_t i = std::int64_t{record} - self->first_;
  if (i < 0 || i >= static_cast<std::int64_t>(self->records_.size())) return 0;
  const FlowTestRecord& r = self->records_[static_cast<std::size_t>(i)];
  out->control[0] = 1;
  out->formatWord64 = r.payload;
  out->formatWord68 = r.control;
  out->pad112[1] = r.sample;
  out->timestamp = r.time;
  out->flags = 0x40008;
  return 0;
}

namespace {
CountingDecoderControl g_counting;
}

CountingDecoderControl& CountingDecoder() { return g_counting; }

std::int32_t CountingFlowDecoder(TraceObject* view, FlowDecoderState* state, std::int32_t limit) {
  ++g_counting.calls;
  FlowDecoderState& s = *state;
  std::int32_t r = static_cast<std::int32_t>(s.word[2]);
  if (g_counting.onCall) g_counting.onCall(view, r);
  // Returns before a state word changes, so the same range can be tried again.
  if (g_counting.failAt >= r && g_counting.failAt < limit) return -1;
  std::int32_t errors = 0;
  FlowCell* cells = nullptr;
  std::int32_t base = 0, valid = 0;
  for (; r < limit; ++r) {
    if (!cells || r < base || r >= base + valid) {
      cells = ANA_GetFlowBlock(view, r, &valid);
      if (!cells) break;
      // Rounds r down to the start of its block: with a blockMask of 255, record 300 gives 256.
      base = r & ~ANA_FlowCacheOf(view)->blockMask;
    }
    FlowCell& c = cells[r - base];
    const std::uint32_t type = c.flags & 0xF;
    if (type == 10) {
      s.word[0] |= 1;
      s.word[4] = c.raw;
    } else if (type == 3) {
      c.flags |= kCellError;
      ++errors;
      continue;
    } else if (type == 4) {
      // Bit 30 stands beside the error count in the low bits: two errors and a gap return
      // 0x40000002.
      errors |= 0x40000000;
      continue;
    } else if (!(s.word[0] & 1)) {
      if (type == 1) s.word[1] |= 0xF;
      continue;
    }
    c.flags |= kCellDecoded;
    if (g_counting.stampCalls) c.timeLow = g_counting.calls;
    c.runAddress = s.word[4];
    // A type-10 frame with payload 100, a type-1 frame with payload 5 and a type-2 frame get the
    // run addresses 100, 101 and 106.
    s.word[4] += type == 1 ? c.raw : 1;
  }
  // After an early break this is the first record not yet decoded.
  s.word[2] = static_cast<std::uint32_t>(r);
  return errors;
}
