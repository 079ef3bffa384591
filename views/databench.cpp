// Data.BENCHMARK: the set-up, the kernel runs, calibration and checks, the
// measurements of every level and the result window.
#include "views/databench.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/cbf.h"
#include "core/host/diag.h"
#include "core/host/fmt.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emumem.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "emu/emuvco.h"
#include "hll/hllcall.h"
#include "views/cacheview.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// ---- Layout of the ranges ----
constexpr std::uint32_t kCodeArea = 16384;         // without a data range: the code part of the code range
// Range sizes are rounded down to multiples of 8, so 16376 fails here and 16384 is the smallest
// size that passes. The later check on the data area asks for more: 16384 + 512 + 1024 = 17920
// bytes in all.
constexpr std::uint32_t kCodeRangeMin = 16377;     // the code range without a data range
constexpr std::uint32_t kReturnBeforeEnd = 16;     // the return point, before the end of the code area
constexpr std::uint32_t kCodeAreaMin = kReturnBeforeEnd + 8;  // room for code before the return point
constexpr std::uint32_t kDataHead = 256;           // parameter block and the call's stack
// The data area begins behind the 256 bytes of the head and its size is cut by 512, so the last
// 256 bytes of the range stay unused as well.
constexpr std::uint32_t kDataMargin = 512;         // the data range's bytes that are no data area
constexpr std::uint32_t kMaxSizeMin = 1024;
constexpr std::uint32_t kCacheSizeMin = 256;
constexpr std::uint32_t kIcBlock = 16384;
constexpr std::uint32_t kDhrystoneArea = 16384;
constexpr std::uint32_t kDefaultLine = 64;

// ---- Times (units of 1/12.8 ns) and counts ----
constexpr std::int64_t kUnitsPerUs = 12800;
constexpr std::int64_t kDuration = 12'800'000'000;  // a calibrated run: 1 s
constexpr std::int64_t kQuickDuration = 640'000'000;  // 50 ms
constexpr std::int64_t kShortestRun = 256'000'000;    // 20 ms
// Compared with twice the time of a single repetition, so a kernel that needs a little over 0.5 s
// for one repetition ends the command.
constexpr std::int64_t kTooSlow = 12'800'000'002;
// Limits the counts that calibration tries out. The extrapolation to the full duration may go
// beyond it; RunKernel then refuses a count that does not fit the 32-bit word of the parameter
// block.
constexpr std::uint64_t kCountLimit = 1ull << 30;
constexpr std::uint64_t kCountWordMax = 0xFFFFFFFFu;
constexpr int kWaits = 60;  // a run may last 60 s
constexpr std::uint32_t kWaitMs = 1000;
// Percent by which the kernel with half the work may exceed half the time of the full one before
// the rate is marked doubtful.
constexpr std::int64_t kToleranceBlock = 20;
constexpr std::int64_t kToleranceRandom = 70;
constexpr std::int64_t kExactEnough = 10;
constexpr std::uint32_t kCalibrationWait = 1000;
constexpr std::uint32_t kCalibrationBlock = 1024;
constexpr std::int64_t kLongestWait = 1'000'000'000;
constexpr int kLatencyWaits = 5;
constexpr int kSpreadRuns = 10;
constexpr std::int64_t kDhrystonesPerMips = 1757;

// ---- Kernel codes ----
constexpr std::uint32_t kRead = 1, kWrite = 3, kCopy = 5, kRandomRead = 7, kRandomWrite = 9, kRandomCopy = 11;
// Each latency code is paired with the wait-only code after it; both run with the same wait, and
// the difference is the cost of the accesses.
constexpr std::uint32_t kFarLatency = 13, kFarWait = 14, kNearLatency = 15, kNearWait = 16;
// 257, 771 and 773 have a partner at code + 1 as well. 512 has none: it is timed against itself
// with half the count.
constexpr std::uint32_t kInstructions = 257, kDhrystone = 512, kLibWrite = 771, kLibCopy = 773;

// The option handlers only ever set these to true, so the command resets both before it parses its
// arguments.
struct Settings {
  bool diag = false;
  bool quick = false;
} g_settings;

int SetDiag(std::uintptr_t) {
  g_settings.diag = true;
  return 1;
}
int SetQuick(std::uintptr_t) {
  g_settings.quick = true;
  return 1;
}

CommandEntry g_options[] = {
    {kCmdOption, "DIAG", nullptr, "  DIAG   ", 0, &SetDiag, nullptr},
    {kCmdOption, "QUICK", nullptr, "  QUICK  ", 0, &SetQuick, nullptr},
    kEnd,
};

BenchmarkResult g_last;

std::int64_t Us(std::int64_t units) { return units / kUnitsPerUs; }

// The byte order is the target's, not the host's: 0x12345678 is stored as 78 56 34 12 when little
// is set, otherwise as 12 34 56 78.
void PutWord(std::uint8_t* b, std::uint32_t w, bool little) {
  for (int i = 0; i < 4; ++i) b[little ? i : 3 - i] = static_cast<std::uint8_t>(w >> (8 * i));
}
std::uint32_t GetWord(const std::uint8_t* b, bool little) {
  std::uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= static_cast<std::uint32_t>(b[little ? i : 3 - i]) << (8 * i);
  return w;
}

// Abandons the command with the pending emulator error (or quietly when
// none is pending: the failure was shown).
[[noreturn]] void RaisePending() {
  EMU_RaiseLastError();
  WIN_Throw();
}
// Abandons the command with an emulator error code.
[[noreturn]] void RaiseCode(int code) {
  EMU_ReportError(code);
  RaisePending();
}

// The benchmark-running flag and the progress text for as long as the
// measurements run.
class RunningFlag {
 public:
  RunningFlag() {
    EMU_SetBenchmarkRunning(true);
    EMU_SendPollingSettings();
  }
  // As a destructor this also runs when an exception leaves the scope, so an abandoned measurement
  // does not leave the flag set. The polling settings are sent again after each change of the
  // flag.
  ~RunningFlag() {
    WIN_StatusText(0, nullptr);
    EMU_SetBenchmarkRunning(false);
    EMU_SendPollingSettings();
  }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;
};

