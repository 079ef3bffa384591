// The program clocks: the elapsed-time and calendar clocks of the host, or
// those a test installs, and the sleeps.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/host/os.h"
#include "core/host/platform.h"
#include "core/host/state.h"

namespace {

#ifdef _WIN32
std::uint64_t HostMonotonicUs() { return OS_HostMonotonicUs(); }
#else
std::uint64_t HostMonotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}
#endif

std::uint64_t HostWallUs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

#ifdef _WIN32
void HostSleepUs(std::uint64_t us) { OS_HostSleepUs(us); }
#else
void HostSleepUs(std::uint64_t us) {
  timespec ts{static_cast<time_t>(us / 1000000u), static_cast<long>((us % 1000000u) * 1000u)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
#endif

const OsClockHooks kHostClock{&HostMonotonicUs, &HostWallUs, &HostSleepUs};

struct ClockState {
  const OsClockHooks* clock = &kHostClock;
  std::uint64_t startReference = 0;
  std::uint64_t tickBase = 0;
  bool tickInitialised = false;  // the tick base is taken on the first OS_SetTimeMs
};

ClockState g;

void Reset() { g = ClockState{}; }
KvnResetRegistration g_reset(&Reset);

}  // namespace

void OS_SetClockHooks(const OsClockHooks* hooks) { g.clock = hooks ? hooks : &kHostClock; }

std::uint64_t OS_GetMicros64() { return g.clock->monotonicUs(); }
std::uint64_t OS_GetWallMicros64() { return g.clock->wallUs(); }

void OS_StartTime() { g.startReference = OS_GetMicros64(); }

std::uint32_t OS_GetTimeUs() { return static_cast<std::uint32_t>(OS_GetMicros64() - g.startReference); }

std::uint32_t OS_GetTimeMs() { return static_cast<std::uint32_t>((OS_GetMicros64() - g.startReference) / 1000); }

std::uint64_t OS_GetTimebaseTicks() { return (OS_GetMicros64() - g.tickBase) * 12800u; }

void OS_SetTimeMs(std::uint32_t value) {
  if (!g.tickInitialised) {
    g.tickBase = OS_GetMicros64();
    g.tickInitialised = true;
  }
  if (value == 0) return;
  std::int64_t elapsed = static_cast<std::int64_t>((OS_GetMicros64() - g.tickBase) / 1000);
  constexpr std::int64_t kWrap = std::int64_t{1} << 31;
  std::int64_t d = (static_cast<std::int64_t>(value) - elapsed + 1000000) % kWrap;
  if (d < 0) d += kWrap;
  std::int64_t delta = d - 1000000;
  if (delta == 0) return;
  g.tickBase = static_cast<std::uint64_t>(static_cast<std::int64_t>(g.tickBase) - delta * 1000);
}

int OS_TimeoutReached(std::uint32_t deadline) {
  if (static_cast<std::int32_t>(OS_GetTimeMs() - deadline) > 0) return 1;
  return OS_EventsPending() ? 1 : 0;
}

void OS_DelayMs(std::uint32_t n) { g.clock->sleepUs((static_cast<std::uint64_t>(n) + 1) * 1000); }
void OS_SleepMs(std::uint32_t n) { g.clock->sleepUs((static_cast<std::uint64_t>(n) + 1) * 1000); }
void OS_SleepUs(std::uint32_t n) { g.clock->sleepUs(static_cast<std::uint64_t>(n) + 1); }

void OS_FormatDateText(char* out, std::size_t size, const std::tm& t) {
  static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (size == 0) return;
  std::memset(out, 0, size);
  const char* day = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "???";
  const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
  std::snprintf(out, size, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", day, month, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec, 1900 + t.tm_year);
}
