// Terminal windows: what the units of the terminals share among themselves.
#pragma once

#include <cstdint>

#include "drivers/term.h"

// The received bytes of a terminal: protocol handling, then the screen.
void TERM_HandleReceived(TerminalRecord& t, const std::uint8_t* data, int n);
// Shows bytes in the terminal's screen and copies them to its WRITE file and
// output pipe.
void TERM_Display(TerminalRecord& t, const std::uint8_t* data, int n);
// Line-input mode ended with CR: the line is handed to the reader.
void TERM_DeliverLine(TerminalRecord& t);
// The host serial port of COM terminals: exchange n bytes to send and at
// most want bytes to receive into buffer; the number received (the state
// word is kept in the record), -1 on a failure.
int TERM_HostSerialExchange(TerminalRecord& t, const std::uint8_t* data, int n, std::uint8_t* buffer, int want);
// Opens (1) or closes (2) the host serial port; false when it fails.
bool TERM_HostSerialControl(TerminalRecord& t, int operation);
// The terminal of TERM.OUT's input address argument (null: none).
TerminalRecord* TERM_InputTerminalArg();
void TERM_RegisterIdleHandler();
// Gives the simulator the terminal entries of its ports and the addresses
// of the terminals that work through target memory.
void TERM_RegisterSimulatorHooks();
void TERM_RemoveIdleHandler();
// TERM.OUT.
int TERM_CmdOut(std::uintptr_t value);
// The terminal of a terminal window (null for other windows).
TerminalRecord* TERM_OfWindow(WindowRecord& window);
// The key handler of terminal windows.
int TERM_KeyHandler(WindowRecord& window, int key);
// Closes the 32 semihosting files of a terminal.
void TERM_CloseSemihostFiles(TerminalRecord& t);
