// The group queries that trace lists and analyses make once per line or
// record: 1000 groups of 256 bytes with gaps between them, asked for the
// addresses of a program run (consecutive instructions) and for scattered
// addresses.  Figures are queries per second; the goal is that a run of
// consecutive addresses costs no search (well above 50 million per second)
// and scattered addresses stay a binary search (above 5 million).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/host/state.h"
#include "trace/group.h"

namespace {

constexpr std::uint32_t kBase = 0x10000000;
constexpr std::uint32_t kGroups = 1000;
constexpr std::uint32_t kStride = 0x180;  // 0x100 bytes in a group, 0x80 outside

void MakeGroups() {
  KVN_ResetAll();
  for (std::uint32_t i = 0; i < kGroups; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "g%u", i % 50);
    const std::uint32_t start = kBase + i * kStride;
    GROUP_AddRange(AddressValue{start, 0}, AddressValue{start + 0xFF, 0}, name, 1, 1 + i % 16, 0, 0);
  }
}

void BM_GroupOfConsecutiveAddresses(benchmark::State& state) {
  MakeGroups();
  std::uint32_t offset = kBase;
  std::int64_t sum = 0;
  for (auto _ : state) {
    sum += GROUP_IndexOfAddress(AddressValue{offset, 0});
    offset += 4;
    if (offset >= kBase + kGroups * kStride) offset = kBase;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  KVN_ResetAll();
}
BENCHMARK(BM_GroupOfConsecutiveAddresses);

void BM_GroupOfScatteredAddresses(benchmark::State& state) {
  MakeGroups();
  std::vector<std::uint32_t> offsets(4096);
  std::uint32_t x = 12345;
  for (std::uint32_t& o : offsets) {
    x = x * 1664525u + 1013904223u;
    o = kBase + x % (kGroups * kStride);
  }
  std::size_t i = 0;
  std::int64_t sum = 0;
  for (auto _ : state) {
    sum += GROUP_ColorOfAddress(AddressValue{offsets[i], 0});
    i = (i + 1) & (offsets.size() - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  KVN_ResetAll();
}
BENCHMARK(BM_GroupOfScatteredAddresses);

}  // namespace
