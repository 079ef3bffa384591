#include "trace/cts.h"

#include "core/host/state.h"

namespace {
CtsState g_cts;
void CtsReset() { g_cts = CtsState{}; }
KvnResetRegistration g_ctsReset(CtsReset);
}  // namespace

CtsState& CTS_State() { return g_cts; }
bool CTS_Active() { return g_cts.active; }
bool CtsRunControl() { return g_cts.active; }
// Minimal for now: no trace is replayed yet, so nothing is served.
EmuMessage* CTS_ReadMemory(const AddressValue*, std::uint32_t, int) { return nullptr; }
