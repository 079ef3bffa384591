// Decompression of a full recording of the integrator (512K records) in
// both stream formats of the module, compressed by the emulated module:
// the classic interface's tag and data streams in blocks of 256 records
// (tags in groups of 2048) and the newer interface's pages of 512
// records; beside zcat of the same records gzip-packed.  The records are
// those of a logic recording: a counting bus, slow control lines, idle
// pods, short timestamp steps.  Figures are bytes of record data per
// second (real time: 38 bytes a classic record, 24 a page record); the
// goal of each decoder is 200 MB/s or more.  Then the classic recording
// is uploaded from the integrator module of the loopback box emulator
// (Ethernet transport on 127.0.0.1) and read sequentially as trace records
// through the Integrator source's 250 MHz reader (the goal is 5 million
// records/s or more).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ethernet_session.h"
#include "bench/gzip_pack.h"
#include "emu/emumsg.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslasource.h"
#include "trace/methods/anahw.h"
#include "tests/support/integrator_emulator_upload.h"
#include "trace/integrator/hslaupload.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr int kRecords = 512 * 1024;

struct Classic {
  Bytes raw;                     // 38 bytes a record, the uncompressed form
  std::vector<Bytes> tags;       // one per group of 2048
  std::vector<Bytes> data;       // one per block of 256
};

struct Newer {
  Bytes raw;                     // 24 bytes a record
  std::vector<Bytes> pages;      // one per page of 512
};

const Classic& ClassicRecording() {
  static const Classic c = [] {
    Classic out;
    std::mt19937 rng(146);
    std::vector<hsla_emu::ClassicRecord> records(kRecords);
    std::uint32_t ticks = 0;
    std::uint32_t counter = 0;
    std::uint8_t control = 0;
    for (auto& r : records) {
      ticks = (ticks + 1 + (rng() % 32 == 0 ? rng() % 4000 : 0)) & 0xFFFFFFu;
      ++counter;
      if (rng() % 64 == 0) control = static_cast<std::uint8_t>(rng());
      r.tagBits = 1;
      r.ticks = ticks;
      r.data[0] = static_cast<std::uint8_t>(counter);
      r.data[1] = static_cast<std::uint8_t>(counter >> 8);
      r.data[4] = control;
      r.data[9] = 0xFF;
      const auto raw = hsla_emu::RawRecord(r);
      out.raw.insert(out.raw.end(), raw.begin(), raw.end());
    }
    for (int g = 0; g < kRecords; g += kHslaTimestampGroup)
      out.tags.push_back(hsla_emu::EncodeTags({records.begin() + g, records.begin() + g + kHslaTimestampGroup}));
    for (int b = 0; b < kRecords; b += kHslaBlockRecords)
      out.data.push_back(hsla_emu::EncodeData({records.begin() + b, records.begin() + b + kHslaBlockRecords}, false));
    return out;
  }();
  return c;
}

const Newer& NewerRecording() {
  static const Newer n = [] {
    Newer out;
    std::mt19937 rng(121);
    std::vector<hsla_emu::PageRecord> records(kRecords);
    std::uint64_t time = 1000;
    std::uint32_t counter = 0;
    std::uint32_t control = 0;
    for (auto& r : records) {
      time += 1 + (rng() % 32 == 0 ? rng() % 4000 : 0);
      if (rng() % 4 == 0) ++counter;
      if (rng() % 64 == 0) control = rng() & 0xFF;
      r.a = counter & 0xFFFF;
      r.b = control;
      r.c = 0;
      r.d = 0xFF;
      r.t = static_cast<std::uint32_t>(time);
      r.h = static_cast<std::uint32_t>(time >> 32);
      std::uint8_t raw[kHslaPageRecordBytes] = {};
      HSLA_Put32(raw, r.a);
      HSLA_Put32(raw + 4, r.b);
      HSLA_Put32(raw + 8, r.c);
      HSLA_Put32(raw + 12, r.t);
      HSLA_Put32(raw + 16, r.h);
      raw[20] = static_cast<std::uint8_t>(r.d);
      raw[21] = static_cast<std::uint8_t>(r.d >> 8);
      out.raw.insert(out.raw.end(), raw, raw + sizeof raw);
    }
    for (int p = 0; p < kRecords; p += kHslaPageRecords)
      out.pages.push_back(hsla_emu::EncodePage({records.begin() + p, records.begin() + p + kHslaPageRecords}));
    return out;
  }();
  return n;
}

std::size_t Total(const std::vector<Bytes>& v) {
  std::size_t n = 0;
  for (const Bytes& b : v) n += b.size();
  return n;
}

