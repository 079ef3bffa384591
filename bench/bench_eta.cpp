// The sample computation of the energy analysis.  The goal: 20 million
// samples per second or more.
//
// An analog trace of 4 million records with two channels is made by the
// read callback from the record number (times 1000 units apart, values
// that follow the number); every sample of both channels is computed, in
// record order, as the list and statistics ask for them.  Before the figure
// is reported the last sample is checked against the sum computed here;
// the bench fails (exit status 1) when it differs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/setup_failure.h"
#include "trace/core/traceobj.h"
#include "trace/eta.h"
#include "trace/items/listitem.h"

namespace {

constexpr std::int32_t kRecords = 4'000'000;
constexpr int kChannels = 2;
constexpr std::int64_t kStep = 1000;

[[noreturn]] void Fail(const char* what) { BENCH_SetUpFailed(what); }

std::uint32_t ValueAt(std::int32_t n, std::intptr_t channel) {
  return static_cast<std::uint32_t>(100 + (n % 64) + 1000 * channel);
}

int ReadAnalog(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || n >= kRecords) return 0x400;
  out->timestamp = std::int64_t{n} * kStep;
  out->context[0] = ValueAt(n, 0);
  out->context[1] = ValueAt(n, 1);
  return 0;
}
int Ready(TraceObject*, const void*) { return 1; }

std::int64_t ChannelValue(const TraceRecord& r, const ListItem& item, TraceObject*) {
  return r.context[item.channel];
}

int Channels(const ListItem** out) {
  static ListItem items[kChannels];
  for (int k = 0; k < kChannels; ++k) {
    items[k].flags = kItemJaxtel;
    items[k].byteIndex = kItemAnalog;
    items[k].channel = k;
    items[k].value = &ChannelValue;
    out[k] = &items[k];
  }
  out[kChannels] = nullptr;
  return kChannels;
}

void BM_EtaSamples(benchmark::State& state) {
  TraceSource object;
  ANA_InitObject(&object);
  object.kind = TraceKind::Jaxtel;
  object.readFn = &ReadAnalog;
  object.stateFn = &Ready;
  object.hasTimestamps = 1;
  *object.firstCell = 0;
  *object.lastCell = kRecords - 1;
  ANA_RecordsChanged(&object);
  ETA_SetAnalogSource(TraceKind::Jaxtel, {&object, &Channels});
  EtaSample last;
  for (auto _ : state) {
    ETA_Reset();
    for (int k = 0; k < kChannels; ++k)
      for (std::int32_t r = 0; r < kRecords; ++r)
        if (!ETA_GetSample(k, r, &last)) Fail("a sample is missing");
    benchmark::DoNotOptimize(last);
  }
  // The energy of channel 1 at the last record.
  std::int64_t integral = 0;
  for (std::int32_t n = 1; n < kRecords; ++n) integral += std::int64_t{ValueAt(n, 1)} * kStep;
  if (last.energy != integral / 12800 || last.time != (kRecords - 1) * kStep) {
    std::fprintf(stderr, "energy %lld, expected %lld\n", static_cast<long long>(last.energy),
                 static_cast<long long>(integral / 12800));
    Fail("the last sample differs");
  }
  ETA_Reset();
  ETA_SetAnalogSource(TraceKind::Jaxtel, {});
  state.SetItemsProcessed(state.iterations() * kRecords * kChannels);
}
BENCHMARK(BM_EtaSamples)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