// Filled completely by the command before the first kernel run and only read afterwards. The block
// lies at the start of the 256-byte head and the stack pointer at its end, so block and stack
// share these bytes.
struct Layout {
  AddressValue entry;       // start of the code range
  AddressValue slot;        // the return point
  AddressValue block;       // the parameter block
  AddressValue dataArea;    // the kernel's data area
  std::uint32_t dataSize = 0;
  std::uint32_t stack = 0;  // the call's stack pointer
  std::uint32_t maxSize = 0;
  std::uint32_t line = kDefaultLine;
  std::array<std::uint32_t, 4> caches{};  // IC, DC, L2, L3
};

// The latency wait-loop figures, measured once.
struct WaitLoop {
  bool measured = false;
  // Corrects the wait-only time in Latency, because the two loops need not take the same time per
  // cycle. A value of 1,000,000 means one time unit more per cycle in kernel 13.
  std::int64_t differencePerCycle = 0;  // 13 against 14, x 1,000,000 per wait cycle
  std::int64_t timePerCycle = 0;        // x 1000 per wait cycle
};

// Turns kernel run times into rates and latencies. Every run goes through RunKernel; Calibrate
// finds a repetition count that runs long enough, Measure derives a rate from a pair of runs, and
// MeasureLevel and MeasureLatencies fill one row of the result. The count found last seeds the
// next search, so the order of the measurements affects how many runs are needed. Any failure
// leaves by a raised error, without a partial result.
class Benchmark {
 public:
  // The call and the layout are held by reference and must outlive this object. At least one
  // planned run is assumed, since RunKernel divides by the figure.
  Benchmark(HllSubroutineCall& call, const Layout& layout, int planned)
      : call_(call), layout_(layout), planned_(std::max(planned, 1)), little_(EMU_IsLittleEndian() != 0) {}

  BenchmarkResult Run();

 private:
  std::uint32_t RunKernel(std::uint32_t code, std::uint32_t size, std::uint64_t count, std::uint32_t wait,
                          std::uint32_t step, std::int64_t* time);
  // A step of 0 stands for the line size of the layout.
  std::int64_t Time(std::uint32_t code, std::uint32_t size, std::uint64_t count, std::uint32_t wait = 0,
                    std::uint32_t step = 0) {
    std::int64_t t = 0;
    RunKernel(code, size, count, wait, step == 0 ? layout_.line : step, &t);
    return t;
  }
  std::uint64_t Calibrate(std::uint32_t code, std::uint32_t size, std::uint32_t wait, std::uint32_t step,
                          std::uint64_t start);
  std::int64_t Measure(const char* name, std::uint32_t code, std::uint32_t size, std::uint32_t step,
                       std::int64_t tolerance, bool verify, std::uint64_t start, std::uint64_t divisor,
                       bool* doubtful);
  std::int64_t Rate(const char* name, std::int64_t a, std::int64_t b, std::uint32_t size, std::uint64_t count);
  void MeasureLevel(BenchmarkLevel& level, std::uint32_t lowerBound);
  void MeasureLatencies(BenchmarkLevel& level);
  std::int64_t Latency(const char* kind, std::uint32_t access, std::uint32_t waitOnly, std::uint32_t block,
                       std::uint64_t count, std::int64_t base, std::int64_t spread);
  void Diag(const char* format, ...) __attribute__((format(printf, 2, 3)));

  HllSubroutineCall& call_;
  const Layout& layout_;
  int planned_;
  int done_ = 0;
  // Starts at -1 so that the first run shows its figure, even when that is 0 %.
  int shown_ = -1;
  bool little_;
  std::uint64_t lastCount_ = 1;
  WaitLoop loop_;
  std::int64_t largestSpread_ = 0;
  // Only MeasureLatencies sets this, so with QUICK it stays not determined and the window leaves
  // the tolerance out.
  std::int64_t tolerance_ = kBenchNotDetermined;
};

void Benchmark::Diag(const char* format, ...) {
  if (!g_settings.diag) return;
  char line[1012];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  DIAG_PrintAreaLine(line);
}

// Writes the parameter block, calls the kernel with the block's address as its argument and reads
// the block back. The kernel answers in the same block: its block size word is returned, which
// some callers need as a scale. time may be null when only that answer matters.
std::uint32_t Benchmark::RunKernel(std::uint32_t code, std::uint32_t size, std::uint64_t count, std::uint32_t wait,
                                   std::uint32_t step, std::int64_t* time) {
  if (count > kCountWordMax) WIN_Error("!!target too fast");
  BenchmarkParameterBlock b;
  b.dataArea = layout_.dataArea.offset;
  b.blockSize = size;
  b.code = code;
  b.count = static_cast<std::uint32_t>(count);
  b.wait = wait;
  b.step = step;
  const auto bytes = BENCH_EncodeBlock(b, little_);
  if (call_.Write(layout_.block, bytes.data(), kBenchBlockBytes) != 1) RaisePending();
  // The progress text again only when its figure moves (without a display
  // every one is a console line).
  const int percent = std::min(99, 100 * done_ / planned_);
  // The planned number is an estimate and may be passed, so the figure is capped at 99.
  if (percent != shown_) WIN_StatusText(percent, "Testing performance...");
  shown_ = percent;
  ++done_;
  // Only a normal return gets past this switch; the other cases all abandon the command.
  switch (call_.Call(layout_.entry, {layout_.block.offset}, layout_.stack, kWaits, kWaitMs)) {
    case HllRunEnd::Returned: break;
    case HllRunEnd::Interrupted:
      WIN_ErrInterrupted();
      WIN_Throw();
    case HllRunEnd::TimedOut: RaiseCode(2);
    case HllRunEnd::StoppedElsewhere: RaiseCode(3);
    case HllRunEnd::NotStarted: RaisePending();
  }
  std::uint8_t back[kBenchBlockBytes] = {};
  if (EMU_ReadMemory(&layout_.block, back, kBenchBlockBytes) != 1) RaisePending();
  const BenchmarkParameterBlock after = BENCH_DecodeBlock(back, little_);
  const std::int64_t t = EMU_RunTimeOfLastRun();
  // A finished kernel has cleared its code word. If the word is still set, or no run time was
  // measured, the figures of this run mean nothing and the command ends.
  if (after.code != 0 || t <= 0) RaiseCode(3);
  if (time) *time = t;
  return after.blockSize;
}

