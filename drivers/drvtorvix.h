// Module-bus driver (slot 8, "TORVIX"): the link to the debug hardware.
#pragma once

#include <cstdint>
#include <span>

#include "drivers/drv.h"

void DRV_TorvixDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// The controller kind of the identified hardware (0 while none is identified).
std::uint8_t DRV_TorvixControllerKind();
// The core number of the "CORE=" setting (0 when not configured).
std::uint32_t DRV_TorvixCoreNumber();
// The information block of the debug hardware, as the host's version
// operation returns it (empty while no hardware was identified).
std::span<const std::uint8_t> DRV_TorvixInfoBlock();
