// The PERF command group: its keyword tables, the option commands, the
// state window and the STOre writer of the performance analyser.
#pragma once

#include <cstdint>

struct CommandEntry;

// The PERF group and its keyword tables (each begins with the "[ok]" row).
extern CommandEntry PERF_CommandTable[];
extern CommandEntry PERF_ModeTable[];
extern CommandEntry PERF_MethodTable[];
extern CommandEntry PERF_SortTable[];
extern CommandEntry PERF_SnoopSizeTable[];

// The handler of the PERF row: the command locks, then the sub-command.
int PERF_CmdGroup(std::uintptr_t table);

// The option commands (also run by the state window's elements).
int PERF_CmdMode(std::uintptr_t value);
int PERF_CmdMethod(std::uintptr_t value);
int PERF_CmdSort(std::uintptr_t value);
int PERF_CmdGate(std::uintptr_t value);
int PERF_CmdAddress(std::uintptr_t value);
int PERF_CmdSnoopAddress(std::uintptr_t value);
int PERF_CmdSnoopSize(std::uintptr_t value);
int PERF_CmdAnyAccess(std::uintptr_t value);
int PERF_CmdPreFetch(std::uintptr_t value);
int PERF_CmdEntry(std::uintptr_t value);
int PERF_CmdEntrySize(std::uintptr_t value);
int PERF_CmdMmuSpaces(std::uintptr_t value);
int PERF_CmdScan(std::uintptr_t value);
int PERF_CmdDiag(std::uintptr_t value);
int PERF_CmdInit(std::uintptr_t value);
int PERF_CmdReset(std::uintptr_t value);

// PERF and PERF.state: the state window (perfwin.cpp).
int PERF_CmdState(std::uintptr_t value);

// The settings as command lines, for STOre.
int PERF_Store(std::uintptr_t value);

// The name of the first row of a keyword table whose value is the code: its
// long name, else its short name; null when no row has the value.
const char* PERF_KeywordOfValue(const CommandEntry* table, std::uint32_t code);

// Enters the PERF row into the debugger's command table, the tables that
// the command locks act on, the program hooks and the STOre writer.
void PERF_RegisterCommands();