// Finds a repetition count by doubling until a run is long enough to be timed, then extrapolates
// to the wanted duration without running again. The result is kept in lastCount_ as the start for
// later searches.
std::uint64_t Benchmark::Calibrate(std::uint32_t code, std::uint32_t size, std::uint32_t wait, std::uint32_t step,
                                   std::uint64_t start) {
  // Starts below the earlier count, because the next kernel or a larger block may be slower: half
  // of it with QUICK, whose runs are short, otherwise a sixteenth.
  const std::uint64_t n = g_settings.quick ? start / 2 : start / 16;
  const std::int64_t t1 = Time(code, size, 1, wait, step);
  if (2 * t1 >= kTooSlow) WIN_Error("!!target too slow");
  std::uint64_t c = std::max<std::uint64_t>(n, 1);
  std::int64_t t = 0;
  for (;;) {
    t = Time(code, size, c, wait, step);
    // The run must also take more than twice as long as a single repetition, so that the fixed
    // cost of a call does not dominate the time that is extrapolated.
    if (t > kShortestRun && t > 2 * t1) break;
    c *= 2;
    if (c >= kCountLimit) WIN_Error("!!target too fast");
  }
  const std::int64_t duration = g_settings.quick ? kQuickDuration : kDuration;
  // Assumes that the time grows in proportion to the count. A run of 25 ms is 320,000,000 units:
  // with QUICK one doubling reaches 50 ms, otherwise six doublings lead to an expected 1.6 s and
  // 64 times the count.
  while (t < duration) {
    t *= 2;
    c *= 2;
  }
  lastCount_ = c;
  return c;
}

std::int64_t Benchmark::Rate(const char* name, std::int64_t a, std::int64_t b, std::uint32_t size,
                             std::uint64_t count) {
  Diag("%s: %" PRId64 " vs %" PRId64 " = %" PRId64 " (%" PRIu64 " X %u)", name, Us(a), Us(b), Us(a - b), count,
       size);
  return BENCH_Rate(a, b, size, count);
}

// One rate: calibration, the linearity check (unless QUICK or not asked
// for), the timed pair.  divisor: the repeats per counted repetition.
std::int64_t Benchmark::Measure(const char* name, std::uint32_t code, std::uint32_t size, std::uint32_t step,
                                std::int64_t tolerance, bool verify, std::uint64_t start, std::uint64_t divisor,
                                bool* doubtful) {
  const std::uint64_t c = Calibrate(code, size, 0, step, start);
  if (verify && !g_settings.quick) {
    // The check uses about a sixteenth of the full count to save time, but never less than 2,
    // since l / 2 must still be at least one repetition.
    const std::uint64_t l = c < 32 ? 2 : c / 16;
    const std::int64_t m = Time(code, size, l, 0, step);
    const std::int64_t o = Time(code + 1, size, l, 0, step);
    const std::int64_t r = Time(code, size, l / 2, 0, step);
    // Half the time of the full kernel is the yardstick for both comparisons; the minimum of 1
    // keeps the divisions valid.
    const std::int64_t w = std::max<std::int64_t>(m / 2, 1);
    // With m = 1000 the yardstick is 500. A partner time of 560 gives 12 %, which is within the
    // block tolerance of 20; 650 gives 30 % and marks the rate as doubtful.
    const std::int64_t first = (o - w) * 100 / w;
    const std::int64_t second = (r - w) * 100 / w;
    Diag("%s verify: %" PRId64 " vs %" PRId64 " vs %" PRId64 " (%" PRId64 " %% vs %" PRId64 " %%)", name, Us(m),
         Us(o), Us(r), first, second);
    // Half the count must take half the time within 10 %. Otherwise the run time does not follow
    // the count and no rate could be trusted, so the whole command ends instead of only marking
    // the figure.
    if (second > kExactEnough || second < -kExactEnough) WIN_Error("!!target runtime measurement not exact enough");
    if (doubtful) *doubtful = first > tolerance || first < -kExactEnough;
  }
  const std::int64_t a = Time(code, size, c, 0, step);
  const std::int64_t b = Time(code + 1, size, c, 0, step);
  // The rate over the counted repetitions: divided after the rate, so that
  // a count below the divisor does not vanish.
  const std::int64_t rate = Rate(name, a, b, size, c);
  // A negative value is the mark for "not determined" and must pass undivided, or it could turn
  // into 0, which the window shows as a dash.
  return rate < 0 ? rate : rate / static_cast<std::int64_t>(std::max<std::uint64_t>(divisor, 1));
}

// Fills the rates of one cache level or of memory. lowerBound is the size of the cache before it;
// the random tests need it to decide whether their accesses would leave that cache.
void Benchmark::MeasureLevel(BenchmarkLevel& level, std::uint32_t lowerBound) {
  const std::uint32_t s = level.blockSize;
  const std::uint32_t half = s / 2;
  const std::uint64_t start = lastCount_;
  level.rates[kBenchRead] =
      Measure("read", kRead, s, 0, kToleranceBlock, true, start, 1, &level.doubtful[kBenchRead]);
  level.rates[kBenchWrite] =
      Measure("write", kWrite, s, 0, kToleranceBlock, true, lastCount_, 1, &level.doubtful[kBenchWrite]);
  level.rates[kBenchLibWrite] = Measure("write2", kLibWrite, s, 0, kToleranceBlock, false, lastCount_, 1, nullptr);
  // The copies run with half the block, and pass the same figure as the step in place of the line
  // size.
  level.rates[kBenchCopy] =
      Measure("copy", kCopy, half, half, kToleranceBlock, true, lastCount_, 1, &level.doubtful[kBenchCopy]);
  level.rates[kBenchLibCopy] = Measure("copy2", kLibCopy, half, half, kToleranceBlock, false, lastCount_, 1, nullptr);

  // Random accesses: the scale F of the kernel (accesses per 1024 bytes).
  const std::uint32_t f = RunKernel(kRandomRead, kCalibrationBlock, 1, 0, layout_.line, nullptr);
  // Returning here also skips the latencies of this level; all these figures keep the "not
  // determined" that Run filled in.
  if (f == 0 || f > kCalibrationBlock) return;  // no sound scale: not determined
  // Converts bytes per second into accesses per second. With f = 64 there is one access per 16
  // bytes, so the byte rate is divided by 16.
  const std::uint64_t divisor = kCalibrationBlock / f;
  const std::uint64_t reach = static_cast<std::uint64_t>(layout_.line) * s / f;
  const std::uint64_t randomStart = lastCount_ * f / 4;
  // Random figures are taken only if the reach exceeds the cache before this level. With a line of
  // 64, f = 64 and s = 65536 the reach is 65536, so a lower bound of 32768 lets read and write
  // run.
  if (lowerBound < reach) {
    level.rates[kBenchRandomRead] = Measure("random read", kRandomRead, s, 0, kToleranceRandom, true, randomStart,
                                            divisor, &level.doubtful[kBenchRandomRead]);
    level.rates[kBenchRandomWrite] = Measure("random write", kRandomWrite, s, 0, kToleranceRandom, true,
                                             lastCount_ * f / 4, divisor, &level.doubtful[kBenchRandomWrite]);
  }
  // Copies work on half the block, so half the reach counts. In the same example 32768 is not
  // below 32768, and the random copy stays not determined.
  if (lowerBound < reach / 2) {
    level.rates[kBenchRandomCopy] = Measure("random copy", kRandomCopy, half, half, kToleranceRandom, true,
                                            lastCount_ * f / 4, divisor, &level.doubtful[kBenchRandomCopy]);
  }
  if (!g_settings.quick) MeasureLatencies(level);
}

