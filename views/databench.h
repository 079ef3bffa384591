// Data.BENCHMARK: measures the memory system and the instruction throughput
// of the target with measuring kernels that the user has loaded into the
// code range.  Each kernel is called as a subroutine of the target (the
// target-call machinery, hll/hllcall.h) with a parameter block in target
// memory, timed by the run-time counter, its repeat count calibrated to runs
// of about a second (50 ms with /QUICK) and checked against a reference
// variant; the rates and latencies of every memory level end in a result
// window.  Registers and the memory the benchmark writes (the return slot,
// the parameter block and the call's stack) are put back however it ends;
// the kernel's data area is the kernel's to use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The parameter block at the start of the data range (32 bytes, every word
// in the target's byte order).
struct BenchmarkParameterBlock {
  std::uint32_t dataArea = 0;   // address of the kernel's data area
  std::uint32_t reserved1 = 0;
  std::uint32_t blockSize = 0;  // after the run: the kernel's result word
  std::uint32_t code = 0;       // the kernel code; 0 when the kernel has finished
  std::uint32_t count = 0;      // repeat count
  std::uint32_t wait = 0;       // wait-loop cycles of the latency kernels
  std::uint32_t reserved2 = 0;
  std::uint32_t step = 0;       // line size, or half the block for copies
};
inline constexpr std::uint32_t kBenchBlockBytes = 32;
// The block's bytes in the target's order, and back.
std::array<std::uint8_t, kBenchBlockBytes> BENCH_EncodeBlock(const BenchmarkParameterBlock& block, bool littleEndian);
BenchmarkParameterBlock BENCH_DecodeBlock(const std::uint8_t* bytes, bool littleEndian);

// The memory levels of the result.
inline constexpr int kBenchIc = 0, kBenchDc = 1, kBenchL2 = 2, kBenchL3 = 3, kBenchMem = 4;
inline constexpr int kBenchLevels = 5;
// Rates of a level: the five block rates, then the three random ones.
inline constexpr int kBenchRead = 0, kBenchWrite = 1, kBenchLibWrite = 2, kBenchCopy = 3, kBenchLibCopy = 4;
inline constexpr int kBenchRandomRead = 5, kBenchRandomWrite = 6, kBenchRandomCopy = 7;
inline constexpr int kBenchRates = 8;
// A figure that was not determined.
inline constexpr std::int64_t kBenchNotDetermined = -1;

struct BenchmarkLevel {
  bool present = false;
  std::uint32_t cacheSize = 0;
  std::uint32_t blockSize = 0;
  std::array<std::int64_t, kBenchRates> rates{};  // bytes or accesses per second
  std::array<bool, kBenchRates> doubtful{};
  std::int64_t nearLatency = 0;  // picoseconds
  std::int64_t farLatency = 0;
};

struct BenchmarkResult {
  std::uint32_t maxSize = 0;
  std::int64_t peakMips = kBenchNotDetermined;  // thousandths
  std::int64_t dhrystoneMips = kBenchNotDetermined;
  std::int64_t dhrystonesPerSecond = kBenchNotDetermined;
  std::int64_t tolerance = kBenchNotDetermined;  // thousandths of a percent
  std::array<BenchmarkLevel, kBenchLevels> levels{};
};
// The result of the last benchmark that finished.
const BenchmarkResult& BENCH_LastResult();

// The rate of a measured kernel k (time a) against its reference k+1
// (time b), over size bytes repeated count times: count x 1,600,000,000 x
// (size / 64) / ((a - b) / 256); not determined when b is not below a, b is
// at most a / 4, or the difference is below 256 units.
std::int64_t BENCH_Rate(std::int64_t a, std::int64_t b, std::uint32_t size, std::uint64_t count);

// The cells of the result window (12 characters each).
std::string BENCH_FormatBytes(std::int64_t bytesPerSecond);
std::string BENCH_FormatFrequency(std::int64_t perSecond);
std::string BENCH_FormatLatency(std::int64_t picoseconds);
// A MIPS figure in thousandths: "4.500" below 10000, else the rounded integer.
std::string BENCH_FormatMips(std::int64_t thousandths);

// Data.BENCHMARK <code range> [<data range> [<second data range>]]
//   [<IC-size> [<DC-size> [<L2-size> [<L3-size>]]]] [/DIAG] [/QUICK]
int DATA_BenchmarkCommand(std::uintptr_t value);