void BM_ClassicStreams(benchmark::State& state) {
  const Classic& c = ClassicRecording();
  std::vector<HslaWorkRecord> work(kRecords);
  auto decode = [&] {
    for (std::size_t g = 0; g < c.tags.size(); ++g)
      HSLA_DecodeBits(&work[g * kHslaTimestampGroup], c.tags[g].data(), c.tags[g].size(), kHslaTimestampGroup);
    for (std::size_t b = 0; b < c.data.size(); ++b)
      HSLA_DecodeRecords(&work[b * kHslaBlockRecords], c.data[b].data(), c.data[b].size(), kHslaBlockRecords, false);
  };
  decode();
  for (int i = 0; i < kRecords; ++i)
    if (!std::equal(work[i].begin(), work[i].begin() + kHslaRawRecord, c.raw.begin() + i * kHslaRawRecord)) {
      state.SkipWithError("decoded records differ");
      return;
    }
  for (auto _ : state) {
    decode();
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.raw.size()));
  state.counters["packed_ratio"] =
      static_cast<double>(Total(c.tags) + Total(c.data)) / static_cast<double>(c.raw.size());
}

void BM_Pages(benchmark::State& state) {
  const Newer& n = NewerRecording();
  std::vector<HslaPageRecord> out(kHslaPageRecords);
  for (std::size_t p = 0; p < n.pages.size(); ++p) {
    const bool same = HSLA_DecompressPages(out.data(), n.pages[p].data(), n.pages[p].size(), kHslaPageRecords) ==
                          kHslaPageRecords &&
                      std::memcmp(out.data(), n.raw.data() + p * kHslaPageRecords * kHslaPageRecordBytes,
                                  kHslaPageRecords * kHslaPageRecordBytes) == 0;
    if (!same) {
      state.SkipWithError("decoded pages differ");
      return;
    }
  }
  for (auto _ : state)
    for (const Bytes& page : n.pages)
      benchmark::DoNotOptimize(HSLA_DecompressPages(out.data(), page.data(), page.size(), kHslaPageRecords));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n.raw.size()));
  state.counters["packed_ratio"] = static_cast<double>(Total(n.pages)) / static_cast<double>(n.raw.size());
}

void Zcat(benchmark::State& state, const Bytes& records, const char* name) {
  const fs::path gz = fs::temp_directory_path() / (std::string("kvn_bench_") + name + "_" + std::to_string(::getpid()) + ".gz");
  const Bytes packed = bench::GzipPack(records, 6);
  std::ofstream(gz, std::ios::binary)
      .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
  const std::string command = "zcat " + gz.string() + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("zcat failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
  state.counters["packed_ratio"] = static_cast<double>(packed.size()) / static_cast<double>(records.size());
  fs::remove(gz);
}

void BM_ZcatClassic(benchmark::State& state) { Zcat(state, ClassicRecording().raw, "hsla_classic"); }
void BM_ZcatPages(benchmark::State& state) { Zcat(state, NewerRecording().raw, "hsla_pages"); }

void BM_ReadRecordSequential(benchmark::State& state) {
  auto rec = std::make_shared<hsla_emu::Recording>();
  std::mt19937 rng(250);
  rec->classic = hsla_emu::MakeClassic(rng, kRecords - 2, 0, 1000000).records;
  benchlink::EthernetSession session(1472, [rec](LinkBoxEmulator& box) {
    auto lock = box.Lock();
    box.integrator.present = true;
    box.integrator.counter = static_cast<std::uint32_t>(rec->classic.size());
    box.integrator.readStream = [rec](EmuMessage& m, bool newer) { return rec->Answer(m, newer); };
  });
  if (session.error()) {
    state.SkipWithError(session.error());
    return;
  }
  // The source's callbacks (the program's start-up is not run here).
  HSLA_RegisterSource();
  ANA_Hardware().integrator = 1;
  HSLA_Reset(0);
  // The module holds the recording; the first read of the source uploads
  // it, the iterations read it.
  HSLA_Runtime().uploadNeeded = true;
  TraceSource& source = HSLA_Source();
  const auto listed = static_cast<std::int32_t>(rec->classic.size() - 1);
  if (source.stateFn(&source, nullptr) != 1 || source.First() != -listed) {
    state.SkipWithError("the integrator did not take the module's recording");
    ANA_Hardware().integrator = 0;
    return;
  }
  TraceRecord record;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (std::int32_t n = source.First(); n <= source.Last(); ++n) {
      source.readFn(&source, n, &record, kTraceReadAll & ~kTraceReadAddress);
      sum += record.control[0] + record.formatWord64 + static_cast<std::uint64_t>(record.timestamp);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * listed);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * listed, benchmark::Counter::kIsRate);
  ANA_Hardware().integrator = 0;
}

BENCHMARK(BM_ClassicStreams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZcatClassic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZcatPages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadRecordSequential)->Unit(benchmark::kMillisecond);

}  // namespace
