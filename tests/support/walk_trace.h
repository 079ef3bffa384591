// A large synthetic program trace for the speed goals of the statistic
// walk: an execution log in QEMU's "-d exec" form over many functions and
// the program-record trace file made from it (one 20-byte program fetch per
// log line, record i at time i x 128).  The log names the function of every
// line last, so `awk '{ n[$NF]++ }'` counts the records per function, and a
// symbol file in the form of `nm -S` gives the function ranges.  Written
// into the build tree when a benchmark starts; nothing of it is committed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "trace/core/tracefile.h"

namespace walktrace {

constexpr std::uint32_t kBase = 0x10000000;
constexpr std::uint32_t kFunctionSize = 0x100;  // 64 instructions each
constexpr std::int64_t kTick = 128;

struct Options {
  std::int64_t records = 10'000'000;
  int functions = 2000;
  std::uint32_t seed = 1;
};

// The name of function k, at kBase + k * kFunctionSize.
inline std::string FunctionName(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04d", k);
  return name;
}

// What the walk did per function: records and how often it became current.
struct Counts {
  std::vector<std::int64_t> records;
  std::vector<std::int64_t> intervals;
};

// The walk: fn(function, first instruction, instructions) for each
// straight run through a function, in order, up to options.records
// instructions.  A run goes through a function for 1 to 32 instructions
// from a random start, then the walk goes to another function: half of the
// time one of a hot set of 16, else any.
template <class Fn>
void ForEachRun(const Options& options, Fn fn) {
  const int n = options.functions;
  if (n <= 0) return;
  std::uint32_t state = options.seed ? options.seed : 1;
  auto random = [&state] {  // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  int current = -1;
  std::int64_t i = 0;
  while (i < options.records) {
    const std::uint32_t r = random();
    int next = (r & 1) ? static_cast<int>((r >> 1) % 16 % n) : static_cast<int>((r >> 1) % n);
    if (next == current) next = (next + 1) % n;
    if (n == 1) next = 0;
    const std::uint32_t offset = (r >> 20) % (kFunctionSize / 4);
    std::uint32_t run = 1 + (r >> 8) % 32;
    if (offset + run > kFunctionSize / 4) run = kFunctionSize / 4 - offset;
    if (run > options.records - i) run = static_cast<std::uint32_t>(options.records - i);
    current = next;
    fn(next, offset, run);
    i += run;
  }
}

// Writes the trace file, the log and the symbol file (any path may be
// empty to leave that file out).
inline Counts Write(const std::string& tracePath, const std::string& logPath, const std::string& symsPath,
                    const Options& options = {}) {
  const int n = options.functions;
  if (n <= 0) return {};
  Counts counts{std::vector<std::int64_t>(n), std::vector<std::int64_t>(n)};
  if (!symsPath.empty()) {
    std::ofstream syms(symsPath);
    for (int k = 0; k < n; ++k) {
      char line[64];
      std::snprintf(line, sizeof line, "%08x %08x T %s\n", kBase + k * kFunctionSize, kFunctionSize,
                    FunctionName(k).c_str());
      syms << line;
    }
  }
  constexpr unsigned kSize = 20;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace(nullptr, std::fclose);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(nullptr, std::fclose);
  if (!tracePath.empty()) {
    trace.reset(std::fopen(tracePath.c_str(), "wb"));
    if (!trace) return counts;
    TraceFileHeader h;
    h.timestamps = 1;
    h.recordFormat = 0;
    h.flags = static_cast<std::uint8_t>(h.flags & ~7u);
    h.sizeWord = (h.sizeWord & ~0xFFu) | kSize;
    h.count = static_cast<std::uint32_t>(options.records);
    h.last = static_cast<std::int32_t>(options.records - 1);
    std::vector<std::uint8_t> head(kTraceDataOffset, 0);
    std::copy(kTraceAnalyzerMagic, kTraceAnalyzerMagic + kTraceMagicSize, head.begin());
    h.Encode(head.data() + kTraceMagicSize);
    std::fwrite(head.data(), 1, head.size(), trace.get());
  }
  if (!logPath.empty()) {
    log.reset(std::fopen(logPath.c_str(), "w"));
    if (!log) return counts;
  }
  std::vector<std::string> names(n);
  for (int k = 0; k < n; ++k) names[k] = FunctionName(k);
  std::vector<std::uint8_t> block;
  block.reserve(4096 * kSize);
  int current = -1;
  std::int64_t i = 0;
  ForEachRun(options, [&](int next, std::uint32_t offset, std::uint32_t run) {
    if (next != current) ++counts.intervals[next];
    current = next;
    for (std::uint32_t s = 0; s < run; ++s, ++i) {
      const std::uint32_t pc = kBase + next * kFunctionSize + (offset + s) * 4;
      ++counts.records[next];
      if (trace) {
        std::uint8_t rec[kSize] = {};
        StoreU64LE(rec, static_cast<std::uint64_t>(i * kTick));
        StoreU32LE(rec + 8, pc);
        rec[18] = 2;  // a program fetch
        block.insert(block.end(), rec, rec + kSize);
        if (block.size() >= 4096 * kSize) {
          std::fwrite(block.data(), 1, block.size(), trace.get());
          block.clear();
        }
      }
      if (log)
        std::fprintf(log.get(), "Trace 0: 0x7f0000000000 [00000000/%08x/00000000/ff000000] %s\n", pc,
                     names[next].c_str());
    }
  });
  if (trace) std::fwrite(block.data(), 1, block.size(), trace.get());
  return counts;
}

// The flow form of the walk: one flow record per straight run, with the
// address of its first instruction and the number of its instructions, at
// the time of its first instruction (instruction i at i x kTick); no change
// of flow is taken, so the functions must hold straight code.
struct FlowRun {
  std::uint32_t start = 0;
  std::uint32_t instructions = 0;
  std::int64_t time = 0;
};
inline Counts FlowRuns(std::vector<FlowRun>* runs, const Options& options = {}) {
  const int n = options.functions;
  if (n <= 0) return {};
  Counts counts{std::vector<std::int64_t>(n), std::vector<std::int64_t>(n)};
  runs->clear();
  int current = -1;
  std::int64_t i = 0;
  ForEachRun(options, [&](int next, std::uint32_t offset, std::uint32_t run) {
    if (next != current) ++counts.intervals[next];
    current = next;
    counts.records[next] += run;
    runs->push_back({kBase + next * kFunctionSize + offset * 4, run, i * kTick});
    i += run;
  });
  return counts;
}

}  // namespace walktrace
