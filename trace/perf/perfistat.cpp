// The analyser's side of the instruction statistic: ISTAT mode opens the
// program's table and the idle sampler books its samples there.
#include "trace/perf/perfistat.h"

#include "core/host/trap.h"
#include "trace/perf/perf.h"
#include "trace/stat/istat.h"

void PERF_IstatOpen() {
  // The ISTAT views take the time per sample and the run time from here.
  ISTAT_RegisterPerfRates(&PERF_GetIstatRates);
  ISTAT_Open();
}

void PERF_IstatClose() { ISTAT_Close(); }

bool PERF_CountIstatSample(const AddressValue& pc) {
  try {
    ISTAT_AddSample(pc);
    return true;
  } catch (const TrapJump&) {
    // "memory overflow": the sample is lost, the sampler goes on.
    return false;
  }
}
