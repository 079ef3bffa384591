// Placeholder bodies until the extension commands and windows are built.
#include "rtos/extsvc.h"

void EXT_DefineCommand(ExtSimContext&, std::uint32_t) {}
void EXT_DefineFunction(ExtSimContext&, std::uint32_t) {}
bool EXT_FieldService(std::uint32_t, ExtSimContext&) { return false; }
void EXT_ClearCommands() {}
bool EXT_InvokeNamedFunction(const char*, const char*, std::uint64_t&) { return false; }