// One latency pair over the waits base .. base + 4: the mean delta of the
// accessing kernel against the waiting one, in picoseconds per access.
std::int64_t Benchmark::Latency(const char* kind, std::uint32_t access, std::uint32_t waitOnly, std::uint32_t block,
                                std::uint64_t count, std::int64_t base, std::int64_t spread) {
  const std::uint32_t line = layout_.line;
  const std::int64_t lines = block / line;
  std::int64_t sum = 0;
  for (int i = 0; i < kLatencyWaits; ++i) {
    const auto wait = static_cast<std::uint32_t>(base + i);
    const std::int64_t t = Time(access, block, count, wait, line);
    std::int64_t u = Time(waitOnly, block, count, wait, line);
    Diag("  %s latency %u: %" PRId64 " vs %" PRId64, kind, wait, Us(t), Us(u));
    // Adds what the accessing kernel's loop costs beyond the waiting one, over all wait cycles of
    // the run. Example: 1000 repetitions, wait 50, 256 lines and a difference of 1,000,000 give
    // 12,800,000 units, or 1 ms. The product is formed in 128 bits because it can exceed 64.
    u += static_cast<std::int64_t>(static_cast<__int128>(count) * wait * lines * loop_.differencePerCycle / 1'000'000);
    Diag("  %s latency corrected: %" PRId64 " vs %" PRId64, kind, Us(t), Us(u));
    const std::int64_t delta = t - u;
    Diag("  %s delta: %" PRId64 " us (%" PRIu64 " X %" PRId64 ")", kind, Us(delta), count, lines);
    sum += delta;
  }
  const std::int64_t mean = sum / kLatencyWaits;
  const std::int64_t accesses = static_cast<std::int64_t>(count) * lines;
  // A mean below the largest spread seen between equal runs cannot be told from noise. This also
  // catches a negative mean.
  if (mean < spread || accesses <= 0) return kBenchNotDetermined;
  // Units become microseconds, then picoseconds. A mean of 1,280,000 units is 100 us; over 1000
  // accesses that makes 100,000 ps, or 100 ns.
  return mean * 1'000'000 / kUnitsPerUs / accesses;
}

// Measures in three stages: the speed of the wait loops, once per command; a wait long enough to
// cover one access; and the spread of equal runs. Only then can Latency compare the kernel pairs,
// as it needs the results of all three.
void Benchmark::MeasureLatencies(BenchmarkLevel& level) {
  const std::uint32_t block = level.blockSize;
  const std::uint32_t line = layout_.line;
  if (!loop_.measured) {
    const std::uint64_t c = Calibrate(kFarWait, kCalibrationBlock, kCalibrationWait, kCalibrationBlock, lastCount_);
    // Moves the calibrated waiting into a single repetition: c repetitions of 1000 cycles become
    // one of c * 1000. The limit of 1,000,000,000 keeps the figure within the 32-bit wait word.
    const std::int64_t w0 = c > 999'999 ? kLongestWait : static_cast<std::int64_t>(c) * 1000;
    const auto wait0 = static_cast<std::uint32_t>(w0);
    const std::int64_t t13 = Time(kFarLatency, kCalibrationBlock, 1, wait0, kCalibrationBlock);
    const std::int64_t t14 = Time(kFarWait, kCalibrationBlock, 1, wait0, kCalibrationBlock);
    Diag("loopdiff: %" PRId64 " vs %" PRId64 " (%" PRId64 " X)", Us(t13), Us(t14), w0);
    loop_.differencePerCycle = (t13 - t14) * 1'000'000 / w0;
    Diag("loopdiff: %" PRId64 " ps / cycle", loop_.differencePerCycle);
    const std::int64_t t14half = Time(kFarWait, kCalibrationBlock, 1, wait0 / 2, kCalibrationBlock);
    // Subtracting the run with half the wait removes the fixed cost of the call. If 500,000 cycles
    // make a difference of 6,400,000 units, the result is 12800, which is 12.8 units or 1 ns per
    // cycle.
    loop_.timePerCycle = (t14 - t14half) * 1000 / std::max<std::int64_t>(w0 / 2, 1);
    Diag("waitlooptime: %" PRId64 " ns", loop_.timePerCycle);
    loop_.measured = true;
  }
  const std::int64_t lines = block / line;
  if (lines <= 0) return;
  std::uint64_t g = Calibrate(kFarLatency, block, 0, line, lastCount_ / 4);
  if (g > 3) g /= 4;
  const std::int64_t t2 = Time(kFarLatency, block, 2 * g, 0, line);
  const std::int64_t t1 = Time(kFarLatency, block, g, 0, line);
  // The runs with 2 * g and g repetitions differ by exactly g, so start and return costs cancel
  // out. The result is in thousandths of a unit per line, the same scale as timePerCycle.
  const std::int64_t perAccess = (t2 - t1) * 1000 / static_cast<std::int64_t>(g) / lines;
  Diag("latencylooptime: %" PRId64 " ns", perAccess);
  // The two figures differ in scale by 1000, so this refuses a loop difference per cycle of more
  // than a tenth of the time of one access.
  if (loop_.differencePerCycle / 100 > perAccess) WIN_Error("!!Latency wait loops are too different");
  // The first wait that lasts longer than one access. With 128,000 per access and 12,800 per cycle
  // this is 11, and the waits 11 to 15 are used.
  const std::int64_t base = perAccess / std::max<std::int64_t>(loop_.timePerCycle, 1) + 1;
  const std::uint64_t p = g > 3 ? g / 4 : g;
  Time(kFarWait, block, p, static_cast<std::uint32_t>(base), line);  // warms the caches

  std::int64_t spread = 0;
  for (int i = 0; i < kLatencyWaits; ++i) {
    const auto wait = static_cast<std::uint32_t>(base + i);
    std::int64_t low = INT64_MAX, high = 0, sum = 0;
    for (int k = 0; k < kSpreadRuns; ++k) {
      const std::int64_t t = Time(kFarWait, block, p, wait, line);
      low = std::min(low, t);
      high = std::max(high, t);
      sum += t;
    }
    const std::int64_t s = high - low;
    Diag("variance %u: %" PRId64 " us", wait, Us(s));
    spread = std::max(spread, s);
    // The spread relative to the mean, in parts per 100,000. The sum covers ten runs, so sum / 5
    // is twice the mean: a spread of 20,000 at a mean of 1,000,000 gives 2000, or 2 %. The worst
    // value of all waits and levels is kept.
    if (sum / 5 > 0) tolerance_ = std::max(tolerance_, s * 200000 / (sum / 5));
  }
  // Carried over from level to level, so a noisy earlier level also raises the threshold for the
  // later ones.
  largestSpread_ = std::max(largestSpread_, spread);
  level.farLatency = Latency("far", kFarLatency, kFarWait, block, g, base, largestSpread_);
  level.nearLatency = Latency("near", kNearLatency, kNearWait, block, g, base, largestSpread_);
}

