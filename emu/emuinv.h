// The hardware inventory of the debug box: the information records in the
// EEPROM areas of its boards and modules (revision, serial number, date,
// order number, operating time and board-specific items), the lines they
// give in the hardware list of VERSION.HARDWARE, and the serial-number
// script functions VERSION.SERIAL.DEBUG and VERSION.SERIAL.TRACE.
//
// An area holds at most 256 bytes of records from offset 0: a kind byte
// (0, 255 and 222 end the list), a length n and n data bytes.  A record
// that would reach past offset 255 ends the list, and so does a failed read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The areas of the box's boards; modules follow from kInfoAreaFirstModule
// in the order of the module list.
inline constexpr std::uint32_t kInfoAreaController = 1;
inline constexpr std::uint32_t kInfoAreaTrace = 2;
inline constexpr std::uint32_t kInfoAreaFirstModule = 3;
inline constexpr std::uint32_t kInfoAreaMemoryBoard = 256;
inline constexpr std::uint32_t kInfoAreaFpgaBoard = 257;
inline constexpr std::uint32_t kInfoAreaBytes = 256;
// The EE address of the trace memory's serial-presence-detect record.
inline constexpr std::uint32_t kTraceSpdAddress = 0x50000;

struct InfoRecord {
  int kind = 0;
  std::vector<std::uint8_t> data;
  // The data as text: up to its first zero byte, at most 253 characters.
  std::string Text() const;
};

// Reads the record at the position of the area and advances the position;
// at the end of the list the position becomes 0 (the record's kind is then
// 0 too).  Start with position 0.
InfoRecord EMU_ReadInfoRecord(std::uint32_t area, std::uint32_t& position);
// The records of an area up to the end of its list.
std::vector<InfoRecord> EMU_ReadInfoRecords(std::uint32_t area);

// ---- Line builders of the hardware list ------------------------------------------------
void INV_AddHeading(const std::string& name);
void INV_AddItem(const std::string& label, const std::string& text);
void INV_AddStandardRecord(const InfoRecord& record);
void INV_AddController();
void INV_AddBoards();
void INV_AddTraceBoard();
void INV_AddTraceSerial();
void INV_AddDebugSerial();
// The module list: a heading per module, the line its back-end gives, its
// records with details.
void INV_AddModules(bool details);

// What the back-end of a module kind adds to the listings: its line of the
// hardware list below the module's heading and its image version line of
// the software list (either may hold several lines split by '\n'; empty or
// null: none).  A back-end registers once; again for the same kind replaces.
struct InvModuleLines {
  std::string (*hardware)() = nullptr;
  std::string (*version)() = nullptr;
};
void INV_RegisterModuleLines(std::uint8_t kind, const InvModuleLines& lines);
// The version lines of the modules in the module list, in its order.
void INV_AddModuleVersions();
bool INV_HasSecondBoard();
// The size in MiB of the memory that the SPD record at the EE address
// describes, and whether it has ECC; -1 when the record cannot be read or
// describes no sensible size.
int INV_TraceRamSize(std::uint32_t eeAddress, bool& ecc);
// The name of a module kind in the module list.
std::string INV_ModuleName(std::uint8_t kind);

// The hardware-list lines of the box for VERSION.HARDWARE (details false) and
// its detailed form (details true): the serial numbers, the boards with
// details, and the module list.
void INV_AddHardwareLines(bool details);

// The serial numbers: "E" or "C" and the text of the first serial-number
// record; empty when none is known (or the back-end has no such hardware).
std::string EMU_DebugSerial();
std::string EMU_TraceSerial();
// The script functions VERSION.SERIAL.DEBUG() and VERSION.SERIAL.TRACE().
void EMU_FnVersionSerialDebug(void* result, const void* const* args);
void EMU_FnVersionSerialTrace(void* result, const void* const* args);
