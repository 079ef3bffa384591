/*
 * Replays a scripted scan through the levels hook: the test steps logged since the last prepare
 * choose which row is sent as level bytes.
 */
#include "tests/support/integrator_emulator_scan.h"

#include <algorithm>

std::array<std::uint8_t, 52> IntegratorScanScript::Reply(int step) const {
  std::array<std::uint8_t, 52> out{};
  const auto& row = level[static_cast<std::size_t>(std::clamp(step, 0, kSteps - 1))];
  for (int c = 0; c < 272; ++c) {
    if (!row[static_cast<std::size_t>(c)]) continue;
    // Channels 0-255 from byte 2, channels 256-271 in the word at 0.
    const int byte = c < 256 ? 2 + c / 8 : (c - 256) / 8;
    // Channel 10 sets bit 2 of byte 3, channel 257 bit 1 of byte 0.
    out[static_cast<std::size_t>(byte)] |= static_cast<std::uint8_t>(1u << (c & 7));
  }
  return out;
}

void IntegratorScanScript::Install(IntegratorEmulator& model) const {
  // The hook holds its own copy, so this script may go out of scope first.
  const IntegratorScanScript script = *this;
  model.beforeLevels = [script](IntegratorEmulator& m) {
    // A scan begins with the prepare setup (mode 4).
    int tests = 0;
    for (const auto* e : m.Setups()) {
      if ((e->sub & 0x0F) == 4) tests = 0;
      if ((e->sub & 0x0F) == 6) ++tests;
    }
    if (tests > 0) m.levels = script.Reply(tests - 1);
  };
}