// Marks every rate as not determined first, so that whatever is skipped later shows as such. The
// instruction rate comes first, then the data levels from the smallest cache to memory, and the
// dhrystone run last.
BenchmarkResult Benchmark::Run() {
  BenchmarkResult result;
  result.maxSize = layout_.maxSize;
  for (int i = 0; i < kBenchLevels; ++i) {
    BenchmarkLevel& l = result.levels[static_cast<std::size_t>(i)];
    l.rates.fill(kBenchNotDetermined);
    if (i < kBenchMem) l.cacheSize = layout_.caches[static_cast<std::size_t>(i)];
    // Half of a cache is used as the block for that cache; memory gets the largest block that the
    // data area allows.
    l.blockSize = i == kBenchIc ? kIcBlock : i == kBenchMem ? layout_.maxSize : l.cacheSize / 2;
    l.present = i == kBenchIc || l.blockSize != 0;
    // With QUICK the latencies are never measured and keep the initial value of the structure.
    if (!g_settings.quick) l.nearLatency = l.farLatency = kBenchNotDetermined;
  }

  // The instruction rate.
  BenchmarkLevel& ic = result.levels[kBenchIc];
  const std::uint32_t r = RunKernel(kInstructions, kCalibrationBlock, 1, 0, layout_.line, nullptr);
  ic.rates[kBenchRead] = Measure("icache", kInstructions, kIcBlock, 0, kToleranceBlock, true, lastCount_, 1,
                                 &ic.doubtful[kBenchRead]);
  if (r != 0 && r <= kCalibrationBlock && ic.rates[kBenchRead] >= 0) {
    // The kernel's answer r counts per 1024 bytes, so 1024 / r is the bytes per instruction. The
    // result is in thousandths of a MIPS, rounded: with r = 256 and 4,000,000,000 bytes/s it is
    // 1,000,000, or 1000 MIPS.
    const std::int64_t perInstruction = kCalibrationBlock / r;
    result.peakMips = (perInstruction * 500 + ic.rates[kBenchRead]) / (perInstruction * 1000);
  }

  std::uint32_t lower = 0;
  for (int i = kBenchDc; i <= kBenchMem; ++i) {
    BenchmarkLevel& l = result.levels[static_cast<std::size_t>(i)];
    if (!l.present) continue;
    // The block must be larger than the cache before it, or that cache would be measured again.
    // After a data cache of 32768, an L2 of 65536 has a block of just 32768 and is skipped, yet it
    // still becomes the lower bound for the next level.
    if (l.blockSize > lower && l.blockSize <= layout_.maxSize) MeasureLevel(l, lower);
    lower = l.cacheSize;
  }

  if (layout_.dataSize >= kDhrystoneArea) {
    const std::uint64_t c = Calibrate(kDhrystone, kDhrystoneArea, 0, layout_.line, lastCount_);
    const std::int64_t a = Time(kDhrystone, kDhrystoneArea, c);
    // Half the count takes the place of a partner kernel. The difference then stands for half the
    // work, just as BENCH_Rate expects.
    const std::int64_t b = Time(kDhrystone, kDhrystoneArea, c / 2);
    const std::int64_t perSecond = c <= kCountWordMax ? Rate("dhrystone", a, b, static_cast<std::uint32_t>(c), 1)
                                                      : kBenchNotDetermined;
    result.dhrystonesPerSecond = perSecond;
    // In thousandths: 1,757,000 dhrystones per second give 1,000,000, or 1000 MIPS.
    if (perSecond >= 0) result.dhrystoneMips = perSecond * 1000 / kDhrystonesPerMips;
  }
  result.tolerance = tolerance_;
  return result;
}

// The runs planned, for the progress text: a rate takes about eight runs
// (ten with its check), a latency phase about ninety.
int PlannedRuns(const Layout& l, bool quick) {
  // Follows the level loop of Benchmark::Run, so a change in which levels are measured there
  // belongs here too. The figure only drives the progress text.
  const int perRate = quick ? 8 : 11;
  int rates = 1;
  int levels = 0;
  std::uint32_t lower = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t block = i < 3 ? l.caches[static_cast<std::size_t>(i + 1)] / 2 : l.maxSize;
    if (block == 0) continue;
    if (block > lower && block <= l.maxSize) ++levels;
    lower = i < 3 ? l.caches[static_cast<std::size_t>(i + 1)] : lower;
  }
  // Example without QUICK: a data cache of 32768, no further cache and 1 MB of data area make two
  // levels, so 1 + 16 + 1 = 18 rates and 18 * 11 + 2 * 90 + 1 = 379 runs.
  rates += 8 * levels + (l.dataSize >= kDhrystoneArea ? 1 : 0);
  return rates * perRate + levels * (quick ? 1 : 90) + 1;
}

// ---- The result window ----

