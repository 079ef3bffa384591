// Serial ports of the host.
#include "drivers/drvser.h"

// Minimal until the serial-port service exists: every request fails with an
// empty reply.
void SER_Access(std::span<const std::uint8_t>, DrvRecord reply) { DrvReplyEmpty(reply); }
