// Joining trace files (JOINFILE): one saved trace file holding a range of
// the trace loaded from a file (the method's FILE object) followed by a range
// of the method's current trace.  The first part keeps its record numbers,
// the second follows without a gap; the REF mark sits on the join.  With
// /TIMEGAP the second part's times are moved so that its first record lies
// one gap after the last record of the first part.  Without a file name (or
// with the loaded file's own name) the join replaces the loaded file, which
// is kept as a backup, and the method loads the joined file.
#pragma once

#include <cstdint>

#include "trace/core/tracesave.h"

struct CommandEntry;

int ANA_CmdJoinFile(std::uintptr_t value);
extern CommandEntry ANA_JoinOptions[];

// The loaders the join uses to load the joined file again, by kind (the
// onchip method registers its own); the others use the analyzer's.
using TraceFileLoader = int (*)(const char* name, int configFlag, int loadFlag);
void ANA_RegisterJoinLoader(TraceKind kind, TraceFileLoader loader);

// The join of a range of the loaded-file object and a range of the current
// object into a file (the command's work after its arguments were read);
// gap: TRACE time units, or kTraceTimeUnset for none.  1, or 0 after a user
// break.
int ANA_JoinTraceFiles(TraceObject* loaded, std::int32_t loadedFirst, std::int32_t loadedLast, TraceObject* current,
                       std::int32_t first, std::int32_t last, const char* path, bool blockPacking, bool zip,
                       std::int64_t gap);