constexpr int kLabelColumns = 5;
constexpr int kCellColumns = 12;
constexpr int kResultColumns = 11;
constexpr const char* kColumnTitles[kResultColumns] = {
    "cache size", "block read", "block write", "lib write", "block copy", "lib copy",
    "random read", "random write", "random copy", "latency near", "latency far"};
constexpr const char* kLevelLabels[kBenchLevels] = {"   IC", "   DC", "   L2", "   L3", "  MEM"};
constexpr std::uint32_t kResultTag = 0x424D0000;  // "BM"

void PutCell(const std::string& text, std::uint32_t attribute) {
  WIN_SetAttribute(attribute);
  std::string cell = text;
  // Pads or cuts to the column width, so that a long figure cannot shift the cells after it.
  cell.resize(kCellColumns, ' ');
  WIN_PutString(cell.c_str());
  WIN_SetAttribute(kAttrPlain);
}

// "    -       " for 0, "   n.d.     " for a figure not determined.
bool SpecialCell(std::int64_t value, std::string* out) {
  if (value == 0) *out = "    -       ";
  else if (value < 0) *out = "   n.d.     ";
  else return false;
  return true;
}

void DrawFirstLine(const BenchmarkResult& r) {
  char b[64];
  std::string line = "max size: ";
  line += std::string(b, static_cast<std::size_t>(FMT_HexPrefixed(b, r.maxSize)));
  // Only ever pads: a text already past the column is kept whole and the next one follows
  // directly.
  auto column = [&](std::size_t at) { line.resize(std::max(line.size(), at), ' '); };
  column(26);
  line += "peak MIPS: " + BENCH_FormatMips(r.peakMips);
  if (r.dhrystonesPerSecond >= 0) {
    column(52);
    line += "dhrystone MIPS: " + BENCH_FormatMips(r.dhrystoneMips);
    column(78);
    line += "dhrystones/sec: " + std::to_string(r.dhrystonesPerSecond);
  }
  if (r.tolerance >= 0) {
    column(104);
    line += "tolerance:";
    const int n = FMT_Percent(b, static_cast<std::int32_t>(std::min<std::int64_t>(r.tolerance, 999'999)));
    line += std::string(b, static_cast<std::size_t>(n));
  }
  WIN_PutString(line.c_str());
}

void DrawLevel(const BenchmarkResult& r, int index) {
  const BenchmarkLevel& l = r.levels[static_cast<std::size_t>(index)];
  WIN_PutString(kLevelLabels[index]);
  if (!l.present) return;
  char b[16];
  if (index == kBenchMem) {
    PutCell("", kAttrPlain);
  } else {
    std::snprintf(b, sizeof b, " 0x%08X ", l.cacheSize);
    PutCell(b, kAttrPlain);
  }
  for (int k = 0; k < kBenchRates; ++k) {
    const std::int64_t v = l.rates[static_cast<std::size_t>(k)];
    // The instruction rate stands in the block read column; the rest of
    // its row stays empty.
    if (index == kBenchIc && k != kBenchRead) {
      PutCell("", kAttrPlain);
      continue;
    }
    std::string text;
    if (!SpecialCell(v, &text)) text = k < kBenchRandomRead ? BENCH_FormatBytes(v) : BENCH_FormatFrequency(v);
    // The first rates are bytes per second, those from random read on accesses per second.
    // Doubtful figures stand out only if there is a figure to show.
    PutCell(text, l.doubtful[static_cast<std::size_t>(k)] && v > 0 ? kAttrNotice : kAttrPlain);
  }
  if (index == kBenchIc) return;
  for (const std::int64_t v : {l.nearLatency, l.farLatency}) {
    std::string text;
    if (!SpecialCell(v, &text)) text = BENCH_FormatLatency(v);
    PutCell(text, kAttrPlain);
  }
}

int DrawResult(WindowRecord& w) {
  // Draws from the copy in the window's own record, so an open window keeps its figures when a
  // later benchmark replaces the last result.
  const BenchmarkResult& r = w.PrivateAs<BenchmarkResult>();
  WIN_SelectArea(kAreaBody);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  for (int line = 0; line < 2 + kBenchLevels && line < visible; ++line) {
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(kAttrPlain);
    if (line == 0) {
      DrawFirstLine(r);
    } else if (line == 1) {
      WIN_SetAttribute(kAttrHeader);
      WIN_PrintRepeated(' ', kLabelColumns);
      for (const char* title : kColumnTitles) PutCell(title, kAttrHeader);
    } else {
      DrawLevel(r, line - 2);
    }
    WIN_ClearToEol(' ');
  }
  if (2 + kBenchLevels < visible) {
    WIN_GoTo(0, y0 + 2 + kBenchLevels);
    WIN_ClearRest();
  }
  return 1;
}

void OpenResultWindow(const BenchmarkResult& result) {
  WindowRecord* w = WIN_Define(kDefTextPane, 0, 0, 0, 0, sizeof(BenchmarkResult));
  if (!w) return;
  w->PrivateAs<BenchmarkResult>() = result;
  w->ownerTag = kResultTag;
  w->draw = &DrawResult;
  w->contentWidth = kLabelColumns + kResultColumns * kCellColumns;
  w->contentHeight = 2 + kBenchLevels;
  w->requestedWidth = w->contentWidth;
  w->requestedHeight = w->contentHeight;
  WIN_Open();
}

// ---- Arguments ----

struct Range {
  AddressValue start;
  AddressValue end;
  std::uint32_t Size() const {
    // The end address belongs to the range, and the sum is formed in 64 bits: 0 to 0xFFFFFFFF
    // would wrap to 0 in 32 bits, but here gives 0xFFFFFFF8 after the limit. A range of six bytes
    // rounds down to 0.
    const std::uint64_t n = static_cast<std::uint64_t>(end.offset) - start.offset + 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFF8u)) & ~7u;
  }
};

constexpr std::uint32_t kRangeFlags = kParAddressRange | kParIntKinds | kAdrSimple | kAdrEmpty | kAdrOption;

// An optional range; false (the cursor where it was) for anything else.
bool RangeArg(std::uint32_t classFlag, Range* out) {
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  const int kind = CBF_GetAddressArgument(kRangeFlags | classFlag);
  if (kind != static_cast<int>(kParAddressRange)) {
    // An empty argument counts as consumed and the cursor stays behind it. Anything else is put
    // back so that the next parser can read it.
    if (kind != static_cast<int>(kParEmpty)) CBF_SetParseCursor(at);
    return false;
  }
  out->start = EMU_ResultAddress(0);
  out->end = EMU_ResultAddress(1);
  return true;
}

// An optional cache size; false when absent.
bool SizeArg(const char* label, std::uint32_t* out) {
  if (CBF_ValueArg(label) == static_cast<int>(kParEmpty)) return false;
  const std::uint64_t v = CBF_ArgResult().value;
  if (v > 0xFFFFFFFFu) CBF_ErrValueTooLarge();
  *out = static_cast<std::uint32_t>(v);
  return true;
}

// The largest power of two that is not above n, so 48640 gives 32768, and 0 gives 0. Comparing
// with n / 2 keeps p from overflowing for large n.
std::uint32_t PowerOfTwoBelow(std::uint32_t n) {
  std::uint32_t p = 1;
  while (p <= n / 2) p *= 2;
  return n == 0 ? 0 : p;
}

}  // namespace

