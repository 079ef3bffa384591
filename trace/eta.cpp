// The energy analysis: samples per record and channel, interpolation
// between them.
#include "trace/eta.h"

#include <algorithm>
#include <limits>
#include <new>

#include "trace/analyzer/analogchannels.h"

namespace {

using Wide = __int128;

constexpr std::int64_t kNoEnergy = -1;
constexpr std::int64_t kUnitsPerMicrosecond = 12800;

EtaState g_state;
EtaAnalogSource g_probe;  // registered by the Jaxtel probe
EtaAnalogSource g_integrator{nullptr, &HSLA_AnalogChannels};

bool Fits(Wide v) {
  return v >= std::numeric_limits<std::int64_t>::min() && v <= std::numeric_limits<std::int64_t>::max();
}

// A sample that carries a value (a record without value has time 0 and
// energy all ones).
bool HasValue(const EtaSample& s) { return s.time != 0 || s.energy != kNoEnergy; }

void ForgetPair(EtaChannel& c) {
  c.before = EtaSample{1, kNoEnergy, 0};
  c.after = EtaSample{0, kNoEnergy, 0};
}

std::int32_t RecordCount(const TraceObject* o) {
  const std::int64_t n = std::int64_t{o->Last()} - o->First() + 1;
  return n > 0 && n <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(n) : 0;
}

// The source's data stamp: its data generation and its record range.
std::int64_t DataStamp(const TraceObject* o) {
  const std::uint64_t g = static_cast<std::uint32_t>(o->generation);
  const std::uint64_t range = static_cast<std::uint32_t>(o->First()) * 0x9E3779B1u ^ static_cast<std::uint32_t>(o->Last());
  return static_cast<std::int64_t>(((g << 31) ^ range) & 0x7FFFFFFFFFFFFFFFull);
}

const EtaAnalogSource& SourceOfKind(TraceKind kind) {
  return kind == TraceKind::Integrator ? g_integrator : g_probe;
}

void FreeSamples(EtaState& s) {
  for (EtaChannel& c : s.channels) std::vector<EtaSample>().swap(c.samples);
  s.allocatedRecords = 0;
}

// Makes the cached samples valid for the source's present data; false when
// no energy can be given.
bool Validate() {
  EtaState& s = g_state;
  if (s.source && s.cacheKey != -1 && s.cacheKey == DataStamp(s.source)) return true;
  s.cacheKey = -1;
  s.samplesFilled = 0;
  for (EtaChannel& c : s.channels) ForgetPair(c);
  s.channelCount = s.selectedCount;
  if (!s.source) s.source = g_probe.object ? g_probe.object : g_integrator.object;
  if (!s.source) return false;
  if (s.selectedCount == 0) {
    const EtaAnalogSource& from = SourceOfKind(s.source->kind);
    const ListItem* list[kEtaChannelListRoom] = {};
    const int n = from.channels ? from.channels(list) : 0;
    int taken = 0;
    for (int i = 0; i < n && i < kEtaChannelListRoom && list[i] && taken < kEtaMaxChannels; ++i)
      s.channels[taken++].item = *list[i];
    s.channelCount = taken;
    if (taken == 0) return false;
  }
  for (EtaChannel& c : s.channels) {
    c.integral = 0;
    c.overflow = false;
    c.lastTime = 0;
    c.lastValue = 0;
  }
  const std::int32_t records = RecordCount(s.source);
  bool missing = false;
  for (int i = 0; i < s.channelCount; ++i)
    missing |= s.channels[i].samples.size() < static_cast<std::size_t>(s.allocatedRecords);
  if (records > s.allocatedRecords || missing) {
    FreeSamples(s);
    try {
      for (int i = 0; i < s.channelCount; ++i) s.channels[i].samples.resize(static_cast<std::size_t>(records));
    } catch (const std::bad_alloc&) {
      FreeSamples(s);
      return false;
    }
    s.allocatedRecords = records;
  }
  s.cacheKey = DataStamp(s.source);
  return true;
}

// The sample of one channel at one record with its value v.
EtaSample Sample(EtaChannel& c, std::int64_t time, std::int64_t v) {
  if (v == -1 || TRACE_TimeIsUnset(time)) return EtaSample{0, kNoEnergy, static_cast<std::int32_t>(v)};
  // The products are wide: long gaps and large values overflow 64 bits.
  if (!c.overflow) {
    const Wide sum = Wide{c.integral} + Wide{v} * (Wide{time} - c.lastTime);
    if (Fits(sum))
      c.integral = static_cast<std::int64_t>(sum);
    else
      c.overflow = true;
  }
  c.lastTime = time;
  c.lastValue = static_cast<std::int32_t>(v);
  return EtaSample{time, c.overflow ? kNoEnergy : c.integral / kUnitsPerMicrosecond, c.lastValue};
}

// Computes the samples of every channel up to the block that holds the
// record index (relative to the first record); false on a read error (the
// samples before it stay computed).
bool FillTo(std::int32_t index) {
  EtaState& s = g_state;
  TraceObject* o = s.source;
  const std::int32_t records = std::min(RecordCount(o), s.allocatedRecords);
  const std::int32_t end = static_cast<std::int32_t>(
      std::min<std::int64_t>((std::int64_t{index} / kEtaBlockRecords + 1) * kEtaBlockRecords, records));
  TraceRecord record;
  for (std::int32_t i = s.samplesFilled; i < end; ++i) {
    TRACE_ClearRecord(record);
    if (!o->readFn || o->readFn(o, o->First() + i, &record, kTraceReadAll) != 0) {
      s.samplesFilled = i;
      return false;
    }
    for (int k = 0; k < s.channelCount; ++k) {
      EtaChannel& c = s.channels[k];
      const std::int64_t v = c.item.value ? c.item.value(record, c.item, o) : -1;
      c.samples[static_cast<std::size_t>(i)] = Sample(c, record.timestamp, v);
    }
  }
  s.samplesFilled = std::max(s.samplesFilled, end);
  return true;
}

// Finds the samples with a value around the record at a time: the nearest
// at or before it, the next after it.
bool FindPair(int channel, std::int32_t at, EtaChannel& c) {
  const TraceObject* o = g_state.source;
  EtaSample s;
  bool found = false;
  for (std::int32_t r = std::min(at, o->Last()); r >= o->First(); --r) {
    if (!ETA_GetSample(channel, r, &s)) return false;
    if ((found = HasValue(s))) break;
  }
  if (!found) return false;
  EtaSample next;
  found = false;
  for (std::int32_t r = std::max(at + 1, o->First()); r <= o->Last(); ++r) {
    if (!ETA_GetSample(channel, r, &next)) return false;
    if ((found = HasValue(next))) break;
  }
  if (!found) return false;
  c.before = s;
  c.after = next;
  return true;
}

}  // namespace

