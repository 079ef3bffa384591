// Simulated time of the simulator: a signed count of picoseconds that only
// moves forward, sixteen clocks (clock 0 the core clock, clock 1 coupled to
// it by the clock multiplier), the timer queue and stalls.
#pragma once

#include <cstdint>

struct SimulCallback;

inline constexpr std::int64_t kSimulNever = 0x7FFFFFFFFFFFFFFF;
inline constexpr int kSimulClocks = 16;
// Mode bits of timers and stalls.
inline constexpr int kSimulModeClock = 0xF;
inline constexpr int kSimulModeRelative = 0x300;
inline constexpr int kSimulModePeriodic = 0x200;
inline constexpr int kSimulModeCycles = 0x400;

std::int64_t SIMUL_Now();
// The expiry of the first queued timer, kSimulNever when none is queued.
std::int64_t SIMUL_NextExpiry();

// Clocks: the number's low four bits select the clock; for clock 0 or 1 a
// number of 256 or more also sets the clock multiplier to number >> 8.
std::uint64_t SIMUL_ClockFrequency(int clock);
std::uint64_t SIMUL_ClockPeriod(int clock);
void SIMUL_SetClockFrequencyInternal(int clock, std::uint64_t frequency);
void SIMUL_SetClockPeriodInternal(int clock, std::uint64_t period);
std::uint64_t SIMUL_ClockCycle(int clock);
// The cycle count of the clock at a time since its last change (earlier
// times count as that change).
std::uint64_t SIMUL_ClockCycleAt(int clock, std::int64_t time);
// The ratio of clock 0 to clock 1 (1 at start).
std::uint64_t SIMUL_ClockMultiplier();
// The duration of n cycles of clock 0.
std::int64_t SIMUL_CoreCycles(std::uint64_t n);

// Timers (callbacks of the timer kind).  A start that would expire at or
// before the current time is refused with its warning.
void SIMUL_StartTimer(SimulCallback* timer, int mode, std::uint64_t value);
void SIMUL_StopTimer(SimulCallback* timer);
void SIMUL_StopAllTimers();
// Takes the first timer off the queue, moves the time to its expiry,
// restarts it when periodic and calls it.
void SIMUL_DispatchTimer();
// Lengthens the current access: timers due before the target run, then the
// time is raised to it.
void SIMUL_Stall(int mode, std::uint64_t value);
// Moves the time forward to target (never back), running every timer that
// expires before it.
void SIMUL_AdvanceTo(std::int64_t target);

// The core's share: how many instructions (of at most maximum, at least
// 1) may run before the time passes the next expiry, at a clock-0 cycle
// each; and the step of time after n instructions ran.
std::uint32_t SIMUL_CoreInstructionsAllowed(std::uint32_t maximum);
void SIMUL_AdvanceCore(std::uint32_t n);

// The callback budget of one access: 10000 calls; SIMUL_TakeCallback gives
// false (after the recursion warning) when it is spent.
void SIMUL_RefillCallbackBudget();
bool SIMUL_TakeCallback();

// After all plug-ins are unloaded: the queue is empty and the next expiry
// "never".
void SIMUL_ResetTimerQueue();
