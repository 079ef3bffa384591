// Test fixtures shared by all test programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/host/state.h"

// A clock that moves only when told to, or when the code under test sleeps.
// Installed by KvnTest; tests move it with FakeClock::Advance.
namespace FakeClock {
void Install();
void Uninstall();
void Advance(std::uint64_t microseconds);
void AdvanceMs(std::uint64_t milliseconds);
std::uint64_t NowUs();
void SetWallUs(std::uint64_t wallMicroseconds);
}  // namespace FakeClock

// Registers the owners of the test program's layer and of the layers below
// it, in the order of the program's start-up.  Each test program links the
// definition of its own layer (tests/support/layers/register_<layer>.cpp), so
// a program never names code above its layer.
void KvnTest_RegisterLayers();

// Every test starts from a clean program state on the fake clock, with the
// device owners of its layers registered as the program's start-up registers
// them.
class KvnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVN_ResetAll();
    KvnTest_RegisterLayers();
    FakeClock::Install();
  }
  void TearDown() override {
    FakeClock::Uninstall();
    KVN_ResetAll();
  }
};
