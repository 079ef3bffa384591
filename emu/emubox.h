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

// The box is reached over a USB-type link (USB or USB 2.0).
bool EMU_BoxOnUsb();

// ---- Roles of the modules -----------------------------------------------------------------------
// The 16-bit selector that addresses module position i: bit 15 - i clear.
inline constexpr std::int32_t kNoModuleSelector = -1;
constexpr std::int32_t EMU_ModuleSelector(int position) {
  return static_cast<std::int32_t>(0xFFFF7FFFu) >> position;
}

// Which module serves which function; selectors are -1 when none.
struct EmuModuleInventory {
  std::int32_t debugModule = kNoModuleSelector;
  std::int32_t traceModule = kNoModuleSelector;
  std::int32_t analyzer = kNoModuleSelector;
  std::int32_t secondController = kNoModuleSelector;  // the analyzer controller with its own channel
  std::int32_t furtherModule = kNoModuleSelector;     // type 136
  int interfaceKind = 0;         // which built-in interface image (0, 1 or 2)
  int secondControllerKind = 0;  // 0, 1, 3 or 4
  bool attached = false;         // the second controller is a module of type 34 or 35
  int generation = 0;            // of the second controller: 1 or 2
  std::uint8_t rememberedType = kModuleNone;  // of the second controller, else the analyzer
  std::uint64_t positionMask = 0;  // the positions the roles were given from
};
const EmuModuleInventory& EMU_ModuleInventory();
// Clears the roles and gives them to the modules at the positions whose bit
// is set in positionMask (the configured use mask times the box's position
// factor).
void EMU_AssignModuleRoles(const std::vector<std::uint8_t>& types, std::uint64_t positionMask);

// The variant of the second controller found: 0 (type 48, or 34), 1 (35),
// 2 (37 to 39: the debug interface with its own trace preprocessor); -1
// when the box has none.
int EMU_SecondControllerVariant();
// The system mode flags that the detected hardware gives when the
// configuration names no connection kind: a second controller is reached
// through the message queue, 0x20 for variant 0, 0x40 for variant 1 and
// 0x8020 for variant 2, with bit 0 of current (memory-mapper modules) kept.
// Without a second controller the flags stay current.
std::uint32_t EMU_DetectedModeFlags(std::uint32_t current);
