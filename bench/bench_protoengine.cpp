// The protocol engine over a long recording: the decode of 1 000 000
// records by a two-stage decoder (one event per sample, and one event per
// 16 samples above it) with the index build, and the walk of a list
// screen (60 records from a scattered start) through the events of each
// record.  Figures: records decoded per second (the goal: one pass, well
// above 10 million per second) and screens per second (the goal: a walk
// from the cursor, independent of the recording's length).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/host/state.h"
#include "trace/analyzer/protoengine.h"

namespace {

constexpr std::int32_t kRecords = 1000000;
constexpr std::int64_t kRecordTime = 1280;  // 100 ns a record

struct Event {
  std::int64_t time;
  std::uint32_t number;
  std::uint32_t level;
};

std::int32_t ReadSample(ProtoAnalysisState*, std::int64_t n, std::int64_t* time, std::uint32_t* values) {
  *time = n * kRecordTime;
  values[0] = static_cast<std::uint32_t>(n >> 3) & 1;
  return 0;
}

std::int32_t Samples(ProtoAnalysisState* s, void* buffer, std::int32_t capacity, const void*, std::int32_t count,
                     void*) {
  if (count > capacity) return PROTO_STAGE_FULL;
  auto* out = static_cast<Event*>(buffer);
  std::uint32_t values[PROTO_MAX_CHANNELS + PROTO_RAW_VALUES];
  for (std::int32_t i = 0; i < count; ++i) {
    std::int64_t t = 0;
    s->services.sample(s, i, &t, values);
    out[i] = Event{t, static_cast<std::uint32_t>(i), values[0]};
  }
  return count;
}

std::int32_t Groups(ProtoAnalysisState*, void* buffer, std::int32_t capacity, const void* below, std::int32_t count,
                    void*) {
  const auto* in = static_cast<const Event*>(below);
  auto* out = static_cast<Event*>(buffer);
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < count; i += 16) {
    if (n == capacity) return PROTO_STAGE_FULL;
    out[n++] = in[i];
  }
  return n;
}

void Display(ProtoAnalysisState* s, const void*, void*) { s->services.print(s, "event"); }

void Prepare(ProtoAnalysisState& s) {
  PROTO_InitState(s);
  s.services.allocate = &PROTO_AllocBlock;
  s.services.release = &PROTO_FreeBlock;
  s.services.sample = &ReadSample;
  s.services.print = &PROTO_PrintText;
  s.services.printFormatted = &PROTO_PrintFormatted;
  s.services.output = &PROTO_OutputControl;
  s.sampleReader = &ReadSample;
  PROTO_SetLevelDecoder(&s, &Samples, nullptr, sizeof(Event), 1);
  PROTO_SetLevelDecoder(&s, &Groups, nullptr, sizeof(Event), 2);
  PROTO_SetLevelFormatter(&s, &Display, nullptr, 1);
  PROTO_SetLevelFormatter(&s, &Display, nullptr, 2);
}

void BM_DecodeAndIndex(benchmark::State& state) {
  KVN_ResetAll();
  ProtoAnalysisState s{};
  Prepare(s);
  std::uint32_t key = 0;
  for (auto _ : state) {
    const int r = PROTO_AllocBuffers(s, nullptr, ++key, kRecords + 16, 0, kRecords - 1);
    if (r != 1) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(s.indexCount);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  PROTO_Unload(s);
}
BENCHMARK(BM_DecodeAndIndex)->Unit(benchmark::kMillisecond);

void BM_ListScreen(benchmark::State& state) {
  KVN_ResetAll();
  ProtoAnalysisState s{};
  Prepare(s);
  if (PROTO_AllocBuffers(s, nullptr, 1, kRecords + 16, 0, kRecords - 1) != 1) state.SkipWithError("decode failed");
  std::int32_t start = 12345;
  for (auto _ : state) {
    start = (start + 104729) % (kRecords - 100);
    std::int32_t cursor = PROTO_FindIndexEntry(s, start, 0, false);
    std::int32_t record = start;
    int lines = 0;
    while (record < start + 60) {
      int stage = 0;
      std::int32_t event = 0;
      std::int64_t time = 0;
      lines += PROTO_NextEvent(s, cursor, record, 0, &stage, &event, &time);
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations());
  PROTO_Unload(s);
}
BENCHMARK(BM_ListScreen);

}  // namespace