// ---- Exported helpers ----

std::array<std::uint8_t, kBenchBlockBytes> BENCH_EncodeBlock(const BenchmarkParameterBlock& b, bool little) {
  std::array<std::uint8_t, kBenchBlockBytes> bytes{};
  // This order is the layout the kernel reads: block size at byte 8, code at 12, count at 16, wait
  // at 20 and step at 28. BENCH_DecodeBlock must list the words in the same order.
  const std::uint32_t words[8] = {b.dataArea, b.reserved1, b.blockSize, b.code, b.count, b.wait, b.reserved2, b.step};
  for (std::size_t i = 0; i < 8; ++i) PutWord(bytes.data() + 4 * i, words[i], little);
  return bytes;
}

BenchmarkParameterBlock BENCH_DecodeBlock(const std::uint8_t* bytes, bool little) {
  BenchmarkParameterBlock b;
  std::uint32_t* words[8] = {&b.dataArea, &b.reserved1, &b.blockSize, &b.code, &b.count, &b.wait, &b.reserved2, &b.step};
  for (std::size_t i = 0; i < 8; ++i) *words[i] = GetWord(bytes + 4 * i, little);
  return b;
}

const BenchmarkResult& BENCH_LastResult() { return g_last; }

std::int64_t BENCH_Rate(std::int64_t a, std::int64_t b, std::uint32_t size, std::uint64_t count) {
  // The second run does half the work and must be faster, but by less than a factor of four.
  // Outside these limits the pair says nothing about the rate.
  if (b >= a || b <= a / 4) return kBenchNotDetermined;
  // The factors 256 and 64 shorten the formula count * size * 6,400,000,000 / (a - b), where the
  // difference stands for half the bytes. Example: 1 s against 0.5 s for 1000 times 16384 bytes
  // gives d = 25,000,000 and a rate of 16,384,000 bytes/s.
  const std::int64_t d = (a - b) / 256;
  if (d == 0) return kBenchNotDetermined;
  const unsigned __int128 rate =
      static_cast<unsigned __int128>(count) * 1'600'000'000u * (size / 64) / static_cast<std::uint64_t>(d);
  return rate > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(rate);
}

namespace {

// The integer part right-aligned in four characters, three decimals, then
// the unit and its suffix in four.
std::string Scaled(std::int64_t value, std::int64_t base, const char* const* units, const char* suffix) {
  int unit = 0;
  std::int64_t scale = 1;
  // Stops at the fourth unit, so units needs four entries. 1536 with base 1024 becomes 1 and 512 /
  // 1024, printed as "1.500KB/s" right-aligned to twelve characters.
  while (unit < 3 && value / scale >= base) {
    scale *= base;
    ++unit;
  }
  const std::int64_t whole = value / scale;
  const std::int64_t fraction = (value % scale) * 1000 / scale;
  char b[64];
  const std::string tail = std::string(units[unit]) + suffix;
  std::snprintf(b, sizeof b, "%4" PRId64 ".%03" PRId64 "%-4s", whole, fraction, tail.c_str());
  return b;
}

}  // namespace

std::string BENCH_FormatBytes(std::int64_t bytesPerSecond) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB"};
  return Scaled(bytesPerSecond, 1024, kUnits, "/s");
}

std::string BENCH_FormatFrequency(std::int64_t perSecond) {
  static constexpr const char* kUnits[] = {"Hz", "KHz", "MHz", "GHz"};
  return Scaled(perSecond, 1000, kUnits, "");
}

std::string BENCH_FormatLatency(std::int64_t picoseconds) {
  char b[40];
  std::snprintf(b, sizeof b, "%5" PRId64 ".%03" PRId64 "ns ", picoseconds / 1000, picoseconds % 1000);
  return b;
}

std::string BENCH_FormatMips(std::int64_t thousandths) {
  if (thousandths < 0) return "n.d.";
  char b[40];
  // Three decimals are kept below 10 MIPS and whole numbers used from there on: 9999 gives
  // "9.999", 10500 gives "11".
  if (thousandths < 10000)
    std::snprintf(b, sizeof b, "%" PRId64 ".%03" PRId64, thousandths / 1000, thousandths % 1000);
  else
    std::snprintf(b, sizeof b, "%" PRId64, (thousandths + 500) / 1000);
  return b;
}

// ---- The command ----

