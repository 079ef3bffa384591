// The drivers' side of the slot table: the program entry, the drivers that
// forward to a remote front-end, and the registration of the drivers, the
// extra channels and the direct services with the slot table (core/drvslot.h).
#pragma once

#include <cstdint>

#include "core/host/drvslot.h"

// ---- Program entry -------------------------------------------------------------
[[noreturn]] void SYS_Main(int argc, char** argv);

// ---- Drivers of a remote front-end ------------------------------------------------
void DRV_RemoteHostDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_RemoteFileDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// Registers the default assignment, the drivers selected by name, the extra
// channels and the direct services of this layer with the slot table (the
// program's start-up calls it before the configuration is read).
void DRV_RegisterDrivers();
