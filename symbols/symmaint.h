// Maintenance of the symbol database: sYmbol.CLEANUP (duplicate symbols,
// frame rules of assembler modules, line records that start inside an
// instruction), sYmbol.SHARESRC (one record per source path), sYmbol.CHECK
// (a consistency scan that reports its findings in the AREA window and never
// stops) and sYmbol.MEMory (what each part of the database occupies).
#pragma once

#include <cstdint>

struct CommandEntry;

// The workers of the commands.  The counts are those the messages show.
void SYM_CleanupSymbols();
std::uint32_t SYM_CleanupAsmFrames();
std::uint32_t SYM_CleanupMidInstructionLines();
void SYM_ShareSources();
struct SymCheckCounts {
  std::uint32_t errors = 0;
  std::uint32_t warnings = 0;
};
SymCheckCounts SYM_CheckDatabase();
void SYM_PrintMemoryUse();

// The rows of the sYmbol group.
extern CommandEntry SYM_MaintenanceCommandRows[];
