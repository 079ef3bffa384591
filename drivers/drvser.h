// Serial ports of the host, reached through host operation 17.
#pragma once

#include "drivers/drv.h"

// request: the serial request (sub-operation first); reply: a reply record.
void SER_Access(std::span<const std::uint8_t> request, DrvRecord reply);