int DATA_BenchmarkCommand(std::uintptr_t) {
  g_settings = Settings{};
  Layout layout;
  // The cache sizes and the line size of the cache geometry.
  std::uint32_t line = 0;
  for (int i = 0; i < 4; ++i) {
    const CacheView& v = CACHE_View(i);
    // Line size times ways times sets, for example 64 * 4 * 128 = 32768. An absent cache has a
    // zero factor and gives 0, which later drops its level.
    const std::uint64_t size = static_cast<std::uint64_t>(std::max(v.lineSize, 0)) * std::max(v.ways, 0) *
                               static_cast<std::uint64_t>(std::max(v.sets, 0));
    layout.caches[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0x80000000u));
    // One line size serves all levels, so the largest one is taken; smaller lines are then stepped
    // over, not touched twice.
    line = std::max(line, static_cast<std::uint32_t>(std::max(v.lineSize, 0)));
  }
  layout.line = line == 0 ? kDefaultLine : line;

  Range code;
  Range data;
  Range second;
  CBF_SkipBlanks();
  const std::size_t codeAt = CBF_ParseCursor();
  if (!RangeArg(kAdrProgram, &code)) {
    CBF_EndOfArgs();
    CBF_SetParseCursor(codeAt);
    CBF_ErrSyntaxHere();
  }
  CBF_SkipBlanks();
  const std::size_t dataAt = CBF_ParseCursor();
  const bool haveData = RangeArg(kAdrData, &data);
  CBF_SkipBlanks();
  const std::size_t secondAt = CBF_ParseCursor();
  // A second data range is only looked for after a first one. It then holds the whole data area,
  // and the first range needs just the 256 bytes of the head.
  const bool haveSecond = haveData && RangeArg(kAdrData, &second);

  // The code area, the parameter block and the kernel's data area.
  const std::uint32_t codeSize = code.Size();
  std::uint32_t codeArea = codeSize;
  std::uint32_t dataStart = data.start.offset;
  std::int64_t dataSize = data.Size();
  if (!haveData) {
    if (codeSize < kCodeRangeMin) {
      CBF_SetParseCursor(codeAt);
      CBF_ErrValueTooSmallHere();
    }
    // One range is split into code and data. With 65536 bytes the code gets 16384 and the data
    // 49152; the data area is then 48640 bytes, and the largest block 32768.
    codeArea = kCodeArea;
    dataStart = code.start.offset + kCodeArea;
    dataSize = static_cast<std::int64_t>(codeSize) - kCodeArea;
  }
  if (codeArea < kCodeAreaMin) {
    CBF_SetParseCursor(codeAt);
    CBF_ErrValueTooSmallHere();
  }
  if (haveData && dataSize < kDataHead) {
    CBF_SetParseCursor(dataAt);
    CBF_ErrValueTooSmallHere();
  }
  std::uint32_t areaStart = dataStart + kDataHead;
  // Signed, as the result is negative for a small data range; the check against the minimum size
  // below then refuses it.
  std::int64_t areaSize = dataSize - kDataMargin;
  if (haveSecond) {
    areaStart = second.start.offset;
    areaSize = second.Size();
  }
  if (areaSize < static_cast<std::int64_t>(kMaxSizeMin)) {
    // Puts the cursor on the range that was to provide the data area, so that the message points
    // at the argument to enlarge.
    CBF_SetParseCursor(haveSecond ? secondAt : haveData ? dataAt : codeAt);
    CBF_ErrValueTooSmallHere();
  }
  layout.maxSize = PowerOfTwoBelow(static_cast<std::uint32_t>(areaSize));
  layout.dataSize = static_cast<std::uint32_t>(areaSize);

  // The cache sizes given.
  static constexpr const char* kPrompts[4] = {"<IC-size>", "<DC-size>", "<L2-size>", "<L3-size>"};
  for (int i = 0; i < 4; ++i) {
    std::uint32_t size = 0;
    // The sizes are positional, so the first one left out ends the list. The caches after it keep
    // the size from the cache geometry.
    if (!SizeArg(kPrompts[i], &size)) break;
    // The outer caches may not be smaller than the ones before them: L2 is held against the larger
    // of IC and DC, L3 against L2, whether those were typed or came from the geometry.
    const std::uint32_t least = i < 2 ? kCacheSizeMin
                                : i == 2 ? std::max(layout.caches[0], layout.caches[1])
                                         : layout.caches[2];
    if (size < least) CBF_ErrValueTooSmall();
    if (size > layout.maxSize) CBF_ErrValueTooLarge();
    layout.caches[static_cast<std::size_t>(i)] = size;
  }
  CBF_Options(g_options);
  CBF_EndOfArgs();

  // Refusals, before anything is written.
  if (EMU_RunState() != 0) WIN_Error("#emu_errrun");
  const HllCallHooks& hooks = HLL_CallHooks();
  if (!hooks.runToAddress || !hooks.waitForStop) WIN_Error("#hll_fcnoni");
  EMU_ResolveProgramAccess(&code.start);
  AddressValue dataAddress{dataStart, haveData ? data.start.access : 0};
  EMU_ResolveDataAccess(&dataAddress);
  // Without a second range the area lies in the data range and takes over its access, which has
  // just been resolved.
  AddressValue area{areaStart, haveSecond ? second.start.access : dataAddress.access};
  if (haveSecond) EMU_ResolveDataAccess(&area);
  std::uint8_t first[4] = {};
  if (EMU_ReadMemory(&code.start, first, sizeof first) != 1) RaisePending();
  const bool empty = std::all_of(first, first + 4, [](std::uint8_t b) { return b == 0; }) ||
                     std::all_of(first, first + 4, [](std::uint8_t b) { return b == 0xFF; });
  // Four equal bytes of 0x00 or 0xFF at the entry are taken as memory without a kernel; calling
  // into it would run whatever is there.
  if (empty) WIN_Error("#emu_nobenchkernel");

  layout.entry = code.start;
  layout.slot = AddressValue{code.start.offset + codeArea - kReturnBeforeEnd, code.start.access};
  layout.block = dataAddress;
  // Points just past the head, so a stack that grows downwards stays within the bytes that are
  // preserved.
  layout.stack = dataAddress.offset + kDataHead;
  layout.dataArea = area;

  // The processor's break instruction is the return point.
  BreakpointEntry breakpoint;
  EMU_LoadBreakpointCode(breakpoint);
  std::array<std::uint8_t, 4> returnWord{};
  std::copy(breakpoint.breakCode, breakpoint.breakCode + 4, returnWord.begin());

  // Set before the first write, so the update is pending even if the benchmark is abandoned
  // halfway.
  EMU_SetPendingUpdateFlags(kUpdMemory);
  BenchmarkResult result;
  {
    // Declared before the call, so it is destroyed after it: the benchmark flag is still set while
    // the call object is taken down.
    RunningFlag running;
    HllSubroutineCall call;
    // The parameter block and the stack below it are put back at the end.
    if (call.Preserve(dataAddress, kDataHead) != 1 || call.PlantReturn(layout.slot, returnWord) != 1) RaisePending();
    Benchmark bench(call, layout, PlannedRuns(layout, g_settings.quick));
    result = bench.Run();
    // Restored explicitly so that a failure is reported to the user.
    if (call.Restore() != 1) RaisePending();
  }
  // Reached only after a full run and a successful restore; an abandoned benchmark leaves the
  // earlier result in place.
  g_last = result;
  OpenResultWindow(result);
  return 1;
}
