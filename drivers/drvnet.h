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

// Uses an open datagram socket, already connected to the box, as the
// driver's connection (its receive sequence next); the driver closes it.
void NET_AttachSocket(int fd, std::uint16_t receiveSequence);
