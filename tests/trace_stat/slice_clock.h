// Clocks for analyses that run in slices of 100 ms: one that moves on by
// 30 ms at every read, so that every slice ends soon, and one that stands
// still, so that a walk never runs out of its slice however slow the
// machine.  A guard installs one for a scope.
#pragma once

#include <cstdint>

#include "core/host/os.h"

namespace statclock {

inline std::uint64_t& NowUs() {
  static std::uint64_t us = 0;
  return us;
}
inline std::uint64_t TickingUs() { return NowUs() += 30000; }
inline std::uint64_t StillUs() { return NowUs(); }
inline std::uint64_t WallUs() { return 0; }
inline void NoSleep(std::uint64_t us) { NowUs() += us; }

inline const OsClockHooks kTicking{&TickingUs, &WallUs, &NoSleep};
inline const OsClockHooks kStill{&StillUs, &WallUs, &NoSleep};

struct ClockGuard {
  explicit ClockGuard(const OsClockHooks* hooks) { OS_SetClockHooks(hooks); }
  ~ClockGuard() { OS_SetClockHooks(nullptr); }
  ClockGuard(const ClockGuard&) = delete;
  ClockGuard& operator=(const ClockGuard&) = delete;
};

}  // namespace statclock
