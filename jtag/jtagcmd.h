// The player's commands: JTAG.LOADJAM and JTAG.LOADJBC in the JTAG group,
// LOADJAM and LOADJBC with their port arguments among the diagnostic
// commands, and the script functions that read the result of the last run.
#pragma once

#include <cstdint>

#include "jtag/jtagpins.h"

// The handler of all four rows.  Value word bit 0: byte-code file; bit 4:
// the debug interface's JTAG port, no port arguments.
int JTAG_LoadCommand(std::uintptr_t value);

// The executors by file kind (0 text, 1 byte code).
const JtagExecutor& JTAG_Executor(int kind);

// Plays an image: empties the export list, checks the CRC ("!!CRC Error"
// warns and plays on), runs the executor between the begin and end of the
// play and reports the result on the message line; the exit code and the
// exports stay in JTAG_Result().  Returns what the executor returned.
JtagRunResult JTAG_RunPlayer(const JtagExecutor& executor, const JtagRunParams& params);

// Enters the rows into the JTAG group and the diagnostic table and the
// script functions JAM_EXIT_CODE, JAM_EXPORT_VALUE, JAM_EXPORT_STRING.
void JTAG_RegisterCommands();
