// The DIAG command table: service commands that exercise and inspect the
// debug hardware and the host software (DIAG, DIAGOPT, the timing and file
// tests, the input log and the state, colour and character-set windows).
// The table is nested into the host command table, so its commands are typed
// at the top level.  Owners above the command language (the bus access and
// test commands, the register view, firmware programming) add their rows
// with DIAG_RegisterRows at start-up.
#pragma once

#include <cstdint>

struct CommandEntry;

extern CommandEntry COM_DiagCommands[];

// Adds rows (ended by a row with flags 0) to the DIAG table; a row already
// there is not added twice.  Rows beyond the table's room are dropped.
void DIAG_RegisterRows(const CommandEntry* rows);
// Locks or unlocks a registered row by name ("##cbf_lockcomm").
void DIAG_LockRow(const char* name, int on);

// The hardware state block that XDIAG shows (32 bytes); registered by the
// hardware layer.  Null: shown as zeros.
using DiagStateSource = const std::uint8_t* (*)();
void DIAG_SetStateSource(DiagStateSource source);

// The FDIAGW block layout: 16384-byte blocks, the block number as 8 hex
// digits in the first and last 8 bytes and as a host-order 32-bit number in
// bytes 8 to 11.
inline constexpr long kDiagFileBlock = 16384;
void DIAG_FillTestBlock(std::uint8_t* block, std::uint32_t index);

// Prints "Host:<host text>: <message text>" (at most 1011 characters) into
// the diagnostic output area.
void DIAG_HostMessage(const char* hostText, const char* messageText);

// Rebuilds a window's content and sends it to the screen at once, outside
// the redraw pass (progress of long operations that hold the main loop).
struct WindowRecord;
void DIAG_DrawWindowNow(WindowRecord& window);

// The programming interlock.  What it asks of the link: whether the
// module-bus driver flagged the connected hardware as programmable, whether
// a transport is connected, and whether the connection is USB or the first
// kind of Ethernet link.  Registered by the link's owner; a null entry
// counts as false.
struct DiagProgrammingQuery {
  bool (*programmable)() = nullptr;
  bool (*connected)() = nullptr;
  bool (*usbOrEthernet)() = nullptr;
};
void DIAG_SetProgrammingQuery(const DiagProgrammingQuery& query);
// Further rows under the same interlock (PROGRAM of IFCONFIG): their lock
// function is called with 1 to lock and 0 to unlock.
void DIAG_AddProgrammingLock(void (*lock)(int on));
// Called once the command tables are set up: locks FLASHPROG (and the rows
// added above) unless all three answers hold, else unlocks them.
void DIAG_LockProgramming();
