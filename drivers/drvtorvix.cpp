// Module-bus driver (slot 8, "TORVIX").
#include "drivers/drvtorvix.h"

// Minimal until the link to the debug hardware exists: starts without
// hardware and accepts its settings.
void DRV_TorvixDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }

std::uint8_t DRV_TorvixControllerKind() { return 0; }
std::uint32_t DRV_TorvixCoreNumber() { return 0; }
std::span<const std::uint8_t> DRV_TorvixInfoBlock() { return {}; }
