// Printer drivers, selected by "PRINTER=" sections: raw text, two printer
// languages and PostScript.
#pragma once

#include <cstdint>

#include "drivers/drv.h"

void DRV_PrinterRaw(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_PrinterNec(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_PrinterLj(DrvRecord request, DrvRecord reply, std::uint32_t& state);
void DRV_PrinterPs(DrvRecord request, DrvRecord reply, std::uint32_t& state);
