// Scripted channel levels for the integrator's sample-point scan: the
// module answers the levels request after the n-th sample-test setup (mode
// 6) since the last prepare setup (mode 4) with the levels of step n - 1
// of the script, so a test states what
// each channel reads at each of the 37 delay steps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/integrator_emulator.h"

struct IntegratorScanScript {
  static constexpr int kSteps = 37;
  // The level of each channel (0..271) at each step.
  std::array<std::array<std::uint8_t, 272>, kSteps> level{};

  void Set(int channel, int step, int value) {
    level[static_cast<std::size_t>(step)][static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(value);
  }
  // A channel read high from step `rise` up to the step before `fall`.
  void Pulse(int channel, int rise, int fall) {
    for (int k = 0; k < kSteps; ++k) Set(channel, k, k >= rise && k < fall ? 1 : 0);
  }
  // The levels of one step in the layout of the module's levels reply.
  std::array<std::uint8_t, 52> Reply(int step) const;
  // Installs the script into the model (under the box emulator's lock);
  // the step counts the sample-test setups since the last prepare setup.
  void Install(IntegratorEmulator& model) const;
};
