// Address arguments of the debugger's commands, address texts and fields,
// and the debugger's script events.
#pragma once

#include <cstdint>

#include "core/host/address.h"

// ---- The address argument -----------------------------------------------------
// Flag word: the low bits are the accepted result kinds of the expression
// parser (0x4/0x8 numbers, 0x10 float, 0x40 string, 0x80 range, 0x100
// address, 0x200 address range, 0x400 time ...); the options:
inline constexpr std::uint32_t kAdrOption = 0x1000;       // "/option" may stand here
inline constexpr std::uint32_t kAdrSimple = 0x2000;       // one start and one end
inline constexpr std::uint32_t kAdrEmpty = 0x8000;        // the argument may be absent
inline constexpr std::uint32_t kAdrFormat = 0x10000;      // "%format" may stand here
inline constexpr std::uint32_t kAdrNoLineFeed = 0x20000;
inline constexpr std::uint32_t kAdrWrap = 0x40000;        // with 0x2000: a range across the top
inline constexpr std::uint32_t kAdrNested = 0x80000;      // no prompt items
inline constexpr std::uint32_t kAdrProgram = 0x100000;    // program class with space ids
inline constexpr std::uint32_t kAdrData = 0x200000;       // data class with space ids
inline constexpr std::uint32_t kAdrQuiet = 0x400000;      // an argument that cannot be evaluated is no error

// Parses the next argument; returns its kind (0x8000 when absent) and leaves
// the value in the parser's result record (PAR_Result()).
int CBF_GetAddressArgument(std::uint32_t flags);
// Evaluates a stored address or value text; the kind, or 0 on an error.
int CBF_EvaluateAddressText(const char* text, std::uint32_t flags);
// The completion callback of address arguments.
int CBF_AddressCompletion(const char* text, int* column);
// The address of the parser's result (Address kind, or entry k of an
// address range).
AddressValue EMU_ResultAddress(int entry = 0);

// ---- Address texts ------------------------------------------------------------------
// "P:0x1000" (with space ids "SP:0x12:0x1000"); no terminator; the length.
int EMU_FormatAddress(char* buffer, const AddressValue* address);
// "P:0x1000--0x1100".
int EMU_FormatAddressRange(char* buffer, const AddressValue* start, const AddressValue* end);
void EMU_ShowAddress(const AddressValue* address);
void EMU_ShowAddressRange(const AddressValue* start, const AddressValue* end);
// Fixed-width fields: "  P:00001000" (12; 17 with space ids) and the range
// form (22; 27); return the width.
int EMU_FormatAddressField(char* buffer, const AddressValue& address);
int EMU_FormatAddressRangeField(char* buffer, const AddressValue& start, const AddressValue& end);

// ---- Script events ----------------------------------------------------------------------
void EMU_RunResetEvent();
void EMU_RunTriggerEvent();
void EMU_RunCoreSwitchEvent();
void EMU_RunAnalyzerBreakEvent();
void EMU_RunPowerDownEvent();
void EMU_RunPowerUpEvent();
void EMU_RunSysDownEvent();
void EMU_RunSysUpEvent();
void EMU_RunBreakpointEvent();
