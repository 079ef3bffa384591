// Test fixtures shared by all test programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/host/state.h"
#include "drivers/drv.h"
#include "emu/emudev.h"
#include "flash/flash.h"
#include "symbols/symtarget.h"
#include "tools/hostreg.h"
#include "tools/toolsdevice.h"
#include "trace/rapitrace.h"
#include "trace/tracedevice.h"
#include "views/emurange.h"
#include "views/viewsdevice.h"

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

// Every test starts from a clean program state on the fake clock, with the
// device owners registered as the program's start-up registers them.
class KvnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KVN_ResetAll();
    EMU_RegisterDevice();
    TRACE_RegisterDevice();
    VIEWS_RegisterDevice();
    TOOLS_RegisterDevice();
    FLASH_RegisterDevice();
    DRV_RegisterDrivers();
    COM_RegisterHost();
    SYM_RegisterTargetHooks();
    TRACE_RegisterRemoteApi();
    EMU_RegisterRangeWindows();
    FakeClock::Install();
  }
  void TearDown() override {
    FakeClock::Uninstall();
    KVN_ResetAll();
  }
};
