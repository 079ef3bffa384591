// NET transport-layer driver (selection name "NET").
#pragma once

#include <cstdint>
#include <string>

#include "drivers/drv.h"

void DRV_NetDriver(DrvRecord request, DrvRecord reply, std::uint32_t& state);

// The node name last used to reach a debug box over the network (empty when
// none), reported by the host's node-name operation.
const std::string& NET_LastNodeName();
void NET_SetLastNodeName(const std::string& node);
