// The bus access and bus test commands of the DIAG table.
#include "emu/emubus.h"

int BUS_Read(BusAddress, std::uint8_t*, std::uint32_t, int) { return 1; }
int BUS_Write(BusAddress, const std::uint8_t*, std::uint32_t, int) { return 1; }
void BUS_Fill(BusAddress, std::uint32_t, std::uint32_t, int, const std::uint8_t*) {}
int BUS_FormatAddress(char* text, std::size_t capacity, BusAddress) {
  if (capacity) text[0] = '\0';
  return 0;
}
void BUS_PrintAddress(BusAddress) {}
int BUS_CmdBus(std::uintptr_t) { return 1; }
int BUS_CmdSet(std::uintptr_t) { return 1; }
int BUS_CmdGet(std::uintptr_t) { return 1; }
int BUS_CmdSave(std::uintptr_t) { return 1; }
int BUS_CmdTest(std::uintptr_t) { return 1; }
int BUS_CmdBegin(std::uintptr_t) { return 1; }
int BUS_CmdRepeat(std::uintptr_t) { return 1; }
int BUS_CmdEnd(std::uintptr_t) { return 1; }
void BUS_ProvideScriptFunctions() {}
