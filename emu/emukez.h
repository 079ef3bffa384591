// The system mode of a "KEZ=" configuration line.
#pragma once

#include <cstdint>
#include <string>

// Mode words, recognised by their first three letters in any case.
enum class KezMode : std::uint8_t { None, Icd, Simulator, Gdb };

// Reads the value of a "KEZ=" line (an optional "+", then the mode word) and
// sets the mode flags.  0: the module bus stays; 1: no module bus is used (a
// simulator or GDB mode word without "+"); 2: the word is unknown.
int EMU_ParseKezMode(const char* value);

KezMode EMU_KezMode();
bool EMU_KezKeepsModuleBus();  // the mode word had a "+"
bool EMU_KezDebugFlag();       // "DEB..."
bool EMU_KezPassiveFlag();     // "PAS..."
bool EMU_KezFlashFlag();       // "FLA..."
// The connection text of the GDB back-end: the rest of the line after the
// mode word "GDB" and one blank.
const std::string& EMU_GdbConnectionText();

// The system mode flags of the message layer (EMU_SelectMessageEntry) that
// the mode word selects: 0x10 the built-in simulator, 0x2000 the GDB
// back-end, 0 the link to the debug hardware.
std::uint32_t EMU_KezModeFlags();
// Selects the executor of the message layer for the mode word.
void EMU_ApplyKezMode();
