// Simulated time, the clocks and the timer queue.
#include "simul/simtime.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/host/math64.h"
#include "core/host/state.h"
#include "simul/simplugin.h"
#include "simul/simul.h"

namespace {

constexpr std::uint64_t kPsPerSecond = 1000000000000ull;
constexpr int kCallbackBudget = 10000;

struct Clock {
  std::uint64_t frequency = 0;  // Hz
  std::uint64_t period = 0;     // ps
  std::int64_t baseTime = 0;    // the time of the last change
  std::uint64_t baseCycles = 0; // the cycle count then
  std::uint64_t scale = 0;      // frequency * 2^64 / 10^12
};

struct TimeState {
  std::int64_t now = 0;
  std::int64_t next = kSimulNever;
  std::array<Clock, kSimulClocks> clocks{};
  std::uint64_t multiplier = 1;  // clock 0 over clock 1
  std::array<std::int64_t, 16> coreDurations{};  // of 0 to 15 cycles of clock 0
  std::vector<SimulCallback*> queue;             // by expiry, equal ones in start order
  int budget = kCallbackBudget;
};
TimeState t;

void TimeReset() { t = TimeState{}; }
KvnResetRegistration g_timeReset(TimeReset);

// The clock of a clock argument; a number of 256 or more for clock 0 or 1
// also sets the multiplier.
int DecodeClock(int c) {
  if ((c & 0xE) == 0 && c >= 256) t.multiplier = static_cast<std::uint64_t>(c) >> 8;
  return c & 15;
}

std::uint64_t PeriodOf(std::uint64_t frequency) { return frequency ? kPsPerSecond / frequency : 0; }

std::uint64_t CyclesOf(const Clock& k) {
  return k.baseCycles + MATH_MulHigh64(k.scale, static_cast<std::uint64_t>(t.now - k.baseTime));
}

void Unqueue(SimulCallback* timer) {
  std::erase(t.queue, timer);
  timer->queued = false;
  t.next = t.queue.empty() ? kSimulNever : t.queue.front()->expiry;
}

// The clock's base becomes now with n cycles; timers counting its cycles
// that were converted with another period are started again with the
// cycles they still have to go, so that they keep their cycle count.
void Rebase(int clock, std::uint64_t n) {
  Clock& k = t.clocks[static_cast<std::size_t>(clock)];
  const std::uint64_t oldScale = k.scale;
  k.baseTime = t.now;
  k.baseCycles = n;
  k.scale = MATH_MulHigh64(k.frequency << 28, 1267650600228229401ull);
  for (bool again = true; again;) {
    again = false;
    for (SimulCallback* timer : t.queue) {
      if (!(timer->mode & kSimulModeCycles) || (timer->mode & kSimulModeClock) != clock ||
          timer->clockPeriod == k.period)
        continue;
      std::uint64_t left = MATH_MulHigh64(oldScale, static_cast<std::uint64_t>(timer->expiry - t.now));
      if (left == 0) left = 1;
      // A periodic timer runs its whole period again after this remainder.
      const std::uint64_t period = timer->value;
      SIMUL_StartTimer(timer, timer->mode | 0x100, left);
      timer->value = period;
      timer->clockPeriod = k.period;
      again = true;
      break;
    }
  }
  if (clock == 0)
    for (std::size_t i = 0; i < t.coreDurations.size(); ++i)
      t.coreDurations[i] = static_cast<std::int64_t>(i * k.period);
}

void SetClock(int clock, std::uint64_t frequency, std::uint64_t period) {
  Clock& k = t.clocks[static_cast<std::size_t>(clock)];
  const std::uint64_t n = CyclesOf(k);
  // The coupled clock keeps its cycle count from before the change.
  const int other = clock == 0 ? 1 : clock == 1 ? 0 : -1;
  const std::uint64_t otherCycles = other >= 0 ? CyclesOf(t.clocks[static_cast<std::size_t>(other)]) : 0;
  k.frequency = frequency;
  k.period = period;
  Rebase(clock, n);
  if (other < 0) return;
  Clock& o = t.clocks[static_cast<std::size_t>(other)];
  if (clock == 1)
    o.frequency = t.multiplier * frequency;
  else
    o.frequency = t.multiplier ? frequency / t.multiplier : 0;
  o.period = PeriodOf(o.frequency);
  Rebase(other, otherCycles);
}

// The target time of a timer or stall value; interval gets the relative part.
std::int64_t Target(int mode, std::uint64_t value, std::int64_t* interval) {
  std::uint64_t v = value;
  if (mode & kSimulModeCycles) v *= t.clocks[static_cast<std::size_t>(mode & kSimulModeClock)].period;
  if (interval) *interval = static_cast<std::int64_t>(v);
  return (mode & kSimulModeRelative) ? t.now + static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

}  // namespace

std::int64_t SIMUL_Now() { return t.now; }
std::int64_t SIMUL_NextExpiry() { return t.next; }

std::uint64_t SIMUL_ClockFrequency(int clock) { return t.clocks[static_cast<std::size_t>(clock & 15)].frequency; }
std::uint64_t SIMUL_ClockPeriod(int clock) { return t.clocks[static_cast<std::size_t>(clock & 15)].period; }

void SIMUL_SetClockFrequencyInternal(int clock, std::uint64_t frequency) {
  const int c = DecodeClock(clock);
  SetClock(c, frequency, PeriodOf(frequency));
}

void SIMUL_SetClockPeriodInternal(int clock, std::uint64_t period) {
  const int c = DecodeClock(clock);
  const std::int64_t p = static_cast<std::int64_t>(period);
  SetClock(c, p > 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(kPsPerSecond) / p) : 0, period);
}

