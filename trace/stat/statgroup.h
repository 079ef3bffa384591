// The STATistic sub-groups: the one of every trace method (Analyzer, ART,
// LOGGER, SNOOP, ONCHIP, LA, FDX and "Trace"), and those of context
// tracking, energy analysis and the benchmark counters.  Each group handler
// records which source the analysis reads (StatOptions::source) and then
// parses the analysis keyword of its table.
//
// The rows of the analyses refuse as locked commands until their handlers
// are hung on them (the trace display hangs FIRST and LAST on the trace
// methods' table).
#pragma once

#include <cstdint>

struct CommandEntry;

// The sub-tables, one per kind of group.
extern CommandEntry TRACE_StatisticTable[];  // trace methods, source 0
extern CommandEntry STAT_CtsTable[];         // CTS.STATistic, source 1
extern CommandEntry STAT_EtaTable[];         // ETA.STATistic, source 2
extern CommandEntry STAT_BmcTable[];         // BMC.STATistic, source 4

// The group handlers of the "STATistic" rows.
int STAT_TraceGroup(std::uintptr_t value);
int STAT_CtsGroup(std::uintptr_t value);
int STAT_EtaGroup(std::uintptr_t value);
int STAT_BmcGroup(std::uintptr_t value);
