// NetLink driver (slot 9, "NetLink", selection name "NETLINK").
#pragma once

#include <cstdint>

#include "drivers/drv.h"

void DRV_NetLinkDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);
