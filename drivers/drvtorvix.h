// Module-bus driver (slot 8, "TORVIX"): the link to the debug hardware.
#pragma once

#include <cstdint>
#include <span>

#include "drivers/drv.h"

// Takes the settings lines of its configuration section ("USE=", "CORE=");
// everything else is accepted without effect until the link exists.
void DRV_TorvixDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// The controller kind of the identified hardware (0 while none is identified).
std::uint8_t DRV_TorvixControllerKind();
// The number of cores of the "CORE=" setting (0 when not configured).
std::uint32_t DRV_TorvixCoreNumber();
// The module positions to use ("USE=": digit i of the binary digit string
// gives bit i); all ones when not configured.
std::uint32_t DRV_TorvixUseMask();
// The information block of the debug hardware, as the host's version
// operation returns it (empty while no hardware was identified).
std::span<const std::uint8_t> DRV_TorvixInfoBlock();

// The time-out (milliseconds) and retry setting of the link; changed by the
// command NTIMESCC, which then calls OS_LinkReadyHook.
inline constexpr std::uint32_t kLinkDefaultTimeoutMs = 40000;
struct LinkTimeouts {
  std::uint32_t timeoutMs = kLinkDefaultTimeoutMs;
  int retries = 0;  // 0: the link's own default
};
LinkTimeouts& DRV_LinkTimeouts();
