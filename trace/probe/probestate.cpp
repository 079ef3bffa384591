// The probe back-end's central state: the state byte, the set-up, the
// derived configuration and the pulse generator's settings, one instance
// each for the life of the program.
#include "trace/probe/probe.h"

#include "core/host/state.h"

namespace {

struct ProbeGlobals {
  std::uint8_t state = kProbeAbsent;
  ProbeSetup setup;
  ProbeConfig config;
  ProbePulseSetup pulse;
};

ProbeGlobals g_probe;

void ResetGlobals() { g_probe = ProbeGlobals{}; }
KvnResetRegistration g_reset(&ResetGlobals);

}  // namespace

ProbeSetup& PROBE_Setup() { return g_probe.setup; }
ProbeConfig& PROBE_Config() { return g_probe.config; }
ProbePulseSetup& PROBE_PulseSetup() { return g_probe.pulse; }
std::uint8_t& PROBE_StateByte() { return g_probe.state; }
