// The debug box's module inventory: the type bytes of the modules on the
// Torvix module bus, one per position 0 to 7.
//
// Minimal for now: the inventory is not read from the box yet; the list
// stays empty until the box reading fills it (EMU_SetModuleList).
#pragma once

#include <cstdint>
#include <vector>

inline constexpr std::uint8_t kModuleNone = 255;
// The type byte of the module at a position, kModuleNone when none.
std::uint8_t EMU_ModuleTypeAt(int position);
// Takes the type bytes read from the box (at most 8; 255 ends the list).
void EMU_SetModuleList(const std::vector<std::uint8_t>& types);
