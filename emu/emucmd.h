// The debugger device's commands: its root table, the SETUP options of the
// debugger and the event names of ON and GLOBALON.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct CommandEntry;

// The root table of the debugger device "B::".
extern CommandEntry EMU_DebuggerTable[];
// The debugger's SETUP group.
extern CommandEntry EMU_SetupTable[];
// Rows that owners above this folder add to the root table and to the SETUP
// group at start-up; each call appends its rows (a row already entered is
// not entered twice).
void EMU_RegisterRootRows(const CommandEntry* rows);
// Appends rows to a table of owner rows as EMU_RegisterRootRows does: the
// last slot stays the end row, a row already entered is not entered twice.
void EMU_AppendOwnerRows(std::span<CommandEntry> slots, const CommandEntry* rows);
// Locks (on non-zero) or unlocks a registered root row by its name.
void EMU_LockRootRow(const char* name, int on);
void EMU_RegisterSetupRows(const CommandEntry* rows);
// The empty table of such rows until they are filled (disabled and hidden).
extern CommandEntry EMU_UnfilledRows[];
// Fills a row of the root table, of SETUP or of the run-control rows that
// stands for a group above run control (named by its short name, a nested
// row by its softkey label) with its table or value and its handler.
void EMU_FillRow(CommandEntry* table, const char* name, std::uintptr_t value, int (*handler)(std::uintptr_t));
// The event names of ON and GLOBALON on the debugger ("[ok]" first).
extern CommandEntry EMU_EventTable[];
// The command softkeys of the disassembly list (SETUP.EMUPATH): at most ten
// rows and the end row.
inline constexpr int kEmuPathRows = 10;
CommandEntry* EMU_PathTable();

struct EmuSetupSettings {
  std::uint8_t stepBreak = 0;
  std::uint8_t stepNoBreak = 0;
  std::uint8_t stepByStep = 0;
  std::uint8_t stepAutoAsm = 0;
  std::uint8_t imaskAsm = 0;
  std::uint8_t imaskHll = 0;
  std::uint32_t prefetch = 0;
  std::uint32_t alignment = 1;
  std::uint32_t timeoutFactor = 1;
  std::string listClick;
  std::uint8_t process = 0;
  std::uint8_t breakTransfer = 0;
};
EmuSetupSettings& EMU_Setup();

// The handler of the "PBREAKAT" event row: the name gets the address.
int EMU_OnPBreakAt(std::uintptr_t value);
// The event name that the last ON row registered under.
const std::string& EMU_LastEventName();
