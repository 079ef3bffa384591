// The analyser's side of the instruction statistic.  The table is not part
// of this build yet: ISTAT mode takes its samples and books none.
#include "trace/perf/perfistat.h"

void PERF_IstatOpen() {}

void PERF_IstatClose() {}

bool PERF_CountIstatSample(const AddressValue&) { return false; }
