// NetLink driver (slot 9, "NetLink").
#include "drivers/drvnetlink.h"

// Minimal until the NetLink relay exists: answers every request empty.
void DRV_NetLinkDriver(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }
