// The debug box's module inventory: the type bytes of the modules on the
// Torvix module bus, one per position 0 to 7, read from the box's
// identification record once the link to it is up.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr std::uint8_t kModuleNone = 255;
// The type byte of the module at a position, kModuleNone when none.
std::uint8_t EMU_ModuleTypeAt(int position);
// Takes the type bytes read from the box (at most 8; 255 ends the list).
void EMU_SetModuleList(const std::vector<std::uint8_t>& types);
// A type that a module on the bus may report.
bool EMU_ValidModuleType(std::uint8_t type);
// Reads the module list from the box and the facts of its interface for
// the hardware list (the interface model from the box's product code, the
// configured device selection); without a link the list stays empty.  An
// invalid module list ends the program with the adapter failure report.
void EMU_ReadModuleInventory();
