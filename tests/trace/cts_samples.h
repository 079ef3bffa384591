// Samples of the cache model without a replay behind them, for the tests and
// benchmarks of what reads them (the cache profile chart): an analysis in
// cache mode over a trace object of cleared records, whose one checkpoint
// interval holds the samples given, one every 256 records.  The six stacked
// values that CTS_ReadSample gives a cache unit are turned back into the
// cache summary of each sample, so that the unit reads exactly them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "trace/core/traceobj.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsmodel.h"

class CtsTestSamples {
 public:
  using Values = std::array<std::uint32_t, 6>;
  struct Entry {
    std::int64_t time = 0;
    Values values{};
  };

  CtsTestSamples() {
    ANA_InitObject(&object_);
    object_.readFn = &ReadCleared;
    object_.stateFn = &Loaded;
  }
  ~CtsTestSamples() { Close(); }
  CtsTestSamples(const CtsTestSamples&) = delete;
  CtsTestSamples& operator=(const CtsTestSamples&) = delete;

  // Opens the analysis with as many samples as entries (at least one), the
  // entries' times, and the stacked values of a cache unit (IC, DC, L2 or
  // L3); the other units of the samples read 0.
  void Fill(CtsUnit unit, const std::vector<Entry>& entries) {
    Close();
    const auto count = static_cast<std::int32_t>(std::max<std::size_t>(entries.size(), 1));
    object_.recordCount = count * kCtsSampleRecords;
    *object_.firstCell = 0;
    *object_.lastCell = object_.recordCount - 1;
    CTS_TraceObject() = &object_;
    CTS_ForcedShift() = 0;
    CTS_OpenAnalysis(false);
    CtsAnalysis& a = *CTS_AnalysisCell();
    a.cacheMode = 1;
    a.windowStart = 0;
    a.windowEnd = count * kCtsSampleRecords;
    // One interval holds every sample.
    a.shift = 8;
    while ((std::int64_t{1} << a.shift) < std::int64_t{a.windowEnd}) ++a.shift;
    samples_.assign(static_cast<std::size_t>(count), CtsSample{});
    for (std::size_t n = 0; n < entries.size(); ++n) samples_[n].time = entries[n].time;
    Add(unit, entries);
    context_ = std::make_unique<CtsContext>();
    context_->interval.samples = samples_.data();
    context_->interval.sampleCount = static_cast<std::uint32_t>(count);
    a.checkpoints.assign(2, nullptr);
    a.checkpoints[0] = context_.get();
  }

  // The stacked values of a further cache unit in the samples filled (the
  // entries' times are not used).
  void Add(CtsUnit unit, const std::vector<Entry>& entries) {
    for (std::size_t n = 0; n < entries.size() && n < samples_.size(); ++n) {
      const Values& v = entries[n].values;
      // first = hits + misses + unknown + rw + nt, second = misses + unknown
      // + rw + nt, third = misses + rw + nt, fourth = misses + nt, fifth =
      // misses, sixth = victims (all modulo 2^32).
      samples_[n].caches[static_cast<std::size_t>(unit)] =
          CtsSampleCache{v[0] - v[1], v[4], v[1] - v[2], v[5], v[3] - v[4], v[2] - v[3]};
    }
  }

  // Drops the analysis (the samples with it).
  void Close() {
    if (CtsAnalysis* a = CTS_AnalysisCell().get()) a->checkpoints.assign(a->checkpoints.size(), nullptr);
    if (CTS_TraceObject() == &object_) {
      CTS_ReleaseAll();
      CTS_TraceObject() = nullptr;
      CTS_ForcedShift() = 0;
    }
    context_.reset();
    samples_.clear();
  }

 private:
  static int Loaded(TraceObject*, const void*) { return 1; }
  static int ReadCleared(TraceObject*, std::int32_t, TraceRecord* out, std::uint32_t) {
    TRACE_ClearRecord(*out);
    return 0;
  }

  TraceSource object_;
  std::unique_ptr<CtsContext> context_;
  std::vector<CtsSample> samples_;
};
