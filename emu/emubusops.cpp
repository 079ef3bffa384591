// The box's operations behind the bus access table: messages 14 and 15 for
// the debug module's FPGA buses, link codes 13 and 14 on the module bus,
// controller memory of the second controller, and the DIAG and JTAG hooks.
#include "emu/emubus.h"

int EMU_BusReadF(std::uint32_t, int, std::uint8_t*, std::uint32_t, int) { return 1; }
int EMU_BusWriteF(std::uint32_t, int, const std::uint8_t*, std::uint32_t, int) { return 0; }
int EMU_BusReadP(std::uint32_t, int, std::uint8_t*, std::uint32_t, int) { return 1; }
int EMU_BusWriteP(std::uint32_t, int, const std::uint8_t*, std::uint32_t, int) { return 1; }
int EMU_BusReadA(std::uint32_t, int, std::uint8_t*, std::uint32_t, int) { return 1; }
int EMU_BusWriteA(std::uint32_t, int, const std::uint8_t*, std::uint32_t, int) { return 1; }
std::uint16_t EMU_ModuleSelectorOf(std::uint32_t) { return 0xFFFF; }
std::uint16_t EMU_ModuleSelectorAt(int position) {
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(0xFFFF7FFF) >> position);
}
void EMU_DiagHook(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
int EMU_JtagShiftHook(int, std::uint32_t, std::uint8_t*, std::uint32_t, bool) { return 1; }
int EMU_JtagDeviceHook(int, int, std::uint32_t, std::uint32_t, std::uint32_t) { return 1; }
void EMU_InstallBusAccess() {}
