// The pulse generator's message fields, and the settings the hardware
// uses, for the ticks of the 100-MHz and 50-MHz bases.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "trace/probe/probepulse.h"

namespace {

constexpr std::int64_t kUs = 12800;
constexpr std::int64_t kMs = 1000 * kUs;

struct PulseCase {
  const char* name;
  ProbePulseSetup setup;
  std::int64_t tick;
  bool eNegative;
  std::array<std::uint8_t, 8> fields;  // offsets 16 to 23
  std::int64_t width;                  // what the hardware uses
  std::int64_t period;
};

ProbePulseSetup Settings(std::uint8_t polarity, std::int64_t width, std::int64_t period, bool periodic, bool busA) {
  ProbePulseSetup s;
  s.polarity = polarity;
  s.width = width;
  s.period = period;
  s.periodic = periodic ? 1 : 0;
  s.busA = busA ? 1 : 0;
  return s;
}

TEST(ProbePulse, FieldsAndWrittenBackTimes) {
  const PulseCase cases[] = {
      // 1 ms needs 100000 ticks of 10 ns: prescaler 10, count 10000, prescaled;
      // not periodic: the period field is 0xFFFF.
      {"1ms at 100MHz", Settings(kPulseMinus, kMs, 0, false, false), 128, false,
       {0x10, 0x27, 0xFF, 0xFF, 0x09, 0x00, 0x10, 0x20}, kMs, 0},
      // The symmetric wave of 1 us: half the period in time units as the
      // width, 50 ticks per half period; the width reads back 500 ns.
      {"SYM 1us", Settings(kPulseSym, kUs, kUs, true, false), 128, false,
       {0x00, 0x19, 0x31, 0x00, 0x00, 0x00, 0x0A, 0x40}, kUs / 2, kUs},
      // A period that does not fit 16 bits raises the prescaler further and
      // takes the prescaled width with it.
      {"1ms every 100ms", Settings(kPulsePlus, kMs, 100 * kMs, true, false), 128, false,
       {0x64, 0x00, 0x0F, 0x27, 0xE7, 0x03, 0x12, 0x00}, kMs, 100 * kMs},
      // 50-MHz base: 20-ns ticks; BUSA copy and a negative output E.
      {"BUSA at 50MHz", Settings(kPulsePlus, kUs, 0, false, true), 256, true,
       {0x32, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x04, 0x80}, kUs, 0},
      // A width that is no whole number of ticks reads back truncated.
      {"truncated", Settings(kPulseMinus, 1000, 0, false, false), 128, false,
       {0x07, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x20}, 7 * 128, 0},
  };
  for (const PulseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PulseEncoding e = PULSE_Encode(c.setup, c.tick, c.eNegative);
    EXPECT_EQ(e.fields, c.fields);
    EXPECT_EQ(e.used.width, c.width);
    EXPECT_EQ(e.used.period, c.period);
    EXPECT_EQ(e.used.polarity, c.setup.polarity);
  }
}

}  // namespace
