// The MAP command group: edits and shows the memory map (emu/map.h) in the
// debugger and in the EPROM-simulator tool, with its state and list windows
// and its STOre writer.
#pragma once

#include <cstdint>
#include <string>

#include "core/host/address.h"

struct CommandEntry;

// The group tables of the debugger and of the EPROM-simulator tool: the same
// entries, each table with its own locks.
extern CommandEntry MAP_CommandTable[];
extern CommandEntry MAP_ZovCommandTable[];

// The group handler (row value: the group table): sets the locks of the
// entries for the device and the hardware, then runs the sub-command.
int MAP_GroupCommand(std::uintptr_t table);
// The range entries: reads the entry's numbers and the optional range and
// applies (attributes AND NOT mask) OR value and the pool bits.
int MAP_AttributeCommand(std::uint32_t mask, std::uint32_t value, std::uint32_t poolMask, std::uint32_t poolValue);

// The forms a MAP argument may take.
inline constexpr std::uint32_t kMapArgRange = 0x1;     // a range (a single address is one byte)
inline constexpr std::uint32_t kMapArgAddress = 0x2;   // an address
inline constexpr std::uint32_t kMapArgSimple = 0x4;    // ranges must be exactly one start and one end
inline constexpr std::uint32_t kMapArgOptional = 0x8;  // the argument may be absent
struct MapRangeArgument {
  int kind = 0;  // kParEmpty, kParAddress or kParAddressRange
  AddressValue start;
  AddressValue end;
};
// Reads the next argument in the forms allowed; its kind (kParEmpty when
// absent), the value in MAP_LastRangeArgument().
int MAP_GetRangeArgument(std::uint32_t forms);
const MapRangeArgument& MAP_LastRangeArgument();

// "  C:0x1000--0x1FFF", "E1L:0x0--0x3FFF" (module halves), other classes by
// the debugger's range formatter.
std::string MAP_FormatRange(const AddressValue& start, const AddressValue& end);
// The fixed 22-character field of the list window.
std::string MAP_FormatRangeField(const AddressValue& start, const AddressValue& end);
// The communication-area text of MAP.COMSTART.
std::string MAP_CommAreaText();

// The texts of the state and list windows, line by line (what their draw
// handlers paint).
std::string MAP_StateText();
std::string MAP_ListText();

// The STOre writer.
int MAP_Store(std::uintptr_t);

// The optional class prefix of an EPROM-simulator address at the parse
// cursor ("C:", or "E", a digit 1-9 and "L" or "H" with the colon, any
// case), consumed with its colon: the access word it names (the default
// class without a prefix); "##zov_wrongaccess" for any other prefix.
AccessWord ZOV_ParseClassPrefix();