std::uint64_t SIMUL_ClockCycle(int clock) { return CyclesOf(t.clocks[static_cast<std::size_t>(clock & 15)]); }

std::uint64_t SIMUL_ClockCycleAt(int clock, std::int64_t time) {
  const Clock& k = t.clocks[static_cast<std::size_t>(clock & 15)];
  if (time <= k.baseTime) return k.baseCycles;
  return k.baseCycles + MATH_MulHigh64(k.scale, static_cast<std::uint64_t>(time - k.baseTime));
}

std::uint64_t SIMUL_ClockMultiplier() { return t.multiplier; }

std::int64_t SIMUL_CoreCycles(std::uint64_t n) {
  if (n < t.coreDurations.size()) return t.coreDurations[n];
  return static_cast<std::int64_t>(n * t.clocks[0].period);
}

void SIMUL_StartTimer(SimulCallback* timer, int mode, std::uint64_t value) {
  if (timer->queued) Unqueue(timer);
  timer->value = value;
  if (mode & kSimulModeCycles) timer->clockPeriod = t.clocks[static_cast<std::size_t>(mode & kSimulModeClock)].period;
  const std::int64_t target = Target(mode, value, &timer->interval);
  timer->mode = mode;
  if (target <= t.now) {
    SIMUL_Complain("trying to set timed event to past");
    return;
  }
  // Behind every queued timer with the same expiry: first started, first run.
  const auto at = std::upper_bound(t.queue.begin(), t.queue.end(), target,
                                   [](std::int64_t v, const SimulCallback* q) { return v < q->expiry; });
  t.queue.insert(at, timer);
  timer->expiry = target;
  timer->queued = true;
  t.next = t.queue.front()->expiry;
}

void SIMUL_StopTimer(SimulCallback* timer) {
  if (timer->queued) Unqueue(timer);
}

void SIMUL_StopAllTimers() {
  while (!t.queue.empty()) Unqueue(t.queue.front());
}

void SIMUL_DispatchTimer() {
  if (t.queue.empty()) return;
  SimulCallback* timer = t.queue.front();
  Unqueue(timer);
  if (timer->expiry > t.now) t.now = timer->expiry;
  if (timer->mode & kSimulModePeriodic) SIMUL_StartTimer(timer, timer->mode, timer->value);
  if (!timer->fn || !SIMUL_TakeCallback()) return;
  SimulCallbackStruct r{};
  r.kind = SIMUL_KIND_TIMER;
  r.time = static_cast<std::uint64_t>(t.now);
  timer->fn(&SIMUL_ApiTable(), &r, timer->user);
}

void SIMUL_AdvanceTo(std::int64_t target) {
  while (t.next < target) SIMUL_DispatchTimer();
  if (target > t.now) t.now = target;
}

void SIMUL_Stall(int mode, std::uint64_t value) {
  const std::int64_t target = Target(mode, value, nullptr);
  if (target <= t.now) return SIMUL_Complain("trying to set timed event to past");
  SIMUL_AdvanceTo(target);
}

std::uint32_t SIMUL_CoreInstructionsAllowed(std::uint32_t maximum) {
  const std::uint64_t period = t.clocks[0].period;
  if (t.next == kSimulNever || period == 0 || maximum == 0) return maximum;
  const std::uint64_t left = t.next > t.now ? static_cast<std::uint64_t>(t.next - t.now) : 0;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(left / period + 1, 1, maximum));
}

void SIMUL_AdvanceCore(std::uint32_t n) {
  // Instructions whose cycle a bus access of theirs has charged already.
  SimulRunState& run = SIMUL_RunState();
  n -= std::min(n, run.blockCharged);
  run.blockCharged = 0;
  run.blockSteps = 0;
  run.inBlock = false;
  const std::int64_t target = t.now + SIMUL_CoreCycles(n);
  if (target <= t.next) {  // no timer to run: the common case
    if (target > t.now) t.now = target;
    return;
  }
  SIMUL_RefillCallbackBudget();
  SIMUL_AdvanceTo(target);
}

void SIMUL_RefillCallbackBudget() { t.budget = kCallbackBudget; }

bool SIMUL_TakeCallback() {
  if (t.budget <= 1) {
    SIMUL_Complain("too many callbacks, possible callback recursion");
    return false;
  }
  --t.budget;
  return true;
}

void SIMUL_ResetTimerQueue() {
  SIMUL_StopAllTimers();
  t.next = kSimulNever;
}
