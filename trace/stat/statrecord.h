// The engine of the item statistics that read the trace record by record:
// code statistics on traces without program flow, variables and data
// values.  It books on core 0.
#pragma once

#include "trace/stat/statctx.h"

// 0 when the range is complete, 2048 when the slice's time is used up, the
// error of the read callback, or after a table overflow the result so far
// with state 1.
int STAT_RecordEngine(TraceObject* object, StatContext& context);
