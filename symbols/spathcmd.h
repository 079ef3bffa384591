// The source search path commands and their STOre writers.
#pragma once

#include <cstdint>
#include <string>

#include "core/cbf.h"

// The sYmbol rows: SourcePATH, SourceLOAD, SourceRELOAD, GENLINES and TASK.
extern CommandEntry SYM_SourcePathCommandRows[];

// The STOre writers of "SPATH" (the path and its translations) and
// "SPATHCACHE" (the path with the contents of its directory caches).
int SPATH_StoreSettings(std::uintptr_t value);
int SPATH_StoreCache(std::uintptr_t value);

// The master directory (empty when none is set).
const std::string& SPATH_MasterDirectory();
