// Context tracking: the processing driver (see trace/cts/ctsdriver.h).
#include "trace/cts/ctsdriver.h"

#include "core/host/state.h"

namespace {

std::uint32_t g_checkpointsBuilt = 0;
void DriverReset() { g_checkpointsBuilt = 0; }
KvnResetRegistration g_driverReset(DriverReset);

}  // namespace

int CTS_Execute(CtsMode, std::int64_t, std::int32_t, std::int64_t) { return 1; }
int CTS_Run(CtsMode, std::int64_t, std::int64_t, std::int32_t, std::uint32_t, bool) { return 1; }
int CTS_Process(CtsMode, std::int64_t, std::int32_t, std::uint32_t) { return 1; }
void CTS_RestorePosition() {}
int CTS_BackgroundStep() { return 0; }
std::uint32_t& CTS_CheckpointsBuilt() { return g_checkpointsBuilt; }
void CTS_ReportMemoryUsage() {}
