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
