// The analyser's settings and state.
#include "trace/perf/perf.h"

namespace {

PerfSettings g_settings;
std::unique_ptr<PerfState> g_state;

}  // namespace

PerfSettings& PERF_Settings() { return g_settings; }

PerfState* PERF_GetState() { return g_state.get(); }
