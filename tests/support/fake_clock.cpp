/*
 * Replaces the OS clock with two counters that a sleep moves forward at once instead of waiting.
 * Install leaves the counters as they are, so time runs on from one test to the next.
 */
#include "tests/support/kvn_test.h"

#include "core/host/os.h"

namespace {
// Start well away from zero so differences never look like "unset".
std::uint64_t g_monotonicUs = 1'000'000'000;
std::uint64_t g_wallUs = 1'700'000'000ull * 1'000'000ull;

std::uint64_t FakeMonotonic() { return g_monotonicUs; }
std::uint64_t FakeWall() { return g_wallUs; }
void FakeSleep(std::uint64_t us) {
  g_monotonicUs += us;
  g_wallUs += us;
}

const OsClockHooks kFakeHooks{&FakeMonotonic, &FakeWall, &FakeSleep};
}  // namespace

namespace FakeClock {
void Install() { OS_SetClockHooks(&kFakeHooks); }
void Uninstall() { OS_SetClockHooks(nullptr); }
void Advance(std::uint64_t microseconds) { FakeSleep(microseconds); }
void AdvanceMs(std::uint64_t milliseconds) { FakeSleep(milliseconds * 1000); }
std::uint64_t NowUs() { return g_monotonicUs; }
// Sets wall time alone; monotonic time stays, so measured intervals do not jump.
void SetWallUs(std::uint64_t wallMicroseconds) { g_wallUs = wallMicroseconds; }
}  // namespace FakeClock
