// Printer drivers.
#include "tools/prtdrivers.h"

// Minimal until printing exists: the printers answer the common operations
// empty (started, settings accepted, no capability record).
void DRV_PrinterRaw(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }
void DRV_PrinterNec(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }
void DRV_PrinterLj(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }
void DRV_PrinterPs(DrvRecord, DrvRecord reply, std::uint32_t&) { DrvReplyEmpty(reply); }
