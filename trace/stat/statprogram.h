// The engines of the code statistics (symbols, address lists, lines,
// groups) on traces with program flow.  STAT_ProgramRecordEngine reads
// traces whose records carry the executed program address themselves;
// STAT_ProgramFlowEngine expands the flow records of a trace into the
// executed instructions and books each of them.  Both book per core: on a
// trace of several cores each core has its own current entry, item range
// cache and switch time.
#pragma once

#include <cstdint>

#include "trace/stat/statctx.h"

// The option bit of a trace object whose flow records must be expanded into
// the executed instructions (the flow views set it).
inline constexpr std::uint32_t kTraceOptionExpandFlow = 0x4;

// 0 when the record range is complete, 2048 when the slice's time is used
// up, the error of the read callback (the walk resumes at that record, or
// at the start of the block for the flow engine), or after a table overflow
// the result so far with state 1.
int STAT_ProgramRecordEngine(TraceObject* object, StatContext& context);
int STAT_ProgramFlowEngine(TraceObject* object, StatContext& context);
