// The integrator's settings, derived configuration and run-time state: one
// instance each, put back to their defaults by the test reset.
#include "core/host/state.h"
#include "trace/integrator/hsla.h"

namespace {

HslaSettings g_settings;
HslaConfig g_config;
HslaRuntime g_runtime;
HslaUploadSide g_side;

void ResetState() {
  g_settings = HslaSettings{};
  g_config = HslaConfig{};
  g_runtime = HslaRuntime{};
}
KvnResetRegistration g_reset(&ResetState);

}  // namespace

HslaSettings& HSLA_Settings() { return g_settings; }
HslaConfig& HSLA_Config() { return g_config; }
HslaRuntime& HSLA_Runtime() { return g_runtime; }

void HSLA_SetUploadSide(const HslaUploadSide& side) { g_side = side; }
const HslaUploadSide& HSLA_UploadSide() { return g_side; }