EtaState& ETA_State() { return g_state; }

int ETA_GetSample(int channel, std::int32_t record, EtaSample* out) {
  if (!Validate()) return 0;
  EtaState& s = g_state;
  if (channel < 0 || channel >= s.channelCount) return 0;
  if (record < s.source->First() || record > s.source->Last()) return 0;
  const std::int32_t index = record - s.source->First();
  if (index >= s.allocatedRecords) return 0;
  if (index >= s.samplesFilled && !FillTo(index) && index >= s.samplesFilled) return 0;
  *out = s.channels[channel].samples[static_cast<std::size_t>(index)];
  return 1;
}

int ETA_GetAnalogValues(std::int64_t t, std::int64_t* energy, std::int64_t* valueSum) {
  if (TRACE_TimeIsUnset(t) || !Validate()) return -1;
  EtaState& s = g_state;
  Wide total = 0;
  std::int64_t values = 0;
  bool located = false;
  std::int32_t at = 0;
  for (int k = 0; k < s.channelCount; ++k) {
    EtaChannel& c = s.channels[k];
    // A time at the after sample is searched again, so that the value sum
    // is that of the sample at the time.
    if (c.before.time > c.after.time || t < c.before.time || t >= c.after.time) {
      ForgetPair(c);
      if (!located) {
        if (ANA_FindRecordByTime(s.source, t, &at, kTraceReadTime) != 0) return -1;
        located = true;
      }
      if (!FindPair(k, at, c)) return -1;
    }
    const EtaSample& b = c.before;
    const EtaSample& a = c.after;
    if (b.time == a.time || b.energy == kNoEnergy || a.energy == kNoEnergy) return -1;
    total += Wide{b.energy} + (Wide{a.energy} - b.energy) * (Wide{t} - b.time) / (Wide{a.time} - b.time);
    values += b.value;
  }
  if (s.channelCount == 0 || !Fits(total)) return -1;
  if (energy) *energy = static_cast<std::int64_t>(total);
  if (valueSum) *valueSum = values;
  return 0;
}

void ETA_SelectChannels(const ListItem* items, int count, TraceObject* source) {
  EtaState& s = g_state;
  count = std::clamp(count, 0, kEtaMaxChannels);
  for (int i = 0; i < count; ++i) s.channels[i].item = items[i];
  s.selectedCount = count;
  if (source) s.source = source;
  s.cacheKey = -1;
}

void ETA_Reset() {
  EtaState& s = g_state;
  s.channelCount = 0;
  s.selectedCount = 0;
  FreeSamples(s);
  s.cacheKey = -1;
}

void ETA_SetAnalogSource(TraceKind kind, const EtaAnalogSource& source) {
  EtaAnalogSource& slot = kind == TraceKind::Integrator ? g_integrator : g_probe;
  // The analysis must not keep an object that its back-end withdraws.
  if (slot.object && slot.object != source.object && g_state.source == slot.object) {
    g_state.source = nullptr;
    g_state.cacheKey = -1;
  }
  slot = source;
}

const EtaAnalogSource& ETA_AnalogSource(TraceKind kind) { return SourceOfKind(kind); }
